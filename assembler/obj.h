// The object-format boundary: the operations record an emulation selects, the emulation
// record itself, and the ECOFF hooks the core calls by name.
//
// Declarations only; the ECOFF layer (config/obj-ecoff.cpp, config/ecoff.cpp) defines the
// record `ecoff_format_ops` and the hooks. The core reaches its object format through
// this_format (as.h) and the names below, nothing else.
#pragma once

#include "assembler/as.h"

struct ecoff_ext_sym;

// Flag bits of a format_ops record.
enum : unsigned {
  FORMAT_LEADING_UNDERSCORE = 1,  // symbols take a leading '_' by default
  FORMAT_EMIT_SECTION_SYMBOLS = 2,
};

struct format_ops {
  mox_flavour flavour;
  unsigned flags;  // FORMAT_* bits
  void (*frob_symbol)(symbol_entry *sym, int *punt);
  void (*frob_file)();
  void (*frob_file_after_relocs)();
  valueT (*s_get_size)(symbol_entry *sym);
  void (*s_set_size)(symbol_entry *sym, valueT size);
  valueT (*s_get_align)(symbol_entry *sym);
  void (*s_set_align)(symbol_entry *sym, valueT align);
  void (*copy_symbol_attributes)(symbol_entry *to, symbol_entry *from);
  void (*generate_asm_lineno)(const char *file, int line);
  void (*process_stab)(segT section, int kind, const char *string, int type, int other,
                       int desc);
  int (*sec_sym_ok_for_reloc)(segT section);
  void (*pop_insert)();
  void (*set_ext)(symbol_entry *sym, ecoff_ext_sym *ext);
  void (*read_begin_hook)();
  void (*symbol_new_hook)(symbol_entry *sym);
};

// The record of all three MIPS ECOFF emulations.
extern const format_ops ecoff_format_ops;

// One emulation (the table of them is the start-up's, yomp.cpp).
enum : unsigned {
  EMUL_FB_LOCAL_LABELS = 1,        // bit 0
  EMUL_DOLLAR_LOCAL_LABELS = 2,    // bit 1
  EMUL_UNDERSCORE_SHIFT = 2,       // bits 2-3: 0 no, 1 yes, 2 the format's default
  EMUL_UNDERSCORE_MASK = 3u << 2,
  EMUL_ENDIAN_SHIFT = 5,           // bits 5-6: 0 little, 1 big, 2 keep the default
  EMUL_ENDIAN_MASK = 3u << 5,
};

struct emulation {
  void (*match)(const char *);     // set by no emulation
  const char *name;
  void (*init)();
  const char *(*mox_name)();       // object-format name hook
  unsigned flags;                  // EMUL_* fields
  const char *fake_label_name;     // null in the records; common_emul_init fills the copy
  const format_ops *format;
};

// Fields of the selected emulation after common_emul_init (yomp.cpp).
extern unsigned emul_flags;
extern const char *fake_label_name;  // "L0\001", or ".L0\001" without leading underscore

// ---------------------------------------------------------------------------------------
// ECOFF hooks the core calls directly (config/obj-ecoff.cpp, config/ecoff.cpp)

// The object format's directive table, entered after the back end's.
void ecoff_pop_insert();
void ecoff_read_begin_hook();
void ecoff_symbol_new_hook(symbol_entry *sym);
// A file-name marker in the input (.file, .appfile).
void ecoff_new_file(const char *name);
// 1 while no file record exists (the statement loop then makes ECOFF line numbers).
int ecoff_no_current_file();
void ecoff_generate_asm_lineno(const char *file, int line);
void ecoff_stab(segT section, int kind, const char *string, int type, int other, int desc);
// When the last line entry lies at the old position, it moves to the current one.
void ecoff_fix_loc(frag *old_frag, unsigned long old_offset);
void obj_ecoff_frob_symbol(symbol_entry *sym, int *punt);
void ecoff_frob_symbol(symbol_entry *sym);
void ecoff_frob_file();
int ecoff_sec_sym_ok_for_reloc(segT section);
void ecoff_set_ext(symbol_entry *sym, ecoff_ext_sym *ext);
