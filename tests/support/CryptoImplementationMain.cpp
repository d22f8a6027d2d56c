// The main of the suites that run once per crypto implementation: the
// build registers each suite twice, with QN_CRYPTO_PORTABLE=1 (portable) and
// =0 (hardware). The output says which implementation ran; on a processor
// without AES-NI and the SHA extensions the hardware run skips every test
// and says so.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/CryptoImplementation.h"

namespace {

class SkipEverything : public testing::Environment {
public:
    void SetUp() override { GTEST_SKIP() << qn::test::ImplementationLine(true); }
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const bool missing = qn::test::UseImplementationFromEnvironment();
    // The test list that discovery reads must stay clean.
    if (!testing::GTEST_FLAG(list_tests)) std::printf("%s\n", qn::test::ImplementationLine(missing).c_str());
    if (missing) testing::AddGlobalTestEnvironment(new SkipEverything);
    return RUN_ALL_TESTS();
}
