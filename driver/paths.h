// Search prefixes: the lists along which programs, specs files, start files and
// libraries are found, and the lookup along them.
#ifndef DRIVER_PATHS_H
#define DRIVER_PATHS_H

#include <unistd.h>

struct search_path_entry {
  char *prefix;                // a directory ending in '/'
  search_path_entry *next;
  int require_machine_suffix;  // 0: also the directory itself; 1: only machine/version;
                               // 2: machine/version and machine
  int *used_flag;              // set to 1 when a lookup finds something here, or null
};

struct search_path {
  search_path_entry *first;
  int max_length;
  const char *name;
  // The last entry, so that appending a long environment list stays linear.
  search_path_entry *last = nullptr;
};

extern search_path exec_prefixes;
extern search_path startfile_prefixes;
extern search_path include_prefixes;

extern const char *machine_suffix;       // spec_machine/spec_version/
extern const char *just_machine_suffix;  // spec_machine/
extern const char *const dir_separator_str;

extern const char *const standard_exec_prefix;
extern const char *const standard_exec_prefix_1;
extern const char *const standard_startfile_prefix;
extern const char *const standard_startfile_prefix_1;
extern const char *const standard_startfile_prefix_2;
extern const char *const tooldir_base_prefix;

extern int warn_B;
extern int warn_std;
extern int *warn_std_ptr;

void add_prefix(search_path *list, const char *prefix, const char *key, bool first,
                int require_machine_suffix, int *used_flag);
// A -B value: at the front of the program, start-file and include lists.
void add_B_prefix(const char *value);
// The installation's directories and the tool directory, after the first reading of
// the command line.
void add_standard_prefixes();
// The start-file directories that depend on the named template cross_compile.
void add_startfile_prefixes_after_specs();

// A new text with the path found (mode X_OK for programs, R_OK for files), or null.
char *find_a_file(search_path *list, const char *name, int mode);
// PREFIX_TEXT followed by the list's directories joined by ':' (in collect_obstack).
char *build_search_list(search_path *list, const char *prefix_text, bool check_directories);
void putenv_from_prefixes(search_path *list, const char *variable);
void unused_prefix_warnings(search_path *list);

// PATH1 + PATH2 names a directory (always true unless LINKER: the linker's own search
// directories /lib and /usr/lib are refused too).
bool is_directory(const char *path1, const char *path2, bool linker);

#endif
