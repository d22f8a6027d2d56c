// The Windows default prompt: message boxes with OK and the exclamation
// icon, captioned with the executable's file name without its extension.
#include "platform/Prompt.h"
#include "platform/Language.h"
#include "platform/Text.h"
#include "platform/WideText.h"

#include <windows.h>

#include <string>
#include <vector>

namespace qn {

std::string ProgramCaption()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::string();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        // A path longer than the buffer was cut short: try a larger one.
        buffer.resize(buffer.size() * 2);
    }
    std::string name = Utf8(buffer.data(), buffer.size());
    const unsigned cp = ProcessCodePage();
    const std::size_t sep = FindLastChar(name, '\\', cp);
    if (sep != std::string::npos) name.erase(0, sep + 1);
    const std::size_t dot = FindLastChar(name, '.', cp);
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

namespace {

class MessageBoxPrompt final : public Prompt {
public:
    void ShowMessage(const std::string& text) override
    {
        MessageBoxW(nullptr, Wide(text).c_str(), Wide(ProgramCaption()).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    void ShowErrorCode(int32_t code) override
    {
        ShowMessage(TrFormat("Error (error code %s).", std::to_string(code)));
    }
    // Until the overwrite dialog is installed, the existing file is kept.
    OverwriteAnswer AskOverwrite(const std::string&) override
    {
        return OverwriteAnswer::Declined;
    }
    // The help box alone has no icon and a caption of its own.
    void ShowHelp(const std::string& text) override
    {
        MessageBoxW(nullptr, Wide(text).c_str(), Wide(Tr("Quindel command help")).c_str(), MB_OK);
    }
};

}  // namespace

Prompt& DefaultPrompt()
{
    static MessageBoxPrompt prompt;
    return prompt;
}

}  // namespace qn
