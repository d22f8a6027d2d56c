// The settings file: VANTREL/Quindel/Quindel.ini below the user's
// application-data folder, holding the output folder and the cipher.
// Loaded when the record is created, saved when it is destroyed.
#include "settings/SetData.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/File.h"
#include "platform/UserFolders.h"
#include "platform/Text.h"
#include "settings/SettingsCodec.h"

namespace {

const char* const VENDOR_FOLDER = "VANTREL";
const char* const PRODUCT_FOLDER = "Quindel";
const char* const SETTINGS_FILE = "Quindel.ini";
// The new content is written to a temporary file of its own beside the
// settings file and then renamed over it, so that a failed write leaves
// the previous settings as they were and two runs saving at once never
// write into one file.
const char* const TEMPORARY_SUFFIX = ".tmp";

// The whole content of an open file; false on a read error.
bool ReadAll(qn::File* file, std::vector<uint8_t>* bytes)
{
    uint8_t chunk[4096];
    for (;;) {
        int64_t got = file->Read(chunk, sizeof chunk);
        if (got < 0) return false;
        if (got == 0) return true;
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
}

// True when the file at path holds exactly bytes, which are then not
// written again: a run that changed no setting neither writes nor syncs.
bool FileHolds(const std::string& path, const std::vector<uint8_t>& bytes)
{
    qn::File file;
    if (!file.Open(path, qn::File::Mode::ReadExclusive)) return false;
    // One byte more than expected shows a longer file.
    std::vector<uint8_t> found(bytes.size() + 1);
    return file.ReadFull(found.data(), found.size()) == static_cast<int64_t>(bytes.size())
           && std::equal(bytes.begin(), bytes.end(), found.begin());
}

}  // namespace

void CSetData::InitSettingsFolder()
{
    std::string folder;
    // Without an application-data folder nothing is read or written.
    m_strSettingsFolder = qn::GetAppDataFolder(&folder) ? folder : std::string();
}

void CSetData::ResetDefaults()
{
    std::string folder;
    // Without any user folder the folder is empty, and the command line
    // then refuses to run rather than write at the root.
    m_strOutputFolder = qn::GetDefaultOutputFolder(&folder) ? folder : std::string();
    m_nCipher = 0;
    m_bStrongKey = 0;
}

void CSetData::ReplaceMissingDesktop()
{
    // Earlier versions stored the desktop folder at first start even where
    // there is none (servers, containers), and every job then failed. A
    // stored desktop folder that does not exist is taken as that first-start
    // value and becomes today's default; any other stored folder is kept.
    std::string desktop, folder;
    qn::PathStatus status;
    if (qn::GetDesktopFolder(&desktop) && m_strOutputFolder == desktop && !qn::GetPathStatus(desktop, &status) &&
        qn::GetDefaultOutputFolder(&folder))
        m_strOutputFolder = folder;
}

std::string CSetData::SettingsFilePath() const
{
    const char sep = qn::PATH_SEPARATOR;
    return m_strSettingsFolder + sep + VENDOR_FOLDER + sep + PRODUCT_FOLDER + sep + SETTINGS_FILE;
}

bool CSetData::ReadSettingsFile()
{
    qn::File file;
    if (!file.Open(SettingsFilePath(), qn::File::Mode::ReadExclusive)) return false;
    std::vector<uint8_t> bytes;
    try {
        if (!ReadAll(&file, &bytes)) return false;
    } catch (const std::bad_alloc&) {
        return false;  // a file far larger than any settings file
    }
    file.Close();
    return qn::DecodeSettings(bytes, &m_strOutputFolder, &m_nCipher, &m_bStrongKey);
}

int CSetData::LoadSettings()
{
    if (m_strSettingsFolder.empty()) {
        ResetDefaults();
        return 0;
    }
    if (ReadSettingsFile()) {
        ReplaceMissingDesktop();
        return 1;
    }
    // Missing, unreadable, too short or malformed: start again from the
    // defaults, write them, and read the file back.
    ResetDefaults();
    SaveSettings();
    return ReadSettingsFile() ? 1 : 0;
}

void CSetData::SaveSettings()
{
    if (m_strSettingsFolder.empty()) return;
    const std::string path = SettingsFilePath();
    const std::vector<uint8_t> bytes = qn::EncodeSettings(m_strOutputFolder, m_nCipher, m_bStrongKey);
    if (FileHolds(path, bytes)) return;
    qn::PathStatus status;
    if (!qn::GetPathStatus(path, &status)) {
        // First use: create both folders. One that exists is no error, and
        // a failure shows up as the failed open below. The application-data
        // folder itself always exists on Windows, but a fresh Linux account
        // may have no ~/.config yet.
        const std::string vendor = m_strSettingsFolder + qn::PATH_SEPARATOR + VENDOR_FOLDER;
        qn::CreateFolder(m_strSettingsFolder);
        qn::CreateFolder(vendor);
        qn::CreateFolder(vendor + qn::PATH_SEPARATOR + PRODUCT_FOLDER);
    }
    std::string temporary;
    qn::File file;
    // What a run killed while saving left beside the settings file goes
    // first, silently: it holds no more than the settings themselves.
    qn::RemoveStaleTemporaries(qn::FolderPart(path), TEMPORARY_SUFFIX);
    // No message on any failure: the settings file keeps what it had.
    if (!qn::CreateTemporaryBeside(path, TEMPORARY_SUFFIX, &file, &temporary)) return;
    // Moved while still held, so that another run saving at the same
    // moment never takes it for a dead run's file.
    if (file.Write(bytes.data(), bytes.size()) && file.Flush() && file.MoveOnto(temporary, path)) return;
    file.Close();
    qn::RemoveFile(temporary);
}
