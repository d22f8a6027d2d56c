// Input checks and output naming: the members of CSetData that record an
// input file and build output paths from the record's fields.
#include "settings/SetData.h"

#include "platform/File.h"
#include "platform/FileText.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "settings/OutputNaming.h"

int CSetData::CheckInputFile(const std::string& path)
{
    if (qn::PathLengthInBytes(path) > qn::MAX_INPUT_PATH_BYTES) {
        qn::CurrentPrompt().ShowMessage(qn::Tr("The file's path is too long to open."));
        return -1;
    }
    // Opened without sharing, so that a file another program holds open is
    // refused; none of its content is read.
    qn::File file;
    if (!file.Open(path, qn::File::Mode::ReadExclusive)) {
        qn::ShowSystemErrorFor(path, file.LastError());
        return -1;
    }
    // The kind of file is decided by its name alone.
    qn::PathParts parts = qn::SplitPath(path, qn::PATH_SEPARATOR, qn::ProcessCodePage());
    const bool protectedFile = qn::IsProtectedExtension(parts.extension);

    // Without a status the size limit is not applied. A protected file made
    // from the largest plain file is a little larger than it.
    qn::PathStatus status;
    const int64_t limit = protectedFile ? qn::MAX_PROTECTED_FILE_BYTES : qn::MAX_INPUT_FILE_BYTES;
    if (qn::GetPathStatus(path, &status) && status.size > limit) {
        qn::CurrentPrompt().ShowMessage(qn::Tr("The file is too large."));
        return -1;
    }
    file.Close();

    m_strInputPath = path;
    m_strBaseName = parts.baseName;
    m_strExtension = parts.extension;
    m_bProtectedInput = protectedFile ? 1 : 0;
    return 0;
}

std::string CSetData::GetInputFileName() const
{
    return qn::JoinFileName(m_strBaseName, m_strExtension);
}

std::string CSetData::GetOutputPath() const
{
    return qn::BuildOutputPath(m_strOutputFolder, m_strBaseName, m_strExtension, m_bProtectedInput != 0,
                               qn::PATH_SEPARATOR);
}

void CSetData::SetChosenOutputPath(const std::string& path)
{
    qn::PathParts parts = qn::SplitPath(path, qn::PATH_SEPARATOR, qn::ProcessCodePage());
    m_strChosenFolder = parts.folder;
    m_strChosenBaseName = parts.baseName;
    m_strChosenExtension = parts.extension;
}

std::string CSetData::GetChosenOutputPath() const
{
    return qn::BuildOutputPath(m_strChosenFolder, m_strChosenBaseName, m_strChosenExtension, m_bProtectedInput != 0,
                               qn::PATH_SEPARATOR);
}
