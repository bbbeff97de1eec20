// Stab directives: .stabs, .stabn, .stabd and .xstabs, and the line stabs of --gstabs.
//
// Every stab goes to the object format's stab hook (ecoff_stab), which records it in the
// ECOFF symbolic tables; the assembler writes no stab sections.
#pragma once

// .stabs ('s'), .stabn ('n'), .stabd ('d').
void s_stab(int kind);
// .xstabs "SECTION", ... ('s').
void s_xstab(int kind);
// The common parser; the section names are passed on but choose nothing here.
void s_stab_generic(int kind, const char *stab_secname, const char *stabstr_secname);
// Before each instruction under --gstabs: a source-file stab when the file changed, then a
// line stab, each at a new label for the current location.
void stabs_generate_asm_lineno();
// No caller reaches it: stab strings never go to a section here.
unsigned get_stab_string_offset(const char *string, const char *stabstr_secname);
