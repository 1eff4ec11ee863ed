#pragma once

// How the data files are replaced, and what a run makes of a replacement it finds unfinished.
//
// A replacement writes the four temporaries and the commit record (TLQSORT.JNL: each file's
// size and checksum before and after), flushes them and the directory, renames the temporaries
// over their files in the order of replacedFiles(), the entry file first, flushes the directory
// once more and removes the record. The record, not the order of the renames, tells the next
// run what happened: it judges each file and temporary by its contents (judgement.hpp gives
// each one's state). Only without a record does the order tell anything (see below). The
// directory is in one of four states:
//
// state      the directory holds                    a run                      tlqdump --check
// ---------  -------------------------------------  -------------------------  ---------------
// clear      no record; temporaries, if any, are a  rewrites as usual, and     nothing to do
//            cut-off rewrite's (the entry           removes them first
//            temporary among them, or an index or
//            name one short of records), never
//            renamed in
// unstarted  a record and every file old; a record  removes the record and     run again
//            beside all four temporaries as it      the temporaries, then
//            gives them, no file new or missing     goes on
//            and none made beside its old file
//            aside, whatever else the files hold
//            now; or a record that does not decode
//            beside all four temporaries (every
//            rename takes one away)
// underway   a record, and each file new, or old    renames those temporaries  run again
//            beside its new temporary               in, removes the record,
//                                                   goes on
// blocked    a record and anything else: a file     fails with 75 at 881 and   restore the files
//            changed since the run, a temporary     changes nothing            that are not old
//            lost or changed, a record that does                               from a backup
//            not decode beside fewer than four                                 taken before the
//            temporaries, a record or a temporary                              run (all four when
//            of a user who is neither the run's                                the record does
//            nor an owner of a data file, a                                    not decode), then
//            record that is no regular file                                    remove what is
//                                                                              not the run's; or
//                                                                              remove what no run
//                                                                              wrote when every
//                                                                              file is old; or,
//                                                                              every rename made
//                                                                              (no temporary
//                                                                              left, no file old
//                                                                              and not new, none
//                                                                              missing), the
//                                                                              record
//
// Without a record, a regular index or name temporary without the entry temporary, holding a
// record for each whole record of the entry file, is what renames cut off leave once a person
// removed their record: the entry file is renamed first, its temporary is the first a rewrite
// creates and the last a run removes, and the renames follow the whole rewrite. One holding
// fewer records is a cut-off rewrite's, which the next rewrite removes. The data files are then
// out of step, as they are when the index or name file holds more whole records than the entry
// file: a run fails with 62 at that file's opening and changes nothing; tlqdump --check says to
// restore the four files from a backup taken before the last run and remove the temporaries.
//
// Where a rename cannot replace a file that is open (Windows without POSIX renames: FAT, exFAT,
// network shares, Wine), each old file goes aside under its .OLQ name just before its rename,
// held all the while, and the old files aside are removed once the renames are on disk, before
// the record (the run's own through the hold, which still has them); a name that is there again
// once removed (a program moved the file away and back, or made one) keeps the record (75). A file
// missing beside its old file aside counts as old: unstarted, a run puts it back under its name
// first; underway, it renames the temporary in. An aside file beside its file is what a rename made
// leaves, and goes when the replacement is completed. An aside file that is not the old file
// blocks; without a record, a run's aside file shows the files out of step, as above (told at the
// index file's opening).
//
// A file the replacement leaves as it was (a latest list with nothing to renumber, say) is old
// and new alike: it counts as old, and as new, wherever either is asked for above, and so never
// stands in the way of a state.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure_codes.hpp"
#include "platform/file_system.hpp"
#include "records/content_digest.hpp"
#include "records/open_files.hpp"
#include "replacement/judgement.hpp"
#include "replacement/replaced_files.hpp"

namespace tlq {

// A temporary that no record claims and that a rewrite refuses to remove, so that every run
// with work to do fails before it writes anything: a name that holds no regular file (75), a
// file of a user whose temporaries no run makes (70), or a file with the read-only attribute
// (Windows) or the immutable or append-only flag (Linux) (70): without a record nothing proves
// it a run's, and the mark may be a person's "do not change". (A record that gives a temporary's
// contents proves it the run's own, and the run then renames it in or removes it whatever its
// read-only attribute.)
struct RefusedTemporary {
    enum class Cause { notRegular, foreign, readOnly };
    std::string name;
    Cause cause = Cause::notRegular;
    std::uint64_t owner = 0;

    FailureCode code() const noexcept {
        return cause == Cause::notRegular ? FailureCode::unusableFile
                                          : FailureCode::permissionDenied;
    }
};

// Every temporary present that a rewrite refuses, in the order of replacedFiles(), judged as
// the run judges them before it rewrites.
std::vector<RefusedTemporary> refusedTemporaries(FileSystem& fileSystem);

// What is under the temporaries' and the aside names now, by kind, owner and size alone.
struct LeftUnderRunNames {
    std::array<ObservedName, 4> temporaries;
    std::array<ObservedName, 4> asides;
};
LeftUnderRunNames lookUnderRunNames(FileSystem& fileSystem);

// Without a record: cutOffRenamesShown() of what was left under the run's names, as a run
// judges it when it finds no record, beside an entry file of `entryRecords` whole records; the
// file system tells who owns the data files.
std::optional<std::size_t> renamesCutOffWithoutARecord(FileSystem& fileSystem,
                                                       const LeftUnderRunNames& left,
                                                       std::uint64_t entryRecords);

// Reads the record and every file and temporary of the replacement through the file system.
Observation observeDirectory(FileSystem& fileSystem);

// The size and checksum of a file's contents (through a link), read once from start to end in
// large blocks, or nothing when the name is absent; the bytes go to `contents` when given.
std::optional<Fingerprint> fingerprintOf(FileSystem& fileSystem, const std::string& name,
                                         std::string* contents = nullptr);

// A name as the run reads it, and the one way tlqdump reads one too: a data or latest file
// through a link, by the file system's rules on links (a link to nothing, a link whose owner
// does not own the file it reaches: each throws); any other name only when it is itself a
// regular file. The bytes read go to `contents` when given.
ObservedName observeName(FileSystem& fileSystem, const std::string& name, bool isDataFile,
                         std::string* contents = nullptr);
// The same of a file open for reading, which stays open.
Fingerprint fingerprintOfOpen(FileSystem& fileSystem, Descriptor file,
                              std::string* contents = nullptr);

// The four files before the replacement, in the order of replacedFiles(): the data files' as
// their mappings gave them, the latest file's as its renumbering read it.
using FilesBefore = std::array<std::optional<Fingerprint>, 4>;

// aRunMayOwn() of the four files in the directory now, for the user looking.
bool ownedByARun(FileSystem& fileSystem, std::uint64_t owner);

// A run's part in replacing the data files.
class Replacement {
  public:
    Replacement(FileSystem& fileSystem, const OpenFiles& files)
        : fileSystem_(fileSystem), files_(files) {}
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // First of all: judges what an earlier run left and completes it (underway), undoes it
    // (unstarted) or fails with 75 changing nothing (blocked).
    void settleEarlierRun();

    // Right after a data file is opened, before anything is read: fails with 62 when the files
    // are out of step, the index or name file holding more whole records than the entry file
    // holds records, a partial last one counted (a partial record is kept, never out of step),
    // or its temporary showing renames cut off.
    void refuseOutOfStep(const RecordFileFormat& dataFile, std::uint64_t records,
                         RecordFile& entries);
    // The part of refuseOutOfStep that needs no file open: the temporaries or the old files set
    // aside show renames cut off, beside an entry file of `entryRecords` whole records. Before
    // the entry file is opened (it may be missing beside its old one aside) the count is 0:
    // only an old file aside can then show them. For the latest list, asked only where the
    // data files need no rewrite.
    void refuseRenamesCutOff(const RecordFileFormat& file, std::uint64_t entryRecords);

    // Before the rewrite: refuses a temporary's name that holds anything but a regular file,
    // or a file of a user whose temporaries no run makes (not ours to touch), then removes the
    // regular ones a cut-off run left, so that every temporary is created anew and nothing already
    // there is ever written through.
    void clearLeftoverTemporaries();

    // With the temporaries written and still open: writes the commit record, flushes and
    // closes every file, flushes the directory, renames the temporaries in and removes the
    // record once the renames are on disk.
    void replace(OpenFiles& files, const FilesBefore& before);

    // After a failure, with every file closed: removes what this run created unless the renames
    // began; then the record tells the next run.
    void cleanUpAfterFailure();

  private:
    // The one place where temporaries are renamed over their files, for a replacement and for
    // the completion of one alike: checks every rename first, then renames in the given order
    // and flushes the directory after the last. Fails, renaming nothing, when a file changed
    // since it was noted or a program began to open one of them; returns whether a program
    // began to open one during the renames, and so may hold a replaced file.
    bool renameIn(const std::vector<const ReplacedFile*>& files, const FilesBefore& expected);
    // Once the replacement is over: fails with 75 when a program opened a data file during the
    // renames, so that the person knows it may hold a file that is no longer the data.
    static void refuseIfOpenedDuringTheRenames(bool opened);
    // Unstarted: puts each old file set aside back under its name, then removes the others.
    void putBackSetAside(const Judgement& judgement);
    // After its rename failed: the old file set aside goes back under its name, if it can, so
    // that a failure at the first rename leaves the set as it was.
    void putBack(const ReplacedFile& file);
    // Removes the old files set aside (asides_) and flushes the directory.
    void removeAsides();
    void removeRegularTemporaries();
    // Removes each temporary for which `removable` holds, the entry temporary last.
    void removeTemporaries(const std::function<bool(const ReplacedFile&)>& removable);
    // Removes the record and flushes the directory, so that a crash or a power cut cannot bring
    // back a record of a replacement that is over.
    void removeRecord();

    FileSystem& fileSystem_;
    const OpenFiles& files_;
    bool renaming_ = false;                   // a rename was tried: from now on the record decides
    std::vector<const std::string*> asides_;  // old files aside, to remove after the renames
    // Looked at once a run (refuseRenamesCutOff).
    std::optional<LeftUnderRunNames> leftUnderRunNames_;
};

}  // namespace tlq
