#pragma once

#include <cstddef>

namespace tlq::settings {

// Fixed at build time; nothing outside the program changes them.
inline constexpr std::size_t capacity = 5000;
inline constexpr std::size_t keyTablePositions = capacity + 1;
inline constexpr std::size_t field14Width = 29;
inline constexpr std::size_t wideFieldWidth = 73;
inline constexpr std::size_t wideFieldCount = 11;
// 210 is the sum of the widths of entry fields 1 to 13 and 15.
inline constexpr std::size_t entryRecordLength =
    wideFieldCount * wideFieldWidth + field14Width + 210;
inline constexpr std::size_t entryFieldCount = 26;

static_assert(entryRecordLength == 1042);

}  // namespace tlq::settings
