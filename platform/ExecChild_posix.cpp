#include "platform/ExecChild.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "crypto/Wipe.h"
#include "platform/Console.h"
#include "platform/Spawn_posix.h"

extern char** environ;

namespace qn {

struct PlainFileForChild::Impl {
    int fd = -1;
    std::string path;
};

PlainFileForChild::PlainFileForChild() : m_impl(new Impl) {}

PlainFileForChild::~PlainFileForChild()
{
    if (m_impl->fd >= 0) ::close(m_impl->fd);
}

bool PlainFileForChild::Create(SecretBytes* plain, uint32_t* error)
{
    // Close-on-exec here: only the child it is handed to keeps it.
    int& fd = m_impl->fd;
    fd = memfd_create("quindel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        *error = static_cast<uint32_t>(errno);
        return false;
    }
    const uint8_t* data = plain->data();
    const std::size_t n = plain->size();
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            *error = static_cast<uint32_t>(w < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0
        || ::lseek(fd, 0, SEEK_SET) != 0) {
        *error = static_cast<uint32_t>(errno);
        return false;
    }
    // The memory file holds them now; this copy goes.
    plain->Clear();
    m_impl->path = "/dev/fd/" + std::to_string(fd);
    return true;
}

const std::string& PlainFileForChild::ChildPath() const
{
    return m_impl->path;
}

namespace {

// The environment a child gets: the inherited one with the given entries
// set over it. The pointers point into environ and into added.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& added)
{
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* equals = std::strchr(*e, '=');
        const std::size_t nameLength = equals ? static_cast<std::size_t>(equals - *e) : std::strlen(*e);
        bool replaced = false;
        for (const std::string& entry : added) {
            if (entry.size() > nameLength && entry[nameLength] == '=' && entry.compare(0, nameLength, *e, nameLength) == 0) {
                replaced = true;
                break;
            }
        }
        if (!replaced) env.push_back(*e);
    }
    // A name given twice: the later entry counts.
    for (std::size_t i = 0; i < added.size(); ++i) {
        const std::size_t nameLength = added[i].find('=');
        bool later = false;
        for (std::size_t j = i + 1; j < added.size() && !later; ++j)
            later = added[j].compare(0, nameLength + 1, added[i], 0, nameLength + 1) == 0;
        if (!later) env.push_back(const_cast<char*>(added[i].c_str()));
    }
    env.push_back(nullptr);
    return env;
}

// Writes the bytes into the pipe until they are all there, the reader has
// gone (the child closed its input), or ended is readable (the child has
// ended: a program it left running may hold the pipe and never read). The
// pipe's end is then closed, which the child reads as the end of its input.
void FeedPipe(int fd, int ended, const uint8_t* data, std::size_t n)
{
    // A reader that has gone gives EPIPE here, not a signal that would end
    // this process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) break;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {ended, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents != 0) break;
    }
    ::close(fd);
    // The SIGPIPE that a broken pipe left pending on this thread goes with it.
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
}

}  // namespace

ChildEnd RunChildAndWait(const ChildCommand& command, int* status, uint32_t* error)
{
    *status = 0;
    *error = 0;
    std::vector<char*> argv;
    for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env = ChildEnvironment(command.environment);

    int feed[2] = {-1, -1};
    if (command.feedInput && ::pipe2(feed, O_CLOEXEC) != 0) {
        *error = static_cast<uint32_t>(errno);
        return ChildEnd::Failed;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (command.feedInput) posix_spawn_file_actions_adddup2(&actions, feed[0], STDIN_FILENO);
    // dup2 onto itself clears close-on-exec: the child keeps it.
    if (command.file) posix_spawn_file_actions_adddup2(&actions, command.file->impl()->fd, command.file->impl()->fd);
    pid_t pid = 0;
    // Signals that come from now on are the child's.
    console::LeaveTerminalKeysToChild(true);
    const int rc = SpawnProgram(&pid, argv[0], true, &actions, argv.data(), env.data());
    if (rc == 0) console::PassSignalsTo(pid);
    posix_spawn_file_actions_destroy(&actions);
    if (command.feedInput) ::close(feed[0]);
    if (rc != 0) {
        console::LeaveTerminalKeysToChild(false);
        if (command.feedInput) ::close(feed[1]);
        *error = static_cast<uint32_t>(rc);
        if (rc == ENOENT || rc == ENOTDIR) {
            *status = 127;
            return ChildEnd::NotFound;
        }
        *status = 126;
        return rc == EACCES || rc == ENOEXEC || rc == EISDIR || rc == ETXTBSY || rc == EPERM ? ChildEnd::NotRunnable
                                                                                               : ChildEnd::Failed;
    }
    std::thread feeder;
    int ended[2] = {-1, -1};
    if (command.feedInput) {
        if (::pipe2(ended, O_CLOEXEC) != 0) ended[0] = ended[1] = -1;
        feeder = std::thread(FeedPipe, feed[1], ended[0], command.input, command.inputBytes);
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    console::PassSignalsTo(0);
    console::LeaveTerminalKeysToChild(false);
    // The child is gone: what it did not read is not fed to anyone else.
    if (feeder.joinable()) {
        if (ended[1] >= 0) ::close(ended[1]);
        feeder.join();
        if (ended[0] >= 0) ::close(ended[0]);
    }
    if (WIFSIGNALED(wstatus)) {
        *status = WTERMSIG(wstatus);
        return ChildEnd::Signalled;
    }
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1;
    return ChildEnd::Exited;
}

int SpawnProgram(pid_t* pid, const char* path, bool search, const posix_spawn_file_actions_t* actions,
                 char* const argv[], char* const envp[])
{
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int rc = search ? posix_spawnp(pid, path, actions, &attr, argv, envp)
                          : posix_spawn(pid, path, actions, &attr, argv, envp);
    posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace qn
