// Support every tool program on object files shares: library error reports, fatal
// errors, the default target, target and format lists, archive member lines, number
// options and the version banner. File modes are in filemode.h, temporary names in
// choose-temp.h.
#ifndef TOOLS_TALCOMM_H
#define TOOLS_TALCOMM_H

#include <cstdio>

#include "objfile/libmox.h"

// The name the program was started under; each program's main sets it first. Every
// message here begins with it.
extern const char *program_name;

// The library's current error: "PROGRAM: TEXT: MESSAGE\n", or "PROGRAM: MESSAGE\n" when
// TEXT is null, on standard error.
void mox_nonfatal(const char *text);
// mox_nonfatal, then the end of the program with status 1 through the exit hooks.
[[noreturn]] void mox_fatal(const char *text);
// "PROGRAM: " and the formatted text on standard error, then status 1 through the hooks.
[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Makes "mips-unknown-ecoff" the library's default target; fatal when it is refused.
void set_default_mox_target();

// After an ambiguous match: "PROGRAM: Matching formats: A B ...\n" on standard error.
void list_matching_formats(char **names);
// "NAME: supported targets: ..." (or "Supported targets: ..." for a null NAME) on STREAM.
void list_supported_targets(const char *name, FILE *stream);

// One archive member line: with VERBOSE the permissions, owner/group, size and time from
// the member header, then the member's name.
void print_arelt_descr(FILE *stream, mox *member, bool verbose);

// An address or number in C notation (0x hex, 0 octal, else decimal); anything after the
// number ends the program with "PROGRAM: OPTION: bad number: TEXT".
mox_vma parse_vma(const char *text, const char *option);

// "ZEB NAME VERSION" and the notice on standard output, then status 0.
[[noreturn]] void print_version(const char *name);

#endif
