// The stabs reader and its argument demangler.
//
// parse_stab follows the stab kinds that open and close units, files, functions and
// blocks, and parses stab strings (NAME:DESCRIPTOR TYPE...) with a recursive-descent
// parser over the stabs type grammar. Type numbers are kept per file number: each
// N_BINCL and N_EXCL opens a new number, and an N_EXCL shares the types of the
// include it names, so headers read once resolve alike everywhere.
//
// Every parser step checks for the end of the string: a stab string is input, and a
// malformed one is a "Bad stab" (or a warning), never a read past its end.
#include "debuginfo/stabs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demangler/cplus-dem.h"
#include "utility/pool.h"

namespace {

// Feeds a debugging model from a run of stabs, one call per stab. start_stab makes the reader
// state, parse_stab takes the stabs in file order, and finish_stab closes the last function and
// fills the tags that were never defined. Functions, blocks, lines and sources go to the model as
// their stabs arrive, while a stab string passes through parse_stab_string to the recursive
// parse_stab_type, which stores numbered types in slots and gives out indirect types for numbers
// and tags not yet defined. The demangler in the last part recovers argument types for methods
// described by mangled text, and shares the reader's tag table.
constexpr int xcoff_type_count = 34;

// Stabs nest types no deeper than this; deeper input is refused rather than run the
// parser off the host stack.
constexpr unsigned max_parse_depth = 1000;

// Type slots of one file number: a radix tree of 256-way nodes over chunks of 16
// slots, grown in height as larger type numbers appear. Slots never move: indirect
// types point at them.
constexpr unsigned types_per_chunk = 16;
// With 8 bits a level, a chunk number up to 255 needs one level of nodes and one up to 65535 needs
// two.
constexpr unsigned radix_bits = 8;
constexpr unsigned radix_size = 1u << radix_bits;

struct stab_types_chunk {
  debug_type types[types_per_chunk];
};

// The children are nodes at the upper levels and stab_types_chunk objects at the lowest. The
// pointers carry no mark of which they are, so a walk has to count levels from
// stab_file_types::height.
struct stab_radix_node {
  void *child[radix_size];
};

// One object can stand under several file numbers, since an N_EXCL reuses the one its include
// saved. A type stored through one number is then seen through the others.
struct stab_file_types {
  void *root;          // a stab_radix_node, or null
  unsigned height;     // levels of nodes above the chunks
};

struct stab_bincl {
  stab_bincl *next;        // all includes, newest first
  // The include around this one, for the stack of includes still open.
  stab_bincl *next_stack;
  const char *name;
  mox_vma hash;            // the N_BINCL value
  // The index in stab_handle::file_types that was given out when the include opened.
  int file;
  stab_file_types *file_types;  // saved when the include ends
};

// A local of the open function, held back because its stab comes before the N_LBRAC of the block
// it belongs to. stab_emit_pending_vars hands it to the model.
struct stab_pending_var {
  stab_pending_var *next;
  const char *name;
  debug_type type;
  debug_var_kind kind;
  mox_vma val;
};

struct stab_tag {
  stab_tag *next;
  const char *name;
  debug_type_kind kind;    // DEBUG_KIND_ILLEGAL while not known
  // Null until a 'T' stab or finish_stab fills it. `type` refers to this address, so the record
  // must stay where it was allocated.
  debug_type slot;
  debug_type type;         // an indirect type on `slot`
  bool defined;            // filled by its tag definition: off the pending list
};

// Reader records live in the model's memory.
template <class T>
T *pool_new(debug_handle *h) {
  return pool_place<T>(debug_alloc(h, sizeof(T)));
}

}  // namespace

// The state carried from one stab to the next. Some of it belongs to a unit and is reset when a
// new N_SO takes effect, some to the open function, and the include and tag tables last for the
// whole read.
struct stab_handle {
  debug_handle *dhandle;
  mox *abfd;
  // When set, function stabs give the base for line, block and function-end values. When clear,
  // the unit's N_SO value is the base for blocks.
  bool sections;
  mox_symbol **syms;
  long symcount;
  debug_hash_table *global_syms;  // built on the first 'G' stab
  // The path of an N_SO that the model has not been told about yet. It waits because a second N_SO
  // at the same address may add to it.
  const char *so_string;
  mox_vma so_value;
  // Added to block addresses, and taken from the N_SO value when `sections` is false.
  mox_vma file_start_offset;
  // Added to line and block addresses, and set from the function stab when `sections` is true.
  mox_vma function_start_offset;
  // Set to 1 or 2 by the two N_OPT strings that parse_stab knows, and back to 0 when a new unit
  // starts.
  int gcc_compiled;
  // An N_OPT with some other string was seen in this unit. Blocks with a desc of 1 are then
  // skipped, and locals may be recorded without waiting.
  bool n_opt_found;
  const char *main_filename;
  // The innermost open include, linked outwards through next_stack.
  stab_bincl *bincl_stack;
  stab_bincl *bincl_list;
  debug_hash_table *bincl_index;  // (name, value) -> newest include
  unsigned files;
  unsigned files_alloc;
  stab_file_types **file_types;
  bool within_function;
  // The lowest value of a named N_FUN met while the function was open, or 0xffffffff when there
  // was none.
  mox_vma function_end;
  int block_depth;
  // Newest first, so the list runs against the order of the stabs.
  stab_pending_var *pending;
  // Built on first use; type -1 is at index 0 and type -34 at index 33.
  debug_type xcoff_types[xcoff_type_count];
  // All tags made by stab_find_tagged_type, the defined ones included. finish_stab walks this
  // list, while tag_index finds the pending ones by name.
  stab_tag *tags;
  debug_hash_table *tag_index;    // name -> pending tag
  const char *stab;               // the string of the stab being parsed, for messages
  // The nesting of parse_stab_type calls, compared with max_parse_depth.
  unsigned depth;
};

namespace {

// ---------------------------------------------------------------------------------------
// Messages

void bad_stab(stab_handle *info) { std::fprintf(stderr, "Bad stab: %s\n", info->stab); }

// Steps over the expected character, or reports the stab as bad and leaves *pp alone.
bool expect_char(stab_handle *info, const char **pp, char c) {
  if (**pp != c) {
    bad_stab(info);
    return false;
  }
  ++*pp;
  return true;
}

void warn_stab(stab_handle *info, const char *message) {
  std::fprintf(stderr, "Warning: %s: %s\n", message, info->stab);
}

char *savestring(debug_handle *h, const char *start, std::size_t len) {
  return debug_strdup(h, start, len);
}

// A visibility digit of a base class or field; MESSAGE warns about any other character.
debug_visibility parse_visibility_digit(stab_handle *info, const char **pp, const char *message) {
  debug_visibility visibility;
  switch (**pp) {
    case '0': visibility = DEBUG_VISIBILITY_PRIVATE; break;
    case '1': visibility = DEBUG_VISIBILITY_PROTECTED; break;
    case '2': visibility = DEBUG_VISIBILITY_PUBLIC; break;
    default:
      warn_stab(info, message);
      visibility = DEBUG_VISIBILITY_PUBLIC;
      break;
  }
  // An unknown character is consumed like a digit so that parsing goes on behind it, but the end
  // of the string is not stepped over.
  if (**pp != '\0') ++*pp;
  return visibility;
}

// ---------------------------------------------------------------------------------------
// Numbers

// A number with C prefixes ("0x" hexadecimal, "0" octal) and an optional "-" that
// negates it. Target values are 32 bits: a magnitude that does not fit is an overflow,
// which reads as 0 (and warns when the caller does not ask).
mox_vma parse_number(stab_handle *info, const char **pp, bool *poverflow) {
  const char *p = *pp;
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    p++;
  }
  unsigned base = 10;
  // The digit after the "x" is required. A bare "0x" reads as octal 0 and leaves the "x" for the
  // caller.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  uint64_t value = 0;
  bool overflow = false;
  const char *digits = p;
  for (;; p++) {
    unsigned d;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    // A digit outside the base ends the number without an error: "09" reads as 0 and leaves the
    // "9".
    if (d >= base) break;
    value = value * base + d;
    if (value > 0xffffffffu) {
      overflow = true;
      // Later digits are still consumed, and the value falls back to this mark each time. The
      // largest product is 2^32 * 16, which fits 64 bits easily.
      value = 0x100000000ull;  // keeps the product bounded
    }
  }
  if (p == digits) return 0;  // no number: nothing is consumed
  *pp = p;
  if (overflow) {
    if (poverflow != nullptr)
      *poverflow = true;
    else
      warn_stab(info, "numeric overflow");
    return 0;
  }
  uint32_t v = static_cast<uint32_t>(value);
  // The negation is done in 32 bits, so "-1" comes back as 0xffffffff. Callers that want a signed
  // number cast the result to a 32-bit signed type.
  return negative ? static_cast<mox_vma>(0u - v) : v;
}

// A digit starts a plain type number, '(' a file and index pair, and '-' a builtin type. Other
// characters are taken as type descriptors.
bool is_number_start(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == '(' || c == '-';
}

// ---------------------------------------------------------------------------------------
// Type slots

stab_file_types *new_file_types(debug_handle *h) { return pool_new<stab_file_types>(h); }

// Finds the slot of a type number, making the nodes and the chunk on the way. For index 5000 the
// chunk is 312, too large for one level, so a second is added; the walk takes child 1, then child
// 56, and ends at slot 8 of that chunk.
debug_type *file_types_slot(debug_handle *h, stab_file_types *ft, unsigned index) {
  unsigned chunk = index / types_per_chunk;
  if (ft->root == nullptr) {
    ft->root = pool_new<stab_radix_node>(h);
    ft->height = 1;
  }
  // The height is tested first because a shift by 32 would be undefined for a 32-bit value. Four
  // levels reach 2^32 chunks, more than an index can ask for.
  while (ft->height < 4 && (chunk >> (radix_bits * ft->height)) != 0) {
    stab_radix_node *top = pool_new<stab_radix_node>(h);
    // The old tree holds the numbers whose new top bits are 0, so it becomes child 0 and the slots
    // already handed out keep their addresses.
    top->child[0] = ft->root;
    ft->root = top;
    ft->height++;
  }
  void *node = ft->root;
  for (unsigned level = ft->height; level-- > 0;) {
    void **child =
        &static_cast<stab_radix_node *>(node)->child[(chunk >> (radix_bits * level)) & (radix_size - 1)];
    if (*child == nullptr) {
      // The lowest level points at chunks of slots, the levels above it at further nodes.
      if (level == 0)
        *child = pool_new<stab_types_chunk>(h);
      else
        *child = pool_new<stab_radix_node>(h);
    }
    node = *child;
  }
  return &static_cast<stab_types_chunk *>(node)->types[index % types_per_chunk];
}

// Gives `ft` the next file number. The array grows through 8, 16, 32 and so on, and an outgrown
// one is simply left behind in the model's memory.
void add_file_vector(stab_handle *info, stab_file_types *ft) {
  if (info->files == info->files_alloc) {
    unsigned alloc = info->files_alloc == 0 ? 8 : info->files_alloc * 2;
    auto **v = static_cast<stab_file_types **>(
        debug_alloc(info->dhandle, alloc * sizeof(stab_file_types *)));
    // The first allocation has nothing to copy, and file_types may still be null then.
    if (info->files != 0) std::memcpy(v, info->file_types, info->files * sizeof(stab_file_types *));
    info->file_types = v;
    info->files_alloc = alloc;
  }
  info->file_types[info->files++] = ft;
}

// Null, after a message, for a file number not opened yet or a negative index. Otherwise the slot
// exists on return but may still be empty. Negative builtin numbers have no slot and must be
// handled before coming here.
debug_type *stab_find_slot(stab_handle *info, const int *typenums) {
  int filenum = typenums[0];
  int index = typenums[1];
  if (filenum < 0 || static_cast<unsigned>(filenum) >= info->files) {
    std::fprintf(stderr, "Type file number %d out of range\n", filenum);
    return nullptr;
  }
  if (index < 0) {
    std::fprintf(stderr, "Type index number %d out of range\n", index);
    return nullptr;
  }
  return file_types_slot(info->dhandle, info->file_types[filenum], static_cast<unsigned>(index));
}

// Stores a type in a slot unless that would make a type its own real type.
bool stab_store(stab_handle *info, debug_type *slot, debug_type type) {
  if (debug_slot_loops(slot, type)) {
    bad_stab(info);
    return false;
  }
  *slot = type;
  return true;
}

debug_type stab_xcoff_builtin_type(stab_handle *info, int typenum);

// Turns a type number into a type that can be used at once. A number not defined yet gives an
// indirect type on its empty slot, so a use ahead of the definition resolves when the slot is
// filled. Null means the number itself was bad.
debug_type stab_find_type(stab_handle *info, const int *typenums) {
  if (typenums[0] == 0 && typenums[1] < 0) return stab_xcoff_builtin_type(info, typenums[1]);
  debug_type *slot = stab_find_slot(info, typenums);
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr) return debug_make_indirect_type(info->dhandle, slot, nullptr);
  return *slot;
}

// A number that is defined again replaces what its slot held. A negative number cannot be defined,
// since stab_find_slot refuses it.
bool stab_record_type(stab_handle *info, const int *typenums, debug_type type) {
  debug_type *slot = stab_find_slot(info, typenums);
  if (slot == nullptr) return false;
  return stab_store(info, slot, type);
}

// Serves the predefined negative type numbers -1 to -34. Each is built and named on first use and
// then kept, so that repeated references share one type: -1 is "int" and -11 is "void".
debug_type stab_xcoff_builtin_type(stab_handle *info, int typenum) {
  if (typenum >= 0 || typenum < -xcoff_type_count) {
    std::fprintf(stderr, "Unrecognized XCOFF type %d\n", typenum);
    return nullptr;
  }
  // The range check above must come first. It keeps the index within 0 to 33 and keeps the
  // negation from overflowing.
  debug_type &cached = info->xcoff_types[-typenum - 1];
  if (cached != nullptr) return cached;
  struct builtin {
    const char *name;
    char kind;        // i int, u unsigned, v void, f float, b bool, c complex, 0 none
    unsigned size;
  };
  // The position of a row is its type number, so rows must not be moved: row 0 serves -1, row 1
  // serves -2, and so on.
  static constexpr builtin builtins[xcoff_type_count] = {
      {"int", 'i', 4},            {"char", 'i', 1},           {"short", 'i', 2},
      {"long", 'i', 4},           {"unsigned char", 'u', 1},  {"signed char", 'i', 1},
      {"unsigned short", 'u', 2}, {"unsigned int", 'u', 4},   {"unsigned long", 'u', 4},
      {"unsigned long", 'u', 4},  {"void", 'v', 0},           {"float", 'f', 4},
      {"double", 'f', 8},         {"long double", 'f', 8},    {"integer", 'i', 4},
      {"boolean", 'b', 4},        {"short real", 'f', 4},     {"real", 'f', 8},
      {"stringptr", '0', 0},      {"character", 'u', 1},      {"logical*1", 'b', 1},
      {"logical*2", 'b', 2},      {"logical*4", 'b', 4},      {"logical", 'b', 4},
      {"complex", 'c', 8},        {"double complex", 'c', 16}, {"integer*1", 'i', 1},
      {"integer*2", 'i', 2},      {"integer*4", 'i', 4},      {"wchar", 'i', 2},
      {"long long", 'i', 8},      {"unsigned long long", 'u', 8}, {"logical*8", 'b', 8},
      {"integer*8", 'i', 8},
  };
  const builtin &b = builtins[-typenum - 1];
  debug_handle *h = info->dhandle;
  debug_type t = nullptr;
  switch (b.kind) {
    case 'i': t = debug_make_int_type(h, b.size, false); break;
    case 'u': t = debug_make_int_type(h, b.size, true); break;
    case 'v': t = debug_make_void_type(h); break;
    case 'f': t = debug_make_float_type(h, b.size); break;
    case 'b': t = debug_make_bool_type(h, b.size); break;
    case 'c': t = debug_make_complex_type(h, b.size); break;
    default: break;  // stringptr has no type here
  }
  cached = debug_name_type(h, b.name, t);
  return cached;
}

// The tag of that name, or the pending forward tag for it (made when missing).
debug_type stab_find_tagged_type(stab_handle *info, const char *p, std::size_t len,
                                 debug_type_kind kind) {
  std::string key(p, len);
  debug_type dtype = debug_find_tagged_type(info->dhandle, key.c_str(), DEBUG_KIND_ILLEGAL);
  if (dtype != nullptr) return dtype;
  void **slot = debug_hash_lookup(info->tag_index, key.c_str(), 0, false);
  stab_tag *st = slot != nullptr ? static_cast<stab_tag *>(*slot) : nullptr;
  if (st != nullptr) {
    // A tag first met without a kind takes it from the first reference that has one. finish_stab
    // uses it if the tag is never defined.
    if (st->kind == DEBUG_KIND_ILLEGAL) st->kind = kind;
    return st->type;
  }
  st = pool_new<stab_tag>(info->dhandle);
  st->name = savestring(info->dhandle, p, len);
  st->kind = kind;
  // References made from now on go through st->slot, so filling that slot once resolves them all.
  st->type = debug_make_indirect_type(info->dhandle, &st->slot, st->name);
  st->next = info->tags;
  info->tags = st;
  *debug_hash_lookup(info->tag_index, st->name, 0, true) = st;
  return st->type;
}

// ---------------------------------------------------------------------------------------
// Type strings

bool parse_stab_type_number(stab_handle *info, const char **pp, int *typenums) {
  // Without parentheses the number belongs to file 0: "5" gives {0, 5}, while "(2,7)" gives {2,
  // 7}. A missing ',' or ')' is a bad stab.
  if (**pp != '(') {
    typenums[0] = 0;
    typenums[1] = static_cast<int>(parse_number(info, pp, nullptr));
    return true;
  }
  ++*pp;
  typenums[0] = static_cast<int>(parse_number(info, pp, nullptr));
  if (!expect_char(info, pp, ',')) return false;
  typenums[1] = static_cast<int>(parse_number(info, pp, nullptr));
  if (!expect_char(info, pp, ')')) return false;
  return true;
}

debug_type parse_stab_type(stab_handle *info, const char *type_name, const char **pp,
                           debug_type **slotp);

// Reads "INDEX;LOW;HIGH;" behind the 'r'. Basic types are written as ranges too, so the bounds are
// first matched against the known patterns, and a real range type is made when none fits. In
// "int:t1=r1;-2147483648;2147483647;" the type is a range of itself with LOW equal to -HIGH - 1,
// which gives a 4-byte signed integer.
debug_type parse_stab_range_type(stab_handle *info, const char *type_name, const char **pp,
                                 const int *typenums) {
  debug_handle *h = info->dhandle;
  const char *orig = *pp;
  int rangenums[2];
  debug_type index_type = nullptr;
  if (!parse_stab_type_number(info, pp, rangenums)) return nullptr;
  // The type is being defined as a range of its own number, as compilers write their basic types.
  bool self_subrange = rangenums[0] == typenums[0] && rangenums[1] == typenums[1];
  // The index type is defined in place. Parsing restarts at its number, since parse_stab_type
  // needs both the number and the '=' to record it.
  if (**pp == '=') {
    *pp = orig;
    index_type = parse_stab_type(info, nullptr, pp, nullptr);
    if (index_type == nullptr) return nullptr;
  }
  if (**pp == ';') ++*pp;

  // The text of both bounds is kept because a bound that overflows reads as 0 and can then be told
  // apart by its digits alone.
  const char *s2 = *pp;
  bool ov2 = false, ov3 = false;
  int32_t n2 = static_cast<int32_t>(parse_number(info, pp, &ov2));
  if (!expect_char(info, pp, ';')) return nullptr;
  const char *s3 = *pp;
  int32_t n3 = static_cast<int32_t>(parse_number(info, pp, &ov3));
  if (!expect_char(info, pp, ';')) return nullptr;

  if (ov2 || ov3) {
    // The long long types of older compilers: bounds that do not fit 32 bits.
    static constexpr char lllow[] = "01000000000000000000000;";
    static constexpr char llhigh[] = "0777777777777777777777;";
    static constexpr char ullhigh[] = "01777777777777777777777;";
    if (index_type == nullptr) {
      if (std::strncmp(s2, lllow, sizeof lllow - 1) == 0 &&
          std::strncmp(s3, llhigh, sizeof llhigh - 1) == 0)
        return debug_make_int_type(h, 8, false);
      // Here the low bound is an ordinary 0 and the high one overflows, so the signed pattern
      // above cannot match.
      if (!ov2 && n2 == 0 && std::strncmp(s3, ullhigh, sizeof ullhigh - 1) == 0)
        return debug_make_int_type(h, 8, true);
    }
    warn_stab(info, "numeric overflow");
  }

  if (index_type == nullptr) {
    // Widened to 64 bits so that negating the lowest 32-bit value below cannot overflow.
    int64_t lo = n2, hi = n3;
    // A range of itself from 0 to 0 stands for void.
    if (self_subrange && lo == 0 && hi == 0) return debug_make_void_type(h);
    // With a high bound of 0, a positive low bound is a size in bytes. A range of itself is then
    // complex, and the float test below must come after this one.
    if (self_subrange && hi == 0 && lo > 0)
      return debug_make_complex_type(h, static_cast<unsigned>(lo));
    // For example, type 12 given as "r1;8;0;" is an 8-byte float.
    if (hi == 0 && lo > 0) return debug_make_float_type(h, static_cast<unsigned>(lo));
    // Bounds of 0 and -1 mean a 4-byte unsigned integer unless the type's name says long long.
    // This is what type_name is passed down for.
    if (lo == 0 && hi == -1) {
      if (type_name != nullptr) {
        if (std::strcmp(type_name, "long long int") == 0) return debug_make_int_type(h, 8, false);
        if (std::strcmp(type_name, "long long unsigned int") == 0)
          return debug_make_int_type(h, 8, true);
      }
      return debug_make_int_type(h, 4, true);
    }
    if (self_subrange && lo == 0 && hi == 127) return debug_make_int_type(h, 1, false);
    if (lo == 0) {
      // A negative high bound gives the size: 0 to -8 is an 8-byte unsigned integer. The value -1
      // was dealt with above.
      if (hi < 0) return debug_make_int_type(h, static_cast<unsigned>(-hi), true);
      if (hi == 0xff) return debug_make_int_type(h, 1, true);
      if (hi == 0xffff) return debug_make_int_type(h, 2, true);
    } else if (hi == 0 && lo < 0 && (self_subrange || lo == -8)) {
      // The same with the size in the low bound. For a range of another type just -8 is taken this
      // way, as other negative lows may be real bounds.
      return debug_make_int_type(h, static_cast<unsigned>(-lo), true);
    } else if (lo == -hi - 1) {
      // The bounds of a two's complement integer: -128 to 127 has a high of 0x7f and takes one
      // byte.
      if (hi == 0x7f) return debug_make_int_type(h, 1, false);
      if (hi == 0x7fff) return debug_make_int_type(h, 2, false);
      if (hi == 0x7fffffff) return debug_make_int_type(h, 4, false);
    }
  }

  // No pattern matched, and a range over itself has no other type to serve as its index.
  if (self_subrange) {
    bad_stab(info);
    return nullptr;
  }
  index_type = stab_find_type(info, rangenums);
  if (index_type == nullptr) {
    // The number was out of range, which is already reported. The range is kept with a 4-byte int
    // as its index type.
    warn_stab(info, "missing index type");
    index_type = debug_make_int_type(h, 4, false);
  }
  return debug_make_range_type(h, index_type, n2, n3);
}

// Reads what follows a 'b': a sign letter, then width, offset and bit count. "s4;0;32;" gives a
// signed integer of 32 / 8 = 4 bytes.
debug_type parse_stab_sun_builtin_type(stab_handle *info, const char **pp) {
  bool unsignedp;
  switch (**pp) {
    case 's': unsignedp = false; break;
    case 'u': unsignedp = true; break;
    default: bad_stab(info); return nullptr;
  }
  ++*pp;
  // An optional 'c' after the sign letter is accepted and makes no difference to the type.
  if (**pp == 'c') ++*pp;
  parse_number(info, pp, nullptr);  // the width in bytes, redundant with the bits
  if (!expect_char(info, pp, ';')) return nullptr;
  parse_number(info, pp, nullptr);  // the offset, always 0
  if (!expect_char(info, pp, ';')) return nullptr;
  mox_vma bits = parse_number(info, pp, nullptr);
  // The last semicolon may be missing, unlike the two before it.
  if (**pp == ';') ++*pp;
  // A count of 0 bits is how void is written in this form.
  if (bits == 0) return debug_make_void_type(info->dhandle);
  return debug_make_int_type(info->dhandle, bits / 8, unsignedp);
}

// Reads "FORM;BYTES;" behind an 'R'. Forms 3 to 5 are complex and the others plain floats, so
// "1;8;" is an 8-byte float.
debug_type parse_stab_sun_floating_type(stab_handle *info, const char **pp) {
  mox_vma details = parse_number(info, pp, nullptr);
  if (!expect_char(info, pp, ';')) return nullptr;
  mox_vma bytes = parse_number(info, pp, nullptr);
  if (!expect_char(info, pp, ';')) return nullptr;
  if (details >= 3 && details <= 5) return debug_make_complex_type(info->dhandle, bytes);
  return debug_make_float_type(info->dhandle, bytes);
}

// Reads "NAME:VALUE," pairs up to a ';'. "red:0,green:1,;" gives two names with the values 0 and
// 1. The comma is required after the last pair too.
debug_type parse_stab_enum_type(stab_handle *info, const char **pp) {
  debug_handle *h = info->dhandle;
  if (**pp == '-') {
    // A prefix of some compilers, up to the first ':'.
    const char *colon = std::strchr(*pp, ':');
    if (colon == nullptr) {
      bad_stab(info);
      return nullptr;
    }
    *pp = colon + 1;
  }
  std::vector<const char *> names;
  std::vector<int32_t> values;
  while (**pp != '\0' && **pp != ';' && **pp != ',') {
    const char *colon = std::strchr(*pp, ':');
    if (colon == nullptr) {
      bad_stab(info);
      return nullptr;
    }
    const char *name = savestring(h, *pp, static_cast<std::size_t>(colon - *pp));
    *pp = colon + 1;
    int32_t val = static_cast<int32_t>(parse_number(info, pp, nullptr));
    if (!expect_char(info, pp, ',')) return nullptr;
    names.push_back(name);
    values.push_back(val);
  }
  // One element more than the names is allocated and left unwritten. It ends the list, which
  // relies on debug_alloc giving zeroed memory.
  auto **pnames = static_cast<const char **>(debug_alloc(h, (names.size() + 1) * sizeof(char *)));
  auto *pvalues = static_cast<int32_t *>(debug_alloc(h, (values.size() + 1) * sizeof(int32_t)));
  for (std::size_t i = 0; i < names.size(); i++) {
    pnames[i] = names[i];
    pvalues[i] = values[i];
  }
  if (**pp == ';') ++*pp;
  return debug_make_enum_type(h, pnames, pvalues);
}

// Reads "INDEX;LOW;HIGH;ELEMENT" behind "ar". With "1;0;9;2" the index type is 1, the bounds are 0
// and 9, and the elements have type 2. `stringp` comes from an 'S' attribute in front of the type.
debug_type parse_stab_array_type(stab_handle *info, const char **pp, bool stringp) {
  debug_handle *h = info->dhandle;
  // A copy of the position looks ahead, so that *pp still stands at the number if it has to be
  // parsed as a full type.
  const char *p = *pp;
  int typenums[2];
  if (!parse_stab_type_number(info, &p, typenums)) return nullptr;
  debug_type index_type;
  // Type 0 that is not defined here is taken as int, and no slot is looked up for it.
  if (typenums[0] == 0 && typenums[1] == 0 && *p != '=') {
    index_type = debug_find_named_type(h, "int");
    if (index_type == nullptr) index_type = debug_make_int_type(h, 4, false);
    *pp = p;
  } else {
    index_type = parse_stab_type(info, nullptr, pp, nullptr);
    if (index_type == nullptr) return nullptr;
  }
  if (!expect_char(info, pp, ';')) return nullptr;
  bool adjustable = false;
  // A character other than a digit or '-' in front of a bound marks it as not constant. It is
  // stepped over, and the number behind it is still read to keep the position right.
  if (**pp != '\0' && !std::isdigit(static_cast<unsigned char>(**pp)) && **pp != '-') {
    ++*pp;
    adjustable = true;
  }
  int32_t lower = static_cast<int32_t>(parse_number(info, pp, nullptr));
  if (!expect_char(info, pp, ';')) return nullptr;
  if (**pp != '\0' && !std::isdigit(static_cast<unsigned char>(**pp)) && **pp != '-') {
    ++*pp;
    adjustable = true;
  }
  int32_t upper = static_cast<int32_t>(parse_number(info, pp, nullptr));
  if (!expect_char(info, pp, ';')) return nullptr;
  debug_type element_type = parse_stab_type(info, nullptr, pp, nullptr);
  if (element_type == nullptr) return nullptr;
  // Bounds that are not constant are replaced by 0 and -1, whatever numbers were read.
  if (adjustable) {
    lower = 0;
    upper = -1;
  }
  return debug_make_array_type(h, element_type, index_type, lower, upper, stringp);
}

// Copies a list into the model's memory with one unwritten element at the end as its null mark,
// which relies on zeroed memory. An empty list gives a non-null array, so callers that need null
// for "none" must see to it themselves.
template <class T>
T **pool_array(debug_handle *h, const std::vector<T *> &v) {
  auto **a = static_cast<T **>(debug_alloc(h, (v.size() + 1) * sizeof(T *)));
  for (std::size_t i = 0; i < v.size(); i++) a[i] = v[i];
  return a;
}

// Reads "!COUNT," and then, for each base, a virtual digit, a visibility digit, "BITPOS,", a type
// and ';'. "!1,020,7;" is one public, non-virtual base at bit 0 with type 7. Without the '!' there
// are no bases and *retp stays null.
bool parse_stab_baseclasses(stab_handle *info, const char **pp, debug_baseclass ***retp) {
  *retp = nullptr;
  if (**pp != '!') return true;
  ++*pp;
  mox_vma count = parse_number(info, pp, nullptr);
  if (!expect_char(info, pp, ',')) return false;
  // The count is input: the array grows as bases are read, not by the count.
  std::vector<debug_baseclass *> classes;
  // A count larger than the bases present does not loop for long: each round has to read a type,
  // and that fails at the end of the string.
  for (mox_vma i = 0; i < count; i++) {
    bool virtualp;
    switch (**pp) {
      case '0': virtualp = false; break;
      case '1': virtualp = true; break;
      default:
        warn_stab(info, "unknown virtual character for baseclass");
        virtualp = false;
        break;
    }
    if (**pp != '\0') ++*pp;
    debug_visibility visibility =
        parse_visibility_digit(info, pp, "unknown visibility character for baseclass");
    mox_vma bitpos = parse_number(info, pp, nullptr);
    if (!expect_char(info, pp, ',')) return false;
    debug_type type = parse_stab_type(info, nullptr, pp, nullptr);
    if (type == nullptr) return false;
    classes.push_back(debug_make_baseclass(info->dhandle, type, bitpos, virtualp, visibility));
    if (**pp != ';') return false;
    ++*pp;
  }
  *retp = pool_array(info->dhandle, classes);
  return true;
}

// A C++ abbreviation ("$vf", "$vb"): the virtual-table pointer or a virtual base.
bool parse_stab_cpp_abbrev(stab_handle *info, const char **pp, debug_field **retp) {
  // The form is "$vLETTER CONTEXT:TYPE,BITPOS;" without the blank. "$vf7:8,0;" makes a field
  // "_vptr$" of type 8 at bit 0.
  debug_handle *h = info->dhandle;
  ++*pp;  // the marker
  if (!expect_char(info, pp, 'v')) return false;
  char abbrev = **pp;
  if (abbrev == '\0') {
    bad_stab(info);
    return false;
  }
  ++*pp;
  // The context comes before the ':' and has to be parsed in both cases, though its name is used
  // for a virtual base alone.
  debug_type context = parse_stab_type(info, nullptr, pp, nullptr);
  if (context == nullptr) return false;
  const char *name;
  switch (abbrev) {
    case 'f':
      name = "_vptr$";
      break;
    case 'b': {
      // A virtual base of class Foo becomes the field "_vb$Foo".
      const char *type_name = debug_get_type_name(h, context);
      if (type_name == nullptr) {
        warn_stab(info, "unnamed $vb type");
        type_name = "FOO";
      }
      std::string n = std::string("_vb$") + type_name;
      name = savestring(h, n.data(), n.size());
      break;
    }
    default:
      warn_stab(info, "unrecognized C++ abbreviation");
      name = "INVALID_CPLUSPLUS_ABBREV";
      break;
  }
  if (!expect_char(info, pp, ':')) return false;
  debug_type type = parse_stab_type(info, nullptr, pp, nullptr);
  if (type == nullptr) return false;
  if (!expect_char(info, pp, ',')) return false;
  mox_vma bitpos = parse_number(info, pp, nullptr);
  if (!expect_char(info, pp, ';')) return false;
  *retp = debug_make_field(h, name, type, bitpos, 0, DEBUG_VISIBILITY_PRIVATE);
  return true;
}

// Reads "NAME:TYPE,BITPOS,BITSIZE;", or "NAME:TYPE:VARIABLE;" for a static member. `colon` is the
// ':' after the name, already found by the caller. "count:1,32,32;" is a field of type 1 that
// starts at bit 32 and is 32 bits wide.
bool parse_stab_one_struct_field(stab_handle *info, const char **pp, const char *colon,
                                 debug_field **retp, bool *staticsp) {
  debug_handle *h = info->dhandle;
  const char *name = savestring(h, *pp, static_cast<std::size_t>(colon - *pp));
  *pp = colon + 1;
  debug_visibility visibility = DEBUG_VISIBILITY_PUBLIC;
  if (**pp == '/') {
    ++*pp;
    visibility = parse_visibility_digit(info, pp, "unknown visibility character for field");
  }
  debug_type type = parse_stab_type(info, nullptr, pp, nullptr);
  if (type == nullptr) return false;
  // A second ':' in place of the ',' marks a static member, and the text up to the ';' names the
  // variable that holds it. *staticsp is set here and not cleared, so it covers all fields of the
  // class.
  if (**pp == ':') {
    ++*pp;
    const char *semi = std::strchr(*pp, ';');
    if (semi == nullptr) {
      bad_stab(info);
      return false;
    }
    const char *varname = savestring(h, *pp, static_cast<std::size_t>(semi - *pp));
    *pp = semi + 1;
    *retp = debug_make_static_member(h, name, type, varname, visibility);
    *staticsp = true;
    return true;
  }
  if (!expect_char(info, pp, ',')) return false;
  mox_vma bitpos = parse_number(info, pp, nullptr);
  if (!expect_char(info, pp, ',')) return false;
  mox_vma bitsize = parse_number(info, pp, nullptr);
  if (!expect_char(info, pp, ';')) return false;
  // Fields optimised out and zero-length arrays.
  if (bitpos == 0 && bitsize == 0) visibility = DEBUG_VISIBILITY_IGNORE;
  *retp = debug_make_field(h, name, type, bitpos, bitsize, visibility);
  return true;
}

// Collects fields until the ';' that ends them or until a name followed by "::", which starts the
// methods. At the end of the string no ':' is found, which makes it a bad stab and ends the loop.
bool parse_stab_struct_fields(stab_handle *info, const char **pp, debug_field ***retp,
                              bool *staticsp) {
  *retp = nullptr;
  *staticsp = false;
  std::vector<debug_field *> fields;
  while (**pp != ';') {
    const char *p = *pp;
    // A name such as "$_0" or "._0" is an ordinary field, so the character after the marker has to
    // be checked as well.
    if ((*p == '$' || *p == '.') && p[1] != '_') {
      debug_field *f = nullptr;
      if (!parse_stab_cpp_abbrev(info, pp, &f)) return false;
      fields.push_back(f);
      continue;
    }
    const char *colon = std::strchr(p, ':');
    if (colon == nullptr) {
      bad_stab(info);
      return false;
    }
    if (colon[1] == ':') break;  // the methods follow
    debug_field *f = nullptr;
    if (!parse_stab_one_struct_field(info, pp, colon, &f, staticsp)) return false;
    fields.push_back(f);
  }
  *retp = pool_array(info->dhandle, fields);
  return true;
}

// A method given only by its argument text: rebuilds the physical name and the
// argument types from the mangling.
debug_type parse_stab_argtypes(stab_handle *info, debug_type class_type, const char *fieldname,
                               const char *tagname, debug_type return_type,
                               const char *argtypes, bool constp, bool volatilep,
                               const char **pphysname) {
  debug_handle *h = info->dhandle;
  // The text is already a complete constructor name when it starts with "__" and a class
  // ("__3Foo..."), or with "__ct".
  bool is_full_physname_constructor =
      (argtypes[0] == '_' && argtypes[1] == '_' &&
       (std::isdigit(static_cast<unsigned char>(argtypes[2])) || argtypes[2] == 'Q' ||
        argtypes[2] == 't')) ||
      std::strncmp(argtypes, "__ct", 4) == 0;
  // A method named like its class is a constructor too, but its text holds just the arguments, so
  // its name still has to be built.
  bool is_constructor = is_full_physname_constructor ||
                        (tagname != nullptr && std::strcmp(fieldname, tagname) == 0);
  // Destructors are told by "_$_", "_._" or "__dt" at the start of the text.
  bool is_destructor =
      (argtypes[0] == '_' && (argtypes[1] == '$' || argtypes[1] == '.') && argtypes[2] == '_') ||
      std::strncmp(argtypes, "__dt", 4) == 0;

  // These texts are physical names as they stand. Adding a class prefix would spoil them.
  if (is_destructor || is_full_physname_constructor) {
    *pphysname = argtypes;
  } else {
    std::string physname;
    // An operator method is named "op$" or "op." plus the operator. The three characters are kept
    // and the rest is replaced by its mangled form.
    if (fieldname[0] == 'o' && fieldname[1] == 'p' && (fieldname[2] == '$' || fieldname[2] == '.')) {
      const char *opname = cplus_mangle_opname(fieldname + 3, 0);
      if (opname == nullptr) {
        std::fprintf(stderr, "No mangling for \"%s\"\n", fieldname);
        return nullptr;
      }
      physname.assign(fieldname, 3);
      physname += opname;
    } else if (!is_constructor) {
      physname = fieldname;
    }
    // For a const method "bar" of class "Foo" with the argument text "i", the result is
    // "bar__C3Fooi". A constructor has no name in front and starts with the "__".
    physname += "__";
    if (constp) physname += 'C';
    if (volatilep) physname += 'V';
    // The class part is left out for an unnamed class and for a template instance, whose name
    // holds a '<'.
    if (tagname != nullptr && *tagname != '\0' && std::strchr(tagname, '<') == nullptr) {
      physname += std::to_string(std::strlen(tagname));
      physname += tagname;
    }
    physname += argtypes;
    *pphysname = savestring(h, physname.data(), physname.size());
  }

  // Without argument text there is nothing to demangle, and a destructor takes no arguments. Both
  // get an empty list, the single element being its end mark.
  if (*argtypes == '\0' || is_destructor) {
    auto **args = static_cast<debug_type *>(debug_alloc(h, sizeof(debug_type)));
    return debug_make_method_type(h, return_type, class_type, args, false);
  }
  bool varargs = false;
  // The arguments are read back out of the name just built, so the name must follow the form that
  // stab_demangle_prefix can split.
  debug_type *args = stab_demangle_argtypes(h, info, *pphysname, &varargs);
  if (args == nullptr) return nullptr;
  return debug_make_method_type(h, return_type, class_type, args, varargs);
}

// Reads methods until a ';' or a name not followed by "::". Each has one or more variants of the
// form TYPE:TEXT; followed by a visibility digit, a const/volatile letter and a kind, and a ';'
// closes the list. "get::2:i;2A.;" is one public variant of "get" with type 2, neither const nor
// volatile.
bool parse_stab_members(stab_handle *info, const char *tagname, const char **pp,
                        const int *typenums, debug_method ***retp) {
  debug_handle *h = info->dhandle;
  *retp = nullptr;
  std::vector<debug_method *> methods;
  while (**pp != ';') {
    const char *colon = std::strchr(*pp, ':');
    if (colon == nullptr || colon[1] != ':') break;
    const char *name;
    if ((*pp)[0] != 'o' || (*pp)[1] != 'p' || (*pp)[2] != '$') {
      name = savestring(h, *pp, static_cast<std::size_t>(colon - *pp));
      *pp = colon + 2;
    } else {
      // "op$::TEXT." names an operator whose text may hold colons.
      *pp = colon + 2;
      const char *dot = std::strchr(*pp, '.');
      if (dot == nullptr) {
        bad_stab(info);
        return false;
      }
      name = savestring(h, *pp, static_cast<std::size_t>(dot - *pp));
      *pp = dot + 1;
    }

    std::vector<debug_method_variant *> variants;
    // Holds a type read one step too far behind a virtual variant, so that the next round uses it
    // instead of parsing again.
    debug_type look_ahead_type = nullptr;
    do {
      debug_type type;
      if (look_ahead_type != nullptr) {
        type = look_ahead_type;
        look_ahead_type = nullptr;
      } else {
        type = parse_stab_type(info, nullptr, pp, nullptr);
        if (type == nullptr) return false;
        if (**pp != ':') {
          bad_stab(info);
          return false;
        }
      }
      ++*pp;
      const char *semi = std::strchr(*pp, ';');
      if (semi == nullptr) {
        bad_stab(info);
        return false;
      }
      bool varargs;
      // A method type without parameter types, as "##" makes it, leaves the arguments to be worked
      // out from the text.
      bool stub = debug_get_type_kind(h, type) == DEBUG_KIND_METHOD &&
                  debug_get_parameter_types(h, type, &varargs) == nullptr;
      const char *argtypes = savestring(h, *pp, static_cast<std::size_t>(semi - *pp));
      *pp = semi + 1;

      debug_visibility visibility;
      switch (**pp) {
        case '0': visibility = DEBUG_VISIBILITY_PRIVATE; break;
        case '1': visibility = DEBUG_VISIBILITY_PROTECTED; break;
        default: visibility = DEBUG_VISIBILITY_PUBLIC; break;
      }
      // Characters other than '0' and '1' count as public and are stepped over as well.
      if (**pp != '\0') ++*pp;

      bool constp = false, volatilep = false;
      switch (**pp) {
        case 'A': ++*pp; break;
        case 'B': constp = true; ++*pp; break;
        case 'C': volatilep = true; ++*pp; break;
        case 'D': constp = volatilep = true; ++*pp; break;
        case '*':
        case '?':
        case '.':
          break;
        // The position is left alone here, since the character may already be the kind that the
        // next switch reads.
        default:
          warn_stab(info, "const/volatile indicator missing");
          break;
      }

      bool staticp = false;
      mox_vma voffset = 0;
      debug_type context = nullptr;
      switch (**pp) {
        case '*':
          ++*pp;
          voffset = parse_number(info, pp, nullptr);
          if (!expect_char(info, pp, ';')) return false;
          // The low 31 bits are kept as the offset in the virtual table.
          voffset &= 0x7fffffff;
          // The type that follows may belong to two things. Before a ':' it is the type of the
          // next variant, and before a ';' it is the class that introduced the virtual method.
          if (**pp != ';' && **pp != '\0') {
            look_ahead_type = parse_stab_type(info, nullptr, pp, nullptr);
            if (look_ahead_type == nullptr) return false;
            if (**pp != ':') {
              // Not the next variant's type: the class that introduced the method.
              context = look_ahead_type;
              look_ahead_type = nullptr;
              if (!expect_char(info, pp, ';')) return false;
            }
          }
          break;
        case '?':
          ++*pp;
          staticp = true;
          // For a static method, a text that does not start with the method's name is taken as
          // arguments alone, so the physical name has to be rebuilt.
          if (std::strncmp(argtypes, name, std::strlen(name)) != 0) stub = true;
          break;
        case '.':
          ++*pp;
          break;
        default:
          warn_stab(info, "member function type missing");
          break;
      }

      const char *physname = argtypes;
      if (stub) {
        // The class is still being parsed and its slot is normally empty, so this gives an
        // indirect type that resolves once the class is recorded. A class without a type number
        // fails here.
        debug_type class_type = stab_find_type(info, typenums);
        if (class_type == nullptr) return false;
        debug_type return_type = debug_get_return_type(h, type);
        if (return_type == nullptr) {
          bad_stab(info);
          return false;
        }
        type = parse_stab_argtypes(info, class_type, name, tagname, return_type, argtypes, constp,
                                   volatilep, &physname);
        if (type == nullptr) return false;
      }
      if (!staticp)
        variants.push_back(debug_make_method_variant(h, physname, type, visibility, constp,
                                                     volatilep, voffset, context));
      else
        variants.push_back(
            debug_make_static_method_variant(h, physname, type, visibility, constp, volatilep));
    } while (**pp != ';' && **pp != '\0');
    // The ';' that ends the variants of this method.
    if (**pp != '\0') ++*pp;
    methods.push_back(debug_make_method(h, name, pool_array(h, variants)));
  }
  // With no methods *retp stays null, which parse_stab_struct_type needs to tell a plain struct
  // from a class.
  if (!methods.empty()) *retp = pool_array(h, methods);
  return true;
}

// Reads the optional "~%TYPE" at the end of a class, which names the class that holds the
// virtual-table pointer. Without it both results stay cleared and the call succeeds.
bool parse_stab_tilde_field(stab_handle *info, const char **pp, const int *typenums,
                            debug_type *retvptrbase, bool *retownvptr) {
  *retvptrbase = nullptr;
  *retownvptr = false;
  if (**pp == ';') ++*pp;
  if (**pp != '~') return true;
  ++*pp;
  if (**pp == '=' || **pp == '+' || **pp == '-') ++*pp;
  if (**pp != '%') return true;
  ++*pp;
  // The number is read once to compare it with the class's own. If it differs, parsing goes back
  // here and reads a full type, which may be defined in place.
  const char *hold = *pp;
  int vtypenums[2];
  if (!parse_stab_type_number(info, pp, vtypenums)) return false;
  // The class names itself, so it holds its own pointer and no other base has to be recorded.
  if (vtypenums[0] == typenums[0] && vtypenums[1] == typenums[1]) {
    *retownvptr = true;
    return true;
  }
  *pp = hold;
  debug_type vtype = parse_stab_type(info, nullptr, pp, nullptr);
  if (vtype == nullptr) return false;
  const char *semi = std::strchr(*pp, ';');
  if (semi == nullptr) {
    bad_stab(info);
    return false;
  }
  *retvptrbase = vtype;
  *pp = semi + 1;
  return true;
}

// Runs the parts in the order of the text: size, bases, fields, methods, table pointer.
// "8x:1,0,32;y:1,32,32;;" is 8 bytes with two fields and nothing else, so it becomes a plain
// struct. `tagname` is used to recognise constructors, and `typenums` is the number being defined.
debug_type parse_stab_struct_type(stab_handle *info, const char *tagname, const char **pp,
                                  bool structp, const int *typenums) {
  mox_vma size = parse_number(info, pp, nullptr);
  debug_baseclass **baseclasses = nullptr;
  debug_field **fields = nullptr;
  debug_method **methods = nullptr;
  debug_type vptrbase = nullptr;
  bool statics = false, ownvptr = false;
  if (!parse_stab_baseclasses(info, pp, &baseclasses) ||
      !parse_stab_struct_fields(info, pp, &fields, &statics) ||
      !parse_stab_members(info, tagname, pp, typenums, &methods) ||
      !parse_stab_tilde_field(info, pp, typenums, &vptrbase, &ownvptr))
    return nullptr;
  // One static member, base list, method or table pointer is enough to need an object type, as the
  // plain form takes fields alone.
  if (!statics && baseclasses == nullptr && methods == nullptr && vptrbase == nullptr && !ownvptr)
    return debug_make_struct_type(info->dhandle, structp, size, fields);
  return debug_make_object_type(info->dhandle, structp, size, fields, baseclasses, methods,
                                vptrbase, ownvptr);
}

debug_type parse_stab_type_body(stab_handle *info, const char *type_name, const char **pp,
                                debug_type **slotp);

// The entry for all nested types. It counts the depth and leaves the work to parse_stab_type_body,
// whose many returns all come back through the decrement here.
debug_type parse_stab_type(stab_handle *info, const char *type_name, const char **pp,
                           debug_type **slotp) {
  if (info->depth >= max_parse_depth) {
    bad_stab(info);
    return nullptr;
  }
  info->depth++;
  debug_type t = parse_stab_type_body(info, type_name, pp, slotp);
  info->depth--;
  return t;
}

// Parses one type, with or without a number. "5" gives what slot {0, 5} holds, or an indirect type
// on it, while "5=*1" makes a pointer to type 1 and stores it there. *slotp is set for the second
// form alone, so a caller can later put a named type in the slot. Null means failure.
debug_type parse_stab_type_body(stab_handle *info, const char *type_name, const char **pp,
                                debug_type **slotp) {
  debug_handle *h = info->dhandle;
  if (slotp != nullptr) *slotp = nullptr;
  int size = -1;
  bool stringp = false;
  int typenums[2];

  if (!is_number_start(**pp)) {
    // The mark for a type without a number: nothing is recorded for it at the end.
    typenums[0] = typenums[1] = -1;
  } else {
    if (!parse_stab_type_number(info, pp, typenums)) return nullptr;
    // A number without '=' is a reference, and nothing after it belongs to this type.
    if (**pp != '=') return stab_find_type(info, typenums);
    if (slotp != nullptr && typenums[0] >= 0 && typenums[1] >= 0)
      *slotp = stab_find_slot(info, typenums);
    ++*pp;
    while (**pp == '@') {
      const char *p = *pp + 1;
      if (is_number_start(*p)) break;  // an offset type, not an attribute
      const char *attr = p;
      const char *semi = std::strchr(p, ';');
      if (semi == nullptr) {
        bad_stab(info);
        return nullptr;
      }
      *pp = semi + 1;
      switch (*attr) {
        case 's':
          // The size is given in bits; the model keeps bytes.
          size = std::atoi(attr + 1) / 8;
          // "@s64;" gives 8 bytes. Sizes below 8 bits and unreadable ones come out as 0 and count
          // as not given.
          if (size <= 0) size = -1;
          break;
        case 'S':
          stringp = true;
          break;
        default:
          break;  // attributes of newer compilers
      }
    }
  }

  char descriptor = **pp;
  if (descriptor == '\0') {
    bad_stab(info);
    return nullptr;
  }
  ++*pp;
  debug_type dtype;
  switch (descriptor) {
    case 'x': {
      debug_type_kind code;
      switch (**pp) {
        case 's': code = DEBUG_KIND_STRUCT; break;
        case 'u': code = DEBUG_KIND_UNION; break;
        case 'e': code = DEBUG_KIND_ENUM; break;
        default:
          warn_stab(info, "unrecognized cross reference type");
          code = DEBUG_KIND_STRUCT;
          break;
      }
      if (**pp != '\0') ++*pp;
      const char *q1 = std::strchr(*pp, '<');
      const char *p = std::strchr(*pp, ':');
      if (p == nullptr) {
        bad_stab(info);
        return nullptr;
      }
      // "x" names may hold "::" inside template arguments.
      while (q1 != nullptr && p > q1 && p[1] == ':') {
        // In "A<B::C>:" the first ':' lies between '<' and '>', so the search goes on behind the
        // "::" and ends at the ':' after the '>'.
        const char *q2 = std::strchr(q1, '>');
        if (q2 == nullptr || q2 < p) break;
        p = std::strchr(p + 2, ':');
        if (p == nullptr) {
          bad_stab(info);
          return nullptr;
        }
      }
      dtype = stab_find_tagged_type(info, *pp, static_cast<std::size_t>(p - *pp), code);
      *pp = p + 1;
      break;
    }
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
    case '(': {
      // Defined as another type number.
      --*pp;
      const char *hold = *pp;
      int xtypenums[2];
      if (!parse_stab_type_number(info, pp, xtypenums)) return nullptr;
      // A type defined as its own number is void, as in "void:t15=15".
      if (typenums[0] == xtypenums[0] && typenums[1] == xtypenums[1]) {
        dtype = debug_make_void_type(h);
      } else {
        *pp = hold;
        dtype = parse_stab_type(info, nullptr, pp, nullptr);
        if (dtype == nullptr) return nullptr;
      }
      if (typenums[0] != -1 && !stab_record_type(info, typenums, dtype)) return nullptr;
      break;
    }
    case '*':
      dtype = debug_make_pointer_type(h, parse_stab_type(info, nullptr, pp, nullptr));
      break;
    case '&':
      dtype = debug_make_reference_type(h, parse_stab_type(info, nullptr, pp, nullptr));
      break;
    case 'f':
      dtype = debug_make_function_type(h, parse_stab_type(info, nullptr, pp, nullptr), nullptr,
                                       false);
      break;
    case 'k':
      dtype = debug_make_const_type(h, parse_stab_type(info, nullptr, pp, nullptr));
      break;
    case 'B':
      dtype = debug_make_volatile_type(h, parse_stab_type(info, nullptr, pp, nullptr));
      break;
    case '@': {
      debug_type domain = parse_stab_type(info, nullptr, pp, nullptr);
      if (domain == nullptr) return nullptr;
      if (!expect_char(info, pp, ',')) return nullptr;
      debug_type memtype = parse_stab_type(info, nullptr, pp, nullptr);
      if (memtype == nullptr) return nullptr;
      dtype = debug_make_offset_type(h, domain, memtype);
      break;
    }
    case '#': {
      // "##RETURN;" gives the return type alone. The missing argument list makes
      // parse_stab_members treat the method as a stub.
      if (**pp == '#') {
        ++*pp;
        debug_type return_type = parse_stab_type(info, nullptr, pp, nullptr);
        if (return_type == nullptr) return nullptr;
        if (!expect_char(info, pp, ';')) return nullptr;
        dtype = debug_make_method_type(h, return_type, nullptr, nullptr, false);
        break;
      }
      debug_type domain = parse_stab_type(info, nullptr, pp, nullptr);
      if (domain == nullptr) return nullptr;
      if (!expect_char(info, pp, ',')) return nullptr;
      debug_type return_type = parse_stab_type(info, nullptr, pp, nullptr);
      if (return_type == nullptr) return nullptr;
      std::vector<debug_type> args;
      // The end of the string is no ',' either, so expect_char ends this loop on a cut-off list.
      while (**pp != ';') {
        if (!expect_char(info, pp, ',')) return nullptr;
        debug_type arg = parse_stab_type(info, nullptr, pp, nullptr);
        if (arg == nullptr) return nullptr;
        args.push_back(arg);
      }
      ++*pp;
      bool varargs;
      // A list that ends in void is complete, and the void is dropped. Any other ending, an empty
      // list included, means that more arguments may follow.
      if (args.empty() || debug_get_type_kind(h, args.back()) != DEBUG_KIND_VOID) {
        varargs = true;
      } else {
        args.pop_back();
        varargs = false;
      }
      dtype = debug_make_method_type(h, return_type, domain, pool_array(h, args), varargs);
      break;
    }
    case 'r':
      dtype = parse_stab_range_type(info, type_name, pp, typenums);
      break;
    case 'b':
      dtype = parse_stab_sun_builtin_type(info, pp);
      break;
    case 'R':
      dtype = parse_stab_sun_floating_type(info, pp);
      break;
    case 'e':
      dtype = parse_stab_enum_type(info, pp);
      break;
    case 's':
    case 'u':
      // The name is passed down so that a method named like the class is recognised as a
      // constructor.
      dtype = parse_stab_struct_type(info, type_name, pp, descriptor == 's', typenums);
      break;
    case 'a':
      if (!expect_char(info, pp, 'r')) return nullptr;
      dtype = parse_stab_array_type(info, pp, stringp);
      break;
    case 'S':
      dtype = debug_make_set_type(h, parse_stab_type(info, nullptr, pp, nullptr), stringp);
      break;
    default:
      bad_stab(info);
      return nullptr;
  }
  if (dtype == nullptr) return nullptr;
  // Stored after the body is parsed. References to this number inside the body found an empty slot
  // and got indirect types, which resolve now.
  if (typenums[0] != -1 && !stab_record_type(info, typenums, dtype)) return nullptr;
  // The size attribute is applied to the finished type, as it comes before the descriptor that
  // says what to build.
  if (size != -1 && !debug_record_type_size(h, dtype, static_cast<unsigned>(size))) return nullptr;
  return dtype;
}

// ---------------------------------------------------------------------------------------
// Variables, includes, stab strings

bool stab_record_variable(stab_handle *info, const char *name, debug_type type,
                          debug_var_kind kind, mox_vma val) {
  // Locals wait until the next N_LBRAC, N_RBRAC or function end. Globals, statics, variables
  // outside a function, and units with an unknown N_OPT string and no known compiler are recorded
  // at once.
  if (kind == DEBUG_VAR_GLOBAL || kind == DEBUG_VAR_STATIC || !info->within_function ||
      (info->gcc_compiled == 0 && info->n_opt_found))
    return debug_record_variable(info->dhandle, name, type, kind, val);
  stab_pending_var *v = pool_new<stab_pending_var>(info->dhandle);
  v->next = info->pending;
  v->name = name;
  v->type = type;
  v->kind = kind;
  v->val = val;
  info->pending = v;
  return true;
}

bool stab_emit_pending_vars(stab_handle *info) {
  // The list is newest first, so the model gets the locals in the reverse of their order in the
  // stabs.
  for (stab_pending_var *v = info->pending; v != nullptr; v = v->next)
    if (!debug_record_variable(info->dhandle, v->name, v->type, v->kind, v->val)) return false;
  info->pending = nullptr;
  return true;
}

// Opens an include: it goes on the list and the stack, and takes the next file number. An earlier
// include with the same name and value is replaced in the index, so an N_EXCL finds the newest.
void push_bincl(stab_handle *info, const char *name, mox_vma hash) {
  stab_bincl *n = pool_new<stab_bincl>(info->dhandle);
  n->next = info->bincl_list;
  n->next_stack = info->bincl_stack;
  n->name = name;
  n->hash = hash;
  // Must be read before add_file_vector below, which gives this number to the new slots.
  n->file = static_cast<int>(info->files);
  info->bincl_list = n;
  info->bincl_stack = n;
  *debug_hash_lookup(info->bincl_index, name, hash, true) = n;
  add_file_vector(info, new_file_types(info->dhandle));
}

// Closes the innermost include and returns the source to go back to, which is the include around
// it or else the main file. With no include open the main file is returned and nothing changes.
const char *pop_bincl(stab_handle *info) {
  stab_bincl *o = info->bincl_stack;
  if (o == nullptr) return info->main_filename;
  info->bincl_stack = o->next_stack;
  // Kept with the include because file_types starts afresh with each unit, and an N_EXCL in a
  // later unit still has to find these types.
  o->file_types = info->file_types[o->file];
  if (info->bincl_stack == nullptr) return info->main_filename;
  return info->bincl_stack->name;
}

// Takes one file number whether or not the include is known. Later "(FILE,INDEX)" pairs count the
// N_EXCL, so leaving it out would shift them to the wrong files.
void find_excl(stab_handle *info, const char *name, mox_vma hash) {
  void **slot = debug_hash_lookup(info->bincl_index, name, hash, false);
  if (slot == nullptr) {
    warn_stab(info, "Undefined N_EXCL");
    add_file_vector(info, new_file_types(info->dhandle));
    return;
  }
  stab_bincl *l = static_cast<stab_bincl *>(*slot);
  // An include that has not ended has no saved types yet, and then empty slots are used.
  add_file_vector(info, l->file_types != nullptr ? l->file_types : new_file_types(info->dhandle));
}

// The address of the first symbol of that name (less the leading character), else
// the stab's own value.
mox_vma global_symbol_value(stab_handle *info, const char *name, mox_vma value) {
  if (name == nullptr || info->symcount <= 0 || info->syms == nullptr) return value;
  if (info->global_syms == nullptr) {
    info->global_syms = debug_hash_create(info->dhandle);
    char leading = info->abfd != nullptr ? mox_get_symbol_leading_char(info->abfd) : '\0';
    for (long i = 0; i < info->symcount; i++) {
      mox_symbol *s = info->syms[i];
      if (s == nullptr || s->name == nullptr) continue;
      const char *n = s->name;
      // With a leading '_' the symbol "_count" is stored as "count", which is how the stab names
      // it.
      if (leading != '\0' && *n == leading) ++n;
      void **slot = debug_hash_lookup(info->global_syms, n, 0, true);
      // The first symbol of a name is kept, and later duplicates are ignored.
      if (*slot == nullptr) *slot = s;
    }
  }
  void **slot = debug_hash_lookup(info->global_syms, name, 0, false);
  if (slot == nullptr) return value;
  mox_symbol *s = static_cast<mox_symbol *>(*slot);
  // A symbol's value is relative to its section, so the section's address is added to get a full
  // one.
  return s->value + (s->section != nullptr ? s->section->vma : 0);
}

// Reads the types after each ';' and drops them.
bool skip_stab_types(stab_handle *info, const char **pp) {
  while (**pp == ';') {
    ++*pp;
    if (parse_stab_type(info, nullptr, pp, nullptr) == nullptr) return false;
  }
  return true;
}

// Splits "NAME:DESCRIPTOR..." and records what the descriptor says. `value` is the stab's address,
// offset or register, depending on the descriptor. False means the stab was bad or the model
// refused it.
bool parse_stab_string(stab_handle *info, int stabtype, int desc, mox_vma value,
                       const char *string) {
  (void)desc;
  debug_handle *h = info->dhandle;
  const char *p = std::strchr(string, ':');
  if (p == nullptr) {
    bad_stab(info);
    return false;
  }
  // A "::" belongs to the name, so in "A::b:F1" the name ends at the third colon and is "A::b".
  while (p[1] == ':') {
    p = std::strchr(p + 2, ':');
    if (p == nullptr) {
      bad_stab(info);
      return false;
    }
  }

  const char *name = nullptr;
  // Encoded names start with '$': "$t" becomes "this" and "$e" becomes "eh_throw". The others keep
  // their text, the unknown ones after a warning.
  if (*string == '$') {
    switch (string[1]) {
      case 't': name = "this"; break;
      case 'e': name = "eh_throw"; break;
      case 'v':
      case '_':
      case 'X':
        break;
      default:
        warn_stab(info, "unknown C++ encoded name");
        break;
    }
  }
  if (name == nullptr) {
    // An empty name or a single blank means the stab has no name. For 't' and 'T' it then just
    // defines type numbers.
    if (p == string || (string[0] == ' ' && p == string + 1))
      name = nullptr;
    else
      name = savestring(h, string, static_cast<std::size_t>(p - string));
  }

  ++p;
  char type;
  // A type number right after the ':' means there is no descriptor, and the stab is a local
  // variable. The character is not consumed, as it belongs to the type: "i:1" is a local of type
  // 1.
  if (is_number_start(*p))
    type = 'l';
  else if (*p == '\0')
    type = '\0';
  else
    type = *p++;

  debug_type dtype;
  debug_type *slot;
  switch (type) {
    // A constant: "c=i5" is an integer, "c=r1.5" a float, and "c=e2,3" the value 3 of type 2.
    case 'c': {
      if (*p != '=') {
        bad_stab(info);
        return false;
      }
      ++p;
      char kind = *p;
      if (kind != '\0') ++p;
      switch (kind) {
        case 'r':
          return debug_record_float_const(h, name, std::strtod(p, nullptr));
        case 'i':
          return debug_record_int_const(h, name,
                                        static_cast<mox_vma>(std::strtol(p, nullptr, 10)));
        case 'e': {
          dtype = parse_stab_type(info, nullptr, &p, nullptr);
          if (dtype == nullptr) return false;
          if (*p != ',') {
            bad_stab(info);
            return false;
          }
          return debug_record_typed_const(
              h, name, dtype, static_cast<mox_vma>(std::strtol(p + 1, nullptr, 10)));
        }
        default:
          bad_stab(info);
          return false;
      }
    }
    case 'C':
      dtype = parse_stab_type(info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      return debug_record_label(h, name, dtype, value);
    case 'f':
    case 'F':
      dtype = parse_stab_type(info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      if (!debug_record_function(h, name, dtype, type == 'F', value)) return false;
      // The types behind the function's own are still parsed, because they may define numbers that
      // later stabs use.
      return skip_stab_types(info, &p);
    case 'G':
      dtype = parse_stab_type(info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      // The stab's own value is the fallback for a global; the address comes from the symbol table
      // when the name is found there.
      return stab_record_variable(info, name, dtype, DEBUG_VAR_GLOBAL,
                                  global_symbol_value(info, name, value));
    case 'l':
    case 's':
    case 'X':
      dtype = parse_stab_type(info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      return stab_record_variable(info, name, dtype, DEBUG_VAR_LOCAL, value);
    case 'p':
      if (*p != 'F') {
        dtype = parse_stab_type(info, nullptr, &p, nullptr);
      } else {
        // After "pF" comes the return type of a function, and the parameter is recorded as a
        // pointer to such a function.
        ++p;
        dtype = parse_stab_type(info, nullptr, &p, nullptr);
        if (dtype != nullptr)
          dtype = debug_make_pointer_type(h, debug_make_function_type(h, dtype, nullptr, false));
      }
      if (dtype == nullptr) return false;
      return debug_record_parameter(h, name, dtype, DEBUG_PARM_STACK, value);
    case 'P':
      // On an N_FUN stab a 'P' is not a register parameter, so its types are read for their
      // definitions and nothing is recorded.
      if (stabtype == N_FUN) return skip_stab_types(info, &p);
      [[fallthrough]];
    case 'R':
      dtype = parse_stab_type(info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      return debug_record_parameter(h, name, dtype, DEBUG_PARM_REG, value);
    case 'r':
      dtype = parse_stab_type(info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      return stab_record_variable(info, name, dtype, DEBUG_VAR_REGISTER, value);
    case 'S':
      dtype = parse_stab_type(info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      return stab_record_variable(info, name, dtype, DEBUG_VAR_STATIC, value);
    case 't':
      // The name goes along because some ranges, such as the long long ones, are told apart by it.
      dtype = parse_stab_type(info, name, &p, &slot);
      if (dtype == nullptr) return false;
      // The type number was recorded while parsing, so nothing is left to do.
      if (name == nullptr) return true;
      dtype = debug_name_type(h, name, dtype);
      if (dtype == nullptr) return false;
      // The slot held the bare type until now. Putting the named one there makes later uses of the
      // number show the name.
      if (slot != nullptr && !stab_store(info, slot, dtype)) return false;
      return true;
    case 'T': {
      bool synonym = false;
      // "Tt" defines a tag and a typedef of the same name in one stab.
      if (*p == 't') {
        synonym = true;
        ++p;
      }
      dtype = parse_stab_type(info, name, &p, &slot);
      if (dtype == nullptr) return false;
      if (name == nullptr) return true;
      dtype = debug_tag_type(h, name, dtype);
      if (dtype == nullptr) return false;
      if (slot != nullptr && !stab_store(info, slot, dtype)) return false;
      void **tslot = debug_hash_lookup(info->tag_index, name, 0, false);
      stab_tag *st = tslot != nullptr ? static_cast<stab_tag *>(*tslot) : nullptr;
      // A tag defined by a cross reference to itself would become its own type;
      // such a pending tag is left to become an empty tag at the end.
      if (st != nullptr && !debug_slot_loops(&st->slot, dtype)) {
        // Filling the slot resolves the references made before this definition. The record stays
        // on info->tags, where `defined` keeps finish_stab from filling it again, and its index
        // entry is cleared because it is no longer pending.
        st->slot = dtype;
        st->defined = true;
        *tslot = nullptr;
      }
      if (synonym) {
        dtype = debug_name_type(h, name, dtype);
        if (dtype == nullptr) return false;
        // The typedef replaces the tag in the slot, so the number then leads to the typedef.
        if (slot != nullptr && !stab_store(info, slot, dtype)) return false;
      }
      return true;
    }
    case 'V':
      dtype = parse_stab_type(info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      return stab_record_variable(info, name, dtype, DEBUG_VAR_LOCAL_STATIC, value);
    case 'v':
      dtype = parse_stab_type(info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      return debug_record_parameter(h, name, dtype, DEBUG_PARM_REFERENCE, value);
    case 'a':
      dtype = parse_stab_type(info, nullptr, &p, nullptr);
      if (dtype == nullptr) return false;
      return debug_record_parameter(h, name, dtype, DEBUG_PARM_REF_REG, value);
    default:
      bad_stab(info);
      return false;
  }
}

// Closes the open function at `endval`. The waiting locals go first, while the function that owns
// them is still open in the model.
bool end_function(stab_handle *info, mox_vma endval) {
  if (!stab_emit_pending_vars(info) || !debug_end_function(info->dhandle, endval)) return false;
  info->within_function = false;
  info->function_end = 0xffffffff;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The reader's entry points

stab_handle *start_stab(debug_handle *dhandle, mox *abfd, bool sections, mox_symbol **syms,
                        long symcount) {
  stab_handle *info = pool_new<stab_handle>(dhandle);
  info->dhandle = dhandle;
  info->abfd = abfd;
  info->sections = sections;
  info->syms = syms;
  info->symcount = symcount;
  info->bincl_index = debug_hash_create(dhandle);
  info->tag_index = debug_hash_create(dhandle);
  // File number 0 has to exist before the first stab, because type numbers without parentheses
  // belong to it.
  add_file_vector(info, new_file_types(dhandle));
  info->function_end = 0xffffffff;
  return info;
}

// Takes the next stab. The order of the calls matters, since an N_SO, an include, a function or a
// block changes how later stabs are read. After false the caller should not expect the model to be
// complete.
bool parse_stab(debug_handle *dhandle, stab_handle *info, int type, int desc, mox_vma value,
                const char *string) {
  if (string == nullptr) string = "";
  info->stab = string;
  info->depth = 0;

  // A waiting N_SO takes effect at the first stab that does not continue it, that is, at any other
  // type, an empty string or another address. Compilers may give a directory and a file as two
  // N_SO stabs at one address, and the delay lets them be joined.
  if (info->so_string != nullptr &&
      (type != N_SO || *string == '\0' || value != info->so_value)) {
    if (!debug_set_filename(dhandle, info->so_string)) return false;
    info->main_filename = info->so_string;
    info->gcc_compiled = 0;
    info->n_opt_found = false;
    // Stabs that do not come from sections have block values counted from the start of the unit.
    if (!info->sections) info->file_start_offset = info->so_value;
    // Indirect types point into the old vectors, so they stay; the unit starts afresh.
    info->files = 0;
    info->files_alloc = 0;
    info->file_types = nullptr;
    add_file_vector(info, new_file_types(dhandle));
    info->so_string = nullptr;
  }

  switch (type) {
    case N_FN:
    case N_FN_SEQ:
    case N_MAIN:
    case N_OBJ:
    case N_ENDM:
      break;

    case N_LBRAC:
      // N_RBRAC has the same test. Both must skip the same stabs, or block_depth would get out of
      // step.
      if (info->n_opt_found && desc == 1) break;
      if (!info->within_function) {
        std::fprintf(stderr, "N_LBRAC not within function\n");
        return false;
      }
      // The block is opened before the waiting locals are recorded, so they land inside it.
      if (!debug_start_block(dhandle,
                             value + info->file_start_offset + info->function_start_offset))
        return false;
      if (!stab_emit_pending_vars(info)) return false;
      ++info->block_depth;
      break;

    case N_RBRAC:
      if (info->n_opt_found && desc == 1) break;
      // Locals that are still waiting belong to the block that ends here, so they are recorded
      // before it is closed.
      if (!stab_emit_pending_vars(info)) return false;
      if (!debug_end_block(dhandle, value + info->file_start_offset + info->function_start_offset))
        return false;
      --info->block_depth;
      // More ends than starts in the unit is an error, not something to ignore.
      if (info->block_depth < 0) {
        std::fprintf(stderr, "Too many N_RBRACs\n");
        return false;
      }
      break;

    case N_SO:
      if (info->within_function) {
        mox_vma endval = value;
        // An N_SO with a name can begin at a higher address than the last function's end, so a
        // lower end noted by an N_FUN is preferred.
        if (*string != '\0' && info->function_end != 0xffffffff && info->function_end < endval)
          endval = info->function_end;
        if (!end_function(info, endval)) return false;
      }
      // An empty N_SO ends a unit and starts no other.
      if (*string == '\0') return true;
      // "/src/" followed by "a.c" gives "/src/a.c". A first or an absolute path starts over.
      if (info->so_string == nullptr || *string == '/') {
        info->so_string = savestring(dhandle, string, std::strlen(string));
      } else {
        std::string joined = std::string(info->so_string) + string;
        info->so_string = savestring(dhandle, joined.data(), joined.size());
      }
      info->so_value = value;
      break;

    case N_SOL:
      if (!debug_start_source(dhandle, string)) return false;
      break;

    case N_BINCL:
      push_bincl(info, string, value);
      // The include becomes the current source for the lines that follow, until its N_EINCL.
      if (!debug_start_source(dhandle, string)) return false;
      break;

    case N_EINCL:
      if (!debug_start_source(dhandle, pop_bincl(info))) return false;
      break;

    case N_EXCL:
      find_excl(info, string, value);
      break;

    case N_SLINE:
      // function_start_offset is set when the stabs come from sections. A line value of 0x10 in a
      // function at 0x100 then means 0x110.
      if (!debug_record_line(dhandle, static_cast<unsigned long>(desc),
                             value + info->function_start_offset))
        return false;
      break;

    case N_BCOMM:
      if (!debug_start_common_block(dhandle, string)) return false;
      break;

    case N_ECOMM:
      if (!debug_end_common_block(dhandle, string)) return false;
      break;

    case N_OPT:
      // The two known strings set the compiler. Any other one sets n_opt_found, which changes how
      // blocks and locals are handled.
      if (std::strcmp(string, "zorc2_compiled.") == 0)
        info->gcc_compiled = 2;
      else if (std::strcmp(string, "zorc_compiled.") == 0)
        info->gcc_compiled = 1;
      else
        info->n_opt_found = true;
      break;

    case N_FUN:
      if (*string == '\0') {
        if (info->within_function) {
          mox_vma endval = value;
          // In section stabs the value of an empty N_FUN is the function's size: one that starts
          // at 0x100 and has the value 0x20 ends at 0x120. Otherwise the value is the end address
          // itself.
          if (info->sections) endval += info->function_start_offset;
          if (!end_function(info, endval)) return false;
        }
        break;
      }
      // A named N_FUN inside an open function marks a possible end for it. The lowest one is kept,
      // and the stab is then handled like the others below.
      if (info->within_function &&
          (info->function_end == 0xffffffff || value < info->function_end))
        info->function_end = value;
      [[fallthrough]];

    default: {
      const char *colon = std::strchr(string, ':');
      // An 'f' or 'F' behind the first ':' starts a function. The one before it has to be closed
      // first, at the new start or at a lower end already noted.
      if (colon != nullptr && (colon[1] == 'f' || colon[1] == 'F')) {
        if (info->within_function) {
          mox_vma endval = value;
          if (info->function_end != 0xffffffff && info->function_end < endval)
            endval = info->function_end;
          if (!end_function(info, endval)) return false;
        }
        // Set before the lines and blocks of the function arrive, since their values count from
        // it.
        if (info->sections) info->function_start_offset = value;
        info->within_function = true;
      }
      if (!parse_stab_string(info, type, desc, value, string)) return false;
      break;
    }
  }
  return true;
}

// Called once, after the last stab. It closes a function left open and gives each tag still
// pending a type, so that indirect types on it have something to lead to.
bool finish_stab(debug_handle *dhandle, stab_handle *info) {
  if (info->within_function) {
    // Nothing told where the last function ends, so this may pass 0xffffffff as the end address.
    if (!end_function(info, info->function_end)) return false;
  }
  for (stab_tag *st = info->tags; st != nullptr; st = st->next) {
    if (st->defined) continue;
    // A tag whose references gave no kind is taken as a struct.
    debug_type_kind kind = st->kind == DEBUG_KIND_ILLEGAL ? DEBUG_KIND_STRUCT : st->kind;
    st->slot = debug_make_undefined_tagged_type(dhandle, st->name, kind);
    if (st->slot == nullptr) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The argument demangler

namespace {

// A piece of the mangled text that a 'T' or 'N' code can refer back to. It points into the string
// itself, which must outlive the demangling.
struct stab_demangle_typeinfo {
  const char *typestring;
  std::size_t len;
};

// The state of one demangling. The functions below move a pointer through the text, and those
// taking a type or list pointer accept null for it: the text is then checked and stepped over, and
// no types are made.
struct stab_demangle_info {
  debug_handle *dhandle;
  stab_handle *info;
  std::vector<debug_type> args;
  bool have_args;
  bool varargs;
  // Numbered from 0 in the order they were met: the class first, if there is one, then each
  // argument.
  std::vector<stab_demangle_typeinfo> typestrings;
  unsigned depth;
  unsigned long budget;  // type steps left: back references can multiply the work
};

void stab_bad_demangle(const char *s) { std::fprintf(stderr, "bad mangled name `%s'\n", s); }

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Reads a run of digits. Without any the result is 0, and a number beyond 32 bits stays at
// 0xffffffff, which the length checks of the callers then refuse.
unsigned stab_demangle_count(const char **pp) {
  uint64_t count = 0;
  while (is_digit(**pp)) {
    count = count * 10 + static_cast<unsigned>(**pp - '0');
    if (count > 0xffffffffu) count = 0xffffffffu;
    ++*pp;
  }
  return static_cast<unsigned>(count);
}

// Reads a count that may stand directly before another number, so just one digit is taken unless
// the run ends in '_'. "12_" gives 12, while "12" gives 1 and leaves the "2".
bool stab_demangle_get_count(const char **pp, unsigned *pcount) {
  if (!is_digit(**pp)) return false;
  *pcount = static_cast<unsigned>(**pp - '0');
  ++*pp;
  if (is_digit(**pp)) {
    uint64_t count = *pcount;
    const char *p = *pp;
    do {
      count = count * 10 + static_cast<unsigned>(*p - '0');
      if (count > 0xffffffffu) count = 0xffffffffu;
      ++p;
    } while (is_digit(*p));
    if (*p == '_') {
      *pp = p + 1;
      *pcount = static_cast<unsigned>(count);
    }
  }
  return true;
}

void stab_demangle_remember_type(stab_demangle_info *minfo, const char *p, std::size_t len) {
  minfo->typestrings.push_back({p, len});
}

bool stab_demangle_type(stab_demangle_info *minfo, const char **pp, debug_type *ptype);
bool stab_demangle_args(stab_demangle_info *minfo, const char **pp,
                        std::vector<debug_type> *pargs, bool *pvarargs);

// Steps over a length and a name: for "3Foo" *pstart is left at "Foo" and *pp behind it. The
// length is checked against the rest of the string before the pointer moves.
bool stab_demangle_class(const char **pp, const char **pstart) {
  const char *orig = *pp;
  unsigned n = stab_demangle_count(pp);
  if (std::strlen(*pp) < n) {
    stab_bad_demangle(orig);
    return false;
  }
  if (pstart != nullptr) *pstart = *pp;
  *pp += n;
  return true;
}

// Steps over a template instance and makes no type. "t4Pair2ZiZd" is the name "Pair" with two type
// parameters, int and double. A parameter without a 'Z' is a type followed by a value.
bool stab_demangle_template(stab_demangle_info *minfo, const char **pp) {
  const char *orig = *pp;
  ++*pp;
  unsigned r = stab_demangle_count(pp);
  if (r == 0 || std::strlen(*pp) < r) {
    stab_bad_demangle(orig);
    return false;
  }
  *pp += r;
  if (!stab_demangle_get_count(pp, &r)) {
    stab_bad_demangle(orig);
    return false;
  }
  for (unsigned i = 0; i < r; i++) {
    if (**pp == 'Z') {
      ++*pp;
      if (!stab_demangle_type(minfo, pp, nullptr)) return false;
      continue;
    }
    const char *old_p = *pp;
    if (!stab_demangle_type(minfo, pp, nullptr)) return false;
    // The form of the value depends on its type, so modifiers are skipped to reach the letter that
    // tells it.
    while (*old_p == 'C' || *old_p == 'F' || *old_p == 'M' || *old_p == 'O' || *old_p == 'S' ||
           *old_p == 'U' || *old_p == 'V')
      ++old_p;
    switch (*old_p) {
      case 'T':
      case 'v':
        stab_bad_demangle(orig);
        return false;
      case 'P':
      case 'p':
      case 'R': {
        // A pointer or reference value is the name of a symbol, with its length in front.
        unsigned len;
        if (!stab_demangle_get_count(pp, &len) || std::strlen(*pp) < len) {
          stab_bad_demangle(orig);
          return false;
        }
        *pp += len;
        break;
      }
      case 'b': {
        // A bool must be 0 or 1. A missing number reads as 0 and passes.
        unsigned val = stab_demangle_count(pp);
        if (val != 0 && val != 1) {
          stab_bad_demangle(orig);
          return false;
        }
        break;
      }
      case 'c': {
        // A leading 'm' is a minus sign. The number behind it must be there and must not be 0.
        if (**pp == 'm') ++*pp;
        if (stab_demangle_count(pp) == 0) {
          stab_bad_demangle(orig);
          return false;
        }
        break;
      }
      case 'd':
      case 'f':
      case 'r':
        if (**pp == 'm') ++*pp;
        while (is_digit(**pp)) ++*pp;
        if (**pp == '.') {
          ++*pp;
          while (is_digit(**pp)) ++*pp;
        }
        if (**pp == 'e') {
          ++*pp;
          while (is_digit(**pp)) ++*pp;
        }
        break;
      default:
        if (**pp == 'm') ++*pp;
        while (is_digit(**pp)) ++*pp;
        break;
    }
  }
  return true;
}

// Reads a nested name such as "Q23Foo3Bar", that is, two parts, Foo and Bar. More than nine parts
// are written "Q_12_". With a type wanted, each part is looked up inside the one before it, and
// the last one is the result.
bool stab_demangle_qualified(stab_demangle_info *minfo, const char **pp, debug_type *ptype) {
  const char *orig = *pp;
  unsigned qualifiers;
  switch ((*pp)[1]) {
    case '_': {
      const char *p = *pp + 2;
      if (!is_digit(*p) || *p == '0') {
        stab_bad_demangle(orig);
        return false;
      }
      qualifiers = stab_demangle_count(&p);
      if (*p != '_') {
        stab_bad_demangle(orig);
        return false;
      }
      *pp = p + 1;
      break;
    }
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      qualifiers = static_cast<unsigned>((*pp)[1] - '0');
      // An '_' after the single digit is optional and skipped along with it.
      if ((*pp)[2] == '_') ++*pp;
      *pp += 2;
      break;
    default:
      stab_bad_demangle(orig);
      return false;
  }

  debug_type context = nullptr;
  while (qualifiers-- > 0) {
    const char *start = *pp;
    if (**pp == '_') ++*pp;
    if (**pp == 't') {
      if (!stab_demangle_template(minfo, pp)) return false;
    } else {
      unsigned len = stab_demangle_count(pp);
      if (std::strlen(*pp) < len) {
        stab_bad_demangle(orig);
        return false;
      }
      if (ptype != nullptr) {
        debug_field **fields = nullptr;
        // A nested class is sought among the types of the outer class's fields, by name. If it is
        // not there, the search goes on below without the outer class.
        if (context != nullptr) fields = debug_get_fields(minfo->dhandle, context);
        context = nullptr;
        if (fields != nullptr) {
          std::string name(*pp, len);
          for (; *fields != nullptr; fields++) {
            debug_type ft = debug_get_field_type(minfo->dhandle, *fields);
            if (ft == nullptr) return false;
            const char *dn = debug_get_type_name(minfo->dhandle, ft);
            if (dn != nullptr && name == dn) {
              context = ft;
              break;
            }
          }
        }
        if (context == nullptr) {
          // The count has already gone down, so 0 here means the last part. That one may be a
          // typedef, while the parts before it have to be classes.
          if (qualifiers == 0) {
            std::string name(*pp, len);
            context = debug_find_named_type(minfo->dhandle, name.c_str());
          }
          if (context == nullptr) {
            // An unknown name becomes a pending tag, shared with the stab reader, so a definition
            // in a later stab still fills it. The kind of the last part is left open.
            context = stab_find_tagged_type(minfo->info, *pp, len,
                                            qualifiers == 0 ? DEBUG_KIND_ILLEGAL : DEBUG_KIND_CLASS);
            if (context == nullptr) return false;
          }
        }
      }
      *pp += len;
    }
    // A count larger than the components present would repeat the same empty one.
    if (*pp == start) {
      stab_bad_demangle(orig);
      return false;
    }
  }
  if (ptype != nullptr) *ptype = context;
  return true;
}

// The typedef of that name, else a new type of the given form.
debug_type demangle_named(stab_demangle_info *minfo, const char *name, unsigned size,
                          bool unsignedp, char kind) {
  debug_type t = debug_find_named_type(minfo->dhandle, name);
  if (t != nullptr) return t;
  switch (kind) {
    case 'v': return debug_make_void_type(minfo->dhandle);
    case 'b': return debug_make_bool_type(minfo->dhandle, size);
    case 'f': return debug_make_float_type(minfo->dhandle, size);
    default: return debug_make_int_type(minfo->dhandle, size, unsignedp);
  }
}

// Reads modifiers and then a single letter, a class name with its length, or a template. "Ui" is
// unsigned int. The typedef of that name from the stabs is preferred, so that arguments share the
// program's own types.
bool stab_demangle_fund_type(stab_demangle_info *minfo, const char **pp, debug_type *ptype) {
  const char *orig = *pp;
  bool constp = false, volatilep = false, unsignedp = false, signedp = false;
  for (bool done = false; !done;) {
    switch (**pp) {
      case 'C': constp = true; ++*pp; break;
      case 'U': unsignedp = true; ++*pp; break;
      case 'S': signedp = true; ++*pp; break;
      case 'V': volatilep = true; ++*pp; break;
      default: done = true; break;
    }
  }
  struct fund {
    char code;
    const char *name;
    const char *uname;
    unsigned size;
    char kind;  // i integer, v void, b bool, f float
  };
  static constexpr fund funds[] = {
      {'v', "void", "void", 0, 'v'},
      {'x', "long long int", "long long unsigned int", 8, 'i'},
      {'l', "long int", "long unsigned int", 4, 'i'},
      {'i', "int", "unsigned int", 4, 'i'},
      {'s', "short int", "short unsigned int", 2, 'i'},
      {'b', "bool", "bool", 4, 'b'},
      {'w', "__wchar_t", "__wchar_t", 2, 'w'},
      {'r', "long double", "long double", 8, 'f'},
      {'d', "double", "double", 8, 'f'},
      {'f', "float", "float", 4, 'f'},
  };
  char code = **pp;
  // The modifiers were not followed by a type.
  if (code == '\0' || code == '_') {
    stab_bad_demangle(orig);
    return false;
  }
  for (const fund &f : funds) {
    if (f.code != code) continue;
    if (ptype != nullptr) {
      if (f.kind == 'w')
        *ptype = demangle_named(minfo, f.name, 2, true, 'i');
      else
        *ptype = demangle_named(minfo, unsignedp ? f.uname : f.name, f.size, unsignedp, f.kind);
    }
    ++*pp;
    // The jump skips the switch below, which handles the codes that are not in the table, and
    // still applies const and volatile.
    goto qualifiers;
  }
  switch (code) {
    case 'c':
      if (ptype != nullptr)
        *ptype = demangle_named(minfo, unsignedp ? "unsigned char" : signedp ? "signed char" : "char",
                                1, unsignedp, 'i');
      ++*pp;
      break;
    case 'G':
      // A 'G' may stand before a class name and is ignored, but a length has to follow it.
      ++*pp;
      if (!is_digit(**pp)) {
        stab_bad_demangle(orig);
        return false;
      }
      [[fallthrough]];
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      const char *hold;
      if (!stab_demangle_class(pp, &hold)) return false;
      if (ptype != nullptr) {
        std::string name(hold, static_cast<std::size_t>(*pp - hold));
        *ptype = debug_find_named_type(minfo->dhandle, name.c_str());
        // No typedef has this name, so it is taken as a tag of unknown kind, pending if it is not
        // defined yet.
        if (*ptype == nullptr) {
          *ptype = stab_find_tagged_type(minfo->info, hold, static_cast<std::size_t>(*pp - hold),
                                         DEBUG_KIND_ILLEGAL);
          if (*ptype == nullptr) return false;
        }
      }
      break;
    }
    case 't':
      if (!stab_demangle_template(minfo, pp)) return false;
      if (ptype != nullptr) {
        // Templates are stepped over and not resolved, so a pointer to void named "TEMPLATE"
        // stands in for them.
        debug_type t = debug_make_pointer_type(minfo->dhandle, debug_make_void_type(minfo->dhandle));
        *ptype = debug_name_type(minfo->dhandle, "TEMPLATE", t);
      }
      break;
    default:
      stab_bad_demangle(orig);
      return false;
  }
qualifiers:
  // Const and volatile go around the finished type, since their letters were read before it.
  if (ptype != nullptr) {
    if (constp) *ptype = debug_make_const_type(minfo->dhandle, *ptype);
    if (volatilep) *ptype = debug_make_volatile_type(minfo->dhandle, *ptype);
  }
  return true;
}

bool stab_demangle_type_body(stab_demangle_info *minfo, const char **pp, debug_type *ptype);

// The entry for all nested types. It refuses input that nests too deep or takes too many steps.
bool stab_demangle_type(stab_demangle_info *minfo, const char **pp, debug_type *ptype) {
  if (minfo->depth >= max_parse_depth || minfo->budget == 0) {
    stab_bad_demangle(*pp);
    return false;
  }
  // Unlike the depth, the budget is not given back, so it limits the work of a whole demangling,
  // back references included.
  minfo->budget--;
  minfo->depth++;
  bool ok = stab_demangle_type_body(minfo, pp, ptype);
  minfo->depth--;
  return ok;
}

// Compound types are built from the inside out: the call for the inner type leaves it in *ptype,
// which is then wrapped. "PCi" makes int, then const int, then a pointer to that.
bool stab_demangle_type_body(stab_demangle_info *minfo, const char **pp, debug_type *ptype) {
  const char *orig = *pp;
  debug_handle *h = minfo->dhandle;
  switch (**pp) {
    case 'P':
    case 'p':
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr) *ptype = debug_make_pointer_type(h, *ptype);
      return true;
    case 'R':
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr) *ptype = debug_make_reference_type(h, *ptype);
      return true;
    case 'A': {
      ++*pp;
      uint64_t high = 0;
      while (**pp != '\0' && **pp != '_') {
        if (!is_digit(**pp)) {
          stab_bad_demangle(orig);
          return false;
        }
        // The number is the upper bound of the array: "A9_i" is an array of int with the bounds 0
        // and 9.
        high = high * 10 + static_cast<unsigned>(**pp - '0');
        if (high > 0xffffffffu) high = 0xffffffffu;
        ++*pp;
      }
      if (**pp != '_') {
        stab_bad_demangle(orig);
        return false;
      }
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr) {
        debug_type int_type = debug_find_named_type(h, "int");
        if (int_type == nullptr) int_type = debug_make_int_type(h, 4, false);
        *ptype = debug_make_array_type(h, *ptype, int_type, 0, static_cast<int32_t>(high), false);
      }
      return true;
    }
    case 'T': {
      ++*pp;
      unsigned i;
      if (!stab_demangle_get_count(pp, &i) || i >= minfo->typestrings.size()) {
        stab_bad_demangle(orig);
        return false;
      }
      // The remembered text is parsed again through a pointer of its own, so the main position
      // stays behind the reference.
      const char *p = minfo->typestrings[i].typestring;
      return stab_demangle_type(minfo, &p, ptype);
    }
    case 'F': {
      ++*pp;
      std::vector<debug_type> args;
      bool varargs = false;
      // "Fi_v" is a function that takes an int and returns void. The argument list stops at the
      // '_', which has to be there, and the return type follows.
      if (!stab_demangle_args(minfo, pp, ptype != nullptr ? &args : nullptr, &varargs))
        return false;
      if (**pp != '_') {
        stab_bad_demangle(orig);
        return false;
      }
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr)
        *ptype = debug_make_function_type(h, *ptype, pool_array(h, args), varargs);
      return true;
    }
    case 'M':
    case 'O': {
      // "M3FooFi_v" is a method of Foo that takes an int and returns void, and "O3Foo_i" is the
      // offset of an int member of Foo.
      bool memberp = **pp == 'M';
      ++*pp;
      if (!is_digit(**pp)) {
        stab_bad_demangle(orig);
        return false;
      }
      unsigned n = stab_demangle_count(pp);
      if (std::strlen(*pp) < n) {
        stab_bad_demangle(orig);
        return false;
      }
      const char *name = *pp;
      *pp += n;
      debug_type class_type = nullptr;
      if (ptype != nullptr) {
        class_type = stab_find_tagged_type(minfo->info, name, n, DEBUG_KIND_CLASS);
        if (class_type == nullptr) return false;
      }
      std::vector<debug_type> args;
      bool varargs = false;
      if (memberp) {
        // A const or volatile mark of the method is stepped over and does not reach the type.
        if (**pp == 'C' || **pp == 'V') ++*pp;
        if (**pp != 'F') {
          stab_bad_demangle(orig);
          return false;
        }
        ++*pp;
        if (!stab_demangle_args(minfo, pp, ptype != nullptr ? &args : nullptr, &varargs))
          return false;
      }
      if (**pp != '_') {
        stab_bad_demangle(orig);
        return false;
      }
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr) {
        if (!memberp)
          *ptype = debug_make_offset_type(h, class_type, *ptype);
        else
          *ptype = debug_make_method_type(h, *ptype, class_type, pool_array(h, args), varargs);
      }
      return true;
    }
    case 'G':
      ++*pp;
      return stab_demangle_type(minfo, pp, ptype);
    case 'C':
      ++*pp;
      if (!stab_demangle_type(minfo, pp, ptype)) return false;
      if (ptype != nullptr) *ptype = debug_make_const_type(h, *ptype);
      return true;
    case 'Q':
      return stab_demangle_qualified(minfo, pp, ptype);
    default:
      return stab_demangle_fund_type(minfo, pp, ptype);
  }
}

// Demangles one argument and remembers its text. Text is remembered even when no types are wanted,
// because later references count it.
bool stab_demangle_arg(stab_demangle_info *minfo, const char **pp,
                       std::vector<debug_type> *pargs) {
  const char *start = *pp;
  debug_type type = nullptr;
  if (!stab_demangle_type(minfo, pp, pargs == nullptr ? nullptr : &type)) return false;
  // Remembered after the parse, so an argument cannot refer to itself.
  stab_demangle_remember_type(minfo, start, static_cast<std::size_t>(*pp - start));
  if (pargs != nullptr) {
    if (type == nullptr) return false;
    pargs->push_back(type);
  }
  return true;
}

// Reads arguments up to a '_', an 'e' or the end of the text. *pargs is emptied first, and both
// results are left alone when pargs is null.
bool stab_demangle_args(stab_demangle_info *minfo, const char **pp,
                        std::vector<debug_type> *pargs, bool *pvarargs) {
  const char *orig = *pp;
  if (pargs != nullptr) {
    pargs->clear();
    *pvarargs = false;
  }
  while (**pp != '_' && **pp != '\0' && **pp != 'e') {
    // "T0" repeats a remembered type once, and "N20" repeats type 0 twice, so "iN20" gives three
    // ints.
    if (**pp == 'N' || **pp == 'T') {
      char temptype = **pp;
      ++*pp;
      unsigned r, t;
      if (temptype == 'T') {
        r = 1;
      } else if (!stab_demangle_get_count(pp, &r)) {
        stab_bad_demangle(orig);
        return false;
      }
      // A reference may name just what has been remembered so far.
      if (!stab_demangle_get_count(pp, &t) || t >= minfo->typestrings.size()) {
        stab_bad_demangle(orig);
        return false;
      }
      // Each repeat uses up a step of the budget, so a huge count fails instead of filling the
      // memory.
      while (r-- > 0) {
        const char *tem = minfo->typestrings[t].typestring;
        if (!stab_demangle_arg(minfo, &tem, pargs)) return false;
      }
    } else if (!stab_demangle_arg(minfo, pp, pargs)) {
      return false;
    }
  }
  // An 'e' stands for "..." and ends the list.
  if (**pp == 'e') {
    if (pargs != nullptr) *pvarargs = true;
    ++*pp;
  }
  return true;
}

// Reads what follows the "__" of a name: a class with its modifiers, if any, and then the
// arguments. "3Fooi" remembers "3Foo" as type 0 and gives one int. The class is not made into a
// type here, since the caller already has it.
bool stab_demangle_signature(stab_demangle_info *minfo, const char **pp) {
  const char *orig = *pp;
  bool func_done = false;
  // The start of a remembered name: a "S" or "C" before a class belongs to it.
  const char *hold = nullptr;
  while (**pp != '\0') {
    // Set when a class has just been read, because the method's arguments follow it without a
    // mark.
    bool expect_func = false;
    switch (**pp) {
      case 'Q':
        hold = *pp;
        if (!stab_demangle_qualified(minfo, pp, nullptr)) return false;
        stab_demangle_remember_type(minfo, hold, static_cast<std::size_t>(*pp - hold));
        hold = nullptr;
        expect_func = true;
        break;
      case 'S':
      case 'C':
        if (hold == nullptr) hold = *pp;
        ++*pp;
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (hold == nullptr) hold = *pp;
        if (!stab_demangle_class(pp, nullptr)) return false;
        stab_demangle_remember_type(minfo, hold, static_cast<std::size_t>(*pp - hold));
        hold = nullptr;
        expect_func = true;
        break;
      case 'F':
        // A plain function has no class, so modifiers read before the 'F' are not remembered.
        hold = nullptr;
        func_done = true;
        ++*pp;
        if (!stab_demangle_args(minfo, pp, &minfo->args, &minfo->varargs)) return false;
        minfo->have_args = true;
        break;
      case 't':
        if (hold == nullptr) hold = *pp;
        if (!stab_demangle_template(minfo, pp)) return false;
        stab_demangle_remember_type(minfo, hold, static_cast<std::size_t>(*pp - hold));
        hold = nullptr;
        expect_func = true;
        break;
      case '_':
        stab_bad_demangle(orig);
        return false;
      default:
        func_done = true;
        if (!stab_demangle_args(minfo, pp, &minfo->args, &minfo->varargs)) return false;
        minfo->have_args = true;
        break;
    }
    if (expect_func) {
      func_done = true;
      if (!stab_demangle_args(minfo, pp, &minfo->args, &minfo->varargs)) return false;
      minfo->have_args = true;
    }
  }
  // The text ended before any arguments, for example after a lone "C". The list is then empty, and
  // have_args still gets set.
  if (!func_done) {
    if (!stab_demangle_args(minfo, pp, &minfo->args, &minfo->varargs)) return false;
    minfo->have_args = true;
  }
  return true;
}

// Moves *pp behind the "__" at `scan`. For conversion operators the name holds a type, as in
// "type$i" or "__opi", which is parsed to check it and then dropped.
bool stab_demangle_function_name(stab_demangle_info *minfo, const char **pp, const char *scan) {
  const char *name = *pp;
  *pp = scan + 2;
  if (*pp - name >= 5 && std::strncmp(name, "type", 4) == 0 && (name[4] == '$' || name[4] == '.')) {
    const char *tem = name + 5;
    if (!stab_demangle_type(minfo, &tem, nullptr)) return false;
  } else if (name[0] == '_' && name[1] == '_' && name[2] == 'o' && name[3] == 'p') {
    const char *tem = name + 4;
    if (!stab_demangle_type(minfo, &tem, nullptr)) return false;
  }
  return true;
}

// Finds the "__" between the name and the signature, and leaves *pp behind it. "bar__3Fooi" leaves
// "3Fooi". A name without such a pair, or with nothing behind it, is refused.
bool stab_demangle_prefix(stab_demangle_info *minfo, const char **pp) {
  const char *scan = *pp;
  do {
    scan = std::strchr(scan, '_');
  } while (scan != nullptr && *++scan != '_');
  if (scan == nullptr) {
    stab_bad_demangle(*pp);
    return false;
  }
  // The loop stopped at the second underscore, so this goes back to the first.
  --scan;
  // In a longer run the last two underscores separate, and those before them belong to the name:
  // "a___3Foo" has the name "a_".
  std::size_t i = std::strspn(scan, "_");
  if (i > 2) scan += i - 2;
  if (scan == *pp && (is_digit(scan[2]) || scan[2] == 'Q' || scan[2] == 't')) {
    *pp = scan + 2;  // a constructor
    return true;
  }
  // The name itself starts with underscores, as "__opi__3Foo" does, so the separator is the next
  // "__" behind them.
  if (scan == *pp && !is_digit(scan[2]) && scan[2] != 't') {
    while (*scan == '_') ++scan;
    scan = std::strstr(scan, "__");
    if (scan == nullptr || scan[2] == '\0') {
      stab_bad_demangle(*pp);
      return false;
    }
    return stab_demangle_function_name(minfo, pp, scan);
  }
  if (scan[2] != '\0') return stab_demangle_function_name(minfo, pp, scan);
  stab_bad_demangle(*pp);
  return false;
}

}  // namespace

// Gives the argument types of a mangled name as a list in the model's memory, or null after a
// message. For "bar__3Fooi" the prefix step leaves "3Fooi", and the signature step finds one int.
// *pvarargs is written on success alone.
debug_type *stab_demangle_argtypes(debug_handle *dhandle, stab_handle *info,
                                   const char *physname, bool *pvarargs) {
  // The budget grows with the length of the name: a name of 20 characters may take 102000 type
  // steps.
  stab_demangle_info minfo{dhandle, info, {}, false, false, {}, 0,
                           100000ul + 100ul * std::strlen(physname)};
  if (!stab_demangle_prefix(&minfo, &physname)) return nullptr;
  if (*physname != '\0' && !stab_demangle_signature(&minfo, &physname)) return nullptr;
  if (!minfo.have_args) {
    std::fprintf(stderr, "no argument types in mangled string\n");
    return nullptr;
  }
  *pvarargs = minfo.varargs;
  return pool_array(dhandle, minfo.args);
}
