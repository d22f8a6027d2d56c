/*
 * Turns an edit command line into a run of the window program and turns the way that run ended
 * into an exit status. IsEditLaunch looks at the first word alone, so RunEditLaunch checks the
 * rest itself.
 */
#include "app/EditLaunch.h"

#include "app/Options.h"
#include "platform/ChildProcess.h"
#include "platform/Console.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/ShellRegistration.h"

namespace qn {

namespace {

// How long a stopped run waits for the editor to close.
constexpr uint32_t CLOSE_GRACE_MS = 5000;

}  // namespace

bool IsEditLaunch(const std::vector<std::string>& args)
{
    return args.size() >= 2 && args[1] == "edit";
}

int RunEditLaunch(const std::vector<std::string>& args)
{
    // The count is tested first, so args[2] is read only when it exists.
    if (args.size() != 3 || args[2].empty()) {
        CurrentPrompt().ShowMessage(Tr("Give one protected file to edit: qndlc edit FILE"));
        return EXIT_REFUSED;
    }
    // The editor is started in this folder, but a full path says which file
    // it shows in its caption.
    const std::string file = console::FromCurrentFolder(args[2]);
    const std::string program = RunningProgramPath();
    const std::size_t slash = program.find_last_of('\\');
    // The cut keeps the backslash: C:\T\qndlc.exe gives C:\T\Quindel.exe. A path without one
    // leaves the bare name.
    const std::string editor = (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + "Quindel.exe";
    uint32_t exitCode = 0;
    uint32_t error = 0;
    // An empty full path falls back to the name as typed. StopRequested is handed over uncalled,
    // so that a stop during the wait can be noticed.
    switch (RunAndWait(editor, {"/edit", file.empty() ? args[2] : file}, console::StopRequested, CLOSE_GRACE_MS,
                       &exitCode, &error)) {
    case ChildWait::Exited:
        // Any code but 0 is folded into one status: an editor ending with 3 gives EXIT_JOB_FAILED,
        // and EXIT_REFUSED stays reserved for bad arguments.
        return exitCode == 0 ? EXIT_DONE : EXIT_JOB_FAILED;
    case ChildWait::StartFailed:
        CurrentPrompt().ShowMessage(TrFormat(N_("Quindel.exe cannot be started: %s"),
                                             SystemErrorMessage(error, SystemErrorText(error))));
        return EXIT_JOB_FAILED;
    case ChildWait::StillRunning:
        CurrentPrompt().ShowMessage(
            Tr("The editor was asked to close and is still open (it may be asking about unsaved changes); this "
               "command no longer waits for it."));
        return EXIT_JOB_FAILED;
    }
    return EXIT_JOB_FAILED;
}

}  // namespace qn
