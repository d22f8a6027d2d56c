// Texts from the catalog built into the program: Japanese where the user's
// UI language is Japanese, English (the source texts) everywhere else.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/Language.h"

namespace qn {

namespace {

// Forced by a test: "ja", "en", or null.
std::atomic<const char*> g_forced{nullptr};

bool UserLanguageIsJapanese()
{
    static const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
    return japanese;
}

}  // namespace

bool JapaneseTexts()
{
    const char* forced = g_forced.load();
    if (forced) return std::strcmp(forced, "ja") == 0;
    return UserLanguageIsJapanese();
}

const char* Tr(const char* english)
{
    return JapaneseTexts() ? JapaneseFromCatalog(english) : english;
}

void SetTextLanguageForTests(const char* language)
{
    g_forced.store(language);
}

}  // namespace qn
