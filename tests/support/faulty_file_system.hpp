#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/posix_file_system.hpp"

namespace tlq::test {

// Thrown in place of an operation when the run is stopped as a crash would stop it. It is no
// Failure and no std::exception, so nothing in the program catches it.
struct SimulatedCrash {};

enum class Operation {
    openData,
    openIfPresent,
    openTemporary,
    status,
    adoptAttributes,
    truncate,
    readAt,
    writeAt,
    flush,
    close,
    inspect,
    remove,
    rename,
    syncDirectory,
    lockDirectory,
};

// The real file system of a directory, counting every operation; a chosen one can fail with a
// chosen errno or stop the run. It also keeps what has been made durable (file contents as of
// their last flush, names as of the directory's last sync), so that after a stop it can undo
// the rest, as a power failure would.
class FaultyFileSystem final : public FileSystem {
  public:
    explicit FaultyFileSystem(const std::filesystem::path& directory);
    ~FaultyFileSystem() override;

    // Operations are counted from 1.
    void failAt(std::size_t operation, int errnoValue);
    // The first `operation` on the file of that name fails; rules add up.
    void failOn(Operation operation, const std::string& name, int errnoValue);
    void crashAt(std::size_t operation);

    std::size_t operations() const noexcept { return count_; }
    bool crashed() const noexcept { return crashed_; }
    // After a stop: puts the directory back to what had been made durable.
    void losePower();

    Descriptor openData(const std::string& name) override;
    std::optional<Descriptor> openIfPresent(const std::string& name) override;
    Descriptor openTemporary(const std::string& name) override;
    FileStatus status(Descriptor file) override;
    void adoptAttributes(Descriptor file, const FileStatus& model) override;
    void truncate(Descriptor file) override;
    std::size_t readAt(Descriptor file, std::span<char> buffer, std::uint64_t offset) override;
    void writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) override;
    void flush(Descriptor file) override;
    void close(Descriptor file) override;
    std::optional<NameStatus> inspect(const std::string& name) override;
    bool remove(const std::string& name) override;
    void rename(const std::string& from, const std::string& to) override;
    void syncDirectory() override;
    void lockDirectory() override;

  private:
    // Counts the operation: stops the run when it is the one chosen for that, and returns
    // the errno it is to fail with, or 0.
    int step(Operation operation, const std::string& name);
    std::string nameOf(Descriptor file) const;
    Descriptor opened(Descriptor file, const std::string& name, bool existed);
    std::string contentsOf(Descriptor file);

    std::filesystem::path directory_;
    PosixFileSystem inner_;
    std::size_t count_ = 0;
    std::size_t failAt_ = 0;
    std::size_t crashAt_ = 0;
    int failAtErrno_ = 0;
    struct Rule {
        Operation operation;
        std::string name;
        int errnoValue;
    };
    std::vector<Rule> rules_;
    bool crashed_ = false;

    // The durability model: objects are files by identity, independent of their names.
    int nextObject_ = 0;
    std::map<Descriptor, std::pair<int, std::string>> open_;
    std::map<std::string, int> names_;
    std::map<std::string, int> durableNames_;
    std::map<int, std::string> durableContents_;
};

}  // namespace tlq::test
