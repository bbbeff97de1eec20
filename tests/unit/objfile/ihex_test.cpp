// Intel hex reading and writing ("ihex"), byte for byte, with every reader message.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "objfile/ihex.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"
#include "download_fixture.h"

namespace {

using namespace download_fixture;

using IhexTest = download_test;

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(IhexTest, WritesRecordsOf21BytesAndTheEndRecord) {
  // A record holds at most 21 (0x15) data bytes, so 30 bytes split into 21 and 9, the second at
  // 0x100 + 0x15 = 0x115. The last byte of a record makes all its bytes sum to 0 modulo 256: in
  // the second, 0x09 + 0x01 + 0x15 is 0x1F, the data adds 0xE1, and the total 0x100 leaves a
  // checksum of 00.
  EXPECT_EQ(written("ihex", {{".text", 0x100, iota(30)}}, 0),
            ":15010000000102030405060708090A0B0C0D0E0F101112131418\r\n"
            ":0901150015161718191A1B1C1D00\r\n"
            ":00000001FF\r\n");
}

TEST_F(IhexTest, SegmentBaseAbove0x10000) {
  // The address field has 16 bits, so a type 02 record first sets a segment base, stored divided
  // by 16: 0x1000 stands for 0x10000, and the data record carries the remaining 0x2000.
  EXPECT_EQ(written("ihex", {{".data", 0x12000, iota(20)}}, 0),
            ":020000021000EC\r\n"
            ":14200000000102030405060708090A0B0C0D0E0F101112130E\r\n"
            ":00000001FF\r\n");
}

TEST_F(IhexTest, LinearBaseAbove0x100000) {
  // Too high for a segment base, so a type 04 record gives the upper 16 bits, 0x2000, and the data
  // record the lower 16, here 0.
  EXPECT_EQ(written("ihex", {{".data", 0x20000000, {1, 2, 3, 4}}}, 0),
            ":020000042000DA\r\n"
            ":0400000001020304F2\r\n"
            ":00000001FF\r\n");
}

TEST_F(IhexTest, StartRecords) {
  // A start address is written even with no sections. A low one becomes a type 03 record of
  // segment and offset, here 0000:1234; one beyond the segmented range becomes a type 05 record
  // with the full 32 bits.
  EXPECT_EQ(written("ihex", {}, 0x1234),
            ":0400000300001234B3\r\n"
            ":00000001FF\r\n");
  EXPECT_EQ(written("ihex", {}, 0x80001000),
            ":040000058000100067\r\n"
            ":00000001FF\r\n");
}

// Going from a segment base to a linear one clears the segment base first.
TEST_F(IhexTest, BasesChangeAsAddressesRise) {
  // The sections are passed out of order and written by rising address. The segment base has to go
  // back to 0 before the linear one is set because a reader adds the two: a leftover 0x10000 would
  // move .c to 0x20010000. The start 0x12345 is split as 1000:2345.
  EXPECT_EQ(written("ihex",
                    {{".c", 0x20000000, {0xcc}}, {".a", 0x100, {0xaa}}, {".b", 0x12000, {0xbb}}},
                    0x12345),
            ":01010000AA54\r\n"
            ":020000021000EC\r\n"
            ":01200000BB24\r\n"
            ":020000020000FC\r\n"
            ":020000042000DA\r\n"
            ":01000000CC33\r\n"
            ":040000031000234581\r\n"
            ":00000001FF\r\n");
}

// A chunk crossing a 64 KB boundary moves the base in the middle; a later chunk that
// overlaps it from below must move the base back rather than wrap its address field.
TEST_F(IhexTest, BaseMovesBackForAnOverlappingChunk) {
  std::string path;
  // The first record starts at 0xfff0 and its 21 bytes run up to 0x10005, so the other 11 need
  // base 0x10000 and offset 5. Then .b at 0xfff8 lies below that base, which returns to 0. On
  // reading back, the two base records split the data into three sections.
  std::string file = written(
      "ihex", {{".a", 0xfff0, iota(0x20)}, {".b", 0xfff8, {0xa0, 0xa1, 0xa2, 0xa3}}}, 0,
      &path);
  EXPECT_EQ(file,
            ":15FFF000000102030405060708090A0B0C0D0E0F10111213142A\r\n"
            ":020000021000EC\r\n"
            ":0B00050015161718191A1B1C1D1E1FD2\r\n"
            ":020000020000FC\r\n"
            ":04FFF800A0A1A2A37F\r\n"
            ":00000001FF\r\n");
  mox *abfd = open_in(path, "ihex");
  ASSERT_NE(abfd, nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 3u);
  EXPECT_EQ(secs[1].vma, 0x10005u);
  EXPECT_EQ(secs[2].vma, 0xfff8u);
  EXPECT_EQ(secs[2].bytes, (std::vector<uint8_t>{0xa0, 0xa1, 0xa2, 0xa3}));
  mox_close(abfd);
}

TEST_F(IhexTest, OnlyLoadedAllocatedSectionsAreWritten) {
  // Both the allocated and the loaded flag are needed: .comment has neither and .bss_like lacks
  // the second, so just the byte 0x11 of .data comes out.
  EXPECT_EQ(written("ihex",
                    {{".comment", 0x10, {1}, SEC_HAS_CONTENTS},
                     {".bss_like", 0x20, {2}, SEC_ALLOC | SEC_HAS_CONTENTS},
                     {".data", 0, {0x11}}},
                    0),
            ":0100000011EE\r\n"
            ":00000001FF\r\n");
}

TEST_F(IhexTest, SmallSlots) {
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "ihex");
  ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
  EXPECT_TRUE(mox_set_arch_mach(obfd, mox_arch_unknown, 77));
  EXPECT_TRUE(mox_set_arch_mach(obfd, mox_arch_mips, 4000));
  EXPECT_EQ(mox_sizeof_headers(obfd, true), 0);
  mox_symbol *sym = mox_make_empty_symbol(obfd);
  ASSERT_NE(sym, nullptr);
  EXPECT_EQ(sym->the_mox, obfd);
  EXPECT_EQ(sym->name, nullptr);
  mox_close(obfd);
  EXPECT_EQ(ihex_vec.object_flags, 0u);
  EXPECT_EQ(ihex_vec.section_flags, 0x203u);
  EXPECT_EQ(ihex_vec.flavour, mox_target_ihex_flavour);
}

// ---------------------------------------------------------------------------------------
// Reading

TEST_F(IhexTest, ContiguousRecordsFormOneSection) {
  mox *abfd = open_in(temp_file(":10000000000102030405060708090A0B0C0D0E0F78\r\n"
                                ":10001000101112131415161718191A1B1C1D1E1F68\r\n"
                                ":00000001FF\r\n"),
                      "ihex");
  ASSERT_NE(abfd, nullptr) << mox_errmsg(mox_get_error());
  EXPECT_EQ(abfd->xvec, &ihex_vec);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 1u);
  EXPECT_EQ(secs[0].name, ".sec1");
  EXPECT_EQ(secs[0].vma, 0u);
  EXPECT_EQ(secs[0].flags, SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC);
  EXPECT_EQ(secs[0].bytes, iota(32));
  EXPECT_EQ(abfd->start_address, 0u);
  EXPECT_EQ(mox_get_symtab_upper_bound(abfd), 0);
  mox_close(abfd);
}

TEST_F(IhexTest, BaseRecordCloseTheSection) {
  // The base record sets 0, which changes no address, and 0x10 follows directly on the first 16
  // bytes; the split comes from the record alone. The line ends also cover bare newlines, an empty
  // line and a stray carriage return.
  const std::string text =
      ":10000000000102030405060708090A0B0C0D0E0F78\n"
      ":020000020000FC\n\n\r"
      ":10001000101112131415161718191A1B1C1D1E1F68\n";
  mox *abfd = open_in(temp_file(text), "ihex");
  ASSERT_NE(abfd, nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 2u);
  EXPECT_EQ(secs[1].name, ".sec2");
  EXPECT_EQ(secs[1].vma, 0x10u);
  EXPECT_EQ(secs[1].bytes, iota(16, 16));
  // The file position is that of the colon of the section's first record, where the later decoding
  // has to begin.
  EXPECT_EQ(abfd->sections->next->filepos, static_cast<file_ptr>(text.find(":10001000")));
  mox_close(abfd);
}

// Records of one byte each carry many times their data in framing; decoding such
// sections must read on past its first block.
TEST_F(IhexTest, ManySectionsOfOneByteRecords) {
  std::string text;
  // A record takes 14 characters for one data byte, so 97 of them fill 1358 characters. As 97 is
  // less than the 0x100 between section starts, a gap ends each section. From s = 256 the 16-bit
  // address wraps to 0, which is again not contiguous and starts a new section.
  const unsigned sections = 300, per = 97;
  for (unsigned s = 0; s < sections; s++) {
    for (unsigned i = 0; i < per; i++) {
      unsigned a = (s * 0x100 + i) & 0xffff;
      unsigned byte = (s * 31 + i) & 0xff;
      unsigned sum = 1 + (a >> 8) + (a & 0xff) + byte;
      char rec[32];
      std::snprintf(rec, sizeof rec, ":01%04X00%02X%02X\n", a, byte, (0u - sum) & 0xff);
      text += rec;
    }
  }
  mox *abfd = open_in(temp_file(text), "ihex");
  ASSERT_NE(abfd, nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), sections);
  for (unsigned s = 0; s < sections; s++) {
    ASSERT_EQ(secs[s].vma, (s * 0x100) & 0xffff);
    ASSERT_EQ(secs[s].bytes.size(), per);
    for (unsigned i = 0; i < per; i++) ASSERT_EQ(secs[s].bytes[i], (s * 31 + i) & 0xff);
  }
  mox_close(abfd);
  EXPECT_EQ(messages, "");
}

TEST_F(IhexTest, SegmentAndLinearBasesAdd) {
  struct row {
    const char *text;
    mox_vma vma;
  };
  // A segment value counts in units of 16 and a linear one in units of 65536. The last row adds
  // both to the offset: 0x12340000 + 0x100 + 0x8000 = 0x12348100.
  const row rows[] = {
      {":020000021000EC\r\n:0280000009086D\r\n", 0x18000},
      {":020000041234B4\r\n:0280000009086D\r\n", 0x12348000},
      {":020000041234B4\r\n:020000020010EC\r\n:0280000009086D\r\n", 0x12348100},
  };
  for (const row &r : rows) {
    mox *abfd = open_in(temp_file(r.text), "ihex");
    ASSERT_NE(abfd, nullptr) << r.text;
    std::vector<in_section> secs = sections_of(abfd);
    ASSERT_EQ(secs.size(), 1u);
    EXPECT_EQ(secs[0].vma, r.vma) << r.text;
    EXPECT_EQ(secs[0].lma, r.vma);
    EXPECT_EQ(secs[0].bytes, (std::vector<uint8_t>{9, 8}));
    mox_close(abfd);
  }
}

TEST_F(IhexTest, StartAddresses) {
  struct row {
    const char *text;
    mox_vma start;
  };
  // Type 03 gives segment * 16 + offset: 0x12340 + 5 = 0x12345. Type 05 with four bytes gives the
  // whole address; with two bytes it supplies the upper half, so 0x1234 from the record before
  // becomes 0x12341234. The address field of the end record serves as the start when no start
  // record came first, as in the fourth row, and is ignored otherwise, as in the last.
  const row rows[] = {
      {":0400000312340005AE\r\n:00000001FF\r\n", 0x12345},
      {":0400000512345678E3\r\n", 0x12345678},
      {":0400000300001234B3\r\n:020000051234B3\r\n", 0x12341234},
      {":00123401B9\r\n", 0x1234},
      {":0400000312340005AE\r\n:00123401B9\r\n", 0x12345},
  };
  for (const row &r : rows) {
    mox *abfd = open_in(temp_file(r.text), "ihex");
    ASSERT_NE(abfd, nullptr) << r.text;
    EXPECT_EQ(abfd->start_address, r.start) << r.text;
    EXPECT_EQ(abfd->section_count, 0u);
    mox_close(abfd);
  }
}

// The end record ends reading; a missing one is accepted.
TEST_F(IhexTest, EndRecordEndsReading) {
  // The text after the end record would be an unexpected character if it were read.
  mox *abfd = open_in(temp_file(":0100000011EE\r\n:00000001FF\r\n garbage"), "ihex");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->section_count, 1u);
  mox_close(abfd);
  abfd = open_in(temp_file(":0100000011EE"), "ihex");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->section_count, 1u);
  mox_close(abfd);
}

TEST_F(IhexTest, EveryReaderMessage) {
  struct row {
    const char *text;
    const char *message;  // after "<file>:"
  };
  const row rows[] = {
      {":0100000011EE\r\n#\r\n", "2: unexpected character `#' in Intel Hex file\n"},
      {":0100000011EE\r\n:01000G", "2: unexpected character `G' in Intel Hex file\n"},
      {":0100000011EE\n\n:0100000011E\001", "3: unexpected character `\\001' in Intel Hex file\n"},
      {":0100000011EF\r\n", "1: bad checksum in Intel Hex file (expected 238, found 239)"},
      {":0100000011EE\r\n:0100000210ED\r\n",
       "2: bad extended address record length in Intel Hex file"},
      {":020000031000EB\r\n", "1: bad extended start address length in Intel Hex file"},
      {":0100000420DB\r\n", "1: bad extended linear address record length in Intel Hex file"},
      {":03000005200000D8\r\n",
       "1: bad extended linear start address length in Intel Hex file"},
      {":0100000011EE\r\n:00000006FA\r\n", "2: unrecognized ihex type 6 in Intel Hex file\n"},
  };
  for (const row &r : rows) {
    messages.clear();
    std::string path = temp_file(r.text);
    mox *abfd = mox_openr(path.c_str(), "ihex");
    ASSERT_NE(abfd, nullptr);
    EXPECT_EQ(ihex_object_p(abfd), nullptr) << r.text;
    EXPECT_EQ(mox_get_error(), mox_error_bad_value) << r.text;
    EXPECT_EQ(messages, path + ":" + r.message);
    mox_close(abfd);
    // Through recognition the error stays.
    abfd = mox_openr(path.c_str(), "ihex");
    EXPECT_FALSE(mox_check_format(abfd, mox_object));
    EXPECT_EQ(mox_get_error(), mox_error_bad_value) << r.text;
    mox_close(abfd);
  }
}

TEST_F(IhexTest, EndOfFileInsideARecordIsTruncation) {
  // Each text begins with a complete header of a colon and eight digits, so the probe accepts it
  // and the shortage is found by the reader. The third ends exactly there; one digit less would be
  // a wrong format.
  const char *texts[] = {":0100000011EE\r\n:", ":0100000011EE\r\n:0100", ":01000000",
                         ":0100000011E"};
  for (const char *text : texts) {
    messages.clear();
    mox *abfd = mox_openr(kept(temp_file(text)), "ihex");
    ASSERT_NE(abfd, nullptr);
    EXPECT_EQ(ihex_object_p(abfd), nullptr) << text;
    EXPECT_EQ(mox_get_error(), mox_error_file_truncated) << text;
    EXPECT_EQ(messages, "");
    mox_close(abfd);
  }
}

TEST_F(IhexTest, ProbeChecksTheFirstRecordHeader) {
  struct row {
    const char *text;
    bool match;
  };
  const row rows[] = {
      {":00000001FF\r\n", true},
      {":0000000", false},
      {"", false},
      {";00000001FF\r\n", false},
      {":0000G001FF\r\n", false},
      {":00000006FA\r\n", false},
      {"S00600004844521B\r\n", false},
  };
  for (const row &r : rows) {
    mox *abfd = mox_openr(kept(temp_file(r.text)), "ihex");
    ASSERT_NE(abfd, nullptr);
    const mox_target *got = ihex_object_p(abfd);
    EXPECT_EQ(got != nullptr, r.match) << r.text;
    if (!r.match) {
      EXPECT_EQ(mox_get_error(), mox_error_wrong_format) << r.text;
    }
    mox_close(abfd);
  }
}

// The records are decoded again when the contents are first asked for; a file changed
// in between gets the decoder's own messages.
TEST_F(IhexTest, SectionDecodingMessages) {
  const std::string good = ":0400000001020304F2\r\n:00000001FF\r\n";
  struct row {
    std::string changed;
    const char *message;
  };
  // The first row keeps the length and a correct checksum but changes the record type, so the type
  // alone is refused. The second ends after three of the four data bytes.
  const row rows[] = {
      {":0400000201020304F0\r\n:00000001FF\r\n", ": internal error in ihex_read_section"},
      {":04000000010203", ": bad section length in ihex_read_section"},
  };
  for (const row &r : rows) {
    messages.clear();
    std::string path = temp_file(good);
    mox *abfd = open_in(path, "ihex");
    ASSERT_NE(abfd, nullptr);
    // The change has to come after the file is recognized, which fixes the section's size and
    // position, and before the first request for contents.
    overwrite(path, r.changed);
    uint8_t buf[4];
    EXPECT_FALSE(mox_get_section_contents(abfd, abfd->sections, buf, 0, 4));
    EXPECT_EQ(mox_get_error(), mox_error_bad_value);
    EXPECT_EQ(messages, path + r.message);
    mox_close(abfd);
  }
}

// ---------------------------------------------------------------------------------------
// Robustness

const char sample[] =
    ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
    ":020000021000EC\r\n"
    ":0280000009086D\r\n"
    ":020000042000DA\r\n"
    ":0400000001020304F2\r\n"
    ":0400000312340005AE\r\n"
    ":020000051234B3\r\n"
    ":00000001FF\r\n";

TEST_F(IhexTest, EveryPrefixAndCorruptionIsHandled) {
  const std::string text = sample;
  std::string path = temp_file("");
  for_each_damage(path, text, {'\0', '\n', '\r', ':', '0', '5', 'F', 'Z', '\377'},
                  [&] { probe_and_read(path, "ihex"); });
  mox *abfd = open_in(path, "ihex");   // the last attempt left a one-byte change
  if (abfd != nullptr) mox_close(abfd);
  overwrite(path, text);
  abfd = open_in(path, "ihex");
  ASSERT_NE(abfd, nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 3u);
  // The segment base 0x10000 from the second record stays in force when the linear base 0x20000000
  // arrives, so the third section lands at 0x20010000. The start adds up likewise: 0x12340 + 5 =
  // 0x12345 from the type 03 record, plus 0x12340000 from the two-byte type 05 record, gives
  // 0x12352345.
  EXPECT_EQ(secs[1].vma, 0x18000u);
  EXPECT_EQ(secs[2].vma, 0x20010000u);
  EXPECT_EQ(abfd->start_address, 0x12352345u);
  mox_close(abfd);
}

// A large file reads and writes in time proportional to its size.
TEST_F(IhexTest, LargeRoundTrip) {
  const size_t n = 3 << 20;
  std::vector<uint8_t> bytes(n);
  // i * 7 alone repeats after 256 bytes; the i >> 9 term shifts the pattern after each 512, so a
  // block put in the wrong place shows up.
  for (size_t i = 0; i < n; i++) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  std::string path = temp_file("");
  ASSERT_TRUE(write_to(path, "ihex", {{".data", 0xfff00, bytes}}, 0x80000000));
  mox *abfd = open_in(path, "ihex");
  ASSERT_NE(abfd, nullptr);
  // Every base record closes a run, so the sections follow each other.
  std::vector<in_section> secs = sections_of(abfd);
  // 3 MB cover about 48 windows of 64 KB, each opened by a base record. The first run takes 13
  // records of 21 bytes: twelve reach 0xffffc, and the thirteenth ends at 0x100011.
  ASSERT_GT(secs.size(), 40u);
  EXPECT_EQ(secs[0].vma, 0xfff00u);
  EXPECT_EQ(secs[1].vma, 0x100011u);   // the record at 0xffffc ran past its window
  std::vector<uint8_t> joined;
  for (const in_section &s : secs) {
    // The bytes joined so far give the next expected address, so a gap, an overlap or a wrong
    // order fails here.
    EXPECT_EQ(s.vma, 0xfff00u + joined.size());
    joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
  }
  EXPECT_EQ(joined, bytes);
  EXPECT_EQ(abfd->start_address, 0x80000000u);
  mox_close(abfd);
}

}  // namespace
