// The ECOFF symbolic tables: exact bytes of every entry kind in both header byte orders,
// reading the tables, canonical symbols, printing, type texts, real files and corruption.
#include "objfile/ecoff-debug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ecoff_debug_fixture.h"
#include "objfile/ecoff.h"
#include "objfile/ecofflink.h"

using namespace ecoff_fixture;

namespace {

typedef std::vector<uint8_t> bytes;

// Swaps `intern` out under both byte orders, compares with the expected bytes, swaps the
// bytes back in and checks that the record survives (compared through a second swap out).
template <typename T, typename Out, typename In>
void check_round_trip(const T &intern, const bytes &big, const bytes &little, Out out, In in,
                      size_t size) {
  for (int order = 0; order < 2; order++) {
    mox h = order_handle(order == 0 ? &ecoff_big_vec : &ecoff_little_vec);
    const bytes &want = order == 0 ? big : little;
    ASSERT_EQ(want.size(), size);
    // The 0xcc filling shows up in the comparison if the routine leaves a byte unwritten. Unused
    // bits must come out as zero.
    bytes got(size, 0xcc);
    out(&h, &intern, got.data());
    EXPECT_EQ(got, want) << (order == 0 ? "big" : "little");
    // Comparing through a second swap out needs no knowledge of T's fields. It cannot see two
    // routines that are wrong in matching ways, so the tests also read some fields back by name.
    T back{};
    in(&h, want.data(), &back);
    bytes again(size, 0xcc);
    out(&h, &back, again.data());
    EXPECT_EQ(again, want) << (order == 0 ? "big" : "little") << " after swap in";
  }
}

bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// These four build the expected bytes by plain shifts, apart from the library's own swap routines,
// so that a mistake there cannot hide in the expectation.
bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
bytes be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
bytes le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

TEST(EcoffSwap, LocalSymbolBitFields) {
  // The third word of a local procedure symbol of class text without an index.
  ecoff_local_sym s = sym(0x01020304, 0xa0b0c0d0, stProc, scText, 0xfffff);
  // The third word holds st in 6 bits, sc in 5, one reserved bit and a 20-bit index. Big-endian
  // counts from the top: 6 << 26 | 1 << 21 | 0xfffff is 0x182fffff. Little-endian counts from the
  // bottom: 6 | 1 << 6 | 0xfffff << 12 is 0xfffff046.
  check_round_trip(s, cat({be32(0x01020304), be32(0xa0b0c0d0), {0x18, 0x2f, 0xff, 0xff}}),
                   cat({le32(0x01020304), le32(0xa0b0c0d0), {0x46, 0xf0, 0xff, 0xff}}),
                   ecoff_swap_sym_out, ecoff_swap_sym_in, 12);
  // Every bit of the class field and the reserved bit.
  ecoff_local_sym t = sym(-1, 7, stEnum, scRConst, 0x12345);
  t.reserved = 1;
  // st is 28 and sc is 27, whose bits fall into two bytes in either order. Big-endian: 28 << 26 |
  // 27 << 21 | 1 << 20 | 0x12345 is 0x73712345. Little-endian: 28 | 27 << 6 | 1 << 11 | 0x12345 <<
  // 12 is 0x12345edc.
  check_round_trip(t, cat({be32(0xffffffff), be32(7), {0x73, 0x71, 0x23, 0x45}}),
                   cat({le32(0xffffffff), le32(7), {0xdc, 0x5e, 0x34, 0x12}}), ecoff_swap_sym_out,
                   ecoff_swap_sym_in, 12);

  // Checks the fields themselves, which the round trip above compares just as bytes.
  mox h = order_handle(&ecoff_little_vec);
  ecoff_local_sym back{};
  const bytes le = cat({le32(0x01020304), le32(0xa0b0c0d0), {0x46, 0xf0, 0xff, 0xff}});
  ecoff_swap_sym_in(&h, le.data(), &back);
  EXPECT_EQ(back.st, stProc);
  EXPECT_EQ(back.sc, scText);
  EXPECT_EQ(back.index, 0xfffffu);
  EXPECT_EQ(back.iss, 0x01020304);
  EXPECT_EQ(back.value, 0xa0b0c0d0u);
}

TEST(EcoffSwap, ExternalSymbolFlagsAndFile) {
  ecoff_ext_sym e{};
  e.jmptbl = 1;
  e.weakext = 1;
  // The file number is a signed 16-bit field here, so -1 is stored as ff ff in both orders.
  e.ifd = -1;
  e.asym = sym(0x10, 0x400000, stGlobal, scText, 3);
  // The three flags fill the first byte from the top in big-endian (0x80, 0x40, 0x20) and from the
  // bottom in little-endian (1, 2, 4). jmptbl with weakext gives 0xa0 or 0x05; cobol_main alone
  // gives 0x40 or 0x02.
  check_round_trip(
      e, cat({{0xa0, 0x00, 0xff, 0xff}, be32(0x10), be32(0x400000), {0x04, 0x20, 0x00, 0x03}}),
      cat({{0x05, 0x00, 0xff, 0xff}, le32(0x10), le32(0x400000), {0x41, 0x30, 0x00, 0x00}}),
      ecoff_swap_ext_out, ecoff_swap_ext_in, 16);
  ecoff_ext_sym c{};
  c.cobol_main = 1;
  c.ifd = 3;
  c.asym = sym(0, 0, stNil, scNil, 0);
  check_round_trip(c, cat({{0x40, 0x00, 0x00, 0x03}, be32(0), be32(0), {0, 0, 0, 0}}),
                   cat({{0x02, 0x00, 0x03, 0x00}, le32(0), le32(0), {0, 0, 0, 0}}),
                   ecoff_swap_ext_out, ecoff_swap_ext_in, 16);
  mox h = order_handle(&ecoff_big_vec);
  ecoff_ext_sym back{};
  const bytes be =
      cat({{0xa0, 0x00, 0xff, 0xff}, be32(0x10), be32(0x400000), {0x04, 0x20, 0x00, 0x03}});
  ecoff_swap_ext_in(&h, be.data(), &back);
  // The 16 bits must be sign-extended: read as unsigned, ff ff would become file 65535.
  EXPECT_EQ(back.ifd, -1);
  EXPECT_TRUE(back.jmptbl && back.weakext && !back.cobol_main);
  EXPECT_EQ(back.asym.st, stGlobal);
}

TEST(EcoffSwap, FileDescriptor) {
  ecoff_file_desc f{};
  f.adr = 0x00400010;
  f.rss = 5;
  f.iss_base = 0x10;
  f.cb_ss = 0x20;
  f.isym_base = 1;
  f.csym = 2;
  f.iline_base = 3;
  f.cline = 4;
  f.iopt_base = 5;
  f.copt = 6;
  // These two are 16 bits wide, unlike their neighbours. Values with two different bytes show
  // whether each half is swapped by itself.
  f.ipd_first = 0x0102;
  f.cpd = 0x0304;
  f.iaux_base = 7;
  f.caux = 8;
  f.rfd_base = 9;
  f.crfd = 10;
  f.lang = 3;
  f.fmerge = 1;
  f.freadin = 0;
  // A stored flag about the file's auxiliary entries. It does not steer this swap, whose order
  // comes from the handle, so it is 1 in both expected forms.
  f.fbigendian = 1;
  f.glevel = 2;
  f.cb_line_offset = 0x11;
  f.cb_line = 0x12;
  // The byte order comes in through the word builders, so one list states the field order for both
  // forms. Just the packed flag bytes differ in layout and are passed separately.
  auto words = [&](bytes (*w32)(uint32_t), bytes (*w16)(uint32_t), bytes bits) {
    return cat({w32(0x00400010), w32(5), w32(0x10), w32(0x20), w32(1), w32(2), w32(3), w32(4),
                w32(5), w32(6), w16(0x0102), w16(0x0304), w32(7), w32(8), w32(9), w32(10), bits,
                w32(0x11), w32(0x12)});
  };
  // Big-endian packs lang, fmerge, freadin and fbigendian from the top: 3 << 3 | 4 | 1 is 0x1d,
  // and glevel 2 is 0x80 in the next byte. Little-endian packs from the bottom: 3 | 0x20 | 0x80 is
  // 0xa3, then 0x02.
  check_round_trip(f, words(be32, be16, {0x1d, 0x80, 0, 0}), words(le32, le16, {0xa3, 0x02, 0, 0}),
                   ecoff_swap_fdr_out, ecoff_swap_fdr_in, 72);
  // The other flags, the widest language and level.
  ecoff_file_desc g{};
  g.rss = -1;
  g.lang = 31;
  g.freadin = 1;
  g.glevel = 3;
  auto words2 = [&](bytes (*w32)(uint32_t), bytes (*w16)(uint32_t), bytes bits) {
    return cat({w32(0), w32(0xffffffff), w32(0), w32(0), w32(0), w32(0), w32(0), w32(0), w32(0),
                w32(0), w16(0), w16(0), w32(0), w32(0), w32(0), w32(0), bits, w32(0), w32(0)});
  };
  // With lang at 31 the five bits are full: 0xf8 | 0x02 is 0xfa from the top and 0x1f | 0x40 is
  // 0x5f from the bottom, so a field one bit too narrow or misplaced would show.
  check_round_trip(g, words2(be32, be16, {0xfa, 0xc0, 0, 0}),
                   words2(le32, le16, {0x5f, 0x03, 0, 0}), ecoff_swap_fdr_out, ecoff_swap_fdr_in,
                   72);
  mox h = order_handle(&ecoff_little_vec);
  ecoff_file_desc back{};
  const bytes le = words(le32, le16, {0xa3, 0x02, 0, 0});
  ecoff_swap_fdr_in(&h, le.data(), &back);
  EXPECT_EQ(back.lang, 3u);
  EXPECT_TRUE(back.fmerge && !back.freadin && back.fbigendian);
  EXPECT_EQ(back.glevel, 2u);
  EXPECT_EQ(back.ipd_first, 0x0102);
}

TEST(EcoffSwap, ProcedureDescriptor) {
  ecoff_proc_desc p{};
  p.adr = 0x400100;
  p.isym = 2;
  p.iline = -1;
  p.regmask = 0x80000000;
  // Negative values are stored in two's complement, so -4 becomes 0xfffffffc and the -1 fields
  // become 0xffffffff.
  p.regoffset = -4;
  p.iopt = -1;
  p.fregmask = 0x3;
  p.fregoffset = -8;
  p.frameoffset = 24;
  p.framereg = 29;
  p.pcreg = 31;
  p.ln_low = 10;
  p.ln_high = 20;
  p.cb_line_offset = 0x30;
  auto words = [&](bytes (*w32)(uint32_t), bytes (*w16)(uint32_t)) {
    // Nine 32-bit words, the two 16-bit registers and three more words: 36 + 4 + 12 = 52 bytes.
    return cat({w32(0x400100), w32(2), w32(0xffffffff), w32(0x80000000), w32(0xfffffffc),
                w32(0xffffffff), w32(3), w32(0xfffffff8), w32(24), w16(29), w16(31), w32(10),
                w32(20), w32(0x30)});
  };
  check_round_trip(p, words(be32, be16), words(le32, le16), ecoff_swap_pdr_out, ecoff_swap_pdr_in,
                   52);
}

TEST(EcoffSwap, SymbolicHeader) {
  ecoff_symbolic_header s{};
  s.magic = 0x7009;
  s.vstamp = 0x020b;
  // Lists the 32-bit fields in file order behind the two 16-bit ones, so field i sits at byte 4 +
  // 4 * i. The header size follows from that: 4 + 23 * 4 = 96.
  uint32_t ecoff_symbolic_header::*const fields[] = {
      &ecoff_symbolic_header::iline_max,        &ecoff_symbolic_header::cb_line,
      &ecoff_symbolic_header::cb_line_offset,   &ecoff_symbolic_header::idn_max,
      &ecoff_symbolic_header::cb_dn_offset,     &ecoff_symbolic_header::ipd_max,
      &ecoff_symbolic_header::cb_pd_offset,     &ecoff_symbolic_header::isym_max,
      &ecoff_symbolic_header::cb_sym_offset,    &ecoff_symbolic_header::iopt_max,
      &ecoff_symbolic_header::cb_opt_offset,    &ecoff_symbolic_header::iaux_max,
      &ecoff_symbolic_header::cb_aux_offset,    &ecoff_symbolic_header::iss_max,
      &ecoff_symbolic_header::cb_ss_offset,     &ecoff_symbolic_header::iss_ext_max,
      &ecoff_symbolic_header::cb_ss_ext_offset, &ecoff_symbolic_header::ifd_max,
      &ecoff_symbolic_header::cb_fd_offset,     &ecoff_symbolic_header::crfd,
      &ecoff_symbolic_header::cb_rfd_offset,    &ecoff_symbolic_header::iext_max,
      &ecoff_symbolic_header::cb_ext_offset,
  };
  // Each field gets its own value with different first and last bytes, so two exchanged fields or
  // a wrong byte order cannot go unseen. Field 21, iext_max, becomes 0x16000015.
  for (uint32_t i = 0; i < 23; i++) s.*fields[i] = 0x01000000u * (i + 1) + i;
  bytes big = cat({be16(0x7009), be16(0x020b)}), little = cat({le16(0x7009), le16(0x020b)});
  for (uint32_t i = 0; i < 23; i++) {
    big = cat({big, be32(0x01000000u * (i + 1) + i)});
    little = cat({little, le32(0x01000000u * (i + 1) + i)});
  }
  check_round_trip(s, big, little, ecoff_swap_hdr_out, ecoff_swap_hdr_in, 96);
  mox h = order_handle(&ecoff_big_vec);
  ecoff_symbolic_header back{};
  ecoff_swap_hdr_in(&h, big.data(), &back);
  EXPECT_EQ(back.magic, 0x7009);
  EXPECT_EQ(back.iext_max, 0x16000015u);
  EXPECT_EQ(back.cb_ext_offset, 0x17000016u);
  EXPECT_EQ(back.cb_line, 0x02000001u);
}

TEST(EcoffSwap, DenseNumberFileRefAndOptimisation) {
  ecoff_dense_num d{0x01020304, 0x05060708};
  check_round_trip(d, cat({be32(0x01020304), be32(0x05060708)}),
                   cat({le32(0x01020304), le32(0x05060708)}), ecoff_swap_dnr_out, ecoff_swap_dnr_in,
                   8);
  ecoff_file_ref r = 0x11223344;
  check_round_trip(r, be32(0x11223344), le32(0x11223344), ecoff_swap_rfd_out, ecoff_swap_rfd_in, 4);
  ecoff_opt_entry o{};
  o.ot = 0x7f;
  o.value = 0x123456;
  o.rndx.rfd = 0xabc;
  o.rndx.index = 0x12345;
  o.offset = 0x11223344;
  // ot takes 8 bits and value 24 of the first word. The second packs rfd in 12 bits and index in
  // 20: 0xabc12345 in big-endian, and 0x12345abc in little-endian, which is stored as bc 5a 34 12.
  check_round_trip(o, cat({{0x7f, 0x12, 0x34, 0x56}, {0xab, 0xc1, 0x23, 0x45}, be32(0x11223344)}),
                   cat({{0x7f, 0x56, 0x34, 0x12}, {0xbc, 0x5a, 0x34, 0x12}, le32(0x11223344)}),
                   ecoff_swap_opt_out, ecoff_swap_opt_in, 12);
}

// The auxiliary routines take the file's byte-order flag instead of a handle.
template <typename T, typename Out, typename In>
void check_aux(const T &intern, const bytes &big, const bytes &little, Out out, In in) {
  for (int bigend = 1; bigend >= 0; bigend--) {
    const bytes &want = bigend ? big : little;
    // An auxiliary entry is always one 4-byte word, so no size is passed in.
    bytes got(4, 0xcc);
    out(bigend, &intern, got.data());
    EXPECT_EQ(got, want) << "bigend " << bigend;
    T back{};
    in(bigend, want.data(), &back);
    bytes again(4, 0xcc);
    out(bigend, &back, again.data());
    EXPECT_EQ(again, want) << "bigend " << bigend << " after swap in";
  }
}

TEST(EcoffSwap, TypeWordAndRelativeIndex) {
  ecoff_type_word t{};
  t.fbitfield = 1;
  t.bt = btStruct;
  t.tq0 = 1;
  t.tq1 = 2;
  t.tq2 = 3;
  t.tq3 = 4;
  t.tq4 = 5;
  t.tq5 = 6;
  // tq4 and tq5 are stored ahead of tq0 to tq3. In big-endian the first of each pair is the high
  // half of its byte, giving 56 12 34; in little-endian it is the low half, giving 65 21 43.
  check_aux(t, {0x8c, 0x56, 0x12, 0x34}, {0x31, 0x65, 0x21, 0x43}, _mox_ecoff_swap_tir_out,
            _mox_ecoff_swap_tir_in);
  ecoff_type_word u{};
  u.continued = 1;
  u.bt = 0x3f;
  // The continued bit lies between fbitfield and bt: 0x40 | 0x3f is 0x7f in big-endian, and 0x02 |
  // 0x3f << 2 is 0xfe in little-endian.
  check_aux(u, {0x7f, 0, 0, 0}, {0xfe, 0, 0, 0}, _mox_ecoff_swap_tir_out, _mox_ecoff_swap_tir_in);
  ecoff_type_word back{};
  const uint8_t le[4] = {0x31, 0x65, 0x21, 0x43};
  _mox_ecoff_swap_tir_in(0, le, &back);
  EXPECT_EQ(back.bt, btStruct);
  EXPECT_EQ(back.tq0, 1u);
  EXPECT_EQ(back.tq5, 6u);

  ecoff_rel_index r{};
  r.rfd = 0x123;
  r.index = 0x45678;
  // 12 bits of rfd and 20 of index: 0x12345678 in big-endian, 0x45678123 in little-endian. The
  // second byte is shared by both fields.
  check_aux(r, {0x12, 0x34, 0x56, 0x78}, {0x23, 0x81, 0x67, 0x45}, _mox_ecoff_swap_rndx_out,
            _mox_ecoff_swap_rndx_in);
  ecoff_rel_index esc{};
  // With both fields full every bit is set, so the two orders look alike. The rfd value 0xfff is
  // the escape that sends a reader to the next entry for the file number.
  esc.rfd = 0xfff;
  esc.index = 0xfffff;
  check_aux(esc, {0xff, 0xff, 0xff, 0xff}, {0xff, 0xff, 0xff, 0xff}, _mox_ecoff_swap_rndx_out,
            _mox_ecoff_swap_rndx_in);
}

TEST(EcoffSwap, TableOfRoutines) {
  const ecoff_debug_swap_ops &s = mips_ecoff_debug_swap;
  EXPECT_EQ(s.sym_magic, 0x7009);
  EXPECT_EQ(s.debug_align, 4u);
  // The fixture's build() writes these same entry sizes as plain numbers, so a change here has to
  // be made there as well.
  EXPECT_EQ(s.external_hdr_size, 96u);
  EXPECT_EQ(s.external_dnr_size, 8u);
  EXPECT_EQ(s.external_pdr_size, 52u);
  EXPECT_EQ(s.external_sym_size, 12u);
  EXPECT_EQ(s.external_opt_size, 12u);
  EXPECT_EQ(s.external_fdr_size, 72u);
  EXPECT_EQ(s.external_rfd_size, 4u);
  EXPECT_EQ(s.external_ext_size, 16u);
  EXPECT_EQ(s.swap_sym_out, ecoff_swap_sym_out);
  EXPECT_EQ(s.swap_ext_in, ecoff_swap_ext_in);
  EXPECT_EQ(s.swap_rndx_out, _mox_ecoff_swap_rndx_out);
  EXPECT_EQ(s.read_debug_info, _mox_ecoff_slurp_symbolic_info);
  // Every ECOFF vector's back-end data carries this table.
  for (const mox_target *vec : {&ecoff_big_vec, &ecoff_little_vec, &ecoff_biglittle_vec}) {
    mox h = order_handle(vec);
    EXPECT_EQ(ecoff_backend(&h)->debug_swap, &mips_ecoff_debug_swap) << vec->name;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Real files

namespace {

struct sample_row {
  const char *file;
  // The first two are checked against the canonical symbol count as a sum. A row with fdrs 0
  // stands for a file without symbolic tables.
  unsigned ext_syms, local_syms, fdrs, procs;
};

// Counts an independent reader found in the sample files.
const sample_row sample_rows[] = {
    {"ny-3dsprite-RAND.O", 4, 6, 1, 1},
    {"ny-3dsprite-SOUND.O", 9, 15, 1, 4},
    {"ny-tod1-TODANIM.O", 14, 8, 1, 2},
    {"ny-amurray-part4-PLAYER.o", 24, 47, 12, 2},
    {"ny-tutor-chap2-1-MAIN.O", 35, 379, 1, 4},
    {"ny-survival-libxplod.o", 60, 80, 1, 34},
    {"ny-helworld-main", 289, 34, 11, 1},
    {"ny-passmore-step1-main.exe", 0, 0, 0, 0},
    {"ss-pisa-big-test-lswlr", 141, 6905, 71, 72},
    {"ss-pisa-little-test-lswlr", 141, 6905, 71, 72},
};

std::string samples_dir() {
  const char *dir = std::getenv("ZEB_TEST_SAMPLES");
  // An empty result means the variable is not set, and the sample tests then skip instead of
  // failing.
  return dir == nullptr ? std::string() : std::string(dir) + "/ecoff/";
}

TEST(EcoffSamples, SymbolsMatchTheTable) {
  const std::string dir = samples_dir();
  if (dir.empty()) GTEST_SKIP() << "ZEB_TEST_SAMPLES not set";
  for (const sample_row &row : sample_rows) {
    SCOPED_TRACE(row.file);
    // No target is named, so the right vector has to be found from the file itself.
    mox *abfd = open_object(dir + row.file, nullptr);
    ASSERT_NE(abfd, nullptr) << mox_errmsg(mox_get_error());
    long bound = mox_get_symtab_upper_bound(abfd);
    ASSERT_GE(bound, 0) << mox_errmsg(mox_get_error());
    // One pointer more than the bound asks for, so syms is never empty and syms.data() can take
    // the terminator.
    std::vector<mox_symbol *> syms(static_cast<size_t>(bound) / sizeof(mox_symbol *) + 1);
    long count = mox_canonicalize_symtab(abfd, syms.data());
    ASSERT_EQ(count, long(row.ext_syms + row.local_syms)) << mox_errmsg(mox_get_error());
    EXPECT_EQ(syms[count], nullptr);
    const ecoff_debug_tables &d = ecoff_data(abfd)->debug_info;
    // Without file descriptors no table counts were recorded for the row, so there is nothing to
    // compare.
    if (row.fdrs != 0) {
      EXPECT_EQ(d.symbolic_header.iext_max, row.ext_syms);
      EXPECT_EQ(d.symbolic_header.isym_max, row.local_syms);
      EXPECT_EQ(d.symbolic_header.ifd_max, row.fdrs);
      EXPECT_EQ(d.symbolic_header.ipd_max, row.procs);
    }
    // Externals first, then locals.
    for (long i = 0; i < count; i++)
      ASSERT_EQ(ecoffsymbol(syms[i])->local, i >= long(row.ext_syms));

    // Every print form and every line lookup in the text works through.
    FILE *sink = std::fopen("/dev/null", "w");
    for (long i = 0; i < count; i++) {
      mox_print_symbol(abfd, sink, syms[i], mox_print_symbol_all);
      mox_print_symbol(abfd, sink, syms[i], mox_print_symbol_more);
      symbol_info info;
      mox_get_symbol_info(abfd, syms[i], &info);
    }
    std::fclose(sink);
    mox_section *text = mox_get_section_by_name(abfd, ".text");
    ASSERT_NE(text, nullptr);
    unsigned found = 0;
    // Steps by 4, the width of a MIPS instruction, so each instruction address is looked up once.
    // Misses are allowed; an object with procedures must give at least one hit.
    for (mox_vma off = 0; off < text->raw_size; off += 4) {
      const char *file = nullptr, *func = nullptr;
      unsigned line = 0;
      if (mox_find_nearest_line(abfd, text, syms.data(), off, &file, &func, &line)) found++;
    }
    if (row.procs != 0) {
      EXPECT_GT(found, 0u);
    }
    EXPECT_TRUE(mox_close(abfd));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// A small object with one file of every kind of symbol

namespace {

const std::vector<section_spec> fixture_sections = {
    {".text", 0x400000, 0x100, 0x20},
    {".data", 0x10000000, 0x40, 0x40},
};

// Auxiliary indexes of the type texts of the fixture.
struct type_cases {
  // Filled by make_tables() with the positions its aux_writer returned, so a test can name a type
  // without counting entries by hand.
  uint32_t int_type, array10, no_type, struct_main, bitfield, ptr_char, func_ptr, two_dims,
      low_bound, open_bound, unknown, union_escape, enum_undefined, struct_no_name,
      struct_array, enum_bitfield;
};

tables make_tables(bool big, type_cases *tc = nullptr) {
  tables t;
  // All names are added before any symbol is made, since the symbols and the file descriptor store
  // these offsets.
  const int32_t s_file = add_string(t.ss, "x.c");
  const int32_t s_main = add_string(t.ss, "main");
  const int32_t s_lab = add_string(t.ss, "lab");
  const int32_t s_cvar = add_string(t.ss, "cvar");
  const int32_t s_cbig = add_string(t.ss, "cbig");
  const int32_t s_p = add_string(t.ss, "p");
  const int32_t s_s = add_string(t.ss, "s");
  const int32_t s_st = add_string(t.ss, "st");
  const int32_t s_reg = add_string(t.ss, "reg");
  const int32_t s_nil = add_string(t.ss, "nil");
  const int32_t s_su = add_string(t.ss, "su");
  const int32_t s_arr = add_string(t.ss, "arr");

  aux_writer a{&t.aux, big};
  type_cases c{};
  // This entry must come first: main's symbol has index 0, which leads here for the end of its
  // block, and the type word that follows at index 1 is main's type.
  a.num(12);  // end+1 of main
  c.int_type = a.tir(btInt);
  c.array10 = a.tir(btInt, {tqArray});
  a.dim(0, 9, 32);
  // An entry of all ones in place of a type word means that there is no type.
  c.no_type = a.num(-1);
  c.struct_main = a.tir(btStruct);
  // File 0, symbol 1 is the local main. The texts print index 4, since the three externals are
  // numbered ahead of the locals.
  a.rndx(0, 1);
  c.bitfield = a.tir(btInt, {}, true);
  a.num(3);
  c.ptr_char = a.tir(btChar, {tqPtr});
  c.func_ptr = a.tir(btInt, {tqProc, tqPtr});
  // The dimensions are stored in one order and read in the other: the 96-bit stride comes first
  // here, yet the text starts with "array [3 {32 bits}]", which is the second one.
  c.two_dims = a.tir(btInt, {tqArray, tqArray});
  a.dim(0, 1, 96);
  a.dim(0, 2, 32);
  c.low_bound = a.tir(btChar, {tqArray});
  a.dim(1, 5, 8);
  c.open_bound = a.tir(btInt, {tqArray});
  a.dim(0, -1, 32);
  c.unknown = a.tir(40);
  c.union_escape = a.tir(btUnion);
  // rfd 0xfff is an escape: the real file number stands in the next entry, here 0. Without that
  // entry whatever follows would be read as a file number.
  a.rndx(0xfff, 1);
  a.num(0);
  c.enum_undefined = a.tir(btEnum);
  // Symbol index 0 of an aggregate reads as "<undefined>"; the nil index 0xfffff below reads as
  // "<no name>".
  a.rndx(0xfff, 0);
  a.num(0);
  c.struct_no_name = a.tir(btStruct);
  a.rndx(0, 0xfffff);
  // An escaped aggregate index takes its file index entry along; a bit-field width
  // comes right after the type word.
  c.struct_array = a.tir(btStruct, {tqArray});
  a.rndx(0xfff, 1);
  a.num(0);
  a.dim(0, 3, 64);
  c.enum_bitfield = a.tir(btEnum, {}, true);
  a.num(2);
  a.rndx(0xfff, 1);
  a.num(0);
  if (tc != nullptr) *tc = c;

  t.syms = {
      sym(s_file, 0x400000, stFile, scText, 12),
      sym(s_main, 0x400010, stProc, scText, 0),
      sym(s_lab, 0x400020, stLabel, scText, indexNil),
      sym(s_cvar, 4, stStatic, scCommon, indexNil),
      sym(s_cbig, 12, stStatic, scCommon, indexNil),
      sym(s_p, 8, stParam, scAbs, indexNil),
      sym(s_s, 0x400000, stNil, scNil, ecoff_mark_stab(0x24)),
      sym(s_st, 0x10000008, stStatic, scData, ecoff_mark_stab(0x14)),
      sym(s_reg, 4, stStatic, scRegister, indexNil),
      sym(s_nil, 3, stStatic, scNil, indexNil),
      sym(s_su, 5, stGlobal, scSUndefined, indexNil),
      sym(s_arr, 0, stLocal, scAbs, c.array10),
  };
  ecoff_ext_sym e_main{}, e_weak{}, e_undef{};
  // e_main belongs to file 0 and its index 1 names the matching local symbol. The other two belong
  // to no file and so get no descriptor.
  e_main.ifd = 0;
  e_main.asym = sym(add_string(t.ssext, "main"), 0x400010, stProc, scText, 1);
  e_weak.ifd = -1;
  e_weak.weakext = 1;
  e_weak.asym = sym(add_string(t.ssext, "weak"), 0x10000000, stGlobal, scData, indexNil);
  e_undef.ifd = -1;
  // The value 99 is there to be dropped: the canonical form of an undefined symbol must have value
  // 0.
  e_undef.asym = sym(add_string(t.ssext, "undef"), 99, stGlobal, scUndefined, indexNil);
  t.exts = {e_main, e_weak, e_undef};

  ecoff_proc_desc p{};
  p.adr = 0;
  // The procedure descriptor points at the local main by its index in the symbol table.
  p.isym = 1;
  p.ln_low = 10;
  p.ln_high = 12;
  p.iline = 0;
  t.pdrs = {p};
  t.line = {0x20, 0x83, 0xff, 0xfe};

  ecoff_file_desc f{};
  f.adr = 0x400000;
  // The base fields are left at 0 because this single file owns each table from the start. Its
  // counts equal the table sizes, so raising one by 1 already goes past the end.
  f.rss = s_file;
  f.cb_ss = static_cast<uint32_t>(t.ss.size());
  f.csym = static_cast<uint32_t>(t.syms.size());
  f.cpd = 1;
  f.caux = static_cast<uint32_t>(t.aux.size() / 4);
  f.lang = 1;
  // Has to match the order handed to aux_writer above, or the type words would be read backwards.
  f.fbigendian = big;
  f.cline = 5;
  f.cb_line = static_cast<uint32_t>(t.line.size());
  t.fdrs = {f};
  return t;
}

// Writes the image to disk, opens it and reads its symbols. A count of -1 means that some step
// failed, and abfd tells whether the file opened at all.
struct opened {
  // Declared before abfd on purpose: members are made in this order, and opening needs the path.
  // At the end the destructor closes the handle before the file is removed.
  temp_file file;
  mox *abfd;
  std::vector<mox_symbol *> syms;
  long count;
  explicit opened(const image &img, const char *target)
      : file(img.bytes), abfd(open_object(file.path, target)), count(-1) {
    if (abfd == nullptr) return;
    long bound = mox_get_symtab_upper_bound(abfd);
    if (bound < 0) return;
    syms.resize(static_cast<size_t>(bound) / sizeof(mox_symbol *) + 1);
    count = mox_canonicalize_symtab(abfd, syms.data());
  }
  ~opened() {
    if (abfd != nullptr) mox_close(abfd);
  }
  // The local flag is needed since "main" exists both as an external and as a local symbol.
  mox_symbol *by_name(const char *name, bool local) {
    for (long i = 0; i < count; i++)
      if (std::strcmp(syms[i]->name, name) == 0 && ecoffsymbol(syms[i])->local == local)
        return syms[i];
    return nullptr;
  }
};

const char *target_of(bool big) { return big ? "ecoff-bigmips" : "ecoff-littlemips"; }
const mox_target *vec_of(bool big) { return big ? &ecoff_big_vec : &ecoff_little_vec; }

class EcoffSymbols : public ::testing::TestWithParam<bool> {};

TEST_P(EcoffSymbols, CanonicalSymbolsFromEveryClass) {
  const bool big = GetParam();
  tables t = make_tables(big);
  opened o(build(vec_of(big), fixture_sections, &t), target_of(big));
  ASSERT_NE(o.abfd, nullptr);
  ASSERT_EQ(o.count, 3 + 12) << mox_errmsg(mox_get_error());
  // Room for the 15 symbols and the null pointer behind them.
  EXPECT_EQ(mox_get_symtab_upper_bound(o.abfd), long((15 + 1) * sizeof(mox_symbol *)));

  // In a real section the value is relative to its start, so main at 0x400010 becomes 0x10 and st
  // at 0x10000008 becomes 8. Symbols in *DEBUG* keep their raw value. The two commons of 4 and 12
  // bytes fall on either side of the limit for small data.
  struct expect {
    const char *name;
    bool local;
    uint32_t flags;
    const char *section;
    mox_vma value;
  } rows[] = {
      {"main", false, BSF_GLOBAL, ".text", 0x10},
      {"weak", false, BSF_WEAK | BSF_GLOBAL, ".data", 0},
      {"undef", false, 0, "*UND*", 0},
      {"x.c", true, BSF_DEBUGGING, "*DEBUG*", 0x400000},
      {"main", true, BSF_LOCAL | BSF_DEBUGGING, ".text", 0x10},
      {"lab", true, BSF_LOCAL | BSF_DEBUGGING, ".text", 0x20},
      {"cvar", true, 0, ".scommon", 4},
      {"cbig", true, 0, "*COM*", 12},
      {"p", true, BSF_DEBUGGING, "*DEBUG*", 8},
      {"s", true, BSF_DEBUGGING, "*DEBUG*", 0x400000},
      {"st", true, BSF_LOCAL | BSF_DEBUGGING | BSF_CONSTRUCTOR, ".data", 8},
      {"reg", true, BSF_DEBUGGING, "*DEBUG*", 4},
      {"nil", true, BSF_LOCAL, "*DEBUG*", 3},
      {"su", true, 0, "*UND*", 0},
      {"arr", true, BSF_DEBUGGING, "*DEBUG*", 0},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    SCOPED_TRACE(rows[i].name);
    mox_symbol *s = o.syms[i];
    EXPECT_STREQ(s->name, rows[i].name);
    EXPECT_EQ(ecoffsymbol(s)->local, rows[i].local);
    EXPECT_EQ(s->flags, rows[i].flags);
    EXPECT_STREQ(s->section->name, rows[i].section);
    EXPECT_EQ(s->value, rows[i].value);
    EXPECT_EQ(s->the_mox, o.abfd);
  }
  const ecoff_debug_tables &d = ecoff_data(o.abfd)->debug_info;
  // The external main and the fifth local share the file's descriptor, while weak has file number
  // -1 and gets null.
  EXPECT_EQ(ecoffsymbol(o.syms[0])->fdr, &d.fdr[0]);
  EXPECT_EQ(ecoffsymbol(o.syms[1])->fdr, nullptr);
  EXPECT_EQ(ecoffsymbol(o.syms[5])->fdr, &d.fdr[0]);
  // syms[4] is the second local, so its raw record starts one 12-byte entry into the table.
  EXPECT_EQ(ecoffsymbol(o.syms[4])->native, d.external_sym + 12);
  // The small-common section is one shared common section.
  EXPECT_EQ(o.syms[6]->section, ecoff_scom_section());
  EXPECT_TRUE(mox_is_com_section(o.syms[6]->section));
  EXPECT_EQ(o.syms[6]->section->symbol->flags, BSF_SECTION_SYM);
  EXPECT_EQ(&mox_com_section, o.syms[7]->section);
  EXPECT_EQ(mox_decode_symclass(o.syms[6]), 'C');
}

TEST_P(EcoffSymbols, PrintForms) {
  const bool big = GetParam();
  tables t = make_tables(big);
  opened o(build(vec_of(big), fixture_sections, &t), target_of(big));
  ASSERT_EQ(o.count, 15);
  auto print = [&](mox_symbol *s, mox_print_symbol_type how) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    mox_print_symbol(o.abfd, f, s, how);
    // With open_memstream, buf and len are settled by the close, so they are read after it. The
    // buffer is then ours to free.
    std::fclose(f);
    std::string out(buf, len);
    std::free(buf);
    return out;
  };
  mox_symbol *lmain = o.by_name("main", true);
  mox_symbol *emain = o.by_name("main", false);
  EXPECT_EQ(print(lmain, mox_print_symbol_name), "main");
  EXPECT_EQ(print(lmain, mox_print_symbol_more), "ecoff local 00400010 6 1");
  EXPECT_EQ(print(emain, mox_print_symbol_more), "ecoff extern 00400010 6 1");
  // The numbers count externals first: local 1 prints as 1 + 3 = 4, and the end index 12 from the
  // auxiliary entry prints as 15.
  EXPECT_EQ(print(lmain, mox_print_symbol_all),
            "[  4] l 00400010 st 6 sc 1 indx 0     main\n"
            "      End+1 symbol: 15        Type:  int");
  // For an external with a file the index leads to its local symbol, 1 + 3 = 4, and not to a type.
  EXPECT_EQ(print(emain, mox_print_symbol_all),
            "[  0] e 00400010 st 6 sc 1 indx 1     main\n      Local symbol: 4");
  EXPECT_EQ(print(o.by_name("weak", false), mox_print_symbol_all),
            "[  1] e 10000000 st 1 sc 2 indx fffff   w weak");
  // st and indx print in hexadecimal, so b is 11 and c is 12. The end symbol is decimal: 12 + 3 =
  // 15.
  EXPECT_EQ(print(o.by_name("x.c", true), mox_print_symbol_all),
            "[  3] l 00400000 st b sc 1 indx c     x.c\n      End+1 symbol: 15");
  EXPECT_EQ(print(o.by_name("arr", true), mox_print_symbol_all),
            "[ 14] l 00000000 st 4 sc 5 indx 2     arr\n"
            "      Type: array [10 {32 bits}] of int");
  // Stabs and symbols without an index print no second part.
  EXPECT_EQ(print(o.by_name("s", true), mox_print_symbol_all),
            "[  9] l 00400000 st 0 sc 0 indx 8f324     s");
  EXPECT_EQ(print(o.by_name("lab", true), mox_print_symbol_all),
            "[  5] l 00400020 st 5 sc 1 indx fffff     lab");

  symbol_info info;
  mox_get_symbol_info(o.abfd, emain, &info);
  EXPECT_EQ(info.type, 'T');
  EXPECT_EQ(info.value, 0x400010u);
  EXPECT_STREQ(info.name, "main");
}

TEST_P(EcoffSymbols, TypeTexts) {
  const bool big = GetParam();
  type_cases c;
  // The auxiliary positions do not depend on the byte order, so the same rows serve both
  // parameters.
  tables t = make_tables(big, &c);
  opened o(build(vec_of(big), fixture_sections, &t), target_of(big));
  ASSERT_EQ(o.count, 15);
  const ecoff_file_desc *fdr = &ecoff_data(o.abfd)->debug_info.fdr[0];
  const struct {
    uint32_t indx;
    const char *text;
  } rows[] = {
      {c.int_type, "int"},
      {c.array10, "array [10 {32 bits}] of int"},
      {c.no_type, "-1 (no type)"},
      {c.struct_main, "struct main { ifd = 0, index = 4 }"},
      {c.bitfield, "int : 3"},
      {c.ptr_char, "ptr to char"},
      {c.func_ptr, "func. ret. ptr to int"},
      {c.two_dims, "array [3 {32 bits}] of array [2 {96 bits}] of int"},
      {c.low_bound, "array [1:5 {8 bits}] of char"},
      {c.open_bound, "array [ {32 bits}] of int"},
      {c.unknown, "Unknown basic type 40"},
      {c.union_escape, "union main { ifd = 0, index = 4 }"},
      {c.enum_undefined, "enum <undefined> { ifd = 0, index = 3 }"},
      {c.struct_no_name, "struct <no name> { ifd = 0, index = 1048578 }"},
      {c.struct_array, "array [4 {64 bits}] of struct main { ifd = 0, index = 4 }"},
      {c.enum_bitfield, "enum main { ifd = 0, index = 4 } : 2"},
  };
  for (const auto &row : rows) EXPECT_EQ(ecoff_type_to_string(o.abfd, fdr, row.indx), row.text);
  // Indexes past the file's entries never read outside the table.
  EXPECT_EQ(ecoff_type_to_string(o.abfd, fdr, fdr->caux), "<bad auxiliary index>");
  // The largest index wraps to a small number once something is added to it, so a check made on
  // the sum alone would let it through.
  EXPECT_EQ(ecoff_type_to_string(o.abfd, fdr, 0xffffffffu), "<bad auxiliary index>");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, EcoffSymbols, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "big" : "little"; });

// A type name longer than any fixed buffer comes through whole.
TEST(EcoffTypeText, LongAggregateNameIsKept) {
  tables t = make_tables(true);
  const std::string long_name(5000, 'n');
  t.ss += long_name;
  t.ss.push_back('\0');
  // The file's own string size has to grow with the table, or the new name would lie outside the
  // file.
  t.fdrs[0].cb_ss = static_cast<uint32_t>(t.ss.size());
  // Back over the name and its zero to where it begins: the table had 45 bytes and now has 5046,
  // and 5046 - 5000 - 1 is 45.
  const int32_t iss = static_cast<int32_t>(t.ss.size() - long_name.size() - 1);
  t.syms[1].iss = iss;  // "main" becomes the long name
  // Taken before the entries are pushed, so it is the index the type word is about to get.
  uint32_t indx = static_cast<uint32_t>(t.aux.size() / 4);
  aux_writer a{&t.aux, true};
  // Six pointers use up all the qualifier places of one type word.
  a.tir(btStruct, {tqPtr, tqPtr, tqPtr, tqPtr, tqPtr, tqPtr});
  a.rndx(0, 1);
  // Without the new count the index would be past the file's entries and read as a bad auxiliary
  // index.
  t.fdrs[0].caux = static_cast<uint32_t>(t.aux.size() / 4);
  opened o(build(&ecoff_big_vec, fixture_sections, &t), "ecoff-bigmips");
  ASSERT_EQ(o.count, 15);
  EXPECT_EQ(
      ecoff_type_to_string(o.abfd, &ecoff_data(o.abfd)->debug_info.fdr[0], indx),
      "ptr to ptr to ptr to ptr to ptr to ptr to struct " + long_name + " { ifd = 0, index = 4 }");
}

TEST(EcoffSymbolsMisc, LocalLabelNames) {
  // The answer comes from the name alone, so no handle is needed. It is the leading $ that counts:
  // the same label without it is not local.
  EXPECT_TRUE(_mox_ecoff_mox_is_local_label_name(nullptr, "$L12"));
  EXPECT_FALSE(_mox_ecoff_mox_is_local_label_name(nullptr, "L12"));
  EXPECT_FALSE(_mox_ecoff_mox_is_local_label_name(nullptr, ""));
}

TEST(EcoffSymbolsMisc, EmptySymbolIsZeroedAndOwned) {
  tables t = make_tables(true);
  opened o(build(&ecoff_big_vec, fixture_sections, &t), "ecoff-bigmips");
  ASSERT_NE(o.abfd, nullptr);
  mox_symbol *s = mox_make_empty_symbol(o.abfd);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->the_mox, o.abfd);
  EXPECT_EQ(s->name, nullptr);
  EXPECT_EQ(ecoffsymbol(s)->native, nullptr);
  EXPECT_EQ(ecoffsymbol(s)->fdr, nullptr);
  EXPECT_FALSE(ecoffsymbol(s)->local);
}

// ---------------------------------------------------------------------------------------
// Reading: absent, empty and malformed tables

TEST(EcoffRead, NoSymbolicHeaderMeansNoSymbols) {
  opened o(build(&ecoff_big_vec, fixture_sections, nullptr), "ecoff-bigmips");
  ASSERT_NE(o.abfd, nullptr);
  // Cleared so that the check below proves that an object without symbols does not count as an
  // error.
  mox_set_error(mox_error_no_error);
  // The bound always leaves room for the terminator the table gets.
  EXPECT_EQ(mox_get_symtab_upper_bound(o.abfd), long(sizeof(mox_symbol *)));
  EXPECT_EQ(o.count, 0);
  // The slot starts out as some non-null pointer that is never followed, so finding null
  // afterwards shows that the terminator was written.
  mox_symbol *table[1] = {reinterpret_cast<mox_symbol *>(&o)};
  EXPECT_EQ(mox_canonicalize_symtab(o.abfd, table), 0);
  EXPECT_EQ(table[0], nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_no_error);
  const char *file, *func;
  unsigned line;
  EXPECT_FALSE(mox_find_nearest_line(o.abfd, mox_get_section_by_name(o.abfd, ".text"), nullptr, 0,
                                     &file, &func, &line));
}

TEST(EcoffRead, EmptyTablesClearThePosition) {
  tables t;
  opened o(build(&ecoff_little_vec, fixture_sections, &t), "ecoff-littlemips");
  ASSERT_NE(o.abfd, nullptr);
  EXPECT_EQ(o.count, 0);
  // The file does have a symbolic header, and its position was not 0. It becomes 0 once the tables
  // are found empty, while the header read from there is kept.
  EXPECT_EQ(ecoff_data(o.abfd)->sym_filepos, 0u);
  EXPECT_EQ(ecoff_data(o.abfd)->debug_info.symbolic_header.magic, 0x7009);
}

// Patches one 32-bit header field (big-endian image) at `at`.
void patch32(image &img, size_t at, uint32_t v) { mox_putb32(v, &img.bytes[at]); }

TEST(EcoffRead, MalformedTablesFailInOrder) {
  // Offsets are relative to the symbolic header, with field i at 4 + 4 * i: 32 is isym_max, 36 its
  // offset, 48 iaux_max and 68 the external strings' offset. Some values are picked to overflow 32
  // bits: 0xfffffff0 plus the 16 string bytes wraps to 0.
  const struct {
    const char *what;
    void (*mutate)(image &, tables &);
    mox_error_type error;
  } rows[] = {
      {"wrong magic",
       [](image &img, tables &) {
         img.bytes[img.symptr] = 0x70;
         img.bytes[img.symptr + 1] = 0x0a;
       },
       mox_error_bad_value},
      {"header size not 96", [](image &img, tables &) { patch32(img, 12, 95); },
       mox_error_bad_value},
      {"local symbols past the end of the file",
       [](image &img, tables &) { patch32(img, img.symptr + 32, 0x10000000); },
       mox_error_wrong_format},
      {"external strings offset past the end",
       [](image &img, tables &) { patch32(img, img.symptr + 68, 0xfffffff0); },
       mox_error_wrong_format},
      {"table before the header", [](image &img, tables &) { patch32(img, img.symptr + 36, 8); },
       mox_error_wrong_format},
      {"huge auxiliary count",
       [](image &img, tables &) { patch32(img, img.symptr + 48, 0xffffffff); },
       mox_error_wrong_format},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    tables t = make_tables(true);
    image img = build(&ecoff_big_vec, fixture_sections, &t);
    row.mutate(img, t);
    temp_file f(img.bytes);
    mox *abfd = open_object(f.path, "ecoff-bigmips");
    // The damage lies in the symbolic tables or their size, so the object itself still opens. The
    // failure comes when the symbols are first asked for.
    ASSERT_NE(abfd, nullptr);
    mox_set_error(mox_error_no_error);
    EXPECT_EQ(mox_get_symtab_upper_bound(abfd), -1);
    EXPECT_EQ(mox_get_error(), row.error);
    std::vector<mox_symbol *> syms(64);
    // Asking again after the failure must fail as well, and not find tables that were left half
    // read.
    EXPECT_EQ(mox_canonicalize_symtab(abfd, syms.data()), -1);
    mox_close(abfd);
  }
}

TEST(EcoffRead, IndexesPastTheirTablesFail) {
  // Most rows step just past an end: 13 symbols of 12, 4 + 45 string bytes of 45, procedure 1 of a
  // table with one, line bytes 2 to 6 of 4, external name 17 of 16 bytes and file 1 where just
  // file 0 exists.
  const struct {
    const char *what;
    void (*mutate)(tables &);
  } rows[] = {
      {"file claims more symbols", [](tables &t) { t.fdrs[0].csym = 13; }},
      {"file strings past the table", [](tables &t) { t.fdrs[0].iss_base = 4; }},
      {"file auxiliaries past the table", [](tables &t) { t.fdrs[0].caux += 1; }},
      {"file procedures past the table", [](tables &t) { t.fdrs[0].ipd_first = 1; }},
      {"file line bytes past the table", [](tables &t) { t.fdrs[0].cb_line_offset = 2; }},
      {"file name past its strings", [](tables &t) { t.fdrs[0].rss = 100000; }},
      {"local name past the strings", [](tables &t) { t.syms[3].iss = 100000; }},
      {"negative local name", [](tables &t) { t.syms[3].iss = -5; }},
      {"external name past the strings", [](tables &t) { t.exts[1].asym.iss = 17; }},
      {"external file past the files", [](tables &t) { t.exts[1].ifd = 1; }},
      {"unterminated external name", [](tables &t) { t.ssext.back() = 'x'; }},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    tables t = make_tables(false);
    // The change is made before the image is built, so the header's sizes agree with the file and
    // just the index inside a table is wrong.
    row.mutate(t);
    opened o(build(&ecoff_little_vec, fixture_sections, &t), "ecoff-littlemips");
    ASSERT_NE(o.abfd, nullptr);
    EXPECT_EQ(o.count, -1);
    EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
  }
}

TEST(EcoffRead, CorruptingTheFixtureNeverCrashes) {
  for (bool big : {true, false}) {
    tables t = make_tables(big);
    image img = build(vec_of(big), fixture_sections, &t);
    // Starts at the symbolic header, so the file and section headers stay intact.
    corrupt_everywhere(img.bytes, img.symptr, target_of(big));
  }
}

TEST(EcoffRead, CorruptingARealObjectNeverCrashes) {
  const std::string dir = samples_dir();
  if (dir.empty()) GTEST_SKIP() << "ZEB_TEST_SAMPLES not set";
  std::vector<uint8_t> good = read_file(dir + "ny-3dsprite-RAND.O");
  ASSERT_GT(good.size(), 20u);
  // Bytes 8 to 11 of the file header hold the position of the symbolic header, which is why at
  // least the 20 header bytes are needed. A zero would mean there are no tables to damage.
  const uint32_t symptr = mox_getl32(&good[8]);
  ASSERT_GT(symptr, 0u);
  corrupt_everywhere(good, symptr, "ecoff-littlemips");
}

// The names an archive index takes from an object: the archiver's filter applied to the
// canonical symbols.
std::vector<std::string> listed_canonical(const opened &o) {
  std::vector<std::string> names;
  for (long i = 0; i < o.count; i++) {
    const mox_symbol *s = o.syms[i];
    // cvar and cbig carry no flag and get in through the common test, while undef is kept out by
    // the last test.
    if (((s->flags & (BSF_GLOBAL | BSF_WEAK | BSF_INDIRECT)) || mox_is_com_section(s->section)) &&
        !mox_is_und_section(s->section))
      names.push_back(s->name);
  }
  return names;
}

// The result tells the reader whether to go on; this collector never stops it.
bool collect_name(void *cookie, const char *name) {
  static_cast<std::vector<std::string> *>(cookie)->push_back(name);
  return true;
}

// The index's own reader of an object's names: null when it fails.
std::unique_ptr<std::vector<std::string>> armap_names(mox *abfd) {
  // A null result means failure and an empty list means an object without listed names, so tests
  // must not treat the two alike.
  auto names = std::make_unique<std::vector<std::string>>();
  if (!ecoff_armap_symbol_names(abfd, collect_name, names.get())) return nullptr;
  return names;
}

// Defined externals, weak ones included, and the locals in either common section; not the
// undefined ones, the stabs or the other locals. The same with the canonical symbols read
// first, and in their order.
TEST(EcoffArmapNames, ListedSymbolsOfEveryClass) {
  for (bool big : {true, false}) {
    SCOPED_TRACE(big);
    tables t = make_tables(big);
    image img = build(vec_of(big), fixture_sections, &t);
    temp_file f(img.bytes);
    // Opened without reading symbols, unlike the opened helper below, so the names must come
    // straight from the raw tables.
    mox *fresh = open_object(f.path, target_of(big));
    ASSERT_NE(fresh, nullptr);
    auto names = armap_names(fresh);
    ASSERT_NE(names, nullptr) << mox_errmsg(mox_get_error());
    const std::vector<std::string> want = {"main", "weak", "cvar", "cbig"};
    EXPECT_EQ(*names, want);
    // Nothing was built for it.
    EXPECT_EQ(ecoff_data(fresh)->canonical_symbols, nullptr);
    mox_close(fresh);

    opened o(img, target_of(big));
    ASSERT_EQ(o.count, 15);
    EXPECT_EQ(listed_canonical(o), want);
    auto again = armap_names(o.abfd);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*again, want);
  }
}

TEST(EcoffArmapNames, AnObjectWithoutSymbolsListsNothing) {
  image img = build(&ecoff_big_vec, fixture_sections, nullptr);
  temp_file f(img.bytes);
  mox *abfd = open_object(f.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  auto names = armap_names(abfd);
  ASSERT_NE(names, nullptr);
  EXPECT_TRUE(names->empty());
  mox_close(abfd);
}

TEST(EcoffArmapNames, StopsWhenTheCollectorFails) {
  tables t = make_tables(true);
  image img = build(&ecoff_big_vec, fixture_sections, &t);
  temp_file f(img.bytes);
  mox *abfd = open_object(f.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  int calls = 0;
  // Says yes to the first name and no to the second. The call count of 2 then shows that the
  // reader stopped there and did not go on to the two commons.
  auto refuse_second = [](void *cookie, const char *) { return ++*static_cast<int *>(cookie) < 2; };
  EXPECT_FALSE(ecoff_armap_symbol_names(abfd, refuse_second, &calls));
  EXPECT_EQ(calls, 2);
  mox_close(abfd);
}

// Every damaged byte of the tables: the index's reader fails exactly when reading the
// canonical symbols fails, with the same error, and otherwise gives the same names.
TEST(EcoffArmapNames, DamagedTablesFailAsTheCanonicalSymbolsDo) {
  // Lives through the whole loop, so assertion reports from damaged tables stay out of the output.
  quiet_assertions quiet;
  for (bool big : {true, false}) {
    tables t = make_tables(big);
    image good = build(vec_of(big), fixture_sections, &t);
    for (size_t at = good.symptr; at < good.bytes.size(); at++) {
      for (uint8_t pattern : {uint8_t{0xff}, uint8_t{0x80}, uint8_t{0x01}}) {
        image bad = good;
        bad.bytes[at] = bad.bytes[at] == pattern ? uint8_t(~pattern) : pattern;
        opened o(bad, target_of(big));
        // If the file does not open there is nothing to compare. Otherwise the same bytes must
        // open a second time below.
        if (o.abfd == nullptr) continue;
        // Saved at once, because the calls that follow set the same error variable. It has a
        // meaning just when o.count is negative.
        mox_error_type canonical_error = mox_get_error();
        temp_file f(bad.bytes);
        // A second handle is used so that the names are read without the canonical symbols that
        // the first one already holds.
        mox *abfd = open_object(f.path, target_of(big));
        ASSERT_NE(abfd, nullptr);
        // Cleared so that the error compared below can come from armap_names alone.
        mox_set_error(mox_error_no_error);
        auto names = armap_names(abfd);
        SCOPED_TRACE(testing::Message() << "byte " << at << " pattern " << int(pattern));
        if (o.count < 0) {
          EXPECT_EQ(names, nullptr);
          EXPECT_EQ(mox_get_error(), canonical_error);
        } else {
          ASSERT_NE(names, nullptr);
          EXPECT_EQ(*names, listed_canonical(o));
        }
        mox_close(abfd);
      }
    }
  }
}

}  // namespace
