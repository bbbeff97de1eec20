// Linker messages: the %-code formatter and its four entry points.
// The position codes read a file's symbols once and keep them in the
// file's input statement (the handle's usrdata).

#include "linker/vekmisc.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "demangler/cplus-dem.h"
#include "linker/veklang.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

namespace {

// The last %C position: its file, source file and function heading.
mox *last_mox;
// This and last_function are xstrdup copies owned here, so comparing them later does not depend on
// how long the library keeps its strings.
char *last_file;
char *last_function;

// Called after a position that is not a %C one with a function, so the next such %C prints its
// heading again. Freeing null on the first call is harmless.
void forget_position() {
  last_mox = nullptr;
  std::free(last_file);
  std::free(last_function);
  last_file = nullptr;
  last_function = nullptr;
}

// Two nulls are equal and a null differs from any text; strcmp accepts neither case.
bool same_text(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

// Writes no 0x prefix and no leading zeros; callers add what they need.
void print_hex(FILE *fp, mox_vma value) { std::fprintf(fp, "%" PRIx32, value); }

// A member of an archive prints as libx.a(foo.o), a plain file as foo.o.
void print_mox(FILE *fp, mox *abfd) {
  if (abfd == nullptr) {
    std::fputs("(null)", fp);
    return;
  }
  if (abfd->my_archive != nullptr)
    std::fprintf(fp, "%s(%s)", abfd->my_archive->filename, abfd->filename);
  else
    std::fputs(abfd->filename, fp);
}

// The null test has to come first because demangle reads its argument at once. The text it returns
// is a heap string and is freed here.
void print_symbol_name(FILE *fp, const char *name) {
  if (name == nullptr) {
    std::fputs("no symbol", fp);
    return;
  }
  char *text = demangle(name);
  std::fputs(text, fp);
  std::free(text);
}

// The canonical symbols of a file, cached in its input statement when it
// has one; otherwise `*owned` is set and the caller frees them.
mox_symbol **file_symbols(mox *abfd, bool *owned) {
  *owned = false;
  lang_input_file *entry = static_cast<lang_input_file *>(abfd->usrdata);
  if (entry != nullptr && entry->asymbols != nullptr) return entry->asymbols;
  // The bound is a size in bytes, and a negative one means failure. Zero still allocates one byte,
  // so the result is a valid pointer.
  long size = mox_get_symtab_upper_bound(abfd);
  if (size < 0) einfo("%B%F: could not read symbols\n", abfd);
  mox_symbol **syms = static_cast<mox_symbol **>(xmalloc(size > 0 ? size_t(size) : 1));
  long count = mox_canonicalize_symtab(abfd, syms);
  if (count < 0) einfo("%B%F: could not read symbols\n", abfd);
  // Once stored, the table belongs to the input statement and later messages reuse it, so the
  // caller must not free it.
  if (entry != nullptr) {
    entry->asymbols = syms;
    entry->symbol_count = count;
  } else {
    *owned = true;
  }
  return syms;
}

// Prints in the form foo.o(.text+0x1c).
void print_section_offset(FILE *fp, mox *abfd, mox_section *section, mox_vma offset) {
  print_mox(fp, abfd);
  std::fprintf(fp, "(%s+0x", section->name);
  print_hex(fp, offset);
  std::fputc(')', fp);
}

// %C, %D and %G.
void print_found_position(FILE *fp, char code, mox *abfd, mox_section *section,
                          mox_vma offset, mox_symbol **syms) {
  const char *filename = nullptr;
  const char *function = nullptr;
  unsigned line = 0;
  // With no line information the section and offset are all that can be shown.
  if (!mox_find_nearest_line(abfd, section, syms, offset, &filename, &function, &line)) {
    print_section_offset(fp, abfd, section, offset);
    forget_position();
    return;
  }
  // %G names the file and function but no line. The source name is left out when it equals the
  // object's own name.
  if (function != nullptr && *function != '\0' && code == 'G') {
    print_mox(fp, abfd);
    std::fputc(':', fp);
    if (filename != nullptr && std::strcmp(filename, abfd->filename) != 0)
      std::fprintf(fp, "%s:", filename);
    print_symbol_name(fp, function);
    forget_position();
    return;
  }
  if (function != nullptr && *function != '\0' && code == 'C') {
    // Falls back to the object's name, so the cached last_file is not null and the comparison
    // below works.
    if (filename == nullptr) filename = abfd->filename;
    // The heading appears once for a run of messages in the same function: first "foo.o: In
    // function `f':" on a line of its own, then foo.c:12, and for the next message just foo.c:15.
    if (last_mox != abfd || !same_text(last_file, filename) ||
        !same_text(last_function, function)) {
      print_mox(fp, abfd);
      std::fputs(": In function `", fp);
      print_symbol_name(fp, function);
      std::fputs("':\n", fp);
      forget_position();
      last_mox = abfd;
      last_file = xstrdup(filename);
      last_function = xstrdup(function);
    }
    if (line == 0) {
      std::fprintf(fp, "%s(%s+0x", filename, section->name);
      print_hex(fp, offset);
      std::fputc(')', fp);
    } else {
      std::fprintf(fp, "%s:%u", filename, line);
    }
    return;
  }
  // Reached by %D, and by %C or %G when no function name was found. A source name equal to the
  // object's name adds nothing, so it is dropped. Otherwise the forms are foo.o:foo.c:12 with a
  // line and foo.o(.text+0x1c):foo.c without one.
  if (filename == nullptr || std::strcmp(filename, abfd->filename) == 0) {
    print_section_offset(fp, abfd, section, offset);
    if (line != 0) std::fprintf(fp, ":%u", line);
  } else if (line != 0) {
    print_mox(fp, abfd);
    std::fprintf(fp, ":%s:%u", filename, line);
  } else {
    print_section_offset(fp, abfd, section, offset);
    std::fprintf(fp, ":%s", filename);
  }
  forget_position();
}

void print_position(FILE *fp, char code, mox *abfd, mox_section *section, mox_vma offset) {
  bool owned;
  mox_symbol **syms = file_symbols(abfd, &owned);
  print_found_position(fp, code, abfd, section, offset, syms);
  // Frees the table only when no input statement took it over.
  if (owned) std::free(syms);
}

// A --defsym text takes precedence over a script file. The built-in script is recognised by a null
// vekfile_input_filename, which main sets before redirecting the scanner to it.
void print_script_position(FILE *fp) {
  if (lex_string != nullptr)
    std::fprintf(fp, "--defsym %s", lex_string);
  else if (vekfile_input_filename != nullptr)
    std::fprintf(fp, "%s:%u", vekfile_input_filename, lineno);
  else
    std::fprintf(fp, "built in linker script:%u", lineno);
}

// An archive member prints as (libx.a)foo.o. The file name follows in parentheses only when it
// differs from local_sym_name; without a local name, nothing follows the archive part.
void print_input_statement(FILE *fp, lang_input_file *i) {
  if (i->the_mox != nullptr && i->the_mox->my_archive != nullptr)
    std::fprintf(fp, "(%s)", i->the_mox->my_archive->filename);
  if (i->local_sym_name == nullptr) return;
  std::fputs(i->local_sym_name, fp);
  if (i->filename != nullptr && std::strcmp(i->filename, i->local_sym_name) != 0)
    std::fprintf(fp, " (%s)", i->filename);
}

}  // namespace

// Copies plain text in runs and handles one code at a time. Argument types are taken on faith from
// the codes, so a mismatch between format and arguments corrupts everything after it; widths and
// length modifiers are not understood.
void vfinfo(FILE *fp, const char *fmt, va_list arg) {
  bool fatal = false;
  while (*fmt != '\0') {
    const char *plain = fmt;
    while (*fmt != '%' && *fmt != '\0') ++fmt;
    if (fmt != plain) std::fwrite(plain, 1, size_t(fmt - plain), fp);
    if (*fmt == '\0') break;
    ++fmt;
    char code = *fmt;
    // A lone % at the end is printed as it is, and the loop stops before fmt can move past the
    // terminator.
    if (code == '\0') {
      std::fputc('%', fp);
      break;
    }
    ++fmt;
    switch (code) {
      case '%':
        std::fputc('%', fp);
        break;
      case 'X':
        config.make_executable = 0;
        break;
      case 'F':
        // Only noted here, so the whole message is printed before the exit wherever %F stands in
        // the format.
        fatal = true;
        break;
      case 'P':
        std::fputs(program_name != nullptr ? program_name : "vek", fp);
        break;
      case 'E':
        // Reads the library's current error when the message is printed, so a caller reporting a
        // system failure has to call mox_set_error first.
        std::fputs(mox_errmsg(mox_get_error()), fp);
        break;
      case 'V':
        // Pads with zeros to eight digits: 0x400 prints as 00000400.
        std::fprintf(fp, "%08" PRIx32, mox_vma(va_arg(arg, unsigned int)));
        break;
      case 'v':
        print_hex(fp, mox_vma(va_arg(arg, unsigned int)));
        break;
      case 'W': {
        // Right-aligns to ten columns with the prefix next to the digits: 0x400 has three digits,
        // so five spaces come before it.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%" PRIx32, mox_vma(va_arg(arg, unsigned int)));
        for (size_t n = std::strlen(digits); n < 8; ++n) std::fputc(' ', fp);
        std::fprintf(fp, "0x%s", digits);
        break;
      }
      case 'B':
        print_mox(fp, va_arg(arg, mox *));
        break;
      case 'I':
        print_input_statement(fp, va_arg(arg, lang_input_file *));
        break;
      case 'S':
        print_script_position(fp);
        break;
      case 'R': {
        const mox_reloc_entry *r = va_arg(arg, const mox_reloc_entry *);
        const char *name = "*unknown*";
        // Either pointer level may be null, and the name then stays "*unknown*".
        if (r->sym_ptr_ptr != nullptr && *r->sym_ptr_ptr != nullptr)
          name = (*r->sym_ptr_ptr)->name;
        std::fprintf(fp, "%s+0x", name);
        print_hex(fp, r->addend);
        std::fprintf(fp, " (type %s)", r->howto != nullptr ? r->howto->name : "unknown");
        break;
      }
      case 'T':
        print_symbol_name(fp, va_arg(arg, const char *));
        break;
      case 'C':
      case 'D':
      case 'G': {
        // Fetched in separate statements because the evaluation order of function arguments is
        // unspecified, and va_arg must follow the order of the call.
        mox *abfd = va_arg(arg, mox *);
        mox_section *section = va_arg(arg, mox_section *);
        mox_vma offset = mox_vma(va_arg(arg, unsigned int));
        print_position(fp, code, abfd, section, offset);
        break;
      }
      case 's': {
        const char *text = va_arg(arg, const char *);
        std::fputs(text != nullptr ? text : "(null)", fp);
        break;
      }
      case 'd':
        std::fprintf(fp, "%d", va_arg(arg, int));
        break;
      case 'u':
        std::fprintf(fp, "%u", va_arg(arg, unsigned int));
        break;
      // An unknown code is echoed and takes no argument.
      default:
        std::fputc('%', fp);
        std::fputc(code, fp);
        break;
    }
  }
  if (fatal) {
    std::fflush(stdout);
    xexit(1);
  }
}

void info_msg(const char *fmt, ...) {
  va_list arg;
  va_start(arg, fmt);
  vfinfo(stdout, fmt, arg);
  va_end(arg);
}

void einfo(const char *fmt, ...) {
  // Keeps earlier standard output ahead of this message when both streams go to the same place.
  std::fflush(stdout);
  va_list arg;
  va_start(arg, fmt);
  vfinfo(stderr, fmt, arg);
  va_end(arg);
}

void minfo(const char *fmt, ...) {
  // Without a map the format is not read at all, so even %X or %F in it has no effect.
  if (config.map_file == nullptr) return;
  va_list arg;
  va_start(arg, fmt);
  vfinfo(config.map_file, fmt, arg);
  va_end(arg);
}

void lfinfo(FILE *file, const char *fmt, ...) {
  va_list arg;
  va_start(arg, fmt);
  vfinfo(file, fmt, arg);
  va_end(arg);
}

void info_assert(const char *file, unsigned int line) {
  einfo("%F%P: internal error %s %d\n", file, int(line));
  // The %F above already exits; this call upholds the [[noreturn]] promise, since einfo is not
  // declared that way.
  xexit(1);
}

void print_space() {
  if (config.map_file != nullptr) std::fputc(' ', config.map_file);
}

void print_nl() {
  if (config.map_file != nullptr) std::fputc('\n', config.map_file);
}

char *buystring(const char *text) { return xstrdup(text); }

// The caller frees the result. At most one leading character is dropped, then all dots: with '_'
// as the leading character, "_..f" becomes "f". Before the output is open that character is
// unknown, so only dots are removed.
char *demangle(const char *string) {
  const char *p = string;
  if (output_mox != nullptr) {
    char leading = mox_get_symbol_leading_char(output_mox);
    if (leading != '\0' && *p == leading) ++p;
  }
  while (*p == '.') ++p;
  char *res = cplus_demangle(p, DEMANGLE_PARAMS | DEMANGLE_ANSI);
  // The fallback is a copy too, so both outcomes can be freed in the same way.
  return res != nullptr ? res : xstrdup(p);
}
