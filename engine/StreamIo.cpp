#include "engine/StreamIo.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "crypto/Wipe.h"
#include "platform/Prompt.h"

namespace qn {

const char* const TEMPORARY_SUFFIX = ".qndl-tmp";

std::string StaleTemporariesNotice(int count)
{
    return "中断されたジョブが残した一時ファイルを " + std::to_string(count) + " 個削除しました。";
}

namespace {

std::unique_ptr<uint8_t[]> AllocateIoBuffer()
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[IO_BUFFER_BYTES]);
}

}  // namespace

TemporaryOutput::~TemporaryOutput()
{
    Discard();
    if (m_buffer) SecureWipe(m_buffer.get(), IO_BUFFER_BYTES);
}

bool TemporaryOutput::Allocate()
{
    if (!m_buffer) m_buffer = AllocateIoBuffer();
    return m_buffer != nullptr;
}

bool TemporaryOutput::Create(const std::string& finalPath)
{
    Discard();
    m_finalPath = finalPath;
    m_pending = 0;
    const std::string folder = FolderPart(finalPath);
    // What killed runs left in the folder (on a file system without
    // unnamed files, such as a FAT or exFAT stick, a whole named temporary
    // file, possibly plaintext) goes before this job adds its own.
    const int stale = RemoveStaleTemporaries(folder, TEMPORARY_SUFFIX);
    if (stale > 0) CurrentPrompt().ShowNotice(StaleTemporariesNotice(stale));
    // Best: a file without a name, which a crash cannot leave behind; it
    // is named only when it is complete.
    if (m_file.CreateUnnamed(folder)) {
        m_unnamed = true;
        return true;
    }
    if (!CreateTemporaryBeside(finalPath, TEMPORARY_SUFFIX, &m_file, &m_tempPath)) return false;
    // Where the system can, a crash removes it too.
    m_file.SetDeleteOnClose(true);
    return true;
}

bool TemporaryOutput::WritePending()
{
    if (m_pending == 0) return true;
    bool ok = m_file.Write(m_buffer.get(), m_pending);
    m_pending = 0;
    return ok;
}

bool TemporaryOutput::Append(const void* data, std::size_t n)
{
    if (n >= IO_BUFFER_BYTES) return WritePending() && m_file.Write(data, n);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        if (m_pending == IO_BUFFER_BYTES && !WritePending()) return false;
        std::size_t take = std::min(n, IO_BUFFER_BYTES - m_pending);
        std::memcpy(m_buffer.get() + m_pending, p, take);
        m_pending += take;
        p += take;
        n -= take;
    }
    return true;
}

bool TemporaryOutput::WriteAt(int64_t offset, const void* data, std::size_t n)
{
    return WritePending() && m_file.Seek(offset) && m_file.Write(data, n);
}

TemporaryOutput::CommitResult TemporaryOutput::Commit()
{
    // The data reaches the disk before the name does: after a crash the
    // final path holds either the old file or the complete new one. The
    // permissions are the final ones before the file has any name.
    if (!WritePending() || !m_file.Flush() || !m_file.TakePermissionsFor(m_finalPath)) return CommitResult::WriteFailed;
    if (m_unnamed) {
        // Linked at a fresh temporary name first, so that the move onto the
        // final path is one atomic rename, as for a named file.
        if (!TryTemporaryNames(m_finalPath, TEMPORARY_SUFFIX, [this](const std::string& path) {
                if (!m_file.GiveName(path)) return false;
                m_tempPath = path;
                return true;
            })) {
            return CommitResult::WriteFailed;
        }
        m_unnamed = false;
    } else if (!m_file.SetDeleteOnClose(false)) {
        return CommitResult::WriteFailed;
    }
    // Moved while still open and held: another job starting in the same
    // folder never takes it for a dead run's file. Its data is on the disk
    // already, so only a very late write error can make the close fail.
    if (!m_file.MoveOnto(m_tempPath, m_finalPath)) return CommitResult::ReplaceFailed;
    m_tempPath.clear();
    return m_file.Close() ? CommitResult::Done : CommitResult::WriteFailed;
}

void TemporaryOutput::Discard()
{
    m_pending = 0;
    // An unnamed file vanishes with its descriptor.
    m_unnamed = false;
    m_file.Close();
    if (m_tempPath.empty()) return;
    RemoveFile(m_tempPath);
    m_tempPath.clear();
}

}  // namespace qn
