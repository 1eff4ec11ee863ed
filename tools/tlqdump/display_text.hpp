#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tlqdump/code_page.hpp"

namespace tlq::dump {

// How names are shown: in the application's code page, and cut to the screen only for a
// person reading it there; a file or a pipe gets them whole.
struct Display {
    CodePage codePage = CodePage::dos437;
    bool whole = false;
};

// The characters of UTF-8 text, each taking one column.
std::size_t charactersIn(std::string_view text);
// The bytes as printable text: a byte below 32 or above 126 as \xHH, a backslash doubled.
std::string escaped(std::string_view bytes);
// A name for display: trailing spaces trimmed, decoded, and "(blank)" for a blank name.
std::string displayName(std::string_view name, CodePage codePage);
// The text cut to the width in characters, its end marked when something was cut, then padded
// to it; the whole text, padded, when the display shows names whole.
std::string fitted(std::string_view text, std::size_t width, const Display& display = {});

}  // namespace tlq::dump
