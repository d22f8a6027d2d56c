// Quindel in Explorer (explorer_checks.cpp).
#pragma once

#include <string>

namespace driver {

// Everything of the registration: the keys, the commands run as the shell
// runs them, the settings dialog's box, moved and other copies.
// protectedFile and plainFile: config.qndl and config.txt, to open.
void TestExplorer(const std::string& protectedFile, const std::string& plainFile);
// What a registration writes, in the language the program shows, and its
// removal.
void TestExplorerTexts();

}  // namespace driver
