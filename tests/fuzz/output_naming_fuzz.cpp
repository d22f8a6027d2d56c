// Fuzz target: splitting input paths and naming outputs, with Shift-JIS
// double-byte characters whose second byte may look like '\\' or '.'.
// A reference scan from the start of the text decides where the
// characters begin; a split must fall only there, and the parts must give
// the path back.
#include <string>

#include "engine/ProtectedFormat.h"
#include "platform/Text.h"
#include "settings/OutputNaming.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The last single-byte c, found by walking whole characters from the start.
std::size_t ReferenceFindLast(const std::string& text, char c, unsigned codePage)
{
    std::size_t found = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (qn::IsLeadByte(static_cast<unsigned char>(text[i]), codePage) && i + 1 < text.size()) {
            ++i;
            continue;
        }
        if (text[i] == c) found = i;
    }
    return found;
}

// True when the text's last byte starts a double-byte character that never
// gets its second byte. No name the system gives us ends like that.
bool EndsInsideCharacter(const std::string& text, unsigned codePage)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (qn::IsLeadByte(static_cast<unsigned char>(text[i]), codePage)) {
            if (i + 1 == text.size()) return true;
            ++i;
        }
    }
    return false;
}

void CheckSplit(const std::string& path, char separator, unsigned codePage)
{
    const qn::PathParts parts = qn::SplitPath(path, separator, codePage);
    const std::size_t sep = ReferenceFindLast(path, separator, codePage);
    const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    QN_FUZZ_CHECK(parts.folder == (sep == std::string::npos ? std::string() : path.substr(0, sep)));
    QN_FUZZ_CHECK(qn::JoinFileName(parts.baseName, parts.extension) == name
                  || (parts.extension.empty() && parts.baseName + "." == name));
    QN_FUZZ_CHECK(ReferenceFindLast(parts.extension, '.', codePage) == std::string::npos);
    QN_FUZZ_CHECK(ReferenceFindLast(parts.extension, separator, codePage) == std::string::npos);

    // An output path built from the parts splits back into them, whenever
    // the base name itself holds no dot of its own.
    if (ReferenceFindLast(parts.baseName, '.', codePage) == std::string::npos && !parts.extension.empty()
        && !EndsInsideCharacter(parts.baseName, codePage)) {
        const std::string out = qn::BuildOutputPath("F", parts.baseName, parts.extension, true, separator);
        const qn::PathParts back = qn::SplitPath(out, separator, codePage);
        QN_FUZZ_CHECK(back.baseName == parts.baseName && back.extension == parts.extension);
    }
    if (!EndsInsideCharacter(parts.baseName, codePage)) {
        const std::string protectedOut = qn::BuildOutputPath("F", parts.baseName, parts.extension, false, separator);
        QN_FUZZ_CHECK(qn::SplitPath(protectedOut, separator, codePage).extension == "qndl");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckSplit(text, '\\', qn::CP_JAPANESE);
    CheckSplit(text, '/', qn::CP_UTF8_TEXT);

    // An extension that a protected file may record never reaches outside
    // the output folder: the output path has exactly the folder's
    // separators plus one, and names no "." or ".." entry.
    if (qn::IsSafeRecordedExtension(text, qn::CP_JAPANESE)) {
        QN_FUZZ_CHECK(ReferenceFindLast(text, '\\', qn::CP_JAPANESE) == std::string::npos);
        QN_FUZZ_CHECK(text.find('/') == std::string::npos && text.find(':') == std::string::npos);
        QN_FUZZ_CHECK(text != "." && text != "..");
        for (unsigned char c : text) QN_FUZZ_CHECK(c >= 0x20);
    }
    return 0;
}
