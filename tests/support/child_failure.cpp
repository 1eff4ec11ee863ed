/*
 * Builds the message a ChildFailure carries as a runtime_error: the program's name, what happened
 * to it and how long it ran, in seconds to two decimals, so that 1500 ms reads "(after 1.50 s)".
 */
#include <cstdio>

#include "support/program.hpp"

namespace tlq::test {

namespace {

std::string describe(const std::string& program, const std::string& what,
                     std::chrono::steady_clock::duration elapsed) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", std::chrono::duration<double>(elapsed).count());
    return program + " " + what + " (after " + seconds + " s)";
}

}  // namespace

ChildFailure::ChildFailure(const std::string& program, const std::string& what,
                           std::chrono::steady_clock::duration elapsed)
    : std::runtime_error(describe(program, what, elapsed)) {}

}  // namespace tlq::test
