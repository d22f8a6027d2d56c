// The native suites check the texts the product shows in Japanese, the
// texts the Japanese user interface has always had: every test program runs
// with Japanese texts (and so do the programs it starts), whatever the
// locale of the machine. A test of another language sets its own.
#include <gtest/gtest.h>

#include "platform/Language.h"

namespace {

class JapaneseTexts : public testing::Environment {
public:
    void SetUp() override { qn::SetTextLanguageForTests("ja"); }
};

testing::Environment* const g_japanese = testing::AddGlobalTestEnvironment(new JapaneseTexts);

}  // namespace
