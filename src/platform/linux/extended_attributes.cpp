#include "platform/linux/extended_attributes.hpp"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/attribute_call.hpp"

namespace tlq::linux_os {

namespace {

using posix::checkAttributeCall;
using posix::checkAttributeError;

constexpr const char* accessListAttribute = "system.posix_acl_access";

// The names of a file's extended attributes, or none where the file system keeps none.
std::vector<std::string> extendedAttributeNames(Descriptor model) {
    std::vector<char> list;
    for (;;) {
        const ssize_t size = ::flistxattr(model, nullptr, 0);
        if (size < 0) {
            checkAttributeCall(-1, "list extended attributes");
            return {};
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::flistxattr(model, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {  // ERANGE: the list grew in between; ask again
            checkAttributeCall(-1, "list extended attributes");
            return {};
        }
    }
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        names.emplace_back(list.data() + at);
        at += names.back().size() + 1;
    }
    return names;
}

}  // namespace

void copyExtendedAttributes(Descriptor file, Descriptor model) {
    // The access control list is one of them, so it travels with the rest. One that the new
    // file took from the directory's default list goes when the model has none: the new file
    // is open to exactly whom the old one was.
    const std::vector<std::string> names = extendedAttributeNames(model);
    if (std::find(names.begin(), names.end(), accessListAttribute) == names.end() &&
        ::fremovexattr(file, accessListAttribute) != 0 && errno != ENODATA) {
        checkAttributeCall(-1, "remove the access control list");
    }
    for (const std::string& name : names) {
        std::vector<char> value;
        ssize_t got;
        do {
            got = ::fgetxattr(model, name.c_str(), nullptr, 0);
            if (got < 0) {
                break;
            }
            value.resize(static_cast<std::size_t>(got));
            got = ::fgetxattr(model, name.c_str(), value.data(), value.size());
        } while (got < 0 && errno == ERANGE);
        if (got < 0) {
            const int error = errno;
            if (error != ENODATA) {  // ENODATA: removed in the meantime
                checkAttributeError(error, "read extended attribute " + name);
            }
            continue;
        }
        if (::fsetxattr(file, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
            const int error = errno;
            checkAttributeError(error, "set extended attribute " + name);
        }
    }
}

}  // namespace tlq::linux_os
