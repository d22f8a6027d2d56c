// The conversions of platform/FileText.h that the browser page's module
// calls: code page 932 from the tables of web/Cp932.h (the page's C library
// has no such converter). The page has no settings file and no paths.
#include "platform/FileText.h"

#include "crypto/Wipe.h"
#include "platform/Text.h"
#include "web/Cp932.h"

namespace qn {

namespace {

// Wipes units up to their capacity: they may have held a password.
void WipeUnits(std::u16string* units)
{
    units->resize(units->capacity());
    if (!units->empty()) SecureWipe(&(*units)[0], units->size() * sizeof(char16_t));
}

}  // namespace

bool ToFileText(const std::string& text, std::string* out)
{
    WipeString(out);
    std::u16string units;
    std::size_t bytes = 0;
    bool ok = Utf8ToUtf16(text, &units);
    if (ok) {
        out->assign(2 * units.size(), '\0');
        ok = cp932::FromUtf16(units.data(), units.size(), out->empty() ? nullptr : &(*out)[0], &bytes);
    }
    WipeUnits(&units);
    // Shorter in place: no copy is left behind.
    if (ok) out->resize(bytes);
    else WipeString(out);
    return ok;
}

bool FromFileText(const std::string& fileText, std::string* out)
{
    WipeString(out);
    std::u16string units(fileText.size(), u'\0');
    std::size_t count = 0;
    const bool ok = cp932::ToUtf16(fileText.data(), fileText.size(), units.empty() ? nullptr : &units[0], &count);
    if (ok) Utf16ToUtf8(units.data(), count, UnpairedSurrogate::Replace, out);
    WipeUnits(&units);
    return ok;
}

bool Cp932ToUtf16(const char* bytes, std::size_t n, char16_t* out, std::size_t* units)
{
    return cp932::ToUtf16(bytes, n, out, units);
}

bool Utf16ToCp932(const char16_t* units, std::size_t n, char* out, std::size_t* bytes)
{
    return cp932::FromUtf16(units, n, out, bytes);
}

}  // namespace qn
