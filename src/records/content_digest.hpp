#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tlq {

// What tells one content of a file from another: its size and the XXH3 128-bit checksum of
// its bytes.
struct Fingerprint {
    std::uint64_t size = 0;
    std::array<std::uint8_t, 16> checksum{};

    bool operator==(const Fingerprint&) const = default;
};

// The checksum in 32 hexadecimal digits, most significant first, the same on every system.
std::string checksumText(const Fingerprint& fingerprint);

// The fingerprint of bytes fed in the order they lie in the file.
class ContentDigest {
  public:
    ContentDigest();
    ~ContentDigest();
    ContentDigest(ContentDigest&&) noexcept;
    ContentDigest& operator=(ContentDigest&&) noexcept;

    void update(std::span<const char> bytes);
    Fingerprint fingerprint() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint64_t size_ = 0;
};

}  // namespace tlq
