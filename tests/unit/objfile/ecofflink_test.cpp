// ECOFF tables as a whole: line lookup (native and stabs), external symbols, writing tables
// behind a symbolic header, and merging the tables of link inputs.
#include "objfile/ecofflink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ecoff_debug_fixture.h"
#include "objfile/ecoff.h"

using namespace ecoff_fixture;

namespace {

// The .rdata section sits at 0x1000, far below the lowest file address the tables use (0x400000),
// so a lookup in it gives an address that no file covers.
const std::vector<section_spec> text_only = {
    {".text", 0x400000, 0x300, 0x20},
    {".rdata", 0x1000, 0x10, 0x100},
};

// Holds copies of the names, so a result stays usable after the handle that produced it is closed.
// A null name is stored as "(none)".
struct lookup {
  bool ok;
  std::string file;
  std::string func;
  unsigned line;
};

// The offset counts from the start of the named section. The line starts as 12345 and the names as
// null, so an output that the lookup leaves untouched shows up in the comparison instead of
// passing for a real answer.
lookup find(mox *abfd, const char *section, mox_vma offset) {
  const char *file = nullptr, *func = nullptr;
  unsigned line = 12345;
  lookup r{};
  r.ok = mox_find_nearest_line(abfd, mox_get_section_by_name(abfd, section), nullptr, offset, &file,
                               &func, &line);
  r.file = file ? file : "(none)";
  r.func = func ? func : "(none)";
  r.line = line;
  return r;
}

// The fields are relative to the owning file: adr to the file's address, isym to its first symbol,
// and line_offset to its first line byte. The procedure f in a.c has adr 0x20 and line offset 4,
// which means address 0x400020 and byte 2 + 4 = 6 of the whole line table.
ecoff_proc_desc proc(mox_vma adr, int32_t isym, int32_t ln_low, uint32_t line_offset) {
  ecoff_proc_desc p{};
  p.adr = adr;
  p.isym = isym;
  p.ln_low = ln_low;
  p.ln_high = ln_low + 10;
  p.cb_line_offset = line_offset;
  return p;
}

// Three files, listed out of address order: b.c at 0x400100, a.c at 0x400000 with two
// procedures, and a file without a name at 0x400200 whose procedure is an external.
tables native_tables(bool big) {
  tables t;
  ecoff_file_desc b{}, a{}, n{};
  b.adr = 0x400100;
  b.rss = add_string(t.ss, "b.c");
  // The index of a file symbol is the number of symbols the file owns, here two: the file symbol
  // itself and g. It has to agree with csym below.
  t.syms.push_back(sym(b.rss, 0x400100, stFile, scText, 2));
  t.syms.push_back(sym(add_string(t.ss, "g"), 0x400100, stProc, scText, indexNil));
  b.csym = 2;
  b.cb_ss = static_cast<uint32_t>(t.ss.size());
  b.cpd = 1;
  b.cb_line = 2;
  b.fbigendian = big;
  t.pdrs.push_back(proc(0, 1, 30, 0));
  t.line = {0x00, 0x11};

  a.adr = 0x400000;
  a.iss_base = static_cast<uint32_t>(t.ss.size());
  // The strings of a.c are collected in their own block, so the offsets that add_string returns
  // count from iss_base and not from the start of the shared table. The block is appended once its
  // symbols are made.
  std::string ss;
  a.rss = add_string(ss, "a.c");
  t.syms.push_back(sym(a.rss, 0x400000, stFile, scText, 3));
  t.syms.push_back(sym(add_string(ss, "main"), 0x400000, stProc, scText, indexNil));
  t.syms.push_back(sym(add_string(ss, "f"), 0x400020, stProc, scText, indexNil));
  t.ss += ss;
  a.cb_ss = static_cast<uint32_t>(ss.size());
  // The base indexes skip what b.c has already put into the shared tables: two symbols, one
  // procedure and two line bytes.
  a.isym_base = 2;
  a.csym = 3;
  a.ipd_first = 1;
  a.cpd = 2;
  a.cb_line_offset = 2;
  a.cb_line = 6;
  a.fbigendian = big;
  t.pdrs.push_back(proc(0, 1, 10, 0));
  t.pdrs.push_back(proc(0x20, 2, 20, 4));
  // The bytes 0x20, 0x83 0xff 0xfe belong to main and 0x10, 0x21 to f. A high half of 8 is the
  // escape: the delta is the next two bytes, high byte first in either byte order, here 0xfffe or
  // -2. So main goes from 10 to 12 and back to 10 for four instructions, while f goes from 20 to
  // 21 and then to 23 for two instructions.
  for (uint8_t byte : {0x20, 0x83, 0xff, 0xfe, 0x10, 0x21}) t.line.push_back(byte);

  n.adr = 0x400200;
  // With rss at -1 the file has no name and no local symbols, and the isym of its procedure then
  // counts in the external symbols. The 0 given to proc below therefore means ext_fn.
  n.rss = -1;
  n.isym_base = 5;
  n.iss_base = static_cast<uint32_t>(t.ss.size());
  n.ipd_first = 3;
  n.cpd = 1;
  n.cb_line_offset = 8;
  n.cb_line = 1;
  t.pdrs.push_back(proc(0, 0, 5, 0));
  t.line.push_back(0x00);
  ecoff_ext_sym e{};
  // This is the position of the unnamed file in the fdrs list at the end of the function, so the
  // two must change together.
  e.ifd = 2;
  e.asym = sym(add_string(t.ssext, "ext_fn"), 0x400200, stProc, scText, indexNil);
  t.exts.push_back(e);

  // The order here must match the base indexes set above. Because b.c comes before a.c although
  // its address is higher, a lookup can't rely on the files being sorted by address.
  t.fdrs = {b, a, n};
  return t;
}

// The parameter is true for big-endian input and false for little-endian.
class EcoffLines : public ::testing::TestWithParam<bool> {};

// Covers a file with one procedure, a file with two, and the file without a name, whose function
// name has to come from the external strings. Offsets in the middle of an entry must give the same
// line as its start.
TEST_P(EcoffLines, NativeLineTables) {
  const bool big = GetParam();
  tables t = native_tables(big);
  temp_file f(build(big ? &ecoff_big_vec : &ecoff_little_vec, text_only, &t).bytes);
  mox *abfd = open_object(f.path, big ? "ecoff-bigmips" : "ecoff-littlemips");
  ASSERT_NE(abfd, nullptr);
  const struct {
    mox_vma offset;
    const char *file, *func;
    unsigned line;
  } rows[] = {
      {0x00, "a.c", "main", 12},  // the procedure's start: lowest line plus the first delta
      {0x04, "a.c", "main", 10},  // the escape entry: -2, four instructions
      {0x10, "a.c", "main", 10}, {0x20, "a.c", "f", 21},         {0x24, "a.c", "f", 23},
      {0x28, "a.c", "f", 23},    {0x100, "b.c", "g", 30},        {0x104, "b.c", "g", 31},
      {0x108, "b.c", "g", 31},   {0x200, "(none)", "ext_fn", 5},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.offset);
    lookup r = find(abfd, ".text", row.offset);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.file, row.file);
    EXPECT_EQ(r.func, row.func);
    EXPECT_EQ(r.line, row.line);
  }
  // Below the first file there is nothing.
  EXPECT_FALSE(find(abfd, ".rdata", 0).ok);
  mox_close(abfd);
}

// Reads the cache directly, since a cached answer and a fresh one look the same to the caller.
// What tells them apart is the start field, which moves when a new lookup runs.
TEST_P(EcoffLines, RepeatedLookupsComeFromTheCache) {
  const bool big = GetParam();
  tables t = native_tables(big);
  temp_file f(build(big ? &ecoff_big_vec : &ecoff_little_vec, text_only, &t).bytes);
  mox *abfd = open_object(f.path, big ? "ecoff-bigmips" : "ecoff-littlemips");
  ASSERT_NE(abfd, nullptr);
  // This first lookup fills the cache, so it has to come before the pointer is fetched. Later
  // lookups update the same structure, which is why the pointer is read again without being
  // fetched anew.
  ASSERT_EQ(find(abfd, ".text", 0x04).line, 10u);
  const ecoff_line_cache *cache = ecoff_data(abfd)->find_line_info;
  ASSERT_NE(cache, nullptr);
  // The range runs from the address looked up to the end of its line entry: four instructions of
  // four bytes from 0x400004 end at 0x400014, which is no longer part of it.
  EXPECT_EQ(cache->start, 0x400004u);
  EXPECT_EQ(cache->stop, 0x400014u);  // the rest of the four-instruction entry
  // Inside the range the cache answers: the start stays where the lookup was made.
  lookup r = find(abfd, ".text", 0x0c);
  EXPECT_EQ(r.line, 10u);
  EXPECT_EQ(r.func, "main");
  // An unchanged start shows that the lookup at 0x0c was answered from the range; a new scan would
  // have set it to 0x40000c.
  EXPECT_EQ(cache->start, 0x400004u);
  // Outside it a new lookup runs.
  EXPECT_EQ(find(abfd, ".text", 0x14).line, 11u);
  EXPECT_EQ(cache->start, 0x400014u);
  // A failed lookup forgets the cached section.
  EXPECT_FALSE(find(abfd, ".rdata", 0).ok);
  EXPECT_EQ(cache->section, nullptr);
  mox_close(abfd);
}

// A stabs file: "@stabs" as the second local symbol, then stabs and line labels.
tables stabs_tables(bool big, const char *dir, const char *file) {
  // The symbols are numbered in the order they are pushed, and both the position of "@stabs" and
  // the isym of the procedure at the end depend on that order.
  tables t;
  ecoff_file_desc f{};
  f.adr = 0x400000;
  f.rss = add_string(t.ss, "s.c");
  // A stab is an ordinary local symbol whose index field carries the stab type, packed by
  // ecoff_mark_stab. Type and class are both nil.
  auto stab = [&](const char *name, unsigned type, mox_vma value) {
    t.syms.push_back(sym(add_string(t.ss, name), value, stNil, scNil, ecoff_mark_stab(type)));
  };
  // A line label has an empty name. Its index field holds the line number and its value the
  // address where that line begins.
  auto label = [&](unsigned line, mox_vma value) {
    t.syms.push_back(sym(add_string(t.ss, ""), value, stLabel, scText, line));
  };
  t.syms.push_back(sym(f.rss, 0x400000, stFile, scText, indexNil));
  t.syms.push_back(sym(add_string(t.ss, "@stabs"), 0, stNil, scNil, indexNil));
  // Two stabs of the same type in a row give first the directory and then the file name. The
  // lookup joins them as "/usr/src/" + "x.c", unless the second is an absolute path.
  stab(dir, 100, 0x400000);
  stab(file, 100, 0x400000);
  // The function name is the part before the colon, so the lookup reports "main" and not
  // "main:F1".
  stab("main:F1", 0x24, 0x400000);
  label(7, 0x400000);
  label(9, 0x400008);
  // Changes the file name from 0x400010 on without ending the function: offset 0x14 is still in
  // main but reports inc.h. The directory given earlier applies to this name too.
  stab("inc.h", 132, 0x400010);
  label(3, 0x400010);
  stab("other:F1", 0x24, 0x400040);
  label(40, 0x400040);
  label(41, 0x400048);
  f.csym = static_cast<uint32_t>(t.syms.size());
  f.cb_ss = static_cast<uint32_t>(t.ss.size());
  f.cpd = 1;
  f.fbigendian = big;
  // Symbol 4 is the "main:F1" stab, after the file symbol, "@stabs", the directory and the file
  // name. The procedure has no native line bytes, so the lines can come from the labels alone.
  t.pdrs.push_back(proc(0, 4, 0, 0));
  t.fdrs = {f};
  return t;
}

TEST_P(EcoffLines, StabsInEcoff) {
  const bool big = GetParam();
  tables t = stabs_tables(big, "/usr/src/", "x.c");
  temp_file f(build(big ? &ecoff_big_vec : &ecoff_little_vec, text_only, &t).bytes);
  mox *abfd = open_object(f.path, big ? "ecoff-bigmips" : "ecoff-littlemips");
  ASSERT_NE(abfd, nullptr);
  const struct {
    mox_vma offset;
    const char *file, *func;
    unsigned line;
  } rows[] = {
      {0x00, "/usr/src/x.c", "main", 7},     {0x04, "/usr/src/x.c", "main", 7},
      {0x08, "/usr/src/x.c", "main", 9},     {0x14, "/usr/src/inc.h", "main", 3},
      {0x40, "/usr/src/inc.h", "other", 40}, {0x100, "/usr/src/inc.h", "other", 41},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.offset);
    lookup r = find(abfd, ".text", row.offset);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.file, row.file);
    EXPECT_EQ(r.func, row.func);
    EXPECT_EQ(r.line, row.line);
  }
  mox_close(abfd);

  // An absolute file name takes no directory.
  tables u = stabs_tables(big, "/usr/src/", "/abs/y.c");
  temp_file g(build(big ? &ecoff_big_vec : &ecoff_little_vec, text_only, &u).bytes);
  abfd = open_object(g.path, big ? "ecoff-bigmips" : "ecoff-littlemips");
  ASSERT_NE(abfd, nullptr);
  lookup r = find(abfd, ".text", 0x08);
  EXPECT_EQ(r.file, "/abs/y.c");
  EXPECT_EQ(r.line, 9u);
  mox_close(abfd);
}

// Bool() yields false and then true, so the generator names the little-endian run first. The names
// become part of the test names and must stay unique.
INSTANTIATE_TEST_SUITE_P(BothOrders, EcoffLines, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "big" : "little"; });

// ---------------------------------------------------------------------------------------
// External symbols and writing

struct output_file {
  // Declared before the handle because the constructor opens the file's path for writing. It
  // starts as an empty file.
  temp_file file{std::vector<uint8_t>{}};
  mox *abfd = nullptr;
  // Aborts instead of using ASSERT, because a fatal gtest assertion returns from its function and
  // can't be used in a constructor. The format and the machine are set here so that each test
  // starts with a handle ready for sections.
  explicit output_file(const char *target) {
    abfd = mox_openw(file.path.c_str(), target);
    if (abfd == nullptr || !mox_set_format(abfd, mox_object) ||
        !mox_set_arch_mach(abfd, mox_arch_mips, mox_mach_mips3000))
      std::abort();
  }
  // The tables belong to the handle, so the pointer must not be used after finish() has closed it.
  ecoff_debug_tables *debug() { return &ecoff_data(abfd)->debug_info; }
  // Closes the handle (its writer puts headers in front) and gives the file's bytes.
  std::vector<uint8_t> finish() {
    // The tables point at arrays on a test's stack or at memory the test has freed, so they are
    // cleared before the close and the handle no longer refers to them. Tests that still need the
    // header values must copy them before calling finish().
    ecoff_debug_tables *d = debug();
    *d = ecoff_debug_tables{};
    EXPECT_TRUE(mox_close(abfd));
    abfd = nullptr;
    return read_file(file.path);
  }
  // Closes the handle when a failed ASSERT leaves the test early. After finish() the pointer is
  // null, so the handle isn't closed twice.
  ~output_file() {
    if (abfd != nullptr) mox_close(abfd);
  }
};

// What the record callback supplies for one symbol, before the external pass adjusts value and
// class from the symbol's section.
struct ext_case {
  unsigned sc;
  mox_vma value;
};

// The test's records: each symbol's user word names its row.
const ext_case *ext_cases;

// Returning false leaves the symbol out of the external table. For the others the name offset is
// given as 0, because the pass that calls this fills it in when it adds the name to the string
// table.
bool test_get_extr(mox_symbol *s, ecoff_ext_sym *esym) {
  if (s->flags & BSF_LOCAL) return false;
  const ext_case &c = ext_cases[s->udata.i];
  *esym = ecoff_ext_sym{};
  esym->ifd = -1;
  esym->asym = sym(0, c.value, stGlobal, c.sc, indexNil);
  return true;
}

// Collects the indexes in the order they are reported. The vector is global, so it has to be
// cleared before each run.
std::vector<int32_t> seen_indexes;
void test_set_index(mox_symbol *, int32_t index) { seen_indexes.push_back(index); }

// The record's value and class are combined with those of the symbol's section. A final link turns
// common symbols into allocated ones (scCommon to scBss, scSCommon to scSBss), while a relocatable
// link keeps them common.
TEST(EcoffExternals, ValuesClassesAndStrings) {
  for (bool relocatable : {false, true}) {
    SCOPED_TRACE(relocatable ? "relocatable" : "final");
    output_file out("ecoff-bigmips");
    mox_section *text = mox_make_section(out.abfd, ".text");
    ASSERT_NE(text, nullptr);
    text->vma = 0x400000;
    // The value is computed through the output section, so the section stands in as its own
    // output. The symbol "a" becomes 0x400000 + 0x100 + 0x10 = 0x400110.
    text->output_section = text;
    text->output_offset = 0x100;
    // The two undefined symbols share the record size 4 but differ in their own value. "small" has
    // 0 and keeps the 4, whereas "small2" has 6, which replaces it.
    const ext_case cases[] = {{scText, 0},       {scCommon, 0},  {scSUndefined, 4},
                              {scSUndefined, 4}, {scSCommon, 0}, {0, 0}};
    ext_cases = cases;
    const char *names[] = {"a", "comm", "small", "small2", "scomm", "local"};
    mox_section *secs[] = {
        text, &mox_com_section, &mox_und_section, &mox_und_section, ecoff_scom_section(), text};
    const mox_vma values[] = {0x10, 8, 0, 6, 4, 0};
    mox_symbol *syms[6];
    for (int i = 0; i < 6; i++) {
      syms[i] = mox_make_empty_symbol(out.abfd);
      syms[i]->name = names[i];
      syms[i]->section = secs[i];
      syms[i]->value = values[i];
      syms[i]->flags = i == 5 ? BSF_LOCAL : BSF_GLOBAL;
      // The word is the row number that test_get_extr uses to find the record, so cases, names,
      // secs and values must keep the same order.
      syms[i]->udata.i = mox_vma(i);
    }
    ASSERT_TRUE(mox_set_symtab(out.abfd, syms, 6));
    seen_indexes.clear();
    ecoff_debug_tables *d = out.debug();
    ASSERT_TRUE(mox_ecoff_debug_externals(out.abfd, d, &mips_ecoff_debug_swap, relocatable,
                                          test_get_extr, test_set_index));
    // Five and not six, since the callback refuses the local symbol. The accepted ones are
    // numbered without a gap, and no index is reported for the refused one.
    ASSERT_EQ(d->symbolic_header.iext_max, 5u);
    EXPECT_EQ(seen_indexes, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(std::string(d->ssext, d->symbolic_header.iss_ext_max),
              std::string("a\0comm\0small\0small2\0scomm\0", 26));
    // The name offsets follow from the string table: "a" takes 2 bytes, "comm" 5, "small" 6 and
    // "small2" 7, which gives 0, 2, 7, 13 and 20.
    const struct {
      int32_t iss;
      mox_vma value;
      unsigned sc;
    } want[] = {
        {0, 0x400110, scText}, {2, 8, relocatable ? scCommon : scBss},
        {7, 4, scSUndefined},  // the record's size stays when the symbol has none
        {13, 6, scSUndefined}, {20, 4, relocatable ? scSCommon : scSBss},
    };
    for (int i = 0; i < 5; i++) {
      ecoff_ext_sym e;
      // An external symbol takes 16 bytes in the file form, so record i begins at 16 * i.
      ecoff_swap_ext_in(out.abfd, d->external_ext + 16 * i, &e);
      EXPECT_EQ(e.asym.iss, want[i].iss) << i;
      EXPECT_EQ(e.asym.value, want[i].value) << i;
      EXPECT_EQ(e.asym.sc, want[i].sc) << i;
    }
    // The two external tables were allocated with malloc while the symbols were added, and the
    // test has to free them. finish() then clears the stale pointers.
    std::free(d->external_ext);
    std::free(d->ssext);
    out.finish();
  }
}

// Starts from tables in stack memory and adds enough symbols to outgrow them many times over. The
// old contents must come through, and the numbering must go on from the counts already in the
// header.
TEST(EcoffExternals, GrowsForeignAndLargeTables) {
  output_file out("ecoff-littlemips");
  ecoff_debug_tables *d = out.debug();
  // A table handed over from elsewhere is copied, never reallocated.
  uint8_t foreign[16];
  char foreign_str[] = "old";
  ecoff_ext_sym e{};
  e.ifd = -1;
  e.asym = sym(0, 1, stGlobal, scAbs, indexNil);
  ecoff_swap_ext_out(out.abfd, &e, foreign);
  d->external_ext = foreign;
  d->ssext = foreign_str;
  d->symbolic_header.iext_max = 1;
  // Four bytes are "old" with its final zero, so the first new name begins at offset 4.
  d->symbolic_header.iss_ext_max = 4;
  for (int i = 0; i < 20000; i++) {
    std::string name = "sym" + std::to_string(i);
    ecoff_ext_sym n = e;
    // Each record carries its own number as the value, so the last one can be recognised after all
    // the moves.
    n.asym.value = mox_vma(i);
    ASSERT_TRUE(
        mox_ecoff_debug_one_external(out.abfd, d, &mips_ecoff_debug_swap, name.c_str(), &n));
  }
  EXPECT_NE(d->external_ext, foreign);
  EXPECT_STREQ(foreign_str, "old");
  ASSERT_EQ(d->symbolic_header.iext_max, 20001u);
  ecoff_ext_sym back;
  ecoff_swap_ext_in(out.abfd, d->external_ext, &back);
  EXPECT_EQ(back.asym.value, 1u);
  // The foreign record has index 0, so sym19999 has index 20000.
  ecoff_swap_ext_in(out.abfd, d->external_ext + 16 * 20000, &back);
  EXPECT_EQ(back.asym.value, 19999u);
  EXPECT_STREQ(d->ssext + back.asym.iss, "sym19999");
  EXPECT_STREQ(d->ssext, "old");
  std::free(d->external_ext);
  std::free(d->ssext);
  out.finish();
}

// Parses the tables written behind a symbolic header at `where` of a file image.
struct parsed {
  // Keeps its own copy of the file, so the pointers from at() stay valid as long as this object
  // does. The offsets in the header count from the start of the file and not from the header, so
  // at() adds nothing to them.
  ecoff_symbolic_header h{};
  std::vector<uint8_t> file;
  const uint8_t *at(uint32_t offset) const { return file.data() + offset; }
};

// The order handle matters only for its byte order, which decides how the header's fields are
// read.
parsed parse(const std::vector<uint8_t> &file, uint32_t where, mox *order) {
  parsed p;
  p.file = file;
  ecoff_swap_hdr_in(order, &file[where], &p.h);
  return p;
}

// Each table holds a byte pattern of its own, so a table written at another's place would show.
// The string and line tables have 5 bytes on purpose, to make the padding visible.
TEST(EcoffWrite, TablesFollowTheHeaderPadded) {
  for (bool big : {true, false}) {
    SCOPED_TRACE(big ? "big" : "little");
    output_file out(big ? "ecoff-bigmips" : "ecoff-littlemips");
    ecoff_debug_tables *d = out.debug();
    uint8_t line[5] = {1, 2, 3, 4, 5};
    uint8_t dnr[8] = {9, 9, 9, 9, 8, 8, 8, 8};
    // The sizes are whole records and must match the counts set below: one procedure of 52 bytes,
    // two symbols of 12, one optimisation entry of 12, three auxiliary entries of 4, one file of
    // 72, two relative files of 4 and one external of 16.
    uint8_t pdr[52], syms_raw[24], opt[12], aux[12], fdr[72], rfd[8], ext[16];
    for (size_t i = 0; i < sizeof pdr; i++) pdr[i] = uint8_t(0x40 + i);
    for (size_t i = 0; i < sizeof syms_raw; i++) syms_raw[i] = uint8_t(0x10 + i);
    std::memset(opt, 0x33, sizeof opt);
    std::memset(aux, 0x44, sizeof aux);
    std::memset(fdr, 0x55, sizeof fdr);
    std::memset(rfd, 0x66, sizeof rfd);
    std::memset(ext, 0x77, sizeof ext);
    char ss[] = "ab\0c";    // 5 bytes with the final zero
    char ssext[] = "main";  // 5 bytes
    d->line = line;
    d->external_dnr = dnr;
    d->external_pdr = pdr;
    d->external_sym = syms_raw;
    d->external_opt = opt;
    d->external_aux = aux;
    d->ss = ss;
    d->ssext = ssext;
    d->external_fdr = fdr;
    d->external_rfd = rfd;
    d->external_ext = ext;
    // A reference, because the writer changes the header in place: it rounds the byte counts and
    // fills in the offsets that are checked below.
    ecoff_symbolic_header &h = d->symbolic_header;
    h.vstamp = 0x020b;
    h.cb_line = 5;
    h.iline_max = 7;
    h.idn_max = 1;
    h.ipd_max = 1;
    h.isym_max = 2;
    h.iopt_max = 1;
    h.iaux_max = 3;
    h.iss_max = 5;
    h.iss_ext_max = 5;
    h.ifd_max = 1;
    h.crfd = 2;
    h.iext_max = 1;
    ASSERT_TRUE(mox_ecoff_write_debug(out.abfd, d, &mips_ecoff_debug_swap, 0x200));
    // Offsets in the standard order, byte tables rounded to 4.
    EXPECT_EQ(h.magic, 0x7009);
    EXPECT_EQ(h.cb_line, 8u);
    EXPECT_EQ(h.iss_max, 8u);
    EXPECT_EQ(h.iss_ext_max, 8u);
    // The header takes 96 bytes (0x60), so the first table begins at 0x200 + 0x60. Each later
    // offset adds the size of the table before it: 0x260 + 8 line bytes = 0x268, and 0x270 + 52
    // procedure bytes = 0x2a4.
    EXPECT_EQ(h.cb_line_offset, 0x260u);
    EXPECT_EQ(h.cb_dn_offset, 0x268u);
    EXPECT_EQ(h.cb_pd_offset, 0x270u);
    EXPECT_EQ(h.cb_sym_offset, 0x2a4u);
    EXPECT_EQ(h.cb_opt_offset, 0x2bcu);
    EXPECT_EQ(h.cb_aux_offset, 0x2c8u);
    EXPECT_EQ(h.cb_ss_offset, 0x2d4u);
    EXPECT_EQ(h.cb_ss_ext_offset, 0x2dcu);
    EXPECT_EQ(h.cb_fd_offset, 0x2e4u);
    EXPECT_EQ(h.cb_rfd_offset, 0x32cu);
    EXPECT_EQ(h.cb_ext_offset, 0x334u);
    // Copied, since finish() clears the tables that h refers to. The order handle is made here as
    // well, because finish() sets out.abfd to null.
    const ecoff_symbolic_header written = h;
    mox order = order_handle(out.abfd->xvec);
    std::vector<uint8_t> file = out.finish();
    // The last table begins at 0x334 and has 16 bytes, so the file ends at 0x344 with nothing
    // after it.
    ASSERT_EQ(file.size(), 0x344u);
    parsed p = parse(file, 0x200, &order);
    EXPECT_EQ(std::memcmp(&p.h, &written, sizeof written), 0);
    EXPECT_EQ(std::vector<uint8_t>(p.at(0x260), p.at(0x268)),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
    EXPECT_EQ(std::memcmp(p.at(0x268), dnr, 8), 0);
    EXPECT_EQ(std::memcmp(p.at(0x270), pdr, 52), 0);
    EXPECT_EQ(std::memcmp(p.at(0x2a4), syms_raw, 24), 0);
    EXPECT_EQ(std::memcmp(p.at(0x2d4), "ab\0c\0\0\0\0", 8), 0);
    EXPECT_EQ(std::memcmp(p.at(0x2dc), "main\0\0\0\0", 8), 0);
    EXPECT_EQ(std::memcmp(p.at(0x334), ext, 16), 0);
  }
}

// An empty table keeps offset 0 and doesn't move the ones after it. The external strings follow
// the header at 0x100 + 0x60 = 0x160, their 2 bytes are padded to 4, and the one external symbol
// ends at 0x164 + 16 = 0x174.
TEST(EcoffWrite, EmptyTablesTakeNoRoom) {
  output_file out("ecoff-bigmips");
  ecoff_debug_tables *d = out.debug();
  uint8_t ext[16] = {};
  char ssext[] = "x";
  d->external_ext = ext;
  d->ssext = ssext;
  d->symbolic_header.iext_max = 1;
  d->symbolic_header.iss_ext_max = 2;
  ASSERT_TRUE(mox_ecoff_write_debug(out.abfd, d, &mips_ecoff_debug_swap, 0x100));
  const ecoff_symbolic_header &h = d->symbolic_header;
  EXPECT_EQ(h.cb_line_offset, 0u);
  EXPECT_EQ(h.cb_sym_offset, 0u);
  EXPECT_EQ(h.cb_fd_offset, 0u);
  EXPECT_EQ(h.cb_ss_ext_offset, 0x160u);
  EXPECT_EQ(h.cb_ext_offset, 0x164u);
  EXPECT_EQ(out.finish().size(), 0x174u);
}

// What the writer wrote reads back through the reader.
TEST(EcoffWrite, WrittenTablesReadBack) {
  tables t;
  ecoff_file_desc f{};
  f.rss = add_string(t.ss, "w.c");
  // The value is an absolute address. Read back, it becomes an offset from .text at 0x400000,
  // hence the 4 expected below; the external at 0x400008 becomes 8 in the same way.
  ecoff_local_sym ls = sym(add_string(t.ss, "loc"), 0x400004, stStatic, scText, indexNil);
  f.cb_ss = static_cast<uint32_t>(t.ss.size());
  f.csym = 1;
  f.fbigendian = 1;
  output_file out("ecoff-bigmips");
  mox_section *text = mox_make_section(out.abfd, ".text");
  ASSERT_TRUE(mox_set_section_flags(out.abfd, text, SEC_ALLOC | SEC_LOAD | SEC_CODE));
  text->vma = 0x400000;
  ecoff_debug_tables *d = out.debug();
  uint8_t fdr_bytes[72], sym_bytes[12];
  // The file and symbol records must be in the output's byte order, because the tables in the
  // handle hold the file form and not the C structures.
  ecoff_swap_fdr_out(out.abfd, &f, fdr_bytes);
  ecoff_swap_sym_out(out.abfd, &ls, sym_bytes);
  d->external_fdr = fdr_bytes;
  d->external_sym = sym_bytes;
  // Points into the string owned by t, which must therefore stay alive and unchanged until the
  // tables are written.
  d->ss = t.ss.data();
  d->symbolic_header.ifd_max = 1;
  d->symbolic_header.isym_max = 1;
  d->symbolic_header.iss_max = static_cast<uint32_t>(t.ss.size());
  ecoff_ext_sym e{};
  e.ifd = 0;
  e.asym = sym(0, 0x400008, stGlobal, scText, indexNil);
  ASSERT_TRUE(mox_ecoff_debug_one_external(out.abfd, d, &mips_ecoff_debug_swap, "glob", &e));
  const uint32_t where = 0x400;
  ASSERT_TRUE(mox_ecoff_write_debug(out.abfd, d, &mips_ecoff_debug_swap, where));
  // The writer has put the bytes into the file by now, so the tables that grew while adding "glob"
  // can be freed.
  std::free(d->external_ext);
  std::free(d->ssext);
  std::vector<uint8_t> file = out.finish();
  // Point the file header at the tables.
  mox_putb32(where, &file[8]);
  // The field after the table position takes the size of the symbolic header, 96 bytes. Both are
  // stored big-endian, in line with the target.
  mox_putb32(96, &file[12]);
  temp_file g(file);
  mox *abfd = open_object(g.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  std::vector<mox_symbol *> syms(8);
  ASSERT_GE(mox_get_symtab_upper_bound(abfd), 0);
  // External symbols come first and local ones after them, so "glob" precedes "loc" although the
  // local symbol was set up earlier.
  ASSERT_EQ(mox_canonicalize_symtab(abfd, syms.data()), 2);
  EXPECT_STREQ(syms[0]->name, "glob");
  EXPECT_EQ(syms[0]->flags, BSF_GLOBAL);
  EXPECT_EQ(syms[0]->value, 8u);
  EXPECT_STREQ(syms[1]->name, "loc");
  EXPECT_EQ(syms[1]->value, 4u);
  EXPECT_STREQ(syms[1]->section->name, ".text");
  mox_close(abfd);
}

// ---------------------------------------------------------------------------------------
// Merging link inputs

// One input: its main file (with lines and a procedure) and the shared include file h.h.
tables input_tables(const char *file, const char *proc_name, mox_vma proc_value) {
  // Symbols 0 to 2 belong to the main file and symbol 3 to h.h. The strings of h.h follow those of
  // the main file in a block of their own.
  tables t;
  ecoff_file_desc m{}, h{};
  m.rss = add_string(t.ss, file);
  t.syms.push_back(sym(m.rss, 0, stFile, scText, 3));
  // The index 0 refers to the auxiliary entries of this file, which are the two written by the
  // aux_writer below.
  t.syms.push_back(sym(add_string(t.ss, proc_name), proc_value, stProc, scText, 0));
  t.syms.push_back(sym(add_string(t.ss, "shared"), 0x10, stStatic, scData, indexNil));
  m.cb_ss = static_cast<uint32_t>(t.ss.size());
  m.csym = 3;
  m.cpd = 1;
  m.caux = 2;
  m.fbigendian = 1;
  m.cline = 2;
  m.cb_line = 2;
  aux_writer a{&t.aux, true};
  a.num(3);
  a.tir(btInt);
  t.line = {0x10, 0x00};
  t.pdrs.push_back(proc(0, 1, 1, 0));
  h.iss_base = static_cast<uint32_t>(t.ss.size());
  std::string hs;
  h.rss = add_string(hs, "h.h");
  t.syms.push_back(sym(h.rss, 0, stFile, scText, 1));
  t.ss += hs;
  h.cb_ss = static_cast<uint32_t>(hs.size());
  h.isym_base = 3;
  h.csym = 1;
  // Marks h.h as a file that may be shared. Its contents are the same in each input, so a merge
  // can keep one copy and map the others to it.
  h.fmerge = 1;
  h.fbigendian = 1;
  t.fdrs = {m, h};
  t.rfds = {1};  // the main file names the include file through its own table
  // Set on the element in the vector, because m was copied there two statements earlier and
  // changing m now would have no effect.
  t.fdrs[0].crfd = 1;
  return t;
}

// Both sections start at 0, so symbol values in the inputs are plain offsets. The sizes 0x40 and
// 0x20 are also the steps at which the merge test places its inputs.
const std::vector<section_spec> input_sections = {
    {".text", 0, 0x40, 0x20},
    {".data", 0, 0x20, 0x40},
};

// The temporary file is declared before the handle because the handle is opened from its path. On
// destruction the handle is closed first, while the file object still exists.
struct input_file {
  temp_file file;
  mox *abfd;
  explicit input_file(const tables &t)
      : file(build(&ecoff_big_vec, input_sections, &t).bytes),
        abfd(open_object(file.path, "ecoff-bigmips")) {
    // Asking for the symbol table size makes the handle read its symbolic tables, which debug()
    // then gives out for merging.
    if (abfd == nullptr || mox_get_symtab_upper_bound(abfd) < 0) std::abort();
  }
  ~input_file() { mox_close(abfd); }
  // Places the input's sections in the output's.
  void place(mox *out, mox_vma text_offset, mox_vma data_offset) {
    // Sections are matched by name, so the output must already have .text and .data when this is
    // called. It has to run before the input is accumulated, as the displacement of the values
    // comes from these fields.
    mox_section *t = mox_get_section_by_name(abfd, ".text");
    mox_section *d = mox_get_section_by_name(abfd, ".data");
    t->output_section = mox_get_section_by_name(out, ".text");
    t->output_offset = text_offset;
    d->output_section = mox_get_section_by_name(out, ".data");
    d->output_offset = data_offset;
  }
  ecoff_debug_tables *debug() { return &ecoff_data(abfd)->debug_info; }
};

// Reads the raw local symbols, 12 bytes each, so a test can check class, type and index as stored.
// External symbols aren't included, which makes each position here lower than in the canonical
// symbol list by the number of externals.
std::vector<ecoff_local_sym> local_symbols(mox *abfd) {
  const ecoff_debug_tables &d = ecoff_data(abfd)->debug_info;
  std::vector<ecoff_local_sym> out(d.symbolic_header.isym_max);
  for (size_t i = 0; i < out.size(); i++) ecoff_swap_sym_in(abfd, d.external_sym + 12 * i, &out[i]);
  return out;
}

class EcoffMerge : public ::testing::TestWithParam<bool> {};

// The first two inputs are merged from their ECOFF tables and the third through its general
// symbols, as a file of another format would be. The calls must keep this order: init, accumulate,
// added externals, write, free.
TEST_P(EcoffMerge, TwoInputsShareTheirIncludeFile) {
  const bool relocatable = GetParam();
  output_file out("ecoff-bigmips");
  mox_section *otext = mox_make_section(out.abfd, ".text");
  mox_section *odata = mox_make_section(out.abfd, ".data");
  ASSERT_TRUE(mox_set_section_flags(out.abfd, otext, SEC_ALLOC | SEC_LOAD | SEC_CODE));
  ASSERT_TRUE(mox_set_section_flags(out.abfd, odata, SEC_ALLOC | SEC_LOAD | SEC_DATA));
  otext->vma = 0x400000;
  odata->vma = 0x10000000;
  input_file in1(input_tables("a.c", "fa", 0));
  input_file in2(input_tables("b.c", "fb", 0));
  input_file in3(input_tables("c.c", "fc", 4));
  in1.place(out.abfd, 0, 0);
  in2.place(out.abfd, 0x40, 0x20);
  in3.place(out.abfd, 0x80, 0x40);

  mox_link_info info{};
  info.relocateable = relocatable;
  ecoff_debug_tables *d = out.debug();
  const ecoff_debug_swap_ops *swap = &mips_ecoff_debug_swap;
  ecoff_debug_accumulator *ainfo = mox_ecoff_debug_init(out.abfd, d, swap, &info);
  ASSERT_NE(ainfo, nullptr);
  // A final link shares names across files and starts the string table with the empty name, which
  // takes one byte. A relocatable link copies the strings of each file and starts with none.
  EXPECT_EQ(d->symbolic_header.iss_max, relocatable ? 0u : 1u);
  ASSERT_TRUE(
      mox_ecoff_debug_accumulate(ainfo, out.abfd, d, swap, in1.abfd, in1.debug(), swap, &info));
  ASSERT_TRUE(
      mox_ecoff_debug_accumulate(ainfo, out.abfd, d, swap, in2.abfd, in2.debug(), swap, &info));
  ASSERT_TRUE(mox_ecoff_debug_accumulate_other(ainfo, out.abfd, d, swap, in3.abfd, &info));
  // The second input's include file maps to the first input's.
  EXPECT_EQ(in1.debug()->ifdmap[0], 0);
  EXPECT_EQ(in1.debug()->ifdmap[1], 1);
  EXPECT_EQ(in2.debug()->ifdmap[0], 2);
  EXPECT_EQ(in2.debug()->ifdmap[1], 1);
  const ecoff_symbolic_header &h = d->symbolic_header;
  EXPECT_EQ(h.ifd_max, 4u);
  // Three symbols from a.c, one from the shared h.h, three from b.c and four from the third input.
  // The second copy of h.h adds nothing.
  EXPECT_EQ(h.isym_max, 3u + 1 + 3 + 4);
  // Each of the two ECOFF inputs adds a map with one entry for each of its two files, plus the one
  // entry of its main file: 2 * (2 + 1) = 6. The third input adds none.
  EXPECT_EQ(h.crfd, 6u);
  // Only the first two inputs bring procedures, auxiliary entries and line bytes; the third has
  // just its symbols.
  EXPECT_EQ(h.ipd_max, 2u);
  EXPECT_EQ(h.iaux_max, 4u);
  EXPECT_EQ(h.cb_line, 4u);

  ecoff_ext_sym e{};
  e.ifd = 0;
  e.asym = sym(0, 0x400000, stProc, scText, 1);
  ASSERT_TRUE(mox_ecoff_debug_one_external(out.abfd, d, swap, "fa", &e));
  const uint32_t where = 0x400;
  ASSERT_TRUE(mox_ecoff_write_accumulated_debug(ainfo, out.abfd, d, swap, &info, where));
  // The accumulator is needed until the write is done. The external tables aren't part of it and
  // are freed separately below.
  mox_ecoff_debug_free(ainfo, out.abfd, d, swap, &info);
  std::free(d->external_ext);
  std::free(d->ssext);
  std::vector<uint8_t> file = out.finish();
  mox_putb32(where, &file[8]);
  mox_putb32(96, &file[12]);
  temp_file merged(file);
  mox *abfd = open_object(merged.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  std::vector<mox_symbol *> syms(32);
  ASSERT_GE(mox_get_symtab_upper_bound(abfd), 0) << mox_errmsg(mox_get_error());
  // One external and eleven locals. "fa" appears twice in the list, first as the external and then
  // as the local procedure of a.c.
  ASSERT_EQ(mox_canonicalize_symtab(abfd, syms.data()), 12);
  const char *names[] = {"fa", "a.c",    "fa",  "shared", "h.h",    "b.c",
                         "fb", "shared", "c.c", "fc",     "shared", "h.h"};
  for (int i = 0; i < 12; i++) EXPECT_STREQ(syms[i]->name, names[i]) << i;

  // Values moved by their sections' displacement.
  std::vector<ecoff_local_sym> locals = local_symbols(abfd);
  EXPECT_EQ(locals[1].value, 0x400000u);    // fa
  EXPECT_EQ(locals[2].value, 0x10000010u);  // a.c's shared
  EXPECT_EQ(locals[5].value, 0x400040u);    // fb
  EXPECT_EQ(locals[6].value, 0x10000030u);  // b.c's shared
  // The non-ECOFF form: type none, class undefined, no index, moved to the output address.
  EXPECT_EQ(locals[8].value, 0x400084u);  // fc
  EXPECT_EQ(locals[8].st, stNil);
  EXPECT_EQ(locals[8].sc, scUndefined);
  EXPECT_EQ(locals[8].index, indexNil);
  EXPECT_EQ(locals[9].value, 0x10000050u);  // c.c's shared

  const ecoff_debug_tables &md = ecoff_data(abfd)->debug_info;
  const ecoff_file_desc *fdr = md.fdr;
  EXPECT_EQ(fdr[0].adr, 0x400000u);
  EXPECT_EQ(fdr[2].adr, 0x400040u);
  EXPECT_EQ(fdr[3].adr, 0x400080u);
  // The bases of b.c skip what a.c contributed: one procedure, two auxiliary entries and two line
  // bytes. The shared h.h has none of these.
  EXPECT_EQ(fdr[2].ipd_first, 1u);
  EXPECT_EQ(fdr[2].iaux_base, 2u);
  EXPECT_EQ(fdr[2].cb_line_offset, 2u);
  EXPECT_EQ(fdr[3].csym, 4u);
  // Relative files: each input's block maps its files, then its own entries follow.
  EXPECT_EQ(fdr[0].rfd_base, 2u);
  EXPECT_EQ(fdr[0].crfd, 1u);
  // h.h has no relative file entries of its own, so it uses the whole map of its input, which
  // begins at 0 and has two entries.
  EXPECT_EQ(fdr[1].rfd_base, 0u);
  EXPECT_EQ(fdr[1].crfd, 2u);
  EXPECT_EQ(fdr[2].rfd_base, 5u);
  std::vector<int32_t> rfds(md.symbolic_header.crfd);
  for (size_t i = 0; i < rfds.size(); i++)
    ecoff_swap_rfd_in(abfd, md.external_rfd + 4 * i, &rfds[i]);
  // The first input gives its map 0, 1 and then the entry 1 of a.c. The second gives 2, 1, because
  // its h.h maps to file 1 of the output, and then the entry 1 of b.c.
  EXPECT_EQ(rfds, (std::vector<int32_t>{0, 1, 1, 2, 1, 1}));
  EXPECT_EQ(std::vector<uint8_t>(md.line, md.line + 4), (std::vector<uint8_t>{0x10, 0, 0x10, 0}));

  if (relocatable) {
    // Each file keeps its own strings.
    EXPECT_EQ(fdr[0].iss_base, 0u);
    // The strings "a.c", "fa" and "shared" take 4 + 3 + 7 = 14 bytes and "h.h" takes 4, so b.c
    // starts at 18. Its own 14 bytes bring the third input to 32, as the second "h.h" isn't
    // stored.
    EXPECT_EQ(fdr[1].iss_base, 14u);
    EXPECT_EQ(fdr[2].iss_base, 18u);
    EXPECT_EQ(fdr[3].iss_base, 32u);
  } else {
    // Every name once; offset 0 is the empty string.
    const std::string ss(md.ss, md.symbolic_header.iss_max);
    // Names are stored in the order they are first seen, so "shared" and "h.h" don't appear again.
    // The third input's file is named by its path, which begins after the first 26 bytes; the
    // lengths are given because the strings contain zeros.
    const std::string want = std::string("\0a.c\0fa\0shared\0h.h\0b.c\0fb\0", 26) + in3.file.path +
                             std::string("\0c.c\0fc\0", 8);
    EXPECT_EQ(ss.substr(0, want.size()), want);
    // What follows the last name can only be the zeros that pad the table.
    EXPECT_EQ(ss.find_first_not_of('\0', want.size()), std::string::npos);
    EXPECT_EQ(fdr[2].iss_base, 0u);
    // One byte for the empty name, then "a.c" 4, "fa" 3, "shared" 7 and "h.h" 4 put "b.c" at 19.
    // With a single shared table the string base of each file is 0 and its offsets are absolute.
    EXPECT_EQ(fdr[2].rss, 19);
    EXPECT_EQ(fdr[0].cb_ss, 15u);
    EXPECT_EQ(fdr[3].rss, 26);
  }

  // The merged tables answer line lookups.
  const char *fname, *func;
  unsigned line;
  ASSERT_TRUE(mox_find_nearest_line(abfd, mox_get_section_by_name(abfd, ".text"), syms.data(), 0x40,
                                    &fname, &func, &line));
  EXPECT_STREQ(fname, "b.c");
  EXPECT_STREQ(func, "fb");
  EXPECT_EQ(line, 2u);
  mox_close(abfd);
}

int reports;
// Takes the place of the error handler to count the messages instead of printing them. The
// signature has to match the handler type, so the arguments are accepted and ignored.
void count_report(const char *, ...) { reports++; }

// Addresses inside a range that relaxation moved move with it: symbols, procedures (then
// swapped one by one) and file addresses.
TEST(EcoffMergeRelax, AdjustmentRangesMoveAddresses) {
  // The output is little-endian while the input is big-endian, so records can't be copied as they
  // stand and have to be swapped on the way.
  output_file out("ecoff-littlemips");
  mox_section *otext = mox_make_section(out.abfd, ".text");
  mox_section *odata = mox_make_section(out.abfd, ".data");
  ASSERT_TRUE(mox_set_section_flags(out.abfd, otext, SEC_ALLOC | SEC_LOAD | SEC_CODE));
  ASSERT_TRUE(mox_set_section_flags(out.abfd, odata, SEC_ALLOC | SEC_LOAD | SEC_DATA));
  otext->vma = 0x400000;
  tables t = input_tables("a.c", "fa", 0x20);
  t.pdrs[0].adr = 0x20;
  t.fdrs[0].adr = 0x18;
  t.line.push_back(0x00);  // three line bytes: the merged table is padded
  // Includes the byte just added. Three bytes are padded to four, so the procedures begin 4 bytes
  // after the header and not 3.
  t.fdrs[0].cb_line = 3;
  input_file in1(t);
  in1.place(out.abfd, 0x100, 0);
  // Addresses from 0x10 up to but not including 0x40 move by 16. The range is compared with the
  // input's own addresses, before the section displacement of 0x400100 is added.
  ecoff_value_adjust adjust{nullptr, 0x10, 0x40, 16};
  in1.debug()->adjust = &adjust;

  mox_link_info info{};
  ecoff_debug_tables *d = out.debug();
  const ecoff_debug_swap_ops *swap = &mips_ecoff_debug_swap;
  ecoff_debug_accumulator *ainfo = mox_ecoff_debug_init(out.abfd, d, swap, &info);
  ASSERT_TRUE(
      mox_ecoff_debug_accumulate(ainfo, out.abfd, d, swap, in1.abfd, in1.debug(), swap, &info));
  const uint32_t where = 0x400;
  // The handler is replaced just for the write and restored at once, so messages from other calls
  // don't count.
  reports = 0;
  mox_error_handler_type saved = mox_set_error_handler(count_report);
  ASSERT_TRUE(mox_ecoff_write_accumulated_debug(ainfo, out.abfd, d, swap, &info, where));
  mox_set_error_handler(saved);
  EXPECT_EQ(reports, 0);  // every table began at its offset
  EXPECT_EQ(d->symbolic_header.cb_line, 4u);
  EXPECT_EQ(d->symbolic_header.cb_pd_offset, where + 96 + 4);
  mox_ecoff_debug_free(ainfo, out.abfd, d, swap, &info);
  // The range lives on this function's stack and is destroyed before in1, so the pointer is
  // removed before the input's handle is closed.
  in1.debug()->adjust = nullptr;
  std::vector<uint8_t> file = out.finish();
  // The output is little-endian: swap its tables back in from the bytes.
  mox order = order_handle(&ecoff_little_vec);
  ecoff_symbolic_header h;
  ecoff_swap_hdr_in(&order, &file[where], &h);
  ASSERT_EQ(h.ifd_max, 2u);
  ecoff_file_desc fdr;
  ecoff_swap_fdr_in(&order, &file[h.cb_fd_offset], &fdr);
  // The file address 0x18 lies in the range, so it moves by 16 and then by the displacement of
  // .text: the output's 0x400000 plus the offset 0x100.
  EXPECT_EQ(fdr.adr, 0x18u + 16 + 0x400100);
  ecoff_proc_desc pdr;
  ecoff_swap_pdr_in(&order, &file[h.cb_pd_offset], &pdr);
  // The procedure address stays relative to its file, so it gets the 16 but not the 0x400100.
  EXPECT_EQ(pdr.adr, 0x20u + 16);  // the file's unmoved address plus 0x20 lies in the range
  EXPECT_EQ(pdr.ln_low, 1);
  ecoff_local_sym fa;
  // The 12 bytes skip the first symbol, which is the file's own, to reach fa.
  ecoff_swap_sym_in(&order, &file[h.cb_sym_offset + 12], &fa);
  EXPECT_EQ(fa.value, 0x20u + 16 + 0x400100);
}

// Every range that holds an address adds its amount: nested and overlapping ranges, shared
// starts and ends, negative amounts; empty and inverted ranges hold nothing.
TEST(EcoffMergeRelax, OverlappingRangesAddUp) {
  // The values lie on and next to the starts and ends of the ranges, where a wrong comparison
  // would show. 0xffffffff is the end of the last long range and therefore outside it.
  const mox_vma values[] = {0x0,  0xf,  0x10, 0x11, 0x1f, 0x20,      0x27,      0x28,
                            0x2f, 0x30, 0x3f, 0x40, 0x41, 0xfffffffe, 0xffffffff};
  // A start belongs to its range and an end doesn't. 0x27 lies in the first three ranges and moves
  // by 16 + 16 - 4 = 28 to 0x43, while 0x3f gets 16 + 16 + 0x10000.
  ecoff_value_adjust r[] = {
      {nullptr, 0x10, 0x40, 16},   {nullptr, 0x20, 0x40, 16},
      {nullptr, 0x20, 0x28, -4},   {nullptr, 0x30, 0x30, 100},
      {nullptr, 0x40, 0x10, 7},    {nullptr, 0x3f, 0xffffffff, 0x10000},
      {nullptr, 0x10, 0x11, -0x1000}, {nullptr, 0x28, 0x30, 1},
  };
  // Links the array into a list in its written order, which isn't sorted by start. The last
  // element keeps its null next and ends the list.
  for (size_t i = 0; i + 1 < sizeof r / sizeof r[0]; i++) r[i].next = &r[i + 1];

  tables t;
  ecoff_file_desc f{};
  f.rss = add_string(t.ss, "r.c");
  // There is no file symbol in front, so symbol i of the output corresponds to values[i].
  for (mox_vma v : values) t.syms.push_back(sym(add_string(t.ss, "v"), v, stLabel, scText, 0));
  f.csym = static_cast<uint32_t>(t.syms.size());
  f.cb_ss = static_cast<uint32_t>(t.ss.size());
  t.fdrs = {f};

  output_file out("ecoff-bigmips");
  mox_section *otext = mox_make_section(out.abfd, ".text");
  mox_make_section(out.abfd, ".data");
  input_file in(t);
  // With both offsets at 0 and .text at address 0 there is no section displacement, so what
  // changes a value is the ranges alone.
  in.place(out.abfd, 0, 0);
  in.debug()->adjust = &r[0];
  mox_link_info info{};
  ecoff_debug_tables *d = out.debug();
  const ecoff_debug_swap_ops *swap = &mips_ecoff_debug_swap;
  ecoff_debug_accumulator *ainfo = mox_ecoff_debug_init(out.abfd, d, swap, &info);
  ASSERT_NE(ainfo, nullptr);
  ASSERT_TRUE(
      mox_ecoff_debug_accumulate(ainfo, out.abfd, d, swap, in.abfd, in.debug(), swap, &info));
  ASSERT_TRUE(mox_ecoff_write_accumulated_debug(ainfo, out.abfd, d, swap, &info, 0x400));
  mox_ecoff_debug_free(ainfo, out.abfd, d, swap, &info);
  in.debug()->adjust = nullptr;
  ASSERT_EQ(otext->vma, 0u);
  std::vector<uint8_t> file = out.finish();
  mox order = order_handle(&ecoff_big_vec);
  ecoff_symbolic_header h;
  ecoff_swap_hdr_in(&order, &file[0x400], &h);
  ASSERT_EQ(h.isym_max, sizeof values / sizeof values[0]);
  for (size_t i = 0; i < h.isym_max; i++) {
    // The expected value is worked out by testing each range in turn against the original value.
    // Using the moved value would let one range push an address into or out of the next.
    mox_vma want = values[i];
    for (const ecoff_value_adjust &a : r)
      if (values[i] >= a.start && values[i] < a.end) want += static_cast<mox_vma>(a.adjust);
    ecoff_local_sym s;
    ecoff_swap_sym_in(&order, &file[h.cb_sym_offset + 12 * i], &s);
    EXPECT_EQ(s.value, want) << std::hex << values[i];
  }
}

// Corrupted inputs that still read give a merge that fails or succeeds, never more.
TEST(EcoffMergeCorrupt, DamagedInputNeverCrashesTheMerge) {
  // The undamaged second input is built once and its bytes are copied for each damaged variant.
  // The first input stays intact and is used in all the merges.
  const tables good_tables = input_tables("b.c", "fb", 0);
  const image good = build(&ecoff_big_vec, input_sections, &good_tables);
  input_file in1(input_tables("a.c", "fa", 0));
  quiet_assertions quiet;
  // Damage starts at the symbolic header, so the file header and the sections remain as built and
  // opening the file must still succeed.
  for (size_t at = good.symptr; at < good.bytes.size(); at++) {
    for (uint8_t pattern : {uint8_t(0xff), uint8_t(0x80)}) {
      std::vector<uint8_t> bad = good.bytes;
      // Makes sure the byte really changes: a byte that already equals the pattern gets the
      // complement, for example 0x00 where 0xff was.
      bad[at] = bad[at] == pattern ? uint8_t(~pattern) : pattern;
      temp_file f(bad);
      mox *in2 = open_object(f.path, "ecoff-bigmips");
      ASSERT_NE(in2, nullptr);
      // Refusing the tables while reading is a valid result; such an input never reaches the
      // merge.
      if (mox_get_symtab_upper_bound(in2) < 0) {
        mox_close(in2);
        continue;
      }
      for (bool relocatable : {false, true}) {
        output_file out("ecoff-bigmips");
        mox_section *otext = mox_make_section(out.abfd, ".text");
        mox_make_section(out.abfd, ".data");
        otext->vma = 0x400000;
        // Has to be repeated for each output, since the sections that in1 was placed in belonged
        // to the previous handle.
        in1.place(out.abfd, 0, 0);
        mox_section *t2 = mox_get_section_by_name(in2, ".text");
        t2->output_section = otext;
        t2->output_offset = 0x40;
        mox_link_info info{};
        info.relocateable = relocatable;
        ecoff_debug_tables *d = out.debug();
        const ecoff_debug_swap_ops *swap = &mips_ecoff_debug_swap;
        ecoff_debug_accumulator *ainfo = mox_ecoff_debug_init(out.abfd, d, swap, &info);
        ASSERT_NE(ainfo, nullptr);
        // The chain stops at the first step that fails, and the result isn't checked because
        // either outcome is allowed. The accumulator is freed in both cases.
        if (mox_ecoff_debug_accumulate(ainfo, out.abfd, d, swap, in1.abfd, in1.debug(), swap,
                                       &info) &&
            mox_ecoff_debug_accumulate(ainfo, out.abfd, d, swap, in2, &ecoff_data(in2)->debug_info,
                                       swap, &info))
          mox_ecoff_write_accumulated_debug(ainfo, out.abfd, d, swap, &info, 0x400);
        mox_ecoff_debug_free(ainfo, out.abfd, d, swap, &info);
        out.finish();
        // The output section belongs to the handle that finish() has just closed, so the input
        // must not keep pointing at it.
        t2->output_section = nullptr;
      }
      mox_close(in2);
    }
  }
}

// Damages both kinds of line information, the packed native bytes and the stabs with line labels,
// in both byte orders. As in the merge test, damage begins at the symbolic header.
TEST(EcoffLinesCorrupt, DamagedLineTablesNeverCrash) {
  for (bool big : {true, false}) {
    tables n = native_tables(big);
    image a = build(big ? &ecoff_big_vec : &ecoff_little_vec, text_only, &n);
    corrupt_everywhere(a.bytes, a.symptr, big ? "ecoff-bigmips" : "ecoff-littlemips");
    tables s = stabs_tables(big, "/usr/src/", "x.c");
    image b = build(big ? &ecoff_big_vec : &ecoff_little_vec, text_only, &s);
    corrupt_everywhere(b.bytes, b.symptr, big ? "ecoff-bigmips" : "ecoff-littlemips");
  }
}

INSTANTIATE_TEST_SUITE_P(FinalAndRelocatable, EcoffMerge, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "relocatable" : "final"; });

}  // namespace
