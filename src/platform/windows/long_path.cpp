/*
 * Makes a path absolute and picks a form that leaves room for a file name beneath it. fullPathOf
 * asks Windows for the size, fetches the path, trims trailing separators, then chooses the plain
 * or the prefixed form.
 */
#include "platform/windows/long_path.hpp"

#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/windows/windows_error.hpp"

namespace tlq::windows {

namespace {

// A separator and the longest name the program uses beneath a directory ("TAMBERL.TLQ").
constexpr std::size_t nameRoom = 12;

bool startsWith(const std::wstring& text, std::wstring_view start) {
    return std::wstring_view(text).substr(0, start.size()) == start;
}

}  // namespace

std::wstring fullPathOf(const std::wstring& path, const std::string& what) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
        const DWORD error = GetLastError();
        throwWindowsFailure(error, what);
    }
    std::vector<wchar_t> buffer(length);
    const DWORD written = GetFullPathNameW(path.c_str(), length, buffer.data(), nullptr);
    // The sizing call counts the terminating null and a successful fetch does not, so a result of
    // `length` or more did not fit.
    if (written == 0 || written >= length) {
        const DWORD error = GetLastError();
        throwWindowsFailure(error, what);
    }
    std::wstring full(buffer.data(), written);
    const std::size_t rootLength = startsWith(full, LR"(\\?\)") ? 7 : 3;
    while (full.size() > rootLength && (full.back() == L'\\' || full.back() == L'/')) {
        full.pop_back();
    }
    // 247 characters stay plain (247 + 12 = 259, below MAX_PATH, 260); 248 do not.
    if (full.size() + nameRoom < MAX_PATH || startsWith(full, LR"(\\?\)") ||
        startsWith(full, LR"(\\.\)")) {
        return full;
    }
    if (startsWith(full, LR"(\\)")) {
        return LR"(\\?\UNC\)" + full.substr(2);
    }
    return LR"(\\?\)" + full;
}

}  // namespace tlq::windows
