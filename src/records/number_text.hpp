#pragma once

#include <string>

namespace tlq {

// A whole number as the application writes it: a sign position (a space unless negative), then
// the digits without leading zeros; zero is " 0".
std::string numberText(long long value);

}  // namespace tlq
