// The job record and its generated passwords.
#include <gtest/gtest.h>

#include <cstring>

#include "settings/Password.h"
#include "tests/settings/SettingsFixture.h"

namespace {

using qn_test::SettingsFixture;

// The six bits give 64 values for 62 characters, in the order digits, capitals, small letters. The
// two left over start again: 0x3E is 62 and gives 0, 0x3F gives 1. The two top bits are dropped,
// so 0x40, 0x80 and 0xC0 all give 0.
TEST(PasswordTest, OnlyTheLowSixBitsOfEachByteCount)
{
    struct Case {
        uint8_t b;
        char c;
    };
    const Case cases[] = {
        {0x00, '0'}, {0x09, '9'}, {0x0A, 'A'}, {0x23, 'Z'}, {0x24, 'a'}, {0x3D, 'z'},
        {0x3E, '0'}, {0x3F, '1'}, {0x40, '0'}, {0x80, '0'}, {0xC0, '0'}, {0xFF, '1'},
    };
    for (const Case& c : cases) EXPECT_EQ(qn::PasswordCharacter(c.b), c.c) << std::hex << int(c.b);
}

// A random source that breaks off half way. The byte it leaves, 0x41, would turn into the
// character 1, so any use of it would be visible.
bool FailingSource(void* buffer, std::size_t n)
{
    // Partly filled before failing: none of it may reach the password.
    std::memset(buffer, 0x41, n / 2);
    return false;
}

// A source with a known result: the bytes 0, 1, 2, 3 become "0123".
bool CountingSource(void* buffer, std::size_t n)
{
    uint8_t* p = static_cast<uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i);
    return true;
}

TEST(PasswordTest, MakeRandomPassword)
{
    std::string out = "previous";
    EXPECT_EQ(qn::MakeRandomPassword(4, CountingSource, &out), 0);
    EXPECT_EQ(out, "0123");
    // On failure the old password is cleared as well, so a caller that misses the -1 does not go
    // on with the one from before.
    EXPECT_EQ(qn::MakeRandomPassword(16, FailingSource, &out), -1);
    EXPECT_EQ(out, "");
    out = "previous";
    // Length zero succeeds even with the failing source, and still clears what was there.
    EXPECT_EQ(qn::MakeRandomPassword(0, FailingSource, &out), 0);
    EXPECT_EQ(out, "");
}

class SetDataTest : public SettingsFixture {};

TEST_F(SetDataTest, FreshRecord)
{
    CSetData data;
    EXPECT_EQ(data.GetNoPassword(), 1);
    EXPECT_EQ(data.IsProtectedInput(), 0);
    EXPECT_EQ(data.GetUseChosenPath(), 0);
    EXPECT_EQ(data.GetInputPath(), "");
    EXPECT_EQ(data.GetExtension(), "");
    EXPECT_EQ(data.GetPassword(), "");
    EXPECT_EQ(data.GetInputFileName(), "");
    EXPECT_EQ(data.GetCipher(), 0);
    EXPECT_EQ(data.GetOutputFolder(), Desktop());
}

TEST_F(SetDataTest, GeneratePassword)
{
    CSetData data;
    ASSERT_EQ(data.GeneratePassword(16), 0);
    const std::string first = data.GetPassword();
    ASSERT_EQ(first.size(), 16u);
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // have.
    for (char c : first) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    ASSERT_EQ(data.GeneratePassword(16), 0);
    // Two random passwords of 16 characters can be equal in theory, but the chance is far too
    // small to matter.
    EXPECT_NE(data.GetPassword(), first);

    EXPECT_EQ(data.GeneratePassword(0), 0);
    EXPECT_EQ(data.GetPassword(), "");
    // Sets a password again first; after the call above it is already empty, and the clearing by a
    // negative length would not show.
    data.SetPassword("typed");
    EXPECT_EQ(data.GeneratePassword(-3), 0);
    EXPECT_EQ(data.GetPassword(), "");
}

TEST_F(SetDataTest, SettersStoreUncheckedAndGettersReturnCopies)
{
    CSetData data;
    // The setter takes the number as it is, without checking that such a cipher exists.
    data.SetCipher(2);
    EXPECT_EQ(data.GetCipher(), 2);
    data.SetOutputFolder("/first");
    std::string copy = data.GetOutputFolder();
    data.SetOutputFolder("/second");
    EXPECT_EQ(copy, "/first");
    data.SetPassword("secret");
    std::string password = data.GetPassword();
    data.SetPassword("other");
    EXPECT_EQ(password, "secret");
}

}  // namespace
