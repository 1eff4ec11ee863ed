#pragma once

#include <string_view>

namespace tlq {

// Makes what the system would otherwise answer by ending the process or by asking the user (a
// file-size limit, a closed output, a drive that is not ready) fail the call instead, so that
// the error trap sees it; and has standard output and error take lines as they are written,
// with nothing added to their ends. A closed standard descriptor is reopened on nothing, so
// that no file the run opens takes its place.
void prepareProcess();

// Writes the text on standard output; throws a Failure when it cannot.
void writeStandardOutput(std::string_view text);

// The user the process acts as, as NameStatus::owner names users; 0 on Windows.
std::uint64_t effectiveUser() noexcept;

// Writes one line on standard error, the last place left to say anything; a failure to write
// there cannot be reported anywhere.
void reportOnStandardError(std::string_view line) noexcept;

}  // namespace tlq
