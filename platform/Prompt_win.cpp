// The Windows default prompt: message boxes with OK and the exclamation
// icon, captioned with the executable's file name without its extension.
#include "platform/Prompt.h"
#include "platform/Text.h"

#include <windows.h>

namespace qn {

namespace {

std::string ProgramCaption()
{
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string name(path, n);
    unsigned cp = ProcessCodePage();
    std::size_t sep = FindLastChar(name, '\\', cp);
    if (sep != std::string::npos) name.erase(0, sep + 1);
    std::size_t dot = FindLastChar(name, '.', cp);
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

class MessageBoxPrompt final : public Prompt {
public:
    void ShowMessage(const std::string& text) override
    {
        MessageBoxA(nullptr, text.c_str(), ProgramCaption().c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    void ShowErrorCode(int32_t code) override
    {
        ShowMessage("エラーが発生しました。(エラーコード " + std::to_string(code) + ")");
    }
    // Until the overwrite dialog is installed, the existing file is kept.
    OverwriteAnswer AskOverwrite(const std::string&) override
    {
        return OverwriteAnswer::Declined;
    }
    // The help box alone has no icon and a caption of its own.
    void ShowHelp(const std::string& text) override
    {
        MessageBoxA(nullptr, text.c_str(), "Quindelのコマンドヘルプ", MB_OK);
    }
};

}  // namespace

Prompt& DefaultPrompt()
{
    static MessageBoxPrompt prompt;
    return prompt;
}

}  // namespace qn
