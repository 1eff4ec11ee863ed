/*
 * Starts a built program in a child process, collects what it writes, and turns a failed start or
 * an end by signal into an exception. The parent makes its pipes and forks; the child arranges its
 * descriptors, limits and user and calls exec. The parent closes its copies of the write ends,
 * reads output, errors and the start report in that order, and only then waits for the child.
 */
#include "support/program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace tlq::test {

namespace {

// Reads until no writer is left, then closes the descriptor, so the caller must not use it again.
std::string drain(int descriptor) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // end of output, or EIO once a pseudo-terminal's other side is gone
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return bytes;
}

// Tells the parent why the child could not become the program, through a pipe that the exec
// closes: an empty pipe means the program started.
[[noreturn]] void failStart(int report) {
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(report, &error, sizeof error);
    ::_exit(127);
}

// Only async-signal-safe calls between fork and exec: everything is prepared beforehand.
[[noreturn]] void execProgram(const TempDir& directory, const ProgramOptions& options,
                              const std::string& path, const std::vector<char*>& arguments,
                              int report) {
    ::alarm(static_cast<unsigned>(childTimeLimit.count()));
    // Whatever the test runner left open stays out: the program starts with 0, 1 and 2 only,
    // and the report pipe, which the exec closes.
    if (report > 3 && ::dup2(report, 3) != 3) {
        failStart(report);
    }
    // From here the report is 3, so everything from 4 up can be closed, the child's copies of the
    // other pipes included.
    report = 3;
    ::close_range(4, ~0U, 0);
    if (options.fileSizeLimit) {
        const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.openFileLimit) {
        const rlimit limit{*options.openFileLimit, *options.openFileLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The user changes last, because without root's rights the process could no longer change its
    // groups.
    if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                         ::setuid(*options.user) != 0)) {
        failStart(report);
    }
    // A descriptor made by dup2 stays open across an exec, so the flag is set here. The directory
    // is entered after the change of user, who must be able to reach it.
    if (::fcntl(report, F_SETFD, FD_CLOEXEC) != 0 || ::chdir(directory.path().c_str()) != 0) {
        failStart(report);
    }
    ::execv(path.c_str(), arguments.data());
    failStart(report);
}

// The error the child reported before its exec, or 0 when it became the program.
int startError(int report) {
    int error = 0;
    // Gets nothing when the exec closed the pipe. The parent must have closed its own write end
    // first, or this would wait forever.
    const ssize_t got = ::read(report, &error, sizeof error);
    ::close(report);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

std::filesystem::path programFile(const std::string& program) {
    return std::string(TLQ_PROGRAM_DIR) + "/" + program;
}

ProgramRun runProgram(const TempDir& directory, const ProgramOptions& options) {
    const std::string path = programFile(options.program);
    // The pointers reach into the strings of the options, which have to live until the exec; the
    // list ends with a null, as execv requires.
    std::vector<char*> arguments{const_cast<char*>(options.program.c_str())};
    for (const std::string& argument : options.arguments) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    int errors[2];
    int output[2] = {-1, -1};
    int report[2];
    if (::pipe(errors) != 0 || (!options.onTerminal && ::pipe(output) != 0) ||
        ::pipe(report) != 0) {
        throw std::runtime_error("pipe");
    }
    const auto started = std::chrono::steady_clock::now();
    pid_t child;
    int terminal = -1;
    if (options.onTerminal) {
        // Raw mode keeps the terminal from turning a newline into carriage return and newline, so
        // the bytes read are those written.
        termios raw{};
        ::cfmakeraw(&raw);
        winsize size{25, 80, 0, 0};
        child = ::forkpty(&terminal, nullptr, &raw, &size);
    } else {
        child = ::fork();
    }
    if (child < 0) {
        throw std::runtime_error("fork");
    }
    const int full = options.output == Output::full ? ::open("/dev/full", O_WRONLY) : -1;
    // Both processes run this after the fork, so no read end is left and the program's writes find
    // no reader.
    if (options.output == Output::readerGone) {
        ::close(output[0]);
        output[0] = -1;
    }
    if (child == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        if (!options.onTerminal) {
            ::dup2(options.output == Output::full ? full : output[1], STDOUT_FILENO);
        }
        // Done before output is closed below, so errors still go where output went when both are
        // asked for.
        if (options.errorsOnOutput) {
            ::dup2(STDOUT_FILENO, STDERR_FILENO);
        }
        if (options.output == Output::closed) {
            ::close(STDOUT_FILENO);
        }
        ::close(report[0]);
        execProgram(directory, options, path, arguments, report[1]);
    }
    ::close(report[1]);
    ::close(errors[1]);
    if (full >= 0) {
        ::close(full);
    }
    if (!options.onTerminal) {
        ::close(output[1]);
        terminal = output[0];
    }
    ProgramRun run;
    if (terminal >= 0) {
        run.output = drain(terminal);
    }
    run.errors = drain(errors[0]);
    const int error = startError(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // Checked first: a failed start exits with 127, which would otherwise pass for the program's
    // own status.
    if (error != 0) {
        throw ChildFailure(options.program, std::string("did not start: ") + std::strerror(error),
                           elapsed);
    }
    // The alarm set in the child survives the exec, so SIGALRM here is taken as the time limit.
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        throw ChildFailure(options.program,
                           signal == SIGALRM ? "was killed by the time limit of " +
                                                   std::to_string(childTimeLimit.count()) + " s"
                                             : "was ended by signal " + std::to_string(signal) +
                                                   " (" + ::strsignal(signal) + ")",
                           elapsed);
    }
    run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace tlq::test
