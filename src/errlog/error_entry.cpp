/*
 * Builds the log entry's text; any space before a number comes from numberText.
 */
#include "errlog/error_entry.hpp"

#include "records/number_text.hpp"

namespace tlq {

std::string formatErrorEntry(int failureCode, int stageNumber) {
    return "Error" + numberText(failureCode) + " in line" + numberText(stageNumber);
}

}  // namespace tlq
