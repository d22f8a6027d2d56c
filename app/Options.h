// Command-line mode: choosing it by the program's name, reading its options,
// and running its one job. Portable: the Windows start-up and the Linux
// qndld both call these.
#pragma once

#include <string>
#include <vector>

class CCryptEngine;

namespace qn {

// True when the program's own name selects command-line mode: the text after
// the last backslash of argv0 (surrounding quotes removed; only the backslash
// separates folders) equals "qndld.exe" or "qndld", ignoring the case of
// single-byte letters. Double-byte characters of codePage are compared as
// they are, so a trail byte is never case-folded.
bool IsCommandLineProgramName(const std::string& argv0, unsigned codePage);

enum class OptionsResult {
    RunJob,     // the job record is filled; run the job
    HelpShown,  // the help was shown; nothing else happens
    Refused,    // a message was shown; no job runs
};

// Reads the arguments (args[0] is the program) into the job record
// g_pSetData, which must exist. Shows the help or the refusal itself.
OptionsResult ReadCommandOptions(const std::vector<std::string>& args);

// The seven lines of the command help, each ending in "\r\n".
std::string BuildCommandHelp();
// The help box's caption.
extern const char* const COMMAND_HELP_CAPTION;
// The refusal when no password is given and none can be generated (the
// random source failed); the same in both modes.
extern const char* const MSG_NO_RANDOM;

// Exit statuses of command-line mode, the same on every platform.
enum ExitStatus {
    EXIT_DONE = 0,        // the job finished, or the help was shown
    EXIT_JOB_FAILED = 1,  // a job ran and did not finish (error, stop, declined overwrite)
    EXIT_REFUSED = 2,     // the arguments or the input file were refused; no job ran
};

// Told when the job of a command-line run starts and ends, so that a front
// end can offer a stop (a signal) and show progress meanwhile.
class JobObserver {
public:
    virtual ~JobObserver() = default;
    virtual void JobStarting(CCryptEngine& engine) = 0;
    virtual void JobEnded(CCryptEngine& engine) = 0;
};

// The whole command-line run: creates the job record (loading the
// settings), reads the options, runs the job on this thread, deletes the
// record (saving the settings), and answers the exit status.
int RunCommandLine(const std::vector<std::string>& args, JobObserver* observer = nullptr);

}  // namespace qn
