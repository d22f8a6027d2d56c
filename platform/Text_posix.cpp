// Texts of the Linux build are UTF-8.
#include "platform/Text.h"

namespace qn {

unsigned ProcessCodePage()
{
    return CP_UTF8_TEXT;
}

std::string Utf16ToProcessText(const std::u16string& text)
{
    return Utf16ToUtf8(text);
}

}  // namespace qn
