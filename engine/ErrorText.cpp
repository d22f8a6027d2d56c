#include "engine/ErrorText.h"

#include "engine/CryptEngine.h"

namespace {

struct ErrorEntry {
    int32_t code;
    const char* text;
};

// In this order; the entry with code -1 ends the table and holds the text
// for every code not listed.
const ErrorEntry ERROR_TABLE[] = {
    {ERR_ENCRYPT_FAILED, "暗号化に失敗しました。"},
    {ERR_FILE_NOT_FOUND, "指定したファイルが存在しません。"},
    {ERR_CREATE_FAILED, "保存先のファイルが作成できませんでした。"},
    {ERR_WRITE_FAILED, "ファイルにデータを書き込めませんでした。"},
    {ERR_READ_FAILED, "ファイルのデータを読み込めませんでした。"},
    {ERR_PASSWORD_OR_DATA, "パスワードが間違っているか、ファイルのデータが壊れている可能性があります。"},
    {ERR_FILE_LOCKED, "ファイルがロックされています。"},
    {ERR_DECRYPT_FAILED, "復号に失敗しました。"},
    {ERR_NO_MEMORY, "メモリが確保できませんでした。"},
    // A name whose extension the reader would not give back as it was.
    {ERR_EXTENSION_NOT_CP932, "ファイルの拡張子に日本語の文字コード(シフトJIS)で表せない文字が含まれています。"},
    {ERR_EXTENSION_NOT_ALLOWED, "ファイルの拡張子に使用できない文字が含まれています。"},
    {ERR_WRONG_PASSWORD, "パスワードが間違っています。"},
    {ERR_DATA_DAMAGED, "ファイルのデータが壊れています。"},
    {ERR_UNSUPPORTED_PARAMETERS, "このバージョンでは対応していない設定で作成されたファイルです。"},
    {-1, "その他のエラーが発生しました。"},
};

}  // namespace

const char* GetErrorText(int32_t code)
{
    const ErrorEntry* entry = ERROR_TABLE;
    while (entry->code != code && entry->code != -1) ++entry;
    return entry->text;
}
