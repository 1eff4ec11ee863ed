#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tlq {

// The code a failure is logged under. Causes that the log does not tell apart share a number,
// each under a name of its own.
enum class FailureCode : int {
    entryCountOutOfRange = 6,
    outOfMemory = 7,
    beyondKeyTable = 9,
    notFound = 53,
    directoryInUse = 55,
    logInUse = 55,  // never logged: the log itself is what another process holds
    systemError = 57,
    fileInTheWay = 58,
    diskFull = 61,
    recordPastEnd = 62,
    outOfStep = 62,  // records no entry owns, or renames cut off: sets mixed
    nameTooLong = 64,
    tooManyOpenFiles = 67,
    permissionDenied = 70,
    unusableFile = 75,   // a directory, a link where none is followed, a FIFO or device, busy
    openElsewhere = 75,  // a file to be replaced is open in another program
    replacementCannotComplete = 75,
    changedWhileRunning = 75,      // another program changed a file to be replaced meanwhile
    openedDuringReplacement = 75,  // and may hold a replaced file: the set is sorted
    notADirectory = 76,
};

struct FailureCodeMeaning {
    FailureCode code;
    std::string_view meaning;  // as the README and the manual give it
    std::string_view inWords;  // as tlqdump explains a log entry
    std::string_view remedy;   // what a person does about it, in every document and in tlqdump
};

// Every code a run can log, in ascending order: the one table of what each means.
inline constexpr std::array<FailureCodeMeaning, 14> failureCodeMeanings{{
    {FailureCode::entryCountOutOfRange, "the entry file holds more than 32767 records",
     "more than 32767 entries",
     "split the data set with the application: a run sorts at most 5001 entries"},
    {FailureCode::outOfMemory, "not enough memory", "not enough memory",
     "close other programs, then run again"},
    {FailureCode::beyondKeyTable, "more than 5001 entries to sort",
     "more than 5001 entries to sort",
     "split the data set with the application: a run sorts at most 5001 entries"},
    {FailureCode::notFound,
     "a file or directory not found; a data or latest name that is a symbolic link to "
     "nothing (a file on a disk that is not mounted, say): mount the disk or remove the "
     "link",
     "a file or folder was not found",
     "check that the run was started in the application's folder and that the disk "
     "holding its files is there (mounted or connected), then run again"},
    {FailureCode::directoryInUse, "another tlqsort is running in this directory",
     "another run was working here",
     "wait for the other run to end, then look again with tlqdump --check"},
    {FailureCode::systemError, "an input/output error, or any other failure of the system",
     "an input/output or other system error",
     "check the disk, or the network connection to the folder, then run again"},
    {FailureCode::fileInTheWay, "a file exists where one was to be created",
     "a file was in the way", "run again; if it fails again, do what tlqdump --check says"},
    {FailureCode::diskFull, "the disk is full, a quota or the file-size limit is reached",
     "the disk is full",
     "free space on the disk (the run has removed what it wrote), then run again"},
    {FailureCode::recordPastEnd,
     "the data files are out of step: a record of the entry, index or name file lies wholly "
     "or partly past the file's end, the index or name file holds more whole records than "
     "the entry file, or temporaries show a replacement cut off after its commit record was "
     "removed (restore the four .TLQ files from a backup taken before the last run); or "
     "another program shortened a data file while the run read it",
     "the data files are out of step",
     "when tlqdump --check finds the data files out of step, restore the four .TLQ files "
     "from one backup taken before the last run; otherwise close the application, then run "
     "again"},
    {FailureCode::nameTooLong, "a file name too long", "a file name is too long",
     "move the folder to a shorter path, then run again"},
    {FailureCode::tooManyOpenFiles, "too many open files", "too many files are open",
     "close other programs, then run again"},
    {FailureCode::permissionDenied,
     "permission denied, a read-only file system, a data or latest file reached through a "
     "symbolic link whose owner does not own the file it reaches (make the link's owner "
     "the file's, or put the file itself in the directory), or (at 881) another user's "
     "file in a shared directory",
     "permission denied",
     "make the folder and its files writable for the user who runs tlqsort (a read-only "
     "file, a read-only disk or share, another user's files); for a data file reached "
     "through a link, put the file itself in the folder; or ask whoever looks after the "
     "folder; then run again"},
    {FailureCode::unusableFile,
     "a file is a directory, a symbolic link where none is followed, a FIFO or device, or "
     "busy, or held by another program under a lease or oplock (close it first); at 881, a file to "
     "be replaced is open in another program (close the "
     "application first), or a replacement cut off that cannot be finished as the "
     "directory stands (tlqdump --check says what to do), or a file that another program "
     "changed while the run worked (run again), or a program opened a data file during the "
     "replacement (the files are sorted; close it and open it again)",
     "an odd file, a file open in another program (close the application first), or a "
     "cut-off run's files that cannot be put in place",
     "close the application and any other program that holds a data file open (a "
     "backup, a virus scanner); when tlqdump --check names a file that is no plain file, "
     "remove or rename it; then run again"},
    {FailureCode::notADirectory, "a path component is not a directory",
     "a part of the path is not a folder", "check the folder's path, then run again"},
}};

// The number the log records.
constexpr int numberOf(FailureCode code) noexcept {
    return static_cast<int>(code);
}

// The code of a failed POSIX call.
FailureCode failureCodeForErrno(int errnoValue) noexcept;

// Whether a failed attribute call means the file system cannot hold the attribute or the run
// may not give it, rather than that something went wrong.
bool isAttributeRefusal(int errnoValue) noexcept;

// Throws the Failure for a system call that failed with errnoValue while doing `operation`.
// errno is taken into a local first wherever the text is built, since building it may change
// errno.
[[noreturn]] void throwSystemFailure(int errnoValue, const std::string& operation);
// As throwSystemFailure, with errno as it stands: the operation is a text that takes nothing to
// build, so that nothing changes errno before it is read.
[[noreturn]] void throwErrno(const char* operation);

}  // namespace tlq
