#include "crypto/CpuFeatures.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

#if defined(__i386__) || defined(__x86_64__)
// The register state that the system saves on a task switch (XCR0); read
// only where CPUID says that the instruction exists and the system has
// enabled it (OSXSAVE).
uint64_t SavedRegisterState()
{
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}
#endif

uint32_t ReadCpu()
{
    uint32_t features = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    const bool sse2 = (d & bit_SSE2) != 0;
    const bool ssse3 = sse2 && (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    // AVX registers are usable only when the system saves them: XCR0 has
    // both the SSE (bit 1) and the upper-AVX (bit 2) state.
    const bool avx = ssse3 && (c & bit_OSXSAVE) && (c & bit_AVX) && (SavedRegisterState() & 6) == 6;
    if (!ssse3) return 0;
    features |= CRYPTO_SSSE3;
    if (sse41 && (c & bit_AES)) features |= CRYPTO_AESNI;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        if (sse41 && (b & bit_SHA)) features |= CRYPTO_SHANI;
        if (avx && (b & bit_AVX2)) features |= CRYPTO_AVX2;
    }
#endif
    return features;
}

std::atomic<uint32_t> g_allowed{~0u};

}  // namespace

uint32_t CryptoCpuFeatures()
{
    static const uint32_t features = ReadCpu();
    return features;
}

uint32_t CryptoActiveFeatures()
{
    return CryptoCpuFeatures() & g_allowed.load(std::memory_order_relaxed);
}

void CryptoAllowFeatures(uint32_t mask)
{
    g_allowed.store(mask, std::memory_order_relaxed);
}

std::string CryptoFeatureNames(uint32_t features)
{
    static const struct { uint32_t feature; const char* name; } kNames[] = {
        {CRYPTO_AESNI, "AES-NI"},
        {CRYPTO_SHANI, "SHA-NI"},
        {CRYPTO_AVX2, "Argon2 AVX2"},
        {CRYPTO_SSSE3, "Argon2 SSSE3"},
    };
    std::string names;
    for (const auto& n : kNames) {
        if (!(features & n.feature)) continue;
        if (!names.empty()) names += " + ";
        names += n.name;
    }
    return names.empty() ? "portable" : names;
}
