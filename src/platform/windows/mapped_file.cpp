// Data files mapped for reading. A page of a view that the system cannot bring in (the disk
// or the network failed; a mapped file cannot be shortened on Windows) is an in-page error:
// the copy goes through ReadProcessMemory, which reports it as a failed call instead of an
// exception that would end the process.
#include <windows.h>

#include <algorithm>
#include <memory>

#include "platform/failure.hpp"
#include "platform/failure_codes.hpp"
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

}  // namespace

FileView WindowsFileSystem::mapForReading(Descriptor file, std::uint64_t length) {
    if (length == 0) {
        return FileView{file, nullptr, 0};  // a mapping of nothing is refused
    }
    HANDLE const mapping =
        CreateFileMappingW(handleOf(file), nullptr, PAGE_READONLY, static_cast<DWORD>(length >> 32),
                           static_cast<DWORD>(length & 0xFFFFFFFF), nullptr);
    if (mapping == nullptr) {
        throwLastError("map a data file");
    }
    void* const bytes = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(length));
    const DWORD mapError = GetLastError();
    // The view keeps the mapping alive; the handle is only read from, so its close loses nothing.
    CloseHandle(mapping);
    if (bytes == nullptr) {
        throwWindowsFailure(mapError, "map a data file");
    }
    prefetch(bytes, length);
    return FileView{file, static_cast<const char*>(bytes), length};
}

void WindowsFileSystem::copyFromView(const FileView& view, std::uint64_t offset,
                                     std::span<char> to) {
    SIZE_T copied = 0;
    if (ReadProcessMemory(GetCurrentProcess(), view.bytes + offset, to.data(), to.size(),
                          &copied) &&
        copied == to.size()) {
        return;
    }
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handleOf(view.file), &size) &&
        static_cast<std::uint64_t>(size.QuadPart) < offset + to.size()) {
        throw Failure(FailureCode::recordPastEnd,
                      "read a mapped file: it was shortened while the run read it");
    }
    throwWindowsFailure(ERROR_READ_FAULT, "read a mapped file");
}

void WindowsFileSystem::scanView(const FileView& view, ViewReader& reader) {
    // A piece at a time through a copy, since an in-page error in the reader would end the
    // process.
    constexpr std::uint64_t piece = 64 * 1024;
    const auto copy = std::make_unique_for_overwrite<char[]>(piece);
    for (std::uint64_t offset = 0; offset < view.length; offset += piece) {
        const std::span<char> bytes(
            copy.get(), static_cast<std::size_t>(std::min(piece, view.length - offset)));
        copyFromView(view, offset, bytes);
        reader.take(bytes);
    }
}

void WindowsFileSystem::unmap(const FileView& view) {
    if (view.length != 0 && !UnmapViewOfFile(view.bytes)) {
        throwLastError("unmap a data file");
    }
}

}  // namespace tlq::windows
