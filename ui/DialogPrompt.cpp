#include "ui/DialogPrompt.h"

#include "engine/ErrorText.h"
#include "settings/SetData.h"
#include "ui/Dialog.h"
#include "ui/ErrorDlg.h"
#include "ui/WarningDlg.h"
#include "platform/Language.h"
#include "platform/WideText.h"

namespace qn {

void DialogPrompt::ShowMessage(const std::string& text)
{
    MessageBoxW(DefaultOwner(), Wide(text).c_str(), Wide(ProgramCaption()).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void DialogPrompt::ShowErrorCode(int32_t code)
{
    ShowErrorDialog(GetErrorText(code));
}

// The dialog asks about the standard output path of the job record, which
// is the path the engine asks about.
OverwriteAnswer DialogPrompt::AskOverwrite(const std::string&)
{
    QNWarningDlg dlg;
    const INT_PTR result = dlg.DoModal();
    if (result == IDOK) return OverwriteAnswer::Replace;
    // A dialog that could not be shown (-1) keeps the existing file.
    if (result == IDCANCEL && g_pSetData->GetUseChosenPath() == 1) return OverwriteAnswer::PickedOther;
    return OverwriteAnswer::Declined;
}

void DialogPrompt::ShowHelp(const std::string& text)
{
    MessageBoxW(nullptr, Wide(text).c_str(), Wide(Tr(COMMAND_HELP_CAPTION)).c_str(), MB_OK);
}

}  // namespace qn
