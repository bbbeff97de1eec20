// The stabs reader: stab strings of every type form, the stab kinds that shape units,
// files, functions and blocks, the argument demangler, and the reader's messages.
// Each case feeds stabs to parse_stab and prints the model.
#include "debuginfo/stabs.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>
#include <string>

#include "print_fixture.h"
#include "stabs_fixture.h"

namespace {

// Runs stab strings through parse_stab and compares the printed model, or the text on stderr, with
// what is expected. The fixture holds one model and one reader per test; order matters, because
// N_SO opens the unit and types 1 to 3 must exist before later strings refer to them. body()
// finishes the read before printing, which settles tags still undefined and a function still open.
// Demangler builds on the same fixture to turn mangled names into argument lists, and the fuzz
// tests at the end make their own handles and ask for survival, not for a given result.
class Stabs : public ::testing::Test {
 protected:
  void SetUp() override {
    h = debug_init();
    s = start_stab(h, nullptr, true, nullptr, 0);
  }
  void TearDown() override { debug_free(h); }

  // Parses one stab; the string is kept alive for the model.
  bool stab(int type, const std::string &text, mox_vma value = 0, int desc = 0) {
    // A deque does not move its elements when it grows at the end, so the c_str() pointers handed
    // over earlier stay valid. A vector would move short strings on growth and leave those
    // pointers dangling.
    strings.push_back(text);
    return parse_stab(h, s, type, desc, value, strings.back().c_str());
  }
  // The assertion returns from this helper alone: a failure marks the test as failed, but the
  // calling test still runs on.
  void unit(const char *name = "a.c") { ASSERT_TRUE(stab(N_SO, name, 0)); }
  // Builtin types as a C compiler writes them.
  void c_types() {
    ASSERT_TRUE(stab(N_LSYM, "int:t1=r1;-2147483648;2147483647;"));
    ASSERT_TRUE(stab(N_LSYM, "char:t2=r2;0;127;"));
    ASSERT_TRUE(stab(N_LSYM, "void:t3=3"));
  }
  // Everything printed after the unit heading and the builtin typedefs.
  std::string body(bool finish = true) {
    if (finish) {
      // EXPECT and not ASSERT, because the fatal form needs a function that returns void. Since
      // the read is finished here, a test that wants a second look at the model calls print_model
      // directly instead of body() again.
      EXPECT_TRUE(finish_stab(h, s));
    }
    std::string out = print_model(h);
    std::string::size_type at = out.find("typedef void void;\n");
    // The marker is 19 characters long with its newline, so the result starts at the line after
    // it. A test that did not call c_types has no marker and gets the whole text, unit heading
    // included.
    if (at != std::string::npos) return out.substr(at + 19);
    return out;
  }

  debug_handle *h;
  stab_handle *s;
  std::deque<std::string> strings;
};

// Captures stderr from construction until text() is called. googletest allows one capture at a
// time, so text() must run before the next object is made; it also ends the capture, so it can be
// called once per object.
struct stderr_capture {
  stderr_capture() { ::testing::internal::CaptureStderr(); }
  std::string text() { return ::testing::internal::GetCapturedStderr(); }
};

TEST_F(Stabs, BuiltinRanges) {
  unit();
  // The bounds choose the type: 0 to 127 gives int8 and 0 to 65535 gives uint16. A zero upper
  // bound with a positive lower one means a floating type of that many bytes, complex when the
  // range is over its own number (r6 in t6) and plain when it is over int (r1 in t5). The name
  // counts too: t8 and t9 have the same r1;0;-1 and differ in name, yet give int64 and uint64.
  // Bounds that fit no builtin, such as 1;10, stay a range over int.
  struct row {
    const char *stab;
    const char *printed;
  } rows[] = {
      {"int:t1=r1;-2147483648;2147483647;", "typedef int32 int;\n"},
      {"char:t2=r2;0;127;", "typedef int8 char;\n"},
      {"unsigned int:t3=r3;0;-1;", "typedef uint32 unsigned int;\n"},
      {"u4:t4=r4;0;4294967295;", "typedef uint32 u4;\n"},
      {"float:t5=r1;4;0;", "typedef float float;\n"},
      {"cplx:t6=r6;8;0;", "typedef complex double cplx;\n"},
      {"void:t7=r7;0;0;", "typedef void void;\n"},
      {"long long int:t8=r1;0;-1;", "typedef int64 long long int;\n"},
      {"long long unsigned int:t9=r1;0;-1;", "typedef uint64 long long unsigned int;\n"},
      {"ll:t10=r10;01000000000000000000000;0777777777777777777777;", "typedef int64 ll;\n"},
      {"ull:t11=r11;0;01777777777777777777777;", "typedef uint64 ull;\n"},
      {"short:t12=r12;-32768;32767;", "typedef int16 short;\n"},
      {"uchar:t13=r13;0;255;", "typedef uint8 uchar;\n"},
      {"ushort:t14=r14;0;65535;", "typedef uint16 ushort;\n"},
      {"neg:t15=r15;0;-8;", "typedef uint64 neg;\n"},
      {"negl:t16=r16;-4;0;", "typedef uint32 negl;\n"},
      {"sub:t17=r1;1;10;", "typedef range (int):1:10 sub;\n"},
      {"hex:t18=r1;0x10;0x20;", "typedef range (int):16:32 hex;\n"},
      {"oct:t19=r1;010;020;", "typedef range (int):8:16 oct;\n"},
      {"sun:t20=bs4;0;32;", "typedef int32 sun;\n"},
      {"sunc:t21=buc1;0;8;", "typedef uint8 sunc;\n"},
      {"sunv:t22=bs0;0;0", "typedef void sunv;\n"},
      {"sunf:t23=R1;8;", "typedef double sunf;\n"},
      {"sunx:t24=R3;16;", "typedef complex float128 sunx;\n"},
  };
  std::string expected;
  for (const row &r : rows) {
    stderr_capture err;
    EXPECT_TRUE(stab(N_LSYM, r.stab)) << r.stab;
    // Silence is part of the result: the long octal bounds of ll and ull must be read without the
    // numeric overflow warning that an oversized decimal bound can give.
    EXPECT_EQ(err.text(), "") << r.stab;
    expected += r.printed;
  }
  // Printed without finish_stab, since a typedef enters the model as soon as its stab is read. The
  // lines follow reading order, which is why they can be joined row by row.
  EXPECT_EQ(print_model(h), "a.c:\n" + expected);
}

TEST_F(Stabs, PointersFunctionsQualifiersAndAliases) {
  unit();
  c_types();
  ASSERT_TRUE(stab(N_LSYM, "pc:t4=*2"));
  ASSERT_TRUE(stab(N_LSYM, "fn:t5=f1"));
  ASSERT_TRUE(stab(N_LSYM, "cc:t6=k2"));
  ASSERT_TRUE(stab(N_LSYM, "vi:t7=B1"));
  ASSERT_TRUE(stab(N_LSYM, "ri:t8=&1"));
  ASSERT_TRUE(stab(N_LSYM, "alias:t9=1"));
  // A type number can be a pair of file and index, and a definition can sit inside another: this
  // line defines (0,10) and, within it, (0,11) as a pointer to int. The next stab then uses (0,11)
  // by number alone. A plain number is the same slot as a pair with file 0.
  ASSERT_TRUE(stab(N_LSYM, "lucid:t(0,10)=(0,11)=*1"));
  ASSERT_TRUE(stab(N_LSYM, "use:t12=(0,11)"));
  {
    stderr_capture err;
    // The @s attribute gives a size in bits. The range 0;-1 makes a 4-byte unsigned type by
    // itself, and 64 bits are 8 bytes, so the type is resized with a warning and prints as uint64.
    ASSERT_TRUE(stab(N_LSYM, "sized:t13=@s64;r1;0;-1;"));
    EXPECT_EQ(err.text(), "Warning: changing type size from 4 to 8\n");
  }
  // An unknown attribute such as @x; is skipped up to its semicolon, and 32 bits already match the
  // 4 bytes of int, so the alias stays a plain int.
  ASSERT_TRUE(stab(N_LSYM, "other:t14=@x;@s32;1"));
  EXPECT_EQ(body(),
            "typedef char *pc;\n"
            "typedef int (fn) (/* unknown */);\n"
            "typedef char const cc;\n"
            "typedef int volatile vi;\n"
            "typedef int &ri;\n"
            "typedef int alias;\n"
            "typedef int *lucid;\n"
            "typedef int *use;\n"
            "typedef uint64 sized;\n"
            "typedef int other;\n");
}

TEST_F(Stabs, ArraysEnumsAndSets) {
  unit();
  c_types();
  // The fields are index type, lower bound, upper bound and element type. Bounds from 0 print as a
  // count, so 0;9 becomes [10], while 1;4 keeps both ends as [1:4]. An upper bound of -1, or one
  // that starts with a letter as in T9, leaves the length open.
  ASSERT_TRUE(stab(N_LSYM, "a10:t4=ar1;0;9;1"));
  ASSERT_TRUE(stab(N_LSYM, "a14:t5=ar1;1;4;2"));
  ASSERT_TRUE(stab(N_LSYM, "open:t6=ar1;0;-1;1"));
  ASSERT_TRUE(stab(N_LSYM, "adj:t7=ar1;0;T9;1"));
  // Type 0 has no definition here, yet it is accepted as the index type, and the bounds 0;3 still
  // give four elements.
  ASSERT_TRUE(stab(N_LSYM, "idx0:t8=ar0;0;3;2"));
  ASSERT_TRUE(stab(N_LSYM, "str:t9=@S;ar1;0;7;2"));
  // The element type of the outer array is itself an array, so the bounds 0;1 and then 0;2 print
  // as [2][3], outermost first.
  ASSERT_TRUE(stab(N_LSYM, "two:t10=ar1;0;1;ar1;0;2;1"));
  // Values are printed where they break the count: red is 0 and blue is 6, one after green, so
  // green alone shows its number.
  ASSERT_TRUE(stab(N_LSYM, "color:T11=ered:0,green:5,blue:6,;"));
  // The negative number before the first colon is skipped and does not become an enumerator.
  ASSERT_TRUE(stab(N_LSYM, "aix:T12=e-3:one:1,;"));
  ASSERT_TRUE(stab(N_LSYM, "set:t13=S2"));
  ASSERT_TRUE(stab(N_LSYM, "bits:t14=@S;S2"));
  EXPECT_EQ(body(),
            "typedef int a10[10];\n"
            "typedef char a14[1:4];\n"
            "typedef int open[];\n"
            "typedef int adj[];\n"
            "typedef char idx0[4];\n"
            "typedef char str[8] /* string */;\n"
            "typedef int two[2][3];\n"
            "enum color { red, green = 5, blue };\n"
            "enum aix { one = 1 };\n"
            "typedef set { char } set;\n"
            "typedef set { char }/* bitstring */ bits;\n");
}

TEST_F(Stabs, StructsUnionsAndBitFields) {
  unit();
  c_types();
  // The number after s is the size in bytes, and a field is name, type, bit position and bit size.
  // The field next defines type 5 as a pointer to type 4 while 4 is still being read, so the slot
  // must be usable before the struct is complete.
  ASSERT_TRUE(stab(N_LSYM, "s:T4=s12a:1,0,32;b:2,32,8;f:1,40,3;next:5=*4,64,32;;"));
  ASSERT_TRUE(stab(N_LSYM, "u:T6=u4x:1,0,32;c:2,0,8;;"));
  // A field with position 0 and size 0 is given the ignore visibility, which is why a visibility
  // label appears in this plain struct and public has to be restored for n.
  ASSERT_TRUE(stab(N_LSYM, "z:T7=s4empty:8=ar1;0;-1;1,0,0;n:1,0,32;;"));
  EXPECT_EQ(body(),
            "struct s { /* size 12 id 1 */\n"
            "  int a; /* bitsize 32, bitpos 0 */\n"
            "  char b; /* bitsize 8, bitpos 32 */\n"
            "  int f; /* bitsize 3, bitpos 40 */\n"
            "  struct s /* id 1 */ *next; /* bitsize 32, bitpos 64 */\n"
            "};\n"
            "union u { /* size 4 id 2 */\n"
            "  int x; /* bitsize 32, bitpos 0 */\n"
            "  char c; /* bitsize 8, bitpos 0 */\n"
            "};\n"
            "struct z { /* size 4 id 3 */\n"
            " /* ignore */:\n"
            "  int empty[]; /* bitpos 0 */\n"
            " public:\n"
            "  int n; /* bitsize 32, bitpos 0 */\n"
            "};\n");
}

TEST_F(Stabs, CrossReferencesBeforeAndWithoutDefinitions) {
  unit();
  c_types();
  // The letter after x gives the kind of tag, s for struct and u for union, and the name runs up
  // to the colon. Type 5 has no body yet and must end up as the same struct as type 8 below, so
  // both pointers print id 1.
  ASSERT_TRUE(stab(N_LSYM, "p:t4=*5=xsnode:"));
  ASSERT_TRUE(stab(N_LSYM, "q:t6=*7=xunever:"));
  ASSERT_TRUE(stab(N_LSYM, "node:T8=s4v:1,0,32;;"));
  ASSERT_TRUE(stab(N_LSYM, "r:t9=*10=xsnode:"));
  // The double colon inside the angle brackets belongs to the name; stopping at the first colon
  // would cut the tag to foo<bar.
  ASSERT_TRUE(stab(N_LSYM, "tmpl:t11=*12=xsfoo<bar::baz>:"));
  ASSERT_TRUE(stab(N_LSYM, "self:T13=xsself:"));
  EXPECT_EQ(body(),
            // A tag is referred to by name wherever it is used; the pending tag of the
            // early reference is the same type.
            "typedef struct node /* id 1 */ *p;\n"
            "typedef union never /* id 0 */ *q;\n"
            "struct node { /* size 4 id 1 */\n"
            "  int v; /* bitsize 32, bitpos 0 */\n"
            "};\n"
            "typedef struct node /* id 1 */ *r;\n"
            "typedef struct foo<bar::baz> /* id 0 */ *tmpl;\n"
            // A tag defined as a reference to itself stays undefined.
            "struct self /* id 0 */;\n"
            // Tags never defined, newest first.
            "struct self { /* id 0 */\n"
            "};\n"
            "struct foo<bar::baz> { /* id 0 */\n"
            "};\n"
            "union never { /* id 0 */\n"
            "};\n");
}

TEST_F(Stabs, TagAndTypedefTogether) {
  unit();
  c_types();
  // Tt defines a tag and a typedef from one body, so both lines are printed for a single stab.
  ASSERT_TRUE(stab(N_LSYM, "pt:Tt4=s8x:1,0,32;y:1,32,32;;"));
  // Once the typedef exists, number 4 stands for it, so the variable prints as pt and not as
  // struct pt.
  ASSERT_TRUE(stab(N_GSYM, "origin:G4"));
  EXPECT_EQ(body(),
            "struct pt { /* size 8 id 1 */\n"
            "  int x; /* bitsize 32, bitpos 0 */\n"
            "  int y; /* bitsize 32, bitpos 32 */\n"
            "};\n"
            "typedef struct pt /* id 1 */ pt;\n"
            "pt origin /* 0x0 */;\n");
}

// In a base such as !1,020,4; the 1 counts the bases, then 0 means not virtual, 2 public, the next
// 0 is the bit position and 4 the type. The closing ~%4; names the class that owns the virtual
// table: inside type 4 that is the class itself, printed as vtable self, and inside type 9 it is
// the base, printed as vtable B.
TEST_F(Stabs, ClassesWithBasesVirtualsAndMethods) {
  unit();
  c_types();
  // A base class that owns its virtual-table pointer, with a virtual method.
  ASSERT_TRUE(stab(N_LSYM,
                   "B:Tt4=s8$vf4:5=*6=*1,0;x:1,32,32;get::7=#4,1,8=*4,3;:get__1B;2A*0;4;;~%4;"));
  // A derived class: one public base, a static member, a const method and a static one.
  ASSERT_TRUE(stab(N_LSYM,
                   "D:Tt9=s12!1,020,4;y:1,64,32;n:/21:_1D$n;"
                   "put::10=#9,3,11=*9,1,3;:put__1Di;2B.;mk::12=#9,9,3;:mk__1D;1A?;;~%4;"));
  // The characters after a method's physical name give its access and form. In 2A*0;4; the 2 is
  // public, A is neither const nor volatile, and * is virtual, followed by table offset 0 and
  // context type 4. In 2B. the B adds const and the dot means an ordinary method, while 1A? is a
  // protected static one.
  std::string out = body();
  EXPECT_NE(out.find("class B { /* size 8 vtable self  id 1 */\n"
                     "  int **_vptr$; /* bitpos 0 */\n"
                     " public:\n"
                     "  int x; /* bitsize 32, bitpos 32 */\n"
                     "  int class B /* id 1 */::get (class B /* id 1 */ *) "
                     "/* get__1B context class B /* id 1 */ voffset 0 */;\n"
                     "};\n"
                     "typedef class B /* id 1 */ B;\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("class D : public B { /* size 12 vtable B  id 2 */\n"
                     " public:\n"
                     "  int y; /* bitsize 32, bitpos 64 */\n"
                     "  static int n; /* _1D$n */\n"
                     "  void class D /* id 2 */::put (class D /* id 2 */ *, int) const "
                     "/* put__1Di  */;\n"
                     " protected:\n"
                     "  static class D /* id 2 */ class D /* id 2 */::mk () /* mk__1D */;\n"
                     "};\n"
                     "typedef class D /* id 2 */ D;\n"),
            std::string::npos)
      << out;
}

// A method written with ## carries its return type but no argument types, so the reader joins
// method name, class and suffix into a physical name and demangles that. For foo in Bar with
// suffix i this gives foo__3Bari and the argument int; the const overload with suffix ie gives
// foo__C3Barie and ends in an ellipsis. A constructor leaves out the name, giving __3Bari, the
// operator + is spelled plus, and a destructor's suffix is already the full name. A digit after
// the dot, as in 2A.5, starts another overload.
TEST_F(Stabs, StubMethodsAreRebuiltFromTheMangling) {
  unit();
  c_types();
  ASSERT_TRUE(stab(N_LSYM, "Bar:Tt4=s4v:1,0,32;"
                           "foo::5=##1;:i;2A.5:ie;2B.;"
                           "Bar::6=##3;:i;2A.;"
                           "op.+::7=##4;:3Bar;2A.;"
                           "op$::->.8=##1;:;1A.;"
                           "~Bar::9=##3;:_$_3Bar;2A.;;"));
  std::string out = body();
  EXPECT_NE(out.find("  int class Bar /* id 1 */::foo (int) /* foo__3Bari  */;\n"
                     "  int class Bar /* id 1 */::foo (int, ...) const /* foo__C3Barie  */;\n"
                     "  void class Bar /* id 1 */::Bar (int) /* __3Bari  */;\n"
                     "  class Bar /* id 1 */ class Bar /* id 1 */::op.+ (class Bar /* id 1 */) "
                     "/* op.plus__3Bar3Bar  */;\n"
                     " protected:\n"
                     "  int class Bar /* id 1 */::-> () /* ->__3Bar  */;\n"
                     " public:\n"
                     "  void class Bar /* id 1 */::~Bar () /* _$_3Bar  */;\n"),
            std::string::npos)
      << out;
}

TEST_F(Stabs, StubOperatorWithoutMangling) {
  unit();
  c_types();
  stderr_capture err;
  // The operator spelling has no mangled form, so no physical name can be built and the stab
  // fails. The exact comparison also shows that no Bad stab line follows this message.
  EXPECT_FALSE(stab(N_LSYM, "Q:T4=s4op.@@::5=##1;:i;2A.;;"));
  EXPECT_EQ(err.text(), "No mangling for \"op.@@\"\n");
}

TEST_F(Stabs, MethodTypesAndOffsets) {
  unit();
  c_types();
  ASSERT_TRUE(stab(N_LSYM, "C:T4=s4v:1,0,32;;"));
  // After the class and the return type come the arguments. A final void, type 3, closes a fixed
  // list and is not printed, so 1,2,3 becomes (int, char).
  ASSERT_TRUE(stab(N_LSYM, "mp:t5=*6=#4,1,1,2,3;"));
  // Without the closing void the list counts as open, so the single argument 1 prints as (int,
  // ...).
  ASSERT_TRUE(stab(N_LSYM, "mv:t7=#4,1,1;"));
  // A digit after @ makes this a member of class 4 with type int; a letter in that place would
  // start an attribute such as @s64.
  ASSERT_TRUE(stab(N_LSYM, "dp:t8=@4,1"));
  std::string out = body();
  EXPECT_NE(out.find("typedef int struct C /* id 1 */::*mp (int, char);\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("typedef int struct C /* id 1 */::mv (int, ...);\n"), std::string::npos) << out;
  EXPECT_NE(out.find("typedef int struct C /* id 1 */::dp;\n"), std::string::npos) << out;
}

TEST_F(Stabs, ConstantsAndVariablesOfEveryKind) {
  unit();
  c_types();
  ASSERT_TRUE(stab(N_LSYM, "ci:c=i42"));
  ASSERT_TRUE(stab(N_LSYM, "cr:c=r2.5"));
  // An enum constant gives its type and then its value, so the type printed is that of number 1,
  // here int.
  ASSERT_TRUE(stab(N_LSYM, "ce:c=e1,3"));
  ASSERT_TRUE(stab(N_STSYM, "file_static:S1", 0x200));
  ASSERT_TRUE(stab(N_FUN, "main:F1", 0x100));
  ASSERT_TRUE(stab(N_PSYM, "argc:p1", 8));
  ASSERT_TRUE(stab(N_RSYM, "argv:P4=*5=*2", 5));
  // The stab names the plain type int, and the reader adds the reference because of the letter v.
  // The letter a in the next stab does the same for a register parameter, and pF below turns a
  // function parameter into a pointer to function.
  ASSERT_TRUE(stab(N_PSYM, "ref:v1", 12));
  ASSERT_TRUE(stab(N_PSYM, "rref:a1", 6));
  ASSERT_TRUE(stab(N_PSYM, "fp:pF1", 16));
  // Locals read before the first N_LBRAC are held back and placed in the block it opens, newest
  // first. The order read is count, i, x and the order printed is x, i, count. Parameters go
  // straight to the function heading.
  ASSERT_TRUE(stab(N_STSYM, "count:V1", 0x300));
  ASSERT_TRUE(stab(N_RSYM, "i:r1", 17));
  // A digit right after the colon, with no letter, means an automatic variable. Its offset of -4
  // prints as the 32-bit value 0xfffffffc.
  ASSERT_TRUE(stab(N_LSYM, "x:1", -4));
  // Block addresses are offsets from the start of the function at 0x100, so the block runs from
  // 0x100 to 0x120. The N_FUN with an empty string ends the function in the same way, at 0x100 +
  // 0x30 = 0x130.
  ASSERT_TRUE(stab(N_LBRAC, "", 0x0));
  ASSERT_TRUE(stab(N_RBRAC, "", 0x20));
  ASSERT_TRUE(stab(N_FUN, "", 0x30));
  EXPECT_EQ(body(),
            "const int ci = 42;\n"
            "const double cr = 2.5;\n"
            "const int ce = 3;\n"
            "static int file_static /* 0x200 */;\n"
            "int main (int argc /* 0x8 */, register char **argv /* 0x5 */, "
            "int &ref /* 0xc */, register int &rref /* 0x6 */, int (*fp) (/* unknown */) /* 0x10 */)\n"
            "{ /* 0x100 */\n"
            "  { /* 0x100 */\n"
            "    int x /* 0xfffffffc */;\n"
            "    register int i /* 0x11 */;\n"
            "    static int count /* 0x300 */;\n"
            "  } /* 0x120 */\n"
            "} /* 0x130 */\n");
}

TEST_F(Stabs, SourceFilesIncludesAndLines) {
  // A name that ends in a slash is a directory, and the N_SO after it completes the path, giving
  // one unit called /src/a.c and not two.
  ASSERT_TRUE(stab(N_SO, "/src/", 0x100));
  ASSERT_TRUE(stab(N_SO, "a.c", 0x100));
  c_types();
  // Opens the header as file number 1 of this unit, so types written (1,n) belong to it. The value
  // 77 is kept with the name so that a later N_EXCL can find the same header.
  ASSERT_TRUE(stab(N_BINCL, "a.h", 77));
  ASSERT_TRUE(stab(N_LSYM, "hint:t(1,1)=(0,1)"));
  ASSERT_TRUE(stab(N_EINCL, ""));
  ASSERT_TRUE(stab(N_FUN, "f:F(1,1)", 0x100));
  // The line number is in the description and the value is an offset from the function, so the
  // second N_SLINE below, with value 8, lands at 0x108.
  ASSERT_TRUE(stab(N_SLINE, "", 0, 3));
  ASSERT_TRUE(stab(N_SOL, "inline.h", 0));
  ASSERT_TRUE(stab(N_SLINE, "", 8, 10));
  ASSERT_TRUE(stab(N_FUN, "", 0x10));
  ASSERT_TRUE(stab(N_SO, "", 0x110));
  // A second unit sees the same header through N_EXCL and reuses its type numbers.
  ASSERT_TRUE(stab(N_SO, "b.c", 0x200));
  // Name and value both match the N_BINCL above, so the header's types take file number 1 in this
  // unit as well. That is why (1,1) still means hint, although no stab of b.c defines it.
  ASSERT_TRUE(stab(N_EXCL, "a.h", 77));
  ASSERT_TRUE(stab(N_GSYM, "g:G(1,1)"));
  EXPECT_EQ(body(),
            "int f ()\n"
            "{ /* 0x100 */\n"
            "  /* file /src/a.c line 3 addr 0x100 */\n"
            "  /* file inline.h line 10 addr 0x108 */\n"
            "} /* 0x110 */\n"
            " a.h:\n"
            "typedef int hint;\n"
            " inline.h:\n"
            "b.c:\n"
            "hint g /* 0x0 */;\n");
  // body() cut the unit heading off, so the joined path is checked on a second print; it is 9
  // characters long with its colon.
  EXPECT_EQ(print_model(h).compare(0, 9, "/src/a.c:"), 0);
}

TEST_F(Stabs, NestedBlocksAndPendingLocals) {
  unit();
  c_types();
  ASSERT_TRUE(stab(N_FUN, "f:f1", 0x100));
  ASSERT_TRUE(stab(N_LSYM, "a:1", 4));
  ASSERT_TRUE(stab(N_LSYM, "b:1", 8));
  ASSERT_TRUE(stab(N_LBRAC, "", 0x0));
  // Read after the outer block has opened, so it waits for the next N_LBRAC and ends up in the
  // inner block at 0x104, not beside a and b.
  ASSERT_TRUE(stab(N_LSYM, "c:2", 12));
  ASSERT_TRUE(stab(N_LBRAC, "", 0x4));
  ASSERT_TRUE(stab(N_RBRAC, "", 0x8));
  ASSERT_TRUE(stab(N_RBRAC, "", 0xc));
  // A new function closes the open one at its own address.
  ASSERT_TRUE(stab(N_FUN, "g:F3", 0x200));
  // No stab closes g, so finishing the read does it, with the highest 32-bit address as the end
  // because no real one is known.
  EXPECT_EQ(body(),
            "static int f ()\n"
            "{ /* 0x100 */\n"
            "  { /* 0x100 */\n"
            "    int b /* 0x8 */;\n"
            "    int a /* 0x4 */;\n"
            "    { /* 0x104 */\n"
            "      char c /* 0xc */;\n"
            "    } /* 0x108 */\n"
            "  } /* 0x10c */\n"
            "} /* 0x200 */\n"
            "void g ()\n"
            "{ /* 0x200 */\n"
            "} /* 0xffffffff */\n");
}

TEST_F(Stabs, XcoffBuiltins) {
  unit();
  // Negative numbers are builtin types that need no definition. The first use adds a typedef just
  // before the variable, and the second use of -1, for d, finds the type already made and adds
  // none.
  ASSERT_TRUE(stab(N_GSYM, "a:G-1"));
  ASSERT_TRUE(stab(N_GSYM, "b:G-32"));
  ASSERT_TRUE(stab(N_GSYM, "c:G-16"));
  ASSERT_TRUE(stab(N_GSYM, "d:G-1"));
  EXPECT_EQ(body(),
            "a.c:\n"
            "typedef int32 int;\n"
            "int a /* 0x0 */;\n"
            "typedef uint64 unsigned long long;\n"
            "unsigned long long b /* 0x0 */;\n"
            "typedef bool32 boolean;\n"
            "boolean c /* 0x0 */;\n"
            "int d /* 0x0 */;\n");
  stderr_capture err;
  // Both numbers are refused but not alike: -19 fails without a message, and -35, past the end of
  // the known list, is reported.
  EXPECT_FALSE(stab(N_GSYM, "e:G-19"));
  EXPECT_FALSE(stab(N_GSYM, "f:G-35"));
  EXPECT_EQ(err.text(), "Unrecognized XCOFF type -35\n");
}

// The value of a global's stab is replaced by the address of the symbol with the same name:
// counter becomes 0x1000 + 0x20 = 0x1020. With no match the stab's own value stays, so missing
// keeps 0x77.
TEST_F(Stabs, GlobalAddressesComeFromTheSymbolTable) {
  mox_section sec{};
  sec.vma = 0x1000;
  mox_symbol a{}, b{};
  a.name = "other";
  a.section = &sec;
  a.value = 4;
  b.name = "counter";
  b.section = &sec;
  b.value = 0x20;
  mox_symbol *syms[] = {&a, &b};
  // A second reader over the fixture's model, because the one from SetUp was started without
  // symbols. The stab() helper would use that one, so parse_stab is called directly.
  stab_handle *with_syms = start_stab(h, nullptr, true, syms, 2);
  strings.push_back("a.c");
  ASSERT_TRUE(parse_stab(h, with_syms, N_SO, 0, 0, strings.back().c_str()));
  strings.push_back("counter:G-1");
  ASSERT_TRUE(parse_stab(h, with_syms, N_GSYM, 0, 0, strings.back().c_str()));
  strings.push_back("missing:G-1");
  ASSERT_TRUE(parse_stab(h, with_syms, N_GSYM, 0, 0x77, strings.back().c_str()));
  ASSERT_TRUE(finish_stab(h, with_syms));
  EXPECT_EQ(print_model(h),
            "a.c:\ntypedef int32 int;\nint counter /* 0x1020 */;\nint missing /* 0x77 */;\n");
}

TEST_F(Stabs, WarningsKeepTheReadGoing) {
  unit();
  c_types();
  // These faults are reported and then read past, so the stab still succeeds. The base in bv has 2
  // where 0 or 1 is expected for virtual, while bw has 9 where a visibility digit belongs.
  struct row {
    const char *stab;
    const char *warning;
  } rows[] = {
      {"$q:t4=1", "Warning: unknown C++ encoded name: $q:t4=1\n"},
      {"xr:t5=*6=xqthing:", "Warning: unrecognized cross reference type: xr:t5=*6=xqthing:\n"},
      {"big:t7=r1;0;99999999999;", "Warning: numeric overflow: big:t7=r1;0;99999999999;\n"},
      {"bv:T8=s4!1,220,1;;", "Warning: unknown virtual character for baseclass: bv:T8=s4!1,220,1;;\n"},
      {"bw:T9=s4!1,090,1;;", "Warning: unknown visibility character for baseclass: bw:T9=s4!1,090,1;;\n"},
      {"fv:T10=s4a:/91,0,32;;", "Warning: unknown visibility character for field: fv:T10=s4a:/91,0,32;;\n"},
      {"ab:T11=s4$vx1:1,0;;", "Warning: unrecognized C++ abbreviation: ab:T11=s4$vx1:1,0;;\n"},
      {"vb:T12=s4$vb13=*1:1,0;;", "Warning: unnamed $vb type: vb:T12=s4$vb13=*1:1,0;;\n"},
      // A bad qualifier is not consumed, so the kind is missing too.
      {"cv:T14=s4m::15=#14,1;:m__2cv;2;;",
       "Warning: const/volatile indicator missing: cv:T14=s4m::15=#14,1;:m__2cv;2;;\n"
       "Warning: member function type missing: cv:T14=s4m::15=#14,1;:m__2cv;2;;\n"},
      {"mt:T16=s4m::17=#16,1;:m__2mt;2A;;", "Warning: member function type missing: mt:T16=s4m::17=#16,1;:m__2mt;2A;;\n"},
      {"nl:t18=r(7,1);1;10;", "Type file number 7 out of range\nWarning: missing index type: nl:t18=r(7,1);1;10;\n"},
  };
  for (const row &r : rows) {
    stderr_capture err;
    EXPECT_TRUE(stab(N_LSYM, r.stab)) << r.stab;
    // Compared in full, so a repeated warning or an added Bad stab line would fail the row.
    EXPECT_EQ(err.text(), r.warning) << r.stab;
  }
  stderr_capture err;
  // No N_BINCL has named this header, so there are no types to take over; the reader warns and
  // goes on.
  EXPECT_TRUE(stab(N_EXCL, "nowhere.h", 5));
  EXPECT_EQ(err.text(), "Warning: Undefined N_EXCL: nowhere.h\n");
}

TEST_F(Stabs, BadStabsFailTheRead) {
  unit();
  c_types();
  // The rows break one step of the grammar at a time: (0;1) lacks the comma of a pair, ar1;0;1
  // stops before the element type, and r13;5;9; ranges over its own number with bounds that fit no
  // builtin. They share one reader, so a refused stab must leave it able to judge the next one.
  const char *rows[] = {
      "nocolon",
      "x:Q1",
      "c:c=q1",
      "c:c",
      "c:c=e1;3",
      "t:t4=(0,1",
      "t:t5=(0;1)",
      "t:t6=@s8",
      "t:t7=ax1;0;1;1",
      "t:t8=ar1;0;1",
      "t:t9=ar1;0",
      "t:t10=ar1",
      "t:t11=r1;0",
      "t:t12=r1;0;1",
      "t:t13=r13;5;9;",
      "t:t14=bx4;0;32;",
      "t:t15=bs4;0",
      "t:t16=R1;8",
      "t:t17=e1:1;",
      "t:t18=eone",
      "t:t19=xsnocolon",
      "t:t20=@1;2",
      "t:t21=#4,1",
      "t:t22=#4;1,2;",
      "t:t23=##1",
      "t:t24=s4a1,0,32;;",
      "t:t25=s4a:1,0;;",
      "t:t26=s4a:1,0,32",
      "t:t27=s4a:1:phys",
      "t:t28=s4!1,02x,1;;",
      "t:t29=s4$q1:1,0;;",
      "t:t30=s4$vf1;;",
      "t:t31=s4op$::+;",
      "t:t32=s4m::33=#1,1;:nosemi",
      "t:t34=s4;~%1",
      "t:t35=",
      "t:t36=?",
      "t:t37=s4;~%(0,36",
      "x:",
  };
  for (const char *r : rows) {
    stderr_capture err;
    EXPECT_FALSE(stab(N_LSYM, r)) << r;
    std::string text = err.text();
    // A search and not an equality, so a row may print a more specific message as well, as long as
    // the whole stab is quoted.
    EXPECT_NE(text.find(std::string("Bad stab: ") + r + "\n"), std::string::npos)
        << r << " gave " << text;
  }
}

TEST_F(Stabs, StabKindMessages) {
  unit();
  c_types();
  {
    stderr_capture err;
    // The unit is open but no function is, so there is nothing to hold the block.
    EXPECT_FALSE(stab(N_LBRAC, "", 0));
    EXPECT_EQ(err.text(), "N_LBRAC not within function\n");
  }
  ASSERT_TRUE(stab(N_FUN, "f:F1", 0x10));
  ASSERT_TRUE(stab(N_LBRAC, "", 0));
  ASSERT_TRUE(stab(N_RBRAC, "", 4));
  {
    stderr_capture err;
    // The one inner block is already closed, so this would close the function's own outermost
    // block, which must stay open until the function ends.
    EXPECT_FALSE(stab(N_RBRAC, "", 8));
    EXPECT_EQ(err.text(), "debug_end_block: attempt to close top level block\n");
  }
  {
    stderr_capture err;
    EXPECT_FALSE(stab(N_BCOMM, "blk", 0));
    EXPECT_FALSE(stab(N_ECOMM, "blk", 0));
    EXPECT_EQ(err.text(),
              "debug_start_common_block: not implemented\ndebug_end_common_block: not implemented\n");
  }
  {
    stderr_capture err;
    // The first stab reports its file number twice and the second its index once. The third has a
    // valid form, but labels are not supported, so it fails as well.
    EXPECT_FALSE(stab(N_LSYM, "t:t(5,1)=1"));
    EXPECT_FALSE(stab(N_LSYM, "t:t(0,-2)=1"));
    EXPECT_FALSE(stab(N_LSYM, "lab:C1"));
    EXPECT_EQ(err.text(),
              "Type file number 5 out of range\nType file number 5 out of range\n"
              "Type index number -2 out of range\n"
              "debug_record_label not implemented\n");
  }
}

TEST_F(Stabs, OptionStabsAndBlockMarkers) {
  unit();
  c_types();
  // Another compiler's N_OPT: locals are recorded at once and LBRAC/RBRAC with
  // description 1 are ignored.
  ASSERT_TRUE(stab(N_OPT, "other_compiled.", 0));
  ASSERT_TRUE(stab(N_FUN, "f:F1", 0x10));
  ASSERT_TRUE(stab(N_LBRAC, "", 0, 1));
  // With no block to wait for, the register variable goes directly into the function. Under the
  // default handling it would be held back until an N_LBRAC.
  ASSERT_TRUE(stab(N_RSYM, "r:r1", 3));
  ASSERT_TRUE(stab(N_RBRAC, "", 8, 1));
  ASSERT_TRUE(stab(N_FUN, "", 0x20));
  EXPECT_EQ(body(),
            "int f ()\n"
            "{ /* 0x10 */\n"
            "  register int r /* 0x3 */;\n"
            "} /* 0x30 */\n");
}

TEST_F(Stabs, SlotLoopsAreBadStabs) {
  unit();
  c_types();
  // Type 4 becomes an alias of slot 5, which is still empty. Defining 5 as 4 would then close the
  // loop 4 to 5 to 4, and following the aliases would not end, so the second stab is refused.
  ASSERT_TRUE(stab(N_LSYM, "a:t4=5"));
  stderr_capture err;
  EXPECT_FALSE(stab(N_LSYM, "b:t5=4"));
  EXPECT_EQ(err.text(), "Bad stab: b:t5=4\n");
}

TEST_F(Stabs, DeepNestingIsRefused) {
  unit();
  c_types();
  // The stars nest 5000 pointer types in one string. Depth has to be bounded, or a long enough
  // string could exhaust the stack of a reader that descends one level per star.
  std::string deep = "p:t4=" + std::string(5000, '*') + "1";
  stderr_capture err;
  EXPECT_FALSE(stab(N_LSYM, deep));
  EXPECT_EQ(err.text(), "Bad stab: " + deep + "\n");
}

// ---------------------------------------------------------------------------------------
// The argument demangler

class Demangler : public Stabs {
 protected:
  void SetUp() override {
    // The base setup comes first, because unit() and c_types() need the handles it makes.
    Stabs::SetUp();
    unit();
    c_types();
  }
  // The argument texts of the physical name, printed through a function type.
  std::string args(const char *physname, bool *varargs = nullptr) {
    bool va = false;
    debug_type *a = stab_demangle_argtypes(h, s, physname, &va);
    if (varargs != nullptr) *varargs = va;
    // A null list means the name was refused and is kept apart from an empty list, which gives an
    // empty string.
    if (a == nullptr) return "<null>";
    debug_handle *p = h;
    (void)p;
    std::string out;
    for (int i = 0; a[i] != nullptr; i++) {
      debug_type_kind k = debug_get_type_kind(h, a[i]);
      const char *n = debug_get_type_name(h, a[i]);
      if (i > 0) out += ",";
      // Types without a name, such as pointers and functions, appear as kind and the number of
      // their debug_type_kind value. The expected texts therefore depend on the order of that
      // enum.
      out += n != nullptr ? n : ("kind" + std::to_string(k));
    }
    return out;
  }
};

TEST_F(Demangler, ArgumentLists) {
  // Starts true so that the first EXPECT_FALSE shows a value was really written back.
  bool va = true;
  EXPECT_EQ(args("foo__3Bari", &va), "int");
  EXPECT_FALSE(va);
  EXPECT_EQ(args("foo__3Barie", &va), "int");
  EXPECT_TRUE(va);
  // T1 repeats one remembered type and N21 repeats type 1 twice. Slot 0 is the class Bar, so 1 is
  // the first argument, and N21 after i gives three ints.
  EXPECT_EQ(args("foo__3BariT1"), "int,int");
  EXPECT_EQ(args("foo__3BariN21"), "int,int,int");
  EXPECT_EQ(args("foo__3Barv"), "void");
  EXPECT_EQ(args("foo__3Bar"), "");
  EXPECT_EQ(args("__3Bari"), "int");
  EXPECT_EQ(args("foo__C3BarPci"), "kind12,int");
  EXPECT_EQ(args("foo__3BarRCi"), "kind14");
  EXPECT_EQ(args("foo__3BarUlUsUcScxUxbwfdr"),
            "kind3,kind3,kind3,kind3,kind3,kind3,kind6,kind3,kind4,kind4,kind4");
  EXPECT_EQ(args("foo__3Bar3Baz"), "Baz");
  // Q is followed by a count and then that many names with their lengths: 2, 3Out, 2In. The result
  // is the innermost one.
  EXPECT_EQ(args("foo__3BarQ23Out2In"), "In");
  EXPECT_EQ(args("foo__3BarA10_i"), "kind16");
  EXPECT_EQ(args("foo__3BarPFi_v"), "kind12");
  EXPECT_EQ(args("foo__3BarM3BarFi_i"), "kind19");
  EXPECT_EQ(args("foo__3BarO3Bar_i"), "kind18");
  // t gives the template name, a parameter count and the parameters: Z introduces a type, and the
  // next case has the value 3 of type int.
  EXPECT_EQ(args("foo__3Bart3Vec1Zi"), "TEMPLATE");
  EXPECT_EQ(args("foo__3Bart3Vec1i3"), "TEMPLATE");
  EXPECT_EQ(args("foo__3BarGi"), "int");
  // The type in front of the double underscore is the target of a conversion operator. It belongs
  // to the function name and adds no argument.
  EXPECT_EQ(args("type$i__3Bar"), "");
  EXPECT_EQ(args("__opi__3Bar"), "");
  EXPECT_EQ(args("foo__Fi"), "int");
}

TEST_F(Demangler, BadNames) {
  // The message quotes the text from the piece that failed, not the whole name, once the split at
  // the double underscore has worked. For foo__3BarPFi that is Fi, a function type without its
  // return type, and for foo__3BarC nothing is left after the C, so the quotes are empty.
  const char *rows[][2] = {
      {"nomangling", "bad mangled name `nomangling'\n"},
      {"foo__", "bad mangled name `foo__'\n"},
      {"foo__3Bar_i", "bad mangled name `3Bar_i'\n"},
      {"foo__9Bar", "bad mangled name `9Bar'\n"},
      {"foo__3BarT5", "bad mangled name `T5'\n"},
      {"foo__3BarN2", "bad mangled name `N2'\n"},
      {"foo__3BarA1x_i", "bad mangled name `A1x_i'\n"},
      {"foo__3BarQ0", "bad mangled name `Q0'\n"},
      {"foo__3BarQ_0", "bad mangled name `Q_0'\n"},
      {"foo__3BarQ3", "bad mangled name `Q3'\n"},
      {"foo__3BarPFi", "bad mangled name `Fi'\n"},
      {"foo__3BarMx", "bad mangled name `Mx'\n"},
      {"foo__3BarM3BarX", "bad mangled name `M3BarX'\n"},
      {"foo__3Bart0", "bad mangled name `t0'\n"},
      {"foo__3Bart3Vec1vi", "bad mangled name `t3Vec1vi'\n"},
      {"foo__3Bart3Vec1b2", "bad mangled name `t3Vec1b2'\n"},
      {"foo__3Bart3Vec1c0", "bad mangled name `t3Vec1c0'\n"},
      {"foo__3Bart3Vec1Pi9x", "bad mangled name `t3Vec1Pi9x'\n"},
      {"foo__3BarUGx", "bad mangled name `UGx'\n"},
      {"foo__3BarC", "bad mangled name `'\n"},
      {"foo__3Barq", "bad mangled name `q'\n"},
  };
  for (const auto &r : rows) {
    stderr_capture err;
    EXPECT_EQ(args(r[0]), "<null>") << r[0];
    EXPECT_EQ(err.text(), r[1]) << r[0];
  }
}

TEST_F(Demangler, BackReferencesCannotExplode) {
  // Each function type refers to the previous one twice: without a bound the work
  // doubles with every argument.
  std::string name = "f__3Bari";
  // Step 3, for example, appends FT3T3_v, a function type returning void whose two arguments are
  // both back references to type 3.
  for (int i = 0; i < 40; i++) name += "FT" + std::to_string(i) + "T" + std::to_string(i) + "_v";
  stderr_capture err;
  EXPECT_EQ(args(name.c_str()), "<null>");
  // Compares just the 17 characters of the fixed prefix, which leaves open at which argument the
  // bound stops the work.
  EXPECT_EQ(err.text().compare(0, 17, "bad mangled name "), 0);
}

}  // namespace

namespace {

// Every prefix and random damage of well-formed stab strings: the reader either reads
// them or refuses them, and the model it leaves prints (under the sanitizers, any read
// past a string's end or a loop fails the test).
TEST(StabsFuzz, DamagedStringsNeverCrash) {
  const char *corpus[] = {
      "s:T4=s12a:1,0,32;b:2,32,8;next:5=*4,64,32;;",
      "B:Tt6=s8$vf6:7=*8=*1,0;x:1,32,32;get::9=#6,1,10=*6,3;:get__1B;2A*0;6;;~%6;",
      "D:Tt11=s12!1,020,6;y:1,64,32;n:/21:_1D$n;put::12=#11,3,13=*11,1,3;:put__1Di;2B.;;~%6;",
      "Bar:Tt14=s4v:1,0,32;foo::15=##1;:i;2A.15:ie;2B.;op.+::16=##14;:3Bar;2A.;;",
      "color:T17=ered:0,green:5,blue:6,;",
      "a:t18=ar1;0;9;ar1;0;2;1",
      "ll:t19=r19;01000000000000000000000;0777777777777777777777;",
      "m:t20=*21=#4,1,1,2,3;",
      "x:t22=*23=xsfoo<bar::baz>:",
      "c:c=e1,3",
      "main:F1;1;2",
      "f:t24=@s64;@S;ar1;0;7;2",
      "q:t(0,25)=(0,26)=*1",
      "o:t27=@4,1",
      "z:t28=bs4;0;32;",
  };
  // A fixed seed gives the same variants in each run, so a failure can be repeated.
  std::mt19937 rng(99);
  for (const char *text : corpus) {
    std::string base = text;
    std::vector<std::string> variants;
    // Runs from the empty string to the full one, so the undamaged text is tried too. For c:c=e1,3
    // that makes 9 prefixes, and the loop below adds 300 damaged copies.
    for (std::size_t len = 0; len <= base.size(); len++) variants.push_back(base.substr(0, len));
    for (int k = 0; k < 300; k++) {
      std::string v = base;
      int changes = 1 + int(rng() % 3);
      for (int c = 0; c < changes; c++)
        v[rng() % v.size()] = "0123456789:;,=*(){}@#!~%$.xsuerab-"[rng() % 35];
      variants.push_back(v);
    }
    for (const std::string &v : variants) {
      // A new model for each variant keeps damage from one string out of the next and makes a
      // crash depend on a single input.
      debug_handle *h = debug_init();
      stab_handle *s = start_stab(h, nullptr, true, nullptr, 0);
      std::deque<std::string> keep{"a.c", "int:t1=r1;-2147483648;2147483647;", "char:t2=r2;0;127;",
                                   "void:t3=3", v};
      ::testing::internal::CaptureStderr();
      bool ok = parse_stab(h, s, N_SO, 0, 0, keep[0].c_str());
      // The variant is the last entry, read after the unit and the builtin types are in place.
      // Reading stops at the first refusal, and the model is then freed without being finished or
      // printed.
      for (int i = 1; ok && i < 5; i++) ok = parse_stab(h, s, 128, 0, 0, keep[i].c_str());
      if (ok && finish_stab(h, s)) print_model(h);
      ::testing::internal::GetCapturedStderr();
      debug_free(h);
    }
  }
}

TEST(StabsFuzz, DamagedMangledNamesNeverCrash) {
  const char *corpus[] = {"foo__3BariT1", "foo__3BarQ23Out2InN21e", "foo__3Bart3Vec2ZiPi3abc",
                          "foo__3BarM3BarCFiPc_vA10_RCUx", "type$Pi__3Bar", "__Q23Out2InFi_vGd",
                          "bar__C3FooO3Foo_iT0N31"};
  std::mt19937 rng(7);
  for (const char *text : corpus) {
    std::string base = text;
    std::vector<std::string> variants;
    for (std::size_t len = 0; len <= base.size(); len++) variants.push_back(base.substr(0, len));
    for (int k = 0; k < 300; k++) {
      std::string v = base;
      v[rng() % v.size()] = "0123456789_QtZFMOPRACSUVTNGveibcsxlwfdrmp"[rng() % 41];
      variants.push_back(v);
    }
    // Unlike the stab strings above, the variants of one name share a handle, so types left by
    // earlier damaged names are present when later ones are read.
    debug_handle *h = debug_init();
    stab_handle *s = start_stab(h, nullptr, true, nullptr, 0);
    debug_set_filename(h, "a.c");
    ::testing::internal::CaptureStderr();
    for (const std::string &v : variants) {
      bool varargs;
      stab_demangle_argtypes(h, s, debug_strdup(h, v.data(), v.size()), &varargs);
    }
    ::testing::internal::GetCapturedStderr();
    // Refused names must still leave a model that can be finished and printed.
    EXPECT_TRUE(finish_stab(h, s));
    print_model(h);
    debug_free(h);
  }
}

}  // namespace
