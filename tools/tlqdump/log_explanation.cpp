/*
 * Reads a log entry into its two numbers with one strict pattern, and hands them to the shared
 * failure wording for an explanation or a remedy.
 */
#include "tlqdump/log_explanation.hpp"

#include <regex>

#include "errlog/failure_words.hpp"

namespace tlq::dump {

std::optional<LogEntry> parseLogEntry(std::string_view entry) {
    // The digit limits keep std::stoi in range, 9999999 being the largest code. Only spaces may
    // follow the stage.
    static const std::regex form("Error ([0-9]{1,7}) in line ([0-9]{1,4}) *");
    std::match_results<std::string_view::const_iterator> parts;
    if (!std::regex_match(entry.begin(), entry.end(), parts, form)) {
        return std::nullopt;
    }
    return LogEntry{std::stoi(parts[1].str()), std::stoi(parts[2].str())};
}

std::string explainLogEntry(std::string_view entry) {
    const std::optional<LogEntry> parsed = parseLogEntry(entry);
    if (!parsed) {
        return "";
    }
    return explainFailure(parsed->code, parsed->stage);
}

std::string remedyFor(const LogEntry& entry) {
    // Without the qualifier the lookup would stop at this function, which takes no two numbers.
    return tlq::remedyFor(entry.code, entry.stage);
}

}  // namespace tlq::dump
