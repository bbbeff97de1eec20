// The target hooks: every call from the machine-independent assembler into its back end.
//
// Declarations only; the MIPS back end (config/tc-mips.cpp, config/itbl-ops.cpp,
// config/e-mipsecoff.cpp) defines them. The start-up hooks come first, in the order the
// core calls them; then the hooks of the statement loop, data emission, symbols, sections
// and object writing. Nothing in the core names a back-end function that is not here.
#pragma once

#include <cstdio>

#include "assembler/as.h"
#include "utility/getopt.h"

struct mox_reloc_entry;

// ---------------------------------------------------------------------------------------
// Character classes of the target's source language (the scrubber and the statement loop).

// Characters that start a comment anywhere on a line.
inline constexpr char tc_comment_chars[] = "#";
// Characters that start a comment at the start of a line (also line markers "# 12").
inline constexpr char tc_line_comment_chars[] = "#";
// Extra statement separators besides ';' (none for MIPS).
inline constexpr char tc_line_separator_chars[] = "";

// ---------------------------------------------------------------------------------------
// Start-up, in call order

// Option letters and long options of the back end, appended to the core's.
extern const char md_shortopts[];
extern const util::long_option md_longopts[];  // ended by a row with a null name
// 1 when the option was taken; 0 makes the core exit with status 1.
int md_parse_option(int code, char *argument);
void md_show_usage(FILE *stream);
// The output target name: "ecoff-bigmips" or "ecoff-littlemips" by target_big_endian.
const char *mips_target_format();
// The emulations' object-format-name hook; never expected to run (internal abort).
const char *mipsecoff_mox_name();

// Instruction-table extension: reads one description file; non-zero on failure.
int itbl_parse(char *path);
void mips_init_after_args();
void itbl_init();

// Start of the assembly pass: the directive table (from read_begin), then md_begin.
void mips_pop_insert();
void md_begin();
// After the last source file.
void md_mips_end();

// ---------------------------------------------------------------------------------------
// Statements and data

// One instruction statement, NUL-terminated, opcode in lower case.
void md_assemble(char *text);
// Converts the floating literal at input_line_pointer ('f' or 'd') into `litP`;
// *sizeP gets the byte count. Null on success, else an error text.
const char *md_atof(int type, char *litP, int *sizeP);
// Stores the low `n` bytes of `value` in the target byte order.
void md_number_to_chars(char *buf, valueT value, int n);
// A fix-up for a data value of `nbytes` at `where` in `frag`.
void cons_fix_new_mips(frag *frag, int where, unsigned int nbytes, expression *exp);
// Before data, fill, space and string directives: emit pending delay NOPs.
void mips_flush_pending_output();
// Every new label.
void mips_define_label(symbol_entry *sym);
// Forgets the instruction history (preserve 0: also the NOP-frag state).
void mips_no_prev_insn(int preserve);
// A register operand (.cpload, .cpadd, .frame); frame != 0 also sets the frame register.
int tc_get_register(int frame);
// Register-use masks of the instructions assembled (one word, four coprocessor words); the
// object format writes them into the object.
extern uint32_t mips_gprmask;
extern uint32_t mips_cprmask[4];

// ---------------------------------------------------------------------------------------
// Relaxation and object writing

int md_estimate_size_before_relax(frag *fragp, segT segment);
// Growth of a machine-dependent frag during relaxation.
offsetT mips_relax_frag(frag *fragp, offsetT stretch);
void md_convert_frag(mox *abfd, segT segment, frag *fragp);
// Section size rounded up to the section's alignment.
valueT md_section_align(segT segment, valueT size);
// The base of a pc-relative fix-up.
valueT md_pcrel_from(fixup *fixp);
// Before symbols are adjusted to section symbols.
void mips_frob_file_before_adjust();
// After symbols are adjusted: pairs HI16_S fix-ups with their LO16.
void mips_frob_file();
// 1 when the fix-up must become a relocation even if it could be resolved.
int mips_force_relocation(fixup *fixp);
// 1 when the fix-up's symbol may be replaced by its section symbol.
int mips_fix_adjustable(fixup *fixp);
// Stores the value into the fix-up's bytes; always returns 1.
int md_apply_fix(fixup *fixp, valueT *value);
// A null-terminated list of up to three relocations for the fix-up (the list is the back
// end's; it stays valid until the next call).
mox_reloc_entry **tc_gen_reloc(segT section, fixup *fixp);
