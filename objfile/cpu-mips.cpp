// The MIPS machine chain: the default record "mips" and one record per machine, in the
// order the architecture searches walk them.
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

// Links the machine records into one list through their last field: mox_mips_arch leads to the
// first array element, each element points to the following one, and "mips:16" ends the list with
// null. This extern declaration also gives the constexpr array external linkage, which it would
// otherwise lack.
extern const mox_arch_info mips_arch_info_struct[14];

#define N(BITS_WORD, BITS_ADDR, NUMBER, PRINT, DEFAULT, NEXT)                                 \
  {BITS_WORD, BITS_ADDR, 8, mox_arch_mips, NUMBER, "mips", PRINT, 3, DEFAULT,                 \
   mox_default_compatible, mox_default_scan, NEXT}

// An added machine needs the array size above raised and the links renumbered from its position
// on, or a walk would skip or repeat records.
constexpr mox_arch_info mips_arch_info_struct[] = {
    N(32, 32, mox_mach_mips3000, "mips:3000", false, &mips_arch_info_struct[1]),
    N(32, 32, mox_mach_mips3900, "mips:3900", false, &mips_arch_info_struct[2]),
    N(64, 64, mox_mach_mips4000, "mips:4000", false, &mips_arch_info_struct[3]),
    N(64, 64, mox_mach_mips4010, "mips:4010", false, &mips_arch_info_struct[4]),
    N(64, 64, mox_mach_mips4100, "mips:4100", false, &mips_arch_info_struct[5]),
    N(64, 64, mox_mach_mips4300, "mips:4300", false, &mips_arch_info_struct[6]),
    N(64, 64, mox_mach_mips4400, "mips:4400", false, &mips_arch_info_struct[7]),
    N(64, 64, mox_mach_mips4600, "mips:4600", false, &mips_arch_info_struct[8]),
    N(64, 64, mox_mach_mips4650, "mips:4650", false, &mips_arch_info_struct[9]),
    N(64, 64, mox_mach_mips5000, "mips:5000", false, &mips_arch_info_struct[10]),
    N(32, 32, mox_mach_mips6000, "mips:6000", false, &mips_arch_info_struct[11]),
    N(64, 64, mox_mach_mips8000, "mips:8000", false, &mips_arch_info_struct[12]),
    N(64, 64, mox_mach_mips10000, "mips:10000", false, &mips_arch_info_struct[13]),
    N(64, 64, mox_mach_mips16, "mips:16", false, nullptr),
};

// Machine number 0, and the only record marked as default.
constexpr mox_arch_info mox_mips_arch = N(32, 32, 0, "mips", true, &mips_arch_info_struct[0]);
