/*
 * Appends one string per console call to a public list that tests can compare: moveTo(3, 5)
 * becomes "at 3,5", and written text goes in unchanged.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/console.hpp"

namespace tlq::test {

// Keeps every screen operation in order.
class RecordingConsole final : public Console {
  public:
    void clear() override { events.emplace_back("clear"); }
    void moveTo(int row, int column) override {
        events.push_back("at " + std::to_string(row) + "," + std::to_string(column));
    }
    void writeLine(std::string_view text) override { events.emplace_back(text); }

    std::vector<std::string> events;
};

}  // namespace tlq::test
