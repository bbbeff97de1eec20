// lurvex: the dump program. Prints the file header, section table, symbols, relocations,
// contents and the disassembly of code sections of each object file or archive member
// named on the command line, in one fixed order per object.
//
// Entry point: main. Per file: display_file -> display_mox. Disassembly: disassemble_data,
// which cuts each code section into stretches at symbols and prints them through
// disassemble_bytes and the MIPS printers of opcodes/. Also the raw stab listing
// (dump_stabs), the C-like debugging dump through debuginfo/, and the target tables of
// -i (display_info), which open no input file.
#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <unistd.h>

#include "debuginfo/debug.h"
#include "debuginfo/prdbg.h"
#include "debuginfo/rdcoff.h"
#include "debuginfo/rddbg.h"
#include "debuginfo/stab-syms.h"
#include "demangler/cplus-dem.h"
#include "objfile/libmox.h"
#include "opcodes/dis-buf.h"
#include "opcodes/disassemble.h"
#include "tools/choose-temp.h"
#include "tools/talcomm.h"
#include "utility/getopt.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

namespace {

// ---------------------------------------------------------------------------------------
// Settings, all from the command line.

int dump_file_header;
int dump_private_headers;
int dump_section_headers;
int dump_symtab;
int dump_dynamic_symtab;
int dump_reloc_info;
int dump_dynamic_reloc_info;
int dump_ar_hdrs;
int dump_section_contents;
int disassemble;
int disassemble_all;
// When zero, disassemble_bytes folds longer runs of zero bytes into a single "..." line. Setting
// it makes those bytes go through the printers like the rest of the section.
int disassemble_zeroes;
int dump_stab_section_info;
int dump_debugging;
int formats_info;
int with_line_numbers;
int with_source_code;
int prefix_addresses;
int show_raw_insn;            // 1 --show-raw-insn, -1 --no-show-raw-insn, 0 default
int do_demangle;
int wide_output;
// With a name here, dump_relocs, dump_data and disassemble_data pass over sections of other names.
// It also loosens two tests: dump_relocs no longer asks for SEC_RELOC, and disassemble_data no
// longer asks for SEC_CODE. A section without SEC_LOAD is still not disassembled.
const char *only;             // -j
const char *machine;          // -m
const char *default_target;   // -b
int endian = MOX_ENDIAN_UNKNOWN;
// All ones stands for "no bound given", so a window bound of exactly that value cannot be
// expressed. Code that uses start_address or stop_address has to compare with this first, since as
// a plain number it would be the top of the address space.
constexpr mox_vma no_address = ~mox_vma(0);
mox_vma start_address = no_address;
mox_vma stop_address = no_address;
// Added by display_mox to the vma and lma of the sections before anything is printed. Symbol
// addresses are computed from the section's vma, so they move along without the symbols being
// touched. Zero means no change.
mox_vma adjust_section_vma;
int show_version;

// The symbol tables of the file being dumped.
mox_symbol **syms;
// Zero whenever syms is null, so loops over the table need no separate null test. display_mox puts
// both back to empty after a file, which keeps one archive member's symbols out of the next
// member's dump.
long symcount;
mox_symbol **dynsyms;
long dynsymcount;

constexpr int demangle_options = DEMANGLE_PARAMS | DEMANGLE_ANSI;

// Values of long options without a short form.
enum : int {
  // getopt_long returns these through the same int as the option letters. Starting at 150 keeps
  // them clear of the letters, the highest of which is 'x' at 120, so the switch in main can tell
  // them apart.
  OPTION_ENDIAN = 150,
  OPTION_START_ADDRESS,
  OPTION_STOP_ADDRESS,
  OPTION_ADJUST_VMA,
  OPTION_HELP,
};

// An entry with a pointer in its third field makes getopt_long store the fourth field there and
// return 0; the others return the fourth field itself, which main handles like the short letter.
// The entry of nulls ends the table and has to stay last.
const util::long_option long_options[] = {
    {"adjust-vma", util::required_argument, nullptr, OPTION_ADJUST_VMA},
    {"all-headers", util::no_argument, nullptr, 'x'},
    {"private-headers", util::no_argument, nullptr, 'p'},
    {"architecture", util::required_argument, nullptr, 'm'},
    {"archive-headers", util::no_argument, nullptr, 'a'},
    {"debugging", util::no_argument, &dump_debugging, 1},
    {"demangle", util::no_argument, &do_demangle, 1},
    {"disassemble", util::no_argument, nullptr, 'd'},
    {"disassemble-all", util::no_argument, nullptr, 'D'},
    {"disassemble-zeroes", util::no_argument, &disassemble_zeroes, 1},
    {"dynamic-reloc", util::no_argument, nullptr, 'R'},
    {"dynamic-syms", util::no_argument, nullptr, 'T'},
    {"endian", util::required_argument, nullptr, OPTION_ENDIAN},
    {"file-headers", util::no_argument, nullptr, 'f'},
    {"full-contents", util::no_argument, nullptr, 's'},
    {"headers", util::no_argument, nullptr, 'h'},
    {"help", util::no_argument, nullptr, OPTION_HELP},
    {"info", util::no_argument, nullptr, 'i'},
    {"line-numbers", util::no_argument, nullptr, 'l'},
    {"no-show-raw-insn", util::no_argument, &show_raw_insn, -1},
    {"prefix-addresses", util::no_argument, &prefix_addresses, 1},
    {"reloc", util::no_argument, nullptr, 'r'},
    {"section", util::required_argument, nullptr, 'j'},
    {"section-headers", util::no_argument, nullptr, 'h'},
    {"show-raw-insn", util::no_argument, &show_raw_insn, 1},
    {"source", util::no_argument, nullptr, 'S'},
    {"stabs", util::no_argument, &dump_stab_section_info, 1},
    {"start-address", util::required_argument, nullptr, OPTION_START_ADDRESS},
    {"stop-address", util::required_argument, nullptr, OPTION_STOP_ADDRESS},
    {"syms", util::no_argument, nullptr, 't'},
    {"target", util::required_argument, nullptr, 'b'},
    {"version", util::no_argument, &show_version, 1},
    {"wide", util::no_argument, &wide_output, 1},
    {nullptr, util::no_argument, nullptr, 0},
};

// Does not return: xexit ends the program with STATUS. main relies on that, since its cases that
// call this have no break after them. Help goes to standard output with status 0, a command-line
// error to standard error with status 1.
[[noreturn]] void usage(FILE *stream, int status) {
  std::fprintf(stream,
               "Usage: %s [-ahifCdDprRtTxsSlw] [-b moxname] [-m machine] [-j section-name]\n"
               "       [--archive-headers] [--target=moxname] [--debugging] [--disassemble]\n"
               "       [--disassemble-all] [--disassemble-zeroes] [--file-headers]\n"
               "       [--section-headers] [--headers]\n"
               "       [--info] [--section=section-name] [--line-numbers] [--source]\n",
               program_name);
  std::fprintf(stream,
               "       [--architecture=machine] [--reloc] [--full-contents] [--stabs]\n"
               "       [--syms] [--all-headers] [--dynamic-syms] [--dynamic-reloc]\n"
               "       [--wide] [--version] [--help] [--private-headers]\n"
               "       [--start-address=addr] [--stop-address=addr]\n"
               "       [--prefix-addresses] [--[no-]show-raw-insn] [--demangle]\n"
               "       [--adjust-vma=offset] [-EB|-EL] [--endian={big|little}] objfile...\n"
               "at least one option besides -l (--line-numbers) must be given\n");
  list_supported_targets(program_name, stream);
  if (status == 0)
    std::fprintf(stream, "Report bugs to the maintainers of the ZEB tool-chain.\n");
  xexit(status);
}

// ---------------------------------------------------------------------------------------
// Small helpers

inline mox_vma symbol_address(const mox_symbol *sym) {
  // A symbol's value is relative to its section, so value 0x20 in a section at 0x1000 gives
  // 0x1020. A symbol without a section has its value taken as the address.
  return sym->section ? sym->section->vma + sym->value : sym->value;
}

// The marker may stand anywhere in the name, so prefixed or suffixed forms match too.
// compare_symbols ranks such names last at an address, and disassemble_data keeps decoding
// instructions behind them even when they are flagged as objects.
bool is_compiler_marker(const char *name) {
  return std::strstr(name, "zeb_compiled") != nullptr ||
         std::strstr(name, "zorc2_compiled") != nullptr;
}

// The text a symbol shows under -C: the demangled name, else the name without the
// target's leading character. ALLOC receives what the caller frees.
const char *demangled_name(mox *abfd, const char *name, char **alloc) {
  *alloc = nullptr;
  if (!do_demangle || name == nullptr || name[0] == '\0') return name;
  const char *n = name;
  char lead = mox_get_symbol_leading_char(abfd);
  // The demangler gets the name without the target's leading character. With '_' as that
  // character, "_main" is passed as "main", and "main" is also what is shown when it does not
  // demangle.
  if (lead != '\0' && n[0] == lead) n++;
  *alloc = cplus_demangle(n, demangle_options);
  // The result points either into *alloc or into the caller's own NAME. The caller therefore frees
  // *alloc after its last use of the result, and must not free the result itself.
  return *alloc ? *alloc : n;
}

// The whole contents of a section. The buffer grows only as far as reads succeed, so a
// damaged header that claims a huge section costs no more memory than the file holds.
// Null after a failed read (the library error is set).
uint8_t *read_section_contents(mox *abfd, mox_section *sec, mox_size_type size) {
  constexpr size_t chunk = size_t(1) << 20;
  // A size of 0 skips the loop and returns null, which looks the same as a failed read. dump_data
  // and disassemble_data therefore deal with empty sections before calling this.
  uint8_t *buf = nullptr;
  size_t have = 0, cap = 0;
  while (have < size) {
    size_t n = std::min<size_t>(chunk, size - have);
    if (have + n > cap) {
      // The capacity doubles but is cut to the section's size. A 5 MiB section goes through 1, 2,
      // 4 and 5 MiB, so the number of reallocations stays small and the buffer ends no larger than
      // the section.
      cap = std::min<size_t>(std::max(cap * 2, have + n), size);
      buf = static_cast<uint8_t *>(xrealloc(buf, cap));
    }
    if (!mox_get_section_contents(abfd, sec, buf + have, file_ptr(have),
                                  mox_size_type(n))) {
      std::free(buf);
      return nullptr;
    }
    have += n;
  }
  return buf;
}

// The offsets [start, stop) of a section that the address window covers.
void window_offsets(const mox_section *sec, uint64_t size, uint64_t *start, uint64_t *stop) {
  // With vma 0x1000, size 0x100 and a window from 0x1040 to 0x1080 the result is [0x40, 0x80). A
  // start below the section becomes offset 0 instead of wrapping round in the unsigned
  // subtraction.
  if (start_address == no_address || start_address < sec->vma)
    *start = 0;
  else
    *start = start_address - sec->vma;
  if (stop_address == no_address) {
    *stop = size;
  } else {
    *stop = stop_address < sec->vma ? 0 : stop_address - sec->vma;
    // The stop is cut to SIZE because the callers index the section's data up to it. The start is
    // not cut: a window that begins past the section gives start > stop, and the callers' "offset
    // < stop" loops then do not run.
    if (*stop > size) *stop = size;
  }
}

// ---------------------------------------------------------------------------------------
// Symbol tables

mox_symbol **slurp_symtab(mox *abfd) {
  // Cleared before the early return, so that a file without symbols leaves a null table together
  // with a count of 0.
  symcount = 0;
  if (!(abfd->flags & HAS_SYMS)) {
    std::printf("No symbols in \"%s\".\n", abfd->filename);
    return nullptr;
  }
  long storage = mox_get_symtab_upper_bound(abfd);
  if (storage < 0) mox_fatal(abfd->filename);
  // Room for at least one pointer is kept even when the library asks for 0 bytes, because table[0]
  // is written just below.
  size_t bytes = std::max<size_t>(size_t(storage), sizeof(mox_symbol *));
  mox_symbol **table = static_cast<mox_symbol **>(xmalloc(bytes));
  table[0] = nullptr;
  symcount = mox_canonicalize_symtab(abfd, table);
  if (symcount < 0) mox_fatal(abfd->filename);
  // An empty table is reported but still returned. It is a real allocation, which display_mox
  // frees along with the others.
  if (symcount == 0)
    std::fprintf(stderr, "%s: %s: No symbols\n", program_name, abfd->filename);
  return table;
}

mox_symbol **slurp_dynamic_symtab(mox *abfd) {
  dynsymcount = 0;
  long storage = mox_get_dynamic_symtab_upper_bound(abfd);
  if (storage < 0) {
    // The library is asked first, and the DYNAMIC flag is looked at after it refuses. A file
    // without the flag gets a message and a null table, and the dump goes on; a refusal for a file
    // that has the flag is treated as fatal.
    if (!(abfd->flags & DYNAMIC)) {
      std::fprintf(stderr, "%s: %s: not a dynamic object\n", program_name, abfd->filename);
      return nullptr;
    }
    mox_fatal(abfd->filename);
  }
  size_t bytes = std::max<size_t>(size_t(storage), sizeof(mox_symbol *));
  mox_symbol **table = static_cast<mox_symbol **>(xmalloc(bytes));
  table[0] = nullptr;
  dynsymcount = mox_canonicalize_dynamic_symtab(abfd, table);
  if (dynsymcount < 0) mox_fatal(abfd->filename);
  if (dynsymcount == 0)
    std::fprintf(stderr, "%s: %s: No dynamic symbols\n", program_name, abfd->filename);
  return table;
}

// ---------------------------------------------------------------------------------------
// The dumps other than disassembly

#define PF(x, y)                          \
  if (flags & (x)) {                      \
    std::printf("%s%s", comma, y);        \
    comma = ", ";                         \
  }

void dump_mox_header(mox *abfd) {
  std::printf("architecture: %s, ",
              mox_printable_arch_mach(mox_get_arch(abfd), mox_get_mach(abfd)));
  std::printf("flags 0x%08x:\n", unsigned(abfd->flags));
  // PF uses the locals flags and comma by name, so a function that uses the macro has to declare
  // both. comma starts empty and becomes ", " after the first name printed, which puts separators
  // between names and not before the first.
  const char *comma = "";
  uint32_t flags = abfd->flags;
  PF(HAS_RELOC, "HAS_RELOC");
  PF(EXEC_P, "EXEC_P");
  PF(HAS_LINENO, "HAS_LINENO");
  PF(HAS_DEBUG, "HAS_DEBUG");
  PF(HAS_SYMS, "HAS_SYMS");
  PF(HAS_LOCALS, "HAS_LOCALS");
  PF(DYNAMIC, "DYNAMIC");
  PF(WP_TEXT, "WP_TEXT");
  PF(D_PAGED, "D_PAGED");
  PF(MOX_IS_RELAXABLE, "MOX_IS_RELAXABLE");
  std::printf("\nstart address 0x");
  std::printf("%08lx", static_cast<unsigned long>(abfd->start_address));
  std::printf("\n");
}

void dump_section_header(mox_section *section) {
  std::printf("%3d %-13s %08lx  ", section->index, section->name,
              static_cast<unsigned long>(section->raw_size));
  std::printf("%08lx", static_cast<unsigned long>(section->vma));
  std::printf("  ");
  std::printf("%08lx", static_cast<unsigned long>(section->lma));
  std::printf("  %08lx  2**%u", static_cast<unsigned long>(section->filepos),
              section->alignment_power);
  // The flag names go on a second line, indented to stand under the Size column, unless --wide
  // asks for one long line per section.
  if (!wide_output) std::printf("\n                ");
  std::printf("  ");

  const char *comma = "";
  uint32_t flags = section->flags;
  PF(SEC_HAS_CONTENTS, "CONTENTS");
  PF(SEC_ALLOC, "ALLOC");
  PF(SEC_CONSTRUCTOR, "CONSTRUCTOR");
  if (flags & SEC_CONSTRUCTOR) {
    const char *kind = nullptr;
    // SEC_CONSTRUCTOR_BSS serves both as the mask for the kind bits and as one of the kinds. A
    // data constructor section thus shows "CONSTRUCTOR, CONSTRUCTOR DATA", while one without a
    // listed kind shows the first word alone.
    switch (flags & SEC_CONSTRUCTOR_BSS) {
      case SEC_CONSTRUCTOR_TEXT: kind = "CONSTRUCTOR TEXT"; break;
      case SEC_CONSTRUCTOR_DATA: kind = "CONSTRUCTOR DATA"; break;
      case SEC_CONSTRUCTOR_BSS: kind = "CONSTRUCTOR BSS"; break;
      default: break;
    }
    if (kind) {
      std::printf("%s%s", comma, kind);
      comma = ", ";
    }
  }
  PF(SEC_LOAD, "LOAD");
  PF(SEC_RELOC, "RELOC");
  PF(SEC_READONLY, "READONLY");
  PF(SEC_CODE, "CODE");
  PF(SEC_DATA, "DATA");
  PF(SEC_ROM, "ROM");
  PF(SEC_DEBUGGING, "DEBUGGING");
  PF(SEC_NEVER_LOAD, "NEVER_LOAD");
  PF(SEC_EXCLUDE, "EXCLUDE");
  PF(SEC_SORT_ENTRIES, "SORT_ENTRIES");
  if (flags & SEC_LINK_ONCE) {
    // The discard rule is the name for any duplicate setting that the switch does not list, so a
    // link-once section gets exactly one LINK_ONCE name.
    const char *ls = "LINK_ONCE_DISCARD";
    switch (flags & SEC_LINK_DUPLICATES) {
      case SEC_LINK_DUPLICATES_ONE_ONLY: ls = "LINK_ONCE_ONE_ONLY"; break;
      case SEC_LINK_DUPLICATES_SAME_SIZE: ls = "LINK_ONCE_SAME_SIZE"; break;
      case SEC_LINK_DUPLICATES_SAME_CONTENTS: ls = "LINK_ONCE_SAME_CONTENTS"; break;
      default: break;
    }
    std::printf("%s%s", comma, ls);
    comma = ", ";
  }
  std::printf("\n");
}

#undef PF

void dump_headers(mox *abfd) {
  std::printf("Sections:\n");
  std::printf("Idx Name          Size      VMA       LMA       File off  Algn\n");
  for (mox_section *s = abfd->sections; s; s = s->next) dump_section_header(s);
}

void dump_symbols(bool dynamic) {
  mox_symbol **table = dynamic ? dynsyms : syms;
  long count = dynamic ? dynsymcount : symcount;
  if (count == 0) return;
  std::printf(dynamic ? "DYNAMIC SYMBOL TABLE:\n" : "SYMBOL TABLE:\n");
  for (long i = 0; i < count; i++) {
    mox_symbol *sym = table[i];
    // Entries that are null or have no owning handle are passed over, because the owner supplies
    // both the leading character for demangling and the routine that prints the symbol.
    if (sym == nullptr || sym->the_mox == nullptr) continue;
    mox *cur = sym->the_mox;
    // The demangled text stands in the symbol's name for this one line.
    const char *saved = sym->name;
    char *alloc = nullptr;
    if (do_demangle && saved && saved[0] != '\0') sym->name = demangled_name(cur, saved, &alloc);
    mox_print_symbol(cur, stdout, sym, mox_print_symbol_all);
    // The original name goes back before alloc is freed. In the other order the symbol would be
    // left pointing at freed memory, and later dumps of this file use the same symbols.
    sym->name = saved;
    std::free(alloc);
    std::printf("\n");
  }
  std::printf("\n\n");
}

void lurvex_print_symname(mox *abfd, disassemble_context *info, mox_symbol *sym);

// One relocation listing: with SEC, -l headings come from the section's lines.
void dump_reloc_set(mox *abfd, mox_section *sec, mox_reloc_entry **relpp, long relcount) {
  // The address column is as wide as "%08lx" of an all-ones address.
  std::printf("OFFSET %*s TYPE %*s VALUE \n", 8 - 7, "", 12, "");

  // The last names are kept as own copies, so that comparing them with the next ones does not
  // depend on how long the library keeps the strings it hands out.
  char *last_filename = nullptr, *last_functionname = nullptr;
  unsigned last_line = 0;
  for (long i = 0; i < relcount; i++) {
    mox_reloc_entry *q = relpp[i];
    if (start_address != no_address && q->address < start_address) continue;
    if (stop_address != no_address && q->address > stop_address) continue;

    // Source headings need a section to look the address up in. dump_dynamic_relocs passes a null
    // section, so its listing has no headings even under -l.
    if (with_line_numbers && sec != nullptr) {
      const char *filename = nullptr, *functionname = nullptr;
      unsigned line = 0;
      if (mox_find_nearest_line(abfd, sec, syms, q->address, &filename, &functionname,
                                &line)) {
        if (functionname &&
            (last_functionname == nullptr || std::strcmp(functionname, last_functionname))) {
          std::printf("%s():\n", functionname);
          std::free(last_functionname);
          last_functionname = xstrdup(functionname);
        }
        if (line > 0 && (line != last_line ||
                         (filename && last_filename && std::strcmp(filename, last_filename)))) {
          std::printf("%s:%u\n", filename ? filename : "???", line);
          last_line = line;
          std::free(last_filename);
          last_filename = filename ? xstrdup(filename) : nullptr;
        }
      }
    }

    mox_symbol *sym = q->sym_ptr_ptr ? *q->sym_ptr_ptr : nullptr;
    const char *howto_name = q->howto && q->howto->name ? q->howto->name : "*unknown*";
    std::printf("%08lx", static_cast<unsigned long>(q->address));
    if (sym && sym->name && sym->name[0] != '\0') {
      std::printf(" %-16s  ", howto_name);
      lurvex_print_symname(abfd, nullptr, sym);
    } else {
      // A relocation against a nameless symbol, typically a section symbol, shows the section's
      // name in brackets, such as "[.text]". "*unknown*" stands in when there is neither a symbol
      // nor a section name.
      const char *section_name = sym && sym->section ? sym->section->name : nullptr;
      std::printf(" %-16s  [%s]", howto_name, section_name ? section_name : "*unknown*");
    }
    if (q->addend) {
      std::printf("+0x");
      std::printf("%08lx", static_cast<unsigned long>(q->addend));
    }
    std::printf("\n");
  }
  std::free(last_filename);
  std::free(last_functionname);
}

void dump_relocs(mox *abfd) {
  for (mox_section *a = abfd->sections; a; a = a->next) {
    // The absolute, undefined and common sections are pseudo-sections for classifying symbols and
    // hold no relocation records of their own.
    if (mox_is_abs_section(a) || mox_is_und_section(a) || mox_is_com_section(a)) continue;
    if (only) {
      if (std::strcmp(only, a->name) != 0) continue;
    } else if (!(a->flags & SEC_RELOC)) {
      continue;
    }
    long relsize = mox_get_reloc_upper_bound(abfd, a);
    if (relsize < 0) mox_fatal(abfd->filename);
    std::printf("RELOCATION RECORDS FOR [%s]:", a->name);
    if (relsize == 0) {
      std::printf(" (none)\n\n");
      continue;
    }
    auto **relpp = static_cast<mox_reloc_entry **>(xmalloc(size_t(relsize)));
    // The records refer to symbols through the table passed here, so syms has to be loaded first
    // and must outlive relpp. display_mox loads it whenever relocations are asked for.
    long relcount = mox_canonicalize_reloc(abfd, a, relpp, syms);
    if (relcount < 0) mox_fatal(abfd->filename);
    if (relcount == 0) {
      std::printf(" (none)\n\n");
    } else {
      std::printf("\n");
      dump_reloc_set(abfd, a, relpp, relcount);
      std::printf("\n\n");
    }
    std::free(relpp);
  }
}

void dump_dynamic_relocs(mox *abfd) {
  long relsize = mox_get_dynamic_reloc_upper_bound(abfd);
  if (relsize < 0) mox_fatal(abfd->filename);
  std::printf("DYNAMIC RELOCATION RECORDS");
  if (relsize == 0) {
    std::printf(" (none)\n\n");
    return;
  }
  auto **relpp = static_cast<mox_reloc_entry **>(xmalloc(size_t(relsize)));
  // Dynamic relocations belong to the file as a whole and refer to the dynamic symbols.
  // display_mox therefore loads dynsyms for this option even when the dynamic symbol table itself
  // is not to be printed.
  long relcount = mox_canonicalize_dynamic_reloc(abfd, relpp, dynsyms);
  if (relcount < 0) mox_fatal(abfd->filename);
  if (relcount == 0) {
    std::printf(" (none)\n\n");
  } else {
    std::printf("\n");
    dump_reloc_set(abfd, nullptr, relpp, relcount);
    std::printf("\n\n");
  }
  std::free(relpp);
}

// The test against 128 comes first, so bytes with the high bit set show as '.' in every locale,
// whatever isprint would say about them.
inline bool printable(uint8_t c) { return c < 128 && std::isprint(c); }

void dump_data(mox *abfd) {
  constexpr uint64_t onaline = 16;
  for (mox_section *section = abfd->sections; section; section = section->next) {
    if (!(section->flags & SEC_HAS_CONTENTS)) continue;
    if (only && std::strcmp(only, section->name) != 0) continue;
    std::printf("Contents of section %s:\n", section->name);
    mox_size_type size = section->raw_size;
    if (size == 0) continue;
    uint8_t *data = read_section_contents(abfd, section, size);
    if (data == nullptr) {
      // A section that cannot be read is reported and the loop goes on, so one damaged section
      // does not hide the contents of those after it.
      mox_nonfatal(abfd->filename);
      continue;
    }
    uint64_t start_offset, stop_offset;
    window_offsets(section, size, &start_offset, &stop_offset);
    // Lines step by 16 bytes from the window's start. A 20-byte window gives one full line and one
    // with 4 bytes; on the second, blanks fill the other 12 places in both the hex and the text
    // part, so the text column stays aligned.
    for (uint64_t addr_offset = start_offset; addr_offset < stop_offset;
         addr_offset += onaline) {
      std::printf(" %04lx ", static_cast<unsigned long>(mox_vma(addr_offset + section->vma)));
      for (uint64_t j = addr_offset; j < addr_offset + onaline; j++) {
        if (j < stop_offset)
          std::printf("%02x", unsigned(data[j]));
        else
          std::printf("  ");
        // Groups follow the offset within the section, not the column. A window that starts at
        // offset 2 has a first group of two bytes, and the later groups fall on multiples of four
        // again.
        if ((j & 3) == 3) std::printf(" ");
      }
      std::printf(" ");
      for (uint64_t j = addr_offset; j < addr_offset + onaline; j++) {
        if (j >= stop_offset)
          std::printf(" ");
        else
          std::printf("%c", printable(data[j]) ? data[j] : '.');
      }
      std::putchar('\n');
    }
    std::free(data);
  }
}

// ---------------------------------------------------------------------------------------
// Symbols for disassembly

std::vector<mox_symbol *> sorted_syms;
// Kept equal to the size of sorted_syms. Zero tells the address printers that there is nothing to
// search, and they then print bare numbers.
long sorted_symcount;

// Lookup aids over sorted_syms, built with it: for each index the first and last index
// of its run of equal addresses, and the first index of its run of equal address and
// section; for each section the indices of its symbols in order.
std::vector<long> addr_run_first, addr_run_last, sec_run_first;
std::unordered_map<const mox_section *, std::vector<long>> section_syms;

// What passes this filter has a non-empty name and a section. compare_symbols, symbol_address and
// the section index use both without further checks, so loosening the filter means adding checks
// there. Undefined and common symbols are left out because they have no place in the file's
// sections.
bool useless_symbol(const mox_symbol *sym) {
  return sym == nullptr || sym->name == nullptr || sym->name[0] == '\0' ||
         (sym->flags & BSF_DEBUGGING) || sym->section == nullptr ||
         mox_is_und_section(sym->section) || mox_is_com_section(sym->section);
}

bool is_file_symbol(const mox_symbol *sym, size_t len) {
  const char *n = sym->name;
  // Object and archive names such as "crt0.o" often stand as symbols at the start of a file's
  // code. They rank behind ordinary names, so a function at the same address gives the label. The
  // length test keeps the two character reads inside the name.
  return (sym->flags & BSF_FILE) ||
         (len >= 2 && n[len - 2] == '.' && (n[len - 1] == 'o' || n[len - 1] == 'a'));
}

// The order in which symbols of one address name it: the first of several wins.
int compare_symbols(const mox_symbol *a, const mox_symbol *b) {
  mox_vma av = symbol_address(a), bv = symbol_address(b);
  if (av != bv) return av < bv ? -1 : 1;
  // Keeping the symbols of one address together by section makes the runs recorded in
  // sec_run_first contiguous. std::less is used because a plain < between unrelated pointers has
  // no guaranteed order.
  if (a->section != b->section)
    return std::less<const mox_section *>()(a->section, b->section) ? -1 : 1;

  const char *an = a->name, *bn = b->name;
  size_t anl = std::strlen(an), bnl = std::strlen(bn);

  // The compiler's marker symbols make poor labels.
  bool af = is_compiler_marker(an), bf = is_compiler_marker(bn);
  if (af != bf) return af ? 1 : -1;
  af = is_file_symbol(a, anl);
  bf = is_file_symbol(b, bnl);
  if (af != bf) return af ? 1 : -1;

  uint32_t aflags = a->flags, bflags = b->flags;
  if ((aflags & BSF_DEBUGGING) != (bflags & BSF_DEBUGGING))
    return (aflags & BSF_DEBUGGING) ? 1 : -1;
  if ((aflags & BSF_FUNCTION) != (bflags & BSF_FUNCTION))
    return (aflags & BSF_FUNCTION) ? -1 : 1;
  // Together with the tests above, a global function comes before a global non-function, and that
  // before a local one. For a global function "main" and a local ".text" at one address, "main" is
  // the label.
  if ((aflags & BSF_LOCAL) != (bflags & BSF_LOCAL)) return (aflags & BSF_LOCAL) ? 1 : -1;
  if ((aflags & BSF_GLOBAL) != (bflags & BSF_GLOBAL)) return (aflags & BSF_GLOBAL) ? -1 : 1;

  // Names beginning with '.' are usually internal.
  if ((an[0] == '.') != (bn[0] == '.')) return an[0] == '.' ? 1 : -1;
  // The name decides last, so the order does not depend on the symbol table's order unless two
  // symbols agree in everything compared here. stable_sort then keeps those in table order.
  return std::strcmp(an, bn);
}

// Reads syms and symcount, so it has to run after the symbol table is loaded. With a null table
// symcount is 0 and the result is an empty index, which the lookups below accept.
void build_sorted_syms() {
  sorted_syms.clear();
  for (long i = 0; i < symcount; i++)
    if (!useless_symbol(syms[i])) sorted_syms.push_back(syms[i]);
  std::stable_sort(sorted_syms.begin(), sorted_syms.end(),
                   [](const mox_symbol *a, const mox_symbol *b) {
                     return compare_symbols(a, b) < 0;
                   });
  sorted_symcount = long(sorted_syms.size());

  long n = sorted_symcount;
  addr_run_first.assign(size_t(n), 0);
  addr_run_last.assign(size_t(n), 0);
  sec_run_first.assign(size_t(n), 0);
  section_syms.clear();
  // The first index of a run is handed on from the entry before. For addresses 10, 10, 20
  // addr_run_first becomes 0, 0, 2. sec_run_first starts anew when the section changes too.
  for (long i = 0; i < n; i++) {
    const mox_symbol *s = sorted_syms[size_t(i)];
    bool same_addr = i > 0 && symbol_address(sorted_syms[size_t(i - 1)]) == symbol_address(s);
    addr_run_first[size_t(i)] = same_addr ? addr_run_first[size_t(i - 1)] : i;
    sec_run_first[size_t(i)] =
        same_addr && sorted_syms[size_t(i - 1)]->section == s->section ? sec_run_first[size_t(i - 1)]
                                                                      : i;
    // Indices are appended in rising order, so each section's list is sorted by index and
    // therefore by address. The binary searches in find_symbol_for_address and next_symbol_after
    // depend on that.
    section_syms[s->section].push_back(i);
  }
  // The last index of a run is known only from the entry after it, hence a second pass from the
  // end. For addresses 10, 10, 20 addr_run_last becomes 1, 1, 2.
  for (long i = n - 1; i >= 0; i--) {
    bool same_addr = i + 1 < n && symbol_address(sorted_syms[size_t(i + 1)]) ==
                                      symbol_address(sorted_syms[size_t(i)]);
    addr_run_last[size_t(i)] = same_addr ? addr_run_last[size_t(i + 1)] : i;
  }
}

// The index holds pointers into the current file's symbols and sections, so disassemble_data drops
// it on both of its ways out, before display_mox frees syms and the handle is closed.
void free_sorted_syms() {
  sorted_syms.clear();
  sorted_syms.shrink_to_fit();
  sorted_symcount = 0;
  addr_run_first.clear();
  addr_run_last.clear();
  sec_run_first.clear();
  section_syms.clear();
}

const std::vector<long> *symbols_of(const mox_section *sec) {
  auto it = section_syms.find(sec);
  return it == section_syms.end() ? nullptr : &it->second;
}

// The best symbol for an address, or null; its index in place when asked.
mox_symbol *find_symbol_for_address(mox *abfd, mox_section *sec, mox_vma vma,
                                    bool require_sec, long *place) {
  if (sorted_symcount < 1) return nullptr;

  // Finds the last symbol at or below the address. With symbols at 0x10, 0x20 and 0x30 and address
  // 0x25, min moves to 1, max to 2, and index 1 is taken. An address below the lowest symbol
  // leaves min at 0, so the result may lie above the address and callers have to compare.
  long min = 0, max = sorted_symcount;
  while (min + 1 < max) {
    long thisplace = (max + min) / 2;
    mox_vma v = symbol_address(sorted_syms[size_t(thisplace)]);
    if (v > vma) {
      max = thisplace;
    } else if (v < vma) {
      min = thisplace;
    } else {
      min = thisplace;
      break;
    }
  }
  // The first of several symbols at one address wins.
  long thisplace = addr_run_first[size_t(min)];

  // In a relocatable file every section starts at 0, so a symbol of another section
  // at the right address is no answer for an address inside this one.
  auto wrong_section = [&](long i) {
    // A symbol of another section is accepted when REQUIRE_SEC is false and either the file has no
    // relocations or the address lies outside SEC. In a linked file a branch target may thus be
    // named after a symbol in another section.
    return sorted_syms[size_t(i)]->section != sec &&
           (require_sec || ((abfd->flags & HAS_RELOC) && vma >= sec->vma &&
                            uint64_t(vma) < uint64_t(sec->vma) + mox_section_size(sec)));
  };
  if (wrong_section(thisplace)) {
    const std::vector<long> *own = symbols_of(sec);
    long found = -1;
    if (own && !own->empty()) {
      // Walking down from the last symbol at this address: the highest symbol of the
      // section at or below it, taken at the first of its run of equals.
      long top = addr_run_last[size_t(thisplace)];
      // own holds indices into sorted_syms, so searching it for TOP gives the section's nearest
      // symbol below without stepping over the other sections' symbols one at a time.
      auto it = std::upper_bound(own->begin(), own->end(), top);
      if (it != own->begin()) {
        // Several symbols of the section may share that address. Going back to the first of the
        // run picks the one compare_symbols ranks best, the same choice a direct hit would make.
        found = sec_run_first[size_t(*(it - 1))];
      } else {
        // Else walking up: the section's first symbol from here on.
        auto up = std::lower_bound(own->begin(), own->end(), thisplace);
        if (up != own->end()) found = *up;
      }
    }
    if (found >= 0) thisplace = found;
    // Still true when the section has no symbols of its own, since thisplace was then left alone.
    // The caller gets null and falls back on the section's name.
    if (wrong_section(thisplace)) return nullptr;
  }
  // Written only when a symbol is found, so the caller has to give it a starting value.
  if (place) *place = thisplace;
  return sorted_syms[size_t(thisplace)];
}

// The first symbol after PLACE of the section whose address is above the symbol at PLACE.
mox_symbol *next_symbol_after(const mox_section *sec, long place, long *next_place) {
  const std::vector<long> *own = symbols_of(sec);
  if (own == nullptr) return nullptr;
  mox_vma v = symbol_address(sorted_syms[size_t(place)]);
  // The search is by address, not by index, so aliases at the address of PLACE are stepped over.
  // The next stretch of disassembly therefore begins strictly higher, which is what makes the loop
  // in disassemble_data advance.
  auto it = std::upper_bound(own->begin(), own->end(), v, [](mox_vma a, long i) {
    return a < symbol_address(sorted_syms[size_t(i)]);
  });
  if (it == own->end()) return nullptr;
  *next_place = *it;
  return sorted_syms[size_t(*it)];
}

// ---------------------------------------------------------------------------------------
// Address printing, shared by the printers' callbacks and the headings

struct lurvex_disasm_state {
  mox *handle;
  // Set for each section before its disassembly starts. Addresses printed by the callbacks are
  // looked up relative to this section first.
  mox_section *section;
  // True while the address column of a --prefix-addresses line is printed, so the line is named
  // after a symbol of its own section. It is false while the instruction is decoded, so operands
  // may name symbols elsewhere.
  bool require_section;
};

// Declared apart from the definition because GCC does not take the attribute after the parameter
// list of a function definition. It makes the compiler check the arguments of direct calls against
// the format.
int lurvex_fprintf(void *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int lurvex_fprintf(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vfprintf(static_cast<FILE *>(stream), format, args);
  va_end(args);
  return n;
}

// The line buffer of one instruction. It grows with what the printer writes: symbol names
// come from the input and have no length limit.
int lurvex_sprintf(void *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int lurvex_sprintf(void *stream, const char *format, ...) {
  std::string *buf = static_cast<std::string *>(stream);
  va_list args, again;
  va_start(args, format);
  // The printers mostly write plain text, "%s" and "$%s"; those skip the formatter,
  // which was most of the time of a disassembly.
  if (std::strchr(format, '%') == nullptr) {
    // The short paths below return early, so each has to end the argument list itself before it
    // leaves. The copy in again is made after them and needs no cleanup here.
    va_end(args);
    size_t len = std::strlen(format);
    buf->append(format, len);
    return int(len);
  }
  if ((format[0] == '%' && format[1] == 's' && format[2] == '\0') ||
      (format[0] == '$' && format[1] == '%' && format[2] == 's' && format[3] == '\0')) {
    const char *arg = va_arg(args, const char *);
    va_end(args);
    if (arg == nullptr) arg = "(null)";  // as the C library prints it
    size_t len = std::strlen(arg);
    if (format[0] == '$') buf->push_back('$');
    buf->append(arg, len);
    return int(len) + (format[0] == '$');
  }
  if (format[0] == '%' && format[1] == 'c' && format[2] == '\0') {
    char c = char(va_arg(args, int));
    va_end(args);
    buf->push_back(c);
    return 1;
  }
  if (format[0] == '%' && format[1] == 'd' && format[2] == '\0') {
    int v = va_arg(args, int);
    va_end(args);
    // Twelve places hold a sign and the ten digits of the largest 32-bit value.
    char digits[12];
    int n = 0;
    // Negating as unsigned also works for the smallest int, whose negation does not fit in an int.
    // For -42, u is 42, the loop stores '2', '4', then the sign, and the copy from the end gives
    // "-42".
    unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
    do {
      digits[n++] = char('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) digits[n++] = '-';
    for (int i = n - 1; i >= 0; --i) buf->push_back(digits[i]);
    return n;
  }
  // Formatting uses up an argument list, so the copy has to be made before the first pass in case
  // a second one is needed.
  va_copy(again, args);
  // One pass into a small buffer; only a longer result is formatted again.
  char small[128];
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // A result of exactly 128 characters does not fit, because vsnprintf needs a place for its NUL;
  // it takes the branch below. An error, n below 0, appends nothing.
  if (n > 0 && size_t(n) < sizeof small) {
    buf->append(small, size_t(n));
  } else if (n > 0) {
    size_t old = buf->size();
    // One extra place is made for the NUL that vsnprintf writes and cut off again afterwards, so
    // that the string holds text alone and later appends join on directly.
    buf->resize(old + size_t(n) + 1);
    std::vsnprintf(buf->data() + old, size_t(n) + 1, format, again);
    buf->resize(old + size_t(n));
  }
  va_end(again);
  return n;
}

// Without a context the name goes to standard output.
void lurvex_print_symname(mox *abfd, disassemble_context *info, mox_symbol *sym) {
  char *alloc;
  const char *name = demangled_name(abfd, sym->name, &alloc);
  if (info)
    info->output(info->stream, "%s", name);
  else
    std::printf("%s", name);
  // name may point into alloc, so it is freed after the output.
  std::free(alloc);
}

// What "%08lx" makes of the value, without printf: addresses are printed for every line.
void format_hex08(char *buf, unsigned long v) {
  static constexpr char digits[] = "0123456789abcdef";
  char tmp[2 * sizeof v];
  int n = 0;
  // Digits are produced lowest first and copied out backwards. For 0x1f4, tmp holds "4f1", five
  // zeros are put in front and the result is "000001f4". Testing at the end of the loop gives 0
  // its one digit. Wider values keep all their digits, so the buffer needs 17 places for 64 bits.
  do {
    tmp[n++] = digits[v & 15];
    v >>= 4;
  } while (v != 0);
  int pad = n < 8 ? 8 - n : 0;
  for (int i = 0; i < pad; i++) *buf++ = '0';
  while (n > 0) *buf++ = tmp[--n];
  *buf = '\0';
}

void lurvex_print_value(mox_vma vma, disassemble_context *info, bool skip_zeroes) {
  char buf[30];
  format_hex08(buf, static_cast<unsigned long>(vma));
  const char *p = buf;
  if (skip_zeroes) {
    while (*p == '0') p++;
    // For a value of zero the loop has run through the whole string to its NUL; one step back
    // leaves a single "0". Other values simply lose their leading zeros, so "00000400" shows as
    // "400".
    if (*p == '\0') p--;
  }
  info->output(info->stream, "%s", p);
}

void print_distance(mox_vma vma, mox_vma base, disassemble_context *info) {
  // Addresses are unsigned, so the smaller is subtracted from the larger and the sign printed
  // separately. 0x1010 against 0x1000 gives "+0x10"; equal addresses print nothing, which leaves a
  // bare "<main>".
  if (vma < base) {
    info->output(info->stream, "-0x");
    lurvex_print_value(base - vma, info, true);
  } else if (vma > base) {
    info->output(info->stream, "+0x");
    lurvex_print_value(vma - base, info, true);
  }
}

void lurvex_print_addr_with_sym(mox *abfd, mox_section *sec, mox_symbol *sym, mox_vma vma,
                                disassemble_context *info, bool skip_zeroes) {
  lurvex_print_value(vma, info, skip_zeroes);
  // Without a symbol the distance is counted from the section's start, giving for example
  // "00001010 <.text+0x10>".
  if (sym == nullptr) {
    info->output(info->stream, " <");
    info->output(info->stream, "%s", sec->name);
    print_distance(vma, sec->vma, info);
  } else {
    info->output(info->stream, " <");
    lurvex_print_symname(abfd, info, sym);
    print_distance(vma, symbol_address(sym), info);
  }
  info->output(info->stream, ">");
}

void lurvex_print_addr(mox_vma vma, disassemble_context *info, bool skip_zeroes) {
  if (sorted_symcount < 1) {
    info->output(info->stream, "0x");
    lurvex_print_value(vma, info, skip_zeroes);
    return;
  }
  auto *aux = static_cast<lurvex_disasm_state *>(info->caller_data);
  mox_symbol *sym =
      find_symbol_for_address(aux->handle, aux->section, vma, aux->require_section, nullptr);
  lurvex_print_addr_with_sym(aux->handle, aux->section, sym, vma, info, skip_zeroes);
}

void lurvex_print_address(mox_vma vma, disassemble_context *info) {
  // With --prefix-addresses addresses are printed at full width, which keeps the column even;
  // otherwise leading zeros are dropped. The printers reach this through info->print_address for
  // operands too.
  lurvex_print_addr(vma, info, !prefix_addresses);
}

int lurvex_symbol_at_address(mox_vma vma, disassemble_context *info) {
  if (sorted_symcount < 1) return 0;
  auto *aux = static_cast<lurvex_disasm_state *>(info->caller_data);
  mox_symbol *sym =
      find_symbol_for_address(aux->handle, aux->section, vma, aux->require_section, nullptr);
  // The lookup returns the nearest symbol, not necessarily one at this address, so the addresses
  // are compared before the answer is yes.
  return sym != nullptr && symbol_address(sym) == vma;
}

// ---------------------------------------------------------------------------------------
// Source lines (-l, -S)

// Reading restarts this many lines before the wanted one when a file is (re)entered.
constexpr unsigned show_preceding_context_lines = 5;

// A source file already shown in this disassembly. The list runs from the most recently used file,
// and an entry outlives its open stream so that the reading position can be found again.
struct print_file_entry {
  print_file_entry *next;
  char *filename;
  unsigned line;        // lines read so far
  FILE *stream;         // only the head of the list keeps its file open
};

print_file_entry *print_files;
char *prev_functionname;
// Together with prev_functionname this remembers the last heading, so that consecutive
// instructions of one line do not repeat it. -1 matches no line number, so the first known line
// gets a heading.
long prev_line = -1;

// Run at the start of each file's disassembly. Otherwise a source file shared by two archive
// members would go on from where the first member left it, and the second would miss lines and
// headings.
void reset_source_state() {
  while (print_files) {
    print_file_entry *p = print_files;
    print_files = p->next;
    if (p->stream) std::fclose(p->stream);
    std::free(p->filename);
    std::free(p);
  }
  std::free(prev_functionname);
  prev_functionname = nullptr;
  prev_line = -1;
}

// Reads on until LINE lines have been read, printing them if SHOW. It goes forward only: when LINE
// is not beyond p->line nothing is read or shown. At the end of the file the stream becomes null,
// which callers test before they use it again.
void skip_to_line(print_file_entry *p, unsigned line, bool show) {
  while (p->line < line) {
    char buf[100];
    if (std::fgets(buf, sizeof buf, p->stream) == nullptr) {
      std::fclose(p->stream);
      p->stream = nullptr;
      break;
    }
    if (show) std::printf("%s", buf);
    // A line longer than the buffer arrives in pieces, and the one that brings the newline counts.
    // The pieces print one after another, so the line comes out whole.
    if (std::strchr(buf, '\n') != nullptr) p->line++;
  }
}

unsigned context_start(unsigned line) {
  return line > show_preceding_context_lines ? line - show_preceding_context_lines : 1;
}

bool ends_in_dot_h(const char *name) {
  size_t len = std::strlen(name);
  return len >= 2 && std::strcmp(name + len - 2, ".h") == 0;
}

void show_source(const char *filename, unsigned line) {
  print_file_entry *p = print_files;
  for (; p; p = p->next)
    if (std::strcmp(p->filename, filename) == 0) break;

  if (p == nullptr) {
    FILE *f = std::fopen(filename, "r");
    // A source file that cannot be opened is passed over quietly and gets no entry, so the
    // disassembly goes on without source text and the next line of that file tries again.
    if (f == nullptr) return;
    p = static_cast<print_file_entry *>(xmalloc(sizeof *p));
    p->filename = xstrdup(filename);
    p->line = 0;
    p->stream = f;
    // The previous head gives up its stream before the new entry takes its place. This keeps one
    // source file open at a time, however many files the code came from.
    if (print_files && print_files->stream) {
      std::fclose(print_files->stream);
      print_files->stream = nullptr;
    }
    p->next = print_files;
    print_files = p;
    skip_to_line(p, context_start(line), false);
    if (p->stream) skip_to_line(p, line, true);
    return;
  }

  if (p != print_files) {
    // Entering a header again usually means inline code: show it with context. Any other
    // file goes on from where it was left.
    unsigned l = ends_in_dot_h(p->filename) ? context_start(line) : p->line;
    if (p->stream == nullptr) {
      p->stream = std::fopen(p->filename, "r");
      // A reopened file starts from its beginning, so the count starts from 0 too. l was taken
      // from p->line before this, and the silent skip below then brings the stream back to that
      // place.
      p->line = 0;
    }
    if (p->stream) skip_to_line(p, l, false);
    if (print_files->stream) {
      std::fclose(print_files->stream);
      print_files->stream = nullptr;
    }
  }
  if (p->stream) {
    skip_to_line(p, line, true);
    // Unlinks the entry and puts it at the head, which restores the rule that the head owns the
    // open stream. If the file could not be reopened, the list keeps its order.
    if (p != print_files) {
      print_file_entry **link = &print_files;
      while (*link != p) link = &(*link)->next;
      *link = p->next;
      p->next = print_files;
      print_files = p;
    }
  }
}

// OFF is an offset within the section, not an address. Called before the address column is
// printed, so headings and source lines stand above their instruction.
void show_line(mox *abfd, mox_section *section, mox_vma off) {
  if (!with_line_numbers && !with_source_code) return;
  const char *filename = nullptr, *functionname = nullptr;
  unsigned line = 0;
  if (!mox_find_nearest_line(abfd, section, syms, off, &filename, &functionname, &line))
    return;
  if (filename && *filename == '\0') filename = nullptr;
  if (functionname && *functionname == '\0') functionname = nullptr;

  // Worked out before prev_functionname is replaced below, because both the heading and the update
  // depend on the old name.
  bool new_function = functionname && (prev_functionname == nullptr ||
                                       std::strcmp(functionname, prev_functionname) != 0);
  if (with_line_numbers) {
    if (new_function) std::printf("%s():\n", functionname);
    if (line > 0 && long(line) != prev_line)
      std::printf("%s:%u\n", filename ? filename : "???", line);
  }
  if (with_source_code && filename && line > 0) show_source(filename, line);

  if (new_function) {
    std::free(prev_functionname);
    prev_functionname = xstrdup(functionname);
  }
  // An instruction without a known line leaves prev_line alone, so code that returns to the same
  // line after it does not get a second heading.
  if (line > 0) prev_line = long(line);
}

// ---------------------------------------------------------------------------------------
// The disassembly loop

// The address column: the section's common leading characters dropped, leading zeros
// shown as blanks, a zero address keeping one '0'.
void print_trimmed_address(mox_vma vma, int skip_addr_chars) {
  char buf[30];
  format_hex08(buf, static_cast<unsigned long>(vma));
  // With skip_addr_chars at 4, "00000040" prints as "  40:". The blanks take the place of zeros,
  // so the column keeps its width through the section.
  char *s = buf + skip_addr_chars;
  while (*s == '0') *s++ = ' ';
  // An all-zero address has been blanked to its end, so the last place gets its '0' back.
  if (*s == '\0') *--s = '0';
  std::fputs(buf + skip_addr_chars, stdout);
  std::fputs(":\t", stdout);
}

// One group of raw bytes; bytes of the group past END are shown as blanks.
// The byte at `j` of a section's data; null data is a section without contents (zeros).
inline unsigned data_byte(const uint8_t *data, uint64_t j) { return data ? data[j] : 0; }

// The reader for a section without contents: zeros within the section's range.
int zero_read_memory(mox_vma address, uint8_t *destination, unsigned length,
                     disassemble_context *info) {
  uint64_t size = info->read_buffer_length > 0 ? uint64_t(info->read_buffer_length) : 0;
  // Tested before the subtraction, which would otherwise wrap and turn an address below the
  // section into a huge offset. The EIO result is how the printer learns that its read failed.
  if (address < info->read_buffer_vma) return EIO;
  uint64_t offset = uint64_t(address) - info->read_buffer_vma;
  if (offset + length > size) return EIO;
  if (length) std::memset(destination, 0, length);
  return 0;
}

// Two hex digits or two blanks per byte, gathered and written at once without printf:
// this runs for every byte shown.
struct raw_out {
  char text[64];
  size_t used = 0;
};

void put_raw_byte(raw_out *out, const uint8_t *data, uint64_t at, uint64_t end) {
  static constexpr char digits[] = "0123456789abcdef";
  // Written out and emptied when the next two characters would not fit, so a group may be longer
  // than the buffer.
  if (out->used + 2 > sizeof out->text) {
    std::fwrite(out->text, 1, out->used, stdout);
    out->used = 0;
  }
  // END is the end of the bytes that exist. Blanks keep the width of a byte, so what follows the
  // raw bytes stays in its column.
  if (at < end) {
    unsigned b = unsigned(data_byte(data, at)) & 0xff;
    out->text[out->used++] = digits[b >> 4];
    out->text[out->used++] = digits[b & 15];
  } else {
    out->text[out->used++] = ' ';
    out->text[out->used++] = ' ';
  }
}

void print_raw_group(const uint8_t *data, uint64_t j, int bpc, uint64_t end,
                     mox_endian order) {
  raw_out out;
  // A little-endian group is printed from its highest byte, so that it reads as the number the
  // processor sees. The bytes 21 20 04 00 come out as "00042021". Groups of one byte have no inner
  // order and take the other branch.
  if (bpc > 1 && order == MOX_ENDIAN_LITTLE) {
    for (int k = bpc - 1; k >= 0; k--) put_raw_byte(&out, data, j + k, end);
  } else {
    for (int k = 0; k < bpc; k++) put_raw_byte(&out, data, j + k, end);
  }
  if (out.used == sizeof out.text) {
    std::fwrite(out.text, 1, out.used, stdout);
    out.used = 0;
  }
  out.text[out.used++] = ' ';
  std::fwrite(out.text, 1, out.used, stdout);
}

// A position in one section's relocations, sorted by address. It is shared by the stretches of
// that section and moves forward only, so a relocation is not printed twice and none is searched
// for from the start.
struct reloc_cursor {
  mox_reloc_entry **at, **end;
};

void print_inline_relocs(disassemble_context *info, mox_section *section, reloc_cursor *rc,
                         uint64_t line_start, uint64_t line_end, bool *need_nl) {
  auto *aux = static_cast<lurvex_disasm_state *>(info->caller_data);
  // Relocations below the line (below --start-address, or behind a stretch that began
  // earlier) are stepped over, so they do not hold back the ones after them.
  while (rc->at < rc->end && (*rc->at)->address < line_start) rc->at++;
  while (rc->at < rc->end && (*rc->at)->address < line_end) {
    mox_reloc_entry *q = *rc->at;
    // Under --wide the instruction's line is still open, so the first relocation carries on behind
    // it after a tab. Its own newline then closes the line, which is why need_nl is cleared below.
    if (wide_output)
      std::printf("\t");
    else
      std::printf("\t\t\t");
    // Relocation addresses are offsets within the section here; the vma is added for display, to
    // match the address column.
    lurvex_print_value(section->vma + q->address, info, true);
    std::printf(": %s\t", q->howto && q->howto->name ? q->howto->name : "*unknown*");
    mox_symbol *sym = q->sym_ptr_ptr ? *q->sym_ptr_ptr : nullptr;
    if (sym && sym->name && sym->name[0] != '\0') {
      lurvex_print_symname(aux->handle, nullptr, sym);
    } else {
      const char *sec_name = sym && sym->section ? sym->section->name : nullptr;
      std::printf("%s", sec_name ? sec_name : "*unknown*");
    }
    if (q->addend) {
      std::printf("+0x");
      lurvex_print_value(q->addend, info, true);
    }
    std::printf("\n");
    *need_nl = false;
    rc->at++;
  }
}

// Prints the bytes [start, stop) as instructions or as a hex dump. Offsets count from the
// section's start. The loop per line is: fold zeros, or print the address, decode into a buffer,
// print raw bytes, then the buffered text; relocations follow.
void disassemble_bytes(disassemble_context *info, disassembler_fn disassemble_fn, bool insns,
                       const uint8_t *data, uint64_t start, uint64_t stop, reloc_cursor *rc) {
  auto *aux = static_cast<lurvex_disasm_state *>(info->caller_data);
  mox_section *section = aux->section;
  int bytes_per_line = insns ? 4 : 16;
  bool with_relocs = dump_reloc_info && (section->flags & SEC_RELOC) && rc->at < rc->end;
  // The two layouts have opposite defaults: the normal one shows raw bytes unless told not to, and
  // the one with prefixed addresses shows them when asked.
  bool show_raw = prefix_addresses ? show_raw_insn > 0 : show_raw_insn >= 0;

  // Drop the leading characters that every address of the section shares, in fours.
  int skip_addr_chars = 0;
  if (!prefix_addresses) {
    char buf[30];
    // Not wrapped: a section that reaches the top of the address space keeps every digit.
    std::snprintf(buf, sizeof buf, "%08lx",
                  static_cast<unsigned long>(uint64_t(section->vma) + mox_section_size(section)));
    const char *s = buf;
    // Four zeros go when a fifth follows, so one leading column remains. A section ending at 0x234
    // formats as "00000234" and drops 4; one ending at 0x1234 drops none. The fifth test also
    // stops the loop at the string's end.
    while (s[0] == '0' && s[1] == '0' && s[2] == '0' && s[3] == '0' && s[4] == '0') {
      skip_addr_chars += 4;
      s += 4;
    }
  }

  std::string line;
  // At the start of a stretch nothing is known about an instruction before it, so a leading run of
  // zeros may be folded.
  info->insn_info_valid = 0;
  uint64_t zero_from = 0, zero_to = 0;  // the last zero-run scan: [zero_from, zero_to)
  bool zero_known = false;
  uint64_t addr_offset = start;
  while (addr_offset < stop) {
    bool need_nl = false;
    long bytes;

    // Runs of zeros are skipped unless the printer just announced a delay slot, which
    // the zero word fills (a nop).
    bool skip = false;
    uint64_t z = addr_offset;
    if (!disassemble_zeroes && (info->insn_info_valid == 0 || info->delay_slots == 0)) {
      // Reuses the last scan instead of counting the same zeros again. The upper end is included:
      // at zero_to the byte is known not to be zero, so the run there has length 0. Without this,
      // a long run met repeatedly would be rescanned each time.
      if (zero_known && addr_offset >= zero_from && addr_offset <= zero_to) {
        z = zero_to;
      } else {
        if (data == nullptr)
          z = stop;
        else
          while (z < stop && data[z] == 0) z++;
        zero_from = addr_offset;
        zero_to = z;
        zero_known = true;
      }
      // Folds 8 zero bytes or more, and also 1 or 2 that end the stretch, which are too few for an
      // instruction. A lone zero word is still shown. Of 10 zeros before code, 8 are skipped and
      // the other 2 stay with the word they begin.
      skip = z - addr_offset >= 8 || (z == stop && z - addr_offset < 3);
    }

    if (skip) {
      std::printf("\t...\n");
      // Before more code, skip whole words only, not the start of an instruction.
      if (z != stop) z = addr_offset + ((z - addr_offset) & ~uint64_t(3));
      bytes = long(z - addr_offset);
    } else {
      show_line(aux->handle, section, mox_vma(addr_offset));

      if (!prefix_addresses) {
        print_trimmed_address(mox_vma(section->vma + addr_offset), skip_addr_chars);
      } else {
        // Held for this one address and released before decoding, since operands may refer to
        // symbols of other sections.
        aux->require_section = true;
        lurvex_print_address(mox_vma(section->vma + addr_offset), info);
        aux->require_section = false;
        std::printf(" ");
      }

      line.clear();
      if (insns) {
        // The printer writes into line because its text stands behind the raw bytes, while their
        // number is not known until it has run. Afterwards output goes back to standard output for
        // the headings and relocations.
        info->output = lurvex_sprintf;
        info->stream = &line;
        // Cleared before each instruction, so that a nonzero value afterwards is this printer's
        // own choice of layout. Zero leaves the defaults: bytes_per_line as it stands and groups
        // of one byte.
        info->bytes_per_line = 0;
        info->bytes_per_group = 0;
        bytes = disassemble_fn(mox_vma(section->vma + addr_offset), info);
        info->output = lurvex_fprintf;
        info->stream = stdout;
        if (info->bytes_per_line != 0) bytes_per_line = info->bytes_per_line;
        if (bytes < 0) {
          // The printer's report of the failed read ends the line and the stretch.
          std::printf("%s", line.c_str());
          if (line.empty() || line.back() != '\n') std::printf("\n");
          break;
        }
      } else {
        // The hex dump takes 16 bytes a line, and fewer on the last: with 20 bytes left the lines
        // hold 16 and 4.
        bytes = bytes_per_line;
        if (addr_offset + uint64_t(bytes) > stop) bytes = long(stop - addr_offset);
        for (uint64_t j = addr_offset; j < addr_offset + uint64_t(bytes); j++)
          line.push_back(printable(uint8_t(data_byte(data, j))) ? char(data_byte(data, j)) : '.');
      }

      // What the printer took may run past the section; only bytes inside it exist.
      uint64_t have_end = std::min<uint64_t>(addr_offset + uint64_t(bytes),
                                             uint64_t(info->read_buffer_length));
      int bpc = info->bytes_per_group ? info->bytes_per_group : 1;
      long pb = 0;
      if (show_raw) {
        pb = bytes;
        // An 8-byte result on a 4-byte line shows its first 4 bytes here, and the loop after the
        // text puts the other 4 on a line of their own. With --wide or prefixed addresses they all
        // stay on this line.
        if (pb > bytes_per_line && !prefix_addresses && !wide_output) pb = bytes_per_line;
        for (uint64_t j = addr_offset; j < addr_offset + uint64_t(pb); j += uint64_t(bpc))
          print_raw_group(data, j, bpc, have_end, info->display_byte_order);
        // A last group cut short by the line's end is already as wide as a full one.
        for (long k = (pb + bpc - 1) / bpc * bpc; k < bytes_per_line; k += bpc) {
          for (int b = 0; b < bpc; b++) std::printf("  ");
          std::printf(" ");
        }
        if (insns)
          std::putchar('\t');
        else
          std::fputs("    ", stdout);
      }

      std::fputs(line.c_str(), stdout);

      if (show_raw) {
        // Continuation lines for the raw bytes that did not fit beside the text. Each has its own
        // address, so every byte shown can be located.
        while (pb < bytes) {
          uint64_t j = addr_offset + uint64_t(pb);
          std::printf("\n");
          print_trimmed_address(mox_vma(section->vma + j), skip_addr_chars);
          pb += bytes_per_line;
          if (pb > bytes) pb = bytes;
          for (; j < addr_offset + uint64_t(pb); j += uint64_t(bpc))
            print_raw_group(data, j, bpc, have_end, info->display_byte_order);
        }
      }

      if (!wide_output)
        std::putchar('\n');
      else
        need_nl = true;
    }

    // Without progress the loop would repeat the same offset for ever, so a length of 0 ends the
    // stretch.
    if (bytes <= 0) break;
    if (with_relocs)
      print_inline_relocs(info, section, rc, addr_offset, addr_offset + uint64_t(bytes),
                          &need_nl);
    if (need_nl) std::printf("\n");
    addr_offset += uint64_t(bytes);
  }
}

// Disassembles the chosen sections of one file. The printer callbacks find their symbols through
// the sorted index and through aux, so both have to be in place before a printer runs; the index
// is dropped again on return.
void disassemble_data(mox *abfd) {
  reset_source_state();
  build_sorted_syms();

  lurvex_disasm_state aux{abfd, nullptr, false};
  disassemble_context info{};
  info.output = lurvex_fprintf;
  info.stream = stdout;
  info.caller_data = &aux;
  info.read_memory = buffer_read_memory;
  info.memory_error = perror_memory;
  info.print_address = lurvex_print_address;
  info.symbol_at_address = lurvex_symbol_at_address;
  info.byte_order = MOX_ENDIAN_UNKNOWN;
  info.display_byte_order = MOX_ENDIAN_UNKNOWN;

  // -m replaces the architecture on the handle before disassembler() is asked for a printer and
  // before info.mach is read, since both take it from there. An unknown name ends the program, as
  // it would fail for the other files too.
  if (machine) {
    const mox_arch_info *arch = mox_scan_arch(machine);
    if (arch == nullptr) {
      std::fprintf(stderr, "%s: Can't use supplied machine %s\n", program_name, machine);
      xexit(1);
    }
    abfd->arch_info = arch;
  }

  if (endian != MOX_ENDIAN_UNKNOWN) {
    // The handle gets its own vector whose data byte order is the forced one.
    if (!mox_set_data_byteorder(abfd, static_cast<mox_endian>(endian))) mox_fatal(abfd->filename);
  }

  // Chosen once per file, after the machine and the byte order have been forced, because it is
  // picked from the handle's settings.
  disassembler_fn disassemble_fn = disassembler(abfd);
  if (disassemble_fn == nullptr) {
    std::fprintf(stderr, "%s: Can't disassemble for architecture %s\n", program_name,
                 mox_printable_arch_mach(mox_get_arch(abfd), 0));
    // The one early return after the index was built, so it has to release it here.
    free_sorted_syms();
    return;
  }

  info.mach = mox_get_mach(abfd);
  mox_endian order = mox_target_byteorder(abfd->xvec);
  info.byte_order =
      (order == MOX_ENDIAN_BIG || order == MOX_ENDIAN_LITTLE) ? order : MOX_ENDIAN_UNKNOWN;

  for (mox_section *section = abfd->sections; section; section = section->next) {
    if (!(section->flags & SEC_LOAD)) continue;
    // By default sections that hold code are taken. -D takes every loaded section, and -j takes
    // the named one whatever it holds.
    if (!disassemble_all && only == nullptr && !(section->flags & SEC_CODE)) continue;
    if (only && std::strcmp(only, section->name) != 0) continue;

    mox_reloc_entry **relbuf = nullptr;
    reloc_cursor rc{nullptr, nullptr};
    if (dump_reloc_info && (section->flags & SEC_RELOC)) {
      long relsize = mox_get_reloc_upper_bound(abfd, section);
      if (relsize < 0) mox_fatal(abfd->filename);
      if (relsize > 0) {
        relbuf = static_cast<mox_reloc_entry **>(xmalloc(size_t(relsize)));
        long relcount = mox_canonicalize_reloc(abfd, section, relbuf, syms);
        if (relcount < 0) mox_fatal(abfd->filename);
        // The cursor in print_inline_relocs moves forward through rising addresses, so the records
        // have to be sorted. A stable sort keeps relocations at one address in the order the file
        // gives them.
        std::stable_sort(relbuf, relbuf + relcount,
                         [](const mox_reloc_entry *a, const mox_reloc_entry *b) {
                           return a->address < b->address;
                         });
        rc = {relbuf, relbuf + relcount};
      }
    }

    std::printf("Disassembly of section %s:\n", section->name);
    mox_size_type size = section->raw_size;
    if (size == 0) {
      std::free(relbuf);
      continue;
    }
    // A section without file contents reads as zeros; it is never materialised (its size
    // is whatever the header claims), and its zero runs are skipped without reading.
    const bool has_contents = (section->flags & SEC_HAS_CONTENTS) != 0;
    uint8_t *data = has_contents ? read_section_contents(abfd, section, size) : nullptr;
    // Null data is an error only for a section that has contents. For the others it is the agreed
    // sign for zeros, which data_byte, the zero scan and zero_read_memory all understand.
    if (has_contents && data == nullptr) {
      mox_nonfatal(abfd->filename);
      std::free(relbuf);
      continue;
    }
    info.read_memory = has_contents ? buffer_read_memory : zero_read_memory;
    // The printers see at most what an int can count.
    mox_size_type limit = std::min<mox_size_type>(size, 0x7fffffff);
    // The reader, buffer, start address and length describe the same section and have to change
    // together, since the printers fetch their bytes through them by address.
    info.read_buffer = data;
    info.read_buffer_vma = section->vma;
    info.read_buffer_length = int(limit);
    aux.section = section;

    uint64_t addr_offset, stop;
    window_offsets(section, limit, &addr_offset, &stop);

    long place = 0;
    // The symbol for the first heading has to belong to this section. It may lie above the start
    // when nothing stands below, and the loop then treats the bytes before it as a stretch of
    // their own.
    mox_symbol *sym = find_symbol_for_address(abfd, section, mox_vma(section->vma + addr_offset),
                                              true, &place);
    // Each round prints one stretch, up to the next symbol or the window's end. With vma 0x1000,
    // size 0x80 and symbols at 0x1000 and 0x1040, the stretches are [0, 0x40) and [0x40, 0x80),
    // each under its own heading.
    while (addr_offset < stop) {
      mox_vma here = mox_vma(section->vma + addr_offset);
      if (!prefix_addresses) {
        std::printf("\n");
        lurvex_print_addr_with_sym(abfd, section, sym, here, &info, false);
        std::printf(":\n");
      }

      mox_symbol *nextsym;
      // Starts as the present place because next_symbol_after leaves it alone when there is no
      // further symbol.
      long nextplace = place;
      if (sym && symbol_address(sym) <= here)
        nextsym = next_symbol_after(section, place, &nextplace);
      else
        nextsym = sym;

      // Ends are measured from the section's start; a symbol before it counts as 0.
      auto offset_of = [&](const mox_symbol *s) -> uint64_t {
        mox_vma a = symbol_address(s);
        return a < section->vma ? 0 : uint64_t(a - section->vma);
      };
      uint64_t nextstop;
      if (sym && symbol_address(sym) > here)
        nextstop = offset_of(sym);
      else if (nextsym == nullptr)
        nextstop = stop;
      else
        nextstop = offset_of(nextsym);
      if (nextstop > stop) nextstop = stop;

      // A stretch is shown as data when its symbol is an object and neither a function nor a
      // compiler marker. -D overrides this, and bytes with no symbol at or below them are taken
      // for code.
      bool insns = disassemble_all || sym == nullptr || symbol_address(sym) > here ||
                   (sym->flags & BSF_FUNCTION) ||
                   !((sym->flags & BSF_OBJECT) || is_compiler_marker(sym->name));

      disassemble_bytes(&info, disassemble_fn, insns, data, addr_offset, nextstop, &rc);

      // A stretch never ends where it began: the next symbol lies above this one.
      if (nextstop <= addr_offset && nextsym == sym) break;
      addr_offset = nextstop;
      sym = nextsym;
      place = nextplace;
    }
    std::free(data);
    std::free(relbuf);
  }
  free_sorted_syms();
}

// ---------------------------------------------------------------------------------------
// Per-file driver

// ---------------------------------------------------------------------------------------
// Stab sections: the raw 12-byte entries with their type names and strings.

unsigned char *stabs;         // contents of the stab section being listed
mox_size_type stab_size;
char *strtab;                 // its string section, with a NUL added past the end
mox_size_type stabstr_size;

constexpr unsigned stab_entry_size = 12;  // strx(4) type(1) other(1) desc(2) value(4)

// The pointers go back to null and the sizes to 0, so that calling it twice is harmless and the
// next section starts from an empty state.
void free_section_stabs() {
  std::free(stabs);
  stabs = nullptr;
  stab_size = 0;
  std::free(strtab);
  strtab = nullptr;
  stabstr_size = 0;
}

// Fills stabs and strtab for print_section_stabs. On true the caller has to call
// free_section_stabs; on false nothing stays allocated.
bool read_section_stabs(mox *abfd, const char *stabsect_name, const char *strsect_name) {
  mox_section *stabsect = mox_get_section_by_name(abfd, stabsect_name);
  if (stabsect == nullptr) {
    std::printf("No %s section present\n\n", stabsect_name);
    return false;
  }
  mox_section *stabstrsect = mox_get_section_by_name(abfd, strsect_name);
  if (stabstrsect == nullptr) {
    std::fprintf(stderr, "%s: %s has no %s section\n", program_name, abfd->filename,
                 strsect_name);
    return false;
  }

  stab_size = mox_section_size(stabsect);
  stabstr_size = mox_section_size(stabstrsect);
  // A damaged header may claim sections larger than the whole file: refuse them before
  // allocating, as the read itself would fail.
  struct stat st;
  if (mox_stat(abfd, &st) == 0) {
    for (auto [name, size] : {std::pair{stabsect_name, stab_size},
                              std::pair{strsect_name, stabstr_size}}) {
      if (uint64_t(size) > uint64_t(st.st_size)) {
        std::fprintf(stderr, "%s: Reading %s section of %s failed: %s\n", program_name, name,
                     abfd->filename, mox_errmsg(mox_error_file_truncated));
        // Nothing has been allocated yet on this path, so resetting the sizes is enough.
        stab_size = stabstr_size = 0;
        return false;
      }
    }
  }
  // An empty section still gets one byte, so the pointer is a real allocation.
  stabs = static_cast<unsigned char *>(xmalloc(stab_size ? stab_size : 1));
  // The trailing NUL keeps a string that runs to the end of the section inside the buffer.
  strtab = static_cast<char *>(xmalloc(stabstr_size + 1));
  strtab[stabstr_size] = '\0';

  if (!mox_get_section_contents(abfd, stabsect, stabs, 0, stab_size)) {
    std::fprintf(stderr, "%s: Reading %s section of %s failed: %s\n", program_name,
                 stabsect_name, abfd->filename, mox_errmsg(mox_get_error()));
    free_section_stabs();
    return false;
  }
  if (!mox_get_section_contents(abfd, stabstrsect, strtab, 0, stabstr_size)) {
    std::fprintf(stderr, "%s: Reading %s section of %s failed: %s\n", program_name,
                 strsect_name, abfd->filename, mox_errmsg(mox_get_error()));
    free_section_stabs();
    return false;
  }
  return true;
}

void print_section_stabs(mox *abfd, const char *stabsect_name) {
  std::printf("Contents of %s section:\n\n", stabsect_name);
  std::printf("Symnum n_type n_othr n_desc n_value  n_strx String\n");

  // Each type-0 entry starts the string table of the next compilation unit; its value
  // is that table's size.
  uint64_t strx_base = 0;
  // Where the next unit's strings begin. With a first header of value 100 and a second of 50, the
  // bases are 0 and 100 and the next would be 150; string index 5 in the second unit is then read
  // at 105.
  uint64_t next_strx_base = 0;
  long i = -1;
  // The condition leaves out a last entry of fewer than 12 bytes. Numbering starts at -1, so when
  // a unit header comes first the entries after it count from 0.
  for (mox_size_type off = 0; off + stab_entry_size <= stab_size; off += stab_entry_size, i++) {
    const unsigned char *stab = stabs + off;
    unsigned long strx = mox_h_get_32(abfd, stab);
    int type = stab[4];
    int other = stab[5];
    int desc = int(mox_h_get_16(abfd, stab + 6));
    unsigned long value = mox_h_get_32(abfd, stab + 8);

    std::printf("\n%-6ld ", i);
    const char *name = mox_get_stab_name(type);
    if (name != nullptr)
      std::printf("%-6s", name);
    else if (type == 0)
      std::printf("HdrSym");
    else
      std::printf("%-6d", type);
    std::printf(" %-6d %-6d ", other, desc);
    std::printf("%08lx", value);
    std::printf(" %-6lu", strx);

    // Headers move the base on and print no string. Other entries print theirs when it starts
    // inside the string section and "*" when it does not; a string without its own end stops at
    // the NUL added by read_section_stabs.
    if (type == 0) {
      strx_base = next_strx_base;
      next_strx_base += value;
    } else if (strx_base + strx < stabstr_size) {
      std::printf(" %s", strtab + strx_base + strx);
    } else {
      std::printf(" *");
    }
  }
  std::printf("\n\n");
}

void dump_section_stabs(mox *abfd, const char *stabsect_name, const char *strsect_name) {
  size_t len = std::strlen(stabsect_name);
  // ".stab" also covers ".stab1", ".stab2" ... but not ".stabstr" or ".stab.excl".
  for (mox_section *s = abfd->sections; s; s = s->next) {
    // The length covers the wanted name alone, so this is a prefix test and the character after
    // the prefix decides. For ".stab", that is '1' in ".stab1", which is taken, and 's' in
    // ".stabstr", which is not.
    if (std::strncmp(stabsect_name, s->name, len) != 0) continue;
    char next = s->name[len];
    if (next != '\0' && !std::isdigit(static_cast<unsigned char>(next))) continue;
    if (read_section_stabs(abfd, s->name, strsect_name)) {
      print_section_stabs(abfd, s->name);
      free_section_stabs();
    }
  }
}

// Each pair names an entry section and its strings. A pair that does not occur in the file prints
// nothing, so all four are simply tried in turn.
void dump_stabs(mox *abfd) {
  dump_section_stabs(abfd, ".stab", ".stabstr");
  dump_section_stabs(abfd, ".stab.excl", ".stab.exclstr");
  dump_section_stabs(abfd, ".stab.index", ".stab.indexstr");
  dump_section_stabs(abfd, "$VUK_SYMBOLS$", "$VUK_STRINGS$");
}

// ---------------------------------------------------------------------------------------
// The debugging dump: the file's debugging information as C-like declarations.

void dump_debugging_info(mox *abfd) {
  // Works from syms, so the table has to be loaded; display_mox does that for this option too. The
  // handle is freed whether or not printing succeeds.
  debug_handle *dhandle = read_debugging_info(abfd, syms, symcount);
  if (dhandle == nullptr) return;
  if (!print_debugging_info(stdout, dhandle))
    std::fprintf(stderr, "%s: printing debugging information failed\n", abfd->filename);
  debug_free(dhandle);
}

// ---------------------------------------------------------------------------------------
// -i: the targets, their byte orders and the architectures each can hold, found by
// opening a scratch file for writing under every target.

constexpr int first_arch_code = 2;
// Both ends are tried, which makes 33 codes. A code above this is missing from the listing and the
// tables, so the limit has to grow with the library's architecture list.
constexpr int last_arch_code = 34;

const char *endian_string(int byteorder) {
  if (byteorder == MOX_ENDIAN_BIG) return "big endian";
  if (byteorder == MOX_ENDIAN_LITTLE) return "little endian";
  return "endianness unknown";
}

// Opens the scratch file under TARGET as an object; null after a report with the target's
// name, or after a quiet "invalid operation" from the format step.
mox *open_scratch_object(const char *scratch, const char *target) {
  mox *abfd = mox_openw(scratch, target);
  if (abfd == nullptr) {
    mox_nonfatal(target);
    return nullptr;
  }
  if (!mox_set_format(abfd, mox_object)) {
    // "Invalid operation" means that the target cannot write objects, which is an ordinary answer
    // in this survey and not worth a message. Other errors are reported under the target's name.
    if (mox_get_error() != mox_error_invalid_operation) mox_nonfatal(target);
    mox_close(abfd);
    return nullptr;
  }
  return abfd;
}

void display_target_list() {
  // One reserved file serves all targets in turn: each opening for writing reuses the name. It is
  // removed once at the end, and the name string is freed separately.
  char *dummy_name = choose_temp_base();
  for (const mox_target *const *t = mox_target_vector; *t; t++) {
    const mox_target *p = *t;
    mox *abfd = mox_openw(dummy_name, mox_target_name(p));
    std::printf("%s\n (header %s, data %s)\n", mox_target_name(p),
                endian_string(mox_target_header_byteorder(p)),
                endian_string(mox_target_byteorder(p)));
    if (abfd == nullptr) {
      mox_nonfatal(dummy_name);
      continue;
    }
    if (!mox_set_format(abfd, mox_object)) {
      if (mox_get_error() != mox_error_invalid_operation) mox_nonfatal(mox_target_name(p));
      mox_close(abfd);
      continue;
    }
    for (int a = first_arch_code; a <= last_arch_code; a++) {
      mox_architecture arch = static_cast<mox_architecture>(a);
      // The list is found by trial: an architecture is printed when the handle accepts it with the
      // default machine 0.
      if (mox_set_arch_mach(abfd, arch, 0))
        std::printf("  %s\n", mox_printable_arch_mach(arch, 0));
    }
    mox_close(abfd);
  }
  unlink(dummy_name);
  std::free(dummy_name);
}

// Prints one table for the targets [first, last), with a row per architecture. The heading's 12
// blanks match the rows' 11-wide name and the blank behind it.
void display_info_table(size_t first, size_t last) {
  std::printf("\n%*s", 12, " ");
  for (size_t t = first; t < last; t++) std::printf("%s ", mox_target_name(mox_target_vector[t]));
  std::putchar('\n');

  char *dummy_name = choose_temp_base();
  for (int a = first_arch_code; a <= last_arch_code; a++) {
    mox_architecture arch = static_cast<mox_architecture>(a);
    const char *arch_name = mox_printable_arch_mach(arch, 0);
    if (std::strcmp(arch_name, "UNKNOWN!") == 0) continue;
    std::printf("%*s ", 11, arch_name);
    for (size_t t = first; t < last; t++) {
      const char *name = mox_target_name(mox_target_vector[t]);
      bool ok = false;
      // A new handle is opened for each cell, so that an architecture set for one row cannot
      // influence the answer of the next.
      mox *abfd = open_scratch_object(dummy_name, name);
      if (abfd != nullptr) {
        ok = mox_set_arch_mach(abfd, arch, 0);
        mox_close(abfd);
      }
      if (ok) {
        std::printf("%s ", name);
      } else {
        // As many dashes as the target's name has letters, so refused cells are as wide as
        // accepted ones and the columns line up.
        for (size_t n = std::strlen(name); n > 0; n--) std::putchar('-');
        std::putchar(' ');
      }
    }
    std::putchar('\n');
  }
  unlink(dummy_name);
  std::free(dummy_name);
}

void display_target_tables() {
  long columns = 0;
  if (const char *colum = std::getenv("COLUMNS")) columns = std::strtol(colum, nullptr, 10);
  // Covers a COLUMNS that is unset, zero or not a number, since strtol gives 0 for text without
  // digits.
  if (columns == 0) columns = 80;

  size_t t = 0;
  while (mox_target_vector[t] != nullptr) {
    size_t oldt = t;
    // The first target is taken whatever its width, so each round uses up at least one and the
    // loop ends. With 80 columns and names of 20 letters the widths are 33, 54 and 75; a fourth
    // would make 96, so three share a table.
    long wid = 12 + long(std::strlen(mox_target_name(mox_target_vector[t]))) + 1;
    for (t++; wid < columns && mox_target_vector[t] != nullptr; t++) {
      long newwid = wid + long(std::strlen(mox_target_name(mox_target_vector[t]))) + 1;
      if (newwid >= columns) break;
      wid = newwid;
    }
    display_info_table(oldt, t);
  }
}

void display_info() {
  std::printf("MOX header file version %s\n", "2.9");
  display_target_list();
  display_target_tables();
}

// Dumps one object, be it a file or an archive member. The format check comes first because it is
// what fills in the sections, flags and symbols that the rest reads. A failure is reported and
// leaves the handle for the caller to close.
void display_mox(mox *abfd) {
  char **matching = nullptr;
  if (!mox_check_format_matches(abfd, mox_object, &matching)) {
    mox_nonfatal(abfd->filename);
    // The list of matching formats belongs to this function after an ambiguous match, so it is
    // printed and then freed here.
    if (mox_get_error() == mox_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      std::free(matching);
    }
    return;
  }

  if (adjust_section_vma != 0) {
    for (mox_section *s = abfd->sections; s; s = s->next) {
      s->vma += adjust_section_vma;
      s->lma += adjust_section_vma;
    }
  }

  std::printf("\n%s:     file format %s\n", abfd->filename, mox_get_target(abfd));
  if (dump_ar_hdrs) print_arelt_descr(stdout, abfd, true);
  if (dump_file_header) dump_mox_header(abfd);
  if (dump_private_headers) mox_print_private_mox_data(abfd, stdout);
  std::putchar('\n');
  if (dump_section_headers) dump_headers(abfd);

  // Loaded once for all the dumps that use it: the symbol listing, relocations, disassembly and
  // the debugging dump. An option that comes to need symbols has to be added to this condition.
  if (dump_symtab || dump_reloc_info || disassemble || dump_debugging) syms = slurp_symtab(abfd);
  if (dump_dynamic_symtab || dump_dynamic_reloc_info) dynsyms = slurp_dynamic_symtab(abfd);

  if (dump_symtab) dump_symbols(false);
  if (dump_dynamic_symtab) dump_symbols(true);
  if (dump_stab_section_info) dump_stabs(abfd);
  // With -d the relocations appear between the instructions, so the separate listing is left out.
  if (dump_reloc_info && !disassemble) dump_relocs(abfd);
  if (dump_dynamic_reloc_info) dump_dynamic_relocs(abfd);
  if (dump_section_contents) dump_data(abfd);
  if (disassemble) disassemble_data(abfd);
  if (dump_debugging) dump_debugging_info(abfd);

  std::free(syms);
  syms = nullptr;
  symcount = 0;
  std::free(dynsyms);
  dynsyms = nullptr;
  dynsymcount = 0;
}

void display_file(const char *filename, const char *target) {
  mox *file = mox_openr(filename, target);
  if (file == nullptr) {
    mox_nonfatal(filename);
    return;
  }

  if (mox_check_format(file, mox_archive)) {
    std::printf("In archive %s:\n", file->filename);
    mox *arfile = nullptr;
    for (;;) {
      // Cleared so that the error tested after a null result comes from this step and not from the
      // dump of the previous member. The end of the archive is itself reported as an error code,
      // which is the normal way out.
      mox_set_error(mox_error_no_error);
      mox *next = mox_openr_next_archived_file(file, arfile);
      if (next == nullptr) {
        if (mox_get_error() != mox_error_no_more_archived_files) mox_nonfatal(file->filename);
        break;
      }
      display_mox(next);
      // The previous member is the library's starting point for finding the next, so a member
      // stays open until the one after it has been fetched. At most two are open at a time, and
      // the last is closed after the loop.
      if (arfile) mox_close(arfile);
      arfile = next;
    }
    if (arfile) mox_close(arfile);
  } else {
    display_mox(file);
  }
  mox_close(file);
}

}  // namespace

int main(int argc, char **argv) {
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  debug_set_program_name(program_name);
  // The library has to be initialised before the default target is set and before parsing, since
  // usage lists the supported targets.
  mox_init();
  set_default_mox_target();

  bool seenflag = false;
  int c;
  while ((c = util::getopt_long(argc, argv, "pib:m:VCdDlfahrRtTxsSj:wE:", long_options,
                                nullptr)) != -1) {
    // -l and the two address bounds only modify other dumps, so on their own they leave nothing to
    // print and end in the usage text. A return of 0, for a flag set through the table, does
    // count.
    if (c != 'l' && c != OPTION_START_ADDRESS && c != OPTION_STOP_ADDRESS) seenflag = true;
    switch (c) {
      case 0: break;  // a flag set through the table
      case 'm': machine = util::optarg; break;
      case 'j': only = util::optarg; break;
      case 'l': with_line_numbers = 1; break;
      case 'b': default_target = util::optarg; break;
      case 'f': dump_file_header = 1; break;
      case 'i': formats_info = 1; break;
      case 'p': dump_private_headers = 1; break;
      case 'x':
        dump_private_headers = 1;
        dump_symtab = 1;
        dump_reloc_info = 1;
        dump_file_header = 1;
        dump_ar_hdrs = 1;
        dump_section_headers = 1;
        break;
      case 't': dump_symtab = 1; break;
      case 'T': dump_dynamic_symtab = 1; break;
      case 'C': do_demangle = 1; break;
      case 'd': disassemble = 1; break;
      case 'D': disassemble = disassemble_all = 1; break;
      // Source text is shown between instructions, so -S turns the disassembly on as well.
      case 'S': disassemble = with_source_code = 1; break;
      case 's': dump_section_contents = 1; break;
      case 'r': dump_reloc_info = 1; break;
      case 'R': dump_dynamic_reloc_info = 1; break;
      case 'a': dump_ar_hdrs = 1; break;
      case 'h': dump_section_headers = 1; break;
      case 'w': wide_output = 1; break;
      case 'V': show_version = 1; break;
      case OPTION_ADJUST_VMA: adjust_section_vma = parse_vma(util::optarg, "--adjust-vma"); break;
      case OPTION_START_ADDRESS:
        start_address = parse_vma(util::optarg, "--start-address");
        break;
      case OPTION_STOP_ADDRESS:
        stop_address = parse_vma(util::optarg, "--stop-address");
        break;
      case 'E':
        // -EB and -EL reach this as option E with the argument "B" or "L".
        if (std::strcmp(util::optarg, "B") == 0) {
          endian = MOX_ENDIAN_BIG;
        } else if (std::strcmp(util::optarg, "L") == 0) {
          endian = MOX_ENDIAN_LITTLE;
        } else {
          std::fprintf(stderr, "%s: unrecognized -E option\n", program_name);
          usage(stderr, 1);
        }
        break;
      case OPTION_ENDIAN: {
        size_t len = std::strlen(util::optarg);
        // Abbreviations are accepted: comparing over the argument's own length lets "b" and "bi"
        // stand for "big", and "l" or "lit" for "little".
        if (std::strncmp(util::optarg, "big", len) == 0 && len <= 3) {
          endian = MOX_ENDIAN_BIG;
        } else if (std::strncmp(util::optarg, "little", len) == 0 && len <= 6) {
          endian = MOX_ENDIAN_LITTLE;
        } else {
          std::fprintf(stderr, "%s: unrecognized --endian type `%s'\n", program_name,
                       util::optarg);
          usage(stderr, 1);
        }
        break;
      }
      case OPTION_HELP: usage(stdout, 0);
      default: usage(stderr, 1);
    }
  }

  if (show_version) print_version("lurvex");
  // Checked after the whole command line has been read, so the order of the options does not
  // matter.
  if (!seenflag) usage(stderr, 1);

  // -i describes the library and not a file, so file names given with it are left alone.
  if (formats_info) {
    display_info();
  } else if (util::optind == argc) {
    display_file("a.out", default_target);
  } else {
    for (; util::optind < argc; util::optind++) display_file(argv[util::optind], default_target);
  }
  return 0;
}
