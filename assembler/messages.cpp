// Warnings, errors, fatal errors, notes, library errors and internal-error stops.
#include "assembler/messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "assembler/input-scrub.h"
#include "assembler/listing.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

namespace {

// Counts the warnings that reach warn_internal. Those dropped under flag_no_warnings return
// earlier and are not included.
int warning_count;
int error_count;
bool identified;

// The text formatted into memory of its own size (texts and names can be long).
char *format_text(const char *format, va_list args) {
  // The first vsnprintf uses up args, so a copy is taken beforehand for the second pass that a
  // long text needs.
  va_list again;
  va_copy(again, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) n = 0;
  char *text = static_cast<char *>(xmalloc(static_cast<size_t>(n) + 1));
  // n leaves out the terminating NUL: a text of 255 characters still fits in small and is copied
  // with its NUL, while one of 256 is formatted again straight into the heap block. The caller
  // frees that block.
  if (static_cast<size_t>(n) < sizeof small)
    std::memcpy(text, small, static_cast<size_t>(n) + 1);
  else
    std::vsnprintf(text, static_cast<size_t>(n) + 1, format, again);
  va_end(again);
  return text;
}

// "Assembler messages:" once per run, after the first message's file name.
void identify(const char *file) {
  if (identified) return;
  identified = true;
  if (file == nullptr) yomp_where(&file, nullptr);
  if (file) std::fprintf(stderr, "%s: ", file);
  std::fputs("Assembler messages:\n", stderr);
}

// Position prefix for the messages written straight to stderr, neither counted nor listed: fatal
// errors, notes, library errors and internal-error stops.
void show_where() {
  const char *file;
  unsigned line;
  yomp_where(&file, &line);
  identify(file);
  if (file) std::fprintf(stderr, "%s:%u: ", file, line);
}

void warn_internal(const char *file, unsigned line, const char *text) {
  ++warning_count;
  // A null file asks for the current position; line is then replaced too, so the 0 passed by
  // yomp_warn does not matter.
  if (file == nullptr) yomp_where(&file, &line);
  identify(file);
  if (file) std::fprintf(stderr, "%s:%u: ", file, line);
  std::fprintf(stderr, "Warning: %s\n", text);
  // The callers free text as soon as this function returns.
  listing_warning(text);
}

void bad_internal(const char *file, unsigned line, const char *text) {
  ++error_count;
  if (file == nullptr) yomp_where(&file, &line);
  identify(file);
  if (file) std::fprintf(stderr, "%s:%u: ", file, line);
  std::fprintf(stderr, "Error: %s\n", text);
  listing_error(text);
}

}  // namespace

void yomp_warn(const char *format, ...) {
  // Tested before any formatting, so a suppressed warning is neither counted nor passed to the
  // listing.
  if (flag_no_warnings) return;
  va_list args;
  va_start(args, format);
  char *text = format_text(format, args);
  va_end(args);
  warn_internal(nullptr, 0, text);
  std::free(text);
}

void yomp_warn_where(const char *file, unsigned line, const char *format, ...) {
  if (flag_no_warnings) return;
  va_list args;
  va_start(args, format);
  char *text = format_text(format, args);
  va_end(args);
  warn_internal(file, line, text);
  std::free(text);
}

void yomp_bad(const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *text = format_text(format, args);
  va_end(args);
  bad_internal(nullptr, 0, text);
  std::free(text);
}

void yomp_bad_where(const char *file, unsigned line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *text = format_text(format, args);
  va_end(args);
  bad_internal(file, line, text);
  std::free(text);
}

void yomp_fatal(const char *format, ...) {
  // The text goes directly to stderr instead of through format_text, so ending the run needs no
  // heap memory here.
  show_where();
  std::fputs("Fatal error: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  xexit(1);
}

void yomp_tsktsk(const char *format, ...) {
  show_where();
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

void yomp_perror(const char *format, const char *name) {
  // Fetched before anything is printed, because output calls may change errno.
  const char *reason = mox_errmsg(mox_get_error());
  show_where();
  std::fprintf(stderr, format, name);
  std::fprintf(stderr, ": %s\n", reason);
  // Both error states are cleared so that a later report does not show this reason again.
  errno = 0;
  mox_set_error(mox_error_no_error);
}

void yomp_assert(const char *file, int line, const char *function) {
  show_where();
  std::fputs("Internal error!\n", stderr);
  std::fputs("Assertion failure", stderr);
  if (function) std::fprintf(stderr, " in %s", function);
  std::fprintf(stderr, " at %s line %d.\n", file, line);
  std::fputs("Please report this bug.\n", stderr);
  xexit(1);
}

void yomp_abort(const char *file, int line, const char *function) {
  show_where();
  std::fprintf(stderr, "Internal error, aborting at %s line %d", file, line);
  if (function) std::fprintf(stderr, " in %s", function);
  std::fputs("\nPlease report this bug.\n", stderr);
  xexit(1);
}

int had_warnings() { return warning_count; }
int had_errors() { return error_count; }

// The value is printed as signed: one with all bits set comes out as -1. With a 64-bit long, buf
// needs up to 21 bytes, NUL included.
void sprint_value(char *buf, valueT value) {
  std::sprintf(buf, "%ld", static_cast<long>(static_cast<offsetT>(value)));
}

void fprint_value(FILE *stream, valueT value) {
  std::fprintf(stream, "%ld", static_cast<long>(static_cast<offsetT>(value)));
}
