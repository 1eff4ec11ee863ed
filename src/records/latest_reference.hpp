#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tlq {

// A run renumbers the references of the latest list's first ten slots only.
inline constexpr std::size_t renumberedSlots = 10;

// A reference is spaces, one or more decimal digits, spaces; anything else refers to nothing.
std::optional<std::uint64_t> parseReference(std::string_view text);

}  // namespace tlq
