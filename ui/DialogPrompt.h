// The Windows face of the user-interface seam: the engine's errors in the
// error dialog, the overwrite question in the overwrite dialog, messages
// and the command help in message boxes.
#pragma once

#include "platform/Prompt.h"

namespace qn {

class DialogPrompt final : public Prompt {
public:
    // OK and the exclamation icon, captioned with the application's name.
    void ShowMessage(const std::string& text) override;
    void ShowErrorCode(int32_t code) override;
    // The overwrite dialog; its answer read from how it closed and from
    // the job record (see ui/WarningDlg.h).
    OverwriteAnswer AskOverwrite(const std::string& outputPath) override;
    // OK and no icon, no owner, captioned "Quindelのコマンドヘルプ".
    void ShowHelp(const std::string& text) override;
};

}  // namespace qn
