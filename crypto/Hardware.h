// The hardware implementations behind the primitives' functions. Call one
// only when CryptoActiveFeatures() has its feature: they are built for
// instructions that the baseline processor lacks. Memory operands may have
// any alignment, and each entry realigns its own stack (a 32-bit Windows
// thread may start with a 4-byte aligned one).
#pragma once

#include <cstddef>
#include <cstdint>

// AES-NI (AesNi.cpp). roundKeys is an AesKeyState's: FIPS-197 byte order,
// the decryption keys in equivalent-inverse-cipher form; rounds is 10, 12
// or 14. chain holds the IV or the last ciphertext block and is updated.
// in and out may be the same buffer.
void AesNiCbcEncrypt(const uint8_t roundKeys[][16], int rounds, uint8_t chain[16], const uint8_t* in,
                     uint8_t* out, std::size_t blocks);
void AesNiCbcDecrypt(const uint8_t roundKeys[][16], int rounds, uint8_t chain[16], const uint8_t* in,
                     uint8_t* out, std::size_t blocks);

// AES-NI and the SHA extensions together (AesCbcHmacNi.cpp): CBC over
// `groups` groups of four blocks, each group's AES rounds interleaved with
// the rounds of one 64-byte block of the SHA-1 or SHA-256 compression
// (state h) that HMAC runs over the ciphertext; block i is hashFrom + 64 i.
// roundKeys, rounds, chain, in and out as for AesNiCbcEncrypt/Decrypt.
// Encrypting, the blocks hashed are ciphertext written before their group
// starts: hashFrom <= out - 64 (and in == out works). Decrypting, the
// blocks hashed are the input, each taken before its group's output may
// overwrite it in place: in <= hashFrom < in + 64.
void AesNiCbcEncryptSha1(const uint8_t roundKeys[][16], int rounds, uint8_t chain[16], const uint8_t* in,
                         uint8_t* out, std::size_t groups, uint32_t h[5], const uint8_t* hashFrom);
void AesNiCbcEncryptSha256(const uint8_t roundKeys[][16], int rounds, uint8_t chain[16], const uint8_t* in,
                           uint8_t* out, std::size_t groups, uint32_t h[8], const uint8_t* hashFrom);
void AesNiCbcDecryptSha1(const uint8_t roundKeys[][16], int rounds, uint8_t chain[16], const uint8_t* in,
                         uint8_t* out, std::size_t groups, uint32_t h[5], const uint8_t* hashFrom);
void AesNiCbcDecryptSha256(const uint8_t roundKeys[][16], int rounds, uint8_t chain[16], const uint8_t* in,
                           uint8_t* out, std::size_t groups, uint32_t h[8], const uint8_t* hashFrom);

// The SHA extensions (Sha1Ni.cpp, Sha256Ni.cpp): the compression functions
// over whole 64-byte blocks.
void Sha1CompressNi(uint32_t h[5], const uint8_t* data, uint32_t blocks);
void Sha256CompressNi(uint32_t h[8], const uint8_t* data, uint32_t blocks);

// SHA-256's 64 round constants (FIPS 180-4, 4.2.2), in Sha256.cpp.
extern const uint32_t SHA256_ROUND_CONSTANTS[64];

// The portable compression functions (Sha1.cpp, Sha256.cpp).
void Sha1CompressPortable(uint32_t h[5], const uint8_t* data, uint32_t blocks);
void Sha256CompressPortable(uint32_t h[8], const uint8_t* data, uint32_t blocks);

// Argon2's block fill (Argon2Ssse3.cpp, Argon2Avx2.cpp; the portable one is
// in Argon2.cpp): next = G(prev, ref) (RFC 9106, 3.5), or next ^= G(prev,
// ref) when xorInto (the passes after the first, version 0x13). work is a
// block of scratch space for G's working copy, which is secret: the caller
// wipes it. The four blocks do not overlap; blocks are 128 64-bit words in
// the machine's order, with any alignment.
void Argon2FillBlockSsse3(uint64_t next[128], const uint64_t prev[128], const uint64_t ref[128],
                          uint64_t work[128], bool xorInto);
void Argon2FillBlockAvx2(uint64_t next[128], const uint64_t prev[128], const uint64_t ref[128],
                         uint64_t work[128], bool xorInto);

#if defined(__i386__) || defined(__x86_64__)
#define QN_HAVE_X86_CRYPTO 1
// The instructions each hardware implementation is built for.
#define QN_AES_ISA "sse2,ssse3,sse4.1,aes"
#define QN_SHA_ISA "sse2,ssse3,sse4.1,sha"
#define QN_AES_SHA_ISA "sse2,ssse3,sse4.1,aes,sha"
#define QN_SSSE3_ISA "sse2,ssse3"
#define QN_AVX2_ISA "sse2,ssse3,avx,avx2"
// An entry built for extra instructions; realigns the stack on entry.
#define QN_HW_ENTRY(isa) __attribute__((target(isa), force_align_arg_pointer))
#define QN_HW_INLINE(isa) __attribute__((target(isa), always_inline)) inline
#else
#define QN_HAVE_X86_CRYPTO 0
#endif
