// The .rsp loader itself: the parts of the format that the vector tests
// rely on, each shown on a small fixture.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/crypto/RspFile.h"

namespace {

// Writes text to a file of the test's own and loads it.
bool LoadText(const std::string& text, RspFile* f, std::string* error)
{
    const std::string path = testing::TempDir() + "rsp_file_test_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".rsp";
    std::ofstream(path, std::ios::binary) << text;
    const bool ok = LoadRsp(path, f, error);
    std::remove(path.c_str());
    return ok;
}

TEST(RspFile, ReadsSectionsRecordsAndCrlf)
{
    RspFile f;
    std::string error;
    ASSERT_TRUE(LoadText("#  CAVS 11.0\r\n"                // comment, CRLF
                         "\r\n"
                         "[L = 20]\r\n"                     // section header with spaces
                         "\r\n"
                         "Len = 0\r\n"
                         "Msg = 00\r\n"
                         "MD = da39\r\n"
                         "\r\n"
                         "[DECRYPT]\n"                      // LF only
                         "COUNT = 0\n"
                         "KEY =   0a0B  \n"                 // spaces around the value
                         "COUNT = 1\n"                      // a repeated name starts a record
                         "KEY = \n",                        // an empty value, no final blank line
                         &f, &error))
        << error;
    ASSERT_EQ(f.records.size(), 3u);
    EXPECT_EQ(f.records[0].section, "L = 20");
    EXPECT_EQ(f.records[0].line, 5);
    ASSERT_NE(f.records[0].Find("msg"), nullptr);  // names match without regard to case
    EXPECT_EQ(*f.records[0].Find("Msg"), "00");
    EXPECT_EQ(f.records[0].Find("KEY"), nullptr);
    EXPECT_EQ(f.records[1].section, "DECRYPT");
    EXPECT_EQ(*f.records[1].Find("KEY"), "0a0B");
    EXPECT_EQ(*f.records[2].Find("COUNT"), "1");
    EXPECT_EQ(*f.records[2].Find("KEY"), "");
}

TEST(RspFile, RefusesWhatIsNotTheFormat)
{
    const struct { const char* text; const char* says; } kCases[] = {
        {"KEY 0011\n", ":1: not a field"},
        {"\n= 00\n", ":2: not a field"},
        {"[ENCRYPT\n", ":1: unterminated section header"},
    };
    for (const auto& c : kCases) {
        RspFile f;
        std::string error;
        EXPECT_FALSE(LoadText(c.text, &f, &error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    RspFile f;
    std::string error;
    EXPECT_FALSE(LoadRsp("/nonexistent/x.rsp", &f, &error));
    EXPECT_NE(error.find("cannot open /nonexistent/x.rsp"), std::string::npos) << error;
}

TEST(RspFile, HexRoundTripsAndRefusesBadDigits)
{
    std::vector<uint8_t> b;
    ASSERT_TRUE(HexDecode("00ff7Fa5", &b));
    EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0xff, 0x7f, 0xa5}));
    EXPECT_EQ(HexEncode(b.data(), b.size()), "00ff7fa5");
    EXPECT_TRUE(HexDecode("", &b));
    EXPECT_TRUE(b.empty());
    for (const char* bad : {"0", "0g", "0x00", " 00"}) EXPECT_FALSE(HexDecode(bad, &b)) << bad;
}

}  // namespace
