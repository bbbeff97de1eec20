// The compiler driver's run-wide state, its messages and its allocator.
//
// One run of `zorc` owns exactly one instance of everything declared here; texts and
// tables are allocated once and live until the program exits. Nothing in this header
// starts a pass: that is run.h, and the expansion of command texts is spec.h.
#ifndef DRIVER_ZORC_H
#define DRIVER_ZORC_H

#include <cstddef>

#include "utility/obstack.h"
#include "utility/xmalloc.h"

// One option kept for the templates (see options.h for how its arguments are taken).
struct switch_entry {
  const char *name;    // the word without its '-' ("o", "O2", "mips3"); "+e..." whole
  const char **args;   // null-terminated, or null when the option took none
  int live;            // 0 not yet decided, 1 live, -1 overridden by a later switch
  int recognised;      // some template names it, or it was given to a pass
};

struct input_file_entry {
  const char *name;
  const char *language;  // null: the suffix decides; "*": linker input; else a -x language
};

struct user_specs_entry {
  user_specs_entry *next;
  const char *filename;
};

// Growable array of texts (the -Wa, and -Wp, pieces, the %x texts).
struct text_list {
  const char **items;
  int count;
  int room;
};

extern const char *programname;
extern switch_entry *switches;
extern int n_switches;
extern input_file_entry *infiles;
extern int n_infiles;
extern const char **outfiles;
extern char *explicit_link_files;
extern int error_count;
extern int signal_count;
extern int execution_count;
extern int verbose_flag;
extern int save_temps_flag;
extern int print_search_dirs;
extern const char *print_file_name;
extern const char *print_prog_name;
extern int print_multi_lib;
extern int print_multi_directory;
extern text_list assembler_options;
extern text_list preprocessor_options;
extern user_specs_entry *user_specs_head;
extern user_specs_entry *user_specs_tail;
extern const char *spec_version;
extern const char *spec_machine;
extern const char *zorc_exec_prefix;
extern const char *version_string;
extern const char *input_filename;
extern int input_filename_length;
extern const char *input_basename;
extern int basename_length;
extern const char *input_suffix;
extern int input_file_number;
// Sets input_basename, basename_length and input_suffix from an input's file name: the part
// after the last '/', split at its last '.' unless the '.' begins it.
void set_input_basename(const char *name);

// Argument texts, joined multilib texts, environment strings.
extern util::obstack obstack;
extern util::obstack multilib_obstack;
extern util::obstack collect_obstack;

// Program name, ": ", the message, newline, on standard error. Not counted.
void error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// As error, then the always-delete files are removed and the run ends with status 1.
[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void pfatal_with_name(const char *name);
void perror_with_name(const char *name);

// New texts from the driver's allocator ("virtual memory exhausted" when it fails).
char *concat(const char *first, ...) __attribute__((sentinel));
char *save_string(const char *text, std::size_t length);
char *save_string(const char *text);
void text_list_add(text_list *list, const char *text);

// What -o NAME becomes: this host has no program suffix, so the name stays as given.
const char *convert_filename(const char *name, bool do_exe);

// Fills the state above from the command line (after the long options are translated).
void process_command(int argc, const char *const *argv);

// The whole run; never returns.
[[noreturn]] void zorc_main(int argc, char **argv);

#endif
