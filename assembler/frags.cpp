// Frags: allocation in the current frchain's obstack, growth of the fixed part and the
// variable parts that relaxation settles.
//
// The current frag's bytes are the object being grown in its frchain's obstack, so they
// follow the header directly. When a chunk lacks room the frag is closed and the next one
// starts in a chunk large enough: bytes are never moved.
#include "assembler/frags.h"

#include <cstddef>
#include <cstring>

#include "assembler/input-scrub.h"
#include "assembler/listing.h"
#include "assembler/messages.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"

#define yomp_check(p) ((p) ? (void)0 : yomp_assert("frags.cpp", __LINE__, __func__))

static_assert(offsetof(frag, fr_literal) == sizeof(frag), "bytes follow the frag header");

frag zero_address_frag;
frag bss_address_frag;
frag dummy_frag;
frag *frag_now = &dummy_frag;

namespace {

util::obstack *current_obstack() { return &frchain_now->frch_obstack; }

void set_position(frag *f) {
  const char *file;
  unsigned line;
  yomp_where(&file, &line);
  f->fr_file = file;
  f->fr_line = line;
}

// Closes frag_now with a fixed part of (bytes grown - old_var) and starts the next frag of
// the chain; `reserve` bytes of room are guaranteed after the new header.
void close_and_start(offsetT old_var, size_t reserve) {
  util::obstack *ob = current_obstack();
  yomp_check(obstack_base(ob) == frag_now->fr_literal);
  frag_now->fr_fix = static_cast<offsetT>(static_cast<char *>(obstack_next_free(ob)) -
                                          frag_now->fr_literal - old_var);
  yomp_check(frag_now->fr_type != rs_dummy);
  util::obstack_finish(ob);
  if (reserve && util::obstack_room(ob) < sizeof(frag) + reserve) {
    // An empty object moves nothing: this only takes a new, large enough chunk.
    if (!util::obstack_make_room(ob, sizeof(frag) + reserve + alignof(frag)))
      yomp_fatal("Can't extend frag %d. chars", static_cast<int>(reserve));
  }
  frag *former = frag_now;
  frag *f = frag_alloc(ob);
  set_position(f);
  f->line = listing_tail;  // the bytes of the frag belong to the current listing line
  former->fr_next = f;
  frchain_now->frch_last = f;
  frag_now = f;
}

void absolute_section_data_error() {
  yomp_bad("attempt to allocate data in absolute section");
  subseg_set(text_section, 0);
}

}  // namespace

void frag_init() {
  zero_address_frag.fr_type = rs_fill;
  bss_address_frag.fr_type = rs_fill;
}

frag *frag_alloc(util::obstack *ob) {
  // No alignment for the header itself, so that the bytes grown next follow it.
  int mask = ob->alignment_mask;
  ob->alignment_mask = 0;
  void *p = util::obstack_alloc(ob, sizeof(frag));
  ob->alignment_mask = mask;
  if (!p) yomp_fatal("Can't extend frag %d. chars", static_cast<int>(sizeof(frag)));
  std::memset(p, 0, sizeof(frag));
  return ::new (p) frag{};
}

void frag_new(offsetT old_frags_var_max_size) { close_and_start(old_frags_var_max_size, 0); }

void frag_grow(unsigned nchars) {
  if (now_seg == absolute_section) absolute_section_data_error();
  util::obstack *ob = current_obstack();
  if (util::obstack_room(ob) >= nchars) return;
  frag_wane(frag_now);
  close_and_start(0, nchars);
  if (util::obstack_room(ob) < nchars) yomp_fatal("Can't extend frag %d. chars", static_cast<int>(nchars));
}

char *frag_more(offsetT nchars) {
  if (now_seg == absolute_section) absolute_section_data_error();
  if (mri_common_symbol) {
    yomp_bad("attempt to allocate data in common section");
    mri_common_symbol = nullptr;
  }
  frag_grow(static_cast<unsigned>(nchars));
  util::obstack *ob = current_obstack();
  char *p = static_cast<char *>(obstack_next_free(ob));
  util::obstack_blank_fast(ob, nchars);
  return p;
}

char *frag_var(frag_kind type, offsetT max_chars, offsetT var, uint32_t subtype,
               symbol_entry *symbol, offsetT offset, char *opcode) {
  frag_grow(static_cast<unsigned>(max_chars));
  util::obstack *ob = current_obstack();
  char *p = static_cast<char *>(obstack_next_free(ob));
  util::obstack_blank_fast(ob, max_chars);
  frag_variant(type, max_chars, var, subtype, symbol, offset, opcode);
  return p;
}

char *frag_variant(frag_kind type, offsetT max_chars, offsetT var, uint32_t subtype,
                   symbol_entry *symbol, offsetT offset, char *opcode) {
  char *p = static_cast<char *>(obstack_next_free(current_obstack())) - max_chars;
  frag_now->fr_var = var;
  frag_now->fr_type = type;
  frag_now->fr_subtype = subtype;
  frag_now->fr_symbol = symbol;
  frag_now->fr_offset = offset;
  frag_now->fr_opcode = opcode;
  set_position(frag_now);
  frag_new(max_chars);
  return p;
}

void frag_wane(frag *f) {
  f->fr_type = rs_fill;
  f->fr_offset = 0;
  f->fr_var = 0;
}

void frag_align(int alignment, int fill_character, int max) {
  if (now_seg == absolute_section) {
    valueT mask = (valueT{1} << alignment) - 1;
    valueT aligned = (abs_section_offset + mask) & ~mask;
    if (max == 0 || aligned - abs_section_offset <= static_cast<valueT>(max)) abs_section_offset = aligned;
    return;
  }
  char *p = frag_var(rs_align, 1, 1, static_cast<uint32_t>(max), nullptr, alignment, nullptr);
  *p = static_cast<char>(fill_character);
}

void frag_align_pattern(int alignment, const char *fill_pattern, int n_fill, int max) {
  if (now_seg == absolute_section) {
    frag_align(alignment, 0, max);
    return;
  }
  char *p = frag_var(rs_align, n_fill, n_fill, static_cast<uint32_t>(max), nullptr, alignment, nullptr);
  std::memcpy(p, fill_pattern, static_cast<size_t>(n_fill));
}

valueT frag_now_fix() {
  if (now_seg == absolute_section) return abs_section_offset;
  if (!frchain_now || frag_now == &dummy_frag) return 0;
  return static_cast<valueT>(static_cast<char *>(obstack_next_free(current_obstack())) -
                             frag_now->fr_literal);
}

void frag_append_1_char(int c) {
  if (now_seg == absolute_section) absolute_section_data_error();
  util::obstack *ob = current_obstack();
  if (util::obstack_room(ob) < 2) {
    frag_wane(frag_now);
    close_and_start(0, 2);
  }
  util::obstack_1grow_fast(ob, static_cast<char>(c));
}
