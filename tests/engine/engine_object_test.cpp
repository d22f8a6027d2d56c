// The engine object on its own: error texts, progress, the one dialog per
// job, states along a job, key material, and the recorded-extension check.
#include "engine/ErrorText.h"
#include "engine/ProtectedFormat.h"
#include "platform/Text.h"
#include "tests/engine/FileBuilder.h"

namespace qn_engine_test {
namespace {

const char* const GENERAL_TEXT = "その他のエラーが発生しました。";

TEST(ErrorText, EveryCodeHasItsTextAndAnyOtherTheGeneralOne)
{
    const struct {
        int32_t code;
        const char* text;
    } table[] = {
        {32785, "暗号化に失敗しました。"},
        {32786, "指定したファイルが存在しません。"},
        {32787, "保存先のファイルが作成できませんでした。"},
        {32788, "ファイルにデータを書き込めませんでした。"},
        {32789, "ファイルのデータを読み込めませんでした。"},
        {32790, "パスワードが間違っているか、ファイルのデータが壊れている可能性があります。"},
        {32791, "ファイルがロックされています。"},
        {32792, "復号に失敗しました。"},
        {32793, "メモリが確保できませんでした。"},
        {ERR_EXTENSION_NOT_CP932, "ファイルの拡張子に日本語の文字コード(シフトJIS)で表せない文字が含まれています。"},
        {ERR_EXTENSION_NOT_ALLOWED, "ファイルの拡張子に使用できない文字が含まれています。"},
        // Outside the table: the codes around it, and the failures that
        // have no code of their own.
        {0, GENERAL_TEXT},
        {-1, GENERAL_TEXT},
        {32784, GENERAL_TEXT},
        {32794, GENERAL_TEXT},
        {ERR_RANDOM_FAILED, GENERAL_TEXT},
        {ERR_UNKNOWN_CIPHER, GENERAL_TEXT},
        {ERR_EXTENSION_TOO_LONG, GENERAL_TEXT},
        {ERR_EMBEDDED_PASSWORD, GENERAL_TEXT},
        {ERR_UNEXPECTED, GENERAL_TEXT},
    };
    for (const auto& row : table) EXPECT_STREQ(GetErrorText(row.code), row.text) << row.code;
}

TEST(EngineObject, ProgressCountsChunksAgainstTheTotal)
{
    CCryptEngine fresh;
    EXPECT_EQ(fresh.GetState(), ES_IDLE);
    EXPECT_EQ(fresh.GetPercent(), 0);

    // 150 bytes encrypt as a chunk of 128 and one of 22 padded to 32.
    CCryptEngine engine;
    CryptEngineTestAccess::SetTotal(engine, 150);
    engine.Advance(128);
    EXPECT_EQ(engine.GetPercent(), 128);
    engine.Advance(32);
    EXPECT_EQ(engine.GetPercent(), 160);

    CCryptEngine small;
    CryptEngineTestAccess::SetTotal(small, 50);
    small.Advance(32);
    EXPECT_EQ(small.GetPercent(), 100);

    // The largest accepted file: its body is 2^31 bytes.
    CCryptEngine largest;
    CryptEngineTestAccess::SetTotal(largest, 0x7FFFFFFF);
    largest.Advance(0x80000000LL);
    EXPECT_EQ(largest.GetPercent(), 100);
}

using ErrorReporting = EngineTest;

TEST_F(ErrorReporting, OnlyTheFirstErrorOfAJobIsShown)
{
    CCryptEngine engine;
    engine.SetState(ES_RUNNING);
    engine.ReportError(ERR_WRITE_FAILED);
    EXPECT_EQ(engine.GetState(), ES_STOPPED);
    engine.ReportError(ERR_READ_FAILED);
    EXPECT_EQ(m_prompt.Codes(), std::vector<int32_t>{ERR_WRITE_FAILED});

    // After a stop request nothing is shown; the job ends cancelled.
    CCryptEngine stopped;
    stopped.SetState(ES_RUNNING);
    stopped.RequestStop();
    stopped.ReportError(ERR_WRITE_FAILED);
    EXPECT_EQ(m_prompt.Codes().size(), 1u);
    EXPECT_EQ(stopped.GetState(), ES_RUNNING);
    CryptEngineTestAccess::EndUnfinished(stopped);
    EXPECT_EQ(stopped.GetState(), ES_CANCELLED);
}

using StatesOfAJob = EngineTest;

TEST_F(StatesOfAJob, TheQuestionsStateAndTheJobEndsFinished)
{
    // An encryption asks before any body byte is read; a decryption once
    // its one pass has decrypted and checked the whole body.
    // 150 bytes: the encryption counts 128 then 160 percent; the
    // decryption counts the 150 plaintext bytes of its 160-byte body.
    const std::string protectedFile = MakeProtected("plain.txt", Pattern(150), "correct horse");
    WriteBytes(Out() + "/plain.qndl", ToBytes("old"));
    WriteBytes(Out() + "/plain.txt", ToBytes("old"));
    struct Step {
        std::string input;
        int32_t atQuestion;
        int32_t percent;
    };
    for (const Step& step : {Step{In() + "/plain.txt", ES_PREPARING, 160}, Step{protectedFile, ES_RUNNING, 150}}) {
        SCOPED_TRACE(step.input);
        EXPECT_EQ(g_pSetData->CheckInputFile(step.input), 0);
        g_pSetData->SetNoPassword(0);
        g_pSetData->SetPassword("correct horse");
        CCryptEngine engine;
        int32_t atQuestion = -1;
        m_prompt.Script(qn::OverwriteAnswer::Replace, [&] { atQuestion = engine.GetState(); });
        EXPECT_EQ(engine.RunJob(), 0);
        EXPECT_EQ(atQuestion, step.atQuestion);
        EXPECT_EQ(engine.GetState(), ES_FINISHED);
        EXPECT_EQ(engine.GetPercent(), step.percent);
    }
    EXPECT_TRUE(ReadBytes(Out() + "/plain.txt") == Pattern(150));
}

TEST(KeyMaterial, IsTheSha256OfThePasswordBytesAsTheyAre)
{
    for (const std::string password : {"", "password", "100%s%d", "\x83\x70\x83\x58 \t"}) {
        CCryptEngine engine;
        uint8_t key[KEY_MATERIAL_BYTES];
        ASSERT_EQ(engine.DeriveKeyMaterial(reinterpret_cast<const uint8_t*>(password.data()), key,
                                           static_cast<int32_t>(password.size())),
                  0);
        EXPECT_TRUE(Bytes(key, key + sizeof key) == KeyMaterialOf(password)) << password;
    }
    CCryptEngine engine;
    uint8_t key[KEY_MATERIAL_BYTES];
    EXPECT_EQ(engine.DeriveKeyMaterial(nullptr, key, 0), -1);
    EXPECT_EQ(engine.FillRandomBytes(nullptr, 4), -1);
}

TEST(RecordedExtension, OnlyANameInTheOutputFolderIsSafe)
{
    const struct {
        const char* extension;
        unsigned codePage;
        bool safe;
    } cases[] = {
        {"txt", qn::CP_JAPANESE, true},
        {"", qn::CP_JAPANESE, true},
        {"tar.gz", qn::CP_JAPANESE, true},
        {"...", qn::CP_JAPANESE, true},
        {".", qn::CP_JAPANESE, false},
        {"..", qn::CP_JAPANESE, false},
        {"a/b", qn::CP_JAPANESE, false},
        {"a\\b", qn::CP_JAPANESE, false},
        {"c:x", qn::CP_JAPANESE, false},
        {"t\tx", qn::CP_JAPANESE, false},
        {"\x1F", qn::CP_JAPANESE, false},
        // 表 in CP932 is 0x95 0x5C: one character there, a backslash
        // after a symbol in a single-byte code page.
        {"\x95\x5C", qn::CP_JAPANESE, true},
        {"\x95\x5C", 1252, false},
        {"\x95\x5C\\", qn::CP_JAPANESE, false},
        // A lead byte does not hide a '/' or a colon after it.
        {"\x81/", qn::CP_JAPANESE, false},
        {"\x81:", qn::CP_JAPANESE, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qn::IsSafeRecordedExtension(c.extension, c.codePage), c.safe)
            << "'" << c.extension << "' in code page " << c.codePage;
    }
}

}  // namespace
}  // namespace qn_engine_test
