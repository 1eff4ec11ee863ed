#pragma once

#include <string>

#include "platform/file_system.hpp"
#include "platform/posix/owned_descriptor.hpp"

namespace tlq::posix {

// The file system of one directory, reached through a descriptor of that directory so that
// every name is resolved inside it.
class PosixFileSystem final : public FileSystem {
  public:
    explicit PosixFileSystem(const std::string& directory);
    ~PosixFileSystem() override;
    PosixFileSystem(const PosixFileSystem&) = delete;
    PosixFileSystem& operator=(const PosixFileSystem&) = delete;

    Descriptor openData(const std::string& name) override;
    std::optional<Descriptor> openIfPresent(const std::string& name) override;
    std::optional<Descriptor> openToRead(const std::string& name) override;
    WriteRefusal writeRefusal(const std::string& name) override;
    Descriptor createTemporary(const std::string& name) override;
    Descriptor openLog(const std::string& name) override;
    std::uint64_t size(Descriptor file) override;
    void adoptOwner(Descriptor file, Descriptor model) override;
    void adoptExtendedAttributes(Descriptor file, Descriptor model) override;
    void adoptPermissions(Descriptor file, Descriptor model, Permissions permissions) override;
    std::size_t readAt(Descriptor file, std::span<char> buffer, std::uint64_t offset) override;
    void writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) override;
    void flush(Descriptor file) override;
    void startWriting(Descriptor file, std::uint64_t offset, std::uint64_t length) override;
    FileView mapForReading(Descriptor file, std::uint64_t length) override;
    void copyFromView(const FileView& view, std::uint64_t offset, std::span<char> to) override;
    void scanView(const FileView& view, ViewReader& reader) override;
    void unmap(const FileView& view) override;
    void close(Descriptor file) override;
    std::optional<NameStatus> inspect(const std::string& name) override;
    bool remove(const std::string& name) override;
    void rename(const std::string& from, const std::string& to) override;
    bool setAside(const std::string& name, const std::string& aside) override;
    std::unique_ptr<CheckedRenames> checkRenamable(
        const std::vector<PlannedRename>& renames) override;
    std::unique_ptr<ExclusiveHold> holdExclusively(const std::vector<std::string>& names) override;
    void syncDirectory() override;
    void lockDirectory() override;

  private:
    // An existing file is opened with `existingAccess`; one created is opened for writing.
    std::optional<OwnedDescriptor> openRegular(const std::string& name, int flags, int mode,
                                               int existingAccess);
    // Opens the file for reading, so that the run breaks no other program's read lease, and
    // fails as an open for writing would where it may not be written: the run replaces it.
    std::optional<OwnedDescriptor> openReadOnlyIfWritable(const std::string& name);
    // Why the open file under the name may not be written (an errno value), or 0.
    int writeRefusalOf(const std::string& name, const OwnedDescriptor& file);
    // A regular file under the name, opened with `access` (O_RDWR or O_RDONLY), or nothing
    // when the name is absent.
    std::optional<OwnedDescriptor> openExisting(const std::string& name, bool follow, int access);
    // Throws when writing the log would change what is not the run's.
    void checkLogIsOurs(Descriptor log, const std::string& name);
    // Opens with `access` the file that a path-only descriptor refers to.
    OwnedDescriptor reopen(int path, const std::string& name, bool follow, int access);

    OwnedDescriptor directory_;
};

}  // namespace tlq::posix
