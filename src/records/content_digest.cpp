#include "records/content_digest.hpp"

// Compiled into this file alone, so that no other needs the library at build or run time.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tlq {

struct ContentDigest::State {
    XXH3_state_t xxh3;
};

ContentDigest::ContentDigest() : state_(std::make_unique<State>()) {
    XXH3_128bits_reset(&state_->xxh3);  // fails only without a state
}

ContentDigest::~ContentDigest() = default;
ContentDigest::ContentDigest(ContentDigest&&) noexcept = default;
ContentDigest& ContentDigest::operator=(ContentDigest&&) noexcept = default;

void ContentDigest::update(std::span<const char> bytes) {
    XXH3_128bits_update(&state_->xxh3, bytes.data(), bytes.size());
    size_ += bytes.size();
}

Fingerprint ContentDigest::fingerprint() const {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->xxh3));
    Fingerprint result;
    result.size = size_;
    for (std::size_t i = 0; i < result.checksum.size(); ++i) {
        result.checksum[i] = canonical.digest[i];
    }
    return result;
}

std::string checksumText(const Fingerprint& fingerprint) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : fingerprint.checksum) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

}  // namespace tlq
