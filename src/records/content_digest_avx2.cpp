// Compiled with AVX2 enabled, and only for processors that have it: XXH3 then takes 32 bytes
// of input an instruction, twice what the SSE2 build every x86-64 processor runs takes. The
// file includes no C++ header: an inline C++ function compiled here for AVX2 could be the one
// copy the linker keeps for the whole program, and stop it on a processor without AVX2.
#include "records/xxh3_avx2.hpp"

namespace tlq {

XXH_errorcode xxh3UpdateWithAvx2(XXH3_state_t* state, const void* bytes, size_t size) {
    return XXH3_128bits_update(state, bytes, size);
}

}  // namespace tlq
