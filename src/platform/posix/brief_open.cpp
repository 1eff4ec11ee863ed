/*
 * Sleeps between tries, in microseconds for usleep; a handled signal may end the pause early.
 */
#include "platform/brief_open.hpp"

#include <unistd.h>

namespace tlq {

void pauseForBriefOpen() noexcept {
    ::usleep(briefOpenPauseMilliseconds * 1000);
}

}  // namespace tlq
