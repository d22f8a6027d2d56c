// The catalog of texts: its Japanese is the text the program has always
// shown, byte for byte; and the product's code holds no Japanese text of its
// own, so that every text a user sees goes through the catalog.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Language.h"

namespace fs = std::filesystem;

namespace {

TEST(JapaneseCatalog, GivesTheTextsTheProgramHasAlwaysShown)
{
    // English source text, and the Japanese that users, their scripts and
    // the manuals know.
    const std::pair<const char*, const char*> texts[] = {
        // The command line.
        {"Give the name of an input file.", "入力ファイル名を指定してください"},
        {"Invalid options.", "オプションが不正です"},
        {"Quindel command help", "Quindelのコマンドヘルプ"},
        {"input file name", "入力ファイル名"},
        {"output path", "出力パス"},
        {"cipher", "暗号化方式"},
        {"password (8 to 32 characters)", "パスワード(8～32文字)"},
        // The main window.
        {"Only one file can be given.", "複数のファイルは指定できません。"},
        {"The password must have at least 8 characters.", "パスワードは8文字以上入力してください"},
        // The progress window; a space, then six full-width full stops.
        {"Cancelled", "処理がキャンセルされました"},
        {"Decryption stopped", "復号を中止しました"},
        {"Encryption stopped", "暗号化を中止しました"},
        {"Preparing", "暗号化の準備を行っています"},
        {"Decrypting...", "復号しています ．．．．．．"},
        {"Encrypting...", "暗号化しています ．．．．．．"},
        {"Decryption finished", "復号が終了しました"},
        {"Encryption finished", "暗号化が終了しました"},
        {"Checking the data's integrity", "データの完全性を調べています"},
        {"Finishing...", "終了処理中 ．．．．．．"},
        // The error dialog, code by code, and its text for any other code.
        {"Encryption failed.", "暗号化に失敗しました。"},
        {"No such file.", "指定したファイルが存在しません。"},
        {"Cannot create the output file.", "保存先のファイルが作成できませんでした。"},
        {"Cannot write to the output file.", "ファイルにデータを書き込めませんでした。"},
        {"Cannot read the file's data.", "ファイルのデータを読み込めませんでした。"},
        {"Wrong password, or the file is damaged.",
         "パスワードが間違っているか、ファイルのデータが壊れている可能性があります。"},
        {"The file is locked.", "ファイルがロックされています。"},
        {"Decryption failed.", "復号に失敗しました。"},
        {"Out of memory.", "メモリが確保できませんでした。"},
        {"Unexpected error.", "その他のエラーが発生しました。"},
        // The overwrite question: the output path in place of %s.
        {"The output file %s already exists.\nReplace it with the encrypted data?",
         "暗号化したデータを出力するファイル %s は既に存在します。\n上書きしますか？"},
        {"The output file %s already exists.\nReplace it with the decrypted data?",
         "復号したデータを出力するファイル %s は既に存在します。\n上書きしますか？"},
        // The input check.
        {"The file's path is too long to open.", "ファイルパスが長すぎるため、ファイルを開けません。"},
        {"The file is too large.", "ファイルサイズが大きすぎます。"},
    };
    for (const auto& [english, japanese] : texts) EXPECT_STREQ(qn::JapaneseFromCatalog(english), japanese) << english;
}

// The code point of the UTF-8 sequence at text[*i], moving *i past it; a
// byte that starts no sequence is taken as it is.
uint32_t NextCodePoint(const std::string& text, size_t* i)
{
    const auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = byte(*i);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(*i + k) & 0x3Fu);
    *i += 1 + extra;
    return cp;
}

bool HasJapanese(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = NextCodePoint(text, &i);
        // Kana and CJK punctuation, CJK ideographs, full-width forms.
        if ((cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF))
            return true;
    }
    return false;
}

void AppendUtf8(uint32_t cp, std::string* out)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// True when the R at src[at] starts a raw string literal (R, u8R, uR, UR,
// LR), not when it ends a name (a macro written against a string).
bool RawPrefixEndsAt(const std::string& src, size_t at)
{
    size_t start = at;
    while (start > 0 && IsIdentifierChar(src[start - 1])) --start;
    const std::string prefix = src.substr(start, at - start);
    return prefix.empty() || prefix == "u8" || prefix == "u" || prefix == "U" || prefix == "L";
}

struct Literal {
    int line;
    std::string text;  // escapes decoded: a text spelled in "\xE3..." counts too
};

// The string and character literals of C or C++ source (or a resource
// script), comments skipped.
std::vector<Literal> Literals(const std::string& src)
{
    std::vector<Literal> found;
    int line = 1;
    const auto hexValue = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (c == '\n') {
            ++line;
        } else if (src.compare(i, 2, "//") == 0) {
            while (i + 1 < src.size() && src[i + 1] != '\n') ++i;
        } else if (src.compare(i, 2, "/*") == 0) {
            const size_t end = src.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? src.size() : end + 2;
            for (; i < stop; ++i) line += src[i] == '\n';
            --i;
        } else if (c == 'R' && i + 1 < src.size() && src[i + 1] == '"' && RawPrefixEndsAt(src, i)) {
            // R"delimiter( ... )delimiter"
            const size_t open = src.find('(', i + 2);
            if (open == std::string::npos) break;
            const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
            const size_t end = src.find(close, open + 1);
            const size_t stop = end == std::string::npos ? src.size() : end;
            found.push_back({line, src.substr(open + 1, stop - open - 1)});
            for (; i < stop; ++i) line += src[i] == '\n';
            i = stop + close.size() - 1;
        } else if (c == '"' || (c == '\'' && !(i > 0 && IsIdentifierChar(src[i - 1])))) {
            // A quote after a letter or digit is a digit separator (1'000)
            // or ends a prefix (u8'x'); neither matters here.
            Literal lit{line, std::string()};
            for (++i; i < src.size() && src[i] != c && src[i] != '\n'; ++i) {
                if (src[i] != '\\' || i + 1 >= src.size()) {
                    lit.text.push_back(src[i]);
                    continue;
                }
                const char e = src[++i];
                if (e == 'x') {
                    uint32_t v = 0;
                    while (i + 1 < src.size() && hexValue(src[i + 1]) >= 0) v = v * 16 + static_cast<uint32_t>(hexValue(src[++i]));
                    lit.text.push_back(static_cast<char>(v));
                } else if (e >= '0' && e <= '7') {
                    uint32_t v = static_cast<uint32_t>(e - '0');
                    for (int k = 0; k < 2 && i + 1 < src.size() && src[i + 1] >= '0' && src[i + 1] <= '7'; ++k)
                        v = v * 8 + static_cast<uint32_t>(src[++i] - '0');
                    lit.text.push_back(static_cast<char>(v));
                } else if (e == 'u' || e == 'U') {
                    uint32_t v = 0;
                    for (int k = 0; k < (e == 'u' ? 4 : 8) && i + 1 < src.size() && hexValue(src[i + 1]) >= 0; ++k)
                        v = v * 16 + static_cast<uint32_t>(hexValue(src[++i]));
                    AppendUtf8(v, &lit.text);
                } else {
                    lit.text.push_back(e);
                }
            }
            if (i < src.size() && src[i] == '\n') --i;  // unterminated: the line still counts
            found.push_back(lit);
        }
    }
    return found;
}

TEST(SourceLiterals, TheScanDecodesEscapesAndSkipsComments)
{
    const std::vector<Literal> literals = Literals(
        "// 「コメント」\n"
        "/* 複数行の\n コメント */ const char* a = \"\\xE3\\x81\\x82\";\n"
        "const char* b = R\"x(い\")x\"; char c = '\\''; int d = 1'000; const char* e = \"\\u3046\\\"\";\n");
    ASSERT_EQ(literals.size(), 4u);
    EXPECT_EQ(literals[0].line, 3);
    EXPECT_EQ(literals[0].text, "あ");
    EXPECT_EQ(literals[1].text, "い\"");
    EXPECT_EQ(literals[2].text, "'");
    EXPECT_EQ(literals[3].text, "う\"");
    EXPECT_EQ(literals[3].line, 4);
}

TEST(SourceLiterals, NoJapaneseTextOutsideTheCatalog)
{
    const char* const folders[] = {"app", "crypto", "engine", "platform", "settings", "ui", "res"};
    // Japanese that is no text shown: an answer taken in every language.
    const std::pair<std::string, std::string> allowed[] = {
        {"app/ConsoleMain.cpp", "はい"},
    };
    const fs::path root = QN_SOURCE_DIR;
    int files = 0;
    for (const char* folder : folders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc" && ext != ".rc")) continue;
            ++files;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string src((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string name = fs::relative(entry.path(), root).generic_string();
            for (const Literal& lit : Literals(src)) {
                if (!HasJapanese(lit.text)) continue;
                bool ok = false;
                for (const auto& [file, text] : allowed) ok = ok || (file == name && text == lit.text);
                EXPECT_TRUE(ok) << name << ":" << lit.line << ": \"" << lit.text << "\" belongs in po/ja.po";
            }
        }
    }
    EXPECT_GT(files, 20);
}

}  // namespace
