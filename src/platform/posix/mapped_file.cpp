// Data files mapped for reading. A page of a mapping that the system cannot bring in (the
// file was shortened by another program, or the disk failed) raises SIGBUS; a copy from a view
// catches it and throws the Failure instead, so that the run ends with a logged failure.
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/posix/owned_descriptor.hpp"
#include "platform/posix/posix_file_system.hpp"
#include "platform/view_pieces.hpp"

namespace tlq::posix {

namespace {

// Where the copy under way returns to when a page of its view cannot be brought in.
thread_local sigjmp_buf* copyUnderWay = nullptr;

void onBusError(int, siginfo_t*, void*) {
    if (copyUnderWay != nullptr) {
        siglongjmp(*copyUnderWay, 1);
    }
    // Not a copy from a view: the fault is the program's own, and ends it as it would have
    // without this handler once the instruction runs again.
    ::signal(SIGBUS, SIG_DFL);
}

void catchBusErrors() {
    static const int installError = [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        // Not blocked while handled, so that the jump out leaves the signal mask as it was.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, nullptr) == 0 ? 0 : errno;
    }();
    if (installError != 0) {
        throwSystemFailure(installError, "catch bus errors");
    }
}

[[noreturn]] void throwShortened() {
    throw Failure(FailureCode::recordPastEnd,
                  "read a mapped file: it was shortened while the run read it");
}

// A page of the view could not be brought in: past the end when the file is now shorter than
// the bytes wanted, a full disk when the file system has no room for a page it would fill,
// otherwise an input/output error.
[[noreturn]] void throwUnreadable(Descriptor file, std::uint64_t end) {
    struct stat info {};
    if (::fstat(static_cast<int>(file), &info) == 0 &&
        static_cast<std::uint64_t>(info.st_size) < end) {
        throwShortened();
    }
    struct statfs space {};
    if (::fstatfs(static_cast<int>(file), &space) == 0 && space.f_bfree == 0) {
        throwSystemFailure(ENOSPC, "read a mapped file");
    }
    throwSystemFailure(EIO, "read a mapped file");
}

// Whether the file has holes: fewer bytes stored than it is long. A page fault in a hole
// allocates a page on some file systems (tmpfs), which a read does not.
bool hasHoles(Descriptor file, std::uint64_t length) {
    struct stat info {};
    if (::fstat(static_cast<int>(file), &info) != 0) {
        throwErrno("map a data file");
    }
    return static_cast<std::uint64_t>(info.st_blocks) * 512 < length;
}

}  // namespace

FileView PosixFileSystem::mapForReading(Descriptor file, std::uint64_t length) {
    if (length == 0) {
        return FileView{file, nullptr, 0};  // nothing to map, and mmap takes no empty mapping
    }
    if (hasHoles(file, length)) {
        return FileView{file, nullptr, length};  // read, not mapped: see copyFromView
    }
    catchBusErrors();
    void* const bytes = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(file), 0);
    if (bytes == MAP_FAILED) {
        throwErrno("map a data file");
    }
    OwnedMapping mapping(bytes, length);
    // With huge pages, the first touch of a page brings in the file around it as folios of up
    // to 2 MiB, and the next ones are read ahead while the first is read: a scan in file order
    // then waits for a few large requests, three times faster than for page after page. The
    // records taken at random afterwards find the folios mapped whole. A kernel without huge
    // pages refuses (EINVAL): the pages then come in page by page.
    if (::madvise(bytes, length, MADV_HUGEPAGE) != 0 && errno != EINVAL) {
        throwErrno("map a data file");
    }
    return FileView{file, static_cast<const char*>(mapping.release()), length};
}

namespace {

// Runs the access to the view, which may touch its bytes up to `end`, with a bus error turned
// into the Failure of throwUnreadable.
template <typename Access>
void guarded(const FileView& view, std::uint64_t end, Access access) {
    sigjmp_buf resume;
    if (sigsetjmp(resume, 0) != 0) {
        copyUnderWay = nullptr;
        throwUnreadable(view.file, end);
    }
    copyUnderWay = &resume;
    // The handler must see the jump target before the access touches the view, and the access
    // must be over before it no longer does.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    access();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    copyUnderWay = nullptr;
}

}  // namespace

void PosixFileSystem::copyFromView(const FileView& view, std::uint64_t offset, std::span<char> to) {
    if (view.bytes == nullptr) {
        // A file with holes is read with calls, which never fill a hole.
        if (readAt(view.file, to, offset) < to.size()) {
            throwShortened();
        }
        return;
    }
    guarded(view, offset + to.size(),
            [&] { std::memcpy(to.data(), view.bytes + offset, to.size()); });
}

void PosixFileSystem::scanView(const FileView& view, ViewReader& reader) {
    if (view.bytes == nullptr) {
        scanInPieces(*this, view, reader, 1 << 20);
        return;
    }
    // Straight from the mapping: each page is brought in as the reader first touches it.
    guarded(view, view.length,
            [&] { reader.take(std::span<const char>(view.bytes, view.length)); });
}

void PosixFileSystem::unmap(const FileView& view) {
    OwnedMapping(const_cast<char*>(view.bytes), view.length).unmap();
}

}  // namespace tlq::posix
