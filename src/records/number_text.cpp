#include "records/number_text.hpp"

#include <charconv>

namespace tlq {

std::string numberText(long long value) {
    // Negated as unsigned so that the smallest value does not overflow.
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    char text[24];
    text[0] = value < 0 ? '-' : ' ';
    const auto end = std::to_chars(text + 1, text + sizeof text, magnitude).ptr;
    return std::string(text, end);
}

}  // namespace tlq
