// Which implementation of the crypto primitives a test or benchmark program
// runs: QN_CRYPTO_PORTABLE=1 forces the portable code; otherwise the
// processor's instructions are used where it has them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/CpuFeatures.h"

namespace qn::test {

inline bool PortableRequested()
{
    const char* v = std::getenv("QN_CRYPTO_PORTABLE");
    return v && std::strcmp(v, "1") == 0;
}

// Applies the environment's choice; true when the hardware half was asked
// for and this processor has none of it.
inline bool UseImplementationFromEnvironment()
{
    const bool portable = PortableRequested();
    CryptoAllowFeatures(portable ? 0u : ~0u);
    return !portable && CryptoCpuFeatures() == 0;
}

// The line that says which implementation runs, or that the hardware half
// is skipped.
inline std::string ImplementationLine(bool hardwareMissing)
{
    if (hardwareMissing)
        return "crypto implementation: hardware, SKIPPED: this processor has none of AES-NI, the SHA extensions, "
               "SSSE3 and AVX2";
    const uint32_t active = CryptoActiveFeatures();
    std::string line = "crypto implementation: " + CryptoFeatureNames(active);
    const uint32_t missing = CRYPTO_ALL_FEATURES & ~CryptoCpuFeatures();
    if (active != 0 && missing != 0)
        line += " (this processor lacks " + CryptoFeatureNames(missing) + "; that part stays portable)";
    return line;
}

}  // namespace qn::test
