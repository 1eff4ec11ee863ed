#pragma once

// XXH3's streaming update built for processors with AVX2, defined in content_digest_avx2.cpp.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tlq {

XXH_errorcode xxh3UpdateWithAvx2(XXH3_state_t* state, const void* bytes, size_t size);

}  // namespace tlq
