// Sections and subsections: the sorted frchain list, the per-section segment_info, and the
// switching of now_seg, now_subseg, frag_now and frchain_now.
//
// Each frchain has its own obstack, so the frag being grown in one chain survives a switch
// to another and continues when its chain is current again.
#include "assembler/subsegs.h"

#include <cstdlib>
#include <cstring>

#include "assembler/frags.h"
#include "assembler/listing.h"
#include "assembler/messages.h"
#include "assembler/obj.h"
#include "assembler/read.h"
#include "assembler/symbols.h"
#include "utility/xmalloc.h"

#define yomp_check(p) ((p) ? (void)0 : yomp_assert("subsegs.cpp", __LINE__, __func__))

segT now_seg;
subsegT now_subseg;
int need_pass_2;
frchain *frchain_now;
frchain *frchain_root;
frchain *absolute_frchain;
segment_info abs_seg_info;
segment_info und_seg_info;
valueT abs_section_offset;

namespace {

util::obstack frchains;
frchain absolute_frchain_storage;
unsigned next_order;

segment_info *new_seg_info(segT seg) {
  auto *info = util::obstack_new<segment_info>(&frchains);
  info->bfd_section = seg;
  info->order = next_order++;
  seg->userdata = info;
  return info;
}

void close_mri_common() { mri_common_symbol = nullptr; }

void subseg_set_rest(segT seg, int subseg) {
  close_mri_common();
  if (frchain_now) frchain_now->frch_frag_now = frag_now;
  if (!seg_info(seg)) new_seg_info(seg);
  now_seg = seg;
  now_subseg = subseg;

  if (seg == absolute_section) {
    frchain_now = absolute_frchain;
    frag_now = &zero_address_frag;
    return;
  }

  // The section's own chains first: its first chain (lowest subsection) is kept in its
  // segment_info, so a switch costs a walk over that section's subsections only.
  segment_info *info = seg_info(seg);
  frchain *f = info->frchainP;
  while (f && f->frch_seg == seg && f->frch_subseg < subseg) f = f->frch_next;
  if (!f || f->frch_seg != seg || f->frch_subseg != subseg) {
    // A new pair: insert it into the list sorted by section (in the order their records
    // were made) and then subsection.
    unsigned order = info->order;
    frchain **link = &frchain_root;
    f = frchain_root;
    while (f && (seg_info(f->frch_seg)->order < order ||
                 (f->frch_seg == seg && f->frch_subseg < subseg))) {
      link = &f->frch_next;
      f = f->frch_next;
    }
    frchain *n = util::obstack_new<frchain>(&frchains);
    n->frch_seg = seg;
    n->frch_seg_name = seg->name;
    n->frch_subseg = subseg;
    util::obstack_specify_allocation(&n->frch_obstack, 0, alignof(frag), xmalloc, std::free);
    n->frch_next = f;
    *link = n;
    frag *first = frag_alloc(&n->frch_obstack);
    first->fr_type = rs_fill;
    first->line = listing_tail;
    n->frch_root = n->frch_last = n->frch_frag_now = first;
    if (!info->frchainP || info->frchainP->frch_subseg > subseg) info->frchainP = n;
    f = n;
  }
  frchain_now = f;
  frag_now = f->frch_frag_now;
}

segT subseg_get(const char *name, bool force) {
  if (!force && now_seg && now_seg->name && std::strcmp(now_seg->name, name) == 0) return now_seg;
  segT sec = force ? nullptr : mox_get_section_by_name(stdoutput, name);
  if (!sec) {
    // The library keeps the name pointer: give it a copy that lives until exit.
    const char *copy = static_cast<const char *>(util::obstack_copy0(&notes, name, std::strlen(name)));
    sec = force ? mox_make_section_anyway(stdoutput, copy) : mox_make_section_old_way(stdoutput, copy);
    if (!sec) yomp_fatal("can't create section %s: %s", name, mox_errmsg(mox_get_error()));
  }
  if (!seg_info(sec)) {
    sec->output_section = sec;
    new_seg_info(sec);
  }
  return sec;
}

segT subseg_new_common(const char *name, int subseg, bool force) {
  segT sec = subseg_get(name, force);
  subseg_set_rest(sec, subseg);
  return sec;
}

}  // namespace

bool section_is_ordinary(segT seg) {
  return seg && seg != absolute_section && seg != undefined_section && seg != reg_section &&
         seg != expr_section;
}

void subsegs_begin() {
  util::obstack_init(&frchains);
  frchain_root = nullptr;
  frchain_now = nullptr;
  frag_now = &dummy_frag;
  absolute_frchain = &absolute_frchain_storage;
  std::memset(absolute_frchain, 0, sizeof *absolute_frchain);
  absolute_frchain->frch_seg = absolute_section;
  absolute_frchain->frch_root = absolute_frchain->frch_last = &zero_address_frag;
  absolute_frchain->frch_frag_now = &zero_address_frag;
  std::memset(&abs_seg_info, 0, sizeof abs_seg_info);
  abs_seg_info.frchainP = absolute_frchain;
  abs_seg_info.bfd_section = absolute_section;
  abs_seg_info.order = 0;
  std::memset(&und_seg_info, 0, sizeof und_seg_info);
  und_seg_info.bfd_section = undefined_section;
  und_seg_info.order = 1;
  next_order = 2;
}

segment_info *seg_info(segT seg) {
  if (seg == absolute_section) return &abs_seg_info;
  if (seg == undefined_section) return &und_seg_info;
  return static_cast<segment_info *>(seg->userdata);
}

segT subseg_new(const char *name, int subseg) { return subseg_new_common(name, subseg, false); }

segT subseg_force_new(const char *name, int subseg) { return subseg_new_common(name, subseg, true); }

void subseg_set(segT seg, int subseg) {
  if (seg == now_seg && subseg == now_subseg) {
    close_mri_common();
    return;
  }
  subseg_set_rest(seg, subseg);
}

void subseg_change(segT seg, int subseg) {
  now_seg = seg;
  now_subseg = subseg;
  if (!seg_info(seg)) new_seg_info(seg);
}

symbol_entry *section_symbol(segT seg) {
  segment_info *info = seg_info(seg);
  if (!info) yomp_abort("subsegs.cpp", __LINE__, __func__);
  if (info->sym) return info->sym;
  symbol_entry *s;
  if (info->name_sym_noted) {
    s = info->name_sym;
    symbol_charge_lookup(&info->name_cost);
  } else {
    s = symbol_find_base(seg->name, 0);
  }
  if (!s) s = symbol_new(seg->name, seg, 0, &zero_address_frag);
  S_CLEAR_EXTERNAL(s);
  if (this_format && this_format->sec_sym_ok_for_reloc && this_format->sec_sym_ok_for_reloc(seg) &&
      seg->symbol) {
    s->bsym = seg->symbol;
    s->bsym->udata.p = s;
  }
  info->sym = s;
  return s;
}

void subsegs_note_section_names() {
  auto note = [](segT seg) {
    segment_info *info = seg_info(seg);
    if (!info || info->sym) return;
    info->name_sym = symbol_find_ahead(seg->name, &info->name_cost);
    info->name_sym_noted = 1;
  };
  for (segT s = stdoutput->sections; s; s = s->next) note(s);
  note(absolute_section);
  note(undefined_section);
}

void subsegs_free_frags() {
  // Counted first: once the chains are joined a walk runs on into the next chain's frags.
  for (frchain *f = frchain_root; f; f = f->frch_next) {
    int count = 0;
    for (frag *fr = f->frch_root; fr; fr = fr->fr_next) ++count;
    f->frch_frag_count = count;
  }
  for (frchain *f = frchain_root; f; f = f->frch_next) {
    f->frch_root = f->frch_last = f->frch_frag_now = nullptr;
    util::obstack_free(&f->frch_obstack, nullptr);
  }
  frag_now = &dummy_frag;
  frchain_now = nullptr;
}

void subsegs_print_statistics(FILE *stream) {
  std::fprintf(stream, "frag chains:\n");
  // The output handle, and its sections with it, may be closed by now.
  for (frchain *f = frchain_root; f; f = f->frch_next) {
    if (f->frch_subseg != 0 || f->frch_seg_name[0] == '*') continue;
    int count = f->frch_frag_count;
    for (frag *fr = f->frch_root; fr; fr = fr->fr_next) ++count;
    std::fprintf(stream, "\n");
    std::fprintf(stream, "\t%p %-10s\t%10d frags\n", static_cast<void *>(f), f->frch_seg_name, count);
  }
}
