// The job record: construction, destruction, the password.
#include "settings/SetData.h"

#include "crypto/Wipe.h"
#include "platform/Random.h"
#include "settings/Password.h"

CSetData* g_pSetData = nullptr;

CSetData::CSetData()
{
    InitSettingsFolder();
    LoadSettings();
}

CSetData::~CSetData()
{
    try {
        SaveSettings();
    } catch (...) {
        // Out of memory while saving: the file keeps its previous content,
        // as for any failed save; the destructor must not throw.
    }
    WipeString(&m_strPassword);
}

void CSetData::SetPassword(const std::string& password)
{
    WipeString(&m_strPassword);
    m_strPassword = password;
}

int CSetData::GeneratePassword(int nLength)
{
    std::string fresh;
    int result = qn::MakeRandomPassword(nLength, qn::RandomBytes, &fresh);
    WipeString(&m_strPassword);
    // fresh is empty on failure; afterwards it holds the wiped old buffer.
    m_strPassword.swap(fresh);
    return result;
}
