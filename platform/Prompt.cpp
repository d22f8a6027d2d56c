// The seam itself: which prompt is in force, and the system error message.
#include "platform/Prompt.h"
#include "platform/Language.h"

#include <atomic>

#include "platform/File.h"

namespace qn {

const char* const COMMAND_HELP_CAPTION = N_("Quindel command help");

namespace {

// Read by the job's worker thread, set by the main thread before jobs run.
std::atomic<Prompt*> g_prompt{nullptr};

}  // namespace

Prompt& CurrentPrompt()
{
    Prompt* p = g_prompt.load();
    return p ? *p : DefaultPrompt();
}

void SetPrompt(Prompt* p)
{
    g_prompt.store(p);
}

std::string SystemErrorMessage(uint32_t code, const std::string& systemText)
{
    if (code == NOT_A_REGULAR_FILE) return Tr("Not a regular file.");
    if (!systemText.empty()) return systemText;
    return TrFormat("Unexpected error (error code %s).", std::to_string(code));
}

void ShowSystemError(uint32_t code)
{
    CurrentPrompt().ShowMessage(SystemErrorMessage(code, SystemErrorText(code)));
}

void ShowSystemErrorFor(const std::string& path, uint32_t code)
{
    CurrentPrompt().ShowFileMessage(path, SystemErrorMessage(code, SystemErrorText(code)));
}

void Prompt::ShowFileMessage(const std::string&, const std::string& text)
{
    ShowMessage(text);
}

void Prompt::ShowFileErrorCode(const std::string&, int32_t code)
{
    ShowErrorCode(code);
}

}  // namespace qn
