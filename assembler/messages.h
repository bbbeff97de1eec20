// Diagnostics of the assembler: warnings, errors, fatal errors, notes, library errors and
// internal-error stops, all on standard error.
//
// Each message carries the source position ("%s:%u: ") when one is known and is preceded,
// once per run, by the banner "Assembler messages:". Warnings and errors are counted; the
// counts decide the exit status and whether the object file is kept.
#pragma once

#include <cstdio>

#include "assembler/as.h"

#define YOMP_PRINTF(f, a) __attribute__((format(printf, f, a)))

// Warning at the current position; nothing at all under -W.
void yomp_warn(const char *format, ...) YOMP_PRINTF(1, 2);
void yomp_warn_where(const char *file, unsigned line, const char *format, ...)
    YOMP_PRINTF(3, 4);
// Error at the current position; never suppressed.
void yomp_bad(const char *format, ...) YOMP_PRINTF(1, 2);
void yomp_bad_where(const char *file, unsigned line, const char *format, ...) YOMP_PRINTF(3, 4);
// Prints "Fatal error: " and the text, then ends the run with status 1.
[[noreturn]] void yomp_fatal(const char *format, ...) YOMP_PRINTF(1, 2);
// A note: printed even under -W, never counted.
void yomp_tsktsk(const char *format, ...) YOMP_PRINTF(1, 2);
// The format printed with the name, then ": " and the library's current error text.
void yomp_perror(const char *format, const char *name);
// Internal-error stops (declared in as.h too): the module name, line and function.
[[noreturn]] void yomp_assert(const char *file, int line, const char *function);
[[noreturn]] void yomp_abort(const char *file, int line, const char *function);

int had_warnings();
int had_errors();

// A value in decimal.
void sprint_value(char *buf, valueT value);
void fprint_value(FILE *stream, valueT value);

