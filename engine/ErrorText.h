// The texts of the error dialog's codes.
#pragma once

#include <cstdint>

// The text for an engine error code (engine/CryptEngine.h); the general
// text "その他のエラーが発生しました。" for any other code. Never null.
const char* GetErrorText(int32_t code);
