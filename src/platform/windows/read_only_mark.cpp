/*
 * Supplies the Windows wording for the read-only attribute and the attrib command clearing it.
 */
#include "platform/read_only_mark.hpp"

namespace tlq {

std::string readOnlyMark() {
    return "the read-only attribute";
}

std::string howToClearReadOnlyMark(const std::string& name) {
    return "clear its attribute (attrib -r " + name + ")";
}

}  // namespace tlq
