#pragma once

#include <cstddef>

namespace tlq::settings {

// Fixed at build time; nothing outside the program changes them.
inline constexpr std::size_t capacity = 5000;
inline constexpr std::size_t keyTablePositions = capacity + 1;

}  // namespace tlq::settings
