// The parts of the file type that are the same on every platform.
#include "platform/File.h"

#include <cstring>
#include <functional>

#include "platform/Random.h"
#include "platform/WholeFile.h"
#include "platform/Text.h"

namespace qn {

namespace {

// Attempts at a fresh temporary name before giving up: a collision needs
// another file with the same 64 random bits in its name.
constexpr int TEMPORARY_NAME_TRIES = 4;
// The random part of a temporary name, and how it is written.
constexpr std::size_t TEMPORARY_NOISE_BYTES = 8;
const char HEX_DIGITS[] = "0123456789abcdef";

bool IsSlash(char c)
{
    return c == '\\' || c == '/';
}

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool IsWindowsDevicePath(const std::string& path, unsigned codePage)
{
    if (path.size() >= 4 && IsSlash(path[0]) && IsSlash(path[1]) && path[2] == '.' && IsSlash(path[3])) return true;
    // The name: after the last separator, or after a drive ("C:NUL").
    const std::size_t backslash = FindLastChar(path, '\\', codePage);
    const std::size_t slash = path.rfind('/');
    std::size_t start = 0;
    if (backslash != std::string::npos) start = backslash + 1;
    if (slash != std::string::npos && slash + 1 > start) start = slash + 1;
    if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
    // A dot or a stream colon ends the device's part; '.' and ':' are never
    // the second byte of a double-byte character.
    std::size_t end = path.find_first_of(".:", start);
    if (end == std::string::npos) end = path.size();
    while (end > start && path[end - 1] == ' ') --end;
    std::string stem;
    for (std::size_t i = start; i < end; ++i) stem += UpperAscii(path[i]);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (stem == device) return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1'
           && stem[3] <= '9';
}

std::string FolderPart(const std::string& path)
{
    // The folder part keeps its separator; a path without one names a file
    // in the current folder.
    const std::size_t cut = FindLastChar(path, PATH_SEPARATOR, ProcessCodePage());
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsTemporaryName(const std::string& name, const char* suffix)
{
    const std::string tail = suffix;
    if (name.size() != 1 + 2 * TEMPORARY_NOISE_BYTES + tail.size() || name[0] != '~') return false;
    for (std::size_t i = 1; i <= 2 * TEMPORARY_NOISE_BYTES; ++i)
        if (std::strchr(HEX_DIGITS, name[i]) == nullptr || name[i] == '\0') return false;
    return name.compare(1 + 2 * TEMPORARY_NOISE_BYTES, std::string::npos, tail) == 0;
}

bool TryTemporaryNames(const std::string& finalPath, const char* suffix,
                       const std::function<bool(const std::string&)>& tryPath)
{
    const std::string folder = FolderPart(finalPath);
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        uint8_t noise[TEMPORARY_NOISE_BYTES];
        if (!RandomBytes(noise, sizeof noise)) return false;
        std::string name = "~";
        for (uint8_t b : noise) {
            name += HEX_DIGITS[b >> 4];
            name += HEX_DIGITS[b & 0x0F];
        }
        const std::string candidate = folder + name + suffix;
        if (tryPath(candidate)) return true;
        PathStatus status;
        if (!GetPathStatus(candidate, &status)) return false;  // not a collision: the folder refuses
    }
    return false;
}

bool CreateTemporaryBeside(const std::string& finalPath, const char* suffix, File* file, std::string* path)
{
    path->clear();
    return TryTemporaryNames(finalPath, suffix, [&](const std::string& candidate) {
        if (!file->Open(candidate, File::Mode::CreateNew)) return false;
        *path = candidate;
        return true;
    });
}

void File::MoveOnlyOntoUnchanged(const uint8_t* expected, std::size_t n)
{
    m_expected = expected;
    m_expectedBytes = expected ? n : 0;
}

bool File::DestinationUnchanged(const std::string& to)
{
    if (!m_expected) return true;
    uint32_t error = 0;
    switch (CompareFileWith(to, m_expected, m_expectedBytes, &error)) {
    case SameContent::Same: return true;
    case SameContent::Differs: m_error = FILE_CHANGED; return false;
    case SameContent::Failed: m_error = error; return false;
    }
    return false;
}

int64_t File::ReadFull(void* buffer, std::size_t n)
{
    unsigned char* p = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        int64_t got = Read(p + done, n - done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<int64_t>(done);
}

}  // namespace qn
