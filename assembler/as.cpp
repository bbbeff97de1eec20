// The run settings of as.h; the start-up (yomp.cpp) sets them from the command line.
#include "assembler/as.h"
#include "assembler/obj.h"
#include "assembler/read.h"

// Gives storage to the shared globals that as.h declares, without any code of its own. Settings
// without an initializer start at zero or null, so the start-up has to store only what differs
// from the defaults here. The later part holds the read position and the two character tables
// through which the inline tests in as.h classify a byte.
const char *myname;
// Just the pointer is kept, so a replacement name must stay valid for as long as it is used.
const char *out_file_name = "a.out";
mox *stdoutput;
const emulation *this_emulation;
const format_ops *this_format;

int target_big_endian = 1;
unsigned emul_flags;
const char *fake_label_name;

// A set of LISTING_ bits, 0 for none; LISTING_DEFAULT is 1 + 2 + 8 = 11.
int listing;
const char *listing_filename;
int listing_lhs_width = 1;
int listing_lhs_width_second = 1;
int listing_rhs_width = 100;
int listing_lhs_cont_lines = 4;

int flag_debug;
int flag_signed_overflow_ok;
int flag_keep_locals;
int flag_mri;
int flag_m68k_mri;
int flag_readonly_data_in_text;
int flag_no_warnings;
int flag_always_generate_output;
int flag_no_comments;
int flag_print_statistics;
int flag_strip_local_absolute;
int flag_traditional_format;

// Zero is DEBUG_NONE.
int debug_type;

// These five are null until the sections are created, unlike absolute_section and
// undefined_section, which are fixed addresses in as.h.
segT text_section;
segT data_section;
segT bss_section;
segT reg_section;
segT expr_section;

// ---------------------------------------------------------------------------------------
// Statement reading state (the statement loop in read.cpp drives it; every parser reads it)

char *input_line_pointer;
// Null at first, like input_line_pointer, so a buffer must be set up before anything is parsed.
char *buffer_limit;

// Letters, '$', '.' and '_' may begin a name (3); digits may be part of one (1).
unsigned char lex_type[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0,
    0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 3,
    0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// NUL, newline and ';' end a statement; read_begin adds the back end's separators.
unsigned char is_end_of_line[256] = {
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

util::obstack notes;
util::obstack cond_obstack;
symbol_entry *line_label;
int mri_pending_align;
