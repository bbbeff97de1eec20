// The script parser, by recursive descent with one token of lookahead.
// The scanner's mode is switched at the points where a table-driven
// LALR(1) parser of the same grammar would switch it: a token already read
// ahead keeps the mode it was read in. Syntax errors are fatal.

#include "linker/vekgram.h"

#include <cstring>

#include "linker/vek.h"
#include "linker/vekemul.h"
#include "linker/vekexp.h"
#include "linker/mri.h"
#include "linker/vekfile.h"
#include "linker/veklang.h"
#include "linker/veklex.h"
#include "linker/vekmisc.h"
#include "utility/xexit.h"

vek_parser_input parser_input;
// Carries the type from parse_address_with_type() and parse_type_rest() to parse_output_section();
// 0 stands for a header that names no type.
int sectype;
// File pattern that parse_section_list() attaches to each section name it reads.
// parse_section_body() has to set it before each list, or the list would inherit the file of the
// one before.
const char *current_file;

namespace {

constexpr int error_names_size = 20;
const char *error_names[error_names_size];
// Counts pushes, not stored names, so it can exceed error_names_size; check it against the size
// before indexing.
int error_index;

// Nesting bound of expressions and included scripts, so deep input ends
// with a message instead of exhausting the machine stack.
constexpr int max_depth = 2000;
// Shared by every live depth_guard, so nested expressions, section groups and included scripts
// draw on the same bound.
int depth;

// Negative means that no token is held. End of input is token 0, a real lookahead that peek()
// keeps returning until it is taken.
int lookahead = -1;
vek_yystype lookahead_value;

// Scans only when nothing is held, in the scanner mode in force at that moment. Calling it before
// or after a veklex_ switch therefore changes how the next token is read. yylval is copied along
// with the token so that the pair stays together.
int peek() {
  if (lookahead < 0) {
    lookahead = yylex();
    lookahead_value = yylval;
  }
  return lookahead;
}

// Consumes the lookahead and returns its value.
vek_yystype take() {
  // The peek makes take() work with an empty lookahead too. Nothing beyond the token is scanned,
  // so a mode switch placed right after a take governs the next token.
  peek();
  lookahead = -1;
  return lookahead_value;
}

[[noreturn]] void parse_error() { yyerror("parse error"); }

// Stops at the token itself, like take(), and callers rely on this when they change the scanner
// mode straight after a brace.
void expect(int token) {
  if (peek() != token) parse_error();
  take();
}

char *expect_name() {
  if (peek() != NAME) parse_error();
  return take().name;
}

bool accept(int token) {
  if (peek() != token) return false;
  take();
  return true;
}

// Counts one level for as long as the enclosing function runs. A parenthesis costs two levels, one
// in parse_unary() and one in parse_primary(): an operand inside n parentheses needs 2n + 2, so
// from depth 0 at most 999 nested parentheses fit in 2000.
struct depth_guard {
  depth_guard() {
    if (++depth > max_depth) yyerror("parser stack overflow");
  }
  ~depth_guard() { --depth; }
};

// ---------------------------------------------------------------------------------------
// Expressions

exp_node *parse_exp();

// A higher number binds tighter, and 0 marks a token that is no binary operator and so ends the
// operand chain. The loosest level is 2, which is why callers pass 2 to accept every operator. '?'
// is absent because parse_conditional_rest() handles it.
int binary_precedence(int token) {
  switch (token) {
    case OROR: return 2;
    case ANDAND: return 3;
    case '|': return 4;
    case '^': return 5;
    case '&': return 6;
    case EQ: case NE: return 7;
    case '<': case '>': case LE: case GE: return 8;
    case LSHIFT: case RSHIFT: return 9;
    case '+': case '-': return 10;
    case '*': case '/': case '%': return 11;
    default: return 0;
  }
}

exp_node *parse_paren_exp() {
  expect('(');
  exp_node *e = parse_exp();
  expect(')');
  return e;
}

char *parse_paren_name() {
  expect('(');
  char *name = expect_name();
  expect(')');
  return name;
}

exp_node *parse_unary();

exp_node *parse_primary() {
  depth_guard guard;
  // Kept in a local because the cases below consume the token and still need it as the operator of
  // the node.
  int t = peek();
  switch (t) {
    case INT:
      return exp_intop(take().integer);
    case NAME:
      return exp_nameop(NAME, take().name);
    case '(':
      return parse_paren_exp();
    case NEXT:
    case ABSOLUTE:
    case ALIGN_K:
      take();
      return exp_unop(t, parse_paren_exp());
    // Inside an expression BLOCK(x) builds the same node as ALIGN_K(x), so the evaluator has no
    // separate case to handle.
    case BLOCK:
      take();
      return exp_unop(ALIGN_K, parse_paren_exp());
    case DEFINED:
    case SIZEOF:
    case ADDR:
    case LOADADDR:
      take();
      return exp_nameop(t, parse_paren_name());
    // Takes no parentheses; the null name is the form exp_node reserves for this token.
    case SIZEOF_HEADERS:
      take();
      return exp_nameop(SIZEOF_HEADERS, nullptr);
    // The two-argument functions become ordinary binary nodes whose operator is the keyword token
    // itself.
    case MAX_K:
    case MIN_K: {
      take();
      expect('(');
      exp_node *a = parse_exp();
      expect(',');
      exp_node *b = parse_exp();
      expect(')');
      return exp_binop(t, a, b);
    }
    default:
      parse_error();
  }
}

// Recurses for the operand, so prefix operators can be stacked and bind tighter than any binary
// one: -2 + 3 is (-2) + 3. A unary plus leaves no node behind.
exp_node *parse_unary() {
  depth_guard guard;
  switch (peek()) {
    case '-':
      take();
      return exp_unop('-', parse_unary());
    case '!':
      take();
      return exp_unop('!', parse_unary());
    case '~':
      take();
      return exp_unop('~', parse_unary());
    case '+':
      take();
      return parse_unary();
    default:
      return parse_primary();
  }
}

// Binary operators of precedence `min` and tighter, after `lhs`.
exp_node *parse_binary_rest(exp_node *lhs, int min) {
  // Precedence climbing. For 1 + 2 * 3 - 4, '+' (10) takes 2 as rhs, the tighter '*' (11) turns
  // rhs into 2 * 3, and '-' stops that inner call since 10 < 11. The loop then builds (1 + 6) - 4.
  // The inner test is a strict '>', so equal operators group to the left: 10 - 4 - 3 gives 3, not
  // 9.
  for (;;) {
    int op = peek();
    int prec = binary_precedence(op);
    if (prec == 0 || prec < min) return lhs;
    take();
    exp_node *rhs = parse_unary();
    while (binary_precedence(peek()) > prec) rhs = parse_binary_rest(rhs, prec + 1);
    lhs = exp_binop(op, lhs, rhs);
  }
}

exp_node *parse_conditional_rest(exp_node *lhs) {
  exp_node *c = parse_binary_rest(lhs, 2);
  if (peek() != '?') return c;
  // Taken only once a '?' is seen, so plain expressions pay nothing. A chain such as a ? b : c ? d
  // : e recurses through the false branch after parse_unary() has returned and dropped its own
  // guards, so this one is needed to bound it.
  depth_guard guard;
  take();
  exp_node *a = parse_exp();
  expect(':');
  // Recursing here makes the conditional group to the right: a ? b : (c ? d : e).
  exp_node *b = parse_conditional_rest(parse_unary());
  return exp_trinop('?', c, a, b);
}

exp_node *parse_exp() { return parse_conditional_rest(parse_unary()); }

// An expression whose opening parenthesis was already taken.
exp_node *parse_exp_after_paren() {
  // The parenthesised part may be only the left operand of something longer, so parsing resumes
  // behind it: with "(" gone, "0x1000) + 4" yields 0x1004.
  exp_node *inner = parse_exp();
  expect(')');
  return parse_conditional_rest(parse_binary_rest(inner, 2));
}

// An expression read in expression mode; the token after it is read
// ahead in that mode too.
exp_node *mustbe_exp() {
  // Must come before the first token of the expression is scanned, so callers take the operator or
  // parenthesis in front and do not peek. parse_exp() stops only by looking at a token it cannot
  // use, so the lookahead is always full when the state is popped.
  veklex_expression();
  exp_node *e = parse_exp();
  veklex_popstate();
  return e;
}

// ---------------------------------------------------------------------------------------
// Assignments

bool is_assign_op(int t) {
  switch (t) {
    case '=': case PLUSEQ: case MINUSEQ: case MULTEQ: case DIVEQ:
    case LSHIFTEQ: case RSHIFTEQ: case ANDEQ: case OREQ:
      return true;
    default:
      return false;
  }
}

// Maps a compound assignment to the operator it applies. Plain '=' gives 0, so the caller has to
// test for it first.
int assign_binary_op(int t) {
  switch (t) {
    case PLUSEQ: return '+';
    case MINUSEQ: return '-';
    case MULTEQ: return '*';
    case DIVEQ: return '/';
    case LSHIFTEQ: return LSHIFT;
    case RSHIFTEQ: return RSHIFT;
    case ANDEQ: return '&';
    case OREQ: return '|';
    default: return 0;
  }
}

// The rest of an assignment after its name; the operator is the lookahead.
void parse_assignment_after_name(const char *name) {
  int op = peek();
  take();
  exp_node *e = mustbe_exp();
  // A compound form is rewritten as a plain assignment that reads its own target: x += 4 becomes x
  // = x + 4. Both nodes share the name pointer.
  if (op != '=') e = exp_binop(assign_binary_op(op), exp_nameop(NAME, name), e);
  lang_add_assignment(exp_assop('=', name, e));
}

// Takes only '=', no compound operator, and leaves the terminator after the closing parenthesis to
// the caller's parse_end().
void parse_provide() {
  expect(PROVIDE);
  expect('(');
  char *name = expect_name();
  expect('=');
  exp_node *e = mustbe_exp();
  expect(')');
  lang_add_assignment(exp_provide(name, e));
}

// Requires one terminator, either ';' or ','. Assignments call it themselves, while sections and
// commands with parentheses do without.
void parse_end() {
  if (!accept(';') && !accept(',')) parse_error();
}

// ---------------------------------------------------------------------------------------
// Output sections

void parse_section_list() {
  // NAME, '*' or '?', separated by optional commas; one wild statement each.
  for (;;) {
    // Ends at the first token that cannot be a section name and leaves it for the caller to check,
    // so an empty list passes and adds no statement. "*(.text .data)" makes two lang_add_wild()
    // calls, each with a null file.
    int t = peek();
    if (t == NAME) {
      lang_add_wild(take().name, current_file);
    } else if (t == '*') {
      take();
      lang_add_wild("*", current_file);
    } else if (t == '?') {
      take();
      lang_add_wild("?", current_file);
    } else {
      return;
    }
    accept(',');
  }
}

void parse_wild_parens() {
  expect('(');
  parse_section_list();
  expect(')');
}

// Reads statements up to the closing brace but leaves the brace in the lookahead, because the
// callers pop scanner states right after consuming it.
void parse_section_body() {
  for (;;) {
    int t = peek();
    switch (t) {
      case '}':
        return;
      case ';':
        take();
        break;
      case CREATE_OBJECT_SYMBOLS:
        take();
        lang_add_attribute(lang_object_symbols_statement_enum);
        break;
      case CONSTRUCTORS:
        take();
        lang_add_attribute(lang_constructors_statement_enum);
        break;
      case PROVIDE:
        parse_provide();
        parse_end();
        break;
      case QUAD:
      case SQUAD:
      case LONG:
      case SHORT:
      case BYTE: {
        take();
        expect('(');
        exp_node *e = mustbe_exp();
        expect(')');
        // The tree is handed over unfolded, so its value may depend on addresses not known yet.
        // The FILL value below is folded at once and must be computable at parse time.
        lang_add_data(t, e);
        break;
      }
      case FILL: {
        take();
        expect('(');
        exp_node *e = mustbe_exp();
        expect(')');
        lang_add_fill(exp_get_value_int(e, 0, "fill value", lang_first_phase_enum));
        break;
      }
      case '[':
        take();
        // An unrestricted file is passed as null here and for '*', whereas '?' is passed on as the
        // text "?".
        current_file = nullptr;
        parse_section_list();
        expect(']');
        break;
      case '*':
        take();
        current_file = nullptr;
        parse_wild_parens();
        break;
      case '?':
        take();
        current_file = "?";
        parse_wild_parens();
        break;
      case NAME: {
        char *name = take().name;
        // A name alone is ambiguous; the token after it decides between an assignment, a file with
        // a section list in parentheses, and a bare file name, which is added with a null section.
        int next = peek();
        if (is_assign_op(next)) {
          parse_assignment_after_name(name);
          parse_end();
        } else if (next == '(') {
          current_file = name;
          parse_wild_parens();
        } else {
          lang_add_wild(nullptr, name);
        }
        break;
      }
      default:
        parse_error();
    }
  }
}

bool is_section_type(int t) {
  return t == NOLOAD || t == DSECT || t == COPY || t == INFO || t == OVERLAY;
}

// Turns the keyword into the number passed to lang_enter_output_section_statement(); 0 is also the
// result for tokens that are no section type.
int section_type_of(int t) {
  switch (t) {
    case DSECT: return 1;
    case COPY: return 2;
    case NOLOAD: return 3;
    case INFO: return 4;
    case OVERLAY: return 5;
    default: return 0;
  }
}

// "( type )" after its "(" was taken.
void parse_type_rest() {
  int t = peek();
  // Empty parentheses are accepted and mean the same as giving no type.
  if (t == ')') {
    take();
    sectype = 0;
    return;
  }
  if (!is_section_type(t)) parse_error();
  take();
  sectype = section_type_of(t);
  expect(')');
}

// [address] [type] ":" of an output section or a section GROUP, in
// expression mode.
exp_node *parse_address_with_type() {
  // Cleared for each header, since a type is optional and the one of the previous section would
  // otherwise stick.
  sectype = 0;
  exp_node *address = nullptr;
  int t = peek();
  if (t == BIND) {
    take();
    address = parse_paren_exp();
    if (accept(BLOCK)) parse_paren_exp();
  } else if (t == '(') {
    take();
    // An opening parenthesis may start a type or an address, and the token behind it decides.
    // ".text (NOLOAD) :" returns a null address with sectype 3, while ".text (0x1000) + 4 (NOLOAD)
    // :" returns 0x1004 with sectype 3.
    int u = peek();
    if (u == ')' || is_section_type(u)) {
      parse_type_rest();
      expect(':');
      return nullptr;
    }
    address = parse_exp_after_paren();
  } else if (t != ':') {
    address = parse_exp();
  }
  if (accept('(')) parse_type_rest();
  expect(':');
  return address;
}

lang_output_section_phdr_list *parse_phdr_opt() {
  lang_output_section_phdr_list *list = nullptr;
  while (accept(':')) {
    lang_output_section_phdr_list *n = static_cast<lang_output_section_phdr_list *>(
        stat_alloc(sizeof(lang_output_section_phdr_list)));
    n->name = expect_name();
    n->used = false;
    // Each name is put in front, so the list runs against script order: ":a :b" gives b, then a.
    // The result is null when no ':' follows.
    n->next = list;
    list = n;
  }
  return list;
}

// Returns 0 both for a missing fill and for "=0"; callers cannot tell the two apart. The
// expression is folded immediately, so it has to be known at parse time.
int parse_fill_opt() {
  if (!accept('=')) return 0;
  exp_node *e = mustbe_exp();
  return exp_get_value_int(e, 0, "fill value", lang_first_phase_enum);
}

const char *parse_memspec_opt() {
  // The absence of ">REGION" is reported as this special name rather than as null.
  if (!accept('>')) return "*default*";
  return expect_name();
}

exp_node *parse_opt_at() {
  if (!accept(AT)) return nullptr;
  return parse_paren_exp();
}

void parse_sections_items();

// What follows the closing brace of an output section or an overlay: ">REGION",
// ":PHDR"s and "=FILL", read in expression state; the next token is looked at before that
// state is popped, as the parser of the enclosing list expects.
struct section_tail {
  const char *memspec;
  lang_output_section_phdr_list *phdrs;
  int fill;
};

section_tail parse_section_tail() {
  expect('}');
  // Drops the script state the caller pushed before the opening brace, so every caller must have
  // exactly that state on top. The token after the brace is still unread here, which lets '>', ':'
  // and '=' be scanned in the expression state pushed next.
  veklex_popstate();
  veklex_expression();
  section_tail tail;
  tail.memspec = parse_memspec_opt();
  tail.phdrs = parse_phdr_opt();
  tail.fill = parse_fill_opt();
  peek();
  veklex_popstate();
  return tail;
}

void parse_output_section(const char *name) {
  // The caller has already peeked past the name to rule out an assignment, so the first token of
  // the header was read in the outer state; this one applies from the second token on.
  veklex_expression();
  exp_node *address = parse_address_with_type();
  int type = sectype;
  exp_node *at = parse_opt_at();
  veklex_popstate();
  // Stays in force for the whole body and is popped inside parse_section_tail(), not here.
  veklex_script();
  expect('{');
  // Has to precede the body: the calls that add the body's statements carry no section argument.
  // The matching leave call comes after the tail, when fill, region and headers are known.
  lang_enter_output_section_statement(name, address, type, 0, nullptr, nullptr, at);
  parse_section_body();
  section_tail tail = parse_section_tail();
  lang_leave_output_section_statement(tail.fill, tail.memspec, tail.phdrs);
  accept(',');
}

// The address, the AT expression and the region belong to the overlay as a whole; a member has
// just a name, a body, program headers and a fill. Members take no address of their own, as a
// brace must follow the name.
void parse_overlay() {
  expect(OVERLAY);
  veklex_expression();
  exp_node *address = nullptr;
  if (peek() != ':') address = parse_exp();
  expect(':');
  bool nocrossrefs = accept(NOCROSSREFS);
  exp_node *at = parse_opt_at();
  veklex_popstate();
  veklex_script();
  expect('{');
  lang_enter_overlay(address, at, nocrossrefs);
  while (peek() == NAME) {
    char *name = take().name;
    // Each member pushes its own script state on top of the overlay's and pops it after its brace.
    // The overlay's state remains for parse_section_tail() to remove.
    veklex_script();
    lang_enter_overlay_section(name);
    expect('{');
    parse_section_body();
    expect('}');
    veklex_popstate();
    veklex_expression();
    lang_output_section_phdr_list *phdrs = parse_phdr_opt();
    int fill = parse_fill_opt();
    peek();
    veklex_popstate();
    lang_leave_overlay_section(fill, phdrs);
    accept(',');
  }
  section_tail tail = parse_section_tail();
  lang_leave_overlay(tail.fill, tail.memspec, tail.phdrs);
  accept(',');
}

// Opens no scope of its own: the address turns into an assignment to the location counter, so
// "GROUP 0x8000 :" acts as ". = 0x8000", and the items are then parsed as if listed directly in
// SECTIONS. The guard bounds groups within groups.
void parse_section_group() {
  depth_guard guard;
  expect(GROUP);
  veklex_expression();
  exp_node *address = parse_address_with_type();
  veklex_popstate();
  lang_add_assignment(exp_assop('=', ".", address));
  expect('{');
  parse_sections_items();
  expect('}');
}

void parse_entry() {
  expect(ENTRY);
  lang_add_entry(parse_paren_name(), false);
}

// Items of SECTIONS up to its closing brace.
void parse_sections_items() {
  for (;;) {
    int t = peek();
    switch (t) {
      case '}':
        return;
      case ';':
        take();
        break;
      case ENTRY:
        parse_entry();
        break;
      case PROVIDE:
        parse_provide();
        parse_end();
        break;
      case OVERLAY:
        parse_overlay();
        break;
      case GROUP:
        parse_section_group();
        break;
      case NAME: {
        char *name = take().name;
        // Anything but an assignment operator after the name makes it an output section, and the
        // token peeked at here becomes the first of its header.
        if (is_assign_op(peek())) {
          parse_assignment_after_name(name);
          parse_end();
        } else {
          parse_output_section(name);
        }
        break;
      }
      default:
        parse_error();
    }
  }
}

// ---------------------------------------------------------------------------------------
// MEMORY and PHDRS

void parse_memory() {
  expect(MEMORY);
  expect('{');
  for (;;) {
    if (accept(',')) continue;
    if (peek() != NAME) break;
    lang_region *region = lang_memory_region_lookup(take().name);
    if (accept('(')) {
      lang_set_flags(region, expect_name());
      expect(')');
    }
    expect(':');
    expect(ORIGIN);
    expect('=');
    exp_node *origin = mustbe_exp();
    // Allocation starts at the origin, so both fields get the same value. "ORIGIN = 0x1000, LENGTH
    // = 0x400" sets current and origin to 0x1000 and length to 0x400. Both expressions are folded
    // now and cannot wait for final addresses.
    region->current = region->origin =
        exp_get_vma(origin, 0, "origin", lang_first_phase_enum);
    accept(',');
    expect(LENGTH);
    expect('=');
    exp_node *length = mustbe_exp();
    region->length = exp_get_vma(length, ~mox_vma(0), "length", lang_first_phase_enum);
  }
  expect('}');
}

void parse_phdrs() {
  expect(PHDRS);
  expect('{');
  while (peek() == NAME) {
    char *name = take().name;
    // Pushed once for each header after its name was taken, and popped only when the ';' has been
    // read ahead.
    veklex_expression();
    exp_node *type = parse_exp();
    // A type keyword arrives as an ordinary name expression. If it matches an entry of phdr_types,
    // the index replaces it, so the text of phdr_types[1] becomes the value 1; the table order
    // thus matters. Other names stay symbol references.
    if (type->node_class == etree_name && type->token == NAME) {
      for (unsigned i = 0; i < sizeof phdr_types / sizeof phdr_types[0]; ++i) {
        if (std::strcmp(type->name.name, phdr_types[i]) == 0) {
          type = exp_intop(i);
          break;
        }
      }
    }
    bool filehdr = false;
    bool phdrs = false;
    exp_node *at = nullptr;
    exp_node *flags = nullptr;
    // Qualifiers may come in any order, and a repeated AT or FLAGS replaces the earlier one. In
    // expression state FILEHDR, PHDRS and FLAGS are matched by their text, not by a token.
    for (;;) {
      if (accept(AT)) {
        at = parse_paren_exp();
        continue;
      }
      if (peek() != NAME) break;
      char *q = take().name;
      exp_node *value = nullptr;
      if (accept('(')) {
        value = parse_exp();
        expect(')');
      }
      if (std::strcmp(q, "FILEHDR") == 0 && value == nullptr)
        filehdr = true;
      else if (std::strcmp(q, "PHDRS") == 0 && value == nullptr)
        phdrs = true;
      else if (std::strcmp(q, "FLAGS") == 0 && value != nullptr)
        flags = value;
      else
        einfo("%X%P:%S: PHDRS syntax error at `%s'\n", q);
    }
    peek();
    veklex_popstate();
    expect(';');
    lang_new_phdr(name, type, filehdr, phdrs, at, flags);
  }
  expect('}');
}

// ---------------------------------------------------------------------------------------
// Version nodes

lang_vers_pattern *parse_vers_patterns(lang_vers_pattern *list) {
  // Demands at least one pattern and a ';' after each, including the last one before a brace or
  // label.
  if (peek() != VERS_IDENTIFIER) parse_error();
  list = lang_new_vers_regex(list, take().name);
  for (;;) {
    expect(';');
    if (peek() != VERS_IDENTIFIER) return list;
    list = lang_new_vers_regex(list, take().name);
  }
}

void parse_vers_node() {
  if (peek() != VERS_TAG) parse_error();
  char *tag = take().name;
  expect('{');
  lang_vers_pattern *globals = nullptr;
  lang_vers_pattern *locals = nullptr;
  // Patterns without a label are all global, and then no "local:" part can follow. With labels,
  // global must come before local, and either may be missing, so an empty node leaves both lists
  // null.
  if (peek() == VERS_IDENTIFIER) {
    globals = parse_vers_patterns(nullptr);
  } else {
    if (accept(GLOBAL)) {
      expect(':');
      globals = parse_vers_patterns(nullptr);
    }
    if (accept(LOCAL)) {
      expect(':');
      locals = parse_vers_patterns(nullptr);
    }
  }
  expect('}');
  // Built from the patterns first, but registered only after the dependencies and the final ';'
  // have been read.
  lang_vers_node *node = lang_new_vers_node(globals, locals);
  lang_vers_depend *deps = nullptr;
  while (peek() == VERS_TAG) deps = lang_add_vers_depend(deps, take().name);
  expect(';');
  lang_register_vers_node(tag, node, deps);
}

// Requires at least one node. `end` is '}' for a VERSION command and 0 for a version file of its
// own.
void parse_vers_nodes(int end) {
  do {
    parse_vers_node();
  } while (peek() != end);
}

// ---------------------------------------------------------------------------------------
// Script commands

void parse_input_list() {
  // Needs at least one file and leaves the ')' to the caller, so a group can be closed before it
  // is consumed.
  for (;;) {
    int t = peek();
    if (t == NAME)
      lang_add_input_file(take().name, lang_input_file_is_search_file_enum, nullptr);
    else if (t == LNAME)
      lang_add_input_file(take().name, lang_input_file_is_l_enum, nullptr);
    else
      parse_error();
    accept(',');
    if (peek() == ')') return;
  }
}

void parse_ifile_list();

void parse_ifile_command() {
  int t = peek();
  switch (t) {
    case ';':
      take();
      return;
    case MEMORY:
      parse_memory();
      return;
    case SECTIONS:
      take();
      expect('{');
      parse_sections_items();
      expect('}');
      return;
    case PHDRS:
      parse_phdrs();
      return;
    case STARTUP:
      take();
      lang_startup(parse_paren_name());
      return;
    case HLL:
      take();
      expect('(');
      // Empty parentheses still result in one call, with null in place of a name.
      if (accept(')')) {
        vekemul_hll(nullptr);
        return;
      }
      do {
        vekemul_hll(expect_name());
        accept(',');
      } while (peek() != ')');
      take();
      return;
    case SYSLIB:
      take();
      expect('(');
      while (peek() != ')') {
        vekemul_syslib(expect_name());
        accept(',');
      }
      take();
      return;
    case FLOAT:
      take();
      lang_float(true);
      return;
    case NOFLOAT:
      take();
      lang_float(false);
      return;
    case ENTRY:
      parse_entry();
      return;
    case PROVIDE:
      parse_provide();
      parse_end();
      return;
    case VERSIONK:
      take();
      // Switched before the brace is scanned, so everything from '{' to '}' is read in version
      // mode. expect() does not read past the closing brace, so the next command is scanned in the
      // outer state again.
      veklex_version_script();
      expect('{');
      parse_vers_nodes('}');
      expect('}');
      veklex_popstate();
      return;
    case TARGET_K:
      take();
      lang_add_target(parse_paren_name());
      return;
    case SEARCH_DIR:
      take();
      // The list node keeps this pointer and is appended at the end, so directories are searched
      // in the order they were given.
      vekfile_add_library_path(parse_paren_name(), false);
      return;
    case OUTPUT:
      take();
      lang_add_output(parse_paren_name(), true);
      return;
    case OUTPUT_FORMAT: {
      take();
      expect('(');
      char *name = expect_name();
      // Takes either one name or three; a second name without a third is a syntax error.
      if (accept(',')) {
        char *big = expect_name();
        expect(',');
        char *little = expect_name();
        expect(')');
        lang_add_output_format(name, big, little, true);
        return;
      }
      expect(')');
      lang_add_output_format(name, nullptr, nullptr, true);
      return;
    }
    case OUTPUT_ARCH:
      take();
      vekfile_set_output_arch(parse_paren_name());
      return;
    case FORCE_COMMON_ALLOCATION:
      take();
      command_line.force_common_definition = 1;
      return;
    case INPUT:
      take();
      expect('(');
      parse_input_list();
      expect(')');
      return;
    // At command level GROUP brackets a list of input files; within SECTIONS the same token opens
    // a section group.
    case GROUP:
      take();
      expect('(');
      lang_enter_group();
      parse_input_list();
      lang_leave_group();
      expect(')');
      return;
    case MAP:
      take();
      lang_add_map(parse_paren_name());
      return;
    case INCLUDE: {
      depth_guard guard;
      take();
      if (peek() != NAME) parse_error();
      char *name = take().name;
      // No token beyond the name may be read ahead before this call. It would come from the
      // including script but be parsed as the first token of the included one.
      vekfile_open_command_file(name);
      parse_ifile_list();
      // The list stops at END or at 0, and only END, the close of the pushed file, is right here.
      expect(END);
      return;
    }
    case NOCROSSREFS: {
      take();
      expect('(');
      lang_nocrossref *head = nullptr;
      // Points at the link to fill next, which keeps the names in script order. Empty parentheses
      // leave the head null.
      lang_nocrossref **tail = &head;
      while (peek() != ')') {
        lang_nocrossref *n = static_cast<lang_nocrossref *>(stat_alloc(sizeof(lang_nocrossref)));
        n->name = expect_name();
        n->next = nullptr;
        *tail = n;
        tail = &n->next;
        accept(',');
      }
      take();
      lang_add_nocrossref(head);
      return;
    }
    case NAME: {
      char *name = take().name;
      if (!is_assign_op(peek())) parse_error();
      parse_assignment_after_name(name);
      parse_end();
      return;
    }
    default:
      parse_error();
  }
}

void parse_ifile_list() {
  for (;;) {
    int t = peek();
    // Both kinds of end stop the list without being consumed; the caller checks which one it was
    // entitled to.
    if (t == 0 || t == END) return;
    parse_ifile_command();
  }
}

// ---------------------------------------------------------------------------------------
// MRI scripts

void parse_mri_name_list(void (*fn)(const char *)) {
  // Calls `fn` on each name as soon as it is read. Unlike most lists of the normal script
  // language, the commas are required.
  fn(expect_name());
  while (accept(',')) fn(expect_name());
}

// NAME ["=" | ","] exp, the separator optional where `bare` is set.
exp_node *parse_mri_value(bool bare) {
  // With `bare` set, "SECT name 0x100" and "SECT name, 0x100" mean the same; ALIGN_K and ALIGNMOD
  // pass false and insist on a separator.
  if (accept('=') || accept(',')) return parse_exp();
  if (!bare) parse_error();
  return parse_exp();
}

void add_undef(const char *name) { veklang_add_undef(name); }

void parse_mri_command() {
  int t = peek();
  switch (t) {
    // The line end is left for the caller to consume, which makes a blank line an empty command.
    case NEWLINE:
    case 0:
      return;
    case CHIP:
      take();
      parse_exp();
      if (accept(',')) parse_exp();
      return;
    case NAME:
      einfo("%P%F: unrecognised keyword in MRI style script '%s'\n", take().name);
      return;
    case LIST:
      take();
      config.map_filename = "-";
      return;
    case ORDER:
      take();
      while (peek() == NAME) {
        mri_order(take().name);
        accept(',');
      }
      return;
    case ENDWORD:
      take();
      return;
    case PUBLIC: {
      take();
      char *name = expect_name();
      mri_public(name, parse_mri_value(true));
      return;
    }
    case FORMAT:
      take();
      mri_format(expect_name());
      return;
    case SECT: {
      take();
      char *name = expect_name();
      mri_output_section(name, parse_mri_value(true));
      return;
    }
    case ALIGN_K: {
      take();
      char *name = expect_name();
      mri_align(name, parse_mri_value(false));
      return;
    }
    case ALIGNMOD: {
      take();
      char *name = expect_name();
      mri_alignmod(name, parse_mri_value(false));
      return;
    }
    case ABSOLUTE:
      take();
      parse_mri_name_list(mri_only_load);
      return;
    case LOAD:
      take();
      parse_mri_name_list(mri_load);
      return;
    case NAMEWORD:
      take();
      mri_name(expect_name());
      return;
    case ALIAS: {
      take();
      char *name = expect_name();
      expect(',');
      // The token kind selects the form: "ALIAS a,5" passes a null name and 5, while "ALIAS a,b"
      // passes b and 0.
      if (peek() == INT) {
        mri_alias(name, nullptr, int(take().integer));
        return;
      }
      mri_alias(name, expect_name(), 0);
      return;
    }
    case BASE:
      take();
      mri_base(parse_exp());
      return;
    case TRUNCATE:
      take();
      if (peek() != INT) parse_error();
      mri_truncate(take().integer);
      return;
    case CASE:
      take();
      if (peek() == NAME) {
        take();
        while (accept(',')) expect_name();
      }
      return;
    case EXTERN:
      take();
      parse_mri_name_list(add_undef);
      return;
    case INCLUDE: {
      depth_guard guard;
      take();
      char *name = expect_name();
      vekfile_open_command_file(name);
      // Follows the push, so that it concerns the file just opened.
      veklex_mark_mri_include();
      for (;;) {
        int u = peek();
        if (u == END) break;
        if (u == 0) parse_error();
        parse_mri_command();
        // The last line of an included file may lack its newline, so END is accepted in its place,
        // but not consumed, for the test at the top of the loop.
        if (!accept(NEWLINE) && peek() != END) parse_error();
      }
      take();
      return;
    }
    case START:
      take();
      lang_add_entry(expect_name(), false);
      return;
    default:
      parse_error();
  }
}

void parse_mri_script() {
  veklex_mri_script();
  vek_push_error_name("MRI style script");
  for (;;) {
    if (peek() == 0) break;
    parse_mri_command();
    // Tested again after the command, so that a script whose last line has no newline still ends
    // cleanly.
    if (peek() == 0) break;
    expect(NEWLINE);
  }
  veklex_popstate();
  mri_draw_tree();
  vek_pop_error_name();
}

// ---------------------------------------------------------------------------------------
// --defsym

void parse_defsym() {
  veklex_defsym();
  char *name = expect_name();
  expect('=');
  // The expression runs to the end of the text. What stopped it is in the lookahead, and yyparse()
  // then checks that it is 0.
  exp_node *e = parse_exp();
  veklex_popstate();
  lang_add_assignment(exp_assop('=', name, e));
}

}  // namespace

void vek_push_error_name(const char *name) {
  // A push beyond the table is counted but not stored, so that pops stay balanced. After 25
  // pushes, six pops bring the index to 19 and error_names[18] is the current name again. The
  // pointer is kept, not copied, so the text must outlive its entry.
  if (error_index < error_names_size) error_names[error_index] = name;
  ++error_index;
}

void vek_pop_error_name() {
  if (error_index > 0) --error_index;
}

// Forgets a token read ahead as well as the counters; sectype and current_file are left alone, as
// the parser sets them before use.
void vekgram_reset() {
  error_index = 0;
  depth = 0;
  lookahead = -1;
}

void yyerror(const char *text) {
  // Printed ahead of the syntax error, because the file may never have been meant as a script and
  // the error alone would mislead.
  if (vekfile_assumed_script)
    einfo("%P:%s: file format not recognized; treating as linker script\n",
          vekfile_input_filename != nullptr ? vekfile_input_filename : "");
  // Only the innermost name is reported, and none at all while the index is at or beyond the table
  // size.
  if (error_index > 0 && error_index < error_names_size)
    einfo("%P%F:%S: %s in %s\n", text, error_names[error_index - 1]);
  else
    einfo("%P%F:%S: %s\n", text);
  // Guarantees that the function does not return, which parse_error() promises to its callers and
  // the depth_guard check relies on.
  xexit(1);
}

int yyparse() {
  lookahead = -1;
  depth = 0;
  int t = peek();
  // The first token only selects the grammar. It is consumed before any mode switch, and nothing
  // after it has been scanned, so the input proper is read in the state that the chosen case sets.
  take();
  switch (t) {
    case INPUT_SCRIPT:
      veklex_both();
      parse_ifile_list();
      // A stray END stops the list too, and is refused here because no included file is open at
      // this level.
      if (peek() != 0) parse_error();
      veklex_popstate();
      break;
    case INPUT_MRI_SCRIPT:
      parse_mri_script();
      break;
    case INPUT_VERSION_SCRIPT:
      veklex_version_file();
      vek_push_error_name("VERSION script");
      parse_vers_nodes(0);
      veklex_popstate();
      vek_pop_error_name();
      break;
    case INPUT_DEFSYM:
      parse_defsym();
      if (peek() != 0) parse_error();
      break;
    default:
      parse_error();
  }
  // Drops the end token just seen, so it cannot be mistaken for the start of another input. The
  // result is always 0, since syntax errors exit instead of returning.
  lookahead = -1;
  return 0;
}
