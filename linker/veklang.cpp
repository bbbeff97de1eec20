// The statement tree and its builder operations: the store, the lists, the
// records each script construct and option adds, memory regions, program
// headers and overlays as the parser meets them, and the order of the link
// phases. The phases themselves are in veklang-phases.cpp, version nodes in
// vekver.cpp.

#include "linker/veklang.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "linker/mri.h"
#include "linker/vekcref.h"
#include "linker/vekemul.h"
#include "linker/vekmisc.h"
#include "utility/obstack.h"
#include "utility/xmalloc.h"

// Builds the tree of statements that describes a link and then drives the phases that work on it.
// Parser calls allocate zeroed records from one obstack and append them to the list stat_ptr
// names. Opening an output section or group turns stat_ptr to that record's children, and closing
// it turns stat_ptr back to the top list. Input files and output sections are also threaded on
// lists of their own through a second link in the same record. lang_init must come first, since
// appending needs initialised lists, and lang_process comes last, when the tree is complete.
lang_stmt_list statement_list;
lang_stmt_list *stat_ptr = &statement_list;
// Threaded through next_real_file, in the order the files were added, so a record can sit here and
// in the tree at once.
lang_stmt_list input_file_chain;
lang_stmt_list file_chain;
lang_stmt_list lang_output_section_statement;
lang_stmt_list constructor_list;
lang_region *lang_memory_region_list;
// Address of the link the next region goes into. For an empty list that is the head itself, so
// appending needs no special case.
lang_region **lang_memory_region_list_tail = &lang_memory_region_list;
lang_input_file *first_file;
lang_input_file *startup_file;
lang_output_section_stmt *abs_output_section;
lang_output_section_stmt *current_section;
const char *entry_symbol;
// Whether the current entry_symbol was given with cmdline set; lang_add_entry uses it to turn away
// later script names.
bool entry_from_cmdline;
bool had_output_filename;
const char *output_target;
// The latest wild statement for COMMON; a later one replaces it.
lang_wild_stmt *placed_commons;
bool lang_float_flag;
bool map_option_f;
lang_phdr_rec *lang_phdr_list;
lang_nocrossrefs *nocrossref_list;

namespace {

util::obstack stat_obstack;
bool stat_obstack_begun;

// Output section statements by name, so that lookups stay constant-time
// however many sections a link makes; the list keeps creation order.
std::unordered_map<std::string_view, lang_output_section_stmt *> *output_section_index;

lang_phdr_rec **lang_phdr_tail = &lang_phdr_list;

// Overlay being read.
struct overlay_member {
  // Members are pushed at the front, so this leads to the one written before.
  overlay_member *next;
  lang_output_section_stmt *os;
};
// Holds the address given for the overlay until the first member is entered, then ADDR of that
// member, so that the members share one start address.
exp_node *overlay_vma;
// Load address for the next member; it grows by SIZEOF of each member entered.
exp_node *overlay_lma;
bool overlay_nocrossrefs;
bool overlay_open;
// Expression for the largest member size so far, null while the overlay has no member.
exp_node *overlay_max;
overlay_member *overlay_list;

// Allocates sizeof(T) bytes, not the size of the whole union, so the record may be read only
// through the header and the member that belongs to its kind.
template <typename T>
T *add_statement(lang_stmt_kind kind, lang_stmt_list *list) {
  return static_cast<T *>(new_statement(kind, sizeof(T), list));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Store and walking

void *stat_alloc(std::size_t size) {
  // Set up on first use, so allocating before lang_init also works.
  if (!stat_obstack_begun) {
    util::obstack_specify_allocation(&stat_obstack, 1000, 0, xmalloc, std::free);
    stat_obstack_begun = true;
  }
  return util::obstack_alloc(&stat_obstack, size);
}

// An empty list's tail points at its own head. A list in a zeroed record has a null tail, which
// lang_statement_append would write through, so child lists need this call before use. An
// initialised empty list must not be copied, as the copy's tail would still point into the
// original.
void lang_list_init(lang_stmt_list *list) {
  list->head = nullptr;
  list->tail = &list->head;
}

// The caller passes the address of the node's link for this particular list, which is how one
// record can be on several lists. The link is not cleared here; it has to be null already to end
// the list.
void lang_statement_append(lang_stmt_list *list, lang_statement_union *node,
                           lang_statement_union **field) {
  *list->tail = node;
  list->tail = field;
}

void *new_statement(lang_stmt_kind kind, std::size_t size, lang_stmt_list *list) {
  lang_statement_union *s = static_cast<lang_statement_union *>(stat_alloc(size));
  // Clearing the record ends its links on secondary lists as well and lets the add functions set
  // only the fields that differ from zero.
  std::memset(static_cast<void *>(s), 0, size);
  s->header.kind = kind;
  s->header.next = nullptr;
  lang_statement_append(list, s, &s->header.next);
  return s;
}

// Visits a node before its children, and reads the next link after both, so nodes that func
// appends behind the current one are visited too.
void lang_for_each_statement_worker(void (*func)(lang_statement_union *),
                                    lang_statement_union *s) {
  for (; s != nullptr; s = s->header.next) {
    func(s);
    switch (s->header.kind) {
      case lang_constructors_statement_enum:
        // The constructors statement has no children of its own; the shared constructor_list is
        // walked in its place, once for each such statement met.
        lang_for_each_statement_worker(func, constructor_list.head);
        break;
      case lang_output_section_statement_enum:
        lang_for_each_statement_worker(func, s->output_section_statement.children.head);
        break;
      case lang_wild_statement_enum:
        lang_for_each_statement_worker(func, s->wild_statement.children.head);
        break;
      case lang_group_statement_enum:
        lang_for_each_statement_worker(func, s->group_statement.children.head);
        break;
      case lang_data_statement_enum:
      case lang_reloc_statement_enum:
      case lang_object_symbols_statement_enum:
      case lang_output_statement_enum:
      case lang_target_statement_enum:
      case lang_input_section_enum:
      case lang_input_statement_enum:
      case lang_assignment_statement_enum:
      case lang_padding_statement_enum:
      case lang_address_statement_enum:
      case lang_fill_statement_enum:
        break;
      case lang_unused_statement_enum:
        info_assert("veklang", __LINE__);
    }
  }
}

void lang_for_each_statement(void (*func)(lang_statement_union *)) {
  lang_for_each_statement_worker(func, statement_list.head);
}

// ---------------------------------------------------------------------------------------
// Start

void lang_init() {
  stat_alloc(0);
  // The lists must be ready before the first input file and *ABS* are added below, as both append
  // to them.
  lang_list_init(&statement_list);
  stat_ptr = &statement_list;
  lang_list_init(&input_file_chain);
  lang_list_init(&lang_output_section_statement);
  lang_list_init(&file_chain);
  lang_list_init(&constructor_list);
  // A repeated call drops the old index, whose entries point at records no longer on the emptied
  // list.
  delete output_section_index;
  output_section_index = new std::unordered_map<std::string_view, lang_output_section_stmt *>;
  lang_phdr_list = nullptr;
  lang_phdr_tail = &lang_phdr_list;
  nocrossref_list = nullptr;
  overlay_open = false;
  overlay_list = nullptr;
  vekver_init();
  mri_init();
  // A nameless placeholder at the head of the input files. lang_startup fills it in later, which
  // puts the startup file ahead of the other inputs.
  first_file = lang_add_input_file(nullptr, lang_input_file_is_marker_enum, nullptr);
  abs_output_section = lang_output_section_statement_lookup("*ABS*");
  abs_output_section->output_section = &mox_abs_section;
}

// ---------------------------------------------------------------------------------------
// Input files

lang_input_file *lang_add_input_file(const char *name, lang_input_kind kind,
                                     const char *target) {
  lang_has_input_file = true;
  lang_input_file *p = add_statement<lang_input_file>(lang_input_statement_enum, stat_ptr);
  p->filename = name;
  p->local_sym_name = name;
  p->target = target;
  // This and whole_archive are copied at the time of the call, so changing the option affects
  // files added afterwards and not earlier ones.
  p->dynamic = config.dynamic_link != 0;
  p->whole_archive = whole_archive;
  switch (kind) {
    case lang_input_file_is_l_enum: {
      p->is_archive = true;
      p->search_dirs_flag = true;
      p->real = true;
      std::size_t n = std::strlen(name);
      // Two bytes for the prefix and one for the terminator: "m" becomes "-lm" in four bytes. The
      // name must not be null for this kind.
      char *local = static_cast<char *>(stat_alloc(n + 3));
      std::memcpy(local, "-l", 2);
      std::memcpy(local + 2, name, n + 1);
      p->local_sym_name = local;
      break;
    }
    case lang_input_file_is_symbols_only_enum:
      p->just_syms_flag = true;
      p->real = true;
      break;
    // Leaves real false, so the marker does not count as a real file until lang_startup sets the
    // flag.
    case lang_input_file_is_marker_enum:
      p->search_dirs_flag = true;
      break;
    case lang_input_file_is_fake_enum:
      break;
    case lang_input_file_is_search_file_enum:
      p->search_dirs_flag = true;
      p->real = true;
      break;
    case lang_input_file_is_file_enum:
      p->real = true;
      break;
  }
  lang_statement_union *u = reinterpret_cast<lang_statement_union *>(p);
  lang_statement_append(&input_file_chain, u, &p->next_real_file);
  return p;
}

void lang_startup(const char *name) {
  if (startup_file != nullptr) einfo("%P%Fmultiple STARTUP files\n");
  // Reuses the marker instead of adding a record, which keeps its place at the front of both
  // lists.
  first_file->filename = name;
  first_file->local_sym_name = name;
  first_file->real = true;
  startup_file = first_file;
}

// ---------------------------------------------------------------------------------------
// Output sections

lang_output_section_stmt *lang_output_section_find(const char *name) {
  if (output_section_index == nullptr) return nullptr;
  // Compares the characters, not the pointers; the name must not be null.
  auto it = output_section_index->find(name);
  return it != output_section_index->end() ? it->second : nullptr;
}

// Creates the record on first mention of a name and returns that same record afterwards. A new one
// joins the tree wherever stat_ptr then points, so callers look the section up before redirecting
// stat_ptr.
lang_output_section_stmt *lang_output_section_statement_lookup(const char *name) {
  lang_output_section_stmt *os = lang_output_section_find(name);
  if (os != nullptr) return os;
  os = add_statement<lang_output_section_stmt>(lang_output_section_statement_enum, stat_ptr);
  lang_list_init(&os->children);
  // The pointer is kept and the index key views the same bytes, so the string must stay alive and
  // unchanged as long as the record is in use.
  os->name = name;
  os->block_value = 1;
  // Here and below, -1 stands for no alignment set, matching what topower returns for a negative
  // value.
  os->subsection_alignment = -1;
  os->section_alignment = -1;
  lang_statement_union *u = reinterpret_cast<lang_statement_union *>(os);
  lang_statement_append(&lang_output_section_statement, u, &os->next);
  // Covers a lookup made before lang_init has built the index.
  if (output_section_index == nullptr)
    output_section_index = new std::unordered_map<std::string_view, lang_output_section_stmt *>;
  output_section_index->emplace(os->name, os);
  return os;
}

// Smallest power of two exponent that reaches n, rounding up: 8 gives 3, 9 gives 4, and both 0 and
// 1 give 0. Negative values stay -1.
int topower(int n) {
  if (n < 0) return -1;
  for (int p = 0; p < 32; ++p) {
    // Shifting a 64-bit one keeps the last step, 2^31, from overflowing.
    if ((uint64_t(1) << p) >= uint64_t(n)) return p;
  }
  return 0;
}

lang_output_section_stmt *lang_enter_output_section_statement(
    const char *name, exp_node *address_exp, int sectype, int block_value, exp_node *align,
    exp_node *subalign, exp_node *load_base) {
  lang_output_section_stmt *os = lang_output_section_statement_lookup(name);
  current_section = os;
  // When a section is entered again, its first address expression stays, while the type, flags,
  // block value, alignments and load base below are replaced by the new ones.
  if (os->addr_tree == nullptr) os->addr_tree = address_exp;
  os->sectype = sectype;
  os->flags = sectype == 3 ? SEC_NEVER_LOAD : SEC_NO_FLAGS;
  os->block_value = block_value == 0 ? 1 : block_value;
  // Contents from repeated entries gather in one child list, in the order written.
  stat_ptr = &os->children;
  os->subsection_alignment = topower(
      exp_get_value_int(subalign, -1, "subsection alignment", lang_first_phase_enum));
  os->section_alignment =
      topower(exp_get_value_int(align, -1, "section alignment", lang_first_phase_enum));
  os->load_base = load_base;
  return os;
}

// Acts on current_section, so it must follow the matching enter call.
void lang_leave_output_section_statement(int fill, const char *memspec,
                                         lang_output_section_phdr_list *phdrs) {
  current_section->fill = fill;
  current_section->memspec = memspec;
  // An unknown name creates the region, so a script may mention one before it is described.
  // memspec must not be null, as the names are compared with strcmp.
  current_section->region = lang_memory_region_lookup(memspec);
  current_section->phdrs = phdrs;
  // Returns to the top list rather than to a remembered one, so output sections do not nest.
  stat_ptr = &statement_list;
}

// ---------------------------------------------------------------------------------------
// Other statements

void lang_add_wild(const char *section_name, const char *filename) {
  lang_wild_stmt *w = add_statement<lang_wild_stmt>(lang_wild_statement_enum, stat_ptr);
  if (section_name != nullptr && std::strcmp(section_name, "COMMON") == 0)
    placed_commons = w;
  // A pattern that names a file counts as having input, just as an added input file does.
  if (filename != nullptr) lang_has_input_file = true;
  w->section_name = section_name;
  w->filename = filename;
  // The record came zeroed; without this the first append to its children would write through a
  // null tail.
  lang_list_init(&w->children);
}

void lang_section_start(const char *name, exp_node *address) {
  lang_address_stmt *a = add_statement<lang_address_stmt>(lang_address_statement_enum, stat_ptr);
  a->section_name = name;
  a->address = address;
}

void lang_add_target(const char *name) {
  lang_target_stmt *t = add_statement<lang_target_stmt>(lang_target_statement_enum, stat_ptr);
  t->target = name;
}

void lang_add_fill(int fill) {
  lang_fill_stmt *f = add_statement<lang_fill_stmt>(lang_fill_statement_enum, stat_ptr);
  f->fill = fill;
}

void lang_add_data(int type, exp_node *exp) {
  lang_data_stmt *d = add_statement<lang_data_stmt>(lang_data_statement_enum, stat_ptr);
  d->type = type;
  d->exp = exp;
}

lang_assignment_stmt *lang_add_assignment(exp_node *exp) {
  lang_assignment_stmt *a =
      add_statement<lang_assignment_stmt>(lang_assignment_statement_enum, stat_ptr);
  a->exp = exp;
  return a;
}

// Allocates just the common header, so it suits kinds that have no fields of their own.
void lang_add_attribute(lang_stmt_kind kind) {
  new_statement(kind, sizeof(lang_stmt), stat_ptr);
}

void lang_add_reloc(mox_reloc_code reloc, const mox_reloc_howto *howto, mox_section *section,
                    const char *name, exp_node *addend) {
  lang_reloc_stmt *r = add_statement<lang_reloc_stmt>(lang_reloc_statement_enum, stat_ptr);
  r->reloc = reloc;
  r->howto = howto;
  r->section = section;
  r->name = name;
  r->addend_exp = addend;
  // The addend is kept as an expression and not evaluated here; the value and output position
  // start out empty.
  r->addend_value = 0;
  r->output_section = nullptr;
  r->output_vma = 0;
}

void lang_enter_group() {
  lang_group_stmt *g = add_statement<lang_group_stmt>(lang_group_statement_enum, stat_ptr);
  lang_list_init(&g->children);
  stat_ptr = &g->children;
}

// Goes back to the top list, whatever list was current when the group was opened.
void lang_leave_group() { stat_ptr = &statement_list; }

void lang_final() {
  lang_output_stmt *o = add_statement<lang_output_stmt>(lang_output_statement_enum, stat_ptr);
  // Takes the name as it stands now, so a later lang_add_output does not change this statement.
  o->name = output_filename;
}

// ---------------------------------------------------------------------------------------
// Settings

void lang_add_entry(const char *name, bool cmdline) {
  // A command line name replaces whatever is there. A script name replaces nothing or another
  // script name, but not one from the command line.
  if (entry_symbol == nullptr || cmdline || !entry_from_cmdline) {
    entry_symbol = name;
    entry_from_cmdline = cmdline;
  }
}

void lang_add_output(const char *name, bool from_script) {
  // A script's name is accepted only while none has been set, so the first script name holds; a
  // call from outside a script overrides it at any time.
  if (!from_script || !had_output_filename) {
    output_filename = name;
    had_output_filename = true;
  }
}

void lang_add_output_format(const char *format, const char *big, const char *little,
                            bool from_script) {
  // A script cannot replace a format that is already set, whereas a call from outside a script
  // can.
  if (output_target != nullptr && from_script) return;
  // The chosen byte order selects its own variant; if that one is null, the plain format stands.
  if (command_line.endian == ENDIAN_BIG && big != nullptr)
    format = big;
  else if (command_line.endian == ENDIAN_LITTLE && little != nullptr)
    format = little;
  output_target = format;
}

void lang_add_map(const char *name) {
  for (; *name != '\0'; ++name) {
    if (*name == 'F') map_option_f = true;
  }
}

void lang_float(bool maybe) { lang_float_flag = maybe; }

// ---------------------------------------------------------------------------------------
// Memory regions

lang_region *lang_memory_region_lookup(const char *name) {
  for (lang_region *p = lang_memory_region_list; p != nullptr; p = p->next) {
    if (std::strcmp(p->name, name) == 0) return p;
  }
  // No region of that name yet: make one and put it at the end. Order matters, since
  // lang_memory_default takes the first match.
  lang_region *r = static_cast<lang_region *>(stat_alloc(sizeof(lang_region)));
  std::memset(r, 0, sizeof *r);
  r->name = buystring(name);
  // All bits set is the largest size, so a region has no practical limit until a length is given.
  r->length = ~mox_size_type(0);
  *lang_memory_region_list_tail = r;
  lang_memory_region_list_tail = &r->next;
  return r;
}

lang_region *lang_memory_default(mox_section *section) {
  // A local copy, so the data flag added below does not reach the section itself.
  uint32_t sec_flags = section->flags;
  // An allocated section that is neither read-only nor code is data here.
  if ((sec_flags & (SEC_ALLOC | SEC_READONLY | SEC_CODE)) == SEC_ALLOC) sec_flags |= SEC_DATA;
  for (lang_region *p = lang_memory_region_list; p != nullptr; p = p->next) {
    // A region fits if it shares at least one flag with the section and excludes none of its
    // flags. With "rx" first and "w" second, a plain allocated section counts as data and goes to
    // "w".
    if ((p->flags & sec_flags) != 0 && (p->not_flags & sec_flags) == 0) return p;
  }
  // Created on first need. Its flags are zero, so unless they are set later it is reached through
  // this fallback and not by the loop.
  return lang_memory_region_lookup("*default*");
}

void lang_set_flags(lang_region *region, const char *flags) {
  uint32_t *ptr = &region->flags;
  region->flags = 0;
  region->not_flags = 0;
  for (; *flags != '\0'; ++flags) {
    switch (*flags) {
      case '!':
        // Each '!' switches between the wanted and the excluded set: "rw!x" wants read-only and
        // data and excludes code, and a second '!' would switch back.
        ptr = ptr == &region->flags ? &region->not_flags : &region->flags;
        break;
      case 'A':
      case 'a':
        *ptr |= SEC_ALLOC;
        break;
      case 'R':
      case 'r':
        *ptr |= SEC_READONLY;
        break;
      case 'W':
      case 'w':
        *ptr |= SEC_DATA;
        break;
      case 'X':
      case 'x':
        *ptr |= SEC_CODE;
        break;
      case 'L':
      case 'l':
      case 'I':
      case 'i':
        *ptr |= SEC_LOAD;
        break;
      default:
        einfo("%P%F: invalid syntax in flags\n");
    }
  }
}

// ---------------------------------------------------------------------------------------
// Program headers and NOCROSSREFS lists

void lang_new_phdr(const char *name, exp_node *type, bool filehdr, bool phdrs, exp_node *at,
                   exp_node *flags) {
  lang_phdr_rec *n = static_cast<lang_phdr_rec *>(stat_alloc(sizeof(lang_phdr_rec)));
  n->next = nullptr;
  n->name = name;
  // The type is evaluated now, so its expression must already have a value; at and flags are kept
  // as expressions.
  n->type = exp_get_value_int(type, 0, "program header type", lang_final_phase_enum);
  n->filehdr = filehdr;
  n->phdrs = phdrs;
  n->at = at;
  n->flags = flags;
  *lang_phdr_tail = n;
  lang_phdr_tail = &n->next;
}

namespace {

// A script read among the inputs may bring the first list after some files
// were loaded; the library noticed their symbols before the table was kept,
// so they go into it here, as the notice callback would have put them.
void notice_loaded_files() {
  for (lang_statement_union *u = file_chain.head; u != nullptr; u = u->input_statement.next) {
    lang_input_file *entry = &u->input_statement;
    mox *abfd = entry->the_mox;
    // Not opened yet, so there are no symbols to enter. lang_add_nocrossref has already set
    // notice_all for files loaded later.
    if (abfd == nullptr) continue;
    // The table is read once and kept in the entry; one already there is used as it is.
    if (entry->asymbols == nullptr) {
      long symsize = mox_get_symtab_upper_bound(abfd);
      if (symsize < 0) einfo("%B%F: could not read symbols; %E\n", abfd);
      // The extra pointer keeps the request above zero when the bound is 0.
      entry->asymbols =
          static_cast<mox_symbol **>(xmalloc(std::size_t(symsize) + sizeof(mox_symbol *)));
      entry->symbol_count = mox_canonicalize_symtab(abfd, entry->asymbols);
      if (entry->symbol_count < 0) einfo("%B%F: could not read symbols: %E\n", abfd);
    }
    for (long i = 0; i < entry->symbol_count; ++i) {
      mox_symbol *sym = entry->asymbols[i];
      // Local symbols are passed over; global, weak, undefined and common ones go into the table.
      if ((sym->flags & (BSF_GLOBAL | BSF_WEAK)) != 0 || mox_is_und_section(sym->section) ||
          mox_is_com_section(sym->section))
        add_cref(sym->name, abfd, sym->section);
    }
  }
}

}  // namespace

void lang_add_nocrossref(lang_nocrossref *list) {
  // Must be read before the new list is pushed, or the catch-up below would not run for the first
  // one.
  bool first = nocrossref_list == nullptr;
  lang_nocrossrefs *n = static_cast<lang_nocrossrefs *>(stat_alloc(sizeof(lang_nocrossrefs)));
  n->next = nocrossref_list;
  n->list = list;
  nocrossref_list = n;
  link_info.notice_all = true;
  // With --cref every file was noticed into the table from the start.
  if (first && !command_line.cref) notice_loaded_files();
}

// ---------------------------------------------------------------------------------------
// Overlays

void lang_enter_overlay(exp_node *vma, exp_node *lma, bool nocrossrefs) {
  // Overlays do not nest, because the state of the open one is held in single variables.
  VEK_ASSERT(!overlay_open, "veklang");
  overlay_open = true;
  overlay_vma = vma;
  overlay_lma = lma;
  overlay_nocrossrefs = nocrossrefs;
  overlay_max = nullptr;
  overlay_list = nullptr;
}

void lang_enter_overlay_section(const char *name) {
  lang_output_section_stmt *os =
      lang_enter_output_section_statement(name, overlay_vma, 0, 0, nullptr, nullptr, overlay_lma);
  // Must be taken before this member is pushed below.
  bool first = overlay_list == nullptr;
  if (first) {
    // From here on addresses refer to the first member. For A, B and C, B loads at LOADADDR(A) +
    // SIZEOF(A), and C at that plus SIZEOF(B), while B and C both take ADDR(A) as address.
    overlay_vma = exp_nameop(ADDR, name);
    overlay_lma = exp_nameop(LOADADDR, name);
  }
  overlay_member *m = static_cast<overlay_member *>(stat_alloc(sizeof(overlay_member)));
  m->os = os;
  m->next = overlay_list;
  overlay_list = m;
  exp_node *size = exp_nameop(SIZEOF, name);
  overlay_lma = exp_binop('+', overlay_lma, size);
  overlay_max = first ? size : exp_binop(MAX_K, overlay_max, size);
}

// Unlike lang_leave_output_section_statement, sets no region or memspec; lang_leave_overlay
// supplies them where they are missing.
void lang_leave_overlay_section(int fill, lang_output_section_phdr_list *phdrs) {
  const char *name = current_section->name;
  current_section->fill = fill;
  current_section->phdrs = phdrs;
  // Must come before the assignments below, so that they follow the section in the top list
  // instead of joining its contents.
  stat_ptr = &statement_list;

  std::size_t n = std::strlen(name);
  // Keeps only letters, digits and underscores, so that the name can form part of a symbol:
  // ".text1" becomes "text1". The result is no longer than the name, so n + 1 bytes suffice.
  char *clean = static_cast<char *>(stat_alloc(n + 1));
  char *q = clean;
  for (const char *p = name; *p != '\0'; ++p) {
    char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      *q++ = c;
  }
  *q = '\0';
  // Thirteen characters of prefix plus the terminator; the stop name below has a prefix one
  // shorter.
  char *start = static_cast<char *>(stat_alloc(n + 14));
  std::strcpy(start, "__load_start_");
  std::strcat(start, clean);
  lang_add_assignment(exp_assop('=', start, exp_nameop(LOADADDR, name)));
  char *stop = static_cast<char *>(stat_alloc(n + 13));
  std::strcpy(stop, "__load_stop_");
  std::strcat(stop, clean);
  // The stop symbol is the load address just past the last byte of the section.
  lang_add_assignment(
      exp_assop('=', stop, exp_binop('+', exp_nameop(LOADADDR, name), exp_nameop(SIZEOF, name))));
}

void lang_leave_overlay(int fill, const char *memspec, lang_output_section_phdr_list *phdrs) {
  lang_region *region = lang_memory_region_lookup(memspec);
  lang_nocrossref *names = nullptr;
  // The members are newest first; prepending restores the written order.
  for (overlay_member *m = overlay_list; m != nullptr; m = m->next) {
    // The overlay's values are defaults: a member's own fill, region or headers win. A fill of
    // zero counts as not given.
    if (m->os->fill == 0) m->os->fill = fill;
    if (m->os->region == nullptr) {
      m->os->region = region;
      m->os->memspec = memspec;
    }
    if (m->os->phdrs == nullptr) m->os->phdrs = phdrs;
    if (overlay_nocrossrefs) {
      lang_nocrossref *nc = static_cast<lang_nocrossref *>(stat_alloc(sizeof(lang_nocrossref)));
      nc->name = m->os->name;
      nc->next = names;
      names = nc;
    }
  }
  if (overlay_nocrossrefs) lang_add_nocrossref(names);
  // An empty overlay leaves the location counter alone. Otherwise it moves past the largest
  // member: with a start of 0x1000 and sizes 0x100, 0x300 and 0x200, it becomes 0x1300.
  if (overlay_max != nullptr)
    lang_add_assignment(exp_assop('=', ".", exp_binop('+', overlay_vma, overlay_max)));
  // Clearing the state lets the next lang_enter_overlay pass its assertion and start without old
  // members.
  overlay_open = false;
  overlay_vma = nullptr;
  overlay_lma = nullptr;
  overlay_nocrossrefs = false;
  overlay_max = nullptr;
  overlay_list = nullptr;
}

// ---------------------------------------------------------------------------------------
// The link phases, in their order

void lang_process() {
  current_target = default_target;
  lang_for_each_statement(veklang_open_output);
  vekemul_create_output_section_statements();
  lang_place_undefineds();
  // Set again so that opening the inputs starts from the default, whatever the first walk left in
  // current_target.
  current_target = default_target;
  open_input_moxs(statement_list.head, false);
  vekemul_after_open();
  lang_check();
  vekctor_build_sets();
  lang_common();
  map_input_to_output_sections(statement_list.head, nullptr, nullptr);
  lang_place_orphans();
  vekemul_before_allocation();
  lang_record_phdrs();

  // The first sizing gives a complete layout, which the relaxing passes need as a starting point.
  lang_size_sections(statement_list.head, abs_output_section, &statement_list.head, 0, 0,
                     false);
  if (command_line.relax) {
    // Relax until a pass leaves nothing to relax.
    do {
      // Each pass lays the sections out again from address zero, so region use from the previous
      // pass must not carry over.
      reset_memory_regions();
      // Cleared before the pass, so the loop goes on only if something in this pass asks for
      // another.
      relax_again = false;
      // Recomputes the symbols from the previous layout before relaxing, since earlier passes may
      // have moved them.
      lang_do_assignments(statement_list.head, abs_output_section, 0, 0);
      lang_size_sections(statement_list.head, abs_output_section, &statement_list.head, 0, 0,
                         true);
    } while (relax_again);
  }

  vekemul_after_allocation();
  lang_set_startof();
  // Evaluated once more after the last sizing, so that symbols take values from the settled layout
  // before the output is finished.
  lang_do_assignments(statement_list.head, abs_output_section, 0, 0);
  vekemul_finish();
  lang_finish();
}
