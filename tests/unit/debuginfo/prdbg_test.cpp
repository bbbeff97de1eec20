// The C-like printer: models built with the builders, printed text compared exactly.
#include "debuginfo/prdbg.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <cstring>
#include <string>

#include "print_fixture.h"

namespace {

// Builds small debugging models through the debug_ builder calls, prints them with print_model and
// checks the text, exactly except where an id alone matters. The fixture opens one handle per
// test, names the unit a.c before anything is recorded and frees the handle afterwards; the types,
// fields and declarations of a test all belong to that handle. Its helpers build argument arrays,
// fields, globals and the int and char types, which are named on first use. Tests then compare the
// whole print, or go through body, which drops the heading and leading typedefs so that the
// expected text starts at the subject of the test.
class Printer : public ::testing::Test {
 protected:
  void SetUp() override {
    h = debug_init();
    debug_set_filename(h, "a.c");
  }
  void TearDown() override { debug_free(h); }

  // Turns a brace list into the pointer array the builders take without a count. An empty list
  // still gives an array, which differs from nullptr: in Declarators an empty variadic list prints
  // as (...), while a null list prints the unknown note.
  template <class T>
  T **array(std::initializer_list<T *> list) {
    // Three elements get four slots. The last slot is not written here, so the null that ends the
    // list has to come from debug_alloc returning zeroed memory; without it a builder would run
    // past the elements.
    auto **a = static_cast<T **>(debug_alloc(h, (list.size() + 1) * sizeof(void *)));
    int i = 0;
    for (T *x : list) a[i++] = x;
    return a;
  }
  debug_type named(const char *name, debug_type t) { return debug_name_type(h, name, t); }
  debug_type int_t() {
    // Naming a type records a typedef in the unit, so the result is kept and the typedef prints
    // once, at the place of the first call.
    if (int_ == nullptr) int_ = named("int", debug_make_int_type(h, 4, false));
    return int_;
  }
  debug_type char_t() {
    // Tests call int_t before char_t, because body looks for the int typedef first. With char
    // named first, body would strip char and leave the int line in its result.
    if (char_ == nullptr) char_ = named("char", debug_make_int_type(h, 1, false));
    return char_;
  }
  // Positions and sizes are in bits. A bitsize of 0 prints the position alone, while 3 at bit 32
  // prints "bitsize 3, bitpos 32".
  debug_field *field(const char *name, debug_type t, mox_vma bitpos, mox_vma bitsize = 0,
                     debug_visibility v = DEBUG_VISIBILITY_PUBLIC) {
    return debug_make_field(h, name, t, bitpos, bitsize, v);
  }
  void global(const char *name, debug_type t, mox_vma value = 0) {
    debug_record_variable(h, name, t, DEBUG_VAR_GLOBAL, value);
  }
  // Everything printed after the unit heading and the typedefs of int and char.
  std::string body() {
    // Prints the model anew on each call, which SecondWalkGivesNewIds depends on.
    std::string out = print_model(h);
    // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that returns a
    // value. After a wrong heading the five characters are dropped all the same and the caller
    // goes on to its own comparison.
    EXPECT_EQ(out.compare(0, 5, "a.c:\n"), 0) << out;
    out.erase(0, 5);
    // Each typedef is dropped at most once and only from the very front, so one that prints later
    // in the unit stays in the result.
    for (const char *t : {"typedef int32 int;\n", "typedef int8 char;\n"})
      if (out.compare(0, std::strlen(t), t) == 0) out.erase(0, std::strlen(t));
    return out;
  }

  debug_handle *h;
  // The cached types belong to h. gtest makes a new fixture object for each test, so they start
  // null again and cannot refer to a freed handle.
  debug_type int_ = nullptr;
  debug_type char_ = nullptr;
};

// Unnamed base types print a text made from their kind and their size in bytes: 4 gives int32, an
// unsigned 1 gives uint8, a boolean of 4 gives bool32. Floats of 4 and 8 bytes get the C names,
// and 12 falls back to the bit count, float96.
TEST_F(Printer, BaseTypeTexts) {
  global("a", debug_make_int_type(h, 4, false), 0x10);
  global("b", debug_make_int_type(h, 1, true), 0x11);
  global("c", debug_make_float_type(h, 4));
  global("d", debug_make_float_type(h, 8));
  global("e", debug_make_float_type(h, 12));
  global("f", debug_make_complex_type(h, 8));
  global("g", debug_make_bool_type(h, 4));
  global("h", debug_make_void_type(h));
  // The slot stays null and the indirect type has no tag name, so there is neither a type nor a
  // name to print and the undefined text appears instead.
  debug_type *slot = static_cast<debug_type *>(debug_alloc(h, sizeof(debug_type)));
  global("i", debug_make_indirect_type(h, slot, nullptr));
  debug_record_variable(h, "j", debug_make_int_type(h, 2, false), DEBUG_VAR_STATIC, 0x20);
  // The local static and register variables below are recorded while this function is open, which
  // puts them inside its braces. The number 3 of the register variable prints in hex like an
  // address, as 0x3.
  debug_record_function(h, "fn", debug_make_void_type(h), true, 0x40);
  debug_record_variable(h, "k", debug_make_int_type(h, 2, false), DEBUG_VAR_LOCAL_STATIC, 0);
  debug_record_variable(h, "l", debug_make_int_type(h, 8, true), DEBUG_VAR_REGISTER, 3);
  debug_end_function(h, 0x50);
  EXPECT_EQ(print_model(h),
            "a.c:\n"
            "int32 a /* 0x10 */;\n"
            "uint8 b /* 0x11 */;\n"
            "float c /* 0x0 */;\n"
            "double d /* 0x0 */;\n"
            "float96 e /* 0x0 */;\n"
            "complex double f /* 0x0 */;\n"
            "bool32 g /* 0x0 */;\n"
            "void h /* 0x0 */;\n"
            "<undefined> i /* 0x0 */;\n"
            "static int16 j /* 0x20 */;\n"
            "void fn ()\n"
            "{ /* 0x40 */\n"
            "  static int16 k /* 0x0 */;\n"
            "  register uint64 l /* 0x3 */;\n"
            "} /* 0x50 */\n");
}

// Compares the whole print, so the heading and the int typedef that body strips elsewhere are
// checked here.
TEST_F(Printer, GlobalIntVariable) {
  global("x", int_t(), 0x10);
  EXPECT_EQ(print_model(h), "a.c:\ntypedef int32 int;\nint x /* 0x10 */;\n");
}

// Shows where the name lands inside a declarator and when parentheses are needed. Qualifiers
// follow what they qualify: a reference to a const int prints "int const &r", a const pointer to
// char prints "char *const cp".
TEST_F(Printer, Declarators) {
  debug_type i = int_t();
  debug_type c = char_t();
  debug_type v = debug_make_void_type(h);
  // Bounds 0 to 9 print as the element count, 10. The parentheses keep this a pointer to an array;
  // without them it would read as an array of pointers.
  global("p", debug_make_pointer_type(h, debug_make_array_type(h, i, i, 0, 9, false)));
  // Named rather than recorded as a variable, so it prints as a typedef with no address, in its
  // place among the globals.
  named("f", debug_make_function_type(h, v, array<debug_type_node>({i, debug_make_pointer_type(h, c)}),
                                      false));
  // The null parameter list means the parameters are not known, which prints differently from a
  // list with no entries.
  global("fp", debug_make_pointer_type(h, debug_make_function_type(h, i, nullptr, false)));
  global("va", debug_make_function_type(h, i, array<debug_type_node>({i}), true));
  // An empty list with the variadic flag prints just the dots, with no comma before them; with one
  // int in the list, as in va above, the comma appears.
  global("v0", debug_make_function_type(h, i, array<debug_type_node>({}), true));
  global("pp", debug_make_pointer_type(h, debug_make_pointer_type(h, c)));
  global("r", debug_make_reference_type(h, debug_make_const_type(h, i)));
  global("vol", debug_make_volatile_type(h, i));
  global("cp", debug_make_const_type(h, debug_make_pointer_type(h, c)));
  EXPECT_EQ(body(),
            "int (*p)[10] /* 0x0 */;\n"
            "typedef void (f) (int, char *);\n"
            "int (*fp) (/* unknown */) /* 0x0 */;\n"
            "int (va) (int, ...) /* 0x0 */;\n"
            "int (v0) (...) /* 0x0 */;\n"
            "char **pp /* 0x0 */;\n"
            "int const &r /* 0x0 */;\n"
            "int volatile vol /* 0x0 */;\n"
            "char *const cp /* 0x0 */;\n");
}

TEST_F(Printer, ArraysRangesAndSets) {
  debug_type i = int_t();
  debug_type c = char_t();
  // An upper bound of -1, below the lower bound 0, stands for an array of unknown length and
  // prints empty brackets.
  global("open", debug_make_array_type(h, i, i, 0, -1, false));
  // A lower bound other than 0 makes both bounds print, as [1:4]. With lower bound 0 the upper
  // bound plus one is printed instead, so ten gives [10].
  global("range", debug_make_array_type(h, i, i, 1, 4, false));
  global("ten", debug_make_array_type(h, i, i, 0, 9, false));
  global("str", debug_make_array_type(h, c, i, 0, 3, true));
  // The index type here is a range over char and not int, so it is printed after the brackets; the
  // arrays indexed by int leave it out.
  global("idx", debug_make_array_type(h, c, debug_make_range_type(h, c, 0, 7), 0, 7, false));
  global("sub", debug_make_range_type(h, i, -3, 3));
  global("s", debug_make_set_type(h, c, false));
  // The flag changes nothing but the bitstring note after the closing brace.
  global("bs", debug_make_set_type(h, c, true));
  EXPECT_EQ(body(),
            "int open[] /* 0x0 */;\n"
            "int range[1:4] /* 0x0 */;\n"
            "int ten[10] /* 0x0 */;\n"
            "char str[4] /* string */ /* 0x0 */;\n"
            "char idx[8]:range (char):0:7 /* 0x0 */;\n"
            "range (int):-3:3 sub /* 0x0 */;\n"
            "set { char } s /* 0x0 */;\n"
            "set { char }/* bitstring */ bs /* 0x0 */;\n");
}

TEST_F(Printer, EnumBodies) {
  const char **names = array<const char>({"a", "b", "c"});
  // The values run parallel to the names and have no terminator of their own: the null after "c"
  // in the names array ends both.
  auto *values = static_cast<int32_t *>(debug_alloc(h, 3 * sizeof(int32_t)));
  values[0] = 0;
  // A value is printed only where it differs from what C would assign, the previous value plus
  // one, starting at 0. Here a is 0 and stays bare, b is 5 where 1 was due and is shown, c is 6 as
  // due and stays bare.
  values[1] = 5;
  values[2] = 6;
  debug_tag_type(h, "e", debug_make_enum_type(h, names, values));
  // Null names and values make an enum that is known by its tag alone, and its body prints as
  // undefined.
  debug_tag_type(h, "u", debug_make_enum_type(h, nullptr, nullptr));
  auto *neg = static_cast<int32_t *>(debug_alloc(h, 3 * sizeof(int32_t)));
  // The first value is compared with 0, so a shows -1. Then b is 0, one more, and stays bare,
  // while c is 2 where 1 was due and is shown.
  neg[0] = -1;
  neg[1] = 0;
  neg[2] = 2;
  // Without a tag there is no separate definition to refer to, so the whole body prints inside the
  // variable's declaration.
  global("anon", debug_make_enum_type(h, names, neg));
  EXPECT_EQ(body(),
            "enum e { a, b = 5, c };\n"
            "enum u { /* undefined */ };\n"
            "enum { a = -1, b, c = 2 } anon /* 0x0 */;\n");
}

TEST_F(Printer, StructBody) {
  debug_type i = int_t();
  debug_type c = char_t();
  // The size is in bytes and the field positions are in bits: b at bit 32 is byte 4 of 8. All
  // fields are public, which is where a struct starts, so no visibility label is printed.
  debug_tag_type(h, "s", debug_make_struct_type(h, true, 8, array<debug_field>({
                                                               field("a", i, 0),
                                                               field("b", c, 32),
                                                           })));
  EXPECT_EQ(body(),
            "struct s { /* size 8 id 1 */\n"
            "  int a; /* bitpos 0 */\n"
            "  char b; /* bitpos 32 */\n"
            "};\n");
}

TEST_F(Printer, NestedAnonymousUnionAndBitFields) {
  debug_type i = int_t();
  debug_type c = char_t();
  // Left untagged, so the body prints in place inside the outer struct under a made-up name. The
  // outer struct is numbered first and takes id 1, which makes this one %anon2. Both fields start
  // at bit 0, as members of a union do.
  debug_type inner = debug_make_struct_type(h, false, 4, array<debug_field>({
                                                             field("x", i, 0),
                                                             field("y", c, 0),
                                                         }));
  debug_type slot = nullptr;
  // The struct needs a pointer to itself before it exists, so the field refers to the slot, which
  // is filled once the struct is tagged. The field prints the tag and id instead of the body,
  // which ends the recursion. The slot must live until printing is done.
  debug_type self = debug_make_indirect_type(h, &slot, "list");
  slot = debug_tag_type(h, "list",
                        debug_make_struct_type(h, true, 12, array<debug_field>({
                                                                field("u", inner, 0),
                                                                field("flag", i, 32, 3),
                                                                field("next", debug_make_pointer_type(h, self), 64),
                                                            })));
  EXPECT_EQ(body(),
            "struct list { /* size 12 id 1 */\n"
            "  union %anon2 { /* size 4 */\n"
            "    int x; /* bitpos 0 */\n"
            "    char y; /* bitpos 0 */\n"
            "  } u; /* bitpos 0 */\n"
            "  int flag; /* bitsize 3, bitpos 32 */\n"
            "  struct list /* id 1 */ *next; /* bitpos 64 */\n"
            "};\n");
}

TEST_F(Printer, VisibilityChangesInsideBodies) {
  debug_type i = int_t();
  // A label is printed where the visibility changes. The struct starts as public, so the first
  // field, marked ignore, already needs one; the public and private fields after it each bring
  // another.
  debug_tag_type(h, "s", debug_make_struct_type(h, true, 8, array<debug_field>({
                                                               field("z", i, 0, 0, DEBUG_VISIBILITY_IGNORE),
                                                               field("a", i, 0),
                                                               field("b", i, 32, 0, DEBUG_VISIBILITY_PRIVATE),
                                                           })));
  EXPECT_EQ(body(),
            "struct s { /* size 8 id 1 */\n"
            " /* ignore */:\n"
            "  int z; /* bitpos 0 */\n"
            " public:\n"
            "  int a; /* bitpos 0 */\n"
            " private:\n"
            "  int b; /* bitpos 32 */\n"
            "};\n");
}

TEST_F(Printer, ClassWithBasesMethodsAndStatics) {
  debug_type i = int_t();
  debug_type bslot = nullptr;
  debug_type b = debug_make_indirect_type(h, &bslot, "B");
  // A null table owner with the last argument true prints "vtable self", while D passes B with
  // false and prints B as the owner. A class starts out private, so the private field here needs
  // no label.
  bslot = debug_tag_type(
      h, "B",
      debug_make_object_type(h, true, 4, array<debug_field>({field("_vptr$", i, 0, 0, DEBUG_VISIBILITY_PRIVATE)}),
                             nullptr, nullptr, nullptr, true));
  debug_type dslot = nullptr;
  debug_type d = debug_make_indirect_type(h, &dslot, "D");
  // Made while dslot is still empty, because D's methods need this type before D can be built. It
  // reaches D through the slot when printed.
  debug_type mt = debug_make_method_type(h, i, d, array<debug_type_node>({i}), false);
  // The null class leaves nothing before the colons, so g prints as "::g".
  debug_type smt = debug_make_method_type(h, i, nullptr, array<debug_type_node>({}), false);
  // Both variants share mt, so both print (int) whatever their physical names suggest. The first
  // has a context class and offset 2, which are printed; the second passes 0 and nullptr and shows
  // neither.
  debug_method_variant **vars = array<debug_method_variant>({
      debug_make_method_variant(h, "f__1Di", mt, DEBUG_VISIBILITY_PUBLIC, true, false, 2, b),
      debug_make_method_variant(h, "f__1Dd", mt, DEBUG_VISIBILITY_PUBLIC, false, true, 0, nullptr),
  });
  debug_method_variant **svars = array<debug_method_variant>({
      debug_make_static_method_variant(h, "g__1D", smt, DEBUG_VISIBILITY_PROTECTED, false, false),
  });
  // Fields print before methods, and the current visibility carries over between them: after the
  // private x, the public methods need a new label. The base at bit 0 prints no position, the one
  // at 32 does.
  dslot = debug_tag_type(
      h, "D",
      debug_make_object_type(
          h, true, 12,
          array<debug_field>({debug_make_static_member(h, "n", i, "_1D$n", DEBUG_VISIBILITY_PUBLIC),
                              field("x", i, 64, 0, DEBUG_VISIBILITY_PRIVATE)}),
          array<debug_baseclass>({debug_make_baseclass(h, b, 0, false, DEBUG_VISIBILITY_PUBLIC),
                                  debug_make_baseclass(h, b, 32, true, DEBUG_VISIBILITY_PROTECTED)}),
          array<debug_method>({debug_make_method(h, "f", vars), debug_make_method(h, "g", svars)}),
          b, false));
  EXPECT_EQ(body(),
            "class B { /* size 4 vtable self  id 1 */\n"
            "  int _vptr$; /* bitpos 0 */\n"
            "};\n"
            "class D : public B /* id 1 */, protected virtual B /* id 1 */ /* bitpos 32 */ "
            "{ /* size 12 vtable class B /* id 1 */  id 2 */\n"
            " public:\n"
            "  static int n; /* _1D$n */\n"
            " private:\n"
            "  int x; /* bitpos 64 */\n"
            " public:\n"
            "  int class D /* id 2 */::f (int) const /* f__1Di context class B /* id 1 */ voffset 2 */;\n"
            "  int class D /* id 2 */::f (int) volatile /* f__1Dd  */;\n"
            " protected:\n"
            "  static int ::g () /* g__1D */;\n"
            "};\n");
}

TEST_F(Printer, OffsetTypes) {
  debug_type i = int_t();
  debug_type cls = debug_tag_type(
      h, "C", debug_make_object_type(h, true, 4, nullptr, nullptr, nullptr, nullptr, false));
  // Prints the target type, then the class with its id, then the name after the colons.
  global("po", debug_make_offset_type(h, cls, i));
  EXPECT_EQ(body(),
            "class C { /* size 4 id 1 */\n"
            "};\n"
            "int class C /* id 1 */::po /* 0x0 */;\n");
}

TEST_F(Printer, Constants) {
  debug_type i = int_t();
  // The value travels as the unsigned mox_vma but prints signed, so the cast of -5 comes back as
  // -5.
  debug_record_int_const(h, "neg", static_cast<mox_vma>(-5));
  // 3.25 is exact in binary, so its printed text does not depend on rounding.
  debug_record_float_const(h, "pi", 3.25);
  debug_record_typed_const(h, "tc", i, 3);
  EXPECT_EQ(body(),
            "const int neg = -5;\n"
            "const double pi = 3.25;\n"
            "const int tc = 3;\n");
}

TEST_F(Printer, FunctionsBlocksAndLines) {
  debug_type i = int_t();
  debug_type c = char_t();
  // Recorded before the function is opened, yet printed inside it: the line's address 0x100 is
  // where the function starts. Line entries are placed by address among the blocks.
  debug_record_line(h, 1, 0x100);
  debug_record_function(h, "main", i, true, 0x100);
  debug_record_parameter(h, "argc", i, DEBUG_PARM_STACK, 0);
  debug_record_parameter(h, "argv", debug_make_pointer_type(h, c), DEBUG_PARM_REG, 5);
  // A reference passed in a register prints both the register keyword and the ampersand, though
  // the type given is plain int.
  debug_record_parameter(h, "ref", i, DEBUG_PARM_REF_REG, 6);
  debug_record_line(h, 2, 0x104);
  debug_start_block(h, 0x108);
  debug_record_variable(h, "x", i, DEBUG_VAR_LOCAL, 0xfffffff8);
  // 0x10c lies between the block's start 0x108 and its end 0x110, so this line prints inside the
  // inner braces, after the variable.
  debug_record_line(h, 3, 0x10c);
  debug_end_block(h, 0x110);
  debug_end_function(h, 0x120);
  // The false marks the function as not global, which prints as static.
  debug_record_function(h, "helper", debug_make_void_type(h), false, 0x120);
  debug_end_function(h, 0x130);
  // A later source file within the unit gets a heading with a leading space, unlike the unit's own
  // "a.c:".
  debug_start_source(h, "inc.h");
  debug_record_int_const(h, "k", 1);
  EXPECT_EQ(body(),
            "int main (int argc /* 0x0 */, register char *argv /* 0x5 */, "
            "register int &ref /* 0x6 */)\n"
            "{ /* 0x100 */\n"
            "  /* file a.c line 1 addr 0x100 */\n"
            "  /* file a.c line 2 addr 0x104 */\n"
            "  { /* 0x108 */\n"
            "    int x /* 0xfffffff8 */;\n"
            "    /* file a.c line 3 addr 0x10c */\n"
            "  } /* 0x110 */\n"
            "} /* 0x120 */\n"
            "static void helper ()\n"
            "{ /* 0x120 */\n"
            "} /* 0x130 */\n"
            " inc.h:\n"
            "const int k = 1;\n");
}

// Ids keep counting on the handle from one print to the next, so the same struct is 1 in the first
// text and 2 in the second. Tests that expect id 1 must therefore print just once.
TEST_F(Printer, SecondWalkGivesNewIds) {
  debug_type i = int_t();
  debug_tag_type(h, "s", debug_make_struct_type(h, true, 4, array<debug_field>({field("a", i, 0)})));
  std::string first = body();
  std::string second = body();
  EXPECT_NE(first.find("id 1 */"), std::string::npos) << first;
  EXPECT_NE(second.find("id 2 */"), std::string::npos) << second;
}

}  // namespace
