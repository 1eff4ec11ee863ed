/*
 * Draws on standard output, whether it is a console or redirected. The constructor settles the
 * kind once: escape sequences where the console accepts them, console calls where it does not,
 * plain bytes for a file or pipe. clear and moveTo act only on a console, while writeLine also
 * serves redirected output. The first failed write or console call after that turns the kind to
 * gone, and nothing here turns it back, so later output is silently dropped.
 */
#include "platform/windows/windows_console.hpp"

#include <windows.h>

#include <memory>
#include <string>

#include "platform/windows/write_all.hpp"

namespace tlq {

std::unique_ptr<Console> openStandardOutput() {
    return std::make_unique<windows::WindowsConsole>(GetStdHandle(STD_OUTPUT_HANDLE));
}

namespace windows {

namespace {

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
// Needed only where the Windows headers lack the macro.
constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004;
#endif

}  // namespace

WindowsConsole::WindowsConsole(void* output) : output_(output), kind_(Kind::notAConsole) {
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, which tells redirected output from a console.
    if (output_ == nullptr || output_ == INVALID_HANDLE_VALUE || !GetConsoleMode(output_, &mode)) {
        return;
    }
    // The mode is changed only if sequences are not on yet; a console that refuses the change is
    // driven by calls.
    const bool sequences = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                           SetConsoleMode(output_, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    kind_ = sequences ? Kind::sequences : Kind::calls;
}

void WindowsConsole::clear() {
    if (kind_ == Kind::sequences) {
        put("\x1b[2J\x1b[H");
    } else if (kind_ == Kind::calls) {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(output_, &info)) {
            kind_ = Kind::gone;
            return;
        }
        // The window's edges are inclusive: Left 0 and Right 79 make 80 columns.
        const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
        const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
        DWORD written = 0;
        // Only the visible window is blanked, row by row, so text scrolled out above it stays in
        // the buffer.
        for (SHORT row = 0; row < height; ++row) {
            const COORD start{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + row)};
            if (!FillConsoleOutputCharacterW(output_, L' ', static_cast<DWORD>(width), start,
                                             &written) ||
                !FillConsoleOutputAttribute(output_, info.wAttributes, static_cast<DWORD>(width),
                                            start, &written)) {
                kind_ = Kind::gone;
                return;
            }
        }
        moveTo(1, 1);
    }
}

void WindowsConsole::moveTo(int row, int column) {
    if (kind_ == Kind::sequences) {
        put("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    } else if (kind_ == Kind::calls) {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(output_, &info)) {
            kind_ = Kind::gone;
            return;
        }
        // Rows and columns count from 1 within the visible window, but the call wants buffer
        // positions from 0: with Top at 100, row 5 becomes 104.
        const COORD at{static_cast<SHORT>(info.srWindow.Left + column - 1),
                       static_cast<SHORT>(info.srWindow.Top + row - 1)};
        if (!SetConsoleCursorPosition(output_, at)) {
            kind_ = Kind::gone;
        }
    }
}

void WindowsConsole::writeLine(std::string_view text) {
    if (kind_ == Kind::gone) {
        return;
    }
    std::string line(text);
    // The carriage return brings a console's cursor back to the first column; redirected output
    // gets a bare newline.
    line += kind_ == Kind::notAConsole ? "\n" : "\r\n";
    put(line);
}

void WindowsConsole::put(std::string_view bytes) {
    // No standard output at all (a detached start, a scheduled task) is a screen nobody sees.
    if (kind_ == Kind::gone || output_ == nullptr || output_ == INVALID_HANDLE_VALUE ||
        !writeAll(output_, bytes)) {
        kind_ = Kind::gone;
    }
}

}  // namespace windows

}  // namespace tlq
