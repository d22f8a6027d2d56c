// "qndld exec FILE.qndl -- COMMAND [ARG...]": a command run with the plain
// bytes of a protected file, which reach it through memory alone (a sealed
// memory file at "{}" and $QUINDEL_FILE, its standard input, or pairs of
// its environment), never through a file on a disk.
#pragma once

#include <string>
#include <vector>

namespace qn {

struct ConsoleOptions;

// True when the arguments (args[0] is the program) ask for an exec: the
// first is "exec". A file named "exec" is given as "./exec".
bool IsExecCommand(const std::vector<std::string>& args);

// The whole run: the command's own exit status (128 + the signal's number
// when a signal ended it); 127 when the command is not found and 126 when
// it cannot be run; before the command starts, EXIT_REFUSED for the
// arguments and EXIT_JOB_FAILED when the file cannot be opened.
int RunExecCommand(const std::vector<std::string>& args, ConsoleOptions* console);

// The help's lines of the command.
std::string ExecCommandHelp(const std::string& program);

}  // namespace qn
