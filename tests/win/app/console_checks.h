// The checks of qndlc.exe, the console tool, run by app_selftest beside
// those of qndld.exe.
#pragma once

// Runs qndlc.exe from this program's folder; the work goes to the run's
// folder. Counts its checks with the driver's.
void RunConsoleChecks();
