// The engine object: its life, its states, progress and error reporting.
#include "engine/CryptEngine.h"

#include <limits>

#include "crypto/Wipe.h"
#include "engine/BodyCopy.h"
#include "platform/Prompt.h"

CCryptEngine::CCryptEngine() = default;

CCryptEngine::~CCryptEngine()
{
    SecureWipe(m_keyMaterial, sizeof m_keyMaterial);
    SecureWipe(m_strongKey, sizeof m_strongKey);
}

void CCryptEngine::Advance(int64_t count)
{
    m_nProcessed += count;
    int64_t percent = 100;
    // Both divisions truncate, so the figure can pass 100 (an encryption
    // also counts its padding); the progress bar stops at 100.
    if (m_nTotal >= 100) percent = m_nProcessed / (m_nTotal / 100);
    if (percent > std::numeric_limits<int32_t>::max()) percent = std::numeric_limits<int32_t>::max();
    m_nPercent.store(static_cast<int32_t>(percent));
}

void CCryptEngine::ReportError(int32_t code)
{
    // Only the first error of a job is shown, and none after a stop request.
    if (m_bStop.load()) return;
    // A failure of one file names it where a console can.
    const bool onOutput = code == ERR_CREATE_FAILED || code == ERR_WRITE_FAILED || code == ERR_FILE_LOCKED;
    const bool onInput = code == ERR_READ_FAILED || code == ERR_FILE_NOT_FOUND;
    const std::string& path = onOutput ? m_strReportOutput : onInput ? m_strReportInput : std::string();
    if (path.empty())
        qn::CurrentPrompt().ShowErrorCode(code);
    else
        qn::CurrentPrompt().ShowFileErrorCode(path, code);
    m_nState.store(ES_STOPPED);
    m_bStop.store(1);
}

void CCryptEngine::EndUnfinished()
{
    int32_t state = m_nState.load();
    if (state == ES_STOPPED || state == ES_CANCELLED) return;
    // A stop flag without ES_STOPPED was set by a stop request (an error
    // reported after it stayed silent); otherwise the job failed without an
    // error code, having shown what it had to show.
    if (m_bStop.load()) {
        m_nState.store(ES_CANCELLED);
    } else {
        m_bStop.store(1);
        m_nState.store(ES_STOPPED);
    }
}
