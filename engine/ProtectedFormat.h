// Constants of the protected file's layout (docs/FORMAT.md) and the check
// on an extension read from a file.
#pragma once

#include <cstdint>
#include <string>

namespace qn {

constexpr char VERSION_USER_PASSWORD[] = "0100";
constexpr char VERSION_EMBEDDED_PASSWORD[] = "0200";
constexpr int VERSION_BYTES = 4;
constexpr int CIPHER_CODE_BYTES = 2;
constexpr int IV_BYTES = 16;
constexpr int SALT_BYTES = 4;
constexpr int TAG_BYTES = 20;
// Salt head, tag, salt tail and pad count.
constexpr int TAG_BLOCK_BYTES = 25;
constexpr int MAX_EXTENSION_BYTES = 255;
// Characters of an embedded password: 16 in every file written; a reader
// holds up to 32.
constexpr int EMBEDDED_PASSWORD_CHARS = 16;
constexpr int MAX_EMBEDDED_PASSWORD_CHARS = 32;
// Filler bytes after each embedded character are random values 0 to 0x3F.
constexpr int FILLER_BYTES_PER_CHAR = 2;
constexpr uint8_t FILLER_MASK = 0x3F;
constexpr uint8_t KIND_BODY_TAG = 1;  // the tag covers the body (written)
constexpr uint8_t KIND_KEY_TAG = 2;   // the tag covers only the key (read only)
constexpr int BLOCK_BYTES = 16;

// True when an extension read from a protected file may become part of the
// output path: no path separator ('\\' or '/'), no drive or stream colon, no
// control character, and not "." or "..". A '\\' that is the second byte of
// a double-byte character of codePage is not a separator.
bool IsSafeRecordedExtension(const std::string& extension, unsigned codePage);

// The code page in which the operating system will read an output path
// built from a recorded extension (see IsSafeRecordedExtension).
unsigned RecordedExtensionCodePage();

enum class ExtensionCheck {
    Recordable,
    NotCp932,    // the files' code page cannot hold it, or gives it back changed
    TooLong,     // more than MAX_EXTENSION_BYTES once in the files' code page
    NotAllowed,  // the reader would refuse it (see IsSafeRecordedExtension)
};

// The writer's check on an input's extension (process text), by the
// reader's own rules: the recorded bytes must convert back to exactly the
// same text and pass IsSafeRecordedExtension, so that every file written
// opens again under the name it had. *recorded gets the bytes to record
// when the answer is Recordable.
ExtensionCheck CheckExtensionToRecord(const std::string& extension, std::string* recorded);

}  // namespace qn
