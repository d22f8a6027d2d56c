// Little-endian integers in byte arrays: the one set of helpers for the
// primitives (BLAKE2b, Argon2), the strong file version's header and the
// settings file.
#pragma once

#include <cstdint>

// The first `bytes` bytes at p (1 to 8), least significant first.
inline uint64_t LoadLe(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline void StoreLe(uint8_t* p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t LoadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(LoadLe(p, 4));
}

inline uint64_t LoadLe64(const uint8_t* p)
{
    return LoadLe(p, 8);
}

inline void StoreLe32(uint8_t* p, uint32_t v)
{
    StoreLe(p, v, 4);
}
