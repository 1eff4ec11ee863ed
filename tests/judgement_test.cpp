// The judgement of a replacement cut off, given what was observed and nothing else: every pair
// of a file's state and its temporary's, for each of the four files, beside the other three
// with nothing renamed or everything renamed. Each row's outcome is worked out here from the
// table of directory states in replacement.hpp (and of file states in judgement.hpp), not taken
// from the code; the end-to-end grid in directory_state_test.cpp makes the same states on disk.

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/content_digest.hpp"
#include "replacement/commit_record.hpp"
#include "replacement/judgement.hpp"
#include "support/file_names.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::uint64_t runUser = 1000;
constexpr std::uint64_t anotherUser = 2000;

Fingerprint fingerprintOf(const std::string& bytes) {
    ContentDigest digest;
    digest.update(bytes);
    return digest.fingerprint();
}

Fingerprint oldContents(std::size_t file) {
    return fingerprintOf("old " + std::to_string(file));
}
Fingerprint newContents(std::size_t file) {
    return fingerprintOf("new " + std::to_string(file));
}
Fingerprint editedContents(std::size_t file) {
    return fingerprintOf("edited " + std::to_string(file));
}

ObservedName regularFile(const Fingerprint& contents, std::uint64_t owner = runUser) {
    return {true, true, owner, contents, contents.size};
}
ObservedName noRegularFile(std::uint64_t owner = runUser) {
    return {true, false, owner, std::nullopt};
}

// The four files: old beside their new temporaries (no rename made), or new with their
// temporaries gone (every rename made).
enum class Files { unrenamed, renamed };

// A record of the four files, every one there before, beside each file and temporary: as
// `files` says, until put() says otherwise.
struct Scene {
    CommitRecord record;
    Observation observation;

    explicit Scene(Files files) {
        observation.record = regularFile(fingerprintOf("record"));
        observation.runUser = runUser;
        for (std::size_t i = 0; i < 4; ++i) {
            if (files == Files::renamed) {
                put(i, FileState::fresh, FileState::missing);
            } else {
                put(i, FileState::old, FileState::fresh);
            }
        }
    }

    // The file and its temporary in the states named, as the tables give them.
    void put(std::size_t i, FileState file, FileState temporary) {
        record.files[i] = {oldContents(i), newContents(i)};
        ObservedName& target = observation.targets[i];
        switch (file) {
            case FileState::old:
                target = regularFile(oldContents(i));
                break;
            case FileState::fresh:
                target = regularFile(newContents(i));
                break;
            case FileState::alike:  // the replacement left it as it was
                record.files[i] = {newContents(i), newContents(i)};
                target = regularFile(newContents(i));
                break;
            case FileState::changed:
                target = regularFile(editedContents(i));
                break;
            case FileState::missing:
                target = {};
                break;
        }
        ObservedName& observedTemporary = observation.temporaries[i];
        observedTemporary = temporary == FileState::fresh     ? regularFile(newContents(i))
                            : temporary == FileState::changed ? regularFile(editedContents(i))
                                                              : ObservedName{};
    }

    Judgement judged() {
        observation.recordBytes = encodeCommitRecord(record);
        return judge(observation);
    }
};

// Which data files tlqdump --check says to restore from a backup.
enum class Restore { none, thisOne, theOthers, allFour };

struct PairCase {
    FileState file;
    FileState temporary;
    Files others;
    DirectoryState state;
    SafeAction::Kind action;
    Restore restore = Restore::none;
};

// For the trace, in the order of FileState.
const char* const stateWords[] = {"old", "new", "alike", "changed", "missing"};

std::string describe(FileState state) {
    return stateWords[static_cast<std::size_t>(state)];
}

using enum FileState;
using State = DirectoryState;
using Kind = SafeAction::Kind;

// With the other three unrenamed, every file old is unstarted, whatever the temporaries; so is
// all four temporaries as the record gives them with no file new (a changed file is then the
// application's edit) and none missing (a file gone is no edit, and its temporary the only copy
// left); a new file beside old files with new temporaries is underway;
// anything else is blocked, and only this file is not old. With the other three renamed, every
// file new (alike is) or this one old beside its new temporary is underway; anything else is
// blocked: no temporary left and no file old or missing means every rename was made, and only
// the record is to go; otherwise restore the files that are not old.
const PairCase pairCases[] = {
    {old, fresh, Files::unrenamed, State::unstarted, Kind::runAgain},
    {old, changed, Files::unrenamed, State::unstarted, Kind::runAgain},
    {old, missing, Files::unrenamed, State::unstarted, Kind::runAgain},
    {fresh, fresh, Files::unrenamed, State::underway, Kind::runAgain},
    {fresh, changed, Files::unrenamed, State::underway, Kind::runAgain},
    {fresh, missing, Files::unrenamed, State::underway, Kind::runAgain},
    {alike, fresh, Files::unrenamed, State::unstarted, Kind::runAgain},
    {alike, changed, Files::unrenamed, State::unstarted, Kind::runAgain},
    {alike, missing, Files::unrenamed, State::unstarted, Kind::runAgain},
    {changed, fresh, Files::unrenamed, State::unstarted, Kind::runAgain},
    {changed, changed, Files::unrenamed, State::blocked, Kind::restoreFromBackup, Restore::thisOne},
    {changed, missing, Files::unrenamed, State::blocked, Kind::restoreFromBackup, Restore::thisOne},
    // Gone where it was before: no edit of the application's to keep, and its temporary the
    // only copy left.
    {missing, fresh, Files::unrenamed, State::blocked, Kind::restoreFromBackup, Restore::thisOne},
    {missing, changed, Files::unrenamed, State::blocked, Kind::restoreFromBackup, Restore::thisOne},
    {missing, missing, Files::unrenamed, State::blocked, Kind::restoreFromBackup, Restore::thisOne},

    {old, fresh, Files::renamed, State::underway, Kind::runAgain},
    {old, changed, Files::renamed, State::blocked, Kind::restoreFromBackup, Restore::theOthers},
    {old, missing, Files::renamed, State::blocked, Kind::restoreFromBackup, Restore::theOthers},
    {fresh, fresh, Files::renamed, State::underway, Kind::runAgain},
    {fresh, changed, Files::renamed, State::underway, Kind::runAgain},
    {fresh, missing, Files::renamed, State::underway, Kind::runAgain},
    {alike, fresh, Files::renamed, State::underway, Kind::runAgain},
    {alike, changed, Files::renamed, State::underway, Kind::runAgain},
    {alike, missing, Files::renamed, State::underway, Kind::runAgain},
    {changed, fresh, Files::renamed, State::blocked, Kind::restoreFromBackup, Restore::allFour},
    {changed, changed, Files::renamed, State::blocked, Kind::restoreFromBackup, Restore::allFour},
    {changed, missing, Files::renamed, State::blocked, Kind::removeRecord},
    {missing, fresh, Files::renamed, State::blocked, Kind::restoreFromBackup, Restore::allFour},
    {missing, changed, Files::renamed, State::blocked, Kind::restoreFromBackup, Restore::allFour},
    {missing, missing, Files::renamed, State::blocked, Kind::restoreFromBackup, Restore::allFour},
};

std::vector<std::string> restored(Restore restore, std::size_t file) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 4; ++i) {
        const bool named = restore == Restore::allFour ||
                           (restore == Restore::thisOne && i == file) ||
                           (restore == Restore::theOthers && i != file);
        if (named) {
            names.emplace_back(replacedNames[i]);
        }
    }
    return names;
}

TEST(JudgementTest, EveryPairOfFileAndTemporaryStatesForEachFile) {
    for (const PairCase& row : pairCases) {
        for (std::size_t file = 0; file < 4; ++file) {
            SCOPED_TRACE(std::string(replacedNames[file]) + " " + describe(row.file) + ", " +
                         temporaryNames[file] + " " + describe(row.temporary) + ", the others " +
                         (row.others == Files::renamed ? "renamed" : "unrenamed"));
            Scene scene(row.others);
            scene.put(file, row.file, row.temporary);
            const Judgement judgement = scene.judged();

            EXPECT_EQ(judgement.state, row.state);
            EXPECT_TRUE(judgement.recordWhole);
            EXPECT_EQ(judgement.targets[file], row.file);
            EXPECT_EQ(judgement.temporaries[file], row.temporary);
            EXPECT_THAT(judgement.foreign, IsEmpty());
            const SafeAction action = judgement.safeAction();
            EXPECT_EQ(action.kind, row.action);
            if (row.action == Kind::restoreFromBackup) {
                EXPECT_THAT(action.names, ElementsAreArray(restored(row.restore, file)));
                EXPECT_THAT(action.thenRemove, IsEmpty());
            }
            if (row.action == Kind::removeRecord) {
                EXPECT_THAT(action.names, ElementsAreArray({commitRecordName}));
            }
        }
    }
}

// The rows of the file state table that no pair above reaches.
TEST(JudgementTest, FileStatesFromWhatWasObserved) {
    const RecordedFile wasThere{oldContents(0), newContents(0)};
    const RecordedFile wasNotThere{std::nullopt, newContents(0)};
    EXPECT_EQ(targetState({}, wasNotThere), old);
    EXPECT_EQ(targetState(regularFile(newContents(0)), wasNotThere), fresh);
    EXPECT_EQ(targetState(regularFile(oldContents(0)), wasNotThere), changed);
    EXPECT_EQ(targetState({}, wasThere), missing);
    EXPECT_EQ(targetState(noRegularFile(), wasThere), changed);
    EXPECT_EQ(temporaryState(noRegularFile(), wasThere), changed);
    EXPECT_EQ(temporaryState(regularFile(oldContents(0)), wasThere), changed);
    EXPECT_TRUE(isOld(alike) && isNew(alike));
    EXPECT_TRUE(isOld(old) && !isNew(old));
    EXPECT_TRUE(!isOld(fresh) && isNew(fresh));
    for (const FileState neither : {changed, missing}) {
        EXPECT_FALSE(isOld(neither) || isNew(neither));
    }
}

// A latest list the record says was not there before: absent, it is old; present and not new,
// it is restored by being removed.
TEST(JudgementTest, LatestListThatWasNotThereBefore) {
    {
        Scene scene(Files::unrenamed);
        scene.put(3, missing, fresh);
        scene.record.files[3].before = std::nullopt;
        const Judgement judgement = scene.judged();
        EXPECT_EQ(judgement.targets[3], old);
        EXPECT_EQ(judgement.state, State::unstarted);
        EXPECT_FALSE(judgement.existedBefore[3]);
    }
    {
        Scene scene(Files::renamed);
        scene.put(3, changed, fresh);
        scene.record.files[3].before = std::nullopt;
        const Judgement judgement = scene.judged();
        EXPECT_EQ(judgement.state, State::blocked);
        const SafeAction action = judgement.safeAction();
        EXPECT_EQ(action.kind, Kind::restoreFromBackup);
        EXPECT_THAT(action.names, ElementsAreArray({"TAMBERL.TLQ", "INDEX.TLQ", "NAME.TLQ"}));
        EXPECT_THAT(action.thenRemove, ElementsAreArray({latestName}));
    }
}

// A record that does not decode says nothing of any file: only all four temporaries beside it
// show that no rename was made.
TEST(JudgementTest, RecordThatDoesNotDecode) {
    struct Case {
        const char* what;
        std::optional<std::size_t> temporaryGone;  // missing
        std::optional<std::size_t> temporaryOdd;   // no regular file
        State state;
    };
    const Case cases[] = {
        {"all four temporaries", std::nullopt, std::nullopt, State::unstarted},
        {"the name temporary missing", 2, std::nullopt, State::blocked},
        {"the entry temporary no regular file", std::nullopt, 0, State::blocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene(Files::unrenamed);
        if (c.temporaryGone) {
            scene.observation.temporaries[*c.temporaryGone] = {};
        }
        if (c.temporaryOdd) {
            scene.observation.temporaries[*c.temporaryOdd] = noRegularFile();
        }
        scene.observation.recordBytes = encodeCommitRecord(scene.record).substr(1);
        const Judgement judgement = judge(scene.observation);
        EXPECT_FALSE(judgement.recordWhole);
        EXPECT_EQ(judgement.state, c.state);
        const SafeAction action = judgement.safeAction();
        if (c.state == State::unstarted) {
            EXPECT_EQ(action.kind, Kind::runAgain);
            continue;
        }
        // All four from the backup, then nothing of the run.
        EXPECT_EQ(action.kind, Kind::restoreFromBackup);
        EXPECT_THAT(action.names, ElementsAreArray(replacedNames));
        std::vector<std::string> leftovers{commitRecordName};
        for (std::size_t i = 0; i < 4; ++i) {
            if (c.temporaryGone != i) {
                leftovers.emplace_back(temporaryNames[i]);
            }
        }
        EXPECT_THAT(action.thenRemove, ElementsAreArray(leftovers));
    }
}

// A record or temporary can be a run's only when it is the run's user's or that of a data
// file's owner; anything else no run wrote. A record that is no regular file is not read.
TEST(JudgementTest, WhoMayOwnARunsFiles) {
    struct Case {
        const char* what;
        bool recordForeign;
        bool recordIrregular;
        std::optional<std::size_t> foreignTemporary;
        bool anotherUserOwnsTheNameFile;
        Files others;
        std::vector<std::string> foreign;
        SafeAction::Kind action;
        std::vector<std::string> thenRemove = {};  // restoreFromBackup, after all four
    };
    const std::vector<std::string> everythingOfTheRun{commitRecordName, "TAMBERL.TMP", "INDEX.TMP",
                                                      "NAME.TMP", "LATEST.TMP"};
    const Case cases[] = {
        {"the record another user's",
         true,
         false,
         std::nullopt,
         false,
         Files::unrenamed,
         {commitRecordName},
         Kind::remove},
        {"the record no regular file",
         false,
         true,
         std::nullopt,
         false,
         Files::unrenamed,
         {commitRecordName},
         Kind::restoreFromBackup,
         everythingOfTheRun},
        {"the index temporary another user's",
         false,
         false,
         1,
         false,
         Files::unrenamed,
         {"INDEX.TMP"},
         Kind::remove},
        {"the index temporary another user's, every rename made",
         false,
         false,
         1,
         false,
         Files::renamed,
         {"INDEX.TMP"},
         Kind::restoreFromBackup,
         {"INDEX.TMP"}},
        {"the record and a temporary of the name file's owner",
         true,
         false,
         1,
         true,
         Files::unrenamed,
         {},
         Kind::runAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene(c.others);
        if (c.recordForeign) {
            scene.observation.record.owner = anotherUser;
        }
        if (c.foreignTemporary) {
            ObservedName& temporary = scene.observation.temporaries[*c.foreignTemporary];
            temporary = regularFile(fingerprintOf("another's"), anotherUser);
        }
        if (c.anotherUserOwnsTheNameFile) {
            scene.observation.targets[2].owner = anotherUser;
        }
        scene.observation.recordBytes = encodeCommitRecord(scene.record);
        if (c.recordIrregular) {
            scene.observation.record = noRegularFile();
            scene.observation.recordBytes.clear();
        }
        const Judgement judgement = judge(scene.observation);
        std::vector<std::string> foreign;
        for (const ForeignName& name : judgement.foreign) {
            foreign.push_back(name.name);
        }
        EXPECT_THAT(foreign, ElementsAreArray(c.foreign));
        EXPECT_EQ(judgement.state, c.foreign.empty() ? State::unstarted : State::blocked);
        const SafeAction action = judgement.safeAction();
        EXPECT_EQ(action.kind, c.action);
        if (c.action == Kind::remove) {
            EXPECT_THAT(action.names, ElementsAreArray(c.foreign));
        }
        if (c.action == Kind::restoreFromBackup) {
            // No file old, or nothing known of any: all four from the backup, then what no run
            // wrote, or everything of the run.
            EXPECT_THAT(action.names, ElementsAreArray(replacedNames));
            EXPECT_THAT(action.thenRemove, ElementsAreArray(c.thenRemove));
        }
    }
}

// Where renames cannot replace a held file, each old file goes aside (.OLQ) just before its
// rename and stays until every rename is on disk: a file missing beside its old file aside is
// old, an old file aside beside its file is what a rename made leaves, and anything else under
// the aside name stands in the way. Worked out from the table of aside states in judgement.hpp.
TEST(JudgementTest, OldFilesSetAside) {
    enum class Aside { old, edited, foreign, irregular };
    struct Case {
        const char* what;
        FileState file;
        FileState temporary;
        Files others;
        Aside aside;
        State state;
        Kind action;
        std::vector<std::string> names = {};       // to restore, or to remove with the record
        std::vector<std::string> thenRemove = {};  // restoreFromBackup
    };
    const Case cases[] = {
        {"set aside before any rename", missing, fresh, Files::unrenamed, Aside::old,
         State::unstarted, Kind::runAgain},
        {"set aside after the others were renamed", missing, fresh, Files::renamed, Aside::old,
         State::underway, Kind::runAgain},
        {"renamed, its old file still aside", fresh, missing, Files::renamed, Aside::old,
         State::underway, Kind::runAgain},
        {"renamed first, its old file still aside", fresh, missing, Files::unrenamed, Aside::old,
         State::underway, Kind::runAgain},
        // A program made the file in the moment it was free: the old file is aside, not under
        // its name, so the temporaries are no longer the only thing to remove.
        {"made anew beside its old file aside, no rename made",
         changed,
         fresh,
         Files::unrenamed,
         Aside::old,
         State::blocked,
         Kind::restoreFromBackup,
         {"this"}},
        {"missing beside an aside file that is not the old one",
         missing,
         fresh,
         Files::unrenamed,
         Aside::edited,
         State::blocked,
         Kind::restoreFromBackup,
         {"this"},
         {"aside"}},
        {"renamed, beside an aside file that is not the old one",
         fresh,
         missing,
         Files::renamed,
         Aside::edited,
         State::blocked,
         Kind::removeRecord,
         {commitRecordName, "aside"}},
        {"missing beside another user's copy of the old file",
         missing,
         fresh,
         Files::unrenamed,
         Aside::foreign,
         State::blocked,
         Kind::restoreFromBackup,
         {"this"},
         {"aside"}},
        {"missing beside a directory under the aside name",
         missing,
         fresh,
         Files::unrenamed,
         Aside::irregular,
         State::blocked,
         Kind::restoreFromBackup,
         {"this"},
         {"aside"}},
    };
    for (const Case& c : cases) {
        for (std::size_t file = 0; file < 4; ++file) {
            SCOPED_TRACE(std::string(c.what) + ": " + replacedNames[file]);
            Scene scene(c.others);
            scene.put(file, c.file, c.temporary);
            ObservedName& aside = scene.observation.asides[file];
            aside = c.aside == Aside::old       ? regularFile(oldContents(file))
                    : c.aside == Aside::edited  ? regularFile(editedContents(file))
                    : c.aside == Aside::foreign ? regularFile(oldContents(file), anotherUser)
                                                : noRegularFile();
            const Judgement judgement = scene.judged();
            EXPECT_EQ(judgement.state, c.state);
            const bool setAside = c.file == missing && c.aside == Aside::old;
            EXPECT_EQ(judgement.setAside[file], setAside);
            EXPECT_EQ(judgement.targets[file], setAside ? old : c.file);
            EXPECT_THAT(judgement.leftovers, ::testing::Contains(asideNames[file]));
            const SafeAction action = judgement.safeAction();
            EXPECT_EQ(action.kind, c.action);
            const auto named = [&](const std::vector<std::string>& names) {
                std::vector<std::string> actual;
                for (const std::string& name : names) {
                    actual.push_back(name == "this"    ? replacedNames[file]
                                     : name == "aside" ? asideNames[file]
                                                       : name);
                }
                return actual;
            };
            if (c.action != Kind::runAgain) {
                EXPECT_THAT(action.names, ElementsAreArray(named(c.names)));
                EXPECT_THAT(action.thenRemove, ElementsAreArray(named(c.thenRemove)));
            }
        }
    }
}

// A record that does not decode beside an old file aside: a rename had begun, so which files
// were renamed in cannot be told, even with all four temporaries there.
TEST(JudgementTest, RecordThatDoesNotDecodeBesideAnOldFileAside) {
    Scene scene(Files::unrenamed);
    scene.observation.asides[0] = regularFile(oldContents(0));
    scene.observation.targets[0] = {};
    scene.observation.recordBytes = encodeCommitRecord(scene.record).substr(1);
    const Judgement judgement = judge(scene.observation);
    EXPECT_EQ(judgement.state, State::blocked);
    const SafeAction action = judgement.safeAction();
    EXPECT_EQ(action.kind, Kind::restoreFromBackup);
    EXPECT_THAT(action.names, ElementsAreArray(replacedNames));
    EXPECT_THAT(action.thenRemove, ElementsAreArray({commitRecordName, "TAMBERL.TMP", "INDEX.TMP",
                                                     "NAME.TMP", "LATEST.TMP", "TAMBERL.OLQ"}));
}

// No record, the four files old, no temporary.
Observation withoutARecord() {
    Observation observation;
    observation.runUser = runUser;
    for (std::size_t i = 0; i < 4; ++i) {
        observation.targets[i] = regularFile(oldContents(i));
    }
    return observation;
}

// Without a record, an index, name or latest temporary of the run's beside no entry temporary
// shows renames cut off (the entry file is renamed first); nothing else does.
TEST(JudgementTest, RenamesCutOffWithoutARecord) {
    struct Case {
        const char* what;
        std::vector<std::size_t> temporaries;
        std::optional<std::size_t> foreignTemporary;
        std::optional<std::size_t> irregularTemporary;
        std::optional<std::size_t> outOfStep;
        std::optional<std::size_t> aside = std::nullopt;  // the old file of that one aside
        std::uint64_t asideOwner = runUser;
        bool asideRegular = true;
    };
    const Case cases[] = {
        {"no temporary", {}, std::nullopt, std::nullopt, std::nullopt},
        {"the index temporary alone", {1}, std::nullopt, std::nullopt, 1},
        {"the name and latest temporaries", {2, 3}, std::nullopt, std::nullopt, 2},
        {"the latest temporary alone", {3}, std::nullopt, std::nullopt, 3},
        {"the entry temporary beside the others",
         {0, 1, 2, 3},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"the index temporary another user's", {1}, 1, std::nullopt, std::nullopt},
        {"the index temporary another user's, the name one the run's", {1, 2}, 1, std::nullopt, 2},
        {"the index temporary no regular file", {1}, std::nullopt, 1, std::nullopt},
        // Told as the entry file, before a missing one would be created.
        {"an old file aside", {}, std::nullopt, std::nullopt, 0, 2},
        {"an old file aside beside every temporary",
         {0, 1, 2, 3},
         std::nullopt,
         std::nullopt,
         0,
         3},
        {"another user's file under an aside name",
         {},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         1,
         anotherUser},
        {"a directory under an aside name",
         {},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         1,
         runUser,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Observation observation = withoutARecord();
        for (const std::size_t i : c.temporaries) {
            observation.temporaries[i] = regularFile(newContents(i));
        }
        if (c.foreignTemporary) {
            observation.temporaries[*c.foreignTemporary].owner = anotherUser;
        }
        if (c.irregularTemporary) {
            observation.temporaries[*c.irregularTemporary] = noRegularFile();
        }
        if (c.aside) {
            observation.asides[*c.aside] = c.asideRegular
                                               ? regularFile(oldContents(*c.aside), c.asideOwner)
                                               : noRegularFile(c.asideOwner);
        }
        const Judgement judgement = judge(observation);
        EXPECT_EQ(judgement.state, State::clear);
        EXPECT_EQ(judgement.outOfStep, c.outOfStep);
        EXPECT_EQ(judgement.safeAction().kind, Kind::none);
    }
}

// Renames follow the whole rewrite: an index or name temporary they leave holds a record for
// each whole record of the entry file, now the new one, and whatever followed the old file's
// last entry. One with fewer is a cut-off rewrite's. The latest temporary has no such count.
TEST(JudgementTest, RenamesCutOffWithoutARecordLeaveWholeTemporaries) {
    struct Case {
        const char* what;
        std::uint64_t entryBytes;  // of the entry file, 1042 a record
        std::array<std::optional<std::uint64_t>, 4> temporaryBytes;  // present ones
        std::optional<std::size_t> outOfStep;
    };
    constexpr std::uint64_t entries = 50 * 1042;
    const Case cases[] = {
        {"a partial index temporary alone", entries, {std::nullopt, 45 * 11}, std::nullopt},
        {"a partial name temporary alone",
         entries,
         {std::nullopt, std::nullopt, 45 * 64},
         std::nullopt},
        {"a name temporary a byte short",
         entries,
         {std::nullopt, std::nullopt, 50 * 64 - 1},
         std::nullopt},
        {"a whole index temporary alone", entries, {std::nullopt, 50 * 11}, 1},
        {"a whole name temporary alone", entries, {std::nullopt, std::nullopt, 50 * 64}, 2},
        // What followed the last entry of the old files follows the rewritten records.
        {"a whole name temporary with a partial record after it",
         entries,
         {std::nullopt, std::nullopt, 50 * 64 + 30},
         2},
        {"a whole index temporary beside an entry file ending in a partial record",
         entries + 500,
         {std::nullopt, 50 * 11},
         1},
        {"a partial index temporary beside a whole name temporary",
         entries,
         {std::nullopt, 45 * 11, 50 * 64},
         2},
        {"a partial name temporary and the latest temporary",
         entries,
         {std::nullopt, std::nullopt, 45 * 64, 10 * 40},
         3},
        {"the entry temporary beside whole ones",
         entries,
         {45 * 1042, 50 * 11, 50 * 64, 10 * 40},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Observation observation = withoutARecord();
        observation.targets[0].size = c.entryBytes;
        for (std::size_t i = 0; i < 4; ++i) {
            if (c.temporaryBytes[i]) {
                observation.temporaries[i] = regularFile(newContents(i));
                observation.temporaries[i].size = *c.temporaryBytes[i];
            }
        }
        const Judgement judgement = judge(observation);
        EXPECT_EQ(judgement.state, State::clear);
        EXPECT_EQ(judgement.outOfStep, c.outOfStep);
        EXPECT_EQ(judgement.safeAction().kind, Kind::none);
    }
}

}  // namespace
}  // namespace tlq
