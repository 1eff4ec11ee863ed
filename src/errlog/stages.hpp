#pragma once

#include <array>
#include <string_view>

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

struct StageMeaning {
    Stage stage;
    std::string_view step;     // as the README and the manual give it
    std::string_view inWords;  // as tlqdump explains a log entry
};

// Every stage a log entry can name, in ascending order: the one table of what each means.
inline constexpr std::array<StageMeaning, 8> stageMeanings{{
    {Stage::start, "starting", "while starting"},
    {Stage::openEntries, "opening the entry file", "while opening TAMBERL.TLQ"},
    {Stage::openIndex, "opening the index file", "while opening INDEX.TLQ"},
    {Stage::openNames, "opening the name file", "while opening NAME.TLQ"},
    {Stage::sortNames, "loading the names", "while loading the names"},
    {Stage::rewrite, "rewriting", "while rewriting the files"},
    {Stage::replace, "renumbering the latest list and replacing the files",
     "while replacing the files"},
    {Stage::finish, "finishing", "while finishing"},
}};

// What every document and tlqdump add to the remedy of a failure at the replacement (881),
// whatever its code: the commit record and the temporaries may then hold the only copy of the
// new files, and an old file set aside (Windows) the only copy of an old one.
inline constexpr std::string_view adviceAfterAFailureAt881 =
    "at 881, whatever the code, do what tlqdump --check says, and never delete the *.TMP or "
    "*.OLQ files or TLQSORT.JNL by hand otherwise: they may hold the only copy of the new files "
    "or of the old ones; when the only backup is older than the run, restore all four .TLQ files "
    "from it, then delete TLQSORT.JNL and the *.TMP and *.OLQ files";

// The stage of the step being executed, read by the error trap.
class CurrentStage {
  public:
    void enter(Stage stage) noexcept { stage_ = stage; }
    Stage value() const noexcept { return stage_; }

  private:
    Stage stage_ = Stage::start;
};

}  // namespace tlq
