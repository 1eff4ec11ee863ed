/*
 * Repeats write, dropping the bytes taken each time, until the view is empty.
 */
#include "platform/posix/write_all.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/interrupted.hpp"

namespace tlq::posix {

bool writeAll(int descriptor, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t put =
            retryInterrupted([&] { return ::write(descriptor, bytes.data(), bytes.size()); });
        if (put < 0) {
            return false;
        }
        // Zero bytes taken sets no errno and could repeat forever, so it counts as EIO.
        if (put == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace tlq::posix
