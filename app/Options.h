// Command-line mode: choosing it by the program's name, reading its options,
// and running its one job. Portable: the Windows start-up and the Linux
// qndld both call these.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CCryptEngine;

namespace qn {

class PlainStream;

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

enum class SecretLine { Line, End, Stopped };

// What a console tool adds to the options (the Linux qndld and qndlc.exe;
// the Windows program has none of it, and passes nothing):
//   -p -                  the password typed on the terminal with the echo
//                         off (twice for an encryption), or the first line
//                         of standard input when that is no terminal
//   --password-file FILE  the password is the first line of FILE
//   -o -                  a decryption writes the plain file to stream
//   --version             as the last argument where an option name
//                         belongs, or alone: prints versionText
// A password read either way obeys the rules of "-p PASSWORD", and holds
// no control character.
struct ConsoleOptions {
    // The tool's name, which its help shows, and the lines of its commands
    // (edit), which the help ends with.
    std::string programName = "qndld";
    std::string commandsHelp;
    std::string versionText;
    bool inputIsTerminal = false;
    // One line of standard input; prompt is shown, with the echo off, only
    // when it is a terminal.
    std::function<SecretLine(const std::string& prompt, std::string* line)> readSecretLine;
    // The first line of a file: Line; End when it cannot be opened or read,
    // with the system's error code; Stopped when a stop came while it
    // waited (a FIFO no one writes to).
    std::function<SecretLine(const std::string& path, std::string* line, uint32_t* error)> readFirstLine;
    PlainStream* stream = nullptr;
    // Standard output was closed when the run started: "-o -" is refused.
    bool streamClosed = false;
    // Set by ReadCommandOptions: "-o -" was given; the job writes to stream.
    bool toStream = false;
    // Set by ReadCommandOptions: a stop came while a password was read.
    bool stopped = false;
    // Raised by the front end when a stop is asked for; commands that run
    // without an engine (edit) watch it. May be null.
    std::atomic<int32_t>* stopFlag = nullptr;
};

// The refusal of args[index], which stands where an option name belongs
// and is none: named by its place alone, never shown.
std::string UnexpectedArgumentRefusal(const ConsoleOptions* console, size_t index);

// Why an option of a console command is refused; the text names the
// option, never its value.
enum class OptionProblem { NoValue, GivenTwice, Cipher, KeyDerivation, TwoPasswords };
std::string OptionRefusal(const ConsoleOptions* console, const std::string& option, OptionProblem problem);

// One password option as given, by the rules of the options above, into
// *password (the files' code page): "-p PASSWORD", "-p -",
// "--password-file FILE", and a new password's "--new-password -" (asked as
// a new password) and "--new-password-file FILE". confirm: typed twice on a
// terminal. False when a message was shown or a stop came
// (console->stopped).
bool ReadPasswordOption(ConsoleOptions* console, const std::string& option, const std::string& value, bool confirm,
                        std::string* password);

// The password a console command was given, in the files' code page.
struct PasswordChoice {
    bool given = false;
    std::string password;  // wiped by the owner
};
// Reads the password options of a console command from args[first] on:
// "-p PASSWORD", "-p -" or "--password-file FILE", one of them, with the
// rules of the options above (confirm: typed twice on a terminal).
// Anything else is refused by its place. False when a message was shown or
// a stop came (console->stopped).
bool ReadPasswordOptions(const std::vector<std::string>& args, size_t first, ConsoleOptions* console,
                         bool confirm, PasswordChoice* choice);

// Reads the arguments (args[0] is the program) into the job record
// g_pSetData, which must exist. Shows the help or the refusal itself.
OptionsResult ReadCommandOptions(const std::vector<std::string>& args, ConsoleOptions* console = nullptr);

// The seven lines of the command help, each ending in "\r\n".
std::string BuildCommandHelp();
// The help of the console tool named program, with its own options; lines
// end in "\n".
std::string BuildConsoleHelp(const std::string& program = "qndld");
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
int RunCommandLine(const std::vector<std::string>& args, JobObserver* observer = nullptr,
                   ConsoleOptions* console = nullptr);

}  // namespace qn
