// "qndld rekey FILE.qndl...": protected files written again with a new
// password, a new version (-k) or a new cipher (-c), through memory: no
// plain copy anywhere, and every file whole at every moment, old or new.
#pragma once

#include <string>
#include <vector>

namespace qn {

struct ConsoleOptions;

// True when the arguments (args[0] is the program) ask for a rekey: the
// first is "rekey". A file named "rekey" is given as "./rekey".
bool IsRekeyCommand(const std::vector<std::string>& args);

// The whole run; the exit status: EXIT_DONE when every file was written
// again, EXIT_JOB_FAILED when any was not (nothing is changed when a check
// fails, unless --keep-going), EXIT_REFUSED for the arguments.
int RunRekeyCommand(const std::vector<std::string>& args, ConsoleOptions* console);

// The help's lines of the command.
std::string RekeyCommandHelp(const std::string& program);

}  // namespace qn
