// Runs a program on the console this process is attached to and writes down what its screen
// shows. The tests start it on a pseudo console: Wine gives a child of a pseudo console no
// console handles of its own, so this one opens them and hands them to the program.
// Usage: run_on_console "SCREEN FILE" PROGRAM [ARGUMENT...]
// Its exit status is the program's; 250 and above, with the reason in the screen file, when
// it could not run the program.
#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "support/program.hpp"

namespace {

constexpr DWORD cannotRun = 250;
constexpr DWORD killed = 251;

HANDLE openConsole(const wchar_t* name) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
}

void writeFile(const std::wstring& file, const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        length, nullptr, nullptr);
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(handle);
}

// The rows from the top to the cursor, each without the spaces that fill it to the right.
std::wstring screenOf(HANDLE console) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info)) {
        return L"cannot read the screen: Windows error " + std::to_wstring(GetLastError());
    }
    std::wstring screen;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, cells.data(), static_cast<DWORD>(cells.size()),
                                    COORD{0, row}, &read);
        cells.resize(cells.find_last_not_of(L' ') + 1);
        screen += cells + L"\n";
    }
    while (screen.ends_with(L"\n\n") || screen == L"\n") {
        screen.pop_back();
    }
    return screen;
}

}  // namespace

int main() {
    // The tests quote both paths, which hold no quote: the program's command line, as the tests
    // made it, starts after the fourth quote.
    const std::wstring_view line = GetCommandLineW();
    std::size_t quotes[4] = {};
    std::size_t at = 0;
    for (std::size_t found = 0; found < 4; ++found, ++at) {
        at = line.find(L'"', at);
        if (at == std::wstring_view::npos) {
            return cannotRun;
        }
        quotes[found] = at;
    }
    const std::wstring screenPath(line.substr(quotes[2] + 1, quotes[3] - quotes[2] - 1));
    std::wstring program(line.substr(std::min(line.find_first_not_of(L' ', at), line.size())));

    const HANDLE input = openConsole(L"CONIN$");
    const HANDLE output = openConsole(L"CONOUT$");
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
        writeFile(screenPath, L"no console: Windows error " + std::to_wstring(GetLastError()));
        return cannotRun;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;  // as a Command Prompt gives them
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, program.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        writeFile(screenPath, L"did not start: Windows error " + std::to_wstring(GetLastError()));
        return cannotRun;
    }
    const auto limit = static_cast<DWORD>(tlq::test::childTimeLimit.count()) * 1000;
    if (WaitForSingleObject(process.hProcess, limit) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, killed);
        writeFile(screenPath, L"was killed by the time limit of " +
                                  std::to_wstring(tlq::test::childTimeLimit.count()) + L" s");
        return killed;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    writeFile(screenPath, screenOf(output));
    return static_cast<int>(status);
}
