// UTF-8 to and from the UTF-16 of the Windows functions, by the portable
// converters (the same on every system, whatever its ANSI code page).
#include "platform/WideText.h"

#include <cwchar>

#include "platform/Text.h"

namespace qn {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

std::wstring Wide(const std::string& text)
{
    std::u16string units;
    Utf8ToUtf16(text, &units);
    return std::wstring(units.begin(), units.end());
}

std::string Utf8(const wchar_t* text, std::size_t length)
{
    return Utf16ToUtf8(std::u16string(text, text + length));
}

std::string Utf8(const wchar_t* text)
{
    return text != nullptr ? Utf8(text, std::wcslen(text)) : std::string();
}

}  // namespace qn
