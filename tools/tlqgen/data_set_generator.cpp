/*
 * Makes a data set in memory: first the names, then for each of them an entry, an index and a name
 * record under the same number, and last the latest slots, which refer to random entries. One
 * random engine, seeded from the settings, serves all the steps in turn, so a draw added or moved
 * changes what later steps get from the same seed.
 */
#include "tlqgen/data_set_generator.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include "records/record_formats.hpp"

namespace tlq::gen {

namespace {

constexpr std::array<const char*, 16> surnames{
    "Andersen", "Berg",  "Castell", "Dahl", "Eklund", "Fischer", "Grau",   "Holm",
    "Ibsen",    "Jonas", "Kessler", "Lund", "Moreau", "Nyberg",  "Okafor", "Petrov"};
constexpr std::array<const char*, 8> givenNames{"Anna",  "Bo",   "Clara", "David",
                                                "Elena", "Finn", "Greta", "Hugo"};

std::string padded(std::string text, std::size_t width) {
    // This also cuts a longer text, so the result is always exactly the width.
    text.resize(width, ' ');
    return text;
}

std::string rightJustified(std::size_t number, std::size_t width) {
    std::string digits = std::to_string(number);
    // The test keeps the unsigned subtraction from wrapping. A number wider than its field is not
    // cut and would lengthen the record.
    return std::string(width > digits.size() ? width - digits.size() : 0, ' ') + digits;
}

// Names in the requested order; random names repeat now and then, as real ones do.
std::vector<std::string> makeNames(const GeneratorSettings& settings, std::mt19937& random) {
    std::vector<std::string> names;
    for (std::size_t n = 1; n <= settings.count; ++n) {
        if (settings.order == NameOrder::random) {
            names.push_back(std::string(surnames[random() % surnames.size()]) + ", " +
                            givenNames[random() % givenNames.size()] + " " +
                            std::to_string(random() % (settings.count + 1)));
        } else {
            char name[32];
            // The leading zeros make the order of the texts that of the numbers, up to 999999.
            std::snprintf(name, sizeof name, "Entry %06zu", n);
            names.emplace_back(name);
        }
    }
    if (settings.order == NameOrder::descending) {
        std::reverse(names.begin(), names.end());
    }
    // Exactly the requested share becomes blank, at places the seed chooses.
    std::vector<std::size_t> places(settings.count);
    for (std::size_t i = 0; i < places.size(); ++i) {
        places[i] = i;
    }
    // Shuffles the places from the end, swapping each with one at or before it. Every place stays
    // in the list once, so the first ones taken below are all different.
    for (std::size_t i = places.size(); i > 1; --i) {
        std::swap(places[i - 1], places[random() % i]);
    }
    // Adding 50 rounds to the nearest whole number: 25 entries at 10 percent give (250 + 50) / 100
    // = 3.
    const std::size_t blanks = (settings.count * settings.blankPercent + 50) / 100;
    for (std::size_t i = 0; i < blanks; ++i) {
        names[places[i]].clear();
    }
    return names;
}

std::string makeEntryRecord(const std::string& name, std::size_t n) {
    const FieldLayout& layout = entryLayout();
    std::string record;
    for (std::size_t field = 1; field <= layout.fieldCount(); ++field) {
        std::string text = "field " + std::to_string(field) + " of entry " + std::to_string(n);
        // The name goes into the first field, cut to that field's width, so both files name the
        // entry alike.
        if (field == 1) {
            text = name;
        }
        record += padded(text.substr(0, layout.width(field)), layout.width(field));
    }
    return record;
}

}  // namespace

GeneratedDataSet generateDataSet(const GeneratorSettings& settings) {
    std::mt19937 random(settings.seed);
    const std::vector<std::string> names = makeNames(settings, random);
    GeneratedDataSet data;
    for (std::size_t n = 1; n <= names.size(); ++n) {
        data.entries += makeEntryRecord(names[n - 1], n);
        // The remainder keeps the first field to three digits: entry 1234 gets "234" and then "
        // 1234".
        data.index += rightJustified(n % 1000, 3) + rightJustified(n, 8);
        data.names += padded(names[n - 1], nameFile().recordLength());
    }
    for (std::size_t slot = 1; slot <= settings.latestSlots; ++slot) {
        // Without entries the test avoids a division by zero and the slot gets five spaces.
        // Otherwise adding 1 moves the draw to the range from 1 to count.
        const std::size_t reference = settings.count == 0 ? 0 : random() % settings.count + 1;
        data.latest += padded("latest " + std::to_string(slot),
                              latestFile().layout.width(latest_field::slotText));
        data.latest += reference == 0 ? std::string(5, ' ') : rightJustified(reference, 5);
    }
    return data;
}

}  // namespace tlq::gen
