#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tlq {

using Descriptor = int;

// What the program needs to know of an open file.
struct FileStatus {
    std::uint64_t size = 0;
    mode_t permissions = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// What a name in the directory is, looked at without following a link.
struct NameStatus {
    bool regularFile = false;
    std::uint64_t size = 0;
};

// Every operation on the working directory and its files goes through this interface, so that
// tests can make any single one fail or stop the run there. Every failure throws a Failure.
// Only regular files are ever opened; opening never truncates.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens for reading and writing, following a symbolic link to a regular file; creates the
    // file in the directory itself when the name is absent.
    virtual Descriptor openData(const std::string& name) = 0;
    // As openData, but an absent name yields nothing instead of a new file.
    virtual std::optional<Descriptor> openIfPresent(const std::string& name) = 0;
    // Opens or creates without following a symbolic link.
    virtual Descriptor openTemporary(const std::string& name) = 0;

    virtual FileStatus status(Descriptor file) = 0;
    // Gives the file the permission bits of `model`, and its owner and group where allowed.
    virtual void adoptAttributes(Descriptor file, const FileStatus& model) = 0;
    virtual void truncate(Descriptor file) = 0;
    // Reads up to buffer.size() bytes; returns fewer only at the end of the file.
    virtual std::size_t readAt(Descriptor file, std::span<char> buffer, std::uint64_t offset) = 0;
    virtual void writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) = 0;
    virtual void flush(Descriptor file) = 0;
    virtual void close(Descriptor file) = 0;

    virtual std::optional<NameStatus> inspect(const std::string& name) = 0;
    // Returns whether the name existed.
    virtual bool remove(const std::string& name) = 0;
    virtual void rename(const std::string& from, const std::string& to) = 0;
    virtual void syncDirectory() = 0;
    // Takes the directory's exclusive lock without waiting; held while this object lives.
    virtual void lockDirectory() = 0;
};

}  // namespace tlq
