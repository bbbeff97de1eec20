// Shared pieces of the fuzzing harnesses: the input handed to the library as a file, and
// the common walks over an open handle.
#ifndef TESTS_FUZZ_FUZZ_INPUT_H
#define TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>

#include "objfile/libmox.h"

// Writes the input to this process's own scratch file (made exclusively on first use and
// removed at exit) and returns its name.
const char *fuzz_input_file(const uint8_t *data, size_t size);

// Reads everything a program would of an object handle: sections (bounded), symbols,
// relocations, line lookups and symbol printing.
void fuzz_walk_object(mox *abfd);

// Walks an archive's members (bounded) and each member that is an object.
void fuzz_walk_archive(mox *archive);

// Silences the library's messages; called once.
void fuzz_quiet();

#endif
