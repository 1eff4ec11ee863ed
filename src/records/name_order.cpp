#include "records/name_order.hpp"

#include <algorithm>
#include <cstring>

namespace tlq {

bool isBlankName(std::string_view name) noexcept {
    return std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; });
}

bool nameBefore(std::string_view left, std::string_view right) noexcept {
    // memcmp compares unsigned bytes.
    const int order = std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
    return order < 0 || (order == 0 && left.size() < right.size());
}

}  // namespace tlq
