// CSetData: the one record that describes the current job and also carries
// the two persisted settings (the output folder and the cipher). One
// instance per process, reached through g_pSetData; constructing it loads
// the settings file, destroying it saves the file.
//
// Texts are UTF-8 on every platform; lengths are byte counts. The password
// alone holds the bytes that make the key, which are those of the Japanese
// code page (platform/FileText.h). Integers are 32-bit
// signed; the flags hold 0 or 1. Getters return copies.
//
// Secret: m_strPassword. It is wiped when replaced and when the record is
// destroyed; copies handed out by GetPassword are the caller's to wipe.
#pragma once

#include <cstdint>
#include <string>

class CSetData final {
public:
    CSetData();
    ~CSetData();
    CSetData(const CSetData&) = delete;
    CSetData& operator=(const CSetData&) = delete;

    std::string GetInputPath() const { return m_strInputPath; }
    std::string GetOutputFolder() const { return m_strOutputFolder; }
    void SetOutputFolder(const std::string& folder) { m_strOutputFolder = folder; }
    std::string GetExtension() const { return m_strExtension; }
    void SetExtension(const std::string& extension) { m_strExtension = extension; }
    std::string GetPassword() const { return m_strPassword; }
    void SetPassword(const std::string& password);
    int32_t GetCipher() const { return m_nCipher; }
    void SetCipher(int32_t cipher) { m_nCipher = cipher; }
    int32_t IsProtectedInput() const { return m_bProtectedInput; }
    int32_t GetUseChosenPath() const { return m_bUseChosenPath; }
    void SetUseChosenPath(int32_t use) { m_bUseChosenPath = use; }
    // 1: a file with a password is written in the strong version (a key
    // from Argon2id); 0: in the first version. Persisted like the cipher.
    int32_t GetStrongKey() const { return m_bStrongKey; }
    void SetStrongKey(int32_t strongKey) { m_bStrongKey = strongKey == 1 ? 1 : 0; }
    int32_t GetNoPassword() const { return m_bNoPassword; }
    void SetNoPassword(int32_t noPassword) { m_bNoPassword = noPassword; }

    // Replaces the password with nLength random letters and digits (empty
    // for 0 or less). 0 on success; -1 when the random source failed, and
    // the password is then empty, never partial: the caller must not run a
    // job with it.
    int GeneratePassword(int nLength);

    // Input checks and output naming.
    // 0 when the file is accepted and recorded; -1 when it is refused (the
    // reason shown through the prompt), and then no field changes.
    int CheckInputFile(const std::string& path);
    std::string GetInputFileName() const;
    std::string GetOutputPath() const;
    void SetChosenOutputPath(const std::string& path);
    std::string GetChosenOutputPath() const;

    // The settings file.
    void InitSettingsFolder();
    // 1 when the file was read; 0 when the defaults stay in memory.
    int LoadSettings();
    void SaveSettings();
    void ResetDefaults();

private:
    std::string SettingsFilePath() const;
    void ReplaceMissingDesktop();
    bool ReadSettingsFile();

    std::string m_strInputPath;
    std::string m_strOutputFolder;
    std::string m_strExtension;
    std::string m_strBaseName;
    std::string m_strPassword;  // secret
    int32_t m_nCipher = 0;
    int32_t m_bStrongKey = 0;
    int32_t m_bProtectedInput = 0;
    int32_t m_bUseChosenPath = 0;
    int32_t m_bNoPassword = 1;
    std::string m_strSettingsFolder;  // empty when the system has no application-data folder
    std::string m_strChosenFolder;
    std::string m_strChosenExtension;
    std::string m_strChosenBaseName;
};

extern CSetData* g_pSetData;
