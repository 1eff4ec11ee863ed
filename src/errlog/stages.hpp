#pragma once

namespace tlq {

// Every step of a run executes under one of these numbers; the error log names the number of
// the step that failed. Only steps that can fail have a number of their own.
enum class Stage : int {
    start = 0,
    openEntries = 850,
    openIndex = 851,
    openNames = 852,
    sortNames = 860,
    rewrite = 880,
    replace = 881,
    finish = 890,
};

// The stage of the step being executed, read by the error trap.
class CurrentStage {
  public:
    void enter(Stage stage) noexcept { stage_ = stage; }
    Stage value() const noexcept { return stage_; }

  private:
    Stage stage_ = Stage::start;
};

}  // namespace tlq
