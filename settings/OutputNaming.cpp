/*
 * Cuts a path into folder, base name and extension, and joins such parts into a file name or an
 * output path, without touching the disk. With '/' as separator, /d/a.txt splits into /d, a and
 * txt, and encrypting it into /out gives /out/a.qndl.
 */
#include "settings/OutputNaming.h"

#include "platform/Text.h"

namespace qn {

PathParts SplitPath(const std::string& path, char separator, unsigned codePage)
{
    PathParts parts;
    std::string name = path;
    std::size_t sep = FindLastChar(path, separator, codePage);
    if (sep != std::string::npos) {
        parts.folder = path.substr(0, sep);
        name = path.substr(sep + 1);
    }
    // Searched in the name alone, so the dot in /a.b/c starts no extension; .txt gives an empty
    // base name.
    std::size_t dot = FindLastChar(name, '.', codePage);
    if (dot != std::string::npos) {
        parts.baseName = name.substr(0, dot);
        parts.extension = name.substr(dot + 1);
    } else {
        parts.baseName = name;
    }
    return parts;
}

bool IsProtectedExtension(const std::string& extension)
{
    return extension == "qndl";
}

std::string BuildOutputPath(const std::string& folder, const std::string& baseName,
                            const std::string& extension, bool protectedInput, char separator)
{
    std::string path = folder + separator + baseName;
    if (!protectedInput) {
        // The input's own extension is recorded inside the protected file.
        path += ".qndl";
    } else if (!extension.empty()) {
        path += '.' + extension;
    }
    return path;
}

std::string JoinFileName(const std::string& baseName, const std::string& extension)
{
    return extension.empty() ? baseName : baseName + '.' + extension;
}

}  // namespace qn
