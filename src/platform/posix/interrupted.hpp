#pragma once

#include <cerrno>

namespace tlq::posix {

// Repeats a call that a signal interrupted; returns its result, negative with errno set when
// it failed for any other reason.
template <typename Call>
auto retryInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

}  // namespace tlq::posix
