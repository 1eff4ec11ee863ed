#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace tlq {

// The widths of one kind of record's fields, which lie back to back from byte 0. Fields are
// numbered from 1.
class FieldLayout {
  public:
    FieldLayout(std::initializer_list<std::size_t> widths);
    explicit FieldLayout(std::vector<std::size_t> widths);

    std::size_t fieldCount() const noexcept { return widths_.size(); }
    std::size_t width(std::size_t field) const { return widths_.at(field - 1); }
    std::size_t offset(std::size_t field) const { return offsets_.at(field - 1); }
    std::size_t totalWidth() const noexcept { return total_; }

  private:
    std::vector<std::size_t> widths_;
    std::vector<std::size_t> offsets_;
    std::size_t total_ = 0;
};

}  // namespace tlq
