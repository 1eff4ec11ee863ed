#include "errlog/failure_words.hpp"

#include "errlog/error_entry.hpp"
#include "records/record_formats.hpp"

namespace tlq {

std::string failureNotice(int failureCode, int stageNumber) {
    const FailureCodeMeaning* const code = failureCodeMeaning(failureCode);
    return "tlqsort: " + formatErrorEntry(failureCode, stageNumber) + " (logged in " +
           errorLogFile().name + "): " + explainFailure(failureCode, stageNumber) + "; " +
           (code != nullptr ? std::string(code->remedy) + "; " : std::string()) +
           "\"tlqdump --check\" says more.";
}

}  // namespace tlq
