#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/file_system.hpp"

namespace tlq::test {

enum class Operation {
    openData,
    openIfPresent,
    openToRead,
    createTemporary,
    openLog,
    size,
    adoptOwner,
    adoptExtendedAttributes,
    adoptPermissions,
    readAt,
    writeAt,
    flush,
    startWriting,
    mapForReading,
    copyFromView,
    scanView,
    unmap,
    close,
    inspect,
    remove,
    rename,
    setAside,
    checkRenamable,
    holdExclusively,
    syncDirectory,
    lockDirectory,
    writeRefusal,
};

// Passes every operation on to the file system beneath. Before each one it calls `intercept`
// with the name the operation is about (a file's name for an operation on an open file), so
// that a test can make any operation fail or stop the run there by overriding that alone; a
// test overrides an operation itself only where it keeps a model of its own.
class ForwardingFileSystem : public FileSystem {
  public:
    explicit ForwardingFileSystem(std::unique_ptr<FileSystem> beneath);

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

  protected:
    // Runs before the operation and may throw in its place. Returns whether to carry it out:
    // an attribute call may be skipped, as the real one skips what the file system cannot
    // hold; any other operation is carried out when this returns.
    virtual bool intercept(Operation operation, const std::string& name) = 0;

    FileSystem& beneath() noexcept { return *beneath_; }
    // The name the file was opened under, or nothing for a descriptor not opened here.
    std::string nameOf(Descriptor file) const;
    // Forgets the descriptor's name: after a close, or when a stop closed it.
    void forget(Descriptor file) { names_.erase(file); }

  private:
    Descriptor remember(Descriptor file, const std::string& name);

    std::unique_ptr<FileSystem> beneath_;
    std::map<Descriptor, std::string> names_;
};

}  // namespace tlq::test
