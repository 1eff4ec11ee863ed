/*
 * Blocks the calling thread for briefOpenPauseMilliseconds through the Windows Sleep call.
 */
#include "platform/brief_open.hpp"

#include <windows.h>

namespace tlq {

void pauseForBriefOpen() noexcept {
    Sleep(briefOpenPauseMilliseconds);
}

}  // namespace tlq
