#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "slow_disk.hpp"

namespace bench {

// Runs the program (looked up on PATH when the name has no directory) in `directory`, its
// standard output discarded, under the throttle when there is one; returns the seconds from
// start to exit and throws when it fails.
double runChild(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& directory, const SlowDisk* throttle = nullptr);

// A fresh copy of the data set in `master`, on disk as a data set that has been in use is.
void prepare(const std::filesystem::path& master, const std::filesystem::path& directory);

// The data set tlqgen (in `programs`) makes from `arguments` and the seed 7, made under `root`
// once and kept there.
std::filesystem::path dataSet(const std::filesystem::path& programs,
                              const std::filesystem::path& root, const std::string& label,
                              std::vector<std::string> arguments);

double median(std::vector<double> values);

}  // namespace bench
