/*
 * Keeps an existing file open from construction to destruction and can write at its end meanwhile,
 * through the Windows API or the POSIX calls. Both variants store their handle or descriptor in
 * one integer, so the header needs no system header.
 */
#include "support/held_open.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace tlq::test {

#ifdef _WIN32
HeldOpen::HeldOpen(const std::filesystem::path& file)
    : file_(reinterpret_cast<std::intptr_t>(
          CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
    // A throw here skips the destructor, so a failed open leaves nothing to close.
    if (reinterpret_cast<HANDLE>(file_) == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + file.string());
    }
}

HeldOpen::~HeldOpen() {
    CloseHandle(reinterpret_cast<HANDLE>(file_));
}

void HeldOpen::append(const std::string& bytes) {
    const HANDLE file = reinterpret_cast<HANDLE>(file_);
    DWORD put = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER ||
        !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put != bytes.size()) {
        throw std::runtime_error("cannot append to a file held open");
    }
}
#else
// Without O_CREAT a missing file is an error, and O_CLOEXEC keeps the descriptor out of programs
// the test starts.
HeldOpen::HeldOpen(const std::filesystem::path& file)
    : file_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    if (file_ < 0) {
        throw std::runtime_error("cannot open " + file.string());
    }
}

HeldOpen::~HeldOpen() {
    ::close(static_cast<int>(file_));
}

void HeldOpen::append(const std::string& bytes) {
    const int file = static_cast<int>(file_);
    // Seeks each time, since the file may have grown; a short write counts as a failure.
    if (::lseek(file, 0, SEEK_END) < 0 ||
        ::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot append to a file held open");
    }
}
#endif

}  // namespace tlq::test
