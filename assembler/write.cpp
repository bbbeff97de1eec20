// Object writing: joining the subsections, relaxing and sizing, resolving symbols,
// reducing fix-ups to bytes or relocations, the symbol table, and the section contents.
//
// Relaxation walks the variable frags only; the fill frags between two variable frags are
// moved only when something before them changed size. Passes stop when nothing changes or
// after max_relax_passes, with an error. Section sizes are counted in 64 bits so that
// counts from the source never wrap a section past 4 GB.
#include "assembler/write.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assembler/ehopt.h"
#include "assembler/expr.h"
#include "assembler/frags.h"
#include "assembler/input-scrub.h"
#include "assembler/messages.h"
#include "assembler/obj.h"
#include "assembler/read.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"
#include "assembler/tc.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

// Active in all builds, unlike the standard assert, and a single expression, so it can stand
// wherever a statement can. It reports the place of use, not the place of definition.
#define yomp_check(p) ((p) ? (void)0 : yomp_assert("write.cpp", __LINE__, __func__))

// 0 while each subsection keeps its own frag and fix-up lists, 1 once chain_frchains_together has
// joined them per section. fix_new_internal reads it to choose the list a new fix-up goes on.
int frags_chained;
// Counts fix-ups made, including those later resolved without a relocation. Used for the
// statistics only.
long n_fixups;

namespace {
// Fix-ups have an obstack of their own, so that they can be freed with the frags while
// the symbols stay.
util::obstack fixups;
bool fixups_begun;

// The source files fix-ups were made in, in the order met; consecutive fix-ups mostly
// share one, so only a change of file adds an entry.
const char **fixup_files;
uint32_t n_fixup_files;
uint32_t max_fixup_files;

// Returns the index of `file`, adding an entry unless it equals the last one. The comparison is by
// pointer and looks at the last entry only, so a file returned to after an include gets a second
// entry, which is harmless.
uint32_t fixup_file_index(const char *file) {
  if (n_fixup_files && fixup_files[n_fixup_files - 1] == file) return n_fixup_files - 1;
  if (n_fixup_files == max_fixup_files) {
    // Out of memory long before: each entry stands for at least one fix-up.
    if (max_fixup_files > UINT32_MAX / 2) yomp_abort("write.cpp", __LINE__, __func__);
    // Grows 64, 128, 256 and so on. The test above keeps the doubling from wrapping around in 32
    // bits.
    max_fixup_files = max_fixup_files ? 2 * max_fixup_files : 64;
    fixup_files = static_cast<const char **>(
        xrealloc(fixup_files, sizeof(const char *) * static_cast<size_t>(max_fixup_files)));
  }
  fixup_files[n_fixup_files] = file;
  return n_fixup_files++;
}
}  // namespace

// Valid until write_free_frags_and_fixups frees the table, so messages about fix-ups must be given
// before that.
const char *fixup_file(const fixup *fixp) { return fixup_files[fixp->fx_file_index]; }


namespace {

// Sizes and addresses are compared with this in 64 bits; the largest section is one byte short of
// 4 GB.
constexpr valueT max_section_size = 0xFFFFFFFFu;
// Links followed through symbols equated to undefined ones; a definition loop ends it.
constexpr int max_equate_depth = 1000;

void sprint_address(char *buf, valueT v) { sprint_value(buf, v); }

// Makes one fix-up, stamps it with the current source position and appends it to a list. The value
// it stands for is add - sub + offset, less the pc when pcrel is set; fixup_segment works that out
// once addresses are known.
fixup *fix_new_internal(frag *f, long where, int size, symbol_entry *add, symbol_entry *sub,
                        offsetT offset, int pcrel, mox_reloc_code r_type) {
  ++n_fixups;
  if (!fixups_begun) {
    // Aligned for the record only: the 16 of the default would round 56 bytes up to 64.
    util::obstack_specify_allocation(&fixups, 0, alignof(fixup), xmalloc, std::free);
    fixups_begun = true;
  }
  auto *fixp = util::obstack_new<fixup>(&fixups);
  fixp->fx_frag = f;
  fixp->fx_where = static_cast<int32_t>(where);
  // fx_size is one byte wide: a size of 256 would be stored as 0 and the fix-up would silently
  // cover nothing.
  if (size > 255) {
    yomp_bad("field fx_size too small to hold %d", size);
    yomp_abort("write.cpp", __LINE__, __func__);
  }
  fixp->fx_size = static_cast<unsigned char>(size);
  fixp->fx_addsy = add;
  fixp->fx_subsy = sub;
  fixp->fx_offset = static_cast<valueT>(offset);
  fixp->fx_pcrel = pcrel ? 1 : 0;
  if (static_cast<unsigned>(r_type) > MOX_RELOC_UNUSED) yomp_abort("write.cpp", __LINE__, __func__);
  fixup_set_r_type(fixp, r_type);
  const char *file;
  // The position is taken now because errors in this fix-up come out only when the object is
  // written, long after the line was read.
  yomp_where(&file, &fixp->fx_line);
  fixp->fx_file_index = fixup_file_index(file);

  fixup **root, **tail;
  // After the chaining the frchain lists are no longer read, so a fix-up made during relaxation or
  // frag conversion has to go straight onto its section's list.
  if (frags_chained) {
    segment_info *info = seg_info(now_seg);
    root = &info->fix_root;
    tail = &info->fix_tail;
  } else {
    root = &frchain_now->fix_root;
    tail = &frchain_now->fix_tail;
  }
  // Appending at the tail keeps the fix-ups in the order they were made, which is also the order
  // write_relocs emits their relocations.
  if (*tail)
    (*tail)->fx_next = fixp;
  else
    *root = fixp;
  *tail = fixp;
  return fixp;
}

// Follows a symbol equated to an undefined or common symbol plus a number; the numbers go
// into *offset when it is given.
symbol_entry *follow_equates(symbol_entry *sym, valueT *offset) {
  // With a equated to b + 4 and b equated to the undefined c + 8, the result is c and *offset
  // grows by 12. The depth limit stops a loop of several symbols; the test below stops a symbol
  // equated to itself.
  for (int i = 0; sym && i < max_equate_depth && symbol_equated_to_undefined(sym); ++i) {
    symbol_entry *next = sym->sy_value.X_add_symbol;
    if (!next || next == sym) break;
    if (offset) *offset += static_cast<valueT>(sym->sy_value.X_add_number);
    sym = next;
  }
  return sym;
}

// Null for a section that has no frags, including the data section after merge_data_into_text.
frag *section_first_frag(segT sec) {
  segment_info *info = seg_info(sec);
  return info && info->frchainP ? info->frchainP->frch_root : nullptr;
}

// Unlinks the section from the output's list without freeing it. A null section or one not in the
// list changes nothing.
void remove_section(segT sec) {
  if (!sec) return;
  for (mox_section **p = &stdoutput->sections; *p; p = &(*p)->next) {
    if (*p == sec) {
      *p = sec->next;
      // section_tail points at the last `next` field. When the last section goes, it must move
      // back to the link that held it, or the next append would hang off the removed section.
      if (stdoutput->section_tail == &sec->next) stdoutput->section_tail = p;
      --stdoutput->section_count;
      sec->next = nullptr;
      return;
    }
  }
}

// Joins each section's frchains (adjacent in the sorted list) and their fix-up lists.
void chain_frchains_together() {
  // Relies on frchains of one section being neighbours in the list. If they were apart, the later
  // group would overwrite frchainP and the fix-up list set for the first.
  for (frchain *f = frchain_root; f;) {
    segT sec = f->frch_seg;
    segment_info *info = seg_info(sec);
    info->frchainP = f;
    frag *last = f->frch_last;
    fixup *fix_root = nullptr, *fix_tail = nullptr;
    frchain *g = f;
    for (; g && g->frch_seg == sec; g = g->frch_next) {
      if (g != f) {
        // The last frag of one subsection now leads to the first of the next, so subsections 0, 1
        // and 2 read as one run of frags.
        last->fr_next = g->frch_root;
        last = g->frch_last;
      }
      // Subsections without fix-ups are skipped, so fix_tail stays on the last real fix-up and is
      // null only if the whole section has none.
      if (g->fix_root) {
        if (fix_tail)
          fix_tail->fx_next = g->fix_root;
        else
          fix_root = g->fix_root;
        fix_tail = g->fix_tail;
      }
    }
    // The first frchain now speaks for the whole section; relax_and_size_seg and
    // merge_data_into_text take its frch_last as the section's last frag.
    f->frch_last = last;
    info->fix_root = fix_root;
    info->fix_tail = fix_tail;
    f = g;
  }
  frags_chained = 1;
}

// Hangs the data frags and fix-ups behind those of text. It needs the joined lists, so it runs
// after chain_frchains_together, and before relaxation, so that the moved frags get addresses
// within text.
void merge_data_into_text() {
  segment_info *text = seg_info(text_section), *data = seg_info(data_section);
  if (!text || !data || !data->frchainP) return;
  if (!text->frchainP) return;
  text->frchainP->frch_last->fr_next = data->frchainP->frch_root;
  text->frchainP->frch_last = data->frchainP->frch_last;
  // With no frchain the data section has no first frag, so it is sized 0 and its frags are not
  // laid out twice.
  data->frchainP = nullptr;
  if (data->fix_root) {
    if (text->fix_tail)
      text->fix_tail->fx_next = data->fix_root;
    else
      text->fix_root = data->fix_root;
    text->fix_tail = data->fix_tail;
    data->fix_root = data->fix_tail = nullptr;
  }
}

// Bytes needed to align `address` for frag f: fr_offset is the power of two, fr_subtype the most
// padding allowed (0 for no limit), fr_var the pattern size. For address 0x1002 and power 3 the
// padding is 6; a limit of 4 makes it 0, and a 4-byte pattern cuts it to 4. Only the first scan of
// relax_segment sets `report`, so later passes don't repeat the message.
offsetT align_padding(const frag *f, valueT address, bool report) {
  valueT pad = relax_align(address, static_cast<int>(f->fr_offset));
  if (f->fr_subtype != 0 && pad > f->fr_subtype) pad = 0;
  if (f->fr_var > 1 && pad % static_cast<valueT>(f->fr_var)) {
    if (report)
      yomp_bad_where(f->fr_file, f->fr_line, "alignment padding (%lu bytes) not a multiple of %ld",
                     static_cast<unsigned long>(pad), static_cast<long>(f->fr_var));
    pad -= pad % static_cast<valueT>(f->fr_var);
  }
  return static_cast<offsetT>(pad);
}

void section_too_large(segT sec, const frag *f) {
  yomp_bad_where(f->fr_file, f->fr_line, "size of section %s is too large", sec->name);
}

// Brings a frag into the one form write_contents understands: fr_fix literal bytes, then fr_offset
// copies of the fr_var bytes after them. It runs once per frag, after relaxation has fixed the
// addresses.
void cvt_frag_to_fill(segT sec, frag *f) {
  switch (f->fr_type) {
    case rs_align:
    case rs_align_code:
    case rs_org:
    case rs_space: {
      // The padding is not stored anywhere but read off as the gap up to the next frag, so fr_next
      // must exist. A frag at 0x10 with 4 fixed bytes and a next frag at 0x20 has 12 bytes to
      // fill, or 3 copies of a 4-byte pattern.
      long count = static_cast<long>(f->fr_next->fr_address) - static_cast<long>(f->fr_address) - f->fr_fix;
      if (count < 0) {
        yomp_bad_where(f->fr_file, f->fr_line, "attempt to .org/.space backwards? (%ld)", count);
        count = 0;
      }
      f->fr_offset = static_cast<offsetT>(f->fr_var > 0 ? count / f->fr_var : 0);
      f->fr_type = rs_fill;
      break;
    }
    case rs_fill:
      break;
    case rs_leb128: {
      valueT value = resolve_symbol_value(f->fr_symbol, 1);
      int size = output_leb128(f->fr_literal + f->fr_fix, value, static_cast<int>(f->fr_subtype));
      // During relaxation fr_offset held the encoded length. If the final value encoded to another
      // length, the frags behind would sit at wrong addresses.
      yomp_check(size == f->fr_offset);
      // The encoded bytes become part of the fixed part, and the repeat count is cleared below so
      // that nothing is written after them.
      f->fr_fix += size;
      f->fr_type = rs_fill;
      f->fr_var = 0;
      f->fr_offset = 0;
      f->fr_symbol = nullptr;
      break;
    }
    case rs_machine_dependent:
      md_convert_frag(stdoutput, sec, f);
      // The back end must have grown fr_fix to exactly the room that relaxation set aside;
      // otherwise the addresses that follow no longer match the bytes written.
      yomp_check(!f->fr_next || f->fr_next->fr_address == f->fr_address + static_cast<valueT>(f->fr_fix));
      frag_wane(f);
      break;
    case rs_eh_frame:
      eh_frame_convert_frag(f);
      break;
    case rs_dummy:
      yomp_abort("write.cpp", __LINE__, __func__);
  }
}

// Lays out one section: relaxes its frags, turns them into fills, then sets the flags and the
// size. A section without frags gets size 0.
void relax_and_size_seg(segT sec) {
  segment_info *info = seg_info(sec);
  // Converting frags may make new fix-ups, and fix_new_internal files those under the current
  // section, so this one has to be current first.
  subseg_change(sec, 0);
  frag *first = section_first_frag(sec);
  valueT size = 0;
  if (first) {
    relax_segment(first, sec);
    frag *last = first;
    for (frag *f = first; f; f = f->fr_next) {
      cvt_frag_to_fill(sec, f);
      last = f;
    }
    // Counts only the fixed part of the last frag, which subsegs_finish leaves empty; its address
    // is then the end of the section.
    size = last->fr_address + static_cast<valueT>(last->fr_fix);
  }
  uint32_t flags = sec->flags;
  if (size > 0 && !info->bss) flags |= SEC_HAS_CONTENTS;
  // Provisional: a fix-up may still resolve without a relocation, and write_relocs clears the flag
  // if none is left.
  if (info->fix_root)
    flags |= SEC_RELOC;
  else
    flags &= ~SEC_RELOC;
  mox_set_section_flags(stdoutput, sec, flags);

  valueT newsize = md_section_align(sec, size);
  mox_set_section_size(stdoutput, sec, newsize);
  // Rounding up leaves a gap at the end, filled by more copies of the pattern of the frag before
  // the last. With size 0x16, newsize 0x20 and a 1-byte pattern, its fr_offset grows by 10.
  if (newsize != size && first && first->fr_next) {
    frag *last = info->frchainP->frch_last;
    frag *f = first;
    while (f->fr_next && f->fr_next != last) f = f->fr_next;
    last->fr_address = size;
    if (f->fr_var > 0) f->fr_offset += static_cast<offsetT>((newsize - size) / static_cast<valueT>(f->fr_var));
  }
}

// Settles which symbol each unfinished fix-up names. Marking that symbol as used is what keeps a
// local one in the table, so this must run over all sections before prune_and_set_symtab.
void adjust_reloc_syms(segT sec) {
  segment_info *info = seg_info(sec);
  if (!info) return;
  for (fixup *fixp = info->fix_root; fixp; fixp = fixp->fx_next) {
    if (fixp->fx_done) continue;
    if (fixp->fx_subsy) resolve_symbol_value(fixp->fx_subsy, 1);
    symbol_entry *sym = fixp->fx_addsy;
    if (!sym) {
      // A relocation has to name some symbol, so a plain number is expressed against the absolute
      // section.
      fixp->fx_addsy = section_symbol(absolute_section);
      fixp->fx_addsy->sy_used_in_reloc = 1;
      continue;
    }
    resolve_symbol_value(sym, 1);
    // The numbers along the equates move into fx_offset here, because the equated symbols
    // themselves are dropped from the symbol table.
    sym = follow_equates(sym, &fixp->fx_offset);
    fixp->fx_addsy = sym;
    // Left as it is: fixup_segment replaces such a label by its common symbol and offset.
    if (sym->sy_mri_common) continue;
    segT symsec = S_GET_SEGMENT(sym);
    // An absolute value is already known, so the symbol is needed in the object only when the back
    // end insists on a relocation.
    if (symsec == absolute_section) {
      if (mips_force_relocation(fixp)) sym->sy_used_in_reloc = 1;
      continue;
    }
    // A symbol with a fixed place in its section can give way to the section symbol: a label at
    // 0x40 with offset 4 becomes section + 0x44, and the label need not be written. Link-once
    // sections other than this one are excluded because the linker may drop that copy and keep
    // another.
    if (section_is_ordinary(symsec) && !S_IS_COMMON(sym) &&
        !((symsec->flags & SEC_LINK_ONCE) && symsec != sec) &&
        !(sym->bsym->flags & BSF_SECTION_SYM) && mips_fix_adjustable(fixp)) {
      fixp->fx_offset += S_GET_VALUE(sym);
      fixp->fx_addsy = section_symbol(symsec);
      fixp->fx_addsy->sy_used_in_reloc = 1;
      continue;
    }
    sym->sy_used_in_reloc = 1;
  }
}

// Finishes the symbol values, removes symbols that don't belong in the object, and hands the rest
// over as one array.
void prune_and_set_symtab() {
  for (symbol_entry *sym = symbol_rootP, *next; sym; sym = next) {
    // Taken before the body, since symbol_remove may unlink `sym`.
    next = sym->sy_next;
    if (sym->sy_mri_common) {
      if (S_IS_EXTERNAL(sym))
        yomp_bad("%s: global symbols not supported in common sections", S_GET_NAME(sym));
      symbol_remove(sym, &symbol_rootP, &symbol_lastP);
      continue;
    }
    const char *name = S_GET_NAME(sym);
    if (name && !S_IS_DEFINED(sym)) {
      // The decoder returns its argument unchanged for an ordinary name, so a different pointer
      // means a numbered local label, which cannot be left for the linker to find.
      const char *decoded = decode_local_label_name(name);
      if (decoded != name) yomp_bad("local label %s is not defined", decoded);
    }
    if (!sym->sy_resolved) {
      if (sym->sy_value.X_op == O_constant) {
        // The value was an offset within its frag; the frag's address makes it an offset within
        // the section. The sum is done unsigned so that it may wrap without undefined behaviour,
        // and sy_resolved keeps the address from being added twice.
        sym->sy_value.X_add_number =
            static_cast<offsetT>(static_cast<valueT>(sym->sy_value.X_add_number) + sym->sy_frag->fr_address);
        sym->sy_resolved = 1;
      } else {
        resolve_symbol_value(sym, 1);
      }
    }
    // Such a symbol is only another name for one defined elsewhere; its fix-ups were redirected to
    // the final symbol by adjust_reloc_syms.
    if (symbol_equated_to_undefined(sym)) {
      symbol_remove(sym, &symbol_rootP, &symbol_lastP);
      continue;
    }
    // An undefined symbol with a non-zero value is a common symbol, the value being its size.
    if (!S_IS_DEFINED(sym) && sym->sy_value.X_op == O_constant && sym->sy_value.X_add_number != 0)
      S_SET_SEGMENT(sym, &mox_com_section);
    int punt = 0;
    if (this_format && this_format->frob_symbol) this_format->frob_symbol(sym, &punt);
    // Goes if the format hook vetoes it, if it is a section symbol, or if it is local and no
    // relocation names it.
    if (punt || (sym->bsym->flags & BSF_SECTION_SYM) ||
        (!S_IS_EXTERNAL(sym) && S_IS_LOCAL(sym) && !sym->sy_used_in_reloc)) {
      symbol_remove(sym, &symbol_rootP, &symbol_lastP);
      continue;
    }
    if (!sym->sy_resolved) yomp_bad("can't resolve value for symbol \"%s\"", S_GET_NAME(sym));
    sym->bsym->value = S_GET_VALUE(sym);
  }

  // Counted only after the pruning, so that the array has exactly one slot per surviving symbol.
  unsigned count = 0;
  for (symbol_entry *s = symbol_rootP; s; s = s->sy_next) ++count;
  mox_symbol **table = nullptr;
  if (count) {
    table = static_cast<mox_symbol **>(mox_alloc(stdoutput, sizeof(mox_symbol *) * count));
    if (!table) yomp_fatal("%s", mox_errmsg(mox_get_error()));
    unsigned i = 0;
    for (symbol_entry *s = symbol_rootP; s; s = s->sy_next) {
      table[i++] = s->bsym;
      s->written = 1;
    }
  }
  if (!mox_set_symtab(stdoutput, table, count)) yomp_fatal("%s", mox_errmsg(mox_get_error()));
  // The table has been handed over; a symbol made after this would be missing from it.
  symbol_table_frozen = 1;
}

// Turns what fixup_segment could not finish into relocations for one section. It also changes the
// frag bytes in memory, so it has to run before write_contents.
void write_relocs(segT sec) {
  segment_info *info = seg_info(sec);
  if (!info) return;
  // Must come first: it sets fx_done, which both the count and the loop below rely on.
  fixup_segment(info->fix_root, sec);
  // Done fix-ups make no relocation: room for 3 is kept only for the others.
  size_t nfix = 0;
  for (fixup *f = info->fix_root; f; f = f->fx_next)
    if (!f->fx_done) ++nfix;
  mox_reloc_entry **relocs = nullptr;
  if (nfix) {
    // tc_gen_reloc yields at most three relocations per fix-up, so 3 * nfix slots cannot overflow.
    relocs = static_cast<mox_reloc_entry **>(mox_alloc(stdoutput, sizeof(mox_reloc_entry *) * 3 * nfix));
    if (!relocs) yomp_fatal("%s", mox_errmsg(mox_get_error()));
  }
  unsigned n = 0;
  for (fixup *fixp = info->fix_root; fixp; fixp = fixp->fx_next) {
    if (fixp->fx_done) continue;
    // No offset is collected here, since adjust_reloc_syms has already added the numbers of the
    // links it followed.
    fixp->fx_addsy = follow_equates(fixp->fx_addsy, nullptr);
    mox_reloc_entry **list = tc_gen_reloc(sec, fixp);
    for (int j = 0; list && list[j] && j < 3; ++j) {
      mox_reloc_entry *reloc = list[j];
      if (fixp->fx_where + fixp->fx_size > fixp->fx_frag->fr_fix + fixp->fx_frag->fr_var)
        yomp_bad_where(fixup_file(fixp), fixp->fx_line, "internal error: fixup not contained within frag");
      char *err = nullptr;
      mox_reloc_status s = mox_install_relocation(stdoutput, reloc, fixp->fx_frag->fr_literal,
                                                  fixp->fx_frag->fr_address, sec, &err);
      // Overflow comes from the source, so it is reported and the loop goes on to find more
      // errors. The other results mean the back end built a relocation the library cannot apply,
      // and end the run.
      switch (s) {
        case mox_reloc_ok:
          break;
        case mox_reloc_overflow:
          yomp_bad_where(fixup_file(fixp), fixp->fx_line, "relocation overflow");
          break;
        case mox_reloc_outofrange:
        case mox_reloc_continue:
        case mox_reloc_notsupported:
        case mox_reloc_other:
        case mox_reloc_undefined:
        case mox_reloc_dangerous:
          yomp_fatal("%s:%u: bad return from mox_install_relocation", fixup_file(fixp), fixp->fx_line);
      }
      relocs[n++] = reloc;
    }
  }
  if (n) {
    mox_set_reloc(stdoutput, sec, relocs, n);
  } else {
    // Takes back the flag relax_and_size_seg set when it only knew that fix-ups existed.
    mox_set_section_flags(stdoutput, sec, sec->flags & ~SEC_RELOC);
    mox_set_reloc(stdoutput, sec, nullptr, 0);
  }
}

// The handle's own name may be a temporary's: messages name the output as given.
void write_failed() {
  mox_perror(out_file_name);
  yomp_perror("FATAL: Can't write %s", out_file_name);
  xexit(1);
}

// Writes the frags in order, advancing `offset` by the bytes written rather than by fr_address, so
// it depends on the frags leaving no gaps between them.
void write_contents(segT sec) {
  if (!(sec->flags & SEC_HAS_CONTENTS)) return;
  file_ptr offset = 0;
  for (frag *f = section_first_frag(sec); f; f = f->fr_next) {
    if (f->fr_fix) {
      if (!mox_set_section_contents(stdoutput, sec, f->fr_literal, offset,
                                    static_cast<mox_size_type>(f->fr_fix)))
        write_failed();
      offset += f->fr_fix;
    }
    long count = f->fr_offset;
    long fill_size = f->fr_var;
    const char *fill = f->fr_literal + f->fr_fix;
    if (count <= 0 || fill_size <= 0) continue;
    // A pattern larger than the buffer is written copy by copy straight from the frag.
    if (fill_size > 256) {
      for (long i = 0; i < count; ++i) {
        if (!mox_set_section_contents(stdoutput, sec, fill, offset, static_cast<mox_size_type>(fill_size)))
          write_failed();
        offset += fill_size;
      }
      continue;
    }
    char buf[256];
    // Short patterns are repeated in a buffer to save calls. A 12-byte pattern fits 21 times (252
    // bytes), so 50 copies go out as 21, 21 and 8.
    long per_buf = 256 / fill_size;
    for (long i = 0; i < per_buf; ++i) std::memcpy(buf + i * fill_size, fill, static_cast<size_t>(fill_size));
    while (count > 0) {
      long n = count < per_buf ? count : per_buf;
      if (!mox_set_section_contents(stdoutput, sec, buf, offset, static_cast<mox_size_type>(n * fill_size)))
        yomp_fatal("Cannot write to output file.");
      offset += n * fill_size;
      count -= n;
    }
  }
}

}  // namespace

fixup *fix_new(frag *f, long where, int size, symbol_entry *add_symbol, offsetT offset, int pcrel,
               mox_reloc_code r_type) {
  return fix_new_internal(f, where, size, add_symbol, nullptr, offset, pcrel, r_type);
}

// Breaks an expression into the add, sub and offset a fix-up can hold. An absent expression gives
// a fix-up of plain 0.
fixup *fix_new_exp(frag *f, long where, int size, const expression *exp, int pcrel,
                   mox_reloc_code r_type) {
  symbol_entry *add = nullptr, *sub = nullptr;
  offsetT off = 0;
  switch (exp->X_op) {
    case O_absent:
      break;
    case O_constant:
      off = exp->X_add_number;
      break;
    case O_symbol:
      add = exp->X_add_symbol;
      off = exp->X_add_number;
      break;
    // The operator decides the relocation type here, overriding the one the caller passed.
    case O_symbol_rva:
      add = exp->X_add_symbol;
      off = exp->X_add_number;
      r_type = MOX_RELOC_RVA;
      break;
    case O_uminus:
      sub = exp->X_add_symbol;
      off = exp->X_add_number;
      break;
    case O_subtract:
      add = exp->X_add_symbol;
      sub = exp->X_op_symbol;
      off = exp->X_add_number;
      break;
    // These don't fit the form add - sub + offset, so the whole expression is wrapped in a symbol
    // that is evaluated later, when symbols are resolved.
    case O_add:
    case O_illegal: case O_register: case O_big: case O_bit_not: case O_logical_not:
    case O_multiply: case O_divide: case O_modulus: case O_left_shift: case O_right_shift:
    case O_bit_inclusive_or: case O_bit_or_not: case O_bit_exclusive_or: case O_bit_and:
    case O_eq: case O_ne: case O_lt: case O_le: case O_ge: case O_gt: case O_logical_and:
    case O_logical_or: case O_max:
      add = make_expr_symbol(exp);
      break;
  }
  return fix_new_internal(f, where, size, add, sub, off, pcrel, r_type);
}

// `align` is a power of two (3 means 8 bytes). The section's alignment is only ever raised, so a
// smaller later request has no effect.
void record_alignment(segT seg, int align) {
  if (seg == absolute_section) return;
  if (static_cast<unsigned>(align) > seg->alignment_power) seg->alignment_power = static_cast<unsigned>(align);
}

// Ends each frchain with a frag that has no fixed bytes. Relaxation and cvt_frag_to_fill read the
// next frag's address to find where a frag ends, so this must be done before the object is
// written.
void subsegs_finish() {
  for (frchain *f = frchain_root; f; f = f->frch_next) {
    subseg_set(f->frch_seg, f->frch_subseg);
    frag_align(0, 0, 0);
    frag_wane(frag_now);
    frag_now->fr_fix = 0;
  }
}

// Padding from `address` to the next multiple of 2^alignment: 0x1002 with alignment 4 gives 14,
// and an address already aligned gives 0. Shifting a 32-bit valueT by 32 or more would be
// undefined, hence the separate mask.
valueT relax_align(valueT address, int alignment) {
  valueT mask = alignment >= 32 ? ~valueT{0} : (valueT{1} << alignment) - 1;
  valueT aligned = (address + mask) & ~mask;
  return aligned - address;
}

// Gives each frag its address. A first scan uses estimated sizes; then passes over the variable
// frags correct them until one pass changes nothing.
void relax_segment(frag *first, segT seg) {
  // First addresses, and the list of frags whose size may change.
  std::vector<frag *> variable;
  uint64_t address = 0;
  for (frag *f = first; f; f = f->fr_next) {
    f->fr_address = static_cast<valueT>(address);
    address += static_cast<uint64_t>(f->fr_fix);
    uint64_t size = 0;
    switch (f->fr_type) {
      case rs_fill:
        if (f->fr_offset > 0 && f->fr_var > 0)
          size = static_cast<uint64_t>(f->fr_offset) * static_cast<uint64_t>(f->fr_var);
        break;
      case rs_align:
      case rs_align_code:
        size = static_cast<uint64_t>(align_padding(f, static_cast<valueT>(address), true));
        variable.push_back(f);
        break;
      case rs_org:
      case rs_space:
        variable.push_back(f);
        break;
      case rs_machine_dependent:
        size = static_cast<uint64_t>(md_estimate_size_before_relax(f, seg));
        variable.push_back(f);
        break;
      case rs_leb128:
        // fr_offset keeps the current encoded length during relaxation, starting from the shortest
        // possible one.
        f->fr_offset = 1;
        size = 1;
        variable.push_back(f);
        break;
      case rs_eh_frame:
        size = static_cast<uint64_t>(eh_frame_estimate_size_before_relax(f));
        variable.push_back(f);
        break;
      case rs_dummy:
        yomp_abort("write.cpp", __LINE__, __func__);
    }
    // The oversized part is dropped after the error so that addresses stay within range and the
    // scan can go on to report other errors.
    if (address + size > max_section_size) {
      section_too_large(seg, f);
      if (f->fr_type == rs_fill) f->fr_offset = 0;
      size = 0;
    }
    address += size;
  }

  for (int pass = 1;; ++pass) {
    if (pass > max_relax_passes) {
      yomp_bad("frag sizes in section %s did not settle after %d relaxation passes", seg->name,
               max_relax_passes);
      break;
    }
    // The sum of size changes so far in this pass, that is, how far the frags not yet reached must
    // move. It may be negative.
    long stretch = 0;
    bool changed = false;
    for (size_t i = 0; i < variable.size(); ++i) {
      frag *f = variable[i];
      valueT old_address = f->fr_address;
      f->fr_address += static_cast<valueT>(stretch);
      long growth = 0;
      switch (f->fr_type) {
        case rs_align:
        case rs_align_code: {
          // Alignment can absorb movement. If the fixed part ended at 0x0A and now ends at 0x0E,
          // 8-byte alignment needs 2 bytes instead of 6; the growth of -4 cancels the stretch of
          // 4, and the frags behind stay put.
          offsetT old_pad = align_padding(f, old_address + static_cast<valueT>(f->fr_fix), false);
          offsetT new_pad = align_padding(f, f->fr_address + static_cast<valueT>(f->fr_fix), false);
          growth = new_pad - old_pad;
          break;
        }
        case rs_org: {
          valueT target = static_cast<valueT>(f->fr_offset);
          if (f->fr_symbol) target += S_GET_VALUE(f->fr_symbol) + f->fr_symbol->sy_frag->fr_address;
          // The next frag has not been moved in this pass, so it is measured from the old address.
          // A frag at 0x100 with 8 fixed bytes and target 0x120 grows by 24 in the first pass and
          // by 0 in the next.
          long old_var = static_cast<long>(f->fr_next->fr_address) - static_cast<long>(old_address) - f->fr_fix;
          long new_var = static_cast<long>(target) - static_cast<long>(f->fr_address) - f->fr_fix;
          if (new_var < 0) {
            yomp_bad_where(f->fr_file, f->fr_line, "attempt to .org backwards ignored");
            // No second report: the frag pads nothing from now on.
            f->fr_type = rs_align;
            f->fr_subtype = 0;
            f->fr_offset = 0;
            new_var = 0;
          } else if (static_cast<uint64_t>(target) > max_section_size) {
            section_too_large(seg, f);
            new_var = 0;
          }
          growth = new_var - old_var;
          break;
        }
        case rs_space:
          if (f->fr_symbol) {
            symbol_entry *sym = f->fr_symbol;
            valueT amount = S_GET_VALUE(sym);
            // A constant lives in zero_address_frag; a symbol in another frag is an address that
            // relaxation may still move, so it cannot serve as a size.
            if (!S_IS_DEFINED(sym) || S_IS_COMMON(sym) || sym->sy_frag != &zero_address_frag) {
              yomp_bad_where(f->fr_file, f->fr_line, ".space specifies non-absolute value");
              amount = 0;
            }
            if (static_cast<offsetT>(amount) < 0) {
              yomp_warn_where(f->fr_file, f->fr_line, ".space or .fill with negative value, ignored");
              amount = 0;
            }
            if (static_cast<uint64_t>(f->fr_address) + f->fr_fix + amount > max_section_size) {
              section_too_large(seg, f);
              amount = 0;
            }
            growth = static_cast<long>(amount);
            // The space is added once. From now on it exists only as the distance to the next
            // frag, and later passes see no symbol and add nothing.
            f->fr_symbol = nullptr;
          }
          break;
        case rs_machine_dependent:
          growth = mips_relax_frag(f, static_cast<offsetT>(stretch));
          break;
        case rs_leb128: {
          // Computed afresh in each pass, because the value may be a difference of labels that are
          // still moving.
          valueT value = resolve_symbol_value(f->fr_symbol, 0);
          int size = sizeof_leb128(value, static_cast<int>(f->fr_subtype));
          growth = size - f->fr_offset;
          f->fr_offset = size;
          break;
        }
        case rs_eh_frame:
          growth = eh_frame_relax_frag(f);
          break;
        case rs_fill:
          break;
        case rs_dummy:
          yomp_abort("write.cpp", __LINE__, __func__);
      }
      // Tracked apart from `stretch`: growths of 4 and -4 sum to 0, yet the frags between them
      // moved and need another pass.
      if (growth) changed = true;
      stretch += growth;
      if (stretch) {
        frag *stop = i + 1 < variable.size() ? variable[i + 1] : nullptr;
        // Moves the fills up to the next variable frag, which adds the stretch itself when its
        // turn comes.
        for (frag *g = f->fr_next; g && g != stop; g = g->fr_next)
          g->fr_address += static_cast<valueT>(stretch);
      }
    }
    if (!changed) break;
  }
}

// Computes the value of each fix-up and has the back end store it. The locals add, sub and pcrel
// say what is still missing from the value; the fields of the fix-up say what a relocation must
// still describe, so a forced relocation keeps its fields even when the value is complete. The
// result counts the fix-ups that refer to other sections or undefined symbols.
long fixup_segment(fixup *fixp, segT this_segment) {
  long seg_reloc_count = 0;
  for (; fixp; fixp = fixp->fx_next) {
    valueT add_number = fixp->fx_offset;
    symbol_entry *add = fixp->fx_addsy;
    symbol_entry *sub = fixp->fx_subsy;
    bool pcrel = fixp->fx_pcrel;
    bool plt = fixp->fx_plt;
    int size = fixp->fx_size;
    frag *fragp = fixp->fx_frag;
    char buf[50];

    if (add && add->sy_mri_common) {
      // The label stands for the common symbol plus its offset in the block.
      add_number += static_cast<valueT>(add->sy_value.X_add_number);
      fixp->fx_offset = add_number;
      add = fixp->fx_addsy = add->sy_value.X_add_symbol;
    }
    if (add) resolve_symbol_value(add, 1);

    if (sub) {
      resolve_symbol_value(sub, 1);
      segT sub_seg = S_GET_SEGMENT(sub);
      // With nothing or an absolute symbol on the left, both sides are plain numbers and the
      // fix-up can be finished, provided the subtracted symbol is absolute too.
      if (!add || S_GET_SEGMENT(add) == absolute_section) {
        if (add) {
          add_number += S_GET_VALUE(add);
          add = nullptr;
          fixp->fx_addsy = nullptr;
        }
        if (sub_seg == absolute_section) {
          add_number -= S_GET_VALUE(sub);
          sub = nullptr;
          fixp->fx_subsy = nullptr;
        } else {
          yomp_bad_where(fixup_file(fixp), fixp->fx_line, "Negative of non-absolute symbol %s", S_GET_NAME(sub));
        }
      } else if (sub_seg == S_GET_SEGMENT(add) && section_is_ordinary(sub_seg)) {
        // The field holds the difference even when a relocation is forced (a switch table).
        add_number += S_GET_VALUE(add) - S_GET_VALUE(sub);
        add = sub = nullptr;
        pcrel = false;
        if (!mips_force_relocation(fixp)) {
          fixp->fx_addsy = fixp->fx_subsy = nullptr;
          fixp->fx_pcrel = 0;
        }
      } else if (sub_seg == absolute_section) {
        add_number -= S_GET_VALUE(sub);
        sub = nullptr;
        fixp->fx_subsy = nullptr;
      } else if (sub_seg == this_segment) {
        // sym - L, with L in this section, equals (sym - pc) + (pc - L). The second part is known
        // now, so the fix-up becomes pc-relative: with the pc base at 0x14 and L at 0x10, 4 is
        // added. The pc itself is subtracted further down.
        add_number += md_pcrel_from(fixp) - S_GET_VALUE(sub);
        pcrel = true;
        fixp->fx_pcrel = 1;
        sub = nullptr;
        fixp->fx_subsy = nullptr;
      } else if (fixup_r_type(fixp) != MOX_RELOC_GPREL16 && fixup_r_type(fixp) != MOX_RELOC_GPREL32) {
        sprint_address(buf, fragp->fr_address + static_cast<valueT>(fixp->fx_where));
        yomp_bad_where(fixup_file(fixp), fixp->fx_line, "Can't emit reloc {- %s-seg symbol \"%s\"} @ file address %s.",
                       sub_seg->name, S_GET_NAME(sub), buf);
      }
    }

    if (add) {
      segT add_seg = S_GET_SEGMENT(add);
      // A reference within the section, such as a branch: target 0x40 from a pc base of 0x14 gives
      // 0x2C, which moving the section does not change.
      if (add_seg == this_segment && pcrel && !plt) {
        add_number += S_GET_VALUE(add);
        add_number -= md_pcrel_from(fixp);
        pcrel = false;  // done here, whatever the back end decides
        if (!mips_force_relocation(fixp)) {
          fixp->fx_pcrel = 0;
          fixp->fx_addsy = nullptr;
        }
      } else if (add_seg == absolute_section && !pcrel) {
        add_number += S_GET_VALUE(add);
        if (!mips_force_relocation(fixp)) fixp->fx_addsy = nullptr;
      } else if (add_seg == undefined_section || mox_is_com_section(add_seg)) {
        ++seg_reloc_count;
      } else {
        ++seg_reloc_count;
        // The offset within the other section goes into the field, and the relocation adds where
        // that section ends up.
        add_number += S_GET_VALUE(add);
      }
    }

    if (pcrel) {
      add_number -= md_pcrel_from(fixp);
      // A pc-relative reference to a plain number still depends on where this section lands, so it
      // needs a relocation, and that needs a symbol to name.
      if (!fixp->fx_addsy) {
        fixp->fx_addsy = &abs_symbol;
        abs_symbol.sy_used_in_reloc = 1;
        ++seg_reloc_count;
      }
    }

    // Checks fields of 1 to 3 bytes. For 2 bytes and 32-bit values, 0x9000 fits unless the fix-up
    // is signed, 0xFFFF9000 fits as a negative number, and 0xFFFF1000 fails because its upper half
    // is all ones while the field's sign bit is clear.
    if (!fixp->fx_no_overflow && size > 0 && size < 4) {
      valueT mask = ~valueT{0} << (size * 8);
      valueT sign = valueT{1} << (size * 8 - 1);
      valueT high = add_number & mask;
      bool has_sign = (add_number & sign) != 0;
      bool fits = (high == 0 && !(fixp->fx_signed && has_sign)) || (high == mask && has_sign);
      if (!fits) {
        char value[50];
        sprint_value(value, add_number);
        sprint_address(buf, fragp->fr_address + static_cast<valueT>(fixp->fx_where));
        yomp_bad_where(fixup_file(fixp), fixp->fx_line, "Value of %s too large for field of %d bytes at %s",
                       value, size, buf);
      }
    }

    if (!fixp->fx_done) md_apply_fix(fixp, &add_number);
    // Without a symbol or a pc-relative part the bytes are final. A forced relocation still has
    // its symbol at this point, so it stays open for write_relocs.
    if (!fixp->fx_addsy && !fixp->fx_pcrel) fixp->fx_done = 1;
  }
  return seg_reloc_count;
}

// Runs the whole output in a fixed order, each step using the results of the one before:
// addresses, symbol values, the symbols fix-ups name, the symbol table, relocations, and last the
// bytes.
void write_object_file() {
  int errors = had_errors(), warnings = had_warnings();
  if (errors && !flag_always_generate_output)
    yomp_fatal("%d error%s, %d warning%s, no object file generated.\n", errors, errors == 1 ? "" : "s",
               warnings, warnings == 1 ? "" : "s");
  if (flag_always_generate_output && (errors || warnings))
    yomp_warn("%d error%s, %d warning%s, generating bad object file.\n", errors, errors == 1 ? "" : "s",
              warnings, warnings == 1 ? "" : "s");

  // The internal sections never reach the object file.
  remove_section(reg_section);
  remove_section(expr_section);

  int index = 0;
  // Numbered after the internal sections are gone, so the indexes run from 0 without gaps.
  for (segT s = stdoutput->sections; s; s = s->next) s->index = index++;

  chain_frchains_together();
  if (flag_readonly_data_in_text) merge_data_into_text();

  // Final symbol values need final frag addresses, so all sections are sized before any symbol is
  // resolved for good below.
  for (segT s = stdoutput->sections; s; s = s->next) relax_and_size_seg(s);

  for (symbol_entry *s = symbol_rootP; s; s = s->sy_next) resolve_symbol_value(s, 1);

  mips_frob_file_before_adjust();
  for (segT s = stdoutput->sections; s; s = s->next) adjust_reloc_syms(s);

  prune_and_set_symtab();
  // No symbol can be made from here on, so no name is looked up again.
  subsegs_note_section_names();
  symbol_release_names();

  mips_frob_file();
  if (this_format && this_format->frob_file) this_format->frob_file();

  // Relocations for all sections come before any contents, because installing them alters the frag
  // bytes that write_contents copies out.
  for (segT s = stdoutput->sections; s; s = s->next) write_relocs(s);
  // After an error the object is removed unless -Z keeps it: its contents need not be
  // written (a section may be up to 4 GB of padding).
  if (had_errors() && !flag_always_generate_output) return;
  for (segT s = stdoutput->sections; s; s = s->next) write_contents(s);
}

// Releases the frags, the fix-ups and the file table. It copes with there being no output or no
// fix-ups.
void write_free_frags_and_fixups() {
  // The list heads point into the obstack freed below, so they are cleared in the sections and in
  // the frchains, whichever held them.
  for (segT s = stdoutput ? stdoutput->sections : nullptr; s; s = s->next)
    if (segment_info *info = seg_info(s)) info->fix_root = info->fix_tail = nullptr;
  for (frchain *f = frchain_root; f; f = f->frch_next) f->fix_root = f->fix_tail = nullptr;
  if (fixups_begun) {
    util::obstack_free(&fixups, nullptr);
    // Freeing with null gives back the whole obstack and leaves it unusable until it is set up
    // again; clearing the flag makes the next fix-up do that.
    fixups_begun = false;
  }
  std::free(fixup_files);
  fixup_files = nullptr;
  n_fixup_files = max_fixup_files = 0;
  subsegs_free_frags();
}

// Fills the buffer from its end, low byte first: 0x1234 in 2 bytes becomes 12 34. Higher bytes
// that don't fit are dropped without a message, so range checks belong to the caller; a size
// outside 1 to 4 aborts.
void number_to_chars_bigendian(char *buf, valueT val, int n) {
  if (n < 1 || n > 4) yomp_abort("write.cpp", __LINE__, __func__);
  for (int i = n - 1; i >= 0; --i) {
    buf[i] = static_cast<char>(val & 0xFF);
    val >>= 8;
  }
}

// The same limits as the big-endian form, with the low byte first: 0x1234 in 2 bytes becomes 34
// 12.
void number_to_chars_littleendian(char *buf, valueT val, int n) {
  if (n < 1 || n > 4) yomp_abort("write.cpp", __LINE__, __func__);
  for (int i = 0; i < n; ++i) {
    buf[i] = static_cast<char>(val & 0xFF);
    val >>= 8;
  }
}

void write_print_statistics(FILE *) { std::fprintf(stderr, "fixups: %ld\n", n_fixups); }
