#include "platform/process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/failure_codes.hpp"
#include "platform/posix/write_all.hpp"

namespace tlq {

void prepareProcess() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // A standard descriptor that was closed would be the next one opened, and what is written to
    // the screen would go into a data file: each closed one gets a file that takes nothing.
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
        if (::fcntl(standard, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDWR) < 0) {
            ::open("/", O_PATH);  // cannot be written through at all
        }
    }
}

void writeStandardOutput(std::string_view text) {
    if (!posix::writeAll(STDOUT_FILENO, text)) {
        throwErrno("write to standard output");
    }
}

bool writeStandardOutputWhileRead(std::string_view text) {
    if (!posix::writeAll(STDOUT_FILENO, text)) {
        if (errno == EPIPE) {
            return false;
        }
        throwErrno("write to standard output");
    }
    return true;
}

bool standardOutputIsTerminal() noexcept {
    return ::isatty(STDOUT_FILENO) == 1;
}

std::uint64_t effectiveUser() noexcept {
    return ::geteuid();
}

void reportOnStandardError(std::string_view line) noexcept {
    // Two writes rather than a joined copy: the line may be about memory running out.
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    ignored = ::write(STDERR_FILENO, "\n", 1);
}

}  // namespace tlq
