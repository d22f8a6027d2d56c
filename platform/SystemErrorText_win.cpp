// The system's error text on Windows: FormatMessageW in the user's default
// language, the buffer allocated by the system and freed with LocalFree.
#include "platform/Prompt.h"

#include <windows.h>

#include "platform/WideText.h"

namespace qn {

std::string SystemErrorText(uint32_t code)
{
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // No text: nothing was allocated, and nothing is freed.
    if (n == 0 || !text) return std::string();
    std::string result = Utf8(text, n);
    LocalFree(text);
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n')) result.pop_back();
    return result;
}

}  // namespace qn
