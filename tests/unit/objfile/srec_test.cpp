// S-record reading and writing ("srec", "symbolsrec"), byte for byte, and conversions
// between every pair of the text download formats.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"
#include "objfile/srec.h"
#include "download_fixture.h"

namespace {

using namespace download_fixture;

using SrecTest = download_test;

// The S0 record names the output file; everything after it is checked literally.
void expect_header(const std::string &line, const std::string &path) {
  // The expected name is the first 40 characters of the path; substr hands back a shorter path
  // whole, so both cases share the checks below.
  std::string name = path.substr(0, 40);
  // Ten characters are the least an S0 record can have: "S0", two count digits, four address
  // digits and two checksum digits. A failed ASSERT leaves only this helper, so the calling test
  // carries on with its own comparisons.
  ASSERT_GE(line.size(), 10u);
  // The count byte covers what follows it: two address bytes, the name and one checksum byte,
  // hence size + 3. A 40-character name gives 43, written as 2B.
  EXPECT_EQ(line.substr(0, 8), "S0" + [&] {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned>(name.size() + 3));
    return std::string(b);
  }() + "0000");
  // The checksum is the complement of the sum of count, address and data, so adding it as well
  // must leave 0xFF in the low byte. For S00600004844521B: 06+00+00+48+44+52+1B = FF.
  unsigned sum = 0;
  for (size_t i = 2; i + 1 < line.size(); i += 2)
    sum += static_cast<unsigned>(std::stoul(line.substr(i, 2), nullptr, 16));
  EXPECT_EQ(sum & 0xff, 0xffu) << "checksum of " << line;
  std::string data;
  // Data digits begin after the type, count and address (8 characters), and the bound i + 2 keeps
  // the two checksum digits out of the name.
  for (size_t i = 8; i + 2 < line.size(); i += 2)
    data.push_back(static_cast<char>(std::stoul(line.substr(i, 2), nullptr, 16)));
  EXPECT_EQ(data, name);
}

// Where the S0 record starts: at the beginning of a line, never inside the listing's file
// name (temporary names may contain "S0").
size_t s0_record(const std::string &file) {
  if (file.compare(0, 2, "S0") == 0) return 0;
  size_t at = file.find("\nS0");
  // The match sits on the newline, so the record itself starts one further on; npos is passed
  // through unchanged because adding 1 to it would wrap to 0.
  return at == std::string::npos ? at : at + 1;
}

// Splits after the S0 record: returns the rest of the file.
std::string after_header(const std::string &file, const std::string &path) {
  size_t s0 = s0_record(file);
  size_t end = file.find("\r\n", s0);
  // Both positions are tested before substr, which throws when given npos as a start. The text
  // returned instead matches no expected output, so the caller's comparison fails and shows the
  // reason.
  if (s0 == std::string::npos || end == std::string::npos) return "<no header>";
  expect_header(file.substr(s0, end - s0), path);
  // Text before the S0 record is kept, so a symbol listing stays at the front and offset s0 in the
  // result is where the data records begin.
  return file.substr(0, s0) + file.substr(end + 2);
}

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(SrecTest, WritesS1RecordsOf21BytesBelow0x10000) {
  std::string path;
  std::string file = written("srec", {{".text", 0x100, iota(30)}}, 0x100, &path);
  // Thirty bytes split into 21 + 9. The first count is 0x18 = 2 address + 21 data + 1 checksum,
  // and the second record starts at 0x100 + 21 = 0x115. The doubled 14 that ends the first line is
  // data byte 0x14 followed by a checksum of the same value.
  EXPECT_EQ(after_header(file, path),
            "S1180100000102030405060708090A0B0C0D0E0F101112131414\r\n"
            "S10C011515161718191A1B1C1DFC\r\n"
            "S9030100FB\r\n");
}

TEST_F(SrecTest, WritesS2AndS8Above0x10000) {
  std::string path;
  std::string file = written("srec", {{".data", 0x12340, {0xde, 0xad, 0xbe, 0xef}}}, 0x12340,
                             &path);
  // Three address bytes raise the count to 3 + 4 + 1 = 8. The S8 record has no data: 04+01+23+40 =
  // 68, whose complement is 97.
  EXPECT_EQ(after_header(file, path),
            "S208012340DEADBEEF5B\r\n"
            "S80401234097\r\n");
}

TEST_F(SrecTest, WritesS3AndS7Above0x1000000) {
  std::string path;
  std::string file = written("srec", {{".data", 0x1234560, {1, 2, 3, 4}}}, 0x1234560, &path);
  // With four address bytes the data count is 4 + 4 + 1 = 9, and a start record, which has no
  // data, counts 4 + 1 = 5.
  EXPECT_EQ(after_header(file, path),
            "S309012345600102030423\r\n"
            "S7050123456031\r\n");
}

// The start record shares the data records' type, so the type must also hold the start
// address, or a high entry point after low data would lose its high bits.
TEST_F(SrecTest, StartAddressChoosesAWideEnoughRecordType) {
  std::string path;
  std::string file = written("srec", {{".text", 0x100, {0xaa}}}, 0x123456, &path);
  // The data at 0x100 would fit S1, but the start 0x123456 needs three address bytes, so the pair
  // becomes S2 and S8. The second case, 0x80001000, needs four and gives S3 and S7.
  EXPECT_EQ(after_header(file, path),
            "S205000100AA4F\r\n"
            "S8041234565F\r\n");
  file = written("srec", {{".text", 0x100, {0xaa}}}, 0x80001000, &path);
  EXPECT_EQ(after_header(file, path),
            "S30600000100AA4E\r\n"
            "S705800010006A\r\n");
}

TEST_F(SrecTest, ChunksAreWrittenSortedByAddress) {
  std::string path;
  std::string file = written(
      "srec", {{".b", 0x200, {0x22}}, {".a", 0x100, {0x11}}, {".c", 0x180, {0x33}}}, 0,
      &path);
  // The sections are handed over as 0x200, 0x100, 0x180, so neither the order of creation nor the
  // order of the names explains the expected output.
  EXPECT_EQ(after_header(file, path),
            "S104010011E9\r\n"
            "S10401803347\r\n"
            "S104020022D7\r\n"
            "S9030000FC\r\n");
}

TEST_F(SrecTest, OnlyLoadedAllocatedSectionsAreWritten) {
  std::string path;
  // The first section has neither SEC_LOAD nor SEC_ALLOC and the second lacks only SEC_ALLOC,
  // which shows that loading alone is not enough to be written.
  std::string file = written("srec",
                             {{".comment", 0x10, {1}, SEC_HAS_CONTENTS},
                              {".rom", 0x20, {2}, SEC_LOAD | SEC_HAS_CONTENTS},
                              {".text", 0x30, {3}}},
                             0, &path);
  EXPECT_EQ(after_header(file, path),
            "S104003003C8\r\n"
            "S9030000FC\r\n");
}

TEST_F(SrecTest, HeaderHoldsTheFirst40CharactersOfTheName) {
  // Fifty letters in the directory name push the path past 40 characters whatever the length of
  // dir, so the cut is certain to happen.
  std::string long_dir = dir + "/" + std::string(50, 'd');
  ASSERT_EQ(mkdir(long_dir.c_str(), 0700), 0);
  std::string path = long_dir + "/outXXXXXX";
  // mkstemp replaces the six X characters inside the string itself, so path holds the real name
  // afterwards. The descriptor is closed at once because only the name is wanted.
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(write_to(path, "srec", {{".text", 0, {0}}}, 0));
  std::string file = read_file(path);
  // The file goes first, since rmdir refuses a directory that is not empty, and both go before the
  // checks so that a failing ASSERT on the header does not leave them behind.
  unlink(path.c_str());
  rmdir(long_dir.c_str());
  ASSERT_EQ(file.substr(0, 4), "S02B");   // 40 name bytes + address + checksum
  expect_header(file.substr(0, file.find("\r\n")), path);
}

// Records types rise with the highest byte of each chunk: S2 when it is at most 0xffffff
// and the file is still at S1, else S3 (a file already at S2 moves to S3 as well).
TEST_F(SrecTest, RecordTypeFollowsTheHighestChunk) {
  struct row {
    std::vector<out_section> secs;
    char data_type;
  };
  // What counts is a chunk's last byte: two bytes at 0xfffe end at 0xffff and fit S1, while at
  // 0xffff they reach 0x10000 and need S2. The same step at 0xffffff leads to S3. In the last row
  // the first chunk takes the file to S2 and the second to S3, although 0x20000 would fit S2.
  const row rows[] = {
      {{{".a", 0xfffe, {1, 2}}}, '1'},
      {{{".a", 0xffff, {1, 2}}}, '2'},
      {{{".a", 0xfffffe, {1, 2}}}, '2'},
      {{{".a", 0xffffff, {1, 2}}}, '3'},
      {{{".a", 0x12000, {1}}, {".b", 0x20000, {2}}}, '3'},
  };
  for (const row &r : rows) {
    std::string path;
    std::string body = after_header(written("srec", r.secs, 0, &path), path);
    EXPECT_EQ(body[1], r.data_type) << body;
    // Hex digits contain no 'S', so the last one in the body opens the start record. Its type runs
    // opposite to the data type: '1' pairs with '9', '2' with '8' and '3' with '7'.
    size_t last = body.rfind('S');
    EXPECT_EQ(body[last + 1], static_cast<char>('9' - (r.data_type - '1'))) << body;
  }
}

TEST_F(SrecTest, SymbolListingPrecedesTheRecords) {
  std::string path;
  const uint32_t G = BSF_GLOBAL, L = BSF_LOCAL;
  // Each symbol gives a name, a value, flags and a section index, where -1 stands for an absolute
  // symbol. Listed addresses add the section's address: local_one is 1 + 0x400 = $401, while
  // abs_sym keeps its value. The debugging symbol and the one with no flags must stay out, as must
  // .hidden and tmp, although those two are global.
  std::string file = written("symbolsrec", {{".text", 0x400, {0x01, 0x02}}}, 0x400, &path,
                             {{"main", 0, G | BSF_FUNCTION, 0},
                              {"local_one", 1, L, 0},
                              {".hidden", 0, G, 0},
                              {"tmp", 0, G, 0},
                              {"debug", 0, G | BSF_DEBUGGING, 0},
                              {"neither", 0, 0, 0},
                              {"abs_sym", 0x12345678, G, -1}});
  EXPECT_EQ(file.substr(0, s0_record(file)),
            "$$ " + path + "\r\n"
            "  main $400\r\n"
            "  local_one $401\r\n"
            "  abs_sym $12345678\r\n"
            "$$ \r\n");
  // The listing still precedes the data in the text after_header returns, so the offset of the S0
  // record in the whole file also marks the first data record there.
  EXPECT_EQ(after_header(file, path).substr(s0_record(file)),
            "S10504000102F3\r\n"
            "S9030400F8\r\n");
}

TEST_F(SrecTest, ListedAddressIsRelativeToTheOutputSection) {
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "symbolsrec");
  ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
  mox_section *out = mox_make_section(obfd, ".data");
  // The two addresses differ so that the result shows which one is used: the listing must give lma
  // 0x1000 + output_offset 0x10 + value 4 = $1014, with no trace of vma 0x8000.
  out->lma = 0x1000;
  out->vma = 0x8000;
  // The symbol points at this local section, so it has to stay alive for as long as the symbol is
  // in use.
  mox_section in{};                 // an input section placed into .data at offset 0x10
  in.name = ".data";
  in.output_section = out;
  in.output_offset = 0x10;
  mox_symbol *sym = mox_make_empty_symbol(obfd);
  sym->name = "x";
  sym->value = 4;
  sym->flags = BSF_GLOBAL;
  sym->section = &in;
  // The null entry ends the table and is not part of the count of 1 passed with it.
  mox_symbol *table[] = {sym, nullptr};
  ASSERT_TRUE(mox_set_symtab(obfd, table, 1));
  ASSERT_TRUE(mox_close(obfd));
  std::string file = read_file(path);
  EXPECT_EQ(file.substr(0, s0_record(file)), "$$ " + path + "\r\n  x $1014\r\n$$ \r\n");
}

TEST_F(SrecTest, SymbolsrecWithoutSymbolsHasNoListing) {
  std::string path;
  std::string file = written("symbolsrec", {{".text", 0, {0}}}, 0, &path);
  // With no symbols, even the opening "$$" line must be absent, so the file starts directly with
  // its header record.
  EXPECT_EQ(file.substr(0, 2), "S0");
}

// Chunks arriving in any order come out as inserting each into a sorted list would
// leave them: after the equal addresses when not below the last chunk, else before.
TEST_F(SrecTest, ChunkOrderMatchesSortedInsertion) {
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "srec");
  ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
  // The fixed seed makes each run insert the same sequence, so a failure can be repeated.
  std::mt19937 rng(7);
  srec_chunk_list list{};
  std::vector<std::pair<mox_vma, int>> model;   // the plain sorted-list insertion
  for (int i = 0; i < 3000; i++) {
    // Drawing 3000 addresses from only 64 values forces many duplicates, and the placing of equal
    // addresses is the delicate part of the order. The data byte is the low byte of the insertion
    // number and tells such chunks apart.
    mox_vma where = rng() % 64;
    uint8_t byte = static_cast<uint8_t>(i);
    ASSERT_TRUE(srec_add_chunk(obfd, &list, where, &byte, 1));
    // Starting from 5(a), 9(b), adding 9(c) appends it after b because it is not below the last
    // address. Adding 5(d) then stops at the first entry not below 5 and lands before a, giving d,
    // a, b, c.
    if (model.empty() || where >= model.back().first) {
      model.emplace_back(where, i);
    } else {
      // The scan needs no end check: this branch runs only when the last address is above where,
      // so the loop stops there at the latest.
      size_t k = 0;
      while (model[k].first < where) k++;
      model.insert(model.begin() + static_cast<long>(k), {where, i});
    }
  }
  size_t k = 0;
  for (srec_data_chunk *c = srec_sorted_chunks(&list); c != nullptr; c = c->next, k++) {
    // This stops the walk if the list is longer than the model; the comparison of k after the loop
    // catches a list that is shorter.
    ASSERT_LT(k, model.size());
    EXPECT_EQ(c->where, model[k].first);
    EXPECT_EQ(c->data[0], static_cast<uint8_t>(model[k].second)) << "position " << k;
  }
  EXPECT_EQ(k, model.size());
  // Sorting relinks the chunks, so the tail has to be brought up to date as well: it must be the
  // true last node and end the chain.
  EXPECT_EQ(list.tail->next, nullptr);
  EXPECT_EQ(list.tail->where, model.back().first);
  mox_close(obfd);
}

// Many chunks given highest first: each would have to walk the whole list if inserted
// one by one; the writer must stay fast and still sort them.
TEST_F(SrecTest, ManyDescendingChunksAreSortedQuickly) {
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "srec");
  ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
  const unsigned n = 200000;
  mox_section *sec = mox_make_section(obfd, ".data");
  mox_set_section_flags(obfd, sec, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  mox_set_section_size(obfd, sec, n);
  // The decrement sits in the condition, so i runs from n - 1 down to 0 and the loop ends without
  // an unsigned index wrapping inside the body.
  for (unsigned i = n; i-- > 0;) {
    uint8_t byte = static_cast<uint8_t>(i);
    ASSERT_TRUE(mox_set_section_contents(obfd, sec, &byte, i, 1));
  }
  ASSERT_TRUE(mox_close(obfd));
  mox *ibfd = open_in(path, "srec");
  ASSERT_NE(ibfd, nullptr);
  std::vector<in_section> secs = sections_of(ibfd);
  // Reading back a single section proves the order: a chunk out of place would break the run of
  // contiguous addresses and open another section.
  ASSERT_EQ(secs.size(), 1u);
  EXPECT_EQ(secs[0].bytes, iota(n));
  mox_close(ibfd);
}

// A write that falls short (here: past the file-size limit) fails the close.
TEST_F(SrecTest, FailedWriteFailsTheClose) {
  std::string path = temp_file("");
  // Written as hex digits, 20000 bytes take more than 40000 characters, far past the 4096-byte
  // limit set below.
  std::vector<out_section> big = {{".data", 0, iota(20000)}};
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write that
  // crosses the limit returns an error instead, which is the condition under test.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered; with the hard limit untouched, an unprivileged process may
  // raise it back afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  mox *obfd = mox_openw(path.c_str(), "srec");
  bool closed = true;
  // A plain if is used here because an ASSERT would return from the test with the small limit and
  // the ignored signal still in force for the tests that follow.
  if (obfd != nullptr && mox_set_format(obfd, mox_object)) {
    mox_section *sec = mox_make_section(obfd, ".data");
    mox_set_section_flags(obfd, sec, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    mox_set_section_size(obfd, sec, 20000);
    mox_set_section_contents(obfd, sec, big[0].bytes.data(), 0, 20000);
    closed = mox_close(obfd);
  }
  // The limit and the handler are restored before the assertions, since the first of them can
  // leave the function.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_NE(obfd, nullptr);
  EXPECT_FALSE(closed);
  EXPECT_EQ(mox_get_error(), mox_error_system_call);
  if (!closed) mox_close(obfd);   // the handle stays open after a failed write
}

// ---------------------------------------------------------------------------------------
// Reading

TEST_F(SrecTest, ContiguousRecordsFormOneSection) {
  // The first two data records hold 16 bytes each (0x13 = 2 + 16 + 1), and the second starts at
  // 0x110, just where the first ends, so they join. The jump from 0x120 to 0x200 opens the second
  // section.
  std::string path = temp_file(
      "S00600004844521B\r\n"
      "S1130100000102030405060708090A0B0C0D0E0F73\r\n"
      "S1130110101112131415161718191A1B1C1D1E1F63\r\n"
      "S1050200AABB93\r\n"
      "S9030100FB\r\n");
  mox *abfd = open_in(path, "srec");
  ASSERT_NE(abfd, nullptr) << mox_errmsg(mox_get_error());
  EXPECT_EQ(abfd->xvec, &srec_vec);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 2u);
  EXPECT_EQ(secs[0].name, ".sec1");
  EXPECT_EQ(secs[0].vma, 0x100u);
  EXPECT_EQ(secs[0].lma, 0x100u);
  EXPECT_EQ(secs[0].flags, SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC);
  EXPECT_EQ(secs[0].bytes, iota(32));
  EXPECT_EQ(secs[1].name, ".sec2");
  EXPECT_EQ(secs[1].vma, 0x200u);
  EXPECT_EQ(secs[1].bytes, (std::vector<uint8_t>{0xaa, 0xbb}));
  EXPECT_EQ(abfd->start_address, 0x100u);
  // The header record is 16 characters plus CR and LF, so the run starts at offset 18.
  EXPECT_EQ(abfd->sections->filepos, 18);   // the first 'S' of the run
  mox_close(abfd);
  EXPECT_EQ(messages, "");
}

TEST_F(SrecTest, HeaderOrListingLineEndsARun) {
  // In each text the second data record starts at 0x102, exactly where the first ends, so the two
  // would join if the line between them did not end the run. The three rows try an S0 record, a
  // "$$" line and an S5 record.
  const char *files[] = {
      "S1050100AABB94\r\nS0030000FC\r\nS1050102CCDD4E\r\n",
      "S1050100AABB94\r\n$$ note\r\nS1050102CCDD4E\r\n",
      "S1050100AABB94\r\nS5030002FA\r\nS1050102CCDD4E\r\n",
  };
  for (const char *text : files) {
    mox *abfd = open_in(temp_file(text), "srec");
    ASSERT_NE(abfd, nullptr) << text;
    std::vector<in_section> secs = sections_of(abfd);
    ASSERT_EQ(secs.size(), 2u) << text;
    EXPECT_EQ(secs[0].bytes, (std::vector<uint8_t>{0xaa, 0xbb}));
    EXPECT_EQ(secs[1].vma, 0x102u);
    EXPECT_EQ(secs[1].bytes, (std::vector<uint8_t>{0xcc, 0xdd}));
    mox_close(abfd);
  }
  EXPECT_EQ(messages, "");  // no assertion reports while decoding the sections
}

// S4 and S6 records carry nothing and do not break a run, in the scan or the decoding.
TEST_F(SrecTest, S4AndS6RecordsAreSkippedInsideARun) {
  mox *abfd = open_in(temp_file("S1050100AABB94\nS4030000FC\nS6030000FC\nS1050102CCDD4E\n"),
                      "srec");
  ASSERT_NE(abfd, nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 1u);
  EXPECT_EQ(secs[0].bytes, (std::vector<uint8_t>{0xaa, 0xbb, 0xcc, 0xdd}));
  mox_close(abfd);
  EXPECT_EQ(messages, "");
}

// Records of one byte each carry seven times their data in framing; decoding such
// sections must read on past its first block.
TEST_F(SrecTest, ManySectionsOfOneByteRecords) {
  std::string text;
  // Sections start 0xC0 = 192 bytes apart and hold 97, so a gap of 95 separates each from the
  // next. The highest address is 299 * 192 + 96 = 0xE0A0, which still fits the four digits of an
  // S1 record.
  const unsigned sections = 300, per = 97;
  for (unsigned s = 0; s < sections; s++) {
    for (unsigned i = 0; i < per; i++) {
      mox_vma a = s * 0xc0 + i;
      unsigned byte = (s * 31 + i) & 0xff;
      // The leading 4 is the count byte: two address bytes, one data byte and the checksum. For s
      // = 1, i = 0 the sum is 04+C0+1F = E3, and the record reads S10400C01F1C.
      unsigned sum = 4 + (a >> 8) + (a & 0xff) + byte;
      char rec[32];
      std::snprintf(rec, sizeof rec, "S104%04X%02X%02X\r\n", a, byte, ~sum & 0xff);
      text += rec;
    }
  }
  mox *abfd = open_in(temp_file(text), "srec");
  ASSERT_NE(abfd, nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), sections);
  for (unsigned s = 0; s < sections; s++) {
    ASSERT_EQ(secs[s].vma, s * 0xc0);
    ASSERT_EQ(secs[s].bytes.size(), per);
    for (unsigned i = 0; i < per; i++) ASSERT_EQ(secs[s].bytes[i], (s * 31 + i) & 0xff);
  }
  mox_close(abfd);
  EXPECT_EQ(messages, "");
}

TEST_F(SrecTest, RecordWithoutDataOpensAnEmptySection) {
  // A count of 3 is used up by the two address bytes and the checksum, leaving no data, yet the
  // record's address must still be kept.
  mox *abfd = open_in(temp_file("S1030100FB\r\n"), "srec");
  ASSERT_NE(abfd, nullptr);
  ASSERT_EQ(abfd->section_count, 1u);
  EXPECT_EQ(abfd->sections->vma, 0x100u);
  EXPECT_EQ(abfd->sections->raw_size, 0u);
  mox_close(abfd);
}

TEST_F(SrecTest, WideAddressesAndStartRecords) {
  struct row {
    const char *text;
    mox_vma vma;
    mox_vma start;
  };
  // The last row pairs S3 data with an S9 start record: each record's address width follows its
  // own type, so the reader must not expect the types to match as they do in written files.
  const row rows[] = {
      {"S20601234501028D\r\nS80401234592\r\n", 0x12345, 0x12345},
      {"S30701234567010225\r\nS705012345672A\r\n", 0x1234567, 0x1234567},
      {"S307000000000102F5\r\nS9031234B6\r\n", 0, 0x1234},
  };
  for (const row &r : rows) {
    mox *abfd = open_in(temp_file(r.text), "srec");
    ASSERT_NE(abfd, nullptr) << r.text;
    std::vector<in_section> secs = sections_of(abfd);
    ASSERT_EQ(secs.size(), 1u);
    EXPECT_EQ(secs[0].vma, r.vma);
    EXPECT_EQ(secs[0].bytes, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(abfd->start_address, r.start);
    mox_close(abfd);
  }
}

// Checksums are not checked, and nothing after the start record is read.
TEST_F(SrecTest, NothingAfterTheStartRecordIsRead) {
  // The sum 05+01+00+AA+BB ends in 6B, so a matching checksum would be 94, not the 00 given here.
  // The closing '#' characters would be reported as unexpected if the scan reached them.
  mox *abfd = open_in(temp_file("S1050100AABB00\r\nS9030000FC\r\n### not read ###"), "srec");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->section_count, 1u);
  mox_close(abfd);
}

TEST_F(SrecTest, UnexpectedCharacterNamesFileLineAndCharacter) {
  struct row {
    const char *text;
    const char *shown;
    int line;
  };
  const row rows[] = {
      {"S1050100AABB94\r\nS9030000FC\n", "", 0},
      {"S1050100AABB94\r\n\r\n#\r\n", "#", 3},
      {"S1050100AABB94\r\nS1\001", "\\001", 2},
      {"S1050100AABB94\r\nS1050102CCDD\377\r\n", "\\377", 2},
      {"S1050100AABB94\r\nSX\r\n", "X", 2},
      {"S1050100AABB94\r\nS105 100\r\n", " ", 2},
      {"S1050100AABB94\r\n\tS1\r\n", "\\011", 2},
      {"S1050100AABB94\r\n  sym $12!\r\n", "!", 2},
      {"S1050100AABB94  \r\n", " ", 1},
  };
  for (const row &r : rows) {
    messages.clear();
    std::string path = temp_file(r.text);
    mox *abfd = mox_openr(path.c_str(), "srec");
    ASSERT_NE(abfd, nullptr);
    // The probe is called directly, because format recognition would go on to try other formats
    // and could change the error and messages compared below.
    bool ok = srec_object_p(abfd) != nullptr;
    if (r.line == 0) {
      EXPECT_TRUE(ok);
    } else {
      EXPECT_FALSE(ok) << r.text;
      EXPECT_EQ(mox_get_error(), mox_error_bad_value) << r.text;
      EXPECT_EQ(messages, path + ":" + std::to_string(r.line) + ": Unexpected character `" +
                              r.shown + "' in S-record file\n");
    }
    mox_close(abfd);
  }
}

TEST_F(SrecTest, TruncatedAndBadLengthRecords) {
  struct row {
    const char *text;
    mox_error_type error;
  };
  // A record is truncated when the file ends before its count is met: S105 announces ten more
  // digits and the first row has six. A count too small for address and checksum is a bad value
  // instead: S1 and S9 need at least 3 and S3 at least 5, so 02 and 04 are refused.
  const row rows[] = {
      {"S1050100AA", mox_error_file_truncated},
      {"S1050100AABB94\r\nS1", mox_error_file_truncated},
      {"S1050100AABB94\r\nS10", mox_error_file_truncated},
      {"$$ x\r\n  sym $1", mox_error_file_truncated},
      {"$$ x\r\n  sym", mox_error_file_truncated},
      {"$$ no newline", mox_error_file_truncated},
      {"S10201FC\r\n", mox_error_bad_value},
      {"S1050100AABB94\r\nS30400000000\r\n", mox_error_bad_value},
      {"S1050100AABB94\r\nS9020000\r\n", mox_error_bad_value},
  };
  for (const row &r : rows) {
    messages.clear();
    std::string path = temp_file(r.text);
    mox *abfd = mox_openr(path.c_str(), r.text[0] == '$' ? "symbolsrec" : "srec");
    ASSERT_NE(abfd, nullptr);
    EXPECT_FALSE(mox_check_format(abfd, mox_object)) << r.text;
    EXPECT_EQ(mox_get_error(), r.error) << r.text;
    // These failures are reported through the error code alone, unlike an unexpected character,
    // which also produces a message.
    EXPECT_EQ(messages, "") << r.text;
    mox_close(abfd);
  }
}

TEST_F(SrecTest, SymbolListingIsRead) {
  // The listing covers the looser forms a reader must accept: two symbols on one line, a tab as
  // separator, a value without '$', blank lines, and a line ending in LF only.
  std::string path = temp_file(
      "$$ prog\r\n"
      "  main $400\r\n"
      "  a $10\tb 20 \r\n"
      "\r\n"
      "   \r\n"
      "  long_name_of_a_symbol_beyond_ten $FFFFFFFF\n"
      "$$ \r\n"
      "S00600004844521B\r\n"
      "S1050400AABB91\r\n"
      "S9030400F8\r\n");
  mox *abfd = open_in(path, "symbolsrec");
  ASSERT_NE(abfd, nullptr) << mox_errmsg(mox_get_error());
  EXPECT_EQ(abfd->xvec, &symbolsrec_vec);
  EXPECT_EQ(abfd->section_count, 1u);
  long size = mox_get_symtab_upper_bound(abfd);
  // The bound is in bytes and includes a slot for the closing null pointer: four symbols need five
  // pointers. The count returned by mox_canonicalize_symtab leaves that slot out.
  ASSERT_EQ(size, static_cast<long>(5 * sizeof(mox_symbol *)));
  std::vector<mox_symbol *> syms(5);
  ASSERT_EQ(mox_canonicalize_symtab(abfd, syms.data()), 4);
  const std::pair<const char *, mox_vma> want[] = {
      {"main", 0x400}, {"a", 0x10}, {"b", 0x20}, {"long_name_of_a_symbol_beyond_ten", ~0u}};
  for (int i = 0; i < 4; i++) {
    EXPECT_STREQ(syms[i]->name, want[i].first);
    EXPECT_EQ(syms[i]->value, want[i].second);
    EXPECT_EQ(syms[i]->flags, BSF_GLOBAL);
    EXPECT_EQ(syms[i]->section, &mox_abs_section);
    EXPECT_EQ(syms[i]->the_mox, abfd);
  }
  EXPECT_EQ(syms[4], nullptr);
  // A second request gives the same symbols.
  std::vector<mox_symbol *> again(5);
  ASSERT_EQ(mox_canonicalize_symtab(abfd, again.data()), 4);
  // The pointers themselves are compared, so the second call must hand out the existing symbols,
  // not equal copies.
  EXPECT_EQ(again[0], syms[0]);

  symbol_info info;
  mox_get_symbol_info(abfd, syms[0], &info);
  // 'A' is the class letter for a global absolute symbol; listed symbols belong to the absolute
  // section because the listing names no section for them.
  EXPECT_EQ(info.type, 'A');
  EXPECT_EQ(info.value, 0x400u);
  mox_close(abfd);
}

TEST_F(SrecTest, PrintSymbol) {
  mox *abfd = open_in(temp_file("$$ p\r\n  main $400\r\n$$ \r\nS9030000FC\r\n"), "symbolsrec");
  ASSERT_NE(abfd, nullptr);
  mox_symbol *syms[2];
  ASSERT_EQ(mox_canonicalize_symtab(abfd, syms), 1);
  char *buf = nullptr;
  size_t len = 0;
  // The stream allocates the buffer and sets buf and len when it is flushed or closed, so both are
  // read only after fclose, and the buffer is then freed here.
  FILE *f = open_memstream(&buf, &len);
  mox_print_symbol(abfd, f, syms[0], mox_print_symbol_name);
  std::fputc('|', f);
  mox_print_symbol(abfd, f, syms[0], mox_print_symbol_all);
  std::fclose(f);
  // The part before the bar is the name-only form; the part after it gives the value in eight
  // digits, the flags, the section and the name.
  EXPECT_EQ(std::string(buf, len), "main|00000400 g       *ABS* main");
  std::free(buf);
  mox_close(abfd);
}

// Each probe looks at the first bytes only: 'S' and three hex digits, or "$$".
TEST_F(SrecTest, ProbesTellTheVariantsApart) {
  struct row {
    const char *text;
    bool srec;
    bool symbolsrec;
  };
  // "S0G6" fails because G is no hex digit, and "S12" and "$" are one character short of what
  // their probes need. All rejections, the empty file included, must give wrong_format, so that
  // recognition can move on to another format.
  const row rows[] = {
      {"S00600004844521B\r\n", true, false},
      {"$$ x\r\n$$ \r\nS9030000FC\r\n", false, true},
      {"S0G6", false, false},
      {"S12", false, false},
      {"", false, false},
      {"$", false, false},
      {":00000001FF\r\n", false, false},
  };
  for (const row &r : rows) {
    std::string path = temp_file(r.text);
    for (bool listing : {false, true}) {
      mox *abfd = mox_openr(path.c_str(), listing ? "symbolsrec" : "srec");
      ASSERT_NE(abfd, nullptr);
      // Direct calls keep each probe's answer apart; on success it must return the handle's own
      // target vector.
      const mox_target *got = listing ? symbolsrec_object_p(abfd) : srec_object_p(abfd);
      bool want = listing ? r.symbolsrec : r.srec;
      EXPECT_EQ(got, want ? abfd->xvec : nullptr) << listing << " on " << r.text;
      if (!want) {
        EXPECT_EQ(mox_get_error(), mox_error_wrong_format) << r.text;
      }
      mox_close(abfd);
    }
  }
  // Through format recognition the other variant is found when the named one fails.
  mox *abfd = open_in(temp_file("$$ x\r\n$$ \r\nS9030000FC\r\n"), "srec");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->xvec, &symbolsrec_vec);
  mox_close(abfd);
}

TEST_F(SrecTest, ArchitectureSetting) {
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "srec");
  ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
  // An unknown architecture is accepted whatever the machine number and leaves the default
  // description in place.
  EXPECT_TRUE(mox_set_arch_mach(obfd, mox_arch_unknown, 12345));
  EXPECT_EQ(obfd->arch_info, &mox_default_arch_struct);
  EXPECT_TRUE(mox_set_arch_mach(obfd, mox_arch_mips, 3000));
  EXPECT_EQ(mox_get_arch(obfd), mox_arch_mips);
  EXPECT_EQ(mox_sizeof_headers(obfd, false), 0);
  mox_close(obfd);
}

// The properties of the download formats' vectors.
TEST_F(SrecTest, VectorProperties) {
  // Each row pairs a vector with the values that differ between formats; the fields common to all
  // five are checked against constants inside the loop.
  struct row {
    const mox_target *vec;
    const char *name;
    mox_flavour flavour;
    uint32_t object_flags;
    uint32_t section_flags;
  };
  const row rows[] = {
      {&srec_vec, "srec", mox_target_srec_flavour, 0x1bf, 0x2e7},
      {&symbolsrec_vec, "symbolsrec", mox_target_srec_flavour, 0x1bf, 0x2e7},
      {&tekhex_vec, "tekhex", mox_target_tekhex_flavour, 0x1bf, 0x2e7},
      {&binary_vec, "binary", mox_target_unknown_flavour, 0x002, 0x2f3},
      {&ihex_vec, "ihex", mox_target_ihex_flavour, 0, 0x203},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(r.vec->name, r.name);
    EXPECT_EQ(find_target(r.name), r.vec);
    EXPECT_EQ(r.vec->flavour, r.flavour);
    EXPECT_EQ(r.vec->byteorder, MOX_ENDIAN_UNKNOWN);
    EXPECT_EQ(r.vec->header_byteorder, MOX_ENDIAN_UNKNOWN);
    EXPECT_EQ(r.vec->object_flags, r.object_flags);
    EXPECT_EQ(r.vec->section_flags, r.section_flags);
    EXPECT_EQ(r.vec->symbol_leading_char, 0);
    EXPECT_EQ(r.vec->ar_pad_char, ' ');
    EXPECT_EQ(r.vec->ar_max_namelen, 16);
    // Although both byte orders are declared unknown, the accessors still have to be set, and the
    // big-endian ones are expected.
    EXPECT_EQ(r.vec->mox_getx32, &mox_getb32);
    EXPECT_EQ(r.vec->mox_h_putx16, &mox_putb16);
    EXPECT_EQ(r.vec->backend_data, nullptr);
  }
  // The variants differ in their probe and their writer only.
  EXPECT_EQ(srec_vec._mox_check_format[mox_object], &srec_object_p);
  EXPECT_EQ(symbolsrec_vec._mox_check_format[mox_object], &symbolsrec_object_p);
  EXPECT_EQ(srec_vec._mox_write_contents[mox_object], &srec_write_object_contents);
  EXPECT_EQ(symbolsrec_vec._mox_write_contents[mox_object], &symbolsrec_write_object_contents);
  // Both variants must share one reader, since their data records have the same form and only the
  // listing differs.
  EXPECT_EQ(srec_vec._mox_get_section_contents, symbolsrec_vec._mox_get_section_contents);
}

// ---------------------------------------------------------------------------------------
// Robustness: every prefix and every corrupted byte of a valid file.

const char sample[] =
    "$$ sample\r\n"
    "  start $100\r\n"
    "  other $1FFFF\r\n"
    "$$ \r\n"
    "S00600004844521B\r\n"
    "S1130100000102030405060708090A0B0C0D0E0F73\r\n"
    "S1130110101112131415161718191A1B1C1D1E1F63\r\n"
    "S20801FFF0AABBCCDDF9\r\n"
    "S309001234560102030450\r\n"
    "S5030004F8\r\n"
    "S9030100FB\r\n";

TEST_F(SrecTest, EveryPrefixAndCorruptionIsHandled) {
  const std::string text = sample;
  std::string path = temp_file("");
  // The replacement characters include line ends, blanks, the record and listing markers, hex
  // digits and bytes outside the format, so damage can change the structure as well as the values.
  // Both targets are tried on each damaged text.
  for_each_damage(path, text, {'\0', '\n', '\r', ' ', '$', 'S', '0', '9', 'F', 'Z', '\377'}, [&] {
    for (const char *target : {"srec", "symbolsrec"}) probe_and_read(path, target);
  });
  // The intact sample reads back fully.
  overwrite(path, text);
  // Three sections are expected: the two S1 records join into 32 bytes at 0x100, and the S2 and S3
  // records each start at an address of their own. Mixed address widths in one file are therefore
  // read side by side.
  mox *abfd = open_in(path, "symbolsrec");
  ASSERT_NE(abfd, nullptr);
  std::vector<in_section> secs = sections_of(abfd);
  ASSERT_EQ(secs.size(), 3u);
  EXPECT_EQ(secs[0].bytes, iota(32));
  EXPECT_EQ(secs[1].vma, 0x1fff0u);
  EXPECT_EQ(secs[2].vma, 0x123456u);
  mox_close(abfd);
}

// ---------------------------------------------------------------------------------------
// Conversions: every ordered pair of the text formats keeps sections, addresses and bytes.

// Copies every section of IN to a new file of TARGET, as the strip program would.
bool copy_to(mox *ibfd, const std::string &path, const char *target) {
  mox *obfd = mox_openw(path.c_str(), target);
  if (obfd == nullptr || !mox_set_format(obfd, mox_object)) return false;
  // Sections are first all created, with size and addresses set, and filled only in a second pass,
  // so each address is in place before the bytes that belong to it are handed over. The pairs link
  // each source section to its copy.
  std::vector<std::pair<mox_section *, mox_section *>> pairs;
  for (mox_section *s = ibfd->sections; s != nullptr; s = s->next) {
    mox_section *o = mox_make_section(obfd, s->name);
    if (o == nullptr) return false;
    // The flags have to be carried over, because the S-record writer leaves out sections that are
    // not both loaded and allocated.
    mox_set_section_flags(obfd, o, s->flags);
    mox_set_section_size(obfd, o, s->raw_size);
    o->vma = s->vma;
    o->lma = s->lma;
    pairs.emplace_back(s, o);
  }
  mox_set_start_address(obfd, ibfd->start_address);
  for (auto [s, o] : pairs) {
    std::vector<uint8_t> buf(s->raw_size);
    if (!mox_get_section_contents(ibfd, s, buf.data(), 0, s->raw_size) ||
        !mox_set_section_contents(obfd, o, buf.data(), 0, s->raw_size))
      return false;
  }
  // The result of the close is the result of the copy, as a failed write may show up only there.
  return mox_close(obfd);
}

TEST_F(SrecTest, ConversionsBetweenEveryPairKeepTheContents) {
  // The addresses need two, three and four bytes, and the sections are in ascending order, so
  // those read back can be compared by index. The first two are longer than one 21-byte S-record,
  // so their pieces must also join again: 50 bytes are written as 21 + 21 + 8.
  const std::vector<out_section> model = {
      {".low", 0x100, iota(30, 1)},
      {".mid", 0x12340, iota(50, 0x80)},
      {".high", 0x1234560, iota(5, 0xf0)},
  };
  const mox_vma start = 0x12340;
  const char *formats[] = {"srec", "symbolsrec", "ihex", "tekhex"};
  for (const char *from : formats) {
    std::string first = temp_file("");
    // One source file per format serves all four targets, the same format included, which makes
    // sixteen conversions.
    ASSERT_TRUE(write_to(first, from, model, start)) << from;
    for (const char *to : formats) {
      SCOPED_TRACE(std::string(from) + " -> " + to);
      mox *ibfd = open_in(first, from);
      ASSERT_NE(ibfd, nullptr) << mox_errmsg(mox_get_error());
      std::string second = temp_file("");
      ASSERT_TRUE(copy_to(ibfd, second, to)) << mox_errmsg(mox_get_error());
      mox_close(ibfd);
      mox *rbfd = open_in(second, to);
      ASSERT_NE(rbfd, nullptr) << mox_errmsg(mox_get_error());
      std::vector<in_section> got = sections_of(rbfd);
      ASSERT_EQ(got.size(), model.size());
      for (size_t i = 0; i < model.size(); i++) {
        // Both addresses are compared with the model's lma, since a single address comes back for
        // each section. Names are not compared, because S-record sections are named afresh when
        // read.
        EXPECT_EQ(got[i].vma, model[i].lma);
        EXPECT_EQ(got[i].lma, model[i].lma);
        EXPECT_EQ(got[i].bytes, model[i].bytes);
        EXPECT_TRUE(got[i].flags & SEC_LOAD);
      }
      // The start address is compared only when neither side is tekhex; for those pairs the test
      // requires just sections, addresses, bytes and the load flag.
      if (std::strcmp(from, "tekhex") != 0 && std::strcmp(to, "tekhex") != 0) {
        EXPECT_EQ(rbfd->start_address, start);
      }
      mox_close(rbfd);
    }
  }
  EXPECT_EQ(messages, "");
}

}  // namespace
