#include "reorder/key_table.hpp"

#include <algorithm>
#include <cstring>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"

namespace tlq {

bool isBlankName(std::string_view name) noexcept {
    return std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; });
}

bool nameBefore(std::string_view left, std::string_view right) noexcept {
    // memcmp compares unsigned bytes.
    const int order = std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
    return order < 0 || (order == 0 && left.size() < right.size());
}

KeyTable::KeyTable(std::size_t positions) : positions_(positions) {
    names_.reserve(positions * nameLength);
    order_.reserve(positions);
}

void KeyTable::loadNames(RecordFile& names, std::size_t count) {
    for (std::size_t position = 1; position <= count; ++position) {
        if (position > positions_) {
            throw Failure(failure_code::beyondKeyTable,
                          "more than " + std::to_string(positions_) + " entries");
        }
        names.read(position);
        const std::string_view name = names.fieldText(1);
        names_.insert(names_.end(), name.begin(), name.end());
        order_.push_back(static_cast<std::uint32_t>(position));
    }
}

std::string_view KeyTable::nameOf(std::uint32_t recordNumber) const {
    return std::string_view(names_.data() + (recordNumber - 1) * nameLength, nameLength);
}

void KeyTable::sortByName(bool& anySwap) {
    const auto before = [this](std::uint32_t left, std::uint32_t right) {
        return nameBefore(nameOf(left), nameOf(right));
    };
    // Some neighbours are strictly out of order exactly when the table is not sorted.
    if (std::is_sorted(order_.begin(), order_.end(), before)) {
        return;
    }
    anySwap = true;
    std::stable_sort(order_.begin(), order_.end(), before);
}

bool KeyTable::rewriteNeeded(bool anySwap) const {
    if (anySwap) {
        return true;
    }
    return std::any_of(order_.begin(), order_.end(),
                       [this](std::uint32_t record) { return isBlankName(nameOf(record)); });
}

void KeyTable::releaseNames() {
    names_.clear();
    names_.shrink_to_fit();
}

std::uint32_t KeyTable::recordNumberAt(std::size_t position) const {
    if (position < 1 || position > order_.size()) {
        throw Failure(failure_code::beyondKeyTable,
                      "key table position " + std::to_string(position) + " is beyond the table");
    }
    return order_[position - 1];
}

}  // namespace tlq
