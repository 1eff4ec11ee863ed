#include "support/program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace tlq::test {

namespace {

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

// Only async-signal-safe calls between fork and exec: everything is prepared beforehand.
[[noreturn]] void execProgram(const TempDir& directory, const ProgramOptions& options,
                              const std::string& path, const std::vector<char*>& arguments) {
    ::alarm(10);
    // Whatever the test runner left open stays out: the program starts with 0, 1 and 2 only.
    ::close_range(3, ~0U, 0);
    if (options.fileSizeLimit) {
        const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.openFileLimit) {
        const rlimit limit{*options.openFileLimit, *options.openFileLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                         ::setuid(*options.user) != 0)) {
        ::_exit(126);
    }
    if (::chdir(directory.path().c_str()) == 0) {
        ::execv(path.c_str(), arguments.data());
    }
    ::_exit(127);
}

}  // namespace

std::filesystem::path programFile(const std::string& program) {
    return std::string(TLQ_PROGRAM_DIR) + "/" + program;
}

ProgramRun runProgram(const TempDir& directory, const ProgramOptions& options) {
    const std::string path = programFile(options.program);
    std::vector<char*> arguments{const_cast<char*>(options.program.c_str())};
    for (const std::string& argument : options.arguments) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    int errors[2];
    int output[2] = {-1, -1};
    if (::pipe(errors) != 0 || (!options.onTerminal && ::pipe(output) != 0)) {
        throw std::runtime_error("pipe");
    }
    pid_t child;
    int terminal = -1;
    if (options.onTerminal) {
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
    if (options.output == Output::readerGone) {
        ::close(output[0]);
        output[0] = -1;
    }
    if (child == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        if (!options.onTerminal) {
            ::dup2(options.output == Output::full ? full : output[1], STDOUT_FILENO);
        }
        if (options.errorsOnOutput) {
            ::dup2(STDOUT_FILENO, STDERR_FILENO);
        }
        if (options.output == Output::closed) {
            ::close(STDOUT_FILENO);
        }
        execProgram(directory, options, path, arguments);
    }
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
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace tlq::test
