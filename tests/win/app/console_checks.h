// The checks of qndlc.exe, the console tool, run by app_selftest beside
// those of qndld.exe, and its runs for the other drivers.
#pragma once

#include <windows.h>

#include <string>

// A finished run of qndlc.exe: its exit status, what it wrote on standard
// output and error, and how many top-level windows it had at most.
struct ConsoleRun {
    DWORD status = 0xFFFFFFFF;  // none: it did not start
    std::string out;
    std::string err;
    int windows = 0;
};

// Runs qndlc.exe from this program's folder with the arguments, standard
// input, output and error on pipes: input is written whole, then the end
// of input. Ends it when it runs past the driver's wait.
ConsoleRun RunConsoleTool(const std::string& args, const std::string& input = std::string());

// Runs every check of qndlc.exe; the work goes to the run's folder. Counts
// its checks with the driver's.
void RunConsoleChecks();
