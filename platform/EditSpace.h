// Where "qndld edit" puts the plain text while an editor has it: a private
// folder on a memory file system, never a disk. POSIX only: the Windows
// program edits in its own window, in memory.
//
// The folder: $XDG_RUNTIME_DIR/quindel when $XDG_RUNTIME_DIR is a folder of
// the user's own, mode 0700, on tmpfs or ramfs; else /dev/shm/quindel-UID,
// made 0700 and checked the same way (owner, mode, no link, tmpfs). Each
// edit gets a folder of its own in it, named after the process
// ("edit-PID-XXXXXXXX", 0700), and the plain file in that, under the name
// and extension the file had (mode 0600), so that an editor picks its mode.
// What an editor adds beside it (a swap or backup file) goes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qn {

class EditSpace {
public:
    EditSpace() = default;
    // Wipes and removes everything in the edit's folder, and the folder.
    ~EditSpace();
    EditSpace(const EditSpace&) = delete;
    EditSpace& operator=(const EditSpace&) = delete;

    enum class Made {
        Ready,
        NoMemoryFileSystem,  // no folder above qualifies; *tried lists them
        Failed,              // a folder or the file could not be made: *error
    };
    // Makes the edit's folder and the file fileName in it, holding the n
    // plain bytes at plain.
    // First removes the folders of edits whose process has died (after a
    // SIGKILL or a crash), wiping their files; *removedStale counts them.
    Made Create(const std::string& fileName, const uint8_t* plain, std::size_t n, std::string* tried,
                uint32_t* error, int* removedStale);
    // The plain file's path.
    const std::string& FilePath() const { return m_file; }
    // The file's bytes as the editor left them, at most maxBytes, into
    // *plain, which is sized once and never grows (the caller wipes it);
    // false with *error (EFBIG beyond maxBytes).
    bool Read(std::string* plain, std::size_t maxBytes, uint32_t* error) const;
    // Wipes and removes what Create made (the destructor does it too).
    void Remove();

private:
    std::string m_folder;
    std::string m_file;
};

// How the editor's run ended.
enum class EditorEnd {
    Exited,      // *status is its exit status
    Signalled,   // *status is the signal that ended it
    Stopped,     // a stop came for qndld (SIGTERM, SIGHUP, a SIGINT sent to it):
                 // the editor was told to end and has ended
    NotStarted,  // no process could be started: *status is the system's code
};
// Runs the user's editor on path as git does: $VISUAL, else $EDITOR, else
// "editor" where it exists, else "vi", through the shell, so that a value
// with arguments ("code --wait") works; the path is passed as an argument,
// never as shell text. An editor that EditorStateArguments knows is given
// its arguments before the path. Waits for it to end; a stop of the console
// (platform/Console.h) ends the wait, after the editor has been ended.
// The terminal's own Ctrl+C and Ctrl+\ are the editor's while it runs.
// The editor inherits only the standard streams: every descriptor of this
// process is close-on-exec.
EditorEnd RunEditor(const std::string& path, int* status);

// What keeps an editor's state, which holds pieces of the text (vim's
// registers in ~/.viminfo, its swap and undo files, backups, emacs' and
// nano's backups), inside folder, the edit's own, for the editor whose
// program is at program (its name decides: vi, vim, vim.*, gvim; nvim;
// nano, rnano; emacs, emacs-*): arguments to go before the file, taking
// effect after the user's own start-up files, which could otherwise turn
// them back on. None for any other editor.
std::vector<std::string> EditorStateArguments(const std::string& program, const std::string& folder);

}  // namespace qn
