#include "platform/ShellRegistration.h"

#include <cstddef>

namespace qn {

std::string QuotedPath(const std::string& path)
{
    return "\"" + path + "\"";
}

std::string ShellCommand(const std::string& program)
{
    return QuotedPath(program) + " \"%1\"";
}

std::string ShellEditCommand(const std::string& program)
{
    return QuotedPath(program) + " /edit \"%1\"";
}

std::string ShellIcon(const std::string& program, int index)
{
    return QuotedPath(program) + "," + std::to_string(index);
}

std::string CommandProgram(const std::string& command)
{
    std::size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    if (command[start] == '"') {
        const std::size_t end = command.find('"', start + 1);
        // An unclosed quote runs to the end, as the system reads it.
        return command.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    }
    const std::size_t end = command.find_first_of(" \t", start);
    return command.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

namespace {

char FoldAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SamePath(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

}  // namespace

ShellOwner OwnerOfCommand(const std::string& command, const std::string& runningProgram,
                          const std::function<bool(const std::string&)>& exists)
{
    const std::string program = CommandProgram(command);
    if (program.empty()) return ShellOwner::None;
    if (SamePath(program, runningProgram)) return ShellOwner::ThisProgram;
    return exists(program) ? ShellOwner::OtherCopy : ShellOwner::Missing;
}

}  // namespace qn
