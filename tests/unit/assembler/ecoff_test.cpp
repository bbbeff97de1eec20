// The ECOFF layer's self-contained pieces: the packed line-number encoder (checked against
// the reader's decoding rule), the COFF .type decoder, and the section order and addresses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "assembler/config/ecoff.h"
#include "assembler/config/obj-ecoff.h"
#include "objfile/ecoff-api.h"
#include "objfile/libmox.h"

namespace {

std::vector<uint8_t> encode(int32_t delta, int32_t count) {
  std::vector<uint8_t> out(3 * 8 + 3 * 4096);
  size_t n = ecoff_encode_line_step({delta, count}, out.data());
  out.resize(n);
  return out;
}

// The reader's rule: high nibble a signed delta (8 escapes to a 16-bit big-endian delta in
// the next two bytes), low nibble the instruction count minus 1.
void decode(const std::vector<uint8_t> &bytes, int64_t *delta, int64_t *count) {
  *delta = 0;
  *count = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    uint8_t b = bytes[i];
    int d = b >> 4;
    if (d == 8) {
      ASSERT_LT(i + 2, bytes.size());
      d = int16_t(uint16_t(bytes[i + 1] << 8 | bytes[i + 2]));
      i += 2;
    } else if (d > 7) {
      d -= 16;
    }
    *delta += d;
    *count += (b & 0xf) + 1;
  }
}

struct line_case {
  int32_t delta, count;
  std::vector<uint8_t> bytes;
};

TEST(EcoffLineEncoding, ExactBytes) {
  const line_case cases[] = {
      {0, 1, {0x00}},
      {2, 1, {0x20}},
      {7, 1, {0x70}},
      {-7, 1, {0x90}},
      {-2, 4, {0xe3}},
      {-8, 1, {0x80, 0xff, 0xf8}},
      {100, 1, {0x80, 0x00, 0x64}},
      {0, 20, {0x0f, 0x03}},
      {3, 20, {0x3f, 0x03}},
      {-300, 16, {0x8f, 0xfe, 0xd4}},
      {0, 32, {0x0f, 0x0f}},
      // A delta beyond 16 bits needs two escapes; each covers at least one instruction.
      {40000, 2, {0x81, 0x7f, 0xff, 0x80, 0x1c, 0x41}},
  };
  for (const line_case &c : cases)
    EXPECT_EQ(encode(c.delta, c.count), c.bytes) << c.delta << " x" << c.count;
}

TEST(EcoffLineEncoding, ReaderRecoversDeltaAndCount) {
  for (int32_t delta : {0, 1, -1, 7, -7, 8, -8, 15, 16, -16, 1000, -1000, 32767, -32768})
    for (int32_t count : {1, 2, 15, 16, 17, 31, 32, 33, 100}) {
      int64_t d, n;
      decode(encode(delta, count), &d, &n);
      EXPECT_EQ(d, delta) << delta << " x" << count;
      EXPECT_EQ(n, count) << delta << " x" << count;
    }
}

// Line entries as the builder records them, read back from the packed store.
struct line_store_fixture {
  ecoff_line_store store{};
  int files[2], procs[2];
  long frags[3];
  ~line_store_fixture() { ecoff_line_store_free(&store); }
  void *file(int i) { return &files[i]; }
  void *proc(int i) { return i < 0 ? nullptr : &procs[i]; }
  frag *fr(int i) { return reinterpret_cast<frag *>(&frags[i]); }
  void add(ecoff_line_entry e) { ecoff_line_store_add(&store, &e); }
  std::vector<ecoff_line_entry> read() {
    std::vector<ecoff_line_entry> out;
    ecoff_line_reader r = ecoff_line_reader_start(&store);
    ecoff_line_entry e;
    while (ecoff_line_reader_next(&r, &e)) out.push_back(e);
    // The end stays the end.
    EXPECT_FALSE(ecoff_line_reader_next(&r, &e));
    return out;
  }
};

void expect_entries(const std::vector<ecoff_line_entry> &got,
                    const std::vector<ecoff_line_entry> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].file, want[i].file) << i;
    EXPECT_EQ(got[i].proc, want[i].proc) << i;
    EXPECT_EQ(got[i].frag_ptr, want[i].frag_ptr) << i;
    EXPECT_EQ(got[i].paddr, want[i].paddr) << i;
    EXPECT_EQ(got[i].lineno, want[i].lineno) << i;
  }
}

TEST(EcoffLineStore, EmptyStoreReadsNothing) {
  line_store_fixture f;
  EXPECT_TRUE(f.read().empty());
}

TEST(EcoffLineStore, ChangesOfEveryKindComeBack) {
  line_store_fixture f;
  void *p0 = f.proc(0), *p1 = f.proc(1);
  const std::vector<ecoff_line_entry> want = {
      {f.file(0), p0, f.fr(0), 0, 1},
      {f.file(0), p0, f.fr(0), 4, 2},            // the usual step
      {f.file(0), p0, f.fr(0), 35, 1},           // offset +31, line -1: still short
      {f.file(0), p0, f.fr(0), 35, 6},           // line +5
      {f.file(0), p0, f.fr(0), 67, 12},          // offset +32, line +6: long
      {f.file(0), p0, f.fr(0), 60, 10},          // backwards in both
      {f.file(0), p0, f.fr(1), 8, 10},           // a new frag restarts the offset
      {f.file(1), p0, f.fr(1), 12, 3},           // another file
      {f.file(1), p1, f.fr(1), 16, 70000},       // another procedure, a long jump
      {f.file(1), p1, f.fr(2), 0xffffffffu, INT32_MIN},
      {f.file(1), p1, f.fr(2), 0, INT32_MAX},    // wraps in both fields
      {f.file(0), p1, f.fr(0), 0, 0},
  };
  for (const ecoff_line_entry &e : want) f.add(e);
  expect_entries(f.read(), want);
}

TEST(EcoffLineStore, ManyEntriesCrossChunks) {
  line_store_fixture f;
  std::vector<ecoff_line_entry> want;
  for (uint32_t i = 0; i < 100000; i++) {
    // Long entries, and a frag change every 1000, so that markers fall on chunk ends too.
    want.push_back({f.file(0), f.proc(0), f.fr(int(i / 1000 % 3)), i * 4000, int32_t(i * 97)});
    f.add(want.back());
  }
  expect_entries(f.read(), want);
}

TEST(EcoffLineStore, LinesOutsideProceduresGoToTheNext) {
  line_store_fixture f;
  f.add({f.file(0), nullptr, f.fr(0), 0, 1});      // before any procedure
  f.add({f.file(1), nullptr, f.fr(0), 4, 2});
  ecoff_line_store_set_proc(&f.store, f.proc(0));
  f.add({f.file(1), f.proc(0), f.fr(0), 8, 3});
  ecoff_line_store_set_proc(&f.store, f.proc(1));  // nothing waits: no change
  f.add({f.file(1), nullptr, f.fr(0), 12, 4});     // after the procedure's end
  ecoff_line_store_set_proc(&f.store, f.proc(1));
  f.add({f.file(1), f.proc(1), f.fr(0), 16, 5});
  f.add({f.file(1), nullptr, f.fr(0), 20, 6});     // no procedure follows: dropped
  f.add({f.file(0), nullptr, f.fr(1), 24, 7});
  expect_entries(f.read(), {{f.file(0), f.proc(0), f.fr(0), 0, 1},
                            {f.file(1), f.proc(0), f.fr(0), 4, 2},
                            {f.file(1), f.proc(0), f.fr(0), 8, 3},
                            {f.file(1), f.proc(1), f.fr(0), 12, 4},
                            {f.file(1), f.proc(1), f.fr(0), 16, 5}});
}

TEST(EcoffLineStore, NoProcedureAtAllReadsNothing) {
  line_store_fixture f;
  for (int i = 0; i < 10; i++) f.add({f.file(0), nullptr, f.fr(0), valueT(4 * i), i});
  EXPECT_TRUE(f.read().empty());
}

struct type_case {
  uint32_t coff;
  unsigned bt;
  std::vector<unsigned> tq;
  bool function;
};

TEST(EcoffCoffType, QualifiersInnermostFirst) {
  const type_case cases[] = {
      {0x04, btInt, {}, false},
      {0x24, btInt, {}, true},           // function returning int
      {0x64, btInt, {tqPtr}, true},      // function returning pointer to int
      {0x14, btInt, {tqPtr}, false},     // pointer to int
      {0x34, btInt, {tqArray}, false},   // array of int
      {0xd4, btInt, {tqArray, tqPtr}, false},  // pointer to array of int
      {0xe4, btInt, {tqArray}, true},    // function returning array of int
      {0x07, btDouble, {}, false},
      {0x08, btStruct, {}, false},
      {0x0a, btEnum, {}, false},
      {0x0b, btEnum, {}, false},
      {0x0c, btUChar, {}, false},
      {0x0f, btULong, {}, false},
      {0x01, btNil, {}, false},
  };
  for (const type_case &c : cases) {
    ecoff_coff_type t = ecoff_decode_coff_type(c.coff);
    EXPECT_FALSE(t.bad) << std::hex << c.coff;
    EXPECT_FALSE(t.too_complex) << std::hex << c.coff;
    EXPECT_EQ(t.basic_type, c.bt) << std::hex << c.coff;
    EXPECT_EQ(t.is_function, c.function) << std::hex << c.coff;
    ASSERT_EQ(t.num_tq, c.tq.size()) << std::hex << c.coff;
    for (size_t i = 0; i < c.tq.size(); i++) EXPECT_EQ(t.tq[i], c.tq[i]) << std::hex << c.coff;
    for (size_t i = c.tq.size(); i < 6; i++) EXPECT_EQ(t.tq[i], tqNil) << std::hex << c.coff;
  }
}

TEST(EcoffCoffType, TooComplexAndBad) {
  // Seven pointer levels: six are kept.
  ecoff_coff_type t = ecoff_decode_coff_type(0x15554);
  EXPECT_TRUE(t.too_complex);
  EXPECT_EQ(t.num_tq, 6u);
  for (unsigned q : t.tq) EXPECT_EQ(q, tqPtr);
  // A zero group below a set one cannot be decoded.
  EXPECT_TRUE(ecoff_decode_coff_type(0x44).bad);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Section order and addresses

namespace {

struct output_handle {
  std::string path;
  mox *abfd = nullptr;
  output_handle() {
    const char *dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/ecoff_order_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    path = name.data();
    abfd = mox_openw(path.c_str(), "ecoff-bigmips");
    if (abfd) mox_set_format(abfd, mox_object);
  }
  ~output_handle() {
    if (abfd) mox_close_all_done(abfd);
    unlink(path.c_str());
  }
  mox_section *add(const char *name, mox_size_type size) {
    mox_section *s = mox_make_section_anyway(abfd, name);
    if (s) mox_set_section_size(abfd, s, size);
    return s;
  }
};

struct placed {
  const char *name;
  mox_vma vma;
};

void expect_order(mox *abfd, const std::vector<placed> &want) {
  size_t i = 0;
  for (mox_section *s = abfd->sections; s; s = s->next, i++) {
    ASSERT_LT(i, want.size()) << s->name;
    EXPECT_STREQ(s->name, want[i].name) << i;
    EXPECT_EQ(s->vma, want[i].vma) << s->name;
    EXPECT_EQ(s->lma, want[i].vma) << s->name;
    EXPECT_TRUE(s->user_set_vma) << s->name;
  }
  EXPECT_EQ(i, want.size());
  // The tail pointer still ends the list, so later sections go after the last one.
  EXPECT_EQ(*abfd->section_tail, nullptr);
}

TEST(EcoffSectionOrder, FixedNamesInOrderAfterTheOthers) {
  mox_init();
  output_handle out;
  ASSERT_NE(out.abfd, nullptr);
  out.add(".data", 0x10);
  out.add(".zed", 0x20);
  out.add(".text", 0x30);
  out.add(".bss", 0x40);
  out.add(".other", 0x8);
  out.add(".rdata", 0x4);
  ecoff_order_sections(out.abfd);
  // Other names first in the address space (in order of appearance), listed last and
  // most recent first; then .text, .rdata, .data, .bss.
  expect_order(out.abfd, {{".text", 0x28},
                          {".rdata", 0x58},
                          {".data", 0x5c},
                          {".bss", 0x6c},
                          {".other", 0x20},
                          {".zed", 0x0}});
  mox_section *extra = mox_make_section(out.abfd, ".late");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(out.abfd->sections->next->next->next->next->next->next, extra);
}

TEST(EcoffSectionOrder, SecondSectionOfAFixedNameStaysListed) {
  mox_init();
  output_handle out;
  ASSERT_NE(out.abfd, nullptr);
  out.add(".text", 0x10);
  out.add(".text", 0x8);
  ecoff_order_sections(out.abfd);
  ASSERT_NE(out.abfd->sections, nullptr);
  ASSERT_NE(out.abfd->sections->next, nullptr);
  EXPECT_EQ(out.abfd->sections->raw_size, 0x10u);
  EXPECT_EQ(out.abfd->sections->vma, 0x8u);
  EXPECT_EQ(out.abfd->sections->next->raw_size, 0x8u);
  EXPECT_EQ(out.abfd->sections->next->vma, 0x0u);
  EXPECT_EQ(out.abfd->sections->next->next, nullptr);
}

TEST(EcoffSectionOrder, StandardSectionsOnly) {
  mox_init();
  output_handle out;
  ASSERT_NE(out.abfd, nullptr);
  const char *names[] = {".bss", ".sbss", ".got", ".sdata", ".lit4", ".lit8", ".lita", ".data",
                         ".fini", ".init", ".rdata", ".text"};
  for (const char *n : names) out.add(n, 0x10);
  ecoff_order_sections(out.abfd);
  std::vector<placed> want;
  for (int i = 0; i < 12; i++) want.push_back({ecoff_section_order[i], mox_vma(0x10 * i)});
  expect_order(out.abfd, want);
}

}  // namespace
