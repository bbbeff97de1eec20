// The map file: the memory regions and a walk of the final statement tree with every output
// section, input section, symbol, assignment, data statement and padding at its address.
// (The map lines written during the link are with their phases and callbacks.)
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "linker/vek.h"
#include "linker/vekexp.h"
#include "linker/vekgram.h"
#include "linker/veklang.h"
#include "linker/vekmisc.h"
#include "objfile/libmox-link.h"
#include "objfile/libmox.h"

// The column where addresses start.
static constexpr size_t section_name_map_length = 16;

// Address just past the last thing printed that has one. An output section heading sets it to the
// section's address; input sections, data, relocs and padding then move it to their end.
// print_assignment uses it as "." when it has to evaluate an expression itself.
static mox_vma print_dot;

static void print_statement_list(lang_statement_union *s, lang_output_section_stmt *os);

// LEN is the number of characters already on the line. Nothing is printed when LEN has reached
// COLUMN, so callers with a long name break the line first and pass 0.
static void pad_to(size_t len, size_t column) {
  for (; len < column; ++len) print_space();
}

// A result without an output section is already an address. Otherwise the value counts from the
// start of the output section: 0x10 in a section at 0x1000 gives 0x1010.
static mox_vma result_address(const exp_result &r) {
  if (r.section == nullptr || r.section->output_section == nullptr) return r.value;
  return r.value + r.section->output_section->vma;
}

static void lang_map_flags(uint32_t flag) {
  if (flag & SEC_ALLOC) minfo("a");
  if (flag & SEC_CODE) minfo("x");
  if (flag & SEC_READONLY) minfo("r");
  if (flag & SEC_DATA) minfo("w");
  if (flag & SEC_LOAD) minfo("l");
}

// The defined symbols of each input section, in the link hash table's order, collected in
// one traversal for the whole map.
static std::unordered_map<const mox_section *, std::vector<mox_link_hash_entry *>> *section_symbols;

// Undefined and common symbols are left out because they have no section to be listed under.
// Returning true keeps the traversal going.
static bool collect_symbol(mox_link_hash_entry *h, void *) {
  if ((h->type == mox_link_hash_defined || h->type == mox_link_hash_defweak) &&
      h->u.def.section != nullptr)
    (*section_symbols)[h->u.def.section].push_back(h);
  return true;
}

static void print_section_symbols(const mox_section *i) {
  // The index is built at the first input section printed and is not refreshed, so symbols must
  // have their final sections and values before the map is written.
  if (section_symbols == nullptr) {
    section_symbols =
        new std::unordered_map<const mox_section *, std::vector<mox_link_hash_entry *>>();
    mox_link_hash_traverse(link_info.hash, collect_symbol, nullptr);
  }
  auto it = section_symbols->find(i);
  if (it == section_symbols->end()) return;
  for (const mox_link_hash_entry *h : it->second) {
    pad_to(0, section_name_map_length);
    // The value counts from the input section: value 4 in a section at offset 0x20 of an output
    // section at 0x1000 prints 0x1024. The output section is known to be set, since
    // print_input_section returns before this call when it is null.
    minfo("0x%V   ", h->u.def.value + h->u.def.section->output_offset +
                         h->u.def.section->output_section->vma);
    minfo("             %T\n", h->root.string);
  }
}

static void print_output_section_statement(lang_output_section_stmt *os) {
  mox_section *section = os->output_section;
  if (os != abs_output_section) {
    minfo("\n%s", os->name);
    if (section != nullptr) {
      print_dot = section->vma;
      size_t len = strlen(os->name);
      // A name of 15 characters or more would leave no clear gap before column 16, so the address
      // goes on a line of its own. A name of 14 still fits, with two blanks after it.
      if (len >= section_name_map_length - 1) {
        print_nl();
        len = 0;
      }
      pad_to(len, section_name_map_length);
      minfo("0x%V %W", section->vma, section->raw_size);
      // The address the final evaluation gave it: writing may have padded the sections
      // its expression measures.
      if (os->load_base != nullptr) minfo(" load address 0x%V", section->lma);
    }
    print_nl();
  }
  print_statement_list(os->children.head, os);
}

// Prints the value that lang_do_assignments stored, if it was valid. Otherwise the right-hand side
// alone is folded at print_dot, which leaves out the assignment itself, and "*undef*" is shown if
// that fails too.
static void print_assignment(lang_assignment_stmt *assignment, lang_output_section_stmt *os) {
  pad_to(0, section_name_map_length);
  if (assignment->final_valid) {
    minfo("0x%V", assignment->final_value);
  } else {
    // "." inside a section is not evaluated finally; its source is, here.
    exp_result r = exp_fold_tree(assignment->exp->assign.src, os, lang_final_phase_enum,
                                 print_dot, &print_dot);
    if (r.valid)
      minfo("0x%V", result_address(r));
    else
      minfo("*undef*   ");
  }
  minfo("                ");
  exp_print_tree(assignment->exp);
  print_nl();
}

static void print_input_section(lang_input_section_stmt *in) {
  mox_section *i = in->section;
  // A cooked size of zero means none was set, so the raw size counts. A section that is empty
  // either way gets no line, and its symbols are not listed either.
  mox_size_type size = i->cooked_size != 0 ? i->cooked_size : i->raw_size;
  if (size == 0) return;
  print_space();
  minfo("%s", i->name);
  if (i->output_section == nullptr) return;
  // The leading blank counts as one, so here a name of 14 characters already moves the address to
  // the next line.
  size_t len = 1 + strlen(i->name);
  if (len >= section_name_map_length - 1) {
    print_nl();
    len = 0;
  }
  pad_to(len, section_name_map_length);
  minfo("0x%V %W %B\n", i->output_section->vma + i->output_offset, size, i->owner);
  if (i->cooked_size != 0 && i->cooked_size != i->raw_size) {
    pad_to(0, 27);
    minfo("%W (size before relaxing)\n", i->raw_size);
  }
  print_section_symbols(i);
  print_dot = i->output_section->vma + i->output_offset + size;
}

// Gives the keyword and its size in bytes together. The sizes have to agree with data_size in the
// sizing phase, or the addresses printed after a data statement drift from the real ones.
static const char *data_keyword(int type, unsigned *size) {
  switch (type) {
    case BYTE:
      *size = 1;
      return "BYTE";
    case SHORT:
      *size = 2;
      return "SHORT";
    case LONG:
      *size = 4;
      return "LONG";
    case QUAD:
      *size = 8;
      return "QUAD";
    case SQUAD:
      *size = 8;
      return "SQUAD";
    default:
      info_assert("veklang", __LINE__);
  }
}

static void print_data_statement(lang_data_stmt *d) {
  pad_to(0, section_name_map_length);
  // output_vma is an offset within the output section, in spite of its name, so the section's
  // address is added. Sizing stores the offset and the final assignment walk stores the value.
  mox_vma addr = d->output_vma + d->output_section->vma;
  unsigned size;
  const char *name = data_keyword(d->type, &size);
  minfo("0x%V %W %s 0x%v", addr, mox_vma(size), name, d->value);
  // A plain number is fully shown by the value already; the source expression is added only when
  // it says more.
  if (d->exp->node_class != etree_value) {
    print_space();
    exp_print_tree(d->exp);
  }
  print_nl();
  print_dot = addr + size;
}

static void print_reloc_statement(lang_reloc_stmt *r) {
  pad_to(0, section_name_map_length);
  mox_vma addr = r->output_vma + r->output_section->vma;
  mox_vma size = mox_get_reloc_size(r->howto);
  minfo("0x%V %W RELOC %s ", addr, size, r->howto->name);
  // The target is a symbol when a name was given and a section otherwise, followed by the addend
  // as written.
  minfo("%s+", r->name != nullptr ? r->name : r->section->name);
  exp_print_tree(r->addend_exp);
  print_nl();
  print_dot = addr + size;
}

static void print_padding_statement(lang_padding_stmt *s) {
  static constexpr char fill_text[] = " *fill*";
  minfo("%s", fill_text);
  // The text takes 7 columns, so 9 blanks follow it. A fill of zero is not printed.
  pad_to(sizeof(fill_text) - 1, section_name_map_length);
  mox_vma addr = s->output_offset + s->output_section->vma;
  minfo("0x%V %W", addr, s->size);
  if (s->fill != 0) minfo(" %u", unsigned(s->fill));
  print_nl();
  print_dot = addr + s->size;
}

// OS is the output section whose contents are being walked. It is needed to evaluate assignments;
// a nested output section statement replaces it for its own children.
static void print_statement(lang_statement_union *s, lang_output_section_stmt *os) {
  switch (s->header.kind) {
    case lang_constructors_statement_enum:
      if (constructor_list.head != nullptr) {
        minfo(" CONSTRUCTORS\n");
        print_statement_list(constructor_list.head, os);
      }
      break;
    case lang_wild_statement_enum: {
      // A null file or section name matches everything and prints as "*". The children are the
      // input sections that mapping attached, so a pattern without a match prints its own line and
      // nothing below.
      lang_wild_stmt *w = &s->wild_statement;
      print_space();
      minfo("%s", w->filename != nullptr ? w->filename : "*");
      if (w->section_name != nullptr)
        minfo("(%s)", w->section_name);
      else
        minfo("(*)");
      print_nl();
      print_statement_list(w->children.head, os);
      break;
    }
    case lang_address_statement_enum:
      minfo("Address of section %s set to ", s->address_statement.section_name);
      exp_print_tree(s->address_statement.address);
      print_nl();
      break;
    case lang_object_symbols_statement_enum:
      minfo(" CREATE_OBJECT_SYMBOLS\n");
      break;
    case lang_fill_statement_enum:
      fprintf(config.map_file, " FILL mask 0x%x\n", unsigned(s->fill_statement.fill));
      break;
    case lang_data_statement_enum:
      print_data_statement(&s->data_statement);
      break;
    case lang_reloc_statement_enum:
      print_reloc_statement(&s->reloc_statement);
      break;
    case lang_input_section_enum:
      print_input_section(&s->input_section);
      break;
    case lang_padding_statement_enum:
      print_padding_statement(&s->padding_statement);
      break;
    case lang_output_section_statement_enum:
      print_output_section_statement(&s->output_section_statement);
      break;
    case lang_assignment_statement_enum:
      print_assignment(&s->assignment_statement, os);
      break;
    case lang_target_statement_enum:
      minfo("TARGET(%s)\n", s->target_statement.target);
      break;
    case lang_output_statement_enum:
      minfo("OUTPUT(%s", s->output_statement.name);
      if (output_target != nullptr) minfo(" %s", output_target);
      minfo(")\n");
      break;
    case lang_input_statement_enum:
      if (s->input_statement.filename != nullptr)
        minfo("LOAD %s\n", s->input_statement.filename);
      break;
    case lang_group_statement_enum:
      minfo("START GROUP\n");
      print_statement_list(s->group_statement.children.head, os);
      minfo("END GROUP\n");
      break;
    case lang_unused_statement_enum:
      minfo("Fail with %d\n", int(s->header.kind));
      info_assert("veklang", __LINE__);
  }
}

static void print_statement_list(lang_statement_union *s, lang_output_section_stmt *os) {
  for (; s != nullptr; s = s->header.next) print_statement(s, os);
}

// Needs final addresses, sizes and assignment values, since it prints what the earlier phases left
// in the regions and statements.
void lang_map() {
  FILE *map = config.map_file;
  minfo("\nMemory Configuration\n\n");
  fprintf(map, "%-16s %-18s %-18s %s\n", "Name", "Origin", "Length", "Attributes");
  for (lang_region *m = lang_memory_region_list; m != nullptr; m = m->next) {
    fprintf(map, "%-16s ", m->name);
    char buf[20];
    // At least 8 digits, and the buffer has room for the 16 of a 64-bit long. With 8 digits the
    // row uses 17 + 2 + 8 + 1 columns and 8 blanks bring it to 36, where the "Length" heading
    // starts.
    snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(m->origin));
    minfo("0x%s ", buf);
    pad_to(strlen(buf), 16);
    minfo("0x%V", m->length);
    // Flags a section must have come first and those it must not have follow a "!". A region with
    // neither ends after its length.
    if (m->flags != 0 || m->not_flags != 0) {
      minfo("        ");
      if (m->flags != 0) {
        print_space();
        lang_map_flags(m->flags);
      }
      if (m->not_flags != 0) {
        minfo(" !");
        lang_map_flags(m->not_flags);
      }
    }
    print_nl();
  }
  fprintf(map, "\nLinker script and memory map\n\n");
  print_statement_list(statement_list.head, abs_output_section);
}
