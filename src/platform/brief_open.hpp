#pragma once

namespace tlq {

// Some opens last only a moment: a virus scanner or a backup opens a file for a moment, as the
// kernel's khugepaged, drawn by the run's own mapping of the entry file, can hold that file
// open for a few milliseconds after the run closed it; an application holding it open stays
// far longer. On every system a file is tried for 200 ms, 40 pauses of 5 ms, before it counts
// as open in another program.
inline constexpr int briefOpenAttempts = 40;
inline constexpr int briefOpenPauseMilliseconds = 5;

// One pause of the wait; each system has its own call for it.
void pauseForBriefOpen() noexcept;

// Makes `attempt` again while `stillOpen` says of its result that the file is open elsewhere,
// for as long as a brief open lasts; returns the last result.
template <typename Attempt, typename StillOpen>
auto retriedWhileBrieflyOpen(Attempt attempt, StillOpen stillOpen) {
    for (int tried = 1;; ++tried) {
        const auto result = attempt();
        if (!stillOpen(result) || tried == briefOpenAttempts) {
            return result;
        }
        pauseForBriefOpen();
    }
}

}  // namespace tlq
