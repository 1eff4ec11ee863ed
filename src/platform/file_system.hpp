#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/descriptor.hpp"
#include "platform/exclusive_hold.hpp"

namespace tlq {

// A read-only mapping of the first `length` bytes of an open file. Its pages are the page
// cache's, not the program's own memory.
struct FileView {
    Descriptor file = 0;
    const char* bytes = nullptr;
    std::uint64_t length = 0;
};

// What a scan of a view hands the view's bytes to. take() must not throw, and must hold nothing
// that needs cleaning up: where a page cannot be brought in, the scan abandons it midway.
class ViewReader {
  public:
    virtual void take(std::span<const char> bytes) noexcept = 0;

  protected:
    ~ViewReader() = default;
};

// A file's modification time as the file system keeps it: whole seconds since the epoch and the
// nanoseconds within the second, kept apart so that any time a file system holds (the year
// 3000, say) compares without overflow, on every system.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    auto operator<=>(const FileTime&) const = default;
};

// Which permission bits a file takes from its model.
enum class Permissions {
    asModel,        // exactly the model's (never set-user-ID or set-group-ID)
    ownerReadWrite  // the model's, and always readable and writable by the owner: the log,
                    // which every failing run must be able to append to
};

// What a name in the directory is, looked at without following a link.
struct NameStatus {
    bool regularFile = false;
    std::uint64_t size = 0;
    FileTime modified;
    std::uint64_t owner = 0;  // the owning user where the system has one; 0 on Windows
    // A mark a person or a copy gave the file, by which the system refuses to delete it under
    // this name whatever the directory allows: the read-only attribute on Windows, the immutable
    // or append-only flag on Linux (which root alone may clear). Permission bits never set it:
    // on POSIX systems the directory alone decides whether a name may go.
    bool readOnly = false;
};

// Why a run may not write a file it replaces, as openData and openIfPresent refuse it (70).
enum class WriteRefusal {
    none,
    permissions,        // the permission bits (or an access control list) deny the run's user
    unchangeableFlag,   // append-only or immutable (POSIX systems)
    readOnlyAttribute,  // the read-only attribute (Windows)
};

// A rename the run is about to make: a temporary over its file.
struct PlannedRename {
    std::string from;
    std::string to;
};

// What checkRenamable() keeps for the renames that follow, while it lives: on Windows the opens
// of the files renamed from, which the renames then use. Destroyed, it lets go of any that no
// rename took.
class CheckedRenames {
  public:
    virtual ~CheckedRenames() = default;
};

// Every operation on the working directory and its files goes through this interface, so that
// tests can make any single one fail or stop the run there. Every failure throws a Failure.
// Only regular files are ever opened; opening never truncates.
//
// The rules on names, kept alike by every implementation: a link is followed only where a data
// file or the latest file is read or opened; a link to nothing there fails with 53, never
// taken for an absent file, so that a file on a disk that is not mounted is never replaced by
// a new one; a link whose owner does not own the file it reaches fails with 70, so that a
// privileged run never reads or replaces a file for a user who may not; the log, a temporary
// and the record are never reached through a link (75); a log with other names (hard links)
// is never written (75). A name is opened as a look at it just before found it: a link put in
// place of a file meanwhile is never followed, nor a link put in place of another (75).
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens for reading, following a symbolic link to a regular file; creates the file in the
    // directory itself when the name is absent. Fails as an open for writing would where the
    // file may not be written, since the run replaces it, except on a file system mounted
    // read-only (write-protected media on Windows), where nothing can change and the first
    // change the run tries fails; where the system lets a read open leave another program's
    // read lease alone, the open is for reading only. A lease or oplock of another program
    // that the open would have to break fails it with 75.
    virtual Descriptor openData(const std::string& name) = 0;
    // As openData, but an absent name yields nothing instead of a new file.
    virtual std::optional<Descriptor> openIfPresent(const std::string& name) = 0;
    // As openIfPresent, for reading only: a file that is only judged needs no write permission.
    virtual std::optional<Descriptor> openToRead(const std::string& name) = 0;
    // What makes openData and openIfPresent refuse the file as one the run may not write, found
    // by the same rule with the file opened for reading only and closed again, so that a look
    // tells what a run then meets; none for an absent name. Fails as openToRead does.
    virtual WriteRefusal writeRefusal(const std::string& name) = 0;
    // Creates a new file, readable and writable by its owner only; fails when the name exists
    // in any form, so that nothing already there is ever written through.
    virtual Descriptor createTemporary(const std::string& name) = 0;
    // Opens or creates the error log without following a link, and waits for its exclusive
    // lock, which is held until the file is closed. A log with other names is refused (75) on
    // every system, and so is another user's log in a shared (sticky) directory, where the
    // system has them.
    virtual Descriptor openLog(const std::string& name) = 0;

    // The open file's length in bytes.
    virtual std::uint64_t size(Descriptor file) = 0;
    // Each gives `file` one kind of attribute of `model`. An attribute the file system cannot
    // hold, or the run may not give, is skipped; any other failure throws. So a file the run
    // creates (a temporary, the record, a missing data file, the log) belongs to the model's
    // owner where the run may give it away (root may), else to the run's user, the group
    // kept where the run's user belongs to it; on Windows owner and access control come from
    // the directory, as for any new file there, and the attributes stand for the mode.
    virtual void adoptOwner(Descriptor file, Descriptor model) = 0;
    virtual void adoptExtendedAttributes(Descriptor file, Descriptor model) = 0;
    virtual void adoptPermissions(Descriptor file, Descriptor model, Permissions permissions) = 0;
    // Reads up to buffer.size() bytes; returns fewer only at the end of the file.
    virtual std::size_t readAt(Descriptor file, std::span<char> buffer, std::uint64_t offset) = 0;
    virtual void writeAt(Descriptor file, std::span<const char> bytes, std::uint64_t offset) = 0;
    virtual void flush(Descriptor file) = 0;
    // Has the system start writing the range to disk and returns without waiting for it, so
    // that the disk works while the run goes on and the flush at the end has less to wait for.
    // Where the system or the file system has no such call, nothing happens.
    virtual void startWriting(Descriptor file, std::uint64_t offset, std::uint64_t length) = 0;
    // Maps the first `length` bytes of the file for reading, so that reading the records at
    // random later costs no system call each. Scanned in order first, it costs no disk
    // operation each either. Reading never allocates storage: a file with holes (sparse) is
    // read with calls instead where a page fault would fill a hole (tmpfs).
    virtual FileView mapForReading(Descriptor file, std::uint64_t length) = 0;
    // Copies bytes from the view. A page that cannot be brought in (another program shortened
    // the file, or the disk failed) throws a Failure instead of ending the process.
    virtual void copyFromView(const FileView& view, std::uint64_t offset, std::span<char> to) = 0;
    // Hands every byte of the view to the reader in file order, a piece at a time, as the
    // system brings the pages in: in large requests, read ahead of the reader, as a copy of the
    // file is read. Fails as copyFromView does.
    virtual void scanView(const FileView& view, ViewReader& reader) = 0;
    virtual void unmap(const FileView& view) = 0;
    virtual void close(Descriptor file) = 0;

    virtual std::optional<NameStatus> inspect(const std::string& name) = 0;
    // Returns whether the name existed. Whether a file may go is the caller's to judge: on
    // Windows its read-only attribute is cleared first, as the directory alone decides on POSIX
    // systems. An old file that setAside() put under the name, while the hold still has it,
    // goes through the hold: only that file, whatever is under the name now.
    virtual bool remove(const std::string& name) = 0;
    // Renames a temporary over its file. On Windows the file renamed in never keeps the
    // read-only attribute, which no data file may take from a run; POSIX systems keep the
    // temporary's permission bits, which a run gives it from the file it replaces.
    virtual void rename(const std::string& from, const std::string& to) = 0;
    // Just before a temporary is renamed over the held file of that name: where a rename cannot
    // replace a file that is open, the run's own hold included (Windows without POSIX renames:
    // FAT, exFAT, network shares, Wine), renames the held file to `aside` through the hold, so
    // that it stays held through its own rename and no program can open it under its name; the
    // rename that follows then puts the new file under the free name, never over one a program
    // made there meanwhile. Returns whether it did; elsewhere, or where the name is not held
    // (absent), it does nothing. Fails, changing nothing, where `aside` is taken.
    virtual bool setAside(const std::string& name, const std::string& aside) = 0;
    // Throws when one of the renames is sure to be refused: the directory cannot be written,
    // or holds another user's file while it is shared (sticky). Changes nothing. (An immutable
    // or append-only file is refused earlier: every file the run replaces is opened for writing
    // first.) Where the proof is an open of each file (Windows), the open of each file renamed
    // from is kept in what it returns, which keeps every other program from opening that file
    // until its rename uses the open; elsewhere it returns null.
    virtual std::unique_ptr<CheckedRenames> checkRenamable(
        const std::vector<PlannedRename>& renames) = 0;
    // Proves that no other program has any of the named files open, and keeps it so until the
    // hold is destroyed; throws a Failure (75) naming the file that is open elsewhere, changing
    // nothing. Absent names are skipped, and so is a file the file system or the user cannot
    // hold so (no lease on another user's file, or on a file system without leases): such a
    // file is replaced as before, whoever has it open. Any other failure (the file can no
    // longer be opened, or is no regular file now) throws, as it would anywhere else. Each name
    // is opened under the rules on names above, as every other open is. A file reached through
    // a symbolic link is held itself where the system can; it can be read through the hold.
    virtual std::unique_ptr<ExclusiveHold> holdExclusively(
        const std::vector<std::string>& names) = 0;
    virtual void syncDirectory() = 0;
    // Takes the directory's exclusive lock without waiting for another run (Windows lets a look
    // by tlqdump end first); held while this object lives. On Windows, where the lock is a
    // file, a directory the run may not change gets none: no run can change anything there.
    virtual void lockDirectory() = 0;
};

// The file system of one directory, reached so that every name is resolved inside it; throws
// a Failure when the directory cannot be opened.
std::unique_ptr<FileSystem> openDirectory(const std::string& path);

// Whether a run holds the lock of the directory now, found without taking the lock, so that a
// run starting meanwhile never fails because of the look; a lock file a power cut left holds
// none. Where the system cannot tell, no.
bool directoryLockHeld(const std::string& path);

}  // namespace tlq
