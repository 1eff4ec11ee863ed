// Times tlqsort against the least that a crash-safe rewrite of the same data must do (the
// crash_safe_floor program), on the largest data set a run takes: 5001 entries, a tenth of
// them blank, a ten-slot latest list, with the names once in descending and once in random
// order. Each run gets a fresh copy of the data set, flushed to disk while setting up as a
// real data set is; program and floor alternate, and the median of the paired ratios is the
// figure. Also compares tlqsort's peak resident memory with a C++ program that does nothing.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int pairs = 61;
constexpr double ratioGoal = 1.1;
constexpr long memoryGoalKiB = 1024;

struct ChildRun {
    double seconds;
    long peakKiB;
};

ChildRun runChild(const fs::path& program, const std::vector<std::string>& arguments,
                  const fs::path& directory) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        if (::chdir(directory.c_str()) == 0) {
            ::execv(program.c_str(), argv.data());
        }
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program.string() + " failed");
    }
    return ChildRun{seconds, usage.ru_maxrss};
}

void flush(const fs::path& path, int flags) {
    const int file = ::open(path.c_str(), flags);
    if (file < 0 || ::fsync(file) != 0 || ::close(file) != 0) {
        throw std::runtime_error("cannot flush " + path.string());
    }
}

// A fresh copy of the data set, on disk as a data set that has been in use is.
void prepare(const fs::path& master, const fs::path& directory) {
    fs::remove_all(directory);
    fs::copy(master, directory);
    for (const auto& item : fs::directory_iterator(directory)) {
        flush(item.path(), O_RDONLY);
    }
    flush(directory, O_RDONLY | O_DIRECTORY);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct OrderResult {
    double programMs;
    double floorMs;
    double ratio;
    long peakKiB;
};

OrderResult measure(const fs::path& programs, const fs::path& root, const std::string& order) {
    const fs::path master = root / ("master-" + order);
    runChild(programs / "tlqgen",
             {"--count", "5001", "--blank", "10", "--order", order, "--latest", "10", "--seed", "7",
              master.string()},
             root);
    const fs::path programDir = root / "program";
    const fs::path floorDir = root / "floor";
    std::vector<double> programTimes, floorTimes, ratios;
    long peak = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        prepare(master, programDir);
        prepare(master, floorDir);
        // Which goes first alternates, so that neither always meets the other's write-back.
        ChildRun program{}, floor{};
        if (pair % 2 == 0) {
            program = runChild(programs / "tlqsort", {}, programDir);
            floor = runChild(programs / "crash_safe_floor", {}, floorDir);
        } else {
            floor = runChild(programs / "crash_safe_floor", {}, floorDir);
            program = runChild(programs / "tlqsort", {}, programDir);
        }
        programTimes.push_back(program.seconds * 1000);
        floorTimes.push_back(floor.seconds * 1000);
        ratios.push_back(program.seconds / floor.seconds);
        peak = std::max(peak, program.peakKiB);
    }
    return OrderResult{median(programTimes), median(floorTimes), median(ratios), peak};
}

}  // namespace

int main() {
    try {
        const fs::path programs = TLQ_PROGRAM_DIR;
        const fs::path root =
            fs::temp_directory_path() / ("tlqbench-" + std::to_string(::getpid()));
        fs::create_directories(root);
        bool met = true;
        long peak = 0;
        std::printf("5001 entries, a tenth blank, 10 latest slots; medians of %d pairs\n", pairs);
        for (const std::string order : {"descending", "random"}) {
            const OrderResult result = measure(programs, root, order);
            const bool orderMet = result.ratio <= ratioGoal;
            met = met && orderMet;
            peak = std::max(peak, result.peakKiB);
            std::printf("%-10s  tlqsort %6.2f ms  floor %6.2f ms  ratio %.3f (goal %.2f): %s\n",
                        order.c_str(), result.programMs, result.floorMs, result.ratio, ratioGoal,
                        orderMet ? "met" : "missed");
        }
        long nothingPeak = 0;
        for (int run = 0; run < pairs; ++run) {
            nothingPeak =
                std::max(nothingPeak, runChild(programs / "do_nothing", {}, root).peakKiB);
        }
        fs::remove_all(root);
        const long extraKiB = peak - nothingPeak;
        const bool memoryMet = extraKiB <= memoryGoalKiB;
        std::printf(
            "peak resident memory: tlqsort %ld KiB, a program that does nothing %ld KiB, %+ld KiB "
            "(goal at most %+ld): %s\n",
            peak, nothingPeak, extraKiB, memoryGoalKiB, memoryMet ? "met" : "missed");
        std::printf("goal %s\n", met && memoryMet ? "met" : "missed");
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tlqbench: %s\n", failure.what());
        return 1;
    }
}
