// Start-up of Quindel.exe. Under the name qndld.exe (or qndld) the same
// executable is the command-line tool; under any other name it is the
// window program.
#include <windows.h>

#include <commctrl.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "app/Options.h"
#include "crypto/Wipe.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "ui/AboutDlg.h"
#include "ui/DialogPrompt.h"

namespace qn {

class CQNEncryptApp {
public:
    // Runs the one run of this process. Always false: nothing follows it but
    // the end of the process.
    BOOL InitInstance();
    int ExitStatus() const { return m_nExitStatus; }

private:
    int m_nExitStatus = EXIT_DONE;
};

BOOL CQNEncryptApp::InitInstance()
{
    // The progress window's bar is a common control.
    InitCommonControls();

    // The program name as the process's own command line gave it: the C
    // runtime's first argument, quotes already removed.
    std::vector<std::string> args;
    for (int i = 0; i < __argc; ++i) args.emplace_back(__argv[i] != nullptr ? __argv[i] : "");
    const std::string argv0 = args.empty() ? std::string() : args.front();

    if (IsCommandLineProgramName(argv0, ProcessCodePage())) {
        DialogPrompt prompt;
        SetPrompt(&prompt);
        m_nExitStatus = RunCommandLine(args);
        SetPrompt(nullptr);
    } else {
        // The main window comes with the window program; until then a start
        // under another name shows the version.
        CAboutDlg dlg;
        dlg.DoModal();
        m_nExitStatus = EXIT_DONE;
    }
    // The arguments may hold the password.
    for (std::string& arg : args) WipeString(&arg);
    return FALSE;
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
