/*
 * Chooses wording by a job's direction, and for progress by its engine state too, translating at
 * each call; nothing is kept between calls.
 */
#include "engine/ProgressText.h"

#include "engine/CryptEngine.h"
#include "platform/Language.h"

namespace qn {

namespace {

// Marked one by one: the catalog's extractor takes only one branch of a
// choice written inside the call.
const char* const QUESTION_DECRYPTED = N_("The output file %s already exists.\nReplace it with the decrypted data?");
const char* const QUESTION_ENCRYPTED = N_("The output file %s already exists.\nReplace it with the encrypted data?");

}  // namespace

std::string OverwriteQuestion(bool decrypting, const std::string& outputPath)
{
    // The path fills the question's single %s, so both texts must keep exactly one.
    return TrFormat(decrypting ? QUESTION_DECRYPTED : QUESTION_ENCRYPTED, outputPath);
}

const char* ProgressStateText(int state, bool decrypting)
{
    switch (state) {
    case ES_CANCELLED: return Tr("Cancelled");
    // The choice stays outside Tr, so that the extractor finds both literals.
    case ES_STOPPED: return decrypting ? Tr("Decryption stopped") : Tr("Encryption stopped");
    case ES_PREPARING: return Tr("Preparing");
    case ES_RUNNING: return decrypting ? Tr("Decrypting...") : Tr("Encrypting...");
    case ES_FINISHED: return decrypting ? Tr("Decryption finished") : Tr("Encryption finished");
    case ES_VERIFYING: return Tr("Checking the data's integrity");
    case ES_FINISHING: return Tr("Finishing...");
    // Any int not listed above also ends here, so callers must test for null.
    default: return nullptr;
    }
}

}  // namespace qn
