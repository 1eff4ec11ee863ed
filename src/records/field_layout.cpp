/*
 * Places fields back to back by keeping a running sum of their widths.
 */
#include "records/field_layout.hpp"

namespace tlq {

FieldLayout::FieldLayout(std::initializer_list<std::size_t> widths)
    : FieldLayout(std::vector<std::size_t>(widths)) {}

FieldLayout::FieldLayout(std::vector<std::size_t> widths) : widths_(std::move(widths)) {
    offsets_.reserve(widths_.size());
    for (const std::size_t width : widths_) {
        // Stored before the width is added: widths 3 and 8 give offsets 0 and 3, total 11.
        offsets_.push_back(total_);
        total_ += width;
    }
}

}  // namespace tlq
