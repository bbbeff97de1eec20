// The COFF symbol reader. Symbols are read in order; a function's symbol is held
// until its ".bf", members of a struct, union or enum are read by the type that owns
// them, and types are remembered per native symbol number (a symbol counts one plus
// its auxiliary entries) so that later tag references find them.
//
// Auxiliary entries are the 18 standard bytes, decoded in the file's header byte
// order: tag index at 0; line number and size (or function size) at 4; line-number
// pointer and end index (or four array dimensions) at 8; type-vector index at 16.
#include "debuginfo/rdcoff.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Storage classes.
constexpr int C_EFCN = 255;
constexpr int C_AUTO = 1;
constexpr int C_EXT = 2;
constexpr int C_STAT = 3;
constexpr int C_REG = 4;
constexpr int C_EXTDEF = 5;
constexpr int C_ULABEL = 7;
constexpr int C_MOS = 8;
constexpr int C_ARG = 9;
constexpr int C_STRTAG = 10;
constexpr int C_MOU = 11;
constexpr int C_UNTAG = 12;
constexpr int C_TPDEF = 13;
constexpr int C_USTATIC = 14;
constexpr int C_ENTAG = 15;
constexpr int C_MOE = 16;
constexpr int C_REGPARM = 17;
constexpr int C_FIELD = 18;
constexpr int C_BLOCK = 100;
constexpr int C_FCN = 101;
constexpr int C_EOS = 102;
constexpr int C_FILE = 103;
constexpr int C_LINE = 104;
constexpr int C_ALIAS = 105;
constexpr int C_HIDDEN = 106;

// Type codes: a 4-bit base type and 2-bit derived levels above it.
constexpr unsigned N_BTMASK = 0xf;
constexpr unsigned N_TMASK = 0x30;
constexpr unsigned N_BTSHFT = 4;
constexpr unsigned N_TSHIFT = 2;
constexpr unsigned DT_PTR = 1, DT_FCN = 2, DT_ARY = 3;
constexpr unsigned T_NULL = 0, T_VOID = 1, T_CHAR = 2, T_SHORT = 3, T_INT = 4, T_LONG = 5,
                   T_FLOAT = 6, T_DOUBLE = 7, T_STRUCT = 8, T_UNION = 9, T_ENUM = 10,
                   T_UCHAR = 12, T_USHORT = 13, T_UINT = 14, T_ULONG = 15, T_LNGDBL = 16;
constexpr unsigned T_MAX = 16;
constexpr int DIMNUM = 4;

// Gives the outermost derived level, which sits in the two bits just above the base type. For 0x64
// it is 2 (DT_FCN), since 0x64 & 0x30 is 0x20.
unsigned derived(unsigned type) { return (type & N_TMASK) >> N_BTSHFT; }
// Strips the outermost level: the shift moves the higher levels down by two bits, the mask clears
// what fell into the base-type bits, and the old base type is put back. 0x64, a function returning
// a pointer to int, becomes 0x14, a pointer to int, and then 0x4, plain int.
unsigned decref(unsigned type) { return ((type >> N_TSHIFT) & ~N_BTMASK) | (type & N_BTMASK); }

const char *program_name = "debug";

// The decoded auxiliary entry.
struct coff_aux {
  long tagndx;
  // lnno and size decode the same four bytes as fsize, and dimen[2] and dimen[3] the same bytes as
  // endndx. Which view has meaning depends on the symbol, so a reader must pick fields by storage
  // class and type.
  unsigned lnno;
  unsigned size;
  uint32_t fsize;
  long endndx;
  unsigned dimen[DIMNUM];
};

coff_aux decode_aux(mox *abfd, const coff_internal_auxent &raw) {
  coff_aux a{};
  const uint8_t *p = raw.raw;
  // Going through int32_t keeps the sign, so a stored 0xffffffff becomes -1 and fails the tagndx >
  // 0 test in parse_coff_type.
  a.tagndx = static_cast<int32_t>(mox_h_get_32(abfd, p));
  a.lnno = mox_h_get_16(abfd, p + 4);
  a.size = mox_h_get_16(abfd, p + 6);
  a.fsize = mox_h_get_32(abfd, p + 4);
  a.endndx = static_cast<int32_t>(mox_h_get_32(abfd, p + 12));
  for (int i = 0; i < DIMNUM; i++) a.dimen[i] = mox_h_get_16(abfd, p + 8 + 2 * i);
  return a;
}

constexpr unsigned slots_per_chunk = 16;
constexpr unsigned max_nesting = 1000;

struct coff_reader {
  mox *abfd;
  mox_symbol **syms;
  long symcount;
  debug_handle *dhandle;
  const coff_symbol_source *source;
  // Both counters move together but at different rates: a symbol with one auxiliary entry at
  // native number 5 advances symno by one and coff_symno to 7. Code that steps over a symbol must
  // update both, or later tag references land in the wrong slots.
  long symno;         // next symbol of the array
  long coff_symno;    // native number of that symbol
  // Filled on first use by parse_coff_base_type. The struct, union and enum entries stay null,
  // because those types differ from symbol to symbol.
  debug_type basic[T_MAX + 1];
  // The map holds pointers to chunks, so a rehash does not move the slots themselves. That matters
  // because indirect types keep the address of a slot.
  std::unordered_map<unsigned long, debug_type *> chunks;  // chunk number -> 16 slots
  unsigned depth;
};

// Finds the slot of a native symbol number, making its chunk on first use; number 37 is slot 5 of
// chunk 2. A slot may be asked for before its symbol has been read, and callers take null to mean
// "not known yet", so this depends on debug_alloc returning zeroed memory.
debug_type *coff_get_slot(coff_reader &r, long indx) {
  unsigned long n = static_cast<unsigned long>(indx);
  debug_type *&chunk = r.chunks[n / slots_per_chunk];
  if (chunk == nullptr)
    chunk = static_cast<debug_type *>(debug_alloc(r.dhandle, slots_per_chunk * sizeof(debug_type)));
  return &chunk[n % slots_per_chunk];
}

mox_vma symbol_address(mox_symbol *sym) {
  return sym->value + (sym->section != nullptr ? sym->section->vma : 0);
}

// Reads a symbol's native entry and, if it has auxiliary entries, decodes the first. It does not
// advance the reader: callers do that with n_numaux, which also counts the entries not decoded
// here. After a false return the outputs may be unset.
bool fetch(coff_reader &r, mox_symbol *sym, coff_internal_syment *syment, coff_aux *aux,
           bool *has_aux) {
  if (!r.source->get_syment(r.abfd, sym, syment)) {
    std::fprintf(stderr, "%s: mox_coff_get_syment failed: %s\n", program_name,
                 mox_errmsg(mox_get_error()));
    return false;
  }
  *has_aux = false;
  if (syment->n_numaux > 0) {
    coff_internal_auxent raw;
    if (!r.source->get_auxent(r.abfd, sym, 0, &raw)) {
      std::fprintf(stderr, "%s: mox_coff_get_auxent failed: %s\n", program_name,
                   mox_errmsg(mox_get_error()));
      return false;
    }
    *aux = decode_aux(r.abfd, raw);
    *has_aux = true;
  }
  return true;
}

debug_type parse_coff_type(coff_reader &r, long coff_symno, unsigned ntype, coff_aux *pauxent,
                           bool useaux);

// Consumes the member symbols from the reader's shared position, so the tag symbol must already be
// stepped over and the caller resumes after the members. With a tag at native number 10 that has
// one auxiliary entry and an end index of 20, reading starts at 12 and stops at C_EOS, on reaching
// 20, or when the symbols run out.
debug_type parse_coff_struct_type(coff_reader &r, unsigned ntype, coff_aux *pauxent) {
  long symend = pauxent->endndx;
  std::vector<debug_field *> fields;
  bool done = false;
  while (!done && r.coff_symno < symend && r.symno < r.symcount) {
    mox_symbol *sym = r.syms[r.symno];
    coff_internal_syment syment;
    coff_aux aux{};
    bool has_aux;
    if (!fetch(r, sym, &syment, &aux, &has_aux)) return nullptr;
    // The number is saved and the position advanced before the type is parsed, because a member's
    // type may itself consume symbols from the same position.
    long this_coff_symno = r.coff_symno;
    ++r.symno;
    r.coff_symno += 1 + syment.n_numaux;
    mox_vma bitpos = 0, bitsize = 0;
    switch (syment.n_sclass) {
      case C_MOS:
      case C_MOU:
        // An ordinary member's value is a byte offset, so offset 6 gives bit position 48. Its
        // bitsize stays 0, unlike that of a bit field.
        bitpos = 8 * symbol_address(sym);
        break;
      case C_FIELD:
        // For a bit field the value is already in bits and must not be multiplied; the width comes
        // from the auxiliary entry's size.
        bitpos = symbol_address(sym);
        bitsize = has_aux ? aux.size : 0;
        break;
      case C_EOS:
        done = true;
        break;
      default:
        break;
    }
    if (done) break;
    debug_type ftype =
        parse_coff_type(r, this_coff_symno, syment.n_type, has_aux ? &aux : nullptr, true);
    if (ftype == nullptr) return nullptr;
    fields.push_back(debug_make_field(r.dhandle, sym->name, ftype, bitpos, bitsize,
                                      DEBUG_VISIBILITY_PUBLIC));
  }
  // No count is passed on, so the list needs a null at its end. The extra element provides it, and
  // as the loop does not write that element, it relies on zeroed memory from debug_alloc.
  auto **a = static_cast<debug_field **>(debug_alloc(r.dhandle, (fields.size() + 1) * sizeof(void *)));
  for (std::size_t i = 0; i < fields.size(); i++) a[i] = fields[i];
  return debug_make_struct_type(r.dhandle, ntype == T_STRUCT, pauxent->size, a);
}

debug_type parse_coff_enum_type(coff_reader &r, coff_aux *pauxent) {
  long symend = pauxent->endndx;
  std::vector<const char *> names;
  std::vector<int32_t> vals;
  bool done = false;
  while (!done && r.coff_symno < symend && r.symno < r.symcount) {
    mox_symbol *sym = r.syms[r.symno];
    coff_internal_syment syment;
    coff_aux aux{};
    bool has_aux;
    if (!fetch(r, sym, &syment, &aux, &has_aux)) return nullptr;
    ++r.symno;
    r.coff_symno += 1 + syment.n_numaux;
    switch (syment.n_sclass) {
      case C_MOE:
        names.push_back(sym->name);
        // Enumerator values are cut to 32 bits and taken as signed, so 0xffffffff is recorded as
        // -1.
        vals.push_back(static_cast<int32_t>(symbol_address(sym)));
        break;
      case C_EOS:
        done = true;
        break;
      default:
        break;
    }
  }
  // As with struct fields, the spare element is the null that ends the names; values are matched
  // to names by position.
  auto **n = static_cast<const char **>(debug_alloc(r.dhandle, (names.size() + 1) * sizeof(char *)));
  auto *v = static_cast<int32_t *>(debug_alloc(r.dhandle, (vals.size() + 1) * sizeof(int32_t)));
  for (std::size_t i = 0; i < names.size(); i++) {
    n[i] = names[i];
    v[i] = vals[i];
  }
  return debug_make_enum_type(r.dhandle, n, v);
}

debug_type parse_coff_base_type(coff_reader &r, long coff_symno, unsigned ntype,
                                coff_aux *pauxent) {
  // Reusing the stored type means a basic type is created and named once per read, however many
  // symbols refer to it.
  if (ntype <= T_MAX && r.basic[ntype] != nullptr) return r.basic[ntype];
  debug_handle *h = r.dhandle;
  debug_type ret;
  const char *name = nullptr;
  bool set_basic = true;
  switch (ntype) {
    case T_NULL:
    case T_VOID: ret = debug_make_void_type(h); name = "void"; break;
    case T_CHAR: ret = debug_make_int_type(h, 1, false); name = "char"; break;
    case T_SHORT: ret = debug_make_int_type(h, 2, false); name = "short"; break;
    case T_INT: ret = debug_make_int_type(h, 4, false); name = "int"; break;
    // Sizes are fixed here and not taken from the file: long is four bytes, the same as int.
    case T_LONG: ret = debug_make_int_type(h, 4, false); name = "long"; break;
    case T_FLOAT: ret = debug_make_float_type(h, 4); name = "float"; break;
    case T_DOUBLE: ret = debug_make_float_type(h, 8); name = "double"; break;
    case T_LNGDBL: ret = debug_make_float_type(h, 12); name = "long double"; break;
    case T_UCHAR: ret = debug_make_int_type(h, 1, true); name = "unsigned char"; break;
    case T_USHORT: ret = debug_make_int_type(h, 2, true); name = "unsigned short"; break;
    case T_UINT: ret = debug_make_int_type(h, 4, true); name = "unsigned int"; break;
    case T_ULONG: ret = debug_make_int_type(h, 4, true); name = "unsigned long"; break;
    case T_STRUCT:
    case T_UNION:
    case T_ENUM: {
      // A member can define another struct inline, so this function can re-enter itself through
      // parse_coff_struct_type. The limit turns input nested too deeply into an error before the
      // stack runs out.
      if (r.depth >= max_nesting) {
        std::fprintf(stderr, "%s: parse_coff_type: Bad type code 0x%x\n", program_name, ntype);
        return nullptr;
      }
      r.depth++;
      if (ntype == T_ENUM)
        ret = pauxent == nullptr ? debug_make_enum_type(h, nullptr, nullptr)
                                 : parse_coff_enum_type(r, pauxent);
      else
        ret = pauxent == nullptr ? debug_make_struct_type(h, ntype == T_STRUCT, 0, nullptr)
                                 : parse_coff_struct_type(r, ntype, pauxent);
      // The count is lowered before the null check, so it stays balanced when the members could
      // not be read.
      r.depth--;
      if (ret == nullptr) return nullptr;
      // Filling the slot also completes indirect types that were made earlier with its address. If
      // debug_slot_loops answers true the slot is left as it was, and the type is still returned.
      debug_type *slot = coff_get_slot(r, coff_symno);
      if (!debug_slot_loops(slot, ret)) *slot = ret;
      set_basic = false;
      break;
    }
    default:
      ret = debug_make_void_type(h);
      break;
  }
  if (name != nullptr) ret = debug_name_type(h, name, ret);
  if (ret == nullptr) return nullptr;
  if (set_basic && ntype <= T_MAX) r.basic[ntype] = ret;
  return ret;
}

// Peels one derived level per call and builds the model type from the inside out: 0x94 gives a
// pointer to a function returning int. Each step drops two bits, so the recursion ends at a base
// type. useaux tells whether the auxiliary entry may be read as the member range of a struct,
// union or enum.
debug_type parse_coff_type(coff_reader &r, long coff_symno, unsigned ntype, coff_aux *pauxent,
                           bool useaux) {
  debug_handle *h = r.dhandle;
  if ((ntype & ~N_BTMASK) != 0) {
    unsigned newtype = decref(ntype);
    switch (derived(ntype)) {
      case DT_PTR:
        return debug_make_pointer_type(h, parse_coff_type(r, coff_symno, newtype, pauxent, useaux));
      case DT_FCN:
        return debug_make_function_type(h, parse_coff_type(r, coff_symno, newtype, pauxent, useaux),
                                        nullptr, false);
      // For int a[2][3] the dimensions start as 2, 3, 0, 0. This level takes 2, giving the range 0
      // to 1, and shifts the rest down so that the inner level finds 3. The shift changes the
      // caller's entry. With no auxiliary entry the upper bound is -1.
      case DT_ARY: {
        int n = 0;
        if (pauxent != nullptr) {
          // Each array level takes the next dimension.
          n = static_cast<int>(pauxent->dimen[0]);
          for (int i = 0; i < DIMNUM - 1; i++) pauxent->dimen[i] = pauxent->dimen[i + 1];
          pauxent->dimen[DIMNUM - 1] = 0;
        }
        // useaux is false because the dimensions share bytes with the end index, so this entry
        // cannot also delimit a member list. Its tag index is still honoured.
        debug_type element = parse_coff_type(r, coff_symno, newtype, pauxent, false);
        return debug_make_array_type(h, element, parse_coff_base_type(r, coff_symno, T_INT, nullptr),
                                     0, n - 1, false);
      }
      default:
        std::fprintf(stderr, "%s: parse_coff_type: Bad type code 0x%x\n", program_name, ntype);
        return nullptr;
    }
  }
  // A positive tag index takes precedence over the base type code. In a list node whose member
  // points to its own struct, the tag's slot is still null while members are read, so the member
  // gets an indirect type that resolves once the slot is filled.
  if (pauxent != nullptr && pauxent->tagndx > 0) {
    debug_type *slot = coff_get_slot(r, pauxent->tagndx);
    if (*slot != nullptr) return *slot;
    return debug_make_indirect_type(h, slot, nullptr);
  }
  return parse_coff_base_type(r, coff_symno, ntype, useaux ? pauxent : nullptr);
}

bool parse_coff_symbol(coff_reader &r, mox_symbol *sym, long coff_symno,
                       const coff_internal_syment &syment, debug_type type,
                       bool within_function) {
  debug_handle *h = r.dhandle;
  const char *name = sym->name;
  mox_vma value = symbol_address(sym);
  switch (syment.n_sclass) {
    case C_AUTO:
      return debug_record_variable(h, name, type, DEBUG_VAR_LOCAL, value);
    case C_EXT:
      return debug_record_variable(h, name, type, DEBUG_VAR_GLOBAL, value);
    case C_STAT:
      return debug_record_variable(h, name, type,
                                   within_function ? DEBUG_VAR_LOCAL_STATIC : DEBUG_VAR_STATIC,
                                   value);
    case C_REG:
      return debug_record_variable(h, name, type, DEBUG_VAR_REGISTER, value);
    case C_ARG:
      return debug_record_parameter(h, name, type, DEBUG_PARM_STACK, value);
    case C_REGPARM:
      return debug_record_parameter(h, name, type, DEBUG_PARM_REG, value);
    case C_STRTAG:
    case C_UNTAG:
    case C_ENTAG: {
      debug_type tagged = debug_tag_type(h, name, type);
      if (tagged == nullptr) return false;
      // The tag symbol's slot already holds the untagged type stored by parse_coff_base_type;
      // replacing it lets later references see the named one.
      debug_type *slot = coff_get_slot(r, coff_symno);
      if (!debug_slot_loops(slot, tagged)) *slot = tagged;
      return true;
    }
    case C_TPDEF:
      return debug_name_type(h, name, type) != nullptr;
    default:
      return true;
  }
}

bool coff_library_get_syment(mox *abfd, mox_symbol *sym, coff_internal_syment *e) {
  return mox_coff_get_syment(abfd, sym, e);
}

bool coff_library_get_auxent(mox *abfd, mox_symbol *sym, int index, coff_internal_auxent *e) {
  return mox_coff_get_auxent(abfd, sym, index, e);
}

alent *coff_library_get_lineno(mox *abfd, mox_symbol *sym) {
  return mox_get_lineno(abfd, sym);
}

}  // namespace

const coff_symbol_source coff_library_symbols = {
    coff_library_get_syment,
    coff_library_get_auxent,
    coff_library_get_lineno,
};

// Keeps the pointer without copying, so the string must outlive the reader's use of it.
void debug_set_program_name(const char *name) { program_name = name; }

bool parse_coff(mox *abfd, mox_symbol **syms, long symcount, debug_handle *dhandle) {
  return parse_coff_from(abfd, syms, symcount, dhandle, &coff_library_symbols);
}

// Walks the symbols once, carrying function state between iterations: a function symbol sets the
// name, type and lines that ".bf" uses, and the end address that ".ef" uses. A failure at any step
// ends the whole read with false.
bool parse_coff_from(mox *abfd, mox_symbol **syms, long symcount, debug_handle *dhandle,
                     const coff_symbol_source *source) {
  coff_reader r{abfd, syms, symcount, dhandle, source, 0, 0, {}, {}, 0};
  long next_c_file = -1;
  const char *fnname = nullptr;
  int fnclass = 0;
  unsigned fntype = 0;
  coff_aux fnaux{};
  bool fnhas_aux = false;
  mox_vma fnend = 0;
  alent *linenos = nullptr;
  bool within_function = false;

  while (r.symno < r.symcount) {
    mox_symbol *sym = r.syms[r.symno];
    coff_internal_syment syment;
    coff_aux aux{};
    bool has_aux;
    if (!fetch(r, sym, &syment, &aux, &has_aux)) return false;
    long this_coff_symno = r.coff_symno;
    ++r.symno;
    r.coff_symno += 1 + syment.n_numaux;
    // A missing name becomes an empty string, so the strcmp calls below have something to compare.
    const char *name = sym->name != nullptr ? sym->name : "";

    if (this_coff_symno == next_c_file && syment.n_sclass != C_FILE) {
      // The last C_FILE symbol points at the first external symbol.
      if (!debug_set_filename(dhandle, "*globals*")) return false;
    }

    switch (syment.n_sclass) {
      case C_EFCN:
      // This is 255 held in a signed 8-bit value, so the class is skipped in either form.
      case -1:
      case C_EXTDEF:
      case C_ULABEL:
      case C_USTATIC:
      case C_LINE:
      case C_ALIAS:
      case C_HIDDEN:
        break;

      case C_FILE:
        next_c_file = static_cast<long>(syment.n_value);
        if (!debug_set_filename(dhandle, name)) return false;
        break;

      case C_STAT:
        if (syment.n_type == T_NULL) break;  // section symbols
        [[fallthrough]];
      case C_EXT:
        // Nothing is recorded yet, since the start address comes from the ".bf" symbol. The
        // auxiliary entry is copied because aux lasts for one iteration.
        if (derived(syment.n_type) == DT_FCN) {
          fnname = name;
          fnclass = syment.n_sclass;
          fntype = syment.n_type;
          fnaux = aux;
          fnhas_aux = has_aux;
          // Start plus size, for example 0x1000 + 0x40 = 0x1040. Without an auxiliary entry it is
          // 0, which leaves the choice to the address of ".ef".
          fnend = has_aux ? symbol_address(sym) + aux.fsize : 0;
          linenos = source->get_lineno(abfd, sym);
          break;
        }
        goto record;

      case C_FCN:
        if (std::strcmp(name, ".bf") == 0) {
          if (fnname == nullptr) {
            std::fprintf(stderr, "%s: %ld: .bf without preceding function\n", program_name,
                         this_coff_symno);
            return false;
          }
          // decref removes the function level, as debug_record_function is given the return type:
          // 0x24 becomes 4, int. useaux is false because a function's entry holds its size and not
          // a member range.
          debug_type type =
              parse_coff_type(r, this_coff_symno, decref(fntype), fnhas_aux ? &fnaux : nullptr, false);
          if (type == nullptr) return false;
          if (!debug_record_function(dhandle, fnname, type, fnclass == C_EXT, symbol_address(sym)))
            return false;
          if (linenos != nullptr) {
            long base = has_aux ? static_cast<long>(aux.lnno) - 1 : 0;
            mox_vma addr = sym->section != nullptr ? sym->section->vma : 0;
            // The first element is passed over and a zero line number ends the table. Offsets are
            // relative to the section, so its address is added.
            for (alent *l = linenos + 1; l->line_number != 0; l++)
              if (!debug_record_line(dhandle, static_cast<unsigned long>(l->line_number + base),
                                     l->u.offset + addr))
                return false;
          }
          // Clearing the name makes a second ".bf" without a new function symbol an error. fnend
          // is kept, because ".ef" still needs it.
          fnname = nullptr;
          linenos = nullptr;
          fnclass = 0;
          fntype = 0;
          within_function = true;
        } else if (std::strcmp(name, ".ef") == 0) {
          if (!within_function) {
            std::fprintf(stderr, "%s: %ld: unexpected .ef\n", program_name, this_coff_symno);
            return false;
          }
          // The later of the two candidate ends wins, so a size that stops short of ".ef" does not
          // cut the function off.
          if (symbol_address(sym) > fnend) fnend = symbol_address(sym);
          if (!debug_end_function(dhandle, fnend)) return false;
          fnend = 0;
          within_function = false;
        }
        break;

      case C_BLOCK:
        if (std::strcmp(name, ".bb") == 0) {
          if (!debug_start_block(dhandle, symbol_address(sym))) return false;
        } else if (std::strcmp(name, ".eb") == 0) {
          if (!debug_end_block(dhandle, symbol_address(sym))) return false;
        }
        break;

      default:
      record: {
        // For a tag symbol this call also consumes the members and moves the reader on, so the
        // main loop does not meet them as symbols of their own. That is why the tag's own number
        // was saved beforehand.
        debug_type type =
            parse_coff_type(r, this_coff_symno, syment.n_type, has_aux ? &aux : nullptr, true);
        if (type == nullptr) return false;
        if (!parse_coff_symbol(r, sym, this_coff_symno, syment, type, within_function))
          return false;
        break;
      }
    }
  }
  return true;
}
