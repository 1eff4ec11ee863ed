#pragma once

#include <string_view>

namespace tlq {

// The text screen: rows and columns counted from 1.
class Console {
  public:
    virtual ~Console() = default;
    virtual void clear() = 0;
    virtual void moveTo(int row, int column) = 0;
    virtual void writeLine(std::string_view text) = 0;
};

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
};

}  // namespace tlq
