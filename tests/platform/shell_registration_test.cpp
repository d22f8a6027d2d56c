// What the registration in Explorer reads back: the program of a command
// line and whose registration it is.
#include "platform/ShellRegistration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qn {
namespace {

TEST(ShellCommandTest, QuotesTheProgramAndTheFile)
{
    EXPECT_EQ(ShellCommand("C:\\Users\\José\\My Tools\\Quindel.exe"),
              "\"C:\\Users\\José\\My Tools\\Quindel.exe\" \"%1\"");
    EXPECT_EQ(ShellEditCommand("C:\\My Tools\\Quindel.exe"), "\"C:\\My Tools\\Quindel.exe\" /edit \"%1\"");
    EXPECT_EQ(ShellIcon("C:\\My Tools\\Quindel.exe", -145), "\"C:\\My Tools\\Quindel.exe\",-145");
    EXPECT_EQ(ShellIcon("C:\\Q.exe", 0), "\"C:\\Q.exe\",0");
}

TEST(ShellCommandTest, ProgramOfACommandLine)
{
    const struct {
        const char* command;
        const char* program;
    } cases[] = {
        {"\"C:\\My Tools\\Quindel.exe\" \"%1\"", "C:\\My Tools\\Quindel.exe"},
        {"  \"C:\\My Tools\\Quindel.exe\"", "C:\\My Tools\\Quindel.exe"},
        {"C:\\Tools\\Quindel.exe \"%1\"", "C:\\Tools\\Quindel.exe"},
        {"C:\\Tools\\Quindel.exe\t%1", "C:\\Tools\\Quindel.exe"},
        {"C:\\Tools\\Quindel.exe", "C:\\Tools\\Quindel.exe"},
        {"\"C:\\Unclosed quote\\Quindel.exe", "C:\\Unclosed quote\\Quindel.exe"},
        {"", ""},
        {"   ", ""},
        {"\"\" \"%1\"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandProgram(c.command), c.program) << "[" << c.command << "]";
    // What is written reads back as the program.
    const std::string program = "C:\\Users\\José\\My Tools\\Quindel.exe";
    EXPECT_EQ(CommandProgram(ShellCommand(program)), program);
    EXPECT_EQ(CommandProgram(ShellEditCommand(program)), program);
}

TEST(ShellCommandTest, OwnerOfARegistration)
{
    const std::string running = "C:\\Tools\\Quindel.exe";
    const std::set<std::string> present = {running, "D:\\Other\\Quindel.exe"};
    const auto exists = [&present](const std::string& path) { return present.count(path) != 0; };
    const struct {
        const char* command;
        ShellOwner owner;
    } cases[] = {
        {"", ShellOwner::None},
        {"\"C:\\Tools\\Quindel.exe\" \"%1\"", ShellOwner::ThisProgram},
        // Windows compares paths without regard to case.
        {"\"c:\\tools\\QUINDEL.EXE\" \"%1\"", ShellOwner::ThisProgram},
        {"\"D:\\Other\\Quindel.exe\" \"%1\"", ShellOwner::OtherCopy},
        {"\"E:\\Gone\\Quindel.exe\" \"%1\"", ShellOwner::Missing},
        // A longer path that begins with ours is another program.
        {"\"C:\\Tools\\Quindel.exe.old\" \"%1\"", ShellOwner::Missing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int>(OwnerOfCommand(c.command, running, exists)), static_cast<int>(c.owner))
            << "[" << c.command << "]";
}

}  // namespace
}  // namespace qn
