#pragma once

#include <string_view>

#include "platform/console.hpp"

namespace tlq::posix {

// Drives a terminal with the standard control sequences; anything else (a file, a pipe) gets
// each text on a line of its own and no control sequence.
class TerminalConsole final : public Console {
  public:
    explicit TerminalConsole(int descriptor);

    void clear() override;
    void moveTo(int row, int column) override;
    void writeLine(std::string_view text) override;

  private:
    void put(std::string_view bytes);

    int descriptor_;
    bool terminal_;
    bool gone_ = false;  // a write failed: the screen is left alone
};

}  // namespace tlq::posix
