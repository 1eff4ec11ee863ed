#include "platform/process.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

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

void writeStandardOutput(std::string_view text) {
    if (!windows::writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text)) {
        windows::throwLastError("write to standard output");
    }
}

// New files take their owner and access from the directory: there is no owner to tell apart.
std::uint64_t effectiveUser() noexcept {
    return 0;
}

void reportOnStandardError(std::string_view line) noexcept {
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (windows::writeAll(errors, line)) {
        windows::writeAll(errors, "\n");
    }
}

}  // namespace tlq
