/*
 * Composes the lines a failed run leaves on standard error: failure logged, not logged, or logged
 * but not cleaned up. Each repeats the entry through formatErrorEntry, so it matches the log's
 * wording, then takes meaning and remedy from the shared tables. All end with the same pointer to
 * tlqdump.
 */
#include "errlog/failure_words.hpp"

#include "errlog/error_entry.hpp"
#include "records/record_formats.hpp"

namespace tlq {

namespace {

// What the code means at that stage and what to do, from the one table: "the disk is full,
// while rewriting the files; free space on the disk ..., then run again".
std::string meaningAndRemedy(int failureCode, int stageNumber) {
    return explainFailure(failureCode, stageNumber) + "; " + remedyOf(failureCode);
}

// Brings its own separator and full stop, so it has to come last.
const std::string seeTheCheck = "; \"tlqdump --check\" says more.";

}  // namespace

std::string failureNotice(int failureCode, int stageNumber) {
    // No separator stands before the stage's advice: it brings its own, and is empty except at
    // 881.
    return "tlqsort: " + formatErrorEntry(failureCode, stageNumber) + " (logged in " +
           errorLogFile().name + "): " + meaningAndRemedy(failureCode, stageNumber) +
           adviceAtTheStage(stageNumber) + seeTheCheck;
}

std::string unloggedFailureNotice(int failureCode, int stageNumber, FailureCode logFailure,
                                  const std::string& why) {
    const std::string& log = errorLogFile().name;
    // If the log failed with the same code, the remedy just given is not repeated.
    return "tlqsort: failed while handling \"" + formatErrorEntry(failureCode, stageNumber) +
           "\": " + why + "; so " + log +
           " does not hold it: " + meaningAndRemedy(failureCode, stageNumber) + "; " +
           (numberOf(logFailure) == failureCode
                ? "do the same for " + log + " itself"
                : "for " + log + " itself: " + remedyOf(numberOf(logFailure))) +
           adviceAtTheStage(stageNumber) + seeTheCheck;
}

std::string uncleanedFailureNotice(int failureCode, int stageNumber, FailureCode cleanUpFailure,
                                   const std::string& why) {
    // The bracketed remedy is for the clean-up's code, not the run's. The 881 advice, which warns
    // against deleting *.TMP files by hand, is not added here.
    return "tlqsort: logged \"" + formatErrorEntry(failureCode, stageNumber) + "\" in " +
           errorLogFile().name + ", then failed to clean up: " + why + ": " +
           meaningAndRemedy(failureCode, stageNumber) +
           "; but first remove the temporaries named, which this run wrote and never renamed "
           "in (" +
           remedyOf(numberOf(cleanUpFailure)) + ")" + seeTheCheck;
}

}  // namespace tlq
