// KEY=VALUE lines, as a program's environment file holds them, read into
// the pairs that a command's environment takes. The text is plaintext of a
// protected file: the pairs are wiped when their owner dies, and a refusal
// names a line by its number alone, never by its text.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qn {

// The lines' pairs, in the order given (a name given twice: the later value
// counts where they are applied in turn). Wiped when it dies.
struct DotEnvPairs {
    std::vector<std::pair<std::string, std::string>> pairs;
    DotEnvPairs() = default;
    ~DotEnvPairs();
    DotEnvPairs(const DotEnvPairs&) = delete;
    DotEnvPairs& operator=(const DotEnvPairs&) = delete;
};

enum class DotEnvProblem {
    None,
    NotAPair,    // no "=", an unclosed quote, text after a closing quote, or a NUL byte
    InvalidName, // a name that is not letters, digits and "_", or starts with a digit
};

// Reads text's lines (LF or CRLF):
//   - a blank line, and a line whose first character other than a space or
//     tab is "#", say nothing;
//   - "export " before a name is taken away;
//   - NAME=VALUE, with spaces or tabs allowed around the name and after "=";
//     a name is ASCII letters, digits and "_", not starting with a digit;
//     only the first "=" divides, so a value may hold "=";
//   - a value in single quotes is taken as it stands; in double quotes, \n
//     is a line break and \" and \\ a quote and a backslash (any other
//     backslash stays as it is); after the closing quote only spaces, tabs
//     or a "#" comment may follow;
//   - an unquoted value ends at a "#" that follows a space or tab (a
//     comment) and is trimmed of spaces and tabs at both ends; it may be
//     empty.
// None with the pairs in *out; otherwise the problem and, in *line, the
// number of the first line that has it (from 1), and *out empty.
DotEnvProblem ReadDotEnv(const char* text, std::size_t n, DotEnvPairs* out, std::size_t* line);

}  // namespace qn
