#include "app/Options.h"

#include "crypto/Wipe.h"
#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
#include "engine/ProtectedFormat.h"

#include <cctype>

#include "platform/File.h"
#include "platform/FileText.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "settings/SetData.h"

namespace qn {

const char* const COMMAND_HELP_CAPTION = "Quindelのコマンドヘルプ";
const char* const MSG_NO_RANDOM = "乱数を取得できないため、パスワードを生成できませんでした。";

namespace {

const char* const MSG_NO_INPUT = "入力ファイル名を指定してください";
const char* const MSG_BAD_OPTIONS = "オプションが不正です";
const char* const MSG_PASSWORD_NOT_CP932 =
    "パスワードに日本語の文字コード(シフトJIS)で表せない文字が含まれています。";
// Neither -o nor the settings name an output folder: the system has no
// home folder for this user (no HOME and no password entry).
const char* const MSG_NO_OUTPUT_FOLDER =
    "出力先のフォルダーが決まっていません。-o で出力先のフォルダーを指定してください。";

const char* const MSG_NAME_ENDS_IN_DOT = "名前が「.」で終わるファイルは暗号化できません。";

constexpr size_t MIN_PASSWORD_BYTES = 8;
constexpr size_t MAX_PASSWORD_BYTES = 32;

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal ignoring the case of single-byte letters; double-byte characters
// (whose trail byte may look like a letter) must match exactly.
bool EqualsIgnoringCase(const std::string& a, const char* b, unsigned codePage)
{
    const std::string bs(b);
    if (a.size() != bs.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (IsLeadByte(static_cast<unsigned char>(a[i]), codePage) && i + 1 < a.size()) {
            if (a[i] != bs[i] || a[i + 1] != bs[i + 1]) return false;
            ++i;
        } else if (FoldAscii(a[i]) != FoldAscii(bs[i])) {
            return false;
        }
    }
    return true;
}

// Why a plain file of this path would not come back under its own name
// from the file it encrypts to, or nullptr when it would. Only the
// extension is recorded: a final dot, which the file system here keeps,
// would be lost.
const char* NameRefusal(const std::string& path)
{
    if (TRAILING_DOT_KEPT && !path.empty() && path.back() == '.') return MSG_NAME_ENDS_IN_DOT;
    std::string recorded;
    switch (CheckExtensionToRecord(g_pSetData->GetExtension(), &recorded)) {
    case ExtensionCheck::NotCp932: return GetErrorText(ERR_EXTENSION_NOT_CP932);
    case ExtensionCheck::NotAllowed: return GetErrorText(ERR_EXTENSION_NOT_ALLOWED);
    // Longer than any file name can be; the job reports it if ever met.
    case ExtensionCheck::TooLong:
    case ExtensionCheck::Recordable: break;
    }
    return nullptr;
}

}  // namespace

bool IsCommandLineProgramName(const std::string& argv0, unsigned codePage)
{
    std::string path = argv0;
    if (!path.empty() && path.front() == '"') path.erase(0, 1);
    if (!path.empty() && path.back() == '"') path.pop_back();
    const size_t slash = FindLastChar(path, '\\', codePage);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return EqualsIgnoringCase(name, "qndld.exe", codePage) || EqualsIgnoringCase(name, "qndld", codePage);
}

std::string BuildCommandHelp()
{
    // Each further line is appended the way the help has always been built:
    // the text so far, then the line.
    static const char* const kLines[] = {
        "qndld.exe IN_FILE [-o OUT_PATH] [-c CRYPTO] [-p PASSWORD]\r\n",
        "  IN_FILE\t\t入力ファイル名\r\n",
        "  OUT_PATH\t出力パス\r\n",
        "  CRYPTO\t\t暗号化方式\r\n",
        "    aes128\t\t  AES128-CBC\r\n",
        "    aes256\t\t  AES256-CBC\r\n",
        "  PASSWORD\tパスワード(8～32文字)\r\n",
    };
    std::string text;
    for (const char* line : kLines) text += line;
    return text;
}

OptionsResult ReadCommandOptions(const std::vector<std::string>& args)
{
    Prompt& prompt = CurrentPrompt();
    if (!args.empty() && (args.back() == "-h" || args.back() == "--help")) {
        prompt.ShowHelp(BuildCommandHelp());
        return OptionsResult::HelpShown;
    }
    const size_t count = args.empty() ? 0 : args.size() - 1;
    if (count % 2 == 0 || count > 7) {
        prompt.ShowMessage(count == 0 ? MSG_NO_INPUT : MSG_BAD_OPTIONS);
        return OptionsResult::Refused;
    }
    if (g_pSetData->CheckInputFile(args[1]) != 0) return OptionsResult::Refused;
    // A plain file must decrypt again under the name it has: refuse now,
    // before the options are taken, what the file could not bring back.
    if (!g_pSetData->IsProtectedInput()) {
        if (const char* refusal = NameRefusal(args[1])) {
            prompt.ShowMessage(refusal);
            return OptionsResult::Refused;
        }
    }

    bool seenFolder = false, seenCipher = false, seenPassword = false;
    std::string folder, password;
    int cipher = 0;
    bool ok = true;
    bool passwordNotCp932 = false;
    for (size_t i = 2; ok && i + 1 < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "-o") {
            PathStatus status;
            ok = !seenFolder && GetPathStatus(value, &status);
            seenFolder = true;
            folder = value;
        } else if (name == "-c") {
            ok = !seenCipher && (value == "aes128" || value == "aes256");
            seenCipher = true;
            cipher = value == "aes256" ? 1 : 0;
        } else if (name == "-p") {
            ok = !seenPassword;
            seenPassword = true;
            // The length rule counts the bytes that make the key, which are
            // always those of the Japanese code page.
            if (ok && !ToFileText(value, &password)) {
                ok = false;
                passwordNotCp932 = true;
            }
            ok = ok && password.size() >= MIN_PASSWORD_BYTES && password.size() <= MAX_PASSWORD_BYTES;
        } else {
            ok = false;
        }
    }
    if (!ok) {
        WipeString(&password);
        prompt.ShowMessage(passwordNotCp932 ? MSG_PASSWORD_NOT_CP932 : MSG_BAD_OPTIONS);
        return OptionsResult::Refused;
    }

    // An empty folder would put the output at the root of the file system.
    if (!seenFolder && g_pSetData->GetOutputFolder().empty()) {
        WipeString(&password);
        prompt.ShowMessage(MSG_NO_OUTPUT_FOLDER);
        return OptionsResult::Refused;
    }

    if (seenPassword) {
        // A generated password is needed only when none is given for a plain
        // file; draw it first, so that a failing random source refuses the
        // run before any setting changes.
    } else if (!g_pSetData->IsProtectedInput() && g_pSetData->GeneratePassword(16) != 0) {
        prompt.ShowMessage(MSG_NO_RANDOM);
        return OptionsResult::Refused;
    }
    if (seenFolder) g_pSetData->SetOutputFolder(folder);
    if (seenCipher) g_pSetData->SetCipher(cipher);
    if (seenPassword) {
        g_pSetData->SetPassword(password);
        g_pSetData->SetNoPassword(0);
        WipeString(&password);
    }
    return OptionsResult::RunJob;
}

}  // namespace qn
