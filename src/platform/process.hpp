#pragma once

#include <string_view>

namespace tlq {

// Makes what the system would otherwise answer by ending the process or by asking the user (a
// file-size limit, a closed output, a drive that is not ready) fail the call instead, so that
// the error trap sees it; and has standard output and error take lines as they are written,
// with nothing added to their ends. A closed standard descriptor is reopened on nothing, so
// that no file the run opens takes its place.
void prepareProcess();

// Writes the UTF-8 text on standard output; throws a Failure when it cannot. On Windows a
// console is given it as UTF-16, which shows every character whatever the console's code
// page; a file or a pipe gets the UTF-8 bytes.
void writeStandardOutput(std::string_view text);

// As writeStandardOutput, but false instead of a Failure when the reader of a pipe has gone
// (`tlqdump | head`): no one is left to read the rest, nor to be told.
bool writeStandardOutputWhileRead(std::string_view text);

// Whether standard output is a terminal (on Windows, a console), where a person reads it.
bool standardOutputIsTerminal() noexcept;

// The user the process acts as, as NameStatus::owner names users; 0 on Windows.
std::uint64_t effectiveUser() noexcept;

// Writes one line on standard error, the last place left to say anything; a failure to write
// there cannot be reported anywhere.
void reportOnStandardError(std::string_view line) noexcept;

}  // namespace tlq
