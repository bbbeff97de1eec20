// The link phases that read the statement tree: opening the output and the inputs (with
// archive search, groups and inputs read as scripts), -u symbols, architecture checks,
// mapping input sections to output sections, common symbols, orphans, sizing and address
// assignment, the final evaluation of assignments, start and size symbols and the entry.
// The builder operations and lang_process are in veklang.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linker/vek.h"
#include "linker/vekemul.h"
#include "linker/vekexp.h"
#include "linker/vekfile.h"
#include "linker/vekgram.h"
#include "linker/veklang.h"
#include "linker/vekmisc.h"
#include "linker/vekwrite.h"
#include "objfile/libmox-link.h"
#include "objfile/libmox.h"
#include "utility/fnmatch.h"
#include "utility/xmalloc.h"

// Target named by the last TARGET statement passed. Both the walk that opens the output and the
// one that opens the inputs set it, so it applies to the statements after it, not to earlier ones.
const char *current_target;
// Raised by lang_size_sections when relaxing some section asks for another pass. The sizing walk
// does not lower it.
bool relax_again;

// -u and EXTERN names, newest first.
struct undef_chain_node {
  undef_chain_node *next;
  const char *name;
};
static undef_chain_node *veklang_undef_chain_list_head;

// The output section statement that receives each file's "COMMON" section.
static lang_output_section_stmt *default_common_section;

// Link-once sections seen so far, one per name (the first wins; later ones are dropped).
static mox_hash_table link_once_table;
// The table is set up at the first link-once section, so a link without any never makes it.
static bool link_once_table_ready;

// Where veklang_add_file appends to the library's input chain, and the last handle there.
static mox **input_chain_tail = &link_info.input_mox;
// The last handle has a null link_next just like one that was never chained. This pointer tells
// the two apart in the assertion of veklang_add_file.
static mox *input_chain_last;

static constexpr int sectype_noload = 3;

// A name without any of these characters is taken as one literal file or section name. For files
// that also means it can be opened, which a pattern cannot.
static bool wildcardp(const char *pattern) { return strpbrk(pattern, "?*[") != nullptr; }

// Rounds up to a multiple of 2 to the POWER: 0x1001 with power 4 gives 0x1010. The work is done in
// 64 bits and the power is capped at 32, so the shift stays defined for any input.
static mox_vma align_power(mox_vma addr, unsigned power) {
  uint64_t align = uint64_t(1) << std::min(power, 32u);
  return mox_vma((uint64_t(addr) + align - 1) & ~(align - 1));
}

// N need not be a power of two: 13 rounded to 6 gives 18. Values of 1 and below leave the address
// alone, which also keeps zero out of the division.
static mox_vma align_n(mox_vma addr, int n) {
  if (n <= 1) return addr;
  uint64_t r = (uint64_t(addr) + uint64_t(n) - 1) / uint64_t(n) * uint64_t(n);
  return mox_vma(r);
}

// Size after relaxing if one was set, else the size read from the input. Zero in cooked_size
// stands for "not set".
static mox_size_type section_size(const mox_section *s) {
  return s->cooked_size != 0 ? s->cooked_size : s->raw_size;
}

// The output section statement NAME, made at the end of the top-level list when missing.
static lang_output_section_stmt *output_section_at_end(const char *name) {
  // New statements go to the list stat_ptr names. It is switched only for the lookup and put back,
  // so a caller in the middle of building another list is not disturbed.
  lang_stmt_list *saved = stat_ptr;
  stat_ptr = &statement_list;
  lang_output_section_stmt *os = lang_output_section_statement_lookup(name);
  stat_ptr = saved;
  return os;
}

// An address of the statement's output section statement, as the evaluator folds it.
static mox_vma section_base(const exp_result &r) {
  // Plain numbers have base 0, so callers can write r.value + section_base(r) for absolute and
  // section-relative results alike.
  if (r.section == nullptr || r.section->output_section == nullptr) return 0;
  return r.section->output_section->vma;
}

// ---------------------------------------------------------------------------------------
// Opening the output

static mox *open_output(const char *name) {
  // An explicit output target wins over the last TARGET statement, which wins over the default.
  const char *target = output_target;
  if (target == nullptr) target = current_target != nullptr ? current_target : default_target;
  mox *output = vekwrite_open_output(name, target);
  if (!mox_set_format(output, mox_object))
    einfo("%P%F:%s: can not make object file: %E\n", name);
  if (!mox_set_arch_mach(output, vekfile_output_architecture, vekfile_output_machine))
    einfo("%P%F:%s: can not set architecture: %E\n", name);
  // The table is made from the output handle, so no symbol can be looked up before the output is
  // open. The later phases all work on this one table through link_info.
  link_info.hash = mox_link_hash_table_create(output);
  if (link_info.hash == nullptr) einfo("%P%F: can not create link hash table: %E\n");
  mox_set_gp_size(output, g_switch_value);
  return output;
}

// Clears the flag as well as setting it, so the result does not depend on what the handle started
// with.
static void set_output_flag(uint32_t flag, bool on) {
  if (on)
    output_mox->flags |= flag;
  else
    output_mox->flags &= ~flag;
}

// Handles one statement per call. The order of the calls counts: a TARGET statement affects the
// output only when it comes before the OUTPUT statement. A second OUTPUT statement trips the
// assertion.
void veklang_open_output(lang_statement_union *statement) {
  switch (statement->header.kind) {
    case lang_output_statement_enum:
      VEK_ASSERT(output_mox == nullptr, "veklang");
      output_mox = open_output(statement->output_statement.name);
      vekemul_set_output_arch();
      // Demand paging concerns the layout of a finished image, so a relocatable output never gets
      // the flag.
      set_output_flag(D_PAGED, config.magic_demand_paged && !link_info.relocateable);
      set_output_flag(WP_TEXT, config.text_read_only != 0);
      set_output_flag(MOX_TRADITIONAL_FORMAT, link_info.traditional_format);
      break;
    case lang_target_statement_enum:
      current_target = statement->target_statement.target;
      break;
    case lang_output_section_statement_enum:
    case lang_assignment_statement_enum:
    case lang_input_statement_enum:
    case lang_address_statement_enum:
    case lang_wild_statement_enum:
    case lang_input_section_enum:
    case lang_object_symbols_statement_enum:
    case lang_fill_statement_enum:
    case lang_data_statement_enum:
    case lang_reloc_statement_enum:
    case lang_padding_statement_enum:
    case lang_group_statement_enum:
    case lang_unused_statement_enum:
    case lang_constructors_statement_enum:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// -u and EXTERN

void veklang_add_undef(const char *name) {
  // The node comes from the statement storage and the name is copied, so the caller may reuse its
  // text. Repeated names are not filtered here; lang_place_undefineds copes with them.
  undef_chain_node *node = static_cast<undef_chain_node *>(stat_alloc(sizeof(undef_chain_node)));
  node->next = veklang_undef_chain_list_head;
  node->name = buystring(name);
  veklang_undef_chain_list_head = node;
}

// Enters each name as an undefined symbol so that an archive search has a reason to pull in the
// member defining it. The hash table must exist, so the output has to be opened first.
void lang_place_undefineds() {
  for (undef_chain_node *p = veklang_undef_chain_list_head; p != nullptr; p = p->next) {
    mox_link_hash_entry *h = mox_link_hash_lookup(link_info.hash, p->name, true, true, false);
    if (h == nullptr) einfo("%P%F: mox_link_hash_lookup failed: %E\n");
    // Only an entry the lookup has just made is of type new. A name given twice, or one an input
    // already mentioned, keeps its state and is not queued again.
    if (h->type == mox_link_hash_new) {
      h->type = mox_link_hash_undefined;
      h->u.undef.abfd = nullptr;
      // The list of undefined symbols is what archive searches work from, and its tail is what the
      // group loop in open_input_list watches.
      mox_link_add_undef(link_info.hash, h);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Loading input files

struct link_once_entry {
  // Must stay the first member: entries are cast between mox_hash_entry and this type in both
  // directions.
  mox_hash_entry root;
  mox_section *section;
};

static mox_hash_entry *link_once_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                         const char *string) {
  // A null entry asks for storage of the full derived size. The null section then marks a name
  // that is new to the table.
  if (entry == nullptr)
    entry = static_cast<mox_hash_entry *>(mox_hash_allocate(table, sizeof(link_once_entry)));
  if (entry == nullptr) return nullptr;
  entry = mox_hash_newfunc(entry, table, string);
  if (entry != nullptr) reinterpret_cast<link_once_entry *>(entry)->section = nullptr;
  return entry;
}

// Decides at load time which sections take no part in mapping, by giving them the absolute section
// as output. Files loaded for their symbols only are treated this way throughout, with the offset
// set to the section's own address so that its symbols keep their values.
static void section_already_linked(mox *abfd, mox_section *sec, lang_input_file *entry) {
  if (entry->just_syms_flag) {
    sec->output_section = &mox_abs_section;
    sec->output_offset = sec->vma;
    return;
  }
  if ((sec->flags & SEC_LINK_ONCE) == 0) return;
  if (!link_once_table_ready) {
    if (!mox_hash_table_init(&link_once_table, link_once_newfunc))
      einfo("%P%F: mox_hash_table_init failed: %E\n");
    link_once_table_ready = true;
  }
  // The name is not copied into the table, so the key is the section's own text and the input has
  // to stay open as long as the table is used.
  link_once_entry *seen = reinterpret_cast<link_once_entry *>(
      mox_hash_lookup(&link_once_table, sec->name, true, false));
  if (seen == nullptr) einfo("%P%F: mox_hash_lookup failed: %E\n");
  // The first section of the name is remembered and keeps a null output section, so mapping can
  // place it as usual.
  if (seen->section == nullptr) {
    seen->section = sec;
    return;
  }
  // The flags only choose the message. A duplicate is dropped below whichever case applies.
  switch (sec->flags & SEC_LINK_DUPLICATES) {
    case SEC_LINK_DUPLICATES_DISCARD:
      break;
    case SEC_LINK_DUPLICATES_ONE_ONLY:
      einfo("%P: %B: warning: ignoring duplicate section `%s'\n", abfd, sec->name);
      break;
    case SEC_LINK_DUPLICATES_SAME_SIZE:
    case SEC_LINK_DUPLICATES_SAME_CONTENTS:
      if (seen->section->raw_size != sec->raw_size)
        einfo("%P: %B: warning: duplicate section `%s' has different size\n", abfd, sec->name);
      break;
  }
  // wild_doit and lang_place_orphans pass over a section that already has an output section; this
  // is what keeps the duplicate out of the output.
  sec->output_section = &mox_abs_section;
}

// Puts an opened file on both chains: file_chain, which the later phases walk, and the library's
// chain of input handles. The order of calls is the link order, and it also decides which of
// several link-once sections is kept.
void veklang_add_file(lang_input_file *entry) {
  lang_statement_append(&file_chain, reinterpret_cast<lang_statement_union *>(entry),
                        &entry->next);
  mox *abfd = entry->the_mox;
  // A handle is chained once; the output is never one of the inputs.
  VEK_ASSERT(abfd->link_next == nullptr && abfd != input_chain_last, "veklang");
  VEK_ASSERT(abfd != output_mox, "veklang");
  *input_chain_tail = abfd;
  input_chain_tail = &abfd->link_next;
  input_chain_last = abfd;
  // The way back from a handle to its statement; members_of depends on it for archive members.
  abfd->usrdata = entry;
  mox_set_gp_size(abfd, g_switch_value);
  // Runs over the sections at once, so duplicates are marked before the symbols of the file are
  // added in load_symbols.
  for (mox_section *sec = abfd->sections; sec != nullptr; sec = sec->next)
    section_already_linked(abfd, sec, entry);
}

// Parses the file as a linker script and collects its statements in PLACE. The previous insertion
// point is restored afterwards, because this can happen while another list is being walked.
static void read_as_script(lang_input_file *entry, lang_stmt_list *place) {
  vekfile_open_command_file(entry->filename);
  lang_stmt_list *saved = stat_ptr;
  stat_ptr = place;
  vekfile_assumed_script = true;
  parser_input = input_script;
  yyparse();
  vekfile_assumed_script = false;
  stat_ptr = saved;
}

static void add_whole_archive(lang_input_file *entry) {
  // A null previous member asks for the first one; each later call passes the member just handled.
  // No member is skipped for being unneeded, which is the difference from an ordinary archive
  // search.
  mox *member = mox_openr_next_archived_file(entry->the_mox, nullptr);
  while (member != nullptr) {
    if (!mox_check_format(member, mox_object))
      einfo("%F%B: object %B in archive is not object\n", entry->the_mox, member);
    if (!link_info.callbacks->add_archive_element(&link_info, member, "--whole-archive"))
      info_assert("veklang", __LINE__);
    if (!mox_link_add_symbols(member, &link_info))
      einfo("%F%B: could not read symbols: %E\n", member);
    member = mox_openr_next_archived_file(entry->the_mox, member);
  }
}

// Opens one input and brings in its symbols. An object joins the file chain, an archive is
// searched or taken whole, and a file in no known format is read as a script into PLACE. A null
// PLACE means that a script is not acceptable. Once the entry is marked loaded, further calls do
// nothing.
static void load_symbols(lang_input_file *entry, lang_stmt_list *place) {
  if (entry->loaded) return;
  vekfile_open_file(entry);

  if (!mox_check_format(entry->the_mox, mox_archive)) {
    char **matching = nullptr;
    if (!mox_check_format_matches(entry->the_mox, mox_object, &matching)) {
      mox_error_type err = mox_get_error();
      // Several formats claimed the file, so it is not treated as a script. The candidates are
      // listed and the last message ends the link.
      if (err == mox_error_file_ambiguously_recognized) {
        einfo("%B: file not recognized: %E\n", entry->the_mox);
        einfo("%B: matching formats:", entry->the_mox);
        for (char **p = matching; p != nullptr && *p != nullptr; ++p) einfo(" %s", *p);
        einfo("%F\n");
      } else if (err != mox_error_file_not_recognized || place == nullptr) {
        // Reading as a script is left only for a file that no format recognises and only when the
        // caller gave a list for the statements. Any other failure is fatal.
        einfo("%F%B: file not recognized: %E\n", entry->the_mox);
      }
      free(matching);
      mox_close(entry->the_mox);
      // Script inputs have no handle from here on; code such as wild_section tests for null before
      // using it.
      entry->the_mox = nullptr;
      // Not marked loaded: a later pass over a group reads the script again.
      if (!vekemul_unrecognized_file(entry)) read_as_script(entry, place);
      return;
    }
    free(matching);
    veklang_add_file(entry);
    if (trace_files || trace_file_tries) info_msg("%I\n", entry);
  } else if (entry->whole_archive) {
    // The members add their own symbols, so the call further down for ordinary files and archives
    // must not run for this entry.
    add_whole_archive(entry);
    entry->loaded = true;
    return;
  }

  if (!mox_link_add_symbols(entry->the_mox, &link_info))
    einfo("%F%B: could not read symbols: %E\n", entry->the_mox);
  entry->loaded = true;
}

// The first input statement of each file name. Statements appended since the last lookup
// are added to the index as they come; only a renamed statement (a file found along the
// search list) or a new chain makes it again, so that scripts naming many files stay linear.
static std::unordered_map<std::string_view, lang_input_file *> *names_index;
// Together with the tail and the rename count below, a snapshot of the chain when the index was
// last brought up to date. A different head or count means that the index no longer fits.
static lang_statement_union *names_index_head;
static lang_statement_union **names_index_tail;
static unsigned names_index_renames;

// emplace keeps an existing key, so the earliest statement of a name stays the one found. The keys
// point at the statements' own file names, so a changed name needs a full rebuild.
static void index_names_from(lang_statement_union *s) {
  for (; s != nullptr; s = s->input_statement.next_real_file) {
    if (s->input_statement.filename != nullptr)
      names_index->emplace(s->input_statement.filename, &s->input_statement);
  }
}

static lang_input_file *first_of_name(const char *name) {
  if (names_index == nullptr || names_index_head != input_file_chain.head ||
      names_index_renames != vekfile_renames) {
    if (names_index == nullptr)
      names_index = new std::unordered_map<std::string_view, lang_input_file *>();
    names_index->clear();
    index_names_from(input_file_chain.head);
  } else if (names_index_tail != input_file_chain.tail) {
    // The saved tail is the address of the last link then known, so it now leads to the first new
    // statement. After indexing A and B, an appended C is reached directly and only C is added.
    index_names_from(*names_index_tail);
  }
  names_index_head = input_file_chain.head;
  names_index_tail = input_file_chain.tail;
  names_index_renames = vekfile_renames;
  auto it = names_index->find(name);
  return it == names_index->end() ? nullptr : it->second;
}

// The input statement of a file name, made outside the statement tree when missing.
static lang_input_file *lookup_name(const char *name) {
  // Wild statements use this to get the input for a literal file name. A name not seen before
  // becomes an input of its own, on input_file_chain but in no statement list, so no tree walk
  // visits it.
  lang_input_file *search = first_of_name(name);
  if (search == nullptr) {
    search = static_cast<lang_input_file *>(stat_alloc(sizeof(lang_input_file)));
    // Leaves the handle null and the entry unloaded, so the check below goes on to open it. The
    // file name is not copied and must outlive the statement.
    memset(search, 0, sizeof(*search));
    search->header.kind = lang_input_statement_enum;
    search->filename = name;
    search->local_sym_name = name;
    search->target = default_target;
    search->dynamic = config.dynamic_link != 0;
    search->whole_archive = whole_archive;
    search->real = true;
    lang_statement_append(&input_file_chain, reinterpret_cast<lang_statement_union *>(search),
                          &search->next_real_file);
  }
  // The null list makes a script an error here: there would be no place in the tree for its
  // statements.
  if (search->loaded || !search->real || search->filename == nullptr) return search;
  load_symbols(search, nullptr);
  return search;
}

// The walk keeps the list it is in, so that statements a script input adds at its end
// leave the list's tail right.
static void open_input_list(lang_statement_union *s, lang_stmt_list *list, bool force) {
  // The next pointer is read only after the statement is handled, so statements spliced in behind
  // a script input are visited next in this same walk.
  for (; s != nullptr; s = s->header.next) {
    switch (s->header.kind) {
      case lang_constructors_statement_enum:
        open_input_list(constructor_list.head, &constructor_list, force);
        break;
      case lang_output_section_statement_enum:
        open_input_list(s->output_section_statement.children.head,
                        &s->output_section_statement.children, force);
        break;
      case lang_wild_statement_enum:
        // Naming a file literally in a section pattern loads it even if it was not given as an
        // input. A pattern with wildcards only selects among files loaded otherwise.
        if (s->wild_statement.filename != nullptr && !wildcardp(s->wild_statement.filename))
          lookup_name(s->wild_statement.filename);
        open_input_list(s->wild_statement.children.head, &s->wild_statement.children, force);
        break;
      case lang_group_statement_enum: {
        // Until a pass brings no new undefined symbol.
        mox_link_hash_entry *undefs;
        // New undefined symbols are appended to the list, so an unmoved tail means the pass needed
        // nothing more. If a member from the second archive needs one from the first, the tail
        // moves and the next pass searches the first again. The loop runs at least once.
        do {
          undefs = link_info.hash->undefs_tail;
          open_input_list(s->group_statement.children.head, &s->group_statement.children, true);
        } while (undefs != link_info.hash->undefs_tail);
        break;
      }
      case lang_target_statement_enum:
        current_target = s->target_statement.target;
        break;
      case lang_input_statement_enum: {
        lang_input_file *entry = &s->input_statement;
        if (!entry->real) break;
        // Must be set before load_symbols, which opens the file. It is the target in force at this
        // point of the walk.
        entry->target = current_target;
        // A group pass searches its archives again.
        if (force && entry->the_mox != nullptr && entry->the_mox->format == mox_archive)
          entry->loaded = false;
        lang_stmt_list add;
        lang_list_init(&add);
        load_symbols(entry, &add);
        // A script input X followed by Y, whose script yields A and B, turns the list into X, A,
        // B, Y. When X was the last statement, the tail has to move to the end of B, or the next
        // append would cut off A and B.
        if (add.head != nullptr) {
          *add.tail = s->header.next;
          s->header.next = add.head;
          if (list != nullptr && list->tail == &s->header.next) list->tail = add.tail;
        }
        break;
      }
      case lang_assignment_statement_enum:
      case lang_address_statement_enum:
      case lang_input_section_enum:
      case lang_object_symbols_statement_enum:
      case lang_fill_statement_enum:
      case lang_data_statement_enum:
      case lang_reloc_statement_enum:
      case lang_output_statement_enum:
      case lang_padding_statement_enum:
      case lang_unused_statement_enum:
        break;
    }
  }
}

void open_input_moxs(lang_statement_union *s, bool force) {
  // Only a walk from the start of the top-level list can keep that list's tail up to date; for
  // another starting point the list is not known.
  open_input_list(s, s == statement_list.head ? &statement_list : nullptr, force);
}

// ---------------------------------------------------------------------------------------
// Architecture checks

static void ignore_error_handler(const char *, ...) {}

void lang_check() {
  for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next) {
    mox *input = f->input_statement.the_mox;
    // An incompatible input gets a warning at most, and its private data is not merged into the
    // output.
    if (mox_arch_get_compatible(input, output_mox) == nullptr) {
      if (command_line.warn_mismatch)
        einfo("%P: warning: %s architecture of input file `%B' is incompatible with %s output\n",
              mox_printable_name(input), input, mox_printable_name(output_mox));
      continue;
    }
    // With warnings off, the merge still runs but its messages and its failure are ignored. The
    // handler is put back after each file, so errors from other library calls are still reported.
    mox_error_handler_type saved = nullptr;
    if (!command_line.warn_mismatch) saved = mox_set_error_handler(ignore_error_handler);
    if (!mox_merge_private_mox_data(input, output_mox) && command_line.warn_mismatch)
      einfo("%E%X: failed to merge target specific data of file %B\n", input);
    if (!command_line.warn_mismatch) mox_set_error_handler(saved);
  }
}

// ---------------------------------------------------------------------------------------
// Mapping input sections to output sections

static void init_os(lang_output_section_stmt *s);

// Makes the output sections an expression mentions through SIZEOF, ADDR or LOADADDR, so that they
// exist when it is evaluated. It can call init_os, which in turn walks that section's own address
// expression.
static void exp_init_os(exp_node *exp) {
  if (exp == nullptr) return;
  switch (exp->node_class) {
    case etree_assign:
      exp_init_os(exp->assign.src);
      break;
    case etree_binary:
      exp_init_os(exp->binary.lhs);
      exp_init_os(exp->binary.rhs);
      break;
    case etree_trinary:
      exp_init_os(exp->trinary.cond);
      exp_init_os(exp->trinary.lhs);
      exp_init_os(exp->trinary.rhs);
      break;
    case etree_unary:
      exp_init_os(exp->unary.child);
      break;
    case etree_name:
      if (exp->token == SIZEOF || exp->token == ADDR || exp->token == LOADADDR) {
        // Only sections with a statement are made. An unknown name creates nothing here.
        lang_output_section_stmt *os = lang_output_section_find(exp->name.name);
        if (os != nullptr && os->output_section == nullptr) init_os(os);
      }
      break;
    case etree_provide:
    case etree_undef:
    case etree_unspec:
    case etree_value:
    case etree_rel:
      break;
  }
}

static void init_os(lang_output_section_stmt *s) {
  if (s->output_section != nullptr) return;
  if (strcmp(s->name, "/DISCARD/") == 0)
    einfo("%P%F: Illegal use of `%s' section", "/DISCARD/");
  // A section the output already has under this name is used again instead of making a second one.
  mox_section *sec = mox_get_section_by_name(output_mox, s->name);
  if (sec == nullptr) sec = mox_make_section(output_mox, s->name);
  if (sec == nullptr)
    einfo("%P%F: output format %s cannot represent section called %s\n",
          mox_get_target(output_mox), s->name);
  // Set before the address expression is walked. Two sections whose addresses refer to each other
  // would otherwise recurse without end; this way the second visit returns at once.
  s->output_section = sec;
  // An output section is its own output at offset 0, so the sum of value, offset and output
  // address also works for symbols defined directly in it.
  sec->output_section = sec;
  sec->output_offset = 0;
  exp_init_os(s->addr_tree);
}

static void wild_doit(lang_stmt_list *ptr, mox_section *section, lang_output_section_stmt *output,
                      lang_input_file *file) {
  bool discard = (!link_info.relocateable && (section->flags & SEC_EXCLUDE) != 0) ||
                 strcmp(output->name, "/DISCARD/") == 0 ||
                 ((link_info.strip == strip_debugger || link_info.strip == strip_all) &&
                  (section->flags & SEC_DEBUGGING) != 0);
  // Excluded sections, the "/DISCARD/" statement and stripped debugging sections end here, before
  // init_os could be asked to make a section for them. A section placed earlier is not taken away
  // again.
  if (discard) {
    if (section->output_section == nullptr) section->output_section = &mox_abs_section;
    return;
  }
  // The first statement that matches a section keeps it, so the order of patterns in the script
  // matters.
  if (section->output_section != nullptr) return;

  // Has to be noted before init_os fills in the output section, since the read-only handling below
  // depends on it.
  bool first = output->output_section == nullptr;
  if (first) init_os(output);
  lang_input_section_stmt *is = static_cast<lang_input_section_stmt *>(
      new_statement(lang_input_section_enum, sizeof(lang_input_section_stmt), ptr));
  is->section = section;
  is->ifile = file;
  mox_section *out = output->output_section;
  section->output_section = out;

  // The output collects the flags of its inputs, except that it stays read-only only while all of
  // them are. After a read-only and then a writable input the flag is cleared; a third, read-only
  // input has the flag masked off here and cannot bring it back.
  uint32_t flags = section->flags & ~SEC_NEVER_LOAD;
  if (!link_info.relocateable) flags &= ~(SEC_LINK_ONCE | SEC_LINK_DUPLICATES);
  if (!first && (out->flags & SEC_READONLY) == 0) flags &= ~SEC_READONLY;
  out->flags |= flags;
  if ((section->flags & SEC_READONLY) == 0) out->flags &= ~SEC_READONLY;

  // Applied again for each input, because the flags merged above may have brought SEC_ALLOC or
  // SEC_LOAD back.
  switch (output->sectype) {
    case 1:  // DSECT
    case 2:  // COPY
    case 4:  // INFO
    case 5:  // OVERLAY
      out->flags &= ~SEC_ALLOC;
      break;
    case sectype_noload:
      out->flags &= ~SEC_LOAD;
      out->flags |= SEC_NEVER_LOAD;
      break;
    default:
      break;
  }

  // The strictest input decides: powers 2 and 4 give 4. An explicit section alignment then
  // replaces the result, even with a smaller one; -1 means none was given.
  if (section->alignment_power > out->alignment_power)
    out->alignment_power = section->alignment_power;
  if (output->section_alignment != -1) out->alignment_power = output->section_alignment;
}

static void wild_section(lang_wild_stmt *ptr, const char *section, lang_input_file *file,
                         lang_output_section_stmt *output) {
  // Files read for symbols only contribute no sections, and script inputs have no handle.
  if (file->just_syms_flag || file->the_mox == nullptr) return;
  bool pattern = section != nullptr && wildcardp(section);
  // A null section name matches every section. Matches are appended in the file's own order, so
  // one statement keeps that order in the output.
  for (mox_section *s = file->the_mox->sections; s != nullptr; s = s->next) {
    bool match = section == nullptr ||
                 (pattern ? util::fnmatch(section, s->name, 0) == 0 : strcmp(section, s->name) == 0);
    if (match) wild_doit(&ptr->children, s, output, file);
  }
}

// The loaded members of each archive in archive order, made once after the inputs are open
// so that a wild statement does not walk every member of every archive again.
static std::unordered_map<const mox *, std::vector<lang_input_file *>> *loaded_members;
static lang_statement_union **loaded_members_tail;

// The reference points into the index and holds until the next rebuild, which a newly loaded file
// causes. Members whose handle leads back to no statement are left out.
static const std::vector<lang_input_file *> &members_of(const mox *archive) {
  // Rebuilt only when files were loaded since (the tail of the file chain moved).
  if (loaded_members == nullptr || file_chain.tail != loaded_members_tail) {
    if (loaded_members == nullptr)
      loaded_members = new std::unordered_map<const mox *, std::vector<lang_input_file *>>();
    loaded_members->clear();
    for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next) {
      mox *abfd = f->input_statement.the_mox;
      if (abfd != nullptr && abfd->my_archive != nullptr && abfd->usrdata != nullptr)
        (*loaded_members)[abfd->my_archive].push_back(
            static_cast<lang_input_file *>(abfd->usrdata));
    }
    // The file chain has the members in the order they were pulled in. Sorting by their position
    // in the archive makes the layout independent of which symbol was needed first.
    for (auto &kv : *loaded_members)
      std::stable_sort(kv.second.begin(), kv.second.end(),
                       [](const lang_input_file *a, const lang_input_file *b) {
                         return a->the_mox->origin < b->the_mox->origin;
                       });
    loaded_members_tail = file_chain.tail;
  }
  // Stands for an archive none of whose members were loaded. It is static because a reference to
  // it is returned.
  static const std::vector<lang_input_file *> none;
  auto it = loaded_members->find(archive);
  return it == loaded_members->end() ? none : it->second;
}

// An archive has no sections of its own, so the statement is applied to each of its loaded members
// in turn.
static void wild_file(lang_wild_stmt *s, const char *section, lang_input_file *f,
                      lang_output_section_stmt *output) {
  if (f->the_mox == nullptr || f->the_mox->format != mox_archive) {
    wild_section(s, section, f, output);
    return;
  }
  for (lang_input_file *member : members_of(f->the_mox)) wild_section(s, section, member, output);
}

static void wild(lang_wild_stmt *s, const char *section, const char *file, const char *,
                 lang_output_section_stmt *output) {
  if (file == nullptr) {
    for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next)
      wild_file(s, section, &f->input_statement, output);
  } else if (!wildcardp(file)) {
    // open_input_list has normally loaded this file by now; the lookup then only finds its
    // statement.
    wild_file(s, section, lookup_name(file), output);
  } else {
    for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next) {
      const char *name = f->input_statement.filename;
      // With FNM_PATHNAME a wildcard does not cross a slash: "*.o" matches "a.o" but not
      // "dir/a.o".
      if (name != nullptr && util::fnmatch(file, name, util::FNM_PATHNAME) == 0)
        wild_file(s, section, &f->input_statement, output);
    }
  }
  // Only the first statement with exactly this section name counts; a pattern that merely happens
  // to match it does not. lang_place_orphans sends leftover common sections there.
  if (section != nullptr && strcmp(section, "COMMON") == 0 && default_common_section == nullptr)
    default_common_section = output;
}

// Attaches the input sections to the wild statements of the tree, in script order, and makes
// output sections as they turn out to be needed. The inputs must be open, and afterwards a section
// without an output section is an orphan.
void map_input_to_output_sections(lang_statement_union *s, const char *target,
                                  lang_output_section_stmt *output_section_statement) {
  for (; s != nullptr; s = s->header.next) {
    switch (s->header.kind) {
      case lang_wild_statement_enum:
        wild(&s->wild_statement, s->wild_statement.section_name, s->wild_statement.filename,
             target, output_section_statement);
        break;
      case lang_constructors_statement_enum:
        map_input_to_output_sections(constructor_list.head, target, output_section_statement);
        break;
      // The output section is not made here but by the first child that needs it. One whose
      // patterns match nothing and that has no other contents stays without one, and the sizing
      // walk passes over it.
      case lang_output_section_statement_enum:
        map_input_to_output_sections(s->output_section_statement.children.head, target,
                                     &s->output_section_statement);
        break;
      case lang_output_statement_enum:
      case lang_unused_statement_enum:
        break;
      case lang_target_statement_enum:
        target = s->target_statement.target;
        break;
      case lang_group_statement_enum:
        map_input_to_output_sections(s->group_statement.children.head, target,
                                     output_section_statement);
        break;
      case lang_fill_statement_enum:
      case lang_input_section_enum:
      case lang_object_symbols_statement_enum:
      case lang_data_statement_enum:
      case lang_reloc_statement_enum:
      case lang_padding_statement_enum:
      case lang_input_statement_enum:
        // These statements make the output section even if no input section matches. Outside any
        // output section the pointer can be null, and then there is nothing to make.
        if (output_section_statement != nullptr && output_section_statement->output_section == nullptr)
          init_os(output_section_statement);
        break;
      case lang_assignment_statement_enum:
        if (output_section_statement != nullptr && output_section_statement->output_section == nullptr)
          init_os(output_section_statement);
        // Done for top-level assignments too, since they may use SIZEOF or ADDR of a section that
        // has no contents.
        exp_init_os(s->assignment_statement.exp);
        break;
      case lang_address_statement_enum: {
        // The section may be missing from the script, in which case it is added at the end. The
        // address given here replaces the one in the section's own statement.
        lang_output_section_stmt *os = output_section_at_end(s->address_statement.section_name);
        if (os->output_section == nullptr) init_os(os);
        os->addr_tree = s->address_statement.address;
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Common symbols

static bool lang_one_common(mox_link_hash_entry *h, void *info) {
  // Turns one common symbol into a defined one by giving it room at the end of its file's common
  // section. Symbols of other types pass through, and that is also how one placed in an earlier
  // pass is skipped.
  if (h->type != mox_link_hash_common) return true;
  unsigned power = h->u.c.p->alignment_power;
  // The pass gives a lower limit, not an exact match: a power of 6 is placed in the pass for 4. A
  // null INFO places everything at once.
  if (info != nullptr && power < *static_cast<const unsigned *>(info)) return true;

  mox_size_type size = h->u.c.size;
  mox_section *section = h->u.c.p->section;
  // With raw_size 0x12 and power 3 the symbol goes to 0x18; a size of 8 then leaves raw_size at
  // 0x20.
  section->raw_size = align_power(section->raw_size, power);
  if (power > section->alignment_power) section->alignment_power = power;

  // The common data has been read into locals by now, because the entry is rewritten as a
  // definition from here on.
  h->type = mox_link_hash_defined;
  h->u.def.section = section;
  h->u.def.value = section->raw_size;
  section->raw_size += size;
  // From now on the section is ordinary allocated space, without the mark of a common section.
  section->flags |= SEC_ALLOC;
  section->flags &= ~SEC_IS_COMMON;

  if (config.map_file != nullptr) {
    static bool header_printed;
    if (!header_printed) {
      minfo("\nAllocating common symbols\n");
      minfo("Common symbol       size              file\n\n");
      header_printed = true;
    }
    char *name = demangle(h->root.string);
    minfo("%s", name);
    size_t len = strlen(name);
    free(name);
    // The size starts in column 20. A name of 19 characters or more gets its own line.
    if (len >= 19) {
      print_nl();
      len = 0;
    }
    for (; len < 20; ++len) print_space();
    char buf[20];
    snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(size));
    minfo("0x%s", buf);
    for (len = strlen(buf); len < 16; ++len) print_space();
    minfo("%B\n", section->owner);
  }
  return true;
}

// A relocatable output leaves common symbols for the later link unless definition is forced. This
// must come before sizing, because it sets how large the common sections are.
void lang_common() {
  if (link_info.relocateable && !command_line.force_common_definition) return;
  if (!config.sort_common) {
    mox_link_hash_traverse(link_info.hash, lang_one_common, nullptr);
    return;
  }
  // Strict alignments go first, so that smaller symbols do not force gaps before larger ones. The
  // final pass with power 0 takes whatever is left.
  for (int power = 4; power >= 0; --power) {
    unsigned pass = unsigned(power);
    mox_link_hash_traverse(link_info.hash, lang_one_common, &pass);
  }
}

// ---------------------------------------------------------------------------------------
// Orphans

void lang_place_orphans() {
  // Must follow the mapping walk, since a null output section is the only sign that no statement
  // claimed a section.
  for (lang_statement_union *f = file_chain.head; f != nullptr; f = f->input_statement.next) {
    lang_input_file *file = &f->input_statement;
    for (mox_section *s = file->the_mox->sections; s != nullptr; s = s->next) {
      if (s->output_section != nullptr) continue;
      if (file->just_syms_flag) {
        s->output_section = &mox_abs_section;
        s->output_offset = s->vma;
      } else if (strcmp(s->name, "COMMON") == 0) {
        // When common symbols are kept common, the section is left without an output section on
        // purpose.
        if (!link_info.relocateable || command_line.force_common_definition) {
          if (default_common_section == nullptr)
            default_common_section = output_section_at_end(".bss");
          wild_doit(&default_common_section->children, s, default_common_section, file);
        }
      } else if (!vekemul_place_orphan(file, s)) {
        // Reached when the emulation declines to place the section. It then goes into an output
        // section of its own name at the end of the script; wild_doit still applies the discard
        // rules.
        lang_output_section_stmt *os = output_section_at_end(s->name);
        wild_doit(&os->children, s, os, file);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Sizing and address assignment

static mox_vma insert_pad(lang_statement_union **this_ptr, int fill, unsigned power,
                          mox_section *output_section, mox_vma dot) {
  // Aligns DOT and records the gap as a padding statement before the one THIS_PTR leads to. With
  // dot 0x1003 and power 2, one byte is added and 0x1004 returned. In a later pass that statement
  // moves dot first, so if nothing has shifted the gap is zero and no second padding is made.
  mox_vma aligned = align_power(dot, power);
  mox_vma gap = aligned - dot;
  if (gap != 0) {
    lang_padding_stmt *pad = static_cast<lang_padding_stmt *>(stat_alloc(sizeof(lang_padding_stmt)));
    pad->header.kind = lang_padding_statement_enum;
    pad->header.next = *this_ptr;
    *this_ptr = reinterpret_cast<lang_statement_union *>(pad);
    pad->output_offset = dot - output_section->vma;
    pad->size = gap;
    pad->output_section = output_section;
    pad->fill = fill;
    output_section->raw_size += gap;
  }
  // The output must be aligned at least as strictly as its contents, or offsets aligned here would
  // not stay aligned in memory.
  if (power > output_section->alignment_power) output_section->alignment_power = power;
  return aligned;
}

static mox_vma size_input_section(lang_statement_union **this_ptr,
                                  lang_output_section_stmt *oss, int fill, mox_vma dot) {
  // Fetched before insert_pad runs, because afterwards THIS_PTR may lead to the new padding
  // statement instead of the input section.
  lang_input_section_stmt *is = &(*this_ptr)->input_section;
  mox_section *i = is->section;
  mox_section *out = oss->output_section;
  // Takes no room. The offset is chosen so that adding the output address gives back the section's
  // own address.
  if (is->ifile->just_syms_flag) {
    i->output_offset = i->vma - out->vma;
    return dot;
  }
  if (oss->subsection_alignment != -1) i->alignment_power = unsigned(oss->subsection_alignment);
  dot = insert_pad(this_ptr, fill, i->alignment_power, out, dot);
  i->output_offset = dot - out->vma;
  dot += section_size(i);
  // Set from the end address instead of being added up, so that padding and contents are both
  // covered exactly once.
  out->raw_size = dot - out->vma;
  return dot;
}

// The sizing walk, the final assignment walk and the map must advance by the same amounts, or "."
// would differ between them.
static unsigned data_size(int type) {
  switch (type) {
    case QUAD:
    case SQUAD:
      return 8;
    case LONG:
      return 4;
    case SHORT:
      return 2;
    case BYTE:
      return 1;
    default:
      info_assert("veklang", __LINE__);
  }
}

static bool is_default_region(const lang_region *r) { return strcmp(r->name, "*default*") == 0; }

// MEMORY defined some region besides "*default*".
static bool memory_regions_defined() {
  const lang_region *r = lang_memory_region_list;
  return r != nullptr && (!is_default_region(r) || r->next != nullptr);
}

// Places one output section: picks its start, sizes its children and moves its region on to the
// end. It can be repeated for relaxation, provided the regions are reset first.
static mox_vma size_output_section(lang_output_section_stmt *os, mox_vma dot, bool relax) {
  mox_section *sec = os->output_section;
  if ((sec->flags & SEC_SHARED_LIBRARY) != 0) {
    // The section is exactly its one input section, at that section's own address.
    lang_statement_union *child = os->children.head;
    if (child == nullptr || child->header.next != nullptr ||
        child->header.kind != lang_input_section_enum) {
      einfo("%P%X: Internal error on COFF shared library section %s\n", os->name);
      return dot;
    }
    mox_section *input = child->input_section.section;
    sec->vma = input->vma;
    sec->lma = input->vma;
    sec->user_set_vma = 1;
    sec->raw_size = input->raw_size;
    // DOT is handed back unchanged, so the section uses no space in the layout.
    return dot;
  }

  bool absolute = sec == &mox_abs_section;
  if (!absolute) {
    if (os->addr_tree == nullptr) {
      // The default region is chosen again in each pass for allocated or loaded sections, so an
      // assignment to a named region in the script is the one that lasts.
      if (os->region == nullptr ||
          (is_default_region(os->region) && (sec->flags & (SEC_ALLOC | SEC_LOAD)) != 0))
        os->region = lang_memory_default(sec);
      if ((sec->flags & (SEC_ALLOC | SEC_LOAD)) != 0 && !link_info.relocateable &&
          is_default_region(os->region) && memory_regions_defined())
        einfo("%P: warning: no memory region specified for section `%s'\n", sec->name);
      // Without an address the section starts where its region was left, not at the DOT passed in.
      // That is why a top-level move of "." also has to update the default region.
      dot = os->region->current;
      // The alignment the inputs ask for applies only when none was given for the section. An
      // explicit one is applied further down, to computed addresses as well.
      if (os->section_alignment == -1) {
        mox_vma olddot = dot;
        dot = align_power(dot, sec->alignment_power);
        if (dot != olddot && config.warn_section_align)
          einfo("%P: warning: changing start of section %s by %u bytes\n", sec->name,
                unsigned(dot - olddot));
      }
    } else {
      // The address is taken as written, without rounding it to the alignment of the inputs. "."
      // in it means the end of what was placed before.
      exp_result r = exp_fold_tree(os->addr_tree, abs_output_section, lang_allocating_phase_enum,
                                   dot, &dot);
      if (!r.valid) einfo("%F%S: non constant address expression for section %s\n", sec->name);
      dot = r.value + section_base(r);
    }
    if (os->section_alignment != -1) dot = align_power(dot, unsigned(os->section_alignment));
    sec->vma = dot;
    sec->lma = dot;
    sec->user_set_vma = 1;
    sec->output_offset = 0;
    // Every pass sizes the section anew from its contents.
    sec->raw_size = 0;
  }

  mox_size_type before = sec->raw_size;
  // Passing the address of the list head lets padding be inserted before the first child. The end
  // is taken from the size the children built up, not from the return value.
  lang_size_sections(os->children.head, os, &os->children.head, os->fill, dot, relax);
  if (!absolute) {
    // It is the end address that is rounded, not the size: start 0x1000 with 0x123 bytes and a
    // block of 0x100 gives a size of 0x200.
    mox_vma after = align_n(sec->vma + sec->raw_size, os->block_value);
    sec->raw_size = after - sec->vma;
  } else {
    // The absolute section has no layout of its own, so its children must not have added anything.
    VEK_ASSERT(sec->raw_size == before, "veklang");
  }
  dot = sec->vma + sec->raw_size;
  os->processed = true;

  if (os->region != nullptr) {
    lang_region *r = os->region;
    r->current = dot;
    // Comparing the distance from the origin avoids an overflow in origin + length. With origin
    // 0x1000 and length 0x100, an end of 0x1100 still fits and 0x1101 does not.
    if (dot < r->origin || dot - r->origin > r->length) {
      if (os->addr_tree != nullptr)
        einfo("%X%P: address 0x%v of %B section %s is not within region %s\n", dot, output_mox,
              sec->name, r->name);
      else
        einfo("%X%P: region %s is full (%B section %s)\n", r->name, output_mox, sec->name);
      // Starting over at the origin keeps one overflow from being reported again for every
      // following section.
      r->current = r->origin;
    }
  }
  return dot;
}

// Walks a list, giving each statement its place and returning the address after the last. PREV is
// the link leading to S, through which padding is inserted. FILL is passed by value, so a FILL
// statement holds for the rest of its own list and the lists nested in it. The first pass has
// RELAX false; later ones let sections shrink and reuse the padding already made.
mox_vma lang_size_sections(lang_statement_union *s,
                           lang_output_section_stmt *output_section_statement,
                           lang_statement_union **prev, int fill, mox_vma dot, bool relax) {
  for (; s != nullptr; prev = &s->header.next, s = s->header.next) {
    switch (s->header.kind) {
      case lang_output_section_statement_enum:
        if (s->output_section_statement.output_section != nullptr)
          dot = size_output_section(&s->output_section_statement, dot, relax);
        break;
      case lang_constructors_statement_enum:
        dot = lang_size_sections(constructor_list.head, output_section_statement,
                                 &constructor_list.head, fill, dot, relax);
        break;
      case lang_data_statement_enum: {
        mox_section *out = output_section_statement->output_section;
        lang_data_stmt *d = &s->data_statement;
        // Kept as an offset from the section start, which the map adds back to the section's
        // address.
        d->output_vma = dot - out->vma;
        d->output_section = out;
        unsigned size = data_size(d->type);
        dot += size;
        out->raw_size += size;
        // Explicit data gives the section contents even if no input has any. Except for NOLOAD it
        // must also be allocated and loaded.
        out->flags |= SEC_HAS_CONTENTS;
        if (output_section_statement->sectype != sectype_noload) out->flags |= SEC_ALLOC | SEC_LOAD;
        break;
      }
      case lang_reloc_statement_enum: {
        mox_section *out = output_section_statement->output_section;
        lang_reloc_stmt *r = &s->reloc_statement;
        r->output_vma = dot - out->vma;
        r->output_section = out;
        unsigned size = mox_get_reloc_size(r->howto);
        dot += size;
        out->raw_size += size;
        break;
      }
      case lang_wild_statement_enum:
        dot = lang_size_sections(s->wild_statement.children.head, output_section_statement,
                                 &s->wild_statement.children.head, fill, dot, relax);
        break;
      case lang_object_symbols_statement_enum:
        link_info.create_object_symbols_section = output_section_statement->output_section;
        break;
      case lang_output_statement_enum:
      case lang_target_statement_enum:
      case lang_input_statement_enum:
      case lang_address_statement_enum:
      case lang_unused_statement_enum:
        break;
      case lang_input_section_enum: {
        mox_section *i = s->input_section.section;
        if (!relax) {
          // Gives each section a working size that relaxing can reduce while raw_size keeps the
          // size before it.
          if (i->cooked_size == 0) i->cooked_size = i->raw_size;
        } else {
          bool again = false;
          if (!mox_relax_section(i->owner, i, &link_info, &again))
            einfo("%P%F: can't relax section: %E\n");
          // Only raised here, so a later section that is finished does not cancel an earlier one's
          // request.
          if (again) relax_again = true;
        }
        dot = size_input_section(prev, output_section_statement, fill, dot);
        break;
      }
      case lang_fill_statement_enum:
        fill = s->fill_statement.fill;
        break;
      case lang_assignment_statement_enum: {
        // Starts equal to dot, so an assignment to an ordinary symbol leaves the two the same and
        // no space is added.
        mox_vma newdot = dot;
        exp_fold_tree(s->assignment_statement.exp, output_section_statement,
                      lang_allocating_phase_enum, dot, &newdot);
        if (newdot == dot) break;
        if (output_section_statement == abs_output_section) {
          // A top-level move places what follows, in a relaxation pass as in the first.
          lang_memory_region_lookup("*default*")->current = newdot;
          dot = newdot;
        } else if (!relax) {
          // Inside a section the gap becomes padding; later passes count the padding.
          mox_section *out = output_section_statement->output_section;
          lang_padding_stmt *pad =
              static_cast<lang_padding_stmt *>(stat_alloc(sizeof(lang_padding_stmt)));
          pad->header.kind = lang_padding_statement_enum;
          pad->header.next = *prev;
          *prev = reinterpret_cast<lang_statement_union *>(pad);
          // At dot 0x1010, moving "." to 0x1100 makes a padding of 0xf0 bytes. It goes before the
          // assignment, so in a later pass dot has already advanced when the assignment is
          // reached.
          pad->output_offset = dot - out->vma;
          pad->size = newdot - dot;
          pad->output_section = out;
          pad->fill = fill;
          out->raw_size += pad->size;
          dot = newdot;
        }
        break;
      }
      case lang_padding_statement_enum: {
        mox_section *out = output_section_statement->output_section;
        // The offset is worked out again each pass, since relaxed sections before it may have
        // shrunk. The size stays as it was first made.
        s->padding_statement.output_offset = dot - out->vma;
        dot += s->padding_statement.size;
        out->raw_size += s->padding_statement.size;
        break;
      }
      case lang_group_statement_enum:
        dot = lang_size_sections(s->group_statement.children.head, output_section_statement,
                                 &s->group_statement.children.head, fill, dot, relax);
        break;
    }
  }
  return dot;
}

// Needed before the sizing walk is repeated, as sections start at their region's current address.
// The length used by the previous pass is kept in old_length.
void reset_memory_regions() {
  for (lang_region *p = lang_memory_region_list; p != nullptr; p = p->next) {
    p->old_length = p->current - p->origin;
    p->current = p->origin;
  }
}

// An expression's value as an address, for data and reloc statements.
static mox_vma fold_absolute(exp_node *exp, mox_vma dot, const char *message) {
  // "." can be read in the expression but not moved, hence the null result pointer. A value that
  // cannot be computed ends the link with the caller's message.
  exp_result r = exp_fold_tree(exp, abs_output_section, lang_final_phase_enum, dot, nullptr);
  if (!r.valid) einfo(message);
  return r.value + section_base(r);
}

// Repeats the walk with addresses and sizes fixed, to give symbols, data and relocs their final
// values. It inserts nothing, so it must advance dot exactly as sizing did. Run before sizing is
// finished, it would store stale values.
mox_vma lang_do_assignments(lang_statement_union *s,
                            lang_output_section_stmt *output_section_statement, int fill,
                            mox_vma dot) {
  for (; s != nullptr; s = s->header.next) {
    switch (s->header.kind) {
      case lang_constructors_statement_enum:
        dot = lang_do_assignments(constructor_list.head, output_section_statement, fill, dot);
        break;
      case lang_output_section_statement_enum: {
        lang_output_section_stmt *os = &s->output_section_statement;
        if (os->output_section != nullptr) {
          dot = os->output_section->vma;
          lang_do_assignments(os->children.head, os, os->fill, dot);
          // Taken from the section's size and not from the walk of its children, because the size
          // may have been rounded up to a block.
          dot = os->output_section->vma + os->output_section->raw_size;
          // Sizing set the load address equal to the run address; only an expression for it
          // changes that. It is evaluated without ".", and only now, so it can use the sizes of
          // sections that come later.
          if (os->load_base != nullptr) {
            exp_result r = exp_fold_tree_no_dot(os->load_base, abs_output_section,
                                                lang_final_phase_enum);
            if (!r.valid) einfo("%F%S non constant expression for %s\n", "load base");
            os->output_section->lma = r.value + section_base(r);
          }
        }
        break;
      }
      case lang_wild_statement_enum:
        dot = lang_do_assignments(s->wild_statement.children.head, output_section_statement,
                                  fill, dot);
        break;
      case lang_object_symbols_statement_enum:
      case lang_output_statement_enum:
      case lang_target_statement_enum:
      case lang_input_statement_enum:
      case lang_address_statement_enum:
      case lang_unused_statement_enum:
        break;
      case lang_data_statement_enum: {
        lang_data_stmt *d = &s->data_statement;
        // Evaluated before dot moves on, so "." in a data statement is the address of the datum
        // itself.
        d->value = fold_absolute(d->exp, dot, "%F%P: invalid data statement\n");
        dot += data_size(d->type);
        break;
      }
      case lang_reloc_statement_enum: {
        lang_reloc_stmt *r = &s->reloc_statement;
        r->addend_value = fold_absolute(r->addend_exp, dot, "%F%P: invalid reloc statement\n");
        dot += mox_get_reloc_size(r->howto);
        break;
      }
      case lang_input_section_enum:
        // No aligning is needed: the gaps are padding statements in the list by now.
        dot += section_size(s->input_section.section);
        break;
      case lang_fill_statement_enum:
        fill = s->fill_statement.fill;
        break;
      case lang_assignment_statement_enum: {
        lang_assignment_stmt *a = &s->assignment_statement;
        exp_result r =
            exp_fold_tree(a->exp, output_section_statement, lang_final_phase_enum, dot, &dot);
        // Kept for the map, which trusts the value only when it is valid and otherwise evaluates
        // the right-hand side again.
        a->final_valid = r.valid;
        a->final_value = r.value + section_base(r);
        break;
      }
      case lang_padding_statement_enum:
        dot += s->padding_statement.size;
        break;
      case lang_group_statement_enum:
        dot = lang_do_assignments(s->group_statement.children.head, output_section_statement,
                                  fill, dot);
        break;
    }
  }
  return dot;
}

// ---------------------------------------------------------------------------------------
// Start and size symbols, the entry address

static void define_absolute_if_undefined(const std::string &name, mox_vma value) {
  // Nothing is created for a name no input mentions, and an existing definition is left alone.
  mox_link_hash_entry *h = mox_link_hash_lookup(link_info.hash, name.c_str(), false, false, true);
  if (h != nullptr && h->type == mox_link_hash_undefined) {
    h->type = mox_link_hash_defined;
    h->u.def.value = value;
    h->u.def.section = &mox_abs_section;
  }
}

// For a section ".data" the names are ".startof..data" and ".sizeof..data". Addresses and sizes
// must be final, so a relocatable link leaves the symbols undefined.
void lang_set_startof() {
  if (link_info.relocateable) return;
  for (mox_section *s = output_mox->sections; s != nullptr; s = s->next) {
    define_absolute_if_undefined(std::string(".startof.") + s->name, s->vma);
    define_absolute_if_undefined(std::string(".sizeof.") + s->name, section_size(s));
  }
}

// Sets the start address from the entry symbol, or "start" when none was named, then falls back to
// the beginning of ".text", and otherwise leaves it unset. Falling back is reported only if an
// entry was asked for in a link that is neither relocatable nor shared.
void lang_finish() {
  bool warn = !link_info.relocateable && !link_info.shared && entry_symbol != nullptr;
  const char *name = entry_symbol != nullptr ? entry_symbol : "start";
  mox_link_hash_entry *h = mox_link_hash_lookup(link_info.hash, name, false, false, true);
  // A symbol whose section never got an output section has no address, so it is treated as not
  // found.
  if (h != nullptr &&
      (h->type == mox_link_hash_defined || h->type == mox_link_hash_defweak) &&
      h->u.def.section->output_section != nullptr) {
    mox_vma val = h->u.def.value + h->u.def.section->output_section->vma +
                  h->u.def.section->output_offset;
    if (!mox_set_start_address(output_mox, val))
      einfo("%P%F:%s: can't set start address\n", name);
    return;
  }
  mox_section *ts = mox_get_section_by_name(output_mox, ".text");
  if (ts != nullptr) {
    if (warn)
      einfo("%P: warning: cannot find entry symbol %s; defaulting to %V\n", name, ts->vma);
    if (!mox_set_start_address(output_mox, ts->vma)) einfo("%P%F: can't set start address\n");
  } else if (warn) {
    einfo("%P: warning: cannot find entry symbol %s; not setting start address\n", name);
  }
}

// ---------------------------------------------------------------------------------------
// Program headers

void lang_record_phdrs() {
  // For each program header, in script order, gathers the output sections whose list names it.
  // Section addresses must be settled, because the header's flags and load address are evaluated
  // here.
  std::vector<mox_section *> secs;
  lang_output_section_phdr_list *last = nullptr;
  for (lang_phdr_rec *l = lang_phdr_list; l != nullptr; l = l->next) {
    secs.clear();
    for (lang_statement_union *u = lang_output_section_statement.head; u != nullptr;
         u = u->output_section_statement.next) {
      lang_output_section_stmt *os = &u->output_section_statement;
      lang_output_section_phdr_list *pl = os->phdrs;
      // A section without a list of its own takes over that of the nearest one before it. With
      // .text in "text", .rodata without a list and .data in "data", .rodata goes into "text" as
      // well.
      if (pl != nullptr) {
        last = pl;
      } else {
        // Sections that take no memory in the image do not inherit a header; they get one only by
        // naming it.
        if (os->sectype == sectype_noload || os->output_section == nullptr ||
            (os->output_section->flags & SEC_ALLOC) == 0)
          continue;
        pl = last;
      }
      if (os->output_section == nullptr) continue;
      for (; pl != nullptr; pl = pl->next) {
        if (strcmp(pl->name, l->name) == 0) {
          secs.push_back(os->output_section);
          pl->used = true;
        }
      }
    }
    uint32_t flags = 0;
    // Zero stands for both absent and given as zero, so the call below also passes whether an
    // expression was there.
    if (l->flags != nullptr) flags = exp_get_vma(l->flags, 0, "phdr flags", lang_final_phase_enum);
    mox_vma at = 0;
    if (l->at != nullptr) at = exp_get_vma(l->at, 0, "phdr load address", lang_final_phase_enum);
    if (!mox_record_phdr(output_mox, l->type, l->flags != nullptr, flags, l->at != nullptr, at,
                         l->filehdr, l->phdrs, unsigned(secs.size()), secs.data()))
      einfo("%F%P: mox_record_phdr failed: %E\n");
  }
  // Only after all headers were handled is it certain that a name matched none. "NONE" is
  // accepted: it keeps a section out of every header, and the sections that inherit its list too.
  for (lang_statement_union *u = lang_output_section_statement.head; u != nullptr;
       u = u->output_section_statement.next) {
    lang_output_section_stmt *os = &u->output_section_statement;
    if (os->output_section == nullptr) continue;
    for (lang_output_section_phdr_list *pl = os->phdrs; pl != nullptr; pl = pl->next) {
      if (!pl->used && strcmp(pl->name, "NONE") != 0)
        einfo("%X%P: section `%s' assigned to non-existent phdr `%s'\n", os->name, pl->name);
    }
  }
}
