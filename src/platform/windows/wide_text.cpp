/*
 * Converts text between UTF-8 and UTF-16 with the Windows conversion calls. Both directions call
 * twice, first with no buffer to learn the length, then to fill a string of that size.
 */
#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include "platform/windows/windows_error.hpp"

namespace tlq::windows {

std::wstring widened(const std::string& text) {
    // The conversion call fails on a length of zero, so empty text is answered before it.
    if (text.empty()) {
        return {};
    }
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) {
        // Saved before the message is built, since its allocation could change the last error.
        const DWORD error = GetLastError();
        throwWindowsFailure(error, "the name " + text);
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

std::string narrowed(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    // A failed sizing call ends in an empty string here, where widened throws.
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

}  // namespace tlq::windows
