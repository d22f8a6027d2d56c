// The Windows boundary of the one text model: the program's texts are
// UTF-8, the system's functions take and give UTF-16. Only platform/*_win.cpp
// and ui/ use these, in the argument list of a call (Wide(path).c_str()) and
// on what comes back (Utf8(buffer)).
#pragma once

#include <cstddef>
#include <string>

namespace qn {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD, which names no file,
// so a damaged text can never open another file than the one it names.
std::wstring Wide(const std::string& text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const wchar_t* text, std::size_t length);
std::string Utf8(const wchar_t* text);
inline std::string Utf8(const std::wstring& text)
{
    return Utf8(text.data(), text.size());
}

}  // namespace qn
