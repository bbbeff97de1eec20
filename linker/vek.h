// The linker's global settings records and the globals of one run.
//
// Who defines what: vekmain.cpp defines the three settings records and the
// run globals below; veklex.cpp defines the scanner globals (lineno,
// vekfile_input_filename, vekfile_assumed_script, lex_string); vekgram.cpp
// defines parser_input. Modules that only read them include this header.
#pragma once

#include <cstdint>
#include <cstdio>

#include "objfile/libmox-link.h"

// Settings of the linker itself. Every field is one 32-bit word; a flag is 0 or 1.
struct vek_config_type {
  uint32_t magic_demand_paged;      // cleared by -n, -N, -r, -i, -Ur, --task-link
  uint32_t make_executable;         // a %X message clears it
  uint32_t dynamic_link;
  uint32_t build_constructors;
  uint32_t warn_constructors;
  uint32_t warn_common;
  uint32_t warn_once;
  uint32_t warn_multiple_gp;
  uint32_t warn_section_align;
  uint32_t sort_common;
  uint32_t text_read_only;
  const char *map_filename;         // "-" is standard output; null: no map
  FILE *map_file;
  uint32_t stats;
  uint32_t split_by_reloc;          // relocation count, 0 is off
  uint32_t split_by_file;
};

enum vek_endian : uint32_t { ENDIAN_UNSET = 0, ENDIAN_BIG = 1, ENDIAN_LITTLE = 2 };

// Settings that only the command line or a script command gives.
struct args_type {
  uint32_t force_common_definition;
  uint32_t relax;
  const char *interpreter;
  const char *soname;
  const char *rpath;                // entries joined with ':'
  const char *rpath_link;
  vek_endian endian;
  uint32_t export_dynamic;
  uint32_t embedded_relocs;
  uint32_t force_exe_suffix;
  uint32_t cref;
  uint32_t warn_mismatch;
  const char *filter_shlib;
  const char **auxiliary_filters;   // null-terminated, grown by one per -f
};

extern vek_config_type config;
extern args_type command_line;
extern mox_link_info link_info;

// Run globals (vekmain.cpp).
extern const char *program_name;
extern const char *output_filename;     // default "a.out"; cleared at a good end
extern mox *output_mox;
extern bool had_script;                 // -T, -c or INCLUDE opened a script
extern bool lang_has_input_file;
extern bool version_printed;
extern bool trace_files;                // -t
extern bool trace_file_tries;           // --verbose
extern bool force_make_executable;      // --noinhibit-exec
extern bool whole_archive;
extern const char *default_target;
extern bool delete_output_file_on_failure;
extern uint32_t g_switch_value;         // small-data size, default 8

// The linker version and the library version shown by -v.
inline constexpr const char *vek_version_string = "2.9";
inline constexpr const char *vek_mox_version_string = "2.9";

// Sub-language of the next parse (vekgram.cpp); the scanner hands the
// matching start token to the parser once and clears it.
enum vek_parser_input : int {
  input_none = 0,
  input_script = 1,
  input_mri_script = 2,
  input_version_script = 3,
  input_defsym = 4,
};
extern vek_parser_input parser_input;

// Scanner globals (veklex.cpp).
extern unsigned int lineno;                  // line of the current input
extern const char *vekfile_input_filename;   // name of the current script input
extern bool vekfile_assumed_script;          // the script is an input file that is no object
extern const char *lex_string;               // the --defsym text being scanned, else null

// vekmain.cpp
void remove_output();
const char *get_emulation(int argc, char **argv);
void set_scripts_dir();
bool check_for_scripts_dir(const char *dir);
