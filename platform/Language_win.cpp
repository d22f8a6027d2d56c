// Texts from the catalog built into the program: Japanese where the user's
// UI language is Japanese, English (the source texts) everywhere else.
#include <windows.h>

#include <cstring>

#include "platform/Language.h"

namespace qn {

namespace {

bool UserLanguageIsJapanese()
{
    static const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
    return japanese;
}

}  // namespace

bool SystemLanguageIsJapanese()
{
    return UserLanguageIsJapanese();
}

bool JapaneseTexts()
{
    if (const char* forced = ForcedTextLanguage()) return std::strcmp(forced, "ja") == 0;
    return UserLanguageIsJapanese();
}

const char* Tr(const char* english)
{
    return JapaneseTexts() ? JapaneseFromCatalog(english) : english;
}

}  // namespace qn
