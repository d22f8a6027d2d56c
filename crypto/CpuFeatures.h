// Which implementation of the primitives runs: the portable code, or the
// processor's own instructions (AES-NI for AES, the SHA extensions for
// SHA-1 and SHA-256, AVX2 or else SSSE3 for Argon2's block fill) where it
// has them. The processor is asked once (CPUID); every primitive then picks
// its implementation per call from CryptoActiveFeatures(). The results are
// the same bytes either way.
#pragma once

#include <cstdint>
#include <string>

enum : uint32_t {
    CRYPTO_AESNI = 1u << 0,  // AES-NI (with SSSE3 and SSE4.1)
    CRYPTO_SHANI = 1u << 1,  // SHA extensions (with SSSE3 and SSE4.1)
    CRYPTO_SSSE3 = 1u << 2,  // SSSE3 (with SSE2): Argon2's 128-bit block fill
    CRYPTO_AVX2 = 1u << 3,   // AVX2, its registers saved by the system: Argon2's 256-bit block fill
    CRYPTO_ALL_FEATURES = CRYPTO_AESNI | CRYPTO_SHANI | CRYPTO_SSSE3 | CRYPTO_AVX2,
};

// What the processor offers, read once.
uint32_t CryptoCpuFeatures();
// What the primitives use: the processor's features within the allowed set.
uint32_t CryptoActiveFeatures();
// Allows only the features in mask (all by default); 0 forces the portable
// code everywhere. For tests and benchmarks, which measure both paths on
// one machine; set it while no primitive is running.
void CryptoAllowFeatures(uint32_t mask);
// "portable", or the hardware features in features, e.g. "AES-NI + SHA-NI".
// SSSE3 and AVX2 are named only for what they are used for, Argon2:
// "AES-NI + SHA-NI + Argon2 AVX2 + Argon2 SSSE3".
std::string CryptoFeatureNames(uint32_t features);
