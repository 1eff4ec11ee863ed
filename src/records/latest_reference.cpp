/*
 * Trims the spaces around a text and builds a number from its decimal digits, left to right: "  42
 * " gives 42, while "4 2" or blank text gives no value.
 */
#include "records/latest_reference.hpp"

namespace tlq {

std::optional<std::uint64_t> parseReference(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto last = text.find_last_not_of(' ');
    const std::string_view digits = text.substr(first, last - first + 1);
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

}  // namespace tlq
