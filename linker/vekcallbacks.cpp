// The link callbacks: everything the object-file library reports during a link is turned
// into messages, map lines, input statements for archive members, constructor set elements
// and cross-reference records here. Each callback answers true to go on.
#include "linker/vekcallbacks.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linker/vek.h"
#include "linker/vekcref.h"
#include "linker/vekctor.h"
#include "linker/veklang.h"
#include "linker/vekmisc.h"
#include "objfile/libmox-link.h"
#include "objfile/libmox.h"
#include "utility/xmalloc.h"


// A run of undefined references to one name is cut after this many lines.
static constexpr unsigned max_errors_in_a_row = 5;

// The table comes from xmalloc and no function here frees it, so whoever stores the pointer keeps
// it. Callers use the result without a test and rely on the failure message, which carries %F, not
// to return.
static mox_hash_table *new_name_table(unsigned size, const char *failure) {
  mox_hash_table *table = static_cast<mox_hash_table *>(xmalloc(sizeof(mox_hash_table)));
  if (!mox_hash_table_init_n(table, mox_hash_newfunc, size)) einfo(failure);
  return table;
}

// Makes the table on the first name, so a null table pointer means that no name was ever given;
// notice tests for exactly that before it looks anything up. Entering a name twice finds the
// existing entry and changes nothing.
static void enter_name(mox_hash_table **table, const char *name) {
  if (*table == nullptr) *table = new_name_table(61, "%P%F: mox_hash_table_init failed: %E\n");
  if (mox_hash_lookup(*table, name, true, true) == nullptr)
    einfo("%P%F: mox_hash_lookup failed: %E\n");
}

void add_ysym(const char *name) { enter_name(&link_info.notice_hash, name); }
void add_wrap(const char *name) { enter_name(&link_info.wrap_hash, name); }

// Reads whitespace-separated names into keep_hash and then switches stripping to strip_some. A
// file that cannot be opened returns before either setting is touched, so the earlier strip mode
// stays in force.
void add_keepsyms_file(const char *filename) {
  if (link_info.strip == strip_some) einfo("%X%P: error: duplicate retain-symbols-file\n");
  FILE *file = fopen(filename, "r");
  if (file == nullptr) {
    mox_set_error(mox_error_system_call);
    einfo("%X%P: %s: %E\n", filename);
    return;
  }
  link_info.keep_hash =
      new_name_table(mox_default_hash_table_size, "%P%F: mox_hash_table_init failed: %E\n");
  size_t bufsize = 100;
  char *buf = static_cast<char *>(xmalloc(bufsize));
  int c = getc(file);
  while (c != EOF) {
    while (c != EOF && isspace(c)) c = getc(file);
    size_t len = 0;
    while (c != EOF && !isspace(c)) {
      // The buffer grows as soon as it is full, not when the next character comes, so there is
      // room for the terminator below. With a 100-character word, len reaches 100, the buffer
      // becomes 200 bytes, and buf[100] is valid.
      buf[len++] = char(c);
      if (len >= bufsize) {
        bufsize *= 2;
        buf = static_cast<char *>(xrealloc(buf, bufsize));
      }
      c = getc(file);
    }
    buf[len] = '\0';
    // Whitespace at the end of the file leads to a last pass with len 0, which must not enter an
    // empty name. The next word overwrites buf and it is freed at the end, so no entry may point
    // into it.
    if (len != 0 && mox_hash_lookup(link_info.keep_hash, buf, true, true) == nullptr)
      einfo("%P%F: mox_hash_lookup for insertion failed: %E\n");
  }
  // This test has to come before the assignment of strip_some below, which would otherwise make it
  // true every time.
  if (link_info.strip != strip_none) einfo("%P: `-retain-symbols-file' overrides `-s' and `-S'\n");
  free(buf);
  fclose(file);
  link_info.strip = strip_some;
}

// ---------------------------------------------------------------------------------------

// The file behind an entry, as the archive map line names it.
static mox *file_of(const mox_link_hash_entry *h) {
  // The type selects which member of the union u is valid, so each case may read only its own.
  // There is no default label; the return after the switch covers a value outside the enumeration.
  switch (h->type) {
    case mox_link_hash_defined:
    case mox_link_hash_defweak:
      // A defined symbol may have no section, and then there is no file to name.
      return h->u.def.section != nullptr ? h->u.def.section->owner : nullptr;
    case mox_link_hash_undefined:
    case mox_link_hash_undefweak:
      return h->u.undef.abfd;
    case mox_link_hash_common:
      return h->u.c.p->section->owner;
    case mox_link_hash_new:
    case mox_link_hash_indirect:
    case mox_link_hash_warning:
      return nullptr;
  }
  return nullptr;
}

// Writes the member, pads to column 30, then gives the file and symbol that caused it to be
// included. The static flag prints the heading once, before the first member. While the symbol is
// still undefined, file_of yields the file recorded with the undefined entry, which is the one
// wanted here.
static void print_archive_map_line(mox *abfd, const char *name) {
  static bool header_printed;
  if (!header_printed) {
    char buf[100];
    snprintf(buf, sizeof buf, "%-29s %s\n\n", "Archive member included",
             "because of file (symbol)");
    minfo("%s", buf);
    header_printed = true;
  }
  size_t len;
  if (abfd->my_archive == nullptr) {
    minfo("%s", abfd->filename);
    len = strlen(abfd->filename);
  } else {
    minfo("%s(%s)", abfd->my_archive->filename, abfd->filename);
    // The 2 counts the parentheses. For libc.a(printf.o) the length is 6 + 8 + 2 = 16, so 14
    // spaces follow.
    len = strlen(abfd->my_archive->filename) + strlen(abfd->filename) + 2;
  }
  // A name of 29 or more characters would touch or pass the second column, so it gets a line to
  // itself and the next line starts with 30 spaces.
  if (len >= 29) {
    print_nl();
    len = 0;
  }
  for (; len < 30; ++len) print_space();

  // The lookup must not create an entry, since writing the map should not add symbols to the link.
  mox_link_hash_entry *h = mox_link_hash_lookup(link_info.hash, name, false, false, true);
  if (h != nullptr) {
    mox *from = file_of(h);
    if (from != nullptr) minfo("%B ", from);
    minfo("(%T)\n", h->root.string);
  } else {
    minfo("(%s)\n", name);
  }
}

// Makes an input statement for the member and hands it to veklang_add_file. The statement shares
// the filename pointer of abfd, so that string must live as long as the statement.
static bool add_archive_element(mox_link_info *, mox *abfd, const char *name) {
  lang_input_file *input = static_cast<lang_input_file *>(stat_alloc(sizeof(lang_input_file)));
  memset(input, 0, sizeof(*input));
  input->header.kind = lang_input_statement_enum;
  input->filename = abfd->filename;
  input->local_sym_name = abfd->filename;
  input->the_mox = abfd;
  veklang_add_file(input);
  if (config.map_file != nullptr) print_archive_map_line(abfd, name);
  if (trace_files || trace_file_tries) info_msg("%I\n", input);
  return true;
}

static bool discarded(const mox_section *sec) {
  return sec != nullptr && sec->output_section != nullptr &&
         mox_is_abs_section(sec->output_section);
}

// Reports the new definition first and then the old one, if its file is known. The %X message
// clears make_executable, but the answer is still true, so later clashes are reported in the same
// run.
static bool multiple_definition(mox_link_info *, const char *name, mox *obfd, mox_section *osec,
                                mox_vma oval, mox *nbfd, mox_section *nsec, mox_vma nval) {
  // A definition in a dropped section (a duplicate link-once section) is no definition.
  if (discarded(osec) || discarded(nsec)) return true;
  einfo("%X%C: multiple definition of `%T'\n", nbfd, nsec, nval, name);
  if (obfd != nullptr) einfo("%D: first defined here\n", obfd, osec, oval);
  return true;
}

static bool is_definition(mox_link_hash_type t) {
  return t == mox_link_hash_defined || t == mox_link_hash_defweak || t == mox_link_hash_indirect;
}

// Only words the warning; it does not decide which symbol wins. The cases are a new definition
// over a common, a new common under a definition, and two commons, and the assertions check that
// the other side really is a common.
static bool multiple_common(mox_link_info *, const char *name, mox *obfd, mox_link_hash_type otype,
                            mox_size_type osize, mox *nbfd, mox_link_hash_type ntype,
                            mox_size_type nsize) {
  if (!config.warn_common) return true;
  if (is_definition(ntype)) {
    VEK_ASSERT(otype == mox_link_hash_common, "vekmain");
    einfo("%B: warning: definition of `%T' overriding common\n", nbfd, name);
    if (obfd != nullptr) einfo("%B: warning: common is here\n", obfd);
  } else if (is_definition(otype)) {
    VEK_ASSERT(ntype == mox_link_hash_common, "vekmain");
    einfo("%B: warning: common of `%T' overridden by definition\n", nbfd, name);
    if (obfd != nullptr) einfo("%B: warning: defined here\n", obfd);
  } else {
    VEK_ASSERT(otype == mox_link_hash_common && ntype == mox_link_hash_common, "vekmain");
    // Both are commons here and the sizes choose the text. An old size of 4 and a new size of 8
    // give "overriding smaller common", the reverse gives "overridden by larger common", and equal
    // sizes give "multiple common".
    if (nsize < osize) {
      einfo("%B: warning: common of `%T' overridden by larger common\n", nbfd, name);
      if (obfd != nullptr) einfo("%B: warning: larger common is here\n", obfd);
    } else if (nsize > osize) {
      einfo("%B: warning: common of `%T' overriding smaller common\n", nbfd, name);
      if (obfd != nullptr) einfo("%B: warning: smaller common is here\n", obfd);
    } else {
      einfo("%B: warning: multiple common of `%T'\n", nbfd, name);
      if (obfd != nullptr) einfo("%B: warning: previous common is here\n", obfd);
    }
  }
  return true;
}

// The warning comes before the build_constructors test, so it appears even when no sets are built.
// The element is recorded without a symbol name, unlike in constructor_callback, which passes one.
static bool add_to_set(mox_link_info *, mox_link_hash_entry *h, mox_reloc_code reloc, mox *abfd,
                       mox_section *section, mox_vma value) {
  if (config.warn_constructors) einfo("%P: warning: global constructor %s used\n", h->root.string);
  if (!config.build_constructors) return true;
  vekctor_add_set_entry(h, reloc, nullptr, section, value);
  if (h->type == mox_link_hash_new) {
    // The linker defines the set itself; it never goes on the undefined list.
    h->type = mox_link_hash_undefined;
    h->u.undef.abfd = abfd;
  }
  return true;
}

static bool constructor_callback(mox_link_info *info, bool constructor, const char *name,
                                 mox *abfd, mox_section *section, mox_vma value) {
  if (config.warn_constructors) einfo("%P: warning: global constructor %s used\n", name);
  if (!config.build_constructors) return true;
  // A relocatable link needs the relocation in the output format, because it has to be written
  // there. In a final link it is enough that either the output or the input format knows it.
  if (mox_reloc_type_lookup(output_mox, MOX_RELOC_CTOR) == nullptr &&
      (link_info.relocateable || mox_reloc_type_lookup(abfd, MOX_RELOC_CTOR) == nullptr))
    einfo("%P%F: MOX backend error: MOX_RELOC_CTOR unsupported\n");

  // The longest result is one leading character, 13 characters of list name and the terminator, 15
  // bytes in all. With a leading character of '_' a constructor goes to ___CTOR_LIST__. The buffer
  // lives only during this call, so the hash entry needs its own copy of the name.
  char set_name[32];
  char *p = set_name;
  char lead = mox_get_symbol_leading_char(abfd);
  if (lead != '\0') *p++ = lead;
  strcpy(p, constructor ? "__CTOR_LIST__" : "__DTOR_LIST__");
  mox_link_hash_entry *h = mox_link_hash_lookup(info->hash, set_name, true, true, true);
  if (h == nullptr) einfo("%P%F: mox_link_hash_lookup failed: %E\n");
  // A set symbol seen for the first time is marked undefined directly, as in add_to_set, with abfd
  // as the file behind it.
  if (h->type == mox_link_hash_new) {
    h->type = mox_link_hash_undefined;
    h->u.undef.abfd = abfd;
  }
  vekctor_add_set_entry(h, MOX_RELOC_CTOR, name, section, value);
  return true;
}

// Reports the warning at the first relocation against SYMBOL; false when there is none.
static bool warn_at_reloc(mox *abfd, mox_symbol **asymbols, const char *symbol,
                          const char *warning) {
  for (mox_section *sec = abfd->sections; sec != nullptr; sec = sec->next) {
    // The bound is a size in bytes for the pointer array, not a count; the count comes from
    // mox_canonicalize_reloc. Zero means there is nothing to read in this section.
    long relsize = mox_get_reloc_upper_bound(abfd, sec);
    if (relsize < 0) einfo("%B%F: could not read relocs: %E\n", abfd);
    if (relsize == 0) continue;
    mox_reloc_entry **relpp = static_cast<mox_reloc_entry **>(xmalloc(size_t(relsize)));
    long relcount = mox_canonicalize_reloc(abfd, sec, relpp, asymbols);
    if (relcount < 0) einfo("%B%F: could not read relocs: %E\n", abfd);
    for (long i = 0; i < relcount; ++i) {
      mox_reloc_entry *q = relpp[i];
      // Relocations reach their symbols through asymbols, so the caller must keep that table until
      // this function returns. A relocation without a symbol is passed over.
      if (q->sym_ptr_ptr != nullptr && *q->sym_ptr_ptr != nullptr &&
          strcmp((*q->sym_ptr_ptr)->name, symbol) == 0) {
        einfo("%C: %s\n", abfd, sec, q->address, warning);
        free(relpp);
        return true;
      }
    }
    free(relpp);
  }
  return false;
}

// Gives the most exact place it can: the address if a section is known, no file at all if abfd is
// null, and the file alone if there is no symbol. With a file and a symbol it searches the
// relocations for the first use and falls back to the file name.
static bool warning_callback(mox_link_info *, const char *warning, const char *symbol, mox *abfd,
                             mox_section *section, mox_vma address) {
  // The message is recognised by its full text, so any change in its wording would make the
  // warn_multiple_gp setting ineffective.
  if (!config.warn_multiple_gp && strcmp(warning, "using multiple gp values") == 0) return true;
  if (section != nullptr) {
    einfo("%C: %s\n", abfd, section, address, warning);
  } else if (abfd == nullptr) {
    einfo("%P: %s\n", warning);
  } else if (symbol == nullptr) {
    einfo("%B: %s\n", abfd, warning);
  } else {
    bool kept;
    mox_symbol **asymbols =
        read_input_symbols(abfd, "%B%F: could not read symbols: %E\n", &kept);
    if (!warn_at_reloc(abfd, asymbols, symbol, warning)) einfo("%B: %s\n", abfd, warning);
    // When kept is set, the symbol table stays in use after this call and must not be freed here.
    if (!kept) free(asymbols);
  }
  return true;
}

// Counts consecutive reports for one name and cuts long runs. For eight in a row, counts 0 to 4
// print full lines, count 5 prints the "more undefined references" line, and 6 and 7 print
// nothing. A different name in between starts the count again.
static bool undefined_symbol(mox_link_info *, const char *name, mox *abfd, mox_section *section,
                             mox_vma address) {
  static char *error_name;
  static unsigned error_count;

  if (config.warn_once) {
    static mox_hash_table *reported;
    if (reported == nullptr)
      reported = new_name_table(mox_default_hash_table_size,
                                "%F%P: mox_hash_table_init failed: %E\n");
    // The first lookup only asks whether the name was reported before; the second enters it. Under
    // warn_once a name therefore gets one line for the whole link, even when other names come
    // between its references.
    if (mox_hash_lookup(reported, name, false, false) != nullptr) return true;
    if (mox_hash_lookup(reported, name, true, true) == nullptr)
      einfo("%F%P: mox_hash_lookup failed: %E\n");
  }

  if (error_name != nullptr && strcmp(name, error_name) == 0) {
    ++error_count;
  } else {
    error_count = 0;
    // error_name is owned here and replaced when the name changes. It is null the first time,
    // which free accepts.
    free(error_name);
    error_name = buystring(name);
  }

  if (section != nullptr) {
    // The closing line needs no %X, because the full lines before it have already cleared
    // make_executable.
    if (error_count < max_errors_in_a_row)
      einfo("%X%C: undefined reference to `%T'\n", abfd, section, address, name);
    else if (error_count == max_errors_in_a_row)
      einfo("%D: more undefined references to `%T' follow\n", abfd, section, address, name);
  } else {
    if (error_count < max_errors_in_a_row)
      einfo("%X%B: undefined reference to `%T'\n", abfd, name);
    else if (error_count == max_errors_in_a_row)
      einfo("%B: more undefined references to `%T' follow\n", abfd, name);
  }
  return true;
}

// Starts a message line without ending it; each caller must add the rest and the newline.
static void reloc_prefix(mox *abfd, mox_section *section, mox_vma address) {
  if (abfd == nullptr)
    einfo("%P%X: generated");
  else
    einfo("%X%C:", abfd, section, address);
}

static bool reloc_overflow(mox_link_info *, const char *name, const char *reloc_name,
                           mox_vma addend, mox *abfd, mox_section *section, mox_vma address) {
  reloc_prefix(abfd, section, address);
  einfo(" relocation truncated to fit: %s %T", reloc_name, name);
  // A zero addend is left out, so the symbol stands alone rather than with "+0".
  if (addend != 0) einfo("+%v", addend);
  einfo("\n");
  return true;
}

static bool reloc_dangerous(mox_link_info *, const char *message, mox *abfd,
                            mox_section *section, mox_vma address) {
  reloc_prefix(abfd, section, address);
  einfo("dangerous relocation: %s\n", message);
  return true;
}

static bool unattached_reloc(mox_link_info *, const char *name, mox *abfd, mox_section *section,
                             mox_vma address) {
  reloc_prefix(abfd, section, address);
  einfo(" reloc refers to symbol `%T' which is not being output\n", name);
  return true;
}

// With notice_all set, symbols nobody asked to trace arrive here too, so only those in notice_hash
// are printed. Without it, every reported symbol is printed with no lookup. The cross-reference
// record does not depend on whether a line was printed.
static bool notice(mox_link_info *info, const char *name, mox *abfd, mox_section *section,
                   mox_vma) {
  if (!info->notice_all ||
      (info->notice_hash != nullptr &&
       mox_hash_lookup(info->notice_hash, name, false, false) != nullptr))
    einfo("%B: %s %s\n", abfd, mox_is_und_section(section) ? "reference to" : "definition of",
          name);
  if (command_line.cref || nocrossref_list != nullptr) add_cref(name, abfd, section);
  return true;
}

// The initialisers are matched by position, so their order must follow the member order of
// link_callbacks. The functions are static and are reached from outside through this table.
const link_callbacks vek_link_callbacks = {
    add_archive_element, multiple_definition, multiple_common, add_to_set,
    constructor_callback, warning_callback,   undefined_symbol, reloc_overflow,
    reloc_dangerous,     unattached_reloc,    notice,
};
