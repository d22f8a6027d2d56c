// The crypto primitives as the Windows builds compile them: every record of
// our published-vector files (FIPS-197, SP 800-38A, FIPS 180-4, RFC 2202)
// and the properties that need no reference (chunks equal one call, in
// place equals out of place, decryption inverts encryption).
//
// Usage: crypto_selftest.exe <source tree root | tests/vectors folder>
// Under Wine a Linux absolute path works as it is (Z: holds the Linux root).
// Prints one line per failure, then "crypto_selftest: N passed, M failed";
// exits non-zero when M > 0. QN_TEST_SEED repeats a run's random inputs.
#include <cstdio>
#include <fstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv)
{
    CheckLog log;
    if (argc < 2) {
        std::printf("usage: crypto_selftest <source tree root | tests/vectors folder>\n");
        log.Expect(false, "no vectors folder given");
    } else {
        const std::string dir = VectorsFolder(argv[1]);
        for (const VectorFileSpec& f : PublishedVectorFiles()) {
            const std::string path = JoinPath(dir, f.name);
            const int checked = CheckRspFile(path, f.kind, &log);
            log.Expect(checked == f.records, path + ": " + std::to_string(checked) + " records checked, want " +
                                                 std::to_string(f.records));
        }
    }
    const uint64_t seed = TestSeed();  // printed
    CheckAesProperties(seed, &log);
    CheckDigestProperties(seed, &log);
    CheckHmacProperties(seed, &log);

    for (const std::string& failure : log.failures) std::printf("FAILED: %s\n", failure.c_str());
    std::printf("crypto_selftest: %d passed, %d failed\n", log.passed, static_cast<int>(log.failures.size()));
    return log.failures.empty() ? 0 : 1;
}
