#pragma once

#include <cstddef>

namespace tlq::settings {

// Fixed at build time; nothing outside the program changes them.
inline constexpr std::size_t capacity = 5000;
// One position more than the capacity: the application's data sets hold up to 5001 entries,
// and a run sorts every one of them; a larger set fails with 9 before anything is written.
inline constexpr std::size_t keyTablePositions = capacity + 1;

}  // namespace tlq::settings
