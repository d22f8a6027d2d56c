// Text stored inside protected files (the password bytes that make the key,
// the embedded password, the recorded extension) is always in the Japanese
// code page, CP932, so that a file protected on one platform opens on the
// other. The process's own texts are UTF-8 on every platform and are
// converted here: by the system's converter on Windows (whatever the
// system's own code page), by iconv on Linux. Buffers that may have held a
// password are wiped.
#pragma once

#include <cstddef>
#include <string>

namespace qn {

// Process text to file text. False when the text has a character that the
// file's code page cannot represent (or is not valid in the process's
// encoding); *out is then empty.
bool ToFileText(const std::string& text, std::string* out);

// File text to process text. False when the bytes are not valid CP932 text
// or cannot be represented; *out is then empty.
bool FromFileText(const std::string& fileText, std::string* out);

// Whole texts in the Japanese code page (Shift-JIS text files), converted
// straight into the caller's buffer with no copy in between: the text may be
// a protected file's plaintext. Every CP932 character is one UTF-16 unit of
// one or two bytes, so out has room for n units, and for 2 * n bytes the
// other way. False when the bytes are not valid CP932 (a lone lead byte, a
// sequence without a character) or a character has no CP932 form (nothing
// is replaced by a look-alike; an unpaired surrogate is no character); what
// was written to out is then wiped.
bool Cp932ToUtf16(const char* bytes, std::size_t n, char16_t* out, std::size_t* units);
bool Utf16ToCp932(const char16_t* units, std::size_t n, char* out, std::size_t* bytes);

// How many bytes a path counts for the input path limit: on Windows its
// length in CP932, a character CP932 lacks counting as the one byte that the
// ANSI functions of earlier versions saw in its place, so that a Japanese
// system accepts exactly the paths it always did; on Linux its UTF-8 bytes.
std::size_t PathLengthInBytes(const std::string& path);

// The settings file's folder text in its byte form. Windows: CP932, as
// every earlier version wrote it; false when CP932 cannot hold the folder
// exactly (the settings file then holds it as UTF-16). Linux: the UTF-8
// bytes as they are; always true.
bool ToStoredFolderText(const std::string& folder, std::string* bytes);
// The byte form read back. Windows: in the code page it was written in.
// Earlier versions, and other programs that read and write this file, wrote
// it in the system's ANSI code page; this version writes CP932 on every
// system. On a Japanese system the two are one; elsewhere the reading is
// chosen by ChooseStoredFolderReading. A byte that is no text of the code
// page becomes a character that names no folder, so the job's open then
// says why. Linux: the UTF-8 bytes as they are.
std::string FromStoredFolderText(const std::string& bytes);
// The same on a system whose ANSI code page is systemCodePage (Windows;
// tests read other systems' files with it). Linux: the bytes as they are.
std::string FromStoredFolderText(const std::string& bytes, unsigned systemCodePage);

// One reading of the byte form: the folder it gives, and whether every byte
// is text of that code page.
struct FolderReading {
    std::string folder;
    bool exact = false;
};
// Which reading of a byte form stands on a system whose ANSI code page is
// not CP932. japanese.exact only when the bytes are what this version writes
// for japanese.folder. The system's reading when the CP932 one is not exact;
// else the one that is exact alone; else the one that names a folder that
// isFolder finds, the system's when both do; and when neither does, the
// CP932 reading, which is saved again as the same bytes (nothing is lost
// while a drive is away).
std::string ChooseStoredFolderReading(const FolderReading& system, const FolderReading& japanese,
                                      bool (*isFolder)(const std::string& path));

}  // namespace qn
