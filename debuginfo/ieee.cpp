// IEEE-695 debugging records. The reader walks the records once, keeping tables of the
// names (NN) and types (TY) by index; every length and count taken from the data is
// checked against what is left of it, so a damaged section ends with a message. The
// writer (further down) collects records in block chains and joins them per unit.
#include "debuginfo/ieee.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utility/xmalloc.h"

namespace {

// Record bytes.
constexpr uint8_t ieee_nn_record = 0xf0;
constexpr uint8_t ieee_at_first = 0xf1;
constexpr uint8_t ieee_ty_record = 0xf2;
constexpr uint8_t ieee_bb_record = 0xf8;
constexpr uint8_t ieee_be_record = 0xf9;
constexpr uint8_t ieee_asn_first = 0xe2;
constexpr uint8_t ieee_second = 0xce;
constexpr uint8_t ieee_comma = 0x90;
constexpr uint8_t ieee_function_plus = 0xa5;
constexpr uint8_t ieee_function_minus = 0xa6;
constexpr uint8_t ieee_section_address = 0xd2;

constexpr int BLOCKSTACK_SIZE = 10;
constexpr int EXPR_STACK_SIZE = 10;
constexpr unsigned BUILTIN_TYPE_COUNT = 58;

enum ieee_var_kind { IEEE_UNKNOWN, IEEE_EXTERNAL, IEEE_GLOBAL, IEEE_STATIC, IEEE_LOCAL,
                     IEEE_FUNCTION };

struct ieee_block {
  int kind;
  const char *filename;   // source-file blocks
  bool skip;              // the C++ record block: its BE ends nothing
  bool nested;            // an unnamed type-6 block
};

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

struct ieee_type {
  debug_type type;
  debug_type *pslot;      // the slot of the indirect type made before the definition
  debug_type **arg_slots; // function types: the slots of pointer arguments, null-ended
  unsigned long bitsize;  // bit-field types
};

struct ieee_types {
  ieee_type *types;
  unsigned long alloc;
  debug_type builtins[BUILTIN_TYPE_COUNT];
};

struct ieee_tag {
  ieee_tag *next;
  const char *name;
  debug_type type;        // the tagged indirect type others refer to
  debug_type slot;        // what it points at: the struct, then the class
};

struct ieee_info {
  debug_handle *dhandle;
  mox *abfd;
  const uint8_t *bytes;
  const uint8_t *pend;
  ieee_block blockstack[BLOCKSTACK_SIZE];
  int depth;
  bool saw_filename;
  ieee_vars vars;
  ieee_vars global_vars;
  bool have_global_vars;
  ieee_types types;
  ieee_types global_types;
  bool have_global_types;
  ieee_tag *tags;
  unsigned long max_index;   // bound on indices the data can plausibly use
};

const char *file_name(const ieee_info *info) {
  return info->abfd != nullptr && info->abfd->filename != nullptr ? info->abfd->filename : "";
}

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
  if (*pp >= info->pend) {
    if (ppresent != nullptr) {
      *ppresent = false;
      return true;
    }
    ieee_eof(info);
    return false;
  }
  unsigned b = **pp;
  if (b <= 0x7f) {
    *pv = b;
    ++*pp;
    if (ppresent != nullptr) *ppresent = true;
    return true;
  }
  if (b >= 0x80 && b <= 0x88) {
    unsigned n = b & 0xf;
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
  if (esp != 1) {
    ieee_error(info, expr_start, "expression stack mismatch");
    return false;
  }
  *pv = stack[0];
  return true;
}

bool ieee_at_asn(const ieee_info *info, const uint8_t *p) {
  return info->pend - p >= 2 && p[0] == ieee_asn_first && p[1] == ieee_second;
}

bool ieee_at_atn(const ieee_info *info, const uint8_t *p) {
  return info->pend - p >= 2 && p[0] == ieee_at_first && p[1] == ieee_second;
}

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

bool grow_vars(ieee_info *info, const uint8_t *start, mox_vma indx) {
  if (indx > info->max_index) {
    ieee_error(info, start, "illegal variable index");
    return false;
  }
  ieee_vars *v = &info->vars;
  if (indx < v->alloc) return true;
  unsigned long alloc = v->alloc == 0 ? 4 : v->alloc;
  while (alloc <= indx) alloc *= 2;
  v->vars = static_cast<ieee_var *>(xrealloc(v->vars, alloc * sizeof(ieee_var)));
  std::memset(v->vars + v->alloc, 0, (alloc - v->alloc) * sizeof(ieee_var));
  for (unsigned long i = v->alloc; i < alloc; ++i) v->vars[i].typeindx = -1;
  v->alloc = alloc;
  return true;
}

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
    std::memset(t->types + t->alloc, 0, (alloc - t->alloc) * sizeof(ieee_type));
    t->alloc = alloc;
  }
  ieee_type *e = &t->types[indx];
  if (e->type == nullptr) {
    e->pslot = static_cast<debug_type *>(debug_alloc(info->dhandle, sizeof(debug_type)));
    e->type = debug_make_indirect_type(info->dhandle, e->pslot, nullptr);
    if (e->type == nullptr) return false;
  }
  return true;
}

void copy_vars(ieee_vars *to, const ieee_vars *from) {
  std::free(to->vars);
  to->alloc = from->alloc;
  to->vars = nullptr;
  if (from->alloc != 0) {
    to->vars = static_cast<ieee_var *>(xmalloc(from->alloc * sizeof(ieee_var)));
    std::memcpy(to->vars, from->vars, from->alloc * sizeof(ieee_var));
  }
}

void copy_types(ieee_types *to, const ieee_types *from) {
  std::free(to->types);
  to->alloc = from->alloc;
  to->types = nullptr;
  if (from->alloc != 0) {
    to->types = static_cast<ieee_type *>(xmalloc(from->alloc * sizeof(ieee_type)));
    std::memcpy(to->types, from->types, from->alloc * sizeof(ieee_type));
  }
}

// A pointer type behind a slot of its own, so a C++ record can make it a reference.
debug_type slot_pointer(ieee_info *info, debug_type type, debug_type **pslot) {
  *pslot = nullptr;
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
  if (indx < BUILTIN_TYPE_COUNT && info->types.builtins[indx] != nullptr)
    return info->types.builtins[indx];
  debug_handle *h = info->dhandle;
  debug_type type = nullptr;
  const char *name = nullptr;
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
  info->types.builtins[indx] = type;
  return type;
}

// A type index: a builtin below 256, else a user type (made indirect until defined).
bool ieee_type_from_index(ieee_info *info, const uint8_t *start, mox_vma indx,
                          debug_type *ptype, long *puser) {
  if (puser != nullptr) *puser = -1;
  if (indx < 256) {
    *ptype = ieee_builtin_type(info, start, indx);
    return *ptype != nullptr;
  }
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

ieee_tag *find_tag(ieee_info *info, const char *name, unsigned long len) {
  for (ieee_tag *t = info->tags; t != nullptr; t = t->next)
    if (std::strlen(t->name) == len && std::strncmp(t->name, name, len) == 0) return t;
  return nullptr;
}

ieee_var *find_var(ieee_vars *vars, const char *name, unsigned long len) {
  for (unsigned long i = 0; i < vars->alloc; ++i) {
    ieee_var *v = &vars->vars[i];
    if (v->name != nullptr && v->namlen == len && std::strncmp(v->name, name, len) == 0)
      return v;
  }
  return nullptr;
}

ieee_var *find_any_var(ieee_info *info, const char *name, unsigned long len) {
  ieee_var *v = find_var(&info->vars, name, len);
  if (v == nullptr && info->have_global_vars) v = find_var(&info->global_vars, name, len);
  return v;
}

// ---------------------------------------------------------------------------------------
// Blocks

int current_block_kind(const ieee_info *info) {
  return info->depth > 0 ? info->blockstack[info->depth - 1].kind : 0;
}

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
      char *namcopy = savestring(info, name, namlen);
      if (!debug_set_filename(h, namcopy)) return false;
      info->saw_filename = true;
      // Each module starts from the global types; its own names start afresh.
      std::free(info->vars.vars);
      info->vars.vars = nullptr;
      info->vars.alloc = 0;
      if (info->have_global_types) {
        copy_types(&info->types, &info->global_types);
      } else {
        std::free(info->types.types);
        info->types.types = nullptr;
        info->types.alloc = 0;
      }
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
      for (int i = 0; i < 6; ++i) {
        mox_vma ignore;
        bool present;
        if (!ieee_read_optional_number(info, pp, &ignore, &present)) return false;
        if (!present) break;
      }
      char *namcopy = savestring(info, name, namlen);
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
      if (!info->saw_filename) {
        char *namcopy = savestring(info, name, namlen);
        if (!debug_set_filename(h, namcopy)) return false;
        info->saw_filename = true;
      }
      break;
    }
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

bool parse_ieee_be(ieee_info *info, const uint8_t **pp) {
  if (info->depth <= 0) {
    ieee_error(info, *pp - 1, "stack underflow");
    return false;
  }
  ieee_block blk = info->blockstack[--info->depth];
  debug_handle *h = info->dhandle;
  switch (blk.kind) {
    case 2:
      copy_vars(&info->global_vars, &info->vars);
      info->have_global_vars = true;
      copy_types(&info->global_types, &info->types);
      info->have_global_types = true;
      break;
    case 4:
    case 6: {
      mox_vma offset;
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
  std::memset(v, 0, sizeof *v);
  v->name = savestring(info, name, namlen);
  v->namlen = namlen;
  v->typeindx = -1;
  return true;
}

// ---------------------------------------------------------------------------------------
// TY

bool parse_ieee_ty(ieee_info *info, const uint8_t **pp) {
  const uint8_t *ty_start = *pp - 1;
  debug_handle *h = info->dhandle;
  mox_vma typeindx;
  if (!ieee_read_number(info, pp, &typeindx)) return false;
  if (typeindx < 256) {
    ieee_error(info, ty_start, "illegal type index");
    return false;
  }
  typeindx -= 256;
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
  if (varindx < 32 || varindx - 32 >= info->vars.alloc ||
      info->vars.vars[varindx - 32].name == nullptr) {
    ieee_error(info, var_start, "undefined variable in TY");
    return false;
  }
  varindx -= 32;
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
        vals[i] = static_cast<int32_t>(i);
      }
      std::free(names);
      type = debug_make_enum_type(h, mnames, vals);
      tag = true;
      break;
    }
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
      type = debug_make_struct_type(h, tc != 'U', size, mfields);
      tag = true;
      break;
    }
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
      for (;;) {
        const char *nm;
        unsigned long len;
        bool present;
        if (!ieee_read_optional_id(info, pp, &nm, &len, &present)) return false;
        if (!present) break;
      }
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
      if (present) {
        if (!ieee_type_from_index(info, tstart, indx, &type, nullptr)) return false;
      } else {
        type = debug_make_int_type(h, 4, signedp == 0);
      }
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
            --nargs;
            arg_types[nargs] = nullptr;
            varargs = true;
          }
        }
        arg_slots = static_cast<debug_type **>(debug_alloc(h, (nargs + 1) * sizeof(debug_type *)));
        for (mox_vma i = 0; i < nargs; ++i)
          arg_types[i] = slot_pointer(info, arg_types[i], &arg_slots[i]);
      }
      if (!ieee_read_number(info, pp, &level) ||
          !ieee_read_optional_number(info, pp, &father, &present))
        return false;
      if (namlen > 0) rtype = slot_pointer(info, rtype, &info->vars.vars[varindx].pslot);
      type = debug_make_function_type(h, rtype, arg_types, varargs);
      info->types.types[typeindx].arg_slots = arg_slots;
      info->vars.vars[varindx].kind = IEEE_FUNCTION;
      break;
    }
    default:
      ieee_error(info, tc_start, "unknown TY code");
      return false;
  }
  if (type == nullptr) return false;

  if (tag && namlen > 0) {
    if (tc == 'E' || tc == 'N') {
      type = debug_tag_type(h, name, type);
    } else {
      // A pending tag: a C++ class record may later put the class in its slot.
      ieee_tag *it = static_cast<ieee_tag *>(debug_alloc(h, sizeof(ieee_tag)));
      it->next = info->tags;
      info->tags = it;
      it->name = name;
      it->slot = type;
      type = debug_make_indirect_type(h, &it->slot, name);
      type = debug_tag_type(h, name, type);
      it->type = type;
    }
    if (type == nullptr) return false;
  }
  info->vars.vars[varindx].type = type;
  info->vars.vars[varindx].typeindx = static_cast<long>(typeindx);
  ieee_type *t = &info->types.types[typeindx];
  // Types that referred to the index before its definition go through the slot.
  if (t->pslot != nullptr) {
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

struct method_group {
  const char *name;
  unsigned long namlen;
  debug_method_variant **variants;
  std::size_t count, alloc;
};

template <typename T>
void push_item(T **array, std::size_t *count, std::size_t *alloc, T item) {
  if (*count + 1 >= *alloc) {
    *alloc = *alloc == 0 ? 8 : *alloc * 2;
    *array = static_cast<T *>(xrealloc(*array, *alloc * sizeof(T)));
  }
  (*array)[(*count)++] = item;
}

template <typename T>
T *model_array(debug_handle *h, T *array, std::size_t count) {
  T *m = static_cast<T *>(debug_alloc(h, (count + 1) * sizeof(T)));
  for (std::size_t i = 0; i < count; ++i) m[i] = array[i];
  return m;
}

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
  ieee_tag *it = find_tag(info, name, namlen);
  if (it == nullptr) {
    ieee_error(info, start, "undefined C++ object");
    return false;
  }
  bool structp = cls != 'u';
  debug_field **sfields = debug_get_fields(h, it->slot);

  debug_field **fields = nullptr;
  std::size_t nfields = 0, afields = 0;
  debug_baseclass **bases = nullptr;
  std::size_t nbases = 0, abases = 0;
  method_group *methods = nullptr;
  std::size_t nmethods = 0, amethods = 0;
  debug_type vptrbase = nullptr;
  bool ownvptr = false;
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
        count -= 4;
        if ((flags & 0x10) != 0) break;  // a friend
        ieee_tag *bt = find_tag(info, basename, baselen);
        if (bt == nullptr) {
          ieee_error(info, spec_start, "C++ base class not defined");
          ok = false;
          break;
        }
        mox_vma bitpos = 0;
        if (fieldlen > 0 && sfields != nullptr) {
          for (debug_field **f = sfields; *f != nullptr; ++f) {
            const char *fn = debug_get_field_name(h, *f);
            if (fn != nullptr && std::strlen(fn) == fieldlen &&
                std::strncmp(fn, fieldname, fieldlen) == 0) {
              bitpos = debug_get_field_bitpos(h, *f);
              break;
            }
          }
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
          ieee_var *v = find_any_var(info, mangled, mangledlen);
          debug_type ftype = v != nullptr && v->type != nullptr ? v->type
                                                                : debug_make_void_type(h);
          field = debug_make_static_member(h, savestring(info, fieldname, fieldlen), ftype,
                                           savestring(info, mangled, mangledlen), vis);
        } else if (sfields != nullptr) {
          for (debug_field **f = sfields; *f != nullptr; ++f) {
            const char *fn = debug_get_field_name(h, *f);
            if (fn != nullptr && std::strlen(fn) == fieldlen &&
                std::strncmp(fn, fieldname, fieldlen) == 0) {
              field = debug_make_field(h, fn, debug_get_field_type(h, *f),
                                       debug_get_field_bitpos(h, *f),
                                       debug_get_field_bitsize(h, *f), vis);
              break;
            }
          }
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
        method_group *g = nullptr;
        for (std::size_t i = 0; i < nmethods; ++i)
          if (methods[i].namlen == mlen && std::strncmp(methods[i].name, mname, mlen) == 0)
            g = &methods[i];
        if (g == nullptr) {
          method_group ng = {mname, mlen, nullptr, 0, 0};
          push_item(&methods, &nmethods, &amethods, ng);
          g = &methods[nmethods - 1];
        }
        push_item(&g->variants, &g->count, &g->alloc, mv);
        break;
      }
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
        mlist[i] = debug_make_method(h, savestring(info, methods[i].name, methods[i].namlen),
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
  if (count <= 0) return true;
  ieee_var *fv = find_any_var(info, fname, flen);
  debug_type **slots = nullptr;
  mox_vma nargs = 0;
  if (fv != nullptr && fv->typeindx >= 0 &&
      static_cast<unsigned long>(fv->typeindx) < info->types.alloc) {
    slots = info->types.types[fv->typeindx].arg_slots;
    bool varargs;
    debug_type *args = debug_get_parameter_types(h, fv->type, &varargs);
    while (args != nullptr && args[nargs] != nullptr) ++nargs;
  }
  for (; count > 0; --count) {
    const uint8_t *pstart = *pp;
    mox_vma pnum;
    if (!ieee_require_asn(info, pp, &pnum)) return false;
    // Parameters are numbered from 1; only pointer arguments have slots.
    debug_type *slot = nullptr;
    if (slots != nullptr && pnum >= 1 && pnum - 1 < nargs) slot = slots[pnum - 1];
    if (slot == nullptr || debug_get_type_kind(h, *slot) != DEBUG_KIND_POINTER) {
      ieee_error(info, pstart, "reference parameter is not a pointer");
      return false;
    }
    *slot = debug_make_reference_type(h, debug_get_target_type(h, *slot));
  }
  return true;
}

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
      ieee_var *v = find_var(&info->vars, name, namlen);
      if (v == nullptr && flags == 0 && info->have_global_vars)
        v = find_var(&info->global_vars, name, namlen);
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
      debug_field **fields = debug_get_fields(h, it->slot);
      if (fields == nullptr) {
        ieee_error(info, start, "C++ reference in class with no fields");
        return false;
      }
      for (debug_field **f = fields; *f != nullptr; ++f) {
        const char *fn = debug_get_field_name(h, *f);
        if (fn == nullptr || std::strlen(fn) != namlen || std::strncmp(fn, name, namlen) != 0)
          continue;
        debug_type ft = debug_get_field_type(h, *f);
        if (debug_get_type_kind(h, ft) != DEBUG_KIND_POINTER) {
          ieee_error(info, start, "C++ reference is not pointer");
          return false;
        }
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
      if (atn != 62) {
        ieee_error(info, atn_start, "undefined variable in ATN");
        return false;
      }
      if (!grow_vars(info, atn_start, varindx)) return false;
      info->vars.vars[varindx].name = "";
      info->vars.vars[varindx].namlen = 0;
    }
    pvar = &info->vars.vars[varindx];
    name = pvar->name;
  }

  debug_type type;
  if (!ieee_type_from_index(info, type_start, typindx, &type, nullptr)) return false;
  if (pvar != nullptr) {
    pvar->type = type;
    switch (atn) {
      case 1: case 2: case 3: case 5: case 8: case 10:
        type = slot_pointer(info, type, &pvar->pslot);
        pvar->type = type;
        break;
      default:
        break;
    }
  }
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
      return debug_record_variable(h, name, type, DEBUG_VAR_REGISTER,
                                   static_cast<mox_vma>(ieee_regno_to_genreg(info->abfd, v)));
    case 3: {
      if (!ieee_require_asn(info, pp, &v) || !need_name()) return false;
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
      if (ieee_at_asn(info, *pp) && !ieee_require_asn(info, pp, &v)) return false;
      return true;
    }
    case 19: {
      if (!ieee_read_number(info, pp, &v) ||
          !ieee_read_optional_number(info, pp, &v2, &present))
        return false;
      mox_vma addr;
      if (!ieee_require_asn(info, pp, &addr) || !need_name()) return false;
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
      if (atn == 62 && code == 80 && !present)
        return ieee_read_cxx_misc(info, pp, static_cast<long>(count));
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

bool parse_ieee(debug_handle *dhandle, mox *abfd, const uint8_t *bytes, mox_size_type len) {
  ieee_info info;
  std::memset(&info, 0, sizeof info);
  info.dhandle = dhandle;
  info.abfd = abfd;
  info.bytes = bytes;
  info.pend = bytes + len;
  // Indices are dense in real data; one far beyond anything the data could define is
  // damage, and would otherwise make the tables huge.
  info.max_index = 8 * static_cast<unsigned long>(len) + 1024;

  const uint8_t *p = bytes;
  bool ok = true;
  while (ok && p < info.pend) {
    const uint8_t *record_start = p;
    unsigned c = *p++;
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
  if (ok && info.depth != 0) {
    ieee_error(&info, nullptr, "blocks left on stack at end");
    ok = false;
  }
  std::free(info.vars.vars);
  std::free(info.global_vars.vars);
  std::free(info.types.types);
  std::free(info.global_types.types);
  return ok;
}

// ---------------------------------------------------------------------------------------
// The writer (to come)
