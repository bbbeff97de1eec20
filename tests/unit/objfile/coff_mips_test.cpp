// MIPS ECOFF record layouts in both byte orders (file, a.out and section headers,
// relocation records), the relocation adjustments and generic-code lookup, and the special
// functions run through the generic relocation engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "objfile/coff-mips.h"
#include "objfile/ecoff.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace {

using bytes = std::vector<uint8_t>;

// Handles that only carry a vector: enough for the swap routines.
mox handle_for(const mox_target *vec) {
  // Value-initialisation zeroes the other fields, so a routine run on this handle can rely on
  // nothing but the vector and the byte orders it selects.
  mox m{};
  m.xvec = vec;
  return m;
}

// ---------------------------------------------------------------------------------------
// Headers

struct header_case {
  // Pairs a vector with the exact external bytes of the three sample headers. The same rows serve
  // both directions: swap-out must produce these bytes, and swap-in must turn them back into the
  // sample structs.
  const mox_target *vec;
  bytes filehdr, aouthdr, scnhdr;
};

// Both rows encode the same values, so they differ only in byte order within a field. The magic
// 0x0160, for instance, is 01 60 in the first row and 60 01 in the second, while the section name
// is a byte string and stays the same.
const header_case header_cases[] = {
    {&ecoff_big_vec,
     {0x01, 0x60, 0x00, 0x03, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00,
      0x60, 0x00, 0x38, 0x02, 0x07},
     {0x01, 0x0b, 0x02, 0x0b, 0x00, 0x01, 0x20, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x01,
      0x00, 0x00, 0x40, 0x01, 0x20, 0x00, 0x40, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x00,
      0x20, 0x00, 0x80, 0x00, 0x00, 0xf0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,
      0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x10, 0x00, 0x80, 0x10},
     {'.',  't',  'e',  'x',  't',  0,    0,    0,    0x00, 0x40, 0x01, 0x20, 0x00, 0x40,
      0x01, 0x20, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0xd0, 0x00, 0x00, 0x20, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20}},
    {&ecoff_little_vec,
     {0x60, 0x01, 0x03, 0x00, 0x44, 0x33, 0x22, 0x11, 0x00, 0x10, 0x00, 0x00, 0x60, 0x00, 0x00,
      0x00, 0x38, 0x00, 0x07, 0x02},
     {0x0b, 0x01, 0x0b, 0x02, 0x00, 0x20, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x01, 0x00,
      0x00, 0x20, 0x01, 0x40, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x20,
      0x00, 0x10, 0xf0, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03,
      0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x80, 0x00, 0x10},
     {'.',  't',  'e',  'x',  't',  0,    0,    0,    0x20, 0x01, 0x40, 0x00, 0x20, 0x01,
      0x40, 0x00, 0x34, 0x12, 0x00, 0x00, 0xd0, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00}},
};

// The values must stay in step with header_cases: 96 appears there as 0x60, and 56 as 0x38, which
// is also the size of the a.out header.
ecoff_filehdr sample_filehdr() {
  return {0x0160, 3, 0x11223344, 0x1000, 96, 56, 0x0207};
}
ecoff_aouthdr sample_aouthdr() {
  return {0x010b, 0x020b, 0x12000, 0x2000, 0x100, 0x400120, 0x400000, 0x10000000, 0x10002000,
          0x800000f0, {1, 2, 3, 4}, 0x10008010};
}
ecoff_scnhdr sample_scnhdr() {
  // Zeroing first matters: only five name bytes are copied below, and the remaining three must be
  // zero to match the expected bytes. The line number pointer and count also stay zero.
  ecoff_scnhdr h{};
  std::memcpy(h.s_name, ".text", 5);
  h.s_paddr = h.s_vaddr = 0x400120;
  h.s_size = 0x1234;
  h.s_scnptr = 0xd0;
  h.s_relptr = 0x2000;
  h.s_nreloc = 5;
  h.s_flags = 0x20;
  return h;
}

TEST(CoffMipsHeaders, SwapOutGivesExactBytes) {
  for (const header_case &c : header_cases) {
    SCOPED_TRACE(c.vec->name);
    mox m = handle_for(c.vec);
    // The buffer has exactly the size of the external record, because comparing vectors checks
    // length as well as contents.
    bytes out(20);
    ecoff_filehdr f = sample_filehdr();
    if (c.vec == &ecoff_little_vec) f.f_magic = 0x0160;  // the swap does not choose magics
    EXPECT_EQ(mips_ecoff_swap_filehdr_out(&m, &f, out.data()), 20u);
    EXPECT_EQ(out, c.filehdr);
    // Resizing through assign also clears the old bytes, so nothing left from the file header can
    // pass for a.out header output.
    out.assign(56, 0);
    ecoff_aouthdr a = sample_aouthdr();
    EXPECT_EQ(mips_ecoff_swap_aouthdr_out(&m, &a, out.data()), 56u);
    EXPECT_EQ(out, c.aouthdr);
    out.assign(40, 0);
    ecoff_scnhdr s = sample_scnhdr();
    EXPECT_EQ(mips_ecoff_swap_scnhdr_out(&m, &s, out.data()), 40u);
    EXPECT_EQ(out, c.scnhdr);
  }
}

TEST(CoffMipsHeaders, SwapInReadsEveryField) {
  for (const header_case &c : header_cases) {
    SCOPED_TRACE(c.vec->name);
    mox m = handle_for(c.vec);
    // The struct starts uninitialised, so a field the swap forgot to set would hold an arbitrary
    // value rather than a convenient zero.
    ecoff_filehdr f;
    mips_ecoff_swap_filehdr_in(&m, c.filehdr.data(), &f);
    ecoff_filehdr ef = sample_filehdr();
    EXPECT_EQ(f.f_magic, ef.f_magic);
    EXPECT_EQ(f.f_nscns, ef.f_nscns);
    EXPECT_EQ(f.f_timdat, ef.f_timdat);
    EXPECT_EQ(f.f_symptr, ef.f_symptr);
    EXPECT_EQ(f.f_nsyms, ef.f_nsyms);
    EXPECT_EQ(f.f_opthdr, ef.f_opthdr);
    EXPECT_EQ(f.f_flags, ef.f_flags);

    ecoff_aouthdr a, ea = sample_aouthdr();
    mips_ecoff_swap_aouthdr_in(&m, c.aouthdr.data(), &a);
    // Comparing the whole struct covers the array member too. It also means the swap must fill
    // each byte of the struct, since this one starts uninitialised; padding added to the type
    // would break the comparison.
    EXPECT_EQ(std::memcmp(&a, &ea, sizeof a), 0);

    ecoff_scnhdr s, es = sample_scnhdr();
    mips_ecoff_swap_scnhdr_in(&m, c.scnhdr.data(), &s);
    // The name is compared over its full eight bytes and not as a string, so the zero padding
    // after ".text" counts too.
    EXPECT_EQ(std::memcmp(s.s_name, es.s_name, 8), 0);
    EXPECT_EQ(s.s_paddr, es.s_paddr);
    EXPECT_EQ(s.s_vaddr, es.s_vaddr);
    EXPECT_EQ(s.s_size, es.s_size);
    EXPECT_EQ(s.s_scnptr, es.s_scnptr);
    EXPECT_EQ(s.s_relptr, es.s_relptr);
    EXPECT_EQ(s.s_lnnoptr, es.s_lnnoptr);
    EXPECT_EQ(s.s_nreloc, es.s_nreloc);
    EXPECT_EQ(s.s_nlnno, es.s_nlnno);
    EXPECT_EQ(s.s_flags, es.s_flags);
  }
}

// The two 16-bit counts overflow differently. Too many line numbers gives a warning, a stored
// 0xffff and the normal return of 40; too many relocations also stores 0xffff but returns 0 and
// sets an error. Callers must therefore check the return value even though bytes were written.
TEST(CoffMipsHeaders, CountOverflows) {
  mox m = handle_for(&ecoff_big_vec);
  ecoff_scnhdr s = sample_scnhdr();
  s.s_nlnno = 0x10001;
  bytes out(40);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mips_ecoff_swap_scnhdr_out(&m, &s, out.data()), 40u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("warning: .text: line number overflow: 0x10001 > 0xffff"), std::string::npos)
      << err;
  // Bytes 34 and 35 hold the line number count. Plain truncation of 0x10001 would have left 00 01
  // here, which looks like a valid count.
  EXPECT_EQ(out[34], 0xff);
  EXPECT_EQ(out[35], 0xff);

  // Resetting the line number count leaves the relocation count as the only overflow in the second
  // call.
  s.s_nlnno = 0;
  s.s_nreloc = 0x12345;
  testing::internal::CaptureStderr();
  EXPECT_EQ(mips_ecoff_swap_scnhdr_out(&m, &s, out.data()), 0u);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(".text: reloc overflow: 0x12345 > 0xffff"), std::string::npos) << err;
  EXPECT_EQ(mox_get_error(), mox_error_file_truncated);
  // The buffer is not cleared between the calls, but the first one stored 00 05 here, so ff ff
  // must come from the second.
  EXPECT_EQ(out[32], 0xff);
  EXPECT_EQ(out[33], 0xff);
}

// The hook returns true for a magic that fits the vector's data order. The big-header, little-data
// vector therefore agrees with the little vector in each row. 0x0180 is accepted by all three
// vectors and 0x0183 by none.
TEST(CoffMipsHeaders, BadFormatHookFollowsDataOrder) {
  struct row {
    unsigned magic;
    bool big, little, biglittle;
  };
  const row rows[] = {{0x0160, true, false, false}, {0x0162, false, true, true},
                      {0x0140, true, false, false}, {0x0142, false, true, true},
                      {0x0163, true, false, false}, {0x0166, false, true, true},
                      {0x0180, true, true, true},   {0x0183, false, false, false}};
  for (const row &r : rows) {
    // Only the magic is set, so the answer cannot depend on other header fields.
    ecoff_filehdr f{};
    f.f_magic = r.magic;
    mox b = handle_for(&ecoff_big_vec), l = handle_for(&ecoff_little_vec),
        bl = handle_for(&ecoff_biglittle_vec);
    EXPECT_EQ(mips_ecoff_bad_format_hook(&b, &f), r.big) << std::hex << r.magic;
    EXPECT_EQ(mips_ecoff_bad_format_hook(&l, &f), r.little) << std::hex << r.magic;
    EXPECT_EQ(mips_ecoff_bad_format_hook(&bl, &f), r.biglittle) << std::hex << r.magic;
  }
}

// ---------------------------------------------------------------------------------------
// Relocation records

struct reloc_case {
  // One internal record with its packed tail in both orders. The address is left out of the
  // expected bytes because it is 0x10 in each case and is checked separately.
  const char *what;
  ecoff_internal_reloc in;  // as read back
  bytes big, little;        // bytes 4-7
};

// Bytes 4-6 hold a 24-bit index or signed offset. In big order the last byte is type << 1 |
// extern: external JMPADDR, type 3, gives 0x07. In little order extern is 0x80, the low four type
// bits start at bit 3 and the fifth type bit is 0x04: SWITCH, type 22, splits into 6 << 3 and
// 0x04, giving 0x34. Local RELHI and RELLO, and SWITCH whether local or external, store the offset
// in place of the index, so their index reads back as 1.
const reloc_case reloc_cases[] = {
    {"local REFWORD .data", {0x10, 3, MIPS_R_REFWORD, false, 0}, {0, 0, 3, 0x04}, {3, 0, 0, 0x10}},
    {"external JMPADDR", {0x10, 0x123456, MIPS_R_JMPADDR, true, 0}, {0x12, 0x34, 0x56, 0x07},
     {0x56, 0x34, 0x12, 0x98}},
    {"external RELHI keeps its index", {0x10, 5, MIPS_R_RELHI, true, 0}, {0, 0, 5, 0x1b},
     {5, 0, 0, 0xe8}},
    {"local RELLO offset", {0x10, 1, MIPS_R_RELLO, false, -16}, {0xff, 0xff, 0xf0, 0x1c},
     {0xf0, 0xff, 0xff, 0x70}},
    {"local RELHI offset", {0x10, 1, MIPS_R_RELHI, false, 0x7fffff}, {0x7f, 0xff, 0xff, 0x1a},
     {0xff, 0xff, 0x7f, 0x68}},
    {"SWITCH offset", {0x10, 1, MIPS_R_SWITCH, false, -0x800000}, {0x80, 0, 0, 0x2c},
     {0, 0, 0x80, 0x34}},
    {"external SWITCH offset", {0x10, 1, MIPS_R_SWITCH, true, 0x20}, {0, 0, 0x20, 0x2d},
     {0x20, 0, 0, 0xb4}},
    {"fifth type bit", {0x10, 1, 16, false, 0}, {0, 0, 1, 0x20}, {1, 0, 0, 0x04}},
    {"all type bits", {0x10, 0xffffff, 31, true, 0}, {0xff, 0xff, 0xff, 0x3f},
     {0xff, 0xff, 0xff, 0xfc}},
};

TEST(CoffMipsRelocs, PackingBothOrders) {
  for (const reloc_case &c : reloc_cases) {
    for (const mox_target *vec : {&ecoff_big_vec, &ecoff_little_vec}) {
      SCOPED_TRACE(std::string(c.what) + " " + vec->name);
      mox m = handle_for(vec);
      bytes ext(8);
      mips_ecoff_swap_reloc_out(&m, &c.in, ext.data());
      // The address is an ordinary 32-bit word in the header order; only the four bytes after it
      // need the special packing.
      bytes addr = vec == &ecoff_big_vec ? bytes{0, 0, 0, 0x10} : bytes{0x10, 0, 0, 0};
      const bytes &tail = vec == &ecoff_big_vec ? c.big : c.little;
      EXPECT_EQ(bytes(ext.begin(), ext.begin() + 4), addr);
      EXPECT_EQ(bytes(ext.begin() + 4, ext.end()), tail);

      ecoff_internal_reloc back;
      mips_ecoff_swap_reloc_in(&m, ext.data(), &back);
      EXPECT_EQ(back.r_vaddr, c.in.r_vaddr);
      // For records that store an offset, the index is not in the bytes at all, so the swap-in has
      // to supply the 1 itself.
      EXPECT_EQ(back.r_symndx, c.in.r_symndx);
      EXPECT_EQ(back.r_type, c.in.r_type);
      EXPECT_EQ(back.r_extern, c.in.r_extern);
      // The 24-bit field must be sign-extended: ff ff f0 is -16, not 0xfffff0. Records that carry
      // an index must come back with offset 0, although this struct started uninitialised.
      EXPECT_EQ(back.r_offset, c.in.r_offset);
    }
  }
}

// The header order decides the packing: the big-header little-data vector packs big.
TEST(CoffMipsRelocs, BigLittleVectorPacksByHeaderOrder) {
  mox m = handle_for(&ecoff_biglittle_vec);
  bytes ext(8);
  ecoff_internal_reloc in{0x10, 0x123456, MIPS_R_JMPADDR, true, 0};
  mips_ecoff_swap_reloc_out(&m, &in, ext.data());
  // The last byte tells the packings apart: 0x07 is type 3 shifted left once plus the extern bit,
  // where the little packing would give 0x98.
  EXPECT_EQ(ext, (bytes{0, 0, 0, 0x10, 0x12, 0x34, 0x56, 0x07}));
}

// Gives each test a fresh big-endian ECOFF output handle on a temporary file, so a gp value or
// symbol table set by one test does not reach the next. The pending list mips_refhi_list is global
// and is not reset here, which is why tests that queue high halves check that it ends up empty.
class CoffMipsHandle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mox_init(); }
  void SetUp() override {
    // mkstemp writes the chosen name into its argument, so this must be a writable array. The
    // descriptor is closed at once because the library opens the file again by name.
    char name[] = "/tmp/coff_mips_test_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path = name;
    abfd = mox_openw(path.c_str(), "ecoff-bigmips");
    ASSERT_NE(abfd, nullptr);
    ASSERT_TRUE(mox_set_format(abfd, mox_object));
    ASSERT_TRUE(mox_set_arch_mach(abfd, mox_arch_mips, 0));
  }
  void TearDown() override {
    // TearDown still runs when an ASSERT in SetUp fails, so the handle may be null. The check on
    // closing is non-fatal, which lets the file be removed even after a failed close.
    if (abfd) {
      EXPECT_TRUE(mox_close(abfd)) << mox_errmsg(mox_get_error());
    }
    std::remove(path.c_str());
  }
  // Makes a section that is its own output section at offset 0, so a symbol's final address is
  // simply vma plus value. Tests that need another placement change output_section or
  // output_offset afterwards.
  mox_section *section(const char *name, mox_vma vma, mox_size_type size) {
    mox_section *s = mox_make_section(abfd, name);
    s->vma = vma;
    s->raw_size = s->cooked_size = size;
    s->output_section = s;
    s->output_offset = 0;
    return s;
  }
  std::string path;
  mox *abfd = nullptr;
};

// Covers what the generic entry must look like after reading a record: the howto for its type, an
// addend corrected for gp or taken from the offset, and a symbol replaced where the record has
// none.
TEST_F(CoffMipsHandle, AdjustRelocIn) {
  ecoff_data(abfd)->gp = 0x8000;
  mox_symbol *sym = nullptr;
  mox_reloc_entry r{&sym, 0, 4, nullptr};
  ecoff_internal_reloc in{0, 3, MIPS_R_GPREL, false, 0};
  ASSERT_TRUE(mips_adjust_reloc_in(abfd, &in, &r));
  EXPECT_EQ(r.addend, 0x8004u);  // a local gp-relative record is relative to the file's gp
  EXPECT_EQ(r.howto, &mips_howto_table[MIPS_R_GPREL]);

  r = {&sym, 0, 4, nullptr};
  in = {0, 3, MIPS_R_LITERAL, true, 0};
  // An external record is not tied to the file's gp, so the addend stays 4 instead of becoming
  // 0x8004.
  ASSERT_TRUE(mips_adjust_reloc_in(abfd, &in, &r));
  EXPECT_EQ(r.addend, 4u);

  r = {&sym, 0, 0, nullptr};
  in = {0, 1, MIPS_R_SWITCH, false, -16};
  // A SWITCH record carries its offset outside the section contents, and it ends up as the addend.
  // The type is unsigned, so -16 is expected in its wrapped form.
  ASSERT_TRUE(mips_adjust_reloc_in(abfd, &in, &r));
  EXPECT_EQ(r.addend, mox_vma(-16));

  r = {&sym, 0, 0, nullptr};
  in = {0, 0, MIPS_R_IGNORE, false, 0};
  // An IGNORE record refers to nothing, yet the entry still needs a valid symbol pointer; it gets
  // the one of the absolute section.
  ASSERT_TRUE(mips_adjust_reloc_in(abfd, &in, &r));
  EXPECT_EQ(r.sym_ptr_ptr, mox_abs_section.symbol_ptr_ptr);

  in = {0, 0, 23, false, 0};
  // Type 23 is just past SWITCH, the highest type with a name. Clearing the error first proves
  // that the rejection sets bad_value itself.
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(mips_adjust_reloc_in(abfd, &in, &r));
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
}

TEST_F(CoffMipsHandle, AdjustRelocOutStoresOffsets) {
  // The symbol pointer is null, so the adjustment has to work from the addend and the internal
  // record alone.
  mox_reloc_entry rel{nullptr, 0, mox_vma(-8), &mips_howto_table[MIPS_R_RELLO]};
  ecoff_internal_reloc in{0, 1, MIPS_R_RELLO, false, 0};
  mips_adjust_reloc_out(abfd, &rel, &in);
  // A local RELLO has room for the offset because its index field is free, so the addend of -8
  // moves there for the swap-out to pack.
  EXPECT_EQ(in.r_offset, -8);
  in = {0, 7, MIPS_R_RELLO, true, 0};
  mips_adjust_reloc_out(abfd, &rel, &in);
  EXPECT_EQ(in.r_offset, 0);  // an external RELLO names its symbol
}

// Every field of every row; the unnamed types hold only their number.
TEST(CoffMipsRelocs, HowtoTableRows) {
  struct row {
    unsigned type;
    const char *name;
    unsigned rightshift;
    int size;
    unsigned bitsize;
    bool pcrel;
    complain_overflow ovf;
    mox_reloc_special_fn fn;
    bool partial;
    uint32_t src, dst;
  };
  const complain_overflow dont = complain_overflow_dont, bitfield = complain_overflow_bitfield,
                          sign = complain_overflow_signed;
  // Size is a code, 1 for a halfword and 2 for a word. A 16-bit immediate inside an instruction
  // thus has bitsize 16 but size 2. The high-half rows shift by 16, while JMPADDR and PCREL16
  // shift by 2 because they count words.
  const row rows[] = {
      {0, "IGNORE", 0, 0, 8, false, dont, nullptr, false, 0, 0},
      {1, "REFHALF", 0, 1, 16, false, bitfield, mips_generic_reloc, true, 0xffff, 0xffff},
      {2, "REFWORD", 0, 2, 32, false, bitfield, mips_generic_reloc, true, ~0u, ~0u},
      {3, "JMPADDR", 2, 2, 26, false, dont, mips_generic_reloc, true, 0x3ffffff, 0x3ffffff},
      {4, "REFHI", 16, 2, 16, false, bitfield, mips_refhi_reloc, true, 0xffff, 0xffff},
      {5, "REFLO", 0, 2, 16, false, dont, mips_reflo_reloc, true, 0xffff, 0xffff},
      {6, "GPREL", 0, 2, 16, false, sign, mips_gprel_reloc, true, 0xffff, 0xffff},
      {7, "LITERAL", 0, 2, 16, false, sign, mips_gprel_reloc, true, 0xffff, 0xffff},
      {12, "PCREL16", 2, 2, 16, true, sign, mips_generic_reloc, true, 0xffff, 0xffff},
      {13, "RELHI", 16, 2, 16, true, bitfield, mips_relhi_reloc, true, 0xffff, 0xffff},
      {14, "RELLO", 0, 2, 16, true, dont, mips_rello_reloc, true, 0xffff, 0xffff},
      {22, "SWITCH", 0, 2, 32, true, dont, mips_switch_reloc, true, ~0u, ~0u},
  };
  for (unsigned type = 0; type < MIPS_R_COUNT; type++) {
    SCOPED_TRACE(type);
    // The default describes an unnamed type, with everything zero but the number. A row with the
    // same type replaces it, so gaps such as 8 to 11 are checked as strictly as the named entries.
    row want{type, nullptr, 0, 0, 0, false, dont, nullptr, false, 0, 0};
    for (const row &r : rows)
      if (r.type == type) want = r;
    const mox_reloc_howto &h = mips_howto_table[type];
    EXPECT_EQ(h.type, type);
    if (want.name) EXPECT_STREQ(h.name, want.name);
    else EXPECT_EQ(h.name, nullptr);
    EXPECT_EQ(h.rightshift, want.rightshift);
    EXPECT_EQ(h.size, want.size);
    EXPECT_EQ(h.bitsize, want.bitsize);
    EXPECT_EQ(h.pc_relative, want.pcrel);
    EXPECT_EQ(h.bitpos, 0u);
    EXPECT_EQ(h.complain_on_overflow, want.ovf);
    EXPECT_EQ(h.special_function, want.fn);
    EXPECT_EQ(h.partial_inplace, want.partial);
    EXPECT_EQ(h.src_mask, want.src);
    EXPECT_EQ(h.dst_mask, want.dst);
    EXPECT_EQ(h.pcrel_offset, want.pcrel);  // every pc-relative row has a pc offset
  }
  // Constructor table entries are full 32-bit addresses, hence the REFWORD row.
  EXPECT_EQ(mips_ecoff_backend_data.constructor_reloc, &mips_howto_table[MIPS_R_REFWORD]);
}

// Maps generic codes to table rows. Two codes may share a row, as the 32-bit and constructor codes
// do. The null handle means the lookup must depend on the code alone.
TEST(CoffMipsRelocs, TypeLookup) {
  struct row {
    mox_reloc_code code;
    const char *name;
  };
  const row rows[] = {
      {MOX_RELOC_32, "REFWORD"},          {MOX_RELOC_CTOR, "REFWORD"},
      {MOX_RELOC_16, "REFHALF"},          {MOX_RELOC_MIPS_JMP, "JMPADDR"},
      {MOX_RELOC_HI16_S, "REFHI"},        {MOX_RELOC_LO16, "REFLO"},
      {MOX_RELOC_GPREL16, "GPREL"},       {MOX_RELOC_MIPS_LITERAL, "LITERAL"},
      {MOX_RELOC_16_PCREL_S2, "PCREL16"}, {MOX_RELOC_PCREL_HI16_S, "RELHI"},
      {MOX_RELOC_PCREL_LO16, "RELLO"},    {MOX_RELOC_GPREL32, "SWITCH"},
  };
  for (const row &r : rows) {
    const mox_reloc_howto *h = mips_mox_reloc_type_lookup(nullptr, r.code);
    ASSERT_NE(h, nullptr) << r.name;
    EXPECT_STREQ(h->name, r.name);
  }
  EXPECT_EQ(mips_mox_reloc_type_lookup(nullptr, MOX_RELOC_8), nullptr);
  // The plain high half has no match. REFHI makes up for the sign of the low half, which is the
  // meaning of HI16_S, so returning it for HI16 would give a value one too large whenever the low
  // half has its top bit set.
  EXPECT_EQ(mips_mox_reloc_type_lookup(nullptr, MOX_RELOC_HI16), nullptr);
}

// ---------------------------------------------------------------------------------------
// Special functions through the generic engine

uint32_t word(const bytes &b, size_t off) {
  // Reads a big-endian word, matching the data order of the fixture's handle. The casts come
  // before the shifts because a byte would otherwise be promoted to int, and a value of 0x80 or
  // more shifted by 24 would reach the sign bit. The caller must leave four bytes from the offset.
  return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 |
         b[off + 3];
}

// Two high halves may wait for one low half. The low half is sign-extended when the instructions
// run, so each high half must be computed from the full value, and both are settled when the low
// half arrives.
TEST_F(CoffMipsHandle, HighAndLowHalvesPair) {
  mox_section *text = section(".text", 0, 16);
  mox_section *data = section(".data", 0x18000, 16);
  mox_symbol sym{abfd, "x", 0, BSF_GLOBAL, data, {nullptr}};
  mox_symbol *psym = &sym;
  // lui $4,0 ; lui $5,0 ; addiu $4,$4,0
  bytes insns = {0x3c, 0x04, 0, 0, 0x3c, 0x05, 0, 0, 0x24, 0x84, 0, 0, 0, 0, 0, 0};
  mox_reloc_entry hi1{&psym, 0, 0, &mips_howto_table[MIPS_R_REFHI]};
  mox_reloc_entry hi2{&psym, 4, 0, &mips_howto_table[MIPS_R_REFHI]};
  mox_reloc_entry lo{&psym, 8, 0, &mips_howto_table[MIPS_R_REFLO]};
  char *msg = nullptr;
  // A null output handle asks for final values in the contents; passing a handle instead asks for
  // relocatable output. The high halves must be processed before their low half.
  EXPECT_EQ(mox_perform_relocation(abfd, &hi1, insns.data(), text, nullptr, &msg), mox_reloc_ok);
  EXPECT_EQ(mox_perform_relocation(abfd, &hi2, insns.data(), text, nullptr, &msg), mox_reloc_ok);
  EXPECT_EQ(mox_perform_relocation(abfd, &lo, insns.data(), text, nullptr, &msg), mox_reloc_ok);
  // 0x18000 = 0x20000 - 0x8000: both high halves get 2, the low half 0x8000.
  EXPECT_EQ(word(insns, 0), 0x3c040002u);
  EXPECT_EQ(word(insns, 4), 0x3c050002u);
  EXPECT_EQ(word(insns, 8), 0x24848000u);
  // The low half must empty the list, or a later low half would patch these instructions again.
  EXPECT_EQ(mips_refhi_list, nullptr);
}

// The addend lives in the instructions and has to be put together from both fields before the
// symbol is added. Reading the low field 0xfff0 as unsigned would make the addend 0x2fff0 and the
// high half 0x1237 instead of 0x1236.
TEST_F(CoffMipsHandle, LowHalfCarriesIntoHighHalf) {
  mox_section *text = section(".text", 0, 8);
  mox_section *data = section(".data", 0x12345678, 16);
  mox_symbol sym{abfd, "x", 0, BSF_GLOBAL, data, {nullptr}};
  mox_symbol *psym = &sym;
  // The in-place pair holds 0x1fff0 (hi 2, lo -0x10).
  bytes insns = {0x3c, 0x04, 0x00, 0x02, 0x24, 0x84, 0xff, 0xf0};
  mox_reloc_entry hi{&psym, 0, 0, &mips_howto_table[MIPS_R_REFHI]};
  mox_reloc_entry lo{&psym, 4, 0, &mips_howto_table[MIPS_R_REFLO]};
  char *msg = nullptr;
  mox_perform_relocation(abfd, &hi, insns.data(), text, nullptr, &msg);
  mox_perform_relocation(abfd, &lo, insns.data(), text, nullptr, &msg);
  // 0x12345678 + 0x1fff0 = 0x12365668
  EXPECT_EQ(word(insns, 0), 0x3c041236u);
  EXPECT_EQ(word(insns, 4), 0x24845668u);
}

// A high half without a low half keeps a sane value, and the pending list never reaches
// into a buffer that is gone.
TEST_F(CoffMipsHandle, UnpairedHighHalfStaysInItsBuffer) {
  mox_section *text = section(".text", 0, 8);
  mox_section *data = section(".data", 0x18000, 16);
  mox_symbol sym{abfd, "x", 0, BSF_GLOBAL, data, {nullptr}};
  mox_symbol *psym = &sym;
  char *msg = nullptr;
  {
    // The buffer is on the heap so that it is really released at the end of the block. The high
    // half processed here must no longer be reachable when the low half below is applied to
    // another buffer.
    auto first = std::make_unique<bytes>(bytes{0x3c, 0x04, 0, 0, 0, 0, 0, 0});
    mox_reloc_entry hi{&psym, 0, 0, &mips_howto_table[MIPS_R_REFHI]};
    EXPECT_EQ(mox_perform_relocation(abfd, &hi, first->data(), text, nullptr, &msg), mox_reloc_ok);
    // Without a low half the result is still rounded: (0x18000 + 0x8000) >> 16 is 2.
    EXPECT_EQ(word(*first, 0), 0x3c040002u);  // as with a low half of 0
  }
  bytes second = {0x24, 0x84, 0, 0, 0, 0, 0, 0};
  mox_reloc_entry lo{&psym, 0, 0, &mips_howto_table[MIPS_R_REFLO]};
  EXPECT_EQ(mox_perform_relocation(abfd, &lo, second.data(), text, nullptr, &msg), mox_reloc_ok);
  // The second buffer gets just its own low half. Its first halfword, 0x2484, would change if the
  // old high half were applied to it.
  EXPECT_EQ(word(second, 0), 0x24848000u);
  EXPECT_EQ(mips_refhi_list, nullptr);
}

TEST_F(CoffMipsHandle, HighHalfOutsideTheSectionIsOutOfRange) {
  mox_section *text = section(".text", 0, 8);
  mox_symbol sym{abfd, "x", 0, BSF_GLOBAL, text, {nullptr}};
  mox_symbol *psym = &sym;
  bytes insns(8, 0);
  // The field is a full word, so at address 6 it would cover bytes 6 to 9 of an 8-byte section. It
  // must be refused before it is queued, since a queued entry would be written later.
  mox_reloc_entry hi{&psym, 6, 0, &mips_howto_table[MIPS_R_REFHI]};
  char *msg = nullptr;
  EXPECT_EQ(mox_perform_relocation(abfd, &hi, insns.data(), text, nullptr, &msg),
            mox_reloc_outofrange);
  EXPECT_EQ(mips_refhi_list, nullptr);
}

// The gp equals the start of .sdata, so the symbol's value is directly the signed 16-bit
// displacement. 0x7fff is the largest that fits; 0x8000 would be read back as -0x8000.
TEST_F(CoffMipsHandle, GpRelativeOverflowBoundary) {
  mox_section *text = section(".text", 0, 8);
  mox_section *sdata = section(".sdata", 0x10000000, 0x10000);
  _mox_set_gp_value(abfd, 0x10000000);
  struct row {
    mox_vma value;
    mox_reloc_status status;
    uint32_t field;
  };
  const row rows[] = {{0x7fff, mox_reloc_ok, 0x7fff}, {0x8000, mox_reloc_overflow, 0x8000}};
  for (const row &r : rows) {
    mox_symbol sym{abfd, "v", r.value, BSF_GLOBAL, sdata, {nullptr}};
    mox_symbol *psym = &sym;
    bytes insns = {0x8f, 0x84, 0, 0, 0, 0, 0, 0};
    mox_reloc_entry rel{&psym, 0, 0, &mips_howto_table[MIPS_R_GPREL]};
    char *msg = nullptr;
    EXPECT_EQ(mox_perform_relocation(abfd, &rel, insns.data(), text, nullptr, &msg), r.status)
        << std::hex << r.value;
    // The field is written even when overflow is reported, and the opcode half 0x8f84 is kept in
    // both cases.
    EXPECT_EQ(word(insns, 0), 0x8f840000u | r.field);
  }
}

// With neither a recorded gp nor a "_gp" symbol the relocation is reported as dangerous, with a
// message for the caller to show.
TEST_F(CoffMipsHandle, GpRelativeWithoutGp) {
  mox_section *text = section(".text", 0, 8);
  mox_section *sdata = section(".sdata", 0x100, 0x10);
  mox_symbol sym{abfd, "v", 0, BSF_GLOBAL, sdata, {nullptr}};
  mox_symbol *psym = &sym;
  bytes insns(8, 0);
  mox_reloc_entry rel{&psym, 0, 0, &mips_howto_table[MIPS_R_GPREL]};
  char *msg = nullptr;
  EXPECT_EQ(mox_perform_relocation(abfd, &rel, insns.data(), text, nullptr, &msg),
            mox_reloc_dangerous);
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg, "GP relative relocation when _gp not defined");
  // The failure leaves the nonzero value 4 recorded in the ECOFF handle, so afterwards its gp no
  // longer reads as unset.
  EXPECT_EQ(_mox_get_gp_value(abfd), 4u);
}

// Linking ECOFF input into an output of another format, which cannot record a gp value:
// "_gp" is found anew whenever the output's symbols have changed, and its absence is
// dangerous at every relocation.
TEST_F(CoffMipsHandle, GpOfAForeignOutputFollowsItsSymbols) {
  char name[] = "/tmp/coff_mips_srec_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  mox *out = mox_openw(name, "srec");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(mox_set_format(out, mox_object));
  mox_section *osec = mox_make_section(out, ".data");
  ASSERT_NE(osec, nullptr);
  osec->vma = 0x2000;
  mox_section *text = section(".text", 0, 8);
  mox_section *sdata = section(".sdata", 0, 0x100);
  // This is the only link from the input to the other output, so the gp has to be looked up
  // through the output section of the symbol. It also puts "v" at 0x2000 + 0x20.
  sdata->output_section = osec;
  mox_symbol a{out, "a", 0, BSF_GLOBAL, osec, {nullptr}};
  mox_symbol b{out, "b", 0, BSF_GLOBAL, osec, {nullptr}};
  mox_symbol gp{out, "_gp", 0x10, BSF_GLOBAL, osec, {nullptr}};
  // The array ends in a null pointer that is not part of the count of 3. The test edits the array
  // in place later and expects the edits to be seen.
  mox_symbol *outsyms[4] = {&a, &b, &gp, nullptr};
  ASSERT_TRUE(mox_set_symtab(out, outsyms, 3));
  mox_symbol sym{abfd, "v", 0x20, BSF_GLOBAL, sdata, {nullptr}};
  mox_symbol *psym = &sym;
  // Each call starts from zeroed contents, so the word afterwards is exactly the displacement and
  // no in-place addend carries over from the previous call.
  auto gprel = [&](mox_reloc_status want, uint32_t field) {
    bytes insns(8, 0);
    mox_reloc_entry rel{&psym, 0, 0, &mips_howto_table[MIPS_R_GPREL]};
    char *msg = nullptr;
    EXPECT_EQ(mox_perform_relocation(abfd, &rel, insns.data(), text, nullptr, &msg), want);
    EXPECT_EQ(word(insns, 0), field);
  };
  gprel(mox_reloc_ok, 0x10);   // 0x2020 - 0x2010
  gprel(mox_reloc_ok, 0x10);
  // Same array, new contents: "_gp" moved and changed.
  gp.value = 0x18;
  // The array address and the count stay the same, so only a look at the entries can reveal the
  // change. "_gp" is now at 0x2018, and 0x2020 - 0x2018 is 8.
  outsyms[0] = &gp, outsyms[2] = &a;
  gprel(mox_reloc_ok, 0x08);
  b.name = "c", gp.name = "gp";
  // No symbol is called "_gp" any more, so the earlier result must not be used. The second call
  // must fail too, unlike an ECOFF handle, where the first failure records a value. The contents
  // stay untouched both times.
  gprel(mox_reloc_dangerous, 0);
  gprel(mox_reloc_dangerous, 0);
  static mox_symbol *none[1] = {nullptr};
  // Detaches the local symbols before the close, so that writing the file does not depend on them.
  ASSERT_TRUE(mox_set_symtab(out, none, 0));
  EXPECT_TRUE(mox_close(out));
  std::remove(name);
}

TEST_F(CoffMipsHandle, GpFromTheGpSymbol) {
  mox_section *text = section(".text", 0, 8);
  mox_section *sdata = section(".sdata", 0x1000, 0x100);
  mox_symbol gp{abfd, "_gp", 0x10, BSF_GLOBAL, sdata, {nullptr}};
  mox_symbol *outsyms[2] = {&gp, nullptr};
  ASSERT_TRUE(mox_set_symtab(abfd, outsyms, 1));
  mox_symbol sym{abfd, "v", 0x20, BSF_GLOBAL, sdata, {nullptr}};
  mox_symbol *psym = &sym;
  bytes insns(8, 0);
  mox_reloc_entry rel{&psym, 0, 0, &mips_howto_table[MIPS_R_GPREL]};
  char *msg = nullptr;
  EXPECT_EQ(mox_perform_relocation(abfd, &rel, insns.data(), text, nullptr, &msg), mox_reloc_ok);
  // "_gp" is at 0x1000 + 0x10, and an ECOFF handle keeps the value it found. "v" is at 0x1020,
  // which gives the displacement 0x10 below.
  EXPECT_EQ(_mox_get_gp_value(abfd), 0x1010u);
  EXPECT_EQ(word(insns, 0), 0x10u);
  // The array is static because TearDown closes the handle after this function has returned, when
  // a local array would be gone.
  static mox_symbol *none[1] = {nullptr};
  ASSERT_TRUE(mox_set_symtab(abfd, none, 0));  // the symbols above die with this scope
}

// Relocatable output keeps an external, addend-free relocation for the output.
TEST_F(CoffMipsHandle, RelocatableOutputLeavesExternalsAlone) {
  mox_section *text = section(".text", 0, 8);
  text->output_offset = 0x40;
  mox_symbol sym{abfd, "ext", 0, 0, &mox_und_section, {nullptr}};
  mox_symbol *psym = &sym;
  bytes insns = {0x3c, 0x04, 0, 0, 0, 0, 0, 0};
  // The types cover three special functions and the generic one, all run on the same bytes. The
  // entry is made anew for each type because the call changes its address.
  for (unsigned type : {MIPS_R_REFHI, MIPS_R_GPREL, MIPS_R_RELLO, MIPS_R_REFWORD}) {
    mox_reloc_entry rel{&psym, 0, 0, &mips_howto_table[type]};
    char *msg = nullptr;
    EXPECT_EQ(mox_perform_relocation(abfd, &rel, insns.data(), text, abfd, &msg), mox_reloc_ok)
        << type;
    // The address moves from 0 to the section's output offset, so the entry fits the output
    // section it will be written for.
    EXPECT_EQ(rel.address, 0x40u) << type;
  }
  EXPECT_EQ(word(insns, 0), 0x3c040000u);
  // The REFHI must not be queued here: its final value is left to a later link, and a pending
  // entry would alter contents that have to stay as they are.
  EXPECT_EQ(mips_refhi_list, nullptr);
}

// Both halves must describe one distance, measured from the low half's place at 0x1004 and not
// from the high half's at 0x1000. Measured from the latter, the distance would be 0x2f000 and the
// low half 0xf000.
TEST_F(CoffMipsHandle, PcRelativePairSubtractsTheLowHalfsPlace) {
  mox_section *text = section(".text", 0x1000, 16);
  mox_section *data = section(".data", 0x30000, 16);
  mox_symbol sym{abfd, "x", 0, BSF_GLOBAL, data, {nullptr}};
  mox_symbol *psym = &sym;
  bytes insns = {0x3c, 0x04, 0, 0, 0x24, 0x84, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  mox_reloc_entry hi{&psym, 0, 0, &mips_howto_table[MIPS_R_RELHI]};
  mox_reloc_entry lo{&psym, 4, 0, &mips_howto_table[MIPS_R_RELLO]};
  char *msg = nullptr;
  EXPECT_EQ(mox_perform_relocation(abfd, &hi, insns.data(), text, nullptr, &msg), mox_reloc_ok);
  EXPECT_EQ(mox_perform_relocation(abfd, &lo, insns.data(), text, nullptr, &msg), mox_reloc_ok);
  // 0x30000 - 0x1004 = 0x2effc: hi 3 (carry), lo 0xeffc.
  EXPECT_EQ(word(insns, 0), 0x3c040003u);
  EXPECT_EQ(word(insns, 4) & 0xffff, 0xeffcu);
}

TEST(CoffMipsVectors, ThreeVectorsTwoListed) {
  EXPECT_STREQ(ecoff_biglittle_vec.name, "ecoff-biglittlemips");
  EXPECT_EQ(ecoff_biglittle_vec.byteorder, MOX_ENDIAN_LITTLE);
  EXPECT_EQ(ecoff_biglittle_vec.header_byteorder, MOX_ENDIAN_BIG);
  // The third vector can be used by address but not found by name, whereas the other two can be
  // looked up.
  EXPECT_EQ(find_target("ecoff-biglittlemips"), nullptr);
  EXPECT_EQ(find_target("ecoff-bigmips"), &ecoff_big_vec);
  EXPECT_EQ(find_target("ecoff-littlemips"), &ecoff_little_vec);
  for (const mox_target *v : {&ecoff_big_vec, &ecoff_little_vec, &ecoff_biglittle_vec}) {
    EXPECT_EQ(v->flavour, mox_target_ecoff_flavour);
    EXPECT_EQ(v->object_flags, 0x1bfu);
    EXPECT_EQ(v->section_flags, 0x267u);
    EXPECT_EQ(v->ar_max_namelen, 15);
    EXPECT_EQ(v->backend_data, &mips_ecoff_backend_data);
  }
  // Data routines follow the data order, header routines the header order.
  const uint8_t word[4] = {1, 2, 3, 4};
  // The local array hides the word() helper within this test. The same four bytes go through both
  // getters of one vector, so mixing up data and header routines would show at once.
  EXPECT_EQ(ecoff_biglittle_vec.mox_getx32(word), 0x04030201u);
  EXPECT_EQ(ecoff_biglittle_vec.mox_h_getx32(word), 0x01020304u);
}

// The link itself is tested in coff_mips_link_test and ecoff_link_test; here only that every
// vector reaches it.
TEST(CoffMipsLink, VectorsReachTheLinkBackEnd) {
  // Function addresses are compared without running a link, so a vector wired to a different
  // routine is caught even if that routine would behave alike.
  EXPECT_EQ(mips_ecoff_backend_data.relocate_section, &mips_relocate_section);
  for (const mox_target *v : {&ecoff_big_vec, &ecoff_little_vec, &ecoff_biglittle_vec}) {
    EXPECT_EQ(v->_mox_relax_section, &mips_relax_section);
    EXPECT_EQ(v->_mox_link_hash_table_create, &_mox_ecoff_mox_link_hash_table_create);
    EXPECT_EQ(v->_mox_link_add_symbols, &_mox_ecoff_mox_link_add_symbols);
    EXPECT_EQ(v->_mox_final_link, &_mox_ecoff_mox_final_link);
  }
}

}  // namespace
