// Finding and opening the linker's files: the library search list and the -l suffixes, input
// files of the statement tree, and script files pushed on the scanner.
#pragma once

#include "objfile/libmox.h"

struct lang_input_file;

struct search_dir_node {
  search_dir_node *next;
  const char *name;
  bool cmdline;                     // given with -L rather than SEARCH_DIR or found
};

struct search_arch_node {
  const char *name;                 // lower-cased suffix, "" first
  search_arch_node *next;
};

extern search_dir_node *search_head;
extern search_arch_node *search_arch_head;
extern const char *vekfile_output_machine_name;
extern const char *slash;
extern mox_architecture vekfile_output_architecture;
// Counts the input statements whose file name became a path found along the search list.
extern unsigned vekfile_renames;
extern unsigned long vekfile_output_machine;

void vekfile_add_library_path(const char *name, bool cmdline);
void vekfile_add_arch(const char *suffix);
void vekfile_set_output_arch(const char *name);
// Opens a script (as given, then in each search directory) and pushes it on the scanner.
void vekfile_open_command_file(const char *name);
// Opens the statement's file for reading unless it has a handle already; fatal on failure.
void vekfile_open_file(lang_input_file *entry);
bool vekfile_try_open_mox(const char *attempt, lang_input_file *entry);
