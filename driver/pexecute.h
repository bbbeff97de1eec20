// The process layer: start one pass as a child process and wait for it. The argument
// vector reaches the child exactly as given; no shell ever sees it.
#ifndef DRIVER_PEXECUTE_H
#define DRIVER_PEXECUTE_H

enum pexecute_flags {
  PEXECUTE_FIRST = 1,
  PEXECUTE_LAST = 2,
  PEXECUTE_SEARCH = 4,   // look the program up along the host's command path
  PEXECUTE_VERBOSE = 8,
};

// Starts PROGRAM with ARGV without waiting. Returns the process id, or -1 with
// *message_format (one %s) and *message_argument set and errno telling why. This host
// runs one command at a time: a command that is not both first and last is refused.
int pexecute(const char *program, char *const *argv, const char *program_name,
             const char *temp_base, const char **message_format,
             const char **message_argument, int flags);

// Waits for PID; *status gets the wait status (exit code in bits 8-15, or the signal
// in the low 7 bits). Returns PID, or a negative value on failure.
int pwait(int pid, int *status, int flags);

#endif
