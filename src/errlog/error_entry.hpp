#pragma once

#include <string>

namespace tlq {

// "Error", the code's number text, " in line", the stage's number text: nothing else.
std::string formatErrorEntry(int failureCode, int stageNumber);

}  // namespace tlq
