#include "platform/read_only_mark.hpp"

namespace tlq {

std::string readOnlyMark() {
    return "the immutable or append-only flag";
}

std::string howToClearReadOnlyMark(const std::string& name) {
    // Only root may clear either flag.
    return "clear its flags as root (chattr -i -a " + name + ")";
}

}  // namespace tlq
