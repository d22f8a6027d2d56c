// Which implementation of the primitives runs: the portable code, or the
// processor's own instructions (AES-NI for AES, the SHA extensions for
// SHA-1 and SHA-256) where it has them. The processor is asked once
// (CPUID); every primitive then picks its implementation per call from
// CryptoActiveFeatures(). The results are the same bytes either way.
#pragma once

#include <cstdint>
#include <string>

enum : uint32_t {
    CRYPTO_AESNI = 1u << 0,  // AES-NI (with SSSE3 and SSE4.1)
    CRYPTO_SHANI = 1u << 1,  // SHA extensions (with SSSE3 and SSE4.1)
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
std::string CryptoFeatureNames(uint32_t features);
