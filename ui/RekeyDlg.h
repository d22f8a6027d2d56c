// The change of a protected file's password (template 150): the current
// password (none for a file that carries its own), a new one typed twice or
// the one it has kept, its version (Argon2id or not) and its cipher, both
// shown as the file has them. A read-only file is refused. OK checks the
// current password against the
// file's tag, then writes the file again in place through memory: no plain
// byte is written anywhere, and the file is whole, old or new, at every
// moment. No text of the file is held while the dialog waits.
#pragma once

#include <windows.h>

#include <string>

namespace qn {

enum class RekeyOutcome {
    Changed,    // the file was written again
    Cancelled,  // the dialog was closed without a change
    NotOpened,  // the file could not be read (a message said why)
};

// Opens the dialog for the protected file at path, modal over owner (none:
// the dialog is the program's window), and answers when it closes.
RekeyOutcome ChangeProtectedFilePassword(HWND owner, const std::string& path);

}  // namespace qn
