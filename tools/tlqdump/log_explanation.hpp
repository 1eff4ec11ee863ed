#pragma once

#include <string>
#include <string_view>

namespace tlq::dump {

// A log entry in words: what failed and at which step, such as "the disk is full, while
// rewriting the files"; empty for an entry not of the program's form.
std::string explainLogEntry(std::string_view entry);

}  // namespace tlq::dump
