// Texts of a running job, shared by the dialogs and the console.
#pragma once

#include <string>

namespace qn {

// The overwrite question for an existing output file: two lines, the second
// being "Replace it ...?".
std::string OverwriteQuestion(bool decrypting, const std::string& outputPath);

// The text for an engine state; decrypting selects the wording where the
// two directions differ. nullptr for a state with no text of its own
// (ES_IDLE), where the previous text stays.
const char* ProgressStateText(int state, bool decrypting);

}  // namespace qn
