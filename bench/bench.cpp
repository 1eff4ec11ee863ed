// Times tlqsort against the least an atomic replacement of the same data set costs (the
// crash_safe_floor program) on the largest data set a run takes: 5001 entries, a tenth of them
// blank, a ten-slot latest list, with the names once in descending and once in random order.
// Three kinds of storage: the data files in the page cache (warm); evicted from it, as after a
// boot (cold); and cold on a slow disk (see slow_disk.hpp). Each run gets a fresh copy of the
// data set, flushed to disk while setting up as a real data set is; program and floor
// alternate, and the median of the paired ratios is the figure. Also compares tlqsort's peak
// private memory with that of a C++ program that does nothing.
//
// Usage: tlqbench [DIR], where DIR holds the tlqsort to time (by default the one built beside);
// tlqbench --windows DIR times the Windows programs in DIR under Wine (see windows_mode.hpp).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_runs.hpp"
#include "private_memory.hpp"
#include "slow_disk.hpp"
#include "windows_mode.hpp"

namespace {

namespace fs = std::filesystem;
using bench::median;
using bench::prepare;
using bench::runChild;

constexpr double ratioGoal = 1.1;
constexpr long memoryGoalKiB = 1024;

struct Storage {
    const char* name;
    bool cold;
    bool slow;
    int pairs;  // fewer where a run takes long
};

constexpr Storage storages[] = {
    {"warm", false, false, 61},
    {"cold", true, false, 31},
    {"slow disk", true, true, 21},
};

// Each file flushed, then dropped from the page cache, as after a boot.
void evict(const fs::path& directory) {
    for (const auto& item : fs::directory_iterator(directory)) {
        const int file = ::open(item.path().c_str(), O_RDONLY);
        if (file < 0 || ::fsync(file) != 0 ||
            ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED) != 0 || ::close(file) != 0) {
            throw std::runtime_error("cannot evict " + item.path().string());
        }
    }
}

struct Cell {
    double programMs;
    double floorMs;
    double ratio;
};

class Bench {
  public:
    Bench(fs::path programs, fs::path tested, fs::path root)
        : programs_(std::move(programs)), tested_(std::move(tested)), root_(std::move(root)) {}

    fs::path master(const std::string& order) {
        return bench::dataSet(
            programs_, root_, order,
            {"--count", "5001", "--blank", "10", "--order", order, "--latest", "10"});
    }

    Cell measure(const Storage& storage, const std::string& order, const fs::path& workRoot,
                 const bench::SlowDisk* throttle) {
        const fs::path source = master(order);
        const fs::path programDir = workRoot / "program";
        const fs::path floorDir = workRoot / "floor";
        std::vector<double> programTimes, floorTimes, ratios;
        for (int pair = 0; pair < storage.pairs; ++pair) {
            prepare(source, programDir);
            prepare(source, floorDir);
            // Which goes first alternates, so that neither always meets the other's write-back.
            double program = 0;
            double floor = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool programTurn = (turn == 0) == (pair % 2 == 0);
                const fs::path& directory = programTurn ? programDir : floorDir;
                if (storage.cold) {
                    evict(directory);
                }
                if (throttle != nullptr) {
                    // The throttle grants a new budget after a quiet spell: each run then
                    // starts as the first of a day does, whichever went before.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                }
                if (programTurn) {
                    program = runChild(tested_ / "tlqsort", {}, directory, throttle);
                } else {
                    floor = runChild(programs_ / "crash_safe_floor", {}, directory, throttle);
                }
            }
            programTimes.push_back(program * 1000);
            floorTimes.push_back(floor * 1000);
            ratios.push_back(program / floor);
        }
        return Cell{median(programTimes), median(floorTimes), median(ratios)};
    }

    // The largest of several runs in a fresh copy of the data set.
    long peakPrivate(const fs::path& program, const std::string& order) {
        const fs::path directory = root_ / "memory";
        long peak = 0;
        for (int run = 0; run < 5; ++run) {
            prepare(master(order), directory);
            peak = std::max(peak, bench::peakPrivateKiB(program, directory));
        }
        return peak;
    }

  private:
    fs::path programs_;
    fs::path tested_;
    fs::path root_;
};

}  // namespace

int main(int argc, char** argv) {
    try {
        const fs::path programs = TLQ_PROGRAM_DIR;
        const bool windows = argc == 3 && std::string(argv[1]) == "--windows";
        const fs::path tested = argc > 1 && !windows ? fs::path(argv[1]) : programs;
        const fs::path root =
            fs::temp_directory_path() / ("tlqbench-" + std::to_string(::getpid()));
        fs::create_directories(root);
        if (windows) {
            const bool met = bench::benchWindows(programs, fs::absolute(argv[2]), root);
            fs::remove_all(root);
            std::printf("goal %s\n", met ? "met" : "missed");
            return 0;
        }
        Bench bench(programs, tested, root);
        bool met = true;
        std::printf("5001 entries, a tenth blank, 10 latest slots; medians of paired runs\n");
        for (const Storage& storage : storages) {
            std::unique_ptr<bench::SlowDisk> slowDisk;
            if (storage.slow) {
                std::string whyNot;
                slowDisk = bench::SlowDisk::setUp(root, whyNot);
                if (!slowDisk) {
                    std::printf("%-9s  skipped: %s\n", storage.name, whyNot.c_str());
                    continue;
                }
            }
            const fs::path workRoot = slowDisk ? slowDisk->mountPoint() : root;
            for (const std::string order : {"descending", "random"}) {
                const Cell cell = bench.measure(storage, order, workRoot, slowDisk.get());
                const bool cellMet = cell.ratio <= ratioGoal;
                met = met && cellMet;
                std::printf(
                    "%-9s  %-10s  %2d pairs  tlqsort %8.2f ms  floor %7.2f ms  ratio %.3f "
                    "(goal %.2f): %s\n",
                    storage.name, order.c_str(), storage.pairs, cell.programMs, cell.floorMs,
                    cell.ratio, ratioGoal, cellMet ? "met" : "missed");
                std::fflush(stdout);
            }
        }
        long peak = 0;
        for (const std::string order : {"descending", "random"}) {
            peak = std::max(peak, bench.peakPrivate(tested / "tlqsort", order));
        }
        const long nothingPeak = bench.peakPrivate(programs / "do_nothing", "random");
        fs::remove_all(root);
        const long extraKiB = peak - nothingPeak;
        const bool memoryMet = extraKiB <= memoryGoalKiB;
        std::printf(
            "peak private memory: tlqsort %ld KiB, a program that does nothing %ld KiB, %+ld KiB "
            "(goal at most %+ld): %s\n",
            peak, nothingPeak, extraKiB, memoryGoalKiB, memoryMet ? "met" : "missed");
        std::printf("goal %s\n", met && memoryMet ? "met" : "missed");
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tlqbench: %s\n", failure.what());
        return 1;
    }
}
