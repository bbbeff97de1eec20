// The run settings of as.h; the start-up (yomp.cpp) sets them from the command line.
#include "assembler/as.h"

const char *myname;
const char *out_file_name = "a.out";
mox *stdoutput;
const emulation *this_emulation;
const format_ops *this_format;

int target_big_endian = 1;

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

int debug_type;

segT text_section;
segT data_section;
segT bss_section;
segT reg_section;
segT expr_section;
