// Writing the output: the statement tree becomes link orders of the output sections, which
// may be split, and the output target's final link writes them. The output file itself is
// made under an exclusively created temporary name in its directory and renamed into place
// only once it is complete, so a failed link leaves any earlier output as it was.
#pragma once

#include "objfile/libmox.h"

struct mox_link_info;

void vekwrite();
void split_sections(mox *abfd, mox_link_info *info);
mox_section *clone_section(mox *abfd, mox_section *s, int *count);

// Opens the output NAME (kept as the handle's name for messages) for TARGET; fatal on failure.
mox *vekwrite_open_output(const char *name, const char *target);
// True when PATH names the file that the output will replace.
bool vekwrite_is_output_file(const char *path);
// Closes the output handle and moves the finished file into place; fatal on failure.
void vekwrite_close_output();
// With --force-exe-suffix, the copy of a final output NAME that does not end in ".exe" or
// ".dll" under NAME plus ".exe". False after a failure, with the partial copy removed; the
// caller then ends the run with status 1.
bool vekwrite_force_exe_suffix(const char *name);
