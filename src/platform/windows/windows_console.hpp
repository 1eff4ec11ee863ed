#pragma once

#include <string_view>

#include "platform/console.hpp"

namespace tlq::windows {

// Drives a console window: with virtual-terminal sequences where the console accepts them,
// otherwise through the console calls, with rows and columns counted in the visible window.
// Anything else (a file, a pipe, NUL) gets each text on a line of its own, ended by "\n" alone.
class WindowsConsole final : public Console {
  public:
    explicit WindowsConsole(void* output);

    void clear() override;
    void moveTo(int row, int column) override;
    void writeLine(std::string_view text) override;

  private:
    enum class Kind { notAConsole, sequences, calls, gone };  // gone: a write failed

    void put(std::string_view bytes);

    void* output_;
    Kind kind_;
};

}  // namespace tlq::windows
