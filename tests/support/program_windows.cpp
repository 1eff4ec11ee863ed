/*
 * Runs a program as a child process with its output and errors sent to files, then hands back its
 * exit status and what it wrote. runProgram builds the command line, takes two fresh file names,
 * opens them as inheritable handles, starts the child and waits for it. The files are read back
 * and removed only once the child has ended. A child that does not start, overruns the time limit,
 * dies by an exception or loses a file ends in ChildFailure, while an ordinary non-zero status is
 * returned to the caller.
 */
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "support/program.hpp"
#include "support/program_windows.hpp"

namespace tlq::test {

namespace {

// UTF-16 never needs more units than UTF-8 has bytes, so a buffer of text.size() is enough and is
// then cut to the count returned: "é" is 2 bytes and becomes 1 unit. Empty text makes the call
// return 0, which gives an empty string.
std::wstring fromUtf8(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            static_cast<int>(wide.size()))));
    return wide;
}

// Quotes an argument as the C runtime of the program splits it again.
std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: there a run of n becomes 2n + 1, so one
        // backslash and a quote turn into three backslashes and a quote. Before other characters
        // the run is copied as it is.
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text += c;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

// The child can use only handles marked inheritable. The caller owns the handle and closes it.
// Full sharing lets the file be read or removed while another process still holds it.
HANDLE inheritable(const std::filesystem::path& file, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE handle =
        CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + file.string());
    }
    return handle;
}

}  // namespace

std::optional<std::string> contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A cross build names its programs by their Unix path, which Wine shows on drive Z:.
std::filesystem::path programFile(const std::string& program) {
    std::string path = std::string(TLQ_PROGRAM_DIR) + "/" + program + ".exe";
    if (path.front() == '/') {
        path = "Z:" + path;
    }
    return std::filesystem::path(path).make_preferred();
}

std::wstring commandLineOf(const ProgramOptions& options) {
    std::wstring commandLine = quoted(programFile(options.program).wstring());
    for (const std::string& argument : options.arguments) {
        commandLine += L" " + quoted(fromUtf8(argument));
    }
    return commandLine;
}

std::filesystem::path outputFileOf(const TempDir& directory, const char* stream) {
    // Both streams draw from this one counter, so the first run in a process adds .1.out and
    // .2.err to the directory's path.
    static std::atomic<unsigned> runs{0};
    return directory.path().string() + "." + std::to_string(++runs) + stream;
}

ProgramRun runProgram(const TempDir& directory, const ProgramOptions& options) {
    if (options.onTerminal || options.fileSizeLimit || options.openFileLimit || options.user ||
        options.output == Output::full || options.output == Output::readerGone) {
        throw std::logic_error("terminals, limits, users and odd outputs are POSIX-only options");
    }
    // CreateProcessW may write into the command line, so it needs a buffer that can be changed.
    std::wstring commandLine = commandLineOf(options);
    // The output goes to files beside the directory, so that neither stream can block the
    // other and nothing new appears in the directory itself.
    const std::filesystem::path outputFile = outputFileOf(directory, ".out");
    const std::filesystem::path errorFile = outputFileOf(directory, ".err");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = options.output == Output::closed
                             ? nullptr
                             : inheritable(outputFile, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable(errorFile, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    const auto startTime = std::chrono::steady_clock::now();
    const bool started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                       nullptr, directory.path().c_str(), &startup, &process);
    // Read before the handles are closed, since CloseHandle may replace the error.
    const DWORD startError = GetLastError();
    CloseHandle(startup.hStdInput);
    if (startup.hStdOutput != nullptr) {
        CloseHandle(startup.hStdOutput);
    }
    CloseHandle(startup.hStdError);
    if (!started) {
        throw ChildFailure(options.program,
                           "did not start: Windows error " + std::to_string(startError),
                           std::chrono::steady_clock::now() - startTime);
    }
    const bool ended =
        WaitForSingleObject(process.hProcess, static_cast<DWORD>(childTimeLimit.count()) * 1000) ==
        WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process.hProcess, 255);
        // TerminateProcess returns before the process is gone; without this wait the status and
        // the files could be read too early.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    const auto elapsed = std::chrono::steady_clock::now() - startTime;
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // With a closed output no file was made, and reading it would look like a lost one.
    const std::optional<std::string> output =
        options.output == Output::closed ? "" : contents(outputFile);
    const std::optional<std::string> errors = contents(errorFile);
    std::error_code ignored;  // a stray file in the scratch area harms no test
    std::filesystem::remove(outputFile, ignored);
    std::filesystem::remove(errorFile, ignored);
    // Thrown only now, with handles closed and files removed, and ahead of the status tests,
    // because a killed child's status says nothing about the program.
    if (!ended) {
        throw ChildFailure(
            options.program,
            "was killed by the time limit of " + std::to_string(childTimeLimit.count()) + " s",
            elapsed);
    }
    // An exit status with the top two bits set is an unhandled exception's code: Windows'
    // counterpart of a signal.
    if ((status & 0xC0000000) == 0xC0000000) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        throw ChildFailure(options.program, std::string("was ended by exception ") + code, elapsed);
    }
    if (!output || !errors) {
        throw ChildFailure(options.program, "lost its output: a file it wrote is gone", elapsed);
    }
    ProgramRun run;
    run.status = static_cast<int>(status);
    run.output = *output;
    run.errors = *errors;
    return run;
}

}  // namespace tlq::test
