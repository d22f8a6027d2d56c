// The Windows boundary of the one text model: the program's texts are
// UTF-8, the system's functions take and give UTF-16. Only platform/*_win.cpp
// and ui/ use these, in the argument list of a call (Wide(text).c_str(), and
// WidePath for a path the file system opens) and on what comes back
// (Utf8(buffer)).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qn {

// UTF-8 to UTF-16 for texts shown: a surrogate that Utf8 kept comes back
// as itself (Wide(Utf8(w)) is w), any other invalid sequence becomes U+FFFD.
std::wstring Wide(const std::string& text);
// UTF-8 to UTF-16 for a path given to the file system: false, with *wide
// empty, when path is not valid UTF-8. U+FFFD is a legal character in a file
// name, so a damaged path is never passed on with it: it names no file.
bool WidePath(const std::string& path, std::wstring* wide);
// UTF-16 to UTF-8, the text sized once (a password passes here). An
// unpaired surrogate, legal in an NTFS name, keeps its own three bytes
// (UnpairedSurrogate::Keep): the text is then no valid UTF-8, so it shows
// as U+FFFD and WidePath refuses it, where U+FFFD in its place would name
// another file.
std::string Utf8(const wchar_t* text, std::size_t length);
std::string Utf8(const wchar_t* text);
inline std::string Utf8(const std::wstring& text)
{
    return Utf8(text.data(), text.size());
}

// A password typed in a window (UTF-16) to the CP932 bytes that make the
// key, with no text in between: *out is wiped first and sized once, and
// wiped again when the text is refused (a character CP932 lacks, an
// unpaired surrogate). As ToFileText of platform/FileText.h otherwise.
bool ToFileText(const wchar_t* text, std::size_t length, std::string* out);

// The arguments of a command line as the system splits them (quotes
// removed), in UTF-8, each converted once straight into its place; the
// system's copies are wiped, for an argument may be the password. The
// caller wipes the texts (WipeString) when it is done with them.
std::vector<std::string> CommandLineArguments(const wchar_t* commandLine);

}  // namespace qn
