/*
 * Splits a Windows command line into arguments in one pass from left to right. splitCommandLine
 * first steps over the program's name, then alternates between skipping blanks and gathering one
 * argument until the line ends. Quotes and backslashes are resolved while gathering.
 */
#include "platform/windows/command_line.hpp"

namespace tlq::windows {

namespace {

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// The program's name: up to the first blank outside quotes, backslashes taken as they are.
std::size_t afterProgramName(std::wstring_view line) {
    bool quoted = false;
    std::size_t i = 0;
    for (; i < line.size() && (quoted || !isBlank(line[i])); ++i) {
        quoted = line[i] == L'"' ? !quoted : quoted;
    }
    return i;
}

}  // namespace

std::vector<std::wstring> splitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> arguments;
    std::size_t i = afterProgramName(line);
    while (true) {
        while (i < line.size() && isBlank(line[i])) {
            ++i;
        }
        if (i == line.size()) {
            return arguments;
        }
        // A nonblank character stands here, so a bare "" still adds an empty argument.
        std::wstring argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !isBlank(line[i]))) {
            if (line[i] == L'"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            if (line[i] != L'\\') {
                argument += line[i++];
                continue;
            }
            std::size_t backslashes = 0;
            for (; i < line.size() && line[i] == L'\\'; ++i) {
                ++backslashes;
            }
            if (i == line.size() || line[i] != L'"') {
                argument.append(backslashes, L'\\');
                continue;
            }
            // Inside quotes, an odd run before a quote that ends the argument still closes it: in
            // "C:\Temp\" the last run is 1, and (1 + 1) / 2 keeps that one backslash.
            const bool endsTheArgument = i + 1 == line.size() || isBlank(line[i + 1]);
            if (backslashes % 2 == 1 && !(quoted && endsTheArgument)) {
                argument.append(backslashes / 2, L'\\');
                argument += L'"';  // an escaped quote, part of the argument
            } else {
                // For an even run the added 1 is lost in the division: four backslashes give two.
                argument.append((backslashes + 1) / 2, L'\\');
                quoted = !quoted;
            }
            ++i;
        }
        arguments.push_back(std::move(argument));
    }
}

}  // namespace tlq::windows
