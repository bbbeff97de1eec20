// Symbols: creation, lookup, the chain, labels, local labels and late resolution.
//
// Resolution with finalize is memoised (sy_resolved), so each symbol's expression tree is
// walked once; resolution without finalize (relaxation) recomputes from the current frag
// addresses. Local-label numbers are found through small open-addressing tables, not by
// scanning the arrays.
#include "assembler/symbols.h"

#include <cstdlib>
#include <cstring>

#include "assembler/frags.h"
#include "assembler/hash.h"
#include "assembler/messages.h"
#include "assembler/obj.h"
#include "assembler/read.h"
#include "assembler/subsegs.h"
#include "assembler/tc.h"
#include "utility/pool.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

// Creates symbols, keeps them on a doubly linked chain and in a name table, and turns the
// expressions they are set to into final values. A symbol starts as a number relative to a frag,
// or as an expression over other symbols. Resolving walks that expression, adds frag addresses
// and, when finalizing, writes the result back over the expression. `symbol_begin` must run before
// any lookup by name, since it creates the table. Numbered local labels keep a count per number,
// and that count is built into a unique generated name, which then goes through the ordinary
// symbol functions.
#define yomp_check(p) ((p) ? (void)0 : yomp_assert("symbols.cpp", __LINE__, __func__))

symbol_entry *symbol_rootP;
symbol_entry *symbol_lastP;
symbol_entry abs_symbol;
int symbol_table_frozen;
const int symbols_case_sensitive = 1;
symbol_entry *mri_common_symbol;

namespace {

hash_table *sy_hash;

// Label number -> index into a label array, open addressing, doubled when half full.
struct label_index {
  // A slot is free while its value is -1, so keys need no reserved number. Entries are never
  // removed, which is what lets a lookup stop at the first free slot.
  long *keys;
  long *values;
  unsigned size;
  unsigned used;
};

// Unsigned: a label number may be as large as 32 bits hold.
unsigned label_hash(long key) {
  // The multiplier is odd, so label numbers that differ in their low bits still differ there after
  // the multiplication. A run of consecutive labels no longer than the table therefore starts out
  // in distinct slots.
  return static_cast<unsigned>(static_cast<unsigned long>(key) * 2654435761u);
}

// Returns the array index stored for the key, or -1. A table that never had an insert has size 0
// and no arrays, hence the early return. The probe loop has no bound of its own: it ends because
// `label_insert` keeps at least half the slots free.
long label_lookup(const label_index *t, long key) {
  if (!t->size) return -1;
  unsigned mask = t->size - 1;
  for (unsigned i = label_hash(key) & mask;; i = (i + 1) & mask) {
    if (t->values[i] < 0) return -1;
    if (t->keys[i] == key) return t->values[i];
  }
}

// Does not look for an existing key, so callers insert only after `label_lookup` has returned -1.
// The value must not be negative, or the slot would still count as free.
void label_insert(label_index *t, long key, long value) {
  // With 64 slots the 33rd insert grows the table, as 2 * 33 = 66 exceeds 64. The size stays a
  // power of two, which the masking in the probe loops relies on.
  if (2 * (t->used + 1) > t->size) {
    label_index bigger = {};
    bigger.size = t->size ? 2 * t->size : 64;
    bigger.keys = static_cast<long *>(xmalloc(sizeof(long) * bigger.size));
    bigger.values = static_cast<long *>(xmalloc(sizeof(long) * bigger.size));
    // Index 0 is a valid value, so free slots must be set to -1 explicitly.
    for (unsigned i = 0; i < bigger.size; ++i) bigger.values[i] = -1;
    // Entries are hashed again because the mask has changed. The nested inserts cannot grow
    // `bigger`, which has twice the room of the old table, and they count its `used` up again from
    // zero.
    for (unsigned i = 0; i < t->size; ++i)
      if (t->values[i] >= 0) label_insert(&bigger, t->keys[i], t->values[i]);
    std::free(t->keys);
    std::free(t->values);
    *t = bigger;
  }
  unsigned mask = t->size - 1;
  unsigned i = label_hash(key) & mask;
  while (t->values[i] >= 0) i = (i + 1) & mask;
  t->keys[i] = key;
  t->values[i] = value;
  ++t->used;
}

// Dollar labels: parallel arrays, grown by 10.
constexpr long DOLLAR_LABEL_BUMP_BY = 10;
long *dollar_labels;
long *dollar_label_instances;
char *dollar_label_defines;
long dollar_label_count;
long dollar_label_max;
label_index dollar_index;
// Lets `dollar_label_clear` reset just the flags that are set, without going over every dollar
// label seen so far.
long *dollar_defined;  // indices marked defined since the last clear
long dollar_defined_count;
long dollar_defined_max;

// The flag test keeps each index in the list at most once between two clears, however often the
// label is defined in that scope.
void note_dollar_defined(long i) {
  if (dollar_label_defines[i]) return;
  dollar_label_defines[i] = 1;
  if (dollar_defined_count == dollar_defined_max) {
    dollar_defined_max = dollar_defined_max ? 2 * dollar_defined_max : 16;
    dollar_defined = static_cast<long *>(
        xrealloc(dollar_defined, sizeof(long) * static_cast<size_t>(dollar_defined_max)));
  }
  dollar_defined[dollar_defined_count++] = i;
}

// fb labels: counters for 0-9, arrays from index 10 on, grown by 16.
constexpr long FB_LABEL_SPECIAL = 10;
// The arrays start at 16 entries of which the first 10 are never used, because labels 0 to 9 live
// in `fb_low_counter`. The first allocation thus has room for 6 larger labels, and each growth
// adds 16 more.
constexpr long FB_LABEL_BUMP_BY = FB_LABEL_SPECIAL + 6;
long fb_low_counter[FB_LABEL_SPECIAL];
long *fb_labels;
long *fb_label_instances;
long fb_label_count;
long fb_label_max;
label_index fb_index;

// Writes no terminator and returns the new end, so that calls can be chained. The digits come out
// lowest first and are copied back in reverse; 24 places cover the 20 digits of a 64-bit value.
char *append_decimal(char *p, long n) {
  if (n == 0) return p;  // zero is written as nothing
  char digits[24];
  int k = 0;
  unsigned long v = static_cast<unsigned long>(n);
  while (v) {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  while (k) *p++ = digits[--k];
  return p;
}

// Builds 'L', the label number, the kind byte, then the instance. Label 5, kind 1, instance 2
// gives "L5", byte 1, "2". The kind byte separates the two numbers and keeps dollar and fb labels
// of the same number apart. The buffer is shared by both kinds, so the next call overwrites the
// name.
char *local_label_name(long n, char kind, long instance) {
  static char buf[64];
  char *p = buf;
  *p++ = 'L';
  p = append_decimal(p, n);
  *p++ = kind;
  p = append_decimal(p, instance);
  *p = 0;
  return buf;
}

// The value is an offset within `frag_now`, not an address; the frag's address is added when the
// symbol is resolved.
void define_at_here(symbol_entry *s) {
  s->sy_frag = frag_now;
  S_SET_VALUE(s, frag_now_fix());
  S_SET_SEGMENT(s, now_seg);
}

// Prefers the place where the expression was written, if one is recorded for the symbol, and
// otherwise names the symbol being set. With a culprit, `message_known` is itself the format and
// must hold exactly one %s; without one it is printed as plain text.
void report_operation_error(symbol_entry *sym, const char *message_known, symbol_entry *culprit) {
  const char *file;
  unsigned line;
  if (expr_symbol_where(sym, &file, &line)) {
    if (culprit)
      yomp_bad_where(file, line, message_known, S_GET_NAME(culprit));
    else
      yomp_bad_where(file, line, "%s", message_known);
  } else if (culprit) {
    yomp_bad("undefined symbol %s in operation setting %s", S_GET_NAME(culprit), S_GET_NAME(sym));
  } else {
    yomp_bad("invalid section for operation setting %s", S_GET_NAME(sym));
  }
}

// Limits the nesting of `resolve_symbol_value`, and so the stack that a long chain of equated
// symbols can use.
constexpr int max_resolve_depth = 20000;
valueT resolve_symbol_value_inner(symbol_entry *sym, int finalize);

}  // namespace

bool symbol_name_is_generated_local(const char *name) {
  return name && (std::strchr(name, '\001') || std::strchr(name, '\002'));
}

// `abs_symbol` is static storage rather than the result of `symbol_create`, so its fields are
// filled in by hand, and it is neither on the chain nor in the name table.
void symbol_begin() {
  symbol_rootP = symbol_lastP = nullptr;
  sy_hash = hash_new();
  std::memset(&abs_symbol, 0, sizeof abs_symbol);
  abs_symbol.bsym = mox_abs_symbol;
  abs_symbol.sy_value.X_op = O_constant;
  abs_symbol.sy_frag = &zero_address_frag;
  std::memset(fb_low_counter, 0, sizeof fb_low_counter);
}

// Makes a symbol that is neither on the chain nor in the name table. The name is copied, so a
// caller may pass the static buffer of the local-label functions.
symbol_entry *symbol_create(const char *name, segT section, valueT value, frag *f) {
  // The name's copy follows the record in one allocation: the notes obstack rounds every
  // allocation up to 16 bytes, so a short name costs no block of its own.
  size_t len = std::strlen(name);
  void *block = util::obstack_alloc(&notes, sizeof(symbol_entry) + len + 1);
  if (!block) yomp_abort("symbols.cpp", __LINE__, __func__);  // xmalloc ends the run first
  symbol_entry *s = pool_place<symbol_entry>(block);
  char *copy = static_cast<char *>(block) + sizeof(symbol_entry);
  std::memcpy(copy, name, len + 1);
  s->bsym = mox_make_empty_symbol(stdoutput);
  if (!s->bsym) {
    yomp_perror("%s", "mox_make_empty_symbol");
    xexit(1);
  }
  s->bsym->udata.p = s;
  s->bsym->name = copy;
  s->bsym->section = section;
  S_SET_VALUE(s, value);
  s->sy_frag = f;
  // The format hook runs last, when name, section, value and frag are already set and it can read
  // them.
  if (this_format && this_format->symbol_new_hook) this_format->symbol_new_hook(s);
  return s;
}

// Puts the symbol at the end of the chain but not in the name table; a caller that wants it found
// by name must also call `symbol_table_insert`. Nothing may be added once the table is frozen.
symbol_entry *symbol_new(const char *name, segT section, valueT value, frag *f) {
  symbol_entry *s = symbol_create(name, section, value, f);
  if (symbol_table_frozen) yomp_abort("symbols.cpp", __LINE__, __func__);
  symbol_append(s, symbol_lastP, &symbol_rootP, &symbol_lastP);
  return s;
}

symbol_entry *symbol_make(const char *name) {
  return symbol_new(name, undefined_section, 0, &zero_address_frag);
}

void symbol_table_insert(symbol_entry *sym) {
  const char *error = hash_jam(sy_hash, S_GET_NAME(sym), sym);
  if (error) yomp_fatal("Inserting \"%s\" into symbol table failed: %s", S_GET_NAME(sym), error);
}

symbol_entry *symbol_find(const char *name) { return symbol_find_base(name, 0); }

symbol_entry *symbol_find_base(const char *name, int strip_underscore) {
  if (strip_underscore && *name == '_') ++name;
  return static_cast<symbol_entry *>(hash_find(sy_hash, name));
}

// A name seen for the first time becomes an undefined symbol with value 0, the state that `colon`
// later recognises as free to be defined.
symbol_entry *symbol_find_or_make(const char *name) {
  symbol_entry *s = symbol_find(name);
  if (!s) {
    s = symbol_make(name);
    symbol_table_insert(s);
  }
  return s;
}

void symbol_append(symbol_entry *sym, symbol_entry *after, symbol_entry **rootp,
                   symbol_entry **lastp) {
  // A null `after` means insert at the head. This also covers the first symbol of an empty chain,
  // where `symbol_lastP` is still null and both ends must be set.
  if (!after) {
    sym->sy_next = *rootp;
    sym->sy_previous = nullptr;
    if (*rootp) (*rootp)->sy_previous = sym;
    *rootp = sym;
    if (!*lastp) *lastp = sym;
    return;
  }
  sym->sy_next = after->sy_next;
  sym->sy_previous = after;
  if (after->sy_next)
    after->sy_next->sy_previous = sym;
  else
    *lastp = sym;
  after->sy_next = sym;
}

// The ends are moved before the neighbours are joined, while the symbol's own links are still
// intact. Clearing those links last leaves it ready for another `symbol_append`.
void symbol_remove(symbol_entry *sym, symbol_entry **rootp, symbol_entry **lastp) {
  if (sym == *rootp) *rootp = sym->sy_next;
  if (sym == *lastp) *lastp = sym->sy_previous;
  if (sym->sy_previous) sym->sy_previous->sy_next = sym->sy_next;
  if (sym->sy_next) sym->sy_next->sy_previous = sym->sy_previous;
  sym->sy_next = sym->sy_previous = nullptr;
}

void symbol_set_to_common(symbol_entry *s, symbol_entry *common) {
  s->sy_value.X_op = O_symbol;
  s->sy_value.X_add_symbol = common;
  s->sy_value.X_op_symbol = nullptr;
  // The common symbol's value is read now, so the label keeps this offset even if the block grows
  // afterwards.
  s->sy_value.X_add_number = static_cast<offsetT>(S_GET_VALUE(common));
  s->sy_frag = &zero_address_frag;
  S_SET_SEGMENT(s, expr_section);
}

// Defines the name at the current location. A new name gets a new symbol; an undefined or common
// one is filled in; one already defined is accepted only if it is at exactly this place. Any other
// case is fatal.
symbol_entry *colon(const char *name) {
  // Dollar labels are scoped between ordinary labels; the generated local-label names
  // (dollar and fb definitions themselves) do not end the scope.
  if (!symbol_name_is_generated_local(name)) {
    mox_symbol probe = {};
    probe.the_mox = stdoutput;
    probe.name = name;
    if (!mox_is_local_label(stdoutput, &probe)) dollar_label_clear();
  }

  symbol_entry *s = symbol_find(name);
  if (!s) {
    s = symbol_new(name, now_seg, frag_now_fix(), frag_now);
    symbol_table_insert(s);
  } else if (!S_IS_DEFINED(s) || S_IS_COMMON(s)) {
    // A constant 0 is what `symbol_make` leaves, so such a symbol can be defined at once. One with
    // another value, such as a common symbol with a size, must pass the checks below.
    bool zero = s->sy_value.X_op == O_constant && s->sy_value.X_add_number == 0;
    if (zero) {
      define_at_here(s);
    } else {
      bool ok = (S_IS_EXTERNAL(s) && !S_IS_DEBUG(s) && (!S_IS_DEFINED(s) || S_IS_COMMON(s))) ||
                S_GET_SEGMENT(s) == bss_section;
      if (ok && now_seg == data_section) {
        define_at_here(s);
      } else if (ok && S_GET_SEGMENT(s) == now_seg) {
        // The larger offset wins: with a value of 8 and a location of 12 the symbol moves to 12,
        // while a value of 16 stays.
        if (S_GET_VALUE(s) < frag_now_fix()) S_SET_VALUE(s, frag_now_fix());
      } else {
        yomp_fatal("Symbol \"%s\" is already defined as \"%s\"/%ld.", name,
                   S_GET_SEGMENT(s)->name, static_cast<long>(static_cast<offsetT>(S_GET_VALUE(s))));
      }
    }
  } else {
    // Frag, section and offset must all match, since offsets are relative to a frag and equal
    // numbers in two frags are different places.
    bool same = s->sy_frag == frag_now && S_GET_SEGMENT(s) == now_seg &&
                s->sy_value.X_op == O_constant &&
                static_cast<valueT>(s->sy_value.X_add_number) == frag_now_fix();
    if (!same) yomp_fatal("Symbol %s already defined.", name);
  }

  // Comes after the ordinary definition, because it replaces the value, frag and section just set.
  // `sy_mri_common` then tells the resolver to keep the reference to the common symbol.
  if (mri_common_symbol) {
    symbol_set_to_common(s, mri_common_symbol);
    s->sy_mri_common = 1;
  }

  mips_define_label(s);
  return s;
}

// With finalize the result is stored in the symbol; without it the symbol is left as it was and
// only the value is returned.
valueT resolve_symbol_value(symbol_entry *sym, int finalize) {
  // A resolved symbol that still refers to an undefined or common one yields 0 here; its number
  // remains in `X_add_number`.
  if (sym->sy_resolved)
    return sym->sy_value.X_op == O_constant ? static_cast<valueT>(sym->sy_value.X_add_number) : 0;

  // Reached when the symbol depends on itself, as in a = b + 1 with b = a. Without finalize the
  // loop is cut silently, and the error is left to the finalizing pass.
  if (sym->sy_resolving) {
    if (finalize) {
      yomp_bad("Symbol definition loop encountered at %s", S_GET_NAME(sym));
      // The loop is cut here: an absolute 0, so that nothing refers round it any more.
      S_SET_VALUE(sym, 0);
      S_SET_SEGMENT(sym, absolute_section);
      sym->sy_resolved = 1;
    }
    return 0;
  }

  // Symbols set to symbols set to symbols... resolve by recursion; a chain longer than
  // this is cut like a loop rather than running out of stack.
  static int depth;
  if (depth >= max_resolve_depth) {
    if (finalize) {
      yomp_bad("Symbol definition chain too long at %s", S_GET_NAME(sym));
      S_SET_VALUE(sym, 0);
      S_SET_SEGMENT(sym, absolute_section);
      sym->sy_resolved = 1;
    }
    return 0;
  }
  ++depth;
  valueT result = resolve_symbol_value_inner(sym, finalize);
  --depth;
  return result;
}

namespace {

valueT resolve_symbol_value_inner(symbol_entry *sym, int finalize) {
  sym->sy_resolving = 1;
  // Every expression carries an added number besides its operands. For a plain constant that
  // number is the value itself.
  valueT final_val = static_cast<valueT>(sym->sy_value.X_add_number);
  segT final_seg = S_GET_SEGMENT(sym);
  bool resolved = false;
  bool store = true;
  // The operands are copied before any recursion, because cutting a loop may overwrite this
  // symbol's expression while the outer call is still working on it.
  expr_op op = sym->sy_value.X_op;
  symbol_entry *add = sym->sy_value.X_add_symbol;
  symbol_entry *opsym = sym->sy_value.X_op_symbol;
  // Declared before the switch because the gotos below enter other cases, and C++ does not allow a
  // jump past an initialised declaration.
  valueT left = 0, lv = 0, rv = 0;
  segT seg_left = nullptr, seg_right = nullptr;

  switch (op) {
    case O_absent:
      final_val = 0;
      [[fallthrough]];
    case O_constant:
      // Offset 8 in a frag at 0x100 becomes 0x108. When that is stored, `sy_resolved` must be set
      // too, or a later call would add the frag address again.
      final_val += sym->sy_frag->fr_address;
      if (final_seg == expr_section) final_seg = absolute_section;
      resolved = true;
      break;

    case O_add:
    case O_subtract:
      lv = resolve_symbol_value(add, finalize);
      rv = resolve_symbol_value(opsym, finalize);
      seg_left = S_GET_SEGMENT(add);
      seg_right = S_GET_SEGMENT(opsym);
      // Adding or subtracting an absolute number keeps the other operand's section, so it is
      // handled as symbol plus number. A label at 0x20 plus 4 gives 0x24, still in the label's
      // section.
      if (seg_right == absolute_section) {
        final_val = op == O_add ? final_val + rv : final_val - rv;
        op = O_symbol;
        left = lv;
        goto do_symbol;
      }
      // Only addition may swap its operands; a number minus a label is not a place in the label's
      // section and goes on to the binary check.
      if (seg_left == absolute_section && op == O_add) {
        final_val += lv;
        op = O_symbol;
        add = opsym;
        left = rv;
        goto do_symbol;
      }
      goto do_binary;

    case O_symbol:
    case O_symbol_rva:
      left = resolve_symbol_value(add, finalize);
    do_symbol:
      // The label must remain a reference to the common symbol, so the expression is left in place
      // and nothing is stored.
      if (sym->sy_mri_common) {
        resolved = add->sy_resolved;
        store = false;
        break;
      }
      // Only a plain alias takes over the function or object type; a symbol with an offset does
      // not name the same thing.
      if (finalize && final_val == 0) copy_symbol_attributes(sym, add);
      if (S_IS_DEFINED(add) && !S_IS_COMMON(add)) {
        final_val += left + sym->sy_frag->fr_address;
        if (final_seg == expr_section || final_seg == undefined_section)
          final_seg = S_GET_SEGMENT(add);
        resolved = add->sy_resolved;
      } else {
        // A reference to an undefined or common symbol stays one, with the folded number.
        if (finalize) {
          sym->sy_value.X_op = O_symbol;
          sym->sy_value.X_add_symbol = add;
          sym->sy_value.X_op_symbol = nullptr;
          sym->sy_value.X_add_number = static_cast<offsetT>(final_val);
          S_SET_SEGMENT(sym, S_GET_SEGMENT(add));
        }
        resolved = add->sy_resolved;
        store = false;
      }
      break;

    case O_uminus:
    case O_bit_not:
    case O_logical_not: {
      valueT l = resolve_symbol_value(add, finalize);
      // The result of a unary operator is a plain number, so below it becomes absolute unless the
      // symbol already has a real section.
      valueT v = op == O_uminus ? 0u - l : op == O_bit_not ? ~l : static_cast<valueT>(l == 0);
      final_val += v + sym->sy_frag->fr_address;
      if (final_seg == expr_section || final_seg == undefined_section) final_seg = absolute_section;
      resolved = add->sy_resolved;
      break;
    }

    case O_multiply: case O_divide: case O_modulus: case O_left_shift: case O_right_shift:
    case O_bit_inclusive_or: case O_bit_or_not: case O_bit_exclusive_or: case O_bit_and:
    case O_eq: case O_ne: case O_lt: case O_le: case O_ge: case O_gt:
    case O_logical_and: case O_logical_or:
      lv = resolve_symbol_value(add, finalize);
      rv = resolve_symbol_value(opsym, finalize);
      seg_left = S_GET_SEGMENT(add);
      seg_right = S_GET_SEGMENT(opsym);
    do_binary: {
      valueT l = lv, r = rv;
      bool both_abs = seg_left == absolute_section && seg_right == absolute_section;
      // The distance between two places in one section does not depend on where the section ends
      // up: 0x30 - 0x10 gives 0x20. Two undefined symbols share a section without having a known
      // distance, so they pass only when they are the same symbol.
      bool same_section_subtract = op == O_subtract && seg_left == seg_right &&
                                   (seg_left != undefined_section || add == opsym);
      // Reported only when finalizing, since relaxation can evaluate the same expression many
      // times. When both operands are undefined, both are named.
      if (!both_abs && !same_section_subtract && finalize) {
        bool reported = false;
        if (seg_left == undefined_section) {
          report_operation_error(sym, "undefined symbol %s in operation", add);
          reported = true;
        }
        if (seg_right == undefined_section) {
          report_operation_error(sym, "undefined symbol %s in operation", opsym);
          reported = true;
        }
        if (!reported) report_operation_error(sym, "invalid section for operation", nullptr);
      }
      if ((op == O_divide || op == O_modulus) && r == 0) {
        // A right operand outside the absolute section has already been reported above, so this
        // avoids a second error for the same expression.
        if (finalize && seg_right == absolute_section) {
          const char *file;
          unsigned line;
          if (expr_symbol_where(sym, &file, &line))
            yomp_bad_where(file, line, "division by zero");
          else
            yomp_bad("division by zero when setting %s", S_GET_NAME(sym));
        }
        // Lets the fold go on without dividing by zero: the quotient becomes the left operand and
        // the remainder 0.
        r = 1;
      }
      valueT v = static_cast<valueT>(expr_fold_binary(op, static_cast<offsetT>(l), static_cast<offsetT>(r), true));
      final_val += v + sym->sy_frag->fr_address;
      if (final_seg == expr_section || final_seg == undefined_section) final_seg = absolute_section;
      resolved = add->sy_resolved && opsym->sy_resolved;
      break;
    }

    case O_illegal:
    case O_register:
    case O_big:
    case O_max:
      final_val = 0;
      break;
  }

  // Cleared on both kinds of pass, or the next call for this symbol would be taken for a loop.
  sym->sy_resolving = 0;
  if (finalize) {
    if (store) {
      S_SET_VALUE(sym, final_val);
      S_SET_SEGMENT(sym, final_seg);
    }
    if (resolved) {
      sym->sy_resolved = 1;
    } else if (S_GET_SEGMENT(sym) != expr_section) {
      yomp_bad("can't resolve value for symbol \"%s\"", S_GET_NAME(sym));
      // Marked resolved even though it failed, so the error is given once and not for every later
      // use.
      sym->sy_resolved = 1;
    }
  }
  return final_val;
}

}  // namespace

// Dollar labels.

void dollar_label_clear() {
  // Only the labels defined since the last clear: every ordinary label clears.
  for (long i = 0; i < dollar_defined_count; ++i) dollar_label_defines[dollar_defined[i]] = 0;
  // The instance counts are kept, so a label number used again in a later scope gets a new
  // generated name.
  dollar_defined_count = 0;
}

int dollar_label_defined(long label) {
  long i = label_lookup(&dollar_index, label);
  return i >= 0 ? dollar_label_defines[i] : 0;
}

long dollar_label_instance(long label) {
  long i = label_lookup(&dollar_index, label);
  return i >= 0 ? dollar_label_instances[i] : 0;
}

// The first definition of a number is instance 1 and each further one counts up, so the generated
// names never repeat.
void define_dollar_label(long label) {
  long i = label_lookup(&dollar_index, label);
  if (i >= 0) {
    ++dollar_label_instances[i];
    note_dollar_defined(i);
    return;
  }
  if (dollar_label_count == dollar_label_max) {
    dollar_label_max += DOLLAR_LABEL_BUMP_BY;
    size_t n = static_cast<size_t>(dollar_label_max);
    dollar_labels = static_cast<long *>(xrealloc(dollar_labels, n * sizeof(long)));
    dollar_label_instances = static_cast<long *>(xrealloc(dollar_label_instances, n * sizeof(long)));
    dollar_label_defines = static_cast<char *>(xrealloc(dollar_label_defines, n));
  }
  i = dollar_label_count++;
  dollar_labels[i] = label;
  dollar_label_instances[i] = 1;
  // The memory from `xrealloc` is not cleared, and a stray nonzero flag would make
  // `note_dollar_defined` return without listing the label.
  dollar_label_defines[i] = 0;
  note_dollar_defined(i);
  label_insert(&dollar_index, label, i);
}

// The augend selects an instance relative to the latest: 0 names the current one, 1 the one the
// next definition will create.
char *dollar_label_name(long n, int augend) {
  return local_label_name(n, '\001', dollar_label_instance(n) + augend);
}

// fb labels.

void fb_label_instance_inc(long label) {
  // Labels 0 to 9 are counted directly, without a table lookup.
  if (label >= 0 && label < FB_LABEL_SPECIAL) {
    ++fb_low_counter[label];
    return;
  }
  long i = label_lookup(&fb_index, label);
  if (i >= 0) {
    ++fb_label_instances[i];
    return;
  }
  // Counting starts at index 10, so the unset entries below it are never read.
  if (fb_labels == nullptr) {
    fb_label_max = FB_LABEL_BUMP_BY;
    fb_label_count = FB_LABEL_SPECIAL;
    fb_labels = static_cast<long *>(xmalloc(sizeof(long) * static_cast<size_t>(fb_label_max)));
    fb_label_instances = static_cast<long *>(xmalloc(sizeof(long) * static_cast<size_t>(fb_label_max)));
  } else if (fb_label_count == fb_label_max) {
    fb_label_max += FB_LABEL_BUMP_BY;
    fb_labels = static_cast<long *>(xrealloc(fb_labels, sizeof(long) * static_cast<size_t>(fb_label_max)));
    fb_label_instances = static_cast<long *>(
        xrealloc(fb_label_instances, sizeof(long) * static_cast<size_t>(fb_label_max)));
  }
  i = fb_label_count++;
  fb_labels[i] = label;
  fb_label_instances[i] = 1;
  label_insert(&fb_index, label, i);
}

long fb_label_instance(long label) {
  if (label >= 0 && label < FB_LABEL_SPECIAL) return fb_low_counter[label];
  long i = label_lookup(&fb_index, label);
  return i >= 0 ? fb_label_instances[i] : 0;
}

char *fb_label_name(long n, int augend) {
  return local_label_name(n, '\002', fb_label_instance(n) + augend);
}

// Turns a generated name into readable text and returns any other name unchanged. "L5", byte 1,
// "2" becomes "5" (instance number 2 of a dollar label). Missing digits read as 0, which matches
// the way `append_decimal` writes zero.
const char *decode_local_label_name(const char *name) {
  if (name[0] != 'L') return name;
  const char *p = name + 1;
  // Unsigned: any name of the form can reach here, with any number of digits.
  unsigned long label = 0;
  while (*p >= '0' && *p <= '9') label = label * 10 + static_cast<unsigned long>(*p++ - '0');
  if (*p != '\001' && *p != '\002') return name;
  const char *type = *p == '\001' ? "dollar" : "fb";
  ++p;
  unsigned long instance = 0;
  while (*p >= '0' && *p <= '9') instance = instance * 10 + static_cast<unsigned long>(*p++ - '0');
  if (*p) return name;
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "\"%d\" (instance number %d of a %s label)",
                        static_cast<int>(label), static_cast<int>(instance), type);
  // Copied to the notes obstack because `buf` ends with this call.
  return static_cast<char *>(util::obstack_copy0(&notes, buf, static_cast<size_t>(n)));
}

// Accessors.

valueT S_GET_VALUE(symbol_entry *s) {
  // For an unresolved label this is the offset within its frag, not an address, and reading it
  // does not finalize the symbol. `colon` relies on this when it compares with `frag_now_fix()`.
  if (!s->sy_resolved && s->sy_value.X_op == O_constant)
    return static_cast<valueT>(s->sy_value.X_add_number);
  // Reading a symbol still set to an expression finalizes it, so its value is fixed from here on.
  if (!s->sy_resolved) resolve_symbol_value(s, 1);
  if (s->sy_value.X_op != O_constant) {
    static symbol_entry *recur;
    // Ends a nested call for the same symbol made while the error below is being reported.
    if (recur == s) return static_cast<valueT>(s->sy_value.X_add_number);
    recur = s;
    // A resolved reference to an undefined or common symbol is no error: its added number is
    // returned.
    if (!s->sy_resolved || s->sy_value.X_op != O_symbol || (S_IS_DEFINED(s) && !S_IS_COMMON(s)))
      yomp_bad("Attempt to get value of unresolved symbol %s", S_GET_NAME(s));
    recur = nullptr;
  }
  return static_cast<valueT>(s->sy_value.X_add_number);
}

// Replaces any expression with a constant. The frag is untouched, so the number counts from
// whatever `sy_frag` already points to.
void S_SET_VALUE(symbol_entry *s, valueT value) {
  s->sy_value.X_op = O_constant;
  s->sy_value.X_add_number = static_cast<offsetT>(value);
  s->sy_value.X_unsigned = 0;
}

segT S_GET_SEGMENT(const symbol_entry *s) { return s->bsym->section; }

void S_SET_SEGMENT(symbol_entry *s, segT section) {
  // A section symbol stays in its section: setting the same one again does nothing, and another
  // one aborts.
  if (s->bsym->flags & BSF_SECTION_SYM) {
    if (s->bsym->section != section) yomp_abort("symbols.cpp", __LINE__, __func__);
    return;
  }
  s->bsym->section = section;
}

const char *S_GET_NAME(const symbol_entry *s) { return s->bsym->name; }
void S_SET_NAME(symbol_entry *s, const char *name) { s->bsym->name = name; }

int S_IS_EXTERNAL(const symbol_entry *s) {
  uint32_t flags = s->bsym->flags;
  // Local and global exclude each other. The setters below keep this by clearing one flag whenever
  // they set the other.
  if ((flags & BSF_LOCAL) && (flags & BSF_GLOBAL)) yomp_abort("symbols.cpp", __LINE__, __func__);
  return (flags & BSF_GLOBAL) != 0;
}

int S_IS_WEAK(const symbol_entry *s) { return (s->bsym->flags & BSF_WEAK) != 0; }
int S_IS_COMMON(const symbol_entry *s) { return mox_is_com_section(s->bsym->section); }
// A common symbol counts as defined here, which is why callers that need a real location also test
// `S_IS_COMMON`.
int S_IS_DEFINED(const symbol_entry *s) { return s->bsym->section != undefined_section; }
int S_IS_DEBUG(const symbol_entry *s) { return (s->bsym->flags & BSF_DEBUGGING) != 0; }

// The order of the tests matters: generated local-label names are local even under
// `flag_keep_locals`, while debug symbols are ruled out before any name is looked at.
int S_IS_LOCAL(const symbol_entry *s) {
  uint32_t flags = s->bsym->flags;
  if ((flags & BSF_LOCAL) && (flags & BSF_GLOBAL)) yomp_abort("symbols.cpp", __LINE__, __func__);
  if (S_GET_SEGMENT(s) == reg_section) return 1;
  if (flag_strip_local_absolute && !(flags & BSF_GLOBAL) && S_GET_SEGMENT(s) == absolute_section)
    return 1;
  const char *name = S_GET_NAME(s);
  if (!name || S_IS_DEBUG(s)) return 0;
  if (symbol_name_is_generated_local(name)) return 1;
  if (flag_keep_locals) return 0;
  if (mox_is_local_label(stdoutput, s->bsym)) return 1;
  return flag_mri && name[0] == '?' && name[1] == '?';
}

void S_SET_EXTERNAL(symbol_entry *s) {
  // Weak wins over both: once set, neither this function nor `S_CLEAR_EXTERNAL` changes the
  // binding.
  if (s->bsym->flags & BSF_WEAK) return;
  s->bsym->flags |= BSF_GLOBAL;
  s->bsym->flags &= ~BSF_LOCAL;
}

void S_CLEAR_EXTERNAL(symbol_entry *s) {
  if (s->bsym->flags & BSF_WEAK) return;
  s->bsym->flags |= BSF_LOCAL;
  s->bsym->flags &= ~BSF_GLOBAL;
}

// Clears global as well, so `S_IS_EXTERNAL` returns 0 for a weak symbol.
void S_SET_WEAK(symbol_entry *s) {
  s->bsym->flags |= BSF_WEAK;
  s->bsym->flags &= ~(BSF_GLOBAL | BSF_LOCAL);
}

void copy_symbol_attributes(symbol_entry *to, const symbol_entry *from) {
  to->bsym->flags |= from->bsym->flags & (BSF_FUNCTION | BSF_OBJECT);
}

bool symbol_equated_to_undefined(const symbol_entry *s) {
  return s->sy_value.X_op == O_symbol && (!S_IS_DEFINED(s) || S_IS_COMMON(s));
}

symbol_entry *symbol_find_ahead(const char *name, hash_read_cost *cost) {
  return static_cast<symbol_entry *>(hash_find_uncounted(sy_hash, name, cost));
}

void symbol_charge_lookup(const hash_read_cost *cost) { hash_count_read(sy_hash, cost); }

// The symbols keep their names, since those are stored beside each record on the notes obstack and
// not in the table.
void symbol_release_names() { hash_free_slots(sy_hash); }

void symbol_print_statistics(FILE *stream) { hash_print_statistics(stream, "symbol table", sy_hash); }
