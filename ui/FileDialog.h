// The system's open and save-as dialogs, as the program's dialogs show
// them: a filter in the form "NAME|PATTERN|...|", an initial file name, a
// default extension, and the options hide-read-only, overwrite-prompt and
// keep-current-folder.
#pragma once

#include <windows.h>

#include <string>

namespace qn {

enum class FileDialogMode { Open, Save };

struct FileDialogRequest {
    FileDialogMode mode;
    HWND owner;
    const char* filter;            // "NAME|PATTERN|...|"
    const char* initialName;       // e.g. "*.txt"
    const char* defaultExtension;  // without the dot; nullptr for none
};

// Shows the dialog; true with *path the full path chosen, false when the
// user cancelled (or the path did not fit in 260 characters).
bool ShowFileDialog(const FileDialogRequest& request, std::string* path);

// A filter in the form "NAME|PATTERN|...|" as the common file dialogs want
// it: each '|' a NUL, ended by a second NUL. A '|' that is the second byte
// of a double-byte character of codePage is kept.
std::string FileDialogFilter(const std::string& filter, unsigned codePage);

}  // namespace qn
