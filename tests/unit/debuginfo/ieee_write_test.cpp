// The IEEE-695 writer: records of single types and of address ranges checked byte by
// byte, and models written, read back with the IEEE reader and printed; a written
// buffer cut or changed anywhere never crashes the reader.
#include "debuginfo/ieee.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "debuginfo/stabs.h"
#include "print_fixture.h"
#include "stabs_fixture.h"

namespace {

typedef std::vector<uint8_t> bytes;

bool contains(const bytes &hay, const bytes &needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

std::string hex(const bytes &b) {
  std::string s;
  char buf[4];
  for (uint8_t c : b) {
    std::snprintf(buf, sizeof buf, "%02x ", c);
    s += buf;
  }
  return s;
}

class IeeeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    mox_init();
    dir = make_scratch_dir("ieee-write");
    ASSERT_FALSE(dir.empty());
    path = dir + "/out.o";
    abfd = mox_openw(path.c_str(), "ecoff-bigmips");
    ASSERT_NE(abfd, nullptr);
    ASSERT_TRUE(mox_set_format(abfd, mox_object));
  }
  void TearDown() override {
    mox_close_all_done(abfd);
    for (debug_handle *h : models) debug_free(h);
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
  void section(const char *name, mox_vma vma, mox_size_type size, uint32_t flags) {
    mox_section *s = mox_make_section(abfd, name);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(mox_set_section_flags(abfd, s, flags));
    ASSERT_TRUE(mox_set_section_size(abfd, s, size));
    s->vma = vma;
  }
  // A model of the unit "a.c" from its stabs.
  debug_handle *from_stabs(const std::vector<stab_in> &in) {
    std::vector<stab_in> unit = {{N_SO, "a.c", 0, 0}};
    unit.insert(unit.end(), in.begin(), in.end());
    models.push_back(model_from_stabs(unit, &kept));
    return models.back();
  }
  bytes write(debug_handle *h) {
    uint8_t *b = nullptr;
    mox_size_type n = 0;
    EXPECT_TRUE(ieee_write_debugging_records(abfd, h, &b, &n));
    bytes out(b, b + n);
    std::free(b);
    return out;
  }
  std::string read_back(const bytes &b, bool *ok = nullptr) {
    debug_handle *h = debug_init();
    models.push_back(h);
    bool r = parse_ieee(h, abfd, b.data(), static_cast<mox_size_type>(b.size()));
    if (ok != nullptr) *ok = r;
    else EXPECT_TRUE(r) << hex(b);
    return r ? print_model(h) : "FAILED";
  }

  std::string dir, path;
  mox *abfd = nullptr;
  std::vector<debug_handle *> models;
  std::deque<std::string> kept;
  // A model of one unit "a.c" built directly, without typedef names for its types.
  debug_handle *plain_model() {
    debug_handle *h = debug_init();
    models.push_back(h);
    EXPECT_TRUE(debug_set_filename(h, "a.c"));
    return h;
  }
  debug_type int4(debug_handle *h) { return debug_make_int_type(h, 4, false); }

};

const std::vector<stab_in> c_types = {
    {N_LSYM, "int:t1=r1;-2147483648;2147483647;", 0, 0},
    {N_LSYM, "char:t2=r2;0;127;", 0, 0},
};

std::vector<stab_in> with_types(std::vector<stab_in> body) {
  std::vector<stab_in> v = c_types;
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

TEST_F(IeeeWrite, PointerToABuiltinIsABuiltin) {
  debug_handle *h = plain_model();
  ASSERT_TRUE(debug_record_variable(h, "p", debug_make_pointer_type(h, int4(h)),
                                    DEBUG_VAR_GLOBAL, 0x40));
  bytes b = write(h);
  // A pointer to the 4-byte int (builtin 6) is builtin 38: no type is defined at all.
  EXPECT_FALSE(contains(b, {0xf2})) << hex(b);
  bytes var = {0xf0, 0x21, 0x01, 'p', 0xf1, 0xce, 0x21, 38, 8};
  EXPECT_TRUE(contains(b, var)) << hex(b);
  EXPECT_NE(read_back(b).find("signed long *p /* 0x40 */;\n"), std::string::npos);
}

TEST_F(IeeeWrite, ArrayOfTenIntsIsZWithTen) {
  bytes b = write(from_stabs(with_types({{N_GSYM, "a:G3=ar1;0;9;1", 0x40, 0},
                                         {N_GSYM, "c:G4=ar1;1;4;2", 0x80, 0}})));
  // The element types are the typedefs int (index 256) and char (257).
  EXPECT_TRUE(contains(b, {'Z', 0x82, 0x01, 0x00, 10})) << hex(b);
  EXPECT_TRUE(contains(b, {'C', 0x82, 0x01, 0x01, 1, 5})) << hex(b);
  std::string out = read_back(b);
  EXPECT_NE(out.find("int a[10] /* 0x40 */;\n"), std::string::npos) << out;
  EXPECT_NE(out.find("char c[1:4] /* 0x80 */;\n"), std::string::npos) << out;
}

TEST_F(IeeeWrite, ArrayBoundsFarApartAreWritten) {
  // The element count of these does not fit 32 signed bits.
  bytes b = write(from_stabs(with_types({{N_GSYM, "a:G3=ar1;-2147483648;2147483647;1", 0x40, 0},
                                         {N_GSYM, "c:G4=ar1;-1;2147483647;2", 0x80, 0}})));
  EXPECT_TRUE(contains(b, {'C', 0x82, 0x01, 0x00, 0x84, 0x80, 0x00, 0x00, 0x00, 0x84, 0x80,
                           0x00, 0x00, 0x00}))
      << hex(b);
  std::string out = read_back(b);
  EXPECT_NE(out.find("int a[-2147483648:2147483647] /* 0x40 */;\n"), std::string::npos) << out;
  EXPECT_NE(out.find("char c[-1:2147483647] /* 0x80 */;\n"), std::string::npos) << out;
}

TEST_F(IeeeWrite, NearbyRangesOfOneSectionMerge) {
  section(".text", 0, 0x3000, SEC_ALLOC | SEC_CODE | SEC_HAS_CONTENTS);
  struct row {
    mox_vma second;
    bytes blocks;
  } rows[] = {
      // 0x100-0x110 and 0x1000-0x1010: one block from 0x100, length 0xf10.
      {0x1000, {0xf8, 0x0b, 0x00, 0x00, 0x01, 0x01, 0x82, 0x01, 0x00, 0xf9, 0x82, 0x0f, 0x10,
                0xf9}},
      // 0x2000 is too far: two blocks.
      {0x2000, {0xf8, 0x0b, 0x00, 0x00, 0x01, 0x01, 0x82, 0x01, 0x00, 0xf9, 0x10,
                0xf8, 0x0b, 0x00, 0x00, 0x01, 0x01, 0x82, 0x20, 0x00, 0xf9, 0x10, 0xf9}},
  };
  for (const row &r : rows) {
    kept.clear();
    char var2[32];
    std::snprintf(var2, sizeof var2, "b:G3=ar1;0;15;2");
    bytes b = write(from_stabs(with_types({{N_GSYM, "a:G3=ar1;0;15;2", 0x100, 0},
                                           {N_GSYM, var2, r.second, 0}})));
    bytes bb10 = {0xf8, 0x0a, 0x00, 0x01, 'a', 0x00, 0x00, 0x0a, 'Z', 'E', 'B', ' ',
                  'z', 'e', 'n', 'v', 'i', 't'};
    bytes want = bb10;
    want.insert(want.end(), r.blocks.begin(), r.blocks.end());
    EXPECT_TRUE(contains(b, want)) << hex(b);
    read_back(b);
  }
}

TEST_F(IeeeWrite, GlobalVariablesOnlyGiveTheUnitBlocks) {
  section(".data", 0x1000, 0x100, SEC_ALLOC | SEC_DATA | SEC_HAS_CONTENTS);
  debug_handle *h = plain_model();
  ASSERT_TRUE(debug_record_variable(h, "g", int4(h), DEBUG_VAR_GLOBAL, 0x1000));
  bytes b = write(h);
  // BB 1 and BB 3 of module "a" come first (no global types here).
  bytes head = {0xf8, 0x01, 0x00, 0x01, 'a'};
  ASSERT_GE(b.size(), head.size());
  EXPECT_EQ(bytes(b.begin(), b.begin() + 5), head) << hex(b);
  EXPECT_TRUE(contains(b, {0xf8, 0x03, 0x00, 0x01, 'a'})) << hex(b);
  // The variable's range, and the section's uncovered rest in the output's own BB 10.
  EXPECT_TRUE(contains(b, {0xf8, 0x0b, 0x00, 0x00, 0x02, 0x01, 0x82, 0x10, 0x00, 0xf9, 0x04}))
      << hex(b);
  EXPECT_TRUE(contains(b, {0xf8, 0x0a, 0x00, 0x03, 'o', 'u', 't'})) << hex(b);
  EXPECT_TRUE(contains(b, {0xf8, 0x0b, 0x00, 0x00, 0x02, 0x01, 0x82, 0x10, 0x04, 0xf9, 0x81,
                           0xfc, 0xf9}))
      << hex(b);
  EXPECT_EQ(read_back(b), "a:\ntypedef int32 signed long;\nsigned long g /* 0x1000 */;\n");
}

TEST_F(IeeeWrite, UnsupportedSizesFail) {
  struct row {
    debug_type (*make)(debug_handle *);
    const char *message;
  } rows[] = {
      {[](debug_handle *h) { return debug_make_int_type(h, 3, false); },
       "IEEE unsupported integer type size 3\n"},
      {[](debug_handle *h) { return debug_make_float_type(h, 6); },
       "IEEE unsupported float type size 6\n"},
      {[](debug_handle *h) { return debug_make_complex_type(h, 6); },
       "IEEE unsupported complex type size 6\n"},
  };
  for (const row &r : rows) {
    debug_handle *h = debug_init();
    models.push_back(h);
    ASSERT_TRUE(debug_set_filename(h, "a.c"));
    ASSERT_TRUE(debug_record_variable(h, "v", r.make(h), DEBUG_VAR_GLOBAL, 0));
    uint8_t *b = nullptr;
    mox_size_type n = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ieee_write_debugging_records(abfd, h, &b, &n));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.message);
    EXPECT_EQ(b, nullptr);
  }
}

TEST_F(IeeeWrite, NamesOver65535BytesFail) {
  debug_handle *h = plain_model();
  std::string name(65536, 'n');
  ASSERT_TRUE(debug_record_variable(h, name.c_str(), int4(h), DEBUG_VAR_GLOBAL, 0));
  uint8_t *b = nullptr;
  mox_size_type n = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(ieee_write_debugging_records(abfd, h, &b, &n));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "IEEE string length overflow: 65536\n");
  // 65535 bytes still fit, with the two-byte length form.
  debug_handle *h2 = plain_model();
  std::string fits(65535, 'm');
  ASSERT_TRUE(debug_record_variable(h2, fits.c_str(), int4(h2), DEBUG_VAR_GLOBAL, 0));
  bytes w = write(h2);
  EXPECT_TRUE(contains(w, {0xf0, 0x21, 0xdf, 0xff, 0xff, 'm'}));
  EXPECT_NE(read_back(w).find(fits + " /* 0x0 */;\n"), std::string::npos);
}

// The integer and character types every stabs unit of these cases begins with.
#define INT_AND_CHAR                 \
  "typedef int32 signed long;\n"    \
  "typedef signed long int;\n"      \
  "typedef int8 signed char;\n"     \
  "typedef signed char char;\n"

struct round_trip_case {
  const char *name;
  std::vector<stab_in> stabs;
  // The read-back model's text without headings: the builtin types come back under
  // their IEEE names with the C names as typedefs in the global block, parameters as
  // the function's variables, and field sizes only for bit fields.
  const char *printed;
};

const round_trip_case round_trip_cases[] = {
    {"base types",
     {{N_LSYM, "unsigned int:t3=r3;0;-1;", 0, 0},
      {N_LSYM, "double:t4=r1;8;0;", 0, 0},
      {N_GSYM, "i:G1", 0x10, 0},
      {N_GSYM, "u:G3", 0x14, 0},
      {N_GSYM, "d:G4", 0x18, 0}},
     INT_AND_CHAR
     "typedef uint32 unsigned long;\n"
     "typedef unsigned long unsigned int;\n"
     "typedef void void;\n"
     "int i /* 0x10 */;\n"
     "unsigned int u /* 0x14 */;\n"
     "typedef double double;\n"
     "double d /* 0x18 */;\n"},
    {"pointers, qualifiers and typedefs",
     {{N_LSYM, "pc:t3=*2", 0, 0},
      {N_LSYM, "ppc:t4=*3", 0, 0},
      {N_LSYM, "cc:t5=k2", 0, 0},
      {N_GSYM, "p:G4", 0x10, 0},
      {N_GSYM, "c:G5", 0x14, 0}},
     INT_AND_CHAR
     "typedef char *pc;\n"
     "typedef pc *ppc;\n"
     "typedef char const cc;\n"
     "typedef void void;\n"
     "ppc p /* 0x10 */;\n"
     "cc c /* 0x14 */;\n"},
    {"structs and enums",
     {{N_LSYM, "s:T3=s12a:1,0,32;b:2,32,8;f:1,40,3;next:4=*3,64,32;;", 0, 0},
      {N_LSYM, "color:T5=ered:0,green:5,blue:6,;", 0, 0},
      {N_GSYM, "x:G3", 0x10, 0},
      {N_GSYM, "c:G5", 0x20, 0}},
     INT_AND_CHAR
     "struct s { /* size 12 id 1 */\n"
     "  int a; /* bitpos 0 */\n"
     "  char b; /* bitpos 32 */\n"
     "  int f; /* bitsize 3, bitpos 40 */\n"
     "  struct s /* id 1 */ *next; /* bitpos 64 */\n"
     "};\n"
     "enum color { red, green = 5, blue };\n"
     "typedef void void;\n"
     "struct s /* id 1 */ x /* 0x10 */;\n"
     "enum color c /* 0x20 */;\n"},
    {"functions, parameters and blocks",
     {{N_FUN, "main:F1", 0x100, 0},
      {N_PSYM, "argc:p1", 8, 0},
      {N_RSYM, "argv:P3=*4=*2", 5, 0},
      {N_LSYM, "x:1", 12, 0},
      {N_LBRAC, "", 0x0, 0},
      {N_LSYM, "inner:2", 16, 0},
      {N_LBRAC, "", 0x4, 0},
      {N_RBRAC, "", 0x8, 0},
      {N_RBRAC, "", 0x20, 0},
      {N_FUN, "", 0x30, 0}},
     INT_AND_CHAR
     "typedef void void;\n"
     "int main ()\n"
     "{ /* 0x100 */\n"
     "  int argc /* 0x8 */;\n"
     "  register char **argv /* 0x5 */;\n"
     "  { /* 0x100 */\n"
     "    int x /* 0xc */;\n"
     "    { /* 0x104 */\n"
     "      char inner /* 0x10 */;\n"
     "    } /* 0x108 */\n"
     "  } /* 0x120 */\n"
     "} /* 0x130 */\n"},
    {"line numbers",
     {{N_FUN, "f:F1", 0x100, 0},
      {N_SLINE, "", 0, 3},
      {N_SLINE, "", 8, 4},
      {N_SOL, "inc.h", 0x110, 0},
      {N_SLINE, "", 0x10, 10},
      {N_FUN, "", 0x20, 0}},
     INT_AND_CHAR
     "typedef void void;\n"
     "int f ()\n"
     "{ /* 0x100 */\n"
     "  /* file a.c line 3 addr 0x100 */\n"
     "  /* file a.c line 4 addr 0x108 */\n"
     "  /* file inc.h line 10 addr 0x110 */\n"
     "} /* 0x120 */\n"},
    // References are written as pointers with C++ records that make them references.
    {"references",
     {{N_GSYM, "r:G3=&1", 0x10, 0},
      {N_FUN, "f:F1", 0x100, 0},
      {N_PSYM, "a:p4=&2", 8, 0},
      {N_PSYM, "b:p1", 12, 0},
      {N_LBRAC, "", 0x0, 0},
      {N_RBRAC, "", 0x10, 0},
      {N_FUN, "", 0x20, 0}},
     INT_AND_CHAR
     "typedef void void;\n"
     "int &r /* 0x10 */;\n"
     "int f ()\n"
     "{ /* 0x100 */\n"
     "  char &a /* 0x8 */;\n"
     "  int b /* 0xc */;\n"
     "} /* 0x120 */\n"},
    // Method types come from function variables of the physical names, which this
    // model has not: they come back returning void with unknown arguments.
    {"classes with bases, virtual tables and methods",
     {{N_LSYM, "void:t3=3", 0, 0},
      {N_LSYM,
       "B:T4=s8_vptr$:5=*6=*1,0,32;x:1,32,32;get::7=#4,1,8=*4,3;:get__1B;2A*0;4;;~%4;", 0, 0},
      {N_LSYM,
       "D:T9=s12!1,020,4;y:1,64,32;n:/21:_1D$n;"
       "put::10=#9,3,11=*9,1,3;:put__1Di;2B.;mk::12=#9,9,3;:mk__1D;1A?;;~%4;",
       0, 0},
      {N_GSYM, "obj:G9", 0x40, 0}},
     INT_AND_CHAR
     "class B { /* size 8 vtable self  id 1 */\n"
     " public:\n"
     "  int **_vptr$; /* bitpos 0 */\n"
     "  int x; /* bitpos 32 */\n"
     "  void class B /* id 1 */::get (/* unknown */) "
     "/* get__1B context class B /* id 1 */ voffset 0 */;\n"
     "};\n"
     "class D : public B /* id 1 */ { /* size 12 vtable class B /* id 1 */  id 2 */\n"
     " public:\n"
     "  int y; /* bitpos 64 */\n"
     "  static void n; /* _1D$n */\n"
     "  void class D /* id 2 */::put (/* unknown */) const /* put__1Di  */;\n"
     " protected:\n"
     "  static void class D /* id 2 */::mk (/* unknown */) /* mk__1D */;\n"
     "};\n"
     "typedef void void;\n"
     "class D /* id 2 */ obj /* 0x40 */;\n"},
};

// The read-back text without unit and file headings, which name the module.
std::string body_of(const std::string &printed) {
  std::string out;
  std::string::size_type at = 0;
  while (at < printed.size()) {
    std::string::size_type nl = printed.find('\n', at);
    if (nl == std::string::npos) nl = printed.size();
    std::string line = printed.substr(at, nl - at);
    bool heading = !line.empty() && line.back() == ':' &&
                   line.find(' ', 1) == std::string::npos && line != " public:" &&
                   line != " protected:" && line != " private:";
    if (!heading) out += line + "\n";
    at = nl + 1;
  }
  return out;
}

TEST_F(IeeeWrite, RoundTripsGiveTheSameText) {
  section(".text", 0, 0x1000, SEC_ALLOC | SEC_CODE | SEC_HAS_CONTENTS);
  for (const round_trip_case &c : round_trip_cases) {
    SCOPED_TRACE(c.name);
    kept.clear();
    debug_handle *a = from_stabs(with_types(c.stabs));
    bytes b = write(a);
    std::string first = read_back(b);
    EXPECT_EQ(body_of(first), c.printed) << first;
    // Written again, the model read back gives the same records and text.
    debug_handle *again = debug_init();
    models.push_back(again);
    ASSERT_TRUE(parse_ieee(again, abfd, b.data(), static_cast<mox_size_type>(b.size())));
    bytes b2 = write(again);
    std::string second = read_back(b2);
    EXPECT_EQ(body_of(second), body_of(first)) << first << "----\n" << second;
  }
}

// A typedef met again in a later unit: its first record may be one the later unit
// cannot see (a type local to the first unit) or one of another type.
TEST_F(IeeeWrite, TypedefsOfEachUnitAreVisibleInIt) {
  struct row {
    const char *what;
    const char *first, *second;
    const char *unit_b;  // the second unit as read back, from its heading on
  } rows[] = {
      {"an unnamed struct in both units", "T:t3=s4a:1,0,32;;", "T:t3=s4a:1,0,32;;",
       "b:\n"
       "struct __anon1 { /* size 4 id 1 */\n"
       "  int a; /* bitpos 0 */\n"
       "};\n"
       "typedef struct __anon1 /* id 1 */ T;\n"
       "T w /* 0x20 */;\n"
       "T w2 /* 0x24 */;\n"},
      {"one name for two types", "T:t3=1", "T:t3=s1c:2,0,8;;",
       "b:\n"
       "struct __anon1 { /* size 1 id 1 */\n"
       "  char c; /* bitpos 0 */\n"
       "};\n"
       "typedef struct __anon1 /* id 1 */ T;\n"
       "T w /* 0x20 */;\n"
       "T w2 /* 0x24 */;\n"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    kept.clear();
    std::vector<stab_in> in = with_types({{N_LSYM, r.first, 0, 0}, {N_GSYM, "v:G3", 0x10, 0}});
    in.push_back({N_SO, "b.c", 0, 0});
    in.insert(in.end(), c_types.begin(), c_types.end());
    in.push_back({N_LSYM, r.second, 0, 0});
    in.push_back({N_GSYM, "w:G3", 0x20, 0});
    in.push_back({N_GSYM, "w2:G3", 0x24, 0});
    std::string out = read_back(write(from_stabs(in)));
    std::string::size_type at = out.find("b:\n");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at), r.unit_b) << out;
  }
}

// A header's types shared by a later unit through N_EXCL: the later unit refers to a
// typedef whose only record is local to the first unit; the write still goes on.
TEST_F(IeeeWrite, TypedefsSharedThroughAnIncludeAreStillWritten) {
  std::vector<stab_in> in = {
      {N_SO, "a.c", 0, 0},
      {N_BINCL, "h.h", 7, 0},
      {N_LSYM, "int:t(1,1)=r(1,1);-2147483648;2147483647;", 0, 0},
      {N_LSYM, "T:t(1,2)=s4a:(1,1),0,32;;", 0, 0},
      {N_EINCL, "", 0, 0},
      {N_GSYM, "v:G(1,2)", 0x10, 0},
      {N_SO, "b.c", 0, 0},
      {N_EXCL, "h.h", 7, 0},
      {N_GSYM, "w:G(1,2)", 0x20, 0},
  };
  models.push_back(model_from_stabs(in, &kept));
  std::string out = read_back(write(models.back()));
  // v comes before the header's names, so its type is written out in full.
  EXPECT_NE(out.find("a:\nstruct __anon1 { /* size 4 id 1 */\n"), std::string::npos) << out;
  EXPECT_NE(out.find("typedef struct __anon1 /* id 1 */ T;\n"), std::string::npos) << out;
  EXPECT_NE(out.find("b:\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" w /* 0x20 */;\n"), std::string::npos) << out;
}

// Address ranges come in address order from most programs: adding each must not walk
// all those before it.
TEST_F(IeeeWrite, ManyVariablesInAddressOrderMakeOneBlock) {
  section(".data", 0, 0x100000, SEC_ALLOC | SEC_DATA | SEC_HAS_CONTENTS);
  debug_handle *h = plain_model();
  std::deque<std::string> names;
  for (uint32_t i = 0; i < 60000; ++i) {
    names.push_back("v" + std::to_string(i));
    ASSERT_TRUE(debug_record_variable(h, names.back().c_str(), int4(h), DEBUG_VAR_GLOBAL,
                                      0x10 * i));
  }
  bytes b = write(h);
  // Ranges 12 bytes apart make one block of the section.
  EXPECT_TRUE(contains(b, {0xf8, 0x0b, 0x00, 0x00, 0x02, 0x01, 0x00, 0xf9, 0x83, 0x0e, 0xa5,
                           0xf4}))
      << b.size();
}

// Each enum is looked for among those of its own tag, not among all before it.
TEST_F(IeeeWrite, ManyEnumsAreWritten) {
  debug_handle *h = plain_model();
  std::deque<std::string> names;
  constexpr int many = 50000;
  for (int i = 0; i < many; ++i) {
    names.push_back("e" + std::to_string(i));
    const char **values = static_cast<const char **>(debug_alloc(h, 2 * sizeof(char *)));
    int32_t *numbers = static_cast<int32_t *>(debug_alloc(h, 2 * sizeof(int32_t)));
    values[0] = names.back().c_str();
    numbers[0] = 7;
    debug_type e = debug_tag_type(h, values[0], debug_make_enum_type(h, values, numbers));
    ASSERT_TRUE(debug_record_variable(h, values[0], e, DEBUG_VAR_STATIC, 0));
  }
  bytes b = write(h);
  std::string out = read_back(b);
  EXPECT_NE(out.find("enum e49999 { e49999 = 7 };\n"), std::string::npos);
}

TEST_F(IeeeWrite, RangesAddedInAnyOrderMergeAlike) {
  section(".data", 0, 0x3000, SEC_ALLOC | SEC_DATA | SEC_HAS_CONTENTS);
  // 4-byte variables; touching ones merge, and the unit's blocks join ranges less than
  // 4096 bytes apart: [0x50, 0x108) and [0x1ffc, 0x2004).
  const bytes want = {0xf8, 0x0b, 0x00, 0x00, 0x02, 0x01, 0x50, 0xf9, 0x81, 0xb8,
                      0xf8, 0x0b, 0x00, 0x00, 0x02, 0x01, 0x82, 0x1f, 0xfc, 0xf9, 0x08, 0xf9};
  const std::vector<std::vector<mox_vma>> orders = {
      {0x50, 0x100, 0x104, 0x1ffc, 0x2000},
      {0x100, 0x2000, 0x104, 0x1ffc, 0x50},
      {0x2000, 0x1ffc, 0x104, 0x100, 0x50},
      {0x104, 0x50, 0x2000, 0x100, 0x1ffc},
  };
  for (const std::vector<mox_vma> &order : orders) {
    debug_handle *h = plain_model();
    for (mox_vma a : order)
      ASSERT_TRUE(debug_record_variable(h, "v", int4(h), DEBUG_VAR_GLOBAL, a));
    bytes b = write(h);
    EXPECT_TRUE(contains(b, want)) << std::hex << order[0] << " " << order[1] << "\n" << hex(b);
  }
}

TEST_F(IeeeWrite, WrittenSectionHasTheRecords) {
  debug_handle *a = from_stabs(with_types({{N_GSYM, "g:G1", 0x40, 0}}));
  bytes b = write(a);
  ASSERT_TRUE(write_ieee_debugging_info(abfd, a));
  mox_section *s = mox_get_section_by_name(abfd, ".debug");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->flags, SEC_HAS_CONTENTS | SEC_DEBUGGING);
  EXPECT_EQ(s->flags, 0x10200u);
  // The ECOFF layout pads sections once their contents are set.
  EXPECT_GE(mox_section_size(s), b.size());
  EXPECT_LT(mox_section_size(s), b.size() + 16);
}

TEST_F(IeeeWrite, EmptyModelWritesNothing) {
  debug_handle *h = debug_init();
  models.push_back(h);
  EXPECT_TRUE(write(h).empty());
  EXPECT_TRUE(write_ieee_debugging_info(abfd, h));
  EXPECT_EQ(mox_get_section_by_name(abfd, ".debug"), nullptr);
}

TEST_F(IeeeWrite, DamagedWrittenBuffersNeverCrashTheReader) {
  section(".text", 0, 0x1000, SEC_ALLOC | SEC_CODE | SEC_HAS_CONTENTS);
  bytes b = write(from_stabs(with_types({
      {N_LSYM, "s:T3=s8a:1,0,32;b:4=*3,32,32;;", 0, 0},
      {N_LSYM, "e:T5=ex:1,y:2,;", 0, 0},
      {N_GSYM, "v:G3", 0x10, 0},
      {N_FUN, "f:F1", 0x100, 0},
      {N_PSYM, "n:p5", 8, 0},
      {N_SLINE, "", 0, 3},
      {N_LSYM, "l:6=ar1;0;3;2", 12, 0},
      {N_LBRAC, "", 0x0, 0},
      {N_RBRAC, "", 0x20, 0},
      {N_FUN, "", 0x30, 0},
  })));
  bool ok;
  read_back(b, &ok);
  ASSERT_TRUE(ok);
  ::testing::internal::CaptureStderr();
  for (std::size_t n = 0; n < b.size(); ++n) {
    bytes prefix(b.begin(), b.begin() + static_cast<long>(n));
    read_back(prefix, &ok);
  }
  for (std::size_t i = 0; i < b.size(); ++i) {
    for (uint8_t v : {0x00, 0x20, 0x7f, 0x80, 0x84, 0x89, 0xa5, 0xd2, 0xdf, 0xe2, 0xf0, 0xf1,
                      0xf2, 0xf8, 0xf9, 0xff}) {
      bytes changed = b;
      changed[i] = v;
      read_back(changed, &ok);
    }
  }
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
