// The benchmark's nothing-to-do comparison on Windows, timed within one process start: Wine's
// start-up varies from one start to the next by more than reading the name file takes, so
// timed from outside, net of an empty program, the yardstick is lost in that noise. In each
// round, in turns, it times reading the name file of the working directory as read_name_file
// does (name_file_read.hpp), and a run there through the program's own code. The directory
// holds a sorted set, in which a run changes nothing. Prints the two medians in milliseconds
// on standard error, since standard output takes the run's screen.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "driver/run.hpp"
#include "name_file_read.hpp"
#include "platform/process.hpp"

namespace {

constexpr int rounds = 61;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    tlq::prepareProcess();
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    std::vector<double> reads;
    std::vector<double> runs;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool readTurn = (turn == 0) == (round % 2 == 0);
            LARGE_INTEGER start{};
            LARGE_INTEGER end{};
            QueryPerformanceCounter(&start);
            const bool done = readTurn ? bench::readNameFile() : tlq::runInWorkingDirectory() == 0;
            QueryPerformanceCounter(&end);
            if (!done) {
                std::fprintf(stderr, "%s failed\n", readTurn ? "reading NAME.TLQ" : "a run");
                return 1;
            }
            (readTurn ? reads : runs)
                .push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1000 /
                           static_cast<double>(frequency.QuadPart));
        }
    }
    std::fprintf(stderr, "%.4f %.4f\n", median(reads), median(runs));
    return 0;
}
