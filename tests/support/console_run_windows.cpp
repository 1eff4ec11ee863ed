/*
 * Runs a program through the helper run_on_console on a pseudo console and gathers two views of
 * its output. The helper leaves the screen's rows in a file, while a thread here drains the pipe
 * on which the console's host sends its terminal stream. The process is waited for first, then the
 * console is closed, then the thread is joined, and only then are the stream and the screen file
 * used. Failures of the run are thrown after this clean-up, as ChildFailure with the time taken.
 */
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/console_run.hpp"
#include "support/program_windows.hpp"

namespace tlq::test {

namespace {

// The calls are looked up, so that the tests still start on a Windows without them.
using PseudoConsole = void*;
using CreatePseudoConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ClosePseudoConsoleCall = void(WINAPI*)(PseudoConsole);
constexpr DWORD_PTR pseudoConsoleAttribute = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE

// Wide enough that no line wraps, tall enough that none scrolls off the top.
constexpr COORD consoleSize{200, 120};

// The exit statuses of run_on_console when it could not run the program.
constexpr DWORD firstHelperStatus = 250;

// Each branch leaves `at` on the last byte of the escape sequence, and the loop's own step then
// passes it. In "\x1b[2Ja b" the scan for the final byte skips '2' and stops at 'J', so the result
// is "ab". Any other escape counts as two bytes, and a sequence cut off by the end of the stream
// is dropped.
std::string withoutControlsAndSpaces(std::string_view stream) {
    std::string text;
    for (std::size_t at = 0; at < stream.size(); ++at) {
        if (stream[at] != '\x1b') {
            if (stream[at] != ' ') {
                text += stream[at];
            }
            continue;
        }
        const char kind = at + 1 < stream.size() ? stream[at + 1] : '\0';
        std::size_t end = at + 1;
        if (kind == '[') {  // parameters, then one final byte from '@' to '~'
            end = at + 2;
            while (end < stream.size() && (stream[end] < '@' || stream[end] > '~')) {
                ++end;
            }
        } else if (kind == ']') {  // a window title, up to a bell or a string terminator
            end = stream.find_first_of("\x07\x1b", at + 2);
            // A string terminator is two bytes, escape and backslash, so one more is skipped than
            // for a bell. With neither found, npos is left alone and the min below turns it into
            // the end of the stream.
            end += end != std::string_view::npos && stream[end] == '\x1b' ? 1 : 0;
        }
        at = std::min(end, stream.size());
    }
    return text;
}

}  // namespace

std::optional<ConsoleRun> runOnConsole(const TempDir& directory, const ProgramOptions& options) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto create = reinterpret_cast<CreatePseudoConsoleCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
    const auto close = reinterpret_cast<ClosePseudoConsoleCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
    // Both calls are needed: a console that could be made but not closed would leave its host
    // running.
    if (create == nullptr || close == nullptr) {
        return std::nullopt;
    }
    HANDLE keys = nullptr;
    HANDLE keysToConsole = nullptr;
    HANDLE fromConsole = nullptr;
    HANDLE consoleOutput = nullptr;
    if (!CreatePipe(&keys, &keysToConsole, nullptr, 0) ||
        !CreatePipe(&fromConsole, &consoleOutput, nullptr, 0)) {
        throw std::runtime_error("CreatePipe");
    }
    PseudoConsole console = nullptr;
    const HRESULT made = create(consoleSize, keys, consoleOutput, 0, &console);
    // These copies must go, the output one above all: while this process held a writing end of
    // that pipe, the reader's ReadFile would never see the pipe end.
    CloseHandle(keys);  // the console's host holds its own
    CloseHandle(consoleOutput);
    if (FAILED(made)) {
        CloseHandle(keysToConsole);
        CloseHandle(fromConsole);
        throw std::runtime_error("CreatePseudoConsole: " + std::to_string(made));
    }
    // The host blocks when what it sends is not read.
    std::string stream;
    std::thread reader([&stream, fromConsole] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(fromConsole, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            stream.append(buffer, got);
        }
    });

    SIZE_T listSize = 0;
    // This first call is meant to fail: it only reports how many bytes a list of one attribute
    // needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<std::byte> list(listSize);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;  // none but the console's
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    const bool initialized =
        InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &listSize);
    // For this attribute the value passed is the console's handle itself, not a pointer to it.
    const bool listed =
        initialized && UpdateProcThreadAttribute(startup.lpAttributeList, 0, pseudoConsoleAttribute,
                                                 console, sizeof console, nullptr, nullptr);
    const std::filesystem::path screenFile = outputFileOf(directory, ".screen");
    std::wstring commandLine = L"\"" + programFile("run_on_console").wstring() + L"\" \"" +
                               screenFile.wstring() + L"\" " + commandLineOf(options);
    PROCESS_INFORMATION process{};
    const auto startTime = std::chrono::steady_clock::now();
    const bool started =
        listed && CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                 EXTENDED_STARTUPINFO_PRESENT, nullptr, directory.path().c_str(),
                                 &startup.StartupInfo, &process);
    const DWORD startError = GetLastError();
    DWORD status = 0;
    bool ended = false;
    if (started) {
        // The helper and the console's host start too, and the helper has the program's limit.
        const DWORD limit = static_cast<DWORD>(childTimeLimit.count()) * 2000;
        ended = WaitForSingleObject(process.hProcess, limit) == WAIT_OBJECT_0;
        if (!ended) {
            TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    const auto elapsed = std::chrono::steady_clock::now() - startTime;
    if (initialized) {
        DeleteProcThreadAttributeList(startup.lpAttributeList);
    }
    // The reader must still be running here, or the host could block on a full pipe while sending
    // the rest. Once the host has ended, its end of the pipe closes, ReadFile fails and the join
    // returns. The thread uses fromConsole, so that handle is closed last.
    close(console);  // waits for the host, which sends the rest and ends
    CloseHandle(keysToConsole);
    reader.join();
    CloseHandle(fromConsole);
    const std::optional<std::string> screen = contents(screenFile);
    std::error_code ignored;
    std::filesystem::remove(screenFile, ignored);

    // The order of these checks matters: a program that did not start has left status at 0, and
    // one that was stopped has 255, which would otherwise pass for a status of the helper.
    if (!started) {
        throw ChildFailure(
            options.program,
            "did not start on a console: Windows error " + std::to_string(startError), elapsed);
    }
    if (!ended) {
        throw ChildFailure(options.program, "did not end on a console", elapsed);
    }
    // An unhandled exception ends a process with its code as the status, and error codes have the
    // top two bits set: an access violation gives 0xC0000005.
    if ((status & 0xC0000000) == 0xC0000000) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        throw ChildFailure(options.program, std::string("was ended by exception ") + code, elapsed);
    }
    // For the helper's own statuses the text in the screen file becomes the failure's message. A
    // program under test must therefore exit with less than 250 for its status to reach the
    // caller.
    if (status >= firstHelperStatus || !screen) {
        throw ChildFailure(options.program, screen.value_or("left no screen"), elapsed);
    }
    ConsoleRun run;
    run.status = static_cast<int>(status);
    run.screen = *screen;
    run.terminal = withoutControlsAndSpaces(stream);
    return run;
}

}  // namespace tlq::test
