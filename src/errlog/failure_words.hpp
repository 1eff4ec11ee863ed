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

// The line a failed run leaves on standard error once it has cleared the screen: the entry as
// logged, what it means, what to do next, and where to read more.
std::string failureNotice(int failureCode, int stageNumber);

}  // namespace tlq
