// The self-consistency properties of CryptoChecks.cpp (chunked equals one
// call, in place equals out of place, decryption inverts encryption; RFC
// 7693's BLAKE2b self-test; Argon2id's refusals), the same ones that
// crypto_selftest.exe runs in the Windows builds.
#include <gtest/gtest.h>

#include "tests/crypto/CryptoChecks.h"

namespace {

void Report(const CheckLog& log)
{
    for (const std::string& f : log.failures) ADD_FAILURE() << f;
    EXPECT_GT(log.passed, 0);
}

TEST(Properties, Aes)
{
    CheckLog log;
    CheckAesProperties(TestSeed(), &log);
    Report(log);
}

TEST(Properties, Digest)
{
    CheckLog log;
    CheckDigestProperties(TestSeed(), &log);
    Report(log);
}

TEST(Properties, HmacSha1)
{
    CheckLog log;
    CheckHmacProperties(TestSeed(), &log);
    Report(log);
}

TEST(Properties, AesCbcHmac)
{
    CheckLog log;
    CheckAesCbcHmacProperties(TestSeed(), &log);
    Report(log);
}

TEST(Properties, Blake2b)
{
    CheckLog log;
    CheckBlake2bProperties(TestSeed(), &log);
    Report(log);
}

TEST(Properties, Argon2idRefusalsAndStops)
{
    CheckLog log;
    CheckArgon2Behaviour(&log);
    Report(log);
}

}  // namespace
