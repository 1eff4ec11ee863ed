#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tlqdump/directory_view.hpp"
#include "tlqdump/display_text.hpp"
#include "tlqdump/inspection.hpp"

namespace tlq::dump {

// What the last run left and what the next one would do, in the check's order: after the
// state of the files, before what is only worth knowing.

// The newest entry of the log, and whether the data files were written after it: a failure
// since mended is no problem, and one that no run meets again is none either.
void checkLastFailure(const DirectoryView& directory, Inspection& result);
// More entries than a run takes: false when a run fails on them before it writes anything.
bool checkCapacity(Inspection& result);
// What a run keeps and drops, and which latest slots then point at nothing.
void sayWhatARunWouldDo(Inspection& result);
// Each blank-named entry whose record still holds text: a run drops it for good.
void noteDroppedText(const DirectoryView& directory, Inspection& result, const Display& display);

// The start of the text a blank-named entry's record holds, which a run drops with it; nothing
// when the record holds only spaces.
std::optional<std::string> textOfBlankEntry(const DirectoryView& directory, std::size_t n,
                                            const Display& display);

}  // namespace tlq::dump
