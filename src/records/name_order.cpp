#include "records/name_order.hpp"

#include <algorithm>
#include <cstring>

namespace tlq {

bool isBlankName(std::string_view name) noexcept {
    // Compared a block at a time, which is several times faster than byte by byte.
    constexpr std::string_view spaces =
        "                                                                ";
    while (!name.empty()) {
        const std::size_t block = std::min(name.size(), spaces.size());
        if (name.substr(0, block) != spaces.substr(0, block)) {
            return false;
        }
        name.remove_prefix(block);
    }
    return true;
}

bool nameBefore(std::string_view left, std::string_view right) noexcept {
    // memcmp compares unsigned bytes.
    const int order = std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
    return order < 0 || (order == 0 && left.size() < right.size());
}

}  // namespace tlq
