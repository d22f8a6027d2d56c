// Window mode's rules that need no window: the file names on the program's
// command line, and what the start button makes of the password part of
// the main window. Portable, so that they are tested on every platform.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "settings/Password.h"

namespace qn {

// The main window's refusals (and those of a typed password,
// settings/Password.h).
extern const char* const MSG_SEVERAL_FILES;  // a source text, shown through Tr()

// The command line's text after the program name, as WinMain's command
// line has it: a quoted program name ends at its closing quote, another at
// the first space or tab; the spaces and tabs after it are skipped.
std::string CommandTail(const std::string& commandLine);

// Reads the command line's text after the program name. 0 when it is empty
// or starts with "-": nothing is selected and nothing is shown. Otherwise
// 1, with every maximal run of characters other than the double quote
// appended to *names in order; a run of spaces counts as a name too. So
// one path, quoted or not (even with spaces), is one name, and two quoted
// paths with a space between them are three.
int ReadFileArguments(const std::string& commandTail, std::vector<std::string>* names);

// "/edit FILE": the editor alone on one protected file; "/rekey FILE": the
// change of its password alone (any case of the words). Answers None for
// any other command line; else the command, with *path set, or with
// *refusal set (the source text of the message) when the word comes without
// exactly one file.
enum class FileCommand { None, Edit, Rekey };
extern const char* const MSG_EDIT_USAGE;
extern const char* const MSG_REKEY_USAGE;
FileCommand ReadFileCommand(const std::vector<std::string>& args, std::string* path, const char** refusal);

// The password a job of the main window runs with.
enum class JobPassword {
    Generated,  // the record's generated password stands (embedded in the file)
    Typed,      // the text of the password edit
    Empty,      // nothing: a decryption that takes the file's embedded password
};

struct StartDecision {
    const char* refusal;  // the message shown instead of running; nullptr: run
    JobPassword password;
};

// The start button's rule. decrypting: the input is a protected file;
// noPassword: the box "Use a password" is unticked; generatedReady: the
// record holds a generated password (false when the random source failed);
// typed: the edit's text in the bytes that make the key (CP932);
// typedInCp932: false when the text has a character that CP932 cannot hold.
// A typed password follows the one rule (settings/Password.h) with the
// window's maximum: as one to read when decrypting, else as one to write.
StartDecision DecideStart(bool decrypting, bool noPassword, bool generatedReady, const std::string& typed,
                          bool typedInCp932 = true);

}  // namespace qn
