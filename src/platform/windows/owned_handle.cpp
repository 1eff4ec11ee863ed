// The only closes and unmappings of the Windows platform: tools/check-rules refuses a raw one
// anywhere else.
#include "platform/windows/owned_handle.hpp"

#include <windows.h>

#include "platform/windows/windows_error.hpp"

namespace tlq::windows {

void OwnedHandle::reset() noexcept {
    if (handle_ != nullptr) {
        const DWORD saved = GetLastError();
        CloseHandle(release());
        SetLastError(saved);
    }
}

void OwnedHandle::close() {
    if (handle_ != nullptr && !CloseHandle(release())) {
        throwLastError("close");
    }
}

OwnedView::~OwnedView() {
    if (bytes_ != nullptr) {
        const DWORD saved = GetLastError();
        UnmapViewOfFile(release());  // only read: nothing is lost
        SetLastError(saved);
    }
}

void OwnedView::unmap() {
    if (bytes_ != nullptr && !UnmapViewOfFile(release())) {
        throwLastError("unmap a data file");
    }
}

}  // namespace tlq::windows
