#include "platform/EditSpace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/Wipe.h"
#include "platform/Console.h"
#include "platform/Random.h"
#include "platform/Spawn_posix.h"

extern char** environ;

namespace qn {

namespace {

constexpr long TMPFS_MAGIC_NUMBER = 0x01021994;
constexpr long RAMFS_MAGIC_NUMBER = static_cast<long>(0x858458f6);
const char EDIT_PREFIX[] = "edit-";

bool OnMemoryFileSystem(int fd)
{
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    const long type = static_cast<long>(fs.f_type);
    return type == TMPFS_MAGIC_NUMBER || type == RAMFS_MAGIC_NUMBER;
}

// A folder that only this user can enter, on a memory file system, opened
// without following a link; -1 when path is none.
int OpenPrivateFolder(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 || !OnMemoryFileSystem(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The folder name in parent, made 0700 when missing, when parent is on a
// memory file system: nothing is made anywhere else. True when the folder
// is then a private one (OpenPrivateFolder).
bool PrivateFolderIn(const std::string& parent, const std::string& name)
{
    const int dir = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    bool made = OnMemoryFileSystem(dir) && (mkdirat(dir, name.c_str(), 0700) == 0 || errno == EEXIST);
    close(dir);
    if (made) {
        const int fd = OpenPrivateFolder(parent + "/" + name);
        made = fd >= 0;
        if (fd >= 0) close(fd);
    }
    return made;
}

// The private folder for edits, made when missing; empty when there is
// none, with the folders tried in *tried.
std::string PrivateFolder(std::string* tried)
{
    // $XDG_RUNTIME_DIR/quindel, only in a folder of the user's own on a
    // memory file system (a path that is none is never made), then
    // /dev/shm/quindel-UID.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        if (runtime[0] == '/') {
            const int base = OpenPrivateFolder(runtime);
            if (base >= 0) close(base);
            if (base >= 0 && PrivateFolderIn(runtime, "quindel")) return std::string(runtime) + "/quindel";
            *tried += base >= 0 ? std::string(runtime) + "/quindel" : std::string(runtime);
        }
    }
    const std::string shmName = "quindel-" + std::to_string(geteuid());
    if (PrivateFolderIn("/dev/shm", shmName)) return "/dev/shm/" + shmName;
    *tried += (tried->empty() ? "" : ", ") + std::string("/dev/shm/") + shmName;
    return std::string();
}

// Overwrites a regular file with zeros before it goes: on a memory file
// system its pages are then freed holding nothing.
void WipeFileAt(int dir, const char* name)
{
    const int fd = openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        static const char zeros[4096] = {};
        for (off_t left = st.st_size; left > 0;) {
            const ssize_t w = write(fd, zeros, left < static_cast<off_t>(sizeof zeros) ? static_cast<std::size_t>(left)
                                                                                     : sizeof zeros);
            if (w <= 0) break;
            left -= w;
        }
    }
    close(fd);
}

// Wipes and removes the folder at path and everything in it.
void RemoveTree(const std::string& path)
{
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        DIR* d = fdopendir(fcntl(dir, F_DUPFD_CLOEXEC, 0));
        std::vector<std::string> names;
        if (d) {
            while (const dirent* entry = readdir(d))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.push_back(entry->d_name);
            closedir(d);
        }
        for (const std::string& name : names) {
            struct stat st {};
            if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                RemoveTree(path + "/" + name);
                continue;
            }
            if (S_ISREG(st.st_mode)) WipeFileAt(dir, name.c_str());
            unlinkat(dir, name.c_str(), 0);
        }
        close(dir);
    }
    rmdir(path.c_str());
}

// Removes the edit folders in folder whose process is gone; the count.
int RemoveDeadEdits(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (!d) return 0;
    std::vector<std::string> dead;
    while (const dirent* entry = readdir(d)) {
        if (std::strncmp(entry->d_name, EDIT_PREFIX, sizeof EDIT_PREFIX - 1) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name + sizeof EDIT_PREFIX - 1, &end, 10);
        if (pid <= 0 || *end != '-') continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
        dead.push_back(entry->d_name);
    }
    closedir(d);
    for (const std::string& name : dead) RemoveTree(folder + "/" + name);
    return static_cast<int>(dead.size());
}

std::string RandomTag()
{
    uint8_t bytes[4] = {};
    RandomBytes(bytes, sizeof bytes);
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// Where $PATH finds the program name; empty when it does not.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t from = 0; from <= folders.size();) {
        std::size_t to = folders.find(':', from);
        if (to == std::string::npos) to = folders.size();
        const std::string folder = to == from ? "." : folders.substr(from, to - from);
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        from = to + 1;
    }
    return std::string();
}

bool WriteAllTo(int fd, const uint8_t* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

EditSpace::~EditSpace()
{
    Remove();
}

EditSpace::Made EditSpace::Create(const std::string& fileName, const uint8_t* plain, std::size_t n,
                                  std::string* tried, uint32_t* error, int* removedStale)
{
    Remove();
    *removedStale = 0;
    const std::string base = PrivateFolder(tried);
    if (base.empty()) return Made::NoMemoryFileSystem;
    *removedStale = RemoveDeadEdits(base);
    const std::string folder = base + "/" + EDIT_PREFIX + std::to_string(getpid()) + "-" + RandomTag();
    if (mkdir(folder.c_str(), 0700) != 0) {
        *error = static_cast<uint32_t>(errno);
        return Made::Failed;
    }
    m_folder = folder;
    m_file = folder + "/" + fileName;
    const int fd = open(m_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = static_cast<uint32_t>(errno);
        Remove();
        return Made::Failed;
    }
    const bool written = WriteAllTo(fd, plain, n);
    if (!written) *error = static_cast<uint32_t>(errno);
    if (close(fd) != 0 && written) *error = static_cast<uint32_t>(errno);
    if (!written) {
        Remove();
        return Made::Failed;
    }
    return Made::Ready;
}

bool EditSpace::Read(std::string* plain, std::size_t maxBytes, uint32_t* error) const
{
    WipeString(plain);
    const int fd = open(m_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = static_cast<uint32_t>(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok) *error = static_cast<uint32_t>(errno);
    if (ok && (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes)) {
        *error = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
        ok = false;
    }
    // One byte more than the size says, to see a file that grew meanwhile;
    // sized once, so that no copy is left behind by growing.
    const std::size_t size = ok ? static_cast<std::size_t>(st.st_size) : 0;
    if (ok) plain->assign(size + 1, '\0');
    std::size_t got = 0;
    while (ok && got < size + 1) {
        const ssize_t n = read(fd, &(*plain)[got], size + 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = static_cast<uint32_t>(errno);
            ok = false;
        }
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (ok && got > size) {
        *error = EAGAIN;
        ok = false;
    }
    if (!ok) {
        WipeString(plain);
        return false;
    }
    plain->resize(got);
    return true;
}

void EditSpace::Remove()
{
    if (!m_folder.empty()) RemoveTree(m_folder);
    m_folder.clear();
    m_file.clear();
}

namespace {

// The editor's command as git chooses it: $VISUAL, $EDITOR, "editor"
// where it exists, "vi".
std::string EditorCommand()
{
    for (const char* name : {"VISUAL", "EDITOR"})
        if (const char* value = std::getenv(name); value && value[0] != '\0') return value;
    return FindProgram("editor").empty() ? "vi" : "editor";
}

// The program a command starts, links followed (Debian's "editor" and
// "vi" are links to the editor chosen): the path, or the command's first
// word when it cannot be found.
std::string ProgramOf(const std::string& command)
{
    const std::size_t from = command.find_first_not_of(" \t");
    if (from == std::string::npos) return std::string();
    const std::string word = command.substr(from, command.find_first_of(" \t", from) - from);
    const std::string found = word.find('/') == std::string::npos ? FindProgram(word) : word;
    char* real = found.empty() ? nullptr : realpath(found.c_str(), nullptr);
    if (!real) return word;
    const std::string path = real;
    std::free(real);
    return path;
}

}  // namespace

std::vector<std::string> EditorStateArguments(const std::string& program, const std::string& folder)
{
    const std::size_t slash = program.rfind('/');
    const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    const auto startsWith = [&name](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    // vim and nvim: no swap file (-n), no viminfo or shada file (-i NONE),
    // and, since a vimrc read after these could turn them on again, the same
    // set again by an autocommand defined before the vimrc, which runs after
    // it, when the file is read, written and left: no swap or undo file, no
    // backup, no viminfo or shada.
    if (name == "vi" || name == "vim" || name == "gvim" || startsWith("vim.")) {
        return {"-n", "-i", "NONE", "--cmd",
                "augroup quindel | augroup END | autocmd quindel BufNewFile,BufReadPre,BufWritePre,VimLeavePre * "
                "setlocal noswapfile noundofile | set updatecount=0 nobackup nowritebackup viminfo= viminfofile=NONE"};
    }
    if (name == "nvim") {
        return {"-n", "-i", "NONE", "--cmd",
                "augroup quindel | augroup END | autocmd quindel BufNewFile,BufReadPre,BufWritePre,VimLeavePre * "
                "setlocal noswapfile noundofile | set updatecount=0 nobackup nowritebackup shada= shadafile=NONE"};
    }
    // nano: a backup (when its nanorc asks for one) goes into the edit's
    // folder; a folder given on the command line wins over the nanorc's.
    if (name == "nano" || name == "rnano") return {"--backupdir=" + folder};
    // emacs: --eval runs after the init file. Backups and auto-saves stay
    // beside the file, no list of auto-save files is kept, and the
    // minibuffer's history (searches typed) is not saved.
    if (name == "emacs" || startsWith("emacs-")) {
        return {"--eval",
                "(progn (setq make-backup-files nil backup-directory-alist nil auto-save-file-name-transforms nil "
                "auto-save-list-file-prefix nil) (when (bound-and-true-p savehist-mode) (savehist-mode -1)))"};
    }
    return {};
}

EditorEnd RunEditor(const std::string& path, int* status)
{
    // The command runs in the shell, so that a value with arguments works;
    // the arguments and the path are "$@", never part of the text. The
    // shell becomes the editor (exec), so that the process waited for and
    // told to end is the editor itself.
    static const char script[] = "command=$1; shift; eval \"exec $command \\\"\\$@\\\"\"";
    const std::string command = EditorCommand();
    const std::size_t slash = path.rfind('/');
    std::vector<std::string> words = {"/bin/sh", "-c", script, "editor", command};
    for (std::string& argument : EditorStateArguments(ProgramOf(command), path.substr(0, slash)))
        words.push_back(std::move(argument));
    words.push_back(path);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = SpawnProgram(&pid, "/bin/sh", false, nullptr, argv.data(), environ);
    if (rc != 0) {
        *status = rc;
        return EditorEnd::NotStarted;
    }
    console::LeaveTerminalKeysToChild(true);
    bool stopped = false;
    int wstatus = 0;
    for (int waitedAfterStop = 0;;) {
        const pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            wstatus = 0;
            break;
        }
        if (!stopped && console::WaitForStop(50)) {
            // The editor is asked to end, as the terminal closing would,
            // and made to after a while: the plain text goes with it.
            stopped = true;
            kill(pid, SIGTERM);
            kill(pid, SIGHUP);
        } else if (stopped) {
            usleep(50 * 1000);
            if (++waitedAfterStop == 60) kill(pid, SIGKILL);
        }
    }
    console::LeaveTerminalKeysToChild(false);
    if (stopped) return EditorEnd::Stopped;
    if (WIFSIGNALED(wstatus)) {
        *status = WTERMSIG(wstatus);
        return EditorEnd::Signalled;
    }
    *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 1;
    return EditorEnd::Exited;
}

}  // namespace qn
