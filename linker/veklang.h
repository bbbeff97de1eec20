// The statement tree: every input file, output section, assignment and
// setting the linker is told becomes a statement here, in text order; the
// link phases then walk the tree. Records live in one obstack until exit.
//
// The builder operations (lang_init .. lang_set_flags, lang_process) are in
// veklang.cpp; the phases that read the tree (opening inputs, mapping,
// sizing, assignments) are in veklang-phases.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "linker/vek.h"
#include "linker/vekexp.h"
#include "linker/vekver.h"

union lang_statement_union;

enum lang_stmt_kind : uint32_t {
  lang_output_section_statement_enum = 0,
  lang_assignment_statement_enum = 1,
  lang_input_statement_enum = 2,
  lang_address_statement_enum = 3,
  lang_wild_statement_enum = 4,
  lang_input_section_enum = 5,
  lang_object_symbols_statement_enum = 6,
  lang_fill_statement_enum = 7,
  lang_data_statement_enum = 8,
  lang_reloc_statement_enum = 9,
  lang_target_statement_enum = 10,
  lang_output_statement_enum = 11,
  lang_padding_statement_enum = 12,
  lang_group_statement_enum = 13,
  lang_unused_statement_enum = 14,   // not produced
  lang_constructors_statement_enum = 15,
};

struct lang_stmt {
  lang_statement_union *next;
  lang_stmt_kind kind;
};

// head, and the link field that receives the next appended node.
struct lang_stmt_list {
  lang_statement_union *head;
  lang_statement_union **tail;
};

// Program-header names of an output section, newest first.
struct lang_output_section_phdr_list {
  lang_output_section_phdr_list *next;
  const char *name;
  bool used;
};

struct lang_region;

struct lang_output_section_stmt {
  lang_stmt header;
  exp_node *addr_tree;
  lang_stmt_list children;
  const char *memspec;                  // region name
  lang_statement_union *next;           // link of lang_output_section_statement
  const char *name;
  bool processed;
  mox_section *output_section;          // the library section; null until made
  uint32_t flags;                       // section flags to add (never-load for NOLOAD)
  int sectype;
  lang_region *region;
  int block_value;                      // default 1
  int fill;
  int subsection_alignment;             // power of two, -1 none
  int section_alignment;                // power of two, -1 none
  exp_node *load_base;
  lang_output_section_phdr_list *phdrs;
};

struct lang_assignment_stmt {
  lang_stmt header;
  exp_node *exp;
  // The source's address in the last final evaluation, for the map: writing the output
  // may pad sections afterwards, which would change a SIZEOF evaluated again.
  bool final_valid;
  mox_vma final_value;
};

enum lang_input_kind : int {
  lang_input_file_is_l_enum = 0,
  lang_input_file_is_symbols_only_enum = 1,
  lang_input_file_is_marker_enum = 2,
  lang_input_file_is_fake_enum = 3,
  lang_input_file_is_search_file_enum = 4,
  lang_input_file_is_file_enum = 5,
};

// An open input handle's usrdata is its lang_input_file.
struct lang_input_file {
  lang_stmt header;
  const char *filename;                 // as searched (becomes the path found)
  const char *local_sym_name;           // as written; "-l" + name for libraries
  mox *the_mox;
  mox_symbol **asymbols;                // canonical symbols, read once for messages
  long symbol_count;
  lang_statement_union *next;           // link of file_chain
  lang_statement_union *next_real_file; // link of input_file_chain
  bool is_archive;
  bool search_dirs_flag;
  bool just_syms_flag;
  bool dynamic;
  bool whole_archive;
  bool loaded;
  const char *target;
  bool real;
};

struct lang_address_stmt {
  lang_stmt header;
  const char *section_name;
  exp_node *address;
};

struct lang_wild_stmt {
  lang_stmt header;
  const char *section_name;             // null: every section
  const char *filename;                 // null: every file
  lang_stmt_list children;
};

struct lang_input_section_stmt {
  lang_stmt header;
  mox_section *section;
  lang_input_file *ifile;
};

struct lang_object_symbols_stmt {
  lang_stmt header;
};

struct lang_fill_stmt {
  lang_stmt header;
  int fill;
};

struct lang_data_stmt {
  lang_stmt header;
  int type;                             // QUAD, SQUAD, LONG, SHORT or BYTE
  exp_node *exp;
  mox_vma value;
  mox_section *output_section;
  mox_vma output_vma;                   // offset in the output section
};

struct lang_reloc_stmt {
  lang_stmt header;
  mox_reloc_code reloc;
  const mox_reloc_howto *howto;
  mox_section *section;                 // null: relative to `name`
  const char *name;
  exp_node *addend_exp;
  mox_vma addend_value;
  mox_section *output_section;
  mox_vma output_vma;
};

struct lang_target_stmt {
  lang_stmt header;
  const char *target;
};

struct lang_output_stmt {
  lang_stmt header;
  const char *name;
};

struct lang_padding_stmt {
  lang_stmt header;
  mox_vma output_offset;
  mox_size_type size;
  mox_section *output_section;
  int fill;
};

struct lang_group_stmt {
  lang_stmt header;
  lang_stmt_list children;
};

struct lang_constructors_stmt {
  lang_stmt header;
};

union lang_statement_union {
  lang_stmt header;
  lang_output_section_stmt output_section_statement;
  lang_assignment_stmt assignment_statement;
  lang_input_file input_statement;
  lang_address_stmt address_statement;
  lang_wild_stmt wild_statement;
  lang_input_section_stmt input_section;
  lang_object_symbols_stmt object_symbols_statement;
  lang_fill_stmt fill_statement;
  lang_data_stmt data_statement;
  lang_reloc_stmt reloc_statement;
  lang_target_stmt target_statement;
  lang_output_stmt output_statement;
  lang_padding_stmt padding_statement;
  lang_group_stmt group_statement;
  lang_constructors_stmt constructors_statement;
};

// Region attribute letters: allocate, load, read-only, data, code.
struct lang_region {
  const char *name;
  lang_region *next;
  mox_vma origin;
  mox_size_type length;                 // default all ones
  mox_vma current;
  mox_size_type old_length;             // used before the last relaxation reset
  uint32_t flags;                       // SEC_ flags
  uint32_t not_flags;
};

// Program-header definitions and NOCROSSREFS lists (version nodes: vekver.h).
struct lang_phdr_rec {
  lang_phdr_rec *next;
  const char *name;
  unsigned long type;
  bool filehdr;
  bool phdrs;
  exp_node *at;
  exp_node *flags;
};

struct lang_nocrossref {
  lang_nocrossref *next;
  const char *name;                     // output section name
};

struct lang_nocrossrefs {
  lang_nocrossrefs *next;
  lang_nocrossref *list;
};

// ---------------------------------------------------------------------------------------
// Globals of the tree (veklang.cpp)

extern lang_stmt_list statement_list;
extern lang_stmt_list *stat_ptr;
extern lang_stmt_list input_file_chain;
extern lang_stmt_list file_chain;
extern lang_stmt_list lang_output_section_statement;
extern lang_stmt_list constructor_list;
extern lang_region *lang_memory_region_list;
extern lang_region **lang_memory_region_list_tail;
extern lang_input_file *first_file;
extern lang_input_file *startup_file;
extern lang_output_section_stmt *abs_output_section;
extern lang_output_section_stmt *current_section;
extern const char *entry_symbol;
extern bool entry_from_cmdline;
extern bool had_output_filename;
extern const char *output_target;
extern lang_wild_stmt *placed_commons;
extern bool lang_float_flag;
extern bool map_option_f;
extern lang_phdr_rec *lang_phdr_list;
extern lang_nocrossrefs *nocrossref_list;

// ---------------------------------------------------------------------------------------
// Store and walking (veklang.cpp)

void *stat_alloc(std::size_t size);
// A record of `size` bytes whose header has `kind`, appended to `list`.
void *new_statement(lang_stmt_kind kind, std::size_t size, lang_stmt_list *list);
void lang_list_init(lang_stmt_list *list);
void lang_statement_append(lang_stmt_list *list, lang_statement_union *node,
                           lang_statement_union **field);
void lang_for_each_statement(void (*func)(lang_statement_union *));
void lang_for_each_statement_worker(void (*func)(lang_statement_union *),
                                    lang_statement_union *s);

// ---------------------------------------------------------------------------------------
// Builder operations (veklang.cpp)

void lang_init();
lang_input_file *lang_add_input_file(const char *name, lang_input_kind kind,
                                     const char *target);
void lang_startup(const char *name);
lang_output_section_stmt *lang_output_section_find(const char *name);
lang_output_section_stmt *lang_output_section_statement_lookup(const char *name);
lang_output_section_stmt *lang_enter_output_section_statement(
    const char *name, exp_node *address_exp, int sectype, int block_value, exp_node *align,
    exp_node *subalign, exp_node *load_base);
void lang_leave_output_section_statement(int fill, const char *memspec,
                                         lang_output_section_phdr_list *phdrs);
int topower(int n);
void lang_add_wild(const char *section_name, const char *filename);
void lang_section_start(const char *name, exp_node *address);
void lang_add_target(const char *name);
void lang_add_fill(int fill);
void lang_add_data(int type, exp_node *exp);
lang_assignment_stmt *lang_add_assignment(exp_node *exp);
void lang_add_attribute(lang_stmt_kind kind);
void lang_add_reloc(mox_reloc_code reloc, const mox_reloc_howto *howto, mox_section *section,
                    const char *name, exp_node *addend);
void lang_enter_group();
void lang_leave_group();
void lang_final();
void lang_add_entry(const char *name, bool cmdline);
void lang_add_output(const char *name, bool from_script);
void lang_add_output_format(const char *format, const char *big, const char *little,
                            bool from_script);
void lang_add_map(const char *name);
void lang_float(bool maybe);
lang_region *lang_memory_region_lookup(const char *name);
lang_region *lang_memory_default(mox_section *section);
void lang_set_flags(lang_region *region, const char *flags);

// The link phases in their order (veklang.cpp).
void lang_process();

// Program headers and NOCROSSREFS lists as the parser meets them.
void lang_new_phdr(const char *name, exp_node *type, bool filehdr, bool phdrs, exp_node *at,
                   exp_node *flags);
void lang_add_nocrossref(lang_nocrossref *list);

// Overlays.
void lang_enter_overlay(exp_node *vma, exp_node *lma, bool nocrossrefs);
void lang_enter_overlay_section(const char *name);
void lang_leave_overlay_section(int fill, lang_output_section_phdr_list *phdrs);
void lang_leave_overlay(int fill, const char *memspec, lang_output_section_phdr_list *phdrs);

// ---------------------------------------------------------------------------------------
// Phases (veklang-phases.cpp)

// The target that input files are opened with: the last TARGET or -b met.
extern const char *current_target;
void veklang_open_output(lang_statement_union *statement);
void lang_place_undefineds();
void open_input_moxs(lang_statement_union *statement, bool force);
void lang_check();
void lang_common();
void map_input_to_output_sections(lang_statement_union *s, const char *target,
                                  lang_output_section_stmt *output_section_statement);
void lang_place_orphans();
void lang_record_phdrs();
extern bool relax_again;
mox_vma lang_size_sections(lang_statement_union *s,
                           lang_output_section_stmt *output_section_statement,
                           lang_statement_union **prev, int fill, mox_vma dot, bool relax);
mox_vma lang_do_assignments(lang_statement_union *s,
                            lang_output_section_stmt *output_section_statement, int fill,
                            mox_vma dot);
void reset_memory_regions();
void lang_set_startof();
void lang_finish();
void veklang_add_undef(const char *name);
// Records a loaded file; archive members the library pulls in come here too.
void veklang_add_file(lang_input_file *entry);
// The memory table and the statement walk on the map file (veklang-map.cpp).
void lang_map();
// Constructor sets into statements (vekctor.cpp).
void vekctor_build_sets();

