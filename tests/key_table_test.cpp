/*
 * Compares the key table with a plain reference sort and with small tables whose outcome is known.
 * Names of 64 bytes are written to a name file in a temporary directory, read back through
 * loadNames and sorted, and the old record numbers must then stand in the reference's order. Other
 * tests take the result of sortByName on to rewriteNeeded, since blank names can call for a
 * rewrite even when nothing was exchanged. The limit is checked both while loading and when a
 * position is read.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/failure.hpp"
#include "platform/file_system.hpp"
#include "records/name_order.hpp"
#include "records/open_files.hpp"
#include "records/record_formats.hpp"
#include "reorder/key_table.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using test::TempDir;

// The number at index p - 1 is the 1-based record number that the name now at position p had
// before sorting.
struct Sorted {
    std::vector<std::uint32_t> recordNumbers;
    bool anySwap = false;
};

// Exchanges neighbours exactly as the application's sort does: passes from the back, ending
// after a pass without an exchange.
Sorted neighbourExchangeSort(std::vector<std::string> names) {
    Sorted result;
    const std::size_t count = names.size();
    for (std::uint32_t i = 1; i <= count; ++i) {
        result.recordNumbers.push_back(i);
    }
    // Bytes compare as unsigned, so 0xff sorts after the letters even where char is signed. Equal
    // names give false and are never exchanged, which keeps duplicates in their old order. b is
    // indexed up to a's length, so both names must be equally long.
    const auto greater = [](const std::string& a, const std::string& b) {
        for (std::size_t k = 0; k < a.size(); ++k) {
            const auto x = static_cast<unsigned char>(a[k]);
            const auto y = static_cast<unsigned char>(b[k]);
            if (x != y) {
                return x > y;
            }
        }
        return false;
    };
    // Written as pass + 1 <= count because count - 1 would wrap round for an empty table; with 0
    // or 1 names no pass runs.
    for (std::size_t pass = 1; pass + 1 <= count; ++pass) {
        bool passSwap = false;
        // Each pass brings the smallest remaining name to index pass - 1. For c, a, b the first
        // pass gives a, c, b with numbers 2, 1, 3, and the second gives a, b, c with 2, 3, 1.
        for (std::size_t j = count - 1; j >= pass; --j) {
            if (greater(names[j - 1], names[j])) {
                std::swap(names[j - 1], names[j]);
                std::swap(result.recordNumbers[j - 1], result.recordNumbers[j]);
                passSwap = true;
                result.anySwap = true;
            }
        }
        if (!passSwap) {
            break;
        }
    }
    return result;
}

class KeyTableTest : public ::testing::Test {
  protected:
    // Loads the names through a real name file, as a run does.
    KeyTable load(const std::vector<std::string>& names, std::size_t positions = 5001) {
        std::string bytes;
        for (const std::string& name : names) {
            bytes += name;
        }
        dir.write("NAME.TLQ", bytes);
        OpenFiles files(*fileSystem);
        KeyTable table(positions);
        // The files are closed on both paths, and a failure is passed on for the test to examine.
        // The table is used only after closing, so it must not depend on the open file.
        try {
            table.loadNames(files.open(nameFile()), names.size());
        } catch (...) {
            files.closeAll();
            throw;
        }
        files.closeAll();
        return table;
    }

    // Pads with spaces to the 64 bytes of a name record, so an empty text becomes a blank name.
    static std::string name(std::string_view text) {
        std::string result(text);
        result.resize(64, ' ');
        return result;
    }

    // Must stay declared before fileSystem, whose initialiser uses its path.
    TempDir dir;
    std::unique_ptr<FileSystem> fileSystem = openDirectory(dir.path().string());
};

TEST_F(KeyTableTest, SortsLikeNeighbourExchangeOnRandomTables) {
    // The fixed seed makes a failing round repeat with the same tables.
    std::mt19937 random(20261222);
    // The length is passed because the literal starts with a byte zero, which would otherwise end
    // it at once.
    const std::string alphabet = std::string("\0 Aa\xff", 5);
    for (int round = 0; round < 1500; ++round) {
        const std::size_t count = random() % 24;
        // A shared stem, so that names often differ in only one byte.
        std::string stem(64, ' ');
        for (std::size_t k = 0; k < 8; ++k) {
            stem[k] = alphabet[random() % alphabet.size()];
        }
        std::vector<std::string> names;
        for (std::size_t n = 0; n < count; ++n) {
            std::string current = stem;
            // Mixes blank names, one-byte differences, repeats and the unchanged stem. Repeats
            // matter because their record numbers reveal whether equal names kept their order.
            switch (random() % 4) {
                case 0:
                    current = std::string(64, ' ');
                    break;
                case 1:
                    current[random() % 64] = alphabet[random() % alphabet.size()];
                    break;
                case 2:
                    if (!names.empty()) {
                        current = names[random() % names.size()];
                    }
                    break;
                default:
                    break;
            }
            names.push_back(current);
        }
        const Sorted expected = neighbourExchangeSort(names);
        KeyTable table = load(names);
        ASSERT_EQ(table.sortByName(), expected.anySwap) << "round " << round;
        ASSERT_EQ(table.count(), count);
        for (std::size_t position = 1; position <= count; ++position) {
            ASSERT_EQ(table.recordNumberAt(position), expected.recordNumbers[position - 1])
                << "round " << round << " position " << position;
        }
    }
}

struct DecisionCase {
    std::vector<std::string> names;
    bool rewrite;
};

class RewriteDecisionTest : public KeyTableTest,
                            public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(RewriteDecisionTest, RewritesWhenOutOfOrderOrABlankExists) {
    std::vector<std::string> names;
    for (const std::string& text : GetParam().names) {
        names.push_back(name(text));
    }
    KeyTable table = load(names);
    const bool anySwap = table.sortByName();
    EXPECT_EQ(table.rewriteNeeded(anySwap), GetParam().rewrite);
}

// A single blank needs a rewrite with nothing to exchange, while two equal names need none.
// "Zebra" stands before "apple" because 'Z' is 0x5A and 'a' is 0x61. A name starting with a byte
// zero is not blank and already sorts before "a".
INSTANTIATE_TEST_SUITE_P(
    Tables, RewriteDecisionTest,
    ::testing::Values(DecisionCase{{}, false}, DecisionCase{{"only"}, false},
                      DecisionCase{{""}, true}, DecisionCase{{"a", "b", "c"}, false},
                      DecisionCase{{"b", "a"}, true}, DecisionCase{{"", "a"}, true},
                      DecisionCase{{"same", "same"}, false}, DecisionCase{{"", "", ""}, true},
                      DecisionCase{{"Zebra", "apple"}, false},
                      DecisionCase{{std::string(1, '\0'), "a"}, false}));

TEST_F(KeyTableTest, ANameWithAByteZeroIsNotBlank) {
    std::string almostBlank(64, ' ');
    // Only the last byte differs from a blank name, so a check that stopped early would miss it.
    almostBlank[63] = '\0';
    EXPECT_FALSE(isBlankName(almostBlank));
    EXPECT_TRUE(isBlankName(std::string(64, ' ')));
}

TEST_F(KeyTableTest, LoadsAFullTableAndFailsOnTheNextEntry) {
    std::vector<std::string> names(5002, name("x"));
    try {
        load(names);
        FAIL() << "loaded more than the table holds";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code(), FailureCode::beyondKeyTable);
    }
    names.pop_back();
    EXPECT_EQ(load(names).count(), 5001u);
}

TEST_F(KeyTableTest, EachPositionGivesItsOldRecordNumberAndName) {
    KeyTable table = load({name("c"), name("a"), name("b")});
    EXPECT_TRUE(table.sortByName());
    EXPECT_EQ(table.nameAt(1), name("a"));
    EXPECT_EQ(table.recordNumberAt(1), 2u);
    EXPECT_EQ(table.recordNumberAt(2), 3u);
    EXPECT_EQ(table.recordNumberAt(3), 1u);
    try {
        // Three entries are loaded, so position 4 fails although the table has room for 5001.
        table.recordNumberAt(4);
        FAIL() << "read beyond the table";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.code(), FailureCode::beyondKeyTable);
    }
}

}  // namespace
}  // namespace tlq
