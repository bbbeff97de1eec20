// The MIPS back end of yomp: its settings as other assembler modules read them.
//
// The hooks the core calls (md_*, tc_*, mips_*) are declared in assembler/tc.h; this header
// holds the option record that .set changes and the few settings the object-format layer
// and the instruction-table extension need (register masks, small-data size, PIC mode).
#pragma once

#include <cstdint>

#include "assembler/as.h"

// What .set can change; eight signed 32-bit integers in this order.
struct mips_option_state {
  int32_t isa;                 // 1 to 4, -1 not chosen
  int32_t mips16;              // 1 while assembling MIPS16 code, -1 not chosen
  int32_t noreorder;           // no NOPs inserted, no delay slots filled
  int32_t noat;                // no warning for explicit $1
  int32_t warn_about_macros;   // .set nomacro
  int32_t nomove;              // no delay-slot filling
  int32_t nobopt;
  int32_t noautoextend;        // MIPS16 immediates are not extended automatically
};

extern mips_option_state mips_opts;
extern int32_t mips_cpu;
extern int32_t mips_4650, mips_4010, mips_4100, mips_3900;
extern int32_t file_mips_isa;
extern int32_t g_switch_value;
extern int32_t g_switch_seen;
extern int32_t mips_pic;       // 0 none, 2 SVR4, 3 embedded
extern int32_t mips_trap;
extern int32_t mips_optimize;
extern int32_t mips_debug;
extern int32_t mips_64;
extern int32_t mips_big_got;
extern int32_t auto_align;
extern int32_t mips_cprestore_offset;
extern int32_t mips_frame_reg;
extern int32_t mips_any_noreorder;
extern uint32_t mips_gprmask;
extern uint32_t mips_cprmask[4];

enum mips_pic_level : int32_t { NO_PIC = 0, SVR4_PIC = 2, EMBEDDED_PIC = 3 };
