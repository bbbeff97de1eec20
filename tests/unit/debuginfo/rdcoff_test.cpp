// The COFF symbol reader, fed native entries through a symbol source of the test's
// own (no format of this system answers the library's COFF accessors).
#include "debuginfo/rdcoff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "print_fixture.h"

namespace {

// Feeds parse_coff_from with hand-built symbols whose native COFF entries come from a map instead
// of a file. The fixture's add creates a symbol and stores its entry under the symbol's address;
// parse passes fake_source, whose callbacks look up that address again. The map is global because
// the callbacks receive no fixture pointer, so it is cleared before each test. A bare big-endian
// ECOFF file is written and reopened to supply the mox handle, and the aux bytes are laid out
// big-endian to match. Results are checked through the printed model or the captured error text.
struct native {
  coff_internal_syment syment;
  coff_internal_auxent aux;
  std::vector<alent> lines;
};

std::map<const mox_symbol *, native> natives;

// A symbol absent from the map fails with mox_error_bad_value, whose text "Bad value" ends the
// message expected by the last row of Errors.
bool fake_syment(mox *, mox_symbol *sym, coff_internal_syment *e) {
  auto it = natives.find(sym);
  if (it == natives.end()) {
    mox_set_error(mox_error_bad_value);
    return false;
  }
  *e = it->second.syment;
  return true;
}

// The index is ignored because add stores at most one aux entry per symbol.
bool fake_auxent(mox *, mox_symbol *sym, int, coff_internal_auxent *e) {
  *e = natives[sym].aux;
  return true;
}

// The pointer leads into the vector held by the map, so the lines of a symbol must be complete
// before parse runs.
alent *fake_lineno(mox *, mox_symbol *sym) {
  native &n = natives[sym];
  return n.lines.empty() ? nullptr : n.lines.data();
}

constexpr coff_symbol_source fake_source = {fake_syment, fake_auxent, fake_lineno};

void be32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
void be16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }

// The fields overlap in the raw entry, so not all can be used together. Bytes 0 to 3 hold tagndx,
// 4 to 7 lnno_or_fsize with size over its low half, and 8 to 15 either four 16-bit dimensions or,
// in the last four bytes, endndx. use_dims picks between these two.
struct aux_fields {
  uint32_t tagndx = 0;
  uint32_t lnno_or_fsize = 0;  // the size goes in the low half through `size`
  uint32_t size = 0;
  uint32_t endndx = 0;
  uint32_t dims[4] = {0, 0, 0, 0};
  bool use_dims = false;
};

class CoffReader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mox_init(); }
  void SetUp() override {
    char name[] = "/tmp/rdcoff_testXXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    mox *w = mox_openw(path.c_str(), "ecoff-bigmips");
    ASSERT_TRUE(mox_set_format(w, mox_object));
    ASSERT_TRUE(mox_set_arch_mach(w, mox_arch_mips, 0));
    ASSERT_TRUE(mox_close(w));
    abfd = mox_openr(path.c_str(), nullptr);
    ASSERT_TRUE(mox_check_format(abfd, mox_object));
    text.name = ".text";
    // Symbols placed in this section print with 0x400 added, so main at value 0 prints as 0x400.
    text.vma = 0x400;
    natives.clear();
    h = debug_init();
  }
  void TearDown() override {
    debug_free(h);
    mox_close(abfd);
    std::remove(path.c_str());
    for (mox_symbol *s : syms) delete s;
  }

 public:
  // One symbol with its native entry; an aux entry when `aux` is given.
  mox_symbol *add(const char *name, int sclass, unsigned type, mox_vma value,
                  const aux_fields *aux = nullptr, mox_section *sec = nullptr) {
    mox_symbol *s = new mox_symbol{};
    s->name = name;
    s->value = value;
    s->section = sec != nullptr ? sec : &mox_abs_section;
    native n{};
    n.syment.n_name = name;
    n.syment.n_value = value;
    n.syment.n_type = type;
    n.syment.n_sclass = sclass;
    // An aux entry takes a native number of its own. The tagndx and endndx values in the tests
    // must count it, or they point at the wrong symbol.
    n.syment.n_numaux = aux != nullptr ? 1 : 0;
    if (aux != nullptr) {
      be32(n.aux.raw, aux->tagndx);
      be32(n.aux.raw + 4, aux->lnno_or_fsize);
      // Written after the 32-bit value and only when set, so that a zero size does not wipe the
      // low half of a function size.
      if (aux->size != 0) be16(n.aux.raw + 6, aux->size);
      if (aux->use_dims)
        for (int i = 0; i < 4; i++) be16(n.aux.raw + 8 + 2 * i, aux->dims[i]);
      else
        be32(n.aux.raw + 12, aux->endndx);
    }
    natives[s] = n;
    syms.push_back(s);
    return s;
  }
  bool parse() { return parse_coff_from(abfd, syms.data(), long(syms.size()), h, &fake_source); }

  std::string path;
  mox *abfd = nullptr;
  mox_section text{};
  std::vector<mox_symbol *> syms;
  debug_handle *h;
};

TEST_F(CoffReader, UnitTypesFunctionsAndLines) {
  // Native numbers: each symbol counts one plus its aux entries.
  add("prog.c", 103, 0, 0);                       // 0 C_FILE
  aux_fields st;
  st.size = 8;
  // The number of the first symbol after .eos: the file takes 0, the tag 1 and 2, the members 3
  // and 4, and .eos 5.
  st.endndx = 6;
  add("pt", 10, 8, 0, &st);                       // 1-2 C_STRTAG struct
  add("x", 8, 4, 0);                              // 3 C_MOS int at byte 0
  add("y", 8, 4, 4);                              // 4 C_MOS int at byte 4
  add(".eos", 102, 0, 8);                         // 5 C_EOS
  aux_fields ref;
  ref.tagndx = 1;
  add("pair", 13, 8, 0, &ref);                    // 6-7 C_TPDEF of the tag
  aux_fields arr;
  arr.use_dims = true;
  arr.dims[0] = 3;
  arr.dims[1] = 4;
  // The low four bits are the base type, here 4 for int, and each two bits above add a derivation:
  // 3 twice makes an array of arrays, with dimensions 3 and 4 from the aux entry.
  add("grid", 2, 4 | (3 << 4) | (3 << 6), 0x1000, &arr);  // 8-9 int grid[3][4]
  aux_fields fn;
  // The function's size sets its end: 0x400 plus 0x20 prints as 0x420, although the .ef symbol
  // below has the value 0x18.
  fn.lnno_or_fsize = 0x20;
  mox_symbol *f = add("main", 2, 4 | (2 << 4), 0, &fn, &text);  // 10-11 int main()
  // The first entry is the function's own and the final zero line ends the list. The lines between
  // count from 1 at the line given by .bf, which is 10: entry 2 becomes 11 and entry 3 becomes 12.
  natives[f].lines = {alent{{nullptr}, 0}, alent{{nullptr}, 2}, alent{{nullptr}, 3}, alent{{nullptr}, 0}};
  natives[f].lines[1].u.offset = 0x4;
  natives[f].lines[2].u.offset = 0x8;
  aux_fields bf;
  bf.lnno_or_fsize = 10u << 16;                    // line 10 in the high half: x_lnno
  add(".bf", 101, 0, 0, &bf, &text);               // 12-13
  add("argc", 9, 4, 8);                            // C_ARG
  add(".bb", 100, 0, 0x8, nullptr, &text);
  // 8 is a struct and the derivation 1 a pointer; tagndx 1 in the shared aux entry names pt as the
  // struct.
  add("p", 1, 8 | (1 << 4), 0xfffffff0, &ref);     // C_AUTO struct pt *p
  add(".eb", 100, 0, 0x10, nullptr, &text);
  add(".ef", 101, 0, 0x18, nullptr, &text);
  add("sec", 3, 0, 0, nullptr, &text);             // a section symbol: ignored
  // Base types are named on first use, so the typedef of unsigned int prints right before this
  // variable, after main.
  add("count", 3, 14, 0x2000);                     // C_STAT unsigned int
  ASSERT_TRUE(parse());
  EXPECT_EQ(print_model(h),
            "prog.c:\n"
            "typedef int32 int;\n"  // named while the members are read
            "struct pt { /* size 8 id 1 */\n"
            "  int x; /* bitpos 0 */\n"
            "  int y; /* bitpos 32 */\n"
            "};\n"
            "typedef struct pt /* id 1 */ pair;\n"
            "int grid[3][4] /* 0x1000 */;\n"
            "int main (int argc /* 0x8 */)\n"
            "{ /* 0x400 */\n"
            "  /* file prog.c line 11 addr 0x404 */\n"
            "  { /* 0x408 */\n"
            "    struct pt /* id 1 */ *p /* 0xfffffff0 */;\n"
            "    /* file prog.c line 12 addr 0x408 */\n"
            "  } /* 0x410 */\n"
            "} /* 0x420 */\n"
            "typedef uint32 unsigned int;\n"
            "static unsigned int count /* 0x2000 */;\n");
}

TEST_F(CoffReader, EnumsAndGlobalsUnit) {
  // The value 5 is the native number of c, the first global. On reaching it the reader opens the
  // "*globals*" unit, so c prints under that heading and the enum stays under e.c.
  add("e.c", 103, 0, 5);                          // 0: the globals start at 5
  aux_fields en;
  en.size = 4;
  en.endndx = 5;
  add("color", 15, 10, 0, &en);                   // 1-2 C_ENTAG
  add("red", 16, 11, 0);                          // 3
  add("blue", 16, 11, 4);                         // 4
  aux_fields ref;
  ref.tagndx = 1;
  add("c", 2, 10, 0x10, &ref);                    // 5-6: starts "*globals*"
  ASSERT_TRUE(parse());
  EXPECT_EQ(print_model(h),
            "e.c:\n"
            "enum color { red, blue = 4 };\n"
            "*globals*:\n"
            "enum color c /* 0x10 */;\n");
}

TEST_F(CoffReader, Errors) {
  struct row {
    // The rows use add and syms through a CoffReader pointer, which a derived test class may not
    // do with protected members; this is why they are public.
    void (*build)(CoffReader *);
    const char *message;
  } rows[] = {
      {[](CoffReader *t) {
         t->add("f.c", 103, 0, 0);
         // The file symbol has no aux entry and takes number 0, so this one is reported as number
         // 1.
         t->add(".bf", 101, 0, 0);
       },
       "debug: 1: .bf without preceding function\n"},
      {[](CoffReader *t) {
         t->add("f.c", 103, 0, 0);
         t->add(".ef", 101, 0, 0);
       },
       "debug: 1: unexpected .ef\n"},
      {[](CoffReader *t) {
         t->add("f.c", 103, 0, 0);
         // 4 plus 1 shifted by 6 is 0x44: the second derivation is set while the first is empty, a
         // gap that the reader rejects.
         t->add("bad", 2, 4 | (1 << 6), 0);
       },
       "debug: parse_coff_type: Bad type code 0x44\n"},
      {[](CoffReader *t) {
         t->add("f.c", 103, 0, 0);
         mox_symbol *s = new mox_symbol{};
         s->name = "unknown";
         s->section = &mox_abs_section;
         // Bypasses add, so the symbol has no entry in natives and fake_syment fails for it.
         t->syms.push_back(s);
       },
       "debug: mox_coff_get_syment failed: Bad value\n"},
  };
  for (const row &r : rows) {
    for (mox_symbol *s : syms) delete s;
    syms.clear();
    natives.clear();
    debug_free(h);
    // Each row starts on a new handle, so nothing recorded before the previous row's error carries
    // over; TearDown frees the last one.
    h = debug_init();
    r.build(this);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(parse()) << r.message;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.message);
  }
}

TEST_F(CoffReader, SelfReferringTagDoesNotLoop) {
  add("f.c", 103, 0, 0);
  aux_fields self;
  // The file symbol takes number 0 and the tag number 1, so the tag's aux entry points at the tag
  // itself. The variable v then refers to the same empty slot.
  self.tagndx = 1;
  add("loop", 10, 8, 0, &self);  // a tag whose type refers to its own slot
  add("v", 2, 8, 0, &self);
  ASSERT_TRUE(parse());
  // The slot is left empty rather than made to hold a tag of itself.
  EXPECT_EQ(print_model(h), "f.c:\n<undefined>;\n<undefined> v /* 0x0 */;\n");
}

}  // namespace
