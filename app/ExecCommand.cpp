/*
 * Splits the arguments at the first "--" that is not an option's value: what precedes it tells how
 * to open the protected file, what follows is the command to run. RunExecCommand checks that
 * split, reads the file's header, takes the password, decrypts into memory and fills one
 * ChildCommand, whose file, input or environment carries the plain bytes. That structure points at
 * buffers the function itself owns, so they must outlive RunChildAndWait. The way the child ended
 * then becomes the exit status.
 */
#include "app/ExecCommand.h"

#include <cstdint>

#include "app/MemoryJob.h"
#include "app/Options.h"
#include "crypto/Secret.h"
#include "crypto/Wipe.h"
#include "engine/ProtectedMemory.h"
#include "platform/ExecChild.h"
#include "platform/File.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "settings/DotEnv.h"

namespace qn {

namespace {

const char* const MSG_EXEC_NO_COMMAND = N_("Give the command to run after --.");
const char* const MSG_EXEC_TWO_WAYS = N_("--stdin and --dotenv: give one of them.");
const char* const MSG_EXEC_NOT_FOUND = N_("command not found");
const char* const MSG_EXEC_NOT_A_PAIR =
    N_("line %s is no NAME=VALUE line (or a quote is not closed); the command was not started");
const char* const MSG_EXEC_BAD_NAME =
    N_("line %s: a name has only letters, digits and _, and does not start with a digit; the command was not "
       "started");

// The placeholder of the plain file's path in the command's arguments.
const char* const PLACEHOLDER = "{}";

// How the plain bytes reach the command; File applies when neither --stdin nor --dotenv is given.
enum class Way { File, Stdin, DotEnv };

// Every "{}" in text replaced by path.
std::string WithPath(const std::string& text, const std::string& path)
{
    std::string out;
    std::size_t from = 0;
    // The search goes on in text, past the two characters of the placeholder, and never in out, so
    // a path that itself holds "{}" is not expanded again. With path "/p", "a{}b{}" becomes
    // "a/pb/p"; a text without the placeholder comes back unchanged.
    for (std::size_t at; (at = text.find(PLACEHOLDER, from)) != std::string::npos; from = at + 2)
        out.append(text, from, at - from).append(path);
    return out.append(text, from, std::string::npos);
}

// The environment's entries of the pairs, made in place in *entries (room
// for all first: a short text is kept inside its string).
void PairEntries(const DotEnvPairs& pairs, std::vector<std::string>* entries)
{
    entries->reserve(entries->size() + pairs.pairs.size());
    for (const auto& pair : pairs.pairs) {
        entries->emplace_back();
        std::string& entry = entries->back();
        // The exact length, so that no append has to grow the string and leave a part of the value
        // behind in freed memory. "A" and "xy" need 1 + 1 + 2 = 4.
        entry.reserve(pair.first.size() + 1 + pair.second.size());
        entry.append(pair.first).append(1, '=').append(pair.second);
    }
}

}  // namespace

bool IsExecCommand(const std::vector<std::string>& args)
{
    return args.size() >= 2 && args[1] == "exec";
}

std::string ExecCommandHelp(const std::string& program)
{
    return program + " exec IN_FILE.qndl [-p PASSWORD | -p - | --password-file FILE] [--stdin | --dotenv] -- "
                     "COMMAND [ARG...]\n";
}

int RunExecCommand(const std::vector<std::string>& args, ConsoleOptions* console)
{
    Prompt& prompt = CurrentPrompt();
    if (args.size() < 3) {
        prompt.ShowMessage(Tr("Give the name of an input file."));
        return EXIT_REFUSED;
    }
    // An existing file named "-h" is taken as the input, not as a request for help.
    if (args.size() == 3 && (args[2] == "-h" || args[2] == "--help") && !PathEntryExists(args[2])) {
        prompt.ShowHelp(ExecCommandHelp(console->programName));
        return EXIT_DONE;
    }
    // The options up to "--" (a password option's value is never taken
    // for it), the command after it.
    std::vector<std::string> passwordArgs(args.begin(), args.begin() + 3);
    Way way = Way::File;
    bool wayGiven = false;
    // 0 means that no "--" was found: the search starts at 3, so 0 is never a real place. The loop
    // stops at the first one, and a later "--" belongs to the command.
    std::size_t dashes = 0;
    for (std::size_t i = 3; i < args.size() && dashes == 0; ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            dashes = i;
        } else if (arg == "--stdin" || arg == "--dotenv") {
            const Way asked = arg == "--stdin" ? Way::Stdin : Way::DotEnv;
            if (wayGiven) {
                prompt.ShowMessage(asked == way ? OptionRefusal(console, arg, OptionProblem::GivenTwice)
                                                : std::string(Tr(MSG_EXEC_TWO_WAYS)));
                return EXIT_REFUSED;
            }
            way = asked;
            wayGiven = true;
        } else {
            passwordArgs.push_back(arg);
            // The value is taken along with its option, so it is not examined as an argument
            // itself. In "exec a.qndl -p -- -- cmd" the "--" at 4 is the password and dashes
            // becomes 5.
            if ((arg == "-p" || arg == "--password-file") && i + 1 < args.size()) passwordArgs.push_back(args[++i]);
        }
    }
    // The second test catches a "--" that is the last argument, with no command after it.
    if (dashes == 0 || dashes + 1 >= args.size()) {
        prompt.ShowMessage(Tr(MSG_EXEC_NO_COMMAND));
        return EXIT_REFUSED;
    }
    const std::string& path = args[2];
    // The header first: a file that carries its own password needs none.
    std::vector<uint8_t> data;
    ProtectedInfo header;
    if (const int refused = OpenProtectedFile(path, MSG_NOT_PROTECTED, &data, &header)) return refused;
    PasswordChoice choice;
    // The first three entries of passwordArgs are the program, "exec" and the file, so options
    // start at 3. The false means a password to read, not to write: it is asked for once.
    const bool read = ReadPasswordOptions(passwordArgs, 3, console, false, &choice);
    SecretString password(std::move(choice.password));
    // Moving a short string may copy its characters and leave them in the source. The wipes here
    // come before read is tested, so that a refusal passes through them too.
    WipeString(&choice.password);
    for (std::string& arg : passwordArgs) WipeString(&arg);
    if (!read) return EXIT_REFUSED;
    // A password that is given is still used when the header says the file carries its own.
    if (!header.embedded && !choice.given) {
        prompt.ShowFileMessage(path, Tr(MSG_NEEDS_PASSWORD));
        return EXIT_REFUSED;
    }

    // Stands in for a missing stop flag, so that UnprotectMemory gets a valid pointer either way.
    std::atomic<int32_t> noStop{0};
    std::atomic<int32_t>* stop = console->stopFlag ? console->stopFlag : &noStop;
    SecretBytes plain;
    ProtectedInfo info;
    const MemoryResult opened =
        UnprotectMemory(data.data(), data.size(), choice.given ? &password.text : nullptr, &plain, &info, stop);
    // Not needed while the command runs.
    WipeString(&password.text);
    // No message here: the caller learns of the stop from console->stopped.
    if (opened == MemoryResult::Stopped) {
        console->stopped = true;
        return EXIT_JOB_FAILED;
    }
    if (opened != MemoryResult::Ok) {
        prompt.ShowFileErrorCode(path, ErrorCodeOf(opened));
        return EXIT_JOB_FAILED;
    }

    ChildCommand command;
    command.argv.assign(args.begin() + static_cast<std::ptrdiff_t>(dashes) + 1, args.end());
    PlainFileForChild plainFile;
    // The pairs' entries hold plain text: wiped on every way out.
    struct Entries {
        // Points into command, which is declared earlier and so destroyed later: the list still
        // exists when the destructor wipes it.
        std::vector<std::string>* list;
        ~Entries()
        {
            for (std::string& e : *list) WipeString(&e);
        }
    } wipeEntries{&command.environment};
    switch (way) {
    case Way::File: {
        uint32_t error = 0;
        // This copy of the bytes goes to the file (kept there alone).
        if (!plainFile.Create(&plain, &error)) {
            ShowSystemErrorFor(path, error);
            return EXIT_JOB_FAILED;
        }
        const std::string& childPath = plainFile.ChildPath();
        // Each argument is searched, the command's own name included. With "{}" as argv[0], the
        // plain file itself is what gets run.
        for (std::string& arg : command.argv) arg = WithPath(arg, childPath);
        command.environment.push_back("QUINDEL_FILE=" + childPath);
        // Only a pointer is kept, which is why plainFile is declared outside the switch: it must
        // last until the child has ended.
        command.file = &plainFile;
        break;
    }
    case Way::Stdin:
        command.feedInput = true;
        // No copy is made: plain must stay untouched until RunChildAndWait returns.
        command.input = plain.data();
        command.inputBytes = plain.size();
        break;
    case Way::DotEnv: {
        DotEnvPairs pairs;
        std::size_t line = 0;
        const DotEnvProblem problem =
            ReadDotEnv(reinterpret_cast<const char*>(plain.data()), plain.size(), &pairs, &line);
        // The pairs are read after this, so they must hold their own text and not point into
        // plain.
        plain.Clear();
        if (problem != DotEnvProblem::None) {
            prompt.ShowFileMessage(path, TrFormat(problem == DotEnvProblem::InvalidName ? MSG_EXEC_BAD_NAME
                                                                                         : MSG_EXEC_NOT_A_PAIR,
                                                  std::to_string(line)));
            return EXIT_JOB_FAILED;
        }
        PairEntries(pairs, &command.environment);
        break;
    }
    }

    int status = 0;
    uint32_t error = 0;
    const ChildEnd end = RunChildAndWait(command, &status, &error);
    // Only now may the bytes go, as the --stdin way feeds the child straight from them.
    plain.Clear();
    switch (end) {
    case ChildEnd::Exited: return status;
    // Here status is the signal's number: 9 gives 137.
    case ChildEnd::Signalled: return 128 + status;
    case ChildEnd::NotFound:
        prompt.ShowFileMessage(command.argv[0], Tr(MSG_EXEC_NOT_FOUND));
        return 127;
    case ChildEnd::NotRunnable:
    case ChildEnd::Failed: ShowSystemErrorFor(command.argv[0], error); return 126;
    }
    // Reached only if end holds a value that no case names.
    return EXIT_JOB_FAILED;
}

}  // namespace qn
