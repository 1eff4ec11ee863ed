#pragma once

#include <string_view>

namespace tlq::posix {

// Writes every byte to the descriptor, going on after a partial write or a signal; returns
// false when the descriptor refuses them, with the reason in errno.
bool writeAll(int descriptor, std::string_view bytes) noexcept;

}  // namespace tlq::posix
