/*
 * Hashes bytes under a 128-bit key: the key seeds four words, the input is mixed in eight bytes at
 * a time, and a closing block carries the tail and the length. The keyless overload passes one key
 * per process to the keyed one, so its values hold only within one run.
 */
#include "support/sip_hash.h"

#include <QRandomGenerator>

#include <cstring>

namespace support {

namespace {

constexpr uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;

    void round()
    {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    // One compression round per 8-byte word.
    void absorb(uint64_t m)
    {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Reads exactly 8 bytes, at any alignment, and gives the same word on every byte order: 01 02 and
// six zeros give 0x0201.
uint64_t littleEndianWord(const unsigned char* p)
{
    uint64_t m = 0;
    for (int i = 7; i >= 0; --i)
        m = (m << 8) | p[i];
    return m;
}

} // namespace

uint64_t sipHash13(const void* bytes, size_t size, SipKey key)
{
    SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
               key.k1 ^ 0x7465646279746573ULL};
    const auto* p = static_cast<const unsigned char*>(bytes);
    const size_t whole = size - size % 8;
    for (size_t i = 0; i < whole; i += 8)
        s.absorb(littleEndianWord(p + i));
    // The closing block is mixed in even when no bytes remain. For size 11, bytes 8 to 10 fill
    // last[0..2] and last[7] holds 11; the tail is at most 7 bytes, so it never reaches the length
    // byte, which keeps size modulo 256.
    unsigned char last[8] = {};
    std::memcpy(last, p + whole, size % 8);
    last[7] = static_cast<unsigned char>(size);
    s.absorb(littleEndianWord(last));
    // Finalisation: three rounds.
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t sipHash13(const void* bytes, size_t size)
{
    static const SipKey key = [] {
        QRandomGenerator* random = QRandomGenerator::system();
        return SipKey{random->generate64(), random->generate64()};
    }();
    return sipHash13(bytes, size, key);
}

} // namespace support
