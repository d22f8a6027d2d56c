// Starting another program as a program expects to start: no signal
// blocked (this process blocks the stop signals for its signal thread),
// none ignored. POSIX; what the edit and exec commands start share it.
#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace qn {

// posix_spawnp (search: on PATH) or posix_spawn of path, with those
// signals; actions may be null. The system's error code, or 0.
int SpawnProgram(pid_t* pid, const char* path, bool search, const posix_spawn_file_actions_t* actions,
                 char* const argv[], char* const envp[]);

}  // namespace qn
