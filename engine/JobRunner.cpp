// The job runner: one job from the job record to a finished output file.
#include <new>

#include "engine/CryptEngine.h"
#include "crypto/Secret.h"
#include "engine/StreamIo.h"
#include "platform/File.h"
#include "platform/Prompt.h"
#include "settings/SetData.h"

int CCryptEngine::RunJob()
{
    // Nothing escapes to the caller: whatever stops the job is shown once,
    // and every temporary file is removed on the way out.
    int result = -1;
    int32_t failure = 0;
    try {
        result = RunJobSteps();
    } catch (const std::bad_alloc&) {
        failure = ERR_NO_MEMORY;
    } catch (...) {
        failure = ERR_UNEXPECTED;
    }
    if (failure != 0) {
        try {
            ReportError(failure);
        } catch (...) {
            // The dialog itself could not be shown; the job still ends below.
        }
    }
    if (m_bOutputDone)
        m_nState.store(ES_FINISHED);
    else
        EndUnfinished();
    return result;
}

int CCryptEngine::RunJobSteps()
{
    m_bOutputDone = false;
    const std::string inputPath = g_pSetData->GetInputPath();
    m_strReportInput = inputPath;
    qn::PathStatus status;
    if (!qn::GetPathStatus(inputPath, &status)) {
        ReportError(ERR_FILE_NOT_FOUND);
        return -1;
    }
    m_nTotal = status.size;
    m_nState.store(ES_PREPARING);

    const bool decrypting = g_pSetData->IsProtectedInput() != 0;
    // A stream takes only a plain file; the front end refuses an
    // encryption to one before the job starts.
    if (m_pPlainStream && !decrypting) {
        ReportError(ERR_UNEXPECTED);
        return -1;
    }
    if (!decrypting) {
        if (PrepareHeader() != 0) return -1;
    } else {
        const int header = ReadHeader(inputPath);
        if (header == -2) ReportError(ERR_PASSWORD_OR_DATA);
        if (header != 0) return -1;
        // A body with a tag is read once: the decryption pass checks the
        // tag over the bytes it decrypts, into an output that gets its name
        // only when the tag matches. A stream cannot take bytes back, so
        // its body is checked and copied first; a tag over the key alone
        // (kind 2) is checked here, reading no body.
        if (m_pPlainStream || (!m_bStrong && m_bKeyTag)) {
            m_nState.store(ES_VERIFYING);
            if (VerifyTag(inputPath) != 0) return -1;
        }
    }
    if (m_pPlainStream) {
        m_strReportOutput = m_pPlainStream->Name();
        m_nState.store(ES_RUNNING);
        DecryptToStream();
        return 0;
    }

    // A job stopped already asks nothing.
    if (m_bStop.load()) {
        m_nState.store(ES_CANCELLED);
        return -1;
    }
    // For a decryption the standard path is built only now, from the
    // extension that the header restored. A decryption asks about a file
    // there only once its tag has matched (SettleOutput): nobody answers a
    // question about a job that cannot succeed. An encryption cannot fail
    // that way, and asks before its pass.
    std::string outputPath = g_pSetData->GetOutputPath();
    if (!decrypting && !SettleOutput(nullptr, &outputPath)) return -1;

    m_strReportOutput = outputPath;
    m_nState.store(ES_RUNNING);
    if (decrypting)
        DecryptFile(inputPath, outputPath);
    else
        EncryptFile(inputPath, outputPath);
    return 0;
}

bool CCryptEngine::SettleOutput(qn::TemporaryOutput* output, std::string* outputPath)
{
    // A job stopped already asks nothing.
    if (m_bStop.load()) return false;
    if (ResolveExistingOutput(*outputPath) != 0) return false;
    if (g_pSetData->GetUseChosenPath() != 1) return true;
    *outputPath = g_pSetData->GetChosenOutputPath();
    g_pSetData->SetUseChosenPath(0);
    m_strReportOutput = *outputPath;
    // A file written already takes the picked name as it is: it is not
    // decrypted a second time.
    if (output && !output->Retarget(*outputPath)) {
        ReportError(ERR_CREATE_FAILED);
        return false;
    }
    return true;
}

int CCryptEngine::ResolveExistingOutput(const std::string& path)
{
    // Whatever is there is asked about, a link that points nowhere too:
    // the output would replace it.
    if (!qn::PathEntryExists(path)) return 0;
    m_strReportOutput = path;
    // As the overwrite dialog does when it opens: a pick from an earlier
    // job never stands in for this one's answer.
    g_pSetData->SetUseChosenPath(0);
    const qn::OverwriteAnswer answer = qn::CurrentPrompt().AskOverwrite(path);

    if (answer == qn::OverwriteAnswer::Replace) {
        // The old file stays until the new one is complete; whether it can
        // be replaced is known now, before the pass.
        if (!CanReplaceExistingFile(path)) {
            ReportError(ERR_FILE_LOCKED);
            return -1;
        }
        g_pSetData->SetUseChosenPath(0);
        return 0;
    }
    if (answer != qn::OverwriteAnswer::PickedOther || g_pSetData->GetUseChosenPath() != 1) {
        // Declined: no error, the job just ends.
        g_pSetData->SetUseChosenPath(0);
        m_nState.store(ES_STOPPED);
        m_bStop.store(1);
        return 1;
    }
    // Another file was picked; the save-as dialog has already asked about
    // replacing it if it exists.
    const std::string chosen = g_pSetData->GetChosenOutputPath();
    m_strReportOutput = chosen;
    if (qn::PathEntryExists(chosen) && !CanReplaceExistingFile(chosen)) {
        g_pSetData->SetUseChosenPath(0);
        ReportError(ERR_FILE_LOCKED);
        return 1;
    }
    return 0;
}

bool CCryptEngine::CanReplaceExistingFile(const std::string& path)
{
    qn::PathStatus status;
    if (!qn::GetPathStatus(path, &status)) return true;
    if (status.isFolder) return false;
    // The input is held shut while the output is tried, so an output that
    // is the input itself, under whatever name, reads as held: a job never
    // replaces its own input.
    qn::File input;
    input.Open(g_pSetData->GetInputPath(), qn::File::Mode::ReadExclusive);
    qn::File existing;
    return existing.Open(path, qn::File::Mode::ReadExclusive);
}

void CCryptEngine::CommitOutput(qn::TemporaryOutput* output, const std::string& outputPath)
{
    // The last stop check: a stop requested after it finds the job done.
    if (m_bStop.load()) return;
    switch (output->Commit()) {
    case qn::TemporaryOutput::CommitResult::Done:
        m_bOutputDone = true;
        break;
    case qn::TemporaryOutput::CommitResult::WriteFailed:
        ReportError(ERR_WRITE_FAILED);
        break;
    case qn::TemporaryOutput::CommitResult::ReplaceFailed: {
        // The file at the output path, if any, is as it was.
        qn::PathStatus status;
        ReportError(qn::GetPathStatus(outputPath, &status) ? ERR_FILE_LOCKED : ERR_CREATE_FAILED);
        break;
    }
    }
}
