// Texts of the Windows build are in the ANSI code page (GetACP()).
#include "platform/Text.h"

#include <windows.h>

namespace qn {

unsigned ProcessCodePage()
{
    return GetACP();
}

std::string Utf16ToProcessText(const std::u16string& text)
{
    if (text.empty()) return std::string();
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
    int units = static_cast<int>(text.size());
    int bytes = WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, units, &out[0], bytes, nullptr, nullptr);
    return out;
}

}  // namespace qn
