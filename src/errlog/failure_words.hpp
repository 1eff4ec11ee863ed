#pragma once

#include <string>

#include "errlog/stages.hpp"
#include "platform/failure_codes.hpp"

namespace tlq {

// The row of the one table of failure codes for the number a log entry names, or null.
inline const FailureCodeMeaning* failureCodeMeaning(int failureCode) {
    for (const FailureCodeMeaning& row : failureCodeMeanings) {
        if (numberOf(row.code) == failureCode) {
            return &row;
        }
    }
    return nullptr;
}

// A logged failure in words, from the one table of codes and the one of stages: what failed,
// then at which step, such as "the disk is full, while rewriting the files".
inline std::string explainFailure(int failureCode, int stageNumber) {
    const FailureCodeMeaning* const code = failureCodeMeaning(failureCode);
    std::string words(code != nullptr ? code->inWords : "a failure of the system");
    for (const StageMeaning& row : stageMeanings) {
        if (static_cast<int>(row.stage) == stageNumber) {
            return words + ", " + std::string(row.inWords);
        }
    }
    return words + ", at an unknown step";
}

// What to do about the code, from the one table; a code not in it is a failure of the system.
inline std::string remedyOf(int failureCode) {
    const FailureCodeMeaning* const code = failureCodeMeaning(failureCode);
    return std::string(
        (code != nullptr ? code : failureCodeMeaning(numberOf(FailureCode::systemError)))->remedy);
}

// What every text adds after a failure at the replacement (881), whatever the code, where the
// record and the temporaries may hold the only copy of the new files; nothing elsewhere.
inline std::string adviceAtTheStage(int stageNumber) {
    return stageNumber == static_cast<int>(Stage::replace)
               ? "; " + std::string(adviceAfterAFailureAt881)
               : std::string();
}

// What a person does after the failure, as every document says it.
inline std::string remedyFor(int failureCode, int stageNumber) {
    return remedyOf(failureCode) + adviceAtTheStage(stageNumber);
}

// The line a failed run leaves on standard error once it has cleared the screen: the entry as
// logged, what it means, what to do next (with the advice at 881), and where to read more.
std::string failureNotice(int failureCode, int stageNumber);

// The line of a run whose failure could not be logged: the entry it would have written and why
// the log could not take it, what the entry means and what to do, and what to do about the log.
std::string unloggedFailureNotice(int failureCode, int stageNumber, FailureCode logFailure,
                                  const std::string& why);

// The line of a run that logged its failure and then could not delete its own temporaries:
// the entry, every temporary left and why, what the entry means and what to do.
std::string uncleanedFailureNotice(int failureCode, int stageNumber, FailureCode cleanUpFailure,
                                   const std::string& why);

}  // namespace tlq
