// The IEEE-695 reader: hand-made records read into a model and printed, every error
// with its message and position, and damaged data (every prefix, every byte changed)
// ending cleanly.
#include "debuginfo/ieee.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "print_fixture.h"

namespace {

// Builds IEEE-695 records byte by byte in memory, hands them to parse_ieee and compares the
// printed model or the error text with what is expected. Small helpers encode numbers, names and
// record heads, and larger ones wrap them in blocks, so a test reads as a list of records. The
// fixture's read() runs one parse under captured stderr, and error(), at() and bare() build on it
// or on its output path to check failures. Expected offsets are counted from the encoded lengths,
// so changing what a helper emits shifts the positions in the error tables.
typedef std::vector<uint8_t> bytes;

// Record pieces.
bytes num(uint32_t v) {
  // Values below 0x80 are their own single byte. Larger ones get a length byte of 0x80 plus the
  // count, then the value with its high byte first: 256 becomes 82 01 00, three bytes that the
  // offsets in the error tests rely on.
  if (v < 0x80) return {static_cast<uint8_t>(v)};
  bytes b;
  // Leading zero bytes are skipped until the first nonzero one, so the encoding is the shortest
  // possible. Tests that need padded numbers, such as 84 00 00 01 00, write the bytes by hand.
  for (int shift = 24; shift >= 0; shift -= 8)
    if ((v >> shift) != 0 || !b.empty()) b.push_back(static_cast<uint8_t>(v >> shift));
  b.insert(b.begin(), static_cast<uint8_t>(0x80 + b.size()));
  return b;
}
// A name is its length followed by its characters. From 128 characters on, the length no longer
// fits below 0x80, so the byte 0xdf and a two-byte length, high byte first, take its place; 256
// gives df 01 00.
bytes id(const std::string &s) {
  bytes b;
  if (s.size() < 0x80) {
    b.push_back(static_cast<uint8_t>(s.size()));
  } else {
    b = {0xdf, static_cast<uint8_t>(s.size() >> 8), static_cast<uint8_t>(s.size())};
  }
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
// The parentheses matter: bytes(n, b) makes n copies of b, while braces would make a vector of the
// two values.
bytes repeat_byte(uint8_t b, std::size_t n) { return bytes(n, b); }
// Each inner brace list converts to its own vector, so raw bytes such as {0xf8} can stand beside
// helper results in one call.
bytes cat(std::initializer_list<bytes> parts) {
  bytes out;
  for (const bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The number between type and name is written as 0 in every block made here, and the reader
// accepts it. bb(1, "m") is f8 01 00 01 6d, five bytes, which is where the records inside unit()
// start.
bytes bb(uint32_t type, const std::string &name, bytes operands = {}) {
  return cat({{0xf8}, num(type), num(0), id(name), operands});
}
// Closes the innermost open block. Function and inner blocks pass their last address as the
// operand; the other blocks close with the bare byte.
bytes be(bytes operands = {}) { return cat({{0xf9}, operands}); }
// Gives an index a name that later records refer to. The lowest index the reader takes is 32, and
// using one again replaces its name for the records that follow.
bytes nn(uint32_t index, const std::string &name) { return cat({{0xf0}, num(index), id(name)}); }
// The type index comes before the 0xce byte and the name index after it. With an index of 256 the
// code letter is the seventh byte, at offset 6 of the record.
bytes ty(uint32_t index, uint32_t name_index, char code, bytes operands = {}) {
  return cat({{0xf2}, num(index), {0xce}, num(name_index), num(static_cast<uint8_t>(code)),
              operands});
}
// The expression begins three bytes into the record, after e2 ce 00. Expressions are in postfix
// order, so {0x05, 0x03, 0xa6} is 5 minus 3.
bytes asn(bytes expr) { return cat({{0xe2, 0xce}, num(0), expr}); }
// Takes its operands ready encoded, because their number and kind depend on attr. In these tests 1
// is a local, 2 a register variable, 3 a static, 7 a line number, 8 a global and 62 a C++ or other
// misc record.
bytes atn(uint32_t name_index, uint32_t type, uint32_t attr, bytes operands = {}) {
  return cat({{0xf1, 0xce}, num(name_index), num(type), num(attr), operands});
}
// Records inside an open module (5 bytes of BB 1 before them), closed after.
bytes unit(bytes records) { return cat({bb(1, "m"), records, be()}); }
// A module with one global variable of the given type, its address an expression.
bytes global_var(uint32_t type, bytes expr = num(0x40), bytes types = {}) {
  return cat({bb(1, "m"), types, be(), bb(3, "m"), nn(32, "x"), atn(32, type, 8, asn(expr)),
              be()});
}

// Owns a temporary directory, an output file handle and each model created during the test. The
// input always comes from memory; the file handle gives the reader its target and sections, and
// its path starts the error messages.
class IeeeRead : public ::testing::Test {
 protected:
  void SetUp() override {
    mox_init();
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                       "/ieee-read-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs the string's writable buffer, and
    // dir is copied only after it has succeeded.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    path = dir + "/in.o";
    abfd = mox_openw(path.c_str(), "ecoff-bigmips");
    ASSERT_NE(abfd, nullptr);
  }
  void TearDown() override {
    mox_close_all_done(abfd);
    for (debug_handle *h : models) debug_free(h);
    // The file has to go first, since rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
  // Reads the bytes; the printed model, or "FAILED" after the messages.
  std::string read(const bytes &b, std::string *messages = nullptr) {
    debug_handle *h = debug_init();
    models.push_back(h);
    ::testing::internal::CaptureStderr();
    bool ok = parse_ieee(h, abfd, b.data(), static_cast<mox_size_type>(b.size()));
    std::string err = ::testing::internal::GetCapturedStderr();
    if (messages != nullptr) *messages = err;
    else EXPECT_EQ(err, "");
    // Printing happens after the capture has ended, so printer messages never end up in messages.
    return ok ? print_model(h) : "FAILED";
  }
  // The one message of a failed read.
  std::string error(const bytes &b) {
    // The whole captured text is returned, so comparing it with one expected line also proves that
    // no second message was written.
    std::string err;
    EXPECT_EQ(read(b, &err), "FAILED");
    return err;
  }
  // Takes the offset in decimal as counted by hand, but the message shows it in hex: offset 23
  // with byte 0xd2 gives "0x17: ... (0xd2)" after the path.
  std::string at(unsigned long offset, const char *message, unsigned byte) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s: 0x%lx: %s (0x%x)\n", path.c_str(), offset, message,
                  byte);
    return buf;
  }
  std::string bare(const char *message) { return path + ": " + message + "\n"; }

  std::string dir, path;
  mox *abfd = nullptr;
  std::vector<debug_handle *> models;
};

// 0x80 with no bytes after it is zero, and leading zero bytes are allowed. The operator 0xa5 adds
// and 0xa6 subtracts the top value from the one below; the last row runs 5 + 3 = 8, then 8 - 1 =
// 7.
TEST_F(IeeeRead, NumberEncodings) {
  struct row {
    bytes expr;
    const char *printed;
  } rows[] = {
      {{0x05}, "0x5"},
      {{0x80}, "0x0"},
      {{0x81, 0xff}, "0xff"},
      {{0x84, 0x00, 0x00, 0x01, 0x00}, "0x100"},
      {{0x82, 0x12, 0x34}, "0x1234"},
      {{0x05, 0x03, 0xa6}, "0x2"},
      {{0x05, 0x03, 0xa5}, "0x8"},
      {{0x05, 0x03, 0xa5, 0x01, 0xa6}, "0x7"},
  };
  for (const row &r : rows) {
    std::string out = read(global_var(16, r.expr));
    EXPECT_EQ(out, std::string("m:\ntypedef int32 int;\nint x /* ") + r.printed + " */;\n")
        << r.printed;
  }
}

TEST_F(IeeeRead, SectionAddressInExpressions) {
  mox_section *s = mox_make_section(abfd, ".data");
  ASSERT_NE(s, nullptr);
  s->vma = 0x1000;
  // 0xd2 followed by a section index pushes that section's address, so the sum is 0x1000 + 0x10 =
  // 0x1010. The index is taken from the section itself rather than assumed.
  std::string out = read(global_var(16, cat({{0xd2}, num(static_cast<uint32_t>(s->index)),
                                              num(0x10), {0xa5}})));
  EXPECT_EQ(out, "m:\ntypedef int32 int;\nint x /* 0x1010 */;\n");
  // No section has index 9, and the error points at the 0xd2 byte, not at the index after it.
  EXPECT_EQ(error(global_var(16, {0xd2, 0x09})), at(23, "unknown section", 0xd2));
}

TEST_F(IeeeRead, LongNames) {
  std::string name(256, 'n');
  bytes b = cat({{0xf8, 0x01, 0x00, 0xdf, 0x01, 0x00}, bytes(name.begin(), name.end()), be()});
  EXPECT_EQ(read(b), name + ":\n");
  // 0xde is the form with a one-byte length. id() never emits it, so the record is written out by
  // hand.
  bytes one = cat({{0xf8, 0x01, 0x00, 0xde, 0x03}, {'a', 'b', 'c'}, be()});
  EXPECT_EQ(read(one), "abc:\n");
}

// In the pointer rows the index is 32 above that of the target: 34 is a pointer to type 2, 48 to
// type 16 and 33 to type 1.
TEST_F(IeeeRead, BuiltinTypes) {
  struct row {
    uint32_t index;
    const char *printed;
  } rows[] = {
      {1, "void x"},
      {2, "signed char x"},
      {3, "unsigned char x"},
      {5, "unsigned short int x"},
      {7, "unsigned long x"},
      {9, "unsigned long long x"},
      {10, "float x"},
      {11, "double x"},
      {13, "long long double x"},
      {14, "QUOTED STRING x"},
      {15, "instruction address x"},
      {16, "int x"},
      {18, "unsigned int x"},
      {19, "char x"},
      {24, "signed short x"},
      {34, "signed char *x"},
      {48, "int *x"},
      {33, "void *x"},
  };
  for (const row &r : rows) {
    std::string out = read(global_var(r.index));
    // Only the declaration is searched for, because the typedef lines printed before it differ
    // from type to type.
    EXPECT_NE(out.find(std::string(r.printed) + " /* 0x40 */;\n"), std::string::npos)
        << r.index << "\n" << out;
  }
  EXPECT_EQ(error(global_var(58)), at(18, "unknown builtin type", 0x3a));
  EXPECT_EQ(error(global_var(30)), at(18, "unknown builtin type", 0x1e));
  EXPECT_EQ(error(global_var(25)), at(18, "BCD float type not supported", 0x19));
  // 57 is 25 + 32, a pointer to the unsupported type. The message names the index as given, 0x39,
  // and not that of the target.
  EXPECT_EQ(error(global_var(57)), at(18, "BCD float type not supported", 0x39));
}

TEST_F(IeeeRead, UserTypes) {
  // Name 32 is the module's; types use names from 33 on.
  struct row {
    const char *what;
    bytes types;
    // A piece of the output that must appear. A struct field's offset is in bytes, so offset 4
    // prints as bitpos 32, but a field whose type is a 'g' bit-field counts in bits, so 5 stays
    // bitpos 5. In the varargs row a last argument of type 33 prints as "...", and in the valued
    // enum the leading empty name and 4 are not printed as a value.
    const char *printed;
  } rows[] = {
      {"struct", cat({nn(33, "s"), ty(256, 33, 'S', cat({num(8), id("a"), num(16), num(0),
                                                         id("b"), num(19), num(4)}))}),
       "struct s {"},
      {"struct field of builtin type at offset 4",
       cat({nn(33, "s"), ty(256, 33, 'S', cat({num(8), id("a"), num(16), num(0),
                                               id("b"), num(19), num(4)}))}),
       "  char b; /* bitpos 32 */\n"},
      {"union", cat({nn(33, "u"), ty(256, 33, 'U', cat({num(4), id("i"), num(16), num(0)}))}),
       "union u {"},
      {"pointer", cat({nn(33, ""), ty(256, 33, 'P', num(19))}), "char *x"},
      {"typedef", cat({nn(33, "myint"), ty(256, 33, 'T', num(16))}), "myint x"},
      {"array", cat({nn(33, ""), ty(256, 33, 'A', cat({num(19), num(1), num(4)}))}),
       "char x[1:4]"},
      {"zero-based array", cat({nn(33, ""), ty(256, 33, 'Z', cat({num(16), num(10)}))}),
       "int x[10]"},
      {"enum", cat({nn(33, "e"), ty(256, 33, 'E', cat({num(4), id("a"), id("b")}))}),
       "enum e { a, b }"},
      {"valued enum",
       cat({nn(33, "f"), ty(256, 33, 'N', cat({id(""), num(4), id("x"), num(3), id("y"),
                                               num(7)}))}),
       "enum f { x = 3, y = 7 }"},
      {"const", cat({nn(33, ""), ty(256, 33, 'n', cat({num(1), num(16)}))}), "int const x"},
      {"volatile", cat({nn(33, ""), ty(256, 33, 'n', cat({num(2), num(16)}))}),
       "int volatile x"},
      {"range", cat({nn(33, ""), ty(256, 33, 'R', cat({num(0), num(9), num(0), num(4)}))}),
       "x"},
      {"void", cat({nn(33, ""), ty(256, 33, 'V')}), "void x"},
      {"sized int", cat({nn(33, ""), ty(256, 33, '!', num(2))}), "int16 x"},
      {"complex", cat({nn(33, ""), ty(256, 33, 'c', id(""))}), "complex float x"},
      {"function",
       cat({nn(33, "f"), ty(256, 33, 'x', cat({num(0x41), num(0), num(0), num(16), num(2),
                                               num(16), num(19), num(0)}))}),
       "int (x) (int, char)"},
      {"varargs function",
       cat({nn(33, "f"), ty(256, 33, 'x', cat({num(0x41), num(0), num(0), num(16), num(2),
                                               num(16), num(33), num(0)}))}),
       "int (x) (int, ...)"},
      {"bit-field type in a struct",
       cat({nn(33, ""), ty(256, 33, 'g', cat({num(0), num(3)})), nn(34, "b"),
            ty(257, 34, 'S', cat({num(4), id("f"), num(256), num(5)}))}),
       "  uint32 f; /* bitsize 3, bitpos 5 */\n"},
  };
  for (const row &r : rows) {
    uint32_t type = 256;
    // In this row 256 is the bit-field type itself; the struct that holds the field is 257, and
    // the variable has to be of that type for the field to be printed.
    if (std::string(r.what) == "bit-field type in a struct") type = 257;
    // Name 32 is "m" while the types are read and is then renamed "x" by global_var, which is why
    // the rows keep off it.
    std::string out = read(global_var(type, num(0x40), cat({nn(32, "m"), r.types})));
    EXPECT_NE(out.find(r.printed), std::string::npos) << r.what << "\n" << out;
  }
}

TEST_F(IeeeRead, FunctionsBlocksAndLines) {
  // The closing records matter as much as the opening ones: 0x10b ends the inner block, 0x11f the
  // function, the next plain one the source file block, and the last the BB 3. An end address is
  // the last byte covered, so the model prints one more: 0x10c and 0x120. The line record comes
  // before the function block in the data but is printed inside the function.
  bytes b = cat({
      bb(1, "m"), nn(32, "m"),
      nn(33, "f"), ty(256, 33, 'x', cat({num(0x41), num(0), num(0), num(16), num(0), num(0)})),
      be(),
      bb(3, "m"),
      bb(5, "a.c"),
      nn(34, "a.c"),
      atn(34, 0, 7, cat({num(3), num(0), asn(num(0x100))})),
      bb(4, "f", cat({num(0), num(256), num(0x100)})),
      nn(35, "loc"), atn(35, 16, 1, num(8)),
      nn(36, "r"), atn(36, 16, 2, num(4)),
      bb(6, "", cat({num(0), num(0), num(0x104)})),
      nn(37, "st"), atn(37, 19, 3, asn(num(0x500))),
      be(num(0x10b)),
      be(num(0x11f)),
      be(),
      nn(38, "fs"), atn(38, 16, 3, asn(num(0x600))),
      be(),
  });
  std::string out = read(b);
  // Lines and names of the function's own block come first, then its inner block;
  // the file static follows the function.
  EXPECT_EQ(out,
            "m:\n"
            "typedef int32 int;\n"
            " a.c:\n"
            "int f ()\n"
            "{ /* 0x100 */\n"
            "  int loc /* 0x8 */;\n"
            "  register int r /* 0x4 */;\n"
            "  /* file a.c line 3 addr 0x100 */\n"
            "  { /* 0x104 */\n"
            "    static int8 st /* 0x500 */;\n"
            "  } /* 0x10c */\n"
            "} /* 0x120 */\n"
            "typedef int8 char;\n"
            "static int fs /* 0x600 */;\n")
      << out;
}

TEST_F(IeeeRead, Errors) {
  struct row {
    const char *what;
    bytes data;
    // Counted from the first byte of data. unit() puts 5 bytes before the records and a name
    // record of one letter takes 4, so an ATN after it starts at 9, its attribute number is at 13
    // and its first operand at 14.
    unsigned long offset;  // -1: no position
    const char *message;
    // The byte or value that the message shows in parentheses. Depending on the error it is the
    // head of the record, such as 0xf2, or the bad value itself, such as 99. In the overflow row
    // ten values fit and the eleventh, at 17 + 10 = 27, fails.
    unsigned byte;
  } rows[] = {
      {"invalid number", {0xf8, 0x89}, 1, "invalid number", 0x89},
      {"invalid string length", {0xf8, 0x01, 0x00, 0xe0}, 3, "invalid string length", 0xe0},
      {"unexpected number", {0x05}, 0, "unexpected number", 0x05},
      {"unexpected record", {0xfa}, 0, "unexpected record type", 0xfa},
      {"unknown BB type", bb(7, "x"), 0, "unknown BB type", 0xf8},
      {"stack underflow", {0xf9}, 0, "stack underflow", 0xf9},
      {"illegal variable index", nn(31, "x"), 1, "illegal variable index", 0x1f},
      {"illegal type index", cat({nn(32, "x"), ty(255, 32, 'V')}), 4, "illegal type index",
       0xf2},
      {"unknown TY code byte", cat({nn(32, "x"), {0xf2, 0x82, 0x01, 0x00, 0xcd}}), 8,
       "unknown TY code", 0xcd},
      {"unknown TY code", cat({nn(32, "x"), ty(256, 32, 'q')}), 10, "unknown TY code", 'q'},
      {"undefined variable in TY", ty(256, 40, 'V'), 5, "undefined variable in TY", 40},
      {"Pascal", cat({nn(32, "x"), ty(256, 32, 'f')}), 10, "Pascal file name not supported",
       'f'},
      {"qualifier", unit(cat({nn(32, "x"), ty(256, 32, 'n', cat({num(3), num(16)}))})), 15,
       "unsupported qualifer", 'n'},
      {"undefined variable in ATN", atn(33, 16, 8, asn(num(1))), 0, "undefined variable in ATN",
       0xf1},
      {"unknown ATN type", unit(cat({nn(32, "x"), atn(32, 16, 99)})), 13, "unknown ATN type", 99},
      {"missing ASN", unit(cat({nn(32, "x"), atn(32, 16, 8, {0x05})})), 14, "missing required ASN",
       0x05},
      {"underflow", unit(cat({nn(32, "x"), atn(32, 16, 8, asn({0x05, 0xa5}))})), 18,
       "expression stack underflow", 0xa5},
      {"mismatch", unit(cat({nn(32, "x"), atn(32, 16, 8, asn({0x05, 0x06}))})), 17,
       "expression stack mismatch", 0x05},
      {"overflow",
       unit(cat({nn(32, "x"), atn(32, 16, 8, asn(bytes(11, 0x01)))})), 27,
       "expression stack overflow", 0x01},
      {"bad misc", unit(cat({nn(32, "x"), atn(32, 16, 63, cat({num(1), num(1), {0xe0}}))})), 16,
       "bad misc record", 0xe0},
      {"ATN65", unit(cat({nn(32, "x"), atn(32, 16, 63, cat({num(1), num(1),
                                                            {0xf1, 0xce, 0x00, 0x01, 0x41}}))})),
       16, "bad ATN65 record", 0xf1},
      {"C++ object", unit(cat({nn(32, "x"), atn(32, 0, 62, cat({num(80), num(3), asn(num('T')),
                                                                asn(num('o')),
                                                                {0xf1, 0xce, 0x00, 0x00, 0x41},
                                                                id("K")}))})),
       20, "undefined C++ object", 0xe2},
      {"C++ misc", unit(cat({nn(32, "x"), atn(32, 0, 62, cat({num(80), num(1), asn(num('Q'))}))})),
       16, "unrecognized C++ misc record", 0xe2},
  };
  for (const row &r : rows) {
    EXPECT_EQ(error(r.data), at(r.offset, r.message, r.byte)) << r.what;
  }
  // Every record here is complete, but BB 1 is never closed, so the fault appears only at the end
  // of the data and has no offset.
  EXPECT_EQ(error(bb(1, "m")), bare("blocks left on stack at end"));
  // These three stop inside a record: before the block's size, inside a five-letter name that has
  // one letter, and inside a four-byte number that has one byte.
  EXPECT_EQ(error({0xf8, 0x01}), bare("unexpected end of debugging information"));
  EXPECT_EQ(error({0xf8, 0x01, 0x00, 0x05, 'a'}), bare("unexpected end of debugging information"));
  EXPECT_EQ(error({0xf8, 0x84, 0x00}), bare("unexpected end of debugging information"));
  bytes deep;
  // Each BB with an empty name is four bytes. Ten may be open at once, so the eleventh fails at
  // its own start, 10 * 4 = 40.
  for (int i = 0; i < 11; ++i) deep = cat({deep, bb(3, "")});
  EXPECT_EQ(error(deep), at(40, "stack overflow", 0xf8));
}

// C++ records: a class record over a struct tag, and the errors of each item kind.
bytes cxx(uint32_t count, bytes items) {
  return cat({nn(40, ""), atn(40, 0, 62, cat({num(80), num(count), items}))});
}
bytes atn65(const std::string &name) { return cat({{0xf1, 0xce, 0x00, 0x00, 0x41}, id(name)}); }
// Module "m" with struct K { int a; } (type 256) and the records after it.
bytes with_class(bytes records) {
  return cat({bb(1, "m"), nn(32, "m"), nn(33, "K"),
              ty(256, 33, 'S', cat({num(4), id("a"), num(16), num(0)})), be(), bb(3, "m"),
              records, be()});
}

TEST_F(IeeeRead, CxxClassRecords) {
  // The seven items are 'T', 'o', the tag, 'd', visibility 0 and the member's name twice. The
  // record turns the plain struct into a class, and visibility 0 prints as public.
  std::string out = read(with_class(cxx(7, cat({asn(num('T')), asn(num('o')), atn65("K"),
                                                asn(num('d')), asn(num(0)), atn65("a"),
                                                atn65("a")}))));
  EXPECT_NE(out.find("class K { /* size 4 id 1 */\n public:\n  int a; /* bitpos 0 */\n};\n"),
            std::string::npos)
      << out;
  struct row {
    const char *what;
    bytes items;
    uint32_t count;
    const char *message;
    // Most of these errors are reported at an ASN record, hence the default 0xe2. The last row
    // fails at the ATN that names the function, so it sets 0xf1.
    unsigned byte = 0xe2;
  } rows[] = {
      {"visibility", cat({asn(num('T')), asn(num('o')), atn65("K"), asn(num('d')), asn(num(3)),
                          atn65("a"), atn65("a")}),
       7, "unknown C++ visibility"},
      {"spec", cat({asn(num('T')), asn(num('o')), atn65("K"), asn(num('q'))}), 4,
       "unrecognized C++ object spec"},
      {"base", cat({asn(num('T')), asn(num('o')), atn65("K"), asn(num('b')), asn(num(0)),
                    atn65("Z"), asn(num(0)), atn65("")}),
       8, "C++ base class not defined"},
      {"vtable", cat({asn(num('T')), asn(num('o')), atn65("K"), asn(num('z')), atn65(""),
                      asn(num(0)), atn65("Z"), asn(num(0))}),
       8, "undefined C++ vtable"},
      {"overhead", cat({asn(num('T')), asn(num('o')), atn65("K"), asn(num('o')), asn(num(0))}),
       5, "unrecognized C++ object overhead spec"},
      {"reference kind", cat({asn(num('R')), asn(num(7)), atn65("a")}), 3,
       "unrecognized C++ reference type"},
      {"reference", cat({asn(num('R')), asn(num(0)), atn65("nothing")}), 3,
       "C++ reference not found"},
      {"defaults", cat({asn(num('B')), atn65("f"), asn(num(0))}), 3,
       "C++ default values not in a function", 0xf1},
  };
  for (const row &r : rows) {
    std::string err = error(with_class(cxx(r.count, r.items)));
    char tail[16];
    std::snprintf(tail, sizeof tail, " (0x%x)\n", r.byte);
    // Only the message and byte are compared, so these rows do not depend on how long the records
    // before the error are.
    EXPECT_NE(err.find(std::string(": ") + r.message + tail), std::string::npos)
        << r.what << ": " << err;
  }
}

// Default-argument records inside a function block name parameters, counted from 1,
// whose pointer types become references.
TEST_F(IeeeRead, DefaultRecordsMakeReferenceParameters) {
  // f (int *, char *) is type 256; g of ten pointer arguments is type 257.
  bytes types = cat({nn(33, "f"), ty(256, 33, 'x', cat({num(0x41), num(0), num(0), num(16),
                                                        num(2), num(48), num(51), num(0)})),
                     nn(34, "g"), ty(257, 34, 'x', cat({num(0x41), num(0), num(0), num(16),
                                                        num(10), repeat_byte(48, 10), num(0)}))});
  // between goes in after the types and before the function block opens, so it can change what the
  // name f stands for. The 'B' record has four items: the letter, the function name, a zero and
  // the parameter number.
  auto program = [&](bytes between, uint32_t param) {
    return cat({bb(1, "m"), nn(32, "m"), types, be(), bb(3, "m"), between,
                bb(4, "f", cat({num(0), num(256), num(0x100)})),
                atn(0, 0, 62, cat({num(80), num(4), asn(num('B')), atn(0, 0, 65, id("f")),
                                   asn(num(0)), asn(num(param))})),
                be(num(0x10f)), nn(35, "fp"), atn(35, 256, 8, asn(num(0x40))), be()});
  };
  // Parameter 2 is type 51, which is 19 + 32, a pointer to char. The variable fp is declared after
  // the block with the same type 256, so it shows that the function type itself has changed.
  std::string out = read(program({}, 2));
  EXPECT_NE(out.find("int (fp) (int *, char &) /* 0x40 */;\n"), std::string::npos) << out;
  // Parameter 5 of f is none, even when the name f was given the type of g since.
  EXPECT_EQ(error(program(atn(33, 257, 4), 5)),
            at(0x66, "reference parameter is not a pointer", 0xe2));
  // f has two parameters, so 3 is one past the end. The parameter's ASN is at 0x5f; the seven-byte
  // ATN put in between moves it to 0x66 in the check above.
  EXPECT_EQ(error(program({}, 3)), at(0x5f, "reference parameter is not a pointer", 0xe2));
}

TEST_F(IeeeRead, ReportedRecordsDoNotStopTheRead) {
  std::string err;
  // The second record has two operands that must be consumed even though it is ignored, or they
  // would be taken for the next records.
  std::string out = read(cat({bb(1, "m"), nn(32, "x"), atn(32, 16, 11),
                              atn(32, 16, 12, cat({num(1), num(2)})), be()}),
                         &err);
  EXPECT_EQ(out, "m:\ntypedef int32 int;\n");
  EXPECT_EQ(err, at(13, "unsupported ATN11", 11) + at(18, "unsupported ATN12", 12));
  // The unknown operator 0xa0 is reported and passed over, so the 5 pushed before it remains as
  // the result.
  out = read(global_var(16, {0x05, 0xa0}), &err);
  EXPECT_EQ(out, "m:\ntypedef int32 int;\nint x /* 0x5 */;\n");
  EXPECT_EQ(err, at(24, "unsupported IEEE expression operator", 0xa0));
}

TEST_F(IeeeRead, RegisterNumbersOfOtherArchitecturesAreMapped) {
  // For this target, number 16 passes through unchanged in both directions.
  EXPECT_EQ(ieee_regno_to_genreg(abfd, 16), 16u);
  EXPECT_EQ(ieee_genreg_to_regno(abfd, 16), 16u);
}

TEST_F(IeeeRead, HugeIndicesAreRejected) {
  // The index takes five bytes, 84 ff ff ff f0, so the variable error shows the length byte 0x84.
  // The type error points at the start of its record instead. Both must be refused before any
  // table is grown to that size.
  EXPECT_EQ(error(nn(0xfffffff0, "x")), at(1, "illegal variable index", 0x84));
  EXPECT_EQ(error(cat({nn(32, "x"), ty(0xfffffff0, 32, 'V')})), at(4, "illegal type index",
                                                                  0xf2));
  // A type that is its own typedef would make every query loop.
  EXPECT_EQ(error(unit(cat({nn(32, "x"), ty(256, 32, 'T', num(256))}))),
            at(9, "illegal type index", 0xf2));
}

TEST_F(IeeeRead, TypesBuiltOnThemselvesReadAndPrintWithoutRunningAway) {
  // A const of itself and a pointer to itself are finite graphs; the printer's depth
  // limit ends the first, the second prints through its name.
  bytes b = unit(cat({nn(32, "x"), ty(256, 32, 'n', cat({num(1), num(256)})), nn(33, "p"),
                      ty(257, 33, 'P', num(257)), nn(34, "v"), atn(34, 256, 8, asn(num(4))),
                      nn(35, "w"), atn(35, 257, 8, asn(num(8)))}));
  debug_handle *h = debug_init();
  models.push_back(h);
  // read() cannot be used here, because it expects nothing from the printer. The parse must
  // succeed, and the capture starts after it so that err holds the printer's message alone.
  EXPECT_TRUE(parse_ieee(h, abfd, b.data(), static_cast<mox_size_type>(b.size())));
  ::testing::internal::CaptureStderr();
  bool ok = true;
  print_model(h, &ok);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "debug_write_type: type nesting too deep\n");
}

// Records repeated many times over tables that one far index made large: the read
// stays linear in the data, however the blocks and lookups are arranged.
TEST_F(IeeeRead, RepeatedBlocksAndLookupsOverLargeTablesAreRead) {
  auto repeat = [](const bytes &piece, int n) {
    bytes out;
    // insert at the end keeps this linear; calling cat in a loop would copy the growing result
    // each time.
    for (int i = 0; i < n; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
  };
  // The C++ class record of tag "c" with a static member whose variable is looked up.
  bytes class_record = atn(0, 0, 62, cat({num(80), num(7), asn(num('T')), asn(num('o')),
                                          atn(0, 0, 65, id("c")), asn(num('d')), asn(num(4)),
                                          atn(0, 0, 65, id("f")), atn(0, 0, 65, id("nosuch"))}));
  bytes many_tags;
  for (uint32_t i = 0; i < 20000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "t%05u", i);
    // Name and type indices move together: tag i has name 33 + i and type 256 + i, and the names
    // run from t00000 to t19999.
    bytes tag = cat({nn(33 + i, name), ty(256 + i, 33 + i, 'S', num(4))});
    many_tags.insert(many_tags.end(), tag.begin(), tag.end());
  }
  // A struct of many pointer fields, and a class record of many items over it. Each
  // piece is made once with the name "fXXXXX" and stamped with the field's number.
  constexpr uint32_t many = 40000;
  // The digits are as wide as the placeholder, so the length byte before each name stays right.
  // That holds for i up to 99999. The search starts at the newly added piece, which keeps building
  // the data linear too.
  auto stamp_into = [](bytes *out, const bytes &piece, uint32_t i) {
    std::size_t at = out->size();
    out->insert(out->end(), piece.begin(), piece.end());
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05u", i);
    for (std::size_t k = at; k + 5 <= out->size(); ++k)
      if (std::memcmp(out->data() + k, "XXXXX", 5) == 0) std::memcpy(out->data() + k, digits, 5);
  };
  // The three numbers that give a record its count depend on these pieces: a data member is four
  // items, a method five, and each reference is a record of its own with four. Changing a piece
  // means changing the factor passed to class_of.
  const bytes field_piece = cat({id("fXXXXX"), num(48), num(0)});
  const bytes member_piece = cat({asn(num('d')), asn(num(0)), atn(0, 0, 65, id("fXXXXX")),
                                  atn(0, 0, 65, id("fXXXXX"))});
  const bytes method_piece = cat({asn(num('m')), asn(num(0)), atn(0, 0, 65, id("fXXXXX")),
                                  atn(0, 0, 65, id("pfXXXXX")), asn(num(0))});
  const bytes reference_piece =
      atn(0, 0, 62, cat({num(80), num(4), asn(num('R')), asn(num(3)), atn(0, 0, 65, id("c")),
                         atn(0, 0, 65, id("fXXXXX"))}));
  bytes fields = num(4), members, methods, references;
  for (uint32_t i = 0; i < many; ++i) {
    stamp_into(&fields, field_piece, i);
    stamp_into(&members, member_piece, i);
    stamp_into(&methods, method_piece, i);
    // References to the fields from the last one back.
    stamp_into(&references, reference_piece, many - 1 - i);
  }
  // Default-argument records for each of the many pointer parameters of f.
  constexpr uint32_t many_args = 80000;
  const bytes default_head = atn(0, 0, 62, cat({num(80), num(4), asn(num('B')),
                                                 atn(0, 0, 65, id("f")), asn(num(0))}));
  bytes defaults;
  for (uint32_t i = 1; i <= many_args; ++i) {
    defaults.insert(defaults.end(), default_head.begin(), default_head.end());
    // The parameter number is encoded afresh each time, since its length grows with i and it could
    // not be stamped into a fixed piece. default_head already counts it as its fourth item.
    bytes parameter = asn(num(i));
    defaults.insert(defaults.end(), parameter.begin(), parameter.end());
  }
  bytes big_function =
      cat({bb(1, "m"), nn(32, "m"),
           nn(33, "f"), ty(256, 33, 'x', cat({num(0x41), num(0), num(0), num(16), num(many_args),
                                              repeat_byte(48, many_args), num(0)})),
           be(), bb(3, "m"), bb(4, "f", cat({num(0), num(256), num(0x100)})), defaults,
           be(num(0x10f)), be()});
  bytes big_struct = cat({nn(33, "c"), ty(256, 33, 'S', fields)});
  auto class_of = [](const bytes &items, uint32_t count) {
    // The 3 stands for 'T', 'o' and the tag name, which come before the items.
    return atn(0, 0, 62, cat({num(80), num(3 + count), asn(num('T')), asn(num('o')),
                              atn(0, 0, 65, id("c")), items}));
  };
  struct row {
    const char *what;
    bytes data;
  } rows[] = {
      {"a class of many data members", unit(cat({big_struct, class_of(members, 4 * many)}))},
      {"a class of many methods", unit(cat({big_struct, class_of(methods, 5 * many)}))},
      {"many references to members", unit(cat({big_struct, references}))},
      {"default records over a function of many arguments", big_function},
      {"modules after global types with a far index",
       cat({bb(2, ""), nn(32, "t"), ty(256 + 60000, 32, 'V'), be(),
            repeat(cat({bb(1, "m"), be()}), 20000)})},
      {"global blocks after a far name", cat({nn(32 + 50000, "x"), repeat(cat({bb(2, ""), be()}),
                                                                          20000)})},
      {"modules each with a far name",
       repeat(cat({bb(1, "m"), nn(32 + 60000, "x"), be()}), 10000)},
      {"C++ lookups of a missing variable among many",
       cat({bb(1, "m"), nn(32 + 400000, "x"), nn(33, "c"), ty(256, 33, 'S', num(4)),
            repeat(class_record, 20000), be()})},
      {"C++ lookups of the oldest of many tags",
       cat({bb(1, "m"), many_tags,
            repeat(atn(0, 0, 62, cat({num(80), num(3), asn(num('T')), asn(num('o')),
                                      atn(0, 0, 65, id("t00000"))})),
                   40000),
            be()})},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    debug_handle *h = debug_init();
    models.push_back(h);
    ::testing::internal::CaptureStderr();
    // The model is not printed, as only the reading is under test here.
    bool ok = parse_ieee(h, abfd, r.data.data(), static_cast<mox_size_type>(r.data.size()));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << err;
  }
}

TEST_F(IeeeRead, EveryPrefixAndEveryChangedByteEndsCleanly) {
  bytes b = cat({
      bb(1, "m"), nn(32, "m"),
      nn(33, "s"), ty(256, 33, 'S', cat({num(8), id("a"), num(16), num(0), id("b"), num(19),
                                         num(4)})),
      nn(34, "f"), ty(257, 34, 'x', cat({num(0x41), num(0), num(0), num(16), num(1), num(48),
                                         num(0)})),
      nn(35, "e"), ty(258, 35, 'N', cat({id("x"), num(3)})),
      be(),
      bb(3, "m"), bb(5, "a.c"), nn(36, "a.c"),
      bb(4, "f", cat({num(0), num(257), num(0x100)})),
      atn(36, 0, 7, cat({num(3), num(0), asn(num(0x100))})),
      nn(37, "v"), atn(37, 256, 1, num(8)),
      be(num(0x11f)),
      nn(38, "g"), atn(38, 258, 8, asn(cat({num(5), num(3), {0xa6}}))),
      be(), be(),
  });
  // The undamaged data has to read first; otherwise each damaged copy might stop at the same early
  // error and test little.
  ASSERT_NE(read(b), "FAILED");
  for (std::size_t n = 0; n < b.size(); ++n) {
    bytes prefix(b.begin(), b.begin() + static_cast<long>(n));
    std::string err;
    // Results are ignored, since some damage still gives valid data. Passing err keeps the
    // messages from failing the test, and read() also prints any model that parses, so the printer
    // runs on odd models too.
    read(prefix, &err);
  }
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The values are number limits and length bytes, the two long-name heads, and the heads of
    // ASN, ATN, BB and BE records, so a change can turn one kind of item into another or claim
    // more data than there is.
    for (uint8_t v : {0x00, 0x7f, 0x80, 0x84, 0x88, 0x89, 0xde, 0xdf, 0xe2, 0xf1, 0xf8, 0xf9,
                      0xff}) {
      bytes changed = b;
      changed[i] = v;
      std::string err;
      read(changed, &err);
    }
  }
}

}  // namespace
