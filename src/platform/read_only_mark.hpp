#pragma once

#include <string>

namespace tlq {

// NameStatus::readOnly as a person reads it on this system: what the mark is called, and what
// to do to clear it from the named file.
std::string readOnlyMark();
std::string howToClearReadOnlyMark(const std::string& name);

}  // namespace tlq
