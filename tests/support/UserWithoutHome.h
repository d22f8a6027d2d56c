// A user the system knows no home folder for: no HOME and no entry in the
// password database, as for a service or a container started with a bare
// user id. Only root can become such a user; elsewhere the tests skip.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace qn::test {

// The first user id from 61000 on that has no password entry.
inline uid_t UnknownUserId()
{
    uid_t uid = 61000;
    while (getpwuid(uid)) ++uid;
    return uid;
}

// Becomes user (and group) uid with no other groups; only in a child
// process. Makes only calls that are safe right after a fork. False when
// the user could not be changed.
inline bool BecomeUser(uid_t uid)
{
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// Leaves HOME and the XDG folders unset and becomes UnknownUserId(); only
// in a child process of a single-threaded test.
inline bool BecomeUserWithoutHome()
{
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR"}) unsetenv(name);
    return BecomeUser(UnknownUserId());
}

// Runs body in a child process as that user and answers its exit status
// (125 when the user could not be changed); nullopt when not root.
inline std::optional<int> RunAsUserWithoutHome(const std::function<int()>& body)
{
    if (geteuid() != 0) return std::nullopt;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) _exit(BecomeUserWithoutHome() ? body() : 125);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qn::test
