#include "platform/windows/windows_file_system.hpp"

#include <windows.h>

#include <aclapi.h>

#include <memory>
#include <vector>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/windows/long_path.hpp"
#include "platform/windows/owned_handle.hpp"
#include "platform/windows/unshared_files.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/windows_error.hpp"

namespace tlq {

std::unique_ptr<FileSystem> openDirectory(const std::string& path) {
    return std::make_unique<windows::WindowsFileSystem>(path);
}

namespace windows {

namespace {

constexpr DWORD readWrite = GENERIC_READ | GENERIC_WRITE;

constexpr wchar_t lockFileName[] = L"TLQSORT.LCK";
// How long a starting run lets a look at the lock file end: 10 pauses of 20 ms.
constexpr int lockLookAttempts = 10;
constexpr DWORD lockLookPauseMilliseconds = 20;
// Windows 10's deletion that frees the name at once; the headers name it only for newer
// targets than the program's.
constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
// Windows 10's rename that replaces a file still open elsewhere with delete sharing, such as
// one the run holds itself.
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
// A link is renamed itself; the rename is written through.
constexpr DWORD renamingFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH;
constexpr DWORD renameReplacing = 0x1;                  // replace if exists
constexpr DWORD renameReplacingPosixStyle = 0x1 | 0x2;  // and with POSIX semantics
// The volume's "POSIX-style delete and rename operations", which the headers name only for
// newer targets than the program's.
constexpr DWORD supportsPosixUnlinkRename = 0x400;
// How long a failing run waits for the log's lock: 250 pauses of 20 ms, five seconds.
constexpr int logLockAttempts = 250;
constexpr DWORD logLockPauseMilliseconds = 20;
// FILETIME counts 100-nanosecond ticks from 1601; FileTime counts seconds from 1970.
constexpr std::uint64_t ticksPerSecond = 10'000'000;
constexpr std::int64_t secondsFrom1601To1970 = 11'644'473'600;

HANDLE handleOf(Descriptor file) {
    return reinterpret_cast<HANDLE>(file);
}

Descriptor descriptorOf(HANDLE handle) {
    return reinterpret_cast<Descriptor>(handle);
}

// Every FILETIME has one, whatever its value: the arithmetic is on unsigned ticks and whole
// seconds, which cannot overflow.
FileTime fromFileTime(const FILETIME& time) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return FileTime{static_cast<std::int64_t>(ticks / ticksPerSecond) - secondsFrom1601To1970,
                    static_cast<std::int64_t>(ticks % ticksPerSecond) * 100};
}

[[noreturn]] void throwNotRegular(const std::string& name) {
    throw Failure(FailureCode::unusableFile, "open " + name + ": not a regular file");
}

bool isRegular(DWORD attributes) {
    return (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// One call moves at most a gigabyte; a longer transfer takes several.
DWORD chunkOf(std::size_t left) {
    constexpr std::size_t largest = 1 << 30;
    return static_cast<DWORD>(left > largest ? largest : left);
}

// The error of a rename through the handle over the target, or ERROR_SUCCESS: POSIX style
// replaces the target even while it is open with delete sharing; toFreeName replaces nothing.
enum class RenameStyle { posix, usual, toFreeName };
DWORD renameThrough(HANDLE file, const std::wstring& to, RenameStyle style) {
    const std::size_t nameBytes = to.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = style == RenameStyle::posix        ? renameReplacingPosixStyle
                  : style == RenameStyle::toFreeName ? 0
                                                     : renameReplacing;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    to.copy(info->FileName, to.size());
    return SetFileInformationByHandle(
               file, style == RenameStyle::posix ? fileRenameInfoEx : FileRenameInfo, info,
               static_cast<DWORD>(buffer.size()))
               ? ERROR_SUCCESS
               : GetLastError();
}

// Whether a refused rename says that the system or the file system has no such rename at all,
// rather than that this file cannot be renamed now.
bool renameFormMissing(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// The calls that read an owner. Their library is loaded only for a data file that is a link:
// loaded with the program, it would cost every start under Wine about 2.5 ms, a quarter of an
// atomic copy of the largest data set. Loaded by its full path, never from the search path.
struct SecurityCalls {
    decltype(&GetSecurityInfo) getSecurityInfo;
    decltype(&IsValidSid) isValidSid;
    decltype(&GetLengthSid) getLengthSid;
};

template <typename Call>
Call callIn(HMODULE library, const char* name) {
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

const SecurityCalls& securityCalls(const std::string& name) {
    static const SecurityCalls calls = [] {
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        const HMODULE library =
            length == 0 || length >= MAX_PATH
                ? nullptr
                : LoadLibraryW((std::wstring(system, length) + L"\\advapi32.dll").c_str());
        if (library == nullptr) {
            return SecurityCalls{};
        }
        return SecurityCalls{callIn<decltype(&GetSecurityInfo)>(library, "GetSecurityInfo"),
                             callIn<decltype(&IsValidSid)>(library, "IsValidSid"),
                             callIn<decltype(&GetLengthSid)>(library, "GetLengthSid")};
    }();
    if (calls.getSecurityInfo == nullptr || calls.isValidSid == nullptr ||
        calls.getLengthSid == nullptr) {
        throwWindowsFailure(ERROR_PROC_NOT_FOUND, "look at the owner of " + name);
    }
    return calls;
}

// The owner of what the handle reaches (it needs READ_CONTROL), or nothing where the file
// system keeps no owners.
std::vector<char> ownerOf(HANDLE handle, const std::string& name) {
    const SecurityCalls& calls = securityCalls(name);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = calls.getSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                              &owner, nullptr, nullptr, nullptr, &descriptor);
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        return {};
    }
    if (error != ERROR_SUCCESS) {
        throwWindowsFailure(error, "look at the owner of " + name);
    }
    const std::unique_ptr<void, decltype(&LocalFree)> freed(descriptor, &LocalFree);
    std::vector<char> sid;
    if (owner != nullptr && calls.isValidSid(owner)) {
        const char* const bytes = static_cast<const char*>(owner);
        sid.assign(bytes, bytes + calls.getLengthSid(owner));
    }
    return sid;
}

// Someone who may not read or write a file must not get it copied or replaced by a run of
// someone who may (an administrator, say) through a link of theirs: the link's owner must own
// the file it reaches. Throws where not.
void checkLinkOwner(const std::wstring& path, HANDLE file, const std::string& name) {
    const OwnedHandle link(CreateFileW(path.c_str(), READ_CONTROL,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));  // only looked at
    if (!link) {
        const DWORD error = GetLastError();
        throwWindowsFailure(error, "look at " + name);
    }
    if (ownerOf(link.get(), name) != ownerOf(file, name)) {
        throwWindowsFailure(ERROR_ACCESS_DENIED, name + " is a link to a file of another user");
    }
}

// Puts the file pointer at the offset, for a read or write that follows it: Wine serves a read
// or write at an offset given with the call five times slower than one at the file pointer
// (50 microseconds more for 64 KiB), and on Windows the move costs next to nothing.
void moveTo(Descriptor file, std::uint64_t offset, const char* what) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handleOf(file), position, nullptr, FILE_BEGIN)) {
        throwLastError(what);
    }
}

// A file the run renames in or removes that carries the read-only attribute (a temporary of a
// folder copied from a CD, or restored from a backup with its attributes) gives it up first, as
// a POSIX system lets the directory alone decide whether a name may go; which files may go is
// the run's to judge before it calls. A link or a directory is left as it is.
void giveUpReadOnly(const std::wstring& path, const std::string& name) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    constexpr DWORD leftAlone = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 ||
        (attributes & leftAlone) != 0) {
        return;  // a name that is not there fails the call that follows, as it would anyway
    }
    if (!SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        const DWORD error = GetLastError();
        throwWindowsFailure(error, "clear the read-only attribute of " + name);
    }
}

// Deletes the file that the handle (open with DELETE access) reaches, then closes it. The name
// goes at once, as on POSIX systems, even while the file is open under another name; only where
// the file system cannot do that does it linger until the file is closed.
void deleteThrough(OwnedHandle file, const std::string& name) {
    // A read-only attribute given meanwhile does not keep a file the run holds from going.
    FILE_DISPOSITION_INFO_EX disposition{FILE_DISPOSITION_FLAG_DELETE |
                                         FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                         FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    bool deleted = SetFileInformationByHandle(file.get(), fileDispositionInfoEx, &disposition,
                                              sizeof disposition);
    if (!deleted) {
        FILE_DISPOSITION_INFO fallback{TRUE};
        deleted =
            SetFileInformationByHandle(file.get(), FileDispositionInfo, &fallback, sizeof fallback);
    }
    const DWORD error = GetLastError();
    file.reset();  // opened only to delete or to hold; the deletion happens at this close
    if (!deleted) {
        throwWindowsFailure(error, "delete " + name);
    }
}

}  // namespace

}  // namespace windows

bool directoryLockHeld(const std::string& path) {
    // A file left by a power cut holds no lock: only an open of it tells. The open shares
    // everything and lasts a moment; a run starting meanwhile tries again.
    const std::wstring lock = windows::fullPathOf(windows::widened(path), "look at " + path) +
                              L"\\" + windows::lockFileName;
    const windows::OwnedHandle look(CreateFileW(
        lock.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
        nullptr));  // opened only to look
    return !look && GetLastError() == ERROR_SHARING_VIOLATION;
}

namespace windows {

WindowsFileSystem::WindowsFileSystem(const std::string& directory) {
    directory_ = fullPathOf(widened(directory), "open directory " + directory);
    // Without FILE_SHARE_DELETE: nobody renames or removes the directory under the run.
    handle_ = OwnedHandle(CreateFileW(directory_.c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle_) {
        const DWORD error = GetLastError();
        throwWindowsFailure(error, "open directory " + directory);
    }
    // Only the attributes: all the information would cost Wine a look at the volume, 2 ms.
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &info, sizeof info) ||
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        throwWindowsFailure(ERROR_DIRECTORY, "open directory " + directory);
    }
}

// Only read, never written (the writable directory but flushed): nothing can be lost by the
// closes. Closing the lock file deletes it.
WindowsFileSystem::~WindowsFileSystem() = default;

std::wstring WindowsFileSystem::pathOf(const std::string& name) const {
    return directory_ + (directory_.back() == L'\\' ? L"" : L"\\") + widened(name);
}

std::optional<Descriptor> WindowsFileSystem::openRegular(const std::string& name,
                                                         unsigned long disposition, Links links,
                                                         unsigned long access, ReadOnly readOnly) {
    const std::wstring path = pathOf(name);
    // Look before opening so that a device is never opened at all; the check after opening
    // closes the gap in between. Only "no such name" means absent.
    WIN32_FILE_ATTRIBUTE_DATA before{};
    bool isLink = false;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before)) {
        isLink = (before.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((before.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            links == Links::refuse) {
            throwNotRegular(name);
        }
        if ((before.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
            throwNotRegular(name);
        }
    } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
        throwWindowsFailure(error, "look at " + name);
    } else if (disposition == OPEN_EXISTING) {
        return std::nullopt;
    }
    // A link is followed only where the look saw one: one swapped in after it is opened itself,
    // and refused below, never followed past the link owner's check.
    const bool follow = links == Links::follow && isLink;
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    OwnedHandle file(CreateFileW(path.c_str(), access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 disposition, flags, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        const bool nothingThere = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        if (nothingThere && isLink) {
            // A link to nothing, such as a file on a disk that is not mounted, is not an absent
            // file: it is never replaced by a new one.
            throw Failure(FailureCode::notFound, name + " is a link to nothing");
        }
        if (error == ERROR_FILE_NOT_FOUND && disposition == OPEN_EXISTING) {
            return std::nullopt;  // removed in between
        }
        if (busy(error)) {
            // Open without reading shared, or locked, by another program (a file server keeping
            // it for a client, say): the open shares everything, so only such a holder refuses it.
            throw Failure(FailureCode::openElsewhere,
                          name + " is open in another program: close the application first");
        }
        throwWindowsFailure(error, "open " + name);
    }
    FILE_ATTRIBUTE_TAG_INFO opened{};
    // Only opened, nothing written: a failure closes it unchecked, which loses nothing.
    if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &opened, sizeof opened)) {
        const DWORD error = GetLastError();
        throwWindowsFailure(error, "look at " + name);
    }
    const bool reparse = (opened.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        (opened.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (reparse && !follow)) {
        throwNotRegular(name);
    }
    if (isLink) {
        checkLinkOwner(path, file.get(), name);
    }
    // The attribute is a person's "do not change": a data file opened to be read and replaced
    // is refused at its opening, not when a rename over it fails; a system that grants an open
    // for writing all the same (Wine, to root) is refused too. It is checked on the file
    // reached, a link's target included.
    if (readOnly == ReadOnly::refused && (opened.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        throw Failure(FailureCode::permissionDenied, "open " + name + ": the file is read-only");
    }
    return descriptorOf(file.release());
}

Descriptor WindowsFileSystem::openData(const std::string& name) {
    if (auto existing = openIfPresent(name)) {
        return *existing;
    }
    // Created in the directory itself: a dangling link must not create a file elsewhere.
    return *openRegular(name, CREATE_NEW, Links::refuse, readWrite, ReadOnly::refused);
}

std::optional<Descriptor> WindowsFileSystem::openIfPresent(const std::string& name) {
    // For reading only: the run never writes a data file, and an open for writing would break
    // another program's oplock (a file server's) or fail where it shares reading alone. On
    // write-protected media the open succeeds, so a set with nothing to do ends well there and
    // the first change a run tries fails.
    return openRegular(name, OPEN_EXISTING, Links::follow, GENERIC_READ, ReadOnly::refused);
}

std::optional<Descriptor> WindowsFileSystem::openToRead(const std::string& name) {
    return openRegular(name, OPEN_EXISTING, Links::follow, GENERIC_READ, ReadOnly::allowed);
}

WriteRefusal WindowsFileSystem::writeRefusal(const std::string& name) {
    const std::optional<Descriptor> opened = openToRead(name);
    if (!opened) {
        return WriteRefusal::none;
    }
    // Only read: the close loses nothing. The attribute of the file reached, as a run's open
    // for writing checks it.
    const OwnedHandle file(handleOf(*opened));
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info)) {
        const DWORD error = GetLastError();
        throwWindowsFailure(error, "look at " + name);
    }
    return (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? WriteRefusal::readOnlyAttribute
                                                                : WriteRefusal::none;
}

Descriptor WindowsFileSystem::createTemporary(const std::string& name) {
    return *openRegular(name, CREATE_NEW, Links::refuse, readWrite, ReadOnly::refused);
}

Descriptor WindowsFileSystem::openLog(const std::string& name) {
    // OPEN_ALWAYS: a log that another run creates in the meantime is simply opened.
    // Nothing is written before it is handed over: a failure closes it unchecked.
    OwnedHandle log(
        handleOf(*openRegular(name, OPEN_ALWAYS, Links::refuse, readWrite, ReadOnly::refused)));
    // An entry written into a file with another name would overwrite that file's bytes.
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(log.get(), FileStandardInfo, &info, sizeof info) ||
        info.NumberOfLinks > 1) {
        const DWORD error = GetLastError();
        if (info.NumberOfLinks > 1) {
            throw Failure(FailureCode::unusableFile, name + " has other names: not written");
        }
        throwWindowsFailure(error, "look at " + name);
    }
    // Other runs hold the lock only to write one entry; whoever holds it longer is not one, and
    // a failing run must not wait for it forever while it holds the directory.
    for (int attempt = 0;; ++attempt) {
        OVERLAPPED whole{};
        if (LockFileEx(log.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole)) {
            return descriptorOf(log.release());
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION || attempt == logLockAttempts) {
            if (error == ERROR_LOCK_VIOLATION) {
                throw Failure(FailureCode::logInUse, name + " stays locked by another process");
            }
            throwWindowsFailure(error, "lock " + name);
        }
        Sleep(logLockPauseMilliseconds);
    }
}

std::uint64_t WindowsFileSystem::size(Descriptor file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handleOf(file), &size)) {
        throwLastError("stat");
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

void WindowsFileSystem::adoptOwner(Descriptor, Descriptor) {
    // Owner and access control come from the directory, as for any new file there.
}

void WindowsFileSystem::adoptExtendedAttributes(Descriptor, Descriptor) {
    // Nothing the application relies on is kept in extended attributes or streams here.
}

// Both kinds of permissions are the same here: no new file takes the read-only attribute.
void WindowsFileSystem::adoptPermissions(Descriptor file, Descriptor model, Permissions) {
    FILE_BASIC_INFO modelInfo{};
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(handleOf(model), FileBasicInfo, &modelInfo,
                                      sizeof modelInfo) ||
        !GetFileInformationByHandleEx(handleOf(file), FileBasicInfo, &info, sizeof info)) {
        throwLastError("read the attributes");
    }
    // Never the read-only attribute: a read-only file is never opened for writing, so none is
    // replaced, and the commit record or a temporary that took it could not be removed.
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    const DWORD attributes = (info.FileAttributes & ~kept) | (modelInfo.FileAttributes & kept);
    const DWORD wanted = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    if (wanted == info.FileAttributes) {
        return;  // as the model's already, as a new file's mostly are
    }
    info.FileAttributes = wanted;
    // The times stay as they are.
    info.CreationTime.QuadPart = 0;
    info.LastAccessTime.QuadPart = 0;
    info.LastWriteTime.QuadPart = 0;
    info.ChangeTime.QuadPart = 0;
    if (!SetFileInformationByHandle(handleOf(file), FileBasicInfo, &info, sizeof info)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_NOT_SUPPORTED &&
            error != ERROR_INVALID_PARAMETER) {
            throwWindowsFailure(error, "set the attributes");
        }
    }
}

std::size_t WindowsFileSystem::readAt(Descriptor file, std::span<char> buffer,
                                      std::uint64_t offset) {
    moveTo(file, offset, "read");
    std::size_t done = 0;
    while (done < buffer.size()) {
        DWORD got = 0;
        if (!ReadFile(handleOf(file), buffer.data() + done, chunkOf(buffer.size() - done), &got,
                      nullptr)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;  // the end of the file is the end of the data, not a failure
            }
            throwLastError("read");
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

void WindowsFileSystem::writeAt(Descriptor file, std::span<const char> bytes,
                                std::uint64_t offset) {
    moveTo(file, offset, "write");
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        if (!WriteFile(handleOf(file), bytes.data() + done, chunkOf(bytes.size() - done), &put,
                       nullptr)) {
            throwLastError("write");
        }
        if (put == 0) {
            throwWindowsFailure(ERROR_DISK_FULL, "write");
        }
        done += put;
    }
}

void WindowsFileSystem::flush(Descriptor file) {
    if (!FlushFileBuffers(handleOf(file))) {
        throwLastError("flush");
    }
}

void WindowsFileSystem::startWriting(Descriptor, std::uint64_t, std::uint64_t) {
    // Windows has no call that starts writing a range without waiting for it: the flush at the
    // end writes everything.
}

void WindowsFileSystem::close(Descriptor file) {
    OwnedHandle(handleOf(file)).close();
}

std::optional<NameStatus> WindowsFileSystem::inspect(const std::string& name) {
    // Reports a link (a reparse point) itself, without following it.
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExW(pathOf(name).c_str(), GetFileExInfoStandard, &info)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return std::nullopt;
        }
        throwWindowsFailure(error, "stat " + name);
    }
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    NameStatus status{isRegular(info.dwFileAttributes), size, fromFileTime(info.ftLastWriteTime)};
    status.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    return status;
}

bool WindowsFileSystem::remove(const std::string& name) {
    // An old file this run set aside goes through the handle that held it: nothing but that
    // file can go, whatever is under its name now, and the open by name is saved.
    if (OwnedHandle aside = held_.takeSetAside(name)) {
        deleteThrough(std::move(aside), name);
        return true;
    }
    const std::wstring path = pathOf(name);
    giveUpReadOnly(path, name);
    OwnedHandle file(CreateFileW(path.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return false;
        }
        throwWindowsFailure(error, "delete " + name);
    }
    deleteThrough(std::move(file), name);
    return true;
}

void WindowsFileSystem::rename(const std::string& from, const std::string& to) {
    // What is renamed in becomes a data file, which the application and every later run must be
    // able to write.
    const std::wstring source = pathOf(from);
    giveUpReadOnly(source, from);
    // Renamed through one open, for deletion only and shared for deletion only at most (the
    // check's open, which shares nothing, where it made one): it serves either form of the
    // rename, and it holds the new file from its rename until the renames are done, so that no
    // program reads a new file while another is still old. A program that looks at the new
    // file (a virus scanner) keeps it from being held so; it is renamed all the same. Written
    // through, so that where the directory cannot be flushed the rename is on disk when the
    // call returns.
    OwnedHandle renamed = held_.takeChecked(from);
    if (!renamed) {
        renamed = OwnedHandle(CreateFileW(source.c_str(), DELETE, FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, renamingFlags, nullptr));
    }
    if (!renamed && busy(GetLastError())) {
        renamed = OwnedHandle(CreateFileW(source.c_str(), DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, renamingFlags, nullptr));
    }
    if (!renamed) {
        const DWORD error = GetLastError();
        throwWindowsFailure(error, "rename " + from + " to " + to);
    }
    const std::wstring target = pathOf(to);
    DWORD error = ERROR_SUCCESS;
    const auto aside = setAside_.find(to);
    const bool renamedAside = aside != setAside_.end();
    if (renamedAside) {
        // The old file went aside, still held: the name is free, and stays so unless a program
        // made a file under it in that moment, which this rename, and one putting the old file
        // back after it failed, leave as it is.
        error = renameThrough(renamed.get(), target, RenameStyle::toFreeName);
        if (error == ERROR_SUCCESS) {
            held_.keepSetAside(to, aside->second);
            setAside_.erase(aside);
        } else if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
            held_.noteOpenedWhileLetGo();
            error = ERROR_SHARING_VIOLATION;
        }
    } else {
        // The replaced file stays held through its own rename where the system has POSIX
        // renames; a system that refused them once in this run refuses them every time.
        error = posixRenamesMissing_ ? ERROR_NOT_SUPPORTED
                                     : renameThrough(renamed.get(), target, RenameStyle::posix);
    }
    if (error != ERROR_SUCCESS && !renamedAside) {
        posixRenamesMissing_ = posixRenamesMissing_ || renameFormMissing(error);
        // Elsewhere (a file not held, or a volume that claims POSIX renames and refuses them)
        // the run's own hold on the file replaced goes first. Atomic on NTFS. A program that
        // opens or maps the file meanwhile makes the rename fail: one that only looks for a
        // moment is waited for, as the hold waits.
        held_.release(to);
        error = retriedWhileBusy([&] {
            const DWORD failed = renameThrough(renamed.get(), target, RenameStyle::usual);
            // Every rename was proved permitted before the first: a file still open elsewhere,
            // or mapped after it was closed, is what refuses it now, a busy file. It was held
            // until a moment ago: a program opened it since, and may keep the old file.
            if (failed == ERROR_ACCESS_DENIED || busy(failed)) {
                held_.noteOpenedWhileLetGo();
            }
            return failed == ERROR_ACCESS_DENIED ? static_cast<DWORD>(ERROR_SHARING_VIOLATION)
                                                 : failed;
        });
    }
    if (error != ERROR_SUCCESS) {
        throwWindowsFailure(error, "rename " + from + " to " + to);  // opened only to rename
    }
    held_.adopt(to, std::move(renamed));
}

bool WindowsFileSystem::setAside(const std::string& name, const std::string& aside) {
    const HANDLE file = held_.held(name);
    if (file == nullptr) {
        return false;
    }
    if (!volumeAsked_) {
        // Asked once a run, cheapest first: a POSIX rename of the held file onto its own name
        // changes nothing, and a system without such renames refuses it at once (Wine, Windows
        // before 10); one that takes it says through the volume whether the file system keeps
        // POSIX semantics (NTFS does; FAT, exFAT and shares do not). Without them no rename
        // replaces a file that any handle holds, the run's own too.
        volumeAsked_ = true;
        DWORD flags = 0;
        posixRenamesMissing_ =
            posixRenamesMissing_ ||
            renameThrough(file, pathOf(name), RenameStyle::posix) != ERROR_SUCCESS ||
            !GetVolumeInformationByHandleW(handle_.get(), nullptr, 0, nullptr, nullptr, &flags,
                                           nullptr, 0) ||
            (flags & supportsPosixUnlinkRename) == 0;
    }
    if (!posixRenamesMissing_) {
        return false;
    }
    // Through the handle that holds it: its delete access may rename it, and the file stays
    // held under its new name, so no program opens the old file under the data file's name.
    const DWORD error = renameThrough(file, pathOf(aside), RenameStyle::toFreeName);
    if (error != ERROR_SUCCESS) {
        throwWindowsFailure(error, "rename " + name + " to " + aside);
    }
    setAside_[name] = aside;
    return true;
}

std::unique_ptr<ExclusiveHold> WindowsFileSystem::holdExclusively(
    const std::vector<std::string>& names) {
    return held_.hold(names, [this](const std::string& name) { return pathOf(name); });
}

std::unique_ptr<CheckedRenames> WindowsFileSystem::checkRenamable(
    const std::vector<PlannedRename>& renames) {
    // Opening a file for deletion finds out whether it may be renamed or replaced, and opening
    // it without any sharing whether another program has it open in any way (for deletion
    // only, too), which would refuse a rename without POSIX semantics midway; a brief open is
    // waited for, as the hold waits. Nothing is changed. A file renamed from stays open so,
    // written through as a rename's open is, for its rename to use: no other program opens it
    // in between. A file renamed over is let go at once, for the hold to open.
    std::map<std::string, OwnedHandle> renamedFrom;
    for (const PlannedRename& rename : renames) {
        if (OwnedHandle file = openToReplace(pathOf(rename.from), rename.from, DELETE, 0,
                                             FILE_FLAG_WRITE_THROUGH)) {
            renamedFrom[rename.from] = std::move(file);
        }
        openToReplace(pathOf(rename.to), rename.to, DELETE, 0);  // opened only to look
    }
    return held_.keepChecked(std::move(renamedFrom));
}

void WindowsFileSystem::syncDirectory() {
    // Where the file system lets a directory be opened for writing and flushed (NTFS does),
    // that puts the renames on disk; where it does not, the renames were written through. The
    // directory opened so serves every flush of the run.
    if (!writableDirectory_) {
        OwnedHandle directory(CreateFileW(directory_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
        if (!directory) {
            return;
        }
        writableDirectory_ = std::move(directory);
    }
    if (!FlushFileBuffers(writableDirectory_.get())) {
        const DWORD error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_FUNCTION &&
            error != ERROR_NOT_SUPPORTED) {
            throwWindowsFailure(error, "sync directory");
        }
    }
}

void WindowsFileSystem::lockDirectory() {
    // Opened without sharing and deleted when closed: the lock goes with the process, even
    // when it is killed. A link under the name is opened itself, so that what is deleted is
    // never a file it points to. A look by tlqdump holds the name for a moment: the run
    // tries again for a little while before it takes another holder for a run.
    const std::wstring path = directory_ + L"\\" + lockFileName;
    for (int attempt = 0;; ++attempt) {
        lock_ = OwnedHandle(
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                        nullptr));
        DWORD error = lock_ ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            // Something a power cut or a person left under the name that cannot be deleted
            // (a directory, a read-only file) is held as it is, and stays.
            lock_ = OwnedHandle(
                CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            error = lock_ ? ERROR_SUCCESS : GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) {
                // Nothing under the name, and none may be made: the directory cannot be
                // changed, so no run can change anything in it, and there is nothing to keep
                // two runs apart from. The run goes on, as on POSIX systems.
                return;
            }
        }
        if (error == ERROR_SUCCESS) {
            return;
        }
        if (error != ERROR_SHARING_VIOLATION) {
            throwWindowsFailure(error, "lock directory");
        }
        if (attempt == lockLookAttempts) {
            throw Failure(FailureCode::directoryInUse, "another run holds the directory");
        }
        Sleep(lockLookPauseMilliseconds);
    }
}

}  // namespace windows

}  // namespace tlq
