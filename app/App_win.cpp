// Start-up of Quindel.exe. Under the name qndld.exe (or qndld) the same
// executable is the command-line tool; under any other name it is the
// window program.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "app/Options.h"
#include "settings/WindowMode.h"
#include "crypto/Wipe.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/ShellRegistration.h"
#include "platform/Text.h"
#include "platform/WideText.h"
#include "ui/DialogPrompt.h"
#include "ui/EditorDlg.h"
#include "ui/EncryptDlg.h"
#include "ui/RekeyDlg.h"
#include "res/resource.h"

namespace qn {

class CQNEncryptApp {
public:
    // Runs the one run of this process. Always false: nothing follows it but
    // the end of the process.
    BOOL InitInstance();
    int ExitStatus() const { return m_nExitStatus; }

private:
    void RunWindowMode();
    int RunFileCommand(FileCommand command, const std::string& path);
    static bool IsShellCommand(const std::vector<std::string>& args);
    int RunShellCommand(const std::string& command);

    int m_nExitStatus = EXIT_DONE;
};

BOOL CQNEncryptApp::InitInstance()
{
    // The progress window's bar is a common control.
    InitCommonControls();

    // The arguments as the system splits the wide command line, quotes
    // removed, every character kept whatever the system's code page.
    std::vector<std::string> args = CommandLineArguments(GetCommandLineW());
    const std::string argv0 = args.empty() ? std::string() : args.front();

    DialogPrompt prompt;
    SetPrompt(&prompt);
    // "/edit FILE" or "/rekey FILE" in window mode.
    std::string path;
    const char* refusal = nullptr;
    const FileCommand command = ReadFileCommand(args, &path, &refusal);
    if (IsCommandLineProgramName(argv0, ProcessCodePage())) {
        m_nExitStatus = RunCommandLine(args);
    } else if (IsShellCommand(args)) {
        m_nExitStatus = RunShellCommand(args[1]);
    } else if (command != FileCommand::None) {
        if (refusal != nullptr) {
            CurrentPrompt().ShowMessage(Tr(refusal));
            m_nExitStatus = 1;
        } else {
            m_nExitStatus = RunFileCommand(command, path);
        }
    } else {
        RunWindowMode();
        m_nExitStatus = EXIT_DONE;
    }
    SetPrompt(nullptr);
    // The arguments may hold the password.
    for (std::string& arg : args) WipeString(&arg);
    return FALSE;
}

// "/register" or "/unregister", alone: a file name cannot begin with "/",
// so no file named on the command line is taken for one.
bool CQNEncryptApp::IsShellCommand(const std::vector<std::string>& args)
{
    return args.size() == 2 && (lstrcmpiW(Wide(args[1]).c_str(), L"/register") == 0 ||
                                lstrcmpiW(Wide(args[1]).c_str(), L"/unregister") == 0);
}

// Adds the program to Explorer or removes it, without a window; a message
// box only when that fails. 0 when done, 1 when not.
int CQNEncryptApp::RunShellCommand(const std::string& command)
{
    std::string error;
    const bool done = lstrcmpiW(Wide(command).c_str(), L"/register") == 0
                          ? RegisterShell(RunningProgramPath(), IDI_DOCUMENT, &error)
                          : UnregisterShell(&error);
    if (!done) CurrentPrompt().ShowMessage(error);
    return done ? 0 : 1;
}

// The editor or the password change alone, as the program's window. The
// editor: 0 when the file holds the text last shown (saved, or never
// changed), 1 when changes were thrown away or the file could not be
// opened. The password change: 0 when the file was written again, 1 when
// not.
int CQNEncryptApp::RunFileCommand(FileCommand command, const std::string& path)
{
    if (command == FileCommand::Rekey)
        return ChangeProtectedFilePassword(nullptr, path) == RekeyOutcome::Changed ? 0 : 1;
    const EditOutcome outcome = EditProtectedFile(nullptr, path, nullptr);
    return outcome == EditOutcome::Saved || outcome == EditOutcome::Unchanged ? 0 : 1;
}

// The main window, run modally until it closes. It creates the job record
// and deletes it (saving the settings) when it is destroyed.
void CQNEncryptApp::RunWindowMode()
{
    // The folder browser of the settings dialog needs COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A registration in Explorer left by this program at a place where it
    // is no more follows it here; one an earlier version of it wrote gets
    // the verbs added since.
    KeepRegistrationCurrent(RunningProgramPath(), IDI_DOCUMENT);
    {
        CQNEncryptDlg dlg(CommandTail(Utf8(GetCommandLineW())));
        dlg.DoModal();  // the window makes itself the main window
        SetMainWindow(nullptr);
    }
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace qn

namespace {

qn::CQNEncryptApp theApp;

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    theApp.InitInstance();
    return theApp.ExitStatus();
}
