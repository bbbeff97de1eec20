// The assembler's shared globals and value types.
//
// Every module of yomp includes this first. It declares the process-wide state that the
// start-up, the input layer, the statement loop and the back end all read: the run's flags,
// the input pointer and character tables, the current section and frag, the selected
// emulation and format, and the big-number areas. Each global is defined by the module named
// beside it; the records themselves (expression, symbol_entry, frag, frchain, segment_info,
// fixup) live in their modules' headers and are only forward-declared here.
#pragma once

#include <cstdint>
#include <cstdio>

#include "objfile/libmox.h"

// Target values (addresses, sizes, symbol values, addends) are 32 bits and wrap around:
// arithmetic is done on valueT, offsetT is the same bits read as signed.
using valueT = uint32_t;
using offsetT = int32_t;
using addressT = valueT;

// A section of the output; a subsection number within it.
using segT = mox_section *;
using subsegT = int;

struct expression;
struct symbol_entry;
struct frag;
struct frchain;
struct segment_info;
struct fixup;
struct sb;
struct hash_table;
struct format_ops;
struct emulation;
struct flonum;

// One 16-bit digit of a big integer or a flonum, least significant first.
using LITTLENUM_TYPE = uint16_t;

// ---------------------------------------------------------------------------------------
// Run settings (defined in as.cpp; set by the start-up in yomp.cpp)

extern const char *myname;            // program name for messages
extern const char *out_file_name;     // object file name, "a.out" by default
extern mox *stdoutput;                // the output handle while it is open
extern const emulation *this_emulation;
extern const format_ops *this_format;

extern int target_big_endian;         // output byte order, 1 by default

// Listing option bits (1 l, 2 s, 4 n, 8 h, 16 d, 32 c, 64 m) and their widths.
enum : int {
  LISTING_LISTING = 1,
  LISTING_SYMBOLS = 2,
  LISTING_NOFORM = 4,
  LISTING_HLL = 8,
  LISTING_NODEBUG = 16,
  LISTING_NOCOND = 32,
  LISTING_MACEXP = 64,
  LISTING_DEFAULT = LISTING_LISTING | LISTING_HLL | LISTING_SYMBOLS,
};
extern int listing;
extern const char *listing_filename;  // null: standard output
extern int listing_lhs_width;
extern int listing_lhs_width_second;
extern int listing_rhs_width;
extern int listing_lhs_cont_lines;

extern int flag_debug;                 // -D, kept only
extern int flag_signed_overflow_ok;    // -J, kept only
extern int flag_keep_locals;           // -L
extern int flag_mri;                   // -M, .mri
extern int flag_m68k_mri;              // never set in this system
extern int flag_readonly_data_in_text; // -R
extern int flag_no_warnings;           // -W
extern int flag_always_generate_output;// -Z
extern int flag_no_comments;           // -f
extern int flag_print_statistics;      // --statistics
extern int flag_strip_local_absolute;  // --strip-local-absolute
extern int flag_traditional_format;    // --traditional-format

// 0 none, 1 stabs line information (--gstabs), 2 ECOFF line numbers.
enum debug_info_type : int { DEBUG_NONE = 0, DEBUG_STABS = 1, DEBUG_ECOFF = 2 };
extern int debug_type;

// The standard sections, created by the assembly pass (yomp.cpp).
extern segT text_section;
extern segT data_section;
extern segT bss_section;
extern segT reg_section;      // "*ZYOMP `reg' section*": register symbols
extern segT expr_section;     // "*ZYOMP `expr' section*": expression symbols
inline segT const absolute_section = &mox_abs_section;   // "*ABS*"
inline segT const undefined_section = &mox_und_section;  // "*UND*"

// ---------------------------------------------------------------------------------------
// Statement reading (defined in as.cpp; read.cpp drives them)

extern char *input_line_pointer;   // the read position every parser advances
extern char *buffer_limit;         // end of the current buffer

// lex_type bits: may be part of a name, may begin a name.
enum : unsigned char { LEX_NAME = 1, LEX_BEGIN_NAME = 2 };
extern unsigned char lex_type[256];
// Non-zero for NUL, newline, ';' and the back end's line separators.
extern unsigned char is_end_of_line[256];

inline bool is_name_beginner(int c) {
  return (lex_type[static_cast<unsigned char>(c)] & LEX_BEGIN_NAME) != 0;
}
inline bool is_part_of_name(int c) {
  return (lex_type[static_cast<unsigned char>(c)] & LEX_NAME) != 0;
}
inline bool is_end_of_statement_char(int c) {
  return is_end_of_line[static_cast<unsigned char>(c)] != 0;
}

// ---------------------------------------------------------------------------------------
// Sections and frags (defined in subsegs.cpp and frags.cpp)

extern segT now_seg;
extern subsegT now_subseg;
extern frag *frag_now;
extern int need_pass_2;          // handlers that would create frags do nothing

// ---------------------------------------------------------------------------------------
// Big numbers (defined in expr.cpp)

inline constexpr int SIZE_OF_LARGE_NUMBER = 20;  // littlenums of generic_bignum
extern LITTLENUM_TYPE generic_bignum[];
extern flonum generic_floating_point_number;

// ---------------------------------------------------------------------------------------
// Internal checks (messages.cpp)

[[noreturn]] void yomp_assert(const char *file, int line, const char *function);
[[noreturn]] void yomp_abort(const char *file, int line, const char *function);

