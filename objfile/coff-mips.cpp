// MIPS ECOFF: the byte layouts of the headers and relocation records, the relocation types
// (howto table, generic-code lookup, reading and writing adjustments), the special
// functions of the generic relocation engine, and the three target vectors.
//
// The link-time relocator, the embedded-PIC relaxation and the embedded relocation table
// belong to the ECOFF link back end and answer "Invalid operation" here.
#include "objfile/coff-mips.h"

#include <cstdlib>
#include <cstring>

#include "objfile/archive.h"
#include "objfile/coffgen.h"
#include "objfile/ecoff-debug.h"
#include "objfile/ecofflink.h"

// ---------------------------------------------------------------------------------------
// Headers

void mips_ecoff_swap_filehdr_in(mox *abfd, const void *ext, ecoff_filehdr *in) {
  const uint8_t *p = static_cast<const uint8_t *>(ext);
  in->f_magic = mox_h_get_16(abfd, p + 0);
  in->f_nscns = mox_h_get_16(abfd, p + 2);
  in->f_timdat = mox_h_get_signed_32(abfd, p + 4);
  in->f_symptr = mox_h_get_32(abfd, p + 8);
  in->f_nsyms = mox_h_get_32(abfd, p + 12);
  in->f_opthdr = mox_h_get_16(abfd, p + 16);
  in->f_flags = mox_h_get_16(abfd, p + 18);
}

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

static const char *program_name_or(mox *abfd) {
  if (_mox_error_program_name) return _mox_error_program_name;
  return abfd->filename ? abfd->filename : "MOX";
}

unsigned mips_ecoff_swap_scnhdr_out(mox *abfd, const ecoff_scnhdr *in, void *ext) {
  uint8_t *p = static_cast<uint8_t *>(ext);
  unsigned ret = ECOFF_SCNHSZ;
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
constexpr unsigned RELOC_BITS3_TYPE_LITTLE = 0x78, RELOC_BITS3_TYPE_SH_LITTLE = 3;
constexpr unsigned RELOC_BITS3_TYPEHI_LITTLE = 0x04, RELOC_BITS3_TYPEHI_SH_LITTLE = 2;
constexpr unsigned RELOC_BITS3_EXTERN_LITTLE = 0x80;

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
  if (mips_reloc_has_offset(in->r_type, in->r_extern)) {
    // A signed 24-bit offset from ".text".
    in->r_offset = int32_t(in->r_symndx ^ 0x800000) - 0x800000;
    in->r_symndx = RELOC_SECTION_TEXT;
  }
}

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

bool mips_adjust_reloc_in(mox *abfd, const ecoff_internal_reloc *in, mox_reloc_entry *rptr) {
  if (in->r_type >= MIPS_R_COUNT) {
    mox_set_error(mox_error_bad_value);
    return false;
  }
  if (!in->r_extern && (in->r_type == MIPS_R_GPREL || in->r_type == MIPS_R_LITERAL))
    rptr->addend += ecoff_data(abfd)->gp;
  if (in->r_type == MIPS_R_IGNORE) rptr->sym_ptr_ptr = mox_abs_section.symbol_ptr_ptr;
  if (mips_reloc_has_offset(in->r_type, in->r_extern)) rptr->addend = mox_vma(in->r_offset);
  rptr->howto = &mips_howto_table[in->r_type];
  return true;
}

void mips_adjust_reloc_out(mox *, const mox_reloc_entry *rel, ecoff_internal_reloc *in) {
  if (mips_reloc_has_offset(in->r_type, in->r_extern)) in->r_offset = int32_t(rel->addend);
}

// ---------------------------------------------------------------------------------------
// The howto table

#define MIPS_HOWTO(type, shift, size, bits, pcrel, ovf, fn, name, src, dst)                  \
  {type, shift, size, bits, pcrel, 0, ovf, fn, name, true, src, dst, pcrel}
#define MIPS_EMPTY(type) {type, 0, 0, 0, false, 0, complain_overflow_dont, nullptr, nullptr, \
                          false, 0, 0, false}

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

constexpr bool howto_rows_in_order() {
  for (unsigned i = 0; i < MIPS_R_COUNT; i++)
    if (mips_howto_table[i].type != i) return false;
  return true;
}
static_assert(howto_rows_in_order());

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
mips_hi_pending *mips_relhi_list;

// The buffer and section the pending lists point into.
static const void *pending_data;
static const mox_section *pending_section;

static void free_list(mips_hi_pending **list) {
  for (mips_hi_pending *l = *list, *next; l; l = next) {
    next = l->next;
    std::free(l);
  }
  *list = nullptr;
}

void mips_clear_pending_hi() {
  free_list(&mips_refhi_list);
  free_list(&mips_relhi_list);
  pending_data = nullptr;
  pending_section = nullptr;
}

// High halves never reach into another section's buffer: a new buffer drops them.
static void claim_pending(const void *data, const mox_section *section) {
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
  if (output_mox && (symbol->flags & BSF_SECTION_SYM) == 0 && reloc->addend == 0) {
    reloc->address += input_section->output_offset;
    return true;
  }
  return false;
}

static mox_vma output_base(const mox_section *sec) {
  if (!sec) return 0;
  mox_vma base = sec->output_offset;
  if (sec->output_section) base += sec->output_section->vma;
  return base;
}

static mox_vma symbol_relocation(const mox_symbol *symbol) {
  mox_vma relocation = mox_is_com_section(symbol->section) ? 0 : symbol->value;
  return relocation + output_base(symbol->section);
}

// A 4-byte field at the entry's address must lie inside the section.
static bool field_in_range(const mox_reloc_entry *reloc, const mox_section *input_section) {
  mox_size_type size = mox_section_size(input_section);
  return reloc->address <= size && size - reloc->address >= 4;
}

// The value a high half gets from `hi` (its instruction), `lo` (16 bits) and `value`.
static uint32_t high_half_insn(uint32_t hi, uint32_t lo, mox_vma value, mox_vma pc) {
  mox_vma val = ((hi & 0xffff) << 16) + lo + value - pc;
  if (lo & 0x8000) val -= 0x10000;
  if (val & 0x8000) val += 0x10000;
  return (hi & ~0xffffu) | ((val >> 16) & 0xffff);
}

// Queues a high half and gives it the value it has when its low half is 0, so that one
// whose low half never comes is still relocated.
static bool push_hi(mips_hi_pending **list, mox *abfd, uint8_t *addr, mox_vma value,
                    mox_vma pc) {
  mips_hi_pending *n = static_cast<mips_hi_pending *>(std::malloc(sizeof *n));
  if (!n) return false;
  n->addr = addr;
  n->addend = value;
  n->original = mox_get_32(abfd, addr);
  n->next = *list;
  *list = n;
  mox_put_32(abfd, high_half_insn(n->original, 0, value, pc), addr);
  return true;
}

// Applies and frees every pending high half of `list` against this low half.
static void apply_pending(mips_hi_pending **list, mox *abfd, uint32_t lo, mox_vma pc) {
  for (mips_hi_pending *l = *list; l; l = l->next)
    mox_put_32(abfd, high_half_insn(l->original, lo, l->addend, pc), l->addr);
  free_list(list);
}

mox_reloc_status mips_generic_reloc(mox *, mox_reloc_entry *reloc, mox_symbol *symbol, void *,
                                    mox_section *input_section, mox *output_mox, char **) {
  if (leave_for_output(reloc, symbol, input_section, output_mox)) return mox_reloc_ok;
  return mox_reloc_continue;
}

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
  if (output_mox) reloc->address += input_section->output_offset;
  return ret;
}

mox_reloc_status mips_reflo_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **error_message) {
  claim_pending(data, input_section);
  if (mips_refhi_list) {
    if (!field_in_range(reloc, input_section)) {
      mips_clear_pending_hi();
      return mox_reloc_outofrange;
    }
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
  if (*gp != 0 || (relocatable && (symbol->flags & BSF_SECTION_SYM) == 0))
    return mox_reloc_ok;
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

mox_reloc_status mips_gprel_reloc(mox *abfd, mox_reloc_entry *reloc, mox_symbol *symbol,
                                  void *data, mox_section *input_section, mox *output_mox,
                                  char **error_message) {
  if (leave_for_output(reloc, symbol, input_section, output_mox)) return mox_reloc_ok;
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
  val = mox_vma((int32_t(val ^ 0x8000)) - 0x8000);
  if (!relocatable || (symbol->flags & BSF_SECTION_SYM) != 0) val += relocation - gp;
  insn = (insn & ~0xffffu) | (val & 0xffff);
  mox_put_32(abfd, insn, where);
  if (relocatable) reloc->address += input_section->output_offset;
  int32_t sval = int32_t(val);
  if (sval >= 0x8000 || sval < -0x8000) return mox_reloc_overflow;
  return mox_reloc_ok;
}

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
  return mips_generic_reloc(abfd, reloc, symbol, data, input_section, output_mox,
                            error_message);
}

mox_reloc_status mips_switch_reloc(mox *, mox_reloc_entry *, mox_symbol *, void *, mox_section *,
                                   mox *, char **) {
  return mox_reloc_ok;
}

// ---------------------------------------------------------------------------------------
// Link back-end hooks, provided by the ECOFF link back end.

bool mips_relocate_section(mox *, mox_link_info *, mox *, mox_section *, uint8_t *, uint8_t *) {
  mox_set_error(mox_error_invalid_operation);
  return false;
}

bool mips_relax_section(mox *, mox_section *, mox_link_info *, bool *again) {
  *again = false;
  mox_set_error(mox_error_invalid_operation);
  return false;
}

bool mox_mips_ecoff_create_embedded_relocs(mox *, mox_link_info *, mox_section *, mox_section *,
                                           char **errmsg) {
  if (errmsg) *errmsg = const_cast<char *>("embedded relocations are not supported");
  mox_set_error(mox_error_invalid_operation);
  return false;
}

// ---------------------------------------------------------------------------------------
// The back-end table and the vectors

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

constexpr mox_target ecoff_big_vec =
    MIPS_ECOFF_VEC("ecoff-bigmips", MOX_ENDIAN_BIG, MOX_ENDIAN_BIG, b, b);
constexpr mox_target ecoff_little_vec =
    MIPS_ECOFF_VEC("ecoff-littlemips", MOX_ENDIAN_LITTLE, MOX_ENDIAN_LITTLE, l, l);
constexpr mox_target ecoff_biglittle_vec =
    MIPS_ECOFF_VEC("ecoff-biglittlemips", MOX_ENDIAN_LITTLE, MOX_ENDIAN_BIG, l, b);

#undef MIPS_ECOFF_VEC

static_assert(mox_target_complete(ecoff_big_vec));
static_assert(mox_target_complete(ecoff_little_vec));
static_assert(mox_target_complete(ecoff_biglittle_vec));
