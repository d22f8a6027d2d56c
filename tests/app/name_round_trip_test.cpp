// Whatever name the command line accepts for encryption comes back exactly
// from decryption: a property over many names, each run through the real
// option reader and two whole jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/Options.h"
#include "engine/CryptEngine.h"
#include "platform/FileText.h"
#include "platform/Text.h"
#include "settings/OutputNaming.h"
#include "settings/SetData.h"
#include "tests/support/RecordingPrompt.h"
#include "tests/support/WholeFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSeed.h"

namespace fs = std::filesystem;
using qn::test::ReadFile;

namespace {

const char* const MSG_NOT_CP932 = "ファイルの拡張子に日本語の文字コード(シフトJIS)で表せない文字が含まれています。";
const char* const MSG_NOT_ALLOWED = "ファイルの拡張子に使用できない文字が含まれています。";
const char* const MSG_ENDS_IN_DOT = "名前が「.」で終わるファイルは暗号化できません。";

// Names that must come back, and names that cannot and must be refused.
const char* const kMustPass[] = {"f.txt", "f. ", "f.~", "f.表", "f.ソ", "f.ｶﾅ", "f.テキスト", "..x", "f..x", "f.－"};
const char* const kMustRefuse[] = {"f.¥", "f.‾", "f.‖", "f.−", "f.〜", "f.¢", "f.—", "f..", "f.",
                                   "f.a:b", "f.a\nb", "f.\\x", "f.\x1b[31m"};

std::string Utf8(char32_t cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// A file text both as the raw bytes of a name and, when it is CP932 text,
// as the UTF-8 a Linux user would see.
void AddFileText(std::vector<std::string>* extensions, const std::string& bytes)
{
    extensions->push_back(bytes);
    std::string text;
    if (qn::FromFileText(bytes, &text)) extensions->push_back(text);
}

// Random characters from the planes where names live: ASCII, Latin and
// symbols, kana and kanji, full-width forms, and beyond the BMP.
std::string RandomExtension(std::mt19937_64& rng)
{
    static const char32_t ranges[][2] = {
        {0x20, 0x7E},      {0xA0, 0x24F},     {0x2000, 0x2BFF},  {0x3000, 0x30FF},
        {0x4E00, 0x9FFF},  {0xFF00, 0xFFEF},  {0x80, 0x9F},      {0x1F300, 0x1FAFF},
    };
    std::string ext;
    const int length = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < length; ++i) {
        const auto& r = ranges[rng() % (sizeof ranges / sizeof ranges[0])];
        ext += Utf8(r[0] + static_cast<char32_t>(rng() % (r[1] - r[0] + 1)));
    }
    return ext;
}

std::vector<std::string> CandidateNames(uint64_t seed)
{
    std::vector<std::string> extensions;
    // Every byte alone: the single-byte characters of CP932 (0x5C among
    // them), the lead bytes that stand alone, and what is no CP932 at all.
    for (int b = 1; b < 256; ++b) AddFileText(&extensions, std::string(1, static_cast<char>(b)));
    // Every double-byte character whose trail byte is 0x5C.
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        AddFileText(&extensions, std::string{static_cast<char>(lead), '\x5C'});
        AddFileText(&extensions, std::string{'a', static_cast<char>(lead), '\x5C', 'b'});
    }
    // Characters that CP932 takes in but gives back as others.
    for (const char* s : {"¥", "‾", "‖", "−", "〜", "¢", "£", "¬", "—", "txt¥", "表", "ｶﾅ", "テキスト"})
        extensions.push_back(s);
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 300; ++i) extensions.push_back(RandomExtension(rng));

    std::vector<std::string> names;
    for (const std::string& ext : extensions) names.push_back("f." + ext);
    // "." and ".." as parts of names.
    for (const char* n : {"f..", "f...", "f.a.", "..x", ".x", "f..x", "a.b..", ". .", ".. .x", "...x", "f. ."})
        names.push_back(n);
    names.insert(names.end(), std::begin(kMustPass), std::end(kMustPass));
    names.insert(names.end(), std::begin(kMustRefuse), std::end(kMustRefuse));
    // Only what can be a file name here.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return n.find('/') != std::string::npos; }),
                names.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> List(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

class NameRoundTrip : public ::testing::Test {
protected:
    NameRoundTrip() : m_home(m_dir.Path() + "/home"), m_scopedPrompt(m_prompt)
    {
        for (const std::string& d : {m_work, m_out, m_back}) fs::create_directories(d);
        g_pSetData = new CSetData;
    }
    ~NameRoundTrip() override
    {
        delete g_pSetData;
        g_pSetData = nullptr;
    }

    // The options of one run, then its job when they are accepted: the
    // engine's end state, or -1 when the options were refused.
    int32_t Run(const std::string& input, const std::string& folder)
    {
        if (qn::ReadCommandOptions({"qndld", input, "-o", folder, "-p", "password1"}) != qn::OptionsResult::RunJob)
            return -1;
        CCryptEngine engine;
        engine.RunJob();
        return engine.GetState();
    }

    qn::test::TempDir m_dir;
    qn::test::ScopedHome m_home;
    qn::test::RecordingPrompt m_prompt;
    qn::test::ScopedPrompt m_scopedPrompt;
    const std::string m_work = m_dir.Path() + "/work", m_out = m_dir.Path() + "/out", m_back = m_dir.Path() + "/back";
};

TEST_F(NameRoundTrip, WhatEncryptionAcceptsDecryptionRestoresUnderTheSameName)
{
    std::set<std::string> accepted;
    for (const std::string& name : CandidateNames(qn::test::TestSeed())) {
        SCOPED_TRACE(::testing::PrintToString(name));
        m_prompt.Clear();
        const std::string input = m_work + "/" + name;
        std::ofstream(input, std::ios::binary) << "content of " << name;
        const int32_t encrypted = Run(input, m_out);
        if (encrypted == -1) {
            // Refused before any job, for one of the name's own reasons.
            ASSERT_EQ(m_prompt.Messages().size(), 1u);
            const std::string& m = m_prompt.Messages()[0];
            EXPECT_TRUE(m == MSG_NOT_CP932 || m == MSG_NOT_ALLOWED || m == MSG_ENDS_IN_DOT) << m;
            EXPECT_TRUE(List(m_out).empty());
        } else {
            ASSERT_EQ(encrypted, ES_FINISHED);
            const std::string base = qn::SplitPath(input, '/', qn::CP_UTF8_TEXT).baseName;
            ASSERT_EQ(List(m_out), std::vector<std::string>{base + ".qndl"});
            EXPECT_EQ(Run(m_out + "/" + base + ".qndl", m_back), ES_FINISHED);
            EXPECT_EQ(List(m_back), std::vector<std::string>{name});
            EXPECT_EQ(ReadFile(m_back + "/" + name), "content of " + name);
            EXPECT_TRUE(m_prompt.Messages().empty() && m_prompt.Codes().empty());
            accepted.insert(name);
        }
        for (const std::string& d : {m_work, m_out, m_back}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
    }
    // The refusals are only what cannot come back: ordinary names still go
    // through, Japanese ones and those with a trail byte 0x5C included.
    for (const char* name : kMustPass) EXPECT_EQ(accepted.count(name), 1u) << name;
    for (const char* name : kMustRefuse) EXPECT_EQ(accepted.count(name), 0u) << name;
}

}  // namespace
