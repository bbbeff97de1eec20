// Allocation that never fails: a failed request prints the out-of-memory
// report and ends the program with status 1 through the exit hooks.
#pragma once

#include <cstddef>

// Name printed at the head of the out-of-memory report. The caller keeps the
// text alive; the first call also records the heap start for the report.
void xmalloc_set_program_name(const char *name);

// A size of 0 counts as 1, so every call returns a distinct block.
void *xmalloc(std::size_t size);
// A null pointer is allocated afresh; a size of 0 counts as 1.
void *xrealloc(void *ptr, std::size_t size);
// Zero-filled; a count or size of 0 counts as 1.
void *xcalloc(std::size_t count, std::size_t size);
// Copy of the text (with its terminating zero) in memory from xmalloc.
char *xstrdup(const char *text);
