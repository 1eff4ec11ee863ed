/*
 * Makes the data files the tests start from and works out what a run must turn them into. The
 * three main files are parallel arrays of fixed-length records: record i of each belongs to the
 * same entry, so every reordering has to be applied to all three. The latest file refers to
 * entries by number, counted from 1, and its references must follow the entries when they move.
 */
#include "support/data_set.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace tlq::test {

namespace {

// Longer text is cut to the width, so the result is exactly `width` bytes and keeps the records
// aligned.
std::string padded(std::string_view text, std::size_t width) {
    std::string result(text.substr(0, width));
    result.resize(width, ' ');
    return result;
}

// Plain char may be signed, which would put '\x80' before 'A'; compared as unsigned, it comes
// after 'z'.
bool nameBefore(const std::string& left, const std::string& right) {
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        });
}

std::vector<std::string> records(const Snapshot& files, const std::string& name, std::size_t length,
                                 std::size_t count) {
    std::vector<std::string> result;
    const std::string& bytes = files.at(name);
    // substr throws when its start lies past the end, so the start is held to the size; such a
    // record comes out empty, and one that the end cuts through comes out short.
    for (std::size_t i = 0; i < count; ++i) {
        // Past the end only for a dropped entry's records, which the rewrite never reads.
        result.push_back(bytes.substr(std::min(i * length, bytes.size()), length));
    }
    return result;
}

// Accepts digits with spaces around them only: "  12 " gives 12, while "1 2  ", "   -1" and five
// spaces give none. The caller passes five characters, so stoul cannot overflow.
std::optional<std::size_t> referenceOf(const std::string& reference) {
    std::string digits;
    std::size_t i = 0;
    while (i < reference.size() && reference[i] == ' ')
        ++i;
    while (i < reference.size() && reference[i] >= '0' && reference[i] <= '9')
        digits += reference[i++];
    while (i < reference.size() && reference[i] == ' ')
        ++i;
    if (digits.empty() || i != reference.size()) {
        return std::nullopt;
    }
    return std::stoul(digits);
}

}  // namespace

TestEntry makeEntry(std::string_view name, unsigned seed) {
    TestEntry entry{std::string(entryLength, ' '), std::string(indexLength, ' '),
                    padded(name, nameLength)};
    for (std::size_t i = 0; i < entryLength; ++i) {
        // Both factors are odd, so the bytes run through all 256 values, and seeds less than 256
        // apart start differently: seed 1 begins 131, 138, 145.
        entry.entry[i] = static_cast<char>((seed * 131 + i * 7) % 256);
    }
    const char special[] = {'\0', '\x7f', '\x80', '\xff'};
    std::copy(std::begin(special), std::end(special), entry.entry.begin() + 100);
    // The format gives 3 + 8 digits, and the terminating zero falls on the string's own. Seed 12
    // gives "01200000012", whose last digit then becomes '\xff'; the first three digits still tell
    // neighbouring seeds apart.
    std::snprintf(entry.index.data(), indexLength + 1, "%03u%08u", seed % 1000, seed);
    entry.index[10] = '\xff';
    return entry;
}

std::string blankName() {
    return std::string(nameLength, ' ');
}

std::string slot(std::string_view text, std::string_view reference) {
    return padded(text, 74) + std::string(reference);
}

void writeDataSet(const TempDir& directory, const DataSet& data) {
    std::string entries;
    std::string index;
    std::string names;
    for (const TestEntry& entry : data.entries) {
        entries += entry.entry;
        index += entry.index;
        names += entry.name;
    }
    directory.write("TAMBERL.TLQ", entries);
    directory.write("INDEX.TLQ", index);
    directory.write("NAME.TLQ", names);
    if (data.latest) {
        directory.write("LATEST.TLQ", *data.latest);
    }
}

// `order` lists old positions in their new sequence, and newNumber maps an old position to its new
// number, 0 for a dropped entry. With the names B, blank, A the order is 1, 2, 0, since spaces
// sort first, and newNumber becomes 2, 0, 1. A reference to 1 then turns into 2, one to 3 into 1,
// and one to 2 into spaces.
Snapshot expectedAfterRun(const Snapshot& before) {
    const std::size_t count = before.at("TAMBERL.TLQ").size() / entryLength;
    const auto names = records(before, "NAME.TLQ", nameLength, count);

    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return nameBefore(names[a], names[b]); });
    // The positions are ascending only if the stable sort moved nothing; equal names keep their
    // order and so do not count as a move.
    const bool sorted = std::is_sorted(order.begin(), order.end());
    const bool anyBlank = std::find(names.begin(), names.end(), blankName()) != names.end();
    if (sorted && !anyBlank) {
        return before;  // the entry and index files are not even read
    }
    const auto entries = records(before, "TAMBERL.TLQ", entryLength, count);
    const auto index = records(before, "INDEX.TLQ", indexLength, count);

    Snapshot after = before;
    std::vector<std::size_t> newNumber(count, 0);
    std::string newEntries, newIndex, newNames;
    std::size_t kept = 0;
    for (const std::size_t old : order) {
        if (names[old] == blankName()) {
            continue;
        }
        newNumber[old] = ++kept;
        newEntries += entries[old];
        newIndex += index[old];
        newNames += names[old];
    }
    // Every byte past the entry count's records stays, after the rewritten records; a file
    // that ends sooner (its last records belonged to dropped entries) keeps nothing more.
    const auto tail = [&](const char* name, std::size_t length) {
        const std::string& bytes = before.at(name);
        return bytes.substr(std::min(count * length, bytes.size()));
    };
    after["TAMBERL.TLQ"] = newEntries + tail("TAMBERL.TLQ", entryLength);
    after["INDEX.TLQ"] = newIndex + tail("INDEX.TLQ", indexLength);
    after["NAME.TLQ"] = newNames + tail("NAME.TLQ", nameLength);

    // When anything is rewritten, the result has a latest file even if there was none before; it
    // is then empty.
    std::string latest = before.count("LATEST.TLQ") ? before.at("LATEST.TLQ") : "";
    // A partial slot stays as it is.
    for (std::size_t s = 0; s < 10 && (s + 1) * slotLength <= latest.size(); ++s) {
        std::string current = latest.substr(s * slotLength, slotLength);
        const auto reference = referenceOf(current.substr(74, 5));
        // A reference that is no number, is 0 or is beyond the entry count points at no entry, and
        // its slot keeps its bytes.
        if (!reference || *reference < 1 || *reference > count) {
            continue;
        }
        const std::size_t number = newNumber[*reference - 1];
        char text[6];
        std::snprintf(text, sizeof text, "%5zu", number);
        current.replace(74, 5, number == 0 ? std::string(5, ' ') : std::string(text));
        latest.replace(s * slotLength, slotLength, current);
    }
    after["LATEST.TLQ"] = latest;
    return after;
}

DataSet descendingDataSet(std::size_t count) {
    DataSet data;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        // The zeros in front make byte order agree with numeric order, so that counting down gives
        // descending names.
        std::snprintf(name, sizeof name, "Name %06zu", count - i);
        data.entries.push_back(makeEntry(i % 10 == 3 ? "" : name, static_cast<unsigned>(i + 1)));
    }
    std::string latest;
    for (std::size_t s = 1; s <= 12; ++s) {
        char reference[6];
        // The remainders range from 0 to count + 1, so small sets also get references to no entry:
        // with 3 entries they begin 2, 4, 1, 3, 0. With 200, slot 2 refers to entry 14, at
        // position 13, whose name is blank.
        std::snprintf(reference, sizeof reference, "%5zu", (s * 7) % (count + 2));
        latest += slot("slot " + std::to_string(s), reference);
    }
    data.latest = latest;
    return data;
}

}  // namespace tlq::test
