#pragma once

#include <cstdint>
#include <utility>

namespace tlq::windows {

// A handle the platform opened (a file, a directory, a mapping), closed exactly once whatever
// throws: by close(), which reports a failure, or else when it goes, unchecked, which loses
// nothing where nothing was written through it or a failure already ends what it was for.
// Holds nothing where the call that opened it failed (INVALID_HANDLE_VALUE or null). release()
// hands it to an owner above (the records layer closes it through FileSystem::close). The last
// error is as it was after any close but close().
class OwnedHandle {
  public:
    OwnedHandle() noexcept = default;
    explicit OwnedHandle(void* handle) noexcept : handle_(isHandle(handle) ? handle : nullptr) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }

    explicit operator bool() const noexcept { return handle_ != nullptr; }
    void* get() const noexcept { return handle_; }
    void* release() noexcept { return std::exchange(handle_, nullptr); }
    // Closes it now, unchecked.
    void reset() noexcept;
    // Closes it now; throws the Failure of a close that reports one.
    void close();

  private:
    static bool isHandle(void* handle) noexcept {
        return handle != nullptr &&
               handle != reinterpret_cast<void*>(std::intptr_t{-1});  // INVALID_HANDLE_VALUE
    }

    void* handle_ = nullptr;
};

// A view of a file mapping the platform made, unmapped exactly once: by unmap(), which reports
// a failure, or else when it goes. release() hands it to an owner above, which gives it back
// through FileSystem::unmap.
class OwnedView {
  public:
    explicit OwnedView(const void* bytes) noexcept : bytes_(bytes) {}
    ~OwnedView();
    OwnedView(const OwnedView&) = delete;
    OwnedView& operator=(const OwnedView&) = delete;

    const void* release() noexcept { return std::exchange(bytes_, nullptr); }
    void unmap();

  private:
    const void* bytes_;
};

}  // namespace tlq::windows
