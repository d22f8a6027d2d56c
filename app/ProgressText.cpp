/*
 * Words the overwrite question and the job's state texts in Japanese, with the caller's flag
 * choosing between decryption and encryption.
 */
#include "app/ProgressText.h"

#include "engine/CryptEngine.h"

namespace qn {

std::string OverwriteQuestion(bool decrypting, const std::string& outputPath)
{
    // The path goes in unchanged; the console prompt escapes its control characters before
    // calling.
    return std::string(decrypting ? "復号" : "暗号化") + "したデータを出力するファイル " + outputPath +
           " は既に存在します。\n上書きしますか？";
}

const char* ProgressStateText(int state, bool decrypting)
{
    switch (state) {
    case ES_CANCELLED: return "処理がキャンセルされました";
    case ES_STOPPED: return decrypting ? "復号を中止しました" : "暗号化を中止しました";
    case ES_PREPARING: return "暗号化の準備を行っています";
    case ES_RUNNING: return decrypting ? "復号しています ．．．．．．" : "暗号化しています ．．．．．．";
    case ES_FINISHED: return decrypting ? "復号が終了しました" : "暗号化が終了しました";
    case ES_VERIFYING: return "データの完全性を調べています";
    case ES_FINISHING: return "終了処理中 ．．．．．．";
    // Null leaves the console's progress loop showing the last text it had.
    default: return nullptr;
    }
}

}  // namespace qn
