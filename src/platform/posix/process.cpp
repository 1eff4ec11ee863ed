#include "platform/process.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/failure_codes.hpp"
#include "platform/posix/interrupted.hpp"

namespace tlq {

using posix::retryInterrupted;

void prepareProcess() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

void writeStandardOutput(std::string_view text) {
    while (!text.empty()) {
        const ssize_t put =
            retryInterrupted([&] { return ::write(STDOUT_FILENO, text.data(), text.size()); });
        if (put < 0) {
            throwSystemFailure(errno, "write to standard output");
        }
        text.remove_prefix(static_cast<std::size_t>(put));
    }
}

void reportOnStandardError(std::string_view line) noexcept {
    // Two writes rather than a joined copy: the line may be about memory running out.
    [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    ignored = ::write(STDERR_FILENO, "\n", 1);
}

}  // namespace tlq
