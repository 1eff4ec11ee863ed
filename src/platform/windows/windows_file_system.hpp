#pragma once

#include <map>
#include <string>

#include "platform/file_system.hpp"
#include "platform/windows/owned_handle.hpp"
#include "platform/windows/unshared_files.hpp"

namespace tlq::windows {

// The file system of one directory, reached by its full path, with a handle to it held open
// without delete sharing so that the directory cannot be renamed or removed while the run
// works in it: every name is resolved in that directory only. Descriptors are HANDLEs.
class WindowsFileSystem final : public FileSystem {
  public:
    explicit WindowsFileSystem(const std::string& directory);
    ~WindowsFileSystem() override;
    WindowsFileSystem(const WindowsFileSystem&) = delete;
    WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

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
    enum class Links { follow, refuse };
    // Whether a file with the read-only attribute is refused (70): one the run writes or
    // replaces is.
    enum class ReadOnly { allowed, refused };
    // `access` is GENERIC_READ, or GENERIC_READ | GENERIC_WRITE.
    std::optional<Descriptor> openRegular(const std::string& name, unsigned long disposition,
                                          Links links, unsigned long access, ReadOnly readOnly);
    std::wstring pathOf(const std::string& name) const;

    std::wstring directory_;            // full path, without a trailing separator
    OwnedHandle handle_;                // the directory, held open
    OwnedHandle lock_;                  // the lock file, while the directory is locked
    OwnedHandle writableDirectory_;     // the directory opened to flush it, once it was
    UnsharedFiles held_;                // the files about to be replaced, while they are held
    bool posixRenamesMissing_ = false;  // refused once in this run, or not on the volume
    bool volumeAsked_ = false;          // whether the volume has POSIX renames
    // Held files renamed aside, their new files not yet in: each one's aside name.
    std::map<std::string, std::string> setAside_;
};

}  // namespace tlq::windows
