// The Linux default prompt: every message is one line on stderr.
#include "platform/Prompt.h"
#include "platform/Language.h"

#include <cstdio>

namespace qn {

// Linux ships the command-line mode only, always under this name.
std::string ProgramCaption()
{
    return "qndld";
}

namespace {

class ConsolePrompt final : public Prompt {
public:
    void ShowMessage(const std::string& text) override
    {
        std::fprintf(stderr, "qndld: %s\n", text.c_str());
    }
    void ShowErrorCode(int32_t code) override
    {
        ShowMessage(TrFormat("Error (error code %s).", std::to_string(code)));
    }
    // Nobody can be asked on the console: the existing file is kept.
    OverwriteAnswer AskOverwrite(const std::string&) override
    {
        return OverwriteAnswer::Declined;
    }
    void ShowNotice(const std::string& text) override
    {
        ShowMessage(text);
    }
    void ShowHelp(const std::string& text) override
    {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
};

}  // namespace

Prompt& DefaultPrompt()
{
    static ConsolePrompt prompt;
    return prompt;
}

}  // namespace qn
