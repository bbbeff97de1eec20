// The mipsidt emulation: MIPS ECOFF programs for an embedded board, its three built-in
// scripts and --embedded-relocs.
#pragma once

#include "linker/vekemul.h"

extern const vek_emulation_vector vek_mipsidt_emulation;

// The built-in scripts, exactly as stored.
extern const char mipsidt_script_executable[];
extern const char mipsidt_script_relocatable[];
extern const char mipsidt_script_constructors[];
