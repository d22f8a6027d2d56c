#include "crypto/CpuFeatures.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

uint32_t ReadCpu()
{
    uint32_t features = 0;
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    if (!ssse3 || !sse41) return 0;
    if (c & bit_AES) features |= CRYPTO_AESNI;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        if (b & bit_SHA) features |= CRYPTO_SHANI;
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
    std::string names;
    if (features & CRYPTO_AESNI) names = "AES-NI";
    if (features & CRYPTO_SHANI) names += names.empty() ? "SHA-NI" : " + SHA-NI";
    return names.empty() ? "portable" : names;
}
