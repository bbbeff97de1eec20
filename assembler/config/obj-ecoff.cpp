// The ECOFF object format of the assembler (see obj-ecoff.h).
#include "assembler/config/obj-ecoff.h"

#include <cstring>

#include "assembler/config/ecoff.h"
#include "assembler/messages.h"
#include "assembler/read.h"
#include "assembler/symbols.h"
#include "assembler/tc.h"
#include "objfile/ecoff-api.h"

// Connects the assembler to ECOFF output through a record of hooks and a table of directives, and
// does the final layout itself. Most hooks pass straight on to the ecoff functions. The main work
// is ecoff_frob_file, which places the sections, has the debugging tables built into one buffer,
// points the output handle's tables into it and sets the register masks. The record is filled by
// position, so its entries must keep the order of the format_ops members, with null where this
// format supplies no hook.
const format_ops ecoff_format_ops = {
    mox_target_ecoff_flavour,
    FORMAT_EMIT_SECTION_SYMBOLS,  // no leading underscore
    obj_ecoff_frob_symbol,
    ecoff_frob_file,
    nullptr,  // frob_file_after_relocs
    nullptr,  // symbol size get
    nullptr,  // symbol size set
    nullptr,  // symbol alignment get
    nullptr,  // symbol alignment set
    nullptr,  // copy symbol attributes
    ecoff_generate_asm_lineno,
    ecoff_stab,
    ecoff_sec_sym_ok_for_reloc,
    ecoff_pop_insert,
    ecoff_set_ext,
    ecoff_read_begin_hook,
    ecoff_symbol_new_hook,
};

// esize and etype share the handlers of size and type. The row with null names ends the table and
// must stay last.
const pseudo_op_entry obj_pseudo_table[] = {
    // COFF-style debugging definitions.
    {"def", ecoff_directive_def, 0},
    {"dim", ecoff_directive_dim, 0},
    {"endef", ecoff_directive_endef, 0},
    {"file", ecoff_directive_file, 0},
    {"scl", ecoff_directive_scl, 0},
    {"size", ecoff_directive_size, 0},
    {"esize", ecoff_directive_size, 0},
    {"tag", ecoff_directive_tag, 0},
    {"type", ecoff_directive_type, 0},
    {"etype", ecoff_directive_type, 0},
    {"val", ecoff_directive_val, 0},
    // Blocks, procedures and line numbers.
    {"begin", ecoff_directive_begin, 0},
    {"bend", ecoff_directive_bend, 0},
    {"end", ecoff_directive_end, 0},
    {"ent", ecoff_directive_ent, 0},
    {"fmask", ecoff_directive_fmask, 0},
    {"frame", ecoff_directive_frame, 0},
    {"loc", ecoff_directive_loc, 0},
    {"mask", ecoff_directive_mask, 0},
    // Symbols.
    {"extern", ecoff_directive_extern, 0},
    {"weakext", ecoff_directive_weakext, 0},
    // Accepted and ignored.
    {"bgnb", s_ignore, 0},
    {"endb", s_ignore, 0},
    {"verstamp", s_ignore, 0},
    {nullptr, nullptr, 0},
};
// Adding or removing a directive means changing this count too.
static_assert(sizeof obj_pseudo_table / sizeof obj_pseudo_table[0] == 25,
              "24 directives and the end row");

// The index in this array is the slot number that fixed_slot returns and ecoff_order_sections
// uses, so the order here is the order in memory and in the section list.
const char *const ecoff_section_order[12] = {
    ".text", ".rdata", ".init", ".fini", ".data", ".lita",
    ".lit8", ".lit4",  ".sdata", ".got", ".sbss", ".bss",
};

void ecoff_pop_insert() { pop_insert(obj_pseudo_table); }

// punt is left as the caller set it; this hook itself never asks for a symbol to be dropped.
void obj_ecoff_frob_symbol(symbol_entry *sym, int *punt) {
  (void)punt;
  ecoff_frob_symbol(sym);
}

// Accepts section symbols in relocations for whatever segment is passed.
int ecoff_sec_sym_ok_for_reloc(segT) { return 1; }

void ecoff_set_ext(symbol_entry *sym, ecoff_ext_sym *ext) {
  if (!mox_ecoff_set_symbol_external(sym->bsym, ext)) yomp_assert(__FILE__, __LINE__, __func__);
}

namespace {

// The built tables; the output handle borrows them until the program ends.
char *debug_buffer;

// The size of a section whose contents are still being laid out.
mox_vma section_size(const mox_section *sec) {
  // Once reloc_done is set, raw_size is no longer taken as the layout size, and the assembler
  // stops instead of computing addresses from it.
  if (sec->reloc_done) yomp_abort(__FILE__, __LINE__, __func__);
  return mox_vma(sec->raw_size);
}

// Load and run address are kept equal, and the address is marked as explicitly set.
void set_address(mox_section *sec, mox_vma addr) {
  sec->vma = addr;
  sec->lma = addr;
  sec->user_set_vma = 1;
}

// The slot of a name in ecoff_section_order, or -1 for another name or a null one.
int fixed_slot(const char *name) {
  for (int i = 0; i < 12; i++)
    if (name && std::strcmp(name, ecoff_section_order[i]) == 0) return i;
  return -1;
}

}  // namespace

// Two passes share one running address. With .text (0x100 bytes), .foo (0x20), .data (0x40) and
// .bar (0x10), .foo goes to 0, .bar to 0x20, .text to 0x30 and .data to 0x130, and the list
// becomes .text, .data, .bar, .foo.
void ecoff_order_sections(mox *abfd) {
  mox_section *fixed[12] = {};
  mox_section *others = nullptr;
  mox_vma addr = 0;
  mox_section *next;
  for (mox_section *sec = abfd->sections; sec; sec = next) {
    // Saved first because sec->next is rewritten below when the section moves to the other list.
    next = sec->next;
    // A second section of a fixed name (made by force) is placed like any other name
    // rather than dropped from the list.
    int slot = fixed_slot(sec->name);
    if (slot >= 0 && !fixed[slot]) {
      fixed[slot] = sec;
      continue;
    }
    set_address(sec, addr);
    addr += section_size(sec);
    // Pushing at the front reverses these sections in the list, while their addresses still rise
    // in order of appearance.
    sec->next = others;
    others = sec;
  }
  // tail is the link to fill next. If no fixed section exists it still points at the list head, so
  // the others become the whole list.
  mox_section **tail = &abfd->sections;
  for (mox_section *sec : fixed) {
    if (!sec) continue;
    set_address(sec, addr);
    addr += section_size(sec);
    *tail = sec;
    tail = &sec->next;
  }
  *tail = others;
  while (*tail) tail = &(*tail)->next;
  // section_tail must address the final null link, which is where a further section would be
  // attached; for an empty list that is the head itself.
  abfd->section_tail = tail;
}

namespace {

// Points each table of `debug` into the built buffer, in the order the builder laid
// them out.
void set_table_pointers(ecoff_debug_tables *debug, char *buf,
                        const ecoff_debug_swap_ops *swap) {
  const ecoff_symbolic_header &h = debug->symbolic_header;
  char *p = buf;
  // Hands out consecutive pieces of the buffer. An empty table gets null and takes no space: with
  // 8 line bytes, no dense numbers and 2 procedures, the procedures start at buf + 8 and the
  // symbols at buf + 8 + 2 * external_pdr_size.
  auto next = [&p](uint32_t count, size_t size) -> char * {
    if (count == 0) return nullptr;
    char *at = p;
    p += size_t(count) * size;
    return at;
  };
  // These calls advance a shared position, so swapping two of them would give both tables wrong
  // addresses.
  debug->line = reinterpret_cast<uint8_t *>(next(h.cb_line, 1));
  debug->external_dnr = reinterpret_cast<uint8_t *>(next(h.idn_max, swap->external_dnr_size));
  debug->external_pdr = reinterpret_cast<uint8_t *>(next(h.ipd_max, swap->external_pdr_size));
  debug->external_sym = reinterpret_cast<uint8_t *>(next(h.isym_max, swap->external_sym_size));
  debug->external_opt = reinterpret_cast<uint8_t *>(next(h.iopt_max, swap->external_opt_size));
  debug->external_aux = reinterpret_cast<uint8_t *>(next(h.iaux_max, ecoff_external_aux_size));
  // Both string tables are counted in bytes, hence the element size of 1.
  debug->ss = next(h.iss_max, 1);
  debug->ssext = next(h.iss_ext_max, 1);
  debug->external_rfd = reinterpret_cast<uint8_t *>(next(h.crfd, swap->external_rfd_size));
  debug->external_fdr = reinterpret_cast<uint8_t *>(next(h.ifd_max, swap->external_fdr_size));
  debug->external_ext = reinterpret_cast<uint8_t *>(next(h.iext_max, swap->external_ext_size));
}

}  // namespace

void ecoff_frob_file() {
  // Addresses are settled before the debugging tables are built.
  ecoff_order_sections(stdoutput);

  ecoff_debug_tables *debug = mox_ecoff_debug_tables(stdoutput);
  const ecoff_debug_swap_ops *swap = mox_ecoff_debug_swap(stdoutput);
  if (!debug || !swap) yomp_assert(__FILE__, __LINE__, __func__);
  // Must precede set_table_pointers, which relies on the counts in the header and on the buffer
  // this call provides.
  ecoff_build_debug(&debug->symbolic_header, &debug_buffer, swap);
  set_table_pointers(debug, debug_buffer, swap);

  if (!mox_ecoff_set_regmasks(stdoutput, mips_gprmask, 0, mips_cprmask))
    yomp_fatal("Can't set register masks");
}
