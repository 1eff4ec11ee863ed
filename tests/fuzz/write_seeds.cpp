// Writes the test suite's representative directories, packed, as the fuzzer's seed corpus.
#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/directory_archive.hpp"
#include "support/data_set.hpp"
#include "support/scenarios.hpp"
#include "support/temp_dir.hpp"

// Builds each scenario in its own temporary directory, packs a snapshot of it and stores that
// under the scenario's label, stopping at the first failed write.
int main(int argc, char** argv) {
    using namespace tlq::test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_seeds DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path into = argv[1];
    std::filesystem::create_directories(into);
    for (const Scenario& scenario : representativeScenarios()) {
        const TempDir dir;
        scenario.build(dir);
        const std::optional<std::string> packed = packDirectory(snapshot(dir.path()));
        if (!packed) {
            continue;  // too large for the fuzzer's input format
        }
        // Truncation lets a rerun replace old seeds, but a repeated label would overwrite the
        // earlier one.
        std::ofstream out(into / scenario.label, std::ios::binary | std::ios::trunc);
        out << *packed;
        // A failed open or write also shows here; left to the destructor, a flush error would go
        // unnoticed.
        if (!out.flush()) {
            std::fprintf(stderr, "write_seeds: cannot write %s\n", scenario.label.c_str());
            return 1;
        }
    }
    return 0;
}
