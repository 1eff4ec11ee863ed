// Times tlqsort on the largest data set it takes (5001 entries in descending order, a tenth of
// them blank, a full latest list) against a program that copies the three data files to new
// files and flushes them to disk, and compares its peak resident memory with a C++ program
// that does nothing. Each run gets a fresh copy of the data set; every program is started
// the same way, so each pays the same start-up.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int runs = 21;
constexpr double ratioGoal = 1.5;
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    try {
        const fs::path programs = TLQ_PROGRAM_DIR;
        const fs::path root =
            fs::temp_directory_path() / ("tlqbench-" + std::to_string(::getpid()));
        fs::create_directories(root);
        const fs::path master = root / "master";
        runChild(programs / "tlqgen",
                 {"--count", "5001", "--blank", "10", "--order", "descending", "--latest", "10",
                  master.string()},
                 root);

        std::vector<double> sortTimes, copyTimes, ratios;
        long sortPeak = 0;
        for (int run = 0; run < runs; ++run) {
            const fs::path sortDir = root / ("sort" + std::to_string(run));
            const fs::path copyDir = root / ("copy" + std::to_string(run));
            fs::copy(master, sortDir);
            fs::copy(master, copyDir);
            ::sync();  // neither run may pay for writing out the other's fresh copy
            const ChildRun sort = runChild(programs / "tlqsort", {}, sortDir);
            const double copy = runChild(programs / "copy_data", {}, copyDir).seconds;
            sortTimes.push_back(sort.seconds);
            copyTimes.push_back(copy);
            ratios.push_back(sort.seconds / copy);
            sortPeak = std::max(sortPeak, sort.peakKiB);
        }
        long nothingPeak = 0;
        for (int run = 0; run < runs; ++run) {
            nothingPeak =
                std::max(nothingPeak, runChild(programs / "do_nothing", {}, root).peakKiB);
        }
        fs::remove_all(root);

        const double ratio = median(ratios);
        const long extraKiB = sortPeak - nothingPeak;
        std::printf("tlqsort, 5001 entries:      median %.1f ms over %d runs\n",
                    median(sortTimes) * 1000, runs);
        std::printf("copy and flush of the data: median %.1f ms\n", median(copyTimes) * 1000);
        std::printf("median ratio:               %.2f (goal at most %.1f): %s\n", ratio, ratioGoal,
                    ratio <= ratioGoal ? "met" : "missed");
        std::printf(
            "peak resident memory:       %ld KiB, a do-nothing program %ld KiB, %+ld KiB "
            "(goal at most %ld): %s\n",
            sortPeak, nothingPeak, extraKiB, memoryGoalKiB,
            extraKiB <= memoryGoalKiB ? "met" : "missed");
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tlqbench: %s\n", failure.what());
        return 1;
    }
}
