// The malformed-file corpus: each case one fault in a file made apart from
// the engine, and the one error it must give, with nothing written and the
// input left as it was. Then what the tag does not cover, and the kinds and
// limits a reader must still accept.
#include <functional>

#include "tests/engine/FileBuilder.h"

namespace qn_engine_test {
namespace {

const char* const EMBEDDED = "Ab3De6Gh9Jk2Mn5P";  // 16 characters, as written

FileRecipe Embedded()
{
    FileRecipe recipe;
    recipe.version = "0200";
    recipe.embedded = EMBEDDED;
    return recipe;
}

FileRecipe WithExtension(const std::string& extension)
{
    FileRecipe recipe;
    recipe.extension = extension;
    return recipe;
}

Bytes Cut(Bytes file, std::size_t length)
{
    file.resize(length);
    return file;
}

Bytes Flip(Bytes file, std::size_t at)
{
    file[at] ^= 0x01;
    return file;
}

Bytes WithPadCount(int padCount, const Bytes& plaintext = ToBytes("twenty bytes of text"))
{
    FileRecipe recipe;
    recipe.padCount = padCount;
    recipe.plaintext = plaintext;
    return BuildFile(recipe);
}

struct DamagedCase {
    const char* fault;
    std::function<Bytes()> make;
    const char* typed;  // the password typed when decrypting
    int32_t code;
};

const Bytes GOOD = BuildFile(FileRecipe());
const Layout AT = LayoutOf(GOOD);

const DamagedCase DAMAGED[] = {
    // The header's fields, each out of range.
    {"unknown version", [] { FileRecipe s; s.version = "0400"; return BuildFile(s); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"file shorter than a version", [] { return ToBytes("010"); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"password count 0", [] { FileRecipe s = Embedded(); s.embedded = ""; return BuildFile(s); }, "", ERR_PASSWORD_OR_DATA},
    {"password count 33", [] { FileRecipe s = Embedded(); s.embedded = std::string(33, 'x'); return BuildFile(s); }, "", ERR_PASSWORD_OR_DATA},
    {"password typed for a 0200 file", [] { return BuildFile(Embedded()); }, "typed one", ERR_PASSWORD_OR_DATA},
    {"file ends inside the triples", [] { return Cut(BuildFile(Embedded()), 5 + 20); }, "", ERR_PASSWORD_OR_DATA},
    {"cipher code 02", [] { FileRecipe s; s.cipherCode = "02"; return BuildFile(s); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"cipher code 10", [] { FileRecipe s; s.cipherCode = "10"; return BuildFile(s); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"kind 0", [] { FileRecipe s; s.kind = 0; return BuildFile(s); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"kind 3", [] { FileRecipe s; s.kind = 3; return BuildFile(s); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"pad count 16", [] { return WithPadCount(16); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"pad count on an empty body", [] { return WithPadCount(1, {}); }, "correct horse", ERR_PASSWORD_OR_DATA},
    // Extensions that would put the output outside the output folder.
    {"extension with '/'", [] { return BuildFile(WithExtension("../x")); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"extension with '\\'", [] { return BuildFile(WithExtension("a\\b")); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"extension with a colon", [] { return BuildFile(WithExtension("txt:stream")); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"extension with a control character", [] { return BuildFile(WithExtension("t\x01t")); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"extension '.'", [] { return BuildFile(WithExtension(".")); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"extension '..'", [] { return BuildFile(WithExtension("..")); }, "correct horse", ERR_PASSWORD_OR_DATA},
    // Recorded extensions are CP932 text; other bytes are damage.
    {"extension with an unassigned CP932 code", [] { return BuildFile(WithExtension("\x85\x40")); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"extension ending in a lead byte", [] { return BuildFile(WithExtension("txt\x81")); }, "correct horse", ERR_PASSWORD_OR_DATA},
    // The file ends before the data its header announces.
    {"empty file", [] { return Bytes(); }, "correct horse", ERR_READ_FAILED},
    {"file ends after the version", [] { return Cut(GOOD, 4); }, "correct horse", ERR_READ_FAILED},
    {"file ends inside the IV", [] { return Cut(GOOD, AT.T - 5); }, "correct horse", ERR_READ_FAILED},
    {"file ends inside the tag", [] { return Cut(GOOD, AT.T + 10); }, "correct horse", ERR_READ_FAILED},
    {"file ends before the pad count", [] { return Cut(GOOD, AT.B - 1); }, "correct horse", ERR_READ_FAILED},
    {"0200 file ends after its count", [] { return Cut(BuildFile(Embedded()), 5); }, "", ERR_READ_FAILED},
    // The body and what the tag covers.
    {"body not whole blocks", [] { Bytes f = GOOD; f.push_back(0); return f; }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"body one block short", [] { return Cut(GOOD, GOOD.size() - 16); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"first body byte flipped", [] { return Flip(GOOD, AT.B); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"last body byte flipped", [] { return Flip(GOOD, GOOD.size() - 1); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"salt head flipped", [] { return Flip(GOOD, AT.T + 1); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"tag flipped", [] { return Flip(GOOD, AT.T + 12); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"salt tail flipped", [] { return Flip(GOOD, AT.T + 22); }, "correct horse", ERR_PASSWORD_OR_DATA},
    {"wrong password", [] { return GOOD; }, "correct horsE", ERR_PASSWORD_OR_DATA},
    {"no password typed for a 0100 file", [] { return GOOD; }, "", ERR_PASSWORD_OR_DATA},
    {"wrong password for a kind 2 file", [] { FileRecipe s; s.kind = 2; return BuildFile(s); }, "wrong", ERR_PASSWORD_OR_DATA},
};

using DamagedFiles = EngineTest;

TEST_F(DamagedFiles, EachFaultGivesItsErrorAndWritesNothing)
{
    for (const DamagedCase& c : DAMAGED) {
        SCOPED_TRACE(c.fault);
        const Bytes file = c.make();
        const std::string input = UseInput("secret.qndl", file);
        m_prompt.Clear();
        EXPECT_EQ(Decrypt(input, c.typed), ES_STOPPED);
        EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{c.code});
        EXPECT_TRUE(m_prompt.Messages().empty());
        EXPECT_TRUE(ListFolder(Out()).empty());
        EXPECT_TRUE(ReadBytes(input) == file) << "the input is unchanged";
        EXPECT_TRUE(LeftoverTemporaries().empty());
    }
}

// Decrypts file as secret.qndl into an empty Out() with the password
// typed; the one file then in Out(), by name, and its content.
struct Restored {
    std::string name;
    Bytes content;
};

class ReaderAccepts : public EngineTest {
protected:
    Restored DecryptBuilt(const Bytes& file, const std::string& typed)
    {
        std::filesystem::remove_all(Out());
        std::filesystem::create_directories(Out());
        const std::string input = UseInput("secret.qndl", file);
        EXPECT_EQ(Decrypt(input, typed), ES_FINISHED);
        EXPECT_EQ(m_prompt.Shown(), 0u);
        const std::vector<std::string> names = ListFolder(Out());
        if (names.size() != 1) {
            ADD_FAILURE() << names.size() << " files in the output folder";
            return {};
        }
        return {names[0], ReadBytes(Out() + "/" + names[0])};
    }
};

TEST_F(ReaderAccepts, WhatTheTagDoesNotCoverChangesOnlyWhatItShould)
{
    FileRecipe recipe;
    const Bytes plain = recipe.plaintext;
    {
        // A changed IV changes the first plaintext block by the same bits.
        Bytes file = Flip(GOOD, AT.T - 16 + 3);
        Bytes expected = plain;
        expected[3] ^= 0x01;
        Restored got = DecryptBuilt(file, "correct horse");
        EXPECT_TRUE(got.content == expected);
    }
    {
        // A changed extension renames the output; the content stays.
        Bytes file = GOOD;
        file[AT.E + 4] = 'b';
        Restored got = DecryptBuilt(file, "correct horse");
        EXPECT_EQ(got.name, "secret.bxt");
        EXPECT_TRUE(got.content == plain);
    }
    {
        // A smaller pad count keeps zero bytes of the padding (12 -> 3).
        Bytes file = GOOD;
        file[AT.B - 1] = 3;
        Bytes expected = plain;
        expected.resize(plain.size() + 9, 0);
        EXPECT_TRUE(DecryptBuilt(file, "correct horse").content == expected);
    }
}

TEST_F(ReaderAccepts, KindTwoChecksOnlyThePasswordAndDropsEveryZeroByte)
{
    FileRecipe recipe;
    recipe.kind = 2;
    recipe.cipherCode = "01";
    recipe.plaintext = {'a', 0, 'b', 0, 0, 'c'};
    EXPECT_TRUE(DecryptBuilt(BuildFile(recipe), "correct horse").content == ToBytes("abc"));
}

TEST_F(ReaderAccepts, LimitsOfTheHeader)
{
    {
        // An empty body: the protected form of an empty plain file.
        FileRecipe recipe;
        recipe.plaintext = {};
        Restored got = DecryptBuilt(BuildFile(recipe), "correct horse");
        EXPECT_EQ(got.name, "secret.txt");
        EXPECT_TRUE(got.content.empty());
    }
    {
        // 32 embedded characters, the most a reader holds.
        FileRecipe recipe = Embedded();
        recipe.embedded = std::string(32, 'k');
        DecryptBuilt(BuildFile(recipe), "");
        EXPECT_EQ(g_pSetData->GetPassword(), std::string(32, 'k'));
    }
    {
        // A CP932 extension whose second byte is 0x5C ("表") is one
        // character, not a separator; it restores under this platform's
        // own name for it.
        Restored got = DecryptBuilt(BuildFile(WithExtension("\x95\x5C")), "correct horse");
        EXPECT_EQ(got.name, "secret.表");
    }
}

}  // namespace
}  // namespace qn_engine_test
