#include "platform/process.hpp"

#include <unistd.h>

#include <csignal>

#include "platform/posix/write_all.hpp"

namespace tlq {

void prepareProcess() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void writeStandardOutput(std::string_view text) {
    posix::writeAll(STDOUT_FILENO, text, "write to standard output");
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
