#pragma once
// SipHash-1-3: a keyed 64-bit hash of bytes, for hash indexes over keys that come from
// outside (JSON object keys). Without its 128-bit key, inputs that collide cannot be found
// offline, so such an index stays linear whatever keys it is given.
//   sipHash13(bytes, size, key)   the hash under a given key (tests check known vectors)
//   sipHash13(bytes, size)        the hash under this process's key, drawn once from the
//                                 system's random source on first use
#include <cstddef>
#include <cstdint>

namespace support {

struct SipKey {
    uint64_t k0 = 0, k1 = 0;
};

uint64_t sipHash13(const void* bytes, size_t size, SipKey key);
uint64_t sipHash13(const void* bytes, size_t size);

} // namespace support
