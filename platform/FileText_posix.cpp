#include "platform/FileText.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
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

namespace {

// UTF-16 in this machine's byte order, without a byte-order mark.
const char* NativeUtf16()
{
    const char16_t probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1 ? "UTF-16LE" : "UTF-16BE";
}

// All of in[0, inBytes) into out[0, outBytes), or false; *written the
// bytes written.
bool ConvertInto(const char* to, const char* from, const void* in, std::size_t inBytes, void* out,
                 std::size_t outBytes, std::size_t* written)
{
    *written = 0;
    if (inBytes == 0) return true;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // iconv takes a non-const input pointer but does not write through it.
    char* src = const_cast<char*>(static_cast<const char*>(in));
    std::size_t srcLeft = inBytes;
    char* dst = static_cast<char*>(out);
    std::size_t dstLeft = outBytes;
    bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && srcLeft == 0 &&
              iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok) {
        SecureWipe(out, outBytes);
        return false;
    }
    *written = outBytes - dstLeft;
    return true;
}

}  // namespace

bool Cp932ToUtf16(const char* bytes, std::size_t n, char16_t* out, std::size_t* units)
{
    std::size_t written = 0;
    const bool ok = ConvertInto(NativeUtf16(), "CP932", bytes, n, out, n * sizeof(char16_t), &written);
    *units = written / sizeof(char16_t);
    return ok;
}

bool Utf16ToCp932(const char16_t* units, std::size_t n, char* out, std::size_t* bytes)
{
    if (!ConvertInto("CP932", NativeUtf16(), units, n * sizeof(char16_t), out, 2 * n, bytes)) return false;
    // iconv writes some characters that CP932 lacks as look-alikes (U+00A5
    // as 0x5C, a backslash), where Windows refuses them: only bytes that
    // read back as the same text stand.
    std::vector<char16_t> back(*bytes + 1);
    std::size_t got = 0;
    const bool same = Cp932ToUtf16(out, *bytes, back.data(), &got) && got == n &&
                      std::memcmp(back.data(), units, n * sizeof(char16_t)) == 0;
    SecureWipe(back.data(), back.size() * sizeof(char16_t));
    if (same) return true;
    SecureWipe(out, 2 * n);
    *bytes = 0;
    return false;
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
