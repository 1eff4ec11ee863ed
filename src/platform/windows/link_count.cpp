#include "platform/link_count.hpp"

#include <windows.h>

#include "platform/windows/long_path.hpp"
#include "platform/windows/owned_handle.hpp"
#include "platform/windows/wide_text.hpp"

namespace tlq {

std::uint64_t linkCount(const std::string& path) {
    const std::wstring full = windows::fullPathOf(windows::widened(path), "count the links");
    // Opened only to read its information, with full sharing, so that nobody is hindered.
    const windows::OwnedHandle file(CreateFileW(
        full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));  // only looked at
    if (!file) {
        return 1;
    }
    // Only the standard information: all of it would cost Wine a look at the volume, 2 ms.
    FILE_STANDARD_INFO info{};
    const bool known =
        GetFileInformationByHandleEx(file.get(), FileStandardInfo, &info, sizeof info) != 0;
    return known && info.NumberOfLinks > 0 ? info.NumberOfLinks : 1;
}

}  // namespace tlq
