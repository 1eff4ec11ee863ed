#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tlq::dump {

// The bytes as printable text: a byte below 32 or above 126 as \xHH, a backslash doubled.
std::string escaped(std::string_view bytes);
// A name for display: trailing spaces trimmed, escaped, and "(blank)" for a blank name.
std::string displayName(std::string_view name);
// The text cut to the width, its end marked when something was cut, then padded to it.
std::string fitted(std::string_view text, std::size_t width);

}  // namespace tlq::dump
