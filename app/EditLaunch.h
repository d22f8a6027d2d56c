// "qndlc.exe edit FILE": the editor is a window, so the console tool starts
// Quindel.exe beside it with "/edit FILE" and waits until the window
// closes; qndlc itself shows no window. Its status is the editor's: 0 when
// the file was saved or left unchanged, 1 when changes were thrown away or
// the file was not opened. A stop (Ctrl+C) asks the editor to close, as
// its close box does; one that then stays open (it asks about unsaved
// changes) is left to its user, and the tool says so and ends.
#pragma once

#include <string>
#include <vector>

namespace qn {

// True for "PROGRAM edit ...".
bool IsEditLaunch(const std::vector<std::string>& args);
// Runs it; messages go through the current prompt. Answers the status.
int RunEditLaunch(const std::vector<std::string>& args);

}  // namespace qn
