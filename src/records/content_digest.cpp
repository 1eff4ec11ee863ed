#include "records/content_digest.hpp"

// xxHash is compiled into this file and content_digest_avx2.cpp alone, so that no other needs
// the library at build or run time.
#include "records/xxh3_avx2.hpp"

namespace tlq {

namespace {

using Update = XXH_errorcode (*)(XXH3_state_t*, const void*, size_t);

// The AVX2 build where the processor and the system support it, otherwise the build for every
// x86-64 processor. Both give the same checksum.
Update chosenUpdate() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) {
        return xxh3UpdateWithAvx2;
    }
#endif
    return XXH3_128bits_update;
}

}  // namespace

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
    static const Update update = chosenUpdate();
    update(&state_->xxh3, bytes.data(), bytes.size());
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
