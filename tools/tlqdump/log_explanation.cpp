#include "tlqdump/log_explanation.hpp"

#include <regex>

#include "errlog/stages.hpp"
#include "platform/failure_codes.hpp"

namespace tlq::dump {

namespace {

const FailureCodeMeaning* meaningOf(int code) {
    for (const FailureCodeMeaning& row : failureCodeMeanings) {
        if (numberOf(row.code) == code) {
            return &row;
        }
    }
    return nullptr;
}

std::string_view stepOf(int stage) {
    for (const StageMeaning& row : stageMeanings) {
        if (static_cast<int>(row.stage) == stage) {
            return row.inWords;
        }
    }
    return "at an unknown step";
}

}  // namespace

std::optional<LogEntry> parseLogEntry(std::string_view entry) {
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
    const FailureCodeMeaning* const meaning = meaningOf(parsed->code);
    return std::string(meaning != nullptr ? meaning->inWords : "a failure of the system") + ", " +
           std::string(stepOf(parsed->stage));
}

std::string remedyFor(const LogEntry& entry) {
    const FailureCodeMeaning* const meaning = meaningOf(entry.code);
    std::string remedy(meaning != nullptr ? meaning->remedy
                                          : meaningOf(numberOf(FailureCode::systemError))->remedy);
    if (entry.stage == static_cast<int>(Stage::replace)) {
        remedy += "; ";
        remedy += adviceAfterAFailureAt881;
    }
    return remedy;
}

}  // namespace tlq::dump
