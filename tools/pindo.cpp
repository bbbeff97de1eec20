// pindo: lists the symbols of object files, executables and archives, one line per
// symbol, in the bsd, sysv or posix format; filtered by kind, sorted by name, address or
// size; optionally with the source position of each symbol (-l), an archive's symbol
// index (-s) and demangled names (-C).
//
// Symbols are read in the library's compact form (minisymbols) and turned into full
// symbols only while they are compared or printed; sorting works on pointers to the
// entries, whatever the entry size. The exit status is the number of files that failed,
// held at 255 so that a multiple of 256 failures is never reported as success.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "demangler/cplus-dem.h"
#include "objfile/libmox.h"
#include "tools/talcomm.h"
#include "utility/getopt.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

extern char **environ;

namespace {

// ---------------------------------------------------------------------------------------
// Settings

int do_demangle = 0;
int external_only = 0;
int defined_only = 0;
int undefined_only = 0;
int print_debug_syms = 0;
int print_armap = 0;
int no_sort = 0;
int sort_numerically = 0;
int reverse_sort = 0;
int sort_by_size = 0;
int dynamic = 0;
int line_numbers = 0;
int filename_per_symbol = 0;
int filename_per_file = 0;
int show_version = 0;
int show_stats = 0;
const char *target = nullptr;

int print_radix = 16;
// The conversion letter (last character) changes with -t d and -t o.
char value_format[] = "%08lx";
char other_format[] = "%02x";
char desc_format[] = "%04x";

// ---------------------------------------------------------------------------------------
// Output formats

struct output_fns {
  void (*print_object_filename)(const char *filename);
  void (*print_archive_filename)(const char *filename);
  void (*print_archive_member)(const char *archive, const char *member);
  void (*print_symbol_filename)(mox *archive, mox *abfd);
  void (*print_symbol_info)(const symbol_info *info, mox *abfd);
};

enum format_index { FORMAT_BSD = 0, FORMAT_SYSV = 1, FORMAT_POSIX = 2 };

void print_object_filename_bsd(const char *filename);
void print_object_filename_sysv(const char *filename);
void print_object_filename_posix(const char *filename);
void print_archive_filename_bsd(const char *filename);
void print_archive_filename_sysv(const char *filename);
void print_archive_filename_posix(const char *filename);
void print_archive_member_bsd(const char *archive, const char *member);
void print_archive_member_sysv(const char *archive, const char *member);
void print_archive_member_posix(const char *archive, const char *member);
void print_symbol_filename_bsd(mox *archive, mox *abfd);
void print_symbol_filename_sysv(mox *archive, mox *abfd);
void print_symbol_filename_posix(mox *archive, mox *abfd);
void print_symbol_info_bsd(const symbol_info *info, mox *abfd);
void print_symbol_info_sysv(const symbol_info *info, mox *abfd);
void print_symbol_info_posix(const symbol_info *info, mox *abfd);

constexpr output_fns formats[] = {
    {print_object_filename_bsd, print_archive_filename_bsd, print_archive_member_bsd,
     print_symbol_filename_bsd, print_symbol_info_bsd},
    {print_object_filename_sysv, print_archive_filename_sysv, print_archive_member_sysv,
     print_symbol_filename_sysv, print_symbol_info_sysv},
    {print_object_filename_posix, print_archive_filename_posix, print_archive_member_posix,
     print_symbol_filename_posix, print_symbol_info_posix},
};

const output_fns *format = &formats[FORMAT_BSD];

const util::long_option long_options[] = {
    {"debug-syms", util::no_argument, &print_debug_syms, 1},
    {"demangle", util::no_argument, &do_demangle, 1},
    {"dynamic", util::no_argument, &dynamic, 1},
    {"extern-only", util::no_argument, &external_only, 1},
    {"format", util::required_argument, nullptr, 'f'},
    {"help", util::no_argument, nullptr, 'h'},
    {"line-numbers", util::no_argument, nullptr, 'l'},
    {"no-cplus", util::no_argument, &do_demangle, 0},
    {"no-demangle", util::no_argument, &do_demangle, 0},
    {"no-sort", util::no_argument, &no_sort, 1},
    {"numeric-sort", util::no_argument, &sort_numerically, 1},
    {"portability", util::no_argument, nullptr, 'P'},
    {"print-armap", util::no_argument, &print_armap, 1},
    {"print-file-name", util::no_argument, nullptr, 'o'},
    {"radix", util::required_argument, nullptr, 't'},
    {"reverse-sort", util::no_argument, &reverse_sort, 1},
    {"size-sort", util::no_argument, &sort_by_size, 1},
    {"stats", util::no_argument, &show_stats, 1},
    {"target", util::required_argument, nullptr, 200},
    {"defined-only", util::no_argument, &defined_only, 1},
    {"undefined-only", util::no_argument, &undefined_only, 1},
    {"version", util::no_argument, &show_version, 1},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] void usage(FILE *stream, int status) {
  std::fprintf(stream,
               "Usage: %s [-aABCDglnopPrsuvV] [-t radix] [--radix=radix] [--target=moxname]\n"
               "       [--debug-syms] [--extern-only] [--print-armap] [--print-file-name]\n"
               "       [--numeric-sort] [--no-sort] [--reverse-sort] [--size-sort]\n"
               "       [--undefined-only] [--portability] [-f {bsd,sysv,posix}]\n"
               "       [--format={bsd,sysv,posix}] [--demangle] [--no-demangle] [--dynamic]\n"
               "       [--defined-only] [--line-numbers]\n"
               "       [--version] [--help]\n"
               "       [file...]\n",
               program_name);
  list_supported_targets(program_name, stream);
  if (status == 0) std::fprintf(stream, "Report bugs to bug-zeb@zeb.invalid\n");
  xexit(status);
}

void set_print_radix(const char *radix) {
  switch (*radix) {
    case 'x': break;
    case 'd':
    case 'o':
      print_radix = *radix == 'd' ? 10 : 8;
      value_format[4] = *radix;
      other_format[3] = *radix;
      desc_format[3] = *radix;
      break;
    default:
      std::fprintf(stderr, "%s: %s: invalid radix\n", program_name, radix);
      xexit(1);
  }
}

void set_output_format(const char *f) {
  int i;
  switch (*f) {
    case 'b':
    case 'B': i = FORMAT_BSD; break;
    case 'p':
    case 'P': i = FORMAT_POSIX; break;
    case 's':
    case 'S': i = FORMAT_SYSV; break;
    default:
      std::fprintf(stderr, "%s: %s: invalid output format\n", program_name, f);
      xexit(1);
  }
  format = &formats[i];
}

// ---------------------------------------------------------------------------------------
// Names and values

// Under -C a non-empty name loses the target's leading character and is demangled; a
// name the demangler does not take is printed without that character.
void print_symname(const char *fmt, const char *name, mox *abfd) {
  if (do_demangle && name != nullptr && *name != '\0') {
    char leading = mox_get_symbol_leading_char(abfd);
    if (leading != '\0' && *name == leading) name++;
    char *res = cplus_demangle(name, DEMANGLE_PARAMS | DEMANGLE_ANSI);
    if (res) {
      std::printf(fmt, res);
      std::free(res);
      return;
    }
  }
  std::printf(fmt, name);
}

void print_value(mox_vma value) { std::printf(value_format, static_cast<unsigned long>(value)); }

// ---------------------------------------------------------------------------------------
// The three formats

void print_object_filename_bsd(const char *filename) {
  if (filename_per_file && !filename_per_symbol) std::printf("\n%s:\n", filename);
}

void print_sysv_columns() {
  std::printf("Name                  Value   Class        Type         Size   Line  Section\n\n");
}

void print_object_filename_sysv(const char *filename) {
  if (undefined_only)
    std::printf("\n\nUndefined symbols from %s:\n\n", filename);
  else
    std::printf("\n\nSymbols from %s:\n\n", filename);
  print_sysv_columns();
}

void print_object_filename_posix(const char *filename) {
  if (filename_per_file && !filename_per_symbol) std::printf("%s:\n", filename);
}

void print_archive_filename_bsd(const char *filename) {
  if (filename_per_file) std::printf("\n%s:\n", filename);
}

void print_archive_filename_sysv(const char *) {}

void print_archive_filename_posix(const char *) {}

void print_archive_member_bsd(const char *, const char *member) {
  if (!filename_per_symbol) std::printf("\n%s:\n", member);
}

void print_archive_member_sysv(const char *archive, const char *member) {
  if (undefined_only)
    std::printf("\n\nUndefined symbols from %s[%s]:\n\n", archive, member);
  else
    std::printf("\n\nSymbols from %s[%s]:\n\n", archive, member);
  print_sysv_columns();
}

void print_archive_member_posix(const char *archive, const char *member) {
  if (!filename_per_symbol) std::printf("%s[%s]:\n", archive, member);
}

void print_symbol_filename_bsd(mox *archive, mox *abfd) {
  if (!filename_per_symbol) return;
  if (archive) std::printf("%s:", archive->filename);
  std::printf("%s:", abfd->filename);
}

void print_symbol_filename_sysv(mox *archive, mox *abfd) {
  print_symbol_filename_bsd(archive, abfd);
}

void print_symbol_filename_posix(mox *archive, mox *abfd) {
  if (!filename_per_symbol) return;
  if (archive)
    std::printf("%s[%s]: ", archive->filename, abfd->filename);
  else
    std::printf("%s: ", abfd->filename);
}

void print_symbol_info_bsd(const symbol_info *info, mox *abfd) {
  if (info->type == 'U')
    std::printf("        ");
  else
    print_value(info->value);
  std::printf(" %c", info->type);
  if (info->type == '-') {
    // A stab symbol: other field, description and the stab type's name.
    std::printf(" ");
    std::printf(other_format, static_cast<unsigned>(static_cast<unsigned char>(info->stab_other)));
    std::printf(" ");
    std::printf(desc_format, static_cast<unsigned>(static_cast<unsigned short>(info->stab_desc)));
    std::printf(" %5s", info->stab_name ? info->stab_name : "");
  }
  print_symname(" %s", info->name, abfd);
}

void print_symbol_info_sysv(const symbol_info *info, mox *abfd) {
  print_symname("%-20s|", info->name, abfd);
  if (info->type == 'U')
    std::printf("        ");
  else
    print_value(info->value);
  std::printf("|   %c  |", info->type);
  if (info->type == '-') {
    std::printf("%18s|  ", info->stab_name ? info->stab_name : "");
    std::printf(desc_format, static_cast<unsigned>(static_cast<unsigned short>(info->stab_desc)));
    std::printf("|     |");
  } else {
    std::printf("                  |      |     |");
  }
}

void print_symbol_info_posix(const symbol_info *info, mox *abfd) {
  print_symname("%s ", info->name, abfd);
  std::printf("%c ", info->type);
  if (info->type == 'U')
    std::printf("        ");
  else
    print_value(info->value);
}

// ---------------------------------------------------------------------------------------
// Minisymbols

// The handle whose minisymbols are being compared, and two spare symbols for targets
// whose minisymbols are not symbol pointers.
mox *sort_mox;
mox_symbol *sort_x;
mox_symbol *sort_y;

mox_symbol *to_symbol(mox *abfd, const void *minisym, mox_symbol *store) {
  mox_symbol *sym = mox_minisymbol_to_symbol(abfd, dynamic != 0, minisym, store);
  if (sym == nullptr) mox_fatal(abfd->filename);
  return sym;
}

void make_spare_symbols(mox *abfd) {
  sort_mox = abfd;
  sort_x = mox_make_empty_symbol(abfd);
  sort_y = mox_make_empty_symbol(abfd);
  if (sort_x == nullptr || sort_y == nullptr) mox_fatal(abfd->filename);
}

// Keeps the entries that the filter options allow, in table order; returns their count.
long filter_symbols(mox *abfd, char *minisyms, long symcount, unsigned size) {
  mox_symbol *store = mox_make_empty_symbol(abfd);
  if (store == nullptr) mox_fatal(abfd->filename);
  char *to = minisyms;
  const char *from_end = minisyms + symcount * static_cast<long>(size);
  for (const char *from = minisyms; from < from_end; from += size) {
    mox_symbol *sym = to_symbol(abfd, from, store);
    bool keep;
    if (undefined_only)
      keep = mox_is_und_section(sym->section);
    else if (external_only)
      keep = (sym->flags & (BSF_GLOBAL | BSF_WEAK)) != 0 || mox_is_und_section(sym->section) ||
             mox_is_com_section(sym->section);
    else
      keep = true;
    if (keep && !print_debug_syms && (sym->flags & BSF_DEBUGGING) != 0) keep = false;
    if (keep && sort_by_size &&
        (mox_is_abs_section(sym->section) || mox_is_und_section(sym->section)))
      keep = false;
    if (keep && defined_only && mox_is_und_section(sym->section)) keep = false;
    if (keep) {
      if (to != from) std::memcpy(to, from, size);
      to += size;
    }
  }
  return (to - minisyms) / static_cast<long>(size);
}

// ---------------------------------------------------------------------------------------
// Comparators (negative, zero, positive)

mox_vma valueof(const mox_symbol *s) { return s->value + s->section->vma; }

int name_compare(const mox_symbol *x, const mox_symbol *y) {
  if (x->name == nullptr) return y->name == nullptr ? 0 : -1;
  if (y->name == nullptr) return 1;
  return std::strcmp(x->name, y->name);
}

int non_numeric_forward(const void *a, const void *b) {
  return name_compare(to_symbol(sort_mox, a, sort_x), to_symbol(sort_mox, b, sort_y));
}

int non_numeric_reverse(const void *a, const void *b) { return -non_numeric_forward(a, b); }

int numeric_forward(const void *a, const void *b) {
  const mox_symbol *x = to_symbol(sort_mox, a, sort_x);
  const mox_symbol *y = to_symbol(sort_mox, b, sort_y);
  bool xu = mox_is_und_section(x->section);
  bool yu = mox_is_und_section(y->section);
  if (xu != yu) return xu ? -1 : 1;
  if (!xu && valueof(x) != valueof(y)) return valueof(x) < valueof(y) ? -1 : 1;
  return name_compare(x, y);
}

int numeric_reverse(const void *a, const void *b) { return -numeric_forward(a, b); }

// [numeric][reverse]
int (*const sorters[2][2])(const void *, const void *) = {
    {non_numeric_forward, non_numeric_reverse},
    {numeric_forward, numeric_reverse},
};

// Marker symbols of the compilers say even less than a file name, so they come first.
bool compiler_marker(const char *name) {
  return name != nullptr &&
         (std::strstr(name, "zeb_compiled") != nullptr ||
          std::strstr(name, "zorc2_compiled") != nullptr);
}

bool file_symbol(const mox_symbol *s) {
  if ((s->flags & BSF_FILE) != 0) return true;
  if (s->name == nullptr) return false;
  size_t len = std::strlen(s->name);
  return len >= 2 && s->name[len - 2] == '.' && (s->name[len - 1] == 'o' || s->name[len - 1] == 'a');
}

// The order in which sizes are measured: by address, then section, then the markers and
// file symbols before the symbol they share an address with, then by name.
int size_forward1(const void *a, const void *b) {
  const mox_symbol *x = to_symbol(sort_mox, a, sort_x);
  const mox_symbol *y = to_symbol(sort_mox, b, sort_y);
  if (valueof(x) != valueof(y)) return valueof(x) < valueof(y) ? -1 : 1;
  if (x->section->vma != y->section->vma) return x->section->vma < y->section->vma ? -1 : 1;
  bool xf = compiler_marker(x->name), yf = compiler_marker(y->name);
  if (xf != yf) return xf ? -1 : 1;
  xf = file_symbol(x);
  yf = file_symbol(y);
  if (xf != yf) return xf ? -1 : 1;
  return name_compare(x, y);
}

struct size_sym {
  const void *minisym;
  mox_size_type size;
};

int size_forward2(const size_sym &a, const size_sym &b) {
  if (a.size != b.size) {
    int r = a.size < b.size ? -1 : 1;
    return reverse_sort ? -r : r;
  }
  return sorters[0][reverse_sort](a.minisym, b.minisym);
}

// Pointers to the entries of a minisymbol array, in table order.
std::vector<const void *> entry_order(const char *minisyms, long symcount, unsigned size) {
  std::vector<const void *> order(static_cast<size_t>(symcount));
  for (long i = 0; i < symcount; i++) order[static_cast<size_t>(i)] = minisyms + i * size;
  return order;
}

void sort_entries(std::vector<const void *> &order, int (*cmp)(const void *, const void *)) {
  std::stable_sort(order.begin(), order.end(),
                   [cmp](const void *a, const void *b) { return cmp(a, b) < 0; });
}

// Each symbol's size: a common symbol's value; else the distance to the next symbol of the
// same section in address order; else the distance to the end of its section. Symbols of
// other sections in between do not cut the measure short: a common symbol's "address" is
// its size, which lands it among the code and data symbols of an object. Symbols of size
// 0 are dropped.
std::vector<size_sym> sort_symbols_by_size(mox *abfd, const char *minisyms, long symcount,
                                           unsigned size) {
  std::vector<const void *> order = entry_order(minisyms, symcount, size);
  sort_entries(order, size_forward1);

  mox_symbol *store = mox_make_empty_symbol(abfd);
  if (store == nullptr) mox_fatal(abfd->filename);

  // From the last symbol back, the address of the next symbol seen in each section.
  std::vector<size_sym> measured(order.size());
  std::unordered_map<const mox_section *, mox_vma> next_in_section;
  for (size_t i = order.size(); i-- > 0;) {
    const mox_symbol *sym = to_symbol(abfd, order[i], store);
    const mox_section *sec = sym->section;
    mox_vma addr = valueof(sym);
    mox_size_type sz;
    if (mox_is_com_section(sec)) {
      sz = sym->value;
    } else {
      auto next = next_in_section.find(sec);
      sz = next != next_in_section.end() ? next->second - addr : sec->vma + sec->raw_size - addr;
      next_in_section[sec] = addr;
    }
    measured[i] = {order[i], sz};
  }

  std::vector<size_sym> result;
  result.reserve(measured.size());
  for (const size_sym &m : measured)
    if (m.size != 0) result.push_back(m);

  if (no_sort) {
    // -p with --size-sort: the sizes, in table order.
    std::sort(result.begin(), result.end(), [](const size_sym &a, const size_sym &b) {
      return static_cast<const char *>(a.minisym) < static_cast<const char *>(b.minisym);
    });
  } else {
    std::stable_sort(result.begin(), result.end(), [](const size_sym &a, const size_sym &b) {
      return size_forward2(a, b) < 0;
    });
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// Line numbers (-l), read once per file and forgotten when the file is closed

struct reloc_ref {
  unsigned section;                 // index into lineno_secs
  mox_reloc_entry *reloc;
};

mox *lineno_cache_mox = nullptr;
mox_symbol **lineno_syms = nullptr;

mox *lineno_cache_rel_mox = nullptr;
std::vector<mox_section *> lineno_secs;
std::vector<mox_reloc_entry **> lineno_relocs;
// Relocations against undefined symbols by symbol name, each list in walk order (sections
// in order, each section's table in order), so an undefined symbol's first match is found
// without walking every relocation of the file.
std::unordered_map<std::string_view, std::vector<reloc_ref>> lineno_undef_relocs;
bool lineno_relocs_read = false;

void free_lineno_cache() {
  std::free(lineno_syms);
  lineno_syms = nullptr;
  lineno_cache_mox = nullptr;
  for (mox_reloc_entry **r : lineno_relocs) std::free(r);
  lineno_relocs.clear();
  lineno_secs.clear();
  lineno_undef_relocs.clear();
  lineno_relocs_read = false;
  lineno_cache_rel_mox = nullptr;
}

void read_lineno_symbols(mox *abfd) {
  if (abfd == lineno_cache_mox && lineno_syms != nullptr) return;
  std::free(lineno_syms);
  lineno_syms = nullptr;
  long symsize = mox_get_symtab_upper_bound(abfd);
  if (symsize < 0) mox_fatal(abfd->filename);
  size_t bytes = static_cast<size_t>(symsize);
  if (bytes < sizeof(mox_symbol *)) bytes = sizeof(mox_symbol *);
  lineno_syms = static_cast<mox_symbol **>(xmalloc(bytes));
  lineno_syms[0] = nullptr;
  if (mox_canonicalize_symtab(abfd, lineno_syms) < 0) mox_fatal(abfd->filename);
  lineno_cache_mox = abfd;
}

// None for a section without relocations. A table that cannot be read is fatal; the
// tables read so far are freed first, as the containers that hold them go at exit.
mox_reloc_entry **get_relocs(mox *abfd, mox_section *sec, long *count) {
  *count = 0;
  if ((sec->flags & SEC_RELOC) == 0) return nullptr;
  long relsize = mox_get_reloc_upper_bound(abfd, sec);
  if (relsize < 0) {
    free_lineno_cache();
    mox_fatal(abfd->filename);
  }
  size_t bytes = static_cast<size_t>(relsize);
  if (bytes < sizeof(mox_reloc_entry *)) bytes = sizeof(mox_reloc_entry *);
  auto **relocs = static_cast<mox_reloc_entry **>(xmalloc(bytes));
  *count = mox_canonicalize_reloc(abfd, sec, relocs, lineno_syms);
  if (*count < 0) {
    std::free(relocs);
    free_lineno_cache();
    mox_fatal(abfd->filename);
  }
  return relocs;
}

void read_lineno_relocs(mox *abfd) {
  if (abfd == lineno_cache_rel_mox && lineno_relocs_read) return;
  for (mox_reloc_entry **r : lineno_relocs) std::free(r);
  lineno_relocs.clear();
  lineno_secs.clear();
  lineno_undef_relocs.clear();
  for (mox_section *sec = abfd->sections; sec != nullptr; sec = sec->next) {
    long count;
    mox_reloc_entry **relocs = get_relocs(abfd, sec, &count);
    unsigned index = static_cast<unsigned>(lineno_secs.size());
    lineno_secs.push_back(sec);
    lineno_relocs.push_back(relocs);
    for (long j = 0; j < count; j++) {
      mox_reloc_entry *r = relocs[j];
      if (r->sym_ptr_ptr == nullptr || *r->sym_ptr_ptr == nullptr) continue;
      const mox_symbol *rs = *r->sym_ptr_ptr;
      if (!mox_is_und_section(rs->section) || rs->name == nullptr) continue;
      lineno_undef_relocs[std::string_view(rs->name)].push_back({index, r});
    }
  }
  lineno_cache_rel_mox = abfd;
  lineno_relocs_read = true;
}

void print_line_number(mox *abfd, const mox_symbol *sym) {
  read_lineno_symbols(abfd);
  const char *filename = nullptr;
  const char *functionname = nullptr;
  unsigned lineno = 0;

  if (mox_is_und_section(sym->section)) {
    // The first relocation against the symbol whose place the line lookup knows.
    read_lineno_relocs(abfd);
    if (sym->name == nullptr) return;
    auto it = lineno_undef_relocs.find(std::string_view(sym->name));
    if (it == lineno_undef_relocs.end()) return;
    for (const reloc_ref &ref : it->second) {
      const mox_symbol *rs = *ref.reloc->sym_ptr_ptr;
      if (rs->section != sym->section || rs->value != sym->value) continue;
      if (mox_find_nearest_line(abfd, lineno_secs[ref.section], lineno_syms,
                                ref.reloc->address, &filename, &functionname, &lineno)) {
        if (filename != nullptr && lineno != 0) std::printf("\t%s:%u", filename, lineno);
        return;
      }
    }
  } else if (sym->section->owner == abfd) {
    if (mox_find_nearest_line(abfd, sym->section, lineno_syms, sym->value, &filename,
                              &functionname, &lineno) &&
        filename != nullptr && lineno != 0)
      std::printf("\t%s:%u", filename, lineno);
  }
}

// ---------------------------------------------------------------------------------------
// Printing

// VALUE_IS_SIZE: under --size-sort the value column shows SIZE.
void print_symbol(mox *abfd, mox_symbol *sym, mox *archive, bool value_is_size,
                  mox_size_type size) {
  format->print_symbol_filename(archive, abfd);
  if (undefined_only) {
    if (mox_is_und_section(sym->section)) print_symname("%s", sym->name, abfd);
  } else {
    symbol_info info;
    mox_get_symbol_info(abfd, sym, &info);
    if (value_is_size) info.value = size;
    format->print_symbol_info(&info, abfd);
  }
  if (line_numbers) print_line_number(abfd, sym);
  std::putchar('\n');
}

void display_rel_file(mox *abfd, mox *archive) {
  if (!dynamic && (abfd->flags & HAS_SYMS) == 0) {
    std::printf("No symbols in \"%s\".\n", abfd->filename);
    return;
  }

  void *minisyms_raw = nullptr;
  unsigned size = 0;
  long symcount = mox_read_minisymbols(abfd, dynamic != 0, &minisyms_raw, &size);
  if (symcount < 0) mox_fatal(abfd->filename);
  char *minisyms = static_cast<char *>(minisyms_raw);
  if (symcount == 0) {
    std::fprintf(stderr, "%s: no symbols\n", abfd->filename);
    std::free(minisyms);
    return;
  }

  symcount = filter_symbols(abfd, minisyms, symcount, size);
  make_spare_symbols(abfd);
  mox_symbol *store = mox_make_empty_symbol(abfd);
  if (store == nullptr) mox_fatal(abfd->filename);

  if (sort_by_size) {
    for (const size_sym &s : sort_symbols_by_size(abfd, minisyms, symcount, size))
      print_symbol(abfd, to_symbol(abfd, s.minisym, store), archive, true, s.size);
  } else {
    std::vector<const void *> order = entry_order(minisyms, symcount, size);
    if (!no_sort) sort_entries(order, sorters[sort_numerically][reverse_sort]);
    for (const void *m : order) print_symbol(abfd, to_symbol(abfd, m, store), archive, false, 0);
  }
  std::free(minisyms);
}

// "Archive index:" and a "NAME in MEMBER" line for each named entry of the index.
void print_symdef_entry(mox *abfd) {
  carsym *thesym = nullptr;
  bool everprinted = false;
  for (symindex idx = mox_get_next_mapent(abfd, MOX_NO_MORE_SYMBOLS, &thesym);
       idx != MOX_NO_MORE_SYMBOLS; idx = mox_get_next_mapent(abfd, idx, &thesym)) {
    if (!everprinted) {
      std::printf("\nArchive index:\n");
      everprinted = true;
    }
    mox *elt = mox_get_elt_at_index(abfd, idx);
    if (elt == nullptr) mox_fatal("mox_get_elt_at_index");
    if (thesym->name != nullptr) {
      print_symname("%s", thesym->name, abfd);
      std::printf(" in %s\n", elt->filename);
    }
  }
}

void display_archive(mox *file) {
  format->print_archive_filename(file->filename);
  if (print_armap) print_symdef_entry(file);

  mox *arfile = nullptr;
  mox *last_arfile = nullptr;
  for (;;) {
    mox_set_error(mox_error_no_error);
    arfile = mox_openr_next_archived_file(file, arfile);
    if (arfile == nullptr) {
      if (mox_get_error() != mox_error_no_more_archived_files) mox_fatal(file->filename);
      break;
    }

    char **matching = nullptr;
    if (mox_check_format_matches(arfile, mox_object, &matching)) {
      format->print_archive_member(file->filename, arfile->filename);
      display_rel_file(arfile, file);
    } else {
      mox_nonfatal(arfile->filename);
      if (mox_get_error() == mox_error_file_ambiguously_recognized) {
        list_matching_formats(matching);
        std::free(matching);
      }
    }

    // The walk steps from ARFILE, so only the member before it can go.
    if (last_arfile != nullptr) {
      free_lineno_cache();
      mox_close(last_arfile);
    }
    last_arfile = arfile;
  }
  if (last_arfile != nullptr) {
    free_lineno_cache();
    mox_close(last_arfile);
  }
}

// False when the file could not be opened or is neither an archive nor an object.
bool display_file(const char *filename) {
  bool retval = true;
  mox *file = mox_openr(filename, target);
  if (file == nullptr) {
    mox_nonfatal(filename);
    return false;
  }

  char **matching = nullptr;
  if (mox_check_format(file, mox_archive)) {
    display_archive(file);
  } else if (mox_check_format_matches(file, mox_object, &matching)) {
    format->print_object_filename(filename);
    display_rel_file(file, nullptr);
  } else {
    mox_nonfatal(filename);
    if (mox_get_error() == mox_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      std::free(matching);
    }
    retval = false;
  }

  if (!mox_close(file)) mox_fatal(filename);
  free_lineno_cache();
  return retval;
}

}  // namespace

int main(int argc, char **argv) {
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  mox_init();
  set_default_mox_target();

  int c;
  while ((c = util::getopt_long(argc, argv, "aABCDef:glnopPrst:uvV", long_options, nullptr)) !=
         -1) {
    switch (c) {
      case 'a': print_debug_syms = 1; break;
      case 'A':
      case 'o': filename_per_symbol = 1; break;
      case 'B': set_output_format("bsd"); break;
      case 'C': do_demangle = 1; break;
      case 'D': dynamic = 1; break;
      case 'e': break;  // accepted for compatibility; does nothing
      case 'f': set_output_format(util::optarg); break;
      case 'g': external_only = 1; break;
      case 'h': usage(stdout, 0);
      case 'l': line_numbers = 1; break;
      case 'n':
      case 'v': sort_numerically = 1; break;
      case 'p': no_sort = 1; break;
      case 'P': set_output_format("posix"); break;
      case 'r': reverse_sort = 1; break;
      case 's': print_armap = 1; break;
      case 't': set_print_radix(util::optarg); break;
      case 'u': undefined_only = 1; break;
      case 'V': show_version = 1; break;
      case 200: target = util::optarg; break;
      case 0: break;  // a flag set through the option table
      default: usage(stderr, 1);
    }
  }

  if (show_version) print_version("pindo");

  if (util::optind == argc) return display_file("a.out") ? 0 : 1;

  long failed = 0;
  if (argc - util::optind > 1) filename_per_file = 1;
  do {
    if (!display_file(argv[util::optind++])) failed++;
  } while (util::optind < argc);

  if (show_stats) {
    long size = static_cast<long>(static_cast<char *>(sbrk(0)) -
                                  reinterpret_cast<char *>(&environ));
    std::fprintf(stderr, "%s: data size %ld\n", program_name, size);
  }

  // An exit status keeps only 8 bits: hold the count there rather than let it wrap to 0.
  return failed > 255 ? 255 : static_cast<int>(failed);
}
