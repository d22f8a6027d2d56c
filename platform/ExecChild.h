// A command run with the plain bytes of a protected file, which reach it
// through memory alone: a sealed memory file it inherits, a pipe as its
// standard input, or pairs added to its environment. POSIX (the Linux
// qndld's exec).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qn {

// A memory file (no disk behind it) holding a copy of some bytes, sealed so
// that nobody can change, grow or shrink it, open for reading by a child
// that inherits it: at ChildPath() it opens it afresh, as often as it
// likes, seeks in it and asks its size. It goes when this object and every
// process that inherited it have closed it.
class SealedMemoryFile {
public:
    SealedMemoryFile() = default;
    ~SealedMemoryFile();
    SealedMemoryFile(const SealedMemoryFile&) = delete;
    SealedMemoryFile& operator=(const SealedMemoryFile&) = delete;

    // False with the system's error code when it cannot be made or filled.
    bool Create(const uint8_t* data, std::size_t n, uint32_t* error);
    // "/dev/fd/N".
    std::string ChildPath() const;
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

// What the child is started with.
struct ChildCommand {
    // The command and its arguments; the command is looked for on PATH
    // unless it holds a "/".
    std::vector<std::string> argv;
    // "NAME=value" entries set over the inherited environment (wiped by
    // the owner).
    std::vector<std::string> environment;
    // A descriptor the child inherits as it is (a SealedMemoryFile's), or -1.
    int inherit = -1;
    // When set, the child's standard input is a pipe that carries these
    // bytes, then ends.
    const uint8_t* input = nullptr;
    std::size_t inputBytes = 0;
    bool feedInput = false;
};

enum class ChildEnd {
    Exited,      // *status: its exit status
    Signalled,   // *status: the signal's number
    NotFound,    // no such command (*status 127); nothing ran
    NotRunnable, // found, but it cannot be run (*status 126, *error why); nothing ran
    Failed,      // it could not be started (*error why); nothing ran
};

// Starts the command and waits for it to end. The signals that ask this
// process to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are passed to the child
// meanwhile, except the terminal's own, which its whole foreground group
// gets anyway; the wait ends with the child. The child starts with no
// signal blocked or ignored.
ChildEnd RunChildAndWait(const ChildCommand& command, int* status, uint32_t* error);

}  // namespace qn
