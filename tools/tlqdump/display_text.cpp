/*
 * Turns stored name bytes into UTF-8 text and fits it to a column width, counting characters by
 * their first bytes so that a cut falls between characters.
 */
#include "tlqdump/display_text.hpp"

#include "records/name_order.hpp"

namespace tlq::dump {

namespace {

bool continuesACharacter(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The bytes of the first `characters` characters of UTF-8 text.
std::size_t lengthOfFirst(std::string_view text, std::size_t characters) {
    std::size_t length = 0;
    for (std::size_t seen = 0; length < text.size(); ++length) {
        // Stops at the first byte of the character after the last one wanted: three characters of
        // "Prøve" give 4 bytes, as ø takes two.
        if (!continuesACharacter(text[length]) && seen++ == characters) {
            break;
        }
    }
    return length;
}

}  // namespace

std::size_t charactersIn(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += continuesACharacter(c) ? 0 : 1;
    }
    return count;
}

std::string escaped(std::string_view bytes) {
    return decoded(bytes, CodePage::none);
}

std::string displayName(std::string_view name, CodePage codePage) {
    if (isBlankName(name)) {
        return "(blank)";
    }
    return decoded(name.substr(0, name.find_last_not_of(' ') + 1), codePage);
}

std::string fitted(std::string_view text, std::size_t width, const Display& display) {
    std::string result(text);
    std::size_t characters = charactersIn(text);
    if (characters > width && !display.whole) {
        // At width 10, a longer text keeps 7 characters before the dots; the width must be at
        // least 3, the subtraction being unsigned.
        result.resize(lengthOfFirst(text, width - 3));
        result += "...";
        characters = width;
    }
    // Text shown whole may exceed the width, where the unsigned difference would wrap.
    result.append(width > characters ? width - characters : 0, ' ');
    return result;
}

}  // namespace tlq::dump
