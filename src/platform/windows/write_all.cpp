#include "platform/windows/write_all.hpp"

#include <windows.h>

namespace tlq::windows {

bool writeAll(void* handle, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        // A console takes at most some tens of kilobytes at a time.
        const DWORD asked = bytes.size() > 0x8000 ? 0x8000 : static_cast<DWORD>(bytes.size());
        DWORD put = 0;
        if (!WriteFile(handle, bytes.data(), asked, &put, nullptr)) {
            return false;
        }
        if (put == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes.remove_prefix(put);
    }
    return true;
}

}  // namespace tlq::windows
