// Another program started and waited for: qndlc.exe's "edit" command runs
// the editor of Quindel.exe and waits until its window closes. Windows only
// (the Linux qndld edits in the terminal's own editor).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qn {

enum class ChildWait {
    Exited,       // *exitCode holds the program's status
    StartFailed,  // *error holds the system's code
    StillRunning, // stopped() became true, and the program did not end
                  // within graceMs of being asked to close its windows
};

// Runs program with args (each quoted as the system's splitter reads it
// back) and waits for it to end. stopped is asked about every few tens of
// milliseconds: once it answers true, the program's top-level windows are
// asked to close (as their close box asks; a window with unsaved changes
// may still ask its user), and the wait goes on for graceMs at most.
// The command line of args (the program first), each quoted as the
// system's splitter (CommandLineToArgvW, the C runtime) reads it back.
std::wstring CommandLineOf(const std::vector<std::string>& args);

ChildWait RunAndWait(const std::string& program, const std::vector<std::string>& args,
                     const std::function<bool()>& stopped, uint32_t graceMs, uint32_t* exitCode, uint32_t* error);

}  // namespace qn
