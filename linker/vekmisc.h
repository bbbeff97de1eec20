// Linker messages: one formatter with printf-like codes of its own that
// print linker objects (%B file, %I input statement, %T symbol, %R reloc,
// %C/%D/%G source positions, %S script position, %V/%v/%W addresses,
// %P program name, %E library error) and codes that act (%X link failed,
// %F fatal after the message). Plain %s, %d, %u and %% as in printf.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "linker/vek.h"

// Argument types the codes take:
//   %B mox*          %I lang_input_file*     %R const mox_reloc_entry*
//   %T const char*   %C %D %G  mox*, mox_section*, mox_vma
//   %V %v %W mox_vma %s const char*  %d int  %u unsigned
void vfinfo(FILE *fp, const char *fmt, va_list arg);
void info_msg(const char *fmt, ...);     // standard output
void einfo(const char *fmt, ...);        // standard error
void minfo(const char *fmt, ...);        // map stream
void lfinfo(FILE *file, const char *fmt, ...);
[[noreturn]] void info_assert(const char *file, unsigned int line);
void print_space();
void print_nl();
char *buystring(const char *text);
// The name without the output's leading symbol character and leading dots,
// demangled when it demangles.
char *demangle(const char *string);

// Internal consistency check: the module name without its extension.
#define VEK_ASSERT(cond, module)                                              \
  do {                                                                        \
    if (!(cond)) info_assert(module, __LINE__);                               \
  } while (0)
