// Quindel in the Windows shell, for the current user only: .qndl files open
// in the program on a double-click and show a document icon of their own,
// every file has an "Encrypt with Quindel" verb and .qndl files a "Decrypt
// with Quindel" and an "Edit with Quindel" one, and the Send To folder holds
// a shortcut to the program.
// Everything lives under HKEY_CURRENT_USER\Software\Classes and in the
// user's Send To folder; nothing needs an administrator.
//
// The portable part reads what is registered: the command lines written
// and which program a registration names.
#pragma once

#include <functional>
#include <string>

namespace qn {

// Who the registered open command of our file type names.
enum class ShellOwner {
    None,         // nothing registered
    ThisProgram,  // the running program
    Missing,      // a program that no longer exists (moved or deleted)
    OtherCopy,    // another existing copy of the program
};

// path in double quotes: a path never holds one, and the shell splits a
// command line at spaces outside quotes.
std::string QuotedPath(const std::string& path);
// The command line of every verb: the program and the file the shell puts
// in place of %1, both quoted.
std::string ShellCommand(const std::string& program);
// The edit verb's command line: the program, "/edit" and the file, quoted.
std::string ShellEditCommand(const std::string& program);
// An icon of the program's resources, as the shell reads it: a negative
// index is a resource id.
std::string ShellIcon(const std::string& program, int index);

// The program a command line starts: its first word, quotes removed (a
// quoted path may hold spaces); empty for an empty command.
std::string CommandProgram(const std::string& command);

// Whom a registered open command belongs to, seen from the running program.
// Paths are compared as Windows compares them for the ASCII letters (the
// same path may be written with another case, "c:\" or "C:\"); exists tells
// whether a program path is there.
ShellOwner OwnerOfCommand(const std::string& command, const std::string& runningProgram,
                          const std::function<bool(const std::string&)>& exists);

#ifdef _WIN32
// The path of the running program, however long.
std::string RunningProgramPath();

struct ShellRegistration {
    ShellOwner owner = ShellOwner::None;
    std::string program;  // the program the open command names
};
// What is registered now.
ShellRegistration ReadShellRegistration();

// Registers program (its document icon is the icon resource documentIconId):
// our file type, its open command and icon, .qndl's default type where it
// is empty or already ours, our entry among .qndl's "open with" types, the
// three verbs and the Send To shortcut; then tells the shell. On failure
// nothing of it is left and *error holds the text for the user.
bool RegisterShell(const std::string& program, int documentIconId, std::string* error);
// Removes what RegisterShell writes, whichever copy wrote it, and leaves
// the values of other programs under .qndl as they are.
bool UnregisterShell(std::string* error);
// A registration whose program is gone is pointed at program; any other
// is left alone. Quiet: it reports nothing.
void RepointMovedRegistration(const std::string& program, int documentIconId);
#endif

}  // namespace qn
