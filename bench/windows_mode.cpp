// Wine takes tens of milliseconds to start a program, a great deal more than an atomic copy of
// the data set takes, and varies from one start to the next: each round therefore also times a
// Windows program that does nothing, and every time counts net of it. The three programs of a
// round run in a different order in each round of six, on fresh copies of the data set. Reading
// the name file takes less than that variation, so a run with nothing to do is judged within
// one start as well (see nothing_to_do_windows.cpp).
#include "windows_mode.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_runs.hpp"

namespace bench {

namespace fs = std::filesystem;

namespace {

// Wine runs with the address space as asked for, as the tests run it: laid out at random, the
// loader's heap now and then takes the page every Windows process needs, and the start fails.
double runUnderWine(const std::string& program, const fs::path& directory) {
    return runChild("setarch", {"-R", "wine", program}, directory);
}

constexpr int rounds = 61;

struct WindowsSet {
    const char* label;
    int count;
    std::vector<std::string> arguments;  // for tlqgen
    const char* yardstick;
    double goal;
};

// The largest data set a run takes, and one a tenth of its size to show how the time grows.
// With nothing to do a run reads the names and stops: its yardstick reads the name file.
std::vector<WindowsSet> windowsSets() {
    std::vector<WindowsSet> sets;
    for (const int count : {500, 5001}) {
        const std::string entries = std::to_string(count);
        for (const char* order : {"descending", "random"}) {
            sets.push_back(WindowsSet{
                order,
                count,
                {"--count", entries, "--blank", "10", "--order", order, "--latest", "10"},
                "crash_safe_floor",
                1.1});
        }
        sets.push_back(
            WindowsSet{"sorted",
                       count,
                       {"--count", entries, "--blank", "0", "--order", "sorted", "--latest", "10"},
                       "read_name_file",
                       2.0});
    }
    return sets;
}

enum Turn { empty, tested, yardstick };

// Every order of the three, so that none always follows another.
constexpr Turn orders[6][3] = {{empty, tested, yardstick}, {yardstick, empty, tested},
                               {tested, yardstick, empty}, {empty, yardstick, tested},
                               {tested, empty, yardstick}, {yardstick, tested, empty}};

struct Figures {
    double startMs;
    double testedMs;
    double yardstickMs;
    double ratio;
};

Figures measure(const WindowsSet& set, const fs::path& windowsPrograms, const fs::path& master,
                const fs::path& root) {
    const fs::path emptyDir = root / "empty";
    const fs::path testedDir = root / "tested";
    const fs::path yardstickDir = root / "yardstick";
    fs::create_directories(emptyDir);
    const std::string programs[3] = {
        (windowsPrograms / "do_nothing.exe").string(), (windowsPrograms / "tlqsort.exe").string(),
        (windowsPrograms / (std::string(set.yardstick) + ".exe")).string()};
    const fs::path* directories[3] = {&emptyDir, &testedDir, &yardstickDir};
    std::vector<double> starts, testedTimes, yardstickTimes, ratios;
    for (int round = 0; round < rounds; ++round) {
        prepare(master, testedDir);
        prepare(master, yardstickDir);
        double seconds[3] = {};
        for (const Turn turn : orders[round % 6]) {
            seconds[turn] = runUnderWine(programs[turn], *directories[turn]);
        }
        const double testedNet = seconds[tested] - seconds[empty];
        const double yardstickNet = seconds[yardstick] - seconds[empty];
        starts.push_back(seconds[empty] * 1000);
        testedTimes.push_back(testedNet * 1000);
        yardstickTimes.push_back(yardstickNet * 1000);
        ratios.push_back(testedNet / yardstickNet);
    }
    return Figures{median(starts), median(testedTimes), median(yardstickTimes), median(ratios)};
}

struct InProcess {
    double readMs;
    double runMs;
};

// Reading the name file and a run with nothing to do, both timed by nothing_to_do.exe within
// its one start (see nothing_to_do_windows.cpp), in a fresh copy of the sorted set.
InProcess measureInProcess(const fs::path& windowsPrograms, const fs::path& master,
                           const fs::path& root) {
    const fs::path directory = root / "in-process";
    prepare(master, directory);
    // Its figures come on standard error, the last line; standard output takes the runs' screen.
    const std::string command = "cd '" + directory.string() + "' && setarch -R wine '" +
                                (windowsPrograms / "nothing_to_do.exe").string() +
                                "' 2>&1 >/dev/null";
    std::FILE* const output = ::popen(command.c_str(), "r");
    if (output == nullptr) {
        throw std::runtime_error("cannot start " + command);
    }
    InProcess figures{-1, -1};
    char line[256];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        std::sscanf(line, "%lf %lf", &figures.readMs, &figures.runMs);
    }
    if (::pclose(output) != 0 || figures.readMs <= 0 || figures.runMs <= 0) {
        throw std::runtime_error(command + " failed");
    }
    return figures;
}

}  // namespace

bool benchWindows(const fs::path& programs, const fs::path& windowsPrograms, const fs::path& root) {
    ::setenv("WINEDEBUG", "-all", 1);
    // The first start of a program sets up what later ones find ready.
    runUnderWine((windowsPrograms / "do_nothing.exe").string(), root);
    std::printf(
        "Windows programs under Wine, net of its start-up; a tenth blank, 10 latest slots "
        "(none blank when sorted); medians of %d rounds\n",
        rounds);
    bool met = true;
    for (const WindowsSet& set : windowsSets()) {
        const fs::path master =
            dataSet(programs, root, std::string(set.label) + "-" + std::to_string(set.count),
                    set.arguments);
        const Figures figures = measure(set, windowsPrograms, master, root);
        // The goals hold for the largest data set; the smaller shows how the times grow.
        const bool judged = set.count == 5001;
        // A yardstick that takes no time net of the start-up is lost in its noise: no ratio.
        const bool measured = figures.yardstickMs > 0;
        const bool inProcess = std::string(set.yardstick) == "read_name_file";
        const bool setMet = measured && figures.ratio <= set.goal;
        met = met && (setMet || !judged || inProcess);
        std::printf(
            "%-10s  %4d entries  start-up %6.2f ms  tlqsort.exe %8.2f ms  %-16s %7.2f ms  "
            "ratio %6.3f",
            set.label, set.count, figures.startMs, figures.testedMs, set.yardstick,
            figures.yardstickMs, figures.ratio);
        if (judged && !inProcess) {
            std::printf(" (goal %.2f): %s", set.goal, setMet ? "met" : "missed");
        }
        if (!measured) {
            std::printf(" (%s lost in the start-up's noise)", set.yardstick);
        }
        std::printf("\n");
        if (inProcess) {
            // Judged within one start instead, where the yardstick is clear of that noise.
            const InProcess within = measureInProcess(windowsPrograms, master, root);
            const double ratio = within.runMs / within.readMs;
            const bool withinMet = ratio <= set.goal;
            met = met && (withinMet || !judged);
            std::printf(
                "%-10s  %4d entries  within one start: a run %6.3f ms  reading NAME.TLQ "
                "%6.3f ms  ratio %6.3f",
                set.label, set.count, within.runMs, within.readMs, ratio);
            if (judged) {
                std::printf(" (goal %.2f): %s", set.goal, withinMet ? "met" : "missed");
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return met;
}

}  // namespace bench
