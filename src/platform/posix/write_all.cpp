#include "platform/posix/write_all.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/failure_codes.hpp"
#include "platform/posix/interrupted.hpp"

namespace tlq::posix {

void writeAll(int descriptor, std::string_view bytes, const std::string& what) {
    while (!bytes.empty()) {
        const ssize_t put =
            retryInterrupted([&] { return ::write(descriptor, bytes.data(), bytes.size()); });
        if (put < 0) {
            throwSystemFailure(errno, what);
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

}  // namespace tlq::posix
