#include "records/number_text.hpp"

#include <string>

namespace tlq {

std::string numberText(long long value) {
    if (value < 0) {
        // Negate as unsigned so that the smallest value does not overflow.
        return "-" + std::to_string(0ULL - static_cast<unsigned long long>(value));
    }
    return " " + std::to_string(value);
}

}  // namespace tlq
