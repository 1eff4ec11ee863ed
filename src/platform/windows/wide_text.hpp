#pragma once

#include <string>

namespace tlq::windows {

// UTF-8, as the program keeps names, to the UTF-16 of the system's wide calls; throws the
// Failure for text that is not UTF-8.
std::wstring widened(const std::string& text);

// The system's UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string narrowed(const std::wstring& text);

}  // namespace tlq::windows
