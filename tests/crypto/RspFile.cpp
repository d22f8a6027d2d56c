/*
 * Turns a response file into records of name and value text, and converts between hex text and
 * bytes. The loader builds one record at a time and remembers the last section header; a blank
 * line, a new header, a repeated field name or the end of the file closes the record, and a record
 * without fields is dropped. Values stay text until a caller looks one up by name and decodes it.
 * When loading fails, the records completed before the bad line remain in the output, so the
 * result must be checked first.
 */
#include "tests/crypto/RspFile.h"

#include <cctype>
#include <fstream>

namespace {

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Both strings must end together: the loop stops at the shorter one, and the last test rejects a
// mere prefix, so "Key" matches "KEY" but not "KEYS".
bool SameName(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

const std::string* RspRecord::Find(const char* name) const
{
    for (const auto& f : fields) {
        if (SameName(f.first, name)) return &f.second;
    }
    return nullptr;
}

bool LoadRsp(const std::string& path, RspFile* out, std::string* error)
{
    out->path = path;
    out->records.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string section;
    RspRecord current;
    // Resetting the record also clears its field list, which is how the field branch below
    // recognises the first field of the next record. Calling this twice in a row adds nothing.
    auto flush = [&]() {
        if (!current.fields.empty()) out->records.push_back(current);
        current = RspRecord();
    };
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);  // also drops the CR of CRLF
        if (line.empty()) {
            flush();
            continue;
        }
        // A comment does not close the record, so fields before and after it stay together.
        if (line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']') {
                *error = path + ":" + std::to_string(lineNo) + ": unterminated section header";
                return false;
            }
            // Closes the open record before the section changes: its section was copied at its
            // first field, and fields after this header must start a new record to pick up the new
            // one.
            flush();
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        // Splits at the first '=', so a value may contain further ones, and it may be empty: "Msg
        // =" gives the field Msg with an empty string.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) {
            *error = path + ":" + std::to_string(lineNo) + ": not a field: " + line;
            return false;
        }
        std::string name = Trim(line.substr(0, eq));
        if (current.Find(name.c_str())) flush();
        if (current.fields.empty()) {
            current.section = section;
            current.line = lineNo;
        }
        current.fields.emplace_back(std::move(name), Trim(line.substr(eq + 1)));
    }
    // The last record needs no blank line after it.
    flush();
    return true;
}

// On a bad digit the output keeps the bytes decoded so far; on an odd count it is empty. An empty
// string decodes to no bytes and succeeds.
bool HexDecode(const std::string& hex, std::vector<uint8_t>* out)
{
    out->clear();
    if (hex.size() % 2) return false;
    out->reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

std::string HexEncode(const uint8_t* data, std::size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s(2 * n, '0');
    for (std::size_t i = 0; i < n; ++i) {
        s[2 * i] = kDigits[data[i] >> 4];
        s[2 * i + 1] = kDigits[data[i] & 15];
    }
    return s;
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    const char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}
