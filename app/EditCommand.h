// "qndld edit FILE.qndl": the plain text of a protected file in the user's
// editor, without a byte of it on a disk, and the file written again only
// when the text changed.
#pragma once

#include <string>
#include <vector>

namespace qn {

struct ConsoleOptions;

// True when the arguments (args[0] is the program) ask for an edit: the
// first is "edit" and a file follows it or nothing does. A file named
// "edit" is given as "./edit".
bool IsEditCommand(const std::vector<std::string>& args);

// The whole edit run; the exit status (EXIT_DONE when the file was saved or
// needed no saving, EXIT_JOB_FAILED when the editor failed or a stop or an
// error ended it with the file unchanged, EXIT_REFUSED for the arguments).
int RunEditCommand(const std::vector<std::string>& args, ConsoleOptions* console);

// The help's lines of the command.
std::string EditCommandHelp(const std::string& program);

}  // namespace qn
