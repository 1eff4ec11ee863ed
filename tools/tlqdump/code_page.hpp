#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tlq::dump {

// The 8-bit character set the application wrote its names in, for display.
enum class CodePage { dos437, dos850, windows1252, none };

// The code page an option names ("437", "850", "1252", "none"), or nothing for another name.
std::optional<CodePage> codePageNamed(std::string_view name);

// The bytes as UTF-8 text: a byte above 127 as the code page has it, and as \xHH where it has
// none (and always with CodePage::none); a byte below 32 or of 127 as \xHH, a backslash doubled.
std::string decoded(std::string_view bytes, CodePage codePage);

}  // namespace tlq::dump
