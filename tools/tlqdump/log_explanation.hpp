#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tlq::dump {

struct LogEntry {
    int code;
    int stage;
};

// A log entry's code and stage; nothing for an entry not of the program's form.
std::optional<LogEntry> parseLogEntry(std::string_view entry);

// A log entry in words: what failed and at which step, such as "the disk is full, while
// rewriting the files"; empty for an entry not of the program's form.
std::string explainLogEntry(std::string_view entry);

// What a person does after the failure, as every document says it.
std::string remedyFor(const LogEntry& entry);

}  // namespace tlq::dump
