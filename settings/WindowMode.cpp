/*
 * Splits a raw command line, recognises the file commands, and chooses the password a main-window
 * job runs with. CommandTail yields the text that ReadFileArguments expects, while ReadFileCommand
 * takes arguments already split, program name first. Nothing is kept between calls.
 * ReadFileCommand hands back an untranslated message, whereas DecideStart's missing-random refusal
 * has already gone through Tr().
 */
#include "settings/WindowMode.h"

#include "platform/Language.h"

namespace qn {

const char* const MSG_SEVERAL_FILES = N_("Only one file can be given.");

const char* const MSG_EDIT_USAGE = N_("Give one protected file to edit: Quindel.exe /edit FILE");
const char* const MSG_REKEY_USAGE =
    N_("Give one protected file whose password to change: Quindel.exe /rekey FILE");

std::string CommandTail(const std::string& commandLine)
{
    std::size_t i = 0;
    if (!commandLine.empty() && commandLine[0] == '"') {
        const std::size_t close = commandLine.find('"', 1);
        // An unclosed quote makes the whole line the program name, so the tail is empty.
        i = close == std::string::npos ? commandLine.size() : close + 1;
    } else {
        while (i < commandLine.size() && commandLine[i] != ' ' && commandLine[i] != '\t') ++i;
    }
    while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t')) ++i;
    return commandLine.substr(i);
}

int ReadFileArguments(const std::string& commandTail, std::vector<std::string>* names)
{
    if (commandTail.empty() || commandTail.front() == '-') return 0;
    // '"' is never the second byte of a double-byte character, so a plain
    // byte search is safe in every code page of the program.
    std::size_t start = 0;
    while (start < commandTail.size()) {
        if (commandTail[start] == '"') {
            ++start;
            continue;
        }
        // The character at start is no quote here, so an empty name is never appended.
        std::size_t end = commandTail.find('"', start);
        if (end == std::string::npos) end = commandTail.size();
        names->push_back(commandTail.substr(start, end - start));
        start = end;
    }
    // A tail of quotes alone, such as "", also gets here: 1 with nothing appended.
    return 1;
}

FileCommand ReadFileCommand(const std::vector<std::string>& args, std::string* path, const char** refusal)
{
    *refusal = nullptr;
    if (args.size() < 2) return FileCommand::None;
    std::string word = args[1];
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const FileCommand command = word == "/edit" ? FileCommand::Edit : word == "/rekey" ? FileCommand::Rekey
                                                                                        : FileCommand::None;
    if (command == FileCommand::None) return command;
    // The count includes the program and the word: "/edit a b" makes 4 and is refused. *path then
    // stays untouched, and the command is still returned, so callers must test *refusal.
    if (args.size() != 3 || args[2].empty()) {
        *refusal = command == FileCommand::Edit ? MSG_EDIT_USAGE : MSG_REKEY_USAGE;
    } else {
        *path = args[2];
    }
    return command;
}

StartDecision DecideStart(bool decrypting, bool noPassword, bool generatedReady, const std::string& typed,
                          bool typedInCp932)
{
    if (!decrypting && noPassword) {
        // Without a generated password the file would carry none; refused
        // here rather than by the job.
        if (!generatedReady) return {Tr(MSG_NO_RANDOM), JobPassword::Generated};
        return {nullptr, JobPassword::Generated};
    }
    // Unticked, the edit's leftover text is never checked. Past the branch above, noPassword
    // implies decrypting.
    if (!noPassword) {
        const PasswordUse use = decrypting ? PasswordUse::Read : PasswordUse::Write;
        if (const char* refusal = TypedPasswordRefusal(typed, typedInCp932, use)) return {refusal, JobPassword::Typed};
    }
    if (decrypting && noPassword) return {nullptr, JobPassword::Empty};
    return {nullptr, JobPassword::Typed};
}

}  // namespace qn
