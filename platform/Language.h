// The language of every text a user sees. Code names a text by its English
// source, as written in the code (Tr("Wrong password.")); the catalog
// (po/: the template and one file per language) gives its translation. On
// Linux the C library's gettext chooses the language from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG (C and POSIX are English) once the program has
// called setlocale(LC_MESSAGES, ""); on Windows the user's UI language
// chooses (Japanese, or English for any other), from a catalog built into
// the program.
#pragma once

#include <string>

namespace qn {

// The text for an English source text: its translation where the user's
// language has one, else the source itself. Never null; lives as long as
// the program.
const char* Tr(const char* english);

// text with its first "%s" replaced by value (texts are never used as
// printf formats).
std::string TrFormat(const char* english, const std::string& value);

// The Japanese text for an English source text from the catalog built
// into the program (the source itself where it has none). The Windows
// program's texts, and the tests' Japanese on every system.
const char* JapaneseFromCatalog(const char* english);

// True when the user's language, as the system states it, is Japanese:
// on Linux the first of LC_ALL, LC_MESSAGES and LANG that is set names the
// locale (none, C or POSIX: English), and LANGUAGE, when set, the language
// in it, as gettext reads them; on Windows the user's UI language. For a
// library, which cannot rely on its caller having called setlocale.
bool SystemLanguageIsJapanese();

#ifdef _WIN32
// True when texts are shown in Japanese (the dialogs' English layout and
// the Readme follow it).
bool JapaneseTexts();
#endif

// Tests only: "ja" or "en" from now on for every text, whatever the
// system says (the locale and the environment are left alone); null gives
// the choice back to the system.
void SetTextLanguageForTests(const char* language);
// For the platform's Tr: the language a test forced, or null.
const char* ForcedTextLanguage();

}  // namespace qn

// Marks a source text for the catalog where it is only looked up later
// (in a table of texts, say).
#define N_(text) text
