// Starting passes with posix_spawn: the words go to the program as its argument vector,
// so a file name with blanks, quotes or shell characters reaches it unchanged.
#include "driver/pexecute.h"

#include <cerrno>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char **environ;

namespace {

const char *const install_error_msg = "installation problem, cannot exec `%s'";
const char *const pipe_error_msg = "cannot start `%s': this host runs no pipelines";

}  // namespace

int pexecute(const char *program, char *const *argv, const char *, const char *,
             const char **message_format, const char **message_argument, int flags) {
  if ((flags & (PEXECUTE_FIRST | PEXECUTE_LAST)) != (PEXECUTE_FIRST | PEXECUTE_LAST)) {
    *message_format = pipe_error_msg;
    *message_argument = program;
    errno = ENOSYS;
    return -1;
  }
  pid_t pid;
  int rc = (flags & PEXECUTE_SEARCH)
               ? posix_spawnp(&pid, program, nullptr, nullptr, argv, environ)
               : posix_spawn(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    *message_format = install_error_msg;
    *message_argument = program;
    errno = rc;
    return -1;
  }
  return static_cast<int>(pid);
}

int pwait(int pid, int *status, int) {
  for (;;) {
    pid_t got = waitpid(pid, status, 0);
    if (got >= 0 || errno != EINTR) return static_cast<int>(got);
  }
}
