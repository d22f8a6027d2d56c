#include "engine/StreamIo.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <new>

#include "crypto/Wipe.h"
#include "platform/Prompt.h"
#include "platform/Language.h"

namespace qn {

const char* const TEMPORARY_SUFFIX = ".qndl-tmp";

std::string StaleTemporariesNotice(int count)
{
    // Japanese has one form; English says "a file" for one.
    if (count == 1) return Tr("Removed a temporary file left by an interrupted job.");
    return TrFormat("Removed %s temporary files left by interrupted jobs.", std::to_string(count));
}

namespace {

// Off unless allowed. Measured on the virtual machines at hand, each page
// of a fresh file first touched through a mapping costs a trap to the
// hypervisor (~6 us), which is several times what the kernel's copy of a
// write costs for it (bench/engine/engine_bench shows both).
std::atomic<bool> g_allowMapped{false};

}  // namespace

TemporaryOutput::~TemporaryOutput()
{
    Discard();
    if (m_buffer) SecureWipe(m_buffer.get(), m_bufferBytes);
}

bool TemporaryOutput::Allocate(std::size_t atMost)
{
    if (m_buffer) return true;
    m_bufferBytes = std::max<std::size_t>(1, std::min(atMost, IO_BUFFER_BYTES));
    m_buffer.reset(new (std::nothrow) uint8_t[m_bufferBytes]);
    return m_buffer != nullptr;
}

bool TemporaryOutput::Create(const std::string& finalPath, bool quiet)
{
    Discard();
    m_finalPath = finalPath;
    m_pending = 0;
    const std::string folder = FolderPart(finalPath);
    // What killed runs left in the folder (on a file system without
    // unnamed files, such as a FAT or exFAT stick, a whole named temporary
    // file, possibly plaintext) goes before this job adds its own.
    const int stale = RemoveStaleTemporaries(folder, TEMPORARY_SUFFIX);
    if (stale > 0 && !quiet) CurrentPrompt().ShowNotice(StaleTemporariesNotice(stale));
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
    if (n >= m_bufferBytes) return WritePending() && m_file.Write(data, n);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        if (m_pending == m_bufferBytes && !WritePending()) return false;
        std::size_t take = std::min(n, m_bufferBytes - m_pending);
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

bool TemporaryOutput::Retarget(const std::string& finalPath, bool quiet)
{
    if (FolderPart(finalPath) == FolderPart(m_finalPath)) {
        m_finalPath = finalPath;
        return true;
    }
    TemporaryOutput moved;
    if (!m_buffer || !WritePending() || !moved.Create(finalPath, quiet) || !m_file.Seek(0)) return false;
    for (;;) {
        const int64_t got = m_file.ReadFull(m_buffer.get(), m_bufferBytes);
        if (got < 0) return false;
        if (got == 0) break;
        if (!moved.m_file.Write(m_buffer.get(), static_cast<std::size_t>(got))) return false;
    }
    SecureWipe(m_buffer.get(), m_bufferBytes);
    Discard();
    m_file = std::move(moved.m_file);
    m_tempPath.swap(moved.m_tempPath);
    m_unnamed = moved.m_unnamed;
    moved.m_unnamed = false;
    m_finalPath = finalPath;
    return true;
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

void AllowMappedOutput(bool allow)
{
    g_allowMapped.store(allow);
}

MappedOutput::StartResult MappedOutput::Start(int64_t bodyOffset, int64_t bodyBytes)
{
    // One step is written faster than a window is reserved and mapped.
    if (!g_allowMapped.load() || bodyBytes <= static_cast<int64_t>(STEP_BYTES) || MAP_WINDOW_BYTES % ViewAlignment() != 0)
        return StartResult::Write;
    m_bodyOffset = bodyOffset;
    m_written = 0;
    uint32_t error = 0;
    switch (ReserveFileSpace(m_output->OpenFile(), bodyOffset + bodyBytes, &error)) {
    case ReserveResult::Done: break;
    case ReserveResult::NoSpace: return StartResult::Failed;
    case ReserveResult::Unsupported: return StartResult::Write;
    }
    m_reserved = bodyOffset + bodyBytes;
    const int64_t window = static_cast<int64_t>(MAP_WINDOW_BYTES);
    if (MapWindow(&m_views[(bodyOffset / window) % 2], bodyOffset / window * window)) return StartResult::Mapped;
    // A file system that reserves but cannot map: the file is written after
    // all, from empty again.
    m_reserved = 0;
    return SetFileLength(m_output->OpenFile(), 0, &error) ? StartResult::Write : StartResult::Failed;
}

bool MappedOutput::MapWindow(FileView* view, int64_t start)
{
    // A step that begins in the window ends in its view.
    const int64_t length = std::min<int64_t>(MAP_WINDOW_BYTES + STEP_BYTES, m_reserved - start);
    uint32_t error = 0;
    return view->Map(m_output->OpenFile(), start, static_cast<std::size_t>(length), &error);
}

uint8_t* MappedOutput::Next(std::size_t n, const std::function<bool()>& drain)
{
    const int64_t window = static_cast<int64_t>(MAP_WINDOW_BYTES);
    const int64_t start = Position() / window * window;
    const int64_t end = Position() + static_cast<int64_t>(n);
    FileView* view = &m_views[(Position() / window) % 2];
    const bool sameWindow = view->Data() && view->Offset() == start;
    if (!sameWindow || end > view->Offset() + static_cast<int64_t>(view->Length())) {
        // A view of another window held the one before last, whose places
        // are all taken; the window being filled is mapped again only when
        // the input has grown, under places that may still be in use.
        // A place the hash thread may still read is never unmapped.
        if (sameWindow && !drain()) return nullptr;
        if (end > m_reserved) {
            uint32_t error = 0;
            if (ReserveFileSpace(m_output->OpenFile(), end, &error) != ReserveResult::Done) return nullptr;
            m_reserved = end;
        }
        if (!MapWindow(view, start)) return nullptr;
    }
    uint8_t* place = view->Data() + (Position() - start);
    m_written += static_cast<int64_t>(n);
    return place;
}

bool MappedOutput::Finish()
{
    m_views[0].Unmap();
    m_views[1].Unmap();
    // The input may have shrunk since the job began.
    uint32_t error = 0;
    if (m_reserved == Position()) return true;
    m_reserved = Position();
    return SetFileLength(m_output->OpenFile(), Position(), &error);
}

}  // namespace qn
