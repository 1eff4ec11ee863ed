#pragma once

#include <cstddef>
#include <utility>

namespace tlq::posix {

// A descriptor the platform opened, closed exactly once whatever throws: by close(), which
// reports a failure, or else when it goes, unchecked, which loses nothing where nothing was
// written through it or a failure already ends what it was for. release() hands it to an
// owner above (the records layer closes it through FileSystem::close). errno is as it was
// after any close but close().
class OwnedDescriptor {
  public:
    OwnedDescriptor() noexcept = default;
    explicit OwnedDescriptor(int descriptor) noexcept
        : descriptor_(descriptor < 0 ? -1 : descriptor) {}
    ~OwnedDescriptor() { reset(); }
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : descriptor_(other.release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            descriptor_ = other.release();
        }
        return *this;
    }

    explicit operator bool() const noexcept { return descriptor_ >= 0; }
    int get() const noexcept { return descriptor_; }
    int release() noexcept { return std::exchange(descriptor_, -1); }
    // Closes it now, unchecked.
    void reset() noexcept;
    // Closes it now; throws the Failure of a close that reports one (a write that failed late).
    void close();

  private:
    int descriptor_ = -1;
};

// A mapping of a file the platform made, unmapped exactly once: by unmap(), which reports a
// failure, or else when it goes. release() hands it to an owner above, which gives it back
// through FileSystem::unmap.
class OwnedMapping {
  public:
    OwnedMapping(void* bytes, std::size_t length) noexcept : bytes_(bytes), length_(length) {}
    ~OwnedMapping();
    OwnedMapping(const OwnedMapping&) = delete;
    OwnedMapping& operator=(const OwnedMapping&) = delete;

    void* release() noexcept { return std::exchange(bytes_, nullptr); }
    void unmap();

  private:
    void* bytes_;
    std::size_t length_;
};

}  // namespace tlq::posix
