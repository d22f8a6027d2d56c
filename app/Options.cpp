#include "app/Options.h"

#include "crypto/Wipe.h"
#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
#include "engine/ProtectedFormat.h"

#include <cctype>

#include "platform/File.h"
#include "platform/FileText.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "settings/Password.h"
#include "settings/SetData.h"

namespace qn {


namespace {

const char* const MSG_NO_INPUT = N_("Give the name of an input file.");
const char* const MSG_BAD_OPTIONS = N_("Invalid options.");
// Neither -o nor the settings name an output folder: the system has no
// home folder for this user (no HOME and no password entry).
const char* const MSG_NO_OUTPUT_FOLDER =
    N_("No output folder: give one with -o.");

const char* const MSG_NAME_ENDS_IN_DOT = N_("A file whose name ends in \".\" cannot be encrypted.");

// The console tool's own refusals.
const char* const MSG_TWO_PASSWORDS = N_("-p and --password-file cannot be used together.");
const char* const MSG_STREAM_ENCRYPTION = N_("-o - (standard output) works only for decryption.");
const char* const MSG_STREAM_CLOSED = N_("-o -: standard output is closed; the plain file would go nowhere.");
const char* const MSG_NO_PASSWORD_READ = N_("No password was entered.");
const char* const PROMPT_PASSWORD = N_("Password: ");
const char* const PROMPT_PASSWORD_AGAIN = N_("Password (again): ");
const char* const PROMPT_NEW_PASSWORD = N_("New password: ");
const char* const PROMPT_NEW_PASSWORD_AGAIN = N_("New password (again): ");

// Why the console tool refuses an argument, after the argument itself
// ("-c aes512: ..."). The Japanese of each begins with the Windows
// program's one text, which its box keeps showing alone.
const char* const WHY_NO_VALUE = N_("needs a value");
const char* const WHY_TOO_MANY = N_("too many options (four at most)");
// An argument that is no option name where one was expected: never shown,
// since it may be a password (an unquoted one with a space, one given
// without its -p). Its place on the command line ("$4") says which.
const char* const WHY_UNEXPECTED = N_("argument %s is not an option (it is not shown: it may be a password)");
const char* const WHY_GIVEN_TWICE = N_("already given");
const char* const WHY_NO_FOLDER = N_("no such folder");
const char* const WHY_CIPHER = N_("the cipher must be aes128 or aes256");
const char* const WHY_KDF = N_("the key derivation must be sha256 or argon2id");
// A password file saved as UTF-16 (PowerShell's ">" and Out-File, Notepad's
// "Unicode"): its bytes are no password anyone typed.
const char* const WHY_PASSWORD_FILE_UTF16 = N_("the file is UTF-16 text; save it as UTF-8 text");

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
    if (TRAILING_DOT_KEPT && !path.empty() && path.back() == '.') return Tr(MSG_NAME_ENDS_IN_DOT);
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

// The refusal of an argument: the console tool names the option (never its
// value, which may be a password given to the wrong option) and says why;
// the Windows program shows its one text alone.
std::string ArgumentRefusal(const ConsoleOptions* console, const std::string& option, const std::string& why)
{
    if (!console) return Tr(MSG_BAD_OPTIONS);
    return EscapeControlCharacters(option) + ": " + why;
}

// The refusal of args[index], which stands where an option name belongs
// and is none: named by its place alone.
std::string UnexpectedArgument(const ConsoleOptions* console, size_t index)
{
    if (!console) return Tr(MSG_BAD_OPTIONS);
    return TrFormat(WHY_UNEXPECTED, std::to_string(index));
}

bool IsOptionName(const std::string& name, const ConsoleOptions* console)
{
    return name == "-o" || name == "-c" || name == "-p" || (console && (name == "-k" || name == "--password-file"));
}

// Takes text as the password into *password: the bytes that make the key,
// which are always those of the Japanese code page, and which the one rule
// of a password (settings/Password.h) checks with the command line's
// maximum, as one to write or to read. The refusal when it breaks the rule
// (argument names where the password came from), else empty.
std::string TakePassword(const std::string& text, const ConsoleOptions* console, const std::string& argument,
                         PasswordUse use, std::string* password)
{
    const bool inCp932 = ToFileText(text, password);
    switch (CheckPassword(*password, inCp932, MAX_COMMAND_LINE_PASSWORD_BYTES, use)) {
    case PasswordFault::None: return std::string();
    case PasswordFault::NotCp932: return Tr(MSG_PASSWORD_NOT_CP932);
    case PasswordFault::ControlCharacter: return ArgumentRefusal(console, argument, Tr(WHY_PASSWORD_CONTROL));
    case PasswordFault::TooShort:
        return ArgumentRefusal(console, argument, TrFormat(WHY_PASSWORD_SHORT, std::to_string(password->size())));
    case PasswordFault::TooLong: return ArgumentRefusal(console, argument, Tr(WHY_PASSWORD_LONG));
    }
    return Tr(MSG_BAD_OPTIONS);
}

// Where the password of the run comes from.
enum class PasswordFrom { None, Argument, Input, File };

// Reads the password of "-p -" or "--password-file" into *password. False
// when a message was shown or a stop came (console->stopped).
// source names the option in refusals ("-p -", "--password-file FILE");
// a new password (rekey) has prompts of its own.
bool ReadConsolePassword(ConsoleOptions* console, PasswordFrom from, const std::string& file, bool confirm,
                         const std::string& source, bool newPassword, std::string* password)
{
    Prompt& prompt = CurrentPrompt();
    // The byte-order mark that editors and PowerShell's pipes put before
    // UTF-8 text is no part of the password (the Japanese code page has no
    // such character); a line of control characters is no password one
    // could type again. The refusal, or empty.
    const auto check = [&](std::string* line) -> std::string {
        if (line->compare(0, 3, "\xEF\xBB\xBF") == 0) line->erase(0, 3);
        if (line->compare(0, 2, "\xFF\xFE") == 0 || line->compare(0, 2, "\xFE\xFF") == 0)
            return ArgumentRefusal(console, source, Tr(WHY_PASSWORD_FILE_UTF16));
        if (HasControlCharacter(*line)) return ArgumentRefusal(console, source, Tr(WHY_PASSWORD_CONTROL));
        return std::string();
    };
    if (from == PasswordFrom::File) {
        uint32_t error = 0;
        switch (console->readFirstLine(file, password, &error)) {
        case SecretLine::Line: break;
        case SecretLine::End: ShowSystemErrorFor(file, error); return false;
        case SecretLine::Stopped: console->stopped = true; return false;
        }
        const std::string refusal = check(password);
        if (refusal.empty()) return true;
        prompt.ShowMessage(refusal);
        return false;
    }
    auto read = [&](const char* text, std::string* line) {
        switch (console->readSecretLine(text, line)) {
        case SecretLine::Line: break;
        case SecretLine::End: prompt.ShowMessage(Tr(MSG_NO_PASSWORD_READ)); return false;
        case SecretLine::Stopped: console->stopped = true; return false;
        }
        const std::string refusal = check(line);
        if (refusal.empty()) return true;
        prompt.ShowMessage(refusal);
        return false;
    };
    if (!read(Tr(newPassword ? PROMPT_NEW_PASSWORD : PROMPT_PASSWORD), password)) return false;
    // A new password typed wrong would lock the file away: it is asked
    // twice. A line from a pipe is taken as it is.
    if (!confirm || !console->inputIsTerminal) return true;
    std::string again;
    if (!read(Tr(newPassword ? PROMPT_NEW_PASSWORD_AGAIN : PROMPT_PASSWORD_AGAIN), &again)) return false;
    const bool same = again == *password;
    WipeString(&again);
    if (!same) prompt.ShowMessage(Tr(MSG_PASSWORDS_DIFFER));
    return same;
}

// The password of "-p -" or "--password-file FILE" read and taken by the
// rules of "-p PASSWORD" into *password; false when a message was shown or
// a stop came (console->stopped), with *password wiped.
bool ReadPasswordLine(ConsoleOptions* console, PasswordFrom from, const std::string& file, bool confirm,
                      std::string* password, const std::string& option = std::string())
{
    // The option as refusals name it: "-p -", "--password-file FILE", or
    // the new password's of a rekey.
    const std::string name = option.empty() ? (from == PasswordFrom::File ? "--password-file" : "-p") : option;
    const std::string source = name + " " + (from == PasswordFrom::File ? file : "-");
    const bool newPassword = name.compare(0, 5, "--new") == 0;
    std::string line;
    const bool read = ReadConsolePassword(console, from, file, confirm, source, newPassword, &line);
    const PasswordUse use = confirm ? PasswordUse::Write : PasswordUse::Read;
    const std::string refusal = read ? TakePassword(line, console, source, use, password) : std::string();
    WipeString(&line);
    if (read && refusal.empty()) return true;
    WipeString(password);
    if (!refusal.empty()) CurrentPrompt().ShowMessage(refusal);
    return false;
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
    // Each line in turn: the usage, then a name and its meaning.
    const std::string nl = "\r\n";
    return "qndld.exe IN_FILE [-o OUT_PATH] [-c CRYPTO] [-p PASSWORD]" + nl
           + "  IN_FILE\t\t" + Tr("input file name") + nl
           + "  OUT_PATH\t" + Tr("output path") + nl
           + "  CRYPTO\t\t" + Tr("cipher") + nl
           + "    aes128\t\t  AES128-CBC" + nl
           + "    aes256\t\t  AES256-CBC" + nl
           + "  PASSWORD\t" + Tr("password (8 to 32 characters)") + nl;
}

std::string BuildConsoleHelp(const std::string& program)
{
    return program + " IN_FILE [-o OUT_PATH] [-c CRYPTO] [-k KDF] [-p PASSWORD] [--password-file FILE]\n"
           + "  IN_FILE\t\t" + Tr("input file name") + "\n"
           + "  OUT_PATH\t" + Tr("output path (- is standard output: decryption only)") + "\n"
           + "  CRYPTO\t\t" + Tr("cipher") + "\n"
           + "    aes128\t\t  AES128-CBC\n"
           + "    aes256\t\t  AES256-CBC\n"
           + "  KDF\t\t" + Tr("how the key is made from the password (kept for later runs)") + "\n"
           + "    sha256\t\t  " + Tr("SHA-256 (format 0100: opens everywhere)") + "\n"
           + "    argon2id\t  " + Tr("Argon2id (format 0300: resists guessing; opens only in this version and later)") + "\n"
           + "  PASSWORD\t" + Tr("password (8 to 32 characters; - reads one line from the terminal or standard input)") + "\n"
           + "  FILE\t\t" + Tr("a file whose first line is the password") + "\n"
           + program + " --version | -h | --help\n";
}

namespace {

enum class Asked { Nothing, Help, Version };

// What the last argument asks for instead of a job.
// The Windows program takes "-h" or "--help" as the last argument whatever
// precedes it. The console tool takes them, and "--version", only where an
// option name belongs (after the input and whole pairs), or alone when no
// file has that name: an input file or an option's value is never taken
// for a command ("qndld \"$f\"" encrypts a file named -h, and
// "--password-file --help" reads a file of that name).
Asked AskedFor(const std::vector<std::string>& args, const ConsoleOptions* console)
{
    if (args.size() < 2) return Asked::Nothing;
    const std::string& last = args.back();
    const bool help = last == "-h" || last == "--help";
    const bool version = console && last == "--version";
    if (!help && !version) return Asked::Nothing;
    const size_t index = args.size() - 1;
    if (console && (index == 1 ? PathEntryExists(last) : index % 2 != 0)) return Asked::Nothing;
    return help ? Asked::Help : Asked::Version;
}

}  // namespace

OptionsResult ReadCommandOptions(const std::vector<std::string>& args, ConsoleOptions* console)
{
    Prompt& prompt = CurrentPrompt();
    switch (AskedFor(args, console)) {
    case Asked::Nothing: break;
    case Asked::Help:
        prompt.ShowHelp(console ? BuildConsoleHelp(console->programName) + console->commandsHelp : BuildCommandHelp());
        return OptionsResult::HelpShown;
    case Asked::Version: prompt.ShowHelp(console->versionText + "\n"); return OptionsResult::HelpShown;
    }
    const size_t count = args.empty() ? 0 : args.size() - 1;
    if (count == 0) {
        prompt.ShowMessage(Tr(MSG_NO_INPUT));
        return OptionsResult::Refused;
    }
    // The input and up to three options, four in the console tool (-k):
    // refused before the input or any option is looked at, and so without
    // naming any of them.
    const size_t most = console ? 9u : 7u;
    if (count > most) {
        prompt.ShowMessage(console ? std::string(Tr(WHY_TOO_MANY)) : std::string(Tr(MSG_BAD_OPTIONS)));
        return OptionsResult::Refused;
    }
    if (count % 2 == 0) {
        const std::string& last = args.back();
        prompt.ShowMessage(IsOptionName(last, console) ? ArgumentRefusal(console, last, Tr(WHY_NO_VALUE))
                                                       : UnexpectedArgument(console, count));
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

    // A password given for a plain file is one to write.
    const PasswordUse writing = g_pSetData->IsProtectedInput() ? PasswordUse::Read : PasswordUse::Write;
    bool seenFolder = false, seenCipher = false, seenPassword = false, seenKdf = false;
    std::string folder, password, passwordFile;
    int cipher = 0, strongKey = 0;
    // Empty while every option is in order.
    std::string refusal;
    bool toStream = false;
    bool seenDashP = false, seenPasswordFile = false;
    PasswordFrom from = PasswordFrom::None;
    for (size_t i = 2; refusal.empty() && i + 1 < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "-o" && console && value == "-") {
            if (seenFolder) refusal = ArgumentRefusal(console, name, Tr(WHY_GIVEN_TWICE));
            seenFolder = toStream = true;
        } else if (name == "-o") {
            PathStatus status;
            if (seenFolder) refusal = ArgumentRefusal(console, name, Tr(WHY_GIVEN_TWICE));
            else if (!GetPathStatus(value, &status)) refusal = ArgumentRefusal(console, name, Tr(WHY_NO_FOLDER));
            seenFolder = true;
            folder = value;
        } else if (name == "-c") {
            if (seenCipher) refusal = ArgumentRefusal(console, name, Tr(WHY_GIVEN_TWICE));
            else if (value != "aes128" && value != "aes256") refusal = ArgumentRefusal(console, name, Tr(WHY_CIPHER));
            seenCipher = true;
            cipher = value == "aes256" ? 1 : 0;
        } else if (console && name == "-k") {
            if (seenKdf) refusal = ArgumentRefusal(console, name, Tr(WHY_GIVEN_TWICE));
            else if (value != "argon2id" && value != "sha256") refusal = ArgumentRefusal(console, name, Tr(WHY_KDF));
            seenKdf = true;
            strongKey = value == "argon2id" ? 1 : 0;
        } else if (console && (name == "--password-file" || (name == "-p" && value == "-"))) {
            const bool file = name != "-p";
            if (file ? seenDashP : seenPasswordFile) refusal = Tr(MSG_TWO_PASSWORDS);
            else if (seenPassword) refusal = ArgumentRefusal(console, name, Tr(WHY_GIVEN_TWICE));
            seenPassword = true;
            (file ? seenPasswordFile : seenDashP) = true;
            from = file ? PasswordFrom::File : PasswordFrom::Input;
            passwordFile = value;
        } else if (name == "-p") {
            if (seenPasswordFile) refusal = Tr(MSG_TWO_PASSWORDS);
            else if (seenPassword) refusal = ArgumentRefusal(console, name, Tr(WHY_GIVEN_TWICE));
            else refusal = TakePassword(value, console, name, writing, &password);
            seenPassword = seenDashP = true;
            from = PasswordFrom::Argument;
        } else {
            refusal = UnexpectedArgument(console, i);
        }
    }
    if (!refusal.empty()) {
        WipeString(&password);
        prompt.ShowMessage(refusal);
        return OptionsResult::Refused;
    }
    // A protected file on a stream could not be checked, named or replaced
    // as a file is; only a decryption writes to one.
    if (toStream && !g_pSetData->IsProtectedInput()) {
        WipeString(&password);
        prompt.ShowMessage(Tr(MSG_STREAM_ENCRYPTION));
        return OptionsResult::Refused;
    }
    // A standard output closed by the caller has no reader: the plain file
    // would be thrown away as if it had been written.
    if (toStream && console->streamClosed) {
        WipeString(&password);
        prompt.ShowMessage(Tr(MSG_STREAM_CLOSED));
        return OptionsResult::Refused;
    }

    // An empty folder would put the output at the root of the file system.
    if (!seenFolder && g_pSetData->GetOutputFolder().empty()) {
        WipeString(&password);
        prompt.ShowMessage(Tr(MSG_NO_OUTPUT_FOLDER));
        return OptionsResult::Refused;
    }

    // A password from the terminal, standard input or a file is read last,
    // once everything else is known to be in order, and obeys the rules of
    // "-p PASSWORD".
    if ((from == PasswordFrom::Input || from == PasswordFrom::File)
        && !ReadPasswordLine(console, from, passwordFile, !g_pSetData->IsProtectedInput(), &password)) {
        return OptionsResult::Refused;
    }

    if (seenPassword) {
        // A generated password is needed only when none is given for a plain
        // file; draw it first, so that a failing random source refuses the
        // run before any setting changes.
    } else if (!g_pSetData->IsProtectedInput() && g_pSetData->GeneratePassword(16) != 0) {
        prompt.ShowMessage(Tr(MSG_NO_RANDOM));
        return OptionsResult::Refused;
    }
    // "-o -" is no folder: it is never stored.
    if (seenFolder && !toStream) g_pSetData->SetOutputFolder(folder);
    if (console) console->toStream = toStream;
    if (seenCipher) g_pSetData->SetCipher(cipher);
    if (seenKdf) g_pSetData->SetStrongKey(strongKey);
    if (seenPassword) {
        g_pSetData->SetPassword(password);
        g_pSetData->SetNoPassword(0);
        WipeString(&password);
    }
    return OptionsResult::RunJob;
}

bool ReadPasswordOption(ConsoleOptions* console, const std::string& option, const std::string& value, bool confirm,
                        std::string* password)
{
    if (option == "-p" && value != "-") {
        const std::string refusal =
            TakePassword(value, console, option, confirm ? PasswordUse::Write : PasswordUse::Read, password);
        if (refusal.empty()) return true;
        WipeString(password);
        CurrentPrompt().ShowMessage(refusal);
        return false;
    }
    const bool file = option == "--password-file" || option == "--new-password-file";
    return ReadPasswordLine(console, file ? PasswordFrom::File : PasswordFrom::Input, value, confirm, password, option);
}

std::string UnexpectedArgumentRefusal(const ConsoleOptions* console, size_t index)
{
    return UnexpectedArgument(console, index);
}

std::string OptionRefusal(const ConsoleOptions* console, const std::string& option, OptionProblem problem)
{
    switch (problem) {
    case OptionProblem::NoValue: return ArgumentRefusal(console, option, Tr(WHY_NO_VALUE));
    case OptionProblem::GivenTwice: return ArgumentRefusal(console, option, Tr(WHY_GIVEN_TWICE));
    case OptionProblem::Cipher: return ArgumentRefusal(console, option, Tr(WHY_CIPHER));
    case OptionProblem::KeyDerivation: return ArgumentRefusal(console, option, Tr(WHY_KDF));
    case OptionProblem::TwoPasswords: return Tr(MSG_TWO_PASSWORDS);
    }
    return Tr(MSG_BAD_OPTIONS);
}

bool ReadPasswordOptions(const std::vector<std::string>& args, size_t first, ConsoleOptions* console,
                         bool confirm, PasswordChoice* choice)
{
    Prompt& prompt = CurrentPrompt();
    choice->given = false;
    WipeString(&choice->password);
    std::string refusal, file;
    PasswordFrom from = PasswordFrom::None;
    if ((args.size() - first) % 2 != 0) {
        const std::string& last = args.back();
        refusal = IsOptionName(last, console) ? ArgumentRefusal(console, last, Tr(WHY_NO_VALUE))
                                              : UnexpectedArgument(console, args.size() - 1);
    }
    for (size_t i = first; refusal.empty() && i + 1 < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name != "-p" && name != "--password-file") {
            refusal = UnexpectedArgument(console, i);
        } else if (from != PasswordFrom::None) {
            // -p twice, or --password-file twice; else one of each.
            const bool sameOption = (name == "--password-file") == (from == PasswordFrom::File);
            refusal = sameOption ? ArgumentRefusal(console, name, Tr(WHY_GIVEN_TWICE)) : std::string(Tr(MSG_TWO_PASSWORDS));
        } else if (name == "-p" && value != "-") {
            refusal = TakePassword(value, console, name, confirm ? PasswordUse::Write : PasswordUse::Read,
                                   &choice->password);
            from = PasswordFrom::Argument;
        } else {
            from = name == "-p" ? PasswordFrom::Input : PasswordFrom::File;
            file = value;
        }
    }
    if (!refusal.empty()) {
        WipeString(&choice->password);
        prompt.ShowMessage(refusal);
        return false;
    }
    if ((from == PasswordFrom::Input || from == PasswordFrom::File)
        && !ReadPasswordLine(console, from, file, confirm, &choice->password)) {
        return false;
    }
    choice->given = from != PasswordFrom::None;
    return true;
}

}  // namespace qn
