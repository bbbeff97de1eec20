// Script expressions: construction with constant folding, evaluation in
// the three phases, assignments, and the printed form for the map file.
// Values are 32-bit and wrap; signed division never traps.

#include "linker/vekexp.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "linker/veklang.h"
#include "linker/vekmisc.h"

namespace {

// Builds expression trees and evaluates them with one recursive function, exp_fold_tree. The
// constructors call it in the first phase to reduce constant operands at once; later calls pass
// the phase, the current output section and the location counter. A result holds a value, the
// section it is relative to and a valid flag, and an invalid operand makes the expressions that
// need it invalid. Evaluating an assignment has side effects: it moves the location counter
// through dotp or defines a symbol in the link hash table. Nodes come from stat_alloc and are not
// freed here.
struct token_row {
  int code;
  const char *name;
};

// Spellings for the map file. Single-character operators need no row, since exp_print_token writes
// their code as the character itself.
constexpr token_row table[] = {
    {INT, "int"},       {REL, "relocateable"},
    {NAME, "NAME"},     {PLUSEQ, "+="},
    {MINUSEQ, "-="},    {MULTEQ, "*="},
    {DIVEQ, "/="},      {LSHIFTEQ, "<<="},
    {RSHIFTEQ, ">>="},  {ANDEQ, "&="},
    {OREQ, "|="},       {OROR, "||"},
    {ANDAND, "&&"},     {EQ, "=="},
    {NE, "!="},         {LE, "<="},
    {GE, ">="},         {LSHIFT, "<<"},
    {RSHIFT, ">>"},     {ALIGN_K, "ALIGN"},
    {BLOCK, "BLOCK"},   {SECTIONS, "SECTIONS"},
    {SIZEOF_HEADERS, "SIZEOF_HEADERS"},
    {NEXT, "NEXT"},     {SIZEOF, "SIZEOF"},
    {ADDR, "ADDR"},     {LOADADDR, "LOADADDR"},
    {MEMORY, "MEMORY"}, {DEFINED, "DEFINED"},
    {TARGET_K, "TARGET"},
    {SEARCH_DIR, "SEARCH_DIR"},
    {MAP, "MAP"},       {QUAD, "QUAD"},
    {SQUAD, "SQUAD"},   {LONG, "LONG"},
    {SHORT, "SHORT"},   {BYTE, "BYTE"},
    {ENTRY, "ENTRY"},
};
// Adding or removing a row means changing this count as well.
static_assert(sizeof table / sizeof table[0] == 38);

// Address of the library section behind an output section statement.
mox_vma os_vma(const lang_output_section_stmt *os) {
  // A section with no library section counts as being at address 0, so relative and absolute
  // values are then the same.
  if (os == nullptr || os->output_section == nullptr) return 0;
  return os->output_section->vma;
}

// Says that the value cannot be known in this phase; it is not an error by itself, and callers
// decide whether to report it.
exp_result invalid() { return exp_result{0, nullptr, false}; }

exp_result new_abs(mox_vma value) { return exp_result{value, abs_output_section, true}; }

exp_result new_rel(mox_vma value, lang_output_section_stmt *section) {
  return exp_result{value, section, true};
}

// Value 0x10 in a section at 0x8000 becomes 0x8010. It must not be applied twice to a value unless
// the section has been changed to the absolute one, as is done here.
void make_abs(exp_result *r) {
  r->value += os_vma(r->section);
  r->section = abs_output_section;
}

exp_node *new_node(int token, exp_node_class node_class) {
  exp_node *n = static_cast<exp_node *>(stat_alloc(sizeof(exp_node)));
  // Zeroing leaves child pointers that a constructor does not set null. Depth 1 is right for a
  // leaf; parents raise it through set_depth.
  std::memset(n, 0, sizeof *n);
  n->token = token;
  n->node_class = node_class;
  n->depth = 1;
  return n;
}

exp_result fold_binary(exp_node *tree, lang_output_section_stmt *current, exp_phase phase,
                       mox_vma dot, mox_vma *dotp) {
  exp_result lhs = exp_fold_tree(tree->binary.lhs, current, phase, dot, dotp);
  if (!lhs.valid) return lhs;
  exp_result rhs = exp_fold_tree(tree->binary.rhs, current, phase, dot, dotp);
  if (!rhs.valid) return rhs;

  int op = tree->token;
  // Within a section, adding or subtracting an absolute number keeps the result relative: offset
  // 0x10 in .text plus 4 is offset 0x14 in .text. The result takes its section from lhs, so for 4
  // + offset the operands are swapped first. Subtraction does not commute and qualifies only with
  // the absolute number on the right.
  if (current != abs_output_section && (op == '+' || op == '-') &&
      (rhs.section == abs_output_section ||
       (lhs.section == abs_output_section && op == '+'))) {
    if (op == '+' && lhs.section == abs_output_section) {
      exp_result t = lhs;
      lhs = rhs;
      rhs = t;
    }
  } else if (lhs.section != rhs.section || current == abs_output_section) {
    make_abs(&lhs);
    make_abs(&rhs);
  }

  mox_vma a = lhs.value;
  mox_vma b = rhs.value;
  exp_result r = lhs;
  switch (op) {
    case '+': r.value = a + b; break;
    case '-': r.value = a - b; break;
    case '*': r.value = a * b; break;
    case '/':
    case '%': {
      if (b == 0) {
        if (op == '/')
          einfo("%F%S / by zero\n");
        else
          einfo("%F%S %% by zero\n");
      }
      // Division and remainder are signed, so 0xfffffff8 / 2 is -8 / 2 and gives 0xfffffffc.
      int32_t sa = int32_t(a);
      int32_t sb = int32_t(b);
      // The one quotient that does not fit wraps; its remainder is 0.
      if (sa == INT32_MIN && sb == -1)
        r.value = op == '/' ? a : 0;
      else
        r.value = mox_vma(op == '/' ? sa / sb : sa % sb);
      break;
    }
    case '&': r.value = a & b; break;
    case '|': r.value = a | b; break;
    case '^': r.value = a ^ b; break;
    // Masking keeps the count between 0 and 31, where the shift is defined in C++: a count of 33
    // shifts by 1, and 32 leaves the value as it is.
    case LSHIFT: r.value = a << (b & 31); break;
    case RSHIFT: r.value = a >> (b & 31); break;
    case '<': r.value = a < b; break;
    case '>': r.value = a > b; break;
    case LE: r.value = a <= b; break;
    case GE: r.value = a >= b; break;
    case EQ: r.value = a == b; break;
    case NE: r.value = a != b; break;
    // Both sides have been evaluated by now, so there is no short circuit: an invalid right side
    // makes the whole expression invalid even when the left is 0.
    case ANDAND: r.value = a != 0 && b != 0; break;
    case OROR: r.value = a != 0 || b != 0; break;
    // The chosen operand is returned whole, with its own section; on a tie that is lhs.
    case MAX_K: r = b > a ? rhs : lhs; break;
    case MIN_K: r = b < a ? rhs : lhs; break;
    default: info_assert("vekexp", __LINE__);
  }
  return r;
}

exp_result fold_unary(exp_node *tree, lang_output_section_stmt *current, exp_phase phase,
                      mox_vma dot, mox_vma *dotp) {
  exp_result r = exp_fold_tree(tree->unary.child, current, phase, dot, dotp);
  if (!r.valid) return r;
  switch (tree->token) {
    case '~':
      make_abs(&r);
      r.value = ~r.value;
      return r;
    case '!':
      make_abs(&r);
      r.value = r.value == 0;
      return r;
    case '-':
      make_abs(&r);
      r.value = 0 - r.value;
      return r;
    case NEXT:
      // The answer depends on the location counter, which has a usable value here only while
      // addresses are being allocated.
      if (phase != lang_allocating_phase_enum) return invalid();
      make_abs(&r);
      r.value = (r.value - 1 + dot) & (0 - r.value);
      return r;
    case ALIGN_K:
    case BLOCK:
      if (phase == lang_first_phase_enum) return invalid();
      // Rounds the location counter up to a power of two, then makes it relative. With dot 0x1234,
      // ALIGN(0x100) in a section at 0x1000 gives 0x1300 - 0x1000 = 0x300. The operand is not made
      // absolute, because a plain number folds relative to the current section and would gain that
      // section's address.
      return new_rel(((r.value - 1 + dot) & (0 - r.value)) - os_vma(current), current);
    case ABSOLUTE:
      if (phase == lang_first_phase_enum) return invalid();
      make_abs(&r);
      return r;
    default:
      info_assert("vekexp", __LINE__);
  }
}

// Gives null while there is no hash table or output file yet, which callers treat as an undefined
// symbol. References go through the wrapped lookup, so --wrap affects names used in expressions.
mox_link_hash_entry *lookup_symbol(const char *name) {
  if (link_info.hash == nullptr || output_mox == nullptr) return nullptr;
  return mox_wrapped_link_hash_lookup(output_mox, &link_info, name, false, false, true);
}

// The output section statement named for SIZEOF, ADDR and LOADADDR.
lang_output_section_stmt *sized_section(const char *what, const char *name) {
  lang_output_section_stmt *os = lang_output_section_find(name);
  if (os == nullptr) einfo("%F%P: %s uses undefined section %s\n", what, name);
  // Size and address are not settled before the section has been processed, so using them early is
  // fatal instead of giving a wrong number.
  if (!os->processed) einfo("%F%P: %s forward reference of section %s\n", what, name);
  return os;
}

exp_result fold_name(exp_node *tree, lang_output_section_stmt *current, exp_phase phase,
                     mox_vma dot) {
  // Nothing that names a symbol or section resolves in the first phase, which is why such trees
  // survive construction unfolded.
  if (phase == lang_first_phase_enum) return invalid();
  const char *name = tree->name.name;
  switch (tree->token) {
    case NAME: {
      // The location counter is an absolute address: 0x1040 in a section at 0x1000 reads as offset
      // 0x40.
      if (std::strcmp(name, ".") == 0) return new_rel(dot - os_vma(current), current);
      mox_link_hash_entry *h = lookup_symbol(name);
      if (h == nullptr ||
          (h->type != mox_link_hash_defined && h->type != mox_link_hash_defweak)) {
        // Earlier phases only answer invalid, since the symbol may still be defined before the
        // final one.
        if (phase == lang_final_phase_enum)
          einfo("%F%S: undefined symbol `%s' referenced in expression\n", name);
        return invalid();
      }
      mox_section *sec = h->u.def.section;
      if (mox_is_abs_section(sec)) return new_abs(h->u.def.value);
      mox_section *osec = sec->output_section;
      if (osec == nullptr) {
        einfo("%X%S: unresolvable symbol `%s' referenced in expression\n", name);
        return invalid();
      }
      mox_vma value = sec->output_offset + h->u.def.value;
      lang_output_section_stmt *os = lang_output_section_find(osec->name);
      // Without a statement to be relative to, the offset is turned into an absolute address at
      // once.
      if (os == nullptr) return new_abs(value + osec->vma);
      return new_rel(value, os);
    }
    case SIZEOF_HEADERS:
      if (output_mox == nullptr) return new_abs(0);
      return new_abs(mox_vma(mox_sizeof_headers(output_mox, link_info.relocateable)));
    case DEFINED: {
      mox_link_hash_entry *h = lookup_symbol(name);
      // A common symbol counts as defined here, although NAME above gives no value for it.
      bool defined = h != nullptr && (h->type == mox_link_hash_defined ||
                                      h->type == mox_link_hash_defweak ||
                                      h->type == mox_link_hash_common);
      return new_abs(defined ? 1 : 0);
    }
    case SIZEOF: {
      lang_output_section_stmt *os = sized_section("SIZEOF", name);
      return new_abs(os->output_section != nullptr ? os->output_section->raw_size : 0);
    }
    case ADDR:
      // Offset 0 in the section stands for its start; make_abs turns it into the address when one
      // is needed.
      return new_rel(0, sized_section("ADDR", name));
    case LOADADDR: {
      lang_output_section_stmt *os = sized_section("LOADADDR", name);
      // With no load address given, LOADADDR is the same as ADDR.
      if (os->load_base == nullptr) return new_rel(0, os);
      return exp_fold_tree_no_dot(os->load_base, abs_output_section, phase);
    }
    default:
      info_assert("vekexp", __LINE__);
  }
}

exp_result fold_assign(exp_node *tree, lang_output_section_stmt *current, exp_phase phase,
                       mox_vma dot, mox_vma *dotp) {
  const char *dst = tree->assign.dst;
  if (std::strcmp(dst, ".") == 0) {
    if (tree->node_class == etree_provide)
      einfo("%F%S can not PROVIDE assignment to location counter\n");
    // The counter moves while addresses are allocated, and again in the final phase only for
    // assignments outside output sections. The source is evaluated as in the allocating phase in
    // both cases, so NEXT still works in the final one. In other phases the assignment is invalid
    // and leaves the counter alone.
    if (phase == lang_allocating_phase_enum ||
        (phase == lang_final_phase_enum && current == abs_output_section)) {
      exp_result r =
          exp_fold_tree(tree->assign.src, current, lang_allocating_phase_enum, dot, dotp);
      if (!r.valid) einfo("%F%S invalid assignment to location counter\n");
      if (current == nullptr)
        einfo("%F%S assignment to location counter invalid outside of SECTION\n");
      // Values inside a section are offsets: assigning 0x100 in a section at 0x8000 moves the
      // counter to 0x8100.
      mox_vma nextdot = r.value + os_vma(current);
      // Going backwards is refused only inside an output section; outside, any address may be set.
      if (current != abs_output_section && nextdot < dot)
        einfo("%F%S cannot move location counter backwards (from %V to %V)\n", dot, nextdot);
      if (dotp != nullptr) *dotp = nextdot;
      return r;
    }
    return invalid();
  }

  exp_result r = exp_fold_tree(tree->assign.src, current, phase, dot, dotp);
  // An invalid source defines nothing, and before the hash table exists the value is only handed
  // back.
  if (!r.valid || link_info.hash == nullptr) return r;
  bool create = tree->node_class == etree_assign;
  // Only a plain assignment may create the entry. A PROVIDE of a name that nothing has mentioned
  // finds no entry and has no effect.
  mox_link_hash_entry *h = mox_link_hash_lookup(link_info.hash, dst, create, true, false);
  if (h == nullptr) {
    if (create) einfo("%P%F:%s: hash creation failed\n", dst);
    return r;
  }
  // A provide node defines only what is referenced and not yet defined.
  if (!create && h->type != mox_link_hash_undefined && h->type != mox_link_hash_undefweak &&
      h->type != mox_link_hash_common)
    return r;
  h->type = mox_link_hash_defined;
  h->u.def.value = r.value;
  // The value is stored relative to the section. When there is no library section, os_vma counts
  // its address as 0, so the same number is valid against the absolute section.
  h->u.def.section = r.section != nullptr && r.section->output_section != nullptr
                         ? r.section->output_section
                         : &mox_abs_section;
  return r;
}

void print(const char *fmt, ...) {
  if (config.map_file == nullptr) return;
  va_list arg;
  va_start(arg, fmt);
  vfinfo(config.map_file, fmt, arg);
  va_end(arg);
}

}  // namespace

exp_node *exp_intop(mox_vma value) {
  exp_node *n = new_node(INT, etree_value);
  n->value.value = value;
  return n;
}

exp_node *exp_relop(mox_section *section, mox_vma value) {
  exp_node *n = new_node(REL, etree_rel);
  n->rel.section = section;
  n->rel.value = value;
  return n;
}

namespace {

// Deeper trees would exhaust the machine stack when they are evaluated.
constexpr uint32_t max_tree_depth = 10000;

bool is_value(const exp_node *e) { return e != nullptr && e->node_class == etree_value; }

uint32_t depth_of(const exp_node *e) { return e != nullptr ? e->depth : 0; }

// A node is one deeper than its deepest child: a leaf has depth 1 and a sum of two leaves 2.
// Checking during construction stops an oversized tree before anything recurses into it.
void set_depth(exp_node *n, uint32_t below) {
  n->depth = below + 1;
  if (n->depth > max_tree_depth) einfo("%F%P:%S: expression nested too deeply\n");
}

// Folds `value` in the first phase into a value node when it is constant.
exp_node *fold_new(exp_node *value, lang_output_section_stmt *current) {
  exp_result r = exp_fold_tree_no_dot(value, current, lang_first_phase_enum);
  return r.valid ? exp_intop(r.value) : nullptr;
}

}  // namespace

// A sub-tree that did not fold when it was made holds a name or a phase
// built-in, so its parent cannot fold either; only value operands are
// tried, which keeps construction linear in the size of the tree.
exp_node *exp_binop(int token, exp_node *lhs, exp_node *rhs) {
  // The trial node lives on the stack, so operands that fold cost no node beyond the resulting
  // value: 2 + 3 leaves a single node holding 5.
  exp_node value;
  value.token = token;
  value.node_class = etree_binary;
  value.binary.lhs = lhs;
  value.binary.rhs = rhs;
  if (is_value(lhs) && is_value(rhs)) {
    if (exp_node *folded = fold_new(&value, abs_output_section)) return folded;
  }
  exp_node *n = new_node(token, etree_binary);
  n->binary = value.binary;
  set_depth(n, depth_of(lhs) > depth_of(rhs) ? depth_of(lhs) : depth_of(rhs));
  return n;
}

exp_node *exp_unop(int token, exp_node *child) {
  exp_node value;
  value.token = token;
  value.node_class = etree_unary;
  value.unary.child = child;
  if (is_value(child)) {
    if (exp_node *folded = fold_new(&value, abs_output_section)) return folded;
  }
  exp_node *n = new_node(token, etree_unary);
  n->unary.child = child;
  set_depth(n, depth_of(child));
  return n;
}

exp_node *exp_trinop(int token, exp_node *cond, exp_node *lhs, exp_node *rhs) {
  exp_node value;
  value.token = token;
  value.node_class = etree_trinary;
  value.trinary.cond = cond;
  value.trinary.lhs = lhs;
  value.trinary.rhs = rhs;
  // Only the arm that the condition selects has to be constant: 1 ? 4 : foo folds to 4 although
  // foo is unknown.
  if (is_value(cond) && is_value(cond->value.value != 0 ? lhs : rhs)) {
    if (exp_node *folded = fold_new(&value, nullptr)) return folded;
  }
  exp_node *n = new_node(token, etree_trinary);
  n->trinary = value.trinary;
  uint32_t d = depth_of(cond);
  if (depth_of(lhs) > d) d = depth_of(lhs);
  if (depth_of(rhs) > d) d = depth_of(rhs);
  set_depth(n, d);
  return n;
}

exp_node *exp_nameop(int token, const char *name) {
  exp_node *n = new_node(token, etree_name);
  // The pointer is stored as given, so the name must live as long as the tree.
  n->name.name = name;
  return n;
}

// Not folded even when the source is constant, since evaluating it has effects that belong to a
// later phase.
exp_node *exp_assop(int token, const char *dst, exp_node *src) {
  exp_node *n = new_node(token, etree_assign);
  n->assign.dst = dst;
  n->assign.src = src;
  return n;
}

exp_node *exp_provide(const char *dst, exp_node *src) {
  exp_node *n = new_node('=', etree_provide);
  n->assign.dst = dst;
  n->assign.src = src;
  return n;
}

exp_result exp_fold_tree(exp_node *tree, lang_output_section_stmt *current, exp_phase phase,
                         mox_vma dot, mox_vma *dotp) {
  if (tree == nullptr) return invalid();
  switch (tree->node_class) {
    case etree_value:
      // A plain number is relative to the current section, so inside a section 0x10 means offset
      // 0x10.
      return new_rel(tree->value.value, current);
    case etree_rel:
      // An input section's place in the output is relied on only in the final phase. With offset
      // 0x20 in an output section at 0x1000, value 4 is address 0x1024, or 0x24 when that section
      // is also the current one.
      if (phase != lang_final_phase_enum) return invalid();
      {
        mox_section *s = tree->rel.section;
        mox_vma addr = s->output_offset + tree->rel.value;
        if (s->output_section != nullptr) addr += s->output_section->vma;
        return new_rel(addr - os_vma(current), current);
      }
    case etree_binary:
      return fold_binary(tree, current, phase, dot, dotp);
    case etree_trinary: {
      exp_result c = exp_fold_tree(tree->trinary.cond, current, phase, dot, dotp);
      // Only the selected arm is evaluated below, so DEFINED(x) ? x : 0 raises no error when x is
      // undefined.
      if (!c.valid) return c;
      return exp_fold_tree(c.value != 0 ? tree->trinary.lhs : tree->trinary.rhs, current,
                           phase, dot, dotp);
    }
    case etree_unary:
      return fold_unary(tree, current, phase, dot, dotp);
    case etree_name:
      return fold_name(tree, current, phase, dot);
    case etree_assign:
    case etree_provide:
      return fold_assign(tree, current, phase, dot, dotp);
    case etree_undef:
    case etree_unspec:
      break;
  }
  info_assert("vekexp", __LINE__);
}

exp_result exp_fold_tree_no_dot(exp_node *tree, lang_output_section_stmt *current,
                                exp_phase phase) {
  // The location counter is taken as address 0, and with a null dotp an assignment to it moves
  // nothing.
  return exp_fold_tree(tree, current, phase, 0, nullptr);
}

mox_vma exp_get_vma(exp_node *tree, mox_vma def, const char *name, exp_phase phase) {
  if (tree == nullptr) return def;
  exp_result r = exp_fold_tree_no_dot(tree, abs_output_section, phase);
  // A missing tree quietly gives the default, but one that cannot be evaluated is fatal when the
  // caller supplies a name for the message; with a null name it gives the default too.
  if (!r.valid) {
    if (name != nullptr) einfo("%F%S nonconstant expression for %s\n", name);
    return def;
  }
  return r.value;
}

int exp_get_value_int(exp_node *tree, int def, const char *name, exp_phase phase) {
  // A negative default survives the round trip through mox_vma: -1 becomes 0xffffffff and converts
  // back to -1.
  return int(exp_get_vma(tree, mox_vma(def), name, phase));
}

mox_vma exp_get_abs_int(exp_node *tree, int def, const char *name, exp_phase phase) {
  (void)def;
  exp_result r = exp_fold_tree_no_dot(tree, abs_output_section, phase);
  // Here a null tree is invalid as well and so fatal, which is why the default is not used.
  if (!r.valid) einfo("%F%S non constant expression for %s\n", name);
  // Adds the section's address, so 0x10 in a section at 0x8000 gives 0x8010; exp_get_vma returns
  // the value without this step.
  return r.value + os_vma(r.section);
}

void exp_print_token(int token) {
  for (const token_row &row : table) {
    if (row.code == token) {
      print("%s", row.name);
      return;
    }
  }
  if (config.map_file != nullptr) std::fputc(token & 0xff, config.map_file);
}

void exp_print_tree(exp_node *tree) {
  if (tree == nullptr) return;
  switch (tree->node_class) {
    case etree_value:
      print("0x%v", tree->value.value);
      return;
    case etree_rel:
      // Sections that belong to no file are printed by name alone.
      if (tree->rel.section->owner != nullptr) print("%B:", tree->rel.section->owner);
      print("%s+0x%v", tree->rel.section->name, tree->rel.value);
      return;
    case etree_assign:
      print("%s", tree->assign.dst);
      exp_print_token(tree->token);
      exp_print_tree(tree->assign.src);
      return;
    case etree_provide:
      print("PROVIDE (%s, ", tree->assign.dst);
      exp_print_tree(tree->assign.src);
      print(")");
      return;
    case etree_binary:
      // Every binary node gets parentheses, so the printed form shows the tree's grouping without
      // precedence rules.
      print("(");
      exp_print_tree(tree->binary.lhs);
      exp_print_token(tree->token);
      exp_print_tree(tree->binary.rhs);
      print(")");
      return;
    case etree_trinary:
      exp_print_tree(tree->trinary.cond);
      print("?");
      exp_print_tree(tree->trinary.lhs);
      print(":");
      exp_print_tree(tree->trinary.rhs);
      return;
    case etree_unary:
      exp_print_token(tree->token);
      if (tree->unary.child != nullptr) {
        print("(");
        exp_print_tree(tree->unary.child);
        print(")");
      }
      return;
    case etree_name:
      if (tree->token == NAME) {
        print("%s", tree->name.name);
      } else {
        exp_print_token(tree->token);
        // The argument is left out for built-ins that carry no name.
        if (tree->name.name != nullptr) print("(%s)", tree->name.name);
      }
      return;
    case etree_undef:
    case etree_unspec:
      break;
  }
  info_assert("vekexp", __LINE__);
}
