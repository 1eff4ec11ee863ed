// Data files mapped for reading. A page of a view that the system cannot bring in (the disk
// or the network failed; under Wine, another program shortened the file) raises an in-page
// error, which would end the process: every read of a view is one guarded instruction, which a
// handler of the process moves the thread past, so that the read finds bytes left uncopied and
// throws the Failure instead.
#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
#include "platform/view_pieces.hpp"
#include "platform/windows/owned_handle.hpp"
#include "platform/windows/windows_error.hpp"
#include "platform/windows/windows_file_system.hpp"

namespace tlq::windows {

namespace {

HANDLE handleOf(Descriptor file) {
    return reinterpret_cast<HANDLE>(file);
}

using PrefetchCall = BOOL(WINAPI*)(HANDLE, ULONG_PTR, PWIN32_MEMORY_RANGE_ENTRY, ULONG);

// Has the system read the view in, in file order and in large requests. Windows 8 and later
// do that; before, or where the request is refused, the pages come in as they are read.
void prefetch(void* bytes, std::uint64_t length) {
    static const auto call = reinterpret_cast<PrefetchCall>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "PrefetchVirtualMemory")));
    if (call != nullptr) {
        WIN32_MEMORY_RANGE_ENTRY range{bytes, static_cast<SIZE_T>(length)};
        call(GetCurrentProcess(), 1, &range, 0);
    }
}

// The guarded copy's one instruction, which the handler knows by its address: no other code
// is there, so a fault there is a read of a view. Knowing it so costs nothing; a flag of the
// thread would cost a call to the thread's storage at every copy (under Wine, 0.5 ms a run).
extern "C" const char tlqGuardedCopyInstruction[];
constexpr DWORD64 repMovsbLength = 2;  // F3 A4

// Windows reports a page it cannot bring in as an in-page error; Wine as an access violation.
// Either is the view's only when the thread is stopped at the guarded copy's instruction,
// reading the bytes that instruction had yet to copy.
LONG CALLBACK onLostPage(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    CONTEXT& context = *exception->ContextRecord;
    const bool pageFault = record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
                           record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
    if (!pageFault || record.NumberParameters < 2 || record.ExceptionInformation[0] != 0 ||
        context.Rip != reinterpret_cast<DWORD64>(tlqGuardedCopyInstruction)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const ULONG_PTR address = record.ExceptionInformation[1];
    if (address < context.Rsi || address - context.Rsi >= context.Rcx) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    context.Rip += repMovsbLength;  // RCX keeps the count of bytes not copied
    return EXCEPTION_CONTINUE_EXECUTION;
}

void catchLostPages() {
    static const DWORD installError =
        AddVectoredExceptionHandler(1, onLostPage) != nullptr ? 0 : GetLastError();
    if (installError != 0) {
        throwWindowsFailure(installError, "catch in-page errors");
    }
}

// Copies `count` bytes from a view with the one instruction the handler knows; returns how
// many were left uncopied where a page could not be brought in. Never inlined nor cloned, so
// that the instruction stands at one address only.
[[gnu::noinline, gnu::noclone]] std::size_t guardedCopy(char* to, const char* from,
                                                        std::size_t count) noexcept {
    asm volatile(
        ".globl tlqGuardedCopyInstruction\n"
        "tlqGuardedCopyInstruction:\n\t"
        "rep movsb"
        : "+D"(to), "+S"(from), "+c"(count)
        :
        : "memory");
    return count;
}

// A page of the view could not be brought in: past the end when the file is now shorter than
// the bytes wanted, otherwise a read fault.
[[noreturn]] void throwUnreadable(Descriptor file, std::uint64_t end) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handleOf(file), &size) && static_cast<std::uint64_t>(size.QuadPart) < end) {
        throw Failure(FailureCode::recordPastEnd,
                      "read a mapped file: it was shortened while the run read it");
    }
    throwWindowsFailure(ERROR_READ_FAULT, "read a mapped file");
}

}  // namespace

FileView WindowsFileSystem::mapForReading(Descriptor file, std::uint64_t length) {
    if (length == 0) {
        return FileView{file, nullptr, 0};  // a mapping of nothing is refused
    }
    catchLostPages();
    // The view keeps the mapping alive; the handle is only read from, so its close loses nothing.
    OwnedHandle mapping(CreateFileMappingW(handleOf(file), nullptr, PAGE_READONLY,
                                           static_cast<DWORD>(length >> 32),
                                           static_cast<DWORD>(length & 0xFFFFFFFF), nullptr));
    if (!mapping) {
        throwLastError("map a data file");
    }
    void* const bytes =
        MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(length));
    if (bytes == nullptr) {
        throwLastError("map a data file");
    }
    mapping.reset();
    prefetch(bytes, length);
    return FileView{file, static_cast<const char*>(bytes), length};
}

void WindowsFileSystem::copyFromView(const FileView& view, std::uint64_t offset,
                                     std::span<char> to) {
    if (guardedCopy(to.data(), view.bytes + offset, to.size()) != 0) {
        throwUnreadable(view.file, offset + to.size());
    }
}

void WindowsFileSystem::scanView(const FileView& view, ViewReader& reader) {
    // A piece at a time through a guarded copy, since an in-page error in the reader would end
    // the process. A piece stays in the processor's cache for the reader.
    scanInPieces(*this, view, reader, 64 * 1024);
}

void WindowsFileSystem::unmap(const FileView& view) {
    OwnedView(view.bytes).unmap();  // nothing where the view is empty
}

}  // namespace tlq::windows
