/*
 * Prints to a descriptor, using control sequences only if isatty recognised a terminal at
 * construction. All output passes through put, which falls silent after the first failed write, so
 * callers are never told.
 */
#include "platform/posix/terminal_console.hpp"

#include <unistd.h>

#include <string>

#include "platform/posix/write_all.hpp"

namespace tlq {

std::unique_ptr<Console> openStandardOutput() {
    return std::make_unique<posix::TerminalConsole>(STDOUT_FILENO);
}

namespace posix {

TerminalConsole::TerminalConsole(int descriptor)
    : descriptor_(descriptor), terminal_(::isatty(descriptor) == 1) {}

void TerminalConsole::clear() {
    if (terminal_) {
        put("\x1b[2J\x1b[H");
    }
}

void TerminalConsole::moveTo(int row, int column) {
    if (terminal_) {
        // moveTo(3, 5) sends ESC[3;5H; terminals count both numbers from 1.
        put("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    }
}

void TerminalConsole::writeLine(std::string_view text) {
    std::string line(text);
    line += terminal_ ? "\r\n" : "\n";
    put(line);
}

void TerminalConsole::put(std::string_view bytes) {
    if (!gone_ && !writeAll(descriptor_, bytes)) {
        gone_ = true;  // from now on, nothing more is tried
    }
}

}  // namespace posix

}  // namespace tlq
