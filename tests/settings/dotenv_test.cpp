// The KEY=VALUE lines of an environment file: the exact pairs, or the
// number of the first line that is refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/DotEnv.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each row must read without a problem and give its pairs exactly. The rows fix where a # starts a
// comment: after a blank in an unquoted value ("x # c" gives x) but not inside a word ("x#not"
// stays whole), and not inside quotes.
TEST(DotEnv, EachKindOfLineGivesItsPair)
{
    struct Case {
        const char* what;
        std::string text;
        Pairs pairs;
    };
    const Case cases[] = {
        {"a plain pair", "A=b", {{"A", "b"}}},
        {"blank lines and comments", "\n  \n# A=x\n\t# B=y\nC=d\n", {{"C", "d"}}},
        {"export before the name", "export A=b\nexport\tB=c", {{"A", "b"}, {"B", "c"}}},
        {"a name that starts with export", "exported=1", {{"exported", "1"}}},
        {"blanks around the name and after =", "  A  =  b  ", {{"A", "b"}}},
        {"= inside a value", "URL=https://x/?a=1&b=2", {{"URL", "https://x/?a=1&b=2"}}},
        {"an empty value", "A=\nB=''\nC=\"\"", {{"A", ""}, {"B", ""}, {"C", ""}}},
        {"single quotes as they stand", "A='x\\ny \"z\" $H # not a comment'", {{"A", "x\\ny \"z\" $H # not a comment"}}},
        {"double quotes with escapes", "A=\"l1\\nl2 \\\"q\\\" \\\\ \\t\"", {{"A", "l1\nl2 \"q\" \\ \\t"}}},
        {"a comment after quotes", "A='x' # c\nB=\"y\"\t#c", {{"A", "x"}, {"B", "y"}}},
        {"an unquoted value's comment", "A=x # c\nB=x#not", {{"A", "x"}, {"B", "x#not"}}},
        {"CRLF line ends", "A=b\r\nB='c'\r\n", {{"A", "b"}, {"B", "c"}}},
        {"a name twice: both, in order", "A=1\nA=2", {{"A", "1"}, {"A", "2"}}},
        {"digits and _ in a name", "_A1=x", {{"_A1", "x"}}},
        {"spaces inside an unquoted value", "A= one two ", {{"A", "one two"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qn::DotEnvPairs got;
        std::size_t line = 0;
        // The text goes in by pointer and length. A refused row ends the whole test here, so the
        // rows after it are not run.
        ASSERT_EQ(qn::ReadDotEnv(c.text.data(), c.text.size(), &got, &line), qn::DotEnvProblem::None);
        // Compares order and count as well: "A=1\nA=2" must give two pairs, which a map keyed by
        // name would merge into one.
        EXPECT_EQ(got.pairs, c.pairs);
    }
}

TEST(DotEnv, TheFirstBadLineIsNamedByItsNumberAndNoPairIsKept)
{
    struct Case {
        const char* what;
        // A std::string rather than a char pointer, so that the NUL row can give its length of 5;
        // read up to the NUL it would be the good pair A=x.
        std::string text;
        qn::DotEnvProblem problem;
        std::size_t line;
    };
    const Case cases[] = {
        {"a line without =", "A=1\njust words\n", qn::DotEnvProblem::NotAPair, 2},
        {"an unclosed single quote", "A='x", qn::DotEnvProblem::NotAPair, 1},
        {"an unclosed double quote", "\n\nA=\"x\\\"", qn::DotEnvProblem::NotAPair, 3},
        {"text after the closing quote", "A='x'y", qn::DotEnvProblem::NotAPair, 1},
        {"a NUL byte", std::string("A=x\0y", 5), qn::DotEnvProblem::NotAPair, 1},
        {"a name that starts with a digit", "A=1\r\n1A=x", qn::DotEnvProblem::InvalidName, 2},
        {"a name with a dash", "A-B=x", qn::DotEnvProblem::InvalidName, 1},
        {"no name", "=x", qn::DotEnvProblem::InvalidName, 1},
        {"a name with a space inside", "A B=x", qn::DotEnvProblem::InvalidName, 1},
        {"export alone as a name", "export =x", qn::DotEnvProblem::InvalidName, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qn::DotEnvPairs got;
        std::size_t line = 0;
        EXPECT_EQ(qn::ReadDotEnv(c.text.data(), c.text.size(), &got, &line), c.problem);
        EXPECT_EQ(line, c.line);
        EXPECT_TRUE(got.pairs.empty());
    }
}

}  // namespace
