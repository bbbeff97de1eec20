// MIPS ECOFF: the byte layouts of the headers and relocation records, the relocation types
// (howto table, generic-code lookup, reading and writing adjustments), the special
// functions of the generic relocation engine, the link-time relocator of the ECOFF final
// link (final and relocatable output, REFHI/RELHI paired with the low half that follows),
// the embedded-PIC relaxation that widens out-of-reach calls, the run-time relocation table
// of --embedded-relocs, and the three target vectors.
//
// Not here: the final link that drives the relocator, and the debug merge that moves
// symbols by the relaxation ranges (ecoff, ecofflink).
#include "objfile/coff-mips.h"

#include "objfile/libmox-internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "objfile/archive.h"
#include "objfile/coffgen.h"
#include "objfile/ecoff-debug.h"
#include "objfile/ecofflink.h"

// ---------------------------------------------------------------------------------------
// Headers

void mips_ecoff_swap_filehdr_in(mox *abfd, const void *ext, ecoff_filehdr *in) {
  // The mox_h_get accessors follow the header byte order, which can differ from the order of
  // section data: ecoff_biglittle_vec has big-endian headers over little-endian data. f_timdat is
  // read as signed, while the file offset and counts are unsigned. The last field ends at byte 20,
  // so `ext` must hold at least that many bytes; nothing here checks it.
  const uint8_t *p = static_cast<const uint8_t *>(ext);
  in->f_magic = mox_h_get_16(abfd, p + 0);
  in->f_nscns = mox_h_get_16(abfd, p + 2);
  in->f_timdat = mox_h_get_signed_32(abfd, p + 4);
  in->f_symptr = mox_h_get_32(abfd, p + 8);
  in->f_nsyms = mox_h_get_32(abfd, p + 12);
  in->f_opthdr = mox_h_get_16(abfd, p + 16);
  in->f_flags = mox_h_get_16(abfd, p + 18);
}

// Mirror of mips_ecoff_swap_filehdr_in with the same offsets. The return value is the header size,
// which tells the caller how much was written; unlike mips_ecoff_swap_scnhdr_out, this one has no
// failing case.
unsigned mips_ecoff_swap_filehdr_out(mox *abfd, const ecoff_filehdr *in, void *ext) {
  uint8_t *p = static_cast<uint8_t *>(ext);
  mox_h_put_16(abfd, in->f_magic, p + 0);
  mox_h_put_16(abfd, in->f_nscns, p + 2);
  mox_h_put_32(abfd, uint32_t(in->f_timdat), p + 4);
  mox_h_put_32(abfd, in->f_symptr, p + 8);
  mox_h_put_32(abfd, in->f_nsyms, p + 12);
  mox_h_put_16(abfd, in->f_opthdr, p + 16);
  mox_h_put_16(abfd, in->f_flags, p + 18);
  return ECOFF_FILHSZ;
}

// The four coprocessor masks sit at offsets 36, 40, 44 and 48, directly before gp_value at 52, so
// the record covers 56 bytes. An offset changed here has to change in mips_ecoff_swap_aouthdr_out
// too, as nothing ties the two lists together.
void mips_ecoff_swap_aouthdr_in(mox *abfd, const void *ext, ecoff_aouthdr *in) {
  const uint8_t *p = static_cast<const uint8_t *>(ext);
  in->magic = mox_h_get_16(abfd, p + 0);
  in->vstamp = mox_h_get_16(abfd, p + 2);
  in->tsize = mox_h_get_32(abfd, p + 4);
  in->dsize = mox_h_get_32(abfd, p + 8);
  in->bsize = mox_h_get_32(abfd, p + 12);
  in->entry = mox_h_get_32(abfd, p + 16);
  in->text_start = mox_h_get_32(abfd, p + 20);
  in->data_start = mox_h_get_32(abfd, p + 24);
  in->bss_start = mox_h_get_32(abfd, p + 28);
  in->gprmask = mox_h_get_32(abfd, p + 32);
  for (int i = 0; i < 4; i++) in->cprmask[i] = mox_h_get_32(abfd, p + 36 + 4 * i);
  in->gp_value = mox_h_get_32(abfd, p + 52);
}

// Writes back the layout that mips_ecoff_swap_aouthdr_in reads and returns the record size. It
// cannot fail.
unsigned mips_ecoff_swap_aouthdr_out(mox *abfd, const ecoff_aouthdr *in, void *ext) {
  uint8_t *p = static_cast<uint8_t *>(ext);
  mox_h_put_16(abfd, in->magic, p + 0);
  mox_h_put_16(abfd, in->vstamp, p + 2);
  mox_h_put_32(abfd, in->tsize, p + 4);
  mox_h_put_32(abfd, in->dsize, p + 8);
  mox_h_put_32(abfd, in->bsize, p + 12);
  mox_h_put_32(abfd, in->entry, p + 16);
  mox_h_put_32(abfd, in->text_start, p + 20);
  mox_h_put_32(abfd, in->data_start, p + 24);
  mox_h_put_32(abfd, in->bss_start, p + 28);
  mox_h_put_32(abfd, in->gprmask, p + 32);
  for (int i = 0; i < 4; i++) mox_h_put_32(abfd, in->cprmask[i], p + 36 + 4 * i);
  mox_h_put_32(abfd, in->gp_value, p + 52);
  return ECOFF_AOUTSZ;
}

// The name is copied as raw bytes and gets no terminator, so a name that fills s_name must not be
// handled as a C string. The relocation and line number counts are 16-bit in the file, so neither
// exceeds 0xffff after reading, though the in-memory fields are compared with that limit again on
// output.
void mips_ecoff_swap_scnhdr_in(mox *abfd, const void *ext, ecoff_scnhdr *in) {
  const uint8_t *p = static_cast<const uint8_t *>(ext);
  std::memcpy(in->s_name, p, sizeof in->s_name);
  in->s_paddr = mox_h_get_32(abfd, p + 8);
  in->s_vaddr = mox_h_get_32(abfd, p + 12);
  in->s_size = mox_h_get_32(abfd, p + 16);
  in->s_scnptr = mox_h_get_32(abfd, p + 20);
  in->s_relptr = mox_h_get_32(abfd, p + 24);
  in->s_lnnoptr = mox_h_get_32(abfd, p + 28);
  in->s_nreloc = mox_h_get_16(abfd, p + 32);
  in->s_nlnno = mox_h_get_16(abfd, p + 34);
  in->s_flags = mox_h_get_32(abfd, p + 36);
}

// Picks the prefix for diagnostics: the program name when one was set, otherwise the file name,
// otherwise a fixed word, so that a null pointer does not reach the %s of the error handler.
static const char *program_name_or(mox *abfd) {
  if (_mox_error_program_name) return _mox_error_program_name;
  return abfd->filename ? abfd->filename : "MOX";
}

// Writes one section header and returns its size, or 0 when the relocation count does not fit. The
// two counts are treated differently: too many line numbers only give a warning, while too many
// relocations set an error, because a reader would miss records. In both cases the field is pinned
// to 0xffff and the rest of the header is still written.
unsigned mips_ecoff_swap_scnhdr_out(mox *abfd, const ecoff_scnhdr *in, void *ext) {
  uint8_t *p = static_cast<uint8_t *>(ext);
  unsigned ret = ECOFF_SCNHSZ;
  // One byte longer than s_name, so that a name filling the whole field is still terminated when
  // printed in the messages below.
  char name[sizeof in->s_name + 1];
  std::memcpy(name, in->s_name, sizeof in->s_name);
  name[sizeof in->s_name] = '\0';

  std::memcpy(p, in->s_name, sizeof in->s_name);
  mox_h_put_32(abfd, in->s_paddr, p + 8);
  mox_h_put_32(abfd, in->s_vaddr, p + 12);
  mox_h_put_32(abfd, in->s_size, p + 16);
  mox_h_put_32(abfd, in->s_scnptr, p + 20);
  mox_h_put_32(abfd, in->s_relptr, p + 24);
  mox_h_put_32(abfd, in->s_lnnoptr, p + 28);
  if (in->s_nlnno <= 0xffff) {
    mox_h_put_16(abfd, in->s_nlnno, p + 34);
  } else {
    _mox_error_handler("%s: warning: %s: line number overflow: 0x%lx > 0xffff",
                       program_name_or(abfd), name, static_cast<unsigned long>(in->s_nlnno));
    mox_h_put_16(abfd, 0xffff, p + 34);
  }
  // For example, 0x10000 relocations store 0xffff, set mox_error_file_truncated and make the
  // result 0; exactly 0xffff is still accepted.
  if (in->s_nreloc <= 0xffff) {
    mox_h_put_16(abfd, in->s_nreloc, p + 32);
  } else {
    _mox_error_handler("%s: %s: reloc overflow: 0x%lx > 0xffff", program_name_or(abfd), name,
                       static_cast<unsigned long>(in->s_nreloc));
    mox_set_error(mox_error_file_truncated);
    mox_h_put_16(abfd, 0xffff, p + 32);
    ret = 0;
  }
  mox_h_put_32(abfd, in->s_flags, p + 36);
  return ret;
}

// Despite its name, the result is true when the header is acceptable. MIPS_MAGIC_1 says nothing
// about byte order and passes for either; the other magics must agree with what mox_big_endian or
// mox_little_endian says of the handle. This is how a file is turned down by a vector of the wrong
// order.
bool mips_ecoff_bad_format_hook(mox *abfd, const ecoff_filehdr *filehdr) {
  switch (filehdr->f_magic) {
    case MIPS_MAGIC_1:
      return true;
    case MIPS_MAGIC_BIG:
    case MIPS_MAGIC_BIG2:
    case MIPS_MAGIC_BIG3:
      return mox_big_endian(abfd);
    case MIPS_MAGIC_LITTLE:
    case MIPS_MAGIC_LITTLE2:
    case MIPS_MAGIC_LITTLE3:
      return mox_little_endian(abfd);
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------
// Relocation records: bytes 4-7 pack a 24-bit index, a 5-bit type and the external flag.

constexpr unsigned RELOC_BITS3_TYPE_BIG = 0x3e, RELOC_BITS3_TYPE_SH_BIG = 1;
constexpr unsigned RELOC_BITS3_EXTERN_BIG = 0x01;
// In the little-endian layout the type is split: bits 3 to 6 of byte 7 hold its low four bits, and
// bit 2 holds the fifth. Type 22 (SWITCH) is therefore stored as 0x34: 6 << 3 gives 0x30 and the
// high bit adds 0x04. In the big-endian layout the type is contiguous in bits 1 to 5, so the same
// type is 0x2c.
constexpr unsigned RELOC_BITS3_TYPE_LITTLE = 0x78, RELOC_BITS3_TYPE_SH_LITTLE = 3;
constexpr unsigned RELOC_BITS3_TYPEHI_LITTLE = 0x04, RELOC_BITS3_TYPEHI_SH_LITTLE = 2;
constexpr unsigned RELOC_BITS3_EXTERN_LITTLE = 0x80;

// Decodes one record. The packing is chosen by the header byte order, not the data order, because
// relocation records count as headers here. The type is not validated: five bits can hold up to
// 31, so callers compare it with MIPS_R_COUNT before indexing the howto table.
void mips_ecoff_swap_reloc_in(mox *abfd, const void *ext, ecoff_internal_reloc *in) {
  const uint8_t *p = static_cast<const uint8_t *>(ext);
  in->r_vaddr = mox_h_get_32(abfd, p);
  if (mox_header_big_endian(abfd)) {
    in->r_symndx = uint32_t(p[4]) << 16 | uint32_t(p[5]) << 8 | p[6];
    in->r_type = (p[7] & RELOC_BITS3_TYPE_BIG) >> RELOC_BITS3_TYPE_SH_BIG;
    in->r_extern = (p[7] & RELOC_BITS3_EXTERN_BIG) != 0;
  } else {
    in->r_symndx = p[4] | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16;
    in->r_type = ((p[7] & RELOC_BITS3_TYPE_LITTLE) >> RELOC_BITS3_TYPE_SH_LITTLE) |
                 ((p[7] & RELOC_BITS3_TYPEHI_LITTLE) << RELOC_BITS3_TYPEHI_SH_LITTLE);
    in->r_extern = (p[7] & RELOC_BITS3_EXTERN_LITTLE) != 0;
  }
  in->r_offset = 0;
  // For these records the 24-bit field holds a distance and not an index. Flipping bit 23 and
  // subtracting 0x800000 extends its sign: 0xfffffc becomes 0x7ffffc, and then -4. The index is
  // replaced by the text section number, so later code can treat the record as an ordinary local
  // one.
  if (mips_reloc_has_offset(in->r_type, in->r_extern)) {
    // A signed 24-bit offset from ".text".
    in->r_offset = int32_t(in->r_symndx ^ 0x800000) - 0x800000;
    in->r_symndx = RELOC_SECTION_TEXT;
  }
}

// Inverse of mips_ecoff_swap_reloc_in. For a record with an offset, r_offset is stored and
// r_symndx ignored; the mask keeps the low 24 bits of the two's complement, so -4 goes out as
// 0xfffffc. The type is cut to five bits, and values beyond either field are truncated without a
// report.
void mips_ecoff_swap_reloc_out(mox *abfd, const ecoff_internal_reloc *in, void *ext) {
  uint8_t *p = static_cast<uint8_t *>(ext);
  uint32_t symndx = in->r_symndx;
  if (mips_reloc_has_offset(in->r_type, in->r_extern)) symndx = uint32_t(in->r_offset);
  symndx &= 0xffffff;
  unsigned type = in->r_type & 0x1f;
  mox_h_put_32(abfd, in->r_vaddr, p);
  if (mox_header_big_endian(abfd)) {
    p[4] = uint8_t(symndx >> 16);
    p[5] = uint8_t(symndx >> 8);
    p[6] = uint8_t(symndx);
    p[7] = uint8_t((type << RELOC_BITS3_TYPE_SH_BIG) | (in->r_extern ? RELOC_BITS3_EXTERN_BIG : 0));
  } else {
    p[4] = uint8_t(symndx);
    p[5] = uint8_t(symndx >> 8);
    p[6] = uint8_t(symndx >> 16);
    p[7] = uint8_t(((type << RELOC_BITS3_TYPE_SH_LITTLE) & RELOC_BITS3_TYPE_LITTLE) |
                   ((type >> RELOC_BITS3_TYPEHI_SH_LITTLE) & RELOC_BITS3_TYPEHI_LITTLE) |
                   (in->r_extern ? RELOC_BITS3_EXTERN_LITTLE : 0));
  }
}

// Finishes a generic relocation entry after the record was decoded. It rejects types outside the
// table, corrects the addend and attaches the howto row. The order matters only for the addend: an
// offset-type record assigns it outright, while a local GP-relative one adds to what the caller
// had set.
bool mips_adjust_reloc_in(mox *abfd, const ecoff_internal_reloc *in, mox_reloc_entry *rptr) {
  if (in->r_type >= MIPS_R_COUNT) {
    mox_set_error(mox_error_bad_value);
    return false;
  }
  // A local GP-relative field holds the distance from the input's own gp. Adding that gp turns it
  // into a distance from 0, so the generic code can later subtract the output's gp.
  if (!in->r_extern && (in->r_type == MIPS_R_GPREL || in->r_type == MIPS_R_LITERAL))
    rptr->addend += ecoff_data(abfd)->gp;
  // An ignored record may carry an index without meaning, so it is pointed at the absolute
  // section's symbol.
  if (in->r_type == MIPS_R_IGNORE) rptr->sym_ptr_ptr = mox_abs_section.symbol_ptr_ptr;
  if (mips_reloc_has_offset(in->r_type, in->r_extern)) rptr->addend = mox_vma(in->r_offset);
  rptr->howto = &mips_howto_table[in->r_type];
  return true;
}

// Carries the addend back into r_offset, the field mips_ecoff_swap_reloc_out stores for these
// types. For other types the addend is not recorded here, since the format has no place for it in
// the record.
void mips_adjust_reloc_out(mox *, const mox_reloc_entry *rel, ecoff_internal_reloc *in) {
  if (mips_reloc_has_offset(in->r_type, in->r_extern)) in->r_offset = int32_t(rel->addend);
}

// ---------------------------------------------------------------------------------------
// The howto table

#define MIPS_HOWTO(type, shift, size, bits, pcrel, ovf, fn, name, src, dst)                  \
  {type, shift, size, bits, pcrel, 0, ovf, fn, name, true, src, dst, pcrel}
// A placeholder for a number without a meaning: no name, no special function and zero masks. It
// keeps the rows behind it at the index equal to their type.
#define MIPS_EMPTY(type) {type, 0, 0, 0, false, 0, complain_overflow_dont, nullptr, nullptr, \
                          false, 0, 0, false}

// Indexed directly by relocation type. Apart from IGNORE, the named rows keep their addend in the
// section contents, so source and destination masks are equal. REFLO and RELLO do not complain of
// overflow, because only the low 16 bits are meant to stay and the high half takes the rest.
// JMPADDR does not either: mips_relocate_section compares the upper four address bits itself. The
// PC-relative rows also set the last flag, which makes the field's own offset part of the
// subtraction.
constexpr mox_reloc_howto mips_howto_table[MIPS_R_COUNT] = {
    {MIPS_R_IGNORE, 0, 0, 8, false, 0, complain_overflow_dont, nullptr, "IGNORE", false, 0, 0,
     false},
    MIPS_HOWTO(MIPS_R_REFHALF, 0, 1, 16, false, complain_overflow_bitfield, mips_generic_reloc,
               "REFHALF", 0xffff, 0xffff),
    MIPS_HOWTO(MIPS_R_REFWORD, 0, 2, 32, false, complain_overflow_bitfield, mips_generic_reloc,
               "REFWORD", 0xffffffff, 0xffffffff),
    MIPS_HOWTO(MIPS_R_JMPADDR, 2, 2, 26, false, complain_overflow_dont, mips_generic_reloc,
               "JMPADDR", 0x3ffffff, 0x3ffffff),
    MIPS_HOWTO(MIPS_R_REFHI, 16, 2, 16, false, complain_overflow_bitfield, mips_refhi_reloc,
               "REFHI", 0xffff, 0xffff),
    MIPS_HOWTO(MIPS_R_REFLO, 0, 2, 16, false, complain_overflow_dont, mips_reflo_reloc,
               "REFLO", 0xffff, 0xffff),
    MIPS_HOWTO(MIPS_R_GPREL, 0, 2, 16, false, complain_overflow_signed, mips_gprel_reloc,
               "GPREL", 0xffff, 0xffff),
    MIPS_HOWTO(MIPS_R_LITERAL, 0, 2, 16, false, complain_overflow_signed, mips_gprel_reloc,
               "LITERAL", 0xffff, 0xffff),
    MIPS_EMPTY(8),
    MIPS_EMPTY(9),
    MIPS_EMPTY(10),
    MIPS_EMPTY(11),
    MIPS_HOWTO(MIPS_R_PCREL16, 2, 2, 16, true, complain_overflow_signed, mips_generic_reloc,
               "PCREL16", 0xffff, 0xffff),
    MIPS_HOWTO(MIPS_R_RELHI, 16, 2, 16, true, complain_overflow_bitfield, mips_relhi_reloc,
               "RELHI", 0xffff, 0xffff),
    MIPS_HOWTO(MIPS_R_RELLO, 0, 2, 16, true, complain_overflow_dont, mips_rello_reloc,
               "RELLO", 0xffff, 0xffff),
    MIPS_EMPTY(15),
    MIPS_EMPTY(16),
    MIPS_EMPTY(17),
    MIPS_EMPTY(18),
    MIPS_EMPTY(19),
    MIPS_EMPTY(20),
    MIPS_EMPTY(21),
    MIPS_HOWTO(MIPS_R_SWITCH, 0, 2, 32, true, complain_overflow_dont, mips_switch_reloc,
               "SWITCH", 0xffffffff, 0xffffffff),
};

#undef MIPS_HOWTO
#undef MIPS_EMPTY

// Evaluated at compile time. A row left out at the end would be zero-filled with type 0 and fail
// the comparison as well, so a wrong count is caught along with a wrong order.
constexpr bool howto_rows_in_order() {
  for (unsigned i = 0; i < MIPS_R_COUNT; i++)
    if (mips_howto_table[i].type != i) return false;
  return true;
}
static_assert(howto_rows_in_order());

// Maps the generic codes to rows of the table. MOX_RELOC_CTOR shares the 32-bit word type, in line
// with the 32-bit constructor entries in mips_ecoff_backend_data. A code without a counterpart
// gives null and sets no error, so the caller has to report it.
const mox_reloc_howto *mips_mox_reloc_type_lookup(mox *, mox_reloc_code code) {
  unsigned type;
  switch (code) {
    case MOX_RELOC_16: type = MIPS_R_REFHALF; break;
    case MOX_RELOC_32:
    case MOX_RELOC_CTOR: type = MIPS_R_REFWORD; break;
    case MOX_RELOC_MIPS_JMP: type = MIPS_R_JMPADDR; break;
    case MOX_RELOC_HI16_S: type = MIPS_R_REFHI; break;
    case MOX_RELOC_LO16: type = MIPS_R_REFLO; break;
    case MOX_RELOC_GPREL16: type = MIPS_R_GPREL; break;
    case MOX_RELOC_MIPS_LITERAL: type = MIPS_R_LITERAL; break;
    case MOX_RELOC_16_PCREL_S2: type = MIPS_R_PCREL16; break;
    case MOX_RELOC_PCREL_HI16_S: type = MIPS_R_RELHI; break;
    case MOX_RELOC_PCREL_LO16: type = MIPS_R_RELLO; break;
    case MOX_RELOC_GPREL32: type = MIPS_R_SWITCH; break;
    default: return nullptr;
  }
  return &mips_howto_table[type];
}

// ---------------------------------------------------------------------------------------
// Special functions

mips_hi_pending *mips_refhi_list;
// Kept apart from mips_refhi_list so that a REFLO cannot use up a waiting RELHI, or a RELLO a
// waiting REFHI. New entries go to the front; their order does not matter, as one low half settles
// the whole list.
mips_hi_pending *mips_relhi_list;

// The buffer and section the pending lists point into.
static const void *pending_data;
static const mox_section *pending_section;

static void free_list(mips_hi_pending **list) {
  for (mips_hi_pending *l = *list, *next; l; l = next) {
    // Read before the entry is freed, because the loop's step needs it afterwards.
    next = l->next;
    std::free(l);
  }
  *list = nullptr;
}

// Drops the waiting high halves without touching the buffer. Their instructions keep the value
// push_hi gave them for a low half of 0, so none is left without relocation. The buffer and
// section are forgotten too, so the next claim starts afresh.
void mips_clear_pending_hi() {
  free_list(&mips_refhi_list);
  free_list(&mips_relhi_list);
  pending_data = nullptr;
  pending_section = nullptr;
}

// High halves never reach into another section's buffer: a new buffer drops them.
static void claim_pending(const void *data, const mox_section *section) {
  // Both are compared, because one buffer may serve several sections in turn and one section may
  // be read into several buffers. The entries hold raw pointers into the buffer, so using them
  // after a change would write into the wrong bytes.
  if (data != pending_data || section != pending_section) {
    mips_clear_pending_hi();
    pending_data = data;
    pending_section = section;
  }
}

// The relocatable-output case every special function shares: an external symbol with no
// addend stays for the output unapplied.
static bool leave_for_output(mox_reloc_entry *reloc, mox_symbol *symbol,
                             mox_section *input_section, mox *output_mox) {
  // Section symbols and entries with an addend fall through, as their contents may have to change.
  // For the rest, only the address moves, from an offset in the input section to one in the output
  // section. A null output means a final link, where nothing is left over.
  if (output_mox && (symbol->flags & BSF_SECTION_SYM) == 0 && reloc->addend == 0) {
    reloc->address += input_section->output_offset;
    return true;
  }
  return false;
}

// Tolerates a null section and a section not yet placed in an output; the latter counts only its
// output_offset.
static mox_vma output_base(const mox_section *sec) {
  if (!sec) return 0;
  mox_vma base = sec->output_offset;
  if (sec->output_section) base += sec->output_section->vma;
  return base;
}

// By the usual object-file convention the value of a common symbol is its size and not an address,
// so it counts as 0 here.
static mox_vma symbol_relocation(const mox_symbol *symbol) {
  mox_vma relocation = mox_is_com_section(symbol->section) ? 0 : symbol->value;
  return relocation + output_base(symbol->section);
}

// A 4-byte field at the entry's address must lie inside the section.
static bool field_in_range(const mox_reloc_entry *reloc, const mox_section *input_section) {
  // The address is compared first so that the subtraction cannot wrap. With a section of 0x10
  // bytes, address 0xc passes with exactly four bytes left, and 0xd fails.
  mox_size_type size = mox_section_size(input_section);
  return reloc->address <= size && size - reloc->address >= 4;
}

// The value a high half gets from `hi` (its instruction), `lo` (16 bits) and `value`.
static uint32_t high_half_insn(uint32_t hi, uint32_t lo, mox_vma value, mox_vma pc) {
  // The CPU sign-extends the low half when it adds it, so a low half of 0x8000 or more takes
  // 0x10000 away. The first test does this for the bits read, the second makes up for it in the
  // result. For example, a high half of 1, a low half of 0xfffc and a value of 0x400000 give
  // 0x40fffc; bit 15 is set, so 0x41 is stored, and 0x410000 - 4 is 0x40fffc again.
  mox_vma val = ((hi & 0xffff) << 16) + lo + value - pc;
  if (lo & 0x8000) val -= 0x10000;
  if (val & 0x8000) val += 0x10000;
  return (hi & ~0xffffu) | ((val >> 16) & 0xffff);
}

// Queues a high half and gives it the value it has when its low half is 0, so that one
// whose low half never comes is still relocated.
static bool push_hi(mips_hi_pending **list, mox *abfd, uint8_t *addr, mox_vma value,
                    mox_vma pc) {
  // These entries come from malloc and belong to the list until free_list releases them. When
  // there is no memory, neither the list nor the instruction has changed.
  mips_hi_pending *n = static_cast<mips_hi_pending *>(std::malloc(sizeof *n));
  if (!n) return false;
  n->addr = addr;
  n->addend = value;
  // The untouched instruction has to be kept, because the next steps overwrite it with a
  // provisional value. apply_pending starts again from this copy; starting from the patched word
  // would add the symbol's value twice.
  n->original = mox_get_32(abfd, addr);
  n->next = *list;
  *list = n;
  mox_put_32(abfd, high_half_insn(n->original, 0, value, pc), addr);
  return true;
}

// Applies and frees every pending high half of `list` against this low half.
static void apply_pending(mips_hi_pending **list, mox *abfd, uint32_t lo, mox_vma pc) {
  // Each entry has its own value, but all of them share this low half and this place. Several high
  // halves can thus wait for one low half, as when a compiler repeats the upper load on different
  // paths.
  for (mips_hi_pending *l = *list; l; l = l->next)
    mox_put_32(abfd, high_half_insn(l->original, lo, l->addend, pc), l->addr);
  free_list(list);
}

// Either the entry is only moved to the output, or mox_reloc_continue tells the generic engine to
// do the arithmetic itself from the howto row.
mox_reloc_status mips_generic_reloc(mox *, mox_reloc_entry *reloc, mox_symbol *symbol, void *,
                                    mox_section *input_section, mox *output_mox, char **) {
  if (leave_for_output(reloc, symbol, input_section, output_mox)) return mox_reloc_ok;
  return mox_reloc_continue;
}

// Patches the high half provisionally and queues it until mips_reflo_reloc sees the low bits. An
// undefined symbol is reported only in a final link, and the field is still handled; a field
// outside the section takes precedence over that status.
mox_reloc_status mips_refhi_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **) {
  if (leave_for_output(reloc, symbol, input_section, output_mox)) return mox_reloc_ok;
  mox_reloc_status ret = mox_reloc_ok;
  if (mox_is_und_section(symbol->section) && !output_mox) ret = mox_reloc_undefined;
  if (!field_in_range(reloc, input_section)) return mox_reloc_outofrange;
  claim_pending(data, input_section);
  mox_vma value = symbol_relocation(symbol) + reloc->addend;
  if (!push_hi(&mips_refhi_list, abfd, static_cast<uint8_t *>(data) + reloc->address, value, 0))
    return mox_reloc_outofrange;
  // Has to come after push_hi, which needs the address as an offset into the input buffer.
  if (output_mox) reloc->address += input_section->output_offset;
  return ret;
}

// Completes the waiting high halves and then lets the low half itself go the generic way. If this
// field lies outside the section, there are no low bits to use, so the waiting entries of both
// lists are dropped and the high halves keep their provisional values.
mox_reloc_status mips_reflo_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **error_message) {
  claim_pending(data, input_section);
  if (mips_refhi_list) {
    if (!field_in_range(reloc, input_section)) {
      mips_clear_pending_hi();
      return mox_reloc_outofrange;
    }
    // The low bits must be read before the generic relocation changes this instruction, since the
    // high halves need the original in-place addend.
    uint32_t lo = mox_get_32(abfd, static_cast<uint8_t *>(data) + reloc->address) & 0xffff;
    apply_pending(&mips_refhi_list, abfd, lo, 0);
  }
  return mips_generic_reloc(abfd, reloc, symbol, data, input_section, output_mox,
                            error_message);
}

// An output of another format cannot record its gp, so "_gp" would be searched for again
// at every relocation. Where it was last found is kept here; the entry is checked on use,
// so a stale one only costs a new search.
static mox_symbol *const *gp_symbols;
static unsigned gp_symcount;
static unsigned gp_index;

// Tries the remembered position first, then searches from the start. The remembered index is used
// only when the table pointer and the symbol count both match, which keeps it within the table,
// and the name is compared again in case the slot now holds something else. Null slots and unnamed
// symbols are skipped.
static mox_symbol *find_gp_symbol(mox *output) {
  mox_symbol *const *syms = output->outsymbols;
  if (!syms) return nullptr;
  if (syms == gp_symbols && output->symcount == gp_symcount && gp_index < gp_symcount) {
    mox_symbol *sym = syms[gp_index];
    if (sym && sym->name && std::strcmp(sym->name, "_gp") == 0) return sym;
  }
  for (unsigned i = 0; i < output->symcount; i++) {
    mox_symbol *sym = syms[i];
    if (sym && sym->name && std::strcmp(sym->name, "_gp") == 0) {
      gp_symbols = syms;
      gp_symcount = output->symcount;
      gp_index = i;
      return sym;
    }
  }
  return nullptr;
}

// The gp value of `output`, made up or looked up when it is still 0.
static mox_reloc_status output_gp(mox *output, bool relocatable, mox_symbol *symbol,
                                  mox_vma *gp, char **error_message) {
  *gp = _mox_get_gp_value(output);
  // In relocatable output, a symbol that is not a section symbol keeps its field free of gp, so 0
  // may be returned; mips_gprel_reloc does not use the value then.
  if (*gp != 0 || (relocatable && (symbol->flags & BSF_SECTION_SYM) == 0))
    return mox_reloc_ok;
  // Takes the start of the symbol's output section plus 0x4000, so a section at 0x10000 gives
  // 0x14000. The value is stored in the output, which makes later relocations measure from the
  // same point.
  if (relocatable) {
    mox_section *osec = symbol->section ? symbol->section->output_section : nullptr;
    *gp = (osec ? osec->vma : 0) + 0x4000;
    _mox_set_gp_value(output, *gp);
    return mox_reloc_ok;
  }
  if (mox_symbol *sym = find_gp_symbol(output)) {
    *gp = sym->value + (sym->section ? sym->section->vma : 0);
    _mox_set_gp_value(output, *gp);
    return mox_reloc_ok;
  }
  // Only one error per output file (an ECOFF output keeps the made-up value).
  *gp = 4;
  _mox_set_gp_value(output, *gp);
  *error_message = const_cast<char *>("GP relative relocation when _gp not defined");
  return mox_reloc_dangerous;
}

// Rewrites a 16-bit field as a distance from the output's gp. In relocatable output against an
// ordinary symbol, the field only takes in the addend, and gp is left to the later link.
mox_reloc_status mips_gprel_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **error_message) {
  if (leave_for_output(reloc, symbol, input_section, output_mox)) return mox_reloc_ok;
  // Remembered before output_mox is replaced on the next lines: from then on a non-null output_mox
  // no longer means relocatable output.
  bool relocatable = output_mox != nullptr;
  if (!output_mox && symbol->section && symbol->section->output_section)
    output_mox = symbol->section->output_section->owner;
  if (mox_is_und_section(symbol->section) && !relocatable) return mox_reloc_undefined;
  if (!output_mox) {
    *error_message = const_cast<char *>("GP relative relocation without an output file");
    return mox_reloc_dangerous;
  }
  mox_vma gp;
  mox_reloc_status st = output_gp(output_mox, relocatable, symbol, &gp, error_message);
  if (st != mox_reloc_ok) return st;
  if (!field_in_range(reloc, input_section)) return mox_reloc_outofrange;

  mox_vma relocation = symbol_relocation(symbol);
  uint8_t *where = static_cast<uint8_t *>(data) + reloc->address;
  uint32_t insn = mox_get_32(abfd, where);
  // The in-place value and the addend are each 16-bit and sign-extended.
  mox_vma val = ((insn & 0xffff) + reloc->addend) & 0xffff;
  // Extends the sign of the 16-bit sum: 0xfffc becomes 0x7ffc and then -4.
  val = mox_vma((int32_t(val ^ 0x8000)) - 0x8000);
  if (!relocatable || (symbol->flags & BSF_SECTION_SYM) != 0) val += relocation - gp;
  insn = (insn & ~0xffffu) | (val & 0xffff);
  mox_put_32(abfd, insn, where);
  if (relocatable) reloc->address += input_section->output_offset;
  // The range is tested after the instruction was written, so on overflow the field holds the
  // truncated value. -0x8000 still fits; 0x8000 does not.
  int32_t sval = int32_t(val);
  if (sval >= 0x8000 || sval < -0x8000) return mox_reloc_overflow;
  return mox_reloc_ok;
}

// The PC-relative counterpart of mips_refhi_reloc. In relocatable output only the address moves,
// and for a section symbol the field stays as it is. Otherwise the high half is queued with its
// own place as the provisional origin, which mips_rello_reloc later replaces by that of the low
// half.
mox_reloc_status mips_relhi_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **) {
  if (output_mox) {
    reloc->address += input_section->output_offset;
    return mox_reloc_ok;
  }
  if (symbol->flags & BSF_SECTION_SYM) return mox_reloc_ok;
  mox_reloc_status ret = mox_reloc_ok;
  if (mox_is_und_section(symbol->section)) ret = mox_reloc_undefined;
  if (!field_in_range(reloc, input_section)) return mox_reloc_outofrange;
  claim_pending(data, input_section);
  mox_vma value = symbol_relocation(symbol) + reloc->addend;
  // Without a low half, the high half is relative to its own place.
  mox_vma pc = 0;
  if (!mox_is_und_section(symbol->section) && !mox_is_com_section(symbol->section))
    pc = output_base(input_section) + reloc->address;
  if (!push_hi(&mips_relhi_list, abfd, static_cast<uint8_t *>(data) + reloc->address, value,
               pc))
    return mox_reloc_outofrange;
  return ret;
}

// The whole pair is relative to the place of the RELLO, so that place is handed to the waiting
// high halves. With the RELLO at 0x1008 and a target of 0x20000, the distance is 0x1eff8: the high
// half becomes 2 and the low half 0xeff8, which counts as -0x1008.
mox_reloc_status mips_rello_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **error_message) {
  claim_pending(data, input_section);
  if (mips_relhi_list) {
    if (!field_in_range(reloc, input_section)) {
      mips_clear_pending_hi();
      return mox_reloc_outofrange;
    }
    uint32_t lo = mox_get_32(abfd, static_cast<uint8_t *>(data) + reloc->address) & 0xffff;
    mox_vma pc = 0;
    if (!mox_is_und_section(symbol->section) && !mox_is_com_section(symbol->section))
      pc = output_base(input_section) + reloc->address;
    apply_pending(&mips_relhi_list, abfd, lo, pc);
  }
  if (symbol->flags & BSF_SECTION_SYM) {
    if (output_mox) reloc->address += input_section->output_offset;
    return mox_reloc_ok;
  }
  if (output_mox) {
    reloc->address += input_section->output_offset;
    return mox_reloc_ok;
  }
  // Reached only in a final link, so this returns mox_reloc_continue and the generic engine fills
  // in the low half, after the high halves have used its original bits.
  return mips_generic_reloc(abfd, reloc, symbol, data, input_section, output_mox,
                            error_message);
}

// Leaves the word and the entry alone. The word is a distance within one section, which does not
// change when the section moves as a whole.
mox_reloc_status mips_switch_reloc(mox *, mox_reloc_entry *, mox_symbol *, void *, mox_section *,
                                   mox *, char **) {
  return mox_reloc_ok;
}

// ---------------------------------------------------------------------------------------
// The link-time relocator

namespace {

// Indirect and warning entries stand for the entry they lead to (a chain that loops, which
// only a crafted input makes, stops where it is).
ecoff_link_hash_entry *resolved(ecoff_link_hash_entry *h) {
  // Accepts null. When the limit of 64 steps is reached, the entry returned is still an
  // indirection, which defined() answers with false, so it is handled like an undefined symbol.
  for (int steps = 0;
       h && steps < 64 &&
       (h->root.type == mox_link_hash_indirect || h->root.type == mox_link_hash_warning);
       steps++)
    h = reinterpret_cast<ecoff_link_hash_entry *>(h->root.u.i.link);
  return h;
}

// Weak definitions count as defined. Common and undefined entries do not, and for those u.def must
// not be read.
bool defined(const ecoff_link_hash_entry *h) {
  return h->root.type == mox_link_hash_defined || h->root.type == mox_link_hash_defweak;
}

// Where a section's first byte lands in the output.
mox_vma output_address(const mox_section *sec) {
  // Unlike output_base, this needs a non-null section.
  return (sec->output_section ? sec->output_section->vma : 0) + sec->output_offset;
}

// Only for entries that passed defined(), as it reads the u.def member of the union. A definition
// without a section counts as a plain value.
mox_vma defined_value(const ecoff_link_hash_entry *h) {
  return h->root.u.def.value + (h->root.u.def.section ? output_address(h->root.u.def.section) : 0);
}

// The external record `r_symndx` of an input names this entry, or nothing.
ecoff_link_hash_entry *external_entry(mox *input, uint32_t r_symndx) {
  // The index comes straight from the file, so it is checked against the table size here. Callers
  // treat null as an invalid record.
  const ecoff_object_state *ecoff = ecoff_data(input);
  if (!ecoff->sym_hashes || r_symndx >= ecoff->sym_hashes_count) return nullptr;
  return resolved(ecoff->sym_hashes[r_symndx]);
}

// Sections of the local relocation numbers, looked up once per input.
mox_section **section_number_map(mox *input) {
  // The map is allocated on the input and kept in its ECOFF data, so later sections of the same
  // input reuse it. It is zero-filled: a number without a row below, or one whose section the
  // input lacks, stays null, and mips_relocate_section rejects a local record that uses it.
  ecoff_object_state *ecoff = ecoff_data(input);
  if (!ecoff->symndx_to_section) {
    mox_section **map =
        static_cast<mox_section **>(mox_zalloc(input, NUM_RELOC_SECTIONS * sizeof(mox_section *)));
    if (!map) return nullptr;
    static const struct {
      unsigned number;
      const char *name;
    } rows[] = {
        {RELOC_SECTION_TEXT, ".text"}, {RELOC_SECTION_RDATA, ".rdata"},
        {RELOC_SECTION_DATA, ".data"}, {RELOC_SECTION_SDATA, ".sdata"},
        {RELOC_SECTION_SBSS, ".sbss"}, {RELOC_SECTION_BSS, ".bss"},
        {RELOC_SECTION_INIT, ".init"}, {RELOC_SECTION_LIT8, ".lit8"},
        {RELOC_SECTION_LIT4, ".lit4"}, {RELOC_SECTION_FINI, ".fini"},
    };
    for (const auto &row : rows) map[row.number] = mox_get_section_by_name(input, row.name);
    ecoff->symndx_to_section = map;
  }
  return ecoff->symndx_to_section;
}

// The section number a relocatable rewrite gives a definition's output section; -1 for a
// name ECOFF has no number for.
int rewrite_section_number(const char *name) {
  // The reverse of the table in section_number_map, applied to output section names. A record
  // against a section under another name cannot be expressed, and the caller stops the link with
  // mox_error_nonrepresentable_section.
  static const struct {
    const char *name;
    int number;
  } rows[] = {
      {".bss", RELOC_SECTION_BSS},     {".data", RELOC_SECTION_DATA},
      {".fini", RELOC_SECTION_FINI},   {".init", RELOC_SECTION_INIT},
      {".lit8", RELOC_SECTION_LIT8},   {".lit4", RELOC_SECTION_LIT4},
      {".rdata", RELOC_SECTION_RDATA}, {".sdata", RELOC_SECTION_SDATA},
      {".sbss", RELOC_SECTION_SBSS},   {".text", RELOC_SECTION_TEXT},
  };
  for (const auto &row : rows)
    if (std::strcmp(name, row.name) == 0) return row.number;
  return -1;
}

// For example, 0xfffc gives -4 and 0x7fff gives 32767.
int32_t sign16(uint32_t v) { return int32_t((v & 0xffff) ^ 0x8000) - 0x8000; }

// The buffer the relocator works in: the section's bytes, as large as the larger of its
// sizes before and after relaxation.
struct reloc_buffer {
  // Borrowed from the caller of mips_relocate_section and not freed here.
  uint8_t *data;
  uint64_t size;
  // The field at `offset`, or null when it does not lie inside the buffer.
  uint8_t *at(uint64_t offset, uint64_t bytes) const {
    return offset <= size && bytes <= size - offset ? data + offset : nullptr;
  }
};

// `_mox_final_link_relocate` with the field checked against the relaxed buffer: a section
// that grew holds fields past its raw size.
mox_reloc_status final_relocate(const mox_reloc_howto *howto, mox *input, mox_section *sec,
                                const reloc_buffer &buf, mox_vma address, mox_vma value,
                                mox_vma addend) {
  // `address` is an offset in the relaxed buffer, so it already includes the bytes inserted before
  // it. For a PC-relative type the field's output address is subtracted in two parts, the
  // section's start and then the offset. Overflow is judged by _mox_relocate_contents.
  uint8_t *loc = buf.at(address, mox_get_reloc_size(howto));
  if (!loc) return mox_reloc_outofrange;
  mox_vma relocation = value + addend;
  if (howto->pc_relative) {
    relocation -= output_address(sec);
    if (howto->pcrel_offset) relocation -= address;
  }
  return _mox_relocate_contents(howto, input, relocation, loc);
}

// A REFHI or RELHI with its paired low half: the high half gets the carry of the low one.
// Without a low half the low bits count as 0 and a RELHI is relative to its own place.
bool mips_relocate_hi(const ecoff_internal_reloc *refhi, const ecoff_internal_reloc *reflo,
                      mox *input, mox_section *sec, const reloc_buffer &buf, mox_vma adjust,
                      mox_vma relocation, bool pcrel) {
  // Only the high half is written; the low half is changed by its own record later. `adjust` is
  // the number of bytes inserted so far and shifts both fields by the same amount.
  uint8_t *hiloc = buf.at(uint64_t(refhi->r_vaddr - sec->vma) + adjust, 4);
  if (!hiloc) return false;
  uint32_t insn = mox_get_32(input, hiloc);
  uint32_t lo = 0;
  mox_vma lo_vaddr = refhi->r_vaddr;
  if (reflo) {
    const uint8_t *loloc = buf.at(uint64_t(reflo->r_vaddr - sec->vma) + adjust, 4);
    if (!loloc) return false;
    // These must be the original low bits. They are, because the high halves stand before their
    // low half in the record list and are handled first.
    lo = mox_get_32(input, loloc) & 0xffff;
    lo_vaddr = reflo->r_vaddr;
  }
  mox_vma val = ((insn & 0xffff) << 16) + lo + relocation;
  // The low half is signed: once for the bits taken from it, once for those put back.
  if (lo & 0x8000) val -= 0x10000;
  // The distance is taken from the low half's output place. Without a low half, lo_vaddr is still
  // the high half's own address.
  if (pcrel) val -= output_address(sec) + (lo_vaddr - sec->vma) + adjust;
  if (val & 0x8000) val += 0x10000;
  mox_put_32(input, (insn & ~0xffffu) | ((val >> 16) & 0xffff), hiloc);
  return true;
}

// A call widened by relaxation: "bal target" becomes a "bal" over one instruction, the
// displacement loaded into $at, $ra added and a "jalr" through $at.
void mips_relax_pcrel16(mox_link_info *, mox *input, mox_section *, mox_vma target,
                        uint8_t *location, mox_vma address) {
  // The new "bal" branches to `address` + 8 and leaves that same address in $ra, with the "lui"
  // running in its delay slot. The remaining three instructions build the target and call it, so
  // 20 bytes at `location` are written. The displacement is measured from `address` + 8 for this
  // reason.
  MOX_ASSERT(mox_get_32(input, location) == 0x0411ffff);
  mox_vma relocation = target - 8 - address;
  // Makes up for the sign extension of the low part by "addiu". For a call at 0x1000 to 0x41000
  // the distance is 0x3fff8; after the correction "lui" loads 4 and "addiu" adds -8, which gives
  // 0x3fff8 again.
  if (relocation & 0x8000) relocation += 0x10000;
  mox_put_32(input, 0x04110001, location);
  mox_put_32(input, 0x3c010000 | ((relocation >> 16) & 0xffff), location + 4);
  mox_put_32(input, 0x24210000 | (relocation & 0xffff), location + 8);
  mox_put_32(input, 0x003f0821, location + 12);
  mox_put_32(input, 0x0020f809, location + 16);
}

// Sets the error and returns false, so that callers can report an unusable record in one return
// statement.
bool invalid_relocation() {
  mox_set_error(mox_error_bad_value);
  return false;
}

}  // namespace

// Relocates one input section in place. Each record is decoded, resolved to a hash entry or a
// local section, corrected for gp and relaxation, and then applied. In a relocatable link the
// external record is rewritten as well, in the same array. The contents buffer must have room for
// the larger of the raw and relaxed sizes. False stops the link, either on an invalid record or
// because a callback asked for it.
bool mips_relocate_section(mox *output, mox_link_info *info, mox *input, mox_section *input_section,
                           uint8_t *contents, uint8_t *external_relocs) {
  // Mixed byte orders are reported and linked anyway.
  MOX_ASSERT(input->xvec->byteorder == output->xvec->byteorder);

  mox_section **symndx_to_section = section_number_map(input);
  if (!symndx_to_section) return false;
  ecoff_object_state *in = ecoff_data(input);
  mox_vma gp = _mox_get_gp_value(output);
  bool gp_undefined = gp == 0;

  const mips_relax_data *relax = static_cast<const mips_relax_data *>(input_section->used_by_mox);
  // One number per relocation record, left by mips_relax_section; null when no branch of this
  // section was widened. A section may have relaxation data without it, since mips_read_relocs
  // creates that structure on its own.
  const int32_t *offsets = relax ? relax->offsets : nullptr;
  // Set when the ".text" of this input had a branch widened. Other sections of the input need to
  // know, because their words may hold text addresses.
  const bool relaxed_input = in->debug_info.adjust != nullptr;
  const bool is_text = std::strcmp(input_section->name, ".text") == 0;
  const mox_vma vma = input_section->vma;
  const mox_size_type raw_size = input_section->raw_size;
  const mox_size_type cooked_size =
      input_section->cooked_size ? input_section->cooked_size : raw_size;
  const reloc_buffer buf{contents, raw_size >= cooked_size ? raw_size : cooked_size};
  const mox_vma out_base = output_address(input_section);
  const unsigned count = input_section->reloc_count;
  const size_t ext_size = ecoff_backend(input)->external_reloc_size;
  if (count != 0 && !external_relocs) return invalid_relocation();

  mox_vma adjust = 0;  // bytes inserted so far by widened branches
  bool got_lo = false;
  ecoff_internal_reloc lo_int_rel{};
  // The first record after the current run of high halves of one type, found once per run.
  uint32_t run_end = 0;
  // Starts with a number that is not a type, so the first high half begins a new search.
  unsigned run_type = MIPS_R_COUNT;

  for (uint32_t i = 0; i < count; i++) {
    uint8_t *ext_rel = external_relocs + size_t(i) * ext_size;
    ecoff_internal_reloc int_rel;
    // A low half decoded ahead of time is taken from lo_int_rel and not read again, because the
    // relocatable path may have given it a new r_offset that the external record does not have
    // yet.
    if (!got_lo) {
      mips_ecoff_swap_reloc_in(input, ext_rel, &int_rel);
    } else {
      int_rel = lo_int_rel;
      got_lo = false;
    }
    if (int_rel.r_type >= MIPS_R_COUNT) return invalid_relocation();
    const unsigned type = int_rel.r_type;

    // Any number of high halves may precede the low half they pair with.
    bool use_lo = false;
    if (type == MIPS_R_REFHI || type == MIPS_R_RELHI) {
      // Finds the first record of another type once and reuses it for the rest of the run, which
      // keeps a long run from being scanned again for each member. With REFHI records at 3 and 4
      // and a REFLO at 5, run_end is 5 for both.
      if (!(i < run_end && run_type == type)) {
        uint32_t j = i + 1;
        for (; j < count; j++) {
          ecoff_internal_reloc next;
          mips_ecoff_swap_reloc_in(input, external_relocs + size_t(j) * ext_size, &next);
          if (next.r_type != type) break;
        }
        run_end = j;
        run_type = type;
      }
      if (run_end < count) {
        mips_ecoff_swap_reloc_in(input, external_relocs + size_t(run_end) * ext_size, &lo_int_rel);
        // The low half is used only if it is of the matching kind and names the same symbol or
        // section. Otherwise the high half is relocated as though its low bits were 0.
        if (lo_int_rel.r_type == (type == MIPS_R_REFHI ? MIPS_R_REFLO : MIPS_R_RELLO) &&
            lo_int_rel.r_extern == int_rel.r_extern && lo_int_rel.r_symndx == int_rel.r_symndx) {
          use_lo = true;
          // Only the last high half of the run passes its decoded low half on, since only then is
          // that record the next one of the loop.
          if (run_end == i + 1) got_lo = true;
        }
      }
    }

    const mox_reloc_howto *howto = &mips_howto_table[type];
    // An offset in the section as it was before widening. Adding `adjust` gives the place in the
    // buffer; this relies on the records being in address order, as `adjust` counts the branches
    // met so far.
    const mox_vma rel_off = int_rel.r_vaddr - vma;

    // A SWITCH word is a difference inside the section: only widened branches change it.
    if (type == MIPS_R_SWITCH) {
      // The offsets entry for a SWITCH is the net growth of the span it measures, computed by
      // apply_widening.
      if (offsets && offsets[i] != 0) {
        uint8_t *loc = buf.at(uint64_t(adjust) + rel_off, 4);
        if (!loc) return invalid_relocation();
        mox_reloc_status r = _mox_relocate_contents(howto, input, mox_vma(offsets[i]), loc);
        MOX_ASSERT(r == mox_reloc_ok);
      }
      // The record goes to the output with its section.
      if (info->relocateable) {
        int_rel.r_vaddr += out_base - vma;
        mips_ecoff_swap_reloc_out(input, &int_rel, ext_rel);
      }
      continue;
    }

    ecoff_link_hash_entry *h = nullptr;
    mox_section *s = nullptr;
    // From here on exactly one of the two is set: h for an external record, s for a local one.
    if (int_rel.r_extern) {
      h = external_entry(input, int_rel.r_symndx);
      if (!h) return invalid_relocation();
    } else {
      if (int_rel.r_symndx >= NUM_RELOC_SECTIONS || !(s = symndx_to_section[int_rel.r_symndx]))
        return invalid_relocation();
    }

    // GP-relative fields hold their offset from the input's gp; the addend moves them to
    // the output's.
    mox_vma addend = 0;
    if (type == MIPS_R_GPREL || type == MIPS_R_LITERAL) {
      if (gp_undefined) {
        if (!info->callbacks->reloc_dangerous(info, "GP relative relocation when GP not defined",
                                              input, input_section, rel_off))
          return false;
        // Reported once per link.
        gp = 4;
        _mox_set_gp_value(output, gp);
        gp_undefined = false;
      }
      // A local field holds target - input gp. Adding input gp - output gp rebases it: with gp
      // values of 0x8000 and 0x18000 the addend is -0x10000, and the move of the target's section
      // is added separately. An external field holds no gp yet, so the output's gp is subtracted
      // in full, except in a relocatable link with an undefined symbol, where the field must stay
      // a plain addend.
      if (!int_rel.r_extern)
        addend = in->gp - gp;
      else if (!info->relocateable || defined(h))
        addend = 0 - gp;
    }

    // Relaxation: 1 widens this branch, anything else is an addend.
    if (offsets && offsets[i] != 0) {
      MOX_ASSERT(!info->relocateable);
      MOX_ASSERT(type == MIPS_R_PCREL16 || type == MIPS_R_RELHI || type == MIPS_R_RELLO);
      // The value 1 is free to serve as a mark, because the real adjustments are multiples of
      // PCREL16_EXPANSION_ADJUSTMENT.
      if (offsets[i] != 1) {
        addend += mox_vma(offsets[i]);
      } else {
        MOX_ASSERT(int_rel.r_extern && type == MIPS_R_PCREL16);
        // The test covers the whole tail after it has been shifted, so neither the move nor the
        // longer call sequence can run past the buffer.
        if (!h || type != MIPS_R_PCREL16 || rel_off > raw_size || raw_size - rel_off < 4 ||
            !buf.at(uint64_t(adjust) + rel_off,
                    uint64_t(raw_size - rel_off) + PCREL16_EXPANSION_ADJUSTMENT))
          return invalid_relocation();
        uint8_t *here = contents + adjust + rel_off;
        // Opens the gap by shifting the rest of the section, whose length is still counted in raw
        // bytes because earlier gaps lie before it. The ranges overlap, hence memmove. The old
        // "bal" stays readable at `here`, where mips_relax_pcrel16 expects it.
        std::memmove(here + PCREL16_EXPANSION_ADJUSTMENT, here, raw_size - rel_off);
        mox_vma target = 0;
        if (defined(h)) {
          target = defined_value(h);
        } else if (!info->callbacks->undefined_symbol(info, h->root.root.string, input,
                                                      input_section, rel_off)) {
          return false;
        }
        // Uses `adjust` before it grows: the call itself starts at its old place plus the earlier
        // insertions only. The bytes added here count for later records.
        mips_relax_pcrel16(info, input, input_section, target, here, out_base + rel_off + adjust);
        adjust += PCREL16_EXPANSION_ADJUSTMENT;
        continue;
      }
    }

    // Words elsewhere that hold ".text" addresses move with the widened branches.
    if (relaxed_input && !int_rel.r_extern && int_rel.r_symndx == RELOC_SECTION_TEXT &&
        (!is_text || (type != MIPS_R_PCREL16 && type != MIPS_R_SWITCH && type != MIPS_R_RELHI &&
                      type != MIPS_R_RELLO))) {
      // A branch or difference inside ".text" was excluded above, because its change is already in
      // `offsets`. The rest must be full words: the address held in the word decides how far it
      // moves, and a split or shortened field does not show that address on its own.
      MOX_ASSERT(type == MIPS_R_REFWORD);
      const uint8_t *loc = buf.at(uint64_t(adjust) + rel_off, 4);
      if (!loc) return invalid_relocation();
      mox_vma moved;
      if (!ecoff_relax_adjust_at(input, mox_get_32(input, loc), &moved)) return false;
      addend += moved;
    }

    mox_vma relocation = 0;
    mox_reloc_status r;
    // A record made local below already holds the target's full output address.
    const bool local_record = !int_rel.r_extern;
    // Picked now, because h is cleared when a record is turned into a local one, and an overflow
    // report further down still needs the symbol's name.
    const char *target_name = local_record ? s->name : h->root.root.string;
    if (info->relocateable) {
      // The record is rewritten for the output.
      if (int_rel.r_extern) {
        if (defined(h) && !mox_is_abs_section(h->root.u.def.section)) {
          // Defined in the output: the record becomes one against its section.
          int_rel.r_extern = false;
          s = h->root.u.def.section;
          // The output section decides the number, not the input section where the symbol was
          // defined, as the rewritten record is read against the output file.
          int num = s->output_section ? rewrite_section_number(s->output_section->name) : -1;
          if (num < 0) {
            mox_set_error(mox_error_nonrepresentable_section);
            return false;
          }
          int_rel.r_symndx = uint32_t(num);
          relocation = defined_value(h);
          // Turns the address into a distance from the field's offset. The later subtraction of
          // out_base - vma brings in where the section itself ended up.
          if (howto->pc_relative) {
            // A high half is relative to its low half's place, as in a final link.
            relocation -= (type == MIPS_R_RELHI && use_lo) ? lo_int_rel.r_vaddr - vma : rel_off;
            // A RELHI/RELLO pair against a section carries the old addend in its offset
            // field; both records get it here.
            if (type == MIPS_R_RELHI) {
              const uint8_t *hiloc = buf.at(uint64_t(adjust) + rel_off, 4);
              if (!hiloc) return invalid_relocation();
              // The in-place halves are joined as two signed parts: 0x0001 and 0xfff0 give 0x10000
              // - 0x10, which is 0xfff0.
              int32_t addhi = int32_t(uint32_t(sign16(mox_get_32(input, hiloc))) << 16);
              int32_t addlo = 0;
              if (use_lo) {
                const uint8_t *loloc = buf.at(uint64_t(adjust) + (lo_int_rel.r_vaddr - vma), 4);
                if (!loloc) return invalid_relocation();
                addlo = sign16(mox_get_32(input, loloc));
                // Stored in the decoded low half, which reaches its own turn in the loop through
                // got_lo if it comes next. Otherwise the last high half of the run sets it again.
                lo_int_rel.r_offset = int32_t(uint32_t(addhi) + uint32_t(addlo));
              }
              int_rel.r_offset = int32_t(uint32_t(addhi) + uint32_t(addlo));
            }
          }
          h = nullptr;
        } else {
          // Stays against the symbol, under its index in the output.
          int_rel.r_symndx = uint32_t(h->indx);
          // An index of -1 means that the symbol has no place in the output's table. If the
          // callback allows the link to go on, the record is written with index 0.
          if (h->indx == -1) {
            if (!info->callbacks->unattached_reloc(info, h->root.root.string, input, input_section,
                                                   rel_off))
              return false;
            int_rel.r_symndx = 0;
          }
        }
      } else {
        // Against a section: it moved by this much.
        relocation = output_address(s) - s->vma;
      }
      // Merged here and cleared, so that the jump test at the end of the loop does not count the
      // addend twice.
      relocation += addend;
      addend = 0;
      // A PC-relative field loses its old place and gains the new one; external RELHI and
      // RELLO fields hold a plain addend.
      if (howto->pc_relative &&
          (!int_rel.r_extern || (type != MIPS_R_RELHI && type != MIPS_R_RELLO)))
        relocation -= out_base - vma;

      // Nothing moved relative to the field, so its bytes stay as they are; the record is still
      // rewritten below.
      if (relocation == 0) {
        r = mox_reloc_ok;
      } else if (type != MIPS_R_REFHI && type != MIPS_R_RELHI) {
        uint8_t *loc = buf.at(uint64_t(adjust) + rel_off, mox_get_reloc_size(howto));
        if (!loc) return invalid_relocation();
        r = _mox_relocate_contents(howto, input, relocation, loc);
      } else {
        // The change of place is already in `relocation`: the high half takes the same
        // change as its low half.
        if (!mips_relocate_hi(&int_rel, use_lo ? &lo_int_rel : nullptr, input, input_section, buf,
                              adjust, relocation, false))
          return invalid_relocation();
        r = mox_reloc_ok;
      }
      // Changed only after the field was patched, because mips_relocate_hi finds the instruction
      // by its input address. Writing over the record does not disturb the search for low halves,
      // which only looks at later records.
      int_rel.r_vaddr += out_base - vma;
      mips_ecoff_swap_reloc_out(input, &int_rel, ext_rel);
    } else {
      if (int_rel.r_extern) {
        if (defined(h)) {
          relocation = defined_value(h);
        } else {
          if (!info->callbacks->undefined_symbol(info, h->root.root.string, input, input_section,
                                                 rel_off))
            return false;
          // If the callback lets the link continue, the symbol counts as address 0.
          relocation = 0;
        }
      } else {
        // The contents of a local field were computed for the input's layout, so only the move of
        // the section is added. A section from 0x1000 placed at 0x400000 adds 0x3ff000.
        relocation = output_address(s) - s->vma;
        // A local PC-relative field is already right for the input's own layout: adding its
        // place cancels the generic PC-relative subtraction, leaving the distance the two
        // sections moved apart.
        if (howto->pc_relative)
          relocation +=
              (type != MIPS_R_RELHI || !use_lo ? int_rel.r_vaddr : lo_int_rel.r_vaddr) + adjust;
      }
      if (type != MIPS_R_REFHI && type != MIPS_R_RELHI) {
        // Here the howto row does the work, including the PC-relative subtraction. The offset
        // counts the inserted bytes, so a field behind a widened branch is measured from its new
        // place.
        r = final_relocate(howto, input, input_section, buf, rel_off + adjust, relocation, addend);
      } else {
        // The addend (a relaxation adjustment of a RELHI) goes into the high half as well, or
        // its low half's carry would be lost.
        if (!mips_relocate_hi(&int_rel, use_lo ? &lo_int_rel : nullptr, input, input_section, buf,
                              adjust, relocation + addend, type == MIPS_R_RELHI))
          return invalid_relocation();
        r = mox_reloc_ok;
      }
    }

    // A jump keeps the upper four bits of its own address: the target must share them.
    if (r == mox_reloc_ok && type == MIPS_R_JMPADDR &&
        ((relocation + addend + (local_record ? s->vma : 0)) & 0xf0000000) !=
            ((out_base + rel_off + adjust) & 0xf0000000))
      r = mox_reloc_overflow;

    // An overflow is passed to the callback, and the link goes on if that returns true; the
    // truncated field stays in the buffer.
    switch (r) {
      case mox_reloc_ok: break;
      case mox_reloc_overflow:
        if (!info->callbacks->reloc_overflow(info, target_name,
                                             howto->name, 0, input, input_section, rel_off))
          return false;
        break;
      default:
        // A field outside the section: the record is not one this section can have.
        return invalid_relocation();
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Embedded-PIC relaxation

bool mips_read_relocs(mox *abfd, mox_section *sec) {
  // Loads the external records of a section once and keeps them in its relaxation data, where
  // later passes and mips_relaxed_section_data find them. The structure is created even for a
  // section without records, so used_by_mox is non-null after success. After a failure
  // external_relocs stays null and the next call tries again.
  mips_relax_data *rd = static_cast<mips_relax_data *>(sec->used_by_mox);
  if (rd && (rd->external_relocs || sec->reloc_count == 0)) return true;
  if (!rd) {
    rd = mox_zalloc_new<mips_relax_data>(abfd);
    if (!rd) return false;
    sec->used_by_mox = rd;
  }
  if (sec->reloc_count == 0) return true;
  // Computed in 64 bits so that a large count cannot wrap before the comparison with the file
  // size.
  const uint64_t size = uint64_t(sec->reloc_count) * ecoff_backend(abfd)->external_reloc_size;
  // A negative size means that it is not known; the read below is then the only test of whether
  // the records exist. Otherwise the count is checked before memory is taken for it.
  file_ptr file_size = ecoff_file_size(abfd);
  if (sec->rel_filepos < 0 ||
      (file_size >= 0 && (uint64_t(sec->rel_filepos) > uint64_t(file_size) ||
                          size > uint64_t(file_size) - uint64_t(sec->rel_filepos)))) {
    mox_set_error(mox_error_file_truncated);
    return false;
  }
  uint8_t *relocs = static_cast<uint8_t *>(mox_alloc(abfd, size));
  if (!relocs) return false;
  if (mox_seek(abfd, sec->rel_filepos, SEEK_SET) != 0 || mox_read(relocs, 1, size, abfd) != size) {
    if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_file_truncated);
    mox_release(abfd, relocs);
    return false;
  }
  rd->external_relocs = relocs;
  return true;
}

namespace {

// An external PCREL16 record, told from its last byte alone.
bool is_external_pcrel16(mox *abfd, const uint8_t *ext) {
  // PCREL16 is type 12, so the type bits are 12 << 1 = 0x18 in the big-endian layout and 12 << 3 =
  // 0x60 in the little-endian one. This spares decoding the whole record in loops that look for
  // branches only.
  const uint8_t b = ext[7];
  if (mox_header_big_endian(abfd)) return (b & 0x01) != 0 && (b & 0x3e) == 0x18;
  return (b & 0x80) != 0 && (b & 0x78) == 0x60;
}

// Widened branches below `addr`.
uint32_t widened_below(const mips_relax_data *rd, mox_vma addr) {
  // `widened` is a binary indexed tree over the sorted branch addresses, so a count takes a
  // logarithmic number of steps. lower_bound gives the number of branches strictly below `addr`,
  // and a branch at `addr` itself is left out. For a position of 6 the sum is widened[5] +
  // widened[3].
  uint32_t pos =
      uint32_t(std::lower_bound(rd->branch_addrs, rd->branch_addrs + rd->branch_count, addr) -
               rd->branch_addrs);
  uint32_t sum = 0;
  for (; pos > 0; pos &= pos - 1) sum += rd->widened[pos - 1];
  return sum;
}

void mark_widened(mips_relax_data *rd, mox_vma addr) {
  // Adds one branch to the tree. The address must be one of branch_addrs. The position is counted
  // from 1 and climbs by its lowest set bit: with 8 branches, the third one updates the counters
  // for 3, 4 and 8.
  uint32_t pos =
      uint32_t(std::lower_bound(rd->branch_addrs, rd->branch_addrs + rd->branch_count, addr) -
               rd->branch_addrs);
  for (pos++; pos <= rd->branch_count; pos += pos & (0u - pos)) rd->widened[pos - 1]++;
}

// The spans that branches may cross, the externals defined in the section and the branch
// index; made when the first branch of the section is widened (the contents are read then).
bool prepare_relaxation(mox *abfd, mox_section *sec, mips_relax_data *rd, const uint8_t *contents) {
  const unsigned count = sec->reloc_count;
  const size_t ext_size = ecoff_backend(abfd)->external_reloc_size;
  // Reads from the original, unrelaxed contents. The range test is written so that an address
  // below the section, which wraps to a large offset, also fails.
  auto insn_at = [&](mox_vma vaddr, uint32_t *insn) {
    mox_vma off = vaddr - sec->vma;
    if (off > sec->raw_size || sec->raw_size - off < 4) return false;
    *insn = mox_get_32(abfd, contents + off);
    return true;
  };

  // A first pass counts the branches so that the arrays get their final size. Empty counts still
  // ask for one element, so that a null result can only mean lack of memory.
  uint32_t branches = 0;
  for (unsigned i = 0; i < count; i++)
    if (is_external_pcrel16(abfd, rd->external_relocs + size_t(i) * ext_size)) branches++;
  rd->branch_addrs =
      static_cast<mox_vma *>(mox_alloc(abfd, (branches ? branches : 1) * sizeof(mox_vma)));
  rd->widened =
      static_cast<uint32_t *>(mox_zalloc(abfd, (branches ? branches : 1) * sizeof(uint32_t)));
  rd->spans = static_cast<mips_relax_span *>(
      mox_alloc(abfd, (count ? count : 1) * sizeof(mips_relax_span)));
  if (!rd->branch_addrs || !rd->widened || !rd->spans) return false;

  uint32_t nb = 0, ns = 0;
  for (unsigned i = 0; i < count; i++) {
    const uint8_t *ext = rd->external_relocs + size_t(i) * ext_size;
    ecoff_internal_reloc rel;
    mips_ecoff_swap_reloc_in(abfd, ext, &rel);
    if (is_external_pcrel16(abfd, ext)) {
      rd->branch_addrs[nb++] = rel.r_vaddr;
      continue;
    }
    // start and stop are the two ends of a distance stored in the section. When branches between
    // them grow, the stored distance must grow as well. The index says which entry of `offsets`
    // gets the change.
    mips_relax_span span{0, 0, i, false};
    uint32_t insn;
    if (rel.r_type == MIPS_R_PCREL16) {
      if (rel.r_extern || rel.r_symndx != RELOC_SECTION_TEXT) continue;
      if (!insn_at(rel.r_vaddr, &insn)) return invalid_relocation();
      span.start = rel.r_vaddr;
      // A branch counts words from the instruction after it: at 0x1000, a field of 0xfffe gives
      // 0x1004 - 8 = 0xffc.
      span.stop = rel.r_vaddr + 4 + mox_vma(sign16(insn)) * 4;
    } else if (rel.r_type == MIPS_R_RELHI) {
      // Its RELLO must follow; the pair is handled as one.
      ecoff_internal_reloc rello{};
      if (i + 1 < count) mips_ecoff_swap_reloc_in(abfd, ext + ext_size, &rello);
      const bool paired = i + 1 < count && rello.r_type == MIPS_R_RELLO;
      MOX_ASSERT(paired);
      if (!paired) continue;
      uint32_t lo_insn;
      if (!insn_at(rel.r_vaddr, &insn) || !insn_at(rello.r_vaddr, &lo_insn))
        return invalid_relocation();
      mox_vma value = mox_vma(uint32_t(sign16(insn)) << 16) + mox_vma(sign16(lo_insn));
      if (rel.r_extern) {
        // sym - RELLO + addend, as sym - (RELLO - addend).
        span.start = rello.r_vaddr - value;
        span.stop = rello.r_vaddr;
      } else {
        // r_offset is the distance from the base of the subtraction to the RELLO. Taking it off
        // gives that base, and the value stored in the pair leads on to the target.
        span.start = rello.r_vaddr - mox_vma(rel.r_offset);
        span.stop = span.start + value;
      }
      span.pair = true;
      // Steps over the RELLO, which the pair flag covers; apply_widening gives both records the
      // same change.
      i++;
    } else if (rel.r_type == MIPS_R_SWITCH) {
      if (!insn_at(rel.r_vaddr, &insn)) return invalid_relocation();
      span.start = rel.r_vaddr - mox_vma(rel.r_offset);
      // With the word at 0x1040, an r_offset of 0x40 and a content of 0x80, the span runs from
      // 0x1000 to 0x1080.
      span.stop = span.start + insn;
    } else {
      continue;
    }
    rd->spans[ns++] = span;
  }
  // widened_below and mark_widened search this array by bisection, so it must be in order before
  // either is called.
  std::sort(rd->branch_addrs, rd->branch_addrs + nb);
  rd->branch_count = nb;
  rd->span_count = ns;

  // The externals of this input defined in this section, once each.
  const ecoff_object_state *ecoff = ecoff_data(abfd);
  uint32_t nsym = 0;
  // Several external records can lead to one entry, for instance through indirections, so the
  // count is an upper bound and duplicates are removed after sorting. Both the address in the
  // input's own record and the entry's current value are saved; the saved value is the base for
  // later updates.
  for (uint32_t k = 0; k < ecoff->sym_hashes_count; k++) {
    ecoff_link_hash_entry *h = resolved(ecoff->sym_hashes[k]);
    if (h && defined(h) && h->root.u.def.section == sec) nsym++;
  }
  rd->symbols = static_cast<mips_relax_symbol *>(
      mox_alloc(abfd, (nsym ? nsym : 1) * sizeof(mips_relax_symbol)));
  if (!rd->symbols) return false;
  nsym = 0;
  for (uint32_t k = 0; k < ecoff->sym_hashes_count; k++) {
    ecoff_link_hash_entry *h = resolved(ecoff->sym_hashes[k]);
    if (h && defined(h) && h->root.u.def.section == sec)
      rd->symbols[nsym++] = {h, h->esym.asym.value, h->root.u.def.value};
  }
  auto by_entry = [](const mips_relax_symbol &a, const mips_relax_symbol &b) {
    // std::less gives a total order for pointers to unrelated objects, which a plain < does not
    // promise. relaxed_value has to search with the same order.
    return std::less<const void *>()(a.h, b.h);
  };
  std::sort(rd->symbols, rd->symbols + nsym, by_entry);
  nsym = uint32_t(std::unique(rd->symbols, rd->symbols + nsym,
                              [](const mips_relax_symbol &a, const mips_relax_symbol &b) {
                                return a.h == b.h;
                              }) -
                  rd->symbols);
  rd->symbol_count = nsym;
  // Set last, so that a failed attempt is not taken for a finished one.
  rd->prepared = true;
  return true;
}

// The value an entry defined in the section has with the branches widened so far.
mox_vma relaxed_value(const mips_relax_data *rd, const ecoff_link_hash_entry *h) {
  // During a pass the hash entries still hold the values of the previous pass, because
  // apply_widening runs at the end. This adds the branches widened in the meantime without
  // updating all the symbols each time. The key is only compared and not written through.
  const mips_relax_symbol key{const_cast<ecoff_link_hash_entry *>(h), 0, 0};
  const mips_relax_symbol *begin = rd->symbols, *end = rd->symbols + rd->symbol_count;
  const mips_relax_symbol *it =
      std::lower_bound(begin, end, key, [](const mips_relax_symbol &a, const mips_relax_symbol &b) {
        return std::less<const void *>()(a.h, b.h);
      });
  if (it == end || it->h != h) return h->root.u.def.value;
  return it->base_value + PCREL16_EXPANSION_ADJUSTMENT * widened_below(rd, it->record_value);
}

// Spans and symbols take the widened branches into account.
void apply_widening(mips_relax_data *rd) {
  for (uint32_t k = 0; k < rd->span_count; k++) {
    const mips_relax_span &sp = rd->spans[k];
    // Counts the widened branches from the lower end up to, but not including, the upper end. Two
    // of them between 0x1000 and 0x1100 give +2 for a forward span and -2 for the same span
    // backwards, as the distance grows away from zero either way.
    int64_t crossing = 0;
    if (sp.start < sp.stop)
      crossing = int64_t(widened_below(rd, sp.stop)) - widened_below(rd, sp.start);
    else if (sp.stop < sp.start)
      crossing = -(int64_t(widened_below(rd, sp.start)) - widened_below(rd, sp.stop));
    int32_t change = int32_t(crossing * int64_t(PCREL16_EXPANSION_ADJUSTMENT));
    // Assigned and not added: the tree counts the branches of all passes, so the change is
    // recomputed from the original distance each time. This cannot wipe out a mark of 1, because
    // external branches are not entered as spans.
    rd->offsets[sp.index] = change;
    if (sp.pair) rd->offsets[sp.index + 1] = change;
  }
  for (uint32_t k = 0; k < rd->symbol_count; k++) {
    mips_relax_symbol &sym = rd->symbols[k];
    // Computed from the saved base for the same reason; adding to the current value would count
    // the branches of earlier passes again.
    sym.h->root.u.def.value =
        sym.base_value + PCREL16_EXPANSION_ADJUSTMENT * widened_below(rd, sym.record_value);
  }
}

}  // namespace

// One pass over the section's external branches. It marks those whose target is out of reach and
// grows cooked_size, but moves no bytes; mips_relocate_section does that later from the marks. A
// pass that widened something sets `*again`, because the growth can push other branches out of
// reach. Widened branches are not shrunk again, so the passes come to an end.
bool mips_relax_section(mox *abfd, mox_section *sec, mox_link_info *info, bool *again) {
  *again = false;
  // Only an ECOFF output keeps what the relocator needs.
  if (!info || !info->hash || info->hash->creator->flavour != mox_get_flavour(abfd)) return true;
  if ((sec->flags & SEC_RELOC) == 0 || sec->reloc_count == 0) return true;
  // Branches live in ".text" only.
  if (std::strcmp(sec->name, ".text") != 0) return true;
  if (!abfd->tdata) return true;

  const bool first = !sec->used_by_mox;
  if (!mips_read_relocs(abfd, sec)) return false;
  mips_relax_data *rd = static_cast<mips_relax_data *>(sec->used_by_mox);
  // The relaxed size starts from the raw size once. Later passes must keep what earlier ones
  // added.
  if (first) sec->cooked_size = sec->raw_size;

  ecoff_object_state *ecoff = ecoff_data(abfd);
  const size_t ext_size = ecoff_backend(abfd)->external_reloc_size;
  const uint8_t *contents = rd->contents;
  std::unique_ptr<uint8_t[]> own_contents;
  bool widened_any = false;

  for (unsigned i = 0; i < sec->reloc_count; i++) {
    if (rd->offsets && rd->offsets[i] == 1) continue;  // already widened
    const uint8_t *ext = rd->external_relocs + size_t(i) * ext_size;
    if (!is_external_pcrel16(abfd, ext)) continue;
    ecoff_internal_reloc int_rel;
    mips_ecoff_swap_reloc_in(abfd, ext, &int_rel);
    ecoff_link_hash_entry *h = external_entry(abfd, int_rel.r_symndx);
    if (!h) return invalid_relocation();
    if (!defined(h)) continue;  // reported when the section is relocated

    mox_vma value =
        (rd->prepared && h->root.u.def.section == sec) ? relaxed_value(rd, h) : h->root.u.def.value;
    mox_vma target = value + output_address(h->root.u.def.section);
    // The distance from the branch to its target. A signed 16-bit word count reaches from -0x20000
    // to 0x1fffc after the instruction that follows, which is -0x1fffc to 0x20000 from the branch
    // itself. A call from 0x401000 to 0x421000 stays short, and one to 0x421004 is widened.
    int32_t relocation = int32_t(target - (output_address(sec) + (int_rel.r_vaddr - sec->vma)));
    // The addend of "bal sym" (-4) must still fit.
    if (relocation >= -0x1fffc && relocation <= 0x20003) continue;

    // The contents are read only when the first out-of-reach branch turns up. With keep_memory
    // they go into the section's data for later passes and the final link; otherwise own_contents
    // frees them on return. rd->contents is set only after a successful read.
    if (!contents) {
      uint8_t *buf;
      if (info->keep_memory) {
        buf = static_cast<uint8_t *>(mox_alloc(abfd, sec->raw_size ? sec->raw_size : 1));
        if (!buf) return false;
      } else {
        own_contents.reset(new (std::nothrow) uint8_t[sec->raw_size ? sec->raw_size : 1]);
        if (!own_contents) {
          mox_set_error(mox_error_no_memory);
          return false;
        }
        buf = own_contents.get();
      }
      if (!mox_get_section_contents(abfd, sec, buf, 0, sec->raw_size)) return false;
      if (info->keep_memory) rd->contents = buf;
      contents = buf;
    }
    const mox_vma off = int_rel.r_vaddr - sec->vma;
    if (off > sec->raw_size || sec->raw_size - off < 4) return invalid_relocation();
    // Only the call the assembler leaves for an external target is widened.
    if (mox_get_32(abfd, contents + off) != 0x0411ffff) continue;

    sec->cooked_size += PCREL16_EXPANSION_ADJUSTMENT;
    *again = true;
    if (!rd->offsets) {
      rd->offsets = static_cast<int32_t *>(mox_zalloc(abfd, sec->reloc_count * sizeof(int32_t)));
      if (!rd->offsets) return false;
    }
    // Must come before mark_widened, which uses the arrays made here. It runs once per section;
    // later passes build on the same tables.
    if (!rd->prepared && !prepare_relaxation(abfd, sec, rd, contents)) return false;
    rd->offsets[i] = 1;
    mark_widened(rd, int_rel.r_vaddr);
    widened_any = true;

    // The debug merge and the relocator move addresses past the branch.
    ecoff_value_adjust *adjust = mox_zalloc_new<ecoff_value_adjust>(abfd);
    if (!adjust) return false;
    // The range is given in addresses of the unrelaxed input, from the branch to the end of the
    // section. The list is shared by the whole input, and its being non-empty is what makes the
    // relocator correct text addresses held in other sections.
    adjust->start = int_rel.r_vaddr;
    adjust->end = sec->vma + sec->raw_size;
    adjust->adjust = int32_t(PCREL16_EXPANSION_ADJUSTMENT);
    adjust->next = ecoff->debug_info.adjust;
    ecoff->debug_info.adjust = adjust;
  }
  // Updated once per pass and not per branch, because each update walks through all spans and
  // symbols.
  if (widened_any) apply_widening(rd);
  return true;
}

// ---------------------------------------------------------------------------------------
// The run-time relocation table of --embedded-relocs

bool mox_mips_ecoff_create_embedded_relocs(mox *abfd, mox_link_info *info, mox_section *datasec,
                                           mox_section *relsec, char **errmsg) {
  // Builds one 4-byte word per relocation of the data section, for start-up code that fixes the
  // data at run time. When there are no records, it returns before giving `relsec` any contents.
  // On a refusal the message goes to `errmsg`, if one was passed; other failures only set the
  // library error.
  MOX_ASSERT(!info->relocateable);
  if (errmsg) *errmsg = nullptr;
  if (datasec->reloc_count == 0) return true;
  if (!mips_read_relocs(abfd, datasec)) return false;
  const mips_relax_data *rd = static_cast<const mips_relax_data *>(datasec->used_by_mox);

  relsec->contents = static_cast<uint8_t *>(mox_alloc(abfd, size_t(datasec->reloc_count) * 4));
  if (!relsec->contents) return false;
  auto refuse = [&](const char *message) {
    if (errmsg) *errmsg = const_cast<char *>(message);
    mox_set_error(mox_error_bad_value);
    return false;
  };

  // Each word is the place to relocate in the data section; bit 0 says whether the word
  // there is relative to the text (0) or to the data (1), the two being adjacent at run
  // time.
  const size_t ext_size = ecoff_backend(abfd)->external_reloc_size;
  uint8_t *p = relsec->contents;
  for (unsigned i = 0; i < datasec->reloc_count; i++, p += 4) {
    ecoff_internal_reloc int_rel;
    mips_ecoff_swap_reloc_in(abfd, rd->external_relocs + size_t(i) * ext_size, &int_rel);
    // Only full words can be described by the table, since an entry has no room for a type.
    if (int_rel.r_type != MIPS_R_REFWORD) return refuse("unsupported reloc type");
    bool text_relative;
    if (int_rel.r_extern) {
      ecoff_link_hash_entry *h = external_entry(abfd, int_rel.r_symndx);
      if (!h) return invalid_relocation();
      // An undefined symbol, or one defined outside code, counts as relative to the data.
      text_relative =
          defined(h) && h->root.u.def.section && (h->root.u.def.section->flags & SEC_CODE) != 0;
    } else {
      switch (int_rel.r_symndx) {
        case RELOC_SECTION_TEXT: text_relative = true; break;
        case RELOC_SECTION_SDATA:
        case RELOC_SECTION_SBSS:
        case RELOC_SECTION_LIT8: text_relative = false; break;
        default:
          // Nothing else appears in embedded-PIC code.
          return refuse("reloc against unsupported section");
      }
    }
    // The place must be a multiple of 4, because bit 0 of the entry is used as the flag.
    if ((int_rel.r_vaddr & 3) != 0) return refuse("reloc not properly aligned");
    // A word at 0x2010 in a data section from 0x2000, placed 0x100 into its output section, gives
    // 0x110 when it refers to the text and 0x111 when it refers to the data.
    mox_put_32(
        abfd, int_rel.r_vaddr - datasec->vma + datasec->output_offset + (text_relative ? 0 : 1), p);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The back-end table and the vectors

void mips_relaxed_section_data(mox_section *section, uint8_t **contents,
                               uint8_t **external_relocs) {
  // Hands out what relaxation kept, so that it need not be read again; null means that the caller
  // has to load it. The contents are kept only with keep_memory, and only if some branch was out
  // of reach. They are the original bytes, with no gaps opened yet.
  auto *relax = static_cast<mips_relax_data *>(section->used_by_mox);
  *contents = relax ? relax->contents : nullptr;
  *external_relocs = relax ? relax->external_relocs : nullptr;
}

// The generic ECOFF code reaches the MIPS functions of this file through this table, and the three
// vectors share it. The functions therefore have to take the byte order from the handle they are
// given. A change to a header layout must be made in the swap function and its size entry
// together.
const ecoff_backend_table mips_ecoff_backend_data = {
    .coff =
        {
            .swap_filehdr_out = mips_ecoff_swap_filehdr_out,
            .swap_aouthdr_out = mips_ecoff_swap_aouthdr_out,
            .swap_scnhdr_out = mips_ecoff_swap_scnhdr_out,
            .filhsz = ECOFF_FILHSZ,
            .aoutsz = ECOFF_AOUTSZ,
            .scnhsz = ECOFF_SCNHSZ,
            .long_filenames = true,
            .long_section_names = false,
            .default_section_alignment_power = 4,
            .swap_filehdr_in = mips_ecoff_swap_filehdr_in,
            .swap_aouthdr_in = mips_ecoff_swap_aouthdr_in,
            .swap_scnhdr_in = mips_ecoff_swap_scnhdr_in,
            .bad_format_hook = mips_ecoff_bad_format_hook,
            .set_arch_mach_hook = _mox_ecoff_set_arch_mach_hook,
            .mkobject_hook = _mox_ecoff_mkobject_hook,
            .styp_to_sec_flags = _mox_ecoff_styp_to_sec_flags,
            .slurp_symbol_table = _mox_ecoff_slurp_symbol_table,
        },
    .arch = mox_arch_mips,
    .armap_start = "__________",
    .round = ECOFF_PAGE_SIZE,
    .rdata_in_text = false,
    .constructor_bitsize = 32,
    .constructor_reloc = &mips_howto_table[MIPS_R_REFWORD],
    .debug_swap = &mips_ecoff_debug_swap,
    .external_reloc_size = ECOFF_RELSZ,
    .swap_reloc_in = mips_ecoff_swap_reloc_in,
    .swap_reloc_out = mips_ecoff_swap_reloc_out,
    .adjust_reloc_in = mips_adjust_reloc_in,
    .adjust_reloc_out = mips_adjust_reloc_out,
    .relocate_section = mips_relocate_section,
    .adjust_headers = nullptr,
    .get_elt_at_filepos = _mox_get_elt_at_filepos,
    .relaxed_section_data = mips_relaxed_section_data,
};

// Every slot but the name and the byte orders is the same in the three vectors.
#define MIPS_ECOFF_VEC(vname, data_order, header_order, d, h)                                 \
  {                                                                                         \
    .name = vname, .flavour = mox_target_ecoff_flavour, .byteorder = data_order,            \
    .header_byteorder = header_order,                                                       \
    .object_flags = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS |   \
                    WP_TEXT | D_PAGED,                                                      \
    .section_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_CODE |       \
                     SEC_DATA,                                                              \
    .symbol_leading_char = 0, .ar_pad_char = ' ', .ar_max_namelen = 15, .spare_zero = 0,    \
    .mox_getx64 = mox_get##d##64, .mox_getx_signed_64 = mox_get##d##_signed_64,             \
    .mox_putx64 = mox_put##d##64, .mox_getx32 = mox_get##d##32,                             \
    .mox_getx_signed_32 = mox_get##d##_signed_32, .mox_putx32 = mox_put##d##32,             \
    .mox_getx16 = mox_get##d##16, .mox_getx_signed_16 = mox_get##d##_signed_16,             \
    .mox_putx16 = mox_put##d##16, .mox_h_getx64 = mox_get##h##64,                           \
    .mox_h_getx_signed_64 = mox_get##h##_signed_64, .mox_h_putx64 = mox_put##h##64,         \
    .mox_h_getx32 = mox_get##h##32, .mox_h_getx_signed_32 = mox_get##h##_signed_32,         \
    .mox_h_putx32 = mox_put##h##32, .mox_h_getx16 = mox_get##h##16,                         \
    .mox_h_getx_signed_16 = mox_get##h##_signed_16, .mox_h_putx16 = mox_put##h##16,         \
    ._mox_check_format = {_mox_dummy_target, coff_object_p, _mox_ecoff_archive_p,           \
                          _mox_dummy_target},                                               \
    ._mox_set_format = {mox_false, _mox_ecoff_mkobject, _mox_generic_mkarchive, mox_false}, \
    ._mox_write_contents = {mox_false, _mox_ecoff_write_object_contents,                    \
                            _mox_write_archive_contents, mox_false},                        \
    ._close_and_cleanup = mox_true, ._mox_free_cached_info = mox_true,                      \
    ._new_section_hook = _mox_ecoff_new_section_hook,                                       \
    ._mox_get_section_contents = _mox_ecoff_get_section_contents,                           \
    ._mox_get_section_contents_in_window = _mox_generic_get_section_contents_in_window,     \
    ._mox_copy_private_mox_data = _mox_ecoff_mox_copy_private_mox_data,                     \
    ._mox_merge_private_mox_data = mox_true, ._mox_copy_private_section_data = mox_true,    \
    ._mox_private_spare_1 = mox_true, ._mox_private_spare_2 = mox_true,                     \
    ._mox_print_private_mox_data = mox_true,                                                \
    ._core_file_failing_command = _mox_nocore_core_file_failing_command,                    \
    ._core_file_failing_signal = _mox_nocore_core_file_failing_signal,                      \
    ._core_file_matches_executable_p = _mox_nocore_core_file_matches_executable_p,          \
    ._mox_slurp_armap = _mox_ecoff_slurp_armap,                                             \
    ._mox_slurp_extended_name_table = _mox_slurp_extended_name_table,                       \
    ._mox_construct_extended_name_table = _mox_archive_bsd_construct_extended_name_table,   \
    ._mox_truncate_arname = mox_dont_truncate_arname, .write_armap = _mox_ecoff_write_armap, \
    ._mox_read_ar_hdr_fn = _mox_generic_read_ar_hdr,                                        \
    .openr_next_archived_file = mox_generic_openr_next_archived_file,                       \
    ._mox_get_elt_at_index = _mox_generic_get_elt_at_index,                                 \
    ._mox_stat_arch_elt = mox_generic_stat_arch_elt, ._mox_update_armap_timestamp = mox_true, \
    ._mox_get_symtab_upper_bound = _mox_ecoff_get_symtab_upper_bound,                       \
    ._mox_get_symtab = _mox_ecoff_get_symtab,                                               \
    ._mox_make_empty_symbol = _mox_ecoff_make_empty_symbol,                                 \
    ._mox_print_symbol = _mox_ecoff_print_symbol,                                           \
    ._mox_get_symbol_info = _mox_ecoff_get_symbol_info,                                     \
    ._mox_is_local_label_name = _mox_ecoff_mox_is_local_label_name,                         \
    ._get_lineno = mox_nullvoidptr, ._mox_find_nearest_line = _mox_ecoff_find_nearest_line, \
    ._mox_make_debug_symbol = mox_nullvoidptr,                                              \
    ._read_minisymbols = _mox_generic_read_minisymbols,                                     \
    ._minisymbol_to_symbol = _mox_generic_minisymbol_to_symbol,                             \
    ._get_reloc_upper_bound = coff_get_reloc_upper_bound,                                   \
    ._mox_canonicalize_reloc = _mox_ecoff_canonicalize_reloc,                               \
    .reloc_type_lookup = mips_mox_reloc_type_lookup,                                        \
    ._mox_set_arch_mach = _mox_ecoff_set_arch_mach,                                         \
    ._mox_set_section_contents = _mox_ecoff_set_section_contents,                           \
    ._mox_sizeof_headers = _mox_ecoff_sizeof_headers,                                       \
    ._mox_get_relocated_section_contents = mox_generic_get_relocated_section_contents,      \
    ._mox_relax_section = mips_relax_section,                                               \
    ._mox_link_hash_table_create = _mox_ecoff_mox_link_hash_table_create,                   \
    ._mox_link_add_symbols = _mox_ecoff_mox_link_add_symbols,                               \
    ._mox_final_link = _mox_ecoff_mox_final_link,                                           \
    ._mox_link_split_section = _mox_generic_link_split_section,                             \
    ._mox_get_dynamic_symtab_upper_bound = _mox_n1,                                         \
    ._mox_canonicalize_dynamic_symtab = _mox_n1,                                            \
    ._mox_get_dynamic_reloc_upper_bound = _mox_n1,                                          \
    ._mox_canonicalize_dynamic_reloc = _mox_n1, .backend_data = &mips_ecoff_backend_data,   \
  }

// The last two macro arguments choose the accessor families, b or l, for data and for headers.
// They have to agree with the two byte-order arguments before them, because the relocation swaps
// test the order while other fields go through the accessors.
constexpr mox_target ecoff_big_vec =
    MIPS_ECOFF_VEC("ecoff-bigmips", MOX_ENDIAN_BIG, MOX_ENDIAN_BIG, b, b);
constexpr mox_target ecoff_little_vec =
    MIPS_ECOFF_VEC("ecoff-littlemips", MOX_ENDIAN_LITTLE, MOX_ENDIAN_LITTLE, l, l);
// Section data is little-endian but headers are big-endian. Relocation records follow the headers,
// so they are packed in the big-endian layout, while the instructions they patch are read and
// written little-endian.
constexpr mox_target ecoff_biglittle_vec =
    MIPS_ECOFF_VEC("ecoff-biglittlemips", MOX_ENDIAN_LITTLE, MOX_ENDIAN_BIG, l, b);

#undef MIPS_ECOFF_VEC

static_assert(mox_target_complete(ecoff_big_vec));
static_assert(mox_target_complete(ecoff_little_vec));
static_assert(mox_target_complete(ecoff_biglittle_vec));
