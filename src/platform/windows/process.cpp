#include "platform/process.hpp"

#include <windows.h>

#include "platform/windows/windows_error.hpp"
#include "platform/windows/write_all.hpp"

namespace tlq {

void prepareProcess() {
    // A drive that is not ready fails the call instead of asking the user in a dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void writeStandardOutput(std::string_view text) {
    if (!windows::writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text)) {
        windows::throwLastError("write to standard output");
    }
}

void reportOnStandardError(std::string_view line) noexcept {
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (windows::writeAll(errors, line)) {
        windows::writeAll(errors, "\n");
    }
}

}  // namespace tlq
