/*
 * Turns what an inspection has gathered into findings in words: the last logged failure and
 * whether it still matters, more entries than a run takes, what a run would do, and text it would
 * drop. The checks share one Inspection, adding findings to it and reading fields such as
 * dataFiles, blankEntries, slots and replacement, so those must be filled in first. Some messages
 * of the failure check point to what "is said above", so the findings on the replacement and on
 * unreadable files have to be in the list before it. textOfBlankEntry changes nothing and gives
 * its text to the caller.
 */
#include "tlqdump/run_outlook.hpp"

#include <algorithm>
#include <vector>

#include "driver/settings.hpp"
#include "errlog/stages.hpp"
#include "platform/failure_codes.hpp"
#include "records/record_formats.hpp"
#include "tlqdump/file_times.hpp"
#include "tlqdump/findings.hpp"
#include "tlqdump/log_explanation.hpp"

namespace tlq::dump {

namespace {

// A replacement not yet started or still underway counts as work even when the files need no
// rewriting; the other states do not count by themselves.
bool runHasWork(const Inspection& result) {
    return rewriteNeeded(result) || result.replacement == DirectoryState::unstarted ||
           result.replacement == DirectoryState::underway;
}

// As many of them as a line has room for; the listing shows every one.
constexpr std::size_t entriesShown = 10;

// "3", "3 and 8", "3, 8, 12", or the first ten followed by "...".
std::string entryNumbers(const std::vector<std::size_t>& numbers) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < std::min(numbers.size(), entriesShown); ++i) {
        texts.push_back(std::to_string(numbers[i]));
    }
    // Exactly ten numbers are still listed in full. From eleven on, the first ten each get a comma
    // and the dots stand for the rest.
    if (numbers.size() <= entriesShown) {
        return listed(texts);
    }
    std::string text;
    for (const std::string& number : texts) {
        text += number + ", ";
    }
    return text + "...";
}

}  // namespace

void checkLastFailure(const DirectoryView& directory, Inspection& result) {
    const std::size_t entryLength = errorLogFile().recordLength();
    // The division passes over a torn tail, so the entry taken below is the last whole one. A log
    // without a whole entry adds no finding.
    const std::size_t entries = directory.log.bytes.size() / entryLength;
    if (entries == 0) {
        return;
    }
    const std::string entry = directory.log.bytes.substr((entries - 1) * entryLength, entryLength);
    const std::optional<LogEntry> parsed = parseLogEntry(entry);
    if (!parsed) {
        // Without a code and a stage there is no remedy to look up, so the entry is only quoted.
        note(result, "the last entry of " + errorLogFile().name +
                         " is not the program's: " + escaped(entry));
        return;
    }
    const auto logged = lastWritten(directory.path, errorLogFile().name);
    // Starts false when the log's time is unknown. One data file without a time, or not strictly
    // later than the log, then makes it false for good: a log of 10:00 with files of 10:01, 10:01
    // and 9:58 is not mended. Equal times do not count as mended either.
    bool replacedSince = logged.has_value();
    for (const DataFileCount& count : result.dataFiles) {
        const auto written = lastWritten(directory.path, count.name);
        replacedSince = replacedSince && written && *written > *logged;
    }
    std::string text = "the last failure, " +
                       (logged ? localMinute(*logged) : std::string("at an unknown time")) + ": " +
                       displayName(entry, CodePage::none) + ": " + explainLogEntry(entry);
    // The first case that holds decides. The first four each explain the failure in a note; only
    // one that none of them covers goes to a person with its remedy.
    if (replacedSince) {
        note(result, text + "; the data files were written after it, so it is mended");
    } else if (result.replacement != DirectoryState::clear) {
        note(result, text + "; what to do about the replacement it cut off is said above");
    } else if (!result.runCanRead) {
        note(result, text + "; what stands in a run's way now is said above");
    } else if (!runHasWork(result)) {
        note(result, text + "; a run has nothing to do now");
    } else {
        person(result, text + "; the data files were not replaced after it",
               "what to do: " + remedyFor(*parsed));
    }
}

bool checkCapacity(Inspection& result) {
    // The code and stage named in the text are the ones the remedy is looked up by, so the advice
    // fits the error a run would give.
    const auto failsWith = [&](FailureCode code, Stage stage, const std::string& text) {
        const LogEntry entry{numberOf(code), static_cast<int>(stage)};
        person(result,
               text + ": a run fails with Error " + std::to_string(entry.code) + " in line " +
                   std::to_string(entry.stage),
               "what to do: " + remedyFor(entry));
    };
    constexpr std::size_t mostRecords = 32767;  // the entry count is a signed 16-bit number
    // 32767 entries still pass and 32768 fail. The return keeps a count beyond both limits to a
    // single finding.
    if (result.entryCount > mostRecords) {
        failsWith(FailureCode::entryCountOutOfRange, Stage::openEntries,
                  entryFile().name + " holds " + std::to_string(result.entryCount) +
                      " records, more than " + std::to_string(mostRecords));
        return false;
    }
    if (result.entryCount > settings::keyTablePositions) {
        failsWith(FailureCode::beyondKeyTable, Stage::sortNames,
                  std::to_string(result.entryCount) + " entries, more than the " +
                      std::to_string(settings::keyTablePositions) + " a run can sort");
        return false;
    }
    return true;
}

void sayWhatARunWouldDo(Inspection& result) {
    // While a replacement is pending this adds nothing at all; with a clear state and no work it
    // adds one note.
    if (!runHasWork(result) || result.replacement != DirectoryState::clear) {
        if (result.replacement == DirectoryState::clear) {
            note(result, "a run has nothing to do");
        }
        return;
    }
    // The blank names are part of entryCount; were they more, this unsigned subtraction would
    // wrap.
    const std::size_t kept = result.entryCount - result.blankNames;
    std::string text = "a run keeps " + std::to_string(kept) + (kept == 1 ? " entry" : " entries");
    // With 12 entries, 3 and 8 blank and the order broken at 4, the text becomes "a run keeps 10
    // entries in name order (out of order from entry 4 on) and drops 2 blank ones (entries 3 and
    // 8)".
    text += result.inNameOrder ? ", already in name order," : " in name order";
    if (!result.inNameOrder) {
        text += " (out of order from entry " + std::to_string(result.firstOutOfOrder) + " on)";
    }
    if (result.blankNames != 0) {
        text += " and drops " + std::to_string(result.blankNames) +
                (result.blankNames == 1 ? " blank one (entry " : " blank ones (entries ") +
                entryNumbers(result.blankEntries) + ")";
    }
    std::vector<std::string> emptied;
    for (const LatestSlot& slot : result.slots) {
        // The search needs blankEntries in ascending order. A slot without a target cannot lose it
        // and is passed over.
        if (slot.target && std::binary_search(result.blankEntries.begin(),
                                              result.blankEntries.end(), *slot.target)) {
            emptied.push_back(std::to_string(slot.number));
        }
    }
    if (!emptied.empty()) {
        text += std::string(emptied.size() == 1 ? "; latest slot " : "; latest slots ") +
                listed(emptied) + " will then point at nothing";
    }
    result.findings.push_back({Weight::runWork, text});
}

void noteDroppedText(const DirectoryView& directory, Inspection& result, const Display& display) {
    if (result.replacement != DirectoryState::clear) {
        return;  // the data files are not yet what a run would sort
    }
    std::size_t holdingText = 0;
    for (const std::size_t n : result.blankEntries) {
        const std::optional<std::string> text = textOfBlankEntry(directory, n, display);
        // The count goes on past ten, so that the closing note can name the rest: 13 such entries
        // give ten notes and "and 3 more". Records of spaces only are not counted.
        if (text && ++holdingText <= entriesShown) {
            note(result,
                 "entry " + std::to_string(n) + ", no name, holds: " + *text + " (a run drops it)");
        }
    }
    if (holdingText > entriesShown) {
        note(result, "and " + std::to_string(holdingText - entriesShown) +
                         " more blank-named entries that hold text, which the listing shows");
    }
}

std::optional<std::string> textOfBlankEntry(const DirectoryView& directory, std::size_t n,
                                            const Display& display) {
    const std::optional<std::string> record =
        recordOf(directory.entries, entryFile().recordLength(), n);
    if (!record || record->find_first_not_of(' ') == std::string::npos) {
        return std::nullopt;
    }
    // Fields run together, each run of spaces between them taken as one.
    std::string words;
    for (const char c : *record) {
        // A space is kept only after another character, so leading spaces go and a run shrinks to
        // one: "  ab   cd  " becomes "ab cd ", with at most one space left at the end.
        if (c != ' ' || (!words.empty() && words.back() != ' ')) {
            words += c;
        }
    }
    constexpr std::size_t start = 40;
    // The record holds more than spaces, so a last character is always found. At index 39 the text
    // is exactly 40 long and shown whole; from index 40 on it is cut and gets the dots.
    const bool more = words.find_last_not_of(' ') >= start;
    // The cut also takes off a space at the end. It comes before the decoding, so the 40 are bytes
    // of the record, not of the shown text.
    words.resize(std::min(words.find_last_not_of(' ') + 1, start));
    return decoded(words, display.codePage) + (more ? " ..." : "");
}

}  // namespace tlq::dump
