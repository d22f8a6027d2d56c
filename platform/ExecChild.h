// A command run with the plain bytes of a protected file, which reach it
// through memory alone: a path it opens (a sealed memory file on POSIX, a
// named pipe on Windows), its standard input, or pairs added to its
// environment. One implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/Secret.h"

namespace qn {

// The plain bytes at a path that the child opens, with no disk behind it.
// POSIX: a memory file sealed against any change, inherited by the child,
// which opens it afresh at /dev/fd/N as often as it likes, seeks in it and
// asks its size; it goes when this object and every process that inherited
// it have closed it. Windows: a named pipe (\\.\pipe\quindel-<random>) that
// the current user alone may open, from this machine alone, which gives the
// whole bytes to every opener while the child runs; a program that seeks in
// it or asks its size cannot use it.
class PlainFileForChild {
public:
    PlainFileForChild();
    ~PlainFileForChild();
    PlainFileForChild(const PlainFileForChild&) = delete;
    PlainFileForChild& operator=(const PlainFileForChild&) = delete;

    // Takes the bytes: POSIX copies them into the memory file and wipes
    // *plain; Windows keeps them (taken from *plain) to serve the pipe, and
    // wipes them when this object dies. False with the system's error code
    // when the file or pipe cannot be made.
    bool Create(SecretBytes* plain, uint32_t* error);
    const std::string& ChildPath() const;

    struct Impl;
    Impl* impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

// What the child is started with.
struct ChildCommand {
    // The command and its arguments; the command is looked for as the
    // system's shell would (POSIX: on PATH unless it holds a "/").
    std::vector<std::string> argv;
    // "NAME=value" entries set over the inherited environment (wiped by
    // the owner).
    std::vector<std::string> environment;
    // The plain bytes at a path, served while the child runs; or null.
    PlainFileForChild* file = nullptr;
    // When set, the child's standard input is a pipe that carries these
    // bytes, then ends.
    const uint8_t* input = nullptr;
    std::size_t inputBytes = 0;
    bool feedInput = false;
};

enum class ChildEnd {
    Exited,      // *status: its exit status
    Signalled,   // *status: the signal's number (POSIX)
    NotFound,    // no such command (*status 127); nothing ran
    NotRunnable, // found, but it cannot be run (*status 126, *error why); nothing ran
    Failed,      // it could not be started (*status 126, *error why); nothing ran
};

// Starts the command and waits for it to end. POSIX: the signals that ask
// this process to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are passed to the
// child meanwhile, except the terminal's own, which its whole foreground
// group gets anyway; the child starts with no signal blocked or ignored.
// Windows: the child shares this console, so Ctrl+C and Ctrl+Break reach it
// as they would without this process, which takes no stop from them
// meanwhile. The wait ends with the child.
ChildEnd RunChildAndWait(const ChildCommand& command, int* status, uint32_t* error);

}  // namespace qn
