// strip and zenvit: copies object files and archives while removing symbols, debugging
// sections, named sections and relocations. `strip` writes each result over its input
// (through a temporary file beside it) or to -o FILE; `zenvit` copies one file to another
// or over itself and can also convert formats, move sections and the start address, add
// sections from files, set section flags, fill the gaps between sections, keep every
// n-th byte, and change, weaken or localise symbols. One engine serves both; `is_strip`,
// fixed when the program is built, chooses the option front end.
//
// --debugging reads each object's debugging information into a model and has the
// output family's writer put it back; no format this system writes has such a writer,
// so an object whose stabs were read fails to copy with a message, and one without any
// is reported and copied without them.
//
// A failure is reported, sets the exit status to 1 and the copy goes on with the next
// section, member or file; only option errors and a failed archive scratch directory end
// the run at once. A failed copy leaves the original alone and removes its output.
#include "tools/zenvit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debuginfo/debug.h"
#include "debuginfo/ieee.h"
#include "debuginfo/rddbg.h"
#include "objfile/libmox.h"
#include "tools/choose-temp.h"
#include "tools/talcomm.h"
#include "tools/wrstabs.h"
#include "utility/getopt.h"
#include "utility/tempfile.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

#ifndef ZENVIT_IS_STRIP
#define ZENVIT_IS_STRIP -1
#endif

int is_strip = ZENVIT_IS_STRIP;

namespace {

enum strip_action : int {
  STRIP_UNDEF = 0,
  STRIP_NONE = 1,
  STRIP_DEBUG = 2,
  STRIP_UNNEEDED = 3,
  STRIP_ALL = 4,
};

enum locals_action : int { LOCALS_UNDEF = 0, LOCALS_START_L = 1, LOCALS_ALL = 2 };

enum adjust_action : int { ignore_vma = 0, adjust_vma = 1, set_vma = 2 };

// Set on an input symbol that a relocation refers to, so that filtering keeps it. The
// library gives this bit no meaning.
constexpr uint32_t BSF_KEEP = 0x00020;

// Codes of the long options without a letter.
enum : int {
  OPTION_ADD_SECTION = 150,
  OPTION_ADJUST_START,
  OPTION_ADJUST_VMA,
  OPTION_ADJUST_SECTION_VMA,
  OPTION_ADJUST_WARNINGS,
  OPTION_CHANGE_LEADING_CHAR,
  OPTION_DEBUGGING,
  OPTION_GAP_FILL,
  OPTION_NO_ADJUST_WARNINGS,
  OPTION_PAD_TO,
  OPTION_REMOVE_LEADING_CHAR,
  OPTION_SET_SECTION_FLAGS,
  OPTION_SET_START,
  OPTION_STRIP_UNNEEDED,
  OPTION_WEAKEN,
};

// Per-section rules from -R, --adjust-section-vma and --set-section-flags, newest first.
// They live for the whole run: a rule used by an earlier file stays used.
struct section_list_entry {
  section_list_entry *next;
  char *name;
  bool used;
  bool remove;
  adjust_action adjust;
  mox_vma val;
  bool set_flags;
  uint32_t flags;
};

// Names given with -K, -N, -L and -W. A null list is empty.
struct symbol_list {
  std::unordered_set<std::string_view> names;
};

// A section to add (--add-section), newest first.
struct section_add {
  section_add *next;
  char *name;
  const char *filename;
  mox_size_type size;
  uint8_t *contents;
  mox_section *section;
};

// Settings, fixed by the option front end before the first file is copied.
strip_action strip_symbols = STRIP_UNDEF;
locals_action discard_locals = LOCALS_UNDEF;
symbol_list *strip_specific_list = nullptr;
symbol_list *keep_specific_list = nullptr;
symbol_list *localize_specific_list = nullptr;
symbol_list *weaken_specific_list = nullptr;
bool weaken = false;
section_list_entry *adjust_sections = nullptr;
bool sections_removed = false;
bool convert_debugging = false;
bool change_leading_char = false;
bool remove_leading_char = false;
bool verbose = false;
int copy_byte = -1;
int interleave = 4;
bool set_start_set = false;
mox_vma set_start = 0;
mox_vma adjust_start = 0;
mox_vma adjust_section_vma = 0;
bool adjust_warn = true;
bool gap_fill_set = false;
uint8_t gap_fill = 0;
bool pad_to_set = false;
mox_vma pad_to = 0;
section_add *add_sections = nullptr;

// The exit status: 0, or 1 after any failure.
int status = 0;

// The input symbols of the object being copied and the filtered output symbols (the same
// array when nothing is filtered). Kept until the next object: the output's relocations
// point into the input array until the output is written.
mox_symbol **isympp = nullptr;
mox_symbol **osympp = nullptr;

// Relocation arrays handed to the output being built; freed once it is closed.
std::vector<mox_reloc_entry **> *output_relocs = nullptr;

// Output sections in load order and the gap after each, while gaps are being filled.
std::vector<mox_section *> gap_sections;
std::vector<mox_size_type> gap_sizes;
mox_size_type max_gap = 0;

// What to remove should a fatal error end the program in the middle of a copy: the
// output file and the scratch files and directories of an archive copy.
struct scratch_path {
  char *path;
  bool directory;
  mox *handle;  // the member reopened for reading, closed before removal
};
const char *pending_output = nullptr;
std::vector<scratch_path> *pending_scratch = nullptr;

void remove_scratch() {
  if (!pending_scratch) return;
  for (auto it = pending_scratch->rbegin(); it != pending_scratch->rend(); ++it) {
    if (it->handle) mox_close(it->handle);
    if (it->directory)
      rmdir(it->path);
    else
      unlink(it->path);
    std::free(it->path);
  }
  pending_scratch->clear();
}

void remove_pending_files() {
  remove_scratch();
  if (pending_output && *pending_output) unlink_if_ordinary(pending_output);
  pending_output = nullptr;
}

void release_output_relocs() {
  if (!output_relocs) return;
  for (mox_reloc_entry **relpp : *output_relocs) std::free(relpp);
  output_relocs->clear();
}

void nonfatal(const char *name) {
  mox_nonfatal(name);
  status = 1;
}

// ---------------------------------------------------------------------------------------
// Option helpers

section_list_entry *find_section_list(const char *name, bool add) {
  for (section_list_entry *p = adjust_sections; p; p = p->next)
    if (std::strcmp(p->name, name) == 0) return p;
  if (!add) return nullptr;
  auto *p = static_cast<section_list_entry *>(xcalloc(1, sizeof(section_list_entry)));
  p->name = xstrdup(name);
  p->adjust = ignore_vma;
  p->next = adjust_sections;
  adjust_sections = p;
  return p;
}

void add_specific_symbol(const char *name, symbol_list **list) {
  if (!*list) *list = new symbol_list;
  (*list)->names.insert(name);
}

bool is_specified_symbol(const char *name, const symbol_list *list) {
  return list && list->names.count(name) != 0;
}

// A section flag word from "alloc,load,...": each word is compared, ignoring case, with
// the keywords over the word's own length, so abbreviations are accepted.
uint32_t parse_flags(const char *s) {
  static const struct {
    const char *name;
    uint32_t flag;
  } keywords[] = {
      {"alloc", SEC_ALLOC}, {"load", SEC_LOAD}, {"readonly", SEC_READONLY},
      {"code", SEC_CODE},   {"data", SEC_DATA}, {"rom", SEC_ROM},
      {"contents", SEC_HAS_CONTENTS},
  };
  uint32_t ret = SEC_NO_FLAGS;
  while (s) {
    const char *snext = std::strchr(s, ',');
    size_t len = snext ? size_t(snext - s) : std::strlen(s);
    if (snext) snext++;
    bool found = false;
    for (const auto &k : keywords)
      if (strncasecmp(k.name, s, len) == 0) {
        ret |= k.flag;
        found = true;
        break;
      }
    if (!found) {
      std::string word(s, len);
      std::fprintf(stderr, "%s: unrecognized section flag `%s'\n", program_name, word.c_str());
      std::fprintf(stderr,
                   "%s: supported flags: alloc, load, readonly, code, data, rom, contents\n",
                   program_name);
      xexit(1);
    }
    s = snext;
  }
  return ret;
}

// A decimal option argument; text after the digits is ignored.
int decimal_argument(const char *text) {
  long v = std::strtol(text, nullptr, 10);
  if (v > 0x7fffffffL) return 0x7fffffff;
  if (v < -0x7fffffffL) return -0x7fffffff;
  return int(v);
}

// ---------------------------------------------------------------------------------------
// The copy engine

bool debugging_section_dropped(const mox_section *sec) {
  return (sec->flags & SEC_DEBUGGING) != 0 &&
         (strip_symbols == STRIP_DEBUG || strip_symbols == STRIP_UNNEEDED ||
          strip_symbols == STRIP_ALL || discard_locals == LOCALS_ALL || convert_debugging);
}

bool is_strip_section(const mox_section *sec) {
  if (!sec) return false;
  if (debugging_section_dropped(sec)) return true;
  if (!sections_removed) return false;
  const section_list_entry *p = find_section_list(sec->name, false);
  return p && p->remove;
}

// Keeps only the bytes at copy_byte, copy_byte + interleave, ..., packed to the front.
void filter_bytes(uint8_t *memhunk, mox_size_type *size) {
  size_t to = 0;
  for (size_t from = size_t(copy_byte); from < *size; from += size_t(interleave))
    memhunk[to++] = memhunk[from];
  *size /= mox_size_type(interleave);
}

void setup_section(mox *ibfd, mox_section *isection, mox *obfd) {
  if (debugging_section_dropped(isection)) return;
  section_list_entry *p = find_section_list(isection->name, false);
  if (p) p->used = true;
  if (p && p->remove) return;

  const char *err;
  mox_section *osection = mox_make_section_anyway(obfd, isection->name);
  if (!osection) {
    err = "making";
    goto loser;
  }
  {
    mox_size_type size = isection->raw_size;
    // Byte selection shrinks a section with contents. The size is fixed here, while
    // sizes may still change: once the first contents are written they may not.
    if (copy_byte >= 0 && (isection->flags & SEC_HAS_CONTENTS)) size /= mox_size_type(interleave);
    if (!mox_set_section_size(obfd, osection, size)) {
      err = "size";
      goto loser;
    }

    mox_vma vma = isection->vma, lma = isection->lma;
    if (p && p->adjust == adjust_vma) {
      vma += p->val;
      lma += p->val;
    } else if (p && p->adjust == set_vma) {
      vma = lma = p->val;
    } else {
      vma += adjust_section_vma;
      lma += adjust_section_vma;
    }
    osection->vma = vma;
    osection->user_set_vma = 1;
    osection->lma = lma;
    osection->alignment_power = isection->alignment_power;

    uint32_t flags = isection->flags;
    if (p && p->set_flags) flags = p->flags | (isection->flags & SEC_HAS_CONTENTS);
    if (!mox_set_section_flags(obfd, osection, flags)) {
      err = "flags";
      goto loser;
    }
  }

  isection->output_section = osection;
  isection->output_offset = 0;
  if (!mox_copy_private_section_data(ibfd, isection, obfd, osection)) {
    err = "private data";
    goto loser;
  }
  return;

loser:
  std::fprintf(stderr, "%s: %s: section `%s': error in %s: %s\n", program_name, ibfd->filename,
               isection->name, err, mox_errmsg(mox_get_error()));
  status = 1;
}

// Bytes of the file (or archive member) a handle reads, or -1 when they cannot be told.
file_ptr input_size(mox *abfd) {
  struct stat st;
  if (abfd->my_archive != nullptr) {
    if (mox_stat_arch_elt(abfd, &st) != 0) return -1;
  } else if (mox_stat(abfd, &st) != 0) {
    return -1;
  }
  return st.st_size;
}

bool contents_in_file(mox *abfd, const mox_section *sec) {
  file_ptr size = input_size(abfd);
  return size < 0 || (sec->filepos >= 0 && sec->filepos <= size &&
                      file_ptr{sec->raw_size} <= size - sec->filepos);
}

// A member that is not an object goes into the scratch file as it is, byte for byte.
bool copy_member_bytes(mox *member, int fd) {
  file_ptr size = input_size(member);
  if (size < 0 || mox_seek(member, 0, SEEK_SET) != 0) return false;
  std::vector<char> block(8192);
  while (size > 0) {
    size_t want = size_t(std::min<file_ptr>(size, file_ptr(block.size())));
    if (mox_read(block.data(), 1, want, member) != want) {
      if (mox_get_error() == mox_error_no_error) mox_set_error(mox_error_file_truncated);
      return false;
    }
    if (write(fd, block.data(), want) != ssize_t(want)) {
      mox_set_error(mox_error_system_call);
      return false;
    }
    size -= file_ptr(want);
  }
  return true;
}

void copy_section(mox *ibfd, mox_section *isection, mox *obfd) {
  if (debugging_section_dropped(isection)) return;
  section_list_entry *p = find_section_list(isection->name, false);
  if (sections_removed && p && p->remove) return;
  mox_section *osection = isection->output_section;
  mox_size_type size = isection->raw_size;
  if (size == 0 || !osection) return;

  if (strip_symbols == STRIP_ALL) {
    mox_set_reloc(obfd, osection, nullptr, 0);
  } else {
    long relsize = mox_get_reloc_upper_bound(ibfd, isection);
    if (relsize < 0) {
      nonfatal(ibfd->filename);
      return;
    }
    if (relsize == 0) {
      mox_set_reloc(obfd, osection, nullptr, 0);
    } else {
      auto **relpp = static_cast<mox_reloc_entry **>(xmalloc(size_t(relsize)));
      long relcount = mox_canonicalize_reloc(ibfd, isection, relpp, isympp);
      if (relcount < 0) {
        std::free(relpp);
        nonfatal(ibfd->filename);
        return;
      }
      output_relocs->push_back(relpp);
      mox_set_reloc(obfd, osection, relpp, unsigned(relcount));
    }
  }

  isection->cooked_size = isection->raw_size;
  isection->reloc_done = 1;

  if (isection->flags & SEC_HAS_CONTENTS) {
    // The header's size is checked against the file before anything that size is made.
    if (!contents_in_file(ibfd, isection)) {
      mox_set_error(mox_error_file_truncated);
      nonfatal(ibfd->filename);
      return;
    }
    auto *memhunk = static_cast<uint8_t *>(xmalloc(size));
    if (!mox_get_section_contents(ibfd, isection, memhunk, 0, size)) {
      std::free(memhunk);
      nonfatal(ibfd->filename);
      return;
    }
    // setup_section gave the output section the filtered size already.
    if (copy_byte >= 0) filter_bytes(memhunk, &size);
    if (!mox_set_section_contents(obfd, osection, memhunk, 0, size)) {
      std::free(memhunk);
      nonfatal(obfd->filename);
      return;
    }
    std::free(memhunk);
  } else if (p && p->set_flags && (p->flags & SEC_HAS_CONTENTS)) {
    // The rule gave contents to a section that had none: it reads as zeros.
    size = mox_section_size(osection);
    auto *memhunk = static_cast<uint8_t *>(xcalloc(1, size));
    if (!mox_set_section_contents(obfd, osection, memhunk, 0, size)) nonfatal(obfd->filename);
    std::free(memhunk);
  }
}

void mark_symbols_used_in_relocations(mox *ibfd, mox_section *isection, mox_symbol **symbols) {
  if (!isection->output_section) return;
  long relsize = mox_get_reloc_upper_bound(ibfd, isection);
  if (relsize < 0) mox_fatal(ibfd->filename);
  if (relsize == 0) return;
  auto **relpp = static_cast<mox_reloc_entry **>(xmalloc(size_t(relsize)));
  long relcount = mox_canonicalize_reloc(ibfd, isection, relpp, symbols);
  if (relcount < 0) {
    std::free(relpp);
    mox_fatal(ibfd->filename);
  }
  bool reported = false;
  for (long i = 0; i < relcount; i++) {
    if (!relpp[i] || !relpp[i]->sym_ptr_ptr) continue;
    mox_symbol *sym = *relpp[i]->sym_ptr_ptr;
    if (!sym || sym == mox_com_symbol || sym == mox_abs_symbol || sym == mox_und_symbol)
      continue;
    sym->flags |= BSF_KEEP;
    // The relocation would be written against a symbol or section the output lacks, and
    // so against whatever takes its number.
    if (!reported && is_strip_section(sym->section)) {
      std::fprintf(stderr, "%s: %s: relocation in section `%s' refers to removed section `%s'\n",
                   program_name, ibfd->filename, isection->name, sym->section->name);
      status = 1;
      reported = true;
    }
  }
  std::free(relpp);
}

// Copies the symbols of FROM that the settings keep into TO, null-terminated; returns
// their number.
long filter_symbols(mox *abfd, mox *obfd, mox_symbol **to, mox_symbol **from, long symcount) {
  const char in_char = mox_get_symbol_leading_char(abfd);
  const char out_char = mox_get_symbol_leading_char(obfd);
  long dst_count = 0;
  for (long src_count = 0; src_count < symcount; src_count++) {
    mox_symbol *sym = from[src_count];
    uint32_t flags = sym->flags;
    const char *name = sym->name ? sym->name : "";

    if (change_leading_char && in_char != out_char && (in_char == '\0' || name[0] == in_char)) {
      if (out_char == '\0') {
        name = sym->name = name + 1;
      } else {
        const char *rest = in_char == '\0' ? name : name + 1;
        size_t len = std::strlen(rest);
        auto *n = static_cast<char *>(mox_alloc(abfd, len + 2));
        if (n) {
          n[0] = out_char;
          std::memcpy(n + 1, rest, len + 1);
          name = sym->name = n;
        }
      }
    }
    // A target without a leading character has nothing to remove.
    if (remove_leading_char && in_char != '\0' &&
        ((flags & (BSF_GLOBAL | BSF_WEAK)) != 0 || mox_is_und_section(sym->section) ||
         mox_is_com_section(sym->section)) &&
        name[0] == in_char)
      name = sym->name = name + 1;

    bool keep;
    if (flags & BSF_KEEP)
      keep = true;
    else if ((flags & (BSF_GLOBAL | BSF_WEAK)) != 0 || mox_is_und_section(sym->section) ||
             mox_is_com_section(sym->section))
      keep = strip_symbols != STRIP_UNNEEDED;
    else if (flags & BSF_DEBUGGING)
      keep = strip_symbols != STRIP_DEBUG && strip_symbols != STRIP_UNNEEDED &&
             !convert_debugging;
    else  // a local symbol
      keep = strip_symbols != STRIP_UNNEEDED && discard_locals != LOCALS_ALL &&
             (discard_locals != LOCALS_START_L || !mox_is_local_label(abfd, sym));

    if (keep && is_specified_symbol(name, strip_specific_list)) {
      // Dropping a symbol that a copied relocation refers to would leave the relocation
      // pointing at whatever symbol takes its number.
      if (flags & BSF_KEEP)
        std::fprintf(stderr,
                     "%s: %s: not stripping symbol `%s' because it is named in a relocation\n",
                     program_name, abfd->filename, name);
      else
        keep = false;
    }
    if (!keep && is_specified_symbol(name, keep_specific_list)) keep = true;
    if (keep && is_strip_section(sym->section)) keep = false;

    if (keep && (flags & BSF_GLOBAL) != 0 &&
        (weaken || is_specified_symbol(name, weaken_specific_list))) {
      sym->flags &= ~BSF_GLOBAL;
      sym->flags |= BSF_WEAK;
    }
    if (keep && (flags & (BSF_GLOBAL | BSF_WEAK)) != 0 &&
        is_specified_symbol(name, localize_specific_list)) {
      sym->flags &= ~(BSF_GLOBAL | BSF_WEAK);
      sym->flags |= BSF_LOCAL;
    }
    if (keep) to[dst_count++] = sym;
  }
  to[dst_count] = nullptr;
  return dst_count;
}

// Sections ".stab" and ".stabstr" made for the written stabs, contents set at once.
bool write_stab_sections(mox *obfd, debug_handle *dhandle) {
  uint8_t *syms = nullptr;
  uint8_t *strings = nullptr;
  mox_size_type symsize = 0;
  mox_size_type stringsize = 0;
  if (!write_stabs_in_sections_debugging_info(obfd, dhandle, &syms, &symsize, &strings,
                                              &stringsize))
    return false;
  constexpr uint32_t stab_flags = SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING;
  mox_section *stabsec = mox_make_section(obfd, ".stab");
  mox_section *stabstrsec = mox_make_section(obfd, ".stabstr");
  bool made = stabsec != nullptr && stabstrsec != nullptr &&
              mox_set_section_size(obfd, stabsec, symsize) &&
              mox_set_section_size(obfd, stabstrsec, stringsize) &&
              mox_set_section_flags(obfd, stabsec, stab_flags) &&
              mox_set_section_flags(obfd, stabstrsec, stab_flags);
  bool ok = made;
  if (!made) {
    std::fprintf(stderr, "%s: can't create debugging section: %s\n", obfd->filename,
                 mox_errmsg(mox_get_error()));
  } else {
    stabsec->alignment_power = 2;
    stabstrsec->alignment_power = 0;
    ok = mox_set_section_contents(obfd, stabsec, syms, 0, symsize) &&
         mox_set_section_contents(obfd, stabstrsec, strings, 0, stringsize);
    if (!ok)
      std::fprintf(stderr, "%s: can't set debugging section contents: %s\n", obfd->filename,
                   mox_errmsg(mox_get_error()));
  }
  std::free(syms);
  std::free(strings);
  return ok;
}

// The output family's writer: stabs in sections for COFF and ELF, IEEE-695 for IEEE. No
// vector of this system belongs to those families, so its outputs all get the message.
// The symbol table is handed over for writers that add symbols; these two add none.
bool write_debugging_info(mox *obfd, debug_handle *dhandle, long *symcountp,
                          mox_symbol ***symppp) {
  (void)symcountp;
  (void)symppp;
  switch (mox_get_flavour(obfd)) {
    case mox_target_coff_flavour:
    case mox_target_elf_flavour: return write_stab_sections(obfd, dhandle);
    case mox_target_ieee_flavour: return write_ieee_debugging_info(obfd, dhandle);
    case mox_target_unknown_flavour:
    case mox_target_aout_flavour:
    case mox_target_ecoff_flavour:
    case mox_target_tekhex_flavour:
    case mox_target_srec_flavour:
    case mox_target_ihex_flavour: break;
  }
  std::fprintf(stderr, "%s: don't know how to write debugging information for %s\n",
               obfd->filename, mox_get_target(obfd));
  return false;
}

bool section_not_loaded(const mox_section *s) {
  return (s->flags & SEC_HAS_CONTENTS) == 0 || (s->flags & SEC_LOAD) == 0;
}

// Sections that are not loaded first, then by load address, then by size.
int compare_section_lma(const mox_section *a, const mox_section *b) {
  if (section_not_loaded(a)) return section_not_loaded(b) ? 0 : -1;
  if (section_not_loaded(b)) return 1;
  if (a->lma != b->lma) return a->lma > b->lma ? 1 : -1;
  if (a->raw_size != b->raw_size) return a->raw_size > b->raw_size ? 1 : -1;
  return 0;
}

// Step 6 of copy_object: sections from files, then growing sections over the gaps
// between them and padding the last one. False ends the copy.
bool add_sections_and_gaps(mox *obfd) {
  for (section_add *padd = add_sections; padd; padd = padd->next) {
    // A name already taken is refused without an error code of its own.
    mox_set_error(mox_error_invalid_operation);
    padd->section = mox_make_section(obfd, padd->name);
    if (!padd->section) {
      std::fprintf(stderr, "%s: can't create section `%s': %s\n", program_name, padd->name,
                   mox_errmsg(mox_get_error()));
      status = 1;
      return false;
    }
    if (!mox_set_section_size(obfd, padd->section, padd->size)) nonfatal(obfd->filename);
    section_list_entry *pset = find_section_list(padd->name, false);
    if (pset) pset->used = true;
    uint32_t flags = SEC_HAS_CONTENTS | SEC_READONLY | SEC_DATA;
    if (pset && pset->set_flags) flags = pset->flags | SEC_HAS_CONTENTS;
    if (!mox_set_section_flags(obfd, padd->section, flags)) nonfatal(obfd->filename);
    if (pset && (pset->adjust == adjust_vma || pset->adjust == set_vma)) {
      padd->section->vma = pset->val;
      padd->section->user_set_vma = 1;
      padd->section->lma = pset->val;
    }
  }

  if (!gap_fill_set && !pad_to_set) return true;
  for (mox_section *s = obfd->sections; s; s = s->next) gap_sections.push_back(s);
  size_t c = gap_sections.size();
  if (c == 0) return true;
  std::stable_sort(gap_sections.begin(), gap_sections.end(),
                   [](const mox_section *a, const mox_section *b) {
                     return compare_section_lma(a, b) < 0;
                   });
  gap_sizes.assign(c, 0);

  if (gap_fill_set) {
    for (size_t i = 0; i + 1 < c; i++) {
      mox_section *s = gap_sections[i];
      if (section_not_loaded(s)) continue;
      mox_size_type size = s->raw_size;
      mox_vma gap_start = s->lma + size;
      mox_vma gap_stop = gap_sections[i + 1]->lma;
      if (gap_start < gap_stop) {
        if (!mox_set_section_size(obfd, s, size + (gap_stop - gap_start))) {
          std::fprintf(stderr, "%s: Can't fill gap after %s: %s\n", program_name, s->name,
                       mox_errmsg(mox_get_error()));
          status = 1;
          break;
        }
        gap_sizes[i] = gap_stop - gap_start;
        max_gap = std::max(max_gap, gap_stop - gap_start);
      }
    }
  }

  if (pad_to_set) {
    mox_section *last = gap_sections[c - 1];
    mox_vma lma = last->lma;
    mox_size_type size = last->raw_size;
    if (lma + size < pad_to) {
      if (!mox_set_section_size(obfd, last, pad_to - lma)) {
        std::fprintf(stderr, "%s: Can't add padding to %s: %s\n", program_name, last->name,
                     mox_errmsg(mox_get_error()));
        status = 1;
      } else {
        gap_sizes[c - 1] = pad_to - (lma + size);
        max_gap = std::max(max_gap, pad_to - (lma + size));
      }
    }
  }
  return true;
}

// Step 10 of copy_object: the added sections' bytes, then the fill after every grown
// section, from one buffer of at most 8192 bytes.
bool write_added_contents(mox *obfd) {
  for (section_add *padd = add_sections; padd; padd = padd->next) {
    if (!mox_set_section_contents(obfd, padd->section, padd->contents, 0, padd->size)) {
      nonfatal(obfd->filename);
      return false;
    }
  }
  if (gap_sections.empty()) return true;
  size_t bufsize = std::min<mox_size_type>(max_gap, 8192);
  std::vector<uint8_t> buf(bufsize ? bufsize : 1, gap_fill);
  for (size_t i = 0; i < gap_sections.size(); i++) {
    mox_size_type left = gap_sizes[i];
    if (left == 0) continue;
    file_ptr off = file_ptr(gap_sections[i]->raw_size - left);
    while (left > 0) {
      mox_size_type now = std::min<mox_size_type>(left, 8192);
      if (!mox_set_section_contents(obfd, gap_sections[i], buf.data(), off, now)) {
        nonfatal(obfd->filename);
        return false;
      }
      left -= now;
      off += now;
    }
  }
  return true;
}

void copy_object(mox *ibfd, mox *obfd) {
  if (!mox_set_format(obfd, ibfd->format)) {
    nonfatal(obfd->filename);
    return;
  }
  if (verbose)
    std::printf("copy from %s(%s) to %s(%s)\n", ibfd->filename, mox_get_target(ibfd),
                obfd->filename, mox_get_target(obfd));

  mox_vma start = (set_start_set ? set_start : ibfd->start_address) + adjust_start;
  if (!mox_set_start_address(obfd, start) ||
      !mox_set_file_flags(obfd, ibfd->flags & mox_target_object_flags(obfd->xvec))) {
    nonfatal(ibfd->filename);
    return;
  }

  if (!mox_set_arch_mach(obfd, mox_get_arch(ibfd), mox_get_mach(ibfd)))
    std::fprintf(stderr, "Warning: Output file cannot represent architecture %s\n",
                 mox_printable_arch_mach(mox_get_arch(ibfd), mox_get_mach(ibfd)));
  if (!mox_set_format(obfd, ibfd->format)) {
    nonfatal(ibfd->filename);
    return;
  }

  if (osympp != isympp) std::free(osympp);
  std::free(isympp);
  isympp = osympp = nullptr;
  gap_sections.clear();
  gap_sizes.clear();
  max_gap = 0;

  for (mox_section *s = ibfd->sections; s; s = s->next) setup_section(ibfd, s, obfd);

  if (!add_sections_and_gaps(obfd)) return;

  long symcount = 0;
  debug_handle *dhandle = nullptr;
  if (strip_symbols != STRIP_ALL) {
    long symsize = mox_get_symtab_upper_bound(ibfd);
    if (symsize < 0) {
      nonfatal(ibfd->filename);
      return;
    }
    // Room for the terminator even when the target asks for none.
    size_t room = std::max<size_t>(size_t(symsize), sizeof(mox_symbol *));
    osympp = isympp = static_cast<mox_symbol **>(xmalloc(room));
    symcount = mox_canonicalize_symtab(ibfd, isympp);
    if (symcount < 0) {
      nonfatal(ibfd->filename);
      return;
    }
    // Without a model (the reader said why) the copy goes on without debugging
    // information.
    if (convert_debugging) dhandle = read_debugging_info(ibfd, isympp, symcount);
    if (strip_symbols == STRIP_DEBUG || strip_symbols == STRIP_UNNEEDED ||
        discard_locals != LOCALS_UNDEF || strip_specific_list || keep_specific_list ||
        localize_specific_list || weaken_specific_list || sections_removed ||
        convert_debugging || change_leading_char || remove_leading_char || weaken) {
      // The output sections have no relocations yet: look at the input's, which
      // mark_symbols_used_in_relocations skips for sections that are not copied.
      for (mox_section *s = ibfd->sections; s; s = s->next)
        mark_symbols_used_in_relocations(ibfd, s, isympp);
      osympp = static_cast<mox_symbol **>(xmalloc((size_t(symcount) + 1) * sizeof(mox_symbol *)));
      symcount = filter_symbols(ibfd, obfd, osympp, isympp, symcount);
    }
    if (dhandle != nullptr) {
      bool written = write_debugging_info(obfd, dhandle, &symcount, &osympp);
      debug_free(dhandle);
      if (!written) {
        status = 1;
        return;
      }
    }
  }

  if (!mox_set_symtab(obfd, osympp, unsigned(symcount))) {
    nonfatal(obfd->filename);
    return;
  }

  for (mox_section *s = ibfd->sections; s; s = s->next) copy_section(ibfd, s, obfd);

  if (!write_added_contents(obfd)) return;

  if (!mox_copy_private_mox_data(ibfd, obfd)) {
    std::fprintf(stderr, "%s: %s: error copying private MOX data: %s\n", program_name,
                 obfd->filename, mox_errmsg(mox_get_error()));
    status = 1;
  }
}

// A member name becomes a file in the scratch directory: anything that could lead out of
// it is refused.
bool plain_member_name(const char *name) {
  return name && *name && name[0] != '/' && std::strchr(name, '/') == nullptr &&
         std::strstr(name, "..") == nullptr && std::strcmp(name, ".") != 0;
}

// Without a target given, each object member keeps its own: the archive's target need
// not be a member's, and writing a member of the other byte order under it would leave
// its contents in the wrong order.
void copy_archive(mox *ibfd, mox *obfd, const char *output_target, bool target_given) {
  char *dir;
  if (!make_tempdir(obfd->filename, &dir)) {
    int err = errno;
    char tried[4096];
    std::snprintf(tried, sizeof tried, "%s", dir);
    std::free(dir);
    fatal("cannot mkdir %s for archive copying (error: %s)", tried, std::strerror(err));
  }
  std::vector<scratch_path> scratch;
  pending_scratch = &scratch;
  scratch.push_back({dir, true, nullptr});

  obfd->has_armap = ibfd->has_armap;
  // Set before the members, so that an empty archive is written as one.
  if (!mox_set_format(obfd, ibfd->format)) nonfatal(obfd->filename);

  // Each name gets a file of its own: a repeated name goes into a subdirectory, since
  // the member written first is read again when the archive is written.
  std::unordered_set<std::string> names_used;
  unsigned subdirs = 0;

  mox *head = nullptr;
  mox **ptr = &head;
  bool stopped = false;
  mox_set_error(mox_error_no_error);
  mox *this_element = mox_openr_next_archived_file(ibfd, nullptr);
  mox_error_type walk_error = mox_get_error();
  while (this_element) {
    const char *member = this_element->filename;
    if (!plain_member_name(member)) {
      std::fprintf(stderr, "%s: %s: refusing archive member `%s': not a plain file name\n",
                   program_name, ibfd->filename, member ? member : "");
      status = 1;
      stopped = true;
      break;
    }
    std::string output_name = std::string(dir) + "/";
    if (!names_used.insert(member).second) {
      output_name += std::to_string(++subdirs);
      if (mkdir(output_name.c_str(), 0700) != 0) {
        mox_set_error(mox_error_system_call);
        nonfatal(output_name.c_str());
        stopped = true;
        break;
      }
      scratch.push_back({xstrdup(output_name.c_str()), true, nullptr});
      output_name += "/";
    }
    output_name += member;
    scratch.push_back({xstrdup(output_name.c_str()), false, nullptr});
    const char *path = scratch.back().path;

    if (!mox_set_format(obfd, ibfd->format)) nonfatal(obfd->filename);
    const char *member_target = output_target;
    if (mox_check_format(this_element, mox_object)) {
      if (!target_given) member_target = mox_get_target(this_element);
      mox *output_mox = mox_openw(path, member_target);
      if (!output_mox) {
        nonfatal(path);
        stopped = true;
        break;
      }
      int status_before = status;
      status = 0;
      copy_object(this_element, output_mox);
      bool member_failed = status != 0;
      if (status == 0) status = status_before;
      if (member_failed) {
        // A member whose copy failed writes nothing: its scratch output is dropped
        // unwritten and the member left out.
        mox_close_all_done(output_mox);
        release_output_relocs();
        unlink(path);
        mox *last_element = this_element;
        mox_set_error(mox_error_no_error);
        this_element = mox_openr_next_archived_file(ibfd, last_element);
        walk_error = mox_get_error();
        mox_close(last_element);
        continue;
      }
      if (!mox_close(output_mox)) nonfatal(path);
      release_output_relocs();
    } else {
      // Not an object: the member is kept byte for byte. An object that cannot be read is
      // no such member, and losing its contents is a failure.
      mox_error_type err = mox_get_error();
      if (err != mox_error_file_not_recognized && err != mox_error_wrong_format &&
          err != mox_error_file_ambiguously_recognized)
        nonfatal(member);
      int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        mox_set_error(mox_error_system_call);
        nonfatal(path);
        stopped = true;
        break;
      }
      bool copied_bytes = copy_member_bytes(this_element, fd);
      if (close(fd) != 0 && copied_bytes) {
        mox_set_error(mox_error_system_call);
        copied_bytes = false;
      }
      if (!copied_bytes) {
        nonfatal(member);
        stopped = true;
        break;
      }
    }

    mox *reread = mox_openr(path, member_target);
    if (!reread) {
      nonfatal(path);
      stopped = true;
      break;
    }
    scratch.back().handle = reread;
    *ptr = reread;
    ptr = &reread->next;

    mox *last_element = this_element;
    mox_set_error(mox_error_no_error);
    this_element = mox_openr_next_archived_file(ibfd, last_element);
    walk_error = mox_get_error();
    mox_close(last_element);
  }
  // The walk ends with "No more archived files"; anything else means members were lost.
  if (!stopped && walk_error != mox_error_no_more_archived_files) {
    mox_set_error(walk_error);
    nonfatal(ibfd->filename);
  }
  *ptr = nullptr;
  mox_set_archive_head(obfd, head);

  // After a failure the output is discarded, so its own close is not reported.
  bool copied = status == 0;
  if (!copied)
    mox_close_all_done(obfd);
  else if (!mox_close(obfd))
    nonfatal(obfd->filename);
  if (!mox_close(ibfd)) nonfatal(ibfd->filename);
  remove_scratch();
  pending_scratch = nullptr;
}

// The output handle. A temporary file from make_tempname exists already, created
// exclusively; it is opened again by descriptor, and only if it is still the empty plain
// file this process made, so that nothing slipped in under its name is written to.
mox *open_output(const char *name, const char *target, bool temporary) {
  if (!temporary) return mox_openw(name, target);
  int fd = open(name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
                  st.st_uid != geteuid() || st.st_size != 0)) {
    close(fd);
    fd = -1;
    errno = EEXIST;
  }
  if (fd < 0) {
    mox_set_error(mox_error_system_call);
    return nullptr;
  }
  mox *obfd = mox_fdopenr(name, target, fd);
  if (!obfd) close(fd);
  return obfd;
}

void copy_file(const char *input_filename, const char *output_filename,
               const char *input_target, const char *output_target, bool temporary) {
  mox *ibfd = mox_openr(input_filename, input_target);
  if (!ibfd) {
    nonfatal(input_filename);
    return;
  }

  char **matching = nullptr;
  if (mox_check_format(ibfd, mox_archive)) {
    bool target_given = output_target != nullptr;
    if (!output_target) output_target = mox_get_target(ibfd);
    mox *obfd = open_output(output_filename, output_target, temporary);
    if (!obfd) {
      nonfatal(output_filename);
      mox_close(ibfd);
      return;
    }
    copy_archive(ibfd, obfd, output_target, target_given);
  } else if (mox_check_format_matches(ibfd, mox_object, &matching)) {
    if (!output_target) output_target = mox_get_target(ibfd);
    mox *obfd = open_output(output_filename, output_target, temporary);
    if (!obfd) {
      nonfatal(output_filename);
      mox_close(ibfd);
      return;
    }
    int status_before = status;
    status = 0;
    copy_object(ibfd, obfd);
    if (status != 0) {
      // The output of a failed copy is removed: it is not written first.
      mox_close_all_done(obfd);
    } else {
      status = status_before;
      if (!mox_close(obfd)) nonfatal(output_filename);
    }
    release_output_relocs();
    if (!mox_close(ibfd)) nonfatal(input_filename);
  } else {
    mox_error_type err = mox_get_error();
    nonfatal(input_filename);
    if (err == mox_error_file_ambiguously_recognized) list_matching_formats(matching);
    std::free(matching);
    mox_close(ibfd);
  }
}

// ---------------------------------------------------------------------------------------
// Replacing the input

// Copies FROM onto TO in blocks; -1 with the failing call's error in errno.
int simple_copy(const char *from, const char *to) {
  int fromfd = open(from, O_RDONLY | O_CLOEXEC);
  if (fromfd < 0) return -1;
  int tofd = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
  if (tofd < 0) {
    int saved = errno;
    close(fromfd);
    errno = saved;
    return -1;
  }
  char buf[8192];
  ssize_t nread;
  while ((nread = read(fromfd, buf, sizeof buf)) > 0) {
    for (ssize_t done = 0; done < nread;) {
      ssize_t n = write(tofd, buf + done, size_t(nread - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        int saved = errno;
        close(fromfd);
        close(tofd);
        errno = saved;
        return -1;
      }
      done += n;
    }
  }
  int saved = errno;
  close(fromfd);
  if (close(tofd) != 0 && nread == 0) return -1;
  if (nread < 0) {
    errno = saved;
    return -1;
  }
  return 0;
}

void report_errno(const char *file, const char *what) {
  int err = errno;
  std::fprintf(stderr, "%s: %s: %s: %s\n", program_name, file, what, std::strerror(err));
}

// Puts the temporary file FROM in the place of TO, keeping TO's mode and owner (the
// set-id bits only when the owner could be restored). A file with other names, or a
// symbolic link, is rewritten in place so that they all see the new contents.
int smart_rename(const char *from, const char *to) {
  struct stat s;
  if (lstat(to, &s) != 0) {
    report_errno(to, "cannot stat");
    std::fprintf(stderr, "%s: %s: the new contents are left in %s\n", program_name, to, from);
    return -1;
  }
  int ret;
  if (!S_ISLNK(s.st_mode) && s.st_nlink == 1) {
    ret = rename(from, to);
    if (ret == 0) {
      chmod(to, s.st_mode & 0777);
      if (chown(to, s.st_uid, s.st_gid) >= 0) chmod(to, s.st_mode & 07777);
    } else {
      report_errno(to, "rename");
      unlink(from);
    }
  } else {
    ret = simple_copy(from, to);
    if (ret != 0) {
      // TO may already be cut short: the temporary is the only whole copy left.
      report_errno(to, "simple_copy");
      std::fprintf(stderr, "%s: %s: the new contents are left in %s\n", program_name, to, from);
    } else {
      unlink(from);
    }
  }
  return ret;
}

void set_times(const char *destination, const struct stat *statbuf) {
  struct timespec times[2] = {statbuf->st_atim, statbuf->st_mtim};
  if (utimensat(AT_FDCWD, destination, times, 0) != 0) {
    int err = errno;
    std::fprintf(stderr, "%s: can not set time: %s\n", destination, std::strerror(err));
  }
}

bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Copies FILE through a new temporary beside it and puts the result in its place.
void copy_in_place(const char *file, const char *input_target, const char *output_target,
                   const struct stat *times) {
  char *tmpname = make_tempname(file);
  if (*tmpname == '\0') {
    report_errno(file, "cannot create a temporary file");
    status = 1;
    std::free(tmpname);
    return;
  }
  pending_output = tmpname;
  copy_file(file, tmpname, input_target, output_target, true);
  if (status == 0) {
    if (times) set_times(tmpname, times);
    if (smart_rename(tmpname, file) != 0) status = 1;
  } else {
    unlink(tmpname);
  }
  pending_output = nullptr;
  std::free(tmpname);
}

// Copies INPUT to the named OUTPUT; on failure the output is removed.
void copy_to(const char *input, const char *output, const char *input_target,
             const char *output_target, const struct stat *times) {
  pending_output = output;
  copy_file(input, output, input_target, output_target, false);
  if (status == 0) {
    if (times) set_times(output, times);
  } else {
    unlink_if_ordinary(output);
  }
  pending_output = nullptr;
}

// ---------------------------------------------------------------------------------------
// The strip front end

const util::long_option strip_options[] = {
    {"discard-all", util::no_argument, nullptr, 'x'},
    {"discard-locals", util::no_argument, nullptr, 'X'},
    {"format", util::required_argument, nullptr, 'F'},
    {"help", util::no_argument, nullptr, 'h'},
    {"input-format", util::required_argument, nullptr, 'I'},
    {"input-target", util::required_argument, nullptr, 'I'},
    {"keep-symbol", util::required_argument, nullptr, 'K'},
    {"output-format", util::required_argument, nullptr, 'O'},
    {"output-target", util::required_argument, nullptr, 'O'},
    {"preserve-dates", util::no_argument, nullptr, 'p'},
    {"remove-section", util::required_argument, nullptr, 'R'},
    {"strip-all", util::no_argument, nullptr, 's'},
    {"strip-debug", util::no_argument, nullptr, 'S'},
    {"strip-unneeded", util::no_argument, nullptr, OPTION_STRIP_UNNEEDED},
    {"strip-symbol", util::required_argument, nullptr, 'N'},
    {"target", util::required_argument, nullptr, 'F'},
    {"verbose", util::no_argument, nullptr, 'v'},
    {"version", util::no_argument, nullptr, 'V'},
    {nullptr, util::no_argument, nullptr, 0},
};

[[noreturn]] void strip_usage(FILE *stream, int exit_status) {
  std::fprintf(stream,
               "Usage: %s [-vVsSpgxX] [-I moxname] [-O moxname] [-F moxname] [-R section]\n"
               "       [--input-target=moxname] [--output-target=moxname] [--target=moxname]\n"
               "       [--strip-all] [--strip-debug] [--strip-unneeded] [--discard-all]\n"
               "       [--discard-locals] [--keep-symbol symbol] [-K symbol]\n"
               "       [--strip-symbol symbol] [-N symbol] [--remove-section=section]\n"
               "       [-o file] [--preserve-dates] [--verbose] [--version] [--help] file...\n",
               program_name);
  list_supported_targets(program_name, stream);
  xexit(exit_status);
}

// ---------------------------------------------------------------------------------------
// The copying front end

const util::long_option copy_options[] = {
    {"add-section", util::required_argument, nullptr, OPTION_ADD_SECTION},
    {"adjust-start", util::required_argument, nullptr, OPTION_ADJUST_START},
    {"adjust-vma", util::required_argument, nullptr, OPTION_ADJUST_VMA},
    {"adjust-section-vma", util::required_argument, nullptr, OPTION_ADJUST_SECTION_VMA},
    {"adjust-warnings", util::no_argument, nullptr, OPTION_ADJUST_WARNINGS},
    {"byte", util::required_argument, nullptr, 'b'},
    {"change-leading-char", util::no_argument, nullptr, OPTION_CHANGE_LEADING_CHAR},
    {"debugging", util::no_argument, nullptr, OPTION_DEBUGGING},
    {"discard-all", util::no_argument, nullptr, 'x'},
    {"discard-locals", util::no_argument, nullptr, 'X'},
    {"format", util::required_argument, nullptr, 'F'},
    {"gap-fill", util::required_argument, nullptr, OPTION_GAP_FILL},
    {"help", util::no_argument, nullptr, 'h'},
    {"input-format", util::required_argument, nullptr, 'I'},
    {"input-target", util::required_argument, nullptr, 'I'},
    {"interleave", util::required_argument, nullptr, 'i'},
    {"keep-symbol", util::required_argument, nullptr, 'K'},
    {"localize-symbol", util::required_argument, nullptr, 'L'},
    {"no-adjust-warnings", util::no_argument, nullptr, OPTION_NO_ADJUST_WARNINGS},
    {"output-format", util::required_argument, nullptr, 'O'},
    {"output-target", util::required_argument, nullptr, 'O'},
    {"pad-to", util::required_argument, nullptr, OPTION_PAD_TO},
    {"preserve-dates", util::no_argument, nullptr, 'p'},
    {"remove-leading-char", util::no_argument, nullptr, OPTION_REMOVE_LEADING_CHAR},
    {"remove-section", util::required_argument, nullptr, 'R'},
    {"set-section-flags", util::required_argument, nullptr, OPTION_SET_SECTION_FLAGS},
    {"set-start", util::required_argument, nullptr, OPTION_SET_START},
    {"strip-all", util::no_argument, nullptr, 'S'},
    {"strip-debug", util::no_argument, nullptr, 'g'},
    {"strip-unneeded", util::no_argument, nullptr, OPTION_STRIP_UNNEEDED},
    {"strip-symbol", util::required_argument, nullptr, 'N'},
    {"target", util::required_argument, nullptr, 'F'},
    {"verbose", util::no_argument, nullptr, 'v'},
    {"version", util::no_argument, nullptr, 'V'},
    {"weaken", util::no_argument, nullptr, OPTION_WEAKEN},
    {"weaken-symbol", util::required_argument, nullptr, 'W'},
    {nullptr, util::no_argument, nullptr, 0},
};
static_assert(sizeof copy_options / sizeof copy_options[0] == 36 + 1);

[[noreturn]] void copy_usage(FILE *stream, int exit_status) {
  std::fprintf(stream,
               "Usage: %s [-vVSpgxX] [-I moxname] [-O moxname] [-F moxname] [-b byte]\n"
               "       [-R section] [-i interleave] [--interleave=interleave] [--byte=byte]\n"
               "       [--input-target=moxname] [--output-target=moxname] [--target=moxname]\n"
               "       [--strip-all] [--strip-debug] [--strip-unneeded] [--discard-all]\n"
               "       [--discard-locals] [--debugging] [--remove-section=section]\n",
               program_name);
  std::fprintf(stream,
               "       [--gap-fill=val] [--pad-to=address] [--preserve-dates]\n"
               "       [--set-start=val] [--adjust-start=incr]\n"
               "       [--adjust-vma=incr] [--adjust-section-vma=section{=,+,-}val]\n"
               "       [--adjust-warnings] [--no-adjust-warnings]\n"
               "       [--set-section-flags=section=flags] [--add-section=sectionname=filename]\n"
               "       [--keep-symbol symbol] [-K symbol] [--strip-symbol symbol] [-N symbol]\n"
               "       [--localize-symbol symbol] [-L symbol] [--weaken-symbol symbol]\n"
               "       [-W symbol] [--change-leading-char] [--remove-leading-char] [--weaken]\n"
               "       [--verbose] [--version] [--help] in-file [out-file]\n");
  list_supported_targets(program_name, stream);
  xexit(exit_status);
}

// --add-section NAME=FILE: the whole file, read now.
void add_section_option(const char *arg) {
  const char *s = std::strchr(arg, '=');
  if (!s) {
    std::fprintf(stderr, "%s: bad format for --add-section NAME=FILENAME\n", program_name);
    xexit(1);
  }
  const char *filename = s + 1;
  struct stat st;
  if (stat(filename, &st) < 0) {
    int err = errno;
    std::fprintf(stderr, "%s: %s: %s\n", program_name, filename, std::strerror(err));
    xexit(1);
  }
  if (uint64_t(st.st_size) > 0xffffffffu) {
    std::fprintf(stderr, "%s: %s: %s\n", program_name, filename,
                 mox_errmsg(mox_error_file_too_big));
    xexit(1);
  }
  auto *pa = static_cast<section_add *>(xcalloc(1, sizeof(section_add)));
  pa->name = xstrdup(std::string(arg, size_t(s - arg)).c_str());
  pa->filename = filename;
  pa->size = mox_size_type(st.st_size);
  pa->contents = static_cast<uint8_t *>(xcalloc(1, pa->size));
  FILE *f = std::fopen(filename, "rb");
  if (!f) {
    int err = errno;
    std::fprintf(stderr, "%s: %s: %s\n", program_name, filename, std::strerror(err));
    xexit(1);
  }
  if (std::fread(pa->contents, 1, pa->size, f) == 0 || std::ferror(f)) {
    std::fprintf(stderr, "%s: %s: fread failed\n", program_name, filename);
    xexit(1);
  }
  std::fclose(f);
  pa->next = add_sections;
  add_sections = pa;
}

// --adjust-section-vma NAME{=,+,-}VAL
void adjust_section_option(const char *arg) {
  const char *s = std::strchr(arg, '=');
  if (!s) s = std::strchr(arg, '+');
  if (!s) s = std::strchr(arg, '-');
  if (!s) {
    std::fprintf(stderr, "%s: bad format for --adjust-section-vma\n", program_name);
    xexit(1);
  }
  section_list_entry *p = find_section_list(std::string(arg, size_t(s - arg)).c_str(), true);
  p->val = parse_vma(s + 1, "--adjust-section-vma");
  if (*s == '=') {
    p->adjust = set_vma;
  } else {
    p->adjust = adjust_vma;
    if (*s == '-') p->val = mox_vma(0) - p->val;
  }
}

// --set-section-flags NAME=FLAGS
void set_section_flags_option(const char *arg) {
  const char *s = std::strchr(arg, '=');
  if (!s) {
    std::fprintf(stderr, "%s: bad format for --set-section-flags\n", program_name);
    xexit(1);
  }
  section_list_entry *p = find_section_list(std::string(arg, size_t(s - arg)).c_str(), true);
  p->set_flags = true;
  p->flags = parse_flags(s + 1);
}

void gap_fill_option(const char *arg) {
  mox_vma value = parse_vma(arg, "--gap-fill");
  gap_fill = uint8_t(value);
  if (gap_fill != value) {
    std::fprintf(stderr, "%s: warning: truncating gap-fill from 0x", program_name);
    std::fprintf(stderr, "%08lx", static_cast<unsigned long>(value));
    std::fprintf(stderr, "to 0x%x\n", unsigned(gap_fill));
  }
  gap_fill_set = true;
}

void exit_cleanup() { remove_pending_files(); }

}  // namespace

int strip_main(int argc, char **argv) {
  const char *input_target = nullptr, *output_target = nullptr;
  const char *output_file = nullptr;
  bool show_version = false, preserve_dates = false;
  int c;
  while ((c = util::getopt_long(argc, argv, "I:O:F:K:N:R:o:sSpgxXVv", strip_options,
                                nullptr)) != -1) {
    switch (c) {
      case 'I': input_target = util::optarg; break;
      case 'O': output_target = util::optarg; break;
      case 'F': input_target = output_target = util::optarg; break;
      case 'R':
        find_section_list(util::optarg, true)->remove = true;
        sections_removed = true;
        break;
      case 's': strip_symbols = STRIP_ALL; break;
      case 'S':
      case 'g': strip_symbols = STRIP_DEBUG; break;
      case OPTION_STRIP_UNNEEDED: strip_symbols = STRIP_UNNEEDED; break;
      case 'K': add_specific_symbol(util::optarg, &keep_specific_list); break;
      case 'N': add_specific_symbol(util::optarg, &strip_specific_list); break;
      case 'o': output_file = util::optarg; break;
      case 'p': preserve_dates = true; break;
      case 'x': discard_locals = LOCALS_ALL; break;
      case 'X': discard_locals = LOCALS_START_L; break;
      case 'v': verbose = true; break;
      case 'V': show_version = true; break;
      case 'h': strip_usage(stdout, 0);
      case 0: break;
      default: strip_usage(stderr, 1);
    }
  }

  if (show_version) print_version("strip");

  // Nothing asked for: strip everything.
  if (strip_symbols == STRIP_UNDEF && discard_locals == LOCALS_UNDEF && !strip_specific_list)
    strip_symbols = STRIP_ALL;
  if (!output_target) output_target = input_target;

  int i = util::optind;
  if (i == argc || (output_file && i + 1 < argc)) strip_usage(stderr, 1);

  for (; i < argc; i++) {
    const char *file = argv[i];
    int hold_status = status;
    struct stat statbuf;
    if (preserve_dates && stat(file, &statbuf) < 0) {
      int err = errno;
      std::fprintf(stderr, "%s: cannot stat: %s\n", file, std::strerror(err));
      // The file is skipped, and that is a failure, as with the copying personality.
      hold_status = 1;
      status = 1;
      continue;
    }
    status = 0;
    const struct stat *times = preserve_dates ? &statbuf : nullptr;
    if (output_file && !same_file(file, output_file))
      copy_to(file, output_file, input_target, output_target, times);
    else
      copy_in_place(file, input_target, output_target, times);
    if (status == 0) status = hold_status;
  }
  return 0;
}

int copy_main(int argc, char **argv) {
  const char *input_target = nullptr, *output_target = nullptr;
  bool show_version = false, preserve_dates = false;
  int c;
  while ((c = util::getopt_long(argc, argv, "b:i:I:K:N:s:O:d:F:L:R:SpgxXVvW:", copy_options,
                                nullptr)) != -1) {
    switch (c) {
      case 'b':
        copy_byte = decimal_argument(util::optarg);
        if (copy_byte < 0) {
          std::fprintf(stderr, "%s: byte number must be non-negative\n", program_name);
          xexit(1);
        }
        break;
      case 'i':
        interleave = decimal_argument(util::optarg);
        if (interleave < 1) {
          std::fprintf(stderr, "%s: interleave must be positive\n", program_name);
          xexit(1);
        }
        break;
      case 'I':
      case 's': input_target = util::optarg; break;
      case 'O':
      case 'd': output_target = util::optarg; break;
      case 'F': input_target = output_target = util::optarg; break;
      case 'R':
        find_section_list(util::optarg, true)->remove = true;
        sections_removed = true;
        break;
      case 'S': strip_symbols = STRIP_ALL; break;
      case 'g': strip_symbols = STRIP_DEBUG; break;
      case OPTION_STRIP_UNNEEDED: strip_symbols = STRIP_UNNEEDED; break;
      case 'K': add_specific_symbol(util::optarg, &keep_specific_list); break;
      case 'N': add_specific_symbol(util::optarg, &strip_specific_list); break;
      case 'L': add_specific_symbol(util::optarg, &localize_specific_list); break;
      case 'W': add_specific_symbol(util::optarg, &weaken_specific_list); break;
      case 'p': preserve_dates = true; break;
      case 'x': discard_locals = LOCALS_ALL; break;
      case 'X': discard_locals = LOCALS_START_L; break;
      case 'v': verbose = true; break;
      case 'V': show_version = true; break;
      case OPTION_WEAKEN: weaken = true; break;
      case OPTION_ADD_SECTION: add_section_option(util::optarg); break;
      case OPTION_ADJUST_START: adjust_start = parse_vma(util::optarg, "--adjust-start"); break;
      case OPTION_ADJUST_SECTION_VMA: adjust_section_option(util::optarg); break;
      case OPTION_ADJUST_VMA:
        adjust_section_vma = parse_vma(util::optarg, "--adjust-vma");
        adjust_start = adjust_section_vma;
        break;
      case OPTION_ADJUST_WARNINGS: adjust_warn = true; break;
      case OPTION_NO_ADJUST_WARNINGS: adjust_warn = false; break;
      case OPTION_CHANGE_LEADING_CHAR: change_leading_char = true; break;
      case OPTION_REMOVE_LEADING_CHAR: remove_leading_char = true; break;
      case OPTION_DEBUGGING: convert_debugging = true; break;
      case OPTION_GAP_FILL: gap_fill_option(util::optarg); break;
      case OPTION_PAD_TO:
        pad_to = parse_vma(util::optarg, "--pad-to");
        pad_to_set = true;
        break;
      case OPTION_SET_SECTION_FLAGS: set_section_flags_option(util::optarg); break;
      case OPTION_SET_START:
        set_start = parse_vma(util::optarg, "--set-start");
        set_start_set = true;
        break;
      case 'h': copy_usage(stdout, 0);
      case 0: break;
      default: copy_usage(stderr, 1);
    }
  }

  if (show_version) print_version("zenvit");

  if (copy_byte >= interleave) {
    std::fprintf(stderr, "%s: byte number must be less than interleave\n", program_name);
    xexit(1);
  }

  if (util::optind == argc || util::optind + 2 < argc) copy_usage(stderr, 1);
  const char *input_filename = argv[util::optind];
  const char *output_filename = util::optind + 1 < argc ? argv[util::optind + 1] : nullptr;

  // Symbols are copied unless an option removes them.
  if (strip_symbols == STRIP_UNDEF && discard_locals == LOCALS_UNDEF) strip_symbols = STRIP_NONE;
  if (!output_target) output_target = input_target;

  struct stat statbuf;
  if (preserve_dates && stat(input_filename, &statbuf) < 0) {
    int err = errno;
    std::fprintf(stderr, "%s: cannot stat: %s\n", input_filename, std::strerror(err));
    xexit(1);
  }
  const struct stat *times = preserve_dates ? &statbuf : nullptr;

  // An output naming the input itself is written through a temporary as well: the input
  // must stay readable until the copy is done.
  if (output_filename && !same_file(input_filename, output_filename))
    copy_to(input_filename, output_filename, input_target, output_target, times);
  else
    copy_in_place(input_filename, input_target, output_target, times);

  if (adjust_warn) {
    for (const section_list_entry *p = adjust_sections; p; p = p->next) {
      if (p->used || p->adjust == ignore_vma) continue;
      std::fprintf(stderr, "%s: warning: --adjust-section-vma %s%c0x", program_name, p->name,
                   p->adjust == set_vma ? '=' : '+');
      std::fprintf(stderr, "%08lx", static_cast<unsigned long>(p->val));
      std::fprintf(stderr, " never used\n");
    }
  }
  return 0;
}

int main(int argc, char **argv) {
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  strip_symbols = STRIP_UNDEF;
  discard_locals = LOCALS_UNDEF;
  mox_init();
  set_default_mox_target();
  xatexit(exit_cleanup);
  output_relocs = new std::vector<mox_reloc_entry **>;

  if (is_strip < 0) {
    size_t len = std::strlen(program_name);
    is_strip = len >= 5 && std::strcmp(program_name + len - 5, "strip") == 0;
  }
  if (is_strip)
    strip_main(argc, argv);
  else
    copy_main(argc, argv);

  if (osympp != isympp) std::free(osympp);
  std::free(isympp);
  isympp = osympp = nullptr;
  return status;
}
