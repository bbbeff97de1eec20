// cplus_demangle: a table of names per style and option, then malformed
// names, every prefix of the good names and seeded mutations of them, which
// must all come back cleanly (null or a non-empty text) without the sanitizer
// seeing a read past the name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "demangler/cplus-dem.h"

namespace {

// The two flags act separately in the table: without DEMANGLE_PARAMS, bar__C3FooiPCc gives just
// Foo::bar, and without DEMANGLE_ANSI the parameter char const * is printed as char *, while the
// trailing const of the method itself stays.
constexpr int PA = DEMANGLE_PARAMS | DEMANGLE_ANSI;
constexpr int ZEB = DEMANGLE_ZEB | PA;
constexpr int LUCID = DEMANGLE_LUCID | PA;
constexpr int ARM = DEMANGLE_ARM | PA;
constexpr int AUTO = DEMANGLE_AUTO | PA;
// Carries the zeb style bit as well as the java one. The java rows read zeb spellings but print
// dots for "::", drop the pointer star and turn JArray<int> into int[].
constexpr int JAVA = DEMANGLE_JAVA | ZEB;

struct demangle_case {
  const char *mangled;
  int options;
  const char *expected;  // null: not demangled
};

// The prefix and mutation tests also walk this array, so each row added here feeds them too. Back
// references count from 0 in the zeb rows and from 1 in the lucid and arm rows: foo__FiT0 and
// bar__3FooFiT1 both repeat the first int. In a zeb method the class itself takes number 0, so
// bar__3FooT0 has a Foo parameter.
const demangle_case cases[] = {
    // Functions, classes and their parameter lists.
    {"bar__C3FooiPCc", ZEB, "Foo::bar(int, char const *) const"},
    {"bar__C3FooiPCc", DEMANGLE_ZEB, "Foo::bar"},
    {"bar__C3FooiPCc", DEMANGLE_ZEB | DEMANGLE_PARAMS, "Foo::bar(int, char *) const"},
    {"foo__Fi", ZEB, "foo(int)"},
    {"foo__Fi", 0, "foo"},
    {"foo__F", ZEB, "foo(void)"},
    {"foo__FiT0", ZEB, "foo(int, int)"},
    {"foo__FiN20", ZEB, "foo(int, int, int)"},
    {"foo__FiiiT1N21", ZEB, "foo(int, int, int, int, int, int)"},
    {"foo__FiN2_0", ZEB, nullptr},  // the type number must follow the repeat count
    {"foo__FiT1", ZEB, nullptr},
    {"foo__FiT0T1", ZEB, nullptr},  // back references are not remembered again
    {"foo__Fie", ZEB, "foo(int,...)"},
    {"foo__Fe", ZEB, "foo(...)"},
    {"foo__Fie", DEMANGLE_ZEB, "foo"},
    {"foo__3Foo", ZEB, "Foo::foo(void)"},
    {"bar__S3Fooi", ZEB, "Foo::bar(int) static"},
    {"bar__3FooT0", ZEB, "Foo::bar(Foo)"},
    {"__3Fooi", ZEB, "Foo::Foo(int)"},
    {"_$_3Foo", ZEB, "Foo::~Foo(void)"},
    {"_._3Foo", ZEB, "Foo::~Foo(void)"},
    {"_$_", ZEB, nullptr},  // nothing to name
    {"main", ZEB, nullptr},
    {"", ZEB, nullptr},
    {"foo__", ZEB, nullptr},
    {"__", ZEB, nullptr},
    {"__foo", ZEB, nullptr},
    {"__foo__", ZEB, nullptr},
    {"_foo__Fi", ZEB, "_foo(int)"},

    // Operators.
    {"__pl__3FooRC3Foo", ZEB, "Foo::operator+(Foo const &)"},
    {"__apl__3FooRC3Foo", ZEB, "Foo::operator+=(Foo const &)"},
    {"__nw__3FooUi", ZEB, "Foo::operator new(unsigned int)"},
    {"__vc__3Fooi", ZEB, "Foo::operator[](int)"},
    {"__cl__3Fooi", ZEB, "Foo::operator()(int)"},
    {"__cm__3Fooi", ZEB, "Foo::operator, (int)"},
    {"__rm__3Fooi", ZEB, "Foo::operator->*(int)"},
    {"__xx__3Fooi", ZEB, "Foo::__xx(int)"},
    {"op$plus__3Foo", ZEB, "Foo::operator+(void)"},
    {"op$assign_plus__3Foo", ZEB, "Foo::operator+=(void)"},
    {"op.postincrement__3Fooi", ZEB, "Foo::operator++(int)"},
    {"op$nosuch__3Foo", ZEB, "Foo::op$nosuch(void)"},
    {"type$Pc__3Foo", ZEB, "Foo::operator char *(void)"},
    {"__opPCc__3Foo", ZEB, "Foo::operator char const *(void)"},
    {"__opPCc__3Foo", DEMANGLE_ZEB | DEMANGLE_PARAMS, "Foo::operator char *(void)"},
    {"__opi__C3Foo", ZEB, "Foo::operator int(void) const"},
    {"__ct__3Fooi", ZEB, "Foo::__ct(int)"},  // only lucid and arm spell constructors so

    // Special names.
    {"_vt$3Foo", ZEB, "Foo virtual table"},
    {"__vt_3Foo", ZEB, "Foo virtual table"},
    {"_vt.3Foo$3Bar", ZEB, "Foo::Bar virtual table"},
    {"_vt$Q23Foo3Bar", ZEB, "Foo::Bar virtual table"},
    {"_vt$t3Foo1Zi", ZEB, "Foo<int> virtual table"},
    {"_vt$foo", ZEB, "foo virtual table"},
    {"_vt$9Foo", ZEB, "Foo virtual table"},  // a count beyond the text takes nothing
    {"_vt$3Foo$", ZEB, "Foo:: virtual table"},
    {"_vt$2Foo$Bar", ZEB, nullptr},  // the marker must follow the component
    {"_3Foo$bar", ZEB, "Foo::bar"},
    {"_Q23Foo3Bar$baz", ZEB, "Foo::Bar::baz"},
    {"_t3Foo1Zi$bar", ZEB, "Foo<int>::bar"},
    {"_3Foox$bar", ZEB, nullptr},
    {"__thunk_4_foo__3Bar", ZEB, "virtual function thunk (delta:-4) for Bar::foo(void)"},
    {"__thunk_0_foo__Fi", ZEB, "virtual function thunk (delta:0) for foo(int)"},
    {"__thunk_4_main", ZEB, nullptr},
    {"__thunk_4", ZEB, nullptr},
    {"__ti3Foo", ZEB, "Foo type_info node"},
    {"__tiQ23Foo3Bar", ZEB, "Foo::Bar type_info node"},
    {"__tit3Foo1Zi", ZEB, "Foo<int> type_info node"},
    {"__tfi", ZEB, "int type_info function"},
    {"__ti3Foox", ZEB, nullptr},
    {"_GLOBAL_$I$foo", ZEB, "global constructors keyed to foo"},
    {"_GLOBAL_$D$foo", ZEB, "global destructors keyed to foo"},
    {"_GLOBAL_.I.foo__Fi", ZEB, "global constructors keyed to foo(int)"},
    {"_GLOBAL_$D$_$_3Foo", ZEB, "global destructors keyed to Foo::~Foo(void)"},
    {"_GLOBAL_$I$_vt$3Foo", ZEB, "global constructors keyed to Foo virtual table"},
    {"_GLOBAL_$I.foo", ZEB, nullptr},
    {"_GLOBAL_$X$foo", ZEB, nullptr},

    // Qualified names.
    {"foo__Q23Foo3Bari", ZEB, "Foo::Bar::foo(int)"},
    {"foo__Q2_3Foo3Bar", ZEB, "Foo::Bar::foo(void)"},
    {"foo__Q_2_3Foo3Bar", ZEB, "Foo::Bar::foo(void)"},
    {"foo__Q_02_3Foo3Bar", ZEB, nullptr},
    {"foo__Q03Foo", ZEB, nullptr},
    {"__Q23Foo3Bari", ZEB, "Foo::Bar::Bar(int)"},
    {"_$_Q23Foo3Bar", ZEB, "Foo::Bar::~Bar(void)"},
    {"__Q23Foot3Bar1Zi", ZEB, "Foo::Bar<int>::Bar(void)"},

    // Types.
    {"foo__FPCcRCiPPv", ZEB, "foo(char const *, int const &, void **)"},
    {"foo__FPCcRCiPPv", DEMANGLE_ZEB | DEMANGLE_PARAMS, "foo(char *, int &, void **)"},
    {"foo__FUcUsUiUlUxScfdrbwv", ZEB,
     "foo(unsigned char, unsigned short, unsigned int, unsigned long, unsigned long long, "
     "signed char, float, double, long double, bool, wchar_t, void)"},
    {"foo__FJd", ZEB, "foo(__complex double)"},
    {"foo__FCi", ZEB, "foo(int const)"},
    {"foo__FVi", ZEB, "foo(volatile int)"},
    {"foo__FVi", DEMANGLE_ZEB | DEMANGLE_PARAMS, "foo(int)"},
    {"foo__FA10_i", ZEB, "foo(int ()[10])"},
    {"foo__FPFi_v", ZEB, "foo(void (*)(int))"},
    {"foo__FPFPFc_i_v", ZEB, "foo(void (*)(int (*)(char)))"},
    {"foo__FRFv_i", ZEB, "foo(int &(void))"},
    {"foo__FPFv_PFi_v", ZEB, "foo(void (*(*)(void))(int))"},  // returns a function pointer
    {"foo__FRA10_i", ZEB, "foo(int (&)[10])"},
    {"foo__FCPCc", ZEB, "foo(char const *const)"},
    {"foo__FPM3FooCVFi_v", ZEB, "foo(void (Foo::*)(int) const volatile)"},
    {"foo__FPM3FooCVFi_v", DEMANGLE_ZEB | DEMANGLE_PARAMS, "foo(void (Foo::*)(int))"},
    {"foo__FPMt3Foo1ZiFi_v", ZEB, "foo(void (Foo<int>::*)(int))"},
    {"foo__FPO3Foo_i", ZEB, "foo(int (Foo::*))"},
    {"foo__FPM3Fooi_v", ZEB, nullptr},  // a member function needs its F
    {"foo__FPMxFi_v", ZEB, nullptr},
    {"foo__FG3Foo", ZEB, "foo(Foo)"},
    {"foo__FiPT0", ZEB, "foo(int, int *)"},
    {"foo__FPT1", ZEB, nullptr},
    {"foo__FA10i", ZEB, nullptr},
    {"foo__Fz", ZEB, nullptr},
    {"foo__F9Foo", ZEB, nullptr},

    // Templates.
    {"foo__t3Bar1Zi", ZEB, "Bar<int>::foo(void)"},
    {"__t3Bar1Zi", ZEB, "Bar<int>::Bar(void)"},
    {"_$_t3Bar1Zi", ZEB, "Bar<int>::~Bar(void)"},
    {"foo__t3Foo1Zt3Bar1Zi", ZEB, "Foo<Bar<int> >::foo(void)"},
    {"foo__t3Bar2ZiZPc", ZEB, "Bar<int, char *>::foo(void)"},
    {"foo__t3Bar1i5", ZEB, "Bar<5>::foo(void)"},
    {"foo__t3Bar1im5", ZEB, "Bar<-5>::foo(void)"},
    {"foo__t3Bar1Ui5", ZEB, "Bar<5>::foo(void)"},
    {"foo__t3Bar1c97", ZEB, "Bar<'a'>::foo(void)"},
    {"foo__t3Bar1cm97", ZEB, "Bar<-'a'>::foo(void)"},
    {"foo__t3Bar1c0", ZEB, nullptr},
    {"foo__t3Bar1b0", ZEB, "Bar<false>::foo(void)"},
    {"foo__t3Bar1b1", ZEB, "Bar<true>::foo(void)"},
    {"foo__t3Bar1b2", ZEB, nullptr},
    {"foo__t3Bar1dm1.5e3", ZEB, "Bar<-1.5e3>::foo(void)"},
    {"foo__t3Bar1Pi3baz", ZEB, "Bar<&baz>::foo(void)"},
    {"foo__t3Bar1PFi_v7foo__Fi", ZEB, "Bar<&foo(int)>::foo(void)"},
    {"foo__t3Bar1Ri0", ZEB, nullptr},
    {"foo__t3Bar1Pi9baz", ZEB, nullptr},
    {"foo__t3Bar1vi", ZEB, nullptr},
    {"foo__t3Bar1ZX01", ZEB, "Bar<T0>::foo(void)"},
    {"foo__t3Bar1iY01", ZEB, "Bar<T0>::foo(void)"},
    {"foo__t9Bar1Zi", ZEB, nullptr},
    {"foo__FRCt3Vec1Zi", ZEB, "foo(Vec<int> const &)"},
    {"foo__t3Vec1ZiRCT0", ZEB, "Vec<int>::foo(Vec<int> const &)"},  // the class is type 0
    {"foo__FUt3Vec1Zi", ZEB, "foo(unsigned Vec<int>)"},
    {"foo__H1Zi_i_v", ZEB, "void foo<int>(int)"},
    {"foo__H1Zi_X01_X01", ZEB, "int foo<int>(int)"},
    {"foo__H2ZiZc_X01X11_v", ZEB, "void foo<int, char>(int, char)"},
    {"foo__H2ZiiY01_v", ZEB, "foo<int, int>(void)"},
    {"foo__H1Zi_X11_v", ZEB, nullptr},
    {"foo__H1Zi_i_v", AUTO, nullptr},  // template functions are zeb only
    {"foo__H1Zi_i_v", LUCID, nullptr},

    // The automatic style reads zeb names.
    {"foo__Fi", AUTO, "foo(int)"},
    {"_$_3Foo", AUTO, "Foo::~Foo(void)"},
    {"__3Fooi", AUTO, "Foo::Foo(int)"},

    // Java.
    {"foo__FPi", JAVA, "foo(int)"},
    {"foo__Q23foo3Bazi", JAVA, "foo.Baz.foo(int)"},
    {"_3Foo$bar", JAVA, "Foo.bar"},
    {"_vt$3Foo$3Bar", JAVA, "Foo.Bar virtual table"},
    {"bar__3Foot6JArray1Zi", JAVA, "Foo.bar(int[])"},
    {"bar__3Foot6JArray1Zi", ZEB, "Foo::bar(JArray<int>)"},
    {"_$_3Foo", JAVA, "Foo.~Foo(void)"},

    // lucid.
    {"bar__3FooFi", LUCID, "Foo::bar(int)"},
    {"bar__3Foo", LUCID, "Foo::bar"},
    {"bar__3Fooi", LUCID, nullptr},
    {"__ct__3FooFi", LUCID, "Foo::Foo(int)"},
    {"__dt__3FooFv", LUCID, "Foo::~Foo(void)"},
    {"bar__3FooFiT1", LUCID, "Foo::bar(int, int)"},
    {"bar__3FooFiT0", LUCID, nullptr},
    {"bar__3FooFT1", LUCID, nullptr},  // the class is forgotten at the F
    {"__3foo", LUCID, "foo"},
    {"__3Fooi", LUCID, "Fooi"},
    {"__Q23Foo3BarFi", LUCID, "Foo::Bar(int)"},
    {"__vtbl__3Foo", LUCID, "Foo virtual table"},
    {"_$_3Foo", LUCID, nullptr},
    {"foo__Fi", LUCID, "foo(int)"},

    // arm.
    {"bar__3FooFi", ARM, "Foo::bar(int)"},
    {"bar__3FooFiT1", ARM, "Foo::bar(int, int)"},
    {"f__FiiiiiiiiiiT10", ARM, "f(int, int, int, int, int, int, int, int, int, int, int)"},
    {"__ct__3FooFi", ARM, "Foo::Foo(int)"},
    {"__ct__12Vec__pt__2_iFi", ARM, "Vec<int>::Vec<int>(int)"},
    {"__vtbl__3Foo", ARM, "Foo virtual table"},
    {"__vtbl__3Foo__3Bar", ARM, "Bar::Foo virtual table"},
    {"__vtbl__0Foo", ARM, nullptr},
    {"__vtbl__9Foo", ARM, nullptr},
    {"Foo__pt__3_ii", ARM, "Foo<int,int>"},
    {"Foo__pt__2_i", ARM, "Foo<int>"},
    {"Foo__pt__1_", ARM, "Foo<>"},
    {"Foo__pt__4_ii", ARM, "Foo__pt__4_ii"},
    {"Foo__pt__2_X", ARM, nullptr},
    {"Foo__pt__2__", ARM, nullptr},
    {"bar__13Foo__pt__3_iiFi", ARM, "Foo<int,int>::bar(int)"},
    {"bar__13Foo__pt__3_iii", ZEB, "Foo__pt__3_ii::bar(int)"},
    {"__sti__foo", ARM, "global constructors keyed to foo"},
    {"__std__foo", ARM, "global destructors keyed to foo"},
    {"__sti__foo__Fi", ARM, "global constructors keyed to foo(int)"},
    {"__sti__foo", ZEB, nullptr},
    {"__1x", ARM, "x"},
};

// The name in a block of exactly its own size, so that any read past the
// terminating NUL is caught by the sanitizer.
char *demangle_exact(const std::string &name, int options) {
  // The bytes go through a malloc block because a std::string may hold spare capacity or keep
  // short text inside the object, where a read past the end can go unnoticed. For "main" the block
  // is 5 bytes, four letters and the NUL, with nothing after them.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  char *copy = static_cast<char *>(std::malloc(buf.size()));
  std::memcpy(copy, buf.data(), buf.size());
  char *result = cplus_demangle(copy, options);
  // The input is released before the result is looked at, so a result that pointed into the name
  // would show up as a use after free. The caller owns the returned text and releases it with
  // std::free.
  std::free(copy);
  return result;
}

std::string describe(const char *name, int options) {
  char buf[32];
  // The longest text is 12 characters of prefix, 8 hex digits for a 32-bit int and the closing
  // parenthesis, 21 in all, so 32 bytes hold it with its NUL.
  std::snprintf(buf, sizeof buf, " (options 0x%x)", options);
  return std::string(name) + buf;
}

TEST(CplusDemangle, Table) {
  for (const demangle_case &c : cases) {
    char *result = demangle_exact(c.mangled, c.options);
    if (c.expected == nullptr) {
      // The streamed operands are evaluated only when the expectation fails, that is when result
      // is not null, so printing it here never passes a null pointer to the stream.
      EXPECT_EQ(result, nullptr) << describe(c.mangled, c.options) << " gave " << result;
    } else if (result == nullptr) {
      // ADD_FAILURE records the failure without leaving the test, so the remaining rows still run
      // and the free below is still reached.
      ADD_FAILURE() << describe(c.mangled, c.options) << " gave null, expected " << c.expected;
    } else {
      EXPECT_STREQ(result, c.expected) << describe(c.mangled, c.options);
    }
    // Runs for all three outcomes; std::free does nothing for a null result.
    std::free(result);
  }
}

// Calls cplus_demangle directly, because demangle_exact takes a std::string and one cannot be
// built from a null pointer.
TEST(CplusDemangle, NullName) { EXPECT_EQ(cplus_demangle(nullptr, ZEB), nullptr); }

// Names that must fail: counts that overflow an int or run past the text,
// and structures cut short.
const char *const malformed[] = {
    "foo__123456789012345678901234567890Foo",
    "foo__F123456789012345678901234567890Foo",
    "_vt$123456789012345678901234567890Foo",
    "_123456789012345678901234567890Foo$bar",
    "__thunk_123456789012345678901234567890_foo__Fi",
    "foo__FN123456789012345678901234567890_0",
    "foo__FiN2123456789012345678901234567890_",
    "foo__FiT123456789012345678901234567890_",
    "foo__FPT123456789012345678901234567890_",
    "foo__Q_123456789012345678901234567890_3Foo",
    "foo__t123456789012345678901234567890Bar1Zi",
    "foo__t3Bar123456789012345678901234567890_Zi",
    "foo__t3Bar1c123456789012345678901234567890",
    "foo__t3Bar1b123456789012345678901234567890",
    "foo__t3Bar1Pi123456789012345678901234567890baz",
    "foo__t3Bar1iY_123456789012345678901234567890_1",
    "foo__FX_123456789012345678901234567890_0",
    "foo__FM123456789012345678901234567890FooFi_v",
    "foo__H123456789012345678901234567890_Zi_i_v",
    "_3Fo",
    "_9Foo$bar",
    "foo__9Foo",
    "foo__Q93Foo",
    "foo__t3Ba",
    "foo__t3Bar",
    "foo__t3Bar3Zi",
    "foo__t3Bar1Pi9foo",
    "foo__FPM3FooC",
    "foo__FPM3FooCVF",
    "foo__FPO3Foo",
    "foo__FA",
    "foo__FA10",
    "foo__FX",
    "foo__FX0",
    "foo__FX_1",
    "foo__FT",
    "foo__FN",
    "foo__FN2",
    "__thunk_",
    "__thunk_4",
    "__t",
    "_GLOBAL_$",
};
// The first five sets ask for parameters and ANSI qualifiers, the last two for neither. The last
// one also sets two style bits together, arm and java, without the zeb bit that JAVA includes.
const int all_styles[] = {ZEB, AUTO, LUCID, ARM, JAVA, DEMANGLE_ZEB, DEMANGLE_ARM | DEMANGLE_JAVA};

TEST(CplusDemangle, MalformedNamesFail) {
  for (const char *name : malformed) {
    // Failure is demanded under these two option sets only. The prefix test runs the same names
    // under every entry of all_styles, but there it accepts a non-empty text as well as null.
    for (int options : {ZEB, AUTO}) {
      char *result = demangle_exact(name, options);
      EXPECT_EQ(result, nullptr) << describe(name, options) << " gave " << result;
      std::free(result);
    }
  }
}

// Covers the places where the arm spellings hold a count: the length after __pt__, the length
// after __vtbl__, a leading class length and a back reference. The last name has ten parameters
// before its T, like the T10 row of the table, where the number after T is read with more than one
// digit.
TEST(CplusDemangle, OverflowingArmCountsFail) {
  for (const char *name : {"Foo__pt__123456789012345678901234567890_i",
                           "__vtbl__123456789012345678901234567890Foo",
                           "__123456789012345678901234567890x",
                           "f__FiiiiiiiiiiT123456789012345678901234567890"}) {
    char *result = demangle_exact(name, ARM);
    EXPECT_EQ(result, nullptr) << name << " gave " << result;
    std::free(result);
  }
}

// Checks only the shape of the answer, since the right text for a cut or mutated name is not known
// here. Wrong reads are left to the sanitizer, which depends on the exact-size block made by
// demangle_exact.
void expect_clean(const std::string &name, int options) {
  char *result = demangle_exact(name, options);
  if (result != nullptr) {
    EXPECT_NE(result[0], '\0') << describe(name.c_str(), options);
  }
  std::free(result);
}

TEST(CplusDemangle, EveryPrefixOfEveryNameIsSafe) {
  for (const demangle_case &c : cases) {
    std::string name = c.mangled;
    // Both ends are included: length 0 tries the empty name and length size() the whole one.
    // foo__Fi has 7 characters, so it gives 8 prefixes and, with 7 option sets, 56 calls. Cutting
    // at each position puts the terminating NUL at every point where the parser may be looking
    // ahead.
    for (size_t len = 0; len <= name.size(); len++)
      for (int options : all_styles) expect_clean(name.substr(0, len), options);
  }
  for (const char *m : malformed) {
    std::string name = m;
    for (size_t len = 0; len <= name.size(); len++)
      for (int options : all_styles) expect_clean(name.substr(0, len), options);
  }
}

// Seeded mutations of the good names over the characters the mangling uses.
TEST(CplusDemangle, MutatedNamesAreSafe) {
  static const char alphabet[] = "0123456789_$.QtTNHXYZFPpRACVMOGSUJbcdfilrsvwxemyz";
  // The fixed seed makes a failure repeatable with the same standard library; the numbers drawn
  // through uniform_int_distribution may differ between libraries. One generator serves the whole
  // table, so adding or moving a row changes the mutations of the rows after it.
  std::mt19937 rng(20240611);
  // sizeof counts the terminating NUL, so the last usable index is sizeof - 2: 49 characters,
  // sizeof 50, indexes 0 to 48. Drawing the NUL would put it inside the name and cut the rest off.
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
  for (const demangle_case &c : cases) {
    for (int round = 0; round < 60; round++) {
      // Each round starts again from the good name, so edits do not pile up over the 60 rounds and
      // the result stays at most four edits away from a name that gets deep into the parser.
      std::string name = c.mangled;
      int edits = 1 + int(rng() % 4);
      for (int k = 0; k < edits; k++) {
        // The position may equal the length. An insertion then appends, while the erase and
        // replace cases below skip it, so a round can change fewer characters than edits says.
        size_t pos = name.empty() ? 0 : rng() % (name.size() + 1);
        switch (rng() % 3) {
          case 0:
            name.insert(pos, 1, alphabet[pick(rng)]);
            break;
          case 1:
            if (pos < name.size()) name.erase(pos, 1);
            break;
          default:
            if (pos < name.size()) name[pos] = alphabet[pick(rng)];
            break;
        }
      }
      for (int options : all_styles) expect_clean(name, options);
    }
  }
}

// Deep nesting and exponential back references end in a clean failure
// instead of exhausting the stack or the memory; moderate ones still work.
TEST(CplusDemangle, NestingAndExpansionAreBounded) {
  std::string deep = "foo__F";
  // Each PF opens a function type inside the parameter list of the one before, so a parser that
  // recurses per type would go 100000 levels down. The call has to come back with null.
  for (int i = 0; i < 100000; i++) deep += "PF";
  deep += "i_v";
  char *result = demangle_exact(deep, ZEB);
  EXPECT_EQ(result, nullptr);
  std::free(result);

  std::string thunks;
  // A single thunk prefix demangles, as the table shows, and this name ends in the good foo__Fi.
  // Nothing in it is malformed, so null can come only from a bound on nesting or size.
  for (int i = 0; i < 100000; i++) thunks += "__thunk_1_";
  thunks += "foo__Fi";
  result = demangle_exact(thunks, ZEB);
  EXPECT_EQ(result, nullptr);
  std::free(result);

  std::string moderate = "foo__F";
  // Here each of the 50 PF levels is closed by its own _v, so the name is well formed. Any nesting
  // limit has to let this depth through, and lowering it below that breaks this test.
  for (int i = 0; i < 50; i++) moderate += "PF";
  moderate += "i";
  for (int i = 0; i < 50; i++) moderate += "_v";
  result = demangle_exact(moderate, ZEB);
  // Fatal on purpose: strncmp below would read through a null result.
  ASSERT_NE(result, nullptr);
  // The 22 characters compared are the function name and the two outermost levels, "foo(" followed
  // by "void (*)(" twice; the deeper levels are not checked.
  EXPECT_EQ(std::strncmp(result, "foo(void (*)(void (*)(", 22), 0) << result;
  std::free(result);

  // Each function type repeats the previous one twice.
  std::string doubling = "foo__Fi";
  for (int k = 0; k < 40; k++) {
    char t[16];
    // A type number of two or more digits needs a closing underscore, since a lone digit is
    // otherwise taken by itself, as in N21, which means two repeats of type 1. T10 would be read
    // as T1 followed by a stray 0.
    std::snprintf(t, sizeof t, k < 10 ? "T%d" : "T%d_", k);
    // Type 0 is the int, and round k adds type k + 1, a function taking type k twice. Type 1 holds
    // 2 ints, type 2 holds 4 and type 40 holds 2 to the 40th, all from a name of 407 characters,
    // so the expansion must be stopped before it is written out.
    doubling += 'F';
    doubling += t;
    doubling += t;
    doubling += "_v";
  }
  result = demangle_exact(doubling, ZEB);
  EXPECT_EQ(result, nullptr);
  std::free(result);

  // 999999999 still fits in an int, unlike the counts in the malformed list, so the overflow check
  // does not reject it. Spelled out at five characters for each ", int" it would need about 5 GB,
  // and a bound on the expansion has to refuse it.
  std::string repeats = "foo__FiN999999999_0";
  result = demangle_exact(repeats, ZEB);
  EXPECT_EQ(result, nullptr);
  std::free(result);

  // Qualified names whose components take no text: 1.1 MB of name must not
  // spell 200 MB of "::".
  std::string empty_components = "_vt$";
  // The 200 MB come from 100 groups that each claim 1000000 components, with two characters of
  // "::" for each component.
  for (int i = 0; i < 100; i++) empty_components += "Q_1000000_$";
  empty_components.append(1000000, 'x');
  result = demangle_exact(empty_components, ZEB);
  EXPECT_EQ(result, nullptr);
  std::free(result);
}

// Long names stay linear: many pointer levels and many components.
TEST(CplusDemangle, LongNames) {
  std::string pointers = "foo__F";
  // Pointer levels add one character of output per character of input, so 200000 of them must
  // succeed, although function types nested 100000 deep are refused above. A limit meant for
  // nesting must not count plain pointers.
  pointers.append(200000, 'P');
  pointers += "i";
  char *result = demangle_exact(pointers, ZEB);
  ASSERT_NE(result, nullptr);
  // The model text "foo(int )" includes the space printed before the first star; the 200000 stars
  // follow it.
  EXPECT_EQ(std::strlen(result), std::strlen("foo(int )") + 200000);
  std::free(result);

  std::string qualified = "foo__Q_20000_";
  // Each "1a" is a one-letter component and prints as "a::", three characters. With the 9 of
  // "foo(void)" the total is 60009.
  for (int i = 0; i < 20000; i++) qualified += "1a";
  result = demangle_exact(qualified, ZEB);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(std::strlen(result), 20000 * 3 + std::strlen("foo(void)"));
  std::free(result);

  // Virtual-table components whose counts pass the end take nothing, and
  // must not rescan the rest of the name each (minutes for this megabyte).
  std::string vtable = "_vt$";
  // Every count is too large, even the first: 1000003 characters follow the marker, and once its 7
  // digits are read only 999996 remain, fewer than 1000000. Each component therefore adds only its
  // "::".
  for (int i = 0; i < 125000; i++) vtable += "1000000$";
  vtable += "Foo";
  result = demangle_exact(vtable, ZEB);
  ASSERT_NE(result, nullptr);
  // 125000 separators of two characters plus the 17 of "Foo virtual table" make 250017.
  EXPECT_EQ(std::strlen(result), 125000 * 2 + std::strlen("Foo virtual table"));
  std::free(result);
}

}  // namespace
