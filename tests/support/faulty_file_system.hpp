#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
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
    createTemporary,
    openLog,
    status,
    adoptOwner,
    adoptExtendedAttributes,
    adoptPermissions,
    setModified,
    readAt,
    writeAt,
    flush,
    close,
    inspect,
    remove,
    rename,
    checkRenamable,
    syncDirectory,
    lockDirectory,
};

// The real file system of a directory, counting every operation; a chosen one can fail with a
// chosen errno or stop the run. It also keeps what has been made durable (file contents and
// modification times as of their last flush, names as of the directory's last sync), so that
// after a stop it can undo the rest, as a power failure would.
class FaultyFileSystem final : public FileSystem {
  public:
    explicit FaultyFileSystem(const std::filesystem::path& directory);
    ~FaultyFileSystem() override;

    // Operations are counted from 1.
    void failAt(std::size_t operation, int errnoValue);
    // The first `operation` on the file of that name fails; rules add up. An attribute call
    // given an errno that means "cannot hold" or "not permitted" is skipped, as the real one
    // skips it.
    void failOn(Operation operation, const std::string& name, int errnoValue);
    void crashAt(std::size_t operation);
    // A disk that holds at most this many bytes of the directory's files: every write that
    // would go beyond fails with ENOSPC, for as long as the files take the space.
    void limitSpace(std::uint64_t bytes);

    std::size_t operations() const noexcept { return count_; }
    bool crashed() const noexcept { return crashed_; }
    // After a stop: puts the directory back to what had been made durable.
    void losePower();

    Descriptor openData(const std::string& name) override;
    std::optional<Descriptor> openIfPresent(const std::string& name) override;
    Descriptor createTemporary(const std::string& name) override;
    Descriptor openLog(const std::string& name) override;
    FileStatus status(Descriptor file) override;
    void adoptOwner(Descriptor file, Descriptor model) override;
    void adoptExtendedAttributes(Descriptor file, Descriptor model) override;
    void adoptPermissions(Descriptor file, Descriptor model) override;
    void setModified(Descriptor file, FileTime time) override;
    std::size_t readAt(Descriptor file, std::span<char> buffer, std::uint64_t offset) override;
    void writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) override;
    void flush(Descriptor file) override;
    void close(Descriptor file) override;
    std::optional<NameStatus> inspect(const std::string& name) override;
    bool remove(const std::string& name) override;
    void rename(const std::string& from, const std::string& to) override;
    void checkRenamable(const std::vector<std::string>& names) override;
    void syncDirectory() override;
    void lockDirectory() override;

  private:
    // Counts the operation: stops the run when it is the one chosen for that, and returns
    // the errno it is to fail with, or 0.
    int step(Operation operation, const std::string& name);
    // As step, throwing the failure the real call would throw.
    void inject(Operation operation, const std::string& name, const std::string& what);
    // As inject, for an attribute call: returns false when the call is to be skipped.
    bool injectAttribute(Operation operation, Descriptor file, const std::string& what);
    std::string nameOf(Descriptor file) const;
    Descriptor opened(Descriptor file, const std::string& name, bool existed);
    std::uint64_t spaceUsed() const;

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
    std::optional<std::uint64_t> space_;

    // The durability model: objects are files by identity, independent of their names.
    struct Durable {
        std::string contents;
        FileTime modified = 0;
    };
    int nextObject_ = 0;
    std::map<Descriptor, std::pair<int, std::string>> open_;
    std::map<std::string, int> names_;
    std::map<std::string, int> durableNames_;
    std::map<int, Durable> durable_;
};

// The modification time of a file, and setting it, for tests that build a directory.
FileTime modifiedTime(const std::filesystem::path& file);
void setModifiedTime(const std::filesystem::path& file, FileTime time);

}  // namespace tlq::test
