// Reader of the NIST CAVP response-file format (".rsp"), shared by the
// GoogleTest suite and the Windows self-test: one loader for the CAVP files
// and for our own published-vector files under tests/vectors/.
//
// The format, as far as it is used here:
//   # comment                      ignored (also "#  CAVS 11.1" headers)
//   [ENCRYPT]  or  [L = 20]        section header, applies to the records after it
//   KEY = 000102...                one field of the current record
//   (blank line)                   ends a record
// A field name that repeats within a record also starts a new record.
// Lines may end in CRLF (the SHAVS files do). Field names are matched
// without regard to case; values are kept as written, trimmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RspRecord {
    std::string section;  // text between the brackets of the last header, trimmed
    int line = 0;         // line number of the record's first field
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of a field, or nullptr when the record has none of that name.
    const std::string* Find(const char* name) const;
};

struct RspFile {
    std::string path;
    std::vector<RspRecord> records;
};

// Reads a whole file. False, with a sentence in *error, when it cannot be
// opened or a line is neither a comment, a header, a field nor blank.
bool LoadRsp(const std::string& path, RspFile* out, std::string* error);

// Hex digits (either case, even count) to bytes. False on anything else.
bool HexDecode(const std::string& hex, std::vector<uint8_t>* out);
std::string HexEncode(const uint8_t* data, std::size_t n);
inline std::string Hex(const std::vector<uint8_t>& v)
{
    return HexEncode(v.data(), v.size());
}

// "a/b" from "a" and "b"; the separator '/' works in every build here
// (Windows accepts it too).
std::string JoinPath(const std::string& dir, const std::string& name);
