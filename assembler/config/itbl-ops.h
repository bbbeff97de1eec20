// The instruction-table extension: a store of coprocessor register names and extra
// instructions read from description files (-t, --itbl), turned after the command line
// into register symbols and rows appended to the MIPS opcode table.  The description
// language itself is read by itbl-parse over itbl-lex.
#pragma once

#include <cstdint>

enum itbl_entry_type : int {
  e_insn = 0,
  e_dreg = 1,
  e_creg = 2,
  e_greg = 3,
  e_addr = 4,
  e_immed = 5,
  e_invtype = 7,  // a kind code that is none of the above
};

inline constexpr int itbl_num_processors = 4;
inline constexpr int itbl_num_kinds = 6;

// One operand field of an instruction.
struct itbl_field {
  itbl_entry_type type;
  uint32_t sbit;  // highest bit of the field's range
  uint32_t ebit;  // lowest bit
  uint32_t flags;
  itbl_field *next;
};

// One defining line of a description file.
struct itbl_entry {
  int32_t processor;
  itbl_entry_type type;
  char *name;  // own copy
  uint32_t value;  // register number or instruction value
  uint32_t flags;
  uint32_t sbit, ebit;
  itbl_field *fields;  // in the order written
  itbl_entry *next;    // next (older) entry of the same list
};

// 1 once any description file was read; instruction entries added over all files.
extern int itbl_have_entries;
extern int itbl_num_opcodes;

// Reads one description file into the store; 1 when it cannot be opened (after a
// message on standard output), else 0, syntax errors included.
int itbl_parse(char *path);

// Store operations.  A processor outside 0-3, a kind that does not fit, or a bit number
// above 31 adds nothing.
void itbl_add_reg(int processor, itbl_entry_type kind, const char *name, uint32_t value);
// The new entry, which becomes the current instruction; null (and no current
// instruction) when it is not added.
itbl_entry *itbl_add_insn(int processor, const char *name, uint32_t value, uint32_t sbit,
                          uint32_t ebit, uint32_t flags);
// Appends a field to the instruction; nothing when the instruction is null.
void itbl_add_operand(itbl_entry *insn, itbl_entry_type kind, uint32_t sbit, uint32_t ebit,
                      uint32_t flags);
// The latest instruction added, or null after a failed one.
itbl_entry *itbl_current_insn();

// The head of one list (newest first), or null for a processor or kind outside the store.
itbl_entry *itbl_entries(int processor, itbl_entry_type kind);
itbl_entry *find_entry_byname(int processor, itbl_entry_type kind, const char *name);
uint32_t itbl_get_val(int processor, itbl_entry_type kind, const char *name);
// The first nonzero register value of that name over processors 0-3, kinds dreg, creg
// and greg; 0 when none.
uint32_t itbl_get_reg_val(const char *name);
// The next operand field of *text, up to a ',' or a blank or the end; *text moves past
// the delimiter, or becomes null at the end.  Null for a null or empty text.  The result
// stays valid until the next call.
char *itbl_get_field(char **text);
// The low (sbit - ebit + 1) bits of value moved up to bit ebit; 0 when sbit < ebit or a
// bit number is above 31.
uint32_t apply_range(uint32_t value, uint32_t sbit, uint32_t ebit);

// After mips_init_after_args: register symbols, then the appended opcode rows.
void itbl_init();
