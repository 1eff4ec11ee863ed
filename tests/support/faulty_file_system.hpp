#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "support/forwarding_file_system.hpp"

namespace tlq::test {

// Thrown in place of an operation when the run is stopped as a crash would stop it. It is no
// Failure and no std::exception, so nothing in the program catches it.
struct SimulatedCrash {};

// The real file system of a directory, counting every operation; a chosen one can fail with a
// chosen errno or stop the run. It also keeps what has been made durable (file contents and
// modification times as of their last flush, names as of the directory's last sync), so that
// after a stop it can undo the rest, as a power failure would.
class FaultyFileSystem final : public ForwardingFileSystem {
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
    // Sets every file aside before its rename, as Windows does where renames cannot replace a
    // file that is open, so that the sweeps meet those states on every system.
    void setFilesAside() noexcept { setFilesAside_ = true; }

    std::size_t operations() const noexcept { return count_; }
    bool crashed() const noexcept { return crashed_; }
    // After a stop: puts the directory back to what had been made durable.
    void losePower();

    // Where the model follows what reaches the disk.
    Descriptor openData(const std::string& name) override;
    std::optional<Descriptor> openIfPresent(const std::string& name) override;
    std::optional<Descriptor> openToRead(const std::string& name) override;
    Descriptor createTemporary(const std::string& name) override;
    Descriptor openLog(const std::string& name) override;
    void writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) override;
    void flush(Descriptor file) override;
    FileView mapForReading(Descriptor file, std::uint64_t length) override;
    void unmap(const FileView& view) override;
    void close(Descriptor file) override;
    bool remove(const std::string& name) override;
    void rename(const std::string& from, const std::string& to) override;
    bool setAside(const std::string& name, const std::string& aside) override;
    void syncDirectory() override;

  private:
    // Counts the operation and throws the failure the real call would throw, or stops the run.
    bool intercept(Operation operation, const std::string& name) override;
    // Counts the operation: stops the run when it is the one chosen for that, and returns
    // the errno it is to fail with, or 0.
    int step(Operation operation, const std::string& name);
    // Takes the first rule for the operation on that name and returns its errno (0: the
    // operation goes through), or nothing when there is none.
    std::optional<int> ruleFor(Operation operation, const std::string& name);
    Descriptor opened(Descriptor file, const std::string& name, bool existed);
    // Unmaps every view and closes every descriptor, as the end of the process does.
    void closeEverything() noexcept;
    std::uint64_t spaceUsed() const;

    std::filesystem::path directory_;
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
    bool setFilesAside_ = false;

    // The durability model: objects are files by identity, independent of their names.
    struct Durable {
        std::string contents;
        FileTime modified;
    };
    int nextObject_ = 0;
    std::map<Descriptor, int> open_;  // the object each descriptor reaches
    std::vector<FileView> views_;     // mapped and not yet unmapped
    std::map<std::string, int> names_;
    std::map<std::string, int> durableNames_;
    std::map<int, Durable> durable_;
};

// The modification time of a file, and setting it, for tests that build a directory.
FileTime modifiedTime(const std::filesystem::path& file);
void setModifiedTime(const std::filesystem::path& file, FileTime time);

}  // namespace tlq::test
