#include "settings/DotEnv.h"

#include "crypto/Wipe.h"

namespace qn {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameCharacter(char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

// What may follow a closing quote: blanks, then nothing or a comment.
bool OnlyACommentFrom(const std::string& s, std::size_t i)
{
    while (i < s.size() && IsBlank(s[i])) ++i;
    return i == s.size() || s[i] == '#';
}

// The value that starts at s[i]; false when the line is no pair.
bool ReadValue(const std::string& s, std::size_t i, std::string* value)
{
    if (i < s.size() && s[i] == '\'') {
        const std::size_t close = s.find('\'', i + 1);
        if (close == std::string::npos || !OnlyACommentFrom(s, close + 1)) return false;
        value->assign(s, i + 1, close - i - 1);
        return true;
    }
    if (i < s.size() && s[i] == '"') {
        for (std::size_t j = i + 1; j < s.size(); ++j) {
            const char c = s[j];
            if (c == '"') return OnlyACommentFrom(s, j + 1);
            if (c == '\\' && j + 1 < s.size()) {
                const char next = s[j + 1];
                if (next == 'n' || next == '"' || next == '\\') {
                    value->push_back(next == 'n' ? '\n' : next);
                    ++j;
                    continue;
                }
            }
            value->push_back(c);
        }
        return false;  // no closing quote
    }
    std::size_t end = s.size();
    for (std::size_t j = i; j < s.size(); ++j) {
        if (s[j] == '#' && j > i && IsBlank(s[j - 1])) {
            end = j;
            break;
        }
    }
    while (end > i && IsBlank(s[end - 1])) --end;
    value->assign(s, i, end - i);
    return true;
}

// One line (without its line end) into *out, unless it says nothing.
DotEnvProblem ReadLine(const std::string& s, DotEnvPairs* out)
{
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i == s.size() || s[i] == '#') return DotEnvProblem::None;
    if (s.find('\0') != std::string::npos) return DotEnvProblem::NotAPair;
    if (s.compare(i, 6, "export") == 0 && i + 6 < s.size() && IsBlank(s[i + 6])) {
        i += 6;
        while (i < s.size() && IsBlank(s[i])) ++i;
    }
    const std::size_t equals = s.find('=', i);
    if (equals == std::string::npos) return DotEnvProblem::NotAPair;
    std::size_t nameEnd = equals;
    while (nameEnd > i && IsBlank(s[nameEnd - 1])) --nameEnd;
    if (nameEnd == i || !IsNameStart(s[i])) return DotEnvProblem::InvalidName;
    for (std::size_t j = i; j < nameEnd; ++j)
        if (!IsNameCharacter(s[j])) return DotEnvProblem::InvalidName;
    std::size_t v = equals + 1;
    while (v < s.size() && IsBlank(s[v])) ++v;
    std::string value;
    if (!ReadValue(s, v, &value)) {
        WipeString(&value);
        return DotEnvProblem::NotAPair;
    }
    out->pairs.emplace_back(s.substr(i, nameEnd - i), std::string());
    out->pairs.back().second.swap(value);
    return DotEnvProblem::None;
}

}  // namespace

DotEnvPairs::~DotEnvPairs()
{
    for (auto& pair : pairs) {
        WipeString(&pair.first);
        WipeString(&pair.second);
    }
}

DotEnvProblem ReadDotEnv(const char* text, std::size_t n, DotEnvPairs* out, std::size_t* line)
{
    // Room for a pair a line from the start: a short text is kept inside
    // its string, and a vector that grew would leave a copy unwiped.
    std::size_t lines = 1;
    for (std::size_t i = 0; i < n; ++i) lines += text[i] == '\n' ? 1 : 0;
    out->pairs.reserve(out->pairs.size() + lines);
    std::size_t number = 0;
    std::size_t start = 0;
    std::string s;
    DotEnvProblem problem = DotEnvProblem::None;
    while (start < n && problem == DotEnvProblem::None) {
        ++number;
        std::size_t end = start;
        while (end < n && text[end] != '\n') ++end;
        std::size_t cut = end;
        if (cut > start && text[cut - 1] == '\r') --cut;
        WipeString(&s);
        s.assign(text + start, cut - start);
        problem = ReadLine(s, out);
        start = end + 1;
    }
    WipeString(&s);
    if (problem != DotEnvProblem::None) {
        *line = number;
        for (auto& pair : out->pairs) {
            WipeString(&pair.first);
            WipeString(&pair.second);
        }
        out->pairs.clear();
    }
    return problem;
}

}  // namespace qn
