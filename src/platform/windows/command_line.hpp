#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tlq::windows {

// The arguments of a command line after the program's name, split as the C runtime splits
// them, but for one thing: a quote that ends an argument after an odd run of backslashes
// closes it, the last backslash kept, as a folder typed "C:\Temp\sample\" means. The C
// runtime would take that quote for part of the name, which no Windows file name holds.
std::vector<std::wstring> splitCommandLine(std::wstring_view line);

}  // namespace tlq::windows
