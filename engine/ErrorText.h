// The texts of the error dialog's codes.
#pragma once

#include <cstdint>

// The text for an engine error code (engine/CryptEngine.h); the general
// text ("Unexpected error.") for any other code, in the user's language.
// Never null.
const char* GetErrorText(int32_t code);
