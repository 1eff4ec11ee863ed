#pragma once

#include <memory>
#include <string_view>

namespace tlq {

// The text screen: rows and columns counted from 1. The screen only informs: a screen that
// cannot be written (closed, full, a pipe nobody reads, no console at all) is left alone and
// never stops the run, so these calls throw nothing.
class Console {
  public:
    virtual ~Console() = default;
    virtual void clear() = 0;
    virtual void moveTo(int row, int column) = 0;
    virtual void writeLine(std::string_view text) = 0;
};

// The program's standard output: driven as a screen when it is a terminal, and otherwise given
// each text on a line of its own.
std::unique_ptr<Console> openStandardOutput();

}  // namespace tlq
