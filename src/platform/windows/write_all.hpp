#pragma once

#include <string_view>

namespace tlq::windows {

// Writes every byte to the handle (a HANDLE), going on after a partial write; returns false
// when the handle refuses them, with the reason in GetLastError.
bool writeAll(void* handle, std::string_view bytes) noexcept;

}  // namespace tlq::windows
