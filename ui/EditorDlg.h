// The editor of a protected file (template 146): its text is decrypted in
// memory, shown in a resizable window and saved back over the file in one
// step, with the file's own version, cipher, key parameters and password.
// No byte of the text is ever written anywhere but into the protected file;
// every copy (the edit control's buffer included) is wiped when the window
// closes.
#pragma once

#include <windows.h>

#include <string>

namespace qn {

// How an edit ended.
enum class EditOutcome {
    Saved,      // the file was saved, and nothing was left unsaved
    Unchanged,  // the text was never changed, or changed back and so left alone
    NotSaved,   // changes were thrown away at the end
    NotOpened,  // the file could not be opened (a message said why)
};

// Opens the protected file at path in the editor, modal over owner (none:
// the editor is the program's window), and answers when it closes. The
// password (CP932 bytes) is *password when given; else it is asked for,
// unless the file carries its own. The tag is checked before the window
// opens; a wrong password, a file that holds no text or one too large is
// refused with a message and the window never opens.
EditOutcome EditProtectedFile(HWND owner, const std::string& path, const std::string* password);

}  // namespace qn
