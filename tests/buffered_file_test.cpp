#include "records/buffered_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/failure.hpp"
#include "support/faulty_file_system.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;

constexpr std::size_t block = BufferedFile::blockSize;
constexpr std::size_t recordLength = 1042;  // records straddle block boundaries

std::string patterned(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

class BufferedFileTest : public ::testing::Test {
  protected:
    void open(const std::string& contents) {
        dir.write("FILE", contents);
        fileSystem.emplace(dir.path());
        descriptor = fileSystem->openData("FILE");
        file.emplace(*fileSystem, descriptor);
    }
    void TearDown() override {
        if (fileSystem) {
            fileSystem->close(descriptor);
        }
    }
    std::string readRecord(std::uint64_t record, std::size_t* present = nullptr) {
        std::string bytes(recordLength, '?');
        const std::size_t got = file->readAt(bytes, (record - 1) * recordLength);
        if (present != nullptr) {
            *present = got;
        }
        return bytes.substr(0, got);
    }

    TempDir dir;
    std::optional<FaultyFileSystem> fileSystem;
    Descriptor descriptor = -1;
    std::optional<BufferedFile> file;
};

enum class ReadOrder { forward, backward, scattered };

class BufferedReadTest : public BufferedFileTest,
                         public ::testing::WithParamInterface<ReadOrder> {};

TEST_P(BufferedReadTest, EveryRecordReadsAsInTheFileWhateverTheOrder) {
    const std::size_t records = 3 * block / recordLength + 5;
    const std::string contents = patterned(records * recordLength + 100);  // a partial tail
    open(contents);
    std::vector<std::uint64_t> order(records + 2);
    std::iota(order.begin(), order.end(), 1);
    if (GetParam() == ReadOrder::backward) {
        std::reverse(order.begin(), order.end());
    } else if (GetParam() == ReadOrder::scattered) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            std::swap(order[i], order[(i * 37) % order.size()]);
        }
    }
    for (const std::uint64_t record : order) {
        std::size_t present = 0;
        const std::string bytes = readRecord(record, &present);
        const std::size_t offset = (record - 1) * recordLength;
        const std::string expected =
            offset < contents.size() ? contents.substr(offset, recordLength) : "";
        ASSERT_EQ(bytes, expected) << "record " << record;
        EXPECT_EQ(present, expected.size()) << "record " << record;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, BufferedReadTest,
                         ::testing::Values(ReadOrder::forward, ReadOrder::backward,
                                           ReadOrder::scattered));

TEST_F(BufferedFileTest, ConsecutiveWritesAreGatheredAndReadBackAfterwards) {
    open("");
    const std::string first = patterned(block + 3 * recordLength);
    for (std::size_t at = 0; at < first.size(); at += recordLength) {
        file->writeAt(std::string_view(first).substr(at, recordLength), at);
    }
    // Only full blocks have gone out so far; the rest is still gathered.
    EXPECT_GT(dir.read("FILE").size(), 0u);
    EXPECT_LT(dir.read("FILE").size(), first.size());
    EXPECT_EQ(readRecord(1), first.substr(0, recordLength));  // the gathered rest goes first
    EXPECT_EQ(dir.read("FILE"), first);

    // A write elsewhere, then a read of what the cached block held before it.
    const std::string changed(recordLength, 'x');
    file->writeAt(changed, 0);
    EXPECT_EQ(readRecord(1), changed);
}

TEST_F(BufferedFileTest, AWriteThatFailedIsNotTriedAgain) {
    open("");
    fileSystem->failOn(Operation::writeAt, "FILE", ENOSPC);
    file->writeAt(std::string(10, 'a'), 0);
    EXPECT_THROW(file->writeGathered(), Failure);
    const std::size_t operations = fileSystem->operations();
    file->writeGathered();
    EXPECT_EQ(fileSystem->operations(), operations);
}

TEST_F(BufferedFileTest, DiscardedWritesNeverReachTheFile) {
    open("kept");
    file->writeAt(std::string(10, 'a'), 0);
    file->discardGathered();
    file->writeGathered();
    EXPECT_EQ(dir.read("FILE"), "kept");
}

}  // namespace
}  // namespace tlq
