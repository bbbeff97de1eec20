// The expression parser, symbols and local labels, frags and relaxation of the assembler
// core, driven directly on an input buffer.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "assembler/messages.h"
#include "assembler/write.h"
#include "core_fixture.h"

// Drives the assembler core through its global state, where symbols, sections, frags and message
// counts outlive a single test. For expressions, parse loads the text, runs expr once and keeps
// the result with the unread rest, and value_of also demands a constant that used up the whole
// text. The other tests build frags and symbols by direct calls, then resolve, relax or fix them
// up. Because of the shared state, tests that add data pick their own subsections, and message
// counts are compared as differences.
testing::Environment *const core_environment = testing::AddGlobalTestEnvironment(new CoreEnvironment);

namespace {

struct parsed {
  expression e;
  segT seg;
  std::string rest;
};

// The input buffer ends in a newline after the given text, so a rest of "\n" means that the whole
// expression was read.
parsed parse(const char *text) {
  set_input(text);
  parsed p;
  p.seg = expr(0, &p.e);
  p.rest = input_line_pointer;
  return p;
}

// The checks here don't stop the caller, so after a failure the number returned may be
// meaningless.
offsetT value_of(const char *text) {
  parsed p = parse(text);
  EXPECT_EQ(p.e.X_op, O_constant) << text;
  EXPECT_EQ(p.rest, "\n") << text;
  return p.e.X_add_number;
}

TEST(Expr, ConstantsFoldWithPrecedenceAndWrapAround) {
  struct row {
    const char *text;
    offsetT value;
  };
  // Shifts bind tighter than addition, so 2<<1+1 is (2<<1)+1 = 5. A true comparison gives -1, but
  // a true && or || gives 1. Arithmetic is on 32 bits: -1>>28 shifts in zeros and leaves 15, 1<<33
  // uses the count modulo 32 and gives 2, and 7!2 is 7 | ~2 = -1.
  static const row table[] = {
      {"1+2*3", 7}, {"8-2-1", 5}, {"2<<1+1", 5}, {"1==1", -1}, {"1<2&&3", 1}, {"7!2", -1},
      {"0x10", 16}, {"020", 16}, {"0b101", 5}, {"0B11", 3}, {"16", 16}, {"'a", 97},
      {"-'a", -97}, {"~0", -1}, {"!5", 0}, {"!0", 1}, {"1<>1", 0}, {"3>=4", 0}, {"3<=3", -1},
      {"-1<0", -1}, {"-1>>28", 15}, {"1<<33", 2}, {"7%3", 1}, {"-7/2", -3}, {"-7%2", -1},
      {"0x80000000/-1", INT32_MIN}, {"0x80000000%-1", 0}, {"6^3", 5}, {"6!!3", 5},
      {"6&3", 2}, {"6|1", 7}, {"(1+2)*3", 9}, {"[1+2]*3", 9}, {"4294967296", 0},
      {"0xffffffff+2", 1}, {"0x7fffffff*2", -2}, {"2||0", 1}, {"0&&1", 0}, {"+5", 5},
      {"1 + 2", 3}, {"0x1_2_3_4 - 0x1_2_3_4 + 1", 1},
  };
  int warnings = had_warnings();
  int errors = had_errors();
  testing::internal::CaptureStderr();
  for (const row &r : table) EXPECT_EQ(value_of(r.text), r.value) << r.text;
  std::string err = testing::internal::GetCapturedStderr();
  // The bignum operands of the last row are reported.
  EXPECT_EQ(had_errors(), errors);
  // Each of the two bignums counts as 0 after its warning, so the last row comes to 0 - 0 + 1 = 1.
  EXPECT_EQ(had_warnings(), warnings + 2) << err;
}

TEST(Expr, Messages) {
  struct row {
    const char *text;
    offsetT value;
    const char *message;
  };
  // The values show how parsing recovers: a zero divisor is replaced by 1, so 5/0 stays 5, and a
  // bignum or float operand becomes 0, so 42949672960+1 is 1.
  static const row table[] = {
      {"(1+2", 3, "Error: Missing ')' assumed"},
      {"5/0", 5, "Warning: division by zero"},
      {"1+", 1, "Warning: missing operand; zero assumed"},
      {"-,", 0, "Warning: Unary operator - ignored because bad operand follows"},
      {"9b", 0, "Error: backw. ref to unknown label \"9:\", 0 assumed."},
      {"0x1_2", 0, "Error: A bignum with underscores must have exactly 4 words."},
      {"0x123456789_1_2_3", 0,
       "Error: An bignum with underscores may not have more than 8 hex digits in any word."},
      {"42949672960+1", 1, "Warning: left operand is a bignum; integer 0 assumed"},
      {"1+0f1.5", 1, "Warning: right operand is a float; integer 0 assumed"},
  };
  for (const row &r : table) {
    testing::internal::CaptureStderr();
    parsed p = parse(r.text);
    std::string err = testing::internal::GetCapturedStderr();
    // A unary operator before nothing leaves the operand absent.
    EXPECT_EQ(p.e.X_op, r.text[0] == '-' ? O_absent : O_constant) << r.text;
    EXPECT_EQ(p.e.X_add_number, r.value) << r.text;
    EXPECT_NE(err.find(r.message), std::string::npos) << r.text << ": " << err;
  }
}

TEST(Expr, DeepNestsAreRefusedNotRecursedInto) {
  std::string text = std::string(3000, '(') + "1" + std::string(3000, ')');
  testing::internal::CaptureStderr();
  parsed p = parse(text.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: expression nested too deeply"), std::string::npos);
  // The closing brackets of a refused nest must be consumed silently; otherwise one error would
  // bring thousands about missing brackets.
  EXPECT_EQ(err.find("Missing"), std::string::npos) << err;
  EXPECT_EQ(p.rest, "\n");
  std::string unary = std::string(3000, '-') + "1";
  testing::internal::CaptureStderr();
  parse(unary.c_str());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("nested too deeply"), std::string::npos);
  // Nests within the limit are fine, and the parser is sound afterwards.
  EXPECT_EQ(value_of((std::string(500, '(') + "2*3" + std::string(500, ')')).c_str()), 6);
  // A nesting count left raised by the refused inputs would make these ordinary expressions fail
  // too.
  EXPECT_EQ(value_of("--5"), 5);
}

TEST(Expr, BignumsAndFloats) {
  parsed p = parse("0x1_2_3_4");
  ASSERT_EQ(p.e.X_op, O_big);
  // For a bignum X_add_number is the count of 16-bit littlenums, least significant first. Each
  // underscore word fills two of them, so four words make eight, less the zero at the top.
  ASSERT_EQ(p.e.X_add_number, 7);  // the most significant word 1 needs only one littlenum
  EXPECT_EQ(generic_bignum[0], 4);
  EXPECT_EQ(generic_bignum[2], 3);
  EXPECT_EQ(generic_bignum[4], 2);
  EXPECT_EQ(generic_bignum[6], 1);

  p = parse("42949672960");  // eleven digits: read as a bignum, 10 x 2^32
  ASSERT_EQ(p.e.X_op, O_big);
  EXPECT_EQ(p.e.X_add_number, 3);
  // Littlenum 2 has the weight 2^32, so the 10 stands there alone.
  EXPECT_EQ(generic_bignum[2], 10);
  EXPECT_EQ(generic_bignum[1], 0);

  EXPECT_EQ(value_of("0x12345678"), 0x12345678);
  p = parse("0x123456789");  // nine hexadecimal digits
  EXPECT_EQ(p.e.X_op, O_big);

  p = parse("0f1.5");
  EXPECT_EQ(p.e.X_op, O_big);
  // A negative X_add_number marks a float and carries its format letter, which sets it apart from
  // the positive length of a bignum.
  EXPECT_EQ(p.e.X_add_number, -'f');
  p = parse("0d2");
  EXPECT_EQ(p.e.X_add_number, -'d');
  p = parse("0f,");  // a comma after 0f: the floating-point constant 0
  EXPECT_EQ(p.e.X_op, O_big);
  EXPECT_EQ(p.rest, ",\n");
}

TEST(Expr, AbsentAndBadOperands) {
  parsed p = parse(",x");
  EXPECT_EQ(p.e.X_op, O_absent);
  // An absent operand consumes nothing, so the caller still finds the comma.
  EXPECT_EQ(p.rest, ",x\n");
  testing::internal::CaptureStderr();
  p = parse(")");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Bad expression"), std::string::npos);
  EXPECT_EQ(p.e.X_op, O_constant);
}

// A name is a name-beginning character (or the byte 1) and what continues it; scanning
// from any other character gives the empty name and returns that character.
TEST(Expr, GetSymbolEndScansFromTheNamesFirstCharacter) {
  struct row {
    const char *text;
    const char *name;
    char end;
  } rows[] = {
      {"a1b2:", "a1b2", ':'}, {"$L.9_x ", "$L.9_x", ' '}, {"\001L1\001x,", "\001L1\001x", ','},
      {"b=", "b", '='},       {"12ab", "", '1'},          {"(x)", "", '('},
  };
  for (const row &r : rows) {
    char *start = set_input(r.text);
    // The character after the name is overwritten with a null, which is why start reads as just
    // the name. The returned character is the one overwritten, and a caller needs it to restore
    // the text. For "12ab" that is the '1' itself.
    char end = get_symbol_end();
    EXPECT_STREQ(start, r.name) << r.text;
    EXPECT_EQ(end, r.end) << r.text;
    EXPECT_EQ(input_line_pointer, start + std::strlen(r.name)) << r.text;
  }
}

TEST(Symbols, LabelsFoldInOneFragAndStayTreesAcrossSections) {
  subseg_set(text_section, 0);
  frag_more(4);
  colon("ta");
  frag_more(8);
  colon("tb");
  // Both labels lie in one frag, so their distance is known before relaxation fixes any address.
  EXPECT_EQ(value_of("tb-ta"), 8);
  EXPECT_EQ(value_of("tb-ta+2*3"), 14);

  subseg_set(data_section, 0);
  colon("da");
  testing::internal::CaptureStderr();
  parsed p = parse("da*ta");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("operation combines symbols in different segments"), std::string::npos);
  // The message doesn't discard the expression: the operator and its operands are kept.
  EXPECT_EQ(p.e.X_op, O_multiply);

  p = parse("da-ta");  // a subtract across sections is left for the writer
  EXPECT_EQ(p.e.X_op, O_subtract);
  EXPECT_EQ(p.e.X_add_symbol, symbol_find("da"));
  EXPECT_EQ(p.e.X_op_symbol, symbol_find("ta"));

  p = parse("undefined_one+4");
  EXPECT_EQ(p.e.X_op, O_symbol);
  EXPECT_EQ(p.e.X_add_number, 4);
  EXPECT_EQ(p.seg, undefined_section);
  subseg_set(text_section, 0);
}

TEST(Symbols, LateResolutionAndLoops) {
  // x = y * 2 with y set afterwards
  symbol_entry *x = symbol_find_or_make("late_x");
  set_input("late_y * 2");
  // late_y has no value yet, so late_x must hold the expression itself and not a number; resolving
  // it later gives 3 * 2 = 6.
  pseudo_set(x);
  symbol_entry *y = symbol_find_or_make("late_y");
  set_input("3");
  pseudo_set(y);
  EXPECT_EQ(resolve_symbol_value(x, 1), 6u);
  EXPECT_EQ(S_GET_SEGMENT(x), absolute_section);

  symbol_entry *a = symbol_find_or_make("loop_a");
  symbol_entry *b = symbol_find_or_make("loop_b");
  set_input("loop_b");
  pseudo_set(a);
  set_input("loop_a");
  pseudo_set(b);
  int errors = had_errors();
  testing::internal::CaptureStderr();
  // Resolving loop_a leads to loop_b and back. The loop is reported once, under the name where it
  // was met, and both symbols end up marked resolved, which stops later calls from going round
  // again.
  resolve_symbol_value(a, 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Symbol definition loop encountered at loop_a"), std::string::npos);
  EXPECT_EQ(had_errors(), errors + 1);
  EXPECT_TRUE(a->sy_resolved);
  EXPECT_TRUE(b->sy_resolved);
  // Resolved values are remembered: asking again reports nothing.
  testing::internal::CaptureStderr();
  resolve_symbol_value(b, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Late right shifts are arithmetic; division by zero uses 1.
  symbol_entry *s = symbol_find_or_make("late_shift");
  set_input("late_neg >> 4");
  pseudo_set(s);
  symbol_entry *n = symbol_find_or_make("late_neg");
  set_input("-256");
  pseudo_set(n);
  // The result is unsigned, so the cast brings back the sign: -256 >> 4 is -16. A shift folded by
  // the parser behaves differently and fills with zeros.
  EXPECT_EQ(static_cast<offsetT>(resolve_symbol_value(s, 1)), -16);
}

TEST(Symbols, LocalLabelNames) {
  // An octal escape takes at most three digits, so "\0011" is the byte 1 followed by the character
  // '1'. Byte 1 marks a dollar label and byte 2 an fb label, with the instance number after it.
  EXPECT_STREQ(dollar_label_name(0, 1), "L\0011");
  fb_label_instance_inc(3);
  fb_label_instance_inc(3);
  EXPECT_STREQ(fb_label_name(3, 0), "L3\0022");
  // The second argument is added to the current instance: 0 names the latest definition, here 2,
  // and 1 names the next one to come.
  EXPECT_STREQ(fb_label_name(3, 1), "L3\0023");
  fb_label_instance_inc(1234);
  EXPECT_EQ(fb_label_instance(1234), 1);
  EXPECT_EQ(fb_label_instance(4321), 0);
  EXPECT_STREQ(decode_local_label_name("L3\0022"), "\"3\" (instance number 2 of a fb label)");
  EXPECT_STREQ(decode_local_label_name("L12\0017"), "\"12\" (instance number 7 of a dollar label)");
  const char *plain = "L12x";
  EXPECT_EQ(decode_local_label_name(plain), plain);

  // A dollar label is defined until the next ordinary label.
  subseg_set(text_section, 0);
  // The definition must come before the name is built, because it raises the instance that
  // dollar_label_name(5, 0) reads.
  define_dollar_label(5);
  colon(dollar_label_name(5, 0));
  EXPECT_TRUE(dollar_label_defined(5));
  EXPECT_EQ(value_of("5$-5$"), 0);
  colon("ordinary_label");
  EXPECT_FALSE(dollar_label_defined(5));
  EXPECT_EQ(dollar_label_instance(5), 1);
  parsed p = parse("5$");
  // Ending the label's scope keeps its instance at 1, so a new reference means the coming
  // definition, number 2.
  EXPECT_STREQ(S_GET_NAME(p.e.X_add_symbol), "L5\0012");
}

TEST(Symbols, LocalnessAndExternals) {
  symbol_entry *s = symbol_find_or_make("glob_me");
  EXPECT_FALSE(S_IS_EXTERNAL(s));
  S_SET_EXTERNAL(s);
  EXPECT_TRUE(S_IS_EXTERNAL(s));
  // Weak and external exclude each other, so setting one binding replaces the other.
  S_SET_WEAK(s);
  EXPECT_TRUE(S_IS_WEAK(s));
  EXPECT_FALSE(S_IS_EXTERNAL(s));
  S_CLEAR_EXTERNAL(s);  // a weak symbol keeps its binding
  EXPECT_TRUE(S_IS_WEAK(s));

  EXPECT_TRUE(S_IS_LOCAL(symbol_find_or_make("L7\0021")));
  EXPECT_FALSE(S_IS_LOCAL(symbol_find_or_make("plain_name")));
  // A symbol in the register section is local whatever its name looks like.
  symbol_entry *r = symbol_new("$r9", reg_section, 9, &zero_address_frag);
  EXPECT_TRUE(S_IS_LOCAL(r));
}

TEST(Frags, GrowthBeyondAChunkClosesTheFrag) {
  subseg_set(data_section, 3);
  frag *before = frag_now;
  // The request is larger than the room left in the current chunk, so a new frag is started, and
  // frag_now_fix counts from that frag's beginning.
  char *p = frag_more(10000);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0x5a, 10000);
  EXPECT_NE(frag_now, before);
  EXPECT_EQ(frag_now_fix(), 10000u);
  frag_append_1_char(1);
  EXPECT_EQ(frag_now_fix(), 10001u);

  // Switching away and back continues the same frag.
  frag *current = frag_now;
  // Each subsection keeps its own current frag, so a switch must neither close it nor lose its
  // size.
  subseg_set(text_section, 0);
  subseg_set(data_section, 3);
  EXPECT_EQ(frag_now, current);
  EXPECT_EQ(frag_now_fix(), 10001u);

  // Data in the absolute section is refused and goes to .text.
  subseg_set(absolute_section, 0);
  testing::internal::CaptureStderr();
  frag_more(1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: attempt to allocate data in absolute section"), std::string::npos);
  EXPECT_EQ(now_seg, text_section);
}

TEST(Relax, AlignOrgAndLeb128Settle) {
  subseg_set(data_section, 7);
  // relax_segment walks the chain from its first frag, so that frag is saved before more are
  // added.
  frag *first = frag_now;
  frag_more(5);
  frag_align(3, 0, 0);        // 3 bytes of padding
  frag_more(1);
  symbol_entry *l1 = colon("relax_l1");
  char *org = frag_var(rs_org, 1, 1, 0, nullptr, 0x20, nullptr);  // up to 0x20
  *org = 0;
  expression diff = {};
  diff.X_op = O_subtract;
  diff.X_add_symbol = symbol_find_or_make("relax_l2");
  diff.X_op_symbol = l1;
  // The value spans the LEB128 itself, so its size affects its own value: 224 with one byte, 225
  // with two. Both need two bytes, so the size settles. Five bytes are reserved, enough for any
  // 32-bit value at 7 bits a byte.
  frag_var(rs_leb128, 5, 0, 0, make_expr_symbol(&diff), 0, nullptr);
  frag_more(200);
  colon("relax_l2");
  // Aligning to 2^0 adds no bytes; it closes the frag that holds the last label.
  frag_align(0, 0, 0);
  frag_wane(frag_now);

  relax_segment(first, data_section);
  // l1 at 9, the org pads to 0x20, the LEB128 of 0x20 + 2 + 200 - 9 = 225 needs 2 bytes.
  EXPECT_EQ(resolve_symbol_value(l1, 0), 9u);
  EXPECT_EQ(resolve_symbol_value(symbol_find("relax_l2"), 0), 0x20u + 2 + 200);
  EXPECT_EQ(relax_align(5, 3), 3u);
  EXPECT_EQ(relax_align(8, 3), 0u);
  subseg_set(text_section, 0);
}

TEST(Relax, SizesThatNeverSettleStopAtThePassLimit) {
  // A .org aimed just past a label that follows it grows by two bytes in every pass.
  subseg_set(data_section, 8);
  frag *first = frag_now;
  frag_more(1);
  symbol_entry *later = symbol_find_or_make("relax_runaway");
  // If the .org ends at T, the label after the next byte is at T+1 and the target becomes T+2, so
  // no pass can satisfy it.
  char *p = frag_var(rs_org, 1, 1, 0, later, 1, nullptr);
  *p = 0;
  frag_more(1);
  colon("relax_runaway");
  frag_align(0, 0, 0);
  frag_wane(frag_now);
  int errors = had_errors();
  testing::internal::CaptureStderr();
  relax_segment(first, data_section);
  std::string err = testing::internal::GetCapturedStderr();
  // The pass limit ends the loop with a single error, not one for each pass.
  EXPECT_EQ(had_errors(), errors + 1);
  EXPECT_NE(err.find("Error: frag sizes in section .data did not settle after 1000 relaxation passes"),
            std::string::npos)
      << err;
  subseg_set(text_section, 0);
}

TEST(Fixups, OverflowOfSmallFields) {
  // Data directives of this back end make no 1-byte fix-ups, so one is made directly; it is
  // marked done so that only the core's overflow rule runs.
  subseg_set(data_section, 9);
  char *p = frag_more(4);
  (void)p;
  struct row {
    int size;
    offsetT value;
    bool is_signed;
    bool fits;
  };
  // A field not marked signed accepts both readings of its bits, so one byte takes -128 to 255. A
  // signed one takes only the signed range, so 0x8000 is too large for two bytes.
  static const row table[] = {
      {1, 0x1ff, false, false}, {1, 0xff, false, true}, {1, -1, false, true},
      {1, -128, false, true}, {1, -129, false, false}, {2, 0x12345, false, false},
      {2, -32768, true, true}, {2, 0x8000, true, false}, {3, 0xffffff, false, true},
      {3, 0x1000000, false, false},
  };
  for (const row &r : table) {
    fixup *f = fix_new(frag_now, 0, r.size, nullptr, r.value, 0, MOX_RELOC_8);
    f->fx_done = 1;
    f->fx_signed = r.is_signed;
    // Without a successor, fixup_segment handles this fix-up alone and not those made earlier.
    f->fx_next = nullptr;
    testing::internal::CaptureStderr();
    fixup_segment(f, data_section);
    std::string err = testing::internal::GetCapturedStderr();
    // The two sides must agree, so a missing message fails the row just as an unwanted one does.
    EXPECT_EQ(err.find("too large for field") == std::string::npos, r.fits) << r.value << ": " << err;
  }
  fixup *f = fix_new(frag_now, 2, 1, nullptr, 0x1ff, 0, MOX_RELOC_8);
  f->fx_done = 1;
  f->fx_next = nullptr;
  testing::internal::CaptureStderr();
  fixup_segment(f, data_section);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error: Value of 511 too large for field of 1 bytes at 2"), std::string::npos) << err;
  subseg_set(text_section, 0);
}

TEST(Leb128, SizesAndBytes) {
  struct row {
    valueT value;
    int sign;
    int length;
    const char *bytes;
  };
  // In the signed form bit 6 of the last byte is the sign. 63 fits in 0x3f, but 64 as the single
  // byte 0x40 would read as -64, so it needs a further 0x00.
  static const row table[] = {
      {127, 0, 1, "\x7f"}, {128, 0, 2, "\x80\x01"}, {0, 0, 1, "\x00"},
      {0xffffffffu, 0, 5, "\xff\xff\xff\xff\x0f"}, {static_cast<valueT>(-1), 1, 1, "\x7f"},
      {64, 1, 2, "\xc0\x00"}, {63, 1, 1, "\x3f"}, {static_cast<valueT>(-64), 1, 1, "\x40"},
      {static_cast<valueT>(-65), 1, 2, "\xbf\x7f"}, {0x7fffffff, 1, 5, "\xff\xff\xff\xff\x07"},
      {0x80000000u, 1, 5, "\x80\x80\x80\x80\x78"},
  };
  for (const row &r : table) {
    char buf[8];
    int n = output_leb128(buf, r.value, r.sign);
    int want = r.length;
    EXPECT_EQ(n, want) << r.value;
    // The size computed in advance must equal the number of bytes written, or a field reserved
    // from it would not match its contents.
    EXPECT_EQ(sizeof_leb128(r.value, r.sign), n);
    // The lengths are given explicitly because some encodings contain a zero byte, which would end
    // a C string early.
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), std::string(r.bytes, static_cast<size_t>(want)))
        << r.value;
  }
}

}  // namespace
