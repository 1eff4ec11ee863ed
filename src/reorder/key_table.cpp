#include "reorder/key_table.hpp"

#include <algorithm>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "records/name_order.hpp"
#include "records/record_formats.hpp"

namespace tlq {

KeyTable::KeyTable(std::size_t positions)
    : positions_(positions), nameLength_(nameFile().recordLength()) {
    names_.reserve(positions * nameLength_);
    order_.reserve(positions);
}

void KeyTable::loadNames(RecordFile& names, std::size_t count) {
    for (std::size_t position = 1; position <= count; ++position) {
        if (position > positions_) {
            throw Failure(FailureCode::beyondKeyTable,
                          "more than " + std::to_string(positions_) + " entries");
        }
        names.read(position);
        const std::string_view name = names.fieldText(1);
        names_.insert(names_.end(), name.begin(), name.end());
        // Big-endian: the first byte weighs most, as in the order of names.
        Key key{{}, static_cast<std::uint32_t>(position), isBlankName(name)};
        for (std::size_t at = 0; at < 2 * sizeof(std::uint64_t); ++at) {
            const unsigned char byte = at < name.size() ? static_cast<unsigned char>(name[at]) : 0;
            std::uint64_t& part = key.prefix[at / sizeof(std::uint64_t)];
            part = part << 8 | byte;
        }
        order_.push_back(key);
    }
}

std::string_view KeyTable::nameOf(std::uint32_t recordNumber) const {
    return std::string_view(names_.data() + (recordNumber - 1) * nameLength_, nameLength_);
}

bool KeyTable::sortByName() {
    // Equal names keep the order they were loaded in, their record numbers' order, so that an
    // unstable sort, which needs no second table, sorts stably.
    const auto before = [this](const Key& left, const Key& right) {
        // Part by part: comparing the arrays whole calls memcmp for their equality.
        for (std::size_t part = 0; part < left.prefix.size(); ++part) {
            if (left.prefix[part] != right.prefix[part]) {
                return left.prefix[part] < right.prefix[part];
            }
        }
        const std::string_view leftName = nameOf(left.recordNumber);
        const std::string_view rightName = nameOf(right.recordNumber);
        if (leftName != rightName) {
            return nameBefore(leftName, rightName);
        }
        return left.recordNumber < right.recordNumber;
    };
    // Some neighbours are strictly out of order exactly when the table is not sorted.
    if (std::is_sorted(order_.begin(), order_.end(), before)) {
        return false;
    }
    std::sort(order_.begin(), order_.end(), before);
    return true;
}

bool KeyTable::rewriteNeeded(bool anySwap) const {
    if (anySwap) {
        return true;
    }
    return std::any_of(order_.begin(), order_.end(), [](const Key& key) { return key.blank; });
}

bool KeyTable::blankAt(std::size_t position) const {
    return keyAt(position).blank;
}

std::uint32_t KeyTable::recordNumberAt(std::size_t position) const {
    return keyAt(position).recordNumber;
}

const KeyTable::Key& KeyTable::keyAt(std::size_t position) const {
    if (position < 1 || position > order_.size()) {
        throw Failure(FailureCode::beyondKeyTable,
                      "key table position " + std::to_string(position) + " is beyond the table");
    }
    return order_[position - 1];
}

}  // namespace tlq
