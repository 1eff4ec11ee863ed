#include "tlqdump/log_explanation.hpp"

#include <map>
#include <regex>

namespace tlq::dump {

namespace {

const std::map<int, const char*>& causes() {
    static const std::map<int, const char*> table{
        {6, "more than 32767 entries"},
        {7, "not enough memory"},
        {9, "more than 5001 entries to sort"},
        {53, "a file or directory was not found"},
        {55, "another run was working here"},
        {57, "an input/output or other system error"},
        {58, "a file was in the way"},
        {61, "the disk is full"},
        {62, "a data file is shorter than the entry file"},
        {64, "a file name is too long"},
        {67, "too many files are open"},
        {70, "permission denied"},
        {75,
         "an odd file, a file open in another program (close the application first), or a "
         "replacement that cannot be completed"},
        {76, "a path is not a directory"},
    };
    return table;
}

const std::map<int, const char*>& steps() {
    static const std::map<int, const char*> table{
        {0, "while starting"},
        {850, "while opening TAMBERL.TLQ"},
        {851, "while opening INDEX.TLQ"},
        {852, "while opening NAME.TLQ"},
        {860, "while loading the names"},
        {880, "while rewriting the files"},
        {881, "while replacing the files"},
        {890, "while finishing"},
    };
    return table;
}

}  // namespace

std::string explainLogEntry(std::string_view entry) {
    static const std::regex form("Error ([0-9]{1,7}) in line ([0-9]{1,4}) *");
    std::match_results<std::string_view::const_iterator> parts;
    if (!std::regex_match(entry.begin(), entry.end(), parts, form)) {
        return "";
    }
    const auto cause = causes().find(std::stoi(parts[1].str()));
    const auto step = steps().find(std::stoi(parts[2].str()));
    return std::string(cause == causes().end() ? "a failure of the system" : cause->second) + ", " +
           (step == steps().end() ? "at an unknown step" : step->second);
}

}  // namespace tlq::dump
