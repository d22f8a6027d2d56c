// The crypto primitives as the Windows builds compile them: every record of
// our published-vector files (FIPS-197, SP 800-38A, FIPS 180-4, RFC 2202,
// RFC 4231, RFC 7693 and BLAKE2's known answers, RFC 9106's Argon2id vector
// and Go's, with 1 to 8 and 20 lanes, so threads) and the properties that
// need no reference (chunks equal one call, in place equals out of place,
// decryption inverts encryption, RFC 7693's BLAKE2b self-test, Argon2id's
// refusals, its stop, and NoMemory for 4 TiB in the 32-bit build; AES-CBC
// with the HMAC in one call equals the two called apart).
//
// Usage: crypto_selftest.exe <source tree root | tests/vectors folder>
// Under Wine a Linux absolute path works as it is (Z: holds the Linux root).
// Prints one line per failure, then "crypto_selftest: N passed, M failed";
// exits non-zero when M > 0. QN_TEST_SEED repeats a run's random inputs.
// Everything runs once with the portable code and once more with the
// processor's AES-NI / SHA extensions / SSSE3 / AVX2 where it has them
// (the Argon2id records under each of its SSSE3 and AVX2 fills); the output says
// which ran, and that the hardware half was skipped when there is none.
#include <cstdio>
#include <fstream>
#include <string>

#include "crypto/CpuFeatures.h"
#include "tests/crypto/CryptoChecks.h"
#include "tests/crypto/RspFile.h"

namespace {

// The argument may be the vectors folder itself or the source tree's root
// (what the test command passes to every *_selftest.exe).
std::string VectorsFolder(const std::string& arg)
{
    const std::string first = PublishedVectorFiles().front().name;
    if (std::ifstream(JoinPath(arg, first)).good()) return arg;
    return JoinPath(arg, "tests/vectors");
}

// Every check with the implementation that features selects; the failures
// carry its name.
void RunChecks(const std::string& dir, uint64_t seed, uint32_t features, CheckLog* log)
{
    CryptoAllowFeatures(features);
    const std::string name = CryptoFeatureNames(CryptoActiveFeatures());
    CheckLog one;
    if (!dir.empty()) {
        for (const VectorFileSpec& f : PublishedVectorFiles()) {
            const std::string path = JoinPath(dir, f.name);
            const int checked = CheckRspFile(path, f.kind, &one);
            one.Expect(checked == f.records,
                       path + ": " + std::to_string(checked) + " records checked, want " + std::to_string(f.records));
        }
    }
    CheckAesProperties(seed, &one);
    CheckDigestProperties(seed, &one);
    CheckHmacProperties(seed, &one);
    CheckAesCbcHmacProperties(seed, &one);
    CheckBlake2bProperties(seed, &one);
    CheckArgon2Behaviour(&one);
    std::printf("crypto implementation: %s: %d passed, %d failed\n", name.c_str(), one.passed,
                static_cast<int>(one.failures.size()));
    log->passed += one.passed;
    for (const std::string& failure : one.failures) log->failures.push_back(name + ": " + failure);
}

}  // namespace

int main(int argc, char** argv)
{
    CheckLog log;
    const std::string dir = argc < 2 ? std::string() : VectorsFolder(argv[1]);
    if (argc < 2) {
        std::printf("usage: crypto_selftest <source tree root | tests/vectors folder>\n");
        log.Expect(false, "no vectors folder given");
    }
    const uint64_t seed = TestSeed();  // printed

    // The same checks once per implementation this processor has.
    RunChecks(dir, seed, 0, &log);
    const uint32_t hardware = CryptoCpuFeatures();
    if (hardware == 0)
        std::printf("crypto implementation: hardware, SKIPPED: this processor has none of AES-NI, the SHA "
                    "extensions, SSSE3 and AVX2\n");
    else
        RunChecks(dir, seed, hardware, &log);
    CryptoAllowFeatures(~0u);

    for (const std::string& failure : log.failures) std::printf("FAILED: %s\n", failure.c_str());
    std::printf("crypto_selftest: %d passed, %d failed\n", log.passed, static_cast<int>(log.failures.size()));
    return log.failures.empty() ? 0 : 1;
}
