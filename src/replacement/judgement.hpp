#pragma once

// What a run makes of a replacement it finds unfinished, from what was observed alone: no file
// system here, so that every state of the table at the top of replacement.hpp can be given to
// it directly.
//
// Each file and temporary has a state against the record:
//
// observed under a file's name             record: before    after     both      neither
// ---------------------------------------  ----------------  --------  --------  -------
// nothing, and nothing before              old
// nothing, and a file before               missing
// a name that is no regular file           changed
// a regular file with the contents         old               fresh     alike     changed
//
// observed under a temporary's name        record: after     anything else
// ---------------------------------------  ----------------  --------------------------------
// nothing                                  missing
// a regular file with the contents         fresh             changed (also: no regular file)
//
// observed under an aside name (.OLQ)      record: before    anything else
// ---------------------------------------  ----------------  --------------------------------
// nothing                                  missing
// a regular file with the contents         old               changed (also: no regular file)
//
// Where a rename cannot replace a file that is open, the old file goes aside just before its
// rename and is removed once the renames are on disk, before the record: a file missing beside
// its old file aside is old (set aside), and an old file aside beside its file is what is left
// of a rename made.
//
// A file old and new alike (the replacement left it as it was) is old, and new, wherever
// either is asked for: it never stands in the way of a state.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/content_digest.hpp"
#include "replacement/commit_record.hpp"

namespace tlq {

enum class DirectoryState { clear, unstarted, underway, blocked };

// A file against the record: old, new, old and new alike, neither (changed since the run, or
// not a regular file), or missing. A temporary is new, changed or missing; an aside file old,
// changed or missing.
enum class FileState { old, fresh, alike, changed, missing };

// What is under one name, as far as the judgement needs it.
struct ObservedName {
    bool present = false;
    bool regular = false;  // a regular file (for a data file, also one reached through a link)
    std::uint64_t owner = 0;
    std::optional<Fingerprint> fingerprint;  // of a regular file's contents
    std::uint64_t size = 0;                  // of a regular file's contents
};

// The state of a file or a temporary, as the tables above give it.
FileState targetState(const ObservedName& file, const RecordedFile& recorded);
FileState temporaryState(const ObservedName& temporary, const RecordedFile& recorded);
FileState asideState(const ObservedName& aside, const RecordedFile& recorded);

// The one meaning of old and of new: a file old and new alike is both.
bool isOld(FileState state);
bool isNew(FileState state);

// What the directory holds of a replacement, read without changing anything.
struct Observation {
    ObservedName record;
    std::string recordBytes;
    std::array<ObservedName, 4> targets;  // in the order of replacedFiles()
    std::array<ObservedName, 4> temporaries;
    std::array<ObservedName, 4> asides;
    std::uint64_t runUser = 0;
};

// Who may own a run's record and temporaries: the run's user, or the owner of one of the four
// files present, since a run gives them the entry file's owner where it may. Anything of
// another user no run wrote here.
bool aRunMayOwn(std::uint64_t owner, std::uint64_t runUser,
                const std::array<ObservedName, 4>& targets);

// The one thing that makes a blocked set whole, or that the next run does the rest.
struct SafeAction {
    // remove: what no run wrote, every file being old; removeRecord: every rename was made,
    // unless a temporary was removed by hand.
    enum class Kind { none, runAgain, restoreFromBackup, remove, removeRecord };
    Kind kind = Kind::none;
    std::vector<std::string> names;       // what to restore or to remove
    std::vector<std::string> thenRemove;  // restoreFromBackup: what to remove afterwards
};

// A record or temporary of a user who is neither the run's nor an owner of a data file, or a
// record that is no regular file.
struct ForeignName {
    std::string name;
    std::uint64_t owner = 0;
};

struct Judgement {
    DirectoryState state = DirectoryState::clear;
    bool recordWhole = false;
    std::array<FileState, 4> targets{};
    std::array<FileState, 4> temporaries{};
    std::array<FileState, 4> asides{};
    // The file is missing, and old under its aside name: a run puts it back, or completes.
    std::array<bool, 4> setAside{};
    std::array<bool, 4> existedBefore{true, true, true, true};  // as the record says
    std::vector<ForeignName> foreign;    // of another user, or no regular file
    std::vector<std::string> leftovers;  // the record, every temporary and aside file present
    std::string reason;                  // why it is blocked, or why a record that does not
                                         // decode or a changed file is unstarted
    // Without a record: the index, name or latest file (its place in replacedFiles()) whose
    // temporary shows renames cut off, the files out of step.
    std::optional<std::size_t> outOfStep;

    SafeAction safeAction() const;
};

Judgement judge(const Observation& observation);

// Without a record: the first index, name or latest file whose temporary, regular and of a
// user whose temporaries a run makes, stands without the entry temporary, in the order of
// replacedFiles(), or nothing. Only renames cut off leave that: the entry temporary is the
// first a rewrite creates and the last a run removes, and the entry file is renamed first.
// Renames only follow the whole rewrite, so an index or name temporary they leave holds a
// record for each of the `entryRecords` whole records of the entry file, now the new one
// (and what followed the old file's last entry, a partial record say): one with fewer is a
// cut-off rewrite's, never renamed in, whatever else it holds. The latest temporary has no
// such count. A regular aside file of such a user shows the same (a run removes it before the
// record), and a data file may be missing beside it: it is told as the entry file (0), before
// any file is opened.
std::optional<std::size_t> cutOffRenamesShown(
    const std::array<ObservedName, 4>& temporaries, const std::array<ObservedName, 4>& asides,
    std::uint64_t entryRecords, const std::function<bool(const ObservedName&)>& runsOwn);

}  // namespace tlq
