// One finished command: look the program up, start it, wait, and turn its end into
// success or failure. A pass ended by a signal is an internal error of that pass.
#include "driver/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/paths.h"
#include "driver/pexecute.h"
#include "driver/spec.h"
#include "driver/temps.h"
#include "driver/zorc.h"

namespace {

// Runs the command collected in argbuf, which may be a pipeline whose parts are separated by "|"
// words. execute() splits the buffer in place, looks the programs up, starts them from first to
// last and then waits for them in the same order. The argv pointers lead into argbuf itself, so
// the buffer must not move or change before the programs have been started. Death by a signal is
// reported here, while an ordinary non-zero exit just turns the result into -1.
struct command {
  const char *prog;  // as written in the template
  const char **argv;
  int pid;
};

[[noreturn]] void pfatal_pexecute(const char *format, const char *argument) {
  int saved = errno;
  size_t len = std::strlen(format) + std::strlen(argument) + 1;
  char *message = static_cast<char *>(xmalloc(len));
  std::snprintf(message, len, format, argument);
  errno = saved;
  pfatal_with_name(message);
}

}  // namespace

int execute() {
  int n_commands = 1;
  for (int i = 0; i < argbuf_index; i++)
    if (std::strcmp(argbuf[i], "|") == 0) n_commands++;

  auto *commands = static_cast<command *>(xmalloc(n_commands * sizeof(command)));
  commands[0].prog = argbuf[0];
  commands[0].argv = argbuf;
  for (int i = 0, n = 1; i < argbuf_index; i++) {
    if (std::strcmp(argbuf[i], "|") != 0) continue;
    // A null in place of "|" ends the previous argument list: "a x | b y" becomes one list at
    // argbuf[0] and one at argbuf[3].
    argbuf[i] = nullptr;
    commands[n].prog = argbuf[i + 1];
    commands[n].argv = &argbuf[i + 1];
    n++;
  }

  char **found = static_cast<char **>(xmalloc(n_commands * sizeof(char *)));
  for (int i = 0; i < n_commands; i++) {
    found[i] = commands[i].prog ? find_a_file(&exec_prefixes, commands[i].prog, X_OK)
                                : nullptr;
    if (found[i]) commands[i].argv[0] = found[i];
  }

  if (verbose_flag) {
    for (int i = 0; i < n_commands; i++) {
      for (const char **j = commands[i].argv; *j; j++) std::fprintf(stderr, " %s", *j);
      if (i + 1 < n_commands) std::fprintf(stderr, " |");
      std::fprintf(stderr, "\n");
    }
    std::fflush(stderr);
  }

  for (int i = 0; i < n_commands; i++) {
    if (!commands[i].prog) fatal("empty command in a pipeline of a spec");
    const char *message_format = nullptr;
    const char *message_argument = nullptr;
    int flags = (i == 0 ? PEXECUTE_FIRST : 0) | (i + 1 == n_commands ? PEXECUTE_LAST : 0) |
                (found[i] ? 0 : PEXECUTE_SEARCH) | (verbose_flag ? PEXECUTE_VERBOSE : 0);
    commands[i].pid =
        pexecute(commands[i].argv[0], const_cast<char *const *>(commands[i].argv),
                 programname, temp_filename, &message_format, &message_argument, flags);
    if (commands[i].pid == -1) pfatal_pexecute(message_format, message_argument);
    if (found[i]) {
      // argv[0] still points at the looked-up path, which is freed next, so the written name has
      // to go back first.
      commands[i].argv[0] = commands[i].prog;
      std::free(found[i]);
    }
  }
  std::free(found);

  execution_count++;

  int ret = 0;
  // Waiting goes on after a failure, so that the remaining processes of the pipeline are collected
  // too.
  for (int i = 0; i < n_commands; i++) {
    int status = 0;
    int pid = pwait(commands[i].pid, &status, 0);
    if (pid < 0) pfatal_with_name("waiting for a pass");
    int low = status & 0xff;
    if (status == 0 || low == 0x7f) continue;
    if (low == 0) {
      ret = -1;
      continue;
    }
    // The mask drops the core-dump bit: a status of 0x8b is reported as signal 11.
    error("Internal compiler error: program %s got fatal signal %d", commands[i].prog,
          status & 0x7f);
    signal_count++;
    ret = -1;
  }
  std::free(commands);
  return ret;
}
