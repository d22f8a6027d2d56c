// UTF-8 to and from the UTF-16 of the Windows functions, by the portable
// converters (the same on every system, whatever its ANSI code page).
#include "platform/WideText.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "crypto/Wipe.h"
#include "platform/Text.h"

namespace qn {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

std::wstring Wide(const std::string& text)
{
    std::u16string units;
    Utf8ToUtf16(text, &units, UnpairedSurrogate::Keep);
    return std::wstring(units.begin(), units.end());
}

bool WidePath(const std::string& path, std::wstring* wide)
{
    wide->clear();
    std::u16string units;
    if (!Utf8ToUtf16(path, &units)) return false;
    wide->assign(units.begin(), units.end());
    return true;
}

std::string Utf8(const wchar_t* text, std::size_t length)
{
    std::string out;
    Utf16ToUtf8(text, length, UnpairedSurrogate::Keep, &out);
    return out;
}

std::string Utf8(const wchar_t* text)
{
    return text != nullptr ? Utf8(text, std::wcslen(text)) : std::string();
}

std::vector<std::string> CommandLineArguments(const wchar_t* commandLine)
{
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(commandLine, &count);
    if (wide == nullptr) return args;
    // Each text is made in its place: no string is moved or grows after it
    // holds an argument.
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::size_t length = std::wcslen(wide[i]);
        args.emplace_back();
        Utf16ToUtf8(wide[i], length, UnpairedSurrogate::Keep, &args.back());
        SecureWipe(wide[i], length * sizeof(wchar_t));
    }
    LocalFree(wide);
    return args;
}

}  // namespace qn
