// The object-file library's core-file queries, carried by the size program: the checked
// entries that dispatch to a core handle's target vector.
#ifndef TOOLS_COREFILE_H
#define TOOLS_COREFILE_H

#include "objfile/libmox.h"

// The command that made the core file, or null. Not a core handle: "Invalid operation".
char *mox_core_file_failing_command(mox *abfd);
// The signal that ended the program, or 0. Not a core handle: "Invalid operation".
int mox_core_file_failing_signal(mox *abfd);
// Whether CORE_BFD came from EXEC_BFD; "File in wrong format" and false unless the first
// is a core handle and the second an object handle.
bool core_file_matches_executable_p(mox *core_bfd, mox *exec_bfd);

#endif
