/*
 * Runs a program under ptrace and samples its anonymous memory at each system call stop and once
 * more as it exits, keeping the largest reading. The child asks to be traced and then executes the
 * program; the parent sets its options at that first stop and resumes the child from stop to stop
 * until it is gone.
 */
#include "private_memory.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

// The RssAnon line of the process's status, in KiB; 0 once it is gone.
long privateKiB(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0) {
            // Skips the eight characters of the label; stol passes over the blanks and stops
            // before the unit.
            return std::stol(line.substr(8));
        }
    }
    return 0;
}

}  // namespace

long peakPrivateKiB(const std::filesystem::path& program, const std::filesystem::path& directory) {
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        if (::chdir(directory.c_str()) == 0) {
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);  // stopped at the exec
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    long peak = 0;
    int passOn = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, passOn);
        // Cleared each round, so that a signal is delivered once and not again at every later
        // resume.
        passOn = 0;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) {
            break;
        }
        const int stop = WSTOPSIG(status);
        // PTRACE_O_TRACESYSGOOD marks system call stops with bit 0x80: SIGTRAP is 5, so they show
        // as 133. The exit event comes while the memory is still mapped, so it can still be read.
        if (stop == (SIGTRAP | 0x80) || (stop == SIGTRAP && status >> 16 == PTRACE_EVENT_EXIT)) {
            peak = std::max(peak, privateKiB(child));
        } else if (stop != SIGTRAP) {
            // A signal meant for the program: the next resume hands it over, since tracing held it
            // back.
            passOn = stop;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program.string() + " failed under the memory measurement");
    }
    return peak;
}

}  // namespace bench
