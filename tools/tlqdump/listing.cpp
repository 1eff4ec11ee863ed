/*
 * Lays out a directory's contents as text on one stream, section after section: data files,
 * entries, latest list, error log, summary. Raw records come from the DirectoryView, counts and
 * verdicts from the Inspection, and neither is changed. Entry and latest rows are composed whole
 * and then pass through one cut to the screen's width; the other lines go straight to the stream.
 * The log section can send the reader on to the problems below it, so the summary, which prints
 * them, has to stay last.
 */
#include "tlqdump/listing.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "records/record_formats.hpp"
#include "tlqdump/display_text.hpp"
#include "tlqdump/log_explanation.hpp"
#include "tlqdump/run_outlook.hpp"

namespace tlq::dump {

namespace {

// Built by appending: a string put after a literal draws a false -Wrestrict from GCC 12 at -O3.
std::string bracketed(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '[';
    result += text;
    result += ']';
    return result;
}

// The width is a minimum: a number with more digits is printed whole and pushes its row out of
// line. With the widths used here, 15 at most, 24 bytes are enough, since a 64-bit number has no
// more than 20 digits.
std::string right(std::size_t number, int width) {
    char text[24];
    std::snprintf(text, sizeof text, "%*zu", width, number);
    return text;
}

// A line longer than the screen is cut there, its end marked, unless names are shown whole.
void printLine(std::ostream& out, const std::string& line, const Display& display) {
    constexpr std::size_t screenWidth = 80;
    // A line of exactly 80 characters still goes out uncut. The line end is added after the cut
    // and does not count towards the 80.
    out << (display.whole || charactersIn(line) <= screenWidth ? line : fitted(line, screenWidth))
        << "\n";
}

std::string entryName(const DirectoryView& directory, std::size_t n, const Display& display) {
    // Records are counted from 1. Where there is no name record for n, the bracketed words take
    // the name's place, so that the row is still printed.
    const auto name = recordOf(directory.names, nameFile().recordLength(), n);
    return name ? displayName(*name, display.codePage) : "(no name record)";
}

void printDataFiles(std::ostream& out, const Inspection& inspection) {
    out << "Data file      Records  Partial bytes\n";
    for (const DataFileCount& count : inspection.dataFiles) {
        out << fitted(count.name, 13);
        if (!count.file->present) {
            out << "  missing\n";
        } else if (!count.file->regular) {
            // A refusal that is not empty changes the words to "not read"; its text is not printed
            // here.
            out << (count.file->refusal.empty() ? "  not a regular file\n" : "  not read\n");
        } else {
            out << right(count.records, 9) << right(count.partialBytes, 15) << "\n";
        }
    }
}

void printEntries(std::ostream& out, const DirectoryView& directory, const Inspection& inspection,
                  const Display& display) {
    // The table runs to the longest data file, not to entryCount, so that surplus index or name
    // records show too: with an entryCount of 5 and a longest file of 7 records, rows 6 and 7 read
    // "(no entry record)".
    std::size_t last = 0;
    for (const DataFileCount& count : inspection.dataFiles) {
        last = std::max(last, count.records);
    }
    out << "\nEntries: " << inspection.entryCount << "\n";
    if (last == 0) {
        return;
    }
    out << "  No.  " << fitted("Name", 52) << "  Index fields\n";
    for (std::size_t n = 1; n <= last; ++n) {
        std::string index = "(no index record)";
        // This comes before the look at the index, so a row past entryCount says that its entry is
        // lacking even where an index record exists for it.
        if (n > inspection.entryCount) {
            index = "(no entry record)";
        } else if (const auto record = recordOf(directory.index, indexFile().recordLength(), n)) {
            // The first three bytes are one field and the rest the other. The brackets go on after
            // the escaping and keep padding spaces visible.
            index = bracketed(escaped(record->substr(0, 3))) + " " +
                    bracketed(escaped(record->substr(3)));
        }
        std::string name = entryName(directory, n, display);
        // Text alone does not make an entry blank: textOfBlankEntry looks only at the entry record
        // and gives text for a named entry as well. So n must also be among blankEntries, which
        // the binary search needs in ascending order.
        if (const auto text = textOfBlankEntry(directory, n, display);
            text &&
            std::binary_search(inspection.blankEntries.begin(), inspection.blankEntries.end(), n)) {
            name += " holds: " + *text;
        }
        // On a screen 5 + 2 + 52 + 2 = 61 characters stand before the index column, which leaves
        // 19 of the 80 for it.
        printLine(out, right(n, 5) + "  " + fitted(name, 52, display) + "  " + index, display);
    }
}

void printLatest(std::ostream& out, const DirectoryView& directory, const Inspection& inspection,
                 const Display& display) {
    if (!directory.latest.present) {
        out << "\nLatest list: no LATEST.TLQ\n";
        return;
    }
    out << "\nLatest list: " << inspection.latestSlots
        << " slots; a run renumbers the references of the first ten\n";
    // A list without slots keeps its count line but gets no table header.
    if (inspection.slots.empty()) {
        return;
    }
    out << " Slot  " << fitted("Text", 30) << "  Ref      Points at\n";
    for (const LatestSlot& slot : inspection.slots) {
        std::string target;
        if (slot.partial) {
            target = "nothing (partial, kept as it is)";
        } else if (slot.target && *slot.target >= 1 && *slot.target <= inspection.entryCount) {
            target = "entry " + std::to_string(*slot.target) + ": " +
                     entryName(directory, static_cast<std::size_t>(*slot.target), display);
        } else if (!slot.target && slot.reference.find_first_not_of(' ') == std::string::npos) {
            target = "nothing";
        } else {
            // What ends here has a reference that leads nowhere, such as a target of 0 or one past
            // entryCount. A reference of spaces only is told apart as "nothing".
            target = "no entry";
        }
        const std::string shown = displayName(slot.text, display.codePage);
        // A blank text leaves its column empty here instead of showing the word.
        const std::string text = shown == "(blank)" ? "" : shown;
        printLine(out,
                  right(slot.number, 5) + "  " + fitted(text, 30, display) + "  " +
                      fitted(bracketed(escaped(slot.reference)), 7) + "  " + target,
                  display);
    }
}

void printLog(std::ostream& out, const DirectoryView& directory) {
    if (!directory.log.present) {
        out << "\nError log: no KORVELT.ERR\n";
        return;
    }
    if (!directory.log.regular) {
        out << "\nError log: KORVELT.ERR is not read (see the problems below)\n";
        return;
    }
    const std::string& bytes = directory.log.bytes;
    const std::size_t entryLength = errorLogFile().recordLength();
    // The division leaves out a torn tail, which the remainder below reports: were an entry 80
    // bytes long, 200 bytes would be 2 entries and a tail of 40.
    const std::size_t entries = bytes.size() / entryLength;
    out << "\nError log: " << entries << (entries == 1 ? " entry" : " entries");
    if (bytes.size() % entryLength != 0) {
        out << " and a torn tail of " << bytes.size() % entryLength << " bytes";
    }
    out << "\n";
    for (std::size_t n = 1; n <= entries; ++n) {
        const std::string entry = bytes.substr((n - 1) * entryLength, entryLength);
        const std::string words = explainLogEntry(entry);
        // Log entries are shown without a code page, whatever the display asks for. An entry not
        // of the known form has no explanation and is shown alone, without the colon.
        out << right(n, 5) << "  " << displayName(entry, CodePage::none)
            << (words.empty() ? "" : ": " + words) << "\n";
    }
}

void printSummary(std::ostream& out, const DirectoryView& directory, const Inspection& inspection) {
    out << "\nSummary: " << inspection.entryCount
        << (inspection.entryCount == 1 ? " entry, " : " entries, ")
        << (inspection.inNameOrder ? "in name order, " : "not in name order, ")
        << inspection.blankNames << " blank, ";
    // Both must be lacking for "no temporaries"; a commit record alone is enough to go on to the
    // replacement's state.
    if (directory.temporaries.empty() && !directory.commitRecord) {
        out << "no temporaries";
    } else if (inspection.replacement != DirectoryState::clear) {
        out << "a replacement cut off";
    } else {
        out << "leftover temporaries";
    }
    out << ".\n";
    for (const Finding& finding : inspection.findings) {
        const char* const label = finding.weight == Weight::personFirst ? "Problem: "
                                  : finding.weight == Weight::runWork   ? "To do: "
                                                                        : "Note: ";
        // The action repeats its finding's label, so that each printed line shows its weight by
        // itself.
        out << label << finding.text << "\n";
        if (!finding.action.empty()) {
            out << label << finding.action << "\n";
        }
    }
}

}  // namespace

void printListing(std::ostream& out, const DirectoryView& directory, const Inspection& inspection,
                  const Display& display) {
    out << "Directory " << directory.path << "\n\n";
    // Without data files only the two tables are left out; the latest list, the log and the
    // summary still follow.
    if (!inspection.anyDataFile) {
        out << "No data files here (TAMBERL.TLQ, INDEX.TLQ, NAME.TLQ).\n";
    } else {
        printDataFiles(out, inspection);
        printEntries(out, directory, inspection, display);
    }
    printLatest(out, directory, inspection, display);
    printLog(out, directory);
    printSummary(out, directory, inspection);
}

}  // namespace tlq::dump
