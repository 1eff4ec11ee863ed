#include "records/buffered_file.hpp"

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/failure.hpp"
#include "support/faulty_file_system.hpp"
#include "support/forwarding_file_system.hpp"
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
    // A file of these contents open for writing: created, as the run creates what it writes.
    void open(const std::string& contents) {
        fileSystem.emplace(dir.path());
        descriptor = fileSystem->createTemporary("FILE");
        fileSystem->writeAt(descriptor, contents, 0);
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

// Counts what reaches the file system beneath: reads, where each write lands, and each range
// it is asked to start writing to disk.
class CountingFileSystem final : public ForwardingFileSystem {
  public:
    explicit CountingFileSystem(const TempDir& dir)
        : ForwardingFileSystem(openDirectory(dir.path().string())) {}

    std::size_t readAt(Descriptor file, std::span<char> buffer, std::uint64_t offset) override {
        ++reads;
        bytesRead += buffer.size();
        return ForwardingFileSystem::readAt(file, buffer, offset);
    }
    void writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) override {
        writes.emplace_back(offset, bytes.size());
        ForwardingFileSystem::writeAt(file, bytes, offset);
    }
    void startWriting(Descriptor file, std::uint64_t offset, std::uint64_t length) override {
        writtenBack.emplace_back(offset, length);
        ForwardingFileSystem::startWriting(file, offset, length);
    }

    std::size_t reads = 0;
    std::size_t bytesRead = 0;
    std::vector<std::pair<std::uint64_t, std::size_t>> writes;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> writtenBack;

  private:
    bool intercept(Operation, const std::string&) override { return true; }
};

enum class ReadOrder { forward, backward, scattered };

struct ReadCase {
    const char* label;
    ReadOrder order;
    std::size_t mostReads;      // of the file system, for the 195 record reads
    std::size_t mostBytesRead;  // from the file system
};

class BufferedReadTest : public ::testing::TestWithParam<ReadCase> {};

// Read in order either way, a file costs a read per block; read at random, only the records.
TEST_P(BufferedReadTest, EveryRecordReadsAsInTheFileAtTheCostOfItsOrder) {
    const std::size_t records = 20 * block / recordLength + 5;
    const std::string contents = patterned(records * recordLength + 100);  // a partial tail
    TempDir dir;
    dir.write("FILE", contents);
    CountingFileSystem fileSystem(dir);
    const Descriptor descriptor = fileSystem.openData("FILE");
    BufferedFile file(fileSystem, descriptor);

    std::vector<std::uint64_t> order(records + 2);
    std::iota(order.begin(), order.end(), 1);
    if (GetParam().order == ReadOrder::backward) {
        std::reverse(order.begin(), order.end());
    } else if (GetParam().order == ReadOrder::scattered) {
        std::shuffle(order.begin(), order.end(), std::mt19937(20261222));
    }
    for (const std::uint64_t record : order) {
        std::string bytes(recordLength, '?');
        const std::size_t offset = (record - 1) * recordLength;
        const std::size_t present = file.readAt(bytes, offset);
        const std::string expected =
            offset < contents.size() ? contents.substr(offset, recordLength) : "";
        ASSERT_EQ(bytes.substr(0, present), expected) << "record " << record;
    }
    fileSystem.close(descriptor);
    EXPECT_LE(fileSystem.reads, GetParam().mostReads);
    EXPECT_LE(fileSystem.bytesRead, GetParam().mostBytesRead);
}

// The file spans 21 blocks and takes 1265 record reads. In order, a block is read at a time,
// with one more read for the first record past the end; at random, only the records.
INSTANTIATE_TEST_SUITE_P(Orders, BufferedReadTest,
                         ::testing::Values(ReadCase{"Forward", ReadOrder::forward, 22, 22 * block},
                                           ReadCase{"Backward", ReadOrder::backward, 22,
                                                    22 * block},
                                           ReadCase{"Scattered", ReadOrder::scattered, 1265,
                                                    1265 * recordLength + 20 * block}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(BufferedWriteTest, WritesGoOutInWholeAlignedBlocks) {
    TempDir dir;
    CountingFileSystem fileSystem(dir);
    const Descriptor descriptor = fileSystem.openData("FILE");
    BufferedFile file(fileSystem, descriptor);
    const std::string records = patterned(2 * block + 5 * recordLength);
    const std::uint64_t start = 3 * recordLength;  // not on a block boundary
    for (std::size_t at = 0; at < records.size(); at += recordLength) {
        file.writeAt(std::string_view(records).substr(at, recordLength), start + at);
    }
    file.writeGathered();
    fileSystem.close(descriptor);
    const std::uint64_t end = start + records.size();
    EXPECT_EQ(fileSystem.writes,
              (std::vector<std::pair<std::uint64_t, std::size_t>>{
                  {start, block - start}, {block, block}, {2 * block, end - 2 * block}}));
    EXPECT_EQ(dir.read("FILE").substr(start), records);
}

TEST_F(BufferedFileTest, ConsecutiveWritesAreGatheredAndReadBackAfterwards) {
    open("");
    const std::string first = patterned(block + 3 * recordLength);
    for (std::size_t at = 0; at < first.size(); at += recordLength) {
        file->writeAt(std::string_view(first).substr(at, recordLength), at);
    }
    // Only the full block has gone out so far; the rest is still gathered.
    EXPECT_EQ(dir.read("FILE").size(), block);
    EXPECT_EQ(readRecord(1), first.substr(0, recordLength));  // the gathered rest goes first
    EXPECT_EQ(dir.read("FILE"), first);

    // A write elsewhere, then a read of what the cached block held before it.
    const std::string changed(recordLength, 'x');
    file->writeAt(changed, 0);
    EXPECT_EQ(readRecord(1), changed);
}

// Each whole stretch is sent to the disk once, in order and without a gap, as soon as it is
// written out; the rest waits for the flush. Only a file asked to is written back so.
TEST(WriteBackTest, SendsEachWholeStretchOnceAsItIsWrittenOut) {
    constexpr std::uint64_t stretch = BufferedFile::writeBackStretch;
    for (const bool asked : {true, false}) {
        TempDir dir;
        CountingFileSystem files(dir);
        const Descriptor descriptor = files.createTemporary("FILE");
        BufferedFile file(files, descriptor);
        if (asked) {
            file.writeBackAsWritten();
        }
        const std::string bytes = patterned(static_cast<std::size_t>(2 * stretch + stretch / 2));
        for (std::size_t at = 0; at < bytes.size(); at += recordLength) {
            file.writeAt(std::string_view(bytes).substr(at, recordLength), at);
        }
        file.writeGathered();
        files.close(descriptor);
        EXPECT_EQ(dir.read("FILE"), bytes);
        std::uint64_t end = 0;
        for (const auto& [offset, length] : files.writtenBack) {
            EXPECT_EQ(offset, end);
            EXPECT_GE(length, stretch);
            EXPECT_LT(length, stretch + block);
            end = offset + length;
        }
        EXPECT_EQ(files.writtenBack.size(), asked ? 2u : 0u);
    }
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
