// The only closes and unmappings of the POSIX platform: tools/check-rules refuses a raw one
// anywhere else.
#include "platform/posix/owned_descriptor.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/failure_codes.hpp"

namespace tlq::posix {

void OwnedDescriptor::reset() noexcept {
    if (descriptor_ >= 0) {
        const int saved = errno;
        ::close(release());
        errno = saved;
    }
}

void OwnedDescriptor::close() {
    // Never retried: the descriptor is gone even when close reports a failure.
    if (descriptor_ >= 0 && ::close(release()) != 0 && errno != EINTR) {
        throwErrno("close");
    }
}

OwnedMapping::~OwnedMapping() {
    if (bytes_ != nullptr) {
        const int saved = errno;
        ::munmap(release(), length_);  // only read: nothing is lost
        errno = saved;
    }
}

void OwnedMapping::unmap() {
    if (bytes_ != nullptr && ::munmap(release(), length_) != 0) {
        throwErrno("unmap a data file");
    }
}

}  // namespace tlq::posix
