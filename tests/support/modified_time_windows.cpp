/*
 * Sets a file's modification time on Windows by turning seconds and nanoseconds since 1970 into a
 * FILETIME and applying it through a handle opened for that.
 */
#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "support/faulty_file_system.hpp"

namespace tlq::test {

// Set here, outside the program's file system, which never sets a time. A FILETIME counts
// 100-nanosecond ticks from 1601.
void setModifiedTime(const std::filesystem::path& file, FileTime time) {
    constexpr std::int64_t secondsFrom1601To1970 = 11'644'473'600;
    // Times before 1601 would give a negative sum, which would wrap when cast to unsigned.
    if (time.seconds < -secondsFrom1601To1970 || time.nanoseconds < 0 ||
        time.nanoseconds >= 1'000'000'000) {
        throw std::runtime_error("no FILETIME holds the time given for " + file.string());
    }
    // Anything below 100 ns is dropped: 0 s and 150 ns give 116444736000000000 + 1 ticks.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(time.seconds + secondsFrom1601To1970) * 10'000'000 +
        static_cast<std::uint64_t>(time.nanoseconds) / 100;
    const FILETIME stamp{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    const HANDLE handle = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + file.string() + " to set its time");
    }
    // The null pointers leave the creation and access times alone. The result is kept so that the
    // handle is closed before any throw.
    const bool set = SetFileTime(handle, nullptr, nullptr, &stamp) != 0;
    CloseHandle(handle);
    if (!set) {
        throw std::runtime_error("cannot set the time of " + file.string());
    }
}

}  // namespace tlq::test
