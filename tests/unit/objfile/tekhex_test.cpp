// Tektronix extended hex ("tekhex"): the number and name fields, the records as
// written, the chunk store and the reader's handling of bad records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"
#include "objfile/tekhex.h"
#include "download_fixture.h"

namespace {

using namespace download_fixture;

using TekhexTest = download_test;

const uint32_t G = BSF_GLOBAL;
const uint32_t L = BSF_LOCAL;

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(TekhexTest, WritesDataSectionAndTerminationRecords) {
  // A record is '%', two length digits, a type digit, two checksum digits and a body; the length
  // counts everything after the '%'. In "%0781010" that is 7 characters, and the digits other than
  // the checksum add up to 0 + 7 + 8 + 1 + 0 = 0x10. Data records (type 6) start on a 32-byte
  // boundary: 0x1234 lies in the span at 0x1220, so 20 zero bytes come before 01020304. The
  // section record (type 3) gives start and end, 0x1234 and 0x1238.
  EXPECT_EQ(written("tekhex", {{".text", 0x1234, {1, 2, 3, 4}}}, 0),
            "%4A627412200000000000000000000000000000000000000000010203040000000000000000\n"
            "%163375.text14123441238\n"
            "%0781010\n");
}

TEST_F(TekhexTest, AddressesAbove0x10000And0x1000000) {
  // The address field grows with its value, and the record length with it: 0x12340 takes five
  // digits and gives length 4B, 0x1234560 below takes seven and gives 4D. The 32 data bytes stay
  // the same size.
  EXPECT_EQ(written("tekhex", {{".mid", 0x12345, {0xde, 0xad}}}, 0),
            "%4B6565123400000000000DEAD00000000000000000000000000000000000000000000000000\n"
            "%173EF4.mid1512345512347\n"
            "%0781010\n");
  EXPECT_EQ(written("tekhex", {{".high", 0x1234567, {0xbe, 0xef}}}, 0),
            "%4D6697123456000000000000000BEEF0000000000000000000000000000000000000000000000\n"
            "%1C3405.high17123456771234569\n"
            "%0781010\n");
}

// Numbers use the fewest digits: 0 as "10", 5 as "15", 0x1234 as "41234". Zero bytes
// are never marked as given, so they make no data records.
TEST_F(TekhexTest, NumbersUseTheFewestDigits) {
  // Empty sections still get a range record, with start equal to end. The section .b runs from 5
  // to 0x1234 and keeps its size in the file, although its zeros are not written.
  EXPECT_EQ(written("tekhex",
                    {{".a", 0, {}},
                     {".b", 5, std::vector<uint8_t>(0x1234 - 5), SEC_ALLOC | SEC_HAS_CONTENTS},
                     {".c", 0x12345678, {}}},
                    0),
            "%0D3632.a11010\n"
            "%1036A2.b11541234\n"
            "%1B3BA2.c1812345678812345678\n"
            "%0781010\n");
}

// Bytes at 0x10 and 0x5000 fall into two chunks; chunks are written newest first, each
// span of 32 bytes that holds a given byte as one record.
TEST_F(TekhexTest, OneRecordPerSpanNewestChunkFirst) {
  // The record for 0x5000 comes first because its chunk was made last, while the section records
  // keep section order. The second span starts at 0, written "10", so the byte at 0x10 follows 16
  // zero bytes and the length is 47 rather than 4A.
  EXPECT_EQ(written("tekhex", {{".a", 0x10, {0xaa}}, {".b", 0x5000, {0xbb}}}, 0),
            "%4A63345000BB00000000000000000000000000000000000000000000000000000000000000\n"
            "%476261000000000000000000000000000000000AA000000000000000000000000000000\n"
            "%0F36A2.a1210211\n"
            "%1336C2.b14500045001\n"
            "%0781010\n");
}

TEST_F(TekhexTest, SymbolRecordsByClass) {
  // The last number of each symbol row picks its section by position, with -1 for the absolute
  // section. The item digit combines kind and binding: 2 and 6 for absolute, 3 and 7 for code, 4
  // and 8 for data, global first. .bss and .rdata count as data. Values are written as full
  // addresses, so "main" at offset 0x10 in .text becomes 0x1010.
  std::string file = written(
      "tekhex",
      {{".text", 0x1000, {1, 2, 3, 4}},
       {".data", 0x2000, {5, 6, 7, 8}},
       {".bss", 0x3000, {}, SEC_ALLOC},
       {".rdata", 0x4000, {}}},
      0, nullptr,
      {{"main", 0x10, G | BSF_FUNCTION, 0},
       {"loop", 2, L, 0},
       {"table", 0, G, 1},
       {"counter", 4, L, 1},
       {"ABSV", 0x1234, G, -1},
       {"absl", 0x99, L, -1},
       {"buf", 8, G, 2},
       {"lbuf", 0, L, 2},
       {"nothing", 0, 0, 0},
       {"abcdefghijklmnopqrst", 1, G, 1},
       {"", 2, G, 1},
       {"ro", 0, G, 3}});
  // Three symbols do not go through unchanged. "nothing" is neither global nor local and gets no
  // record. A name is cut to 16 characters, whose length digit is 0, so the 20-letter name ends at
  // "p". The nameless symbol is written as "$", since a length digit of 0 already means 16.
  EXPECT_EQ(file,
            "%4A634420000506070800000000000000000000000000000000000000000000000000000000\n"
            "%4A623410000102030400000000000000000000000000000000000000000000000000000000\n"
            "%163255.text14100041004\n"
            "%163FC5.data14200042004\n"
            "%153DF4.bss14300043000\n"
            "%173376.rdata14400044000\n"
            "%163E45.text34main41010\n"
            "%163FE5.text74loop41002\n"
            "%173E65.data45table42000\n"
            "%193785.data87counter42004\n"
            "%163A45*ABS*24ABSV41234\n"
            "%1431A5*ABS*64absl299\n"
            "%143774.bss43buf43008\n"
            "%153A84.bss84lbuf43000\n"
            "%223EB5.data40abcdefghijklmnop42001\n"
            "%133195.data41$42002\n"
            "%153A16.rdata42ro44000\n"
            "%0781010\n");

  // Read back: the symbols in file order, values relative to their sections.
  mox *abfd = open_in(temp_file(file), "tekhex");
  ASSERT_NE(abfd, nullptr) << mox_errmsg(mox_get_error());
  EXPECT_EQ(abfd->xvec, &tekhex_vec);
  EXPECT_TRUE(abfd->flags & HAS_SYMS);
  // Eleven of the twelve symbols were written, and one more slot is needed for the closing null.
  ASSERT_EQ(mox_get_symtab_upper_bound(abfd), static_cast<long>(12 * sizeof(mox_symbol *)));
  std::vector<mox_symbol *> syms(12);
  ASSERT_EQ(mox_canonicalize_symtab(abfd, syms.data()), 11);
  struct want {
    const char *name;
    mox_vma value;
    uint32_t flags;
    const char *section;
    char symclass;
  };
  // Binding is all that survives of the flags: "main" was written as a function and comes back as
  // merely global. The class letters follow from the section names the reader restored.
  const want wants[] = {
      {"main", 0x10, G, ".text", 'T'},    {"loop", 2, L, ".text", 't'},
      {"table", 0, G, ".data", 'D'},      {"counter", 4, L, ".data", 'd'},
      {"ABSV", 0x1234, G, "*ABS*", 'A'},  {"absl", 0x99, L, "*ABS*", 'a'},
      {"buf", 8, G, ".bss", 'B'},         {"lbuf", 0, L, ".bss", 'b'},
      {"abcdefghijklmnop", 1, G, ".data", 'D'}, {"$", 2, G, ".data", 'D'},
      {"ro", 0, G, ".rdata", 'R'},
  };
  for (int i = 0; i < 11; i++) {
    SCOPED_TRACE(wants[i].name);
    EXPECT_STREQ(syms[i]->name, wants[i].name);
    EXPECT_EQ(syms[i]->value, wants[i].value);
    EXPECT_EQ(syms[i]->flags, wants[i].flags);
    EXPECT_STREQ(syms[i]->section->name, wants[i].section);
    EXPECT_EQ(mox_decode_symclass(syms[i]), wants[i].symclass);
  }
  // The shared absolute section itself, not a new one that happens to be called *ABS*. That is
  // also why only four sections are counted below.
  EXPECT_EQ(syms[4]->section, &mox_abs_section);
  EXPECT_EQ(syms[11], nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 4u);
  EXPECT_EQ(secs[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(secs[1].bytes, (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(secs[2].vma, 0x3000u);
  mox_close(abfd);
}

// The format has no item for undefined or common symbols, so the write fails instead of dropping
// them silently. Output is produced by mox_close, which is where the error appears.
TEST_F(TekhexTest, UndefinedOrCommonSymbolFailsTheWrite) {
  for (mox_section *where : {&mox_und_section, &mox_com_section}) {
    std::string path = temp_file("");
    mox *obfd = mox_openw(path.c_str(), "tekhex");
    ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
    mox_symbol *sym = mox_make_empty_symbol(obfd);
    sym->name = "ext";
    sym->flags = G;
    sym->section = where;
    mox_symbol *table[] = {sym, nullptr};
    ASSERT_TRUE(mox_set_symtab(obfd, table, 1));
    EXPECT_FALSE(mox_close(obfd));
    EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
    // A failed close leaves the handle open. The table holds a pointer to this symbol, so moving
    // it to the absolute section is enough for the second close to write the file and release the
    // handle.
    sym->section = &mox_abs_section;
    EXPECT_TRUE(mox_close(obfd));
  }
}

TEST_F(TekhexTest, ContentsGoAtTheSectionAddressPlusTheOffset) {
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "tekhex");
  ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
  mox_section *sec = mox_make_section(obfd, ".data");
  mox_set_section_flags(obfd, sec, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  mox_set_section_size(obfd, sec, 4);
  // Only vma is set, not lma, so the bytes come back in the right place below only if they are
  // stored by vma: offset 2 means address 0x1002.
  sec->vma = 0x1000;
  mox_section *note = mox_make_section(obfd, ".note");
  mox_set_section_flags(obfd, note, SEC_HAS_CONTENTS);
  mox_set_section_size(obfd, note, 4);
  const uint8_t two[] = {0x11, 0x22};
  ASSERT_TRUE(mox_set_section_contents(obfd, sec, two, 2, 2));
  // Contents are refused for a section that is neither allocated nor loaded. The section still
  // gets its range record, so two sections are read back.
  EXPECT_FALSE(mox_set_section_contents(obfd, note, two, 0, 2));
  ASSERT_TRUE(mox_close(obfd));
  mox *abfd = open_in(path, "tekhex");
  ASSERT_NE(abfd, nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 2u);
  // The first two bytes were not supplied and read as zero.
  EXPECT_EQ(secs[0].bytes, (std::vector<uint8_t>{0, 0, 0x11, 0x22}));
  mox_close(abfd);
}

// A byte counts as given exactly when the last value written to it is not 0, so a span
// written over with zeros makes no data record. A weak symbol made without a section has
// no address and is left out rather than followed.
TEST_F(TekhexTest, ZeroWrittenOverAGivenByteTakesItBack) {
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "tekhex");
  ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
  mox_section *sec = mox_make_section(obfd, ".a");
  mox_set_section_flags(obfd, sec, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  mox_set_section_size(obfd, sec, 4);
  sec->vma = sec->lma = 0x40;
  const uint8_t given[4] = {1, 2, 3, 4};
  const uint8_t zeros[4] = {};
  ASSERT_TRUE(mox_set_section_contents(obfd, sec, given, 0, 4));
  // Covers exactly the four bytes given above, so nothing in the span counts as given any longer.
  ASSERT_TRUE(mox_set_section_contents(obfd, sec, zeros, 0, 4));
  mox_symbol *weak = mox_make_empty_symbol(obfd);
  weak->name = "w";
  weak->flags = BSF_WEAK;
  mox_symbol *table[] = {weak, nullptr};
  ASSERT_TRUE(mox_set_symtab(obfd, table, 1));
  ASSERT_TRUE(mox_close(obfd));
  // The range record remains, 0x40 to 0x44, so the size of the section survives even though its
  // data does not. The weak symbol leaves no trace.
  EXPECT_EQ(read_file(path), "%0F3732.a1240244\n%0781010\n");
}

// ---------------------------------------------------------------------------------------
// Reading

// Data in any order, with holes: absent bytes read as zero.
TEST_F(TekhexTest, DataInAnyOrderWithHoles) {
  std::string text =
      "junk before the first record\n"
      "%133732.b14500045008\n"
      "%0E64B45004AABB\n"
      "%0E64F45000CCDD\n"
      "%163255.text14100041004\n"
      "%0781010\n";
  mox *abfd = open_in(temp_file(text), "tekhex");
  EXPECT_EQ(abfd, nullptr);   // the junk does not begin with '%'
  // Drops everything before the first '%', leaving the same records in a file that must now be
  // accepted.
  text.erase(0, text.find('%'));
  abfd = open_in(temp_file(text), "tekhex");
  ASSERT_NE(abfd, nullptr) << mox_errmsg(mox_get_error());
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 2u);
  // Sections keep the order of their records, not of their addresses: .b at 0x5000 comes before
  // .text at 0x1000.
  EXPECT_EQ(secs[0].name, ".b");
  EXPECT_EQ(secs[0].vma, 0x5000u);
  EXPECT_EQ(secs[0].lma, 0x5000u);
  EXPECT_EQ(secs[0].flags, SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC);
  // The range 0x5000 to 0x5008 gives eight bytes. CCDD lands at offset 0 and AABB at offset 4,
  // although the file gives them the other way round; the gaps at 2 and 6 are filled with zeros.
  EXPECT_EQ(secs[0].bytes, (std::vector<uint8_t>{0xcc, 0xdd, 0, 0, 0xaa, 0xbb, 0, 0}));
  EXPECT_EQ(secs[1].bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
  // No symbols, but the terminator still needs its slot.
  EXPECT_EQ(mox_get_symtab_upper_bound(abfd), static_cast<long>(sizeof(mox_symbol *)));
  mox_close(abfd);
}

// The standard sections are shared by every handle; a file cannot move them.
TEST_F(TekhexTest, RangeOfAStandardSectionIsIgnored) {
  // One record may carry several items after its section name: here a range starting at 0x1000,
  // then a global symbol x at 0x1010.
  mox *abfd = open_in(temp_file("%1E39B5*ABS*1410004100021x41010\n"), "tekhex");
  ASSERT_NE(abfd, nullptr) << mox_errmsg(mox_get_error());
  // Had the range been applied, this would be 0x1000 and every handle in the process would see it.
  EXPECT_EQ(mox_abs_section.vma, 0u);
  EXPECT_EQ(mox_abs_section.raw_size, 0u);
  EXPECT_EQ(abfd->section_count, 0u);
  mox_symbol *syms[2];
  ASSERT_EQ(mox_canonicalize_symtab(abfd, syms), 1);
  EXPECT_EQ(syms[0]->section, &mox_abs_section);
  // The full address, because the absolute section still starts at 0.
  EXPECT_EQ(syms[0]->value, 0x1010u);
  mox_close(abfd);
}

TEST_F(TekhexTest, BadRecordsAreNotRecognised) {
  // Each text breaks one rule. The header after '%' takes five characters, so a length of 04
  // cannot be valid. In the half-byte row the body "10A" is address 0 followed by a single digit.
  // In the last row the name claims 8 characters and only two remain.
  const char *texts[] = {
      "%0C3205.text5\n",               // a symbol item of type 5
      "%0C3A82.a9x10\n",               // no such item
      "%0B3602.a110\n",                // a range with one number
      "%0D3632.a110",                  // body cut short by the end of the file
      "%036",                          // header cut short
      "%0436\n",                       // length below the header's own
      "%066104\n",                     // a data record without its address digits
      "%0962010G0\n",                  // not a hex byte
      "%0861910A\n",                   // half a byte
      "%083648ab\n",                   // name longer than the body
  };
  for (const char *text : texts) {
    messages.clear();
    // Opening succeeds even for a malformed file, since the records are not examined until the
    // probe. Calling tekhex_object_p directly ties the error to this reader.
    mox *abfd = mox_openr(kept(temp_file(text)), "tekhex");
    ASSERT_NE(abfd, nullptr);
    EXPECT_EQ(tekhex_object_p(abfd), nullptr) << text;
    EXPECT_EQ(mox_get_error(), mox_error_wrong_format) << text;
    mox_close(abfd);
  }
}

// A length whose digits are not hex ends the reading; what came before stands.
TEST_F(TekhexTest, LengthThatIsNoNumberEndsThePass) {
  // Unlike a malformed record, this is not a failure: the section read before it is kept and the
  // file is accepted, even without a termination record.
  mox *abfd = open_in(temp_file("%0F36A2.a1210211\n%ZZ garbage"), "tekhex");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->section_count, 1u);
  mox_close(abfd);
}

TEST_F(TekhexTest, ProbeNeedsPercentAndThreeHexDigits) {
  // The first two are too short and the third has a letter beyond F among its three digits. The
  // others are S-record and Intel hex lines, which must be left to their own readers.
  const char *texts[] = {"", "%08", "%0G81010\n", "S00600004844521B\r\n", ":00000001FF\r\n"};
  for (const char *text : texts) {
    mox *abfd = mox_openr(kept(temp_file(text)), "tekhex");
    ASSERT_NE(abfd, nullptr);
    EXPECT_EQ(tekhex_object_p(abfd), nullptr) << text;
    EXPECT_EQ(mox_get_error(), mox_error_wrong_format) << text;
    mox_close(abfd);
  }
  // The smallest file accepted here: a termination record alone, giving no sections.
  mox *abfd = open_in(temp_file("%0781010\n"), "tekhex");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->section_count, 0u);
  // No relocations, rather than a refusal: copies of tekhex files go through.
  EXPECT_EQ(mox_get_reloc_upper_bound(abfd, nullptr), 0);
  // With no relocations to store, the null arguments are not touched.
  EXPECT_EQ(mox_canonicalize_reloc(abfd, nullptr, nullptr, nullptr), 0);
  mox_close(abfd);
}

// ---------------------------------------------------------------------------------------
// Robustness and size

const char sample[] =
    "%4A627412200000000000000000000000000000000000000000010203040000000000000000\n"
    "%163255.text14100041004\n"
    "%163E45.text34main41010\n"
    "%163FE5.text74loop41002\n"
    "%1431A5*ABS*64absl299\n"
    "%0781010\n";

TEST_F(TekhexTest, EveryPrefixAndCorruptionIsHandled) {
  const std::string text = sample;
  std::string path = temp_file("");
  // The replacement bytes are chosen to hit the parser: digits alter lengths, item types and
  // addresses, '%' and newline shift record boundaries, and the rest are no hex digits. Nothing
  // here says which damaged files must be accepted; each one just has to be handled.
  for_each_damage(path, text, {'\0', '\n', '%', '0', '1', '5', '9', 'F', 'Z', '\377'},
                  [&] { probe_and_read(path, "tekhex"); });
  // The damaged copies were written to this same path, so the intact text is put back first.
  overwrite(path, text);
  mox *abfd = open_in(path, "tekhex");
  ASSERT_NE(abfd, nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 1u);
  // The sample's data lies at 0x1220, outside .text at 0x1000 to 0x1004, so the section reads as
  // zeros.
  EXPECT_EQ(secs[0].bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
  mox_close(abfd);
}

// Megabytes of data over hundreds of chunks, given highest address first.
TEST_F(TekhexTest, LargeRoundTrip) {
  const size_t n = 4 << 20;
  std::vector<uint8_t> bytes(n);
  // Values run from 1 to 251 and are never 0, because a zero byte would not count as given. The
  // period does not divide 4096, so neighbouring blocks differ (each starts 80 further on, modulo
  // 251) and a misplaced block would be noticed.
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(1 + i % 251);
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "tekhex");
  ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
  mox_section *sec = mox_make_section(obfd, ".data");
  mox_set_section_flags(obfd, sec, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  mox_set_section_size(obfd, sec, n);
  sec->vma = sec->lma = 0x10000000;
  // Runs 1024 times, from the last block down to offset 0. The size must be a multiple of 4096:
  // off is unsigned, and a remainder would make off - 4096 wrap around.
  for (size_t off = n; off > 0; off -= 4096)
    ASSERT_TRUE(mox_set_section_contents(obfd, sec, bytes.data() + off - 4096,
                                         static_cast<file_ptr>(off - 4096), 4096));
  ASSERT_TRUE(mox_close(obfd));
  mox *abfd = open_in(path, "tekhex");
  ASSERT_NE(abfd, nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 1u);
  EXPECT_EQ(secs[0].vma, 0x10000000u);
  // Compared as one truth value, so a failure does not print millions of elements.
  EXPECT_TRUE(secs[0].bytes == bytes);
  mox_close(abfd);
}

}  // namespace
