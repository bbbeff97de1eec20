// The MIPS back end of yomp: options and CPU/ISA selection, the mnemonic tables, parsing
// and encoding of MIPS and MIPS16 instructions, emission with hazard NOPs and delay-slot
// filling, relaxation of variant frags, fix-ups and relocations, and the MIPS directives.
// Macro instructions are expanded in tc-mips-macro.cpp.
#include "assembler/config/tc-mips.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <vector>

#include "assembler/as.h"
#include "assembler/atof-ieee.h"
#include "assembler/config/tc-mips-internal.h"
#include "assembler/expr.h"
#include "assembler/frags.h"
#include "assembler/hash.h"
#include "assembler/listing.h"
#include "assembler/messages.h"
#include "assembler/obj.h"
#include "assembler/read.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"
#include "assembler/tc.h"
#include "assembler/stabs.h"
#include "assembler/config/ecoff.h"
#include "assembler/config/itbl-ops.h"
#include "assembler/write.h"
#include "objfile/libmox.h"
#include "opcodes/mips.h"

// ---------------------------------------------------------------------------------------
// Settings

mips_option_state mips_opts = {-1, -1, 0, 0, 0, 0, 0, 0};
// A value of -1 means no CPU has been chosen. md_begin then derives one from the ISA level, and
// -mcpu=default puts the -1 back.
int32_t mips_cpu = -1;
// These flags have three states: -1 for not mentioned on the command line, 0 for refused and 1 for
// permitted. md_begin replaces only a -1, by comparing with mips_cpu, so -mcpu=r4650 together with
// -no-m4650 still leaves mips_4650 at 0.
int32_t mips_4650 = -1, mips_4010 = -1, mips_4100 = -1, mips_3900 = -1;
// The ISA level settled by md_begin. The directive .set mips0 goes back to it after a .set mips1
// to .set mips4.
int32_t file_mips_isa;
// Largest object, in bytes, that may be reached through the gp register. Embedded PIC raises it to
// 0x7fffffff and SVR4 PIC lowers it to 0. parse_float_operand compares it with 4 and 8 to decide
// whether a literal may go to .lit4 or .lit8.
int32_t g_switch_value = 8;
// Set once -G was given, so that a later -membedded-pic can be refused and a switch to SVR4 PIC
// can warn about a limit it has to drop.
int32_t g_switch_seen = 0;
int32_t mips_pic = NO_PIC;
int32_t mips_trap = 0;
// At 1, NOPs are put out just where a hazard calls for them. At 2, append_insn may also move the
// previous instruction into a branch's delay slot.
int32_t mips_optimize = 2;
int32_t mips_debug = 0;
int32_t mips_64 = 0;
int32_t mips_big_got = 0;
// While set, the data directives align themselves to their own size. The directive .align 0 clears
// it, and a nonzero .align or a change of section through s_change_sec sets it again.
int32_t auto_align = 1;
// Stack offset given by .cprestore, or -1 while none has been given.
int32_t mips_cprestore_offset = -1;
// Frame register as last read by tc_get_register with a nonzero argument. Register 0 is replaced
// by SP there.
int32_t mips_frame_reg = SP;
// Set by the first .set noreorder. A later .set reorder leaves it set.
int32_t mips_any_noreorder = 0;
// Bit n is set once an emitted instruction uses general register n. append_insn collects the bits
// and md_begin clears them.
uint32_t mips_gprmask;
// One mask per coprocessor, with bit n for register n. append_insn fills the mask at index 1 from
// the float register fields.
uint32_t mips_cprmask[4];

// Maps a mnemonic to the first table row of that name. The other rows of the name follow it
// directly in the table, and the parsers step through them with same_name_follows, so rows of one
// name must stay adjacent.
hash_table *op_hash;
hash_table *mips16_op_hash;

// Operand left over by the parser for md_assemble and the macro expander. O_absent in X_op means
// there is none. Operands that are encoded straight into the instruction word set it back to
// O_absent.
expression imm_expr;
expression offset_expr;
// Below reloc_none this is a real relocation code. Above it, the difference from reloc_none is the
// letter of a MIPS16 operand whose size relaxation has yet to settle. append_insn tells the two
// cases apart by that comparison.
int imm_reloc;
int offset_reloc;
// True for a %hi of a symbol, whose relocation must later be placed next to a matching %lo.
// append_insn then records the fix-up for mips_frob_file.
bool imm_unmatched_hi;
// Null after a successful parse, else the message md_assemble prints together with the statement.
const char *insn_error;
// Requests for the short form (suffix .t, or .set noautoextend without .e) and for the extended
// form (suffix .e or a %gprel operand) of the current MIPS16 instruction.
int mips16_small, mips16_ext;

namespace {

// Where the last parsed expression ended.
char *expr_end;

// Stands in the history for a NOP or for an instruction that is not known. Its flags are 0, so no
// hazard test on it succeeds, and insn_mo can be followed without a null check.
const mips_opcode_row dummy_opcode = {"", "", 0, 0, 0, 0};

// The configured CPU name of this build.
constexpr const char mips_configured_cpu[] = "mips";

// The CPUs for which one of these three tests is true stall by themselves when a result is not
// ready, so append_insn and mips_emit_delays leave out the NOPs for that kind of hazard.
bool cop_interlocks() { return mips_cpu == 4300; }
bool hilo_interlocks() { return mips_4010 || mips_cpu == 4300 || mips_3900; }
bool gpr_interlocks() { return mips_3900 != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Options

const char md_shortopts[] = "O::g::G:";

// The codes lie above the range of ASCII letters, so md_parse_option can tell them from the short
// options 'O', 'g' and 'G' in a single switch.
enum : int {
  OPTION_MIPS1 = 171,
  OPTION_MIPS2 = 172,
  OPTION_MIPS3 = 173,
  OPTION_MIPS4 = 174,
  OPTION_MCPU = 175,
  OPTION_MEMBEDDED_PIC = 176,
  OPTION_TRAP = 179,
  OPTION_BREAK = 180,
  OPTION_EB = 181,
  OPTION_EL = 182,
  OPTION_M4650 = 183,
  OPTION_NO_M4650 = 184,
  OPTION_M4010 = 185,
  OPTION_NO_M4010 = 186,
  OPTION_M4100 = 187,
  OPTION_NO_M4100 = 188,
  OPTION_MIPS16 = 192,
  OPTION_NO_MIPS16 = 193,
  OPTION_M3900 = 196,
  OPTION_NO_M3900 = 197,
};

// Several spellings share one code: mips0 acts as mips1, no-break as trap, and no-trap as break.
// The row with a null name ends the table.
const util::long_option md_longopts[] = {
    {"mips0", util::no_argument, nullptr, OPTION_MIPS1},
    {"mips1", util::no_argument, nullptr, OPTION_MIPS1},
    {"mips2", util::no_argument, nullptr, OPTION_MIPS2},
    {"mips3", util::no_argument, nullptr, OPTION_MIPS3},
    {"mips4", util::no_argument, nullptr, OPTION_MIPS4},
    {"mcpu", util::required_argument, nullptr, OPTION_MCPU},
    {"membedded-pic", util::no_argument, nullptr, OPTION_MEMBEDDED_PIC},
    {"trap", util::no_argument, nullptr, OPTION_TRAP},
    {"no-break", util::no_argument, nullptr, OPTION_TRAP},
    {"break", util::no_argument, nullptr, OPTION_BREAK},
    {"no-trap", util::no_argument, nullptr, OPTION_BREAK},
    {"EB", util::no_argument, nullptr, OPTION_EB},
    {"EL", util::no_argument, nullptr, OPTION_EL},
    {"m4650", util::no_argument, nullptr, OPTION_M4650},
    {"no-m4650", util::no_argument, nullptr, OPTION_NO_M4650},
    {"m4010", util::no_argument, nullptr, OPTION_M4010},
    {"no-m4010", util::no_argument, nullptr, OPTION_NO_M4010},
    {"m4100", util::no_argument, nullptr, OPTION_M4100},
    {"no-m4100", util::no_argument, nullptr, OPTION_NO_M4100},
    {"mips16", util::no_argument, nullptr, OPTION_MIPS16},
    {"no-mips16", util::no_argument, nullptr, OPTION_NO_MIPS16},
    {"m3900", util::no_argument, nullptr, OPTION_M3900},
    {"no-m3900", util::no_argument, nullptr, OPTION_NO_M3900},
    {nullptr, util::no_argument, nullptr, 0},
};

namespace {

struct cpu_name_row {
  const char *name;
  int32_t cpu;
};

// Names as they look once the optional leading "v" and "r" are gone. "vr4300" is therefore found
// as "4300" and "r4k" as "4k".
constexpr cpu_name_row mcpu_names[] = {
    {"10000", 10000}, {"10k", 10000}, {"10K", 10000},
    {"2000", 2000},   {"2k", 2000},   {"2K", 2000},
    {"3000", 3000},   {"3k", 3000},   {"3K", 3000},
    {"3900", 3900},
    {"4000", 4000},   {"4k", 4000},   {"4K", 4000},
    {"4010", 4010},
    {"4100", 4100},
    {"4300", 4300},
    {"4400", 4400},
    {"4600", 4600},   {"orion", 4600},
    {"4650", 4650},
    {"5000", 5000},   {"5k", 5000},   {"5K", 5000},
    {"6000", 6000},   {"6k", 6000},   {"6K", 6000},
    {"8000", 8000},   {"8k", 8000},   {"8K", 8000},
};

// Strips an optional 'v' and then an optional 'r', and looks the rest up by exact comparison.
// Returns 1 when the name is accepted and 0 after a diagnostic. "default" leaves mips_cpu at -1,
// to be decided by md_begin.
int parse_mcpu(const char *arg) {
  if (std::strcmp(arg, "default") == 0 || std::strcmp(arg, "DEFAULT") == 0) {
    mips_cpu = -1;
    return 1;
  }
  const char *p = arg;
  bool sv = false;
  if (*p == 'v' || *p == 'V') {
    sv = true;
    ++p;
  }
  if (*p == 'r' || *p == 'R') ++p;
  mips_cpu = -1;
  for (const cpu_name_row &row : mcpu_names)
    if (std::strcmp(p, row.name) == 0) {
      mips_cpu = row.cpu;
      break;
    }
  // A leading 'v' is accepted for 4300, 4100 and 5000. An unknown name with a 'v' also ends up
  // here, since mips_cpu is still -1, and so gets this message rather than the next one.
  if (sv && mips_cpu != 4300 && mips_cpu != 4100 && mips_cpu != 5000) {
    yomp_bad("ignoring invalid leading 'v' in -mcpu=%s switch", arg);
    return 0;
  }
  if (mips_cpu == -1) {
    yomp_bad("invalid architecture -mcpu=%s", arg);
    return 0;
  }
  return 1;
}

}  // namespace

// Returns 1 when the option was taken and 0 when it is unknown or refused. Options act in
// command-line order, so of two that conflict, such as -G and -membedded-pic, the later one is
// refused.
int md_parse_option(int c, char *arg) {
  switch (c) {
    case OPTION_TRAP:
      mips_trap = 1;
      break;
    case OPTION_BREAK:
      mips_trap = 0;
      break;
    case OPTION_EB:
      target_big_endian = 1;
      break;
    case OPTION_EL:
      target_big_endian = 0;
      break;
    case 'O':
      // The second character decides: -O00 is 1, -O0 is 2.
      if (arg != nullptr && arg[0] != '\0' && arg[1] == '0')
        mips_optimize = 1;
      else
        mips_optimize = 2;
      break;
    case 'g':
      mips_debug = arg == nullptr ? 2 : std::atoi(arg);
      // Full debugging turns off the swapping of branches, which would put instructions out of
      // source order. Since options act in order, a later -O sets the level to 2 again.
      if (mips_debug == 2) mips_optimize = 1;
      break;
    case OPTION_MIPS1:
      mips_opts.isa = 1;
      break;
    case OPTION_MIPS2:
      mips_opts.isa = 2;
      break;
    case OPTION_MIPS3:
      mips_opts.isa = 3;
      break;
    case OPTION_MIPS4:
      mips_opts.isa = 4;
      break;
    case OPTION_MCPU:
      return parse_mcpu(arg);
    case OPTION_M4650:
      mips_4650 = 1;
      break;
    case OPTION_NO_M4650:
      mips_4650 = 0;
      break;
    case OPTION_M4010:
      mips_4010 = 1;
      break;
    case OPTION_NO_M4010:
      mips_4010 = 0;
      break;
    case OPTION_M4100:
      mips_4100 = 1;
      break;
    case OPTION_NO_M4100:
      mips_4100 = 0;
      break;
    case OPTION_M3900:
      mips_3900 = 1;
      break;
    case OPTION_NO_M3900:
      mips_3900 = 0;
      break;
    case OPTION_MIPS16:
      mips_opts.mips16 = 1;
      // The remembered instructions carry flags that are read differently in the two modes, so the
      // history is dropped when the mode changes.
      mips_no_prev_insn(0);
      break;
    case OPTION_NO_MIPS16:
      mips_opts.mips16 = 0;
      mips_no_prev_insn(0);
      break;
    case OPTION_MEMBEDDED_PIC:
      if (g_switch_seen) {
        yomp_bad("-G may not be used with embedded PIC code");
        return 0;
      }
      mips_pic = EMBEDDED_PIC;
      // The largest limit makes objects of every size count as small enough for gp-relative
      // access. The branch for -G refuses to lower it afterwards.
      g_switch_value = 0x7fffffff;
      break;
    case 'G':
      if (mips_pic == SVR4_PIC || mips_pic == EMBEDDED_PIC) {
        yomp_bad("-G may not be used with SVR4 or embedded PIC code");
        return 0;
      }
      g_switch_value = std::atoi(arg);
      g_switch_seen = 1;
      break;
    default:
      return 0;
  }
  return 1;
}

void md_show_usage(FILE *stream) {
  std::fputs("MIPS options:\n"
             "-membedded-pic\t\tgenerate embedded position independent code\n"
             "-EB\t\t\tgenerate big endian output\n"
             "-EL\t\t\tgenerate little endian output\n"
             "-g, -g2\t\t\tdo not remove uneeded NOPs or swap branches\n"
             "-G NUM\t\t\tallow referencing objects up to NUM bytes\n"
             "\t\t\timplicitly with the gp register [default 8]\n",
             stream);
  std::fputs("-mips1, -mcpu=r{2,3}000\tgenerate code for r2000 and r3000\n"
             "-mips2, -mcpu=r6000\tgenerate code for r6000\n"
             "-mips3, -mcpu=r4000\tgenerate code for r4000\n"
             "-mips4, -mcpu=r8000\tgenerate code for r8000\n"
             "-mcpu=vr4300\t\tgenerate code for vr4300\n"
             "-mcpu=vr4100\t\tgenerate code for vr4100\n"
             "-m4650\t\t\tpermit R4650 instructions\n"
             "-no-m4650\t\tdo not permit R4650 instructions\n"
             "-m4010\t\t\tpermit R4010 instructions\n"
             "-no-m4010\t\tdo not permit R4010 instructions\n"
             "-m4100                  permit VR4100 instructions\n"
             "-no-m4100\t\tdo not permit VR4100 instructions\n",
             stream);
  std::fputs("-mips16\t\t\tgenerate mips16 instructions\n"
             "-no-mips16\t\tdo not generate mips16 instructions\n",
             stream);
  std::fputs("-O0\t\t\tremove unneeded NOPs, do not swap branches\n"
             "-O\t\t\tremove unneeded NOPs and swap branches\n"
             "--trap, --no-break\ttrap exception on div by 0 and mult overflow\n"
             "--break, --no-trap\tbreak exception on div by 0 and mult overflow\n",
             stream);
}

// Has to run before md_begin, which builds op_hash from mips_opcodes and this count.
void mips_init_after_args() {
  mips_opcodes = mips_builtin_opcodes;
  mox_mips_num_opcodes = mox_mips_num_builtin_opcodes;
}

const char *mips_target_format() {
  return target_big_endian ? "ecoff-bigmips" : "ecoff-littlemips";
}

void md_mips_end() {}

// ---------------------------------------------------------------------------------------
// Start of the assembly pass

namespace {

// Checks that the 32 bits of an instruction word are accounted for, each either fixed by the row's
// mask or filled by an operand letter. A row with mask 0xfc0007ff and operands "d,v,t" passes: the
// letters add 0xf800, 0x3e00000 and 0x1f0000, which gives 0xffffffff. A new operand letter in
// mips_ip needs its bits listed here too.
int validate_mips_insn(const mips_opcode_row *opc) {
  uint32_t used_bits = opc->mask;
  // A bit set in match but clear in mask would be fixed and variable at once.
  if ((opc->mask & opc->match) != opc->match) {
    yomp_bad("internal: bad mips opcode (mask error): %s %s", opc->name, opc->operands);
    return 0;
  }
  for (const char *p = opc->operands; *p; ++p) {
    switch (*p) {
      case '<': case '>': case 'D':
        used_bits |= 0x7c0;
        break;
      case 'B':
        used_bits |= 0x3ffffc0;
        break;
      case 'C':
        used_bits |= 0x1ffffff;
        break;
      case 'E': case 'T': case 'W': case 'k': case 't': case 'w':
        used_bits |= 0x1f0000;
        break;
      case 'G': case 'S': case 'V': case 'd': case 'h':
        used_bits |= 0xf800;
        break;
      case 'M':
        used_bits |= 0x700;
        break;
      case 'N':
        used_bits |= 0x1c0000;
        break;
      case 'P':
        used_bits |= 0x3e;
        break;
      case 'R': case 'b': case 'r': case 's': case 'v':
        used_bits |= 0x3e00000;
        break;
      case 'a':
        used_bits |= 0x3ffffff;
        break;
      case 'c':
        used_bits |= 0x3ff0000;
        break;
      case 'i': case 'j': case 'o': case 'p': case 'u':
        used_bits |= 0xffff;
        break;
      case '(': case ')': case ',': case 'A': case 'F': case 'I': case 'L': case 'f':
      case 'l': case 'x': case 'z':
        break;
      default:
        yomp_bad("internal: bad mips opcode (unknown operand type `%c'): %s %s", *p, opc->name,
                 opc->operands);
        return 0;
    }
  }
  // These instructions carry a code field in bits 6 to 15 that a row need not offer as an operand,
  // so the bits count as used.
  if (opc->flags & insn_trap) {
    static constexpr const char *trap_names[] = {"break", "sdbbp", "teq", "tge",
                                                 "tgeu",  "tlt",   "tltu", "tne"};
    for (const char *n : trap_names)
      if (std::strcmp(opc->name, n) == 0) used_bits |= 0xffc0;
  }
  if (used_bits != 0xffffffff) {
    yomp_bad("internal: bad mips opcode (bits 0x%lx undefined): %s %s",
             static_cast<unsigned long>(~used_bits & 0xffffffff), opc->name, opc->operands);
    return 0;
  }
  return 1;
}

void define_register_symbol(const char *name, valueT value) {
  symbol_table_insert(symbol_new(name, reg_section, value, &zero_address_frag));
}

}  // namespace

// The steps depend on each other. The CPU comes from the ISA if it was not given, then the ISA
// from the CPU, then the per-CPU flags from the CPU. With no options the result is CPU 3000 at ISA
// 1, with -mips3 it is CPU 4000 at ISA 3, and with -mcpu=r4650 it is ISA 3 with mips_4650 set.
void md_begin() {
  if (mips_cpu == -1) {
    // With the configured CPU name "mips", only the ISA level decides.
    if (mips_opts.isa == 2)
      mips_cpu = 6000;
    else if (mips_opts.isa == 3)
      mips_cpu = 4000;
    else if (mips_opts.isa == 4)
      mips_cpu = 8000;
    else
      mips_cpu = 3000;
  }
  // Reached with -1 when no -mips option was given. An explicit level is kept even where it
  // differs from the level of the chosen CPU.
  if (mips_opts.isa == -1) {
    switch (mips_cpu) {
      case 3000: case 3900:
        mips_opts.isa = 1;
        break;
      case 6000: case 4010:
        mips_opts.isa = 2;
        break;
      case 4000: case 4100: case 4400: case 4300: case 4600: case 4650:
        mips_opts.isa = 3;
        break;
      case 5000: case 8000: case 10000:
        mips_opts.isa = 4;
        break;
      default:
        mips_opts.isa = 1;
        break;
    }
  }
  if (mips_opts.mips16 == -1)
    mips_opts.mips16 = std::strncmp(mips_configured_cpu, "mips16", 6) == 0 ? 1 : 0;
  if (mips_4650 == -1) mips_4650 = mips_cpu == 4650;
  if (mips_4010 == -1) mips_4010 = mips_cpu == 4010;
  if (mips_4100 == -1) mips_4100 = mips_cpu == 4100;
  if (mips_3900 == -1) mips_3900 = mips_cpu == 3900;

  // The conditional trap instructions begin with ISA 2, so --trap cannot be honoured at level 1.
  if (mips_opts.isa < 2 && mips_trap) yomp_bad("trap exception not supported at ISA 1");

  // The machine that stands for each ISA level, indexed by the level minus 1. A level outside 1 to
  // 4 is taken as 1.
  static constexpr unsigned long by_isa[] = {3000, 6000, 4000, 8000};
  const unsigned long isa_mach = by_isa[(mips_opts.isa >= 1 && mips_opts.isa <= 4 ? mips_opts.isa : 1) - 1];
  unsigned long mach = mips_cpu == 0 || mips_cpu == -1 ? isa_mach : static_cast<unsigned long>(mips_cpu);
  // The ECOFF back end takes any MIPS machine but leaves a handle without a record of it
  // (the R2000) unwritable: such a machine is refused here, and the object is written for
  // the ISA's machine.
  if (!mox_set_arch_mach(stdoutput, mox_arch_mips, mach) || mox_get_arch(stdoutput) != mox_arch_mips ||
      mox_get_mach(stdoutput) != mach) {
    yomp_warn("Could not set architecture and machine");
    mox_set_arch_mach(stdoutput, mox_arch_mips, isa_mach);
  }

  file_mips_isa = mips_opts.isa;

  bool broken = false;
  op_hash = hash_new();
  // Only the first row of a run goes into the hash table. The inner loop checks the rows of that
  // name and leaves i at the first row of the next name.
  for (int i = 0; i < mox_mips_num_opcodes;) {
    const char *name = mips_opcodes[i].name;
    const char *retval = hash_insert(op_hash, name, const_cast<mips_opcode_row *>(&mips_opcodes[i]));
    if (retval != nullptr) {
      std::fprintf(stderr, "internal error: can't hash `%s': %s\n", name, retval);
      yomp_fatal("Broken assembler.  No assembly attempted.");
    }
    do {
      // Macro rows have no encoding of their own, so there are no bits to account for.
      if (mips_opcodes[i].flags != insn_macro && !validate_mips_insn(&mips_opcodes[i]))
        broken = true;
      ++i;
    } while (i < mox_mips_num_opcodes && std::strcmp(mips_opcodes[i].name, name) == 0);
  }

  mips16_op_hash = hash_new();
  for (int i = 0; i < mox_mips16_num_opcodes;) {
    const char *name = mips16_opcodes[i].name;
    const char *retval =
        hash_insert(mips16_op_hash, name, const_cast<mips_opcode_row *>(&mips16_opcodes[i]));
    if (retval != nullptr) yomp_fatal("internal: can't hash `%s': %s", name, retval);
    do {
      const mips_opcode_row &row = mips16_opcodes[i];
      // Here just match and mask are compared. The MIPS16 operand letters are not checked for bits
      // left uncovered.
      if (row.flags != insn_macro && (row.match & row.mask) != row.match) {
        std::fprintf(stderr, "internal error: bad mips16 opcode: %s %s\n", row.name,
                     row.operands);
        broken = true;
      }
      ++i;
    } while (i < mox_mips16_num_opcodes && std::strcmp(mips16_opcodes[i].name, name) == 0);
  }

  // Stopping is put off until both tables have been walked, so that one run reports each bad row.
  if (broken) yomp_fatal("Broken assembler.  No assembly attempted.");

  // Registers become symbols "$0" to "$31" in reg_section, with their number as value. This lets
  // the expression parser recognise a register, which mips16_ip relies on when it tests for
  // O_register.
  for (int i = 0; i < 32; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "$%d", i);
    define_register_symbol(buf, static_cast<valueT>(i));
  }
  define_register_symbol("$fp", FP);
  define_register_symbol("$sp", SP);
  define_register_symbol("$gp", GP);
  define_register_symbol("$at", AT);
  define_register_symbol("$kt0", 26);
  define_register_symbol("$kt1", 27);
  // The value -1 keeps $pc apart from the numbers 0 to 31 of the general registers.
  define_register_symbol("$pc", static_cast<valueT>(-1));

  // Gives prev_insn and prev_prev_insn their dummy row. append_insn reads the flags of both
  // without a null test, so this must come before the first instruction.
  mips_no_prev_insn(0);
  mips_gprmask = 0;
  for (uint32_t &m : mips_cprmask) m = 0;
  // Alignments are given as powers of two, so 2 asks for four bytes, the size of a MIPS
  // instruction.
  record_alignment(text_section, 2);
  mox_set_gp_size(stdoutput, static_cast<mox_vma>(g_switch_value));
}

// ---------------------------------------------------------------------------------------
// Numbers and floating literals

void md_number_to_chars(char *buf, valueT val, int n) {
  if (target_big_endian)
    number_to_chars_bigendian(buf, val, n);
  else
    number_to_chars_littleendian(buf, val, n);
}

// Reads a floating literal at input_line_pointer and writes its target bytes to litP. Returns null
// on success, else a message. The size is counted in 16-bit units: two for a single, four for a
// double.
const char *md_atof(int type, char *litP, int *sizeP) {
  int prec;
  switch (type) {
    case 'f':
      prec = 2;
      break;
    case 'd':
      prec = 4;
      break;
    default:
      *sizeP = 0;
      return "bad call to md_atof";
  }
  LITTLENUM_TYPE words[4];
  char *t = atof_ieee(input_line_pointer, type, words);
  if (t != nullptr) input_line_pointer = t;
  *sizeP = prec * 2;
  for (int i = 0; i < prec; ++i) {
    // The units come most significant first. For the double 1.0 they are 0x3ff0, 0, 0, 0. A
    // big-endian target writes them in that order, while a little-endian one starts with the last,
    // so 0x3ff0 ends up in the highest two bytes.
    LITTLENUM_TYPE w = target_big_endian ? words[i] : words[prec - 1 - i];
    md_number_to_chars(litP, w, 2);
    litP += 2;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

// The three-bit MIPS16 register code of a register, 32 for none.
constexpr int mips32_to_16_reg_map[32] = {
    32, 32, 2,  3,  4,  5,  6,  7,  32, 32, 32, 32, 32, 32, 32, 32,
    0,  1,  32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
};
constexpr const int *mips16_to_32_reg_map = mips16_to_32_reg;

// Tells the parsers whether another row of the same mnemonic is left to try. The bound keeps the
// test from reading past the end of the table.
bool same_name_follows(const mips_opcode_row *insn, const mips_opcode_row *end) {
  return insn + 1 < end && std::strcmp(insn->name, insn[1].name) == 0;
}

// Reads a decimal number at s; moves s past it.
unsigned read_decimal(char *&s) {
  unsigned v = 0;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    v = v * 10 + static_cast<unsigned>(*s - '0');
    if (v > 0xffff) v = 0xffff;  // plenty to report a bad number, never overflows
    ++s;
  }
  return v;
}

// A named register after '$': fp sp gp at kt0 kt1; -1 when none.
int named_register(char *&s) {
  struct row {
    const char *name;
    int len;
    int reg;
  };
  static constexpr row names[] = {{"fp", 2, FP},   {"sp", 2, SP},   {"gp", 2, GP},
                                  {"at", 2, AT},   {"kt0", 3, 26}, {"kt1", 3, 27}};
  // Only the leading characters are compared. Whatever follows the name stays at s for the caller
  // to match or reject.
  for (const row &r : names)
    if (std::strncmp(s, r.name, static_cast<size_t>(r.len)) == 0) {
      s += r.len;
      return r.reg;
    }
  return -1;
}

// Reports an operand that is not a plain constant but does not stop the parse. The caller goes on
// with whatever X_add_number holds, and the diagnostic already marks the statement as bad.
void check_absolute_expr(mips_built_insn *ip, expression *ep) {
  if (ep->X_op == O_big)
    yomp_bad("unsupported large constant");
  else if (ep->X_op != O_constant)
    yomp_bad("Instruction %s requires absolute expression", ip->insn_mo->name);
}

// Parses an expression at str without moving input_line_pointer; expr_end is where it
// stopped.
void my_getExpression(expression *ep, char *str) {
  // expr reads from input_line_pointer, so the operand text is put there for the call and the old
  // position restored afterwards. Callers continue from expr_end, which the next call overwrites.
  char *save_in = input_line_pointer;
  input_line_pointer = str;
  expr(0, ep);
  expr_end = input_line_pointer;
  input_line_pointer = save_in;

  // MIPS16 code addresses carry the low bit.
  if (mips_opts.mips16 && ep->X_op == O_symbol && ep->X_add_symbol != nullptr &&
      fake_label_name != nullptr && std::strcmp(S_GET_NAME(ep->X_add_symbol), fake_label_name) == 0 &&
      ep->X_add_symbol->sy_frag == frag_now && S_GET_SEGMENT(ep->X_add_symbol) == now_seg &&
      S_GET_VALUE(ep->X_add_symbol) == frag_now_fix())
    S_SET_VALUE(ep->X_add_symbol, S_GET_VALUE(ep->X_add_symbol) + 1);
}

// Where a base register part "($fp)", "($sp)", "($gp)", "($at)" or "($N)" starts in
// [start, end), or null.
char *find_base_register(char *start, char *end) {
  // The shortest base part is "($N)" with one digit, which is four characters. The search then
  // runs backwards from the closing parenthesis, so in "(a+4)($5)" it finds the last group.
  if (end - start < 4 || end[-1] != ')') return nullptr;
  char *p = end - 2;
  while (p > start && *p != '(') --p;
  if (*p != '(' || p[1] != '$') return nullptr;
  char *r = p + 2;
  size_t n = static_cast<size_t>(end - 1 - r);
  if (n == 2 && (std::strncmp(r, "fp", 2) == 0 || std::strncmp(r, "sp", 2) == 0 ||
                 std::strncmp(r, "gp", 2) == 0 || std::strncmp(r, "at", 2) == 0))
    return p;
  if (n == 0) return nullptr;
  // Beyond the four names tested above, just digits are taken. Other text in the parentheses makes
  // the group part of the expression.
  for (char *q = r; q < end - 1; ++q)
    if (!std::isdigit(static_cast<unsigned char>(*q))) return nullptr;
  return p;
}

// An operand that may carry %hi, %HI or %lo and may end in a base register; returns the
// selector letter ('h', 'H', 'l') or 0.
int my_getSmallExpression(expression *ep, char *str) {
  // For "%lo(sym)($4)" the selector is 'l', the expression parsed is "(sym)", and expr_end is left
  // at "($4)", so that the letters '(', 'b' and ')' of the operand template take the rest.
  if (*str == ' ') ++str;
  int c = 0;
  // (The letters are compared before the '(' is looked at: "%" may end the text.)
  if (str[0] == '%') {
    if (std::strncmp(str + 1, "hi(", 3) == 0)
      c = 'h';
    else if (std::strncmp(str + 1, "HI(", 3) == 0)
      c = 'H';
    else if (std::strncmp(str + 1, "lo(", 3) == 0)
      c = 'l';
  }
  if (c == 0 && *str != '(') {
    my_getExpression(ep, str);
    return 0;
  }
  // Skipping three characters leaves the opening parenthesis in place, so the text after the
  // selector is parsed as a parenthesised expression.
  char *start = c ? str + 3 : str;
  char *end = start;
  while (*end != '\0' && *end != ',') ++end;
  char *base = find_base_register(start, end);
  if (base != nullptr) {
    if (base == start) {
      if (c == 0) {
        // A bare "($sp)" means offset zero. expr_end stays at the parenthesis so that the base
        // register is still parsed by its own letter.
        ep->X_op = O_constant;
        ep->X_add_number = 0;
        ep->X_add_symbol = ep->X_op_symbol = nullptr;
        ep->X_unsigned = 1;
        expr_end = base;
        return 0;
      }
      // A selector followed directly by a base register has no expression. The operand is marked
      // absent and expr_end is left at the selector.
      ep->X_op = O_absent;
      expr_end = str;
      return c;
    }
    // The base part is cut off for the call so that the expression parser sees the offset alone,
    // and the character is put back at once because the same text may be tried against further
    // rows.
    char save = *base;
    *base = '\0';
    my_getExpression(ep, start);
    *base = save;
    expr_end = base;
    return c;
  }
  my_getExpression(ep, start);
  return c;
}

uint32_t get_word(const char *p, bool big) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
  if (big)
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
}

void set_constant(expression *ep, uint32_t v) {
  ep->X_op = O_constant;
  ep->X_add_number = static_cast<offsetT>(v);
  ep->X_add_symbol = ep->X_op_symbol = nullptr;
  ep->X_unsigned = 0;
}

// A floating constant operand ('F' 'L' double, 'f' 'l' single); returns the text after it.
char *parse_float_operand(char letter, char *s) {
  // The value either goes into the instruction as an immediate or is stored in a literal section
  // and reached through a local symbol in offset_expr. The first happens when the bit pattern is
  // cheap to load, the second for the other patterns.
  bool f64 = letter == 'F' || letter == 'L';
  char temp[8] = {};
  int len = 0;
  char *save_in = input_line_pointer;
  input_line_pointer = s;
  const char *err = md_atof(f64 ? 'd' : 'f', temp, &len);
  s = input_line_pointer;
  input_line_pointer = save_in;
  if (err != nullptr && *err != '\0') {
    yomp_bad("Bad floating point constant: %s", err);
    std::memset(temp, 0, sizeof temp);
  }
  // Tests one 16-bit half of the value. A word with a zero half can be loaded by one instruction.
  // The single 1.0 is 0x3f800000 and becomes an immediate, while 0.1 is 0x3dcccccd and goes to
  // .lit4 when the -G limit allows it.
  auto zero2 = [&](int i) { return temp[i] == 0 && temp[i + 1] == 0; };
  if (letter == 'f' ||
      (letter == 'l' && (mips_pic == EMBEDDED_PIC || g_switch_value < 4 || zero2(0) || zero2(2)))) {
    set_constant(&imm_expr, get_word(temp, target_big_endian != 0));
    return s;
  }
  if (f64 && (zero2(0) || zero2(2)) && (zero2(4) || zero2(6))) {
    // The most significant word comes first in big-endian bytes and second in little-endian ones.
    uint32_t hi = target_big_endian ? get_word(temp, true) : get_word(temp + 4, false);
    uint32_t lo = target_big_endian ? get_word(temp + 4, true) : get_word(temp, false);
    // Below ISA 3 a general register holds 32 bits, so the two words travel separately: the high
    // one in imm_expr and the low one in offset_expr. A low word of zero is marked absent, so the
    // double 1.0 gives 0x3ff00000 and no second operand.
    if (mips_opts.isa < 3) {
      set_constant(&imm_expr, hi);
      if (lo != 0)
        set_constant(&offset_expr, lo);
      else
        offset_expr.X_op = O_absent;
    } else {
      // With 64-bit registers the value is passed on as a bignum of four 16-bit units, the least
      // significant first.
      imm_expr.X_op = O_big;
      imm_expr.X_add_number = 4;
      generic_bignum[0] = static_cast<LITTLENUM_TYPE>(lo);
      generic_bignum[1] = static_cast<LITTLENUM_TYPE>(lo >> 16);
      generic_bignum[2] = static_cast<LITTLENUM_TYPE>(hi);
      generic_bignum[3] = static_cast<LITTLENUM_TYPE>(hi >> 16);
    }
    return s;
  }
  const char *newname = letter == 'F'   ? ".rdata"
                        : letter == 'L' ? (g_switch_value >= 8 ? ".lit8" : ".rdata")
                                        : ".lit4";
  segT seg = now_seg;
  subsegT subseg = now_subseg;
  segT lit_seg = subseg_new(newname, 0);
  // The flags are set when the section is new, and a section that already has flags keeps them.
  if (lit_seg->flags == SEC_NO_FLAGS)
    mox_set_section_flags(stdoutput, lit_seg,
                          SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_DATA);
  frag_align(letter == 'l' ? 2 : 3, 0, 0);
  record_alignment(now_seg, letter == 'l' ? 2 : 3);
  // subseg_new has changed now_seg. If it still equals the saved section, the code being assembled
  // is itself in the literal section, and the constant would land in the instruction stream.
  if (seg == now_seg) yomp_bad("Can't use floating point insn in this section");
  offset_expr.X_op = O_symbol;
  // Made after the alignment and before frag_more, so that the symbol marks the first byte of the
  // constant.
  offset_expr.X_add_symbol = symbol_new(fake_label_name, now_seg, frag_now_fix(), frag_now);
  offset_expr.X_op_symbol = nullptr;
  offset_expr.X_add_number = 0;
  char *p = frag_more(f64 ? 8 : 4);
  std::memcpy(p, temp, f64 ? 8 : 4);
  // Back to the code, since the caller goes on to emit the instruction that refers to the literal.
  subseg_set(seg, subseg);
  return s;
}

void reset_pending_operands() {
  imm_expr.X_op = O_absent;
  imm_expr.X_add_symbol = imm_expr.X_op_symbol = nullptr;
  imm_expr.X_add_number = 0;
  offset_expr.X_op = O_absent;
  offset_expr.X_add_symbol = offset_expr.X_op_symbol = nullptr;
  offset_expr.X_add_number = 0;
  imm_reloc = reloc_none;
  offset_reloc = reloc_none;
  imm_unmatched_hi = false;
}

// A fresh try of one opcode row on the operands.
void start_match(mips_built_insn *ip, const mips_opcode_row *insn) {
  ip->insn_mo = insn;
  // Operand fields are only ever ORed into this word, so each row starts again from its match
  // bits. Fields left by a row that failed halfway would otherwise mix with the new ones.
  ip->insn_opcode = insn->match;
  ip->use_extend = false;
  ip->extend = 0;
  reset_pending_operands();
}

// The code operands: a value above its field is diagnosed and cut to the field, since it
// would otherwise change the opcode bits.
struct code_field {
  char letter;
  valueT limit;
  int shift;
  bool error;  // an error, else a warning
  const char *what;
};

// Limits and positions of the code operands. For "break 1024" the value 0x400 exceeds 0x3ff, so an
// error is given and the part kept by the mask is 0.
constexpr code_field code_fields[] = {
    {'c', 0x3ff, 16, true, "Illegal break code"},
    {'B', 0xfffff, 6, true, "Illegal syscall code"},
    {'C', 0x1ffffff, 0, false, "Coproccesor code > 25 bits"},
    {'P', 1, 1, false, "Invalidate performance regster"},
};

void insert_code_field(mips_built_insn *ip, char *s, char letter) {
  const code_field *f = code_fields;
  while (f->letter != letter) ++f;
  my_getExpression(&imm_expr, s);
  check_absolute_expr(ip, &imm_expr);
  valueT v = static_cast<valueT>(imm_expr.X_add_number);
  if (v > f->limit) {
    long value = static_cast<long>(imm_expr.X_add_number);
    if (f->error)
      yomp_bad("%s (%ld)", f->what, value);
    else
      yomp_warn("%s (%ld)", f->what, value);
    v &= f->limit;
  }
  ip->insn_opcode |= v << f->shift;
}

// Finds the mnemonic and tries the rows of that name in table order until one is permitted by the
// CPU settings and matches the whole operand text. The word is built in ip, while operands that
// need a relocation or a macro stay in imm_expr and offset_expr. Failure is reported through
// insn_error. Row order matters: a plain instruction has to come before the macro row that covers
// the operands it cannot take.
void mips_ip(char *str, mips_built_insn *ip) {
  insn_error = nullptr;
  const mips_opcode_row *end = mips_opcodes + mox_mips_num_opcodes;

  char *s = str;
  while (*s != '\0' && *s != ' ' && *s != '\t') ++s;
  char save_c = *s;
  *s = '\0';
  auto *insn = static_cast<const mips_opcode_row *>(hash_find(op_hash, str));
  char *args_start;
  if (insn != nullptr) {
    *s = save_c;
    args_start = save_c != '\0' ? s + 1 : s;
  } else {
    *s = save_c;
    // A name not found whole is tried again up to its first dot, and the text after the dot then
    // counts as the start of the operands. The dot has to lie within the mnemonic, or it belongs
    // to an operand.
    char *dot = std::strchr(str, '.');
    if (dot == nullptr || dot > s) {
      insn_error = "unrecognized opcode";
      return;
    }
    *dot = '\0';
    insn = static_cast<const mips_opcode_row *>(hash_find(op_hash, str));
    *dot = '.';
    if (insn == nullptr) {
      insn_error = "unrecognized opcode";
      return;
    }
    args_start = dot + 1;
  }

  for (;;) {
    uint32_t level = insn->membership & insn_isa_mask;
    // A level outside 1 to 4 becomes 15, above the highest ISA. Such a row is available through
    // its processor bits alone.
    int insn_isa = level >= 1 && level <= 4 ? static_cast<int>(level) : 15;
    bool ok = insn_isa <= mips_opts.isa;
    if (!ok && insn->flags != insn_macro)
      ok = ((insn->membership & insn_4650) && mips_4650) ||
           ((insn->membership & insn_4010) && mips_4010) ||
           ((insn->membership & insn_4100) && mips_4100) ||
           ((insn->membership & insn_3900) && mips_3900);
    // The 4650 has no double-precision hardware, so these rows are refused even when the ISA level
    // would permit them.
    if (ok && mips_4650 && insn->flags != insn_macro && (insn->flags & insn_double_float))
      ok = false;
    // A refused row does not end the search, since a later row of the same name may be allowed.
    // The message describes the last row looked at.
    if (!ok) {
      if (same_name_follows(insn, end)) {
        ++insn;
        continue;
      }
      // Static because insn_error still points here after the return.
      static char buf[100];
      if (insn_isa <= 4 && insn_isa > mips_opts.isa) {
        std::snprintf(buf, sizeof buf, "opcode requires -mips%d or greater", insn_isa);
        insn_error = buf;
      } else {
        insn_error = "opcode not supported on this processor";
      }
      return;
    }

    start_match(ip, insn);
    s = args_start;
    unsigned lastregno = 0xffffffff;
    bool matched = false;
    // Within the switch, "continue" accepts the current letter and goes on to the next one, while
    // "break" gives the row up unless matched was set first. s is reset for each row, so a branch
    // may leave it anywhere when it fails.
    for (const char *args = insn->operands;; ++args) {
      if (*s == ' ') ++s;
      switch (*args) {
        case '\0':
          // The template is used up. The row fits only if no operand text is left either.
          if (*s == '\0') matched = true;
          break;

        case ',':
          if (*s++ == *args) continue;
          --s;
          // No comma where one was expected: the next operand was left out and repeats the last
          // register. With the template "d,w", the text "$4" puts register 4 into both fields.
          switch (*++args) {
            case 'r': case 'v':
              ip->insn_opcode |= lastregno << 21;
              continue;
            case 'w': case 'W':
              ip->insn_opcode |= lastregno << 16;
              continue;
            case 'V':
              ip->insn_opcode |= lastregno << 11;
              continue;
          }
          break;

        case '(':
          // The base register of an address may be left out.
          if (*s == '\0' && args[1] == 'b') {
            matched = true;
            break;
          }
          if (*s++ == *args) continue;
          break;
        case ')':
          if (*s++ == *args) continue;
          break;

        case '<': {
          my_getExpression(&imm_expr, s);
          check_absolute_expr(ip, &imm_expr);
          valueT v = static_cast<valueT>(imm_expr.X_add_number);
          if (v > 31) yomp_warn("Improper shift amount (%ld)", static_cast<long>(imm_expr.X_add_number));
          ip->insn_opcode |= (v & 0x1f) << 6;
          // The value is in the instruction word now. Left pending, it would make md_assemble pass
          // the operand on to append_insn a second time.
          imm_expr.X_op = O_absent;
          s = expr_end;
          continue;
        }
        // Shift amounts 32 to 63, encoded as the amount minus 32, so 40 is stored as 8. Other
        // amounts make the row fail and leave them to the next one.
        case '>': {
          my_getExpression(&imm_expr, s);
          check_absolute_expr(ip, &imm_expr);
          valueT v = static_cast<valueT>(imm_expr.X_add_number);
          if (v < 32 || v > 63) break;
          ip->insn_opcode |= (v - 32) << 6;
          imm_expr.X_op = O_absent;
          s = expr_end;
          continue;
        }
        // A five-bit number in the field at bit 16 for 'k' or at bit 11 for 'h'. A larger value is
        // warned about and cut to its low five bits.
        case 'k': case 'h': {
          my_getExpression(&imm_expr, s);
          check_absolute_expr(ip, &imm_expr);
          valueT v = static_cast<valueT>(imm_expr.X_add_number);
          if (v > 31) {
            yomp_warn("Invalid value for `%s' (%lu)", ip->insn_mo->name, static_cast<unsigned long>(v));
            v &= 0x1f;
          }
          ip->insn_opcode |= v << (*args == 'k' ? 16 : 11);
          imm_expr.X_op = O_absent;
          s = expr_end;
          continue;
        }
        case 'c': case 'B': case 'C': case 'P':
          insert_code_field(ip, s, *args);
          imm_expr.X_op = O_absent;
          s = expr_end;
          continue;

        // A general register or, for 'E' and 'G', a coprocessor register given by number. s_reset
        // remembers where the operand began, in case the register turns out to belong to the
        // following letter.
        case 'b': case 'd': case 'r': case 's': case 't': case 'v': case 'w':
        case 'x': case 'z': case 'E': case 'G': {
          char *s_reset = s;
          char c = *args;
          unsigned regno = 0;
          bool isreg = false;
          if (s[0] == '$') {
            if (std::isdigit(static_cast<unsigned char>(s[1]))) {
              ++s;
              regno = read_decimal(s);
              if (regno > 31) yomp_bad("Invalid register number (%d)", regno);
              isreg = true;
            } else if (c != 'E' && c != 'G') {
              char *t = s + 1;
              int r = named_register(t);
              if (r >= 0) {
                regno = static_cast<unsigned>(r);
                s = t;
                isreg = true;
              } else if (itbl_have_entries) {
                // A register name of an instruction-table file; 0 means not found.
                char *p = s + 1;
                const char *n = itbl_get_field(&p);
                if (uint32_t v = n ? itbl_get_reg_val(n) : 0) {
                  regno = v;
                  if (regno > 31) yomp_bad("Invalid register number (%d)", regno);
                  s = p ? p - 1 : s + std::strlen(s);
                  isreg = true;
                }
              }
            }
          }
          if (isreg) {
            if (regno == AT && !mips_opts.noat && c != 'E' && c != 'G')
              yomp_warn("Used $at without \".set noat\"");
            if (*s == ' ') ++s;
            // (Never past the last letter: a register there must end the text.)
            if (args[1] != *s && args[1] != '\0' && (c == 'r' || c == 'v' || c == 'w')) {
              // The text ended before the template did, so this register is really the next
              // operand and the current one repeats the previous register. With "d,v,t" and
              // "$4,$5", 'v' sees $5 at the end of the text, takes 4 instead, goes back to $5 and
              // skips the comma, and 't' then reads 5. The result equals "$4,$4,$5".
              regno = lastregno;
              s = s_reset;
              ++args;
            }
            // A number above 31 has been reported already. Cutting it keeps it from spilling into
            // the neighbouring fields.
            regno &= 0x1f;
            switch (c) {
              case 'r': case 's': case 'v': case 'b':
                ip->insn_opcode |= regno << 21;
                break;
              case 'd': case 'G':
                ip->insn_opcode |= regno << 11;
                break;
              case 'w': case 't': case 'E':
                ip->insn_opcode |= regno << 16;
                break;
              case 'x':
                break;
              case 'z':
                // The letter 'z' stands for register 0 and adds no bits. Another register makes
                // the row fail.
                if (regno != 0) isreg = false;
                break;
            }
            if (!isreg) break;
            lastregno = regno;
            continue;
          }
          // The operand is not a register. For 'r', 'v' and 'w' it may be the operand after next:
          // with "t,r,j" and "$4,100", 'r' takes register 4 again, the comma is skipped, and 'j'
          // reads 100. A last letter has nothing to hand the text on to, so the row fails.
          if (args[1] == '\0') break;
          switch (c) {
            case 'r': case 'v':
              ip->insn_opcode |= lastregno << 21;
              ++args;
              continue;
            case 'w':
              ip->insn_opcode |= lastregno << 16;
              ++args;
              continue;
          }
          break;
        }

        case 'D': case 'S': case 'T': case 'V': case 'W': case 'R': {
          char *s_reset = s;
          char c = *args;
          if (s[0] == '$' && s[1] == 'f' && std::isdigit(static_cast<unsigned char>(s[2]))) {
            s += 2;
            unsigned regno = read_decimal(s);
            if (regno > 31) yomp_bad("Invalid float register number (%d)", regno);
            // Below ISA 3 a double occupies an even and odd register pair, so an odd number is
            // warned about. The instructions listed handle one word and may name either half.
            if ((regno & 1) != 0 && mips_opts.isa < 3) {
              static constexpr const char *odd_ok[] = {"mtc1", "mfc1", "lwc1", "swc1", "l.s", "s.s"};
              bool allowed = false;
              for (const char *n : odd_ok)
                if (std::strcmp(str, n) == 0 || std::strcmp(ip->insn_mo->name, n) == 0) allowed = true;
              if (!allowed) yomp_warn("Float register should be even, was %d", regno);
            }
            if (*s == ' ') ++s;
            // The same rule for an omitted operand as with the general registers: 'V' and 'W'
            // repeat the last float register when the text ends too early.
            if (args[1] != *s && args[1] != '\0' && (c == 'V' || c == 'W')) {
              regno = lastregno;
              s = s_reset;
              ++args;
            }
            regno &= 0x1f;
            switch (c) {
              case 'D':
                ip->insn_opcode |= regno << 6;
                break;
              case 'V': case 'S':
                ip->insn_opcode |= regno << 11;
                break;
              case 'W': case 'T':
                ip->insn_opcode |= regno << 16;
                break;
              case 'R':
                ip->insn_opcode |= regno << 21;
                break;
            }
            lastregno = regno;
            continue;
          }
          if (args[1] == '\0') break;
          switch (c) {
            case 'V':
              ip->insn_opcode |= lastregno << 11;
              ++args;
              continue;
            case 'W':
              ip->insn_opcode |= lastregno << 16;
              ++args;
              continue;
          }
          break;
        }

        // Condition code registers $fcc0 to $fcc7, placed at bit 8 for 'M' and at bit 18 for 'N'.
        case 'M': case 'N': {
          if (std::strncmp(s, "$fcc", 4) != 0) break;
          s += 4;
          unsigned regno = read_decimal(s);
          if (regno > 7) {
            yomp_bad("invalid condition code register $fcc%d", regno);
            regno &= 7;
          }
          ip->insn_opcode |= regno << (*args == 'M' ? 8 : 18);
          continue;
        }

        case 'I':
          my_getExpression(&imm_expr, s);
          // The match goes on, but md_assemble looks at insn_error first, so the statement is
          // reported even if the row fits.
          if (imm_expr.X_op != O_big && imm_expr.X_op != O_constant)
            insn_error = "absolute expression required";
          s = expr_end;
          continue;

        case 'A':
          my_getExpression(&offset_expr, s);
          imm_reloc = MOX_RELOC_32;
          s = expr_end;
          continue;

        case 'F': case 'L': case 'f': case 'l':
          s = parse_float_operand(*args, s);
          continue;

        case 'i': case 'j': case 'u': {
          // Unless a selector changes it below, the low 16 bits of the value are what goes into
          // the instruction.
          imm_reloc = MOX_RELOC_LO16;
          int c = my_getSmallExpression(&imm_expr, s);
          if (*args == 'u' && imm_expr.X_op == O_constant &&
              (imm_expr.X_add_number < 0 || imm_expr.X_add_number >= 0x10000))
            yomp_bad("lui expression not in range 0..65535");
          if (c != 0 && c != 'l') {
            if (imm_expr.X_op == O_constant) {
              // For a constant the upper half is taken at once: %hi(0x12345678) gives 0x1234, and
              // no relocation is needed.
              imm_expr.X_add_number = (imm_expr.X_add_number >> 16) & 0xffff;
            } else if (c == 'h') {
              // The _S form allows for the sign extension of the low half that is added later. Its
              // carry depends on that low half, so the relocation has to be paired with a %lo of
              // the same symbol and offset.
              imm_reloc = MOX_RELOC_HI16_S;
              imm_unmatched_hi = true;
            } else {
              imm_reloc = MOX_RELOC_HI16;
            }
          }
          // If further rows of the name exist, a value that does not fit here is passed on to them
          // without a message. Only the last row diagnoses it.
          bool more = same_name_follows(insn, end);
          if (*args == 'i') {
            if ((c == 0 && imm_expr.X_op != O_constant) ||
                (imm_expr.X_op == O_constant &&
                 (imm_expr.X_add_number < 0 || imm_expr.X_add_number >= 0x10000))) {
              if (more) break;
              if (imm_expr.X_op != O_constant && imm_expr.X_op != O_big)
                insn_error = "absolute expression required";
              else
                yomp_bad("16 bit expression not in range 0..65535");
            }
          } else if (*args == 'j') {
            // Values from 0x8000 to 0xffff would be sign-extended into a negative number, so they
            // are left to a later row. With no such row they are taken as a plain 16-bit pattern.
            // 0x9000 is thus refused in the first case and accepted in the second.
            offsetT max = more ? 0x8000 : 0x10000;
            // The last test concerns a constant marked unsigned that is negative in X_add_number.
            // From ISA 3 on, sign extension would fill the upper half of a 64-bit register, so a
            // later row has to load it.
            if ((c == 0 && imm_expr.X_op != O_constant) ||
                (imm_expr.X_op == O_constant &&
                 (imm_expr.X_add_number < -0x8000 || imm_expr.X_add_number >= max)) ||
                (more && imm_expr.X_op == O_constant && imm_expr.X_add_number < 0 &&
                 mips_opts.isa >= 3 && imm_expr.X_unsigned)) {
              if (more) break;
              if (imm_expr.X_op != O_constant && imm_expr.X_op != O_big)
                insn_error = "absolute expression required";
              else
                yomp_bad("16 bit expression not in range -32768..32767");
            }
          }
          s = expr_end;
          continue;
        }

        case 'o': {
          int c = my_getSmallExpression(&offset_expr, s);
          // Accepts a selector or a constant that fits a signed 16-bit offset. "8($sp)" is taken
          // here, while 0x8000 or a plain symbol makes the row fail so that a later row can build
          // the address.
          bool take = c != 0 ||
                      (offset_expr.X_op == O_constant && offset_expr.X_add_number >= -0x8000 &&
                       offset_expr.X_add_number < 0x8000);
          // In embedded PIC, the difference between two places in the text section is also
          // accepted as an offset.
          if (!take && mips_pic == EMBEDDED_PIC && offset_expr.X_op == O_subtract &&
              now_seg == text_section && offset_expr.X_op_symbol != nullptr &&
              S_GET_SEGMENT(offset_expr.X_op_symbol) == text_section)
            take = true;
          if (!take) break;
          if (c == 'h' || c == 'H') {
            if (offset_expr.X_op != O_constant) break;
            offset_expr.X_add_number = (offset_expr.X_add_number >> 16) & 0xffff;
          }
          offset_reloc = MOX_RELOC_LO16;
          s = expr_end;
          continue;
        }

        // A branch target, left to a PC-relative fix-up that stores the distance in words.
        case 'p':
          my_getExpression(&offset_expr, s);
          offset_reloc = MOX_RELOC_16_PCREL_S2;
          s = expr_end;
          continue;

        case 'a':
          my_getExpression(&offset_expr, s);
          offset_reloc = MOX_RELOC_MIPS_JMP;
          s = expr_end;
          continue;

        default:
          yomp_bad("bad char = '%c'\n", *args);
          mips_internal_error();
      }
      break;
    }
    // On a match, the operands in imm_expr and offset_expr are those of this row, because
    // start_match emptied them before the row was tried.
    if (matched) return;
    if (same_name_follows(insn, end)) {
      ++insn;
      continue;
    }
    insn_error = "illegal operands";
    return;
  }
}

// On success s is moved past the register, and on failure it is left alone so that the caller can
// read the text in another way.
bool mips16_register(char *&s, unsigned &regno) {
  if (s[0] != '$') return false;
  if (std::isdigit(static_cast<unsigned char>(s[1]))) {
    ++s;
    regno = read_decimal(s);
    if (regno > 31) {
      yomp_bad("invalid register number (%d)", regno);
      // Register 2 has a three-bit MIPS16 code, so after the error the row can still match and no
      // second message about illegal operands follows.
      regno = 2;
    }
    return true;
  }
  char *t = s + 1;
  int r = named_register(t);
  if (r < 0) return false;
  s = t;
  regno = static_cast<unsigned>(r);
  return true;
}

// The MIPS16 counterpart of mips_ip. Mnemonics are lower-case letters with an optional suffix:
// "addiu.e" is looked up as "addiu" with the extended form demanded, and ".t" demands the short
// form.
void mips16_ip(char *str, mips_built_insn *ip) {
  mips16_small = mips16_ext = 0;
  insn_error = nullptr;

  char *s = str;
  while (std::islower(static_cast<unsigned char>(*s))) ++s;
  char *name_end = s;
  char *args_start;
  switch (*s) {
    case '\0':
      args_start = s;
      break;
    case ' ':
      args_start = s + 1;
      break;
    case '.':
      if ((s[1] == 't' || s[1] == 'e') && (s[2] == ' ' || s[2] == '\0')) {
        if (s[1] == 't')
          mips16_small = 1;
        else
          mips16_ext = 1;
        args_start = s[2] == ' ' ? s + 3 : s + 2;
        break;
      }
      [[fallthrough]];
    default:
      insn_error = "unknown opcode";
      return;
  }
  // Under .set noautoextend each instruction without .e is treated as if it had .t.
  if (mips_opts.noautoextend && !mips16_ext) mips16_small = 1;

  char save_c = *name_end;
  *name_end = '\0';
  auto *insn = static_cast<const mips_opcode_row *>(hash_find(mips16_op_hash, str));
  *name_end = save_c;
  if (insn == nullptr) {
    insn_error = "unrecognized opcode";
    return;
  }
  const mips_opcode_row *end = mips16_opcodes + mox_mips16_num_opcodes;

  for (;;) {
    start_match(ip, insn);
    s = args_start;
    unsigned lastregno = 0;
    bool matched = false;
    for (const char *args = insn->operands;; ++args) {
      if (*s == ' ') ++s;
      char c = *args;
      switch (c) {
        case '\0':
          if (*s == '\0') {
            if (imm_expr.X_op == O_constant && imm_reloc > reloc_none && insn->flags != insn_macro) {
              // Constants are encoded right away, including the choice between the short and the
              // extended form. Clearing the operand afterwards keeps md_assemble from sending the
              // instruction through relaxation. A symbol stays pending, since its value is not
              // known yet.
              mips16_immed(nullptr, 0, imm_reloc - reloc_none, imm_expr.X_add_number, true,
                           mips16_small != 0, mips16_ext != 0, &ip->insn_opcode, &ip->use_extend,
                           &ip->extend);
              imm_expr.X_op = O_absent;
              imm_reloc = reloc_none;
            }
            matched = true;
          }
          break;

        case ',':
          if (*s++ == c) continue;
          --s;
          switch (*++args) {
            case 'v':
              // An omitted register operand repeats the last register, in its three-bit code.
              ip->insn_opcode |= static_cast<uint32_t>(mips32_to_16_reg_map[lastregno] & 7) << 8;
              continue;
            case 'w':
              ip->insn_opcode |= static_cast<uint32_t>(mips32_to_16_reg_map[lastregno] & 7) << 5;
              continue;
          }
          break;

        case '(': case ')':
          if (*s++ == c) continue;
          break;

        case 'v': case 'w':
          if (s[0] != '$' && args[1] != '\0') {
            uint32_t code = static_cast<uint32_t>(mips32_to_16_reg_map[lastregno] & 7);
            ip->insn_opcode |= code << (c == 'v' ? 8 : 5);
            ++args;
            continue;
          }
          [[fallthrough]];
        case 'x': case 'y': case 'z': case 'Z': case '0': case 'S': case 'R': case 'X':
        case 'Y': {
          char *s_reset = s;
          unsigned regno = 0;
          if (!mips16_register(s, regno)) break;
          if (*s == ' ') ++s;
          // The two-operand shorthand works as in mips_ip: a register that ends the text too early
          // is given to the following letter.
          if (args[1] != *s && args[1] != '\0' && (c == 'v' || c == 'w')) {
            regno = lastregno;
            s = s_reset;
            ++args;
          }
          bool ok = true;
          switch (c) {
            case 'x': case 'v': case 'y': case 'w': case 'z': case 'Z': {
              int code = mips32_to_16_reg_map[regno];
              // Just eight registers, $2 to $7, $16 and $17, have a three-bit code. For the others
              // the map gives 32 and the row fails, so $8 can match only a row with a full-width
              // register letter.
              if (code == 32) {
                ok = false;
                break;
              }
              unsigned shift = (c == 'x' || c == 'v') ? 8 : (c == 'y' || c == 'w') ? 5 : c == 'z' ? 2 : 0;
              ip->insn_opcode |= static_cast<uint32_t>(code) << shift;
              break;
            }
            // The letters '0', 'S' and 'R' demand register 0, SP and RA. The opcode already
            // implies the register, so no bits are added.
            case '0':
              ok = regno == 0;
              break;
            case 'S':
              ok = regno == SP;
              break;
            case 'R':
              ok = regno == RA;
              break;
            case 'X':
              if (regno == AT && !mips_opts.noat) yomp_warn("used $at without \".set noat\"");
              ip->insn_opcode |= regno;
              break;
            case 'Y':
              if (regno == AT && !mips_opts.noat) yomp_warn("used $at without \".set noat\"");
              // This field keeps the low three register bits above the high two. Register 29 is
              // 11101 in binary: 5 goes to the upper part and 3 to the lower, which gives 0xb8
              // after the final shift. m16_reg32_y reverses the step.
              ip->insn_opcode |= (((regno & 7) << 2) | (regno >> 3)) << 3;
              break;
          }
          if (!ok) break;
          lastregno = regno;
          continue;
        }

        case 'P':
          if (std::strncmp(s, "$pc", 3) == 0) {
            s += 3;
            continue;
          }
          break;

        case '<': case '>': case '[': case ']': case '4': case '5': case 'H': case 'W':
        case 'D': case 'j': case '8': case 'V': case 'C': case 'U': case 'k': case 'K':
          if (s[0] == '%' && std::strncmp(s + 1, "gprel(", 6) == 0) {
            // The jump over six characters leaves the parenthesis, so the symbol is parsed as a
            // group. A gp-relative offset takes the extended form, whose immediate bits stay zero
            // here for the relocation to fill.
            my_getExpression(&imm_expr, s + 6);
            if (imm_expr.X_op == O_symbol) {
              mips16_ext = 1;
              imm_reloc = MOX_RELOC_MIPS16_GPREL;
              ip->use_extend = true;
              ip->extend = 0;
              s = expr_end;
              continue;
            }
          }
          my_getExpression(&imm_expr, s);
          // With the offset left out, as in "($sp)", the expression parser reads the base register
          // itself. The offset is then set to zero and s stays at the parenthesis for the letters
          // that follow.
          if (imm_expr.X_op == O_register) {
            // An omitted offset before a register indirection is zero.
            if (s[0] == '(' && args[1] == '(') {
              set_constant(&imm_expr, 0);
              imm_reloc = reloc_none + c;
              continue;
            }
            break;
          }
          // The operand letter is carried in the relocation number. mips16_immed and the
          // relaxation code get it back by subtracting reloc_none.
          imm_reloc = reloc_none + c;
          s = expr_end;
          continue;

        case 'p': case 'q': case 'A': case 'B': case 'E':
          my_getExpression(&offset_expr, s);
          if (offset_expr.X_op == O_register) break;
          offset_reloc = reloc_none + c;
          s = expr_end;
          continue;

        // Code operands that have no extended form: six bits at bit 5 for '6' and eleven bits at
        // bit 0 for 'e'.
        case '6': case 'e': {
          my_getExpression(&imm_expr, s);
          check_absolute_expr(ip, &imm_expr);
          valueT v = static_cast<valueT>(imm_expr.X_add_number);
          valueT limit = c == '6' ? 63 : 0x7ff;
          if (v > limit) {
            yomp_warn("Invalid value for `%s' (%lu)", ip->insn_mo->name, static_cast<unsigned long>(v));
            v &= limit;
          }
          ip->insn_opcode |= c == '6' ? v << 5 : v;
          imm_expr.X_op = O_absent;
          s = expr_end;
          continue;
        }

        case 'a':
          my_getExpression(&offset_expr, s);
          offset_reloc = MOX_RELOC_MIPS16_JMP;
          // A MIPS16 jal is two halfwords. Moving the opcode into the upper half makes room for
          // the target bits, and append_insn later writes the halves one after the other.
          ip->insn_opcode <<= 16;
          s = expr_end;
          continue;

        case 'l': case 'L': {
          // Bits 3 to 5 of the mask hold the argument or float part of the list, bits 1 and 2
          // stand for $16 and $16-$17, and bit 0 for $31. The list "$4-$5,$16,$31" gives 0x10, 2
          // and 1, together 0x13, and shifted by 5 this adds 0x260 to the opcode.
          uint32_t mask = c == 'L' ? 7 << 3 : 0;
          for (;;) {
            while (*s == ' ' || *s == ',') ++s;
            if (*s == '\0') break;
            if (*s != '$') {
              yomp_bad("can't parse register list");
              break;
            }
            ++s;
            bool freg = false;
            if (*s == 'f') {
              freg = true;
              ++s;
            }
            unsigned reg1 = read_decimal(s);
            unsigned reg2 = reg1;
            if (*s == ' ') ++s;
            if (*s == '-') {
              ++s;
              if (*s == ' ') ++s;
              if (*s != '$') {
                yomp_bad("can't parse register list");
                break;
              }
              ++s;
              if (freg) {
                if (*s == 'f')
                  ++s;
                else
                  freg = false;
              }
              reg2 = read_decimal(s);
            }
            if (freg && c == 'L' && reg1 == 0 && reg2 == 0)
              mask = (mask & ~(7u << 3)) | (5u << 3);
            else if (freg && c == 'L' && reg1 == 0 && reg2 == 1)
              mask = (mask & ~(7u << 3)) | (6u << 3);
            else if (!freg && reg1 == 4 && reg2 >= 4 && reg2 <= 7 && c != 'L')
              mask |= (reg2 - 3) << 3;
            else if (!freg && reg1 == 16 && reg2 == 16)
              mask |= 1 << 1;
            else if (!freg && reg1 == 16 && reg2 == 17)
              mask |= 1 << 2;
            else if (!freg && reg1 == 31 && reg2 == 31)
              mask |= 1;
            else
              yomp_bad("invalid register list");
          }
          ip->insn_opcode = (ip->insn_opcode & ~(0x3fu << 5)) | (mask << 5);
          continue;
        }

        default:
          mips_internal_error();
      }
      break;
    }
    if (matched) return;
    if (same_name_follows(insn, end)) {
      ++insn;
      continue;
    }
    insn_error = "illegal operands";
    return;
  }
}

// A MIPS16 operand and the range of its unextended field, in units of its scale; the shift
// amounts count from 1, so that 0 stands for the largest.
const mips16_immed_operand *mips16_tiny_range(int type, offsetT *mintiny, offsetT *maxtiny) {
  const mips16_immed_operand *op = mips16_find_immed(static_cast<char>(type));
  if (op == nullptr) mips_internal_error();
  // With three bits, a shift letter covers 1 to 8, another unsigned operand 0 to 7, and a signed
  // one -4 to 3.
  if (!op->short_signed) {
    if (type == '<' || type == '>' || type == '[' || type == ']') {
      *mintiny = 1;
      *maxtiny = 1 << op->short_bits;
    } else {
      *mintiny = 0;
      *maxtiny = (1 << op->short_bits) - 1;
    }
  } else {
    *mintiny = -(1 << (op->short_bits - 1));
    *maxtiny = (1 << (op->short_bits - 1)) - 1;
  }
  return op;
}

}  // namespace

// Encodes one MIPS16 immediate in the short or the extended form. The results are ORed into *insn,
// so its operand bits must be zero on entry. A null file means the statement being read, otherwise
// messages refer to the given line, as md_convert_frag needs after the input is gone.
void mips16_immed(const char *file, unsigned line, int type, offsetT val, bool warn, bool small,
                  bool ext, uint32_t *insn, bool *use_extend, uint32_t *extend) {
  offsetT mintiny, maxtiny;
  const mips16_immed_operand *op = mips16_tiny_range(type, &mintiny, &maxtiny);
  // Branch distances arrive in bytes and are counted in halfwords from here on.
  if (type == 'p' || type == 'q') val /= 2;
  // The short form needs a multiple of the scale within the range of the field. With eight
  // unsigned bits and a scale of 2 it takes 0, 4 and so on up to 1020, while 6 and 1024 need the
  // extended form.
  bool needext = (val & ((1 << op->scale) - 1)) != 0 || val < mintiny * (1 << op->scale) ||
                 val > maxtiny * (1 << op->scale);
  if (warn && ext && !needext) {
    if (file != nullptr)
      yomp_warn_where(file, line, "extended operand requested but not required");
    else
      yomp_warn("extended operand requested but not required");
  }
  if (small && needext) {
    if (file != nullptr)
      yomp_bad_where(file, line, "invalid unextended operand value");
    else
      yomp_bad("invalid unextended operand value");
  }
  if (small || (!ext && !needext)) {
    *use_extend = false;
    // Masking to the field turns the largest shift amount into 0: an amount of 8 in a three-bit
    // field is stored as 0, which is how that amount is encoded.
    uint32_t insnval = (static_cast<uint32_t>(val) >> op->scale) & ((1u << op->short_bits) - 1);
    *insn |= insnval << op->shift;
    return;
  }
  // The extended form holds the value unscaled, so the limits below apply to val itself and it
  // need not be a multiple of the scale.
  offsetT minext, maxext;
  if (!op->extended_signed) {
    minext = 0;
    maxext = (1 << op->extended_bits) - 1;
  } else {
    minext = -(1 << (op->extended_bits - 1));
    maxext = (1 << (op->extended_bits - 1)) - 1;
  }
  if (val < minext || val > maxext) {
    if (file != nullptr)
      yomp_bad_where(file, line, "operand value out of range for instruction");
    else
      yomp_bad("operand value out of range for instruction");
  }
  uint32_t v = static_cast<uint32_t>(val);
  *use_extend = true;
  // The bits are split between the extend prefix and the instruction. With 16 bits, 0x1234 puts
  // 0x14 into the instruction and 0x222 into the prefix: bits 11 to 15 go to the bottom of the
  // prefix, and bits 5 to 10 keep their place. The 15-bit form leaves one bit less in the
  // instruction, and shift amounts go into the prefix entirely.
  if (op->extended_bits == 16) {
    *extend = ((v >> 11) & 0x1f) | (v & 0x7e0);
    *insn |= v & 0x1f;
  } else if (op->extended_bits == 15) {
    *extend = ((v >> 11) & 0xf) | (v & 0x7f0);
    *insn |= v & 0xf;
  } else {
    *extend = ((v & 0x1f) << 6) | (v & 0x20);
  }
}

// Entry point for each instruction statement. The parser fills the instruction and the pending
// operands, then the result goes either to the macro expander, which may emit several
// instructions, or directly to append_insn.
void md_assemble(char *str) {
  mips_built_insn insn{};
  reset_pending_operands();
  if (mips_opts.mips16)
    mips16_ip(str, &insn);
  else
    mips_ip(str, &insn);
  if (insn_error != nullptr) {
    yomp_bad("%s `%s'", insn_error, str);
    return;
  }
  if (insn.insn_mo->flags == insn_macro) {
    if (mips_opts.mips16)
      mips16_macro(&insn);
    else
      macro(&insn);
    return;
  }
  // imm_expr takes precedence. Letters that encoded their value directly have marked it absent, so
  // if it is still set it needs a relocation or relaxation.
  if (imm_expr.X_op != O_absent)
    append_insn(nullptr, &insn, &imm_expr, imm_reloc, imm_unmatched_hi);
  else if (offset_expr.X_op != O_absent)
    append_insn(nullptr, &insn, &offset_expr, offset_reloc, false);
  else
    append_insn(nullptr, &insn, nullptr, reloc_none, false);
}

// ---------------------------------------------------------------------------------------
// Emission: hazards, delay slots, register masks, labels

namespace {

// The last two instructions emitted, with the dummy row where nothing is known. append_insn
// compares a new instruction with both to count hazard NOPs and to judge whether a delay slot can
// be filled.
mips_built_insn prev_insn;
mips_built_insn prev_prev_insn;
// Set when the previous instruction was emitted in reorder mode and its bytes can still be moved.
// Cleared by mips_no_prev_insn, which rules out a swap across a point where the history was
// settled.
int prev_insn_valid;
// Frag and offset of the previous instruction's bytes, needed to exchange them with a branch that
// follows.
frag *prev_insn_frag;
long prev_insn_where;
int prev_insn_reloc_type;
fixup *prev_insn_fixp;
int prev_insn_is_delay_slot;
// The instruction was written under .set noreorder. There the programmer provides for its delay,
// so no NOPs are added on its account.
int prev_insn_unreordered;
int prev_prev_insn_unreordered;
int prev_insn_extended;
// Frag that holds the NOPs put out at .set noreorder, or null when none are open to removal. While
// it is set, append_insn takes NOPs away again as the following instructions prove them
// unnecessary.
frag *prev_nop_frag;
// How many NOPs the frag still contains, how many of them turned out to be required, and how many
// instructions have followed since.
int prev_nop_frag_holds;
int prev_nop_frag_required;
int prev_nop_frag_since;

// Labels defined since the last instruction. They can still be moved when NOPs or alignment
// padding come between them and the code or data they belong to.
struct insn_label_node {
  insn_label_node *next;
  symbol_entry *label;
};
insn_label_node *insn_labels;
insn_label_node *free_insn_labels;
// Small records of the back end (label nodes, %hi nodes) live until exit.
util::obstack mips_obstack;
bool mips_obstack_ready;

// The obstack is set up at the first request, so callers need no initialisation order.
void *mips_alloc(size_t n) {
  if (!mips_obstack_ready) {
    util::obstack_init(&mips_obstack);
    mips_obstack_ready = true;
  }
  return util::obstack_alloc(&mips_obstack, n);
}

// One %hi fix-up waiting to be paired by mips_frob_file. New nodes go to the front of the list.
// The section is kept because each section has its own fix-up list.
struct hi_fixup_node {
  hi_fixup_node *next;
  fixup *fixp;
  segT seg;
};
hi_fixup_node *mips_hi_fixup_list;

// Set while a mode change settles the delays: the labels belong to the code after it.
bool keep_insn_labels;

void clear_insn_labels() {
  if (keep_insn_labels) return;
  // The pending list is hooked onto the end of the free list as a whole, so the nodes are used
  // again by mips_define_label.
  insn_label_node **pl = &free_insn_labels;
  while (*pl != nullptr) pl = &(*pl)->next;
  *pl = insn_labels;
  insn_labels = nullptr;
}

// Field extraction.
uint32_t rs_of(uint32_t w) { return (w >> 21) & 0x1f; }
uint32_t rt_of(uint32_t w) { return (w >> 16) & 0x1f; }
uint32_t rd_of(uint32_t w) { return (w >> 11) & 0x1f; }
uint32_t fs_of(uint32_t w) { return (w >> 11) & 0x1f; }
uint32_t ft_of(uint32_t w) { return (w >> 16) & 0x1f; }
uint32_t fd_of(uint32_t w) { return (w >> 6) & 0x1f; }
uint32_t fr_of(uint32_t w) { return (w >> 21) & 0x1f; }
uint32_t m16_x(uint32_t w) { return (w >> 8) & 7; }
uint32_t m16_y(uint32_t w) { return (w >> 5) & 7; }
uint32_t m16_z(uint32_t w) { return (w >> 2) & 7; }
// Puts together the register number stored by operand letter 'Y': the low three bits come from
// bits 5 to 7, and the high two are already in place at bits 3 and 4.
uint32_t m16_reg32_y(uint32_t w) { return ((w >> 5) & 7) | (w & 0x18); }
uint32_t m16_reg32_x(uint32_t w) { return w & 0x1f; }

enum reg_class { MIPS_GR_REG = 0, MIPS_FP_REG = 1, MIPS16_REG = 2 };

// The instruction reads the register.
int insn_uses_reg(const mips_built_insn *ip, unsigned reg, reg_class cls) {
  uint32_t f = ip->insn_mo->flags;
  uint32_t w = ip->insn_opcode;
  if (cls == MIPS16_REG) {
    if (reg > 7) mips_internal_error();
    // A MIPS16 register code is turned into the real register number, after which both kinds of
    // query are answered by the same tests.
    reg = static_cast<unsigned>(mips16_to_32_reg_map[reg]);
    cls = MIPS_GR_REG;
  }
  if (cls == MIPS_FP_REG) {
    if (mips_opts.mips16) mips_internal_error();
    // Float registers are compared as even pairs.
    if ((f & insn_read_fpr_s) && ((fs_of(w) & ~1u) == (reg & ~1u))) return 1;
    if ((f & insn_read_fpr_t) && ((ft_of(w) & ~1u) == (reg & ~1u))) return 1;
    return 0;
  }
  // Register 0 reads as zero whatever is written to it, so it cannot cause a hazard.
  if (reg == 0) return 0;
  if (!mips_opts.mips16) {
    if ((f & insn_read_gpr_s) && rs_of(w) == reg) return 1;
    if ((f & insn_read_gpr_t) && rt_of(w) == reg) return 1;
    return 0;
  }
  if ((f & mips16_insn_read_x) && static_cast<unsigned>(mips16_to_32_reg_map[m16_x(w)]) == reg) return 1;
  if ((f & mips16_insn_read_y) && static_cast<unsigned>(mips16_to_32_reg_map[m16_y(w)]) == reg) return 1;
  if ((f & mips16_insn_read_z) && static_cast<unsigned>(mips16_to_32_reg_map[m16_z(w)]) == reg) return 1;
  if ((f & mips16_insn_read_t) && reg == TREG) return 1;
  if ((f & mips16_insn_read_sp) && reg == SP) return 1;
  if ((f & mips16_insn_read_31) && reg == RA) return 1;
  if ((f & mips16_insn_read_gpr_x) && m16_reg32_x(w) == reg) return 1;
  return 0;
}

bool is_nop(const mips_built_insn *ip) {
  return mips_opts.mips16 ? ip->insn_opcode == 0x6500 : ip->insn_opcode == 0;
}

void emit_nop() {
  if (mips_opts.mips16) {
    char *f = frag_more(2);
    md_number_to_chars(f, 0x6500, 2);
  } else {
    char *f = frag_more(4);
    md_number_to_chars(f, 0, 4);
  }
}

void move_labels_here() {
  for (insn_label_node *l = insn_labels; l != nullptr; l = l->next) {
    // Labels defined before the NOPs or padding must mark the instruction after them. In MIPS16
    // mode the low bit of a code address is set.
    l->label->sy_frag = frag_now;
    S_SET_VALUE(l->label, frag_now_fix() + (mips_opts.mips16 ? 1 : 0));
  }
}

}  // namespace

void mips_close_frag() {
  // Closes the current frag for good and starts a new one. What was emitted before can then change
  // in size without moving the bytes that come after within the same frag.
  frag_wane(frag_now);
  frag_new(0);
}

void mips_define_label(symbol_entry *sym) {
  insn_label_node *l;
  if (free_insn_labels != nullptr) {
    l = free_insn_labels;
    free_insn_labels = l->next;
  } else {
    l = static_cast<insn_label_node *>(mips_alloc(sizeof *l));
  }
  l->label = sym;
  l->next = insn_labels;
  insn_labels = l;
}

void mips16_mark_labels() {
  if (!mips_opts.mips16) return;
  for (insn_label_node *l = insn_labels; l != nullptr; l = l->next) {
    valueT v = S_GET_VALUE(l->label);
    // The test for an even value makes the marking repeatable. append_insn, mips_emit_delays and
    // .insn may each run it on the same label, and the bit is added once.
    if ((v & 1) == 0) S_SET_VALUE(l->label, v + 1);
  }
}

// Forgets the position and state of the last instruction. With preserve set, the two remembered
// instructions and the NOP frag are kept, because after .set noreorder the next instructions still
// have to be checked against them.
void mips_no_prev_insn(int preserve) {
  if (!preserve) {
    prev_insn.insn_mo = &dummy_opcode;
    prev_prev_insn.insn_mo = &dummy_opcode;
    prev_nop_frag = nullptr;
    prev_nop_frag_holds = 0;
    prev_nop_frag_required = 0;
    prev_nop_frag_since = 0;
  }
  prev_insn_valid = 0;
  prev_insn_is_delay_slot = 0;
  prev_insn_unreordered = 0;
  prev_insn_extended = 0;
  prev_insn_reloc_type = reloc_none;
  prev_prev_insn_unreordered = 0;
  clear_insn_labels();
}

// Tells whether the previous instruction loads this register with a delay that an immediate use
// would violate, so that a caller can provide for it.
int reg_needs_delay(int reg) {
  uint32_t pf = prev_insn.insn_mo->flags;
  if (!mips_opts.noreorder && mips_opts.isa < 4 &&
      ((pf & insn_load_coproc_delay) ||
       (mips_opts.isa < 2 && !gpr_interlocks() && (pf & insn_load_memory_delay)))) {
    if (static_cast<int>(rt_of(prev_insn.insn_opcode)) == reg) return 1;
  }
  return 0;
}

// Emits one instruction in fixed steps: count the NOPs it needs after the last two, reserve its
// bytes, attach a fix-up, write the word, note the registers, fill or pad a delay slot, and update
// the history. A non-null place is room already reserved by a macro variant: the word is written
// there, and hazards, fix-ups and history are left alone.
void append_insn(char *place, mips_built_insn *ip, expression *address_expr, int reloc_type,
                 bool unmatched_hi) {
  if (ip->insn_mo == nullptr) ip->insn_mo = &dummy_opcode;
  if (mips_opts.mips16) mips16_mark_labels();

  const uint32_t P = prev_insn.insn_mo->flags;
  const uint32_t F = ip->insn_mo->flags;
  int nops = 0;
  const bool m32 = !mips_opts.mips16;

  // Under noreorder no NOPs are added, but while NOPs from .set noreorder are still open the count
  // is needed to decide which of them to remove.
  if (place == nullptr && (!mips_opts.noreorder || prev_nop_frag != nullptr)) {
    const uint32_t pw = prev_insn.insn_opcode;
    if (m32 && mips_opts.isa < 4 &&
        (((P & insn_load_coproc_delay) && !cop_interlocks()) ||
         (mips_opts.isa < 2 && !gpr_interlocks() && (P & insn_load_memory_delay)))) {
      // The loaded register is the previous instruction's rt. At ISA 1, "lw $4,0($5)" followed by
      // "addu $6,$4,$7" gets one NOP, and the same load followed by an instruction that does not
      // read $4 gets none.
      if (mips_optimize == 0 || insn_uses_reg(ip, rt_of(pw), MIPS_GR_REG)) ++nops;
    } else if (m32 && mips_opts.isa < 4 &&
               (((P & insn_coproc_move_delay) && !cop_interlocks()) ||
                (mips_opts.isa < 2 && (P & insn_coproc_memory_delay)))) {
      // A move to or from the coprocessor delays the float register it writes. If it writes none,
      // it changed a control register: two NOPs are needed before a reader of the condition code,
      // and one before another coprocessor instruction.
      if (P & insn_write_fpr_t) {
        if (mips_optimize == 0 || insn_uses_reg(ip, ft_of(pw), MIPS_FP_REG)) ++nops;
      } else if (P & insn_write_fpr_s) {
        if (mips_optimize == 0 || insn_uses_reg(ip, fs_of(pw), MIPS_FP_REG)) ++nops;
      } else {
        if (mips_optimize == 0 || ((P & insn_write_cond_code) && (F & insn_read_cond_code)))
          nops += 2;
        else if (F & insn_cop)
          ++nops;
      }
    } else if (m32 && mips_opts.isa < 4 && (P & insn_write_cond_code) && !cop_interlocks()) {
      if (mips_optimize == 0 || (F & insn_read_cond_code)) ++nops;
    } else if (P & insn_read_lo) {
      if (!hilo_interlocks() && (mips_optimize == 0 || (F & insn_write_lo))) nops += 2;
    } else if (P & insn_read_hi) {
      if (!hilo_interlocks() && (mips_optimize == 0 || (F & insn_write_hi))) nops += 2;
    }

    // The previous instruction came from a noreorder stretch, so its delay is not made up for
    // here.
    if (prev_insn_unreordered) nops = 0;

    const uint32_t PP = prev_prev_insn.insn_mo->flags;
    bool prev_prev_nop = false;
    if (!prev_prev_insn_unreordered &&
        ((m32 && mips_opts.isa < 4 && (PP & insn_coproc_move_delay) &&
          (PP & insn_write_cond_code) && (F & insn_read_cond_code) && !cop_interlocks()) ||
         ((PP & insn_read_lo) && (F & insn_write_lo) && !hilo_interlocks()) ||
         ((PP & insn_read_hi) && (F & insn_write_hi) && !hilo_interlocks())))
      prev_prev_nop = true;
    // The hazard lies two instructions back and one instruction already separates the pair, so a
    // single NOP completes the distance. For mflo, addu, mult one NOP goes before the mult. NOPs
    // counted above already serve the purpose.
    if (prev_prev_nop && nops == 0) ++nops;

    // A NOP does its own delaying.
    if (!mips_opts.noreorder && is_nop(ip) && nops > 0) --nops;

    if (!mips_opts.noreorder) {
      if (nops > 0) {
        frag *old_frag = frag_now;
        unsigned long old_frag_offset = frag_now_fix();
        for (int i = 0; i < nops; ++i) emit_nop();
        if (listing) {
          // The NOPs are listed with the line before.
          listing_prev_line();
          frag_grow(40);
        }
        // The labels were defined at the place the NOPs now occupy and have to name the
        // instruction itself.
        move_labels_here();
        ecoff_fix_loc(old_frag, old_frag_offset);
      }
    } else if (prev_nop_frag != nullptr) {
      // Settle the NOPs owed at .set noreorder.
      if (prev_nop_frag_since == 0) {
        if (nops == 0) {
          prev_nop_frag->fr_fix -= mips_opts.mips16 ? 2 : 4;
          --prev_nop_frag_holds;
        } else {
          prev_nop_frag_required += nops;
        }
      } else {
        if (!prev_prev_nop) {
          prev_nop_frag->fr_fix -= mips_opts.mips16 ? 2 : 4;
          --prev_nop_frag_holds;
        } else {
          ++prev_nop_frag_required;
        }
      }
      if (prev_nop_frag_holds <= prev_nop_frag_required) prev_nop_frag = nullptr;
      ++prev_nop_frag_since;
      if (prev_nop_frag_since > 1) prev_nop_frag = nullptr;
    }
  }

  char *f;
  frag *insn_frag;  // the frag that holds the instruction's bytes
  if (reloc_type > reloc_none) {
    insn_frag = frag_now;
    // A MIPS16 operand that relaxation sizes.
    bool after_branch = (prev_insn.insn_mo->flags & mips16_insn_branch) != 0;
    // Reserves room for the larger form. The subtype carries the operand letter, the .t and .e
    // requests and whether the instruction sits in a delay slot. The opcode written at f is read
    // back by md_convert_frag once the size is settled.
    f = frag_var(rs_machine_dependent, 4, 0,
                 RELAX_MIPS16_ENCODE(reloc_type - reloc_none, mips16_small != 0, mips16_ext != 0,
                                     after_branch, prev_insn_reloc_type == MOX_RELOC_MIPS16_JMP),
                 make_expr_symbol(address_expr), 0, nullptr);
  } else if (place != nullptr) {
    f = place;
    insn_frag = frag_now;
  } else if (mips_opts.mips16 && !ip->use_extend && reloc_type != MOX_RELOC_MIPS16_JMP) {
    // Room to swap this instruction with a following jal.
    frag_grow(6);
    f = frag_more(2);
    insn_frag = frag_now;
  } else {
    if (mips_opts.mips16 && mips_opts.noreorder &&
        (prev_insn.insn_mo->flags & mips16_insn_branch) != 0)
      yomp_warn("extended instruction in delay slot");
    f = frag_more(4);
    insn_frag = frag_now;
  }

  fixup *fixp = nullptr;
  if (address_expr != nullptr && reloc_type < reloc_none) {
    // A constant can go into its field at once, and no fix-up is made for it.
    if (address_expr->X_op == O_constant) {
      uint32_t v = static_cast<uint32_t>(address_expr->X_add_number);
      switch (reloc_type) {
        case MOX_RELOC_32:
          ip->insn_opcode |= v;
          break;
        case MOX_RELOC_LO16:
          ip->insn_opcode |= v & 0xffff;
          break;
        case MOX_RELOC_MIPS_JMP:
          if ((v & 3) != 0) yomp_bad("jump to misaligned address (0x%lx)", static_cast<unsigned long>(v));
          // The jump field holds a word address of 26 bits, so 0x400100 is stored as 0x100040.
          ip->insn_opcode |= (v >> 2) & 0x3ffffff;
          break;
        case MOX_RELOC_MIPS16_JMP:
          if ((v & 3) != 0) yomp_bad("jump to misaligned address (0x%lx)", static_cast<unsigned long>(v));
          // The MIPS16 jal scatters its target: address bits 2 to 17 fill the second halfword,
          // bits 18 to 22 go to bits 21 to 25 of the word, and bits 23 to 27 to bits 16 to 20.
          ip->insn_opcode |= ((v & 0x7c0000) << 3) | ((v & 0xf800000) >> 7) | ((v & 0x3fffc) >> 2);
          break;
        case MOX_RELOC_16_PCREL_S2:
          // The distance to a fixed address depends on where the branch ends up, so even a
          // constant target waits for the fix-up.
          goto need_reloc;
        default:
          // A constant where a symbol belongs (a PIC call to an address): the fix-up
          // reports what the object format cannot carry.
          goto need_reloc;
      }
    } else {
    need_reloc:
      if (place == nullptr) {
        fixp = fix_new_exp(insn_frag, f - insn_frag->fr_literal, 4, address_expr,
                           reloc_type == MOX_RELOC_16_PCREL_S2,
                           static_cast<mox_reloc_code>(reloc_type));
        if (unmatched_hi) {
          auto *hi = static_cast<hi_fixup_node *>(mips_alloc(sizeof(hi_fixup_node)));
          hi->fixp = fixp;
          hi->seg = now_seg;
          hi->next = mips_hi_fixup_list;
          mips_hi_fixup_list = hi;
        }
      }
    }
  }

  // The bytes are written before the delay slot is considered, because the swap below exchanges
  // finished bytes and not instructions.
  if (!mips_opts.mips16) {
    md_number_to_chars(f, ip->insn_opcode, 4);
  } else if (reloc_type == MOX_RELOC_MIPS16_JMP) {
    md_number_to_chars(f, ip->insn_opcode >> 16, 2);
    md_number_to_chars(f + 2, ip->insn_opcode & 0xffff, 2);
  } else {
    if (ip->use_extend) {
      md_number_to_chars(f, 0xf000 | ip->extend, 2);
      f += 2;
    }
    md_number_to_chars(f, ip->insn_opcode, 2);
  }

  // Register-use masks.
  if (!mips_opts.mips16) {
    uint32_t w = ip->insn_opcode;
    if (F & insn_write_gpr_d) mips_gprmask |= 1u << rd_of(w);
    if (F & (insn_write_gpr_t | insn_read_gpr_t)) mips_gprmask |= 1u << rt_of(w);
    if (F & insn_read_gpr_s) mips_gprmask |= 1u << rs_of(w);
    if (F & insn_write_gpr_31) mips_gprmask |= 1u << 31;
    if (F & insn_write_fpr_d) mips_cprmask[1] |= 1u << fd_of(w);
    if (F & (insn_write_fpr_s | insn_read_fpr_s)) mips_cprmask[1] |= 1u << fs_of(w);
    if (F & (insn_write_fpr_t | insn_read_fpr_t)) mips_cprmask[1] |= 1u << ft_of(w);
    if (F & insn_read_fpr_r) mips_cprmask[1] |= 1u << fr_of(w);
    // Register 0 is not counted as used.
    mips_gprmask &= ~1u;
  } else {
    uint32_t w = ip->insn_opcode;
    if (F & (mips16_insn_write_x | mips16_insn_read_x)) mips_gprmask |= 1u << mips16_to_32_reg_map[m16_x(w)];
    if (F & (mips16_insn_write_y | mips16_insn_read_y)) mips_gprmask |= 1u << mips16_to_32_reg_map[m16_y(w)];
    if (F & mips16_insn_write_z) mips_gprmask |= 1u << mips16_to_32_reg_map[m16_z(w)];
    if (F & mips16_insn_read_z) mips_gprmask |= 1u << mips16_to_32_reg_map[w & 7];
    if (F & (mips16_insn_write_t | mips16_insn_read_t)) mips_gprmask |= 1u << TREG;
    if (F & (mips16_insn_write_sp | mips16_insn_read_sp)) mips_gprmask |= 1u << SP;
    if (F & (mips16_insn_write_31 | mips16_insn_read_31)) mips_gprmask |= 1u << RA;
    if (F & mips16_insn_write_gpr_y) mips_gprmask |= 1u << m16_reg32_y(w);
    if (F & mips16_insn_read_gpr_x) mips_gprmask |= 1u << m16_reg32_x(w);
  }

  if (place == nullptr && !mips_opts.noreorder) {
    const uint32_t pw = prev_insn.insn_opcode;
    const uint32_t w = ip->insn_opcode;
    const uint32_t PP = prev_prev_insn.insn_mo->flags;
    bool branch = m32 ? (F & (insn_uncond_branch_delay | insn_cond_branch_delay)) != 0
                      : (F & mips16_insn_branch) != 0;
    if (branch) {
      // The previous instruction may move behind the branch only if it directly precedes it and
      // nothing depends on its place. NOPs in between, an earlier delay slot, a variant frag or
      // noreorder code rule that out. So does a pending label on the branch, since a jump to that
      // label would then run the moved instruction too. Hazards of the previous instruction also
      // forbid the move, because its result would reach the branch target too late.
      bool refuse =
          mips_optimize < 2 || mips_opts.nomove || nops != 0 || !prev_insn_valid ||
          prev_insn_is_delay_slot || prev_prev_insn_unreordered || insn_labels != nullptr ||
          (m32 && prev_insn_frag != nullptr && prev_insn_frag->fr_type == rs_machine_dependent) ||
          (m32 && mips_opts.isa < 4 &&
           ((F & insn_read_cond_code) ||
            (P & (insn_load_coproc_delay | insn_coproc_move_delay | insn_write_cond_code)))) ||
          ((P & (insn_read_hi | insn_read_lo)) && !hilo_interlocks()) ||
          (m32 && mips_opts.isa < 2 &&
           (((P & insn_load_memory_delay) && !gpr_interlocks()) || (P & insn_coproc_memory_delay))) ||
          (m32 ? (P & (insn_uncond_branch_delay | insn_cond_branch_delay | insn_cond_branch_likely |
                       insn_trap)) != 0
               : (P & (mips16_insn_branch | mips16_insn_trap)) != 0) ||
          (mips_pic == EMBEDDED_PIC && insn_uses_reg(&prev_insn, AT, MIPS_GR_REG)) ||
          ((F & insn_read_cond_code) && (P & insn_write_cond_code) && m32) ||
          ((F & insn_write_cond_code) && (P & insn_read_cond_code) && m32);
      if (!refuse && m32) {
        // Register conflicts between the pair: the branch reads or also writes what the previous
        // instruction writes, or the link register is used by it. "addiu $4,$4,1" before "bne
        // $4,$0,x" has to stay, while "addu $2,$3,$4" before "jr $31" can move. The last test
        // looks two back: after the swap the branch would directly follow a load whose register it
        // reads.
        refuse = ((P & insn_write_gpr_t) && insn_uses_reg(ip, rt_of(pw), MIPS_GR_REG)) ||
                 ((P & insn_write_gpr_d) && insn_uses_reg(ip, rd_of(pw), MIPS_GR_REG)) ||
                 ((P & insn_write_gpr_t) &&
                  (((F & insn_write_gpr_d) && rt_of(pw) == rd_of(w)) ||
                   ((F & insn_write_gpr_31) && rt_of(pw) == RA))) ||
                 ((P & insn_write_gpr_d) &&
                  (((F & insn_write_gpr_d) && rd_of(pw) == rd_of(w)) ||
                   ((F & insn_write_gpr_31) && rd_of(pw) == RA))) ||
                 ((F & insn_write_gpr_d) && insn_uses_reg(&prev_insn, rd_of(w), MIPS_GR_REG)) ||
                 ((F & insn_write_gpr_31) && insn_uses_reg(&prev_insn, RA, MIPS_GR_REG)) ||
                 (mips_opts.isa < 4 &&
                  ((PP & insn_load_coproc_delay) ||
                   (mips_opts.isa < 2 && !gpr_interlocks() && (PP & insn_load_memory_delay))) &&
                  insn_uses_reg(ip, rt_of(prev_prev_insn.insn_opcode), MIPS_GR_REG));
      }
      if (!refuse && !m32) {
        // The same conflicts in MIPS16 terms. In addition the previous instruction must be a
        // single halfword without a fix-up, and must not read the PC, since its address changes
        // with the move.
        refuse = ((P & mips16_insn_write_x) && insn_uses_reg(ip, m16_x(pw), MIPS16_REG)) ||
                 ((P & mips16_insn_write_y) && insn_uses_reg(ip, m16_y(pw), MIPS16_REG)) ||
                 ((P & mips16_insn_write_z) && insn_uses_reg(ip, m16_z(pw), MIPS16_REG)) ||
                 ((P & mips16_insn_write_t) && insn_uses_reg(ip, TREG, MIPS_GR_REG)) ||
                 ((P & mips16_insn_write_31) && insn_uses_reg(ip, RA, MIPS_GR_REG)) ||
                 ((P & mips16_insn_write_gpr_y) && insn_uses_reg(ip, m16_reg32_y(pw), MIPS_GR_REG)) ||
                 ((F & mips16_insn_write_31) &&
                  ((P & mips16_insn_write_31) || m16_reg32_y(pw) == RA ||
                   (P & mips16_insn_read_31))) ||
                 (P & mips16_insn_read_pc) || prev_insn_extended || prev_insn_fixp != nullptr;
      }
      if (refuse) {
        // The delay slot gets a NOP.
        emit_nop();
        // The NOP is the last instruction now, and the branch is the one before it.
        prev_prev_insn = *ip;
        prev_insn.insn_mo = &dummy_opcode;
      } else {
        // The two instructions trade places, and each fix-up must follow its bytes. A fix-up left
        // behind would patch the wrong instruction.
        char *prev_f = prev_insn_frag->fr_literal + prev_insn_where;
        if (m32) {
          char temp[4];
          std::memcpy(temp, prev_f, 4);
          std::memcpy(prev_f, f, 4);
          std::memcpy(f, temp, 4);
          if (prev_insn_fixp != nullptr) {
            prev_insn_fixp->fx_frag = insn_frag;
            prev_insn_fixp->fx_where = f - insn_frag->fr_literal;
          }
          if (fixp != nullptr) {
            fixp->fx_frag = prev_insn_frag;
            fixp->fx_where = prev_insn_where;
          }
        } else {
          if (reloc_type == MOX_RELOC_MIPS16_JMP) {
            // The jal's two halfwords move up and the previous instruction follows.
            char temp[2];
            std::memcpy(temp, prev_f, 2);
            // Before, the previous instruction has bytes 0 and 1 and the jal bytes 2 to 5.
            // Afterwards the jal has 0 to 3 and the moved instruction 4 and 5.
            std::memmove(prev_f, f, 4);  // the jal overlaps its old place
            std::memcpy(prev_f + 4, temp, 2);
            if (fixp != nullptr) {
              fixp->fx_frag = prev_insn_frag;
              fixp->fx_where = prev_insn_where;
            }
          } else {
            char temp[2];
            std::memcpy(temp, prev_f, 2);
            std::memcpy(prev_f, f, 2);
            std::memcpy(f, temp, 2);
            if (fixp != nullptr) {
              fixp->fx_frag = prev_insn_frag;
              fixp->fx_where = prev_insn_where;
            }
          }
        }
        // prev_insn stays as it is, because the moved instruction now comes last, in the delay
        // slot.
        prev_prev_insn = *ip;
      }
      // Keeps a directly following branch from taking this instruction out of the slot again.
      prev_insn_is_delay_slot = 1;
      // Code after an unconditional branch is not reached by falling through, so nothing emitted
      // here can cause a hazard for it.
      if (m32 ? (F & insn_uncond_branch_delay) != 0 : (F & mips16_insn_branch) != 0) {
        prev_prev_insn.insn_mo = &dummy_opcode;
        prev_insn.insn_mo = &dummy_opcode;
      }
      prev_insn_fixp = nullptr;
      prev_insn_reloc_type = reloc_none;
      prev_insn_extended = 0;
    } else if (m32 && (F & insn_cond_branch_likely)) {
      // The delay slot of a branch-likely is never filled.
      emit_nop();
      prev_prev_insn = *ip;
      prev_insn.insn_mo = &dummy_opcode;
      prev_insn_fixp = nullptr;
      prev_insn_reloc_type = reloc_none;
      prev_insn_is_delay_slot = 1;
      prev_insn_extended = 0;
    } else {
      // With NOPs in between, the instruction two back from the next one is a NOP.
      if (nops > 0)
        prev_prev_insn.insn_mo = &dummy_opcode;
      else
        prev_prev_insn = prev_insn;
      prev_insn = *ip;
      prev_insn_is_delay_slot = 0;
      prev_insn_fixp = fixp;
      prev_insn_reloc_type = reloc_type;
      if (mips_opts.mips16) prev_insn_extended = ip->use_extend || reloc_type > reloc_none;
    }
    prev_prev_insn_unreordered = prev_insn_unreordered;
    prev_insn_unreordered = 0;
    // The position where the last bytes were placed. After a swap it is the slot holding the moved
    // instruction, since f still points to the second place.
    prev_insn_frag = insn_frag;
    prev_insn_where = f - insn_frag->fr_literal;
    prev_insn_valid = 1;
  } else if (place == nullptr) {
    prev_prev_insn = prev_insn;
    prev_insn = *ip;
    prev_insn_reloc_type = reloc_type;
    prev_prev_insn_unreordered = prev_insn_unreordered;
    // Marks the instruction so that later hazard counts against it give zero. The position fields
    // are not updated, because in noreorder mode nothing is swapped.
    prev_insn_unreordered = 1;
  }

  // The labels have their final place now. This comes after the delay-slot decision, which looks
  // at whether the branch has a label.
  clear_insn_labels();

  // A %hi fix-up must never lie in a variant frag.
  if (unmatched_hi) mips_close_frag();
}

// Provides for the worst case when the next instruction is not known, as before data, a section
// change or a mode change. With insns set, code follows under .set noreorder: the NOPs then get a
// frag of their own so that append_insn can take back those not needed. Does nothing but reset the
// history when noreorder is already on.
void mips_emit_delays(bool insns) {
  if (!mips_opts.noreorder) {
    const uint32_t P = prev_insn.insn_mo->flags;
    const uint32_t PP = prev_prev_insn.insn_mo->flags;
    const bool m32 = !mips_opts.mips16;
    int nops = 0;
    if ((m32 && mips_opts.isa < 4 && !cop_interlocks() &&
         (P & (insn_load_coproc_delay | insn_coproc_move_delay | insn_write_cond_code))) ||
        (!hilo_interlocks() && (P & (insn_read_hi | insn_read_lo))) ||
        (m32 && mips_opts.isa < 2 &&
         (((P & insn_load_memory_delay) && !gpr_interlocks()) || (P & insn_coproc_memory_delay)))) {
      nops = 1;
      // A condition code write and a read of HI or LO need two instructions of distance, the other
      // hazards one.
      if ((m32 && mips_opts.isa < 4 && !cop_interlocks() && (P & insn_write_cond_code)) ||
          (!hilo_interlocks() && (P & (insn_read_hi | insn_read_lo))))
        nops = 2;
      if (prev_insn_unreordered) nops = 0;
    } else if ((m32 && mips_opts.isa < 4 && !cop_interlocks() && (PP & insn_write_cond_code)) ||
               (!hilo_interlocks() && (PP & (insn_read_hi | insn_read_lo)))) {
      // One instruction already lies between, so one NOP is enough.
      if (!prev_prev_insn_unreordered) nops = 1;
    }
    if (nops > 0) {
      if (insns) {
        // The room is secured first, so that the frag noted on the next line is the one that
        // receives the NOPs.
        frag_grow(40);
        prev_nop_frag = frag_now;
        prev_nop_frag_holds = nops;
        prev_nop_frag_required = 0;
        prev_nop_frag_since = 0;
      }
      for (int i = 0; i < nops; ++i) emit_nop();
      // Shrinking the NOP frag later must move nothing else.
      if (insns) mips_close_frag();
      move_labels_here();
    }
  }
  if (mips_opts.mips16 && insns) mips16_mark_labels();
  mips_no_prev_insn(insns);
}

void mips_flush_pending_output() {
  mips_emit_delays(false);
  clear_insn_labels();
}

// ---------------------------------------------------------------------------------------
// Relaxation

namespace {

// The address a PC-relative MIPS16 operand in a variant frag counts from, before the
// alignment to its scale; an address operand ('p', 'q') also drops the value's low bit.
valueT mips16_pc_base(const frag *fragp, uint32_t subtype, int type, bool extended, valueT *val) {
  // Starts with the address of the instruction itself. A branch counts from the instruction after
  // it, which is 2 bytes on, or 4 when extended. In a delay slot the PC value is the address of
  // the jump: 4 bytes back after a jal and 2 after another branch.
  valueT addr = fragp->fr_address + static_cast<valueT>(fragp->fr_fix);
  if (type == 'p' || type == 'q') {
    addr += 2;
    if (extended) addr += 2;
    *val &= ~valueT{1};
  } else if (RELAX_MIPS16_JAL_DSLOT(subtype)) {
    addr -= 4;
  } else if (RELAX_MIPS16_DSLOT(subtype)) {
    addr -= 2;
  }
  return addr;
}

// Whether a MIPS16 variant frag needs the extended form. `sec` is null inside the
// relaxation loop.
int mips16_extended_frag(frag *fragp, segT sec, offsetT stretch) {
  uint32_t subtype = fragp->fr_subtype;
  if (RELAX_MIPS16_USER_SMALL(subtype)) return 0;
  if (RELAX_MIPS16_USER_EXT(subtype)) return 1;

  int type = RELAX_MIPS16_TYPE(subtype);
  offsetT mintiny, maxtiny;
  const mips16_immed_operand *op = mips16_tiny_range(type, &mintiny, &maxtiny);

  symbol_entry *sym = fragp->fr_symbol;
  valueT val;
  segT symsec;
  frag *sym_frag;
  // Two shapes of symbol can be worked out this early: a plain place in a frag, and an expression
  // symbol that adds a constant to such a place. For others the extended form is assumed.
  if (sym->sy_value.X_op == O_constant) {
    val = static_cast<valueT>(sym->sy_value.X_add_number) + sym->sy_frag->fr_address;
    symsec = S_GET_SEGMENT(sym);
    sym_frag = sym->sy_frag;
  } else if (sym->sy_value.X_op == O_symbol && sym->sy_value.X_add_symbol != nullptr &&
             sym->sy_value.X_add_symbol->sy_value.X_op == O_constant) {
    symbol_entry *s2 = sym->sy_value.X_add_symbol;
    val = static_cast<valueT>(sym->sy_value.X_add_number) + sym->sy_frag->fr_address +
          static_cast<valueT>(s2->sy_value.X_add_number) + s2->sy_frag->fr_address;
    symsec = S_GET_SEGMENT(s2);
    sym_frag = s2->sy_frag;
  } else {
    return 1;
  }

  const int scale = op->scale;
  const offsetT scale_mask = (1 << scale) - 1;
  offsetT v;
  if (op->pcrel != mips16_not_pcrel) {
    if (sec == nullptr) {
      // Once marked, a frag keeps its extended form in later passes. This is what brings the
      // relaxation to an end.
      if (RELAX_MIPS16_LONG_BRANCH(subtype)) return 1;
    } else if (symsec != sec) {
      fragp->fr_subtype = RELAX_MIPS16_MARK_LONG_BRANCH(subtype);
      yomp_bad_where(fragp->fr_file, fragp->fr_line,
                     "unsupported PC relative reference to different section");
      return 1;
    }
    // Frags ahead of this one have not been moved yet in the current pass, so the pending shift is
    // added to the target. An alignment frag on the way absorbs part of it: a shift of 6 across a
    // 4-byte alignment counts as 4, and a shift of 2 as 0.
    if (stretch != 0 && sym_frag != nullptr && sym_frag->fr_address >= fragp->fr_address) {
      frag *f;
      for (f = fragp; f != nullptr && f != sym_frag; f = f->fr_next) {
        if (f->fr_type == rs_align || f->fr_type == rs_align_code) {
          offsetT m = (1 << f->fr_offset) - 1;
          if (stretch < 0)
            stretch = -((-stretch) & ~m);
          else
            stretch &= ~m;
          if (stretch == 0) break;
        }
      }
      // If the walk ended without meeting the symbol's frag, the target does not move with this
      // frag.
      if (f != nullptr) val += static_cast<valueT>(stretch);
    }
    valueT addr =
        mips16_pc_base(fragp, subtype, type, RELAX_MIPS16_EXTENDED(fragp->fr_subtype), &val);
    val -= addr & ~static_cast<valueT>(scale_mask);
    v = static_cast<offsetT>(val);
    if (type == 'p' || type == 'q') v /= 2;
    if (sec == nullptr) {
      // A value that depends on this frag's own size would make it oscillate.
      if ((v & scale_mask) != 0 ||
          ((v >> scale) == maxtiny + 1 && !RELAX_MIPS16_EXTENDED(fragp->fr_subtype))) {
        fragp->fr_subtype = RELAX_MIPS16_MARK_LONG_BRANCH(fragp->fr_subtype);
        return 1;
      }
    }
  } else {
    if (sec != nullptr && symsec != absolute_section)
      yomp_bad_where(fragp->fr_file, fragp->fr_line, "unsupported relocation");
    v = static_cast<offsetT>(val);
  }
  // The same test as in mips16_immed. The two must agree, or a frag sized as short would be given
  // a value that does not fit when it is converted.
  if ((v & scale_mask) != 0 || v < mintiny * (1 << scale) || v > maxtiny * (1 << scale)) return 1;
  return 0;
}

}  // namespace

// For a MIPS16 frag this returns the size assumed at the start. For a macro with two alternatives
// it returns the difference in size if the second is chosen, and 0 if the first one stands.
int md_estimate_size_before_relax(frag *fragp, segT segtype) {
  if (RELAX_MIPS16_P(fragp->fr_subtype)) {
    if (mips16_extended_frag(fragp, segtype, 0)) {
      fragp->fr_subtype = RELAX_MIPS16_MARK_EXTENDED(fragp->fr_subtype);
      return 4;
    }
    fragp->fr_subtype = RELAX_MIPS16_CLEAR_EXTENDED(fragp->fr_subtype);
    return 2;
  }
  bool change;
  if (mips_pic == NO_PIC || mips_pic == EMBEDDED_PIC) {
    change = nopic_need_relax(fragp->fr_symbol, 0) != 0;
  } else if (fragp->fr_symbol == nullptr) {
    change = false;  // a constant: its first alternative stands
  } else {
    symbol_entry *sym = fragp->fr_symbol;
    // Follows plain aliases, so that the decision is made on the symbol that an equated name
    // finally refers to.
    while (sym->sy_value.X_op == O_symbol && sym->sy_value.X_add_number == 0 &&
           sym->sy_value.X_add_symbol != nullptr &&
           (!S_IS_DEFINED(sym->sy_value.X_add_symbol) || S_IS_COMMON(sym->sy_value.X_add_symbol)))
      sym = sym->sy_value.X_add_symbol;
    segT symsec = S_GET_SEGMENT(sym);
    change = symsec != undefined_section && symsec != absolute_section && !mox_is_com_section(symsec);
  }
  if (!change) return 0;
  // A non-null fr_opcode records that the second alternative was chosen, and both md_convert_frag
  // and tc_gen_reloc test it. It points at the first instruction to be relocated, at the place
  // that instruction has after the old code is removed.
  fragp->fr_opcode = fragp->fr_literal + fragp->fr_fix - RELAX_OLD(fragp->fr_subtype) +
                     RELAX_RELOC1(fragp->fr_subtype);
  if (RELAX_WARN(fragp->fr_subtype))
    yomp_warn_where(fragp->fr_file, fragp->fr_line,
                    "AT used after \".set noat\" or macro used after \".set nomacro\"");
  return static_cast<int>(RELAX_NEW(fragp->fr_subtype)) - static_cast<int>(RELAX_OLD(fragp->fr_subtype));
}

// Returns the change in size for this pass: 2 when the frag switches to the extended form, -2 when
// it goes back, and 0 otherwise. Macro variants were settled by the estimate.
offsetT mips_relax_frag(frag *fragp, offsetT stretch) {
  if (!RELAX_MIPS16_P(fragp->fr_subtype)) return 0;
  if (mips16_extended_frag(fragp, nullptr, stretch)) {
    if (RELAX_MIPS16_EXTENDED(fragp->fr_subtype)) return 0;
    fragp->fr_subtype = RELAX_MIPS16_MARK_EXTENDED(fragp->fr_subtype);
    return 2;
  }
  if (!RELAX_MIPS16_EXTENDED(fragp->fr_subtype)) return 0;
  fragp->fr_subtype = RELAX_MIPS16_CLEAR_EXTENDED(fragp->fr_subtype);
  return -2;
}

void md_convert_frag(mox *, segT asec, frag *fragp) {
  if (RELAX_MIPS16_P(fragp->fr_subtype)) {
    uint32_t subtype = fragp->fr_subtype;
    int type = RELAX_MIPS16_TYPE(subtype);
    const mips16_immed_operand *op = mips16_find_immed(static_cast<char>(type));
    if (op == nullptr) mips_internal_error();
    bool small, ext;
    if (RELAX_MIPS16_USER_SMALL(subtype)) {
      small = true;
      ext = false;
    } else if (RELAX_MIPS16_USER_EXT(subtype) || RELAX_MIPS16_EXTENDED(subtype)) {
      small = false;
      ext = true;
    } else {
      small = true;
      ext = false;
    }
    resolve_symbol_value(fragp->fr_symbol, 1);
    valueT val = S_GET_VALUE(fragp->fr_symbol);
    if (op->pcrel != mips16_not_pcrel) {
      valueT addr = mips16_pc_base(fragp, subtype, type, ext, &val);
      addr &= ~static_cast<valueT>((1 << op->scale) - 1);
      val -= addr;
      // The PC base is rounded down to the scale. The result holds after linking only if the
      // section itself starts at such a boundary.
      if (op->scale > 0) record_alignment(asec, op->scale);
    }
    if (ext && (RELAX_MIPS16_DSLOT(subtype) || RELAX_MIPS16_JAL_DSLOT(subtype)))
      yomp_warn_where(fragp->fr_file, fragp->fr_line, "extended instruction in delay slot");
    char *buf = fragp->fr_literal + fragp->fr_fix;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(buf);
    // Reads back the opcode that append_insn stored with its operand field empty.
    uint32_t insn = target_big_endian ? (uint32_t{b[0]} << 8) | b[1] : (uint32_t{b[1]} << 8) | b[0];
    bool use_extend = false;
    uint32_t extend = 0;
    mips16_immed(fragp->fr_file, fragp->fr_line, type, static_cast<offsetT>(val),
                 RELAX_MIPS16_USER_EXT(subtype), small, ext, &insn, &use_extend, &extend);
    if (use_extend) {
      // The extend prefix goes where the opcode was, and the instruction follows it. fr_fix grows
      // with each halfword so that both count as fixed contents.
      md_number_to_chars(buf, 0xf000 | extend, 2);
      fragp->fr_fix += 2;
      buf += 2;
    }
    md_number_to_chars(buf, insn, 2);
    fragp->fr_fix += 2;
    return;
  }
  // No second alternative was chosen, so the code already in the frag stays.
  if (fragp->fr_opcode == nullptr) return;
  int old_size = static_cast<int>(RELAX_OLD(fragp->fr_subtype));
  int new_size = static_cast<int>(RELAX_NEW(fragp->fr_subtype));
  char *fixptr = fragp->fr_literal + fragp->fr_fix;
  // The old code ends at fixptr and the new one starts there, so the new code slides down over the
  // old. With 8 old and 12 new bytes, 12 bytes move down by 8 and the frag grows by 4.
  if (new_size > 0) std::memmove(fixptr - old_size, fixptr, static_cast<size_t>(new_size));
  fragp->fr_fix += new_size - old_size;
}

// ---------------------------------------------------------------------------------------
// Fix-ups and relocations

valueT md_section_align(segT seg, valueT addr) {
  unsigned align = seg->alignment_power;
  valueT m = (valueT{1} << align) - 1;
  // Rounds up to the section's alignment: with a power of 2, an address of 10 becomes 12.
  return (addr + m) & ~m;
}

// Branch distances count from the instruction after the branch, so the size of the field is added
// to its address. For an undefined symbol only those 4 bytes are left, as the rest is the linker's
// part.
valueT md_pcrel_from(fixup *fixp) {
  if (fixp->fx_addsy != nullptr && !S_IS_DEFINED(fixp->fx_addsy)) return 4;
  return fixp->fx_size + static_cast<valueT>(fixp->fx_where) + fixp->fx_frag->fr_address;
}

void cons_fix_new_mips(frag *f, int where, unsigned int nbytes, expression *exp) {
  // Without 64-bit addresses an 8-byte value relocates only its low word.
  if (nbytes == 8 && !mips_64) {
    // The low word is the second one in big-endian order.
    if (target_big_endian) where += 4;
    nbytes = 4;
  }
  mox_reloc_code r = MOX_RELOC_64;
  if (nbytes == 2)
    r = MOX_RELOC_16;
  else if (nbytes == 4)
    r = MOX_RELOC_32;
  else if (nbytes != 8)
    yomp_bad("Unsupported reloc size %d", nbytes);
  fix_new_exp(f, where, static_cast<int>(nbytes), exp, 0, r);
}

void mips_frob_file_before_adjust() {
  if (mips_debug != 0 && !ecoff_debugging_seen) flag_keep_locals = 1;
}

namespace {

bool symbol_is_section_symbol(const symbol_entry *s) {
  return s->bsym != nullptr && (s->bsym->flags & BSF_SECTION_SYM) != 0;
}

// A word holding the difference of two text symbols, as in a table of case labels. Embedded PIC
// turns it into a gp-relative relocation and does not settle it here.
bool is_switch_table_fix(const fixup *fixp) {
  return fixup_r_type(fixp) == MOX_RELOC_32 && fixp->fx_addsy != nullptr && fixp->fx_subsy != nullptr &&
         S_GET_SEGMENT(fixp->fx_addsy) == text_section && S_GET_SEGMENT(fixp->fx_subsy) == text_section;
}

bool fix_matches(const fixup *hi, const fixup *lo) {
  return fixup_r_type(lo) == MOX_RELOC_LO16 && lo->fx_addsy == hi->fx_addsy &&
         lo->fx_offset == hi->fx_offset;
}

}  // namespace

// Embedded PIC code may be moved by the linker, so these kinds keep their relocation even when the
// distance is known.
int mips_force_relocation(fixup *fixp) {
  if (mips_pic != EMBEDDED_PIC) return 0;
  return fixp->fx_pcrel || is_switch_table_fix(fixp) || fixup_r_type(fixp) == MOX_RELOC_PCREL_HI16_S ||
         fixup_r_type(fixp) == MOX_RELOC_PCREL_LO16;
}

// The MIPS16 jump keeps its own symbol. The others may be rewritten as a section symbol plus an
// offset.
int mips_fix_adjustable(fixup *fixp) { return fixup_r_type(fixp) != MOX_RELOC_MIPS16_JMP; }

namespace {

struct hi_key {
  symbol_entry *sym;
  valueT offset;
  bool operator==(const hi_key &o) const { return sym == o.sym && offset == o.offset; }
};
struct hi_key_hash {
  size_t operator()(const hi_key &k) const {
    return std::hash<const void *>()(k.sym) ^ (static_cast<size_t>(k.offset) * 0x9e3779b97f4a7c15ull);
  }
};

// The LO16 fix-ups of one (symbol, offset) in list order, and how many of the first ones
// already follow their own %hi.
struct lo_candidates {
  std::vector<fixup *> los;
  size_t first_free = 0;
};

// One section's fix-up list with every entry's predecessor, so that entries move in
// constant time.
struct section_fixups {
  segment_info *info;
  std::unordered_map<fixup *, fixup *> prev;
  std::unordered_map<hi_key, lo_candidates, hi_key_hash> los;
};

// Builds the index of a section at the first request and returns the same one later.
// mips_frob_file keeps the prev map up to date as it moves entries, which the singly linked fix-up
// list cannot provide by itself.
section_fixups &fixups_of(std::unordered_map<segT, section_fixups> &all, segT seg) {
  auto it = all.find(seg);
  if (it != all.end()) return it->second;
  section_fixups &sf = all[seg];
  sf.info = seg_info(seg);
  fixup *prev = nullptr;
  for (fixup *f = sf.info->fix_root; f != nullptr; prev = f, f = f->fx_next) {
    sf.prev[f] = prev;
    if (fixup_r_type(f) == MOX_RELOC_LO16) sf.los[hi_key{f->fx_addsy, f->fx_offset}].los.push_back(f);
  }
  return sf;
}

bool preceded_by_own_hi(section_fixups &sf, fixup *lo) {
  fixup *p = sf.prev[lo];
  return p != nullptr && fixup_r_type(p) == MOX_RELOC_HI16_S && p->fx_addsy == lo->fx_addsy &&
         p->fx_offset == lo->fx_offset;
}

}  // namespace

// Reorders the fix-ups so that each HI16_S stands directly before a LO16 with the same symbol and
// offset, since the linker works out the carry from that pair. For %hi(a), %hi(b), %lo(a), %lo(b)
// the list becomes %hi(a), %lo(a), %hi(b), %lo(b).
void mips_frob_file() {
  std::unordered_map<segT, section_fixups> all;
  for (hi_fixup_node *l = mips_hi_fixup_list; l != nullptr; l = l->next) {
    fixup *hi = l->fixp;
    if (hi->fx_next != nullptr && fix_matches(hi, hi->fx_next)) continue;
    section_fixups &sf = fixups_of(all, l->seg);
    auto it = sf.los.find(hi_key{hi->fx_addsy, hi->fx_offset});
    fixup *found = nullptr;
    if (it != sf.los.end()) {
      // First a LO16 not already preceded by its own %hi, then any.
      lo_candidates &c = it->second;
      // Skips the %lo entries that already have their partner. The index only moves forward, so
      // many %hi entries for one symbol do not repeat the search. If none is left, the first %lo
      // serves several %hi entries.
      while (c.first_free < c.los.size() && preceded_by_own_hi(sf, c.los[c.first_free]))
        ++c.first_free;
      found = c.first_free < c.los.size() ? c.los[c.first_free] : c.los.front();
    }
    if (found == nullptr) {
      yomp_warn_where(fixup_file(hi), hi->fx_line, "Unmatched %%hi reloc");
      continue;
    }
    if (found == hi->fx_next) continue;
    // Unlink hi, then put it just before found.
    fixup *p = sf.prev[hi];
    fixup *n = hi->fx_next;
    if (p != nullptr)
      p->fx_next = n;
    else
      sf.info->fix_root = n;
    if (n != nullptr)
      sf.prev[n] = p;
    else
      sf.info->fix_tail = p;
    // hi goes between found and its predecessor. It cannot become the last entry, since found
    // follows it, so fix_tail needs no change here.
    fixup *q = sf.prev[found];
    hi->fx_next = found;
    sf.prev[found] = hi;
    sf.prev[hi] = q;
    if (q != nullptr)
      q->fx_next = hi;
    else
      sf.info->fix_root = hi;
  }
}

// Stores a value in the instruction when it is final, and otherwise leaves it in fx_addnumber for
// tc_gen_reloc. Without a symbol and without PC-relative addressing there is nothing left for the
// linker, so the fix-up counts as done.
int md_apply_fix(fixup *fixp, valueT *valuep) {
  valueT value = *valuep;
  fixp->fx_addnumber = value;
  if (fixp->fx_addsy == nullptr && !fixp->fx_pcrel) fixp->fx_done = 1;
  char *buf = fixp->fx_frag->fr_literal + fixp->fx_where;
  // The 16-bit field is the low half of the instruction word, which is bytes 2 and 3 in big-endian
  // order and bytes 0 and 1 in little-endian order.
  auto put_low_half = [&](valueT v) {
    if (target_big_endian)
      md_number_to_chars(buf + 2, v & 0xffff, 2);
    else
      md_number_to_chars(buf, v & 0xffff, 2);
  };
  switch (fixup_r_type(fixp)) {
    // These fields depend on the final layout, so the instruction bytes are left alone and the
    // relocation does the work.
    case MOX_RELOC_MIPS_JMP:
    case MOX_RELOC_HI16:
    case MOX_RELOC_HI16_S:
    case MOX_RELOC_GPREL16:
    case MOX_RELOC_GPREL32:
    case MOX_RELOC_MIPS_LITERAL:
    case MOX_RELOC_MIPS_GOT16:
    case MOX_RELOC_MIPS_CALL16:
    case MOX_RELOC_MIPS_GOT_HI16:
    case MOX_RELOC_MIPS_GOT_LO16:
    case MOX_RELOC_MIPS_CALL_HI16:
    case MOX_RELOC_MIPS_CALL_LO16:
    case MOX_RELOC_MIPS16_GPREL:
      if (fixp->fx_pcrel) yomp_bad_where(fixup_file(fixp), fixp->fx_line, "Invalid PC relative reloc");
      break;
    case MOX_RELOC_MIPS16_JMP:
      fixp->fx_addnumber = 0;
      break;
    case MOX_RELOC_PCREL_HI16_S:
      // The high and low halves must describe one distance, measured at the instruction with the
      // low half. That is the next fix-up in the list.
      if (fixp->fx_addsy != nullptr && fixp->fx_next != nullptr &&
          !symbol_is_section_symbol(fixp->fx_addsy))
        value += fixp->fx_next->fx_frag->fr_address + static_cast<valueT>(fixp->fx_next->fx_where);
      // The low half is sign-extended when it is added, so the high half is rounded. 0x12348765
      // gives 0x1235, and the low half 0x8765 then counts as -0x789b, which adds up to the value
      // again.
      value = ((value + 0x8000) >> 16) & 0xffff;
      put_low_half(value);
      break;
    case MOX_RELOC_PCREL_LO16:
      if (fixp->fx_addsy != nullptr && !symbol_is_section_symbol(fixp->fx_addsy))
        value += fixp->fx_frag->fr_address + static_cast<valueT>(fixp->fx_where);
      put_low_half(value);
      break;
    case MOX_RELOC_64:
      if (fixp->fx_done) {
        // Only 32 bits are known, so the upper word repeats the sign.
        valueT hi = (value & 0x80000000u) ? 0xffffffffu : 0;
        if (target_big_endian) {
          md_number_to_chars(buf, hi, 4);
          md_number_to_chars(buf + 4, value, 4);
        } else {
          md_number_to_chars(buf, value, 4);
          md_number_to_chars(buf + 4, hi, 4);
        }
      }
      break;
    case MOX_RELOC_32:
      if (fixp->fx_done || (mips_pic == EMBEDDED_PIC && is_switch_table_fix(fixp)))
        md_number_to_chars(buf, value, 4);
      break;
    case MOX_RELOC_16:
      if (fixp->fx_done) md_number_to_chars(buf, value, 2);
      break;
    case MOX_RELOC_LO16:
      if (fixp->fx_done) {
        offsetT sv = static_cast<offsetT>(value);
        // Without a %hi to go with it, the value must fit a signed 16-bit field on its own.
        if (sv < -0x8000 || sv > 0x7fff)
          yomp_bad_where(fixup_file(fixp), fixp->fx_line, "relocation overflow");
        put_low_half(value);
      }
      break;
    case MOX_RELOC_16_PCREL_S2: {
      if ((value & 3) != 0)
        yomp_bad_where(fixup_file(fixp), fixp->fx_line, "Branch to odd address (%lx)",
                       static_cast<unsigned long>(value));
      // The field counts instructions: a distance of 12 bytes is stored as 3. It reaches from
      // -0x8000 to 0x7fff words.
      offsetT words = static_cast<offsetT>(value) >> 2;
      uint32_t insn = get_word(buf, target_big_endian != 0);
      valueT addr = fixp->fx_frag->fr_address + static_cast<valueT>(fixp->fx_where);
      if (words >= -0x8000 && words < 0x8000) {
        insn |= static_cast<uint32_t>(words) & 0xffff;
      } else if (mips_pic == NO_PIC && fixp->fx_done && addr >= text_section->vma &&
                 addr < text_section->vma + mox_section_size(text_section) &&
                 ((insn & 0xffff0000) == 0x10000000 || (insn & 0xffff0000) == 0x04010000 ||
                  (insn & 0xffff0000) == 0x04110000)) {
        // An unconditional branch out of range becomes a jump.
        insn = (insn & 0xffff0000) == 0x04110000 ? 0x0c000000 : 0x08000000;
        fixup_set_r_type(fixp, MOX_RELOC_MIPS_JMP);
        fixp->fx_done = 0;
        fixp->fx_addsy = section_symbol(text_section);
        fixp->fx_addnumber = value + md_pcrel_from(fixp);
      } else {
        yomp_bad_where(fixup_file(fixp), fixp->fx_line, "Branch out of range");
      }
      md_number_to_chars(buf, insn, 4);
      break;
    }
    default:
      mips_internal_error();
  }
  return 1;
}

// Turns one fix-up into up to three relocations. The returned array ends with a null entry and is
// overwritten by the next call. A null first entry means that nothing is to be written for this
// fix-up.
mox_reloc_entry **tc_gen_reloc(segT, fixup *fixp) {
  static mox_reloc_entry *retval[4];
  retval[0] = retval[1] = retval[2] = retval[3] = nullptr;
  auto *reloc = static_cast<mox_reloc_entry *>(mips_alloc(sizeof(mox_reloc_entry)));
  *reloc = mox_reloc_entry{};
  retval[0] = reloc;
  reloc->sym_ptr_ptr = &fixp->fx_addsy->bsym;
  reloc->address = fixp->fx_frag->fr_address + static_cast<valueT>(fixp->fx_where);

  mox_reloc_code code = fixup_r_type(fixp);
  if (mips_pic == EMBEDDED_PIC && is_switch_table_fix(fixp)) {
    // The addend is the distance from the base of the table to this word.
    reloc->addend = reloc->address - S_GET_VALUE(fixp->fx_subsy);
    code = MOX_RELOC_GPREL32;
  } else if (code == MOX_RELOC_PCREL_LO16) {
    if (symbol_is_section_symbol(fixp->fx_addsy))
      reloc->addend = reloc->address - (fixp->fx_subsy ? S_GET_VALUE(fixp->fx_subsy) : 0);
    else
      reloc->addend = fixp->fx_addnumber + reloc->address;
  } else if (code == MOX_RELOC_PCREL_HI16_S) {
    fixup *lo = fixp->fx_next;
    // The low part has to be the very next fix-up, because the addend below is measured from its
    // address.
    if (lo == nullptr || fixup_r_type(lo) != MOX_RELOC_PCREL_LO16) mips_internal_error();
    valueT lo_addr = lo->fx_frag->fr_address + static_cast<valueT>(lo->fx_where);
    if (symbol_is_section_symbol(fixp->fx_addsy))
      reloc->addend = lo_addr - (fixp->fx_subsy ? S_GET_VALUE(fixp->fx_subsy) : 0);
    else
      reloc->addend = fixp->fx_addnumber + lo_addr;
  } else if (!fixp->fx_pcrel) {
    reloc->addend = fixp->fx_addnumber;
  } else {
    reloc->addend = reloc->address;
  }

  // A macro whose second alternative was chosen: the relocations of that alternative.
  frag *fr = fixp->fx_frag;
  // (The frag has been turned into a fill frag by now; its opcode pointer remains.)
  if (fr->fr_opcode != nullptr && !RELAX_MIPS16_P(fr->fr_subtype) &&
      (code == MOX_RELOC_GPREL16 || code == MOX_RELOC_MIPS_GOT16 || code == MOX_RELOC_MIPS_CALL16 ||
       code == MOX_RELOC_MIPS_GOT_HI16 || code == MOX_RELOC_MIPS_GOT_LO16 ||
       code == MOX_RELOC_MIPS_CALL_HI16 || code == MOX_RELOC_MIPS_CALL_LO16)) {
    // When the frag has several fix-ups, the last one writes the relocations for the chosen
    // alternative, and the earlier ones give none.
    if (fixp->fx_next != nullptr && fixp->fx_next->fx_frag == fr) {
      retval[0] = nullptr;
      return retval;
    }
    // The fix-up describes the first alternative, which is gone. md_estimate_size_before_relax
    // left fr_opcode at the first relocated instruction of the second one, and the other
    // relocations are placed relative to it.
    reloc->address = fr->fr_address + static_cast<valueT>(fr->fr_opcode - fr->fr_literal);
    auto *reloc2 = static_cast<mox_reloc_entry *>(mips_alloc(sizeof(mox_reloc_entry)));
    *reloc2 = mox_reloc_entry{};
    retval[1] = reloc2;
    reloc2->sym_ptr_ptr = reloc->sym_ptr_ptr;
    reloc2->address = reloc->address +
                      static_cast<valueT>(RELAX_RELOC2(fr->fr_subtype) - RELAX_RELOC1(fr->fr_subtype));
    reloc2->addend = fixp->fx_addnumber;
    reloc2->howto = mox_reloc_type_lookup(stdoutput, MOX_RELOC_LO16);
    if (RELAX_RELOC3(fr->fr_subtype)) {
      // This is the second fix-up of a word pair (the address plus 4): the high half and
      // the first word take the pair's own address, the second word four bytes more.
      reloc->addend = fixp->fx_addnumber - 4;
      reloc2->addend = fixp->fx_addnumber - 4;
      auto *reloc3 = static_cast<mox_reloc_entry *>(mips_alloc(sizeof(mox_reloc_entry)));
      *reloc3 = *reloc2;
      reloc3->address += 4;
      reloc3->addend = fixp->fx_addnumber;
      retval[2] = reloc3;
    }
    // Without a GOT the second alternative builds the address from a high and a low half. With
    // SVR4 PIC it loads a GOT entry and adds the low half.
    if (mips_pic == NO_PIC || mips_pic == EMBEDDED_PIC) {
      code = MOX_RELOC_HI16_S;
    } else {
      code = MOX_RELOC_MIPS_GOT16;
    }
  }

  // A data relocation of a given size is exchanged for its PC-relative form. Codes that are
  // PC-relative already stay as they are, and for others there is no such form.
  if (fixp->fx_pcrel) {
    switch (code) {
      case MOX_RELOC_64:
        code = MOX_RELOC_64_PCREL;
        break;
      case MOX_RELOC_32:
        code = MOX_RELOC_32_PCREL;
        break;
      case MOX_RELOC_16:
        code = MOX_RELOC_16_PCREL;
        break;
      case MOX_RELOC_8:
        code = MOX_RELOC_8_PCREL;
        break;
      case MOX_RELOC_64_PCREL:
      case MOX_RELOC_32_PCREL:
      case MOX_RELOC_16_PCREL:
      case MOX_RELOC_8_PCREL:
      case MOX_RELOC_16_PCREL_S2:
      case MOX_RELOC_PCREL_HI16_S:
      case MOX_RELOC_PCREL_LO16:
        break;
      default:
        yomp_bad_where(fixup_file(fixp), fixp->fx_line, "Cannot make %s relocation PC relative",
                       mox_get_reloc_code_name(code));
    }
  }

  const mox_reloc_howto *howto = nullptr;
  // A 16-bit branch relocation is written for embedded PIC alone. In other modes a branch that
  // still needs the linker is reported below.
  if (code != MOX_RELOC_16_PCREL_S2 || mips_pic == EMBEDDED_PIC)
    howto = mox_reloc_type_lookup(stdoutput, code);
  reloc->howto = howto;
  if (howto == nullptr) {
    yomp_bad_where(fixup_file(fixp), fixp->fx_line,
                   "Can not represent %s relocation in this object file format",
                   mox_get_reloc_code_name(code));
    retval[0] = nullptr;
  }
  return retval;
}

// ---------------------------------------------------------------------------------------
// Directives

namespace {

// Settings saved by .set push. Popped nodes go to a free list and are used again by the next push.
struct mips_options_stack_node {
  mips_options_stack_node *next;
  mips_option_state options;
};
mips_options_stack_node *mips_opts_stack;
mips_options_stack_node *free_opts_nodes;

void set_default_flags(segT seg, uint32_t flags) {
  // Flags that a section already has are kept.
  if (seg->flags == SEC_NO_FLAGS) mox_set_section_flags(stdoutput, seg, flags);
}

void mips_align(int to, int fill, symbol_entry *label) {
  // Owed NOPs come out first, so that they belong to the code before the padding. The label is
  // then moved behind the padding: in "x: .word 1" after a single byte, x names the aligned word.
  mips_emit_delays(false);
  frag_align(to, fill, 0);
  record_alignment(now_seg, to);
  if (label != nullptr) {
    label->sy_frag = frag_now;
    S_SET_VALUE(label, frag_now_fix());
  }
}

symbol_entry *last_label() { return insn_labels != nullptr ? insn_labels->label : nullptr; }

// Drops the NOPs still held by the frag emitted at .set noreorder.
void drop_pending_nops() {
  if (mips_opts.noreorder && prev_nop_frag != nullptr) {
    // Cuts the NOPs off the end of their frag. This works because mips_emit_delays closed that
    // frag right after them.
    prev_nop_frag->fr_fix -= prev_nop_frag_holds * (mips_opts.mips16 ? 2 : 4);
    prev_nop_frag = nullptr;
  }
}

// Between MIPS and MIPS16 code no NOP is shared and no instruction may be swapped into
// the other mode's delay slot: the delays still owed are emitted in the old mode and the
// history is forgotten; labels stay pending for the new code.
void set_mips16_mode(int32_t mips16) {
  if (mips16 != mips_opts.mips16) {
    keep_insn_labels = true;
    mips_emit_delays(false);
    keep_insn_labels = false;
  }
  mips_opts.mips16 = mips16;
}

void s_change_sec(int sec) {
  // Embedded PIC reaches its data through gp, so .data and .rdata both go to .sdata.
  if (mips_pic == EMBEDDED_PIC && (sec == 'd' || sec == 'r')) sec = 's';
  // Delays still owed must be filled in the section being left, before the handler switches.
  mips_emit_delays(false);
  switch (sec) {
    case 't':
      s_text(0);
      break;
    case 'd':
      s_data(0);
      break;
    case 'b':
      subseg_set(bss_section, static_cast<int>(get_absolute_expression()));
      demand_empty_rest_of_line();
      break;
    case 'r': {
      segT seg = subseg_new(".rdata", static_cast<int>(get_absolute_expression()));
      set_default_flags(seg, SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_DATA);
      demand_empty_rest_of_line();
      break;
    }
    case 's': {
      segT seg = subseg_new(".sdata", static_cast<int>(get_absolute_expression()));
      set_default_flags(seg, SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA);
      demand_empty_rest_of_line();
      break;
    }
  }
  auto_align = 1;
}

void s_cons(int log_size) {
  // Fetched before mips_emit_delays, which empties the list of pending labels. mips_align needs
  // the label to move it past the padding.
  symbol_entry *label = last_label();
  mips_emit_delays(false);
  if (log_size > 0 && auto_align) mips_align(log_size, 0, label);
  clear_insn_labels();
  // The argument is the power of two: 0 for .byte up to 4 for the 16 bytes of .octa.
  cons(1 << log_size);
}

void s_float_cons(int type) {
  symbol_entry *label = last_label();
  mips_emit_delays(false);
  // Doubles are aligned to 8 bytes and singles to 4.
  if (auto_align) mips_align(type == 'd' ? 3 : 2, 0, label);
  clear_insn_labels();
  float_cons(type);
}

void s_align(int) {
  constexpr int max_alignment = 15;
  offsetT temp = get_absolute_expression();
  // The operand is a power of two. Values outside 0 to 15 are diagnosed and replaced by the
  // nearest limit.
  if (temp > max_alignment) {
    yomp_bad("Alignment too large: %d. assumed.", max_alignment);
    temp = max_alignment;
  } else if (temp < 0) {
    yomp_warn("Alignment negative: 0 assumed.");
    temp = 0;
  }
  offsetT temp_fill = 0;
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    temp_fill = get_absolute_expression();
  }
  if (temp != 0) {
    auto_align = 1;
    mips_align(static_cast<int>(temp), static_cast<int>(temp_fill), last_label());
  } else {
    // The directive .align 0 adds no padding. It turns off the automatic alignment of the data
    // directives that follow.
    auto_align = 0;
  }
  demand_empty_rest_of_line();
}

void s_mipsset(int) {
  char *name = input_line_pointer;
  while (!is_end_of_statement_char(*input_line_pointer)) ++input_line_pointer;
  char ch = *input_line_pointer;
  *input_line_pointer = '\0';

  if (std::strcmp(name, "reorder") == 0) {
    // drop_pending_nops acts only while noreorder is still set, so it has to run before the flag
    // is cleared.
    drop_pending_nops();
    mips_opts.noreorder = 0;
  } else if (std::strcmp(name, "noreorder") == 0) {
    // mips_emit_delays does nothing about delays once noreorder is set, so the order of these two
    // lines matters. The argument true keeps the NOPs open to removal.
    mips_emit_delays(true);
    mips_opts.noreorder = 1;
    mips_any_noreorder = 1;
  } else if (std::strcmp(name, "at") == 0) {
    mips_opts.noat = 0;
  } else if (std::strcmp(name, "noat") == 0) {
    mips_opts.noat = 1;
  } else if (std::strcmp(name, "macro") == 0) {
    mips_opts.warn_about_macros = 0;
  } else if (std::strcmp(name, "nomacro") == 0) {
    if (mips_opts.noreorder == 0) yomp_bad("`noreorder' must be set before `nomacro'");
    mips_opts.warn_about_macros = 1;
  } else if (std::strcmp(name, "move") == 0 || std::strcmp(name, "novolatile") == 0) {
    mips_opts.nomove = 0;
  } else if (std::strcmp(name, "nomove") == 0 || std::strcmp(name, "volatile") == 0) {
    mips_opts.nomove = 1;
  } else if (std::strcmp(name, "bopt") == 0) {
    mips_opts.nobopt = 0;
  } else if (std::strcmp(name, "nobopt") == 0) {
    mips_opts.nobopt = 1;
  } else if (std::strcmp(name, "mips16") == 0 || std::strcmp(name, "MIPS-16") == 0) {
    set_mips16_mode(1);
  } else if (std::strcmp(name, "nomips16") == 0 || std::strcmp(name, "noMIPS-16") == 0) {
    set_mips16_mode(0);
  } else if (std::strncmp(name, "mips", 4) == 0) {
    // Reached after the exact tests for mips16, which would otherwise be read here as ISA level
    // 16. The directive .set mips0 returns to the level of the whole file.
    int isa = std::atoi(name + 4);
    if (isa == 0)
      mips_opts.isa = file_mips_isa;
    else if (isa < 1 || isa > 4)
      yomp_bad("unknown ISA level");
    else
      mips_opts.isa = isa;
  } else if (std::strcmp(name, "autoextend") == 0) {
    mips_opts.noautoextend = 0;
  } else if (std::strcmp(name, "noautoextend") == 0) {
    mips_opts.noautoextend = 1;
  } else if (std::strcmp(name, "push") == 0) {
    mips_options_stack_node *s = free_opts_nodes;
    if (s != nullptr)
      free_opts_nodes = s->next;
    else
      s = static_cast<mips_options_stack_node *>(mips_alloc(sizeof *s));
    s->options = mips_opts;
    s->next = mips_opts_stack;
    mips_opts_stack = s;
  } else if (std::strcmp(name, "pop") == 0) {
    mips_options_stack_node *s = mips_opts_stack;
    if (s == nullptr) {
      yomp_bad(".set pop with no .set push");
    } else {
      // A pop that changes the reorder mode has to settle the NOPs just as .set reorder or .set
      // noreorder would.
      if (s->options.noreorder == 0 && mips_opts.noreorder) {
        drop_pending_nops();
      } else if (s->options.noreorder && !mips_opts.noreorder) {
        mips_emit_delays(true);
      }
      // Runs before the settings are replaced, because it compares with the current mode and puts
      // out the owed NOPs in that mode's encoding.
      set_mips16_mode(s->options.mips16);
      mips_opts = s->options;
      mips_opts_stack = s->next;
      s->next = free_opts_nodes;
      free_opts_nodes = s;
    }
  } else {
    yomp_warn("Tried to set unrecognized symbol: %s\n", name);
  }
  *input_line_pointer = ch;
  demand_empty_rest_of_line();
}

void select_svr4_pic() {
  mips_pic = SVR4_PIC;
  if (g_switch_seen && g_switch_value != 0) yomp_warn("-G may not be used with SVR4 PIC code");
  // In SVR4 PIC the gp register addresses the GOT, so no data may be placed for direct access
  // through it. The object file is told the same limit.
  g_switch_value = 0;
  mox_set_gp_size(stdoutput, 0);
}

void s_option(int) {
  char *opt = input_line_pointer;
  char c = get_symbol_end();
  if (*opt == 'O') {
    // Optimisation levels are the command line's business.
  } else if (std::strncmp(opt, "pic", 3) == 0) {
    // Takes .option pic0 and .option pic2. Text without a number counts as 0.
    int i = std::atoi(opt + 3);
    if (i == 0)
      mips_pic = NO_PIC;
    else if (i == 2)
      select_svr4_pic();
    else
      yomp_bad(".option pic%d not supported", i);
  } else {
    yomp_warn("Unrecognized option \"%s\"", opt);
  }
  *input_line_pointer = c;
  demand_empty_rest_of_line();
}

void s_abicalls(int) {
  select_svr4_pic();
  demand_empty_rest_of_line();
}

// The PIC prologue directives build 32-bit instructions, which a MIPS16 stream cannot hold.
bool refuse_in_mips16(const char *directive) {
  if (!mips_opts.mips16) return false;
  yomp_bad("%s not supported in MIPS16 mode", directive);
  // Skips the operands, so that the directive gives one message and no follow-up errors.
  s_ignore(0);
  return true;
}

void s_cpload(int) {
  if (mips_pic != SVR4_PIC) {
    s_ignore(0);
    return;
  }
  if (refuse_in_mips16(".cpload")) return;
  if (!mips_opts.noreorder) yomp_warn(".cpload not in noreorder section");
  expression ex{};
  ex.X_op = O_symbol;
  ex.X_add_symbol = symbol_find_or_make("_gp_disp");
  ex.X_add_number = 0;
  ex.X_add_symbol->bsym->flags |= BSF_OBJECT;
  int icnt = 0;
  // Three instructions set up gp: a lui and an addiu load _gp_disp, and an addu adds the register
  // named in the directive, which holds the function's address. They have to run in this order at
  // the start of the function, hence the warning when reordering is on.
  macro_build_lui(nullptr, &icnt, &ex, GP);
  macro_build(nullptr, &icnt, &ex, "addiu", "t,r,j", {GP, GP, MOX_RELOC_LO16});
  int reg = tc_get_register(0);
  macro_build(nullptr, &icnt, nullptr, "addu", "d,v,t", {GP, GP, reg});
  demand_empty_rest_of_line();
}

void s_cprestore(int) {
  if (mips_pic != SVR4_PIC) {
    s_ignore(0);
    return;
  }
  if (refuse_in_mips16(".cprestore")) return;
  mips_cprestore_offset = get_absolute_expression();
  expression ex{};
  ex.X_op = O_constant;
  ex.X_add_number = mips_cprestore_offset;
  int icnt = 0;
  // Saves gp at the given offset from SP. The offset stays in mips_cprestore_offset. With 64-bit
  // addresses the whole register is stored.
  macro_build(nullptr, &icnt, &ex, mips_addresses_64() ? "sd" : "sw", "t,o(b)",
              {GP, MOX_RELOC_LO16, SP});
  demand_empty_rest_of_line();
}

void s_gpword(int) {
  // Without SVR4 PIC the directive is an ordinary aligned .word.
  if (mips_pic != SVR4_PIC) {
    s_cons(2);
    return;
  }
  symbol_entry *label = last_label();
  mips_emit_delays(true);
  if (auto_align) mips_align(2, 0, label);
  clear_insn_labels();
  expression ex{};
  expr(0, &ex);
  // The relocation is made for a bare symbol, so an offset or a constant is refused.
  if (ex.X_op != O_symbol || ex.X_add_number != 0) {
    yomp_bad("Unsupported use of .gpword");
    ignore_rest_of_line();
    return;
  }
  char *p = frag_more(4);
  md_number_to_chars(p, 0, 4);
  fix_new_exp(frag_now, p - frag_now->fr_literal, 4, &ex, 0, MOX_RELOC_GPREL32);
  demand_empty_rest_of_line();
}

void s_cpadd(int) {
  if (mips_pic != SVR4_PIC) {
    s_ignore(0);
    return;
  }
  if (refuse_in_mips16(".cpadd")) return;
  int reg = tc_get_register(0);
  int icnt = 0;
  // Adds gp to the register, which turns a gp-relative value such as a .gpword entry back into an
  // address.
  macro_build(nullptr, &icnt, nullptr, mips_addresses_64() ? "daddu" : "addu", "d,v,t",
              {reg, reg, GP});
  demand_empty_rest_of_line();
}

void s_insn(int) {
  // Declares that the pending labels mark code even if data directives follow, so in MIPS16 mode
  // their low bit is set now.
  mips16_mark_labels();
  demand_empty_rest_of_line();
}

void s_mips_stab(int type) {
  mips16_mark_labels();
  s_stab(type);
}

void s_mips_globl(int) {
  char *name = input_line_pointer;
  char c = get_symbol_end();
  symbol_entry *sym = symbol_find_or_make(name);
  *input_line_pointer = c;
  SKIP_WHITESPACE();
  uint32_t flag = BSF_OBJECT;
  // An optional section name after the symbol decides its type: a section with code makes it a
  // function. Without a name, or with an unknown one, it is an object.
  if (!is_end_of_statement_char(*input_line_pointer)) {
    char *secname = input_line_pointer;
    c = get_symbol_end();
    segT sec = mox_get_section_by_name(stdoutput, secname);
    if (sec == nullptr) yomp_bad("%s: no such section", secname);
    *input_line_pointer = c;
    if (sec != nullptr && (sec->flags & SEC_CODE)) flag = BSF_FUNCTION;
  }
  sym->bsym->flags |= flag;
  S_SET_EXTERNAL(sym);
  demand_empty_rest_of_line();
}

// The third column is passed to the handler: the power of two of the size for s_cons, the type
// letter for s_float_cons, and the section letter for s_change_sec. The null row ends the table.
constexpr pseudo_op_entry mips_pseudo_table[] = {
    {"option", s_option, 0},
    {"set", s_mipsset, 0},
    {"rdata", s_change_sec, 'r'},
    {"sdata", s_change_sec, 's'},
    {"livereg", s_ignore, 0},
    {"abicalls", s_abicalls, 0},
    {"cpload", s_cpload, 0},
    {"cprestore", s_cprestore, 0},
    {"gpword", s_gpword, 0},
    {"cpadd", s_cpadd, 0},
    {"insn", s_insn, 0},
    {"asciiz", stringer, 1},
    {"bss", s_change_sec, 'b'},
    {"err", s_err, 0},
    {"half", s_cons, 1},
    {"dword", s_cons, 3},
    {"align", s_align, 0},
    {"byte", s_cons, 0},
    {"data", s_change_sec, 'd'},
    {"double", s_float_cons, 'd'},
    {"float", s_float_cons, 'f'},
    {"globl", s_mips_globl, 0},
    {"global", s_mips_globl, 0},
    {"hword", s_cons, 1},
    {"int", s_cons, 2},
    {"long", s_cons, 2},
    {"octa", s_cons, 4},
    {"quad", s_cons, 3},
    {"short", s_cons, 1},
    {"single", s_float_cons, 'f'},
    {"stabn", s_mips_stab, 'n'},
    {"text", s_change_sec, 't'},
    {"word", s_cons, 2},
    {nullptr, nullptr, 0},
};
// Counts the rows including the null one, so it has to be raised when a directive is added.
static_assert(sizeof mips_pseudo_table / sizeof mips_pseudo_table[0] == 34);

}  // namespace

void mips_pop_insert() { pop_insert(mips_pseudo_table); }

// Reads a register operand from the input line and returns its number. After a warning about a bad
// number or name the result is 0, and the statement is still assembled with that register.
int tc_get_register(int frame) {
  int reg = 0;
  SKIP_WHITESPACE();
  if (*input_line_pointer++ != '$') {
    yomp_warn("expected `$'");
  } else if (std::isdigit(static_cast<unsigned char>(*input_line_pointer))) {
    offsetT v = get_absolute_expression();
    if (v < 0 || v >= 32) {
      yomp_warn("Bad register number");
      v = 0;
    }
    reg = static_cast<int>(v);
  } else {
    if (std::strncmp(input_line_pointer, "fp", 2) == 0)
      reg = FP;
    else if (std::strncmp(input_line_pointer, "sp", 2) == 0)
      reg = SP;
    else if (std::strncmp(input_line_pointer, "gp", 2) == 0)
      reg = GP;
    else if (std::strncmp(input_line_pointer, "at", 2) == 0)
      reg = AT;
    else
      yomp_warn("Unrecognized register name");
    input_line_pointer += 2;
  }
  // Register 0 cannot serve as a frame register, so SP takes its place.
  if (frame) mips_frame_reg = reg != 0 ? reg : SP;
  return reg;
}
