// A descriptor of the platform is closed exactly once, whatever throws, and its close leaves
// errno as it was for the failure that follows.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include <gtest/gtest.h>

#include "platform/failure.hpp"
#include "platform/posix/owned_descriptor.hpp"

namespace tlq {
namespace {

bool isOpen(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) != -1;
}

int openNothing() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(OwnedDescriptorTest, IsClosedWhenSomethingThrowsAfterTheOpen) {
    const int descriptor = openNothing();
    ASSERT_GE(descriptor, 0);
    try {
        const posix::OwnedDescriptor owned(descriptor);
        throw std::bad_alloc();  // as a failed allocation right after the open
    } catch (const std::bad_alloc&) {
    }
    EXPECT_FALSE(isOpen(descriptor));
}

TEST(OwnedDescriptorTest, IsClosedOnceByItsMoveAndKeptOpenWhenHandedOver) {
    const int descriptor = openNothing();
    ASSERT_GE(descriptor, 0);
    posix::OwnedDescriptor first(descriptor);
    {
        const posix::OwnedDescriptor second = std::move(first);
        EXPECT_FALSE(first);
        EXPECT_TRUE(isOpen(descriptor));
    }
    EXPECT_FALSE(isOpen(descriptor));

    posix::OwnedDescriptor handed(openNothing());
    const int kept = handed.release();
    handed.reset();
    EXPECT_TRUE(isOpen(kept));
    posix::OwnedDescriptor(kept).close();
    EXPECT_FALSE(isOpen(kept));
}

TEST(OwnedDescriptorTest, LeavesErrnoAsItWas) {
    {
        const posix::OwnedDescriptor owned(openNothing());
        errno = ENOSPC;
    }
    EXPECT_EQ(errno, ENOSPC);
}

// A close that fails is reported once; the descriptor is not closed again.
TEST(OwnedDescriptorTest, ACloseThatFailsThrowsTheFailure) {
    const int descriptor = openNothing();
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::close(descriptor), 0);
    posix::OwnedDescriptor closedElsewhere(descriptor);
    EXPECT_THROW(closedElsewhere.close(), Failure);
    EXPECT_FALSE(closedElsewhere);
}

}  // namespace
}  // namespace tlq
