// What the windows that work on a protected file in memory share (the
// editor, the password change): the whole file read, a password taken from
// an edit, and the file written again in place. Failures come back as the
// text the user is shown; each window shows it its own way.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/ProtectedMemory.h"
#include "engine/WholeFile.h"
#include "crypto/Secret.h"

namespace qn {

// The name of the file at path, without its folder.
std::string FileNameOf(const std::string& path);

// The whole protected file at path into *data (ciphertext: nothing to
// wipe), through the engine's one reader (engine/WholeFile.h). Null when it
// was read; else the text that says why not: no such file (or a folder),
// tooLarge (a source text) when it has more than maxBytes, or the read
// failed.
const char* ReadWholeProtectedFile(const std::string& path, int64_t maxBytes, const char* tooLarge,
                                   std::vector<uint8_t>* data);

// The password typed into edit as the bytes that make the key (CP932) into
// *password, with no copy left unwiped. False when the Japanese code page
// cannot hold it: *password is then empty. The edit keeps its text (see
// WipeEditControl).
bool ReadPasswordEdit(HWND edit, SecretString* password);

// Overwrites an edit control's text where the control keeps it, then
// empties it and its undo copy: the one wiper of every box that held a
// password or plain text, single-line or multiline.
void WipeEditControl(HWND edit);

// plain protected with options into *sealed, and written over the file at
// path in one step (engine/WholeFile.h: the file is whole, old or new, at
// every moment; a link stays a link; the attributes are kept), only while
// the file still holds read, the bytes it was read as. Null when done;
// else the text that says why not, the file is as it was, and *result says
// what kept it (Changed: another program wrote it since). *sealed holds
// the protected bytes whenever they could be made, for a save elsewhere.
const char* WriteProtectedFile(const std::string& path, const SecretBytes& plain, const ProtectOptions& options,
                               const std::vector<uint8_t>& read, std::vector<uint8_t>* sealed, ReplaceResult* result);

// The text of a replacement that failed (any result but Done).
const char* ReplaceFailureText(ReplaceResult result);

}  // namespace qn
