#include "platform/process.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/windows/wide_text.hpp"
#include "platform/windows/windows_error.hpp"
#include "platform/windows/write_all.hpp"

namespace tlq {

void prepareProcess() {
    // A drive that is not ready fails the call instead of asking the user in a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The C library would otherwise write "\r\n" for every "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

bool isConsole(HANDLE handle) noexcept {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// A console shows UTF-8 bytes through its own code page, mostly the OEM one: its wide call
// shows the characters themselves.
bool writeToConsole(HANDLE console, std::string_view text) {
    std::wstring wide = windows::widened(std::string(text));
    std::wstring_view rest = wide;
    while (!rest.empty()) {
        const DWORD asked = rest.size() > 0x4000 ? 0x4000 : static_cast<DWORD>(rest.size());
        DWORD put = 0;
        if (!WriteConsoleW(console, rest.data(), asked, &put, nullptr) || put == 0) {
            return false;
        }
        rest.remove_prefix(put);
    }
    return true;
}

}  // namespace

void writeStandardOutput(std::string_view text) {
    if (!writeStandardOutputWhileRead(text)) {
        windows::throwLastError("write to standard output");
    }
}

bool writeStandardOutputWhileRead(std::string_view text) {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (isConsole(output) ? writeToConsole(output, text) : windows::writeAll(output, text)) {
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) {
        return false;
    }
    windows::throwLastError("write to standard output");
}

bool standardOutputIsTerminal() noexcept {
    return isConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

// New files take their owner and access from the directory: there is no owner to tell apart.
std::uint64_t effectiveUser() noexcept {
    return 0;
}

void reportOnStandardError(std::string_view line) noexcept {
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    // A console gets the characters, as standard output does: a folder named in the line is
    // then shown as it is typed.
    try {
        if (isConsole(errors)) {
            writeToConsole(errors, line) && writeToConsole(errors, "\n");
            return;
        }
    } catch (...) {  // a line that is not UTF-8, or no memory left to widen it: its bytes
    }
    if (windows::writeAll(errors, line)) {
        windows::writeAll(errors, "\n");
    }
}

}  // namespace tlq
