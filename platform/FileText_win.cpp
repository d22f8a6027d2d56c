// CP932 through the system's converter, which has the table on every
// Windows whatever its own code page.
#include "platform/FileText.h"

#include <windows.h>

#include <climits>

#include "crypto/Wipe.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "platform/WideText.h"

namespace qn {

namespace {

// The units of text, wiped when they go: they may hold a password.
struct WipedUnits {
    std::u16string units;
    ~WipedUnits()
    {
        // Past size() too: nothing grows it beyond what it reserved, but what
        // it reserved was written only up to size().
        units.resize(units.capacity());
        if (!units.empty()) SecureWipe(&units[0], units.size() * sizeof(char16_t));
    }
};

// count UTF-16 units (char16_t or wchar_t) to CP932 bytes, written straight
// into *out, sized once; *out is wiped first and on every failure.
template <typename Unit>
bool UnitsToFileText(const Unit* units, std::size_t count, std::string* out)
{
    WipeString(out);
    if (count == 0) return true;
    if (count > INT_MAX / 2) return false;
    // An unpaired surrogate is no character; the system's converter would
    // put its default character in its place.
    for (std::size_t i = 0; i < count;) {
        const char32_t cp = detail::NextCodePoint(units, count, &i, UnpairedSurrogate::Keep);
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    }
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(units);
    const int n = static_cast<int>(count);
    // No best fit: a character CP932 lacks is refused, never replaced by a
    // look-alike (U+00A5 would become 0x5C, a backslash).
    BOOL usedDefault = FALSE;
    const int bytes = WideCharToMultiByte(CP_JAPANESE, WC_NO_BEST_FIT_CHARS, wide, n, nullptr, 0, nullptr, &usedDefault);
    if (bytes <= 0 || usedDefault) return false;
    out->resize(static_cast<std::size_t>(bytes));
    const int written =
        WideCharToMultiByte(CP_JAPANESE, WC_NO_BEST_FIT_CHARS, wide, n, &(*out)[0], bytes, nullptr, &usedDefault);
    if (written == bytes && !usedDefault) return true;
    WipeString(out);
    return false;
}

// bytes read in codePage: exactly when every byte is text of it, else with
// the system's replacement for what is not.
FolderReading ReadIn(unsigned codePage, const std::string& bytes)
{
    FolderReading reading;
    const int count = static_cast<int>(bytes.size());
    DWORD flags = MB_ERR_INVALID_CHARS;
    int units = MultiByteToWideChar(codePage, flags, bytes.data(), count, nullptr, 0);
    reading.exact = units > 0;
    if (!reading.exact) {
        flags = 0;
        units = MultiByteToWideChar(codePage, flags, bytes.data(), count, nullptr, 0);
        if (units <= 0) return reading;
    }
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), count, &wide[0], units);
    reading.folder = Utf8(wide);
    return reading;
}

bool IsFolder(const std::string& path)
{
    PathStatus status;
    return GetPathStatus(path, &status) && status.isFolder;
}

}  // namespace

bool ToFileText(const wchar_t* text, std::size_t length, std::string* out)
{
    return UnitsToFileText(text, length, out);
}

bool ToFileText(const std::string& text, std::string* out)
{
    WipeString(out);
    WipedUnits wide;
    if (!Utf8ToUtf16(text, &wide.units)) return false;
    return UnitsToFileText(wide.units.data(), wide.units.size(), out);
}

bool FromFileText(const std::string& fileText, std::string* out)
{
    out->clear();
    if (fileText.empty()) return true;
    const int count = static_cast<int>(fileText.size());
    const int units = MultiByteToWideChar(CP_JAPANESE, MB_ERR_INVALID_CHARS, fileText.data(), count, nullptr, 0);
    if (units <= 0) return false;
    WipedUnits wide;
    wide.units.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_JAPANESE, MB_ERR_INVALID_CHARS, fileText.data(), count,
                        reinterpret_cast<wchar_t*>(&wide.units[0]), units);
    *out = Utf16ToUtf8(wide.units);
    return true;
}

bool Cp932ToUtf16(const char* bytes, std::size_t n, char16_t* out, std::size_t* units)
{
    *units = 0;
    if (n == 0) return true;
    if (n > INT_MAX / 2) return false;
    const int got = MultiByteToWideChar(CP_JAPANESE, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(n),
                                        reinterpret_cast<wchar_t*>(out), static_cast<int>(n));
    if (got <= 0) {
        SecureWipe(out, n * sizeof(char16_t));
        return false;
    }
    *units = static_cast<std::size_t>(got);
    return true;
}

bool Utf16ToCp932(const char16_t* units, std::size_t n, char* out, std::size_t* bytes)
{
    *bytes = 0;
    if (n == 0) return true;
    if (n > INT_MAX / 4) return false;
    for (std::size_t i = 0; i < n;) {
        const char32_t cp = detail::NextCodePoint(units, n, &i, UnpairedSurrogate::Keep);
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    }
    BOOL usedDefault = FALSE;
    const int got = WideCharToMultiByte(CP_JAPANESE, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(units),
                                        static_cast<int>(n), out, static_cast<int>(2 * n), nullptr, &usedDefault);
    if (got <= 0 || usedDefault) {
        SecureWipe(out, 2 * n);
        return false;
    }
    *bytes = static_cast<std::size_t>(got);
    return true;
}

std::size_t PathLengthInBytes(const std::string& path)
{
    std::u16string units;
    Utf8ToUtf16(path, &units);
    if (units.empty()) return 0;
    const int bytes = WideCharToMultiByte(CP_JAPANESE, 0, reinterpret_cast<const wchar_t*>(units.data()),
                                          static_cast<int>(units.size()), nullptr, 0, nullptr, nullptr);
    return bytes > 0 ? static_cast<std::size_t>(bytes) : path.size();
}

bool ToStoredFolderText(const std::string& folder, std::string* bytes)
{
    // Exactly: a folder that comes back as another (U+301C WAVE DASH is
    // 0x81 0x60, which reads back as U+FF5E) is stored as UTF-16.
    std::string back;
    if (ToFileText(folder, bytes) && FromFileText(*bytes, &back) && back == folder) return true;
    bytes->clear();
    return false;
}

std::string FromStoredFolderText(const std::string& bytes, unsigned systemCodePage)
{
    if (bytes.empty()) return std::string();
    FolderReading japanese = ReadIn(CP_JAPANESE, bytes);
    if (systemCodePage == CP_JAPANESE) return japanese.folder;
    std::string again;
    japanese.exact = japanese.exact && ToStoredFolderText(japanese.folder, &again) && again == bytes;
    return ChooseStoredFolderReading(ReadIn(systemCodePage, bytes), japanese, IsFolder);
}

std::string FromStoredFolderText(const std::string& bytes)
{
    return FromStoredFolderText(bytes, GetACP());
}

}  // namespace qn
