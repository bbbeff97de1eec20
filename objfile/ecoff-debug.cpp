// ECOFF symbolic debugging tables: the swap routines of every entry kind in both header
// byte orders, reading a handle's tables in one block, and the canonical symbols (with their
// print forms and type texts) built from the external and local symbols.
//
// Everything read from a file is checked before use: the tables must lie inside the file,
// every file descriptor's ranges inside the tables, and every string and auxiliary index
// inside its table. A handle whose tables fail those checks has no symbols ("File in wrong
// format"); the printers, which cannot fail, print what is readable.
#include "objfile/ecoff-debug.h"

#include "objfile/libmox-internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "objfile/ecoff.h"

namespace {

// Bit-field layouts of the local symbol's third word.
constexpr unsigned SYM_BITS1_ST_BIG = 0xfc, SYM_BITS1_ST_SH_BIG = 2;
// The five-bit storage class straddles two bytes in this order. The low two bits of the first byte
// are its high part and move left by 3 when read; the top three bits of the second byte are its
// low part. The LEFT in a shift's name gives the direction used for reading; the writing routine
// shifts the other way.
constexpr unsigned SYM_BITS1_SC_BIG = 0x03, SYM_BITS1_SC_SH_LEFT_BIG = 3;
constexpr unsigned SYM_BITS2_SC_BIG = 0xe0, SYM_BITS2_SC_SH_BIG = 5;
constexpr unsigned SYM_BITS2_RESERVED_BIG = 0x10;
// The low nibble of the second byte holds bits 16 to 19 of the 20-bit index; the two bytes after
// it hold the rest.
constexpr unsigned SYM_BITS2_INDEX_BIG = 0x0f, SYM_BITS2_INDEX_SH_LEFT_BIG = 16;
// In a little-endian header the fields fill each byte from its low bit upwards, so these masks are
// not the big-endian ones with their bytes swapped. Each order needs its own set.
constexpr unsigned SYM_BITS1_ST_LITTLE = 0x3f;
// Here the first byte carries the low two bits of the class and the second byte its high three,
// the reverse of the big-endian split.
constexpr unsigned SYM_BITS1_SC_LITTLE = 0xc0, SYM_BITS1_SC_SH_LITTLE = 6;
constexpr unsigned SYM_BITS2_SC_LITTLE = 0x07, SYM_BITS2_SC_SH_LEFT_LITTLE = 2;
constexpr unsigned SYM_BITS2_RESERVED_LITTLE = 0x08;
// The index starts with its low nibble in the top half of the second byte. The next two bytes then
// go in at bits 4 and 12.
constexpr unsigned SYM_BITS2_INDEX_LITTLE = 0xf0, SYM_BITS2_INDEX_SH_LITTLE = 4;

// External-symbol flags.
constexpr unsigned EXT_BITS1_JMPTBL_BIG = 0x80, EXT_BITS1_COBOL_MAIN_BIG = 0x40,
                   EXT_BITS1_WEAKEXT_BIG = 0x20;
// The same three flags, counted from the low end of the byte instead of the high end.
constexpr unsigned EXT_BITS1_JMPTBL_LITTLE = 0x01, EXT_BITS1_COBOL_MAIN_LITTLE = 0x02,
                   EXT_BITS1_WEAKEXT_LITTLE = 0x04;

// File-descriptor bit fields.
constexpr unsigned FDR_BITS1_LANG_BIG = 0xf8, FDR_BITS1_LANG_SH_BIG = 3;
// The last of these flags tells the byte order of one source file's auxiliary entries, which may
// differ from the order of the headers.
constexpr unsigned FDR_BITS1_FMERGE_BIG = 0x04, FDR_BITS1_FREADIN_BIG = 0x02,
                   FDR_BITS1_FBIGENDIAN_BIG = 0x01;
constexpr unsigned FDR_BITS2_GLEVEL_BIG = 0xc0, FDR_BITS2_GLEVEL_SH_BIG = 6;
constexpr unsigned FDR_BITS1_LANG_LITTLE = 0x1f;
constexpr unsigned FDR_BITS1_FMERGE_LITTLE = 0x20, FDR_BITS1_FREADIN_LITTLE = 0x40,
                   FDR_BITS1_FBIGENDIAN_LITTLE = 0x80;
constexpr unsigned FDR_BITS2_GLEVEL_LITTLE = 0x03;

// Type-word bit fields.
constexpr unsigned TIR_BITS1_FBITFIELD_BIG = 0x80, TIR_BITS1_CONTINUED_BIG = 0x40,
                   TIR_BITS1_BT_BIG = 0x3f;
// The basic type sits above the two flags here, so it has to be shifted down by 2; in the
// big-endian layout it is already at the bottom of the byte.
constexpr unsigned TIR_BITS1_FBITFIELD_LITTLE = 0x01, TIR_BITS1_CONTINUED_LITTLE = 0x02,
                   TIR_BITS1_BT_LITTLE = 0xfc, TIR_BITS1_BT_SH_LITTLE = 2;

// These three wrappers follow the handle's header byte order. Auxiliary entries must not be read
// through them, because those follow the order of their own file descriptor.
inline uint32_t get32(mox *abfd, const uint8_t *p) { return mox_h_get_32(abfd, p); }
inline int32_t gets32(mox *abfd, const uint8_t *p) { return mox_h_get_signed_32(abfd, p); }
inline void put32(mox *abfd, uint32_t v, uint8_t *p) { mox_h_put_32(abfd, v, p); }

// The swap routines take void pointers so that they fit the table of function pointers below;
// these casts give them byte addressing.
inline const uint8_t *in(const void *p) { return static_cast<const uint8_t *>(p); }
inline uint8_t *out(void *p) { return static_cast<uint8_t *>(p); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Swap routines

void ecoff_swap_hdr_in(mox *abfd, const void *ext_p, ecoff_symbolic_header *intern) {
  const uint8_t *ext = in(ext_p);
  // The magic is kept as a signed 16-bit number, which is why the comparisons further down cast
  // ecoff_sym_magic to int16_t first.
  intern->magic = static_cast<int16_t>(mox_h_get_signed_16(abfd, ext + 0));
  intern->vstamp = static_cast<int16_t>(mox_h_get_signed_16(abfd, ext + 2));
  // The order of this list is the file layout: entry i is the 32-bit word at offset 4 + 4 * i.
  // With 23 entries the last word starts at offset 92 and the header ends at 96. Reordering the
  // list changes what is read, and ecoff_swap_hdr_out must keep the same order.
  uint32_t *fields[] = {
      &intern->iline_max,        &intern->cb_line,  &intern->cb_line_offset, &intern->idn_max,
      &intern->cb_dn_offset,     &intern->ipd_max,  &intern->cb_pd_offset,   &intern->isym_max,
      &intern->cb_sym_offset,    &intern->iopt_max, &intern->cb_opt_offset,  &intern->iaux_max,
      &intern->cb_aux_offset,    &intern->iss_max,  &intern->cb_ss_offset,   &intern->iss_ext_max,
      &intern->cb_ss_ext_offset, &intern->ifd_max,  &intern->cb_fd_offset,   &intern->crfd,
      &intern->cb_rfd_offset,    &intern->iext_max, &intern->cb_ext_offset,
  };
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++)
    *fields[i] = get32(abfd, ext + 4 + 4 * i);
}

void ecoff_swap_hdr_out(mox *abfd, const ecoff_symbolic_header *intern, void *ext_p) {
  uint8_t *ext = out(ext_p);
  mox_h_put_16(abfd, static_cast<uint16_t>(intern->magic), ext + 0);
  mox_h_put_16(abfd, static_cast<uint16_t>(intern->vstamp), ext + 2);
  // Must list the fields in the same order as ecoff_swap_hdr_in, or a header that is written and
  // read back would have its counts and offsets exchanged.
  const uint32_t fields[] = {
      intern->iline_max,        intern->cb_line,  intern->cb_line_offset, intern->idn_max,
      intern->cb_dn_offset,     intern->ipd_max,  intern->cb_pd_offset,   intern->isym_max,
      intern->cb_sym_offset,    intern->iopt_max, intern->cb_opt_offset,  intern->iaux_max,
      intern->cb_aux_offset,    intern->iss_max,  intern->cb_ss_offset,   intern->iss_ext_max,
      intern->cb_ss_ext_offset, intern->ifd_max,  intern->cb_fd_offset,   intern->crfd,
      intern->cb_rfd_offset,    intern->iext_max, intern->cb_ext_offset,
  };
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++)
    put32(abfd, fields[i], ext + 4 + 4 * i);
}

void ecoff_swap_fdr_in(mox *abfd, const void *ext_p, ecoff_file_desc *intern) {
  // Clearing the whole descriptor first gives a defined value to whatever the record does not
  // supply. The record is 72 bytes long, with its bit fields in bytes 60 and 61.
  const uint8_t *ext = in(ext_p);
  *intern = ecoff_file_desc{};
  intern->adr = get32(abfd, ext + 0);
  // Read as signed because -1 stands for a file without a name; ecoff_fdr_in_tables accepts that
  // value and otherwise wants an offset inside the file's strings.
  intern->rss = gets32(abfd, ext + 4);
  intern->iss_base = get32(abfd, ext + 8);
  intern->cb_ss = get32(abfd, ext + 12);
  intern->isym_base = get32(abfd, ext + 16);
  intern->csym = get32(abfd, ext + 20);
  intern->iline_base = get32(abfd, ext + 24);
  intern->cline = get32(abfd, ext + 28);
  intern->iopt_base = get32(abfd, ext + 32);
  intern->copt = get32(abfd, ext + 36);
  // The procedure range is stored in two 16-bit halves, unlike the other ranges, which take a
  // 32-bit word each.
  intern->ipd_first = static_cast<uint16_t>(mox_h_get_16(abfd, ext + 40));
  intern->cpd = static_cast<uint16_t>(mox_h_get_16(abfd, ext + 42));
  intern->iaux_base = get32(abfd, ext + 44);
  intern->caux = get32(abfd, ext + 48);
  intern->rfd_base = get32(abfd, ext + 52);
  intern->crfd = get32(abfd, ext + 56);
  // Bit fields are taken from single bytes, since their placement depends on the header order in a
  // way that a word swap cannot undo. For example, lang 1 with freadin and fbigendian set is 0x0b
  // in a big-endian header and 0xc1 in a little-endian one.
  unsigned b1 = ext[60], b2 = ext[61];
  if (mox_header_big_endian(abfd)) {
    intern->lang = (b1 & FDR_BITS1_LANG_BIG) >> FDR_BITS1_LANG_SH_BIG;
    intern->fmerge = (b1 & FDR_BITS1_FMERGE_BIG) != 0;
    intern->freadin = (b1 & FDR_BITS1_FREADIN_BIG) != 0;
    // Kept for later: the type printers pass this flag, not the header order, to the routines that
    // decode auxiliary entries.
    intern->fbigendian = (b1 & FDR_BITS1_FBIGENDIAN_BIG) != 0;
    intern->glevel = (b2 & FDR_BITS2_GLEVEL_BIG) >> FDR_BITS2_GLEVEL_SH_BIG;
  } else {
    intern->lang = b1 & FDR_BITS1_LANG_LITTLE;
    intern->fmerge = (b1 & FDR_BITS1_FMERGE_LITTLE) != 0;
    intern->freadin = (b1 & FDR_BITS1_FREADIN_LITTLE) != 0;
    intern->fbigendian = (b1 & FDR_BITS1_FBIGENDIAN_LITTLE) != 0;
    intern->glevel = b2 & FDR_BITS2_GLEVEL_LITTLE;
  }
  intern->cb_line_offset = get32(abfd, ext + 64);
  intern->cb_line = get32(abfd, ext + 68);
}

void ecoff_swap_fdr_out(mox *abfd, const ecoff_file_desc *intern, void *ext_p) {
  // The inverse of ecoff_swap_fdr_in. The bit fields are combined without masking, so lang must
  // fit in five bits and glevel in two; a larger lang would run into the flag bits of a
  // little-endian record.
  uint8_t *ext = out(ext_p);
  put32(abfd, intern->adr, ext + 0);
  put32(abfd, static_cast<uint32_t>(intern->rss), ext + 4);
  put32(abfd, intern->iss_base, ext + 8);
  put32(abfd, intern->cb_ss, ext + 12);
  put32(abfd, intern->isym_base, ext + 16);
  put32(abfd, intern->csym, ext + 20);
  put32(abfd, intern->iline_base, ext + 24);
  put32(abfd, intern->cline, ext + 28);
  put32(abfd, intern->iopt_base, ext + 32);
  put32(abfd, intern->copt, ext + 36);
  mox_h_put_16(abfd, intern->ipd_first, ext + 40);
  mox_h_put_16(abfd, intern->cpd, ext + 42);
  put32(abfd, intern->iaux_base, ext + 44);
  put32(abfd, intern->caux, ext + 48);
  put32(abfd, intern->rfd_base, ext + 52);
  put32(abfd, intern->crfd, ext + 56);
  unsigned b1, b2;
  if (mox_header_big_endian(abfd)) {
    b1 = (intern->lang << FDR_BITS1_LANG_SH_BIG) | (intern->fmerge ? FDR_BITS1_FMERGE_BIG : 0) |
         (intern->freadin ? FDR_BITS1_FREADIN_BIG : 0) |
         (intern->fbigendian ? FDR_BITS1_FBIGENDIAN_BIG : 0);
    b2 = intern->glevel << FDR_BITS2_GLEVEL_SH_BIG;
  } else {
    b1 = intern->lang | (intern->fmerge ? FDR_BITS1_FMERGE_LITTLE : 0) |
         (intern->freadin ? FDR_BITS1_FREADIN_LITTLE : 0) |
         (intern->fbigendian ? FDR_BITS1_FBIGENDIAN_LITTLE : 0);
    b2 = intern->glevel;
  }
  ext[60] = static_cast<uint8_t>(b1);
  ext[61] = static_cast<uint8_t>(b2);
  // The bytes without a field in ecoff_file_desc are written as zero, so the output does not
  // depend on what the caller's buffer held.
  ext[62] = 0;
  ext[63] = 0;
  put32(abfd, intern->cb_line_offset, ext + 64);
  put32(abfd, intern->cb_line, ext + 68);
}

void ecoff_swap_pdr_in(mox *abfd, const void *ext_p, ecoff_proc_desc *intern) {
  // The record is 52 bytes: 32-bit words except for the two 16-bit register numbers at offsets 36
  // and 38. Indexes, offsets and line numbers are read as signed, so a stored 0xffffffff comes
  // back as -1, while the address and the register masks stay unsigned.
  const uint8_t *ext = in(ext_p);
  *intern = ecoff_proc_desc{};
  intern->adr = get32(abfd, ext + 0);
  intern->isym = gets32(abfd, ext + 4);
  intern->iline = gets32(abfd, ext + 8);
  intern->regmask = get32(abfd, ext + 12);
  intern->regoffset = gets32(abfd, ext + 16);
  intern->iopt = gets32(abfd, ext + 20);
  intern->fregmask = get32(abfd, ext + 24);
  intern->fregoffset = gets32(abfd, ext + 28);
  intern->frameoffset = gets32(abfd, ext + 32);
  intern->framereg = static_cast<uint16_t>(mox_h_get_16(abfd, ext + 36));
  intern->pcreg = static_cast<uint16_t>(mox_h_get_16(abfd, ext + 38));
  intern->ln_low = gets32(abfd, ext + 40);
  intern->ln_high = gets32(abfd, ext + 44);
  intern->cb_line_offset = get32(abfd, ext + 48);
}

void ecoff_swap_pdr_out(mox *abfd, const ecoff_proc_desc *intern, void *ext_p) {
  // Signed fields pass through uint32_t, which keeps their bit pattern: -1 is written as
  // 0xffffffff and ecoff_swap_pdr_in returns it as -1.
  uint8_t *ext = out(ext_p);
  put32(abfd, intern->adr, ext + 0);
  put32(abfd, static_cast<uint32_t>(intern->isym), ext + 4);
  put32(abfd, static_cast<uint32_t>(intern->iline), ext + 8);
  put32(abfd, intern->regmask, ext + 12);
  put32(abfd, static_cast<uint32_t>(intern->regoffset), ext + 16);
  put32(abfd, static_cast<uint32_t>(intern->iopt), ext + 20);
  put32(abfd, intern->fregmask, ext + 24);
  put32(abfd, static_cast<uint32_t>(intern->fregoffset), ext + 28);
  put32(abfd, static_cast<uint32_t>(intern->frameoffset), ext + 32);
  mox_h_put_16(abfd, intern->framereg, ext + 36);
  mox_h_put_16(abfd, intern->pcreg, ext + 38);
  put32(abfd, static_cast<uint32_t>(intern->ln_low), ext + 40);
  put32(abfd, static_cast<uint32_t>(intern->ln_high), ext + 44);
  put32(abfd, intern->cb_line_offset, ext + 48);
}

namespace {

// A symbol record in the header byte order given: the archive index reads many of them
// with the order looked up once.
inline void sym_in_order(const uint8_t *ext, bool big, ecoff_local_sym *intern) {
  // Builds a word byte by byte, so the record needs no alignment. The bytes are widened to
  // uint32_t before the shift because shifting a promoted int by 24 could reach its sign bit.
  auto word = [big](const uint8_t *p) {
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  // The name offset is signed: -1 means no name and is turned into an empty string by
  // ecoff_checked_name.
  intern->iss = static_cast<int32_t>(word(ext + 0));
  intern->value = word(ext + 4);
  // The last four bytes pack type, class, reserved bit and index. With st 6, sc 1 and index
  // 0x12345, a big-endian record holds 18 21 23 45 and a little-endian one 46 50 34 12 (hex).
  // local_storage_class repeats the class part of this decoding, so the two must change together.
  unsigned b0 = ext[8], b1 = ext[9], b2 = ext[10], b3 = ext[11];
  if (big) {
    intern->st = (b0 & SYM_BITS1_ST_BIG) >> SYM_BITS1_ST_SH_BIG;
    intern->sc = ((b0 & SYM_BITS1_SC_BIG) << SYM_BITS1_SC_SH_LEFT_BIG) |
                 ((b1 & SYM_BITS2_SC_BIG) >> SYM_BITS2_SC_SH_BIG);
    intern->reserved = (b1 & SYM_BITS2_RESERVED_BIG) != 0;
    intern->index = ((b1 & SYM_BITS2_INDEX_BIG) << SYM_BITS2_INDEX_SH_LEFT_BIG) | (b2 << 8) | b3;
  } else {
    intern->st = b0 & SYM_BITS1_ST_LITTLE;
    intern->sc = ((b0 & SYM_BITS1_SC_LITTLE) >> SYM_BITS1_SC_SH_LITTLE) |
                 ((b1 & SYM_BITS2_SC_LITTLE) << SYM_BITS2_SC_SH_LEFT_LITTLE);
    intern->reserved = (b1 & SYM_BITS2_RESERVED_LITTLE) != 0;
    // With the bytes 46 50 34 12 from above, the nibble 5, then 0x34 << 4 and 0x12 << 12 add up to
    // 0x12345.
    intern->index =
        ((b1 & SYM_BITS2_INDEX_LITTLE) >> SYM_BITS2_INDEX_SH_LITTLE) | (b2 << 4) | (b3 << 12);
  }
}

}  // namespace

void ecoff_swap_sym_in(mox *abfd, const void *ext_p, ecoff_local_sym *intern) {
  // Looks up the byte order on each call; a loop over many records can fetch it once and call
  // sym_in_order directly.
  sym_in_order(in(ext_p), mox_header_big_endian(abfd), intern);
}

void ecoff_swap_sym_out(mox *abfd, const ecoff_local_sym *intern, void *ext_p) {
  uint8_t *ext = out(ext_p);
  put32(abfd, static_cast<uint32_t>(intern->iss), ext + 0);
  put32(abfd, intern->value, ext + 4);
  // The values are expected to fit their fields: six bits for st, five for sc and 20 for index.
  // The class and index parts are masked or cut by the cast to a byte, but a wider st would spill
  // into the class bits of a little-endian record.
  unsigned st = intern->st, sc = intern->sc, index = intern->index;
  if (mox_header_big_endian(abfd)) {
    ext[8] = static_cast<uint8_t>((st << SYM_BITS1_ST_SH_BIG) | (sc >> SYM_BITS1_SC_SH_LEFT_BIG));
    ext[9] = static_cast<uint8_t>(((sc << SYM_BITS2_SC_SH_BIG) & SYM_BITS2_SC_BIG) |
                                  (intern->reserved ? SYM_BITS2_RESERVED_BIG : 0) |
                                  ((index >> SYM_BITS2_INDEX_SH_LEFT_BIG) & SYM_BITS2_INDEX_BIG));
    ext[10] = static_cast<uint8_t>(index >> 8);
    ext[11] = static_cast<uint8_t>(index);
  } else {
    ext[8] = static_cast<uint8_t>(st | ((sc << SYM_BITS1_SC_SH_LITTLE) & SYM_BITS1_SC_LITTLE));
    ext[9] = static_cast<uint8_t>(((sc >> SYM_BITS2_SC_SH_LEFT_LITTLE) & SYM_BITS2_SC_LITTLE) |
                                  (intern->reserved ? SYM_BITS2_RESERVED_LITTLE : 0) |
                                  ((index << SYM_BITS2_INDEX_SH_LITTLE) & SYM_BITS2_INDEX_LITTLE));
    ext[10] = static_cast<uint8_t>(index >> 4);
    ext[11] = static_cast<uint8_t>(index >> 12);
  }
}

void ecoff_swap_ext_in(mox *abfd, const void *ext_p, ecoff_ext_sym *intern) {
  // The record is 16 bytes: flags, a reserved byte, a signed 16-bit file index and then an
  // ordinary symbol record at offset 4. ecoff_armap_symbol_names reads the flags, the index and
  // the embedded record at these same offsets without calling this routine.
  const uint8_t *ext = in(ext_p);
  *intern = ecoff_ext_sym{};
  unsigned b0 = ext[0];
  if (mox_header_big_endian(abfd)) {
    intern->jmptbl = (b0 & EXT_BITS1_JMPTBL_BIG) != 0;
    intern->cobol_main = (b0 & EXT_BITS1_COBOL_MAIN_BIG) != 0;
    intern->weakext = (b0 & EXT_BITS1_WEAKEXT_BIG) != 0;
  } else {
    intern->jmptbl = (b0 & EXT_BITS1_JMPTBL_LITTLE) != 0;
    intern->cobol_main = (b0 & EXT_BITS1_COBOL_MAIN_LITTLE) != 0;
    intern->weakext = (b0 & EXT_BITS1_WEAKEXT_LITTLE) != 0;
  }
  intern->reserved = ext[1];
  // Sign extension matters here: a negative index says that the symbol belongs to no file, and the
  // symbol-table build then leaves its file pointer null.
  intern->ifd = mox_h_get_signed_16(abfd, ext + 2);
  ecoff_swap_sym_in(abfd, ext + 4, &intern->asym);
}

void ecoff_swap_ext_out(mox *abfd, const ecoff_ext_sym *intern, void *ext_p) {
  uint8_t *ext = out(ext_p);
  unsigned b0;
  if (mox_header_big_endian(abfd))
    b0 = (intern->jmptbl ? EXT_BITS1_JMPTBL_BIG : 0) |
         (intern->cobol_main ? EXT_BITS1_COBOL_MAIN_BIG : 0) |
         (intern->weakext ? EXT_BITS1_WEAKEXT_BIG : 0);
  else
    b0 = (intern->jmptbl ? EXT_BITS1_JMPTBL_LITTLE : 0) |
         (intern->cobol_main ? EXT_BITS1_COBOL_MAIN_LITTLE : 0) |
         (intern->weakext ? EXT_BITS1_WEAKEXT_LITTLE : 0);
  ext[0] = static_cast<uint8_t>(b0);
  // The reserved byte is written as zero whatever intern->reserved holds.
  ext[1] = 0;
  // The mask reduces the index to its stored 16 bits, so -1 becomes 0xffff and is read back as -1.
  mox_h_put_16(abfd, static_cast<uint32_t>(intern->ifd) & 0xffff, ext + 2);
  ecoff_swap_sym_out(abfd, &intern->asym, ext + 4);
}

void ecoff_swap_rfd_in(mox *abfd, const void *ext_p, ecoff_file_ref *intern) {
  *intern = gets32(abfd, in(ext_p));
}

void ecoff_swap_rfd_out(mox *abfd, const ecoff_file_ref *intern, void *ext_p) {
  put32(abfd, static_cast<uint32_t>(*intern), out(ext_p));
}

void ecoff_swap_dnr_in(mox *abfd, const void *ext_p, ecoff_dense_num *intern) {
  // Two plain words, a file index and a symbol index; unlike the packed relative index used
  // elsewhere, neither is limited to fewer than 32 bits.
  const uint8_t *ext = in(ext_p);
  intern->rfd = get32(abfd, ext + 0);
  intern->index = get32(abfd, ext + 4);
}

void ecoff_swap_dnr_out(mox *abfd, const ecoff_dense_num *intern, void *ext_p) {
  uint8_t *ext = out(ext_p);
  put32(abfd, intern->rfd, ext + 0);
  put32(abfd, intern->index, ext + 4);
}

void ecoff_swap_opt_in(mox *abfd, const void *ext_p, ecoff_opt_entry *intern) {
  const uint8_t *ext = in(ext_p);
  bool big = mox_header_big_endian(abfd);
  *intern = ecoff_opt_entry{};
  // The first byte is the entry kind and the next three form a 24-bit value, whose bytes are
  // assembled by hand because there is no whole word to swap. The bytes 01 02 03 give 0x010203 in
  // a big-endian header and 0x030201 in a little-endian one.
  intern->ot = ext[0];
  if (big)
    intern->value = (uint32_t{ext[1]} << 16) | (uint32_t{ext[2]} << 8) | ext[3];
  else
    intern->value = ext[1] | (uint32_t{ext[2]} << 8) | (uint32_t{ext[3]} << 16);
  // The embedded relative index follows the header order here. In auxiliary entries the same
  // format follows the file's own order, which is why the routine takes the order as an argument
  // instead of a handle.
  _mox_ecoff_swap_rndx_in(big, ext + 4, &intern->rndx);
  intern->offset = get32(abfd, ext + 8);
}

void ecoff_swap_opt_out(mox *abfd, const ecoff_opt_entry *intern, void *ext_p) {
  uint8_t *ext = out(ext_p);
  bool big = mox_header_big_endian(abfd);
  // Three bytes are available, so bits 24 and up of the value are not written.
  uint32_t v = intern->value;
  ext[0] = static_cast<uint8_t>(intern->ot);
  if (big) {
    ext[1] = static_cast<uint8_t>(v >> 16);
    ext[2] = static_cast<uint8_t>(v >> 8);
    ext[3] = static_cast<uint8_t>(v);
  } else {
    ext[1] = static_cast<uint8_t>(v);
    ext[2] = static_cast<uint8_t>(v >> 8);
    ext[3] = static_cast<uint8_t>(v >> 16);
  }
  _mox_ecoff_swap_rndx_out(big, &intern->rndx, ext + 4);
  put32(abfd, intern->offset, ext + 8);
}

void _mox_ecoff_swap_tir_in(int bigend, const void *ext_p, ecoff_type_word *intern) {
  // The order comes from the caller because a type word lies among the auxiliary entries, which
  // follow the fbigendian flag of their file.
  const uint8_t *ext = in(ext_p);
  // The six qualifiers are nibbles, and tq4 and tq5 come before tq0 in the record. A word with bt
  // 6, tq0 1 and tq1 3 is 06 00 13 00 in big-endian form and 18 00 31 00 in little-endian form.
  unsigned b0 = ext[0], b1 = ext[1], b2 = ext[2], b3 = ext[3];
  *intern = ecoff_type_word{};
  if (bigend) {
    intern->fbitfield = (b0 & TIR_BITS1_FBITFIELD_BIG) != 0;
    intern->continued = (b0 & TIR_BITS1_CONTINUED_BIG) != 0;
    intern->bt = b0 & TIR_BITS1_BT_BIG;
    intern->tq4 = b1 >> 4;
    intern->tq5 = b1 & 0xf;
    intern->tq0 = b2 >> 4;
    intern->tq1 = b2 & 0xf;
    intern->tq2 = b3 >> 4;
    intern->tq3 = b3 & 0xf;
  } else {
    intern->fbitfield = (b0 & TIR_BITS1_FBITFIELD_LITTLE) != 0;
    intern->continued = (b0 & TIR_BITS1_CONTINUED_LITTLE) != 0;
    intern->bt = (b0 & TIR_BITS1_BT_LITTLE) >> TIR_BITS1_BT_SH_LITTLE;
    intern->tq4 = b1 & 0xf;
    intern->tq5 = b1 >> 4;
    intern->tq0 = b2 & 0xf;
    intern->tq1 = b2 >> 4;
    intern->tq2 = b3 & 0xf;
    intern->tq3 = b3 >> 4;
  }
}

void _mox_ecoff_swap_tir_out(int bigend, const ecoff_type_word *intern, void *ext_p) {
  // The basic type is masked to its six bits, but the qualifiers are not masked, so each must be
  // in the range 0 to 15 to stay out of its neighbour's nibble.
  uint8_t *ext = out(ext_p);
  if (bigend) {
    ext[0] = static_cast<uint8_t>((intern->fbitfield ? TIR_BITS1_FBITFIELD_BIG : 0) |
                                  (intern->continued ? TIR_BITS1_CONTINUED_BIG : 0) |
                                  (intern->bt & TIR_BITS1_BT_BIG));
    ext[1] = static_cast<uint8_t>((intern->tq4 << 4) | intern->tq5);
    ext[2] = static_cast<uint8_t>((intern->tq0 << 4) | intern->tq1);
    ext[3] = static_cast<uint8_t>((intern->tq2 << 4) | intern->tq3);
  } else {
    ext[0] = static_cast<uint8_t>((intern->fbitfield ? TIR_BITS1_FBITFIELD_LITTLE : 0) |
                                  (intern->continued ? TIR_BITS1_CONTINUED_LITTLE : 0) |
                                  ((intern->bt << TIR_BITS1_BT_SH_LITTLE) & TIR_BITS1_BT_LITTLE));
    ext[1] = static_cast<uint8_t>(intern->tq4 | (intern->tq5 << 4));
    ext[2] = static_cast<uint8_t>(intern->tq0 | (intern->tq1 << 4));
    ext[3] = static_cast<uint8_t>(intern->tq2 | (intern->tq3 << 4));
  }
}

void _mox_ecoff_swap_rndx_in(int bigend, const void *ext_p, ecoff_rel_index *intern) {
  const uint8_t *ext = in(ext_p);
  // A 12-bit file number and a 20-bit symbol index share one word, with the second byte split
  // between them. File 0x123 with index 0x45678 is 12 34 56 78 in big-endian form and 23 81 67 45
  // in little-endian form.
  unsigned b0 = ext[0], b1 = ext[1], b2 = ext[2], b3 = ext[3];
  if (bigend) {
    intern->rfd = (b0 << 4) | (b1 >> 4);
    intern->index = ((b1 & 0xf) << 16) | (b2 << 8) | b3;
  } else {
    intern->rfd = b0 | ((b1 & 0xf) << 8);
    intern->index = (b1 >> 4) | (b2 << 4) | (b3 << 12);
  }
}

void _mox_ecoff_swap_rndx_out(int bigend, const ecoff_rel_index *intern, void *ext_p) {
  uint8_t *ext = out(ext_p);
  // Masks and byte casts keep the low 12 bits of the file number and the low 20 of the index, so
  // an oversized value loses its high bits without disturbing the other field.
  unsigned rfd = intern->rfd, index = intern->index;
  if (bigend) {
    ext[0] = static_cast<uint8_t>(rfd >> 4);
    ext[1] = static_cast<uint8_t>(((rfd & 0xf) << 4) | ((index >> 16) & 0xf));
    ext[2] = static_cast<uint8_t>(index >> 8);
    ext[3] = static_cast<uint8_t>(index);
  } else {
    ext[0] = static_cast<uint8_t>(rfd);
    ext[1] = static_cast<uint8_t>(((rfd >> 8) & 0xf) | ((index & 0xf) << 4));
    ext[2] = static_cast<uint8_t>(index >> 4);
    ext[3] = static_cast<uint8_t>(index >> 12);
  }
}

int32_t ecoff_get_aux_number(int bigend, const void *ext) {
  // The same four bytes can be a type word, a relative index or, as here, a plain signed number.
  // Nothing in the entry tells which; the reader knows it from the position after the type word.
  return bigend ? mox_getb_signed_32(ext) : mox_getl_signed_32(ext);
}

void ecoff_put_aux_number(int bigend, int32_t value, void *ext) {
  if (bigend)
    mox_putb32(static_cast<uint32_t>(value), ext);
  else
    mox_putl32(static_cast<uint32_t>(value), ext);
}

// Code that works through this table steps over records by the external sizes, so each size must
// match what its pair of swap routines reads and writes. The designated initialisers also have to
// follow the member order of the struct. The reading routine at the end accepts just the handle's
// own debug tables, as its assertion shows.
constexpr ecoff_debug_swap_ops mips_ecoff_debug_swap = {
    .sym_magic = ecoff_sym_magic,
    .debug_align = ecoff_debug_align,
    .external_hdr_size = ecoff_external_hdr_size,
    .external_dnr_size = ecoff_external_dnr_size,
    .external_pdr_size = ecoff_external_pdr_size,
    .external_sym_size = ecoff_external_sym_size,
    .external_opt_size = ecoff_external_opt_size,
    .external_fdr_size = ecoff_external_fdr_size,
    .external_rfd_size = ecoff_external_rfd_size,
    .external_ext_size = ecoff_external_ext_size,
    .swap_hdr_in = ecoff_swap_hdr_in,
    .swap_dnr_in = ecoff_swap_dnr_in,
    .swap_pdr_in = ecoff_swap_pdr_in,
    .swap_sym_in = ecoff_swap_sym_in,
    .swap_opt_in = ecoff_swap_opt_in,
    .swap_fdr_in = ecoff_swap_fdr_in,
    .swap_rfd_in = ecoff_swap_rfd_in,
    .swap_ext_in = ecoff_swap_ext_in,
    .swap_tir_in = _mox_ecoff_swap_tir_in,
    .swap_rndx_in = _mox_ecoff_swap_rndx_in,
    .swap_hdr_out = ecoff_swap_hdr_out,
    .swap_dnr_out = ecoff_swap_dnr_out,
    .swap_pdr_out = ecoff_swap_pdr_out,
    .swap_sym_out = ecoff_swap_sym_out,
    .swap_opt_out = ecoff_swap_opt_out,
    .swap_fdr_out = ecoff_swap_fdr_out,
    .swap_rfd_out = ecoff_swap_rfd_out,
    .swap_ext_out = ecoff_swap_ext_out,
    .swap_tir_out = _mox_ecoff_swap_tir_out,
    .swap_rndx_out = _mox_ecoff_swap_rndx_out,
    .read_debug_info = _mox_ecoff_slurp_symbolic_info,
};

// ---------------------------------------------------------------------------------------
// Reading the tables

bool ecoff_slurp_symbolic_header(mox *abfd) {
  // Reads and checks the symbolic header once per handle and turns abfd->symcount from a header
  // size into a symbol count. The tables themselves are left to _mox_ecoff_slurp_symbolic_info.
  ecoff_object_state *tdata = ecoff_data(abfd);
  ecoff_symbolic_header *internal_symhdr = &tdata->debug_info.symbolic_header;
  // A valid magic in memory marks the header as already read. This test must come before the size
  // check below: after a successful read symcount holds a number of symbols and would no longer
  // equal the header size.
  if (internal_symhdr->magic == static_cast<int16_t>(ecoff_sym_magic)) return true;

  // Position zero means that there is no symbolic information. That is a success with no symbols,
  // not an error.
  if (tdata->sym_filepos == 0) {
    abfd->symcount = 0;
    return true;
  }

  // The file header's symbol-count field holds the symbolic header's size.
  if (abfd->symcount != ecoff_external_hdr_size) {
    mox_set_error(mox_error_bad_value);
    return false;
  }

  // The header goes through local variables and is stored after the magic has been checked, so a
  // failed attempt does not leave a half-valid header marked as read.
  uint8_t raw[ecoff_external_hdr_size];
  if (mox_seek(abfd, tdata->sym_filepos, SEEK_SET) != 0 ||
      mox_read(raw, 1, sizeof raw, abfd) != sizeof raw)
    return false;
  ecoff_symbolic_header hdr;
  ecoff_swap_hdr_in(abfd, raw, &hdr);
  if (hdr.magic != static_cast<int16_t>(ecoff_sym_magic)) {
    mox_set_error(mox_error_bad_value);
    return false;
  }
  *internal_symhdr = hdr;
  // This is what the header claims, externals plus locals, and serves as the upper bound for
  // callers. The symbol-table build replaces it with the number of symbols it made.
  abfd->symcount = hdr.iext_max + hdr.isym_max;
  return true;
}

namespace {

// One table of the block: where it starts in the file and how many bytes it takes.
struct ecoff_table_extent {
  // Measured from the start of the file, not from the start of the block.
  uint32_t offset;
  // Kept in 64 bits because a 32-bit count times a record size can exceed 32 bits.
  uint64_t size;
};

// Drops the table pointers of a block that is being released.
void ecoff_forget_tables(ecoff_debug_tables *debug) {
  // The header has to survive. Its magic stops ecoff_slurp_symbolic_header from reading again, and
  // a second read would fail its size check now that symcount is a symbol count. The adjust
  // pointer is not part of the block either, so it is carried over too.
  ecoff_symbolic_header keep = debug->symbolic_header;
  ecoff_value_adjust *adjust = debug->adjust;
  *debug = ecoff_debug_tables{};
  debug->symbolic_header = keep;
  debug->adjust = adjust;
}

}  // namespace

bool _mox_ecoff_slurp_symbolic_info(mox *abfd, mox_section *, ecoff_debug_tables *debug) {
  ecoff_object_state *tdata = ecoff_data(abfd);
  // The routine has the signature of the swap table's reader, but its already-read mark, the raw
  // block, lives in the handle's state. Filling some other set of tables would leave the two out
  // of step.
  MOX_ASSERT(debug == &tdata->debug_info);

  // Already read.
  if (tdata->raw_syments != nullptr) return true;
  if (tdata->sym_filepos == 0) {
    abfd->symcount = 0;
    return true;
  }
  if (!ecoff_slurp_symbolic_header(abfd)) return false;
  const ecoff_symbolic_header &h = debug->symbolic_header;

  // The positions in this array are used again below, where tables[0] to tables[10] are turned
  // into pointers. A new or moved entry needs the matching change there. The line table and the
  // two string tables are counted in bytes, so they have no record size.
  const ecoff_table_extent tables[] = {
      {h.cb_line_offset, h.cb_line},
      {h.cb_dn_offset, uint64_t{h.idn_max} * ecoff_external_dnr_size},
      {h.cb_pd_offset, uint64_t{h.ipd_max} * ecoff_external_pdr_size},
      {h.cb_sym_offset, uint64_t{h.isym_max} * ecoff_external_sym_size},
      {h.cb_opt_offset, uint64_t{h.iopt_max} * ecoff_external_opt_size},
      {h.cb_aux_offset, uint64_t{h.iaux_max} * ecoff_external_aux_size},
      {h.cb_ss_offset, h.iss_max},
      {h.cb_ss_ext_offset, h.iss_ext_max},
      {h.cb_fd_offset, uint64_t{h.ifd_max} * ecoff_external_fdr_size},
      {h.cb_rfd_offset, uint64_t{h.crfd} * ecoff_external_rfd_size},
      {h.cb_ext_offset, uint64_t{h.iext_max} * ecoff_external_ext_size},
  };
  // The block begins directly after the symbolic header and runs to the end of the furthest table.
  const uint64_t raw_base = uint64_t{tdata->sym_filepos} + ecoff_external_hdr_size;
  uint64_t raw_end = raw_base;
  // Finds the end of the block; the tables may come in any order. With raw_base 1096, a 40-byte
  // table at 1096 and a 24-byte one at 1136 give raw_end 1160, thus a block of 64 bytes in which
  // the second table starts at byte 40.
  for (const ecoff_table_extent &t : tables) {
    // The offset of an empty table has no meaning and may well be zero, so it must not be tested.
    if (t.size == 0) continue;
    // A table that starts before the block would make the subtraction in the pointer calculation
    // below wrap around.
    if (t.offset < raw_base) {
      mox_set_error(mox_error_wrong_format);
      return false;
    }
    raw_end = std::max(raw_end, uint64_t{t.offset} + t.size);
  }
  // All tables are empty. Clearing the position makes later calls take the no-symbols path at
  // once, and the symbol-table build tests it for the same purpose.
  if (raw_end == raw_base) {
    tdata->sym_filepos = 0;
    return true;
  }

  // Counts and offsets come from the file: the block must lie inside it, and is checked
  // before it is allocated.
  const uint64_t raw_size = raw_end - raw_base;
  if (!ecoff_within_file(abfd, raw_base, raw_size)) {
    mox_set_error(mox_error_wrong_format);
    return false;
  }
  uint8_t *raw = static_cast<uint8_t *>(mox_alloc(abfd, raw_size));
  if (raw == nullptr) return false;
  // A short read gives the block back before any table pointer refers to it, so the handle can be
  // asked again.
  if (!ecoff_read_at(abfd, raw_base, raw_size, raw, mox_error_file_truncated)) {
    mox_release(abfd, raw);
    return false;
  }

  // Turns a file offset into an address in the block. An empty table becomes a null pointer, which
  // the users of the string, auxiliary and relative-file tables test for.
  auto at = [&](uint32_t offset, uint64_t size) -> uint8_t * {
    return size == 0 ? nullptr : raw + (offset - raw_base);
  };
  debug->line = at(tables[0].offset, tables[0].size);
  debug->external_dnr = at(tables[1].offset, tables[1].size);
  debug->external_pdr = at(tables[2].offset, tables[2].size);
  debug->external_sym = at(tables[3].offset, tables[3].size);
  debug->external_opt = at(tables[4].offset, tables[4].size);
  debug->external_aux = at(tables[5].offset, tables[5].size);
  // The string tables are raw bytes from the file and may lack a final terminator, so names are
  // taken from them through ecoff_checked_name.
  debug->ss = reinterpret_cast<char *>(at(tables[6].offset, tables[6].size));
  debug->ssext = reinterpret_cast<char *>(at(tables[7].offset, tables[7].size));
  debug->external_fdr = at(tables[8].offset, tables[8].size);
  debug->external_rfd = at(tables[9].offset, tables[9].size);
  debug->external_ext = at(tables[10].offset, tables[10].size);

  ecoff_file_desc *fdr = nullptr;
  // Without source files the descriptor array stays null; the loops over files then do nothing
  // because ifd_max is zero.
  if (h.ifd_max != 0) {
    fdr = static_cast<ecoff_file_desc *>(
        mox_alloc(abfd, uint64_t{h.ifd_max} * sizeof(ecoff_file_desc)));
    if (fdr == nullptr) {
      // The table pointers already refer to the block, so they are dropped before it is released.
      ecoff_forget_tables(debug);
      mox_release(abfd, raw);
      return false;
    }
    // The descriptors are converted once and kept, unlike the other records, which stay in file
    // form and are swapped when needed.
    for (uint32_t i = 0; i < h.ifd_max; i++) {
      ecoff_swap_fdr_in(abfd, debug->external_fdr + i * ecoff_external_fdr_size, &fdr[i]);
      // After this check later code may add a descriptor's base and a number below its count
      // without testing the table limit again. The symbol loops and the subtraction of iss_base
      // from iss_max depend on it.
      if (!ecoff_fdr_in_tables(h, fdr[i])) {
        ecoff_forget_tables(debug);
        mox_release(abfd, raw);
        mox_set_error(mox_error_wrong_format);
        return false;
      }
    }
  }
  debug->fdr = fdr;
  // Set last, because a non-null block is the sign that the tables were read and checked in full.
  // The failure paths above leave it null.
  tdata->raw_syments = raw;
  return true;
}

// ---------------------------------------------------------------------------------------
// Canonical symbols

namespace {

// The small-common section and the debugging-only section are shared by every handle,
// like the library's standard sections; they are filled on first use.
constinit mox_section ecoff_scom_section_rec{};
// Each shared section comes with a symbol of its own and a pointer to that symbol. All three need
// static storage because the section keeps their addresses.
constinit mox_symbol ecoff_scom_symbol_rec{};
constinit mox_symbol *ecoff_scom_symbol_ptr = nullptr;
constinit mox_section ecoff_debug_section_rec{};
constinit mox_symbol ecoff_debug_symbol_rec{};
constinit mox_symbol *ecoff_debug_symbol_ptr = nullptr;

// Fills one of the shared sections on its first use and returns it; the name doubles as the mark
// that this was done. The symbol and the section refer to each other, and the caller's pointer
// object gives the section a symbol_ptr_ptr that stays valid.
mox_section *ecoff_static_section(mox_section *sec, mox_symbol *sym, mox_symbol **ptr,
                                  const char *name, uint32_t flags) {
  if (sec->name == nullptr) {
    sym->name = name;
    sym->flags = BSF_SECTION_SYM;
    sym->section = sec;
    *ptr = sym;
    sec->name = name;
    sec->flags = flags;
    // The section is its own output section, so code that follows output_section from one of its
    // symbols ends at the section itself.
    sec->output_section = sec;
    sec->symbol = sym;
    sec->symbol_ptr_ptr = ptr;
  }
  return sec;
}

// Sections of the storage classes that place a symbol in a named section.
const char *ecoff_storage_class_section(unsigned sc) {
  // The classes listed here must be the same as those of the section group in
  // ecoff_set_symbol_info, which passes the result on as a section name without a null test.
  switch (sc) {
  case scText: return ".text";
  case scData: return ".data";
  case scBss: return ".bss";
  case scSData: return ".sdata";
  case scSBss: return ".sbss";
  case scRData: return ".rdata";
  case scInit: return ".init";
  case scFini: return ".fini";
  case scRConst: return ".rconst";
  default: return nullptr;
  }
}

// Sections already looked up for one symbol-table build, by storage class.
struct ecoff_class_sections {
  // Indexed directly by the class. A class has five bits in a symbol record, so 32 slots cover
  // each value that can be read. A null slot has not been looked up yet.
  mox_section *by_class[32];
};

// Flags, section and value of one canonical symbol from its native record.
bool ecoff_set_symbol_info(mox *abfd, const ecoff_local_sym *ecoff_sym, mox_symbol *asym, bool ext,
                           bool weak, ecoff_class_sections *cache) {
  // Sets the fields in steps: defaults first, then an early exit for debugging-only symbols, then
  // flags by visibility, section and value by storage class, and a last addition for stabs. Flags
  // are assigned on each path, so one scratch symbol can be reused for many records.
  asym->the_mox = abfd;
  asym->value = ecoff_sym->value;
  // The default for symbols that no storage class places. It remains in force for debugging types,
  // registers and classes without a case of their own.
  asym->section = ecoff_debug_section();
  asym->udata.p = nullptr;

  const unsigned st = ecoff_sym->st;
  const bool stab = ecoff_is_stab(ecoff_sym->index);
  // Two groups end here with nothing but the debugging flag: stabs without a type, and types
  // outside this list, such as blocks, file marks and structure members. Their value stays as
  // stored, since no section address is subtracted.
  if ((st == stNil && stab) || !(st == stNil || st == stGlobal || st == stStatic || st == stLabel ||
                                 st == stProc || st == stStaticProc)) {
    asym->flags = BSF_DEBUGGING;
    return true;
  }

  // A weak external keeps the global flag as well, so a test for BSF_GLOBAL finds both kinds.
  if (ext)
    asym->flags = weak ? BSF_WEAK | BSF_GLOBAL : BSF_GLOBAL;
  else {
    asym->flags = BSF_LOCAL;
    // Local labels, ordinary procedures and stabs are marked as debugging too. Of the other types
    // that get this far, stStatic and stStaticProc remain plain local symbols.
    if (st == stLabel || st == stProc || stab) asym->flags |= BSF_DEBUGGING;
  }

  const unsigned sc = ecoff_sym->sc;
  switch (sc) {
  // This replaces the flags chosen above, even for an external, which thereby stops being global.
  // ecoff_armap_symbol_names relies on this when it skips the class.
  case scNil: asym->flags = BSF_LOCAL; break;
  case scText:
  case scData:
  case scBss:
  case scSData:
  case scSBss:
  case scRData:
  case scInit:
  case scFini:
  case scRConst: {
    // A reference into the cache, so the section found for the first symbol of a class serves the
    // later ones without another lookup by name.
    mox_section *&sec = cache->by_class[sc];
    if (sec == nullptr) {
      sec = mox_make_section_old_way(abfd, ecoff_storage_class_section(sc));
      if (sec == nullptr) return false;
    }
    asym->section = sec;
    // The file stores an address, while a canonical symbol holds an offset in its section. With
    // .text at 0x400000, the value 0x400120 becomes 0x120.
    asym->value -= sec->vma;
    break;
  }
  case scAbs: asym->section = &mox_abs_section; break;
  case scUndefined:
  case scSUndefined:
    // An undefined symbol carries neither flags nor a value, so whatever was set above or stored
    // in the record is cleared.
    asym->section = &mox_und_section;
    asym->flags = 0;
    asym->value = 0;
    break;
  case scCommon:
    // For a common symbol the value is its size. With a gp_size of 8, a symbol of 8 bytes goes to
    // the small common section and one of 9 bytes to the ordinary one. The comparison is made in
    // 64 bits so that a difference in signedness cannot distort it.
    if (int64_t{ecoff_sym->value} > int64_t{ecoff_data(abfd)->gp_size})
      asym->section = &mox_com_section;
    else
      asym->section = ecoff_scom_section();
    // Common symbols have no flags at all; they are recognised by their section, as
    // listed_in_armap does.
    asym->flags = 0;
    break;
  case scSCommon:
    asym->section = ecoff_scom_section();
    asym->flags = 0;
    break;
  // These classes name no place in a section. The symbol stays in the debugging section, and any
  // global or local flag is replaced.
  case scRegister:
  case scCdbLocal:
  case scBits:
  case scCdbSystem:
  case scRegImage:
  case scInfo:
  case scUserStruct:
  case scVar:
  case scVarRegister:
  case scVariant:
  case scBasedVar:
  case scXData:
  case scPData: asym->flags = BSF_DEBUGGING; break;
  default: break;
  }

  // This must follow the class switch, since several cases there assign the flags outright and
  // would erase the constructor bit.
  if (stab) {
    switch (ecoff_unmark_stab(ecoff_sym->index)) {
    case 0x14:
    case 0x16:
    case 0x18:
    case 0x1a:  // set elements
      asym->flags |= BSF_CONSTRUCTOR;
      break;
    default: break;
    }
  }
  return true;
}

}  // namespace

// Tests base + count <= limit without forming the sum. For base 10, count 5 and limit 12 it
// compares 5 with 2 and fails. An empty range passes with a base up to and including the limit,
// but not beyond it.
static bool range_ok(uint64_t base, uint64_t count, uint64_t limit) {
  return base <= limit && count <= limit - base;
}

bool ecoff_fdr_in_tables(const ecoff_symbolic_header &h, const ecoff_file_desc &f) {
  // Checks the descriptor's ranges against the counts in the symbolic header. The file's own name
  // is either -1 or an offset below the size of the file's strings, so a file with no strings must
  // have -1.
  return range_ok(f.isym_base, f.csym, h.isym_max) && range_ok(f.iss_base, f.cb_ss, h.iss_max) &&
         range_ok(f.iaux_base, f.caux, h.iaux_max) && range_ok(f.ipd_first, f.cpd, h.ipd_max) &&
         range_ok(f.iopt_base, f.copt, h.iopt_max) && range_ok(f.rfd_base, f.crfd, h.crfd) &&
         range_ok(f.cb_line_offset, f.cb_line, h.cb_line) &&
         (f.rss == -1 || (f.rss >= 0 && static_cast<uint32_t>(f.rss) < f.cb_ss));
}

// Has three outcomes: an empty string for -1, null for an offset that cannot be used, and
// otherwise a pointer into the table. The name is not copied, so it stays valid as long as the
// table does. Callers must tell null, which means a damaged file, from an empty name.
const char *ecoff_checked_name(const char *table, uint64_t size, int64_t iss) {
  if (iss == -1) return "";
  if (table == nullptr || iss < 0 || static_cast<uint64_t>(iss) >= size) return nullptr;
  const char *name = table + iss;
  // Requires a terminator between the name and the end of the table, so that the result can be
  // handled as a C string. For size 10 and offset 7, the last three bytes are searched.
  if (std::memchr(name, 0, size - static_cast<uint64_t>(iss)) == nullptr) return nullptr;
  return name;
}

mox_section *ecoff_scom_section() {
  // The common flag makes this section count as common, although it is not the standard common
  // section.
  return ecoff_static_section(&ecoff_scom_section_rec, &ecoff_scom_symbol_rec,
                              &ecoff_scom_symbol_ptr, ".scommon", SEC_IS_COMMON);
}

mox_section *ecoff_debug_section() {
  return ecoff_static_section(&ecoff_debug_section_rec, &ecoff_debug_symbol_rec,
                              &ecoff_debug_symbol_ptr, "*DEBUG*", SEC_DEBUGGING);
}

bool _mox_ecoff_slurp_symbol_table(mox *abfd) {
  ecoff_object_state *tdata = ecoff_data(abfd);
  // A finished array is reused. After a failed build the pointer is still null and the next call
  // starts again.
  if (tdata->canonical_symbols != nullptr) return true;
  ecoff_debug_tables *debug = &tdata->debug_info;
  if (!_mox_ecoff_slurp_symbolic_info(abfd, nullptr, debug)) return false;
  // Covers both ways of having no symbols: a header with zero counts, and a position that was zero
  // or was cleared because the tables were empty.
  if (abfd->symcount == 0 || tdata->sym_filepos == 0) {
    abfd->symcount = 0;
    return true;
  }
  const ecoff_symbolic_header &h = debug->symbolic_header;

  // Files could claim overlapping symbol ranges; never build more locals than the table has.
  uint64_t local_count = 0;
  for (uint32_t i = 0; i < h.ifd_max; i++) local_count += debug->fdr[i].csym;
  // If a table of 100 symbols is claimed in full by each of two files, the sum of 200 is cut to
  // 100; the first file then supplies them all and the second none.
  local_count = std::min<uint64_t>(local_count, h.isym_max);
  const uint64_t total = uint64_t{h.iext_max} + local_count;
  if (total == 0) {
    abfd->symcount = 0;
    return true;
  }

  ecoff_canon_symbol *syms =
      static_cast<ecoff_canon_symbol *>(mox_alloc(abfd, total * sizeof(ecoff_canon_symbol)));
  if (syms == nullptr) return false;
  // Zeroed so that the members which the loops below do not set have a defined value.
  std::memset(syms, 0, total * sizeof(ecoff_canon_symbol));

  ecoff_class_sections cache{};
  ecoff_canon_symbol *s = syms;
  // A failed build leaves its array in the pool: sections made meanwhile may lie after it.
  auto fail = [](mox_error_type err) {
    mox_set_error(err);
    return false;
  };

  // Externals come first and locals after them. _mox_ecoff_print_symbol numbers the symbols by the
  // same rule.
  for (uint32_t i = 0; i < h.iext_max; i++, s++) {
    const uint8_t *native = debug->external_ext + uint64_t{i} * ecoff_external_ext_size;
    ecoff_ext_sym esym;
    ecoff_swap_ext_in(abfd, native, &esym);
    // The names of externals are offsets from the start of the external string table, with no
    // per-file base.
    const char *name = ecoff_checked_name(debug->ssext, h.iss_ext_max, esym.asym.iss);
    if (name == nullptr) return fail(mox_error_wrong_format);
    // A negative file index is accepted as no file. Others must name an existing descriptor,
    // because its address is stored just below.
    if (esym.ifd >= 0 && static_cast<uint32_t>(esym.ifd) >= h.ifd_max)
      return fail(mox_error_wrong_format);
    s->symbol.name = name;
    s->fdr = esym.ifd < 0 ? nullptr : &debug->fdr[esym.ifd];
    s->local = false;
    // The record stays in its file form, and the printer converts it again from this pointer when
    // it needs the native fields.
    s->native = native;
    // The one failure inside is a section that could not be made, hence the memory error.
    if (!ecoff_set_symbol_info(abfd, &esym.asym, &s->symbol, true, esym.weakext, &cache))
      return fail(mox_error_no_memory);
  }

  // This limit is shared by both loops, so overlapping files cannot write past the end of the
  // array.
  uint64_t locals_left = local_count;
  for (uint32_t i = 0; i < h.ifd_max && locals_left != 0; i++) {
    ecoff_file_desc *fdr = &debug->fdr[i];
    // Local names are relative to the strings of their own file, so the base is moved there and
    // the size passed below is reduced by the same amount.
    const char *strings = debug->ss == nullptr ? nullptr : debug->ss + fdr->iss_base;
    for (uint32_t j = 0; j < fdr->csym && locals_left != 0; j++, s++, locals_left--) {
      const uint8_t *native =
          debug->external_sym + (uint64_t{fdr->isym_base} + j) * ecoff_external_sym_size;
      ecoff_local_sym lsym;
      ecoff_swap_sym_in(abfd, native, &lsym);
      // The name may run past this file's strings, but not past the table.
      const char *name = ecoff_checked_name(strings, uint64_t{h.iss_max} - fdr->iss_base, lsym.iss);
      if (name == nullptr) return fail(mox_error_wrong_format);
      s->symbol.name = name;
      s->fdr = fdr;
      s->local = true;
      s->native = native;
      if (!ecoff_set_symbol_info(abfd, &lsym, &s->symbol, false, false, &cache))
        return fail(mox_error_no_memory);
    }
  }

  // Stored after all records were converted, so other code does not see a partly filled array.
  tdata->canonical_symbols = syms;
  // The count may fall below the one from the header, when the files do not claim the whole local
  // table. A pointer array sized by the earlier count is still large enough.
  abfd->symcount = static_cast<unsigned>(s - syms);
  return true;
}

long _mox_ecoff_get_symtab_upper_bound(mox *abfd) {
  // Reads the tables but builds no symbols, so the answer rests on the counts in the header and
  // may be larger than the final number needs.
  if (!_mox_ecoff_slurp_symbolic_info(abfd, nullptr, &ecoff_data(abfd)->debug_info)) return -1;
  // Room for the terminator even without symbols: the caller's table always gets one.
  return static_cast<long>((abfd->symcount + 1UL) * sizeof(mox_symbol *));
}

long _mox_ecoff_get_symtab(mox *abfd, mox_symbol **alocation) {
  // The caller gets pointers into the handle's own array, so they are valid as long as that array
  // is. Each refers to the symbol inside an ecoff_canon_symbol, from which the printer gets back
  // to the native record.
  if (!_mox_ecoff_slurp_symbol_table(abfd)) return -1;
  ecoff_canon_symbol *symbase = ecoff_data(abfd)->canonical_symbols;
  // The slurp never builds more symbols than the header counted for the upper bound.
  unsigned counter = 0;
  for (; counter < abfd->symcount; counter++) alocation[counter] = &symbase[counter].symbol;
  // This entry uses the extra slot that _mox_ecoff_get_symtab_upper_bound adds. With no symbols it
  // is the first and sole one.
  alocation[counter] = nullptr;
  return counter;
}

namespace {

// The storage class of a symbol record (SYMR form), as ecoff_swap_sym_in reads it.
unsigned local_storage_class(const uint8_t *native, bool big) {
  // Decodes just the two bytes that hold the class, so records that need no further work are
  // passed over cheaply. For class 17 in big-endian form the low bits of the first byte are 2 and
  // the top bits of the second are 1: 2 << 3 | 1. An external record has to be passed with an
  // offset of 4.
  const unsigned b0 = native[8], b1 = native[9];
  return big ? ((b0 & SYM_BITS1_SC_BIG) << SYM_BITS1_SC_SH_LEFT_BIG) |
                   ((b1 & SYM_BITS2_SC_BIG) >> SYM_BITS2_SC_SH_BIG)
             : ((b0 & SYM_BITS1_SC_LITTLE) >> SYM_BITS1_SC_SH_LITTLE) |
                   ((b1 & SYM_BITS2_SC_LITTLE) << SYM_BITS2_SC_SH_LEFT_LITTLE);
}

bool listed_in_armap(const mox_symbol &sym) {
  // Common symbols need the test by section because their flags are zero. The undefined section
  // rules a symbol out whatever its flags are.
  return ((sym.flags & (BSF_GLOBAL | BSF_WEAK | BSF_INDIRECT)) != 0 ||
          mox_is_com_section(sym.section)) &&
         !mox_is_und_section(sym.section);
}

}  // namespace

// The same walk as the canonical-symbol build, with one scratch symbol: an external gets
// its flags and section as there; a local is listed only in a common section, which only
// its storage classes scCommon and scSCommon give, so only those are converted.
bool ecoff_armap_symbol_names(mox *abfd, bool (*add)(void *cookie, const char *name),
                              void *cookie) {
  ecoff_object_state *tdata = ecoff_data(abfd);
  // If the symbols were built already, their names are used as they are and nothing is decoded.
  if (tdata->canonical_symbols != nullptr) {
    for (unsigned i = 0; i < abfd->symcount; i++) {
      const mox_symbol &sym = tdata->canonical_symbols[i].symbol;
      // A false result from the callback ends the walk at once and is passed on. No error is set
      // for it here, so that is left to the callback.
      if (listed_in_armap(sym) && !add(cookie, sym.name)) return false;
    }
    return true;
  }
  ecoff_debug_tables *debug = &tdata->debug_info;
  if (!_mox_ecoff_slurp_symbolic_info(abfd, nullptr, debug)) return false;
  if (abfd->symcount == 0 || tdata->sym_filepos == 0) return true;
  const ecoff_symbolic_header &h = debug->symbolic_header;

  uint64_t local_count = 0;
  for (uint32_t i = 0; i < h.ifd_max; i++) local_count += debug->fdr[i].csym;
  // The same limit as in the symbol-table build, so both visit the same locals in the same order.
  local_count = std::min<uint64_t>(local_count, h.isym_max);

  const bool big = mox_header_big_endian(abfd);
  ecoff_class_sections cache{};
  // One symbol serves all records, since the callback receives the name and not the symbol.
  mox_symbol sym{};
  for (uint32_t i = 0; i < h.iext_max; i++) {
    const uint8_t *native = debug->external_ext + uint64_t{i} * ecoff_external_ext_size;
    // The file index, the name and the storage class first, as ecoff_swap_ext_in reads them;
    // the whole record only when it can be listed.
    const int32_t ifd = mox_h_get_signed_16(abfd, native + 2);
    const int32_t iss = mox_h_get_signed_32(abfd, native + 4);
    const char *name = ecoff_checked_name(debug->ssext, h.iss_ext_max, iss);
    // These checks come before a record can be skipped. A damaged record that would not be listed
    // still makes the call fail, just as it makes the symbol-table build fail.
    if (name == nullptr || (ifd >= 0 && static_cast<uint32_t>(ifd) >= h.ifd_max)) {
      mox_set_error(mox_error_wrong_format);
      return false;
    }
    // Undefined and class-less records are never listed, whatever their type.
    const unsigned sc = local_storage_class(native + 4, big);
    // The first two classes end in the undefined section without flags, and scNil loses its global
    // flag, unless the type had already made the symbol debugging-only. None of these results
    // passes listed_in_armap, so the full conversion can be left out.
    if (sc == scUndefined || sc == scSUndefined || sc == scNil) continue;
    ecoff_local_sym asym;
    sym_in_order(native + 4, big, &asym);
    const bool weak = (native[0] & (big ? EXT_BITS1_WEAKEXT_BIG : EXT_BITS1_WEAKEXT_LITTLE)) != 0;
    sym.name = name;
    // This may make a section in the handle, as the full build does, and that is where it can run
    // out of memory.
    if (!ecoff_set_symbol_info(abfd, &asym, &sym, true, weak, &cache)) {
      mox_set_error(mox_error_no_memory);
      return false;
    }
    if (listed_in_armap(sym) && !add(cookie, name)) return false;
  }

  uint64_t locals_left = local_count;
  for (uint32_t i = 0; i < h.ifd_max && locals_left != 0; i++) {
    const ecoff_file_desc *fdr = &debug->fdr[i];
    const char *strings = debug->ss == nullptr ? nullptr : debug->ss + fdr->iss_base;
    for (uint32_t j = 0; j < fdr->csym && locals_left != 0; j++, locals_left--) {
      const uint8_t *native =
          debug->external_sym + (uint64_t{fdr->isym_base} + j) * ecoff_external_sym_size;
      // Only the name and the storage class, as ecoff_swap_sym_in reads them.
      const int32_t iss = mox_h_get_signed_32(abfd, native);
      // Each local's name is checked, including those whose class is skipped next, so the result
      // for a damaged table agrees with the full build.
      const char *name = ecoff_checked_name(strings, uint64_t{h.iss_max} - fdr->iss_base, iss);
      if (name == nullptr) {
        mox_set_error(mox_error_wrong_format);
        return false;
      }
      const unsigned sc = local_storage_class(native, big);
      if (sc != scCommon && sc != scSCommon) continue;
      ecoff_local_sym lsym;
      sym_in_order(native, big, &lsym);
      sym.name = name;
      if (!ecoff_set_symbol_info(abfd, &lsym, &sym, false, false, &cache)) {
        mox_set_error(mox_error_no_memory);
        return false;
      }
      // The class alone does not settle it: a local of a debugging type stays in the debugging
      // section even with a common class, and this test leaves it out.
      if (listed_in_armap(sym) && !add(cookie, name)) return false;
    }
  }
  return true;
}

mox_symbol *_mox_ecoff_make_empty_symbol(mox *abfd) {
  // Allocates the full ECOFF record and not a bare mox_symbol, because ecoffsymbol may later be
  // applied to the result. A symbol without a native record is printed by name alone.
  ecoff_canon_symbol *s = mox_zalloc_new<ecoff_canon_symbol>(abfd);
  if (s == nullptr) return nullptr;
  s->symbol.the_mox = abfd;
  return &s->symbol;
}

// A leading dollar sign marks a local label. An empty name gives false, since its first character
// is the terminator; the name must not be null.
bool _mox_ecoff_mox_is_local_label_name(mox *, const char *name) { return name[0] == '$'; }

void _mox_ecoff_get_symbol_info(mox *, mox_symbol *symbol, symbol_info *ret) {
  mox_symbol_info(symbol, ret);
}

// ---------------------------------------------------------------------------------------
// Type texts and symbol printing

namespace {

// Used both as output and as a marker: ecoff_type_to_string searches the bit-field text for it to
// learn that the width could not be read.
constexpr const char ecoff_bad_aux_text[] = "<bad auxiliary index>";

// Auxiliary entry `indx` of a file, or null when it lies outside the file's entries.
const uint8_t *ecoff_aux_at(const ecoff_debug_tables *debug, const ecoff_file_desc *fdr,
                            uint64_t indx) {
  // The index must lie within the file's own share and then within the whole table. It is 64 bits
  // wide, so callers can add small steps to a 32-bit index from the file without wrapping to a low
  // entry.
  if (debug->external_aux == nullptr || indx >= fdr->caux) return nullptr;
  const ecoff_symbolic_header &h = debug->symbolic_header;
  if (uint64_t{fdr->iaux_base} + indx >= h.iaux_max) return nullptr;
  return debug->external_aux + (uint64_t{fdr->iaux_base} + indx) * ecoff_external_aux_size;
}

// The attribute needs a declaration of its own; it lets the compiler check the arguments against
// the format, counting the format as parameter 1.
std::string ecoff_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string ecoff_format(const char *format, ...) {
  // Most texts are expected to fit here. A result of 127 characters still does; one of 128 does
  // not, because the terminator needs a byte, and it is formatted again in a string of the right
  // size.
  char buf[128];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  // One byte more than the text, since vsnprintf writes a terminator as well; the resize below
  // removes it from the string's length.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  // The first call used up the argument list, so it has to be started again for the second pass.
  va_start(ap, format);
  std::vsnprintf(s.data(), s.size(), format, ap);
  va_end(ap);
  s.resize(static_cast<size_t>(n));
  return s;
}

// "struct NAME { ifd = F, index = N }" for the relative index at auxiliary entry `indx`;
// the entry after it holds the file index when the relative file is the escape value.
std::string ecoff_emit_aggregate(mox *abfd, const ecoff_file_desc *fdr, uint64_t indx,
                                 const char *which) {
  // Decodes the relative index, finds the file it means and then that file's symbol to get the
  // name. Each step has its own limit test, and the first one that fails gives the bad-index text
  // instead of the aggregate.
  const ecoff_debug_tables *debug = &ecoff_data(abfd)->debug_info;
  const ecoff_symbolic_header &h = debug->symbolic_header;
  const int bigendian = fdr->fbigendian;
  const uint8_t *p = ecoff_aux_at(debug, fdr, indx);
  if (p == nullptr) return ecoff_bad_aux_text;
  ecoff_rel_index rndx;
  _mox_ecoff_swap_rndx_in(bigendian, p, &rndx);
  // Wide and signed, because it holds either the 12-bit number from the packed index or the signed
  // 32-bit number from the entry after it, which may be -1.
  int64_t ifd = rndx.rfd;
  const uint32_t index = rndx.index;
  const bool escape = rndx.rfd == ecoff_rfd_escape;
  if (escape) {
    const uint8_t *q = ecoff_aux_at(debug, fdr, indx + 1);
    if (q == nullptr) return ecoff_bad_aux_text;
    ifd = ecoff_get_aux_number(bigendian, q);
  }

  std::string name;
  // The number to print if no symbol is looked up. The externals are counted first, as in the
  // symbol table.
  uint64_t number = uint64_t{h.iext_max} + index;
  if (ifd == -1 || (escape && index == 0))
    name = "<undefined>";
  else if (index == indexNil)
    name = "<no name>";
  else {
    // Translate the relative file through the relative file descriptors when present.
    int64_t target = ifd;
    // With relative descriptors the file number is a position in this file's part of that table.
    // For rfd_base 20 and number 3, entry 23 holds the real file index. Without the table the
    // number is used directly.
    if (debug->external_rfd != nullptr) {
      if (ifd < 0 || uint64_t{fdr->rfd_base} + static_cast<uint64_t>(ifd) >= h.crfd)
        return ecoff_bad_aux_text;
      ecoff_file_ref rfd;
      ecoff_swap_rfd_in(
          abfd,
          debug->external_rfd +
              (uint64_t{fdr->rfd_base} + static_cast<uint64_t>(ifd)) * ecoff_external_rfd_size,
          &rfd);
      target = rfd;
    }
    // The target came from the file as well, either directly or through the relative table, so it
    // is checked before it selects a descriptor.
    if (target < 0 || static_cast<uint64_t>(target) >= h.ifd_max || debug->fdr == nullptr)
      return ecoff_bad_aux_text;
    const ecoff_file_desc *tfdr = &debug->fdr[target];
    // The index counts from the first symbol of the target file. With isym_base 200, index 7 and
    // 50 externals, the record is local 207 and the number printed is 257.
    const uint64_t isym = uint64_t{tfdr->isym_base} + index;
    if (debug->external_sym == nullptr || isym >= h.isym_max) return ecoff_bad_aux_text;
    ecoff_local_sym sym;
    ecoff_swap_sym_in(abfd, debug->external_sym + isym * ecoff_external_sym_size, &sym);
    const char *n = ecoff_checked_name(debug->ss == nullptr ? nullptr : debug->ss + tfdr->iss_base,
                                       uint64_t{h.iss_max} - tfdr->iss_base, sym.iss);
    if (n == nullptr) return ecoff_bad_aux_text;
    name = n;
    number = uint64_t{h.iext_max} + isym;
  }
  // The file number is printed as it was stored, before translation, so it can differ from the
  // file the name came from. As it is shown unsigned, -1 appears as 4294967295.
  return ecoff_format("%s %s { ifd = %u, index = %lu }", which, name.c_str(),
                      static_cast<unsigned>(ifd), static_cast<unsigned long>(number));
}

// Indexed by the basic type, 0 to 26. Slots 12 to 14 are null because struct, union and enum get
// their text from ecoff_emit_aggregate before this table is consulted; a null assigned to a
// std::string would be undefined.
const char *const ecoff_basic_type_names[] = {
    "nil",           "address",        "char",
    "unsigned char", "short",          "unsigned short",
    "int",           "unsigned int",   "long",
    "unsigned long", "float",          "double",
    nullptr,         nullptr,          nullptr,
    "typedef",       "subrange",       "set",
    "complex",       "double complex", "forward/unamed typedef",
    "fixed decimal", "float decimal",  "string",
    "bit",           "picture",        "void",
};

}  // namespace

std::string ecoff_type_to_string(mox *abfd, const ecoff_file_desc *fdr, uint32_t indx_in) {
  // Walks the auxiliary entries with one running index: the type word, an optional width, the
  // reference of an aggregate, then five entries for each array. The order of the steps is
  // therefore fixed, and a step that consumes the wrong number of entries spoils all that follow.
  // The result is the qualifier text, then the basic type, then the width.
  const ecoff_debug_tables *debug = &ecoff_data(abfd)->debug_info;
  const int bigendian = fdr->fbigendian;
  uint64_t indx = indx_in;

  const uint8_t *p = ecoff_aux_at(debug, fdr, indx);
  if (p == nullptr) return ecoff_bad_aux_text;
  // Tested before the entry is decoded, because a word with all bits set would otherwise be taken
  // for a type with each flag and qualifier filled.
  if (ecoff_get_aux_number(bigendian, p) == -1) return "-1 (no type)";
  ecoff_type_word u;
  _mox_ecoff_swap_tir_in(bigendian, p, &u);
  indx++;

  // Listed from tq0 to tq5, although tq4 and tq5 come first in the record. This is the order in
  // which array entries are consumed and qualifiers printed. The bounds are filled in later, for
  // arrays.
  struct qualifier {
    unsigned type;
    int32_t low_bound;
    int32_t high_bound;
    int32_t stride;
  } qualifiers[6] = {{u.tq0, 0, 0, 0}, {u.tq1, 0, 0, 0}, {u.tq2, 0, 0, 0},
                     {u.tq3, 0, 0, 0}, {u.tq4, 0, 0, 0}, {u.tq5, 0, 0, 0}};

  // The entries after the type word, in the order they are written: the bit-field width,
  // then an aggregate's relative index (and, through the escape, its file index).
  std::string width;
  if (u.fbitfield) {
    const uint8_t *w = ecoff_aux_at(debug, fdr, indx);
    if (w == nullptr) width = std::string(" : ") + ecoff_bad_aux_text;
    else width = ecoff_format(" : %d", static_cast<int>(ecoff_get_aux_number(bigendian, w)));
    // The index moves on even if the width could not be read, to keep it in step with the layout.
    indx++;
  }

  std::string basic;
  const char *aggregate = u.bt == btStruct ? "struct"
                          : u.bt == btUnion ? "union"
                          : u.bt == btEnum  ? "enum"
                                            : nullptr;
  if (aggregate) {
    basic = ecoff_emit_aggregate(abfd, fdr, indx, aggregate);
    // ecoff_emit_aggregate returns just text, so the reference is decoded once more to find out
    // how many entries it took: two with the escape value, otherwise one. If the entry is out of
    // range, the zeroed rndx counts as one.
    const uint8_t *r = ecoff_aux_at(debug, fdr, indx);
    ecoff_rel_index rndx{};
    if (r != nullptr) _mox_ecoff_swap_rndx_in(bigendian, r, &rndx);
    indx += rndx.rfd == ecoff_rfd_escape ? 2 : 1;
  } else if (u.bt < sizeof ecoff_basic_type_names / sizeof ecoff_basic_type_names[0]) {
    basic = ecoff_basic_type_names[u.bt];
  } else {
    basic = ecoff_format("Unknown basic type %d", static_cast<int>(u.bt));
  }
  basic += width;
  // If the width entry is already outside the file's range, so are the entries after it, and the
  // qualifiers are left out.
  if (u.fbitfield && width.find(ecoff_bad_aux_text) != std::string::npos) return basic;

  // Each array qualifier takes five entries: index type, its escape, low, high, stride.
  for (qualifier &q : qualifiers) {
    // Qualifiers other than arrays have no entries of their own and do not move the index.
    if (q.type != tqArray) continue;
    // The first two of the five entries, the index type and its file, are skipped unread, because
    // the text does not show them.
    const uint8_t *lo = ecoff_aux_at(debug, fdr, indx + 2);
    const uint8_t *hi = ecoff_aux_at(debug, fdr, indx + 3);
    const uint8_t *st = ecoff_aux_at(debug, fdr, indx + 4);
    if (lo == nullptr || hi == nullptr || st == nullptr)
      return std::string(ecoff_bad_aux_text) + " " + basic;
    q.low_bound = ecoff_get_aux_number(bigendian, lo);
    q.high_bound = ecoff_get_aux_number(bigendian, hi);
    q.stride = ecoff_get_aux_number(bigendian, st);
    indx += 5;
  }

  std::string text;
  for (int i = 0; i < 6; i++) {
    switch (qualifiers[i].type) {
    case tqPtr: text += "ptr to "; break;
    case tqProc: text += "func. ret. "; break;
    case tqFar: text += "far "; break;
    case tqVol: text += "volatile "; break;
    case tqArray: {
      // C order: a run of array dimensions prints from its last to its first.
      int last = i;
      while (last + 1 < 6 && qualifiers[last + 1].type == tqArray) last++;
      // For qualifiers tq0 and tq1 that are both arrays with upper bounds 2 and 4 and lower bounds
      // 0, this prints the dimension of 5 first and then the one of 3.
      for (int j = last; j >= i; j--) {
        const qualifier &q = qualifiers[j];
        text += "array [";
        // There are three forms. Bounds 1 and 10 with stride 32 give "1:10 {32 bits}"; bounds 0
        // and 9 give the element count, "10 {32 bits}"; an upper bound of -1 with a lower bound of
        // 0 leaves out the count.
        if (q.low_bound != 0)
          text += ecoff_format("%ld:%ld {%ld bits}", long{q.low_bound}, long{q.high_bound},
                               long{q.stride});
        else if (q.high_bound == -1)
          text += ecoff_format(" {%ld bits}", long{q.stride});
        else
          text += ecoff_format("%ld {%ld bits}", long{q.high_bound} + 1, long{q.stride});
        text += "] of ";
      }
      // Skips the dimensions just printed; the loop's own increment then moves to the next
      // qualifier.
      i = last;
      break;
    }
    // An empty or unknown qualifier adds no text but does not end the list, so later ones are
    // still printed.
    default: break;
    }
  }
  return text + basic;
}

void _mox_ecoff_print_symbol(mox *abfd, FILE *file, mox_symbol *symbol, mox_print_symbol_type how) {
  // Only symbols made by an ECOFF handle carry the ECOFF fields; their native record and
  // file belong to that handle.
  mox *owner = symbol->the_mox;
  // The flavour is tested before ecoffsymbol is applied, because a symbol from another format has
  // no ECOFF record around it.
  const bool ecoff_owner = owner != nullptr && mox_get_flavour(owner) == mox_target_ecoff_flavour &&
                           owner->tdata != nullptr;
  const ecoff_canon_symbol *cs = ecoff_owner ? ecoffsymbol(symbol) : nullptr;
  if (how == mox_print_symbol_name || cs == nullptr || cs->native == nullptr) {
    std::fprintf(file, "%s", symbol->name);
    return;
  }
  // From here on the owner replaces the handle passed in, since byte order, tables and header
  // counts must be those the record was read with.
  abfd = owner;
  const ecoff_debug_tables *debug = &ecoff_data(abfd)->debug_info;
  const ecoff_symbolic_header &h = debug->symbolic_header;

  // A local fills just the embedded symbol part. The zeroed remainder makes its three external
  // flags print as blanks.
  ecoff_ext_sym ecoff_ext{};
  if (cs->local)
    ecoff_swap_sym_in(abfd, cs->native, &ecoff_ext.asym);
  else
    ecoff_swap_ext_in(abfd, cs->native, &ecoff_ext);

  if (how == mox_print_symbol_more) {
    std::fprintf(file, cs->local ? "ecoff local " : "ecoff extern ");
    std::fprintf(file, "%08lx", static_cast<unsigned long>(ecoff_ext.asym.value));
    std::fprintf(file, " %x %x", static_cast<unsigned>(ecoff_ext.asym.st),
                 static_cast<unsigned>(ecoff_ext.asym.sc));
    return;
  }

  // The symbol's number: externals first, then the locals in table order.
  long number = -1;
  if (cs->local) {
    // The number is derived from the record's position in the table. With 50 externals, the local
    // record at position 7 is number 57, which matches the numbers printed for aggregates.
    if (debug->external_sym != nullptr && cs->native >= debug->external_sym)
      number = static_cast<long>((cs->native - debug->external_sym) / ecoff_external_sym_size) +
               static_cast<long>(h.iext_max);
  } else if (debug->external_ext != nullptr && cs->native >= debug->external_ext) {
    number = static_cast<long>((cs->native - debug->external_ext) / ecoff_external_ext_size);
  }
  std::fprintf(file, "[%3d] %c ", static_cast<int>(number), cs->local ? 'l' : 'e');
  std::fprintf(file, "%08lx", static_cast<unsigned long>(ecoff_ext.asym.value));
  std::fprintf(file, " st %x sc %x indx %x %c%c%c %s", static_cast<unsigned>(ecoff_ext.asym.st),
               static_cast<unsigned>(ecoff_ext.asym.sc),
               static_cast<unsigned>(ecoff_ext.asym.index), ecoff_ext.jmptbl ? 'j' : ' ',
               ecoff_ext.cobol_main ? 'c' : ' ', ecoff_ext.weakext ? 'w' : ' ', symbol->name);

  const ecoff_file_desc *fdr = cs->fdr;
  const uint32_t indx = ecoff_ext.asym.index;
  // Without a file there is no base to resolve the index against, the nil value refers to nothing,
  // and in a stab the field carries the marked stab code instead of an index.
  if (fdr == nullptr || indx == indexNil || ecoff_is_stab(indx)) return;

  // Indexes count from the file's first symbol, while the printed numbers count from the first
  // external. For a local with isym_base 200 and 50 externals, an index of 12 is shown as 262. For
  // an external the base leaves out the number of externals.
  long sym_base = static_cast<long>(fdr->isym_base);
  if (cs->local) sym_base += static_cast<long>(h.iext_max);
  const int bigendian = fdr->fbigendian;
  // Reads a symbol number from an auxiliary entry. On failure the target is left unset, so aux may
  // be used just after a true result.
  auto aux_isym = [&](uint64_t n, long *out) {
    const uint8_t *p = ecoff_aux_at(debug, fdr, n);
    if (p == nullptr) return false;
    *out = ecoff_get_aux_number(bigendian, p);
    return true;
  };
  long aux;
  // The symbol type decides what the index means: a symbol number, an auxiliary entry that holds a
  // symbol number, or the start of a type description.
  switch (ecoff_ext.asym.st) {
  case stNil:
  case stLabel: break;
  case stProc:
  case stStaticProc:
    // For a local procedure the index selects an auxiliary entry with the number of the symbol
    // after its end, and the type word follows it. For an external procedure the index is the
    // number of the matching local symbol, with no auxiliary entry involved.
    if (cs->local) {
      if (aux_isym(indx, &aux))
        std::fprintf(file, "\n      End+1 symbol: %-7ld   Type:  %s", aux + sym_base,
                     ecoff_type_to_string(abfd, fdr, indx + 1).c_str());
      else
        std::fprintf(file, "\n      End+1 symbol: %s", ecoff_bad_aux_text);
    } else {
      // The number of externals is added here because sym_base contains it for locals alone.
      std::fprintf(file, "\n      Local symbol: %ld",
                   static_cast<long>(indx) + sym_base + static_cast<long>(h.iext_max));
    }
    break;
  case stBlock:
  case stFile:
    // Here the index itself is the file-relative number of the symbol after the end of the block
    // or file.
    std::fprintf(file, "\n      End+1 symbol: %ld", static_cast<long>(indx) + sym_base);
    break;
  case stEnd:
    // An end mark in the text or info class holds the number of its opening symbol directly; in
    // other classes that number is fetched from an auxiliary entry.
    if (ecoff_ext.asym.sc == scText || ecoff_ext.asym.sc == scInfo)
      std::fprintf(file, "\n      First symbol: %ld", static_cast<long>(indx) + sym_base);
    else if (aux_isym(indx, &aux))
      std::fprintf(file, "\n      First symbol: %ld", aux + sym_base);
    else
      std::fprintf(file, "\n      First symbol: %s", ecoff_bad_aux_text);
    break;
  case stStruct:
    // For the three aggregate kinds the index is again a symbol number and not a reference to a
    // type.
    std::fprintf(file, "\n      struct; End+1 symbol: %ld", static_cast<long>(indx) + sym_base);
    break;
  case stUnion:
    std::fprintf(file, "\n      union; End+1 symbol: %ld", static_cast<long>(indx) + sym_base);
    break;
  case stEnum:
    std::fprintf(file, "\n      enum; End+1 symbol: %ld", static_cast<long>(indx) + sym_base);
    break;
  default:
    // For the remaining types the index is the auxiliary entry where the type description starts.
    // An index out of range still prints, as the bad-index text.
    std::fprintf(file, "\n      Type: %s", ecoff_type_to_string(abfd, fdr, indx).c_str());
    break;
  }
}
