/*
 * Makes data sets, runs programs on them and times the runs. dataSet has tlqgen build a master
 * once, prepare copies it into a working directory before a run, runChild forks, executes and
 * times one program there, and median reduces the collected times to one figure. Failures surface
 * as exceptions, so a time that comes back belongs to a run that exited with 0.
 */
#include "child_runs.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double runChild(const fs::path& program, const std::vector<std::string>& arguments,
                const fs::path& directory, const SlowDisk* throttle) {
    // Holds pointers into the caller's strings, not copies; execvp needs the closing null.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // Started before the fork, so the time includes process creation, joining the throttle and the
    // exec.
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (throttle != nullptr) {
            throttle->enter();
        }
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        if (::chdir(directory.c_str()) == 0) {
            ::execvp(program.c_str(), argv.data());
        }
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Death by a signal counts as failure too, as do the child's own codes: 127 when chdir or exec
    // failed, 126 from SlowDisk::enter.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command = program.string();
        for (const std::string& argument : arguments) {
            command += " " + argument;
        }
        throw std::runtime_error(command + " failed in " + directory.string());
    }
    return seconds;
}

namespace {

void flush(const fs::path& path, int flags) {
    const int file = ::open(path.c_str(), flags);
    if (file < 0 || ::fsync(file) != 0 || ::close(file) != 0) {
        throw std::runtime_error("cannot flush " + path.string());
    }
}

}  // namespace

void prepare(const fs::path& master, const fs::path& directory) {
    fs::remove_all(directory);
    fs::copy(master, directory);
    for (const auto& item : fs::directory_iterator(directory)) {
        flush(item.path(), O_RDONLY);
    }
    // The files' own flushes do not cover their names: the directory is flushed for those, once
    // all entries exist.
    flush(directory, O_RDONLY | O_DIRECTORY);
}

fs::path dataSet(const fs::path& programs, const fs::path& root, const std::string& label,
                 std::vector<std::string> arguments) {
    // The label alone decides reuse: different arguments under a label already used get the
    // earlier data set.
    const fs::path master = root / ("master-" + label);
    if (!fs::exists(master)) {
        arguments.insert(arguments.end(), {"--seed", "7", master.string()});
        runChild(programs / "tlqgen", arguments, root);
    }
    return master;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Needs at least one value. 61 values give index 30, the middle; an even count gives the upper
    // of the two middle ones.
    return values[values.size() / 2];
}

}  // namespace bench
