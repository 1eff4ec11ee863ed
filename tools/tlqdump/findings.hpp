/*
 * Appends weighted findings to an inspection in call order, and joins file names into a phrase for
 * their texts.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tlqdump/inspection.hpp"

namespace tlq::dump {

inline void person(Inspection& result, std::string text, std::string action = {}) {
    result.findings.push_back({Weight::personFirst, std::move(text), std::move(action)});
}

inline void note(Inspection& result, std::string text) {
    result.findings.push_back({Weight::note, std::move(text)});
}

// "a", "a and b", "a, b and c".
inline std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Testing i == 0 first keeps " and " off a lone name; of three, i = 1 gets ", " and i = 2
        // " and ".
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return text;
}

}  // namespace tlq::dump
