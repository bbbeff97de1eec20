// The stabs writer: a model read from stabs is written back as stab entries and a
// string table, read again with the stabs reader, and both models must print alike.
#include "tools/wrstabs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "debuginfo/prdbg.h"
#include "debuginfo/stabs.h"
#include "../debuginfo/print_fixture.h"
#include "../debuginfo/stabs_fixture.h"

namespace {

struct stab_out {
  uint32_t strx;
  int type;
  int other;
  int desc;
  mox_vma value;
};

class WrStabs : public ::testing::Test {
 protected:
  void SetUp() override {
    mox_init();
    dir = make_scratch_dir("wrstabs");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    if (out != nullptr) mox_close_all_done(out);
    for (debug_handle *h : models) debug_free(h);
    std::remove(path.c_str());
    rmdir(dir.c_str());
    std::free(syms);
    std::free(strs);
  }

  void open_output(const char *target = "ecoff-bigmips") {
    path = dir + "/out.o";
    out = mox_openw(path.c_str(), target);
    ASSERT_NE(out, nullptr) << mox_errmsg(mox_get_error());
  }

  // A model from stabs given one by one, as the stab-section reader hands them over.
  debug_handle *read_stabs(const std::vector<stab_in> &in) {
    models.push_back(model_from_stabs(in, &kept));
    return models.back();
  }

  bool write(debug_handle *h) {
    return write_stabs_in_sections_debugging_info(out, h, &syms, &symsize, &strs, &strsize);
  }

  std::vector<stab_out> entries() {
    std::vector<stab_out> v;
    for (mox_size_type off = 0; off + 12 <= symsize; off += 12) {
      const uint8_t *p = syms + off;
      v.push_back({mox_get_32(out, p), p[4], p[5], static_cast<int>(mox_get_16(out, p + 6)),
                   mox_get_32(out, p + 8)});
    }
    return v;
  }
  const char *string_at(uint32_t strx) {
    EXPECT_LT(strx, strsize);
    return reinterpret_cast<const char *>(strs) + strx;
  }

  // The written entries read back into a new model, skipping the header entry.
  debug_handle *read_back() {
    debug_handle *h = debug_init();
    models.push_back(h);
    stab_handle *s = start_stab(h, nullptr, true, nullptr, 0);
    std::vector<stab_out> v = entries();
    EXPECT_FALSE(v.empty());
    for (std::size_t i = 1; i < v.size(); ++i) {
      EXPECT_TRUE(parse_stab(h, s, v[i].type, v[i].desc, v[i].value, string_at(v[i].strx)))
          << string_at(v[i].strx);
    }
    EXPECT_TRUE(finish_stab(h, s));
    return h;
  }

  // The printed model after its unit heading, which names the output file on the way
  // back and the source file on the way in.
  // The written output begins with the output's own N_SO, so the source file of the
  // input comes back as a file line (" a.c:") under it.
  static std::string after_heading(const std::string &printed) {
    std::string::size_type at = printed.find(":\n");
    std::string rest = at == std::string::npos ? printed : printed.substr(at + 2);
    if (rest.rfind(" a.c:\n", 0) == 0) rest = rest.substr(6);
    return rest;
  }

  std::string dir, path;
  mox *out = nullptr;
  std::vector<debug_handle *> models;
  std::deque<std::string> kept;
  uint8_t *syms = nullptr, *strs = nullptr;
  mox_size_type symsize = 0, strsize = 0;
};

const std::vector<stab_in> c_types = {
    {N_LSYM, "int:t1=r1;-2147483648;2147483647;", 0, 0},
    {N_LSYM, "char:t2=r2;0;127;", 0, 0},
    {N_LSYM, "void:t3=3", 0, 0},
};

std::vector<stab_in> with_types(std::vector<stab_in> body) {
  std::vector<stab_in> v = {{N_SO, "a.c", 0, 0}};
  v.insert(v.end(), c_types.begin(), c_types.end());
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

struct round_trip_case {
  const char *name;
  std::vector<stab_in> stabs;
};

const round_trip_case round_trip_cases[] = {
    {"base types",
     {{N_LSYM, "unsigned int:t4=r4;0;-1;", 0, 0},
      {N_LSYM, "short:t5=r5;-32768;32767;", 0, 0},
      {N_LSYM, "unsigned char:t6=r6;0;255;", 0, 0},
      {N_LSYM, "long long int:t7=r1;01000000000000000000000;0777777777777777777777;", 0, 0},
      {N_LSYM, "long long unsigned int:t8=r1;0;01777777777777777777777;", 0, 0},
      {N_LSYM, "float:t9=r1;4;0;", 0, 0},
      {N_LSYM, "double:t10=r1;8;0;", 0, 0},
      {N_LSYM, "cplx:t11=r11;8;0;", 0, 0},
      {N_GSYM, "g:G1", 0, 0},
      {N_GSYM, "d:G10", 0, 0}}},
    {"pointers and qualifiers",
     {{N_LSYM, "pc:t4=*2", 0, 0},
      {N_LSYM, "ppc:t5=*4", 0, 0},
      {N_LSYM, "cc:t6=k2", 0, 0},
      {N_LSYM, "vi:t7=B1", 0, 0},
      {N_LSYM, "fn:t8=f1", 0, 0},
      {N_LSYM, "pfn:t9=*8", 0, 0},
      {N_GSYM, "p:G4", 0x10, 0},
      {N_GSYM, "q:G10=*1", 0x14, 0}}},
    {"arrays",
     {{N_LSYM, "a10:t4=ar1;0;9;1", 0, 0},
      {N_LSYM, "a14:t5=ar1;1;4;2", 0, 0},
      {N_LSYM, "two:t6=ar1;0;1;ar1;0;2;1", 0, 0},
      {N_LSYM, "str:t7=@S;ar1;0;7;2", 0, 0},
      {N_GSYM, "buf:G8=ar1;0;63;2", 0x40, 0},
      // Bounds whose distance does not fit 32 signed bits.
      {N_GSYM, "all:G9=ar1;-2147483648;2147483647;1", 0x80, 0},
      {N_GSYM, "half:G10=ar1;-1;2147483647;2", 0x84, 0}}},
    {"structs, unions and enums",
     {{N_LSYM, "s:T4=s12a:1,0,32;b:2,32,8;f:1,40,3;next:5=*4,64,32;;", 0, 0},
      {N_LSYM, "u:T6=u4x:1,0,32;c:2,0,8;;", 0, 0},
      {N_LSYM, "color:T7=ered:0,green:5,blue:6,;", 0, 0},
      {N_LSYM, "pt:t8=s8x:1,0,32;y:1,32,32;;", 0, 0},
      {N_GSYM, "origin:G8", 0, 0},
      {N_GSYM, "c:G7", 4, 0},
      {N_GSYM, "anon:G9=s4v:1,0,32;;", 8, 0},
      // A field at position 0 of size 0 is one not to be shown: it stays so.
      {N_LSYM, "z:T10=s4empty:11=ar1;0;-1;1,0,0;n:1,0,32;;", 0, 0}}},
    {"typedefs and cross references",
     {{N_LSYM, "myint:t4=1", 0, 0},
      {N_LSYM, "p:t5=*6=xsnode:", 0, 0},
      {N_LSYM, "node:T7=s4v:1,0,32;;", 0, 0},
      {N_GSYM, "m:G1", 0, 0}}},
    {"functions, parameters and blocks",
     {{N_STSYM, "file_static:S1", 0x200, 0},
      {N_FUN, "main:F1", 0x100, 0},
      {N_PSYM, "argc:p1", 8, 0},
      {N_RSYM, "argv:P4=*5=*2", 5, 0},
      {N_PSYM, "ref:v1", 12, 0},
      {N_LSYM, "pp:6=*1", static_cast<mox_vma>(-8), 0},
      {N_LBRAC, "", 0x0, 0},
      {N_LSYM, "inner:2", 12, 0},
      {N_LBRAC, "", 0x4, 0},
      {N_RBRAC, "", 0x8, 0},
      {N_RBRAC, "", 0x20, 0},
      {N_FUN, "", 0x100, 0},
      {N_FUN, "helper:f3", 0x200, 0},
      {N_FUN, "", 0x10, 0}}},
    {"line numbers",
     {{N_FUN, "f:F1", 0x100, 0},
      {N_SLINE, "", 0, 3},
      {N_SLINE, "", 8, 4},
      {N_SOL, "inline.h", 0x110, 0},
      {N_SLINE, "", 0x10, 10},
      {N_SOL, "a.c", 0x118, 0},
      {N_SLINE, "", 0x18, 5},
      {N_FUN, "", 0x20, 0}}},
    {"constants",
     {{N_LSYM, "ci:c=i42", 0, 0},
      {N_LSYM, "cr:c=r2.5", 0, 0},
      {N_LSYM, "e:T4=eone:1,two:2,;", 0, 0},
      {N_LSYM, "ce:c=e4,2", 0, 0}}},
    {"classes with bases and methods",
     {{N_LSYM,
       "B:T4=s8_vptr$:5=*6=*1,0,32;x:1,32,32;get::7=#4,1,8=*4,3;:get__1B;2A*0;4;;~%4;", 0, 0},
      {N_LSYM,
       "D:T9=s12!1,020,4;y:1,64,32;n:/21:_1D$n;"
       "put::10=#9,3,11=*9,1,3;:put__1Di;2B.;mk::12=#9,9,3;:mk__1D;1A?;;~%4;",
       0, 0},
      {N_GSYM, "obj:G9", 0x40, 0}}},
};

TEST_F(WrStabs, RoundTripsPrintAlike) {
  for (const round_trip_case &c : round_trip_cases) {
    SCOPED_TRACE(c.name);
    open_output();
    debug_handle *a = read_stabs(with_types(c.stabs));
    std::string before = print_model(a);
    ASSERT_TRUE(write(a));
    debug_handle *b = read_back();
    std::string after = print_model(b);
    EXPECT_EQ(after_heading(after), after_heading(before)) << before << "----\n" << after;
    mox_close_all_done(out);
    out = nullptr;
    std::free(syms);
    std::free(strs);
    syms = strs = nullptr;
  }
}

TEST_F(WrStabs, LayoutOfTheEntries) {
  open_output();
  debug_handle *a = read_stabs(with_types({{N_GSYM, "g:G1", 0x40, 0},
                                           {N_FUN, "f:F1", 0x100, 0},
                                           {N_SLINE, "", 0, 3},
                                           {N_SLINE, "", 8, 4},
                                           {N_FUN, "", 0x20, 0}}));
  ASSERT_TRUE(write(a));
  std::vector<stab_out> v = entries();
  ASSERT_GE(v.size(), 4u);
  // The header: no string, its value the size of the string table.
  EXPECT_EQ(v[0].strx, 0u);
  EXPECT_EQ(v[0].type, 0);
  EXPECT_EQ(v[0].value, strsize);
  EXPECT_EQ(strs[0], 0);
  // N_SO of the output, patched with the first block's address.
  EXPECT_EQ(v[1].type, N_SO);
  EXPECT_EQ(std::string(string_at(v[1].strx)), path);
  EXPECT_EQ(v[1].value, 0x100u);
  EXPECT_EQ(v[2].type, N_SOL);
  EXPECT_STREQ(string_at(v[2].strx), "a.c");
  // The closing N_SO: no string, the highest text address.
  EXPECT_EQ(v.back().type, N_SO);
  EXPECT_EQ(v.back().strx, 0u);
  EXPECT_EQ(v.back().value, 0x120u);
  bool saw_fun = false;
  std::vector<std::pair<int, mox_vma>> lines;
  for (const stab_out &e : v) {
    EXPECT_EQ(e.other, 0);
    if (e.type == N_FUN) {
      saw_fun = true;
      EXPECT_STREQ(string_at(e.strx), "f:F1");
      EXPECT_EQ(e.value, 0x100u);
    }
    if (e.type == N_SLINE) lines.emplace_back(e.desc, e.value);
    if (e.type == N_GSYM) {
      EXPECT_STREQ(string_at(e.strx), "g:G1");
      EXPECT_EQ(e.value, 0x40u);
    }
  }
  EXPECT_TRUE(saw_fun);
  // Lines are relative to the function's start.
  EXPECT_EQ(lines, (std::vector<std::pair<int, mox_vma>>{{3, 0}, {4, 8}}));
}

TEST_F(WrStabs, LittleEndianOutputSwapsEveryField) {
  open_output("ecoff-littlemips");
  debug_handle *a = read_stabs(with_types({{N_GSYM, "g:G1", 0x1234, 0}}));
  ASSERT_TRUE(write(a));
  // The header's value is the string table size, least significant byte first.
  EXPECT_EQ(syms[8] | syms[9] << 8 | syms[10] << 16 | syms[11] << 24,
            static_cast<int>(strsize));
  debug_handle *b = read_back();
  EXPECT_EQ(after_heading(print_model(b)), after_heading(print_model(a)));
}

TEST_F(WrStabs, EqualStringsAreStoredOnce) {
  open_output();
  debug_handle *a = read_stabs(with_types({{N_FUN, "f:F1", 0x100, 0},
                                           {N_SLINE, "", 0, 3},
                                           {N_SOL, "inc.h", 0x104, 0},
                                           {N_SLINE, "", 4, 10},
                                           {N_SOL, "a.c", 0x108, 0},
                                           {N_SLINE, "", 8, 4},
                                           {N_SOL, "inc.h", 0x10c, 0},
                                           {N_SLINE, "", 0xc, 11},
                                           {N_FUN, "", 0x20, 0}}));
  ASSERT_TRUE(write(a));
  std::vector<uint32_t> inc;
  for (const stab_out &e : entries())
    if (e.type == N_SOL && std::strcmp(string_at(e.strx), "inc.h") == 0) inc.push_back(e.strx);
  // The unit's file list and each switch of files name it.
  ASSERT_EQ(inc.size(), 3u);
  EXPECT_EQ(inc[0], inc[1]);
  EXPECT_EQ(inc[0], inc[2]);
  // The table holds each distinct string once.
  std::string table(reinterpret_cast<const char *>(strs), strsize);
  EXPECT_EQ(table.find("inc.h"), table.rfind("inc.h"));
  EXPECT_EQ(table.find(std::string("a.c") + '\0'), table.rfind(std::string("a.c") + '\0'));
}

TEST_F(WrStabs, EntryBufferGrowsPast500Bytes) {
  open_output();
  std::vector<stab_in> body;
  std::deque<std::string> names;
  for (int i = 0; i < 100; ++i) {
    names.push_back("v" + std::to_string(i) + ":G1");
    body.push_back({N_GSYM, names.back().c_str(), static_cast<mox_vma>(4 * i), 0});
  }
  debug_handle *a = read_stabs(with_types(body));
  ASSERT_TRUE(write(a));
  EXPECT_GT(symsize, 500u * 2);
  EXPECT_EQ(symsize % 12, 0u);
  debug_handle *b = read_back();
  EXPECT_EQ(after_heading(print_model(b)), after_heading(print_model(a)));
}

// Written texts of single types, as the grammar of the written subset gives them.
TEST_F(WrStabs, WrittenTypeTexts) {
  open_output();
  debug_handle *a = read_stabs(with_types({{N_LSYM, "ull:t4=r1;0;01777777777777777777777;", 0, 0},
                                           {N_GSYM, "u:G4", 0, 0},
                                           {N_GSYM, "i:G1", 0, 0},
                                           {N_GSYM, "i2:G1", 0, 0},
                                           {N_GSYM, "p:G5=*1", 0, 0},
                                           {N_GSYM, "p2:G6=*1", 0, 0},
                                           {N_GSYM, "s:G7=s4x:1,0,32;;", 0, 0},
                                           {N_GSYM, "s2:G7", 0, 0},
                                           {N_FUN, "f:F1", 0x100, 0},
                                           {N_LSYM, "loc:1", 4, 0},
                                           {N_LSYM, "lp:8=*1", 8, 0},
                                           {N_FUN, "", 0x10, 0}}));
  ASSERT_TRUE(write(a));
  std::vector<std::string> texts;
  for (const stab_out &e : entries())
    if (e.strx != 0) texts.emplace_back(string_at(e.strx));
  auto has = [&](const std::string &t) {
    for (const std::string &s : texts)
      if (s == t) return true;
    return false;
  };
  std::string all;
  for (const std::string &s : texts) all += s + "\n";
  // The builtin typedefs come first and keep their numbers.
  EXPECT_TRUE(has("int:t1=r1;-2147483648;2147483647;")) << all;
  EXPECT_TRUE(has("char:t2=r2;-128;127;")) << all;
  EXPECT_TRUE(has("void:t3=3")) << all;
  // The 8-byte unsigned int gets its own number; users refer to the typedef's.
  EXPECT_TRUE(has("ull:t4=r4;0;01777777777777777777777;")) << all;
  EXPECT_TRUE(has("u:G4")) << all;
  EXPECT_TRUE(has("i:G1")) << all;
  EXPECT_TRUE(has("i2:G1")) << all;
  // The pointer to int is cached: the second use is its number.
  EXPECT_TRUE(has("p:G5=*1")) << all;
  EXPECT_TRUE(has("p2:G5")) << all;
  // A struct of one class id is defined once.
  EXPECT_TRUE(has("s:G6=s4x:1,0,32;;")) << all;
  EXPECT_TRUE(has("s2:G6")) << all;
  EXPECT_TRUE(has("f:F1")) << all;
  // Locals: a type text that is a number stays as it is.
  EXPECT_TRUE(has("loc:1")) << all;
  EXPECT_TRUE(has("lp:5")) << all;
}

}  // namespace

namespace {

TEST_F(WrStabs, UndefinedTagsAreCrossReferences) {
  open_output();
  debug_handle *a = read_stabs(with_types({{N_GSYM, "q:G4=*5=xunever:", 0, 0},
                                           {N_GSYM, "r:G6=*7=xsnone:", 0, 0}}));
  ASSERT_TRUE(write(a));
  std::string all;
  for (const stab_out &e : entries())
    if (e.strx != 0) all += std::string(string_at(e.strx)) + "\n";
    // A pointer to a type without a number is not cached and gets no number itself.
  EXPECT_NE(all.find("q:G*xunever:\n"), std::string::npos) << all;
  EXPECT_NE(all.find("r:G*xsnone:\n"), std::string::npos) << all;
  debug_handle *b = read_back();
  std::string printed = print_model(b);
  // (Class ids count across printings of one model, so they are left out here.)
  EXPECT_NE(printed.find("\nunion never /* id "), std::string::npos) << printed;
  EXPECT_NE(printed.find(" */ *q /* 0x0 */;\nstruct none /* id "), std::string::npos) << printed;
  EXPECT_NE(printed.find(" */ *r /* 0x0 */;\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("<undefined>"), std::string::npos) << printed;
}

TEST_F(WrStabs, BadIntegerSizeFailsTheWrite) {
  open_output();
  debug_handle *h = debug_init();
  models.push_back(h);
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  ASSERT_TRUE(debug_record_variable(h, "odd", debug_make_int_type(h, 5, false),
                                    DEBUG_VAR_GLOBAL, 0));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(write(h));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "stab_int_type: bad size 5\n");
  EXPECT_EQ(syms, nullptr);
}

TEST_F(WrStabs, FieldOfUnknownSizeWarns) {
  open_output();
  debug_handle *h = debug_init();
  models.push_back(h);
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  debug_field **fields = static_cast<debug_field **>(debug_alloc(h, 2 * sizeof(debug_field *)));
  fields[0] = debug_make_field(h, "v", debug_make_void_type(h), 0, 0, DEBUG_VISIBILITY_PUBLIC);
  debug_type st = debug_make_struct_type(h, true, 4, fields);
  ASSERT_TRUE(debug_record_variable(h, "s", st, DEBUG_VAR_GLOBAL, 0));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(write(h));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            path + ": warning: unknown size for field `v' in struct\n");
  std::string all;
  for (const stab_out &e : entries())
    if (e.strx != 0) all += std::string(string_at(e.strx)) + "\n";
  EXPECT_NE(all.find("s:G1=s4v:2=2,0,0;;\n"), std::string::npos) << all;
}

// A type text is built up piece by piece; a struct of many members, bases and methods
// must not copy or scan its whole text for each piece.
TEST_F(WrStabs, LargeClassesAreWritten) {
  open_output();
  debug_handle *h = debug_init();
  models.push_back(h);
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  constexpr std::size_t many = 100000;
  debug_type i4 = debug_make_int_type(h, 4, false);
  debug_type base = debug_make_struct_type(h, true, 4, nullptr);
  debug_type mtype = debug_make_method_type(h, i4, nullptr, nullptr, false);
  std::deque<std::string> names;
  auto array = [&](std::size_t n) {
    return static_cast<void **>(debug_alloc(h, (n + 1) * sizeof(void *)));
  };
  debug_field **fields = reinterpret_cast<debug_field **>(array(many));
  debug_baseclass **bases = reinterpret_cast<debug_baseclass **>(array(many));
  debug_method **methods = reinterpret_cast<debug_method **>(array(many));
  for (std::size_t i = 0; i < many; ++i) {
    names.push_back("m" + std::to_string(i));
    const char *n = names.back().c_str();
    fields[i] = debug_make_field(h, n, i4, 32 * i, 32, DEBUG_VISIBILITY_PUBLIC);
    bases[i] = debug_make_baseclass(h, base, 0, false, DEBUG_VISIBILITY_PUBLIC);
    debug_method_variant **v = reinterpret_cast<debug_method_variant **>(array(1));
    v[0] = debug_make_method_variant(h, n, mtype, DEBUG_VISIBILITY_PUBLIC, false, false, 0,
                                     nullptr);
    methods[i] = debug_make_method(h, n, v);
  }
  debug_type cls = debug_make_object_type(h, true, 4 * many, fields, bases, methods, nullptr,
                                          false);
  ASSERT_TRUE(debug_record_variable(h, "big", debug_tag_type(h, "C", cls), DEBUG_VAR_GLOBAL,
                                    0));
  ASSERT_TRUE(write(h));
  std::string all;
  for (const stab_out &e : entries())
    if (e.strx != 0) all += std::string(string_at(e.strx)) + "\n";
  // The last field, at bit 32 x 99999, and the last method.
  EXPECT_NE(all.find(":2,3199968,32;"), std::string::npos);
  EXPECT_NE(all.find("m99999::"), std::string::npos);
}

TEST_F(WrStabs, OutermostBlockHasNoBrackets) {
  open_output();
  debug_handle *a = read_stabs(with_types({{N_FUN, "f:F1", 0x100, 0},
                                           {N_LSYM, "a:1", 4, 0},
                                           {N_LBRAC, "", 0x0, 0},
                                           {N_LSYM, "b:2", 8, 0},
                                           {N_LBRAC, "", 0x4, 0},
                                           {N_RBRAC, "", 0x8, 0},
                                           {N_RBRAC, "", 0xc, 0},
                                           {N_FUN, "", 0x10, 0}}));
  ASSERT_TRUE(write(a));
  std::string order;
  for (const stab_out &e : entries()) {
    if (e.type == N_LBRAC) order += "{" + std::to_string(e.value);
    if (e.type == N_RBRAC) order += "}" + std::to_string(e.value);
    if (e.type == N_LSYM && e.strx != 0 && string_at(e.strx)[1] == ':')
      order += string_at(e.strx)[0];
  }
  // The function's own block has no brackets; each inner block's variables come
  // before its N_LBRAC, and the brackets are relative to the function.
  EXPECT_EQ(order, "a{0b{4}8}12");
}

}  // namespace
