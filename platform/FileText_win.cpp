#include "platform/FileText.h"

namespace qn {

// The process's ANSI code page is the file's code page: nothing to convert.
bool ToFileText(const std::string& text, std::string* out)
{
    *out = text;
    return true;
}

bool FromFileText(const std::string& fileText, std::string* out)
{
    *out = fileText;
    return true;
}

}  // namespace qn
