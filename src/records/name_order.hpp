#pragma once

#include <string_view>

namespace tlq {

// A name of nothing but spaces marks an entry that the rewrite drops.
bool isBlankName(std::string_view name) noexcept;
// The order of names: their bytes compared as unsigned numbers, the first difference deciding.
bool nameBefore(std::string_view left, std::string_view right) noexcept;

}  // namespace tlq
