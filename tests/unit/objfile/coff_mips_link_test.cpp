// The MIPS link-time relocator run by the ECOFF final link: every relocation type in both
// byte orders, high/low pairing and carries, gp-relative values and their overflow, jump
// ranges, undefined symbols, mixed byte orders, malformed records; the embedded-PIC
// relaxation of long calls; the run-time relocation table of --embedded-relocs; and the
// cost of a large link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ecoff_link_fixture.h"
#include "objfile/coff-mips.h"
#include "objfile/ecoff.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

using namespace ecoff_link_fixture;

namespace {

class MipsLink : public ::testing::TestWithParam<const char *> {
 protected:
  static void SetUpTestSuite() { mox_init(); }
  bool big() const { return std::strcmp(GetParam(), "ecoff-bigmips") == 0; }
};

struct object_file {
  temp_path file;
  explicit object_file(const obj_spec &spec) {
    if (!write_object(file.path, spec)) std::abort();
  }
  const std::string &path() const { return file.path; }
};

// One field of main.o's .text: the word before linking, its relocation, the word after.
struct field_case {
  mox_vma at;
  unsigned type;
  const char *target;
  uint32_t before;
  uint32_t after_big;  // the little-endian word is the same except for REFHALF
  const char *what;
};

// lib.o defines func (.text+8 -> 0x400048), var (.data+4 -> 0x10000014), gvar
// (.sdata+8 -> 0x10000108), abs18 = 0x18000, big = 0x12345 and _gp = 0x10008100.
const field_case main_fields[] = {
    {0x00, MIPS_R_REFWORD, "var", 0x10, 0x10000024, "external word plus its in-place addend"},
    {0x04, MIPS_R_REFWORD, ".data", 0x1004, 0x10000004, "local word moves with its section"},
    {0x08, MIPS_R_JMPADDR, "func", 0x0c000000, 0x0c100012, "external jump"},
    {0x0c, MIPS_R_JMPADDR, ".text", 0x0c000008, 0x0c100008, "local jump"},
    {0x10, MIPS_R_REFHI, "abs18", 0x3c010000, 0x3c010002, "high half takes the low half's carry"},
    {0x14, MIPS_R_REFLO, "abs18", 0x24210000, 0x24218000, "0x18000 is 0x20000 - 0x8000"},
    {0x18, MIPS_R_REFHI, "abs18", 0x3c020000, 0x3c020002, "first of two high halves"},
    {0x1c, MIPS_R_REFHI, "abs18", 0x3c030000, 0x3c030002, "second of two high halves"},
    {0x20, MIPS_R_REFLO, "abs18", 0x24420000, 0x24428000, "their low half"},
    {0x24, MIPS_R_GPREL, "gvar", 0x8f820000, 0x8f828008, "gvar - gp = -0x7ff8"},
    {0x28, MIPS_R_PCREL16, "func", 0x0411ffff, 0x04110007, "bal to func"},
    {0x2c, MIPS_R_REFHALF, "big", 0, 0x23450000, "halfword keeps the low 16 bits"},
    {0x30, MIPS_R_RELHI, "var", 0x3c010000, 0x3c010fc0, "pc-relative high half"},
    {0x34, MIPS_R_RELLO, "var", 0x24210000, 0x2421ffe0, "var - 0x400034"},
    {0x38, MIPS_R_REFWORD, "missing", 5, 5, "undefined: reported, in place unchanged"},
    {0x3c, MIPS_R_REFHI, "abs18", 0x3c040000, 0x3c040002, "high half without its low half"},
};

struct main_and_lib {
  std::unique_ptr<object_file> main, lib;
};

main_and_lib make_main_and_lib(const char *main_target, const char *lib_target, bool main_big) {
  obj_spec m;
  m.target = main_target;
  std::vector<uint8_t> text(0x40, 0);
  for (const field_case &f : main_fields) put32(text, f.at, f.before, main_big);
  m.sections = {{".text", 0, 0x40, contents_flags | SEC_CODE, text}, {".data", 0x1000, 0x10}};
  m.symbols = {{"main", ".text", 0}};
  for (const char *name : {"var", "func", "abs18", "gvar", "big", "missing"})
    m.symbols.push_back({name, "*UND*", 0});
  for (const field_case &f : main_fields) m.relocs.push_back({".text", f.at, f.type, f.target});
  obj_spec l;
  l.target = lib_target;
  l.sections = {{".text", 0, 0x20, contents_flags | SEC_CODE},
                {".data", 0x2000, 0x10},
                {".sdata", 0x3000, 0x10}};
  l.symbols = {
      {"func", ".text", 8, false, stProc}, {"var", ".data", 4},       {"gvar", ".sdata", 8},
      {"abs18", "*ABS*", 0x18000},         {"big", "*ABS*", 0x12345}, {"_gp", "*ABS*", 0x10008100}};
  return {std::make_unique<object_file>(m), std::make_unique<object_file>(l)};
}

const std::vector<out_section> main_layout = {
    {".text", 0x400000}, {".data", 0x10000000}, {".sdata", 0x10000100}};

TEST_P(MipsLink, EveryRelocationTypeOfAFinalLink) {
  main_and_lib in = make_main_and_lib(GetParam(), GetParam(), big());
  linker l(GetParam());
  ASSERT_TRUE(l.add(in.main->path()));
  ASSERT_TRUE(l.add(in.lib->path()));
  ASSERT_TRUE(l.layout(main_layout));
  ASSERT_TRUE(l.final_link());

  // The halfword overflows its field and "missing" is undefined; each is reported once,
  // with the field's place in its section.
  ASSERT_EQ(l.t.count("reloc_overflow"), 1u);
  const event *ovf = l.t.first("reloc_overflow");
  EXPECT_EQ(ovf->name, "big");
  EXPECT_EQ(ovf->detail, "REFHALF");
  EXPECT_EQ(ovf->address, 0x2cu);
  EXPECT_EQ(ovf->abfd, l.inputs[0]);
  EXPECT_EQ(ovf->section, l.input_section(0, ".text"));
  ASSERT_EQ(l.t.count("undefined_symbol"), 1u);
  EXPECT_EQ(l.t.first("undefined_symbol")->name, "missing");
  EXPECT_EQ(l.t.first("undefined_symbol")->address, 0x38u);
  EXPECT_EQ(l.t.count("reloc_dangerous"), 0u);
  ASSERT_TRUE(l.close_output());

  output_view v(l.out_path.path);
  std::vector<uint8_t> text = v.contents(".text");
  ASSERT_GE(text.size(), 0x40u);
  for (const field_case &f : main_fields) {
    SCOPED_TRACE(f.what);
    uint32_t want = f.after_big;
    if (f.type == MIPS_R_REFHALF && !big()) want = 0x2345;  // the halfword comes first
    EXPECT_EQ(get32(text, f.at, big()), want) << std::hex << f.at;
  }
}

TEST_P(MipsLink, LocalPcRelativeFieldsKeepTheirDistance) {
  obj_spec o;
  o.target = GetParam();
  std::vector<uint8_t> text(0x10, 0);
  put32(text, 0, 0x10000040, big());  // b .rdata+4, from 0
  put32(text, 4, 0x3c010001, big());  // RELHI/RELLO inside .text: already right
  put32(text, 8, 0x24218000, big());
  put32(text, 12, 0x00000010, big());  // a SWITCH difference
  o.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE, text}, {".rdata", 0x100, 0x10}};
  o.relocs = {{".text", 0, MIPS_R_PCREL16, ".rdata"},
              {".text", 4, MIPS_R_RELHI, ".text", 0x10},
              {".text", 8, MIPS_R_RELLO, ".text", 0x10},
              {".text", 12, MIPS_R_SWITCH, ".text", 4}};
  object_file f(o);
  linker l(GetParam());
  ASSERT_TRUE(l.add(f.path()));
  ASSERT_TRUE(l.layout({{".text", 0x1000}, {".rdata", 0x1200}}));
  ASSERT_TRUE(l.link_and_write());
  output_view v(l.out_path.path);
  std::vector<uint8_t> out = v.contents(".text");
  // .rdata moved 0x100 further from .text: 0x40 more words to branch over.
  EXPECT_EQ(get32(out, 0, big()), 0x10000080u);
  EXPECT_EQ(get32(out, 4, big()), 0x3c010001u);
  EXPECT_EQ(get32(out, 8, big()), 0x24218000u);
  EXPECT_EQ(get32(out, 12, big()), 0x10u);
}

TEST_P(MipsLink, LocalGpRelativeFieldsMoveToTheOutputGp) {
  obj_spec o;
  o.target = GetParam();
  o.gp = 0x8100;
  std::vector<uint8_t> text(8, 0);
  put32(text, 0, 0x8f828004, big());  // lw v0, var - gp: 0x104 - 0x8100 = -0x7ffc
  put32(text, 4, 0xc7808004, big());  // a literal at the same place
  o.sections = {{".text", 0, 8, contents_flags | SEC_CODE, text},
                {".sdata", 0x100, 0x10},
                {".lit8", 0x110, 8}};
  o.relocs = {{".text", 0, MIPS_R_GPREL, ".sdata"}, {".text", 4, MIPS_R_LITERAL, ".sdata"}};
  object_file f(o);
  linker l(GetParam());
  ASSERT_TRUE(l.add(f.path()));
  ASSERT_TRUE(l.layout({{".text", 0x400000}, {".sdata", 0x10000100}, {".lit8", 0x10000110}}));
  ecoff_data(l.out)->gp = 0x10008000;  // kept: a final link only looks for gp when it has none
  ASSERT_TRUE(l.link_and_write());
  output_view v(l.out_path.path);
  std::vector<uint8_t> out = v.contents(".text");
  // var is at 0x10000104: 0x10000104 - 0x10008000 = -0x7efc.
  EXPECT_EQ(get32(out, 0, big()), 0x8f828104u);
  EXPECT_EQ(get32(out, 4, big()), 0xc7808104u);
}

TEST_P(MipsLink, GpRelativeRangeIsSixteenSignedBits) {
  obj_spec o;
  o.target = GetParam();
  o.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE}};
  o.symbols = {{"_gp", "*ABS*", 0x10008000},
               {"fits_up", "*ABS*", 0x10008000 + 0x7fff},
               {"over_up", "*ABS*", 0x10008000 + 0x8000},
               {"fits_down", "*ABS*", 0x10008000 - 0x8000},
               {"over_down", "*ABS*", 0x10008000 - 0x8001}};
  o.relocs = {{".text", 0, MIPS_R_GPREL, "fits_up"},
              {".text", 4, MIPS_R_GPREL, "over_up"},
              {".text", 8, MIPS_R_GPREL, "fits_down"},
              {".text", 12, MIPS_R_LITERAL, "over_down"}};
  object_file f(o);
  linker l(GetParam());
  ASSERT_TRUE(l.add(f.path()));
  ASSERT_TRUE(l.layout({{".text", 0x400000}}));
  ASSERT_TRUE(l.final_link());
  std::vector<std::string> names;
  for (const event &e : l.t.events)
    if (e.kind == "reloc_overflow") names.push_back(e.name + ":" + e.detail);
  EXPECT_EQ(names, (std::vector<std::string>{"over_up:GPREL", "over_down:LITERAL"}));
  EXPECT_EQ(l.t.count("reloc_dangerous"), 0u);
  ASSERT_TRUE(l.close_output());
  output_view v(l.out_path.path);
  std::vector<uint8_t> out = v.contents(".text");
  EXPECT_EQ(get32(out, 0, big()), 0x7fffu);
  EXPECT_EQ(get32(out, 8, big()), 0x8000u);
}

TEST_P(MipsLink, JumpsStayInsideTheirSegment) {
  obj_spec o;
  o.target = GetParam();
  std::vector<uint8_t> text(0x10, 0);
  for (int i = 0; i < 4; i++) put32(text, 4 * i, 0x0c000000, big());
  o.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE, text}};
  o.symbols = {{"next_segment", "*ABS*", 0x10000000}, {"same_segment", "*ABS*", 0x0ffffff0}};
  o.relocs = {{".text", 8, MIPS_R_JMPADDR, "next_segment"},
              {".text", 12, MIPS_R_JMPADDR, "same_segment"}};
  object_file f(o);
  linker l(GetParam());
  ASSERT_TRUE(l.add(f.path()));
  // The jumps sit at 0x0ffffff8 and 0x0ffffffc.
  ASSERT_TRUE(l.layout({{".text", 0x0ffffff0}}));
  ASSERT_TRUE(l.final_link());
  ASSERT_EQ(l.t.count("reloc_overflow"), 1u);
  EXPECT_EQ(l.t.first("reloc_overflow")->name, "next_segment");
  EXPECT_EQ(l.t.first("reloc_overflow")->detail, "JMPADDR");
  EXPECT_EQ(l.t.first("reloc_overflow")->address, 8u);
}

TEST_P(MipsLink, RelocatableJumpToADefinedExternalChecksItsOutputAddress) {
  // "far" sits in an input .data placed in another segment; the relocatable output puts
  // it next to the jump, and the record made local must be checked against that place.
  obj_spec o;
  o.target = GetParam();
  std::vector<uint8_t> text(0x10, 0);
  put32(text, 0, 0x0c000000, big());
  put32(text, 4, 0x0c000000, big());
  o.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE, text},
                {".data", 0x10000000, 0x10}};
  o.symbols = {{"far", ".data", 4}, {"wide", "*UND*", 0}};
  o.relocs = {{".text", 0, MIPS_R_JMPADDR, "far"}, {".text", 4, MIPS_R_JMPADDR, "wide"}};
  object_file f(o);
  obj_spec d;
  d.target = GetParam();
  d.sections = {{".rdata", 0, 0x10}};
  d.symbols = {{"wide", ".rdata", 0}};
  object_file g(d);
  linker l(GetParam(), true);
  ASSERT_TRUE(l.add(f.path()));
  ASSERT_TRUE(l.add(g.path()));
  // Only "wide" (at 0x20000000) is outside the jumps' segment; it is named in the report.
  ASSERT_TRUE(l.layout({{".text", 0}, {".data", 0x100}, {".rdata", 0x20000000}}));
  ASSERT_TRUE(l.link_and_write());
  ASSERT_EQ(l.t.count("reloc_overflow"), 1u);
  EXPECT_EQ(l.t.first("reloc_overflow")->name, "wide");
  EXPECT_EQ(l.t.first("reloc_overflow")->address, 4u);
}

TEST_P(MipsLink, RelocatableLinkOfHighLowPairs) {
  obj_spec o;
  o.target = GetParam();
  std::vector<uint8_t> text(0x20, 0);
  put32(text, 0, 0x3c010000, big());
  put32(text, 4, 0x24210010, big());  // REFHI/REFLO d+0x10, d in .data at 0x100
  put32(text, 8, 0x3c010001, big());
  put32(text, 12, 0x24218004, big());  // RELHI/RELLO against "target" with addend 0x8004
  o.sections = {{".text", 0, 0x20, contents_flags | SEC_CODE, text}, {".data", 0x100, 0x10}};
  o.symbols = {{"target", ".data", 8}};
  o.relocs = {{".text", 0, MIPS_R_REFHI, ".data"},
              {".text", 4, MIPS_R_REFLO, ".data"},
              {".text", 8, MIPS_R_RELHI, "target"},
              {".text", 12, MIPS_R_RELLO, "target"}};
  // The REFHI/REFLO pair's in-place value is the input address 0x110.
  put32(o.sections[0].contents, 4, 0x24210110, big());
  object_file f(o);
  linker l(GetParam(), true);
  ASSERT_TRUE(l.add(f.path()));
  // .data moves to 0x1008000: the low half passes 0x8000 and the high half carries.
  ASSERT_TRUE(l.layout({{".text", 0}, {".data", 0x1008000}}));
  ASSERT_TRUE(l.link_and_write());
  output_view v(l.out_path.path);
  std::vector<uint8_t> out = v.contents(".text");
  // 0x1008000 + 0x10 = 0x1008010: hi 0x0101 (0x1010000 - 0x7ff0), lo 0x8010.
  EXPECT_EQ(get32(out, 0, big()), 0x3c010101u);
  EXPECT_EQ(get32(out, 4, big()), 0x24218010u);
  std::vector<ecoff_internal_reloc> recs = v.records(".text");
  ASSERT_EQ(recs.size(), 4u);
  // The external pair became local to .data's section number ... with its old addend as
  // the offset field of both records.
  EXPECT_FALSE(recs[2].r_extern);
  EXPECT_EQ(recs[2].r_type, unsigned(MIPS_R_RELHI));
  EXPECT_EQ(recs[2].r_offset, 0x10000 - 0x7ffc);
  EXPECT_EQ(recs[3].r_offset, recs[2].r_offset);
}

TEST_P(MipsLink, RelocatableLinkMovesBothHalvesOfAPcRelativePairAlike) {
  // The pair sits in the second input's .text, which lands 0x10000 into the output.
  obj_spec first;
  first.target = GetParam();
  first.sections = {{".text", 0, 0x10000, contents_flags | SEC_CODE}};
  object_file f1(first);
  obj_spec o;
  o.target = GetParam();
  std::vector<uint8_t> text(0x10, 0);
  put32(text, 8, 0x3c010000, big());
  put32(text, 12, 0x24210002, big());  // RELHI/RELLO against "target", addend 2
  o.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE, text}, {".data", 0x100, 0x10}};
  o.symbols = {{"target", ".data", 8}};
  o.relocs = {{".text", 8, MIPS_R_RELHI, "target"}, {".text", 12, MIPS_R_RELLO, "target"}};
  object_file f2(o);
  linker l(GetParam(), true);
  ASSERT_TRUE(l.add(f1.path()));
  ASSERT_TRUE(l.add(f2.path()));
  ASSERT_TRUE(l.layout({{".text", 0}, {".data", 0x1008000}}));
  ASSERT_TRUE(l.link_and_write());
  output_view v(l.out_path.path);
  std::vector<uint8_t> out = v.contents(".text");
  ASSERT_GE(out.size(), 0x10010u);
  // target (0x1008008) + 2 less the low half's new place (0x1000c) is 0xff7ffe. Measured
  // from the high half's place it would pass 0x8000 and carry; counting the place twice
  // would lose 0x10000.
  EXPECT_EQ(get32(out, 0x10008, big()), 0x3c0100ffu);
  EXPECT_EQ(get32(out, 0x1000c, big()), 0x24217ffeu);
  std::vector<ecoff_internal_reloc> recs = v.records(".text");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].r_vaddr, 0x10008u);
  EXPECT_EQ(recs[1].r_vaddr, 0x1000cu);
}

TEST_P(MipsLink, RelocatableLinkMovesSwitchRecordsWithTheirSection) {
  obj_spec first;
  first.target = GetParam();
  first.sections = {{".text", 0, 0x100, contents_flags | SEC_CODE}};
  object_file f1(first);
  obj_spec o;
  o.target = GetParam();
  std::vector<uint8_t> text(0x10, 0);
  put32(text, 8, 0x0c, big());  // a jump-table word: label - table
  o.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE, text}};
  o.relocs = {{".text", 8, MIPS_R_SWITCH, ".text", 8}};
  object_file f2(o);
  linker l(GetParam(), true);
  ASSERT_TRUE(l.add(f1.path()));
  ASSERT_TRUE(l.add(f2.path()));
  ASSERT_TRUE(l.layout({{".text", 0}}));
  ASSERT_TRUE(l.link_and_write());
  output_view v(l.out_path.path);
  // The word is a distance inside the section: it stays; the record follows it.
  EXPECT_EQ(get32(v.contents(".text"), 0x108, big()), 0x0cu);
  std::vector<ecoff_internal_reloc> recs = v.records(".text");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].r_type, unsigned(MIPS_R_SWITCH));
  EXPECT_EQ(recs[0].r_vaddr, 0x108u);
  EXPECT_EQ(recs[0].r_offset, 8);
}

TEST_P(MipsLink, MismatchedByteOrderIsReportedAndLinked) {
  // A big-endian input linked into a little-endian output.
  main_and_lib in = make_main_and_lib("ecoff-bigmips", "ecoff-bigmips", true);
  linker l("ecoff-littlemips");
  capture_reports reports;
  ASSERT_TRUE(l.add(in.main->path()));
  ASSERT_TRUE(l.add(in.lib->path()));
  ASSERT_TRUE(l.layout(main_layout));
  EXPECT_TRUE(l.final_link());
  EXPECT_GE(reports.assertions(), 1u);
  bool named = false;
  for (const std::string &r : handler_reports())
    if (r.rfind("mox assertion fail coff-mips.cpp:", 0) == 0) named = true;
  EXPECT_TRUE(named);
  EXPECT_EQ(l.t.count("undefined_symbol"), 1u);  // the link went on
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MipsLink,
                         ::testing::Values("ecoff-bigmips", "ecoff-littlemips"));

// ---------------------------------------------------------------------------------------
// Malformed records

// The file offset of relocation record `index` of the first section.
size_t record_offset(const std::vector<uint8_t> &bytes, unsigned index) {
  return get32(bytes, 76 + 24, true) + 8 * index;
}

class MipsLinkMalformed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mox_init(); }
};

TEST_F(MipsLinkMalformed, BadRecordsFailTheLinkWithALibraryError) {
  obj_spec o;
  std::vector<uint8_t> text(0x10, 0);
  o.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE, text}};
  o.symbols = {{"a", ".text", 0}, {"dbg", ".text", 4, false, stLocal}};
  o.relocs = {{".text", 0, MIPS_R_REFWORD, "a"}};
  object_file good(o);
  const std::vector<uint8_t> base = read_file(good.path());
  struct patch {
    const char *what;
    std::vector<uint8_t> record;  // bytes 0-7 of the record (big-endian headers)
  };
  const patch patches[] = {
      {"type above 22", {0, 0, 0, 0, 0, 0, 0, uint8_t((23 << 1) | 1)}},
      {"empty section number", {0, 0, 0, 0, 0, 0, 10, uint8_t(MIPS_R_REFWORD << 1)}},
      {"section number past the table", {0, 0, 0, 0, 0, 0, 40, uint8_t(MIPS_R_REFWORD << 1)}},
      {"external index past the table", {0, 0, 0, 0, 0, 0, 9, uint8_t((MIPS_R_REFWORD << 1) | 1)}},
      {"external that is a debugging symbol",
       {0, 0, 0, 0, 0, 0, 1, uint8_t((MIPS_R_REFWORD << 1) | 1)}},
      {"field past the section", {0, 0, 0, 0x0e, 0, 0, 0, uint8_t((MIPS_R_REFWORD << 1) | 1)}},
      {"field far past the section",
       {0x7f, 0xff, 0xff, 0xf0, 0, 0, 0, uint8_t((MIPS_R_REFWORD << 1) | 1)}},
  };
  for (const patch &p : patches) {
    SCOPED_TRACE(p.what);
    std::vector<uint8_t> bytes = base;
    std::copy(p.record.begin(), p.record.end(), bytes.begin() + long(record_offset(bytes, 0)));
    temp_path bad;
    write_file(bad.path, bytes);
    for (bool relocatable : {false, true}) {
      linker l("ecoff-bigmips", relocatable);
      ASSERT_TRUE(l.add(bad.path));
      ASSERT_TRUE(l.layout({{".text", 0x400000}}));
      mox_set_error(mox_error_no_error);
      EXPECT_FALSE(l.final_link());
      EXPECT_EQ(mox_get_error(), mox_error_bad_value);
    }
  }
}

TEST_F(MipsLinkMalformed, TruncatedRelocationsFail) {
  obj_spec o;
  o.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE}};
  o.symbols = {{"a", ".text", 0}};
  o.relocs = {{".text", 0, MIPS_R_REFWORD, "a"}, {".text", 4, MIPS_R_REFWORD, "a"}};
  object_file good(o);
  std::vector<uint8_t> bytes = read_file(good.path());
  // The section header claims 0x2000 records.
  bytes[76 + 32] = 0x20;
  bytes[76 + 33] = 0;
  temp_path bad;
  write_file(bad.path, bytes);
  linker l;
  ASSERT_TRUE(l.add(bad.path));
  ASSERT_TRUE(l.layout({{".text", 0x400000}}));
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(l.final_link());
  EXPECT_NE(mox_get_error(), mox_error_no_error);
}

TEST_F(MipsLinkMalformed, CorruptingRecordsAndTablesNeverCrashes) {
  main_and_lib in = make_main_and_lib("ecoff-bigmips", "ecoff-bigmips", true);
  const std::vector<uint8_t> good = read_file(in.main->path());
  // From the first relocation record to the end: the records, the symbolic header and every
  // table behind it.
  const size_t from = record_offset(good, 0);
  capture_reports quiet;
  const uint8_t patterns[] = {0xff, 0x80, 0x01};
  size_t failed = 0, linked = 0;
  for (size_t at = from; at < good.size(); at++) {
    for (uint8_t pattern : patterns) {
      std::vector<uint8_t> bad = good;
      bad[at] = bad[at] == pattern ? uint8_t(~pattern) : pattern;
      temp_path f;
      write_file(f.path, bad);
      for (bool relocatable : {false, true}) {
        linker l("ecoff-bigmips", relocatable);
        if (!l.add(f.path) || !l.add(in.lib->path())) {
          failed++;
          continue;
        }
        ASSERT_TRUE(l.layout(main_layout));
        if (l.link_and_write())
          linked++;
        else
          failed++;
      }
    }
  }
  // Most damage still links (a changed addend or address); some must be refused.
  EXPECT_GT(linked, 0u);
  EXPECT_GT(failed, 0u);
}

// ---------------------------------------------------------------------------------------
// Embedded-PIC relaxation

// caller.o .text:
//   0x00 nop
//   0x04 b 0x18            local PCREL16: crosses the widened call
//   0x10 bal far_func      0x30000 away: widened
//   0x18 bal near_func     in reach
// and .data holding the address of local_after (.text + 0x18).
struct relax_case {
  std::unique_ptr<object_file> caller, targets;
};

relax_case make_relax_case(const char *target, bool big) {
  obj_spec c;
  c.target = target;
  std::vector<uint8_t> text(0x20, 0);
  put32(text, 0x04, 0x10000004, big);
  put32(text, 0x10, 0x0411ffff, big);
  put32(text, 0x18, 0x0411ffff, big);
  std::vector<uint8_t> data(4, 0);
  put32(data, 0, 0x18, big);
  c.sections = {{".text", 0, 0x20, contents_flags | SEC_CODE, text},
                {".data", 0x100, 4, contents_flags, data}};
  c.symbols = {{"far_func", "*UND*", 0},
               {"near_func", "*UND*", 0},
               {"before", ".text", 0x8},
               {"local_after", ".text", 0x18}};
  c.relocs = {{".text", 0x04, MIPS_R_PCREL16, ".text"},
              {".text", 0x10, MIPS_R_PCREL16, "far_func"},
              {".text", 0x18, MIPS_R_PCREL16, "near_func"},
              {".data", 0, MIPS_R_REFWORD, ".text"}};
  obj_spec t;
  t.target = target;
  t.sections = {{".text", 0, 4, contents_flags | SEC_CODE}};
  t.symbols = {{"far_func", "*ABS*", 0x430000}, {"near_func", "*ABS*", 0x400100}};
  return {std::make_unique<object_file>(c), std::make_unique<object_file>(t)};
}

TEST_P(MipsLink, OutOfReachCallIsWidenedIntoFiveInstructions) {
  relax_case rc = make_relax_case(GetParam(), big());
  linker l(GetParam());
  ASSERT_TRUE(l.add(rc.caller->path()));
  ASSERT_TRUE(l.add(rc.targets->path()));
  const std::vector<out_section> layout = {{".text", 0x400000}, {".data", 0x10000000}};
  ASSERT_TRUE(l.layout(layout, false));
  mox *caller = l.inputs[0];
  mox_section *text = l.input_section(0, ".text");
  bool again = false;
  ASSERT_TRUE(mox_relax_section(caller, text, l.info(), &again));
  EXPECT_TRUE(again);
  EXPECT_EQ(text->cooked_size, 0x30u);
  EXPECT_EQ(text->raw_size, 0x20u);
  // Symbols past the call moved; the relaxation range went to the input's list.
  EXPECT_EQ(l.entry("local_after")->root.u.def.value, 0x28u);
  EXPECT_EQ(l.entry("before")->root.u.def.value, 0x8u);
  ecoff_value_adjust *adj = ecoff_data(caller)->debug_info.adjust;
  ASSERT_NE(adj, nullptr);
  EXPECT_EQ(adj->start, 0x10u);
  EXPECT_EQ(adj->end, 0x20u);
  EXPECT_EQ(adj->adjust, 16);
  EXPECT_EQ(adj->next, nullptr);
  // Nothing more to widen.
  ASSERT_TRUE(mox_relax_section(caller, text, l.info(), &again));
  EXPECT_FALSE(again);
  EXPECT_EQ(text->cooked_size, 0x30u);
  // Other sections are left alone.
  ASSERT_TRUE(mox_relax_section(caller, l.input_section(0, ".data"), l.info(), &again));
  EXPECT_FALSE(again);

  ASSERT_TRUE(l.layout(layout));
  ASSERT_TRUE(l.final_link());
  EXPECT_EQ(l.t.count("reloc_overflow"), 0u);
  ASSERT_TRUE(l.close_output());
  output_view v(l.out_path.path);
  std::vector<uint8_t> out = v.contents(".text");
  ASSERT_GE(out.size(), 0x30u);
  // far_func - (0x400010 + 8) = 0x2ffe8 is added to the return address; its low half is
  // negative, so the high one is 3.
  const uint32_t want[] = {0,          0x10000008, 0,          0, 0x04110001, 0x3c010003,
                           0x2421ffe8, 0x003f0821, 0x0020f809, 0, 0x04110035, 0};
  for (size_t i = 0; i < std::size(want); i++)
    EXPECT_EQ(get32(out, 4 * i, big()), want[i]) << "word " << i;
  EXPECT_EQ(v.external("local_after").asym.value, 0x400028u);
  // A word elsewhere that holds a .text address past the call moves with it.
  EXPECT_EQ(get32(v.contents(".data"), 0, big()), 0x400028u);
}

TEST_P(MipsLink, SpansAcrossAWidenedCallMoveWithIt) {
  obj_spec c;
  c.target = GetParam();
  std::vector<uint8_t> text(0x30, 0);
  put32(text, 0x00, 0x20, big());        // SWITCH: 0x24 - 0x04
  put32(text, 0x04, 0x3c010000, big());  // local RELHI/RELLO: 0x7ff8 from the RELLO
  put32(text, 0x08, 0x24217ff8, big());
  put32(text, 0x10, 0x0411ffff, big());  // bal far_func
  put32(text, 0x18, 0x3c010000, big());  // external RELHI/RELLO, addend 0x14
  put32(text, 0x1c, 0x24210014, big());
  c.sections = {{".text", 0, 0x30, contents_flags | SEC_CODE, text}};
  c.symbols = {{"far_func", "*UND*", 0}, {"far2", "*UND*", 0}};
  c.relocs = {{".text", 0x00, MIPS_R_SWITCH, ".text", mox_vma(-4)},
              {".text", 0x04, MIPS_R_RELHI, ".text", 0},
              {".text", 0x08, MIPS_R_RELLO, ".text", 0},
              {".text", 0x10, MIPS_R_PCREL16, "far_func"},
              {".text", 0x18, MIPS_R_RELHI, "far2"},
              {".text", 0x1c, MIPS_R_RELLO, "far2"}};
  obj_spec t;
  t.target = GetParam();
  t.sections = {{".data", 0, 4}};
  t.symbols = {{"far_func", "*ABS*", 0x430000}, {"far2", "*ABS*", 0x400200}};
  object_file cf(c), tf(t);
  linker l(GetParam());
  ASSERT_TRUE(l.add(cf.path()));
  ASSERT_TRUE(l.add(tf.path()));
  ASSERT_TRUE(l.layout({{".text", 0x400000}}, false));
  mox_section *text_sec = l.input_section(0, ".text");
  bool again = false;
  ASSERT_TRUE(mox_relax_section(l.inputs[0], text_sec, l.info(), &again));
  ASSERT_TRUE(again);
  const mips_relax_data *rd = static_cast<const mips_relax_data *>(text_sec->used_by_mox);
  ASSERT_NE(rd, nullptr);
  ASSERT_NE(rd->offsets, nullptr);
  EXPECT_EQ(std::vector<int32_t>(rd->offsets, rd->offsets + 6),
            (std::vector<int32_t>{16, 16, 16, 1, 16, 16}));
  ASSERT_TRUE(l.layout({{".text", 0x400000}}));
  ASSERT_TRUE(l.link_and_write());
  output_view v(l.out_path.path);
  std::vector<uint8_t> out = v.contents(".text");
  ASSERT_GE(out.size(), 0x30u);
  EXPECT_EQ(get32(out, 0x00, big()), 0x30u);
  // 0x7ff8 + 16 passes 0x8000: the high half takes the carry.
  EXPECT_EQ(get32(out, 0x04, big()), 0x3c010001u);
  EXPECT_EQ(get32(out, 0x08, big()), 0x24218008u);
  EXPECT_EQ(get32(out, 0x10, big()), 0x04110001u);
  // far2 - the RELLO's new place (0x40002c) + 0x14, and the 16 the anchor before the call
  // did not move.
  EXPECT_EQ(get32(out, 0x28, big()), 0x3c010000u);
  EXPECT_EQ(get32(out, 0x2c, big()), 0x242101f8u);
}

TEST_P(MipsLink, ReachOfAnUnwidenedCall) {
  obj_spec c;
  c.target = GetParam();
  std::vector<uint8_t> text(0x10, 0);
  for (int i = 0; i < 4; i++) put32(text, 4 * i, 0x0411ffff, big());
  c.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE, text}};
  c.symbols = {{"up_in", "*UND*", 0},
               {"down_in", "*UND*", 0},
               {"up_out", "*UND*", 0},
               {"down_out", "*UND*", 0}};
  c.relocs = {{".text", 0, MIPS_R_PCREL16, "up_in"},
              {".text", 4, MIPS_R_PCREL16, "down_in"},
              {".text", 8, MIPS_R_PCREL16, "up_out"},
              {".text", 12, MIPS_R_PCREL16, "down_out"}};
  obj_spec t;
  t.target = GetParam();
  t.sections = {{".data", 0, 4}};
  t.symbols = {{"up_in", "*ABS*", 0x400000 + 0x20003},
               {"down_in", "*ABS*", 0x400004 - 0x1fffc},
               {"up_out", "*ABS*", 0x400008 + 0x20004},
               {"down_out", "*ABS*", 0x40000c - 0x1fffd}};
  object_file cf(c), tf(t);
  linker l(GetParam());
  ASSERT_TRUE(l.add(cf.path()));
  ASSERT_TRUE(l.add(tf.path()));
  ASSERT_TRUE(l.layout({{".text", 0x400000}}, false));
  mox_section *text_sec = l.input_section(0, ".text");
  bool again = false;
  ASSERT_TRUE(mox_relax_section(l.inputs[0], text_sec, l.info(), &again));
  const mips_relax_data *rd = static_cast<const mips_relax_data *>(text_sec->used_by_mox);
  ASSERT_NE(rd->offsets, nullptr);
  EXPECT_EQ(std::vector<int32_t>(rd->offsets, rd->offsets + 4), (std::vector<int32_t>{0, 0, 1, 1}));
  EXPECT_EQ(text_sec->cooked_size, text_sec->raw_size + 32);
}

TEST_P(MipsLink, RelaxationNeedsAnEcoffOutputAndABal) {
  relax_case rc = make_relax_case(GetParam(), big());
  {
    // The call is not the "bal" the assembler leaves: nothing to widen.
    obj_spec c;
    c.target = GetParam();
    std::vector<uint8_t> text(8, 0);
    put32(text, 0, 0x0411fff0, big());
    c.sections = {{".text", 0, 8, contents_flags | SEC_CODE, text}};
    c.symbols = {{"far_func", "*UND*", 0}};
    c.relocs = {{".text", 0, MIPS_R_PCREL16, "far_func"}};
    object_file f(c);
    linker l(GetParam());
    ASSERT_TRUE(l.add(f.path()));
    ASSERT_TRUE(l.add(rc.targets->path()));
    ASSERT_TRUE(l.layout({{".text", 0x400000}}, false));
    bool again = true;
    ASSERT_TRUE(mox_relax_section(l.inputs[0], l.input_section(0, ".text"), l.info(), &again));
    EXPECT_FALSE(again);
    EXPECT_EQ(l.input_section(0, ".text")->cooked_size, l.input_section(0, ".text")->raw_size);
  }
  {
    // A link into another format is left alone.
    linker l("srec");
    ASSERT_TRUE(l.add(rc.caller->path()));
    bool again = true;
    ASSERT_TRUE(mox_relax_section(l.inputs[0], l.input_section(0, ".text"), l.info(), &again));
    EXPECT_FALSE(again);
  }
}

// ---------------------------------------------------------------------------------------
// The run-time relocation table

struct embedded_case {
  const char *what;
  unsigned type;
  std::string target;
  mox_vma address;
  const char *message;  // null when accepted
};

TEST_P(MipsLink, EmbeddedRelocationTable) {
  obj_spec o;
  o.target = GetParam();
  o.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE}, {".sdata", 0x100, 0x10}};
  o.symbols = {{"code", ".text", 4}, {"datum", ".sdata", 8}, {"nowhere", "*UND*", 0}};
  o.relocs = {{".sdata", 0, MIPS_R_REFWORD, ".text"},
              {".sdata", 4, MIPS_R_REFWORD, ".sdata"},
              {".sdata", 8, MIPS_R_REFWORD, "code"},
              {".sdata", 12, MIPS_R_REFWORD, "datum"},
              {".sdata", 12, MIPS_R_REFWORD, "nowhere"}};
  object_file f(o);
  linker l(GetParam());
  ASSERT_TRUE(l.add(f.path()));
  mox *in = l.inputs[0];
  mox_section *rel = mox_make_section(in, ".rel.sdata");
  ASSERT_NE(rel, nullptr);
  mox_set_section_flags(in, rel, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY);
  rel->alignment_power = 2;
  rel->raw_size = 5 * 4;
  mox_section *sdata = l.input_section(0, ".sdata");
  sdata->output_offset = 0x20;
  char *msg = const_cast<char *>("untouched");
  ASSERT_TRUE(mox_mips_ecoff_create_embedded_relocs(in, l.info(), sdata, rel, &msg));
  EXPECT_EQ(msg, nullptr);
  std::vector<uint8_t> words(rel->contents, rel->contents + 20);
  // Address in .sdata plus its output offset; bit 0 set for data-relative words.
  EXPECT_EQ(get32(words, 0, big()), 0x20u);
  EXPECT_EQ(get32(words, 4, big()), 0x25u);
  EXPECT_EQ(get32(words, 8, big()), 0x28u);
  EXPECT_EQ(get32(words, 12, big()), 0x2du);
  EXPECT_EQ(get32(words, 16, big()), 0x2du);  // an undefined symbol counts as data

  // The table lands in the output's .text through the section's contents, as the scripts
  // place it.
  ASSERT_TRUE(l.layout({{".text", 0x400000, {".text", ".rel.sdata"}}, {".sdata", 0x10000000}}));
  ASSERT_TRUE(l.link_and_write());
  output_view v(l.out_path.path);
  std::vector<uint8_t> out = v.contents(".text");
  ASSERT_GE(out.size(), 0x24u);
  EXPECT_EQ(get32(out, 0x10, big()), 0x20u);
  EXPECT_EQ(get32(out, 0x14, big()), 0x25u);
  EXPECT_EQ(get32(out, 0x20, big()), 0x2du);
}

TEST_P(MipsLink, EmbeddedRelocationRefusals) {
  const embedded_case cases[] = {
      {"not a word", MIPS_R_REFHI, ".text", 0, "unsupported reloc type"},
      {"against .data", MIPS_R_REFWORD, ".data", 0, "reloc against unsupported section"},
      {"against .rdata", MIPS_R_REFWORD, ".rdata", 0, "reloc against unsupported section"},
      {"misaligned", MIPS_R_REFWORD, ".text", 2, "reloc not properly aligned"},
      {"against .sbss", MIPS_R_REFWORD, ".sbss", 0, nullptr},
      {"against .lit8", MIPS_R_REFWORD, ".lit8", 4, nullptr},
  };
  for (const embedded_case &c : cases) {
    SCOPED_TRACE(c.what);
    obj_spec o;
    o.target = GetParam();
    o.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE},
                  {".data", 0x80, 0x10},
                  {".rdata", 0x90, 0x10},
                  {".sbss", 0xa0, 0x10, SEC_ALLOC},
                  {".lit8", 0xb0, 0x10},
                  {".sdata", 0x100, 0x10}};
    o.relocs = {{".sdata", c.address, c.type, c.target}};
    object_file f(o);
    linker l(GetParam());
    ASSERT_TRUE(l.add(f.path()));
    mox *in = l.inputs[0];
    mox_section *rel = mox_make_section(in, ".rel.sdata");
    rel->flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY;
    rel->raw_size = 4;
    char *msg = nullptr;
    mox_set_error(mox_error_no_error);
    bool ok = mox_mips_ecoff_create_embedded_relocs(in, l.info(), l.input_section(0, ".sdata"), rel,
                                                    &msg);
    if (c.message) {
      EXPECT_FALSE(ok);
      ASSERT_NE(msg, nullptr);
      EXPECT_STREQ(msg, c.message);
      EXPECT_EQ(mox_get_error(), mox_error_bad_value);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(msg, nullptr);
      EXPECT_EQ(get32(std::vector<uint8_t>(rel->contents, rel->contents + 4), 0, big()),
                c.address + 1);
    }
  }
}

// ---------------------------------------------------------------------------------------
// A large link

TEST(MipsLinkScale, TenThousandSymbolsAndRelocations) {
  mox_init();
  constexpr unsigned n = 10000;
  obj_spec a, b;
  a.sections = {{".text", 0, n * 12, contents_flags | SEC_CODE}, {".data", 0x100000, n * 4}};
  b.sections = {{".data", 0x200000, n * 4}};
  for (unsigned i = 0; i < n; i++) {
    std::string name = "sym" + std::to_string(i);
    a.symbols.push_back({name, "*UND*", 0});
    b.symbols.push_back({name, ".data", 4 * i});
    a.relocs.push_back({".text", 12 * i, MIPS_R_REFWORD, name});
    a.relocs.push_back({".text", 12 * i + 4, MIPS_R_REFHI, name});
    a.relocs.push_back({".text", 12 * i + 8, MIPS_R_REFLO, name});
    a.relocs.push_back({".data", 4 * i, MIPS_R_REFWORD, ".text"});
  }
  object_file fa(a), fb(b);
  linker l;
  ASSERT_TRUE(l.add(fa.path()));
  ASSERT_TRUE(l.add(fb.path()));
  ASSERT_TRUE(l.layout({{".text", 0x400000}, {".data", 0x10000000}}));
  ASSERT_TRUE(l.link_and_write());
  EXPECT_EQ(l.t.count("undefined_symbol"), 0u);
  output_view v(l.out_path.path);
  EXPECT_EQ(v.symbols.size(), size_t(n));
  std::vector<uint8_t> text = v.contents(".text");
  // sym9999 is the last word of lib's .data, which follows main's.
  const uint32_t last = 0x10000000u + n * 4 + 4 * 9999;
  EXPECT_EQ(get32(text, 12 * 9999, true), last);
  EXPECT_EQ(get32(text, 12 * 9999 + 4, true), (last + 0x8000) >> 16);
  EXPECT_EQ(get32(text, 12 * 9999 + 8, true), last & 0xffff);
  // Generous for a sanitised debug build; a quadratic pass over 10,000 entries takes far
  // longer.
}

}  // namespace
