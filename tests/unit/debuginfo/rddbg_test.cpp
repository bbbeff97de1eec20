// Reading stab sections from object files written through the library: ECOFF objects
// of both byte orders carrying ".stab" and ".stabstr", joined continuations, string
// blocks, bad offsets, the stab ring printed after an error, and corrupted sections.
#include "debuginfo/rddbg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "debuginfo/stabs.h"
#include "objfile/libmox-target.h"
#include "objfile/libmox.h"
#include "print_fixture.h"

namespace {

// Writes ECOFF objects with hand-made debugging sections to a temporary file, reads them back with
// read_debugging_info and checks the printed model and the error output. For stabs, with_blocks
// computes the header values, make_stabs lays out the bytes, write_object stores them and
// read_file collects the result; round_trip joins the last three steps. One test fills and prints
// the ring of recent stabs directly. The last two swap the target vector of an opened file, so
// that the same entry point turns to its COFF and IEEE readers. The temporary file is removed
// along with the fixture that owns it.
struct temp_file {
  std::string path;
  temp_file() {
    char name[] = "/tmp/rddbg_testXXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~temp_file() { std::remove(path.c_str()); }
};

// One stab entry; a header entry (type 0) carries the size of its string block.
struct entry {
  std::string string;
  int type;
  int desc;
  uint32_t value;
  long strx = -1;  // an explicit offset instead of the string's
};

// The .stab and .stabstr contents of the entries. Each header starts a new string
// block; offsets are relative to the block.
struct stab_sections {
  std::vector<uint8_t> stab;
  std::vector<uint8_t> str;
};

// Writes the bytes in the object's own order: 0x100 becomes 00 00 01 00 when big and 00 01 00 00
// when little.
void put32(std::vector<uint8_t> &v, uint32_t x, bool big) {
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(big ? x >> (24 - 8 * i) : x >> (8 * i)));
}

void put16(std::vector<uint8_t> &v, uint32_t x, bool big) {
  v.push_back(uint8_t(big ? x >> 8 : x));
  v.push_back(uint8_t(big ? x : x >> 8));
}

// Each entry becomes 12 bytes: a 32-bit string offset, the type, a zero byte, a 16-bit desc and a
// 32-bit value. The value is copied as given, so headers must already have been through
// with_blocks, or be set by hand, for later blocks to be found.
stab_sections make_stabs(const std::vector<entry> &entries, bool big) {
  stab_sections out;
  std::size_t block = 0;
  for (const entry &e : entries) {
    uint32_t strx;
    if (e.type == 0) {
      // Each block begins with the empty string.
      block = out.str.size();
      out.str.push_back(0);
      strx = 0;
    } else if (e.strx >= 0) {
      // An explicit offset is written as it is and no string is stored, which is how tests make
      // offsets that point outside the string section.
      strx = uint32_t(e.strx);
    } else if (e.string.empty()) {
      // Shares the empty string at the start of the block instead of storing another one.
      strx = 0;
    } else {
      // Counted from the start of the current block. In the first block "/src/" lands at 1, after
      // the empty string, and with its terminator takes six bytes, so "prog.c" lands at 7.
      strx = uint32_t(out.str.size() - block);
      out.str.insert(out.str.end(), e.string.begin(), e.string.end());
      out.str.push_back(0);
    }
    put32(out.stab, strx, big);
    out.stab.push_back(uint8_t(e.type));
    out.stab.push_back(0);
    put16(out.stab, uint32_t(e.desc), big);
    put32(out.stab, e.value, big);
  }
  return out;
}

// Fills in the value of each header: the size of the string block it opens.
std::vector<entry> with_blocks(std::vector<entry> entries) {
  for (std::size_t i = 0; i < entries.size(); i++) {
    if (entries[i].type != 0) continue;
    // Starts at 1 for the block's empty string, then adds what make_stabs will store: each string
    // plus its terminator, leaving out empty strings and explicit offsets. A block holding just
    // "a.c" has size 5. The two functions must keep to the same rule, or later blocks start at the
    // wrong place.
    uint32_t size = 1;
    for (std::size_t j = i + 1; j < entries.size() && entries[j].type != 0; j++)
      if (entries[j].strx < 0 && !entries[j].string.empty()) size += entries[j].string.size() + 1;
    // Overwrites whatever value the header had, so a test that wants another one must set it after
    // this call.
    entries[i].value = size;
  }
  return entries;
}

// With s null the object has no stab sections at all; with empty vectors the sections exist and
// have size 0. NoStabSections and EmptyStabSectionsStillCount depend on this difference.
bool write_object(const std::string &path, const char *target, const stab_sections *s,
                  bool with_text = true) {
  mox *abfd = mox_openw(path.c_str(), target);
  if (abfd == nullptr) return false;
  if (!mox_set_format(abfd, mox_object) || !mox_set_arch_mach(abfd, mox_arch_mips, 0)) {
    mox_close(abfd);
    return false;
  }
  // Once a step fails, ok stays false and the remaining section setup and writes are skipped.
  bool ok = true;
  std::vector<uint8_t> text(16, 0);
  mox_section *t = nullptr;
  if (with_text) {
    t = mox_make_section(abfd, ".text");
    ok = ok && t != nullptr && mox_set_section_flags(abfd, t, SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS) &&
         mox_set_section_size(abfd, t, text.size());
  }
  mox_section *st = nullptr, *ss = nullptr;
  if (s != nullptr) {
    st = mox_make_section(abfd, ".stab");
    ss = mox_make_section(abfd, ".stabstr");
    ok = ok && st != nullptr && ss != nullptr &&
         mox_set_section_flags(abfd, st, SEC_HAS_CONTENTS | SEC_DEBUGGING) &&
         mox_set_section_flags(abfd, ss, SEC_HAS_CONTENTS | SEC_DEBUGGING) &&
         mox_set_section_size(abfd, st, s->stab.size()) &&
         mox_set_section_size(abfd, ss, s->str.size());
  }
  // The ECOFF writer rounds section sizes up to 16 bytes without writing the rounding
  // of the file's last section, so a 16-byte unallocated section closes the file.
  mox_section *tail = mox_make_section(abfd, ".comment");
  ok = ok && tail != nullptr && mox_set_section_flags(abfd, tail, SEC_HAS_CONTENTS) &&
       mox_set_section_size(abfd, tail, text.size());
  if (ok) ok = mox_set_section_contents(abfd, tail, text.data(), 0, text.size());
  if (ok && t != nullptr) ok = mox_set_section_contents(abfd, t, text.data(), 0, text.size());
  // An empty section has no bytes to write, and data() of an empty vector may be null.
  if (ok && s != nullptr && !s->stab.empty())
    ok = mox_set_section_contents(abfd, st, s->stab.data(), 0, s->stab.size());
  if (ok && s != nullptr && !s->str.empty())
    ok = mox_set_section_contents(abfd, ss, s->str.data(), 0, s->str.size());
  // The close comes first in the expression, so it runs even after a failed step.
  return mox_close(abfd) && ok;
}

// An object whose ".debug" section holds the bytes (none without bytes).
bool write_debug_object(const std::string &path, const std::vector<uint8_t> *bytes) {
  mox *abfd = mox_openw(path.c_str(), "ecoff-bigmips");
  if (abfd == nullptr) return false;
  bool ok = mox_set_format(abfd, mox_object) && mox_set_arch_mach(abfd, mox_arch_mips, 0);
  std::vector<uint8_t> tail_bytes(16, 0);
  // Stays null when no bytes are given, which leaves an object with the closing section but no
  // .debug.
  mox_section *d = nullptr;
  if (ok && bytes != nullptr) {
    d = mox_make_section(abfd, ".debug");
    ok = d != nullptr && mox_set_section_flags(abfd, d, SEC_HAS_CONTENTS | SEC_DEBUGGING) &&
         mox_set_section_size(abfd, d, bytes->size());
  }
  mox_section *tail = ok ? mox_make_section(abfd, ".comment") : nullptr;
  ok = ok && tail != nullptr && mox_set_section_flags(abfd, tail, SEC_HAS_CONTENTS) &&
       mox_set_section_size(abfd, tail, tail_bytes.size()) &&
       mox_set_section_contents(abfd, tail, tail_bytes.data(), 0, tail_bytes.size());
  if (ok && d != nullptr) ok = mox_set_section_contents(abfd, d, bytes->data(), 0, bytes->size());
  return mox_close(abfd) && ok;
}

// An existing model may print nothing, so model is kept apart from printed: empty text alone does
// not tell whether a handle came back.
struct read_result {
  bool model;
  std::string printed;
  std::string errors;
};

read_result read_file(const std::string &path) {
  read_result r{false, "", ""};
  mox *abfd = mox_openr(path.c_str(), nullptr);
  if (abfd == nullptr || !mox_check_format(abfd, mox_object)) {
    r.errors = "cannot open";
    if (abfd) mox_close(abfd);
    return r;
  }
  long size = mox_get_symtab_upper_bound(abfd);
  // The upper bound is in bytes. At least one slot is allocated, so the pointer handed to the
  // reader is usable even when the file has no symbols or the bound is negative.
  std::vector<mox_symbol *> syms(size > 0 ? size_t(size) / sizeof(mox_symbol *) + 1 : 1);
  long count = size > 0 ? mox_canonicalize_symtab(abfd, syms.data()) : 0;
  if (count < 0) count = 0;
  ::testing::internal::CaptureStderr();
  // Standard error is captured around both reading and printing, so errors holds the messages of
  // the two steps. Opening the file lies outside the capture and reports through the text "cannot
  // open".
  debug_handle *h = read_debugging_info(abfd, syms.data(), count);
  if (h != nullptr) {
    r.model = true;
    r.printed = print_model(h);
    debug_free(h);
  }
  r.errors = ::testing::internal::GetCapturedStderr();
  mox_close(abfd);
  return r;
}

class ReadStabs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mox_init(); }

  read_result round_trip(const std::vector<entry> &entries, const char *target = "ecoff-bigmips") {
    // Any target but the little-endian one is taken as big. The stab bytes must match the order of
    // the object, because the library stores section contents as given.
    bool big = std::strcmp(target, "ecoff-littlemips") != 0;
    stab_sections s = make_stabs(entries, big);
    EXPECT_TRUE(write_object(file.path, target, &s));
    return read_file(file.path);
  }

  // One path serves the whole test, and each round_trip writes the file again. Tests put this path
  // in front of the messages they expect.
  temp_file file;
};

// A whole small unit. The two N_SO strings join into the heading /src/prog.c. Inside main, line
// and block values count from its start at 0x100: the bracket at 0x4 prints as 0x104 and the one
// at 0xc as 0x10c. The N_FUN with an empty string ends the function, its 0x10 giving 0x110. The
// desc of an N_SLINE entry is the line number.
const std::vector<entry> program = with_blocks({
    {"", 0, 0, 0},
    {"/src/", N_SO, 0, 0x100},
    {"prog.c", N_SO, 0, 0x100},
    {"int:t1=r1;-2147483648;2147483647;", 128, 0, 0},
    {"char:t2=r2;0;127;", 128, 0, 0},
    {"point:T3=s8x:1,0,32;y:1,32,32;;", 128, 0, 0},
    {"main:F1", N_FUN, 0, 0x100},
    {"argc:p1", 160, 0, 8},
    {"", N_SLINE, 4, 0},
    {"p:3", 128, 0, 0xfffffff8},
    {"", N_LBRAC, 0, 0x4},
    {"", N_SLINE, 5, 0x4},
    {"", N_RBRAC, 0, 0xc},
    {"", N_FUN, 0, 0x10},
    {"total:G1", 32, 0, 0},
    {"", N_SO, 0, 0x110},
});

// The members show a bitsize because the stab spells it out: x:1,0,32 is type 1 at bit 0 with 32
// bits. The struct's own 8 is in bytes.
const char program_text[] =
    "/src/prog.c:\n"
    "typedef int32 int;\n"
    "typedef int8 char;\n"
    "struct point { /* size 8 id 1 */\n"
    "  int x; /* bitsize 32, bitpos 0 */\n"
    "  int y; /* bitsize 32, bitpos 32 */\n"
    "};\n"
    "int main (int argc /* 0x8 */)\n"
    "{ /* 0x100 */\n"
    "  /* file /src/prog.c line 4 addr 0x100 */\n"
    "  { /* 0x104 */\n"
    "    struct point /* id 1 */ p /* 0xfffffff8 */;\n"
    "    /* file /src/prog.c line 5 addr 0x104 */\n"
    "  } /* 0x10c */\n"
    "} /* 0x110 */\n"
    "int total /* 0x0 */;\n";

// Both targets must print the same text, although each multi-byte field of their stab entries is
// stored the other way round.
TEST_F(ReadStabs, BothByteOrders) {
  for (const char *target : {"ecoff-bigmips", "ecoff-littlemips"}) {
    read_result r = round_trip(program, target);
    EXPECT_TRUE(r.model) << target << r.errors;
    EXPECT_EQ(r.errors, "") << target;
    EXPECT_EQ(r.printed, program_text) << target;
  }
}

TEST_F(ReadStabs, NoStabSections) {
  ASSERT_TRUE(write_object(file.path, "ecoff-bigmips", nullptr));
  read_result r = read_file(file.path);
  EXPECT_FALSE(r.model);
  EXPECT_EQ(r.errors, file.path + ": no recognized debugging information\n");
}

TEST_F(ReadStabs, EmptyStabSectionsStillCount) {
  // No entries and a one-byte string section: the presence of the sections is enough for a model,
  // which then has no units to print.
  stab_sections s;
  s.str.push_back(0);
  ASSERT_TRUE(write_object(file.path, "ecoff-bigmips", &s));
  read_result r = read_file(file.path);
  EXPECT_TRUE(r.model) << r.errors;
  EXPECT_EQ(r.printed, "");
}

TEST_F(ReadStabs, ContinuedStringsAreJoined) {
  // The backslash is dropped and the next string glued on, so the reader sees
  // pair:T2=s8first:1,0,32;second:1,32,32;; as one stab. Without joining, the struct would end in
  // the middle of its member list.
  read_result r = round_trip(with_blocks({
      {"", 0, 0, 0},
      {"a.c", N_SO, 0, 0},
      {"int:t1=r1;-2147483648;2147483647;", 128, 0, 0},
      {"pair:T2=s8first:1,0,32;\\", 128, 0, 0},
      {"second:1,32,32;;", 128, 0, 0},
      // A continuation on the last entry keeps its backslash.
      {"tail.h\\", N_SOL, 0, 0},
  }));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.printed,
            "a.c:\n"
            "typedef int32 int;\n"
            "struct pair { /* size 8 id 1 */\n"
            "  int first; /* bitsize 32, bitpos 0 */\n"
            "  int second; /* bitsize 32, bitpos 32 */\n"
            "};\n"
            " tail.h\\:\n");
}

TEST_F(ReadStabs, HeaderEntriesOpenStringBlocks) {
  // Two headers in a row: the second block starts at the sum of both sizes, here
  // right after the first (empty) block.
  std::vector<entry> entries = with_blocks({
      {"", 0, 0, 0},
      {"a.c", N_SO, 0, 0},
      {"", 0, 0, 0},
      {"", 0, 0, 0},
      {"b.c", N_SO, 0, 0x40},
      {"x:G-1", 32, 0, 0},
  });
  // The same number with_blocks arrives at, set here in plain sight. The first block has 5 bytes
  // and this one 1, so the third starts at byte 6 and "b.c", at offset 1 within it, is byte 7 of
  // the section.
  entries[2].value = 1;  // the block holding only the empty string
  read_result r = round_trip(entries);
  EXPECT_EQ(r.errors, "");
  // Type -1 in the x stab needs no definition of its own: it is the predefined int, which is named
  // on first use.
  EXPECT_EQ(r.printed, "a.c:\nb.c:\ntypedef int32 int;\nint x /* 0x0 */;\n");
}

TEST_F(ReadStabs, BadStringOffsetsAreReportedAndSkipped) {
  read_result r = round_trip(with_blocks({
      {"", 0, 0, 0},
      {"a.c", N_SO, 0, 0},
      {"", 128, 0, 0, 0x7ffffff0},
      {"x:G-1", 32, 0, 0},
  }));
  EXPECT_TRUE(r.model);
  // Entries are numbered from 0 with the header included, so the bad one is entry 2. The variable
  // after it is still read.
  EXPECT_EQ(r.errors, file.path + ": .stab: stab entry 2 has a bad string offset 0x7ffffff0\n");
  EXPECT_EQ(r.printed, "a.c:\ntypedef int32 int;\nint x /* 0x0 */;\n");

  // A continuation whose next entry has a bad offset is not joined: it keeps its
  // backslash and fails as a stab.
  r = round_trip(with_blocks({
      {"", 0, 0, 0},
      {"a.c", N_SO, 0, 0},
      {"cont\\", 128, 0, 0},
      {"", 128, 0, 0, 0x1000},
  }));
  EXPECT_FALSE(r.model);
  // Just the first 16 characters are compared, the bad stab's own line with its newline; the
  // listing of recent stabs follows it.
  EXPECT_EQ(r.errors.compare(0, 16, "Bad stab: cont\\\n"), 0) << r.errors;
}

TEST_F(ReadStabs, ParseErrorPrintsTheLastStabs) {
  std::vector<entry> entries{{"", 0, 0, 0}, {"a.c", N_SO, 0, 0x10}};
  // With the header, the file entry and the bad stab there are 23 entries, more than the ring
  // holds. The v strings differ in number, desc and value, so the listing shows exactly which
  // entries survived.
  for (int i = 0; i < 20; i++)
    entries.push_back({std::string("v").append(std::to_string(i)).append(":G-1"), 32, i, uint32_t(i)});
  entries.push_back({"", 37, 7, 0xabc});  // no name for type 37, no colon: a bad stab
  read_result r = round_trip(with_blocks(entries));
  EXPECT_FALSE(r.model);
  std::string expected = "Bad stab: \nLast stabs entries before error:\nn_type n_desc n_value  string\n";
  // The ring keeps the last 16 entries: the bad stab and the 15 before it, v5 to v19, oldest
  // first.
  for (int i = 5; i < 20; i++) {
    char line[64];
    // Name and desc are padded to fixed widths, desc in decimal and the value as eight hex digits.
    std::snprintf(line, sizeof line, "GSYM   %-6d %08x v%d:G-1\n", i, i, i);
    expected += line;
  }
  // A type without a name prints its number instead, and the empty string leaves the space after
  // the value at the end of the line.
  expected += "37     7      00000abc \n";
  EXPECT_EQ(r.errors, expected);
}

TEST_F(ReadStabs, TheRingShowsHeadersAndUnnamedTypes) {
  // The ring is shared by the whole process and may still hold stabs from an earlier read, so it
  // is emptied before the test fills it and again afterwards.
  free_saved_stabs();
  save_stab(0, 0, 0x20, "");
  save_stab(100, 0, 0x1000, "a.c");
  // The largest 16-bit desc and 32-bit value, to show that both print unsigned and in full.
  save_stab(255, 65535, 0xffffffff, "odd");
  ::testing::internal::CaptureStderr();
  stab_context();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Last stabs entries before error:\n"
            "n_type n_desc n_value  string\n"
            "HdrSym 0      00000020\n"
            "SO     0      00001000 a.c\n"
            "255    65535  ffffffff odd\n");
  free_saved_stabs();
  ::testing::internal::CaptureStderr();
  // Freeing empties the ring but leaves it usable: the two heading lines still print, with no
  // entries below.
  stab_context();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Last stabs entries before error:\nn_type n_desc n_value  string\n");
}

TEST_F(ReadStabs, CorruptedSectionsNeverCrash) {
  stab_sections good = make_stabs(program, true);
  // The fixed seed makes each run damage the same bytes, so a failing round can be repeated.
  std::mt19937 rng(12345);
  int models = 0;
  // Each round damages a new copy of the good sections, so damage does not add up, and the three
  // kinds take turns, 100 rounds each.
  for (int round = 0; round < 300; round++) {
    stab_sections s = good;
    switch (round % 3) {
      case 0:  // truncate either section anywhere
        // The plus one in the new length lets it reach the full size, so a round may also leave
        // the section whole; a length of 0 is possible too.
        if (rng() % 2)
          s.stab.resize(rng() % (s.stab.size() + 1));
        else
          s.str.resize(rng() % (s.str.size() + 1));
        break;
      case 1:  // flip bytes of the entries
        for (int k = 0; k < 4; k++) s.stab[rng() % s.stab.size()] = uint8_t(rng());
        break;
      default:  // overwrite string bytes, dropping terminators too
        // The replacements are characters that occur in stab strings, which reach deeper into the
        // parser than random bytes would. The literal has 16 characters, so the index cannot pick
        // its terminating null.
        for (int k = 0; k < 6; k++) s.str[rng() % s.str.size()] = uint8_t("*:;=(),0123s#@x\\"[rng() % 16]);
        break;
    }
    ASSERT_TRUE(write_object(file.path, "ecoff-bigmips", &s));
    // What a damaged file prints is not checked; the round passes if reading and printing come
    // back. The capture in read_file keeps the many messages out of the test output.
    read_result r = read_file(file.path);
    if (r.model) models++;
  }
  // At least one damaged file must still give a model; otherwise the rounds might all stop at the
  // first check and exercise little of the reader.
  EXPECT_GT(models, 0);
}

TEST_F(ReadStabs, CoffFamilyFilesUseTheCoffReader) {
  ASSERT_TRUE(write_object(file.path, "ecoff-bigmips", nullptr));
  mox *abfd = mox_openr(file.path.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(mox_check_format(abfd, mox_object));
  // A vector of the COFF family: the library's COFF accessors answer for it.
  mox_target coff = *abfd->xvec;
  // Only the copy is changed. The file's data is still ECOFF, so the COFF accessor called for the
  // symbol refuses it, and "Invalid operation" shows that the COFF reader was chosen.
  coff.flavour = mox_target_coff_flavour;
  const mox_target *saved = abfd->xvec;
  abfd->xvec = &coff;
  mox_section sec{};
  mox_symbol sym{};
  sym.name = "x";
  sym.section = &sec;
  mox_symbol *syms[] = {&sym, nullptr};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(read_debugging_info(abfd, syms, 1), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "debug: mox_coff_get_syment failed: Invalid operation\n");
  // Without symbols there is nothing to read.
  ::testing::internal::CaptureStderr();
  // With a count of 0 the COFF reader is not used, and the call ends in the same message as a file
  // without debugging sections.
  EXPECT_EQ(read_debugging_info(abfd, syms, 0), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            file.path + ": no recognized debugging information\n");
  // The copied vector is a local, so the file must get its own back before it is closed and the
  // copy goes out of scope.
  abfd->xvec = saved;
  mox_close(abfd);
}

TEST_F(ReadStabs, IeeeFamilyFilesReadTheirDebugSection) {
  // A module "m" with the global int x at 0x40; 32 bytes, as the ECOFF layout pads
  // sections to 16.
  const std::vector<uint8_t> records = {0xf8, 0x01, 0x00, 0x01, 'm', 0xf9,
                                        0xf8, 0x03, 0x00, 0x08, 'v', 'a', 'r', 'i', 'a', 'b',
                                        'l', 'e', 0xf0, 0x20, 0x01, 'x',
                                        0xf1, 0xce, 0x20, 0x10, 0x08, 0xe2, 0xce, 0x00, 0x40,
                                        0xf9};
  // One byte that cannot start a module; the expected message quotes it together with its offset
  // 0.
  const std::vector<uint8_t> damaged = {0x89};
  struct row {
    const char *what;
    const std::vector<uint8_t> *bytes;
    // Whether the file is made to look like the IEEE family. The last row has the same good
    // records as the first but leaves the family alone, so the .debug section must be ignored.
    bool ieee;
    const char *printed;  // null: no model
    std::string errors;
  } rows[] = {
      {"records", &records, true, "m:\ntypedef int32 int;\nint x /* 0x40 */;\n", ""},
      // Only the reader's own message.
      {"damaged records", &damaged, true, nullptr,
       file.path + ": 0x0: unexpected record type (0x89)\n"},
      {"no .debug section", nullptr, true, nullptr,
       file.path + ": no recognized debugging information\n"},
      {"a file of another family", &records, false, nullptr,
       file.path + ": no recognized debugging information\n"},
  };
  for (const row &r : rows) {
    // Adds the row's name to any failure below, since all rows share the same checks.
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(write_debug_object(file.path, r.bytes));
    mox *abfd = mox_openr(file.path.c_str(), nullptr);
    ASSERT_NE(abfd, nullptr);
    ASSERT_TRUE(mox_check_format(abfd, mox_object));
    mox_target ieee = *abfd->xvec;
    ieee.flavour = mox_target_ieee_flavour;
    const mox_target *saved = abfd->xvec;
    if (r.ieee) abfd->xvec = &ieee;
    ::testing::internal::CaptureStderr();
    // No symbols are passed: the IEEE reader works from the section alone, unlike the COFF reader
    // in the test above.
    debug_handle *h = read_debugging_info(abfd, nullptr, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.errors);
    if (r.printed == nullptr) {
      EXPECT_EQ(h, nullptr);
    } else {
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(print_model(h), r.printed);
    }
    if (h != nullptr) debug_free(h);
    // Restored before the close and before the copy, which belongs to this round of the loop, goes
    // away.
    abfd->xvec = saved;
    mox_close(abfd);
  }
}

}  // namespace
