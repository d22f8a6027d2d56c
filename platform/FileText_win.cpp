// CP932 through the system's converter, which has the table on every
// Windows whatever its own code page.
#include "platform/FileText.h"

#include <windows.h>

#include <vector>

#include "crypto/Wipe.h"
#include "platform/Text.h"

namespace qn {

namespace {

// The units of text, wiped when they go: they may hold a password.
struct WipedUnits {
    std::u16string units;
    ~WipedUnits()
    {
        if (!units.empty()) SecureWipe(&units[0], units.size() * sizeof(char16_t));
    }
};

}  // namespace

bool ToFileText(const std::string& text, std::string* out)
{
    out->clear();
    WipedUnits wide;
    if (!Utf8ToUtf16(text, &wide.units)) return false;
    if (wide.units.empty()) return true;
    const wchar_t* units = reinterpret_cast<const wchar_t*>(wide.units.data());
    const int count = static_cast<int>(wide.units.size());
    // No best fit: a character CP932 lacks is refused, never replaced by a
    // look-alike (U+00A5 would become 0x5C, a backslash).
    BOOL usedDefault = FALSE;
    const int bytes = WideCharToMultiByte(CP_JAPANESE, WC_NO_BEST_FIT_CHARS, units, count, nullptr, 0, nullptr,
                                          &usedDefault);
    if (bytes <= 0 || usedDefault) return false;
    std::vector<char> buffer(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_JAPANESE, WC_NO_BEST_FIT_CHARS, units, count, buffer.data(), bytes, nullptr, &usedDefault);
    if (!usedDefault) out->assign(buffer.data(), buffer.size());
    SecureWipe(buffer.data(), buffer.size());
    return !usedDefault;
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

std::string FromStoredFolderText(const std::string& bytes)
{
    if (bytes.empty()) return std::string();
    const int count = static_cast<int>(bytes.size());
    const int units = MultiByteToWideChar(CP_JAPANESE, 0, bytes.data(), count, nullptr, 0);
    if (units <= 0) return std::string();
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    MultiByteToWideChar(CP_JAPANESE, 0, bytes.data(), count, reinterpret_cast<wchar_t*>(&wide[0]), units);
    return Utf16ToUtf8(wide);
}

}  // namespace qn
