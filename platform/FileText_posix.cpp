#include "platform/FileText.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "crypto/Wipe.h"

namespace qn {

namespace {

// Converts all of in, or nothing. The buffers may hold a password, so every
// intermediate copy is wiped.
bool Convert(const char* to, const char* from, const std::string& in, std::string* out)
{
    out->clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // CP932 needs at most 2 bytes per character; UTF-8 at most 3 per CP932 byte.
    std::vector<char> buffer(in.size() * 3 + 4);
    std::string input = in;
    char* src = input.empty() ? nullptr : &input[0];
    size_t srcLeft = input.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    bool ok = true;
    if (srcLeft > 0 && iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) ok = false;
    // Flush any shift state; CP932 and UTF-8 have none, but be exact.
    if (ok && iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) ok = false;
    iconv_close(cd);
    if (ok) out->assign(buffer.data(), buffer.size() - dstLeft);
    SecureWipe(buffer.data(), buffer.size());
    WipeString(&input);
    return ok;
}

// ASCII is the same bytes in UTF-8 and CP932: a text of ASCII alone (most
// extensions and passwords) needs no converter, whose loading costs a small
// job more than the rest of its start-up.
bool IsAscii(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

bool ToFileText(const std::string& text, std::string* out)
{
    if (IsAscii(text)) {
        *out = text;
        return true;
    }
    return Convert("CP932", "UTF-8", text, out);
}

bool FromFileText(const std::string& fileText, std::string* out)
{
    if (IsAscii(fileText)) {
        *out = fileText;
        return true;
    }
    return Convert("UTF-8", "CP932", fileText, out);
}

std::size_t PathLengthInBytes(const std::string& path)
{
    return path.size();
}

bool ToStoredFolderText(const std::string& folder, std::string* bytes)
{
    *bytes = folder;
    return true;
}

std::string FromStoredFolderText(const std::string& bytes)
{
    return bytes;
}

std::string FromStoredFolderText(const std::string& bytes, unsigned)
{
    return bytes;
}

}  // namespace qn
