#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tlq {

// The new record number the rewrite gave each old record number, or none when it dropped the
// entry.
class Renumbering {
  public:
    explicit Renumbering(std::size_t entryCount) : newNumbers_(entryCount, dropped) {}

    void keep(std::uint32_t oldNumber, std::uint32_t newNumber) {
        newNumbers_.at(oldNumber - 1) = newNumber;
    }

    // Only old numbers from 1 to the entry count refer to an entry.
    bool refersToEntry(std::uint64_t oldNumber) const noexcept {
        return oldNumber >= 1 && oldNumber <= newNumbers_.size();
    }
    std::optional<std::uint32_t> newNumberOf(std::uint64_t oldNumber) const {
        const std::uint32_t number = newNumbers_.at(oldNumber - 1);
        return number == dropped ? std::nullopt : std::optional<std::uint32_t>(number);
    }

  private:
    static constexpr std::uint32_t dropped = 0;
    std::vector<std::uint32_t> newNumbers_;
};

}  // namespace tlq
