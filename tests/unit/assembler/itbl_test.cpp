// The instruction-table extension driven directly: the description-file scanner, the
// grammar and its recovery, the entry store and its lookups, and the rows and register
// symbols made after the command line.  The store is one per process and only grows, so
// every test uses names of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "assembler/config/itbl-lex.h"
#include "assembler/config/itbl-ops.h"
#include "assembler/config/itbl-parse.h"
#include "assembler/symbols.h"
#include "core_fixture.h"
#include "opcodes/mips.h"

// Feeds small descriptions to the scanner, the parser and the store, and checks what they print
// and what they keep. Most parser tests pass their text through a temporary file and compare the
// captured messages with the exact expected lines. The line counter, the instruction count and the
// entry lists carry on from one test to the next, so tests read a counter first and check how far
// it moves. The last test turns all entries gathered so far into opcode rows and register symbols.
testing::Environment *const core_environment =
    testing::AddGlobalTestEnvironment(new CoreEnvironment);

namespace {

// Parses `text` as a description file; the result is what it printed.
std::string parse_text(const std::string &text, int *status = nullptr) {
  // mkstemp overwrites the six X characters in place, so it needs this writable buffer; the final
  // name is then used for parsing and for removal.
  std::string path = testing::TempDir() + "itbl_test_XXXXXX";
  int fd = mkstemp(path.data());
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  // The capture starts only once the file is written and closed, so the result holds nothing but
  // what the parser prints.
  testing::internal::CaptureStdout();
  int rc = itbl_parse(path.data());
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  unlink(path.c_str());
  if (status) *status = rc;
  return out;
}

// The message lines with the line numbers made relative to the first line of the text.
std::string relative(const std::string &out, int first_line) {
  std::string r;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t nl = out.find('\n', pos);
    // Without a final newline nl is npos; the length is then huge, substr cuts it to what is left,
    // and the step below ends the loop.
    std::string l = out.substr(pos, nl - pos);
    int n = 0;
    char rest[256];
    // The width 255 leaves room for the terminating NUL in rest. Lines without a "line N:" prefix
    // fail the match and are copied unchanged.
    if (std::sscanf(l.c_str(), "line %d: %255[^\n]", &n, rest) == 2)
      r += "line " + std::to_string(n - first_line + 1) + ": " + rest + "\n";
    else
      r += l + "\n";
    pos = nl == std::string::npos ? out.size() : nl + 1;
  }
  return r;
}

// Gives the operand kinds in list order, which the tests compare with the order written in the
// description. The entry must not be null, as it is dereferenced at once.
std::vector<itbl_entry_type> field_kinds(const itbl_entry *e) {
  std::vector<itbl_entry_type> v;
  for (const itbl_field *f = e->fields; f; f = f->next) v.push_back(f->type);
  return v;
}

// One scanned token in comparable form: num is 0 and text is empty for the kinds that carry no
// value.
struct token {
  int code;
  unsigned long num;
  std::string text;
};

// Scans the whole text into a list. One value object serves all tokens, so in "p9 P1" the
// identifier must come back with num 0, not with the 9 left from the token before.
std::vector<token> scan(const std::string &text) {
  itbl_lex_begin(text.data(), text.size());
  std::vector<token> v;
  itbl_token_value val;
  for (int t; (t = itbl_lex(&val)) != 0;)
    v.push_back({t, val.num, val.text ? std::string(val.text, val.len) : std::string()});
  EXPECT_EQ(itbl_lex(&val), 0) << "the end stays the end";
  // The scanner was given a pointer into the caller's string, which may be a temporary, so it is
  // detached before returning.
  itbl_lex_begin(nullptr, 0);
  return v;
}

constexpr int NUM = itbl_tok_num, ID = itbl_tok_id, NL = itbl_tok_nl, P = itbl_tok_pnum;

struct scan_case {
  const char *text;
  std::vector<token> tokens;
};

// "insn2" is an identifier because it is longer than the keyword, while "insn" ties and becomes
// the keyword. Keywords match in all lower or all upper case, so "Dreg" is an identifier. "09" is
// a single number token with value 0, as 9 is no octal digit, and a comment together with its
// newline gives one newline token.
TEST(ItblLex, LongestTokenKeywordsWinTies) {
  const scan_case cases[] = {
      {"dreg creg greg immed addr insn",
       {{itbl_tok_dreg, 0, ""}, {itbl_tok_creg, 0, ""}, {itbl_tok_greg, 0, ""},
        {itbl_tok_immed, 0, ""}, {itbl_tok_addr, 0, ""}, {itbl_tok_insn, 0, ""}}},
      {"DREG INSN Dreg insn2 dregs", {{itbl_tok_dreg, 0, ""}, {itbl_tok_insn, 0, ""},
                                      {ID, 0, "Dreg"}, {ID, 0, "insn2"}, {ID, 0, "dregs"}}},
      {"p0 p9 P1 p10 p1x _p2", {{P, 0, ""}, {P, 9, ""}, {ID, 0, "P1"}, {ID, 0, "p10"},
                                {ID, 0, "p1x"}, {ID, 0, "_p2"}}},
      {"0x1f 0X1f 0x 0xg", {{NUM, 0x1f, ""}, {NUM, 0, ""}, {ID, 0, "X1f"}, {NUM, 0, ""},
                            {ID, 0, "x"}, {NUM, 0, ""}, {ID, 0, "xg"}}},
      {"09 010 12ab 4294967295", {{NUM, 0, ""}, {NUM, 8, ""}, {NUM, 12, ""}, {ID, 0, "ab"},
                                  {NUM, 4294967295ul, ""}}},
      {"a ; rest, $\n# all\n\tb", {{ID, 0, "a"}, {NL, 0, ""}, {NL, 0, ""}, {ID, 0, "b"}}},
      {",|[]*:-$.\r", {{',', 0, ""}, {'|', 0, ""}, {'[', 0, ""}, {']', 0, ""}, {'*', 0, ""},
                       {':', 0, ""}, {'-', 0, ""}, {'$', 0, ""}, {'.', 0, ""}, {'\r', 0, ""}}},
  };
  for (const scan_case &c : cases) {
    std::vector<token> got = scan(c.text);
    ASSERT_EQ(got.size(), c.tokens.size()) << c.text;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].code, c.tokens[i].code) << c.text << " #" << i;
      EXPECT_EQ(got[i].num, c.tokens[i].num) << c.text << " #" << i;
      EXPECT_EQ(got[i].text, c.tokens[i].text) << c.text << " #" << i;
    }
  }
  // A NUL byte is a character of no token, not the end of the text.
  std::vector<token> got = scan(std::string("a\0b", 3));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].code, itbl_tok_bad);
  EXPECT_EQ(got[2].text, "b");
}

// The text holds four newlines. Those that end a comment or an empty line count like the others.
TEST(ItblLex, NewlinesCountLines) {
  int before = insntbl_line;
  scan("a\n\n; c\nb # d\n");
  EXPECT_EQ(insntbl_line, before + 4);
}

// A new definition goes to the front of its list and hides the older one without removing it:
// "lat" finds 4, and the next entry still holds 3.
TEST(ItblParse, RegistersLatestDefinitionFirst) {
  EXPECT_EQ(parse_text("p0 dreg lat 3\np0 dreg lat 4\np1 creg lat2 9\np2 greg zz 0\n"), "");
  EXPECT_EQ(itbl_get_reg_val("lat"), 4u);
  EXPECT_EQ(itbl_get_reg_val("lat2"), 9u);
  EXPECT_EQ(itbl_get_reg_val("zz"), 0u) << "a register numbered 0 cannot be found";
  EXPECT_EQ(itbl_get_reg_val("nosuch"), 0u);
  const itbl_entry *e = find_entry_byname(0, e_dreg, "lat");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value, 4u);
  ASSERT_NE(e->next, nullptr);
  EXPECT_STREQ(e->next->name, "lat");
  EXPECT_EQ(e->next->value, 3u);
  EXPECT_EQ(itbl_get_val(1, e_creg, "lat2"), 9u);
  // This lookup is limited to one processor and one kind, so the creg "lat2" is not found among
  // the dregs.
  EXPECT_EQ(itbl_get_val(1, e_dreg, "lat2"), 0u);
  EXPECT_EQ(parse_text("p3 dreg oct 010\np3 dreg nine 09 # comment\n"), "");
  EXPECT_EQ(itbl_get_val(3, e_dreg, "oct"), 8u);
  // The entry itself is fetched here, since a value lookup would return 0 for a missing name as
  // well.
  EXPECT_EQ(find_entry_byname(3, e_dreg, "nine")->value, 0u);
}

TEST(ItblParse, InstructionsRangesFlagsAndFields) {
  int ops = itbl_num_opcodes;
  EXPECT_EQ(parse_text("p1 insn ifl 0x1 :7-4 *1|[2|4]\n"
                       "p1 insn icomma 0x1 dreg, immed\n"
                       "p1 insn ilead 0x1 , dreg immed\n"
                       "p1 insn ifield 0x2 creg:20-16*[8] addr *0x10|0x20 greg\n"
                       "p1 insn inone 0x4a000000\n"),
            "");
  EXPECT_EQ(itbl_num_opcodes, ops + 5);
  const itbl_entry *e = find_entry_byname(1, e_insn, "ifl");
  ASSERT_NE(e, nullptr);
  // The flag values are combined with or: 1 | 2 | 4 = 7.
  EXPECT_EQ(e->flags, 7u);
  EXPECT_EQ(e->sbit, 7u);
  EXPECT_EQ(e->ebit, 4u);
  EXPECT_EQ(e->fields, nullptr);
  std::vector<itbl_entry_type> di = {e_dreg, e_immed};
  EXPECT_EQ(field_kinds(find_entry_byname(1, e_insn, "icomma")), di);
  EXPECT_EQ(field_kinds(find_entry_byname(1, e_insn, "ilead")), di);
  e = find_entry_byname(1, e_insn, "ifield");
  std::vector<itbl_entry_type> cag = {e_creg, e_addr, e_greg};
  EXPECT_EQ(field_kinds(e), cag);
  EXPECT_EQ(e->fields->sbit, 20u);
  EXPECT_EQ(e->fields->ebit, 16u);
  EXPECT_EQ(e->fields->flags, 8u);
  EXPECT_EQ(e->fields->next->flags, 0x30u);
  // An operand without a bit range gets the full 31-0, as does an instruction without one.
  EXPECT_EQ(e->fields->next->sbit, 31u);
  EXPECT_EQ(e->fields->next->ebit, 0u);
  e = find_entry_byname(1, e_insn, "inone");
  EXPECT_EQ(e->sbit, 31u);
  EXPECT_EQ(e->ebit, 0u);
  EXPECT_EQ(e->flags, 0u);
  EXPECT_EQ(e->value, 0x4a000000u);
}

// An error costs the rest of its line, but does not undo what was already entered from it, and the
// following lines are read normally.
TEST(ItblParse, BadLinesAreReportedAndSkipped) {
  int first = insntbl_line;
  int ops = itbl_num_opcodes;
  std::string out = parse_text(
      "P0 dreg bad1 1\n"              // 1
      "p0 dreg bad2 -1\n"             // 2
      "p0 dreg bad3 1 :5-0\n"         // 3
      "p0 insn bad4 0x1 *[1|2]|4\n"   // 4: the flags are complete at ']'
      "p0 insn keep5 0x1 dreg,\n"     // 5: found at the newline, so counted as 6
      "p0 dreg insn 1\n"              // 6
      "p5 dreg bad7 1\n"              // 7
      "p0 insn bad8 0x1 :31-32\n"     // 8
      "p0 insn keep9 0x1 immed dreg :99-0\n"  // 9
      "p0 insn bad10 0x1 *\n"         // 10: at the newline
      "\n"                            // 11
      "p0 dreg good12 12\n");         // 12
  EXPECT_EQ(relative(out, first),
            "line 1: parse error\n"
            "line 2: parse error\n"
            "line 3: parse error\n"
            "line 4: parse error\n"
            "line 6: parse error\n"
            "line 6: parse error\n"
            "line 7: processor number 5 not in range 0..3\n"
            "line 8: bit number 32 not in range 0..31\n"
            "line 9: bit number 99 not in range 0..31\n"
            "line 11: parse error\n");
  EXPECT_EQ(insntbl_line, first + 12);
  // None of these lines asks for register number 0, so a result of 0 does mean that the name is
  // absent.
  for (const char *gone : {"bad1", "bad2", "bad3", "bad7"})
    EXPECT_EQ(itbl_get_reg_val(gone), 0u) << gone;
  EXPECT_EQ(find_entry_byname(0, e_insn, "bad8"), nullptr);
  EXPECT_EQ(find_entry_byname(0, e_insn, "bad10"), nullptr);
  std::vector<itbl_entry_type> d = {e_dreg}, i = {e_immed};
  EXPECT_EQ(field_kinds(find_entry_byname(0, e_insn, "keep5")), d);
  // Only the operand with bit 99 is dropped; the instruction and its earlier operand stay.
  EXPECT_EQ(field_kinds(find_entry_byname(0, e_insn, "keep9")), i);
  EXPECT_NE(find_entry_byname(0, e_insn, "bad4"), nullptr);
  // The three are bad4, keep5 and keep9; bad8 and bad10 were never entered.
  EXPECT_EQ(itbl_num_opcodes, ops + 3);
  EXPECT_EQ(itbl_get_reg_val("good12"), 12u);
}

// A definition takes effect only when its newline is read, so the unterminated last line is an
// error and eot2 is missing. The status is still 0: syntax errors show only in the messages.
TEST(ItblParse, EndOfTextAndEmptyFiles) {
  int first = insntbl_line;
  int status = -1;
  EXPECT_EQ(relative(parse_text("p0 dreg eot1 1\np0 dreg eot2 2", &status), first),
            "line 2: parse error\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(itbl_get_reg_val("eot1"), 1u);
  EXPECT_EQ(itbl_get_reg_val("eot2"), 0u);
  int ops = itbl_num_opcodes;
  int line = insntbl_line;
  EXPECT_EQ(parse_text("# nothing\n\n; here\n", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(itbl_have_entries, 1);
  EXPECT_EQ(itbl_num_opcodes, ops);
  EXPECT_EQ(insntbl_line, line + 3);
  EXPECT_EQ(parse_text(""), "");
}

TEST(ItblParse, UnopenableFile) {
  // parse_text would create the file, so the parser is called directly, with an array because it
  // takes a non-const pointer.
  char path[] = "/nonexistent-dir/x.itbl";
  testing::internal::CaptureStdout();
  EXPECT_EQ(itbl_parse(path), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Can't open processor instruction specification file \"/nonexistent-dir/x.itbl\"\n");
}

TEST(ItblParse, StackOverflowEndsARunAndTheNextGoesOn) {
  std::string text;
  for (int i = 0; i < 10004; ++i) text += "\n";
  text += "p2 dreg after 21\n";
  int first = insntbl_line;
  // Empty lines take one level each; the one after 9999 of them finds the stack full.
  EXPECT_EQ(relative(parse_text(text), first), "line 10001: parser stack overflow\n");
  // The definition stands after the point of overflow, so finding it shows that the rest of the
  // file was still read.
  EXPECT_EQ(itbl_get_reg_val("after"), 21u);
}

TEST(ItblStore, OutOfRangeAndMissingInstruction) {
  int ops = itbl_num_opcodes;
  // Processors run from 0 to 3, so 4 and -1 lie just outside on either side. The third call has a
  // valid processor, but e_insn is not a register kind.
  itbl_add_reg(4, e_dreg, "st1", 1);
  itbl_add_reg(-1, e_dreg, "st1", 1);
  itbl_add_reg(0, e_insn, "st1", 1);
  EXPECT_EQ(itbl_get_reg_val("st1"), 0u);
  EXPECT_EQ(itbl_add_insn(7, "st2", 1, 31, 0, 0), nullptr);
  // A refused instruction leaves no current one, so operands that follow cannot end up on an
  // earlier instruction. Adding an operand to null, as below, does nothing.
  EXPECT_EQ(itbl_current_insn(), nullptr);
  EXPECT_EQ(itbl_add_insn(0, "st2", 1, 32, 0, 0), nullptr);
  itbl_add_operand(nullptr, e_dreg, 31, 0, 0);
  itbl_entry *e = itbl_add_insn(0, "st3", 1, 31, 0, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(itbl_current_insn(), e);
  // Bit 40 is out of range and an instruction is not an operand kind, so of these three calls only
  // the e_addr one adds a field.
  itbl_add_operand(e, e_dreg, 40, 0, 0);
  itbl_add_operand(e, e_insn, 31, 0, 0);
  itbl_add_operand(e, e_addr, 25, 0, 0);
  std::vector<itbl_entry_type> a = {e_addr};
  EXPECT_EQ(field_kinds(e), a);
  EXPECT_EQ(itbl_num_opcodes, ops + 1);
  EXPECT_EQ(itbl_entries(4, e_dreg), nullptr);
  EXPECT_EQ(itbl_entries(0, e_invtype), nullptr);
}

// A field ends at a comma or a space, and the pointer moves past that separator, or becomes null
// when there was none. A leading comma gives an empty field, which differs from the null returned
// when no text is left.
TEST(ItblOps, GetField) {
  struct field_case {
    const char *text;
    const char *field;
    const char *rest;  // null: the text pointer becomes null
  };
  const field_case cases[] = {
      {"ctl,$5,$6", "ctl", "$5,$6"},
      {"ctl $5", "ctl", "$5"},
      {"a b,c", "a", "b,c"},
      {"ctl", "ctl", nullptr},
      {",x", "", "x"},
  };
  for (const field_case &c : cases) {
    std::string buf = c.text;
    char *p = buf.data();
    char *f = itbl_get_field(&p);
    ASSERT_NE(f, nullptr) << c.text;
    EXPECT_STREQ(f, c.field) << c.text;
    if (c.rest)
      EXPECT_STREQ(p, c.rest) << c.text;
    else
      EXPECT_EQ(p, nullptr) << c.text;
  }
  char empty[] = "";
  char *p = empty;
  EXPECT_EQ(itbl_get_field(&p), nullptr);
  p = nullptr;
  EXPECT_EQ(itbl_get_field(&p), nullptr);
  // Fields come from assembly source: any length is copied whole.
  std::string big(1000, 'q');
  std::string text = big + ",r";
  p = text.data();
  EXPECT_EQ(std::string(itbl_get_field(&p)), big);
  EXPECT_STREQ(p, "r");
}

// The low bits of the value are moved up to ebit and cut to the width of the range: 0x252 at 31-21
// is 0x252 << 21 = 0x4a400000, and 0xff at 7-4 keeps four bits, giving 0xf0. A reversed range or
// one reaching past bit 31 gives 0. The full range 31-0 is an edge case, since shifting a 32-bit
// value by 32 is undefined in C++.
TEST(ItblOps, ApplyRange) {
  struct range_case {
    uint32_t value, sbit, ebit, result;
  };
  const range_case cases[] = {
      {0xffffffffu, 31, 0, 0xffffffffu}, {0x4a000000u, 31, 0, 0x4a000000u},
      {0xffffffffu, 5, 0, 0x3f},         {0x252, 31, 21, 0x4a400000u},
      {0x1, 31, 31, 0x80000000u},        {0xff, 3, 0, 0xf},
      {0xff, 7, 4, 0xf0},                {0x5, 3, 4, 0},
      {0x1, 32, 0, 0},                   {0x1, 40, 35, 0},
  };
  for (const range_case &c : cases)
    EXPECT_EQ(apply_range(c.value, c.sbit, c.ebit), c.result)
        << c.value << " " << c.sbit << "-" << c.ebit;
}

// Turns the whole store (whatever this process has read) into symbols and rows, once.
TEST(ItblInit, SymbolsAndAppendedRows) {
  // Twenty operands make an operand string of 39 characters, far longer than those of the other
  // rows here.
  std::string many = "p3 insn imany 0x7";
  for (int i = 0; i < 20; ++i) many += " dreg";
  EXPECT_EQ(parse_text("p3 dreg sy 3\np3 dreg sy 4\n"
                       "p3 insn irow 0x1 :5-0 dreg\n"
                       "p3 insn irow2 0x3 :25-21 creg greg addr immed\n" + many + "\n"),
            "");
  // The table is set to the built-in rows first, so that the size expected below starts from a
  // known count.
  mips_opcodes = mips_builtin_opcodes;
  mox_mips_num_opcodes = mox_mips_num_builtin_opcodes;
  itbl_init();
  ASSERT_EQ(mox_mips_num_opcodes, mox_mips_num_builtin_opcodes + itbl_num_opcodes);
  // The rows go into a new array that begins with an unchanged copy of the built-in ones; the
  // built-in array is not extended in place.
  EXPECT_NE(mips_opcodes, mips_builtin_opcodes);
  EXPECT_EQ(std::memcmp(mips_opcodes, mips_builtin_opcodes,
                        sizeof(mips_opcode_row) * mox_mips_num_builtin_opcodes),
            0);
  // Processor order, and within processor 3 the newest line first.
  int at = -1;
  for (int i = mox_mips_num_builtin_opcodes; i < mox_mips_num_opcodes; ++i)
    if (std::strcmp(mips_opcodes[i].name, "imany") == 0) at = i;
  ASSERT_GE(at, 0);
  ASSERT_EQ(at + 3, mox_mips_num_opcodes) << "processor 3's rows come last";
  const mips_opcode_row &many_row = mips_opcodes[at];
  std::string letters = "d";
  for (int i = 1; i < 20; ++i) letters += ",d";
  EXPECT_EQ(std::string(many_row.operands), letters);
  const mips_opcode_row &r2 = mips_opcodes[at + 1];
  EXPECT_STREQ(r2.name, "irow2");
  EXPECT_STREQ(r2.operands, "t,s,a,i");
  // The value is placed in the instruction's range: 3 << 21 = 0x00600000. The mask covers the five
  // bits 25-21: 0x1f << 21 = 0x03e00000.
  EXPECT_EQ(r2.match, 0x00600000u);
  EXPECT_EQ(r2.mask, 0x03e00000u);
  EXPECT_EQ(r2.flags, 0u);
  EXPECT_EQ(r2.membership, insn_isa1);
  const mips_opcode_row &r1 = mips_opcodes[at + 2];
  EXPECT_STREQ(r1.name, "irow");
  EXPECT_STREQ(r1.operands, "d");
  EXPECT_EQ(r1.match, 1u);
  EXPECT_EQ(r1.mask, 0x3fu);
  // The list is walked newest first and each symbol replaces the one before.
  symbol_entry *s = symbol_find("sy");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(S_GET_SEGMENT(s), reg_section);
  EXPECT_EQ(S_GET_VALUE(s), 3u);
  // The store's own lookup stops at the newest entry, so the same name gives 4 here but 3 as a
  // symbol.
  EXPECT_EQ(itbl_get_reg_val("sy"), 4u);
}

}  // namespace
