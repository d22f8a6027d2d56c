// The change of a protected file's password (File > Change Password,
// Quindel.exe /rekey, the Explorer verb) as the drivers see it: the dialog
// found and filled in as a user fills it, and the file read back through
// the engine's memory path. Its texts are read in the user's language.
#pragma once

#include <windows.h>

#include <string>

namespace driver {

constexpr int IDC_REKEY_FILE = 1037;
constexpr int IDC_REKEY_OLD_LABEL = 1038;
constexpr int IDC_REKEY_OLD = 1039;
constexpr int IDC_REKEY_KEEP = 1040;
constexpr int IDC_REKEY_NEW = 1042;
constexpr int IDC_REKEY_AGAIN = 1044;
constexpr int IDC_REKEY_STRONG = 1045;
constexpr int IDC_REKEY_CIPHER = 1046;
constexpr int ID_FILE_REKEY = 32783;

bool IsRekeyDialog(HWND h);
// The dialog's caption in the user's language.
std::string RekeyCaption();

// Runs the whole set of the password change's checks (window_selftest) in
// folder.
void TestRekey(const std::string& folder);

}  // namespace driver
