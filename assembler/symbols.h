// Symbols and local labels.
//
// Every name is a `symbol_entry` pairing an object-file symbol of the output handle with
// the assembler's own data: its value as an expression, its frag and resolution flags.
// Creation, lookup, the symbol chain (the order of the object file's symbol table),
// label definition (colon), fb labels (N: / Nb / Nf) and dollar labels (N$), the late
// resolution of symbols set to expressions, and the accessors.
#pragma once

#include <cstdio>

#include "assembler/as.h"
#include "assembler/expr.h"
#include "assembler/hash.h"

struct frag;
struct mox_symbol;

// Words the object-format layer keeps per symbol (ECOFF builder).
struct symbol_obj_data {
  void *ecoff_file;           // the ECOFF file record current when the symbol was made
  void *ecoff_symbol;         // its ECOFF local symbol, or null
  valueT ecoff_extern_size;   // .extern size
  unsigned char ecoff_undefined;
};

struct symbol_entry {
  mox_symbol *bsym;           // the output handle's symbol; its udata.p points back here
  expression sy_value;        // a constant offset in sy_frag, or the expression it is set to
  symbol_entry *sy_next;      // symbol chain
  symbol_entry *sy_previous;
  frag *sy_frag;              // the value is relative to this frag's address
  unsigned written : 1;       // written to the object file
  unsigned sy_resolved : 1;   // the value is final
  unsigned sy_resolving : 1;  // being resolved (loop detection)
  unsigned sy_used_in_reloc : 1;
  unsigned sy_used : 1;       // appeared in an expression
  unsigned sy_mri_common : 1; // label inside an MRI common block
  symbol_obj_data sy_obj;
};

extern symbol_entry *symbol_rootP;
extern symbol_entry *symbol_lastP;
extern symbol_entry abs_symbol;
extern int symbol_table_frozen;
extern const int symbols_case_sensitive;
// The symbol of the MRI common block being laid out, or null.
extern symbol_entry *mri_common_symbol;

void symbol_begin();
symbol_entry *symbol_create(const char *name, segT section, valueT value, frag *f);
symbol_entry *symbol_new(const char *name, segT section, valueT value, frag *f);
symbol_entry *symbol_make(const char *name);
void symbol_table_insert(symbol_entry *sym);
symbol_entry *symbol_find(const char *name);
symbol_entry *symbol_find_base(const char *name, int strip_underscore);
symbol_entry *symbol_find_or_make(const char *name);
void symbol_append(symbol_entry *sym, symbol_entry *after, symbol_entry **rootp,
                   symbol_entry **lastp);
void symbol_remove(symbol_entry *sym, symbol_entry **rootp, symbol_entry **lastp);
// Defines a label at the current location.
symbol_entry *colon(const char *name);
// Makes s stand for common plus common's value, as a label inside an MRI common block does.
void symbol_set_to_common(symbol_entry *s, symbol_entry *common);
valueT resolve_symbol_value(symbol_entry *sym, int finalize);

// Local labels.
void define_dollar_label(long label);
int dollar_label_defined(long label);
long dollar_label_instance(long label);
void dollar_label_clear();
char *dollar_label_name(long n, int augend);   // static buffer
void fb_label_instance_inc(long label);
long fb_label_instance(long label);
char *fb_label_name(long n, int augend);       // static buffer
const char *decode_local_label_name(const char *name);
// True for a name made by dollar_label_name or fb_label_name (holds byte 1 or 2).
bool symbol_name_is_generated_local(const char *name);

// Accessors.
valueT S_GET_VALUE(symbol_entry *s);
void S_SET_VALUE(symbol_entry *s, valueT value);
segT S_GET_SEGMENT(const symbol_entry *s);
void S_SET_SEGMENT(symbol_entry *s, segT section);
const char *S_GET_NAME(const symbol_entry *s);
void S_SET_NAME(symbol_entry *s, const char *name);
int S_IS_EXTERNAL(const symbol_entry *s);
inline int S_IS_EXTERN(const symbol_entry *s) { return S_IS_EXTERNAL(s); }
int S_IS_WEAK(const symbol_entry *s);
int S_IS_COMMON(const symbol_entry *s);
int S_IS_DEFINED(const symbol_entry *s);
int S_IS_DEBUG(const symbol_entry *s);
int S_IS_LOCAL(const symbol_entry *s);
void S_SET_EXTERNAL(symbol_entry *s);
void S_CLEAR_EXTERNAL(symbol_entry *s);
void S_SET_WEAK(symbol_entry *s);
void copy_symbol_attributes(symbol_entry *to, const symbol_entry *from);

// A symbol that stands for an undefined or common symbol plus a number (a resolved
// `x = undef + 4`).
bool symbol_equated_to_undefined(const symbol_entry *s);

// symbol_find(name) answered now and counted in the statistics when `charge` is called
// with the cost: for a lookup that may be needed after the names are released.
symbol_entry *symbol_find_ahead(const char *name, hash_read_cost *cost);
void symbol_charge_lookup(const hash_read_cost *cost);
// Frees the name table once the symbol table is frozen: nothing is looked up by name
// afterwards (section_symbol keeps what it needs, subsegs_note_section_names).
void symbol_release_names();

void symbol_print_statistics(FILE *stream);
