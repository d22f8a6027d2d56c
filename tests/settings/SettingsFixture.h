// Points the settings file and the Desktop into a temporary home, so that
// every CSetData a test makes reads and writes there.
#pragma once

#include <gtest/gtest.h>

#include "settings/SetData.h"
#include "tests/platform/TestHelpers.h"
#include "tests/support/TempDir.h"

namespace qn_test {

class SettingsFixture : public ::testing::Test {
protected:
    std::string ConfigFolder() const { return dir.Path() + "/.config"; }
    std::string Desktop() const { return dir.Path() + "/Desktop"; }
    std::string SettingsFile() const { return ConfigFolder() + "/VANTREL/Quindel/Quindel.ini"; }
    std::string In(const std::string& relative) const { return PathIn(dir, relative); }

    qn::test::TempDir dir;
    qn::test::ScopedHome home{dir.Path()};
    // For tests that change the folders further; restored before home.
    ScopedEnv env;
};

}  // namespace qn_test
