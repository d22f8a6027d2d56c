/*
 * Decides, for each I/O call reported through IoFaultHit, whether it goes ahead, fails with a
 * made-up error code or first runs an action. The arming functions all go through Arm, which
 * resets the shared atomics; calls are then numbered as they arrive, and the one whose number
 * equals g_nth triggers. A test arms the hook, runs its job, then reads the counts and the kind
 * that fired.
 */
#include "platform/IoFault.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace qn {

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int64_t> g_count{0};
std::atomic<int64_t> g_nth{0};
std::atomic<int> g_fired{-1};
std::atomic<int> g_kind{-1};  // the kind counted; -1 for every kind
std::atomic<int64_t> g_readBytes{0};
// Run in place of the failure when set; written only while disarmed.
std::function<void()> g_action;

void Arm(int kind, int64_t nth, std::function<void()> action = nullptr)
{
    // Disarmed first and armed again last, so that a call checked while the settings change is
    // neither counted nor failed.
    g_armed.store(false);
    // Arming without an action clears an earlier one, which would otherwise run in place of the
    // failure.
    g_action = std::move(action);
    g_kind.store(kind);
    g_count.store(0);
    g_readBytes.store(0);
    g_fired.store(-1);
    g_nth.store(nth);
    g_armed.store(true);
}

}  // namespace

const char* IoCallName(IoCall call)
{
    switch (call) {
    case IoCall::Open: return "open";
    case IoCall::Create: return "create";
    case IoCall::Read: return "read";
    case IoCall::Write: return "write";
    case IoCall::Flush: return "flush";
    case IoCall::Seek: return "seek";
    case IoCall::Permissions: return "permissions";
    case IoCall::Replace: return "replace";
    case IoCall::Remove: return "remove";
    case IoCall::SyncFolder: return "sync folder";
    case IoCall::Reserve: return "reserve";
    }
    return "?";
}

void ArmIoFault(int64_t nth)
{
    Arm(-1, nth);
}

void ArmIoFaultOn(IoCall kind, int64_t nth)
{
    Arm(static_cast<int>(kind), nth);
}

void ArmIoActionOn(IoCall kind, int64_t nth, std::function<void()> action)
{
    Arm(static_cast<int>(kind), nth, std::move(action));
}

void DisarmIoFault()
{
    // Only the switch goes down: the counts and the fired kind stay readable until the next
    // arming.
    g_armed.store(false);
}

int64_t CountedIoCalls()
{
    return g_count.load();
}

int64_t CountedReadBytes()
{
    return g_readBytes.load();
}

void IoNoteRead(int64_t n)
{
    // Counts the bytes of every read while armed, even when another kind of call is being counted.
    if (g_armed.load(std::memory_order_relaxed)) g_readBytes.fetch_add(n);
}

bool IoFaultFired(IoCall* call)
{
    const int fired = g_fired.load();
    if (fired < 0) return false;
    *call = static_cast<IoCall>(fired);
    return true;
}

uint32_t IoFaultError(IoCall call)
{
#ifdef _WIN32
    switch (call) {
    case IoCall::Open: return ERROR_ACCESS_DENIED;
    case IoCall::Create: return ERROR_ACCESS_DENIED;
    case IoCall::Write: return ERROR_DISK_FULL;
    case IoCall::Reserve: return ERROR_DISK_FULL;
    case IoCall::Replace: return ERROR_ACCESS_DENIED;
    case IoCall::Remove: return ERROR_ACCESS_DENIED;
    default: return ERROR_IO_DEVICE;
    }
#else
    switch (call) {
    case IoCall::Open: return EACCES;
    case IoCall::Create: return EACCES;
    case IoCall::Write: return ENOSPC;
    case IoCall::Reserve: return ENOSPC;
    case IoCall::Seek: return EINVAL;
    case IoCall::Permissions: return EPERM;
    case IoCall::Replace: return EACCES;
    case IoCall::Remove: return EBUSY;
    default: return EIO;
    }
#endif
}

bool IoFaultHit(IoCall call, uint32_t* error)
{
    if (!g_armed.load(std::memory_order_relaxed)) return false;
    const int kind = g_kind.load();
    if (kind >= 0 && kind != static_cast<int>(call)) return false;
    // fetch_add returns the old count, so with nth 3 the third call gets 2 and matches as 2 + 1.
    // Numbers are unique across threads, so one call at most triggers; they start at 1, so nth 0
    // never matches.
    if (g_count.fetch_add(1) + 1 != g_nth.load()) return false;
    g_fired.store(static_cast<int>(call));
    if (g_action) {
        g_action();
        return false;
    }
    *error = IoFaultError(call);
    return true;
}

}  // namespace qn
