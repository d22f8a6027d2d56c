#include "app/RekeyCommand.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/MemoryJob.h"
#include "app/Options.h"
#include "crypto/Digest.h"
#include "crypto/Wipe.h"
#include "engine/CryptEngine.h"
#include "engine/ProtectedFormat.h"
#include "crypto/Secret.h"
#include "platform/File.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "settings/OutputNaming.h"

namespace qn {

namespace {

const char* const MSG_REKEY_NOT_A_FILE = N_("argument %s names no file (it is not shown: it may be a password)");
const char* const MSG_REKEY_STRONG_NEEDS_PASSWORD =
    N_("this file has no password, and version 0300 needs one: give a new password");
const char* const MSG_REKEY_NOTHING_CHANGED =
    N_("Nothing was changed: a file could not be checked (--keep-going writes the others again).");
const char* const MSG_REKEY_NEW_PASSWORD_DASH =
    N_("--new-password: the new password is typed or read from standard input: give - (or --new-password-file FILE)");
const char* const MSG_REKEY_ONE_DONE = N_("1 file written again.");
const char* const MSG_REKEY_DONE = N_("%s files written again.");

const char* CipherName(int32_t cipher)
{
    return cipher == 1 ? "aes256" : "aes128";
}

constexpr int DIGEST_BYTES = 32;  // SHA-256

// One file of the run, as the check left it: no plain text, and of the
// file's bytes only what tells whether they are still the ones checked.
struct Target {
    std::string path;
    bool embedded = false;  // it carries its own password
    std::size_t size = 0;
    uint8_t digest[DIGEST_BYTES] = {};
    ProtectOptions options;
    std::string before;  // its version (and cipher), as the report shows it
    int32_t cipherBefore = 0;
};

// The version a file is written in from its options.
const char* VersionOf(const ProtectOptions& options)
{
    return options.embedded ? VERSION_EMBEDDED_PASSWORD : options.strong ? VERSION_STRONG_KEY : VERSION_USER_PASSWORD;
}

// What the options of the run ask for.
struct Request {
    bool oldGiven = false;
    std::string oldOption, oldValue;
    bool newGiven = false;
    std::string newOption, newValue;
    bool kdfGiven = false;
    bool strong = false;
    bool cipherGiven = false;
    int32_t cipher = 0;
    bool keepGoing = false;
    std::vector<std::string> files;
};

// The SHA-256 of a file's bytes: what is kept of them between the check and
// the write.
void DigestOf(const std::vector<uint8_t>& data, uint8_t digest[DIGEST_BYTES])
{
    DigestContext context;
    DigestInit(&context, DIGEST_SHA256);
    // In pieces a 32-bit count takes.
    for (std::size_t done = 0; done < data.size();) {
        const std::size_t piece = std::min<std::size_t>(data.size() - done, std::size_t(1) << 30);
        DigestUpdate(&context, data.data() + done, static_cast<uint32_t>(piece));
        done += piece;
    }
    DigestFinal(digest, &context);
}

// True when data are the bytes target was checked as.
bool AsChecked(const Target& target, const std::vector<uint8_t>& data)
{
    if (data.size() != target.size) return false;
    uint8_t digest[DIGEST_BYTES];
    DigestOf(data, digest);
    return std::memcmp(digest, target.digest, DIGEST_BYTES) == 0;
}

// Reads the options; false after a refusal.
bool ReadRequest(const std::vector<std::string>& args, const ConsoleOptions* console, Request* request)
{
    Prompt& prompt = CurrentPrompt();
    auto refuse = [&](const std::string& text) {
        prompt.ShowMessage(text);
        return false;
    };
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--keep-going") {
            if (request->keepGoing) return refuse(OptionRefusal(console, arg, OptionProblem::GivenTwice));
            request->keepGoing = true;
            continue;
        }
        const bool takesValue = arg == "-p" || arg == "--password-file" || arg == "--new-password"
                                || arg == "--new-password-file" || arg == "-k" || arg == "-c";
        if (!takesValue) {
            // Everything else that looks like an option is refused by its
            // place: it may be a password.
            if (!arg.empty() && arg[0] == '-') return refuse(UnexpectedArgumentRefusal(console, i));
            // Nor is a file name shown that names nothing: a password that
            // lost its option ("-p my secret") would be.
            if (!PathEntryExists(arg)) return refuse(TrFormat(MSG_REKEY_NOT_A_FILE, std::to_string(i)));
            request->files.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) return refuse(OptionRefusal(console, arg, OptionProblem::NoValue));
        const std::string& value = args[++i];
        if (arg == "-p" || arg == "--password-file") {
            if (request->oldGiven)
                return refuse(OptionRefusal(console, arg, request->oldOption == arg ? OptionProblem::GivenTwice
                                                                                   : OptionProblem::TwoPasswords));
            request->oldGiven = true;
            request->oldOption = arg;
            request->oldValue = value;
        } else if (arg == "--new-password" || arg == "--new-password-file") {
            if (request->newGiven)
                return refuse(OptionRefusal(console, arg, request->newOption == arg ? OptionProblem::GivenTwice
                                                                                   : OptionProblem::TwoPasswords));
            // A new password never stands on the command line.
            if (arg == "--new-password" && value != "-") return refuse(Tr(MSG_REKEY_NEW_PASSWORD_DASH));
            request->newGiven = true;
            request->newOption = arg;
            request->newValue = value;
        } else if (arg == "-k") {
            if (request->kdfGiven) return refuse(OptionRefusal(console, arg, OptionProblem::GivenTwice));
            if (value != "argon2id" && value != "sha256") return refuse(OptionRefusal(console, arg, OptionProblem::KeyDerivation));
            request->kdfGiven = true;
            request->strong = value == "argon2id";
        } else {
            if (request->cipherGiven) return refuse(OptionRefusal(console, arg, OptionProblem::GivenTwice));
            if (value != "aes128" && value != "aes256") return refuse(OptionRefusal(console, arg, OptionProblem::Cipher));
            request->cipherGiven = true;
            request->cipher = value == "aes256" ? 1 : 0;
        }
    }
    if (request->files.empty()) return refuse(Tr("Give the name of an input file."));
    return true;
}

// Checks one file: its header and tag with the old password, the options
// it is to be written with, and that it can be written again in place. The
// plain text goes when the check ends. Null after a message naming it.
std::unique_ptr<Target> Check(const std::string& path, const Request& request, const SecretString& oldPassword,
                              const SecretString& newPassword, std::atomic<int32_t>* stop, bool* stopped)
{
    Prompt& prompt = CurrentPrompt();
    const PathParts parts = SplitPath(path, PATH_SEPARATOR, ProcessCodePage());
    if (!IsProtectedExtension(parts.extension)) {
        prompt.ShowFileMessage(path, Tr(MSG_NOT_PROTECTED));
        return nullptr;
    }
    std::vector<uint8_t> data;
    if (!ReadProtectedFile(path, &data)) return nullptr;
    ProtectedInfo header;
    const MemoryResult inspected = InspectProtected(data.data(), data.size(), &header);
    if (inspected != MemoryResult::Ok) {
        prompt.ShowFileErrorCode(path, ErrorCodeOf(inspected));
        return nullptr;
    }
    // A file that carries its own password needs none, and takes none.
    if (!header.embedded && !request.oldGiven) {
        prompt.ShowFileMessage(path, Tr(MSG_NEEDS_PASSWORD));
        return nullptr;
    }
    std::unique_ptr<Target> target(new Target);
    target->path = path;
    target->embedded = header.embedded;
    target->size = data.size();
    DigestOf(data, target->digest);
    ProtectedInfo info;
    SecretBytes plain;
    const MemoryResult opened = UnprotectMemory(data.data(), data.size(), header.embedded ? nullptr : &oldPassword.text,
                                                &plain, &info, stop);
    if (opened == MemoryResult::Stopped) {
        *stopped = true;
        return nullptr;
    }
    if (opened != MemoryResult::Ok) {
        prompt.ShowFileErrorCode(path, ErrorCodeOf(opened));
        return nullptr;
    }
    target->before = info.version;
    target->cipherBefore = info.cipher;
    ProtectOptions& options = target->options;
    KeepFileSettings(info, header.embedded ? std::string() : oldPassword.text, &options);
    SettingsChange change;
    if (request.newGiven) change.newPassword = &newPassword.text;
    if (request.kdfGiven) change.strong = request.strong ? 1 : 0;
    if (request.cipherGiven) change.cipher = request.cipher;
    if (!ApplySettingsChange(change, &options)) {
        prompt.ShowFileMessage(path, Tr(MSG_REKEY_STRONG_NEEDS_PASSWORD));
        return nullptr;
    }
    uint32_t error = 0;
    const ReplaceResult replaceable = CheckReplaceable(path, &error);
    if (replaceable != ReplaceResult::Done) {
        ShowReplaceFailure(path, replaceable, error);
        return nullptr;
    }
    return target;
}

std::string Description(const std::string& version, int32_t cipher, bool withCipher)
{
    return withCipher ? version + " " + CipherName(cipher) : version;
}

}  // namespace

bool IsRekeyCommand(const std::vector<std::string>& args)
{
    return args.size() >= 2 && args[1] == "rekey";
}

std::string RekeyCommandHelp(const std::string& program)
{
    return program + " rekey IN_FILE.qndl... [-p PASSWORD | -p - | --password-file FILE] "
                     "[--new-password - | --new-password-file FILE] [-k KDF] [-c CRYPTO] [--keep-going]\n";
}

int RunRekeyCommand(const std::vector<std::string>& args, ConsoleOptions* console)
{
    Prompt& prompt = CurrentPrompt();
    if (args.size() == 3 && (args[2] == "-h" || args[2] == "--help") && !PathEntryExists(args[2])) {
        prompt.ShowHelp(RekeyCommandHelp(console->programName));
        return EXIT_DONE;
    }
    Request request;
    if (!ReadRequest(args, console, &request)) return EXIT_REFUSED;
    // The old password first, then the new one: from a pipe, the line after
    // the old one's.
    SecretString oldPassword, newPassword;
    if (request.oldGiven && !ReadPasswordOption(console, request.oldOption, request.oldValue, false, &oldPassword.text))
        return EXIT_REFUSED;
    if (request.newGiven && !ReadPasswordOption(console, request.newOption, request.newValue, true, &newPassword.text))
        return EXIT_REFUSED;

    std::atomic<int32_t> noStop{0};
    std::atomic<int32_t>* stop = console->stopFlag ? console->stopFlag : &noStop;
    // Every file is checked before any is written.
    std::vector<std::unique_ptr<Target>> targets;
    bool failed = false;
    bool stopped = false;
    for (const std::string& path : request.files) {
        if (stop->load() != 0) stopped = true;
        if (stopped) break;
        std::unique_ptr<Target> target = Check(path, request, oldPassword, newPassword, stop, &stopped);
        if (target)
            targets.push_back(std::move(target));
        else
            failed = failed || !stopped;
    }
    // A stop ends the run as a stopped job does: with status 1.
    if (stopped) return EXIT_JOB_FAILED;
    if (failed && !request.keepGoing) {
        prompt.ShowMessage(Tr(MSG_REKEY_NOTHING_CHANGED));
        return EXIT_JOB_FAILED;
    }

    // One at a time, each in one step: a stop comes between files.
    int written = 0;
    for (const std::unique_ptr<Target>& target : targets) {
        if (stop->load() != 0) {
            stopped = true;
            break;
        }
        // The file again, which must be the one checked; opened again, for
        // no plain text waits in memory for its turn.
        std::vector<uint8_t> data;
        if (!ReadProtectedFile(target->path, &data)) {
            failed = true;
            continue;
        }
        if (!AsChecked(*target, data)) {
            ShowReplaceFailure(target->path, ReplaceResult::Changed, 0);
            failed = true;
            continue;
        }
        SecretBytes plain;
        ProtectedInfo info;
        MemoryResult result =
            UnprotectMemory(data.data(), data.size(), target->embedded ? nullptr : &oldPassword.text, &plain, &info, stop);
        std::vector<uint8_t> sealed;
        if (result == MemoryResult::Ok) result = ProtectMemory(plain.data(), plain.size(), target->options, &sealed, stop);
        plain.Clear();
        if (result == MemoryResult::Stopped) {
            stopped = true;
            break;
        }
        if (result != MemoryResult::Ok) {
            prompt.ShowFileErrorCode(target->path, ErrorCodeOf(result));
            failed = true;
            continue;
        }
        uint32_t error = 0;
        const ReplaceResult replaced = ReplaceWholeFile(target->path, sealed.data(), sealed.size(), &data, &error);
        if (replaced != ReplaceResult::Done) {
            ShowReplaceFailure(target->path, replaced, error);
            failed = true;
            continue;
        }
        ++written;
        const bool cipherChanged = target->options.cipher != target->cipherBefore;
        // The report goes to standard output, a line a file.
        prompt.ShowHelp(EscapeControlCharacters(target->path) + ": "
                        + Description(target->before, target->cipherBefore, cipherChanged) + " \xE2\x86\x92 "
                        + Description(VersionOf(target->options), target->options.cipher, cipherChanged) + "\n");
    }
    prompt.ShowHelp(std::string(written == 1 ? Tr(MSG_REKEY_ONE_DONE) : TrFormat(MSG_REKEY_DONE, std::to_string(written)))
                    + "\n");
    return failed || stopped ? EXIT_JOB_FAILED : EXIT_DONE;
}

}  // namespace qn
