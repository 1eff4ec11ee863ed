#include "tlqdump/log_explanation.hpp"

#include <regex>

#include "errlog/stages.hpp"
#include "platform/failure_codes.hpp"

namespace tlq::dump {

namespace {

std::string_view causeOf(int code) {
    for (const FailureCodeMeaning& row : failureCodeMeanings) {
        if (numberOf(row.code) == code) {
            return row.inWords;
        }
    }
    return "a failure of the system";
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

std::string explainLogEntry(std::string_view entry) {
    static const std::regex form("Error ([0-9]{1,7}) in line ([0-9]{1,4}) *");
    std::match_results<std::string_view::const_iterator> parts;
    if (!std::regex_match(entry.begin(), entry.end(), parts, form)) {
        return "";
    }
    return std::string(causeOf(std::stoi(parts[1].str()))) + ", " +
           std::string(stepOf(std::stoi(parts[2].str())));
}

}  // namespace tlq::dump
