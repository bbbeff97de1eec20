// IEEE-695 debugging records. The reader walks the records once, keeping tables of the
// names (NN) and types (TY) by index; every length and count taken from the data is
// checked against what is left of it, so a damaged section ends with a message. The
// writer (further down) collects records in block chains and joins them per unit.
#include "debuginfo/ieee.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utility/xmalloc.h"

namespace {

// Record bytes.
constexpr uint8_t ieee_nn_record = 0xf0;
// The first byte of a two-byte record. parse_ieee joins it with the byte that follows, so 0xf1 and
// 0xce are dispatched as 0xf1ce, while the records that start with 0xf0, 0xf2, 0xf8 and 0xf9 are
// dispatched on their single byte.
constexpr uint8_t ieee_at_first = 0xf1;
constexpr uint8_t ieee_ty_record = 0xf2;
constexpr uint8_t ieee_bb_record = 0xf8;
constexpr uint8_t ieee_be_record = 0xf9;
constexpr uint8_t ieee_asn_first = 0xe2;
constexpr uint8_t ieee_second = 0xce;
// Ends an expression and is consumed with it. The writer below puts out no comma: the number that
// ends its expressions is followed by a record byte of 0xe0 or more, which stops
// ieee_read_expression as well.
constexpr uint8_t ieee_comma = 0x90;
constexpr uint8_t ieee_function_plus = 0xa5;
constexpr uint8_t ieee_function_minus = 0xa6;
constexpr uint8_t ieee_section_address = 0xd2;

// The number of blocks that may be open at once. Opening an eleventh is reported as a stack
// overflow, so the fixed array in ieee_info can't be overrun by deeply nested data.
constexpr int BLOCKSTACK_SIZE = 10;
constexpr int EXPR_STACK_SIZE = 10;
// Indices 0 to 25 are base types and 32 to 57 are pointers to them, index minus 32, which makes 58
// slots. The slots 26 to 31 stay null, since ieee_builtin_type refuses those indices.
constexpr unsigned BUILTIN_TYPE_COUNT = 58;

enum ieee_var_kind { IEEE_UNKNOWN, IEEE_EXTERNAL, IEEE_GLOBAL, IEEE_STATIC, IEEE_LOCAL,
                     IEEE_FUNCTION };

// What a BB leaves behind for its BE. The BE record doesn't repeat the block type, so
// parse_ieee_be takes the kind from here to know which operands follow and what to close in the
// model.
struct ieee_block {
  int kind;
  const char *filename;   // source-file blocks
  bool skip;              // the C++ record block: its BE ends nothing
  bool nested;            // an unnamed type-6 block
};

// One entry of the name table; its position is the index in the data minus 32. The name points to
// model memory or to a literal, so entries can be copied as plain structs, as save_global_vars
// does.
struct ieee_var {
  const char *name;       // null while not defined by NN
  unsigned long namlen;
  debug_type type;
  debug_type *pslot;      // a pointer type put behind a slot, for C++ references
  ieee_var_kind kind;
  long typeindx;          // the user type index of its TY, or -1
};

struct ieee_vars {
  ieee_var *vars;
  unsigned long alloc;
};

// One entry of the user type table; its position is the index in the data minus 256. A null type
// means that no record has mentioned the index yet.
struct ieee_type {
  debug_type type;
  debug_type *pslot;      // the slot of the indirect type made before the definition
  debug_type **arg_slots; // function types: the slots of pointer arguments, null-ended
  unsigned long nargs;    // and how many arguments they are for
  unsigned long bitsize;  // bit-field types
};

struct ieee_types {
  ieee_type *types;
  unsigned long alloc;
  debug_type builtins[BUILTIN_TYPE_COUNT];
};

// A named struct or union that can still turn into a class. Other types refer to it through the
// address of slot, so the object must stay where debug_alloc put it and can't live in an array
// that grows.
struct ieee_tag {
  const char *name;
  debug_type type;        // the tagged indirect type others refer to
  debug_type slot;        // what it points at: the struct, then the class
  debug_field **indexed;          // the field array field_names was made for
  debug_hash_table *field_names;  // field name -> position + 1 (the first of a name)
};

// A list of table indices.
struct ieee_index_list {
  // An index may appear more than once. The loops that go through such a list clear or copy the
  // entry as it stands at that moment, so a repeat costs time but changes nothing.
  unsigned long *items;
  std::size_t count, alloc;
};

// A type entry as it was before a change, to be put back when a module ends.
struct ieee_type_change {
  unsigned long indx;
  ieee_type old;
};

// The state of one parse_ieee call. It starts zeroed, which the code relies on: null tables mean
// nothing has been stored yet, and the counts, depth and generations begin at 0.
struct ieee_info {
  debug_handle *dhandle;
  mox *abfd;
  const uint8_t *bytes;
  const uint8_t *pend;
  ieee_block blockstack[BLOCKSTACK_SIZE];
  int depth;
  bool saw_filename;
  // The names and types of the module being read. Both are kept in place: a module's
  // changes are undone when the next module starts, rather than the tables copied, so
  // the work stays linear in the data however many blocks it has.
  ieee_vars vars;
  ieee_index_list vars_set;      // names set since the names last started afresh
  ieee_index_list vars_changed;  // names changed since the global names were saved
  bool reset_since_save;
  debug_hash_table *var_names;   // name text and generation -> index + 1
  uintptr_t var_generation;
  // The names saved at the end of a global-types block, for C++ records.
  ieee_vars global_vars;
  ieee_index_list global_set;
  bool have_global_vars;
  debug_hash_table *global_names;
  uintptr_t global_generation;
  ieee_types types;
  ieee_type_change *type_changes;  // since the global types were saved
  std::size_t ntype_changes, atype_changes;
  debug_hash_table *tag_names;     // the newest tag of each name
  unsigned long max_index;   // bound on indices the data can plausibly use
};

// Adds to an array that doubles as it grows. It grows one item early, so a spare element remains:
// the eighth push finds a count of 7 and a size of 8, and enlarges the array to 16 first. Growth
// may move the array, so a pointer to an element must not be kept across a push.
template <typename T>
void push_item(T **array, std::size_t *count, std::size_t *alloc, T item) {
  if (*count + 1 >= *alloc) {
    *alloc = *alloc == 0 ? 8 : *alloc * 2;
    *array = static_cast<T *>(xrealloc(*array, *alloc * sizeof(T)));
  }
  (*array)[(*count)++] = item;
}

void push_index(ieee_index_list *l, unsigned long indx) {
  push_item(&l->items, &l->count, &l->alloc, indx);
}

// Gives the messages a printable name when there is no object file or it has no name.
const char *file_name(const ieee_info *info) {
  return info->abfd != nullptr && info->abfd->filename != nullptr ? info->abfd->filename : "";
}

// A null position prints the message without offset and byte. A position at the very end is
// allowed too: the byte is then shown as 0 instead of being read from beyond the data.
void ieee_error(ieee_info *info, const uint8_t *p, const char *message) {
  if (p != nullptr) {
    unsigned byte = p < info->pend ? *p : 0;
    std::fprintf(stderr, "%s: 0x%lx: %s (0x%x)\n", file_name(info),
                 static_cast<unsigned long>(p - info->bytes), message, byte);
  } else {
    std::fprintf(stderr, "%s: %s\n", file_name(info), message);
  }
}

void ieee_eof(ieee_info *info) {
  ieee_error(info, nullptr, "unexpected end of debugging information");
}

char *savestring(ieee_info *info, const char *start, unsigned long len) {
  return debug_strdup(info->dhandle, start, len);
}

// ---------------------------------------------------------------------------------------
// Numbers, names, expressions

bool ieee_read_optional_number(ieee_info *info, const uint8_t **pp, mox_vma *pv,
                               bool *ppresent) {
  // A null ppresent makes the number required, so the end of the data is an error. Otherwise the
  // end, or a byte that can't start a number, counts as "not there": the call succeeds, *pp stays
  // in place and *pv is left unset, so callers must look at *ppresent first.
  if (*pp >= info->pend) {
    if (ppresent != nullptr) {
      *ppresent = false;
      return true;
    }
    ieee_eof(info);
    return false;
  }
  unsigned b = **pp;
  // Values up to 0x7f are their own encoding. Larger ones have a lead byte of 0x80 plus the count
  // of value bytes, highest byte first: 82 01 00 gives n = 2 and v = 0x100, and moves *pp by
  // three.
  if (b <= 0x7f) {
    *pv = b;
    ++*pp;
    if (ppresent != nullptr) *ppresent = true;
    return true;
  }
  if (b >= 0x80 && b <= 0x88) {
    unsigned n = b & 0xf;
    // The lead byte and its n value bytes must all be there. This holds for optional numbers too:
    // one that starts properly but is cut off is damage, not absence.
    if (static_cast<std::size_t>(info->pend - *pp) < n + 1) {
      ieee_eof(info);
      return false;
    }
    // Values wider than the target's wrap to 32 bits.
    mox_vma v = 0;
    for (unsigned i = 1; i <= n; ++i) v = (v << 8) | (*pp)[i];
    *pv = v;
    *pp += n + 1;
    if (ppresent != nullptr) *ppresent = true;
    return true;
  }
  if (ppresent != nullptr) {
    *ppresent = false;
    return true;
  }
  ieee_error(info, *pp, "invalid number");
  return false;
}

bool ieee_read_number(ieee_info *info, const uint8_t **pp, mox_vma *pv) {
  return ieee_read_optional_number(info, pp, pv, nullptr);
}

bool ieee_read_optional_id(ieee_info *info, const uint8_t **pp, const char **pname,
                           unsigned long *pnamlen, bool *ppresent) {
  // The rules for absence are those of ieee_read_optional_number: with a non-null ppresent, the
  // end of the data or a byte that can't start a length means no name, and *pp stays put. A name
  // whose length or text is cut off is an error in both modes.
  if (*pp >= info->pend) {
    if (ppresent != nullptr) {
      *ppresent = false;
      return true;
    }
    ieee_eof(info);
    return false;
  }
  const uint8_t *start = *pp;
  unsigned b = *start;
  unsigned long len;
  // A length has three forms: one byte up to 0x7f, 0xde with one length byte, or 0xdf with two,
  // high byte first. So df 01 2c introduces a name of 300 bytes.
  if (b <= 0x7f) {
    len = b;
    ++*pp;
  } else if (b == 0xde) {
    if (info->pend - *pp < 2) {
      ieee_eof(info);
      return false;
    }
    len = (*pp)[1];
    *pp += 2;
  } else if (b == 0xdf) {
    if (info->pend - *pp < 3) {
      ieee_eof(info);
      return false;
    }
    len = (static_cast<unsigned long>((*pp)[1]) << 8) | (*pp)[2];
    *pp += 3;
  } else {
    if (ppresent != nullptr) {
      *ppresent = false;
      return true;
    }
    ieee_error(info, *pp, "invalid string length");
    return false;
  }
  // *pp is already past the length here, so what is left is compared with the text alone. The name
  // handed back points into the input and has no zero after it; callers that keep it must copy it
  // with savestring.
  if (static_cast<unsigned long>(info->pend - *pp) < len) {
    ieee_eof(info);
    return false;
  }
  *pname = reinterpret_cast<const char *>(*pp);
  *pnamlen = len;
  *pp += len;
  if (ppresent != nullptr) *ppresent = true;
  return true;
}

bool ieee_read_id(ieee_info *info, const uint8_t **pp, const char **pname,
                  unsigned long *pnamlen) {
  return ieee_read_optional_id(info, pp, pname, pnamlen, nullptr);
}

// Evaluates a postfix expression on a small stack. With 0a 04 a6 90, 10 and 4 are pushed, the
// minus operator leaves 6, and the comma ends the expression. A byte of 0xe0 or more also ends it
// but is left unread, because it starts the next record.
bool ieee_read_expression(ieee_info *info, const uint8_t **pp, mox_vma *pv) {
  const uint8_t *expr_start = *pp;
  mox_vma stack[EXPR_STACK_SIZE];
  int esp = 0;
  while (*pp < info->pend) {
    const uint8_t *start = *pp;
    unsigned c = *start;
    if (c >= 0xe0) break;
    if (c <= 0x88) {
      mox_vma v;
      if (!ieee_read_number(info, pp, &v)) return false;
      if (esp >= EXPR_STACK_SIZE) {
        ieee_error(info, start, "expression stack overflow");
        return false;
      }
      stack[esp++] = v;
      continue;
    }
    ++*pp;
    if (c == ieee_comma) break;
    switch (c) {
      // The operand is a section index and the value pushed is that section's vma. Without an
      // object file the section list is empty, so the lookup fails and the expression is refused.
      case ieee_section_address: {
        mox_vma indx;
        if (!ieee_read_number(info, pp, &indx)) return false;
        mox_section *s = info->abfd != nullptr ? info->abfd->sections : nullptr;
        while (s != nullptr && static_cast<mox_vma>(s->index) != indx) s = s->next;
        if (s == nullptr) {
          ieee_error(info, start, "unknown section");
          return false;
        }
        if (esp >= EXPR_STACK_SIZE) {
          ieee_error(info, start, "expression stack overflow");
          return false;
        }
        stack[esp++] = s->vma;
        break;
      }
      case ieee_function_plus:
      case ieee_function_minus: {
        if (esp < 2) {
          ieee_error(info, start, "expression stack underflow");
          return false;
        }
        // The right operand was pushed last and so comes off first. The order matters for the
        // minus operator.
        mox_vma v2 = stack[--esp];
        mox_vma v1 = stack[--esp];
        stack[esp++] = c == ieee_function_plus ? v1 + v2 : v1 - v2;
        break;
      }
      default:
        ieee_error(info, start, "unsupported IEEE expression operator");
        break;
    }
  }
  // An expression must leave exactly one value. An empty one leaves none and numbers without an
  // operator leave several; both are refused, and *pv is not set.
  if (esp != 1) {
    ieee_error(info, expr_start, "expression stack mismatch");
    return false;
  }
  *pv = stack[0];
  return true;
}

// Only looks, without moving. Both bytes must be present, so that the callers can use it at the
// end of the data.
bool ieee_at_asn(const ieee_info *info, const uint8_t *p) {
  return info->pend - p >= 2 && p[0] == ieee_asn_first && p[1] == ieee_second;
}

bool ieee_at_atn(const ieee_info *info, const uint8_t *p) {
  return info->pend - p >= 2 && p[0] == ieee_at_first && p[1] == ieee_second;
}

// Reads one assignment record: the bytes e2 ce, a name index that is dropped, and an expression.
// C++ records are carried as runs of these and of ATN65 records, with this one holding the
// numbers.
bool ieee_require_asn(ieee_info *info, const uint8_t **pp, mox_vma *pv) {
  if (info->pend - *pp < 2) {
    ieee_eof(info);
    return false;
  }
  if (!ieee_at_asn(info, *pp)) {
    ieee_error(info, *pp, "missing required ASN");
    return false;
  }
  *pp += 2;
  mox_vma varindx;
  return ieee_read_number(info, pp, &varindx) && ieee_read_expression(info, pp, pv);
}

// Reads one text-carrying attribute record: f1 ce, a name index that is dropped, a type index that
// must be 0, the code 65, and the text. The text points into the input, as with ieee_read_id.
// ieee_write_atn65 writes this same layout.
bool ieee_require_atn65(ieee_info *info, const uint8_t **pp, const char **pname,
                        unsigned long *pnamlen) {
  const uint8_t *start = *pp;
  if (info->pend - *pp < 2) {
    ieee_eof(info);
    return false;
  }
  if (!ieee_at_atn(info, *pp)) {
    ieee_error(info, *pp, "missing required ATN65");
    return false;
  }
  *pp += 2;
  mox_vma name_indx, type_indx, atn_code;
  if (!ieee_read_number(info, pp, &name_indx) || !ieee_read_number(info, pp, &type_indx) ||
      !ieee_read_number(info, pp, &atn_code))
    return false;
  if (type_indx != 0 || atn_code != 65) {
    ieee_error(info, start, "bad ATN65 record");
    return false;
  }
  return ieee_read_id(info, pp, pname, pnamlen);
}

// ---------------------------------------------------------------------------------------
// Tables

void clear_var(ieee_var *v) {
  std::memset(v, 0, sizeof *v);
  v->typeindx = -1;
}

// Doubles from 4 until the index fits, so index 9 gives 16 entries. New entries go through
// clear_var because a plain zero fill would leave typeindx at 0, which is a valid type entry,
// instead of -1. The array may move, so pointers to entries must be taken after this call.
void grow_var_table(ieee_vars *v, unsigned long indx) {
  if (indx < v->alloc) return;
  unsigned long alloc = v->alloc == 0 ? 4 : v->alloc;
  while (alloc <= indx) alloc *= 2;
  v->vars = static_cast<ieee_var *>(xrealloc(v->vars, alloc * sizeof(ieee_var)));
  for (unsigned long i = v->alloc; i < alloc; ++i) clear_var(&v->vars[i]);
  v->alloc = alloc;
}

// The index has already had its base of 32 taken off. Without the limit, a few damaged bytes could
// ask for a table of billions of entries.
bool grow_vars(ieee_info *info, const uint8_t *start, mox_vma indx) {
  if (indx > info->max_index) {
    ieee_error(info, start, "illegal variable index");
    return false;
  }
  grow_var_table(&info->vars, indx);
  return true;
}

// A key text for the hash tables: the name with a zero after it.
struct name_key {
  // Names shorter than 64 bytes use this buffer and need no allocation. The input's names have no
  // zero after them, while the hash tables compare zero-ended text.
  char small[64];
  char *text;
  name_key(const char *name, unsigned long len)
      : text(len < sizeof small ? small : static_cast<char *>(xmalloc(len + 1))) {
    std::memcpy(text, name, len);
    text[len] = '\0';
  }
  ~name_key() {
    if (text != small) std::free(text);
  }
  // Copying is ruled out because text may point to the object's own buffer, or own heap memory
  // that the destructor frees. A copy would point into the other object or free the memory twice.
  name_key(const name_key &) = delete;
  name_key &operator=(const name_key &) = delete;
};

// Lookups by name, through a table keyed by the name's text and a generation that
// changes whenever the table starts afresh. The newest name of a text is found.
ieee_var *lookup_var(ieee_vars *vars, debug_hash_table *names, uintptr_t generation,
                     const char *name, unsigned long len) {
  // The table is made when the first name is indexed, so null means there is nothing to find yet.
  if (names == nullptr) return nullptr;
  name_key key(name, len);
  void **slot = debug_hash_lookup(names, key.text, generation, false);
  if (slot == nullptr) return nullptr;
  // Indices are stored plus one, so that index 0 doesn't look like an empty slot.
  unsigned long indx = reinterpret_cast<uintptr_t>(*slot) - 1;
  if (indx >= vars->alloc) return nullptr;
  ieee_var *v = &vars->vars[indx];
  // A later record may have given the index another name.
  if (v->name == nullptr || v->namlen != len || std::strncmp(v->name, name, len) != 0)
    return nullptr;
  return v;
}

void index_var_name(ieee_info *info, debug_hash_table **names, uintptr_t generation,
                    const char *name, unsigned long indx) {
  // An existing entry for the same text and generation is overwritten, so that the newest index of
  // a name is the one found.
  if (*names == nullptr) *names = debug_hash_create(info->dhandle);
  *debug_hash_lookup(*names, name, generation, true) = reinterpret_cast<void *>(indx + 1);
}

// A name set by NN (or made for a C++ record): it is undone when the names start afresh.
void note_var_set(ieee_info *info, unsigned long indx) {
  // The two lists have different lives: vars_set is emptied when a module starts, vars_changed
  // also when the global names are saved. The name must already be in the entry, since its text is
  // the key for the hash table.
  push_index(&info->vars_set, indx);
  push_index(&info->vars_changed, indx);
  index_var_name(info, &info->var_names, info->var_generation, info->vars.vars[indx].name,
                 indx);
}

void note_var_changed(ieee_info *info, unsigned long indx) {
  push_index(&info->vars_changed, indx);
}

// A module's names start afresh.
void reset_vars(ieee_info *info) {
  // Goes through the names that were set, not the whole table, so the cost follows the records
  // read since the last reset.
  for (std::size_t i = 0; i < info->vars_set.count; ++i)
    clear_var(&info->vars.vars[info->vars_set.items[i]]);
  info->vars_set.count = 0;
  info->vars_changed.count = 0;
  // The old hash entries stay in the table but are keyed by the old generation, so lookups no
  // longer reach them.
  ++info->var_generation;
  info->reset_since_save = true;
}

// The names as they stand become the global ones. After a fresh start the global names
// are replaced by the names set since; otherwise only what changed is brought over.
void save_global_vars(ieee_info *info) {
  ieee_index_list *from = &info->vars_changed;
  // After a reset, the saved names of earlier blocks must go, because their indices may now stand
  // for other names. Raising the generation hides their hash entries, and vars_set then supplies
  // the full list. Without a reset, what was saved before is still right and just the changed
  // entries are copied.
  if (info->reset_since_save) {
    for (std::size_t i = 0; i < info->global_set.count; ++i)
      clear_var(&info->global_vars.vars[info->global_set.items[i]]);
    info->global_set.count = 0;
    ++info->global_generation;
    from = &info->vars_set;
  }
  for (std::size_t i = 0; i < from->count; ++i) {
    unsigned long indx = from->items[i];
    // The global table grows on its own and may be smaller than the module's, so it has to be
    // extended before the copy.
    grow_var_table(&info->global_vars, indx);
    info->global_vars.vars[indx] = info->vars.vars[indx];
    push_index(&info->global_set, indx);
    if (info->vars.vars[indx].name != nullptr)
      index_var_name(info, &info->global_names, info->global_generation,
                     info->vars.vars[indx].name, indx);
  }
  info->vars_changed.count = 0;
  info->reset_since_save = false;
  info->have_global_vars = true;
}

// A type entry about to change; a module's changes are undone when the next starts.
void note_type_change(ieee_info *info, unsigned long indx) {
  // Saves a copy of the entry, so it must be called before the entry is written to. The index must
  // already lie within the table.
  ieee_type_change c = {indx, info->types.types[indx]};
  push_item(&info->type_changes, &info->ntype_changes, &info->atype_changes, c);
}

void reset_types(ieee_info *info) {
  // Undone from the newest to the oldest, so that an entry changed twice ends with its oldest
  // value. In forward order the first change's own result would be put back last.
  for (std::size_t i = info->ntype_changes; i > 0; --i)
    info->types.types[info->type_changes[i - 1].indx] = info->type_changes[i - 1].old;
  info->ntype_changes = 0;
}

// Makes sure an index has a type that can be referred to. An index met for the first time gets an
// empty slot and an indirect type that reads through it; parse_ieee_ty fills the slot later. That
// is how forward references work, and how a struct can hold a pointer to itself.
bool ieee_alloc_type(ieee_info *info, const uint8_t *start, mox_vma indx) {
  if (indx > info->max_index) {
    ieee_error(info, start, "illegal type index");
    return false;
  }
  ieee_types *t = &info->types;
  if (indx >= t->alloc) {
    unsigned long alloc = t->alloc == 0 ? 4 : t->alloc;
    while (alloc <= indx) alloc *= 2;
    t->types = static_cast<ieee_type *>(xrealloc(t->types, alloc * sizeof(ieee_type)));
    // Zeroed entries have a null type, which is what the test below takes to mean "not met
    // before".
    std::memset(t->types + t->alloc, 0, (alloc - t->alloc) * sizeof(ieee_type));
    t->alloc = alloc;
  }
  ieee_type *e = &t->types[indx];
  if (e->type == nullptr) {
    // The empty entry is noted first, so that an index first met inside a module goes back to
    // empty when the next module starts.
    note_type_change(info, indx);
    e->pslot = static_cast<debug_type *>(debug_alloc(info->dhandle, sizeof(debug_type)));
    e->type = debug_make_indirect_type(info->dhandle, e->pslot, nullptr);
    if (e->type == nullptr) return false;
  }
  return true;
}

// A pointer type behind a slot of its own, so a C++ record can make it a reference.
debug_type slot_pointer(ieee_info *info, debug_type type, debug_type **pslot) {
  *pslot = nullptr;
  // A type that isn't a pointer is returned as it came, with *pslot null. Callers take the null
  // slot to mean that this type can't be made a reference.
  if (type == nullptr || debug_get_type_kind(info->dhandle, type) != DEBUG_KIND_POINTER)
    return type;
  debug_type *slot = static_cast<debug_type *>(debug_alloc(info->dhandle, sizeof(debug_type)));
  *slot = type;
  *pslot = slot;
  return debug_make_indirect_type(info->dhandle, slot, nullptr);
}

// ---------------------------------------------------------------------------------------
// Builtin types

debug_type ieee_builtin_type(ieee_info *info, const uint8_t *p, unsigned indx) {
  // Builds a builtin type on first use and keeps it, so that one index gives the same type object
  // for the whole parse. The bound is checked before the cache is read, because the index comes
  // straight from the data.
  if (indx < BUILTIN_TYPE_COUNT && info->types.builtins[indx] != nullptr)
    return info->types.builtins[indx];
  debug_handle *h = info->dhandle;
  debug_type type = nullptr;
  const char *name = nullptr;
  // Index 39 is 32 + 7, a pointer to the unsigned long of index 7. The recursion goes one step
  // deep, since the index minus 32 is below 26. A base type that can't be made gives no pointer
  // either.
  if (indx >= 32 && indx < BUILTIN_TYPE_COUNT) {
    debug_type target = ieee_builtin_type(info, p, indx - 32);
    if (target == nullptr) return nullptr;
    type = debug_make_pointer_type(h, target);
  } else {
    switch (indx) {
      case 0: type = debug_make_void_type(h); break;
      case 1: type = debug_make_void_type(h); name = "void"; break;
      case 2: type = debug_make_int_type(h, 1, false); name = "signed char"; break;
      case 3: type = debug_make_int_type(h, 1, true); name = "unsigned char"; break;
      case 4: type = debug_make_int_type(h, 2, false); name = "signed short int"; break;
      case 5: type = debug_make_int_type(h, 2, true); name = "unsigned short int"; break;
      case 6: type = debug_make_int_type(h, 4, false); name = "signed long"; break;
      case 7: type = debug_make_int_type(h, 4, true); name = "unsigned long"; break;
      case 8: type = debug_make_int_type(h, 8, false); name = "signed long long"; break;
      case 9: type = debug_make_int_type(h, 8, true); name = "unsigned long long"; break;
      case 10: type = debug_make_float_type(h, 4); name = "float"; break;
      case 11: type = debug_make_float_type(h, 8); name = "double"; break;
      case 12: type = debug_make_float_type(h, 12); name = "long double"; break;
      case 13: type = debug_make_float_type(h, 16); name = "long long double"; break;
      case 14: {
        // A quoted string is an array of char (index 19) indexed by int (index 16), with the
        // bounds 0 and -1. Both parts come through this function and so are cached as well.
        debug_type ch = ieee_builtin_type(info, p, 19);
        debug_type in = ieee_builtin_type(info, p, 16);
        if (ch == nullptr || in == nullptr) return nullptr;
        type = debug_make_array_type(h, ch, in, 0, -1, true);
        name = "QUOTED STRING";
        break;
      }
      case 15: type = debug_make_int_type(h, 4, true); name = "instruction address"; break;
      case 16: type = debug_make_int_type(h, 4, false); name = "int"; break;
      case 17: type = debug_make_int_type(h, 4, true); name = "unsigned"; break;
      case 18: type = debug_make_int_type(h, 4, true); name = "unsigned int"; break;
      case 19: type = debug_make_int_type(h, 1, false); name = "char"; break;
      case 20: type = debug_make_int_type(h, 4, false); name = "long"; break;
      case 21: type = debug_make_int_type(h, 2, false); name = "short"; break;
      case 22: type = debug_make_int_type(h, 2, true); name = "unsigned short"; break;
      case 23: type = debug_make_int_type(h, 2, false); name = "short int"; break;
      case 24: type = debug_make_int_type(h, 2, false); name = "signed short"; break;
      case 25:
        ieee_error(info, p, "BCD float type not supported");
        return nullptr;
      default:
        ieee_error(info, p, "unknown builtin type");
        return nullptr;
    }
  }
  if (type == nullptr) return nullptr;
  if (name != nullptr) type = debug_name_type(h, name, type);
  // The index fits the array here: 26 to 31, and everything from 58 on, left through the default
  // case.
  info->types.builtins[indx] = type;
  return type;
}

// A type index: a builtin below 256, else a user type (made indirect until defined).
bool ieee_type_from_index(ieee_info *info, const uint8_t *start, mox_vma indx,
                          debug_type *ptype, long *puser) {
  // *puser is set first so that it is -1 for builtins and on failure. A caller that finds it 0 or
  // more may use it to look into the user type table.
  if (puser != nullptr) *puser = -1;
  if (indx < 256) {
    *ptype = ieee_builtin_type(info, start, indx);
    return *ptype != nullptr;
  }
  // Index 300 becomes user entry 44. The bound on the index is checked inside ieee_alloc_type, and
  // start is there for its message.
  indx -= 256;
  if (!ieee_alloc_type(info, start, indx)) return false;
  *ptype = info->types.types[indx].type;
  if (puser != nullptr) *puser = static_cast<long>(indx);
  return true;
}

bool ieee_read_type_index(ieee_info *info, const uint8_t **pp, debug_type *ptype,
                          long *puser = nullptr) {
  const uint8_t *start = *pp;
  mox_vma indx;
  if (!ieee_read_number(info, pp, &indx)) return false;
  return ieee_type_from_index(info, start, indx, ptype, puser);
}

// The field of the name in the tag's struct or class, or null; found through a table
// made once for each field array.
debug_field **find_field(ieee_info *info, ieee_tag *it, const char *name, unsigned long len) {
  debug_handle *h = info->dhandle;
  debug_field **fields = debug_get_fields(h, it->slot);
  if (fields == nullptr) return nullptr;
  // A C++ class record puts a new type in the slot, with a new field array. Comparing the array's
  // address notices that, and the name table is then rebuilt for the new positions.
  if (it->indexed != fields) {
    it->indexed = fields;
    it->field_names = debug_hash_create(h);
    for (std::size_t i = 0; fields[i] != nullptr; ++i) {
      const char *fn = debug_get_field_name(h, fields[i]);
      if (fn == nullptr) continue;
      void **slot = debug_hash_lookup(it->field_names, fn, 0, true);
      // The first field of a name is kept. Positions are stored plus one so that position 0 isn't
      // taken for an empty slot.
      if (*slot == nullptr) *slot = reinterpret_cast<void *>(i + 1);
    }
  }
  name_key key(name, len);
  void **slot = debug_hash_lookup(it->field_names, key.text, 0, false);
  if (slot == nullptr) return nullptr;
  debug_field **f = &fields[reinterpret_cast<uintptr_t>(*slot) - 1];
  const char *fn = debug_get_field_name(h, *f);
  // The hash key ends at the first zero byte, while the name in the data may hold one. Comparing
  // the length as well keeps such a name from matching a shorter field.
  if (std::strlen(fn) != len || std::strncmp(fn, name, len) != 0) return nullptr;
  return f;
}

// The newest tag of the name.
ieee_tag *find_tag(ieee_info *info, const char *name, unsigned long len) {
  // Tags are not dropped when a module starts, unlike names and types, so a class record can find
  // a struct that an earlier block defined.
  if (info->tag_names == nullptr) return nullptr;
  name_key key(name, len);
  void **slot = debug_hash_lookup(info->tag_names, key.text, 0, false);
  ieee_tag *t = slot != nullptr ? static_cast<ieee_tag *>(*slot) : nullptr;
  if (t == nullptr || std::strlen(t->name) != len) return nullptr;
  return t;
}

ieee_var *find_var(ieee_info *info, const char *name, unsigned long len) {
  return lookup_var(&info->vars, info->var_names, info->var_generation, name, len);
}

// Before a global types block has ended there is nothing saved, and the module's own names are the
// only ones.
ieee_var *find_global_var(ieee_info *info, const char *name, unsigned long len) {
  if (!info->have_global_vars) return nullptr;
  return lookup_var(&info->global_vars, info->global_names, info->global_generation, name,
                    len);
}

ieee_var *find_any_var(ieee_info *info, const char *name, unsigned long len) {
  // The module's own name goes first, so that it hides a saved global name with the same text.
  ieee_var *v = find_var(info, name, len);
  if (v == nullptr) v = find_global_var(info, name, len);
  return v;
}

// ---------------------------------------------------------------------------------------
// Blocks

int current_block_kind(const ieee_info *info) {
  // 0 stands for "no block open" and matches none of the block types that parse_ieee_bb accepts.
  return info->depth > 0 ? info->blockstack[info->depth - 1].kind : 0;
}

// Opens a block. Each block type begins with a type number, a size that is not used, and a name;
// the rest depends on the type. The block goes on the stack once its head has been read in full,
// and parse_ieee_be takes it off again.
bool parse_ieee_bb(ieee_info *info, const uint8_t **pp) {
  const uint8_t *block_start = *pp - 1;
  debug_handle *h = info->dhandle;
  mox_vma b, size;
  const char *name;
  unsigned long namlen;
  if (!ieee_read_number(info, pp, &b) || !ieee_read_number(info, pp, &size) ||
      !ieee_read_id(info, pp, &name, &namlen))
    return false;
  ieee_block blk = {static_cast<int>(b), nullptr, false, false};
  switch (b) {
    case 1: {
      // The name points into the input, so the model gets a copy that outlives it.
      char *namcopy = savestring(info, name, namlen);
      if (!debug_set_filename(h, namcopy)) return false;
      info->saw_filename = true;
      // Each module starts from the global types; its own names start afresh.
      reset_vars(info);
      // The reset comes at the start of the next module's type block, not at the end of this one:
      // the variable and line blocks that follow a type block still use its indices.
      reset_types(info);
      break;
    }
    case 2:
      if (!debug_set_filename(h, "*global*")) return false;
      info->saw_filename = true;
      break;
    case 3:
      break;
    case 4:
    case 6: {
      mox_vma stackspace, offset;
      const uint8_t *tstart;
      if (!ieee_read_number(info, pp, &stackspace)) return false;
      tstart = *pp;
      mox_vma rettype;
      if (!ieee_read_number(info, pp, &rettype) || !ieee_read_expression(info, pp, &offset))
        return false;
      // A type-6 block with no name is a nested scope, and its return type means nothing. A named
      // one is a function, as type 4 is, except that type 4 is recorded as global.
      if (b == 6 && namlen == 0) {
        blk.nested = true;
        if (!debug_start_block(h, offset)) return false;
        break;
      }
      if (b == 6 && std::strncmp(name, "__XRYCPP", namlen) == 0) {
        blk.skip = true;
        break;
      }
      debug_type type;
      long user;
      if (!ieee_type_from_index(info, tstart, rettype, &type, &user)) return false;
      // The index may name the function's own type and not its return type; the writer below does
      // so. The model wants the return type, so it is taken out of the function type when there is
      // one.
      if (user >= 0) {
        debug_type t = info->types.types[user].type;
        if (debug_get_type_kind(h, t) == DEBUG_KIND_FUNCTION) {
          debug_type r = debug_get_return_type(h, t);
          if (r != nullptr) type = r;
        }
      }
      char *namcopy = savestring(info, name, namlen);
      if (!debug_record_function(h, namcopy, type, b == 4, offset)) return false;
      break;
    }
    case 5: {
      // Up to six optional numbers may follow. They are read just to get past them, and the loop
      // stops at the first that is missing, which leaves *pp on the next record.
      for (int i = 0; i < 6; ++i) {
        mox_vma ignore;
        bool present;
        if (!ieee_read_optional_number(info, pp, &ignore, &present)) return false;
        if (!present) break;
      }
      char *namcopy = savestring(info, name, namlen);
      // Kept so that the end of a nested source block can switch back to this file.
      blk.filename = namcopy;
      if (!debug_start_source(h, namcopy)) return false;
      break;
    }
    case 10: {
      const char *tool;
      unsigned long toollen;
      mox_vma version;
      const char *date;
      unsigned long datelen;
      bool present;
      if (!ieee_read_id(info, pp, &tool, &toollen) || !ieee_read_number(info, pp, &version) ||
          !ieee_read_optional_id(info, pp, &date, &datelen, &present))
        return false;
      for (int i = 0; i < 6; ++i) {
        mox_vma ignore;
        if (!ieee_read_optional_number(info, pp, &ignore, &present)) return false;
        if (!present) break;
      }
      // A module name from this block is a last resort, used when no earlier block has given the
      // model a file name.
      if (!info->saw_filename) {
        char *namcopy = savestring(info, name, namlen);
        if (!debug_set_filename(h, namcopy)) return false;
        info->saw_filename = true;
      }
      break;
    }
    // The section's numbers are read to move past them; nothing is recorded in the model. The
    // address is an expression, so it ends at a comma or at the next record byte.
    case 11: {
      mox_vma section_type, section_number, address, ignore;
      bool present;
      if (!ieee_read_number(info, pp, &section_type) ||
          !ieee_read_number(info, pp, &section_number) ||
          !ieee_read_expression(info, pp, &address) ||
          !ieee_read_optional_number(info, pp, &ignore, &present))
        return false;
      break;
    }
    default:
      ieee_error(info, block_start, "unknown BB type");
      return false;
  }
  if (info->depth >= BLOCKSTACK_SIZE) {
    ieee_error(info, block_start, "stack overflow");
    return false;
  }
  info->blockstack[info->depth++] = blk;
  return true;
}

// Closes the innermost block. The block's kind tells whether an operand follows: types 4, 6 and 11
// have one, and the other types have none. Reading the wrong number of operands would put the
// parser out of step with the records.
bool parse_ieee_be(ieee_info *info, const uint8_t **pp) {
  if (info->depth <= 0) {
    ieee_error(info, *pp - 1, "stack underflow");
    return false;
  }
  ieee_block blk = info->blockstack[--info->depth];
  debug_handle *h = info->dhandle;
  switch (blk.kind) {
    case 2:
      // From here on the names of this block can be found as global names, even after a module has
      // started its own.
      save_global_vars(info);
      info->ntype_changes = 0;  // the types as they stand are the global ones
      break;
    case 4:
    case 6: {
      mox_vma offset;
      // The operand is the last address inside the block, while the model takes the address after
      // it. A block that ends before 0x120 is stored as 0x11f and passed on as 0x120. It is read
      // for the C++ block too, which has the operand though it closes nothing.
      if (!ieee_read_expression(info, pp, &offset)) return false;
      if (blk.skip) break;
      if (blk.nested) {
        if (!debug_end_block(h, offset + 1)) return false;
      } else if (!debug_end_function(h, offset + 1)) {
        return false;
      }
      break;
    }
    case 5:
      // Back to the file of the enclosing source block, if any.
      for (int i = info->depth - 1; i >= 0; --i) {
        if (info->blockstack[i].kind == 5) {
          if (!debug_start_source(h, info->blockstack[i].filename)) return false;
          break;
        }
      }
      break;
    case 11: {
      mox_vma ignore;
      if (!ieee_read_expression(info, pp, &ignore)) return false;
      break;
    }
    default:
      break;
  }
  return true;
}

// Defines a name: an index of 32 or more, then the text. Later records use just the index.
bool parse_ieee_nn(ieee_info *info, const uint8_t **pp) {
  const uint8_t *nn_start = *pp;
  mox_vma varindx;
  if (!ieee_read_number(info, pp, &varindx)) return false;
  if (varindx < 32) {
    ieee_error(info, nn_start, "illegal variable index");
    return false;
  }
  varindx -= 32;
  if (!grow_vars(info, nn_start, varindx)) return false;
  const char *name;
  unsigned long namlen;
  if (!ieee_read_id(info, pp, &name, &namlen)) return false;
  ieee_var *v = &info->vars.vars[varindx];
  // An index may be defined again. Clearing the entry drops the type, slot and type index of the
  // old name, which would otherwise be taken for the new one's.
  clear_var(v);
  v->name = savestring(info, name, namlen);
  v->namlen = namlen;
  note_var_set(info, varindx);
  return true;
}

// ---------------------------------------------------------------------------------------
// TY

bool parse_ieee_ty(ieee_info *info, const uint8_t **pp) {
  // Defines a type. In f2 82 01 00 ce 20 50 82 01 01 the type index is 256, so entry 0; ce is the
  // fixed second part; the name index is 32, so name entry 0; 50 is the code 'P'; and the operand
  // 257 is the type pointed to, which is made indirect if it isn't defined yet.
  const uint8_t *ty_start = *pp - 1;
  debug_handle *h = info->dhandle;
  mox_vma typeindx;
  if (!ieee_read_number(info, pp, &typeindx)) return false;
  if (typeindx < 256) {
    ieee_error(info, ty_start, "illegal type index");
    return false;
  }
  typeindx -= 256;
  // The entry is made before the operands are read, so that a definition can refer to its own
  // index.
  if (!ieee_alloc_type(info, ty_start, typeindx)) return false;
  if (*pp >= info->pend) {
    ieee_eof(info);
    return false;
  }
  if (**pp != ieee_second) {
    ieee_error(info, *pp, "unknown TY code");
    return false;
  }
  ++*pp;
  const uint8_t *var_start = *pp;
  mox_vma varindx;
  if (!ieee_read_number(info, pp, &varindx)) return false;
  // The test against 32 has to come first: the subtraction is unsigned and would wrap for a
  // smaller index.
  if (varindx < 32 || varindx - 32 >= info->vars.alloc ||
      info->vars.vars[varindx - 32].name == nullptr) {
    ieee_error(info, var_start, "undefined variable in TY");
    return false;
  }
  varindx -= 32;
  note_var_changed(info, varindx);
  // The old entry is saved before anything below writes to it. This also covers bitsize and the
  // argument slots, which some of the codes set while reading their operands.
  note_type_change(info, typeindx);
  const char *name = info->vars.vars[varindx].name;
  unsigned long namlen = info->vars.vars[varindx].namlen;
  const uint8_t *tc_start = *pp;
  mox_vma tc;
  if (!ieee_read_number(info, pp, &tc)) return false;

  debug_type type = nullptr;
  bool tag = false;
  switch (tc) {
    case '!': {
      mox_vma size;
      if (!ieee_read_number(info, pp, &size)) return false;
      type = debug_make_int_type(h, size, false);
      break;
    }
    // Both bounds are given as they are, the upper one included, unlike the codes 'Z' and 'C'
    // further down. The index type is the builtin int.
    case 'A':
    case 'a': {
      debug_type ele;
      mox_vma lower, upper;
      if (!ieee_read_type_index(info, pp, &ele) || !ieee_read_number(info, pp, &lower) ||
          !ieee_read_number(info, pp, &upper))
        return false;
      debug_type in = ieee_builtin_type(info, tc_start, 16);
      if (in == nullptr) return false;
      type = debug_make_array_type(h, ele, in, static_cast<int32_t>(lower),
                                   static_cast<int32_t>(upper), false);
      break;
    }
    case 'E': {
      mox_vma size;
      if (!ieee_read_number(info, pp, &size)) return false;
      std::size_t alloc = 10, count = 0;
      // The number of names isn't known in advance, so they are gathered in a heap array and then
      // copied to model memory at their final size. Every way out of the loop must free the heap
      // array.
      const char **names = static_cast<const char **>(xmalloc(alloc * sizeof(char *)));
      for (;;) {
        const char *nm;
        unsigned long len;
        bool present;
        if (!ieee_read_optional_id(info, pp, &nm, &len, &present)) {
          std::free(names);
          return false;
        }
        if (!present) break;
        if (count + 1 >= alloc) {
          alloc *= 2;
          names = static_cast<const char **>(xrealloc(names, alloc * sizeof(char *)));
        }
        names[count++] = savestring(info, nm, len);
      }
      const char **mnames =
          static_cast<const char **>(debug_alloc(h, (count + 1) * sizeof(char *)));
      int32_t *vals = static_cast<int32_t *>(debug_alloc(h, (count + 1) * sizeof(int32_t)));
      for (std::size_t i = 0; i < count; ++i) {
        mnames[i] = names[i];
        // This code carries no values: the names count up from 0 in the order given. Enums with
        // other values use the code 'N'.
        vals[i] = static_cast<int32_t>(i);
      }
      std::free(names);
      type = debug_make_enum_type(h, mnames, vals);
      tag = true;
      break;
    }
    // Fields follow one another until something that isn't a name appears, usually the byte of the
    // next record. Each has a name, a type and a position; for 'G' a bit size follows as well.
    case 'G':
    case 'S':
    case 'U': {
      mox_vma size;
      if (!ieee_read_number(info, pp, &size)) return false;
      std::size_t alloc = 10, count = 0;
      debug_field **fields = static_cast<debug_field **>(xmalloc(alloc * sizeof(debug_field *)));
      for (;;) {
        const char *nm;
        unsigned long len;
        bool present;
        if (!ieee_read_optional_id(info, pp, &nm, &len, &present)) {
          std::free(fields);
          return false;
        }
        if (!present) break;
        debug_type ftype;
        long user;
        mox_vma bitpos, bitsize = 0;
        if (!ieee_read_type_index(info, pp, &ftype, &user) ||
            !ieee_read_number(info, pp, &bitpos) ||
            (tc == 'G' && !ieee_read_number(info, pp, &bitsize))) {
          std::free(fields);
          return false;
        }
        if (tc != 'G') {
          // Byte offsets, but bit positions for bit-field types.
          if (user < 0 || info->types.types[user].bitsize == 0)
            bitpos *= 8;
          else
            bitsize = info->types.types[user].bitsize;
        }
        if (count + 1 >= alloc) {
          alloc *= 2;
          fields = static_cast<debug_field **>(xrealloc(fields, alloc * sizeof(debug_field *)));
        }
        // Visibility isn't known at this point. A later C++ class record rebuilds the fields with
        // their own.
        fields[count++] = debug_make_field(h, savestring(info, nm, len), ftype, bitpos, bitsize,
                                           DEBUG_VISIBILITY_PUBLIC);
        if (fields[count - 1] == nullptr) {
          std::free(fields);
          return false;
        }
      }
      debug_field **mfields =
          static_cast<debug_field **>(debug_alloc(h, (count + 1) * sizeof(debug_field *)));
      for (std::size_t i = 0; i < count; ++i) mfields[i] = fields[i];
      std::free(fields);
      // 'G' and 'S' both make a struct, 'U' a union.
      type = debug_make_struct_type(h, tc != 'U', size, mfields);
      tag = true;
      break;
    }
    // Like 'E', but a value follows each name. The two heap arrays grow together so that they can
    // share one count.
    case 'N': {
      std::size_t alloc = 10, count = 0;
      const char **names = static_cast<const char **>(xmalloc(alloc * sizeof(char *)));
      int32_t *vals = static_cast<int32_t *>(xmalloc(alloc * sizeof(int32_t)));
      for (;;) {
        const char *nm;
        unsigned long len;
        bool present;
        mox_vma val;
        if (!ieee_read_optional_id(info, pp, &nm, &len, &present) ||
            (present && !ieee_read_number(info, pp, &val))) {
          std::free(names);
          std::free(vals);
          return false;
        }
        if (!present) break;
        // An empty name carries the enum's size.
        if (len == 0) continue;
        if (count + 1 >= alloc) {
          alloc *= 2;
          names = static_cast<const char **>(xrealloc(names, alloc * sizeof(char *)));
          vals = static_cast<int32_t *>(xrealloc(vals, alloc * sizeof(int32_t)));
        }
        names[count] = savestring(info, nm, len);
        vals[count] = static_cast<int32_t>(val);
        ++count;
      }
      const char **mnames =
          static_cast<const char **>(debug_alloc(h, (count + 1) * sizeof(char *)));
      int32_t *mvals = static_cast<int32_t *>(debug_alloc(h, (count + 1) * sizeof(int32_t)));
      for (std::size_t i = 0; i < count; ++i) {
        mnames[i] = names[i];
        mvals[i] = vals[i];
      }
      std::free(names);
      std::free(vals);
      type = debug_make_enum_type(h, mnames, mvals);
      tag = true;
      break;
    }
    case 'O':
    case 'P': {
      debug_type t;
      if (!ieee_read_type_index(info, pp, &t)) return false;
      type = debug_make_pointer_type(h, t);
      break;
    }
    case 'R': {
      mox_vma low, high, signedp, size;
      if (!ieee_read_number(info, pp, &low) || !ieee_read_number(info, pp, &high) ||
          !ieee_read_number(info, pp, &signedp) || !ieee_read_number(info, pp, &size))
        return false;
      // The third operand is nonzero for a signed type, while debug_make_int_type is told whether
      // the type is unsigned; hence the comparison with 0.
      type = debug_make_range_type(h, debug_make_int_type(h, size, signedp == 0),
                                   static_cast<int32_t>(low), static_cast<int32_t>(high));
      break;
    }
    case 'T': {
      debug_type t;
      if (!ieee_read_type_index(info, pp, &t)) return false;
      type = debug_name_type(h, name, t);
      break;
    }
    case 'V':
      type = debug_make_void_type(h);
      break;
    case 'X': {
      mox_vma attr, nargs;
      debug_type rtype;
      if (!ieee_read_number(info, pp, &attr) || !ieee_read_type_index(info, pp, &rtype) ||
          !ieee_read_number(info, pp, &nargs))
        return false;
      // The argument names are read past. The record gives no argument types, so the function type
      // is made with a null list.
      for (;;) {
        const char *nm;
        unsigned long len;
        bool present;
        if (!ieee_read_optional_id(info, pp, &nm, &len, &present)) return false;
        if (!present) break;
      }
      // A returned pointer goes behind a slot kept in the name's entry. A later C++ 'R' record
      // with this name then turns it into a reference through that slot. An unnamed function can't
      // be found by such a record and gets no slot.
      if (namlen > 0) rtype = slot_pointer(info, rtype, &info->vars.vars[varindx].pslot);
      type = debug_make_function_type(h, rtype, nullptr, false);
      break;
    }
    case 'Z':
    case 'C': {
      // The writer gives the bound past the last element; read so, the two agree.
      debug_type ele;
      mox_vma lower = 0, high;
      if (!ieee_read_type_index(info, pp, &ele) ||
          (tc == 'C' && !ieee_read_number(info, pp, &lower)) ||
          !ieee_read_number(info, pp, &high))
        return false;
      debug_type in = ieee_builtin_type(info, tc_start, 16);
      if (in == nullptr) return false;
      // An array of ten elements comes as a bound of 10 and becomes 0 to 9; 'C' with 1 and 11
      // becomes 1 to 10. A bound of 0 wraps to 0xffffffff and, cast to a signed number, gives -1.
      type = debug_make_array_type(h, ele, in, static_cast<int32_t>(lower),
                                   static_cast<int32_t>(high - 1), false);
      break;
    }
    case 'c':
    case 'd': {
      const char *nm;
      unsigned long len;
      if (!ieee_read_id(info, pp, &nm, &len)) return false;
      type = debug_make_complex_type(h, tc == 'c' ? 4 : 8);
      break;
    }
    case 'f':
      ieee_error(info, tc_start, "Pascal file name not supported");
      return false;
    case 'g': {
      mox_vma signedp, bitsize, indx;
      bool present;
      const uint8_t *tstart;
      if (!ieee_read_number(info, pp, &signedp) || !ieee_read_number(info, pp, &bitsize))
        return false;
      tstart = *pp;
      if (!ieee_read_optional_number(info, pp, &indx, &present)) return false;
      // The base type is optional; without it the field is based on a four-byte integer of the
      // given signedness.
      if (present) {
        if (!ieee_type_from_index(info, tstart, indx, &type, nullptr)) return false;
      } else {
        type = debug_make_int_type(h, 4, signedp == 0);
      }
      // This size is what tells the struct codes above that the position of a field of this type
      // counts bits. The entry is looked up anew because reading the base type may have moved the
      // table.
      info->types.types[typeindx].bitsize = bitsize;
      break;
    }
    case 'n': {
      mox_vma kind;
      debug_type t;
      if (!ieee_read_number(info, pp, &kind) || !ieee_read_type_index(info, pp, &t))
        return false;
      switch (kind) {
        case 1: type = debug_make_const_type(h, t); break;
        case 2: type = debug_make_volatile_type(h, t); break;
        default:
          ieee_error(info, tc_start, "unsupported qualifer");
          return false;
      }
      break;
    }
    case 's': {
      mox_vma size;
      debug_type t;
      if (!ieee_read_number(info, pp, &size) || !ieee_read_type_index(info, pp, &t))
        return false;
      type = debug_make_set_type(h, t, false);
      break;
    }
    // A function type with its arguments. The attributes, frame type, push mask, level and father
    // are read just for their place in the record; the return type and the arguments go into the
    // model.
    case 'x': {
      mox_vma attr, frame_type, push_mask, nargs, level, father;
      debug_type rtype;
      bool present;
      if (!ieee_read_number(info, pp, &attr) || !ieee_read_number(info, pp, &frame_type) ||
          !ieee_read_number(info, pp, &push_mask) || !ieee_read_type_index(info, pp, &rtype) ||
          !ieee_read_number(info, pp, &nargs))
        return false;
      debug_type *arg_types = nullptr;
      debug_type **arg_slots = nullptr;
      bool varargs = false;
      // A count of 0xffffffff means that the arguments are unknown. The model then gets a null
      // list, which differs from the empty list of a function without arguments.
      if (nargs != 0xffffffff) {
        // Each argument takes at least a byte: a count beyond the data is damage.
        if (nargs > static_cast<mox_vma>(info->pend - *pp)) {
          ieee_eof(info);
          return false;
        }
        arg_types = static_cast<debug_type *>(debug_alloc(h, (nargs + 1) * sizeof(debug_type)));
        for (mox_vma i = 0; i < nargs; ++i)
          if (!ieee_read_type_index(info, pp, &arg_types[i])) return false;
        // A trailing pointer to void marks a variable argument list.
        if (nargs > 0) {
          debug_type last = arg_types[nargs - 1];
          if (debug_get_type_kind(h, last) == DEBUG_KIND_POINTER &&
              debug_get_type_kind(h, debug_get_target_type(h, last)) == DEBUG_KIND_VOID) {
            // The marker isn't an argument, so it comes off the count and its place ends the list.
            // For a count of 2 with the types 6 and 33, one int argument remains; 33 is builtin 32
            // + 1, a pointer to void.
            --nargs;
            arg_types[nargs] = nullptr;
            varargs = true;
          }
        }
        arg_slots = static_cast<debug_type **>(debug_alloc(h, (nargs + 1) * sizeof(debug_type *)));
        // Each argument keeps its position in the slot list, with null for those that aren't
        // pointers. ieee_read_cxx_defaults uses the positions to make single parameters
        // references.
        for (mox_vma i = 0; i < nargs; ++i)
          arg_types[i] = slot_pointer(info, arg_types[i], &arg_slots[i]);
      }
      if (!ieee_read_number(info, pp, &level) ||
          !ieee_read_optional_number(info, pp, &father, &present))
        return false;
      if (namlen > 0) rtype = slot_pointer(info, rtype, &info->vars.vars[varindx].pslot);
      type = debug_make_function_type(h, rtype, arg_types, varargs);
      // Looked up through the table again, because the argument types read above may have made it
      // grow and move.
      info->types.types[typeindx].arg_slots = arg_slots;
      info->types.types[typeindx].nargs = arg_slots != nullptr ? nargs : 0;
      info->vars.vars[varindx].kind = IEEE_FUNCTION;
      break;
    }
    default:
      ieee_error(info, tc_start, "unknown TY code");
      return false;
  }
  if (type == nullptr) return false;

  if (tag && namlen > 0) {
    // An enum is tagged directly. Structs and unions get a slot in between, because a class record
    // may replace what is behind it. A definition without a name isn't tagged.
    if (tc == 'E' || tc == 'N') {
      type = debug_tag_type(h, name, type);
    } else {
      // A pending tag: a C++ class record may later put the class in its slot.
      ieee_tag *it = static_cast<ieee_tag *>(debug_alloc(h, sizeof(ieee_tag)));
      it->name = name;
      if (info->tag_names == nullptr) info->tag_names = debug_hash_create(h);
      *debug_hash_lookup(info->tag_names, name, 0, true) = it;
      it->slot = type;
      // References go through it->slot, so when ieee_read_cxx_class stores the class there, the
      // types that already refer to this tag see the class without being changed.
      type = debug_make_indirect_type(h, &it->slot, name);
      type = debug_tag_type(h, name, type);
      it->type = type;
    }
    if (type == nullptr) return false;
  }
  info->vars.vars[varindx].type = type;
  // The type index is kept beside the type because a later ATN overwrites the type but leaves this
  // alone; the argument slots are found through it.
  info->vars.vars[varindx].typeindx = static_cast<long>(typeindx);
  ieee_type *t = &info->types.types[typeindx];
  // Types that referred to the index before its definition go through the slot.
  if (t->pslot != nullptr) {
    // A type defined as itself, such as index 256 given as a typedef of 256, would make the slot
    // lead back to itself, and following it would not end. This is checked before the slot is
    // filled.
    if (debug_slot_loops(t->pslot, type)) {
      ieee_error(info, ty_start, "illegal type index");
      return false;
    }
    *t->pslot = type;
  } else {
    t->type = type;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// C++ records

debug_visibility cxx_visibility(ieee_info *info, const uint8_t *start, mox_vma flags,
                                bool *ok) {
  *ok = true;
  // The two low bits hold the visibility; the higher bits have other uses and are masked off. The
  // value 3 has no meaning and fails through *ok, since the return value can't express it.
  switch (flags & 3) {
    case 0: return DEBUG_VISIBILITY_PUBLIC;
    case 1: return DEBUG_VISIBILITY_PRIVATE;
    case 2: return DEBUG_VISIBILITY_PROTECTED;
    default:
      ieee_error(info, start, "unknown C++ visibility");
      *ok = false;
      return DEBUG_VISIBILITY_PUBLIC;
  }
}

// The overloads of one method name while a class is being read. The variants array is heap memory
// that ieee_read_cxx_class frees at its end, after it has been copied into the model.
struct method_group {
  const char *name;       // in the model's memory
  debug_method_variant **variants;
  std::size_t count, alloc;
};

// Copies a working array into model memory with one more element, for the end of the list. The
// working array stays with the caller, who frees it.
template <typename T>
T *model_array(debug_handle *h, T *array, std::size_t count) {
  T *m = static_cast<T *>(debug_alloc(h, (count + 1) * sizeof(T)));
  for (std::size_t i = 0; i < count; ++i) m[i] = array[i];
  return m;
}

// Rebuilds a struct that TY has defined as a class. count is how many ASN and ATN65 records are
// left, and it must fall by exactly what each case reads, or the loop would stop too early or run
// into the next record. A class without members comes here with 2, its letter and its name, and
// skips the loop.
bool ieee_read_cxx_class(ieee_info *info, const uint8_t **pp, long count) {
  debug_handle *h = info->dhandle;
  const uint8_t *start = *pp;
  mox_vma cls;
  const char *name;
  unsigned long namlen;
  if (!ieee_require_asn(info, pp, &cls)) return false;
  --count;
  if (!ieee_require_atn65(info, pp, &name, &namlen)) return false;
  --count;
  // The tag must come from an earlier TY. Its struct supplies the size and the positions of the
  // fields, which the class record doesn't repeat.
  ieee_tag *it = find_tag(info, name, namlen);
  if (it == nullptr) {
    ieee_error(info, start, "undefined C++ object");
    return false;
  }
  bool structp = cls != 'u';

  debug_field **fields = nullptr;
  std::size_t nfields = 0, afields = 0;
  debug_baseclass **bases = nullptr;
  std::size_t nbases = 0, abases = 0;
  method_group *methods = nullptr;
  std::size_t nmethods = 0, amethods = 0;
  debug_hash_table *method_names = nullptr;
  debug_type vptrbase = nullptr;
  bool ownvptr = false;
  // Errors inside the loop clear this flag instead of returning, so that the heap arrays are freed
  // at one place below.
  bool ok = true;

  while (ok && count > 0) {
    const uint8_t *spec_start = *pp;
    mox_vma id;
    if (!ieee_require_asn(info, pp, &id)) {
      ok = false;
      break;
    }
    --count;
    switch (id) {
      case 'b': {
        mox_vma flags, cinline;
        const char *basename, *fieldname;
        unsigned long baselen, fieldlen;
        if (!ieee_require_asn(info, pp, &flags) ||
            !ieee_require_atn65(info, pp, &basename, &baselen) ||
            !ieee_require_asn(info, pp, &cinline) ||
            !ieee_require_atn65(info, pp, &fieldname, &fieldlen)) {
          ok = false;
          break;
        }
        // These four come on top of the one counted for the letter, five records for a base class
        // in all; the friend case below must count them too.
        count -= 4;
        if ((flags & 0x10) != 0) break;  // a friend
        ieee_tag *bt = find_tag(info, basename, baselen);
        if (bt == nullptr) {
          ieee_error(info, spec_start, "C++ base class not defined");
          ok = false;
          break;
        }
        mox_vma bitpos = 0;
        // A base has no position of its own. It is taken from the struct field named here, which
        // the writer calls "_b$" plus the base's name. If there is no such field, as for the
        // virtual bases it writes, the position stays 0.
        if (fieldlen > 0) {
          debug_field **f = find_field(info, it, fieldname, fieldlen);
          if (f != nullptr) bitpos = debug_get_field_bitpos(h, *f);
        }
        debug_baseclass *bc = debug_make_baseclass(
            h, bt->type, bitpos, (flags & 2) != 0,
            (flags & 1) != 0 ? DEBUG_VISIBILITY_PRIVATE : DEBUG_VISIBILITY_PUBLIC);
        if (bc == nullptr) {
          ok = false;
          break;
        }
        push_item(&bases, &nbases, &abases, bc);
        break;
      }
      case 'd': {
        mox_vma flags;
        const char *fieldname, *mangled;
        unsigned long fieldlen, mangledlen;
        if (!ieee_require_asn(info, pp, &flags) ||
            !ieee_require_atn65(info, pp, &fieldname, &fieldlen) ||
            !ieee_require_atn65(info, pp, &mangled, &mangledlen)) {
          ok = false;
          break;
        }
        count -= 3;
        bool vok;
        debug_visibility vis = cxx_visibility(info, spec_start, flags, &vok);
        if (!vok) {
          ok = false;
          break;
        }
        debug_field *field = nullptr;
        if ((flags & 4) != 0) {
          // A static member has no field in the struct. Its type is that of the variable with the
          // mangled name, and void when no such variable was read.
          ieee_var *v = find_any_var(info, mangled, mangledlen);
          debug_type ftype = v != nullptr && v->type != nullptr ? v->type
                                                                : debug_make_void_type(h);
          field = debug_make_static_member(h, savestring(info, fieldname, fieldlen), ftype,
                                           savestring(info, mangled, mangledlen), vis);
        } else {
          // An ordinary member is the struct's field made again with its visibility. A struct
          // field that no 'd' entry names, such as the one standing for a base class, doesn't
          // become a field of the class.
          debug_field **f = find_field(info, it, fieldname, fieldlen);
          if (f != nullptr)
            field = debug_make_field(h, debug_get_field_name(h, *f), debug_get_field_type(h, *f),
                                     debug_get_field_bitpos(h, *f),
                                     debug_get_field_bitsize(h, *f), vis);
        }
        if (field != nullptr) push_item(&fields, &nfields, &afields, field);
        break;
      }
      case 'm':
      case 'v': {
        mox_vma flags, voffset = 0, control;
        const char *mname, *physname;
        unsigned long mlen, physlen;
        if (!ieee_require_asn(info, pp, &flags) ||
            !ieee_require_atn65(info, pp, &mname, &mlen) ||
            !ieee_require_atn65(info, pp, &physname, &physlen) ||
            (id == 'v' && !ieee_require_asn(info, pp, &voffset)) ||
            !ieee_require_asn(info, pp, &control)) {
          ok = false;
          break;
        }
        // A virtual method has one more record, its offset in the virtual table.
        count -= id == 'v' ? 5 : 4;
        if ((flags & 0x10) != 0) break;
        bool staticp = (flags & 4) != 0;
        if (staticp && id == 'v') {
          ieee_error(info, spec_start, "C++ static virtual method");
          ok = false;
          break;
        }
        bool vok;
        debug_visibility vis = cxx_visibility(info, spec_start, flags, &vok);
        if (!vok) {
          ok = false;
          break;
        }
        // The class record holds no method types. They come from the function with the physical
        // name, if its type was read before; otherwise the method returns void and has no argument
        // list.
        ieee_var *fv = find_any_var(info, physname, physlen);
        debug_type ftype = fv != nullptr ? fv->type : nullptr;
        debug_type rtype = nullptr;
        debug_type *args = nullptr;
        bool varargs = false;
        if (ftype != nullptr && debug_get_type_kind(h, ftype) == DEBUG_KIND_FUNCTION) {
          rtype = debug_get_return_type(h, ftype);
          args = debug_get_parameter_types(h, ftype, &varargs);
        }
        if (rtype == nullptr) rtype = debug_make_void_type(h);
        debug_type mtype = debug_make_method_type(h, rtype, it->type, args, varargs);
        const char *phys = savestring(info, physname, physlen);
        debug_method_variant *mv =
            staticp ? debug_make_static_method_variant(h, phys, mtype, vis, (flags & 0x20) != 0,
                                                       (flags & 0x40) != 0)
                    : debug_make_method_variant(h, phys, mtype, vis, (flags & 0x20) != 0,
                                                (flags & 0x40) != 0, voffset,
                                                id == 'v' ? it->type : nullptr);
        if (mv == nullptr) {
          ok = false;
          break;
        }
        // Variants are grouped by method name, in the order the names first come.
        if (method_names == nullptr) method_names = debug_hash_create(h);
        name_key key(mname, mlen);
        void **group = debug_hash_lookup(method_names, key.text, 0, false);
        if (group == nullptr) {
          method_group ng = {savestring(info, mname, mlen), nullptr, 0, 0};
          push_item(&methods, &nmethods, &amethods, ng);
          group = debug_hash_lookup(method_names, ng.name, 0, true);
          *group = reinterpret_cast<void *>(nmethods);
        }
        method_group *g = &methods[reinterpret_cast<uintptr_t>(*group) - 1];
        push_item(&g->variants, &g->count, &g->alloc, mv);
        break;
      }
      // These entries add nothing to the model, but they have to be read and counted. Bit 4 means
      // a name and a number follow, bit 8 just a name; with neither, the length is unknown and the
      // record can't be read further.
      case 'o': {
        mox_vma flags, ignore;
        const char *oname;
        unsigned long olen;
        if (!ieee_require_asn(info, pp, &flags)) {
          ok = false;
          break;
        }
        --count;
        if ((flags & 4) != 0) {
          if (!ieee_require_atn65(info, pp, &oname, &olen) ||
              !ieee_require_asn(info, pp, &ignore)) {
            ok = false;
            break;
          }
          count -= 2;
        } else if ((flags & 8) != 0) {
          if (!ieee_require_atn65(info, pp, &oname, &olen)) {
            ok = false;
            break;
          }
          --count;
        } else {
          ieee_error(info, spec_start, "unrecognized C++ object overhead spec");
          ok = false;
        }
        break;
      }
      case 'z': {
        const char *vname, *basename;
        unsigned long vlen, baselen;
        mox_vma vsize, control;
        if (!ieee_require_atn65(info, pp, &vname, &vlen) ||
            !ieee_require_asn(info, pp, &vsize) ||
            !ieee_require_atn65(info, pp, &basename, &baselen) ||
            !ieee_require_asn(info, pp, &control)) {
          ok = false;
          break;
        }
        count -= 4;
        // An empty name means that the class has a virtual table pointer of its own. Otherwise the
        // name is that of the class that holds it, which must have been defined earlier.
        if (baselen == 0) {
          ownvptr = true;
        } else {
          ieee_tag *bt = find_tag(info, basename, baselen);
          if (bt == nullptr) {
            ieee_error(info, spec_start, "undefined C++ vtable");
            ok = false;
            break;
          }
          vptrbase = bt->type;
        }
        break;
      }
      default:
        ieee_error(info, spec_start, "unrecognized C++ object spec");
        ok = false;
        break;
    }
  }

  if (ok) {
    debug_method **mlist = nullptr;
    if (nmethods > 0) {
      mlist = static_cast<debug_method **>(debug_alloc(h, (nmethods + 1) * sizeof(debug_method *)));
      for (std::size_t i = 0; i < nmethods; ++i) {
        mlist[i] = debug_make_method(h, methods[i].name,
                                     model_array(h, methods[i].variants, methods[i].count));
        if (mlist[i] == nullptr) ok = false;
      }
    }
    if (ok) {
      debug_type cls_type = debug_make_object_type(
          h, structp, debug_get_type_size(h, it->slot), model_array(h, fields, nfields),
          nbases > 0 ? model_array(h, bases, nbases) : nullptr, mlist, vptrbase, ownvptr);
      if (cls_type == nullptr) ok = false;
      else it->slot = cls_type;
    }
  }
  std::free(fields);
  std::free(bases);
  for (std::size_t i = 0; i < nmethods; ++i) std::free(methods[i].variants);
  std::free(methods);
  return ok;
}

// Reads default argument values, which are dropped, and then the numbers of the parameters that
// are references. The record belongs to a function, so one outside a block of type 4 or 6 is
// refused.
bool ieee_read_cxx_defaults(ieee_info *info, const uint8_t **pp, long count) {
  debug_handle *h = info->dhandle;
  const uint8_t *start = *pp;
  int kind = current_block_kind(info);
  if (kind != 4 && kind != 6) {
    ieee_error(info, start, "C++ default values not in a function");
    return false;
  }
  const char *fname;
  unsigned long flen;
  mox_vma defcount;
  if (!ieee_require_atn65(info, pp, &fname, &flen) || !ieee_require_asn(info, pp, &defcount))
    return false;
  count -= 2;
  // Each default starts with a number that tells which record follows it: none, a number or a
  // text. A count larger than the data ends with an error at the first missing record, so the loop
  // needs no bound of its own.
  for (mox_vma i = 0; i < defcount; ++i) {
    const uint8_t *dstart = *pp;
    mox_vma type;
    if (!ieee_require_asn(info, pp, &type)) return false;
    --count;
    switch (type) {
      case 0:
      case 4:
        break;
      case 1:
      case 2: {
        mox_vma val;
        if (!ieee_require_asn(info, pp, &val)) return false;
        --count;
        break;
      }
      case 3:
      case 7: {
        const char *s;
        unsigned long len;
        if (!ieee_require_atn65(info, pp, &s, &len)) return false;
        --count;
        break;
      }
      default:
        ieee_error(info, dstart, "unrecognized C++ default type");
        return false;
    }
  }
  // What is left of the count now is the number of reference parameters; without any, the function
  // need not be looked up.
  if (count <= 0) return true;
  // The slots of the function type the name was defined with; the name's type may
  // have been changed since, and its arguments are not those slots.
  ieee_var *fv = find_any_var(info, fname, flen);
  debug_type **slots = nullptr;
  unsigned long nargs = 0;
  // The entry may have no type index, for a name that no TY defined. In that case, or if the
  // function isn't known, slots stays null and the first parameter number below is reported as an
  // error.
  if (fv != nullptr && fv->typeindx >= 0 &&
      static_cast<unsigned long>(fv->typeindx) < info->types.alloc) {
    slots = info->types.types[fv->typeindx].arg_slots;
    nargs = info->types.types[fv->typeindx].nargs;
  }
  for (; count > 0; --count) {
    const uint8_t *pstart = *pp;
    mox_vma pnum;
    if (!ieee_require_asn(info, pp, &pnum)) return false;
    // Parameters are numbered from 1; only pointer arguments have slots.
    debug_type *slot = nullptr;
    // Parameter 2 uses slots[1]. The test for 1 or more comes first because 0 - 1 would wrap.
    if (slots != nullptr && pnum >= 1 && pnum - 1 < nargs) slot = slots[pnum - 1];
    if (slot == nullptr || debug_get_type_kind(h, *slot) != DEBUG_KIND_POINTER) {
      ieee_error(info, pstart, "reference parameter is not a pointer");
      return false;
    }
    *slot = debug_make_reference_type(h, debug_get_target_type(h, *slot));
  }
  return true;
}

// Turns a pointer into a reference, as IEEE types have no references. The flag tells where to
// look: 0 for a global name, 1 or 2 for one of the module, 3 for a field, in which case the class
// name comes before the field name.
bool ieee_read_reference(ieee_info *info, const uint8_t **pp) {
  debug_handle *h = info->dhandle;
  const uint8_t *start = *pp;
  mox_vma flags;
  const char *cname = nullptr, *name;
  unsigned long clen = 0, namlen;
  if (!ieee_require_asn(info, pp, &flags)) return false;
  if (flags == 3 && !ieee_require_atn65(info, pp, &cname, &clen)) return false;
  if (!ieee_require_atn65(info, pp, &name, &namlen)) return false;
  debug_type *slot = nullptr;
  switch (flags) {
    case 0:
    case 1:
    case 2: {
      ieee_var *v = find_var(info, name, namlen);
      if (v == nullptr && flags == 0) v = find_global_var(info, name, namlen);
      // The slot was set by the ATN that recorded the variable or by the TY of a function that
      // returns a pointer. The type stored with that name reads through the slot, so changing the
      // slot is enough.
      if (v != nullptr) slot = v->pslot;
      if (v == nullptr) {
        ieee_error(info, start, "C++ reference not found");
        return false;
      }
      break;
    }
    case 3: {
      ieee_tag *it = find_tag(info, cname, clen);
      if (it == nullptr) {
        ieee_error(info, start, "C++ reference not found");
        return false;
      }
      if (debug_get_fields(h, it->slot) == nullptr) {
        ieee_error(info, start, "C++ reference in class with no fields");
        return false;
      }
      if (debug_field **f = find_field(info, it, name, namlen); f != nullptr) {
        const char *fn = debug_get_field_name(h, *f);
        debug_type ft = debug_get_field_type(h, *f);
        if (debug_get_type_kind(h, ft) != DEBUG_KIND_POINTER) {
          ieee_error(info, start, "C++ reference is not pointer");
          return false;
        }
        // A field has no slot, so a copy with a reference type takes its place in the tag's field
        // array. The array and the name stay the same, so the lookup table for it remains right.
        debug_field *nf = debug_make_field(
            h, fn, debug_make_reference_type(h, debug_get_target_type(h, ft)),
            debug_get_field_bitpos(h, *f), debug_get_field_bitsize(h, *f),
            debug_get_field_visibility(h, *f));
        if (nf == nullptr) return false;
        *f = nf;
        return true;
      }
      ieee_error(info, start, "C++ reference not found");
      return false;
    }
    default:
      ieee_error(info, start, "unrecognized C++ reference type");
      return false;
  }
  if (slot == nullptr || debug_get_type_kind(h, *slot) != DEBUG_KIND_POINTER) {
    ieee_error(info, start, "C++ reference is not pointer");
    return false;
  }
  *slot = debug_make_reference_type(h, debug_get_target_type(h, *slot));
  return true;
}

// The first number is the letter of the record's category and takes one from the count. Categories
// that have no use in the model are read past so that the parser stays in step.
bool ieee_read_cxx_misc(ieee_info *info, const uint8_t **pp, long count) {
  const uint8_t *start = *pp;
  mox_vma category;
  if (!ieee_require_asn(info, pp, &category)) return false;
  --count;
  switch (category) {
    case 'T':
      return ieee_read_cxx_class(info, pp, count);
    case 'M': {
      mox_vma ignore;
      if (!ieee_require_asn(info, pp, &ignore)) return false;
      if (ieee_at_atn(info, *pp)) {
        const char *s;
        unsigned long len;
        if (!ieee_require_atn65(info, pp, &s, &len)) return false;
      }
      return true;
    }
    case 'B':
      return ieee_read_cxx_defaults(info, pp, count);
    case 'z': {
      const char *s;
      unsigned long len;
      mox_vma ignore;
      return ieee_require_atn65(info, pp, &s, &len) && ieee_require_atn65(info, pp, &s, &len) &&
             ieee_require_atn65(info, pp, &s, &len) && ieee_require_asn(info, pp, &ignore);
    }
    case 'R':
      return ieee_read_reference(info, pp);
    default:
      ieee_error(info, start, "unrecognized C++ misc record");
      return false;
  }
}

// ---------------------------------------------------------------------------------------
// ATN

bool parse_ieee_atn(ieee_info *info, const uint8_t **pp) {
  // Two bytes back, to the 0xf1 that parse_ieee has already consumed with its second byte, so that
  // messages give the start of the record.
  const uint8_t *atn_start = *pp - 2;
  debug_handle *h = info->dhandle;
  mox_vma varindx, typindx, atn;
  const uint8_t *type_start;
  if (!ieee_read_number(info, pp, &varindx)) return false;
  type_start = *pp;
  if (!ieee_read_number(info, pp, &typindx)) return false;
  const uint8_t *atn_code_start = *pp;
  if (!ieee_read_number(info, pp, &atn)) return false;

  ieee_var *pvar = nullptr;
  const char *name = nullptr;
  if (varindx != 0) {
    if (varindx < 32) {
      ieee_error(info, atn_start, "illegal variable index");
      return false;
    }
    varindx -= 32;
    if (varindx >= info->vars.alloc || info->vars.vars[varindx].name == nullptr) {
      // A misc record (62) may use an index that no NN has defined; it gets an entry with an empty
      // name. The other codes need a name that exists.
      if (atn != 62) {
        ieee_error(info, atn_start, "undefined variable in ATN");
        return false;
      }
      if (!grow_vars(info, atn_start, varindx)) return false;
      clear_var(&info->vars.vars[varindx]);
      info->vars.vars[varindx].name = "";
      info->vars.vars[varindx].namlen = 0;
      note_var_set(info, varindx);
    } else {
      note_var_changed(info, varindx);
    }
    pvar = &info->vars.vars[varindx];
    name = pvar->name;
  }

  debug_type type;
  if (!ieee_type_from_index(info, type_start, typindx, &type, nullptr)) return false;
  if (pvar != nullptr) {
    // This happens for every code, so a misc record with type 0 overwrites the name's type with
    // void. typeindx is left alone, and ieee_read_cxx_defaults depends on that.
    pvar->type = type;
    switch (atn) {
      case 1: case 2: case 3: case 5: case 8: case 10:
        // These codes describe a variable, which may turn out to be a C++ reference. The type
        // given to the model and the one in the table share the slot, so a later 'R' record
        // changes both.
        type = slot_pointer(info, type, &pvar->pslot);
        pvar->type = type;
        break;
      default:
        break;
    }
  }
  // name is null exactly when pvar is, so a successful check also allows the pvar accesses that
  // follow it.
  auto need_name = [&]() {
    if (name != nullptr) return true;
    ieee_error(info, atn_start, "undefined variable in ATN");
    return false;
  };

  mox_vma v, v2, v3;
  bool present;
  switch (atn) {
    case 1:
      if (!ieee_read_number(info, pp, &v) || !need_name()) return false;
      pvar->kind = IEEE_LOCAL;
      return debug_record_variable(h, name, type, DEBUG_VAR_LOCAL, v);
    case 2:
      if (!ieee_read_number(info, pp, &v) || !need_name()) return false;
      pvar->kind = IEEE_LOCAL;
      // The register number in the data is mapped to the one used in the model; write_variable
      // applies the reverse mapping.
      return debug_record_variable(h, name, type, DEBUG_VAR_REGISTER,
                                   static_cast<mox_vma>(ieee_regno_to_genreg(info->abfd, v)));
    case 3: {
      if (!ieee_require_asn(info, pp, &v) || !need_name()) return false;
      // The same code serves file statics and statics inside a function; the block that is open
      // decides which one this is.
      int kind = current_block_kind(info);
      bool local = kind == 4 || kind == 6;
      pvar->kind = local ? IEEE_LOCAL : IEEE_STATIC;
      return debug_record_variable(h, name, type,
                                   local ? DEBUG_VAR_LOCAL_STATIC : DEBUG_VAR_STATIC, v);
    }
    case 4:
      if (pvar != nullptr) pvar->kind = IEEE_EXTERNAL;
      return true;
    case 5:
      if (pvar != nullptr) pvar->kind = IEEE_GLOBAL;
      return true;
    // A line number: the line, a column, up to two optional numbers, and then the address in an
    // ASN of its own. The column and the optional numbers are dropped.
    case 7: {
      mox_vma column;
      if (!ieee_read_number(info, pp, &v) || !ieee_read_number(info, pp, &column) ||
          !ieee_read_optional_number(info, pp, &v3, &present))
        return false;
      if (present && !ieee_read_optional_number(info, pp, &v3, &present)) return false;
      mox_vma addr;
      if (!ieee_require_asn(info, pp, &addr)) return false;
      return debug_record_line(h, v, addr);
    }
    case 8:
      if (!ieee_require_asn(info, pp, &v) || !need_name()) return false;
      pvar->kind = IEEE_GLOBAL;
      return debug_record_variable(h, name, type, DEBUG_VAR_GLOBAL, v);
    case 9:
      return ieee_read_number(info, pp, &v);
    case 10:
      if (!ieee_read_number(info, pp, &v) ||
          !ieee_read_optional_number(info, pp, &v2, &present) || !need_name())
        return false;
      pvar->kind = IEEE_LOCAL;
      return debug_record_variable(h, name, type, DEBUG_VAR_REGISTER, v);
    case 11:
      ieee_error(info, atn_code_start, "unsupported ATN11");
      return true;
    case 12: {
      if (!ieee_read_number(info, pp, &v) || !ieee_read_number(info, pp, &v2)) return false;
      for (int i = 0; i < 3; ++i) {
        if (!ieee_read_optional_number(info, pp, &v3, &present)) return false;
        if (!present) break;
      }
      ieee_error(info, atn_code_start, "unsupported ATN12");
      return true;
    }
    case 16: {
      const char *s;
      unsigned long len;
      if (!ieee_read_number(info, pp, &v) ||
          !ieee_read_optional_number(info, pp, &v2, &present) ||
          !ieee_read_optional_number(info, pp, &v3, &present) ||
          !ieee_read_optional_id(info, pp, &s, &len, &present))
        return false;
      // The trailing ASN is optional, so the parser looks before it reads. Requiring it would fail
      // on a record that ends without one.
      if (ieee_at_asn(info, *pp) && !ieee_require_asn(info, pp, &v)) return false;
      return true;
    }
    case 19: {
      if (!ieee_read_number(info, pp, &v) ||
          !ieee_read_optional_number(info, pp, &v2, &present))
        return false;
      mox_vma addr;
      if (!ieee_require_asn(info, pp, &addr) || !need_name()) return false;
      // The label is global when the optional number is there and isn't 0. present must be tested
      // first, since v2 is unset when the number is missing.
      bool global = present && v2 != 0;
      return debug_record_variable(h, name, debug_make_void_type(h),
                                   global ? DEBUG_VAR_GLOBAL : DEBUG_VAR_STATIC, addr);
    }
    case 62:
    case 63:
    case 64: {
      mox_vma code, count;
      const char *s;
      unsigned long len;
      if (!ieee_read_number(info, pp, &code) || !ieee_read_number(info, pp, &count) ||
          !ieee_read_optional_id(info, pp, &s, &len, &present))
        return false;
      // Code 80 without a name is a C++ record. The name is seen to be missing because the next
      // byte, 0xe2 of the first ASN, can't start a length.
      if (atn == 62 && code == 80 && !present)
        return ieee_read_cxx_misc(info, pp, static_cast<long>(count));
      // Other misc records are skipped by their count of ASN and ATN65 records. Each turn consumes
      // data or fails, so a huge count ends at the end of the data.
      for (; count > 0; --count) {
        if (ieee_at_asn(info, *pp)) {
          if (!ieee_require_asn(info, pp, &v)) return false;
        } else if (ieee_at_atn(info, *pp)) {
          if (!ieee_require_atn65(info, pp, &s, &len)) return false;
        } else {
          if (*pp >= info->pend) {
            ieee_eof(info);
            return false;
          }
          ieee_error(info, *pp, "bad misc record");
          return false;
        }
      }
      return true;
    }
    default:
      ieee_error(info, atn_code_start, "unknown ATN type");
      return false;
  }
}

}  // namespace

// Maps register numbers from the records to those of the model. For architecture 2, numbers from
// 16 up move by two, so 16 becomes 18 and 15 stays; for architecture 4 they go down by one. For
// the others, and without an object file, they don't change.
unsigned long ieee_regno_to_genreg(mox *abfd, unsigned long r) {
  switch (static_cast<int>(abfd != nullptr ? mox_get_arch(abfd) : mox_arch_unknown)) {
    case 2:
      if (r >= 16) r += 2;
      break;
    case 4:
      --r;
      break;
    default:
      break;
  }
  return r;
}

// The reverse of ieee_regno_to_genreg, for writing: a record's 16 becomes 18 on reading and 16
// again here. A change to one function needs the matching change in the other.
unsigned long ieee_genreg_to_regno(mox *abfd, unsigned long r) {
  switch (static_cast<int>(abfd != nullptr ? mox_get_arch(abfd) : mox_arch_unknown)) {
    case 2:
      if (r >= 18) r -= 2;
      break;
    case 4:
      ++r;
      break;
    default:
      break;
  }
  return r;
}

// Reads the records one after another, each parse function moving p past its own. The first
// failure stops the loop, after a message in most cases; what the model has been given up to then
// stays in it.
bool parse_ieee(debug_handle *dhandle, mox *abfd, const uint8_t *bytes, mox_size_type len) {
  ieee_info info;
  std::memset(&info, 0, sizeof info);
  info.dhandle = dhandle;
  info.abfd = abfd;
  info.bytes = bytes;
  info.pend = bytes + len;
  // Indices are dense in real data, and every one that matters is defined by a record
  // of at least three bytes; one far beyond that is damage, and would otherwise make
  // the tables huge.
  info.max_index = static_cast<unsigned long>(len) + 1024;

  const uint8_t *p = bytes;
  bool ok = true;
  while (ok && p < info.pend) {
    const uint8_t *record_start = p;
    unsigned c = *p++;
    // Numbers and name lengths are operands. One where a record should start means that the record
    // before was longer than its parser read.
    if (c <= 0x88) {
      ieee_error(&info, record_start, "unexpected number");
      ok = false;
      break;
    }
    if (c == ieee_at_first) {
      if (p >= info.pend) {
        ieee_eof(&info);
        ok = false;
        break;
      }
      c = (c << 8) | *p++;
    }
    switch (c) {
      case ieee_bb_record: ok = parse_ieee_bb(&info, &p); break;
      case ieee_be_record: ok = parse_ieee_be(&info, &p); break;
      case ieee_nn_record: ok = parse_ieee_nn(&info, &p); break;
      case ieee_ty_record: ok = parse_ieee_ty(&info, &p); break;
      case (ieee_at_first << 8) | ieee_second: ok = parse_ieee_atn(&info, &p); break;
      default:
        ieee_error(&info, record_start, "unexpected record type");
        ok = false;
        break;
    }
  }
  // Each BB needs its BE. Blocks still open at the end mean that the data was cut off between two
  // records, which the readers of single records can't notice.
  if (ok && info.depth != 0) {
    ieee_error(&info, nullptr, "blocks left on stack at end");
    ok = false;
  }
  // These tables came from xrealloc and are freed whether the parse worked or not. The names,
  // slots and tags were allocated through the model and stay, because its types still point to
  // them.
  std::free(info.vars.vars);
  std::free(info.vars_set.items);
  std::free(info.vars_changed.items);
  std::free(info.global_vars.vars);
  std::free(info.global_set.items);
  std::free(info.types.types);
  std::free(info.type_changes);
  return ok;
}

// =======================================================================================
// The writer

namespace {

// The bytes held by one chunk. This is just a storage unit: records run across chunk borders, and
// the size doesn't show in the output.
constexpr unsigned IEEE_BLOCK_SIZE = 490;

// A chunk is in two lists. next gives its place in a buffer and changes as buffers are joined;
// alloc_next is set once, so free_writer finds the chunk wherever it ended up.
struct ieee_block_chunk {
  ieee_block_chunk *next;
  ieee_block_chunk *alloc_next;  // every chunk of the write, for freeing
  unsigned c;
  uint8_t buf[IEEE_BLOCK_SIZE];
};

// A growing run of bytes. Copying this struct copies just the two pointers, so after a copy one of
// the two must be given up; writing to both would spoil the chain.
struct ieee_buflist {
  ieee_block_chunk *head;
  ieee_block_chunk *tail;
};

// Also serves as the test for whether a block has been opened, because the first thing written to
// a block's buffer is its BB.
bool buffer_empty(const ieee_buflist *b) { return b->head == nullptr; }

// Addresses from low up to, but not including, high.
struct ieee_range {
  ieee_range *next;
  mox_vma low, high;
};

// Gathers the C++ record of one class while its members come in. items holds the ASN and ATN65
// records and count their number, which must match exactly because the reader steps through the
// record by it. refs holds separate records for reference fields, to go out after the class.
struct ieee_classdef {
  unsigned indx;               // the class record's name index
  const char *name;
  ieee_buflist items;
  unsigned count;
  const char *vclass;          // the class holding the virtual table
  bool ownvptr;
  const char *method;
  mox_vma voffset;
  ieee_buflist refs;
};

// What the writer knows about a type on its stack: the index that records refer to it by, and
// facts the records can't give back later, such as its size and whether it is really a reference.
// localp marks a type written to the unit's block and not to the global one.
struct ieee_write_type {
  unsigned indx;
  unsigned size;
  const char *name;
  bool unsignedp, referencep, localp, ignorep;
  ieee_buflist fndef;          // a function type's definition, written when first used
  ieee_buflist strdef;         // a struct's definition while its fields come
  ieee_classdef *classdef;
};

struct ieee_type_stack {
  ieee_type_stack *next;
  ieee_write_type type;
};

// One definition of a tag or typedef name.
struct ieee_name_type {
  ieee_name_type *next;
  unsigned id;
  unsigned target;             // typedefs: the index of the type named
  ieee_write_type type;        // indx 0 until an index is taken
  debug_type_kind kind;        // not DEBUG_KIND_ILLEGAL: referred to, not yet defined
  bool defined;
  unsigned unit;
};

struct ieee_defined_enum;

// root has to stay the first member, since the hash table's entries are cast to this type and
// back.
struct ieee_name_hash_entry {
  mox_hash_entry root;
  ieee_name_type *types;
  ieee_defined_enum *enums;    // the enums table: those of the key, newest first
};

struct ieee_modified_array {
  ieee_modified_array *next;
  unsigned indx;
  int32_t low, high;
};

// Remembers the types already derived from one type, so that each pointer, const or array variant
// is written once. 0 means not made yet, which works because the writer's own indices start at
// 256.
struct ieee_modified {
  unsigned pointer, function, const_qualified, volatile_qualified;
  ieee_modified_array *arrays;
  unsigned unit;               // local entries are good only in the unit that made them
};

struct ieee_defined_enum {
  ieee_defined_enum *next;
  ieee_defined_enum *next_of_key;
  unsigned indx;
  bool defined;
  const char *tag;
  const char **names;
  int32_t *vals;
};

// A parameter has to wait: its variable record comes after the function's start address, which
// isn't known until the outermost block starts.
struct ieee_pending_parm {
  ieee_pending_parm *next;
  const char *name;
  unsigned indx;
  unsigned size;
  bool referencep;
  debug_parm_kind kind;
  mox_vma val;
};

struct ieee_pending_range {
  ieee_pending_range *next;
  mox_vma low;
};

// A header followed by the memory handed out. The array member makes that memory suitably aligned
// for any ordinary type, and the link lets free_writer release everything at once.
struct alloc_node {
  alloc_node *next;
  std::max_align_t data[1];
};

}  // namespace

// The state of one write. types, vars, cxx and linenos are the buffers of the current unit, which
// finish_compilation_unit joins onto data; global_types is shared by the units and goes in front
// at the end. The writer's operations pass types to each other through type_stack.
struct ieee_handle {
  mox *abfd;
  ieee_block_chunk *chunks;
  alloc_node *allocs;
  ieee_buflist *current;
  ieee_buflist data;
  ieee_buflist global_types;
  const char *filename;
  const char *modname;
  ieee_buflist types, vars, cxx, linenos;
  unsigned type_indx, name_indx;
  ieee_type_stack *type_stack;
  mox_hash_table typedefs, tags;
  mox_hash_table enum_keys;
  ieee_modified *modified;
  unsigned modified_alloc;
  unsigned complex_float_index, complex_double_index;
  ieee_defined_enum *enums;
  ieee_range *ranges, *global_ranges;
  ieee_range *range_hint, *global_range_hint;
  ieee_pending_range *pending_ranges;
  unsigned block_depth;
  mox_vma highaddr;
  const char *fnname;
  ieee_buflist fntype, fnargs;
  unsigned fnargcount;
  ieee_pending_parm *pending_parms;
  const char *lineno_filename;
  unsigned lineno_name_indx;
  const char *pending_lineno_filename;
  unsigned long pending_lineno;
  mox_vma pending_lineno_addr;
  unsigned unit;
};

namespace {

ieee_handle *ih(void *p) { return static_cast<ieee_handle *>(p); }

// Zeroed memory that lives as long as the write.
void *walloc(ieee_handle *info, std::size_t size) {
  // The header's own array element comes on top of the requested size. The zero fill matters:
  // objects made by wnew count on null lists, zero indices and cleared flags.
  alloc_node *n = static_cast<alloc_node *>(xmalloc(sizeof(alloc_node) + size));
  std::memset(n->data, 0, size);
  n->next = info->allocs;
  info->allocs = n;
  return n->data;
}

template <typename T>
T *wnew(ieee_handle *info) {
  return static_cast<T *>(walloc(info, sizeof(T)));
}

char *wstrdup(ieee_handle *info, const char *s) {
  std::size_t len = std::strlen(s) + 1;
  char *r = static_cast<char *>(walloc(info, len));
  std::memcpy(r, s, len);
  return r;
}

// Each operation must choose its buffer before it writes. current may still point to a list that
// was local to the operation before, as after ieee_function_type.
void change_buffer(ieee_handle *info, ieee_buflist *b) { info->current = b; }

// Adds a chunk when the buffer is empty or its last chunk is full. The result is true in each
// case, as xmalloc is relied on for memory; it lets the calls be joined with &&.
bool ieee_write_byte(ieee_handle *info, unsigned b) {
  ieee_buflist *l = info->current;
  if (l->tail == nullptr || l->tail->c >= IEEE_BLOCK_SIZE) {
    ieee_block_chunk *n = static_cast<ieee_block_chunk *>(xmalloc(sizeof(ieee_block_chunk)));
    n->next = nullptr;
    n->c = 0;
    n->alloc_next = info->chunks;
    info->chunks = n;
    if (l->tail == nullptr) l->head = n;
    else l->tail->next = n;
    l->tail = n;
  }
  l->tail->buf[l->tail->c++] = static_cast<uint8_t>(b);
  return true;
}

bool ieee_write_2bytes(ieee_handle *info, unsigned i) {
  return ieee_write_byte(info, (i >> 8) & 0xff) && ieee_write_byte(info, i & 0xff);
}

// Writes the form that ieee_read_optional_number reads, with as few bytes as possible: 0x1234 goes
// out as 82 12 34. The bytes are collected lowest first and written in reverse.
bool ieee_write_number(ieee_handle *info, mox_vma v) {
  if (v <= 0x7f) return ieee_write_byte(info, v);
  uint8_t ab[4];
  unsigned c = 0;
  while (v != 0) {
    ab[c++] = static_cast<uint8_t>(v & 0xff);
    v >>= 8;
  }
  if (!ieee_write_byte(info, 0x80 + c)) return false;
  while (c > 0)
    if (!ieee_write_byte(info, ab[--c])) return false;
  return true;
}

// Chooses the shortest form of the length: a name of 200 characters starts with de c8. A name
// longer than 0xffff has no form and fails the write.
bool ieee_write_id(ieee_handle *info, const char *s) {
  std::size_t len = std::strlen(s);
  if (len <= 0x7f) {
    if (!ieee_write_byte(info, static_cast<unsigned>(len))) return false;
  } else if (len <= 0xff) {
    if (!ieee_write_byte(info, 0xde) || !ieee_write_byte(info, static_cast<unsigned>(len)))
      return false;
  } else if (len <= 0xffff) {
    if (!ieee_write_byte(info, 0xdf) || !ieee_write_2bytes(info, static_cast<unsigned>(len)))
      return false;
  } else {
    std::fprintf(stderr, "IEEE string length overflow: %u\n", static_cast<unsigned>(len));
    return false;
  }
  for (std::size_t i = 0; i < len; ++i)
    if (!ieee_write_byte(info, static_cast<uint8_t>(s[i]))) return false;
  return true;
}

bool ieee_write_asn(ieee_handle *info, unsigned indx, mox_vma val) {
  return ieee_write_2bytes(info, 0xe2ce) && ieee_write_number(info, indx) &&
         ieee_write_number(info, val);
}

bool ieee_write_atn65(ieee_handle *info, unsigned indx, const char *s) {
  return ieee_write_2bytes(info, 0xf1ce) && ieee_write_number(info, indx) &&
         ieee_write_number(info, 0) && ieee_write_number(info, 65) && ieee_write_id(info, s);
}

// Moves the blocks of `from` to the end of `to`.
void append_buffer(ieee_buflist *to, ieee_buflist *from) {
  // Joins the chains without copying bytes. from is emptied so that no chunk belongs to two
  // buffers; later writes to `to` go on in the chunk that was moved last.
  if (from->head == nullptr) return;
  if (to->tail == nullptr) to->head = from->head;
  else to->tail->next = from->head;
  to->tail = from->tail;
  from->head = from->tail = nullptr;
}

void prepend_buffer(ieee_buflist *to, ieee_buflist *from) {
  if (from->head == nullptr) return;
  if (to->head != nullptr) from->tail->next = to->head;
  else to->tail = from->tail;
  to->head = from->head;
  from->head = from->tail = nullptr;
}

// The global types block, opened with BB 2 on first use.
void open_global_types(ieee_handle *info) {
  // An empty buffer means that the block isn't open yet. The current buffer is put back, because
  // callers may be in the middle of writing elsewhere. write_records adds the closing BE.
  if (!buffer_empty(&info->global_types)) return;
  ieee_buflist *saved = info->current;
  change_buffer(info, &info->global_types);
  ieee_write_byte(info, 0xf8);
  ieee_write_byte(info, 2);
  ieee_write_number(info, 0);
  ieee_write_id(info, "");
  info->current = saved;
}

// ---------------------------------------------------------------------------------------
// Ranges

void merge_range(ieee_range *r, mox_vma low, mox_vma high) {
  // The range may have grown upwards over its neighbours. One that merely touches is taken in too:
  // 0 to 0x10 followed by 0x10 to 0x20 becomes 0 to 0x20.
  if (low < r->low) r->low = low;
  if (high > r->high) r->high = high;
  // Absorb the ranges the grown one now reaches.
  while (r->next != nullptr && r->next->low <= r->high) {
    if (r->next->high > r->high) r->high = r->next->high;
    r->next = r->next->next;
  }
}

void add_range(ieee_handle *info, bool global, mox_vma low, mox_vma high) {
  if (low == high) return;
  ieee_range **plist = global ? &info->global_ranges : &info->ranges;
  // The range last added or grown: most ranges come in address order, and the search
  // starts there when it can. Ranges before it end below its start.
  ieee_range **phint = global ? &info->global_range_hint : &info->range_hint;
  ieee_range **pr = plist;
  if (ieee_range *h = *phint; h != nullptr && low >= h->low) {
    // Starting inside the last range or right at its end, the new one is joined to it at once.
    // Starting beyond it, the search goes on from its successor.
    if (low <= h->high) {
      merge_range(h, low, high);
      return;
    }
    pr = &h->next;
  }
  // Ranges are sorted and disjoint; an overlapping one is merged.
  for (; *pr != nullptr; pr = &(*pr)->next) {
    ieee_range *r = *pr;
    // The new range ends before this one begins, so it belongs in front of it. If it just touches,
    // the test below merges the two instead.
    if (high < r->low) break;
    if (low <= r->high) {
      merge_range(r, low, high);
      *phint = r;
      return;
    }
  }
  ieee_range *n = wnew<ieee_range>(info);
  n->low = low;
  n->high = high;
  n->next = *pr;
  *pr = n;
  *phint = n;
}

// Open blocks nest, so their start addresses form a stack; end_range takes the innermost one and
// records the finished range.
void start_range(ieee_handle *info, mox_vma low) {
  ieee_pending_range *r = wnew<ieee_pending_range>(info);
  r->low = low;
  r->next = info->pending_ranges;
  info->pending_ranges = r;
}

void end_range(ieee_handle *info, mox_vma high) {
  DEBUG_ASSERT(info->pending_ranges != NULL);
  ieee_pending_range *r = info->pending_ranges;
  info->pending_ranges = r->next;
  add_range(info, false, r->low, high);
}

unsigned section_kind(const mox_section *s) {
  if ((s->flags & SEC_CODE) != 0) return 1;
  if ((s->flags & SEC_READONLY) != 0) return 3;
  return 2;
}

// A whole section block, opened and closed. The BE carries the length, not the end address. The
// low address needs no comma after it, because the 0xf9 that follows ends the expression.
bool write_bb11(ieee_handle *info, const mox_section *s, mox_vma low, mox_vma high) {
  return ieee_write_byte(info, 0xf8) && ieee_write_byte(info, 11) &&
         ieee_write_number(info, 0) && ieee_write_id(info, "") &&
         ieee_write_number(info, section_kind(s)) &&
         ieee_write_number(info, static_cast<mox_vma>(s->index + 1)) &&
         ieee_write_number(info, low) && ieee_write_byte(info, 0xf9) &&
         ieee_write_number(info, high - low);
}

// Leaves the block open: the caller writes the section blocks into it and then the closing BE.
bool write_bb10_head(ieee_handle *info, const char *modname) {
  return ieee_write_byte(info, 0xf8) && ieee_write_byte(info, 10) &&
         ieee_write_number(info, 0) && ieee_write_id(info, modname) &&
         ieee_write_id(info, "") && ieee_write_number(info, 0) &&
         ieee_write_id(info, "ZEB zenvit");
}

// The file name without its directory and without the text from its last ".".
const char *module_name(ieee_handle *info, const char *filename) {
  // Both kinds of slash count as separators, so "src/lib/io.c" and "src\lib\io.c" both give "io".
  // The result is a copy, which is why the dot can be overwritten.
  const char *base = filename;
  for (const char *p = filename; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  char *m = wstrdup(info, base);
  char *dot = std::strrchr(m, '.');
  if (dot != nullptr) *dot = '\0';
  return m;
}

// ---------------------------------------------------------------------------------------
// The type stack

bool push_type(ieee_handle *info, unsigned indx, unsigned size, bool unsignedp, bool localp) {
  // The other members are zero from the allocation: no name, not a reference, no pending
  // definition. Callers set them on the new top afterwards.
  ieee_type_stack *ts = wnew<ieee_type_stack>(info);
  ts->type.indx = indx;
  ts->type.size = size;
  ts->type.unsignedp = unsignedp;
  ts->type.localp = localp;
  ts->next = info->type_stack;
  info->type_stack = ts;
  return true;
}

// The top index; a used type's pending definition goes out first.
unsigned pop_type_used(ieee_handle *info, bool used) {
  ieee_type_stack *ts = info->type_stack;
  DEBUG_ASSERT(ts != NULL);
  // A function type's definition waits on the stack entry. If a record is going to use the index,
  // the definition is moved to its block; if the type is just dropped, as for methods, no
  // definition is written.
  if (used && !buffer_empty(&ts->type.fndef)) {
    if (ts->type.localp) {
      append_buffer(&info->types, &ts->type.fndef);
    } else {
      open_global_types(info);
      append_buffer(&info->global_types, &ts->type.fndef);
    }
  }
  info->type_stack = ts->next;
  return ts->type.indx;
}

unsigned pop_type(ieee_handle *info) { return pop_type_used(info, true); }

// Writes a name record and the start of a type record, leaving the new type on the stack and the
// right buffer current. The caller must go on at once with the type code and its operands, as they
// complete the TY record.
bool define_named_type(ieee_handle *info, const char *name, unsigned indx, unsigned size,
                       bool unsignedp, bool localp, ieee_buflist *buf) {
  // An index of -1 asks for a new one. Callers pass a real index when the type has been referred
  // to before its definition.
  if (indx == static_cast<unsigned>(-1)) indx = info->type_indx++;
  unsigned name_indx = info->name_indx++;
  if (name == nullptr) name = "";
  push_type(info, indx, size, unsignedp, localp);
  // A caller with a buffer of its own gets the record there, to place it later. Structs and
  // functions need that, because the types of their parts are defined meanwhile and would
  // otherwise land inside the unfinished record.
  if (buf != nullptr) {
    change_buffer(info, buf);
  } else if (localp) {
    if (buffer_empty(&info->types)) {
      change_buffer(info, &info->types);
      ieee_write_byte(info, 0xf8);
      ieee_write_byte(info, 1);
      ieee_write_number(info, 0);
      ieee_write_id(info, info->modname != nullptr ? info->modname : "");
    }
    change_buffer(info, &info->types);
  } else {
    open_global_types(info);
    change_buffer(info, &info->global_types);
  }
  return ieee_write_byte(info, 0xf0) && ieee_write_number(info, name_indx) &&
         ieee_write_id(info, name) && ieee_write_byte(info, 0xf2) &&
         ieee_write_number(info, indx) && ieee_write_byte(info, 0xce) &&
         ieee_write_number(info, name_indx);
}

// The cache entry for a type index, grown on demand; entries of another unit's local
// types are forgotten.
ieee_modified *modified_info(ieee_handle *info, unsigned indx, bool localp) {
  // The table is addressed by the full type index and may move when it grows, so a returned
  // pointer shouldn't be kept across a call with another index.
  if (indx >= info->modified_alloc) {
    unsigned alloc = info->modified_alloc == 0 ? 16 : info->modified_alloc;
    while (alloc <= indx) alloc *= 2;
    info->modified =
        static_cast<ieee_modified *>(xrealloc(info->modified, alloc * sizeof(ieee_modified)));
    std::memset(info->modified + info->modified_alloc, 0,
                (alloc - info->modified_alloc) * sizeof(ieee_modified));
    info->modified_alloc = alloc;
  }
  ieee_modified *m = &info->modified[indx];
  if (localp && m->unit != info->unit) {
    std::memset(m, 0, sizeof *m);
    m->unit = info->unit;
  }
  return m;
}

ieee_name_hash_entry *name_lookup(mox_hash_table *t, const char *name, bool create) {
  return reinterpret_cast<ieee_name_hash_entry *>(mox_hash_lookup(t, name, create, true));
}

mox_hash_entry *name_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table, const char *) {
  if (entry == nullptr)
    entry = static_cast<mox_hash_entry *>(mox_hash_allocate(table, sizeof(ieee_name_hash_entry)));
  if (entry != nullptr) {
    reinterpret_cast<ieee_name_hash_entry *>(entry)->types = nullptr;
    reinterpret_cast<ieee_name_hash_entry *>(entry)->enums = nullptr;
  }
  return entry;
}

// The flags as the reader takes them (0 public, 1 private, 2 protected): public
// members written as 2 would come back protected.
unsigned vis_to_flags(debug_visibility visibility) {
  // Members with the ignored visibility are left out by the callers that write fields and methods,
  // so its value here is just a filler.
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC: return 0;
    case DEBUG_VISIBILITY_PROTECTED: return 2;
    case DEBUG_VISIBILITY_PRIVATE: return 1;
    case DEBUG_VISIBILITY_IGNORE: return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Units

bool write_pending_line(ieee_handle *info);

// Closes the unit's blocks and adds them to the output in the order the reader needs: types, then
// the variables that use them, then line numbers, then the section block.
bool finish_compilation_unit(ieee_handle *info) {
  if (!buffer_empty(&info->types)) {
    change_buffer(info, &info->types);
    if (!ieee_write_byte(info, 0xf9)) return false;
  }
  if (!buffer_empty(&info->cxx)) {
    // The C++ records go into the variable block, as a type-6 block with a name the reader knows.
    // Its head and its end are written around the joined buffer, so this must come before the
    // variable block is closed.
    DEBUG_ASSERT(! buffer_empty (&info->vars));
    change_buffer(info, &info->vars);
    if (!ieee_write_byte(info, 0xf8) || !ieee_write_byte(info, 6) ||
        !ieee_write_number(info, 0) || !ieee_write_id(info, "__XRYCPP") ||
        !ieee_write_number(info, 0) || !ieee_write_number(info, 0) ||
        !ieee_write_number(info, info->highaddr - 1))
      return false;
    append_buffer(&info->vars, &info->cxx);
    change_buffer(info, &info->vars);
    if (!ieee_write_byte(info, 0xf9) || !ieee_write_number(info, info->highaddr - 1))
      return false;
  }
  change_buffer(info, &info->vars);
  if (!ieee_write_byte(info, 0xf9)) return false;
  // The last line is still held back at this point and has to go out before the line block is
  // closed.
  if (info->pending_lineno_filename != nullptr && !write_pending_line(info)) return false;
  if (!buffer_empty(&info->linenos)) {
    change_buffer(info, &info->linenos);
    if (!ieee_write_byte(info, 0xf9)) return false;
    // When the last line was in another file than the unit's, two source blocks are open, and a
    // second BE is needed.
    if (std::strcmp(info->lineno_filename, info->filename) != 0 &&
        !ieee_write_byte(info, 0xf9))
      return false;
  }
  append_buffer(&info->data, &info->types);
  append_buffer(&info->data, &info->vars);
  append_buffer(&info->data, &info->linenos);

  change_buffer(info, &info->data);
  if (!write_bb10_head(info, info->modname)) return false;
  for (ieee_range *r = info->ranges; r != nullptr; r = r->next) {
    mox_vma low = r->low, high = r->high;
    const mox_section *s = nullptr;
    for (mox_section *sec = info->abfd != nullptr ? info->abfd->sections : nullptr;
         sec != nullptr; sec = sec->next) {
      if (sec->vma <= low && high <= sec->vma + mox_section_size(sec)) {
        s = sec;
        break;
      }
    }
    if (s == nullptr) continue;  // outside every section: nothing to describe
    // Ranges of the same section with small gaps are written as one. With a range up to 0x200 and
    // the next starting at 0x1100, 0x200 + 0x1000 reaches 0x1100 and they are joined. The loop
    // moves r itself, so that the joined ranges aren't visited again.
    while (r->next != nullptr && high + 0x1000 >= r->next->low &&
           r->next->high <= s->vma + mox_section_size(s)) {
      r = r->next;
      high = r->high;
    }
    if (!write_bb11(info, s, low, high)) return false;
    // Remembered for the whole file, so that add_bb11_blocks can later describe just what no unit
    // has covered.
    add_range(info, true, low, high);
  }
  if (!ieee_write_byte(info, 0xf9)) return false;
  // A null file name means that no unit is open; write_records and the start of the next unit test
  // it.
  info->filename = nullptr;
  info->ranges = nullptr;
  info->range_hint = nullptr;
  return true;
}

// Writes the line that was held back. The first one opens the source block of the unit's own file.
// At most one other file is nested in it: going from a.c to a.h and then to b.h closes the block
// of a.h before it opens the one for b.h.
bool write_pending_line(ieee_handle *info) {
  change_buffer(info, &info->linenos);
  if (buffer_empty(&info->linenos)) {
    info->lineno_name_indx = info->name_indx++;
    if (!ieee_write_byte(info, 0xf8) || !ieee_write_byte(info, 5) ||
        !ieee_write_number(info, 0) || !ieee_write_id(info, info->filename) ||
        !ieee_write_byte(info, 0xf0) || !ieee_write_number(info, info->lineno_name_indx) ||
        !ieee_write_id(info, info->filename))
      return false;
    info->lineno_filename = info->filename;
  }
  if (std::strcmp(info->pending_lineno_filename, info->lineno_filename) != 0) {
    if (std::strcmp(info->filename, info->lineno_filename) != 0) {
      // Close the nested file block.
      if (!ieee_write_byte(info, 0xf9)) return false;
      if (std::strcmp(info->filename, info->pending_lineno_filename) == 0) {
        // Back in the unit's file: its block is still open; its name needs an index.
        info->lineno_name_indx = info->name_indx++;
        if (!ieee_write_byte(info, 0xf0) || !ieee_write_number(info, info->lineno_name_indx) ||
            !ieee_write_id(info, info->filename))
          return false;
      }
    }
    if (std::strcmp(info->filename, info->pending_lineno_filename) != 0) {
      info->lineno_name_indx = info->name_indx++;
      if (!ieee_write_byte(info, 0xf8) || !ieee_write_byte(info, 5) ||
          !ieee_write_number(info, 0) || !ieee_write_id(info, info->pending_lineno_filename) ||
          !ieee_write_byte(info, 0xf0) || !ieee_write_number(info, info->lineno_name_indx) ||
          !ieee_write_id(info, info->pending_lineno_filename))
        return false;
    }
    info->lineno_filename = info->pending_lineno_filename;
  }
  // An attribute with code 7: the line, a column of 0, and then the address in an ASN, which is
  // what parse_ieee_atn reads for that code.
  return ieee_write_2bytes(info, 0xf1ce) && ieee_write_number(info, info->lineno_name_indx) &&
         ieee_write_number(info, 0) && ieee_write_number(info, 7) &&
         ieee_write_number(info, static_cast<mox_vma>(info->pending_lineno)) &&
         ieee_write_number(info, 0) &&
         ieee_write_asn(info, info->lineno_name_indx, info->pending_lineno_addr);
}

// ---------------------------------------------------------------------------------------
// The writer operations

bool ieee_start_compilation_unit(void *p, const char *filename) {
  ieee_handle *info = ih(p);
  // The model gives no signal for the end of a unit, so the start of the next one closes it. The
  // last one is closed by write_records.
  if (info->filename != nullptr && !finish_compilation_unit(info)) return false;
  ++info->unit;
  info->filename = filename;
  info->modname = module_name(info, filename);
  info->types = info->vars = info->cxx = info->linenos = ieee_buflist{};
  info->ranges = nullptr;
  info->range_hint = nullptr;
  info->lineno_filename = nullptr;
  info->pending_lineno_filename = nullptr;
  // The type and variable blocks are both opened here and stay open side by side, each in its own
  // buffer, until the unit is finished.
  change_buffer(info, &info->types);
  if (!ieee_write_byte(info, 0xf8) || !ieee_write_byte(info, 1) ||
      !ieee_write_number(info, 0) || !ieee_write_id(info, info->modname))
    return false;
  ++info->name_indx;
  change_buffer(info, &info->vars);
  return ieee_write_byte(info, 0xf8) && ieee_write_byte(info, 3) &&
         ieee_write_number(info, 0) && ieee_write_id(info, info->modname);
}

bool ieee_start_source(void *, const char *) { return true; }

bool ieee_empty_type(void *p) { return push_type(ih(p), 0, 0, false, false); }

bool ieee_void_type(void *p) { return push_type(ih(p), 1, 0, false, false); }

// Builtin indices come in signed and unsigned pairs, so a two-byte unsigned integer is 4 + 1 = 5.
// Other sizes have no builtin and fail the write.
bool ieee_int_type(void *p, unsigned size, bool unsignedp) {
  unsigned indx;
  switch (size) {
    case 1: indx = 2; break;
    case 2: indx = 4; break;
    case 4: indx = 6; break;
    case 8: indx = 8; break;
    default:
      std::fprintf(stderr, "IEEE unsupported integer type size %u\n", size);
      return false;
  }
  if (unsignedp) ++indx;
  return push_type(ih(p), indx, size, unsignedp, false);
}

bool ieee_float_type(void *p, unsigned size) {
  unsigned indx;
  switch (size) {
    case 4: indx = 10; break;
    case 8: indx = 11; break;
    case 12: indx = 12; break;
    case 16: indx = 13; break;
    default:
      std::fprintf(stderr, "IEEE unsupported float type size %u\n", size);
      return false;
  }
  return push_type(ih(p), indx, size, false, false);
}

// Sizes 8, 12 and 16 share one record type and one cached index. The type is written to the global
// block on first use, so the index holds for later units as well.
bool ieee_complex_type(void *p, unsigned size) {
  ieee_handle *info = ih(p);
  char code;
  unsigned *cache;
  switch (size) {
    case 4:
      code = 'c';
      cache = &info->complex_float_index;
      break;
    case 8:
    case 12:
    case 16:
      code = 'd';
      cache = &info->complex_double_index;
      break;
    default:
      std::fprintf(stderr, "IEEE unsupported complex type size %u\n", size);
      return false;
  }
  if (*cache != 0) return push_type(info, *cache, size * 2, false, false);
  if (!define_named_type(info, nullptr, static_cast<unsigned>(-1), size * 2, false, false,
                         nullptr) ||
      !ieee_write_number(info, static_cast<mox_vma>(code)) || !ieee_write_id(info, ""))
    return false;
  *cache = info->type_stack->type.indx;
  return true;
}

// The records have no boolean; it is written as an unsigned integer of its size.
bool ieee_bool_type(void *p, unsigned size) { return ieee_int_type(p, size, true); }

// Two lists are the same if names and values agree in order and both end together. A missing list
// equals just another missing one.
bool same_enum(const char **n1, const int32_t *v1, const char **n2, const int32_t *v2) {
  if (n1 == nullptr || n2 == nullptr) return n1 == n2;
  std::size_t i = 0;
  for (; n1[i] != nullptr && n2[i] != nullptr; ++i)
    if (std::strcmp(n1[i], n2[i]) != 0 || v1[i] != v2[i]) return false;
  return n1[i] == nullptr && n2[i] == nullptr;
}

// The enums that an enum of this tag (or, untagged, of this first name) can be: only
// they are compared, not every enum written before.
ieee_name_hash_entry *enum_key(ieee_handle *info, const char *tag, const char **names) {
  // The letter in front keeps a tag "x" and an untagged enum whose first name is "x" apart. The
  // key is a temporary string, so name_lookup asks the table to keep a copy.
  std::string key = tag != nullptr ? std::string("T") + tag
                                   : std::string("U") + (names != nullptr && names[0] != nullptr
                                                             ? names[0]
                                                             : "");
  return name_lookup(&info->enum_keys, key.c_str(), true);
}

void add_enum(ieee_handle *info, ieee_name_hash_entry *key, ieee_defined_enum *e) {
  e->next = info->enums;
  info->enums = e;
  e->next_of_key = key->enums;
  key->enums = e;
}

// An enum can be new, already written, or known by reference only. One already written gives its
// old index, a referred one is defined under the index it was given, and a new one takes the next
// index.
bool ieee_enum_type(void *p, const char *tag, const char **names, int32_t *vals) {
  ieee_handle *info = ih(p);
  unsigned indx = static_cast<unsigned>(-1);
  ieee_defined_enum *found = nullptr;
  ieee_name_hash_entry *key = enum_key(info, tag, names);
  if (key == nullptr) return false;
  for (ieee_defined_enum *e = key->enums; e != nullptr; e = e->next_of_key) {
    if ((tag == nullptr) != (e->tag == nullptr)) continue;
    if (tag != nullptr && std::strcmp(tag, e->tag) != 0) continue;
    if (!e->defined) {
      // Known so far only by reference: define it under its index.
      indx = e->indx;
      found = e;
      break;
    }
    if (same_enum(names, vals, e->names, e->vals)) return push_type(info, e->indx, 4, true, false);
  }
  // Values that count up from 0 allow the short form 'E', which has a size and then just names.
  // One that differs, such as 0, 1, 5, needs 'N', which has a value after each name and no size.
  bool simple = true;
  if (names != nullptr)
    for (std::size_t i = 0; names[i] != nullptr; ++i)
      if (vals[i] != static_cast<int32_t>(i)) simple = false;
  if (!define_named_type(info, tag, indx, 4, true, false, nullptr) ||
      !ieee_write_number(info, simple ? 'E' : 'N'))
    return false;
  if (simple && !ieee_write_number(info, 4)) return false;
  if (names != nullptr) {
    for (std::size_t i = 0; names[i] != nullptr; ++i) {
      if (!ieee_write_id(info, names[i])) return false;
      if (!simple && !ieee_write_number(info, static_cast<mox_vma>(vals[i]))) return false;
    }
  }
  if (found == nullptr) {
    found = wnew<ieee_defined_enum>(info);
    add_enum(info, key, found);
  }
  found->indx = info->type_stack->type.indx;
  found->tag = tag;
  found->names = names;
  found->vals = vals;
  found->defined = true;
  return true;
}

bool ieee_pointer_type(void *p) {
  ieee_handle *info = ih(p);
  // Read before the pop, which takes the entry off the stack.
  bool localp = info->type_stack->type.localp;
  // Taking the type as used also writes out a function type that was waiting, so a pointer to a
  // function follows its definition.
  unsigned indx = pop_type(info);
  // Pointers to builtin types are builtins themselves.
  if (indx < 32) return push_type(info, indx + 32, 4, true, false);
  ieee_modified *m = modified_info(info, indx, localp);
  if (m->pointer > 0) return push_type(info, m->pointer, 4, true, localp);
  if (!define_named_type(info, nullptr, static_cast<unsigned>(-1), 4, true, localp, nullptr) ||
      !ieee_write_number(info, 'P') || !ieee_write_number(info, indx))
    return false;
  modified_info(info, indx, localp)->pointer = info->type_stack->type.indx;
  return true;
}

bool ieee_function_type(void *p, int argcount, bool varargs) {
  ieee_handle *info = ih(p);
  bool localp = false;
  unsigned *args = nullptr;
  if (argcount > 0) {
    args = static_cast<unsigned *>(walloc(info, static_cast<std::size_t>(argcount) * sizeof(unsigned)));
    // The arguments were pushed in order, so the last comes off first and the array is filled from
    // its end. The return type lies below them.
    for (int i = argcount - 1; i >= 0; --i) {
      DEBUG_ASSERT(info->type_stack != NULL);
      if (info->type_stack->type.localp) localp = true;
      args[i] = pop_type(info);
    }
  }
  DEBUG_ASSERT(info->type_stack != NULL);
  if (info->type_stack->type.localp) localp = true;
  unsigned retindx = pop_type(info);
  // Functions with unknown arguments depend just on their return type and are shared. One with a
  // known list is written each time, as is one that involves a local type.
  if (argcount < 0 && !localp) {
    ieee_modified *m = modified_info(info, retindx, false);
    if (m->function > 0) return push_type(info, m->function, 0, true, false);
  }
  ieee_buflist fndef = {};
  if (!define_named_type(info, nullptr, static_cast<unsigned>(-1), 0, true, localp, &fndef) ||
      !ieee_write_number(info, 'x') || !ieee_write_number(info, 0x41) ||
      !ieee_write_number(info, 0) || !ieee_write_number(info, 0) ||
      !ieee_write_number(info, retindx))
    return false;
  // -1 goes out as 0xffffffff, which the reader takes for unknown arguments. A variable argument
  // list counts one more, for the pointer to void (33) written after the arguments: one int
  // argument and varargs give the count 2 and the types 6 and 33.
  mox_vma count = argcount < 0 ? static_cast<mox_vma>(-1)
                               : static_cast<mox_vma>(argcount) + (varargs ? 1 : 0);
  if (!ieee_write_number(info, count)) return false;
  for (int i = 0; i < argcount; ++i)
    if (!ieee_write_number(info, args[i])) return false;
  if (argcount >= 0 && varargs && !ieee_write_number(info, 33)) return false;
  if (!ieee_write_number(info, 0)) return false;
  // Stored after the last byte has been written, because it copies the buffer's pointers; bytes
  // added to the local list later could be lost to the copy.
  info->type_stack->type.fndef = fndef;
  if (argcount < 0 && !localp)
    modified_info(info, retindx, false)->function = info->type_stack->type.indx;
  return true;
}

bool ieee_reference_type(void *p) {
  ieee_handle *info = ih(p);
  if (!ieee_pointer_type(p)) return false;
  // The record is that of a pointer. The flag is on this stack entry alone, and whoever uses the
  // type adds the C++ record that makes it a reference again.
  info->type_stack->type.referencep = true;
  return true;
}

bool ieee_range_type(void *p, int32_t low, int32_t high) {
  ieee_handle *info = ih(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  unsigned size = info->type_stack->type.size;
  bool unsignedp = info->type_stack->type.unsignedp;
  bool localp = info->type_stack->type.localp;
  pop_type(info);
  return define_named_type(info, nullptr, static_cast<unsigned>(-1), size, unsignedp, localp,
                           nullptr) &&
         ieee_write_number(info, 'R') && ieee_write_number(info, static_cast<mox_vma>(low)) &&
         ieee_write_number(info, static_cast<mox_vma>(high)) &&
         ieee_write_number(info, unsignedp ? 0 : 1) && ieee_write_number(info, size);
}

bool ieee_array_type(void *p, int32_t low, int32_t high, bool) {
  ieee_handle *info = ih(p);
  // The index type is always an int here.
  DEBUG_ASSERT(info->type_stack != NULL);
  // The index type lies on top and the element type below. The index type is dropped without
  // writing anything for it.
  pop_type_used(info, false);
  DEBUG_ASSERT(info->type_stack != NULL);
  unsigned elesize = info->type_stack->type.size;
  bool localp = info->type_stack->type.localp;
  unsigned eleindx = pop_type(info);
  // Target sizes wrap at 32 bits; the bounds may be further apart than an int holds.
  unsigned size =
      low < high ? elesize * (static_cast<uint32_t>(high) - static_cast<uint32_t>(low) + 1) : 0;
  ieee_modified *m = modified_info(info, eleindx, localp);
  // Arrays of one element type are shared if both bounds agree.
  for (ieee_modified_array *a = m->arrays; a != nullptr; a = a->next)
    if (a->low == low && a->high == high) return push_type(info, a->indx, size, false, localp);
  if (!define_named_type(info, nullptr, static_cast<unsigned>(-1), size, false, localp,
                         nullptr) ||
      !ieee_write_number(info, low == 0 ? 'Z' : 'C') || !ieee_write_number(info, eleindx))
    return false;
  if (low != 0 && !ieee_write_number(info, static_cast<mox_vma>(low))) return false;
  // The bound written is the one after the last element, so 0 to 9 goes out as 10, and an array
  // with the upper bound -1 as 0.
  if (!ieee_write_number(info, static_cast<mox_vma>(high) + 1)) return false;
  ieee_modified_array *a = wnew<ieee_modified_array>(info);
  a->indx = info->type_stack->type.indx;
  a->low = low;
  a->high = high;
  m = modified_info(info, eleindx, localp);
  a->next = m->arrays;
  m->arrays = a;
  return true;
}

bool ieee_set_type(void *p, bool) {
  ieee_handle *info = ih(p);
  bool localp = info->type_stack->type.localp;
  unsigned eleindx = pop_type(info);
  return define_named_type(info, nullptr, static_cast<unsigned>(-1), 0, true, localp,
                           nullptr) &&
         ieee_write_number(info, 's') && ieee_write_number(info, 4) &&
         ieee_write_number(info, eleindx);
}

// There is no record for such a type. The two types it is made of are dropped and a four-byte
// unsigned integer stands for it.
bool ieee_offset_type(void *p) {
  ieee_handle *info = ih(p);
  pop_type_used(info, false);
  pop_type_used(info, false);
  return ieee_int_type(p, 4, true);
}

bool ieee_method_type(void *p, bool domainp, int argcount, bool varargs) {
  ieee_handle *info = ih(p);
  // The domain lies on top of the arguments, so it has to go before ieee_function_type starts
  // taking them off.
  if (domainp) pop_type_used(info, false);
  return ieee_function_type(p, argcount, varargs);
}

// The code is 1 for const and 2 for volatile, the values parse_ieee_ty expects after 'n'. Each has
// its own cached index in the entry of the unqualified type.
bool qualified_type(ieee_handle *info, unsigned qual) {
  DEBUG_ASSERT(info->type_stack != NULL);
  unsigned size = info->type_stack->type.size;
  bool unsignedp = info->type_stack->type.unsignedp;
  bool localp = info->type_stack->type.localp;
  unsigned indx = pop_type(info);
  ieee_modified *m = modified_info(info, indx, localp);
  unsigned *cache = qual == 1 ? &m->const_qualified : &m->volatile_qualified;
  if (*cache > 0) return push_type(info, *cache, size, unsignedp, localp);
  if (!define_named_type(info, nullptr, static_cast<unsigned>(-1), size, unsignedp, localp,
                         nullptr) ||
      !ieee_write_number(info, 'n') || !ieee_write_number(info, qual) ||
      !ieee_write_number(info, indx))
    return false;
  m = modified_info(info, indx, localp);
  (qual == 1 ? m->const_qualified : m->volatile_qualified) = info->type_stack->type.indx;
  return true;
}

bool ieee_const_type(void *p) { return qualified_type(ih(p), 1); }
bool ieee_volatile_type(void *p) { return qualified_type(ih(p), 2); }

// The definition of a tag for a class id, made on first use.
ieee_name_type *tag_definition(ieee_handle *info, const char *tag, unsigned id) {
  ieee_name_hash_entry *h = name_lookup(&info->tags, tag, true);
  if (h == nullptr) return nullptr;
  // Different types may share a tag, so the id tells them apart and a name can have several
  // definitions.
  for (ieee_name_type *nt = h->types; nt != nullptr; nt = nt->next)
    if (nt->id == id) return nt;
  ieee_name_type *nt = wnew<ieee_name_type>(info);
  nt->id = id;
  // The hash table's own copy of the text is used, since it lasts until the tables are freed,
  // independent of the caller's string.
  nt->type.name = h->root.string;
  nt->kind = DEBUG_KIND_ILLEGAL;
  nt->next = h->types;
  h->types = nt;
  return nt;
}

const char *anon_tag(ieee_handle *info, unsigned id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "__anon%u", id);
  return wstrdup(info, buf);
}

bool ieee_start_struct_type(void *p, const char *tag, unsigned id, bool structp,
                            unsigned size) {
  ieee_handle *info = ih(p);
  // Named structs go with the global types so every unit sees them.
  bool localp = false;
  if (tag == nullptr) {
    tag = anon_tag(info, id);
    localp = true;
  }
  ieee_name_type *nt = tag_definition(info, tag, id);
  if (nt == nullptr) return false;
  bool ignorep = false;
  if (nt->defined) {
    // The definition is already there where this unit can see it. The members are still going to
    // arrive, so the type is pushed with a mark that makes the member operations drop them.
    if (!nt->type.localp || nt->unit == info->unit) ignorep = true;
    else nt->type.indx = 0;  // another unit's local definition is not visible here
  }
  // The index may have been taken earlier by ieee_tag_type, for a reference that came before the
  // definition. It has to be the same one, or those references would lead nowhere.
  if (nt->type.indx == 0) nt->type.indx = info->type_indx++;
  nt->defined = true;
  nt->kind = DEBUG_KIND_ILLEGAL;
  nt->type.localp = localp;
  nt->type.size = size;
  nt->unit = info->unit;
  if (ignorep) {
    push_type(info, nt->type.indx, size, false, localp);
    info->type_stack->type.ignorep = true;
  } else {
    ieee_buflist strdef = {};
    if (!define_named_type(info, tag, nt->type.indx, size, false, localp, &strdef) ||
        !ieee_write_number(info, structp ? 'S' : 'U') || !ieee_write_number(info, size))
      return false;
    info->type_stack->type.strdef = strdef;
  }
  info->type_stack->type.name = nt->type.name;
  return true;
}

// The field's type is on top of the stack and the struct below it. The type is popped even if the
// field is then ignored, because the struct must be on top again for the next field.
bool ieee_struct_field(void *p, const char *name, mox_vma bitpos, mox_vma bitsize,
                       debug_visibility visibility) {
  ieee_handle *info = ih(p);
  DEBUG_ASSERT(info->type_stack != NULL && info->type_stack->next != NULL);
  unsigned size = info->type_stack->type.size;
  bool unsignedp = info->type_stack->type.unsignedp;
  bool referencep = info->type_stack->type.referencep;
  bool localp = info->type_stack->type.localp;
  unsigned indx = pop_type(info);
  ieee_write_type *st = &info->type_stack->type;
  if (st->ignorep) return true;
  if (visibility == DEBUG_VISIBILITY_IGNORE) return true;
  // In a class, each field is written twice: as part of the struct, with its position, and as a
  // 'd' entry that adds the visibility. The reader joins the two by name.
  if (st->classdef != nullptr) {
    ieee_classdef *c = st->classdef;
    change_buffer(info, &c->items);
    if (!ieee_write_asn(info, c->indx, 'd') ||
        !ieee_write_asn(info, c->indx, vis_to_flags(visibility)) ||
        !ieee_write_atn65(info, c->indx, name) || !ieee_write_atn65(info, c->indx, name))
      return false;
    c->count += 4;
    // The struct record shows just a pointer. A record of its own, with flag 3, the class name and
    // the field name, tells the reader to make it a reference; it is kept apart so that it follows
    // the class.
    if (referencep) {
      unsigned nindx = info->name_indx++;
      change_buffer(info, &c->refs);
      if (!ieee_write_byte(info, 0xf0) || !ieee_write_number(info, nindx) ||
          !ieee_write_id(info, "") || !ieee_write_2bytes(info, 0xf1ce) ||
          !ieee_write_number(info, nindx) || !ieee_write_number(info, 0) ||
          !ieee_write_number(info, 62) || !ieee_write_number(info, 80) ||
          !ieee_write_number(info, 4) || !ieee_write_asn(info, nindx, 'R') ||
          !ieee_write_asn(info, nindx, 3) || !ieee_write_atn65(info, nindx, c->name) ||
          !ieee_write_atn65(info, nindx, name))
        return false;
    }
  }
  mox_vma offset;
  // Three bits of an unsigned four-byte type at bit 37 get a 'g' type, and the offset is written
  // as 37. An ordinary field at bit 64 is written as 8, and the reader multiplies that by 8 again.
  if (size > 0 && bitsize != 0 && bitsize != size * 8) {
    // A bit field: a bit-field type of its own, and the position in bits.
    if (!define_named_type(info, nullptr, static_cast<unsigned>(-1), 0, unsignedp, st->localp,
                           nullptr) ||
        !ieee_write_number(info, 'g') || !ieee_write_number(info, unsignedp ? 0 : 1) ||
        !ieee_write_number(info, bitsize) || !ieee_write_number(info, indx))
      return false;
    indx = pop_type(info);
    st = &info->type_stack->type;
    offset = bitpos;
  } else {
    offset = bitpos / 8;
  }
  (void)localp;
  // Chosen again here, since the C++ entries and the bit-field type above may have switched to
  // other buffers.
  change_buffer(info, &st->strdef);
  return ieee_write_id(info, name) && ieee_write_number(info, indx) &&
         ieee_write_number(info, offset);
}

// The struct's record goes out in one piece, after the records of the types its fields needed,
// which went to their blocks meanwhile. The type itself stays on the stack for whoever asked for
// it.
bool ieee_end_struct_type(void *p) {
  ieee_handle *info = ih(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  ieee_write_type *st = &info->type_stack->type;
  if (st->ignorep) return true;
  if (st->localp) {
    append_buffer(&info->types, &st->strdef);
  } else {
    open_global_types(info);
    append_buffer(&info->global_types, &st->strdef);
  }
  return true;
}

bool ieee_start_class_type(void *p, const char *tag, unsigned id, bool structp, unsigned size,
                           bool vptr, bool ownvptr) {
  ieee_handle *info = ih(p);
  const char *vclass = nullptr;
  // If another class holds the virtual table pointer, that class was pushed last. Its name is
  // taken and the entry removed, before the new class goes on the stack.
  if (vptr && !ownvptr) {
    DEBUG_ASSERT(info->type_stack != NULL);
    vclass = info->type_stack->type.name;
    DEBUG_ASSERT(vclass != NULL);
    pop_type_used(info, false);
  }
  if (!ieee_start_struct_type(p, tag, id, structp, size)) return false;
  ieee_classdef *c = wnew<ieee_classdef>(info);
  c->indx = info->name_indx++;
  c->name = info->type_stack->type.name;
  c->vclass = vclass;
  c->ownvptr = ownvptr;
  info->type_stack->type.classdef = c;
  change_buffer(info, &c->items);
  if (!ieee_write_asn(info, c->indx, 'T') || !ieee_write_asn(info, c->indx, structp ? 'o' : 'u') ||
      !ieee_write_atn65(info, c->indx, c->name))
    return false;
  // Counts the three records just written: the 'T', the letter for struct or union, and the name.
  c->count = 3;
  return true;
}

ieee_classdef *top_class(ieee_handle *info) {
  DEBUG_ASSERT(info->type_stack != NULL && info->type_stack->type.classdef != NULL);
  return info->type_stack->type.classdef;
}

bool ieee_class_static_member(void *p, const char *name, const char *physname,
                              debug_visibility visibility) {
  ieee_handle *info = ih(p);
  // The member's type isn't part of the record; the reader takes it from the variable with the
  // physical name. It is popped as used, so that a waiting definition is still written.
  pop_type(info);
  if (info->type_stack->type.ignorep || visibility == DEBUG_VISIBILITY_IGNORE) return true;
  ieee_classdef *c = top_class(info);
  change_buffer(info, &c->items);
  if (!ieee_write_asn(info, c->indx, 'd') ||
      !ieee_write_asn(info, c->indx, vis_to_flags(visibility) | 4) ||
      !ieee_write_atn65(info, c->indx, name) || !ieee_write_atn65(info, c->indx, physname))
    return false;
  c->count += 4;
  return true;
}

bool ieee_class_baseclass(void *p, mox_vma bitpos, bool virtualp, debug_visibility visibility) {
  ieee_handle *info = ih(p);
  DEBUG_ASSERT(info->type_stack != NULL && info->type_stack->next != NULL);
  const char *bname = info->type_stack->type.name;
  if (bname == nullptr) bname = "";
  unsigned bindx = pop_type(info);
  ieee_write_type *st = &info->type_stack->type;
  if (st->ignorep) return true;
  ieee_classdef *c = top_class(info);
  std::size_t len = std::strlen(bname) + 8;
  char *fname = static_cast<char *>(walloc(info, len));
  std::snprintf(fname, len, "%s%s", virtualp ? "_vb$" : "_b$", bname);
  // The field that stands for the base gives the reader its position. A virtual base has no fixed
  // position, so it gets no field, just the entry below.
  if (!virtualp) {
    change_buffer(info, &st->strdef);
    if (!ieee_write_id(info, fname) || !ieee_write_number(info, bindx) ||
        !ieee_write_number(info, bitpos / 8))
      return false;
  }
  unsigned flags = (virtualp ? 2 : 0) | (visibility == DEBUG_VISIBILITY_PRIVATE ? 1 : 0);
  change_buffer(info, &c->items);
  if (!ieee_write_asn(info, c->indx, 'b') || !ieee_write_asn(info, c->indx, flags) ||
      !ieee_write_atn65(info, c->indx, bname) || !ieee_write_asn(info, c->indx, 0) ||
      !ieee_write_atn65(info, c->indx, fname))
    return false;
  c->count += 5;
  return true;
}

bool ieee_class_start_method(void *p, const char *name) {
  ieee_handle *info = ih(p);
  if (info->type_stack->type.ignorep) return true;
  top_class(info)->method = name;
  return true;
}

bool ieee_class_method_var(ieee_handle *info, const char *physname, debug_visibility visibility,
                           bool staticp, bool constp, bool volatilep, mox_vma voffset,
                           bool context) {
  pop_type_used(info, false);  // the method's type: the function variable gives it
  if (context) pop_type_used(info, false);
  if (info->type_stack->type.ignorep || visibility == DEBUG_VISIBILITY_IGNORE) return true;
  ieee_classdef *c = top_class(info);
  DEBUG_ASSERT(c->method != NULL);
  // A method counts as virtual if it has a context class or an offset above 0. The first table
  // slot has the offset 0, so the context is what shows it there.
  bool virtualp = context || voffset > 0;
  unsigned flags = vis_to_flags(visibility) | (staticp ? 4 : 0) | (constp ? 0x20 : 0) |
                   (volatilep ? 0x40 : 0);
  change_buffer(info, &c->items);
  if (!ieee_write_asn(info, c->indx, virtualp ? 'v' : 'm') ||
      !ieee_write_asn(info, c->indx, flags) || !ieee_write_atn65(info, c->indx, c->method) ||
      !ieee_write_atn65(info, c->indx, physname))
    return false;
  if (virtualp) {
    // The largest offset is kept for the virtual table entry that ieee_end_class_type writes.
    if (voffset > c->voffset) c->voffset = voffset;
    if (!ieee_write_asn(info, c->indx, voffset)) return false;
    ++c->count;
  }
  if (!ieee_write_asn(info, c->indx, 0)) return false;
  // Five records for a plain method, and six for a virtual one with the offset counted above. The
  // reader takes off the same numbers.
  c->count += 5;
  return true;
}

bool ieee_class_method_variant(void *p, const char *physname, debug_visibility visibility,
                               bool constp, bool volatilep, mox_vma voffset, bool context) {
  return ieee_class_method_var(ih(p), physname, visibility, false, constp, volatilep, voffset,
                               context);
}

bool ieee_class_static_method_variant(void *p, const char *physname,
                                      debug_visibility visibility, bool constp,
                                      bool volatilep) {
  return ieee_class_method_var(ih(p), physname, visibility, true, constp, volatilep, 0, false);
}

bool ieee_class_end_method(void *p) {
  ieee_handle *info = ih(p);
  if (info->type_stack->type.ignorep) return true;
  top_class(info)->method = nullptr;
  return true;
}

bool ieee_end_class_type(void *p) {
  ieee_handle *info = ih(p);
  if (info->type_stack->type.ignorep) return true;
  ieee_classdef *c = top_class(info);
  // An empty class name tells the reader that the class has its own pointer; otherwise the name
  // says where it is held.
  if (c->vclass != nullptr || c->ownvptr) {
    change_buffer(info, &c->items);
    if (!ieee_write_asn(info, c->indx, 'z') || !ieee_write_atn65(info, c->indx, "") ||
        !ieee_write_asn(info, c->indx, c->voffset) ||
        !ieee_write_atn65(info, c->indx, c->ownvptr ? "" : c->vclass) ||
        !ieee_write_asn(info, c->indx, 0))
      return false;
    c->count += 5;
  }
  // The head of the record holds the count, which isn't known until all members have come. That is
  // why the members were collected in a buffer of their own, to be added behind the head here.
  change_buffer(info, &info->cxx);
  if (!ieee_write_byte(info, 0xf0) || !ieee_write_number(info, c->indx) ||
      !ieee_write_id(info, "") || !ieee_write_2bytes(info, 0xf1ce) ||
      !ieee_write_number(info, c->indx) || !ieee_write_number(info, 0) ||
      !ieee_write_number(info, 62) || !ieee_write_number(info, 80) ||
      !ieee_write_number(info, c->count))
    return false;
  append_buffer(&info->cxx, &c->items);
  append_buffer(&info->cxx, &c->refs);
  return ieee_end_struct_type(p);
}

// The newest definition of a typedef name that the current unit can refer to: a
// definition local to another unit has an index this unit does not have.
ieee_name_type *visible_typedef(const ieee_handle *info, ieee_name_hash_entry *h) {
  for (ieee_name_type *nt = h->types; nt != nullptr; nt = nt->next)
    if (!nt->type.localp || nt->unit == info->unit) return nt;
  return nullptr;
}

bool ieee_typedef_type(void *p, const char *name) {
  ieee_handle *info = ih(p);
  ieee_name_hash_entry *h = name_lookup(&info->typedefs, name, false);
  DEBUG_ASSERT(h != NULL);
  DEBUG_ASSERT(h->types != NULL);
  // A typedef written only in another unit (its type shared through an include) has no
  // record here: its newest one is all there is to refer to.
  ieee_name_type *visible = visible_typedef(info, h);
  if (visible == nullptr) visible = h->types;
  const ieee_write_type &t = visible->type;
  // The type is pushed with what was remembered at its definition. The flag for references has to
  // be carried along, or a variable declared with the typedef would come back as a pointer.
  if (!push_type(info, t.indx, t.size, t.unsignedp, t.localp)) return false;
  info->type_stack->type.name = name;
  info->type_stack->type.referencep = t.referencep;
  return true;
}

// A reference to a tag that may not be defined yet. It takes an index now, and the definition uses
// the same one later. The kind is remembered so that a tag that stays undefined can be written as
// an empty type at the end.
bool ieee_tag_type(void *p, const char *tag, unsigned id, debug_type_kind kind) {
  ieee_handle *info = ih(p);
  if (kind == DEBUG_KIND_ENUM) {
    ieee_name_hash_entry *key = nullptr;
    if (tag != nullptr) {
      key = enum_key(info, tag, nullptr);
      if (key == nullptr) return false;
      if (key->enums != nullptr) return push_type(info, key->enums->indx, 4, true, false);
    }
    ieee_defined_enum *e = wnew<ieee_defined_enum>(info);
    e->indx = info->type_indx++;
    e->tag = tag;
    // An enum without a tag can't be looked up, so it goes just into the list of all enums.
    if (key != nullptr) {
      add_enum(info, key, e);
    } else {
      e->next = info->enums;
      info->enums = e;
    }
    return push_type(info, e->indx, 4, true, false);
  }
  if (tag == nullptr) tag = anon_tag(info, id);
  ieee_name_type *nt = tag_definition(info, tag, id);
  if (nt == nullptr) return false;
  if (nt->type.indx == 0 || (nt->defined && nt->type.localp && nt->unit != info->unit)) {
    nt->type.indx = info->type_indx++;
    nt->defined = false;
    nt->kind = kind;
  }
  if (!push_type(info, nt->type.indx, nt->type.size, false, nt->type.localp)) return false;
  info->type_stack->type.name = nt->type.name;
  return true;
}

// The builtin types' standard names, by index.
const char *builtin_name(unsigned indx) {
  // The positions must agree with the switch in ieee_builtin_type. Index 0 has no name, and
  // indices past the table give null.
  static const char *const names[] = {
      nullptr, "void", "signed char", "unsigned char", "signed short int",
      "unsigned short int", "signed long", "unsigned long", "signed long long",
      "unsigned long long", "float", "double", "long double", "long long double",
      "QUOTED STRING", "instruction address", "int", "unsigned", "unsigned int", "char",
      "long", "short", "unsigned short", "short int", "signed short"};
  return indx < sizeof names / sizeof names[0] ? names[indx] : nullptr;
}

bool ieee_typdef(void *p, const char *name) {
  ieee_handle *info = ih(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  ieee_write_type t = info->type_stack->type;
  ieee_name_hash_entry *h = name_lookup(&info->typedefs, name, true);
  if (h == nullptr) return false;
  // Already written for this type where this unit sees it: nothing more. The same
  // name for another type, or a first record this unit cannot see, is written anew
  // and the later uses of the name refer to that.
  ieee_name_type *visible = visible_typedef(info, h);
  if (visible != nullptr && visible->target == t.indx) {
    pop_type_used(info, false);
    return true;
  }
  ieee_name_type *nt = wnew<ieee_name_type>(info);
  nt->target = t.indx;
  nt->unit = info->unit;
  nt->defined = true;
  nt->next = h->types;
  h->types = nt;
  // A builtin under its own name needs no record, but later uses of the name still
  // refer to it.
  const char *bname = builtin_name(t.indx);
  if (bname != nullptr && std::strcmp(bname, name) == 0) {
    pop_type_used(info, false);
    nt->type = t;
    // The copied entry also holds the pointers of pending definitions. They are cleared so that a
    // later use of the name can't add the same chunks to a buffer a second time.
    nt->type.fndef = nt->type.strdef = ieee_buflist{};
    return true;
  }
  // Popped as used, because the record below names the type: a waiting function definition has to
  // come before it.
  unsigned indx = pop_type(info);
  if (!define_named_type(info, name, static_cast<unsigned>(-1), t.size, t.unsignedp, t.localp,
                         nullptr) ||
      !ieee_write_number(info, 'T') || !ieee_write_number(info, indx))
    return false;
  nt->type = info->type_stack->type;
  nt->type.referencep = t.referencep;
  pop_type_used(info, false);
  return true;
}

bool ieee_tag(void *p, const char *) {
  // The tagged type was written when it was defined, so all that is left is to take it off the
  // stack.
  pop_type(ih(p));
  return true;
}

bool ieee_int_constant(void *, const char *, mox_vma) { return true; }
bool ieee_float_constant(void *, const char *, double) { return true; }

bool ieee_typed_constant(void *p, const char *, mox_vma) {
  // Constants aren't written, but the type that came with this one must leave the stack, or the
  // next operation would take it for its own.
  pop_type(ih(p));
  return true;
}

// Writes a name and an attribute that gives its type and place. The code tells the kind: 8 for
// global, 3 for static, 1 for a stack offset, 2 for a register. These are the codes parse_ieee_atn
// turns back into the same kinds.
bool write_variable(ieee_handle *info, const char *name, debug_var_kind kind, mox_vma val,
                    unsigned indx, unsigned size, bool referencep) {
  DEBUG_ASSERT(! buffer_empty (&info->vars));
  change_buffer(info, &info->vars);
  unsigned nindx = info->name_indx++;
  if (!ieee_write_byte(info, 0xf0) || !ieee_write_number(info, nindx) ||
      !ieee_write_id(info, name) || !ieee_write_2bytes(info, 0xf1ce) ||
      !ieee_write_number(info, nindx) || !ieee_write_number(info, indx))
    return false;
  unsigned refflag = 2;
  switch (kind) {
    case DEBUG_VAR_ILLEGAL:
      return false;
    case DEBUG_VAR_GLOBAL:
      refflag = 0;
      if (!ieee_write_number(info, 8) || !ieee_write_asn(info, nindx, val)) return false;
      // Data with an address is added to the unit's ranges, so that the section blocks cover it. A
      // variable of size 0 adds nothing.
      add_range(info, false, val, val + size);
      break;
    case DEBUG_VAR_STATIC:
    case DEBUG_VAR_LOCAL_STATIC:
      refflag = 1;
      if (!ieee_write_number(info, 3) || !ieee_write_asn(info, nindx, val)) return false;
      add_range(info, false, val, val + size);
      break;
    case DEBUG_VAR_LOCAL:
      if (!ieee_write_number(info, 1) || !ieee_write_number(info, val)) return false;
      break;
    case DEBUG_VAR_REGISTER:
      if (!ieee_write_number(info, 2) ||
          !ieee_write_number(info, static_cast<mox_vma>(ieee_genreg_to_regno(info->abfd, val))))
        return false;
      break;
  }
  if (referencep) {
    if (!ieee_write_2bytes(info, 0xf1ce) || !ieee_write_number(info, nindx) ||
        !ieee_write_number(info, 0) || !ieee_write_number(info, 62) ||
        !ieee_write_number(info, 80) || !ieee_write_number(info, 3) ||
        !ieee_write_asn(info, nindx, 'R') || !ieee_write_asn(info, nindx, refflag) ||
        !ieee_write_atn65(info, nindx, name))
      return false;
  }
  return true;
}

bool ieee_variable(void *p, const char *name, debug_var_kind kind, mox_vma val) {
  ieee_handle *info = ih(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  unsigned size = info->type_stack->type.size;
  bool referencep = info->type_stack->type.referencep;
  unsigned indx = pop_type(info);
  return write_variable(info, name, kind, val, indx, size, referencep);
}

bool ieee_start_function(void *p, const char *name, bool global) {
  ieee_handle *info = ih(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  bool referencep = info->type_stack->type.referencep;
  unsigned retindx = pop_type(info);
  info->fnname = name;
  info->fntype = ieee_buflist{};
  info->fnargs = ieee_buflist{};
  info->fnargcount = 0;
  info->pending_parms = nullptr;
  // The function's type record is started here but can't be finished, because its parameters come
  // later. Its index is known already, and the block head below refers to it.
  if (!define_named_type(info, name, static_cast<unsigned>(-1), 0, false, true, &info->fntype) ||
      !ieee_write_number(info, 'x') || !ieee_write_number(info, 0x40) ||
      !ieee_write_number(info, 0) || !ieee_write_number(info, 0) ||
      !ieee_write_number(info, retindx))
    return false;
  unsigned typeindx = pop_type_used(info, false);
  // The type record shows a returned reference as a pointer. This C++ record corrects it by the
  // function's name.
  if (referencep) {
    unsigned nindx = info->name_indx++;
    change_buffer(info, &info->cxx);
    if (!ieee_write_byte(info, 0xf0) || !ieee_write_number(info, nindx) ||
        !ieee_write_id(info, "") || !ieee_write_2bytes(info, 0xf1ce) ||
        !ieee_write_number(info, nindx) || !ieee_write_number(info, 0) ||
        !ieee_write_number(info, 62) || !ieee_write_number(info, 80) ||
        !ieee_write_number(info, 3) || !ieee_write_asn(info, nindx, 'R') ||
        !ieee_write_asn(info, nindx, global ? 0 : 1) || !ieee_write_atn65(info, nindx, name))
      return false;
  }
  // The head is left without its address, which the first ieee_start_block supplies. Nothing else
  // may be written to this buffer in between; that is one reason why parameters are held back.
  change_buffer(info, &info->vars);
  if (!ieee_write_byte(info, 0xf8) || !ieee_write_byte(info, global ? 4 : 6) ||
      !ieee_write_number(info, 0) || !ieee_write_id(info, name) ||
      !ieee_write_number(info, 0) || !ieee_write_number(info, typeindx))
    return false;
  info->block_depth = 1;
  return true;
}

bool ieee_function_parameter(void *p, const char *name, debug_parm_kind kind, mox_vma val) {
  ieee_handle *info = ih(p);
  DEBUG_ASSERT(info->block_depth == 1);
  DEBUG_ASSERT(info->type_stack != NULL);
  ieee_pending_parm *m = wnew<ieee_pending_parm>(info);
  m->name = name;
  m->size = info->type_stack->type.size;
  m->referencep = info->type_stack->type.referencep;
  m->indx = pop_type(info);
  m->kind = kind;
  m->val = val;
  // Added at the end of the list, since the order of the parameters gives them their numbers.
  ieee_pending_parm **pm = &info->pending_parms;
  while (*pm != nullptr) pm = &(*pm)->next;
  *pm = m;
  change_buffer(info, &info->fnargs);
  ++info->fnargcount;
  return ieee_write_number(info, m->indx);
}

bool ieee_start_block(void *p, mox_vma addr) {
  ieee_handle *info = ih(p);
  change_buffer(info, &info->vars);
  // A depth of 1 means that this is the function's outermost block. It gets no BB of its own: its
  // address completes the function's head, and the waiting parameters follow as variables.
  if (info->block_depth == 1) {
    if (!ieee_write_number(info, addr)) return false;
    unsigned refcount = 0;
    for (ieee_pending_parm *m = info->pending_parms; m != nullptr; m = m->next) {
      debug_var_kind vkind = DEBUG_VAR_LOCAL;
      switch (m->kind) {
        case DEBUG_PARM_STACK:
        case DEBUG_PARM_REFERENCE:
        case DEBUG_PARM_ILLEGAL:
          vkind = DEBUG_VAR_LOCAL;
          break;
        case DEBUG_PARM_REG:
        case DEBUG_PARM_REF_REG:
          vkind = DEBUG_VAR_REGISTER;
          break;
      }
      if (m->referencep) ++refcount;
      if (!write_variable(info, m->name, vkind, m->val, m->indx, m->size, m->referencep))
        return false;
    }
    // Tells the reader which parameters are references. If just the second is one, the count is 4:
    // the 'B', the function's name, a 0 for no default values, and the number 2.
    if (refcount > 0) {
      unsigned nindx = info->name_indx++;
      change_buffer(info, &info->vars);
      if (!ieee_write_byte(info, 0xf0) || !ieee_write_number(info, nindx) ||
          !ieee_write_id(info, "") || !ieee_write_2bytes(info, 0xf1ce) ||
          !ieee_write_number(info, nindx) || !ieee_write_number(info, 0) ||
          !ieee_write_number(info, 62) || !ieee_write_number(info, 80) ||
          !ieee_write_number(info, refcount + 3) || !ieee_write_asn(info, nindx, 'B') ||
          !ieee_write_atn65(info, nindx, info->fnname) || !ieee_write_asn(info, nindx, 0))
        return false;
      unsigned i = 1;
      for (ieee_pending_parm *m = info->pending_parms; m != nullptr; m = m->next, ++i)
        if (m->referencep && !ieee_write_asn(info, nindx, i)) return false;
    }
    info->pending_parms = nullptr;
  } else {
    if (!ieee_write_byte(info, 0xf8) || !ieee_write_byte(info, 6) ||
        !ieee_write_number(info, 0) || !ieee_write_id(info, "") ||
        !ieee_write_number(info, 0) || !ieee_write_number(info, 0) ||
        !ieee_write_number(info, addr))
      return false;
  }
  start_range(info, addr);
  ++info->block_depth;
  return true;
}

// The address is the one after the block, and the record holds the last one inside. For the
// outermost block, this BE closes the function as well, so ieee_end_function writes none.
bool ieee_end_block(void *p, mox_vma addr) {
  ieee_handle *info = ih(p);
  change_buffer(info, &info->vars);
  if (!ieee_write_byte(info, 0xf9) || !ieee_write_number(info, addr - 1)) return false;
  end_range(info, addr);
  DEBUG_ASSERT(info->block_depth > 0);
  --info->block_depth;
  // The highest end address is used as the start and end of the C++ block in
  // finish_compilation_unit.
  if (addr > info->highaddr) info->highaddr = addr;
  return true;
}

bool ieee_end_function(void *p) {
  ieee_handle *info = ih(p);
  // Starting the outermost block raised the depth from 1 to 2, and its end brought it back;
  // another value means that blocks were left open.
  DEBUG_ASSERT(info->block_depth == 1);
  change_buffer(info, &info->fntype);
  // The number of parameters comes before their types, so the types were collected separately and
  // are joined behind the count. The 0 after them completes the record.
  if (!ieee_write_number(info, info->fnargcount)) return false;
  append_buffer(&info->fntype, &info->fnargs);
  change_buffer(info, &info->fntype);
  if (!ieee_write_number(info, 0)) return false;
  append_buffer(&info->types, &info->fntype);
  info->block_depth = 0;
  info->fnname = nullptr;
  return true;
}

bool ieee_lineno(void *p, const char *filename, unsigned long lineno, mox_vma addr) {
  ieee_handle *info = ih(p);
  DEBUG_ASSERT(info->filename != NULL);
  // A line is held back until one with another address comes. For several lines at the same
  // address, just the last is written.
  if (info->pending_lineno_filename != nullptr && addr != info->pending_lineno_addr &&
      !write_pending_line(info))
    return false;
  info->pending_lineno_filename = filename;
  info->pending_lineno = lineno;
  info->pending_lineno_addr = addr;
  return true;
}

}  // namespace

// The entries are matched by position, so their order has to be that of the members of
// debug_write_fns.
constexpr debug_write_fns ieee_fns = {
    ieee_start_compilation_unit,
    ieee_start_source,
    ieee_empty_type,
    ieee_void_type,
    ieee_int_type,
    ieee_float_type,
    ieee_complex_type,
    ieee_bool_type,
    ieee_enum_type,
    ieee_pointer_type,
    ieee_function_type,
    ieee_reference_type,
    ieee_range_type,
    ieee_array_type,
    ieee_set_type,
    ieee_offset_type,
    ieee_method_type,
    ieee_const_type,
    ieee_volatile_type,
    ieee_start_struct_type,
    ieee_struct_field,
    ieee_end_struct_type,
    ieee_start_class_type,
    ieee_class_static_member,
    ieee_class_baseclass,
    ieee_class_start_method,
    ieee_class_method_variant,
    ieee_class_static_method_variant,
    ieee_class_end_method,
    ieee_end_class_type,
    ieee_typedef_type,
    ieee_tag_type,
    ieee_typdef,
    ieee_tag,
    ieee_int_constant,
    ieee_float_constant,
    ieee_typed_constant,
    ieee_variable,
    ieee_start_function,
    ieee_function_parameter,
    ieee_start_block,
    ieee_end_block,
    ieee_end_function,
    ieee_lineno,
};
static_assert(debug_write_fns_complete(ieee_fns), "every slot of the IEEE writer is filled");

namespace {

struct section_walk {
  ieee_handle *info;
  bool ok;
  bool opened;
};

// Describes the parts of a section that no unit has covered. For a section of 0 to 0x1000 with the
// range 0x80 to 0x400, the first stretch is only 0x80 long and is left out, while 0x400 to 0x1000
// is written.
void add_bb11_blocks(mox *, mox_section *sec, void *data) {
  section_walk *w = static_cast<section_walk *>(data);
  ieee_handle *info = w->info;
  if (!w->ok) return;
  mox_vma low = sec->vma;
  mox_vma high = low + mox_section_size(sec);
  ieee_range *r = info->global_ranges;
  while (r != nullptr && r->high <= low) r = r->next;
  change_buffer(info, &info->vars);
  while (low < high) {
    mox_vma stop = high;
    // A range that starts at or after the section's end belongs to a later section, so the rest of
    // this one is a single stretch.
    bool last = r == nullptr || r->low >= high;
    if (!last) stop = r->low;
    // A stretch before a range counts only when it is long; the rest always counts.
    if (low < stop && (last || stop - low > 0x100)) {
      if (!w->opened) {
        if (!write_bb10_head(info, module_name(info, info->abfd->filename))) {
          w->ok = false;
          return;
        }
        w->opened = true;
      }
      if (!write_bb11(info, sec, low, stop)) {
        w->ok = false;
        return;
      }
    }
    if (last) break;
    // Goes on behind the range. If the range reaches beyond the section, low is now past high and
    // the loop ends.
    low = r->high;
    r = r->next;
  }
}

// Chunks are freed through alloc_next, so it doesn't matter which buffer they are in, or whether
// the write failed before they were joined.
void free_writer(ieee_handle *info) {
  while (info->chunks != nullptr) {
    ieee_block_chunk *n = info->chunks->alloc_next;
    std::free(info->chunks);
    info->chunks = n;
  }
  while (info->allocs != nullptr) {
    alloc_node *n = info->allocs->next;
    std::free(info->allocs);
    info->allocs = n;
  }
  std::free(info->modified);
}

// Gives a tag that was referred to but not defined an empty definition, so that its index leads to
// something. It has the size 0 and no members. Kinds that can't have a tag are passed over without
// an error.
bool write_undefined_tag(ieee_handle *info, const char *tag, ieee_name_type *nt) {
  char code;
  switch (nt->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_CLASS:
      code = 'S';
      break;
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_UNION_CLASS:
      code = 'U';
      break;
    case DEBUG_KIND_ENUM:
      code = 'E';
      break;
    case DEBUG_KIND_ILLEGAL:
    case DEBUG_KIND_INDIRECT:
    case DEBUG_KIND_VOID:
    case DEBUG_KIND_INT:
    case DEBUG_KIND_FLOAT:
    case DEBUG_KIND_COMPLEX:
    case DEBUG_KIND_BOOL:
    case DEBUG_KIND_POINTER:
    case DEBUG_KIND_FUNCTION:
    case DEBUG_KIND_REFERENCE:
    case DEBUG_KIND_RANGE:
    case DEBUG_KIND_ARRAY:
    case DEBUG_KIND_SET:
    case DEBUG_KIND_OFFSET:
    case DEBUG_KIND_METHOD:
    case DEBUG_KIND_CONST:
    case DEBUG_KIND_VOLATILE:
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED:
      return true;
  }
  open_global_types(info);
  change_buffer(info, &info->global_types);
  unsigned nindx = info->name_indx++;
  return ieee_write_byte(info, 0xf0) && ieee_write_number(info, nindx) &&
         ieee_write_id(info, tag) && ieee_write_byte(info, 0xf2) &&
         ieee_write_number(info, nt->type.indx) && ieee_write_byte(info, 0xce) &&
         ieee_write_number(info, nindx) && ieee_write_number(info, code) &&
         ieee_write_number(info, 0);
}

struct tag_walk {
  ieee_handle *info;
  bool ok;
};

bool undefined_tags(mox_hash_entry *e, void *data) {
  tag_walk *w = static_cast<tag_walk *>(data);
  ieee_name_hash_entry *h = reinterpret_cast<ieee_name_hash_entry *>(e);
  for (ieee_name_type *nt = h->types; nt != nullptr; nt = nt->next) {
    if (!nt->defined && nt->kind != DEBUG_KIND_ILLEGAL &&
        !write_undefined_tag(w->info, h->root.string, nt)) {
      w->ok = false;
      return false;
    }
  }
  return true;
}

bool write_records(ieee_handle *info, debug_handle *dhandle) {
  if (!mox_hash_table_init(&info->typedefs, name_hash_newfunc)) return false;
  if (!mox_hash_table_init(&info->tags, name_hash_newfunc)) {
    mox_hash_table_free(&info->typedefs);
    return false;
  }
  if (!mox_hash_table_init(&info->enum_keys, name_hash_newfunc)) {
    mox_hash_table_free(&info->typedefs);
    mox_hash_table_free(&info->tags);
    return false;
  }
  bool ok = debug_write(dhandle, &ieee_fns, info);
  // Closes the last unit, which no further start will do.
  if (ok && info->filename != nullptr) ok = finish_compilation_unit(info);
  if (ok) {
    // This waits until all units are done, because a later unit may still define a tag that an
    // earlier one referred to.
    tag_walk w = {info, true};
    mox_hash_traverse(&info->tags, undefined_tags, &w);
    ok = w.ok;
    for (ieee_defined_enum *e = info->enums; ok && e != nullptr; e = e->next) {
      // An enum without a tag that stayed undefined is passed over; write_undefined_tag needs a
      // name to write.
      if (e->defined || e->tag == nullptr) continue;
      ieee_name_type nt = {};
      nt.type.indx = e->indx;
      nt.kind = DEBUG_KIND_ENUM;
      ok = write_undefined_tag(info, e->tag, &nt);
    }
  }
  if (ok && !buffer_empty(&info->global_types)) {
    // A last pointer to void keeps the block from ending in a bare type.
    change_buffer(info, &info->global_types);
    unsigned nindx = info->name_indx++;
    ok = ieee_write_byte(info, 0xf0) && ieee_write_number(info, nindx) &&
         ieee_write_id(info, "") && ieee_write_byte(info, 0xf2) &&
         ieee_write_number(info, info->type_indx++) && ieee_write_byte(info, 0xce) &&
         ieee_write_number(info, nindx) && ieee_write_number(info, 'P') &&
         ieee_write_number(info, 33) && ieee_write_byte(info, 0xf9);
    // The global types go in front of the units, since the reader must have them before it meets
    // the modules that use them. They can't be placed earlier, as any unit may add to them.
    prepend_buffer(&info->data, &info->global_types);
  }
  if (ok && info->abfd != nullptr) {
    // The buffer is used again for the section block of the uncovered parts. Its earlier contents
    // have been moved to data by then.
    info->vars = ieee_buflist{};
    section_walk w = {info, true, false};
    mox_map_over_sections(info->abfd, add_bb11_blocks, &w);
    ok = w.ok;
    if (ok && w.opened) {
      change_buffer(info, &info->vars);
      ok = ieee_write_byte(info, 0xf9);
      append_buffer(&info->data, &info->vars);
    }
  }
  mox_hash_table_free(&info->typedefs);
  mox_hash_table_free(&info->tags);
  mox_hash_table_free(&info->enum_keys);
  return ok;
}

void init_writer(ieee_handle *info, mox *abfd) {
  std::memset(info, 0, sizeof *info);
  info->abfd = abfd;
  // Types below 256 are builtins and names below 32 are refused by the reader, so the writer's own
  // numbers start there. Neither counter goes back for a new unit.
  info->type_indx = 256;
  info->name_indx = 32;
}

}  // namespace

// Runs the writer and joins the chunks into one block of memory, which the caller has to free with
// std::free. On failure, or if there is nothing to write, *pbytes is null and *psize 0; the result
// tells the two apart.
bool ieee_write_debugging_records(mox *abfd, debug_handle *dhandle, uint8_t **pbytes,
                                  mox_size_type *psize) {
  ieee_handle info;
  init_writer(&info, abfd);
  bool ok = write_records(&info, dhandle);
  *pbytes = nullptr;
  *psize = 0;
  if (ok) {
    std::size_t size = 0;
    for (ieee_block_chunk *b = info.data.head; b != nullptr; b = b->next) size += b->c;
    if (size > 0) {
      uint8_t *out = static_cast<uint8_t *>(xmalloc(size));
      std::size_t at = 0;
      for (ieee_block_chunk *b = info.data.head; b != nullptr; b = b->next) {
        std::memcpy(out + at, b->buf, b->c);
        at += b->c;
      }
      *pbytes = out;
      *psize = static_cast<mox_size_type>(size);
    }
  }
  free_writer(&info);
  return ok;
}

// Puts the records in a section named ".debug". Without records no section is made, and that
// counts as success. The steps stop at the first that fails, err holds its name for the message,
// and the bytes are freed in both cases.
bool write_ieee_debugging_info(mox *abfd, debug_handle *dhandle) {
  uint8_t *bytes;
  mox_size_type size;
  if (!ieee_write_debugging_records(abfd, dhandle, &bytes, &size)) return false;
  if (size == 0) return true;
  const char *err = nullptr;
  mox_section *s = mox_make_section(abfd, ".debug");
  if (s == nullptr) err = "mox_make_section";
  else if (!mox_set_section_flags(abfd, s, SEC_HAS_CONTENTS | SEC_DEBUGGING))
    err = "mox_set_section_flags";
  else if (!mox_set_section_size(abfd, s, size))
    err = "mox_set_section_size";
  else if (!mox_set_section_contents(abfd, s, bytes, 0, size))
    err = "mox_set_section_contents";
  std::free(bytes);
  if (err != nullptr) {
    std::fprintf(stderr, "%s: %s: %s\n", abfd->filename, err, mox_errmsg(mox_get_error()));
    return false;
  }
  return true;
}
