#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tlq::gen {

enum class NameOrder { random, sorted, descending };

struct GeneratorSettings {
    std::size_t count = 100;
    unsigned blankPercent = 10;  // this share of the entries, rounded, gets a blank name
    NameOrder order = NameOrder::random;
    std::size_t latestSlots = 10;
    std::uint32_t seed = 1;
};

// The bytes of the four files of one data set; the same settings always give the same bytes.
struct GeneratedDataSet {
    std::string entries;
    std::string index;
    std::string names;
    std::string latest;
};

GeneratedDataSet generateDataSet(const GeneratorSettings& settings);

}  // namespace tlq::gen
