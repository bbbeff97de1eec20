// The named templates: the list the template codes read, the built-in texts, specs files
// and the -dumpspecs listing.
#ifndef DRIVER_SPECS_H
#define DRIVER_SPECS_H

struct spec_entry {
  const char *name;
  const char *own_text;   // the text of a template without a global of its own
  const char **text;      // where the current text lives
  spec_entry *next;
  int name_length;
  int allocated;          // the current text came from set_spec and may be freed
};

// Head of the list; null until init_spec or the first set_spec.
extern spec_entry *specs;

// Texts of the standard entries, which the one-letter template codes read directly.
extern const char *asm_spec;
extern const char *asm_final_spec;
extern const char *cpp_spec;
extern const char *drell_spec;
extern const char *drellplus_spec;
extern const char *endfile_spec;
extern const char *link_spec;
extern const char *lib_spec;
extern const char *libzorc_spec;
extern const char *startfile_spec;
extern const char *switches_need_spaces;
extern const char *signed_char_spec;
extern const char *cpp_predefines;
extern const char *cross_compile;
extern const char *compiler_version;
extern const char *multilib_select;
extern const char *multilib_defaults;
extern const char *multilib_extra;
extern const char *multilib_matches;

// Links the 19 standard and then the 12 target-specific entries (once).
void init_spec();
// Replaces (or, for a text beginning with '+' and a blank, extends) the named template,
// creating it at the front of the list when it does not exist yet.
void set_spec(const char *name, const char *text);
// The entry of that name (exact length and text), or null.
spec_entry *find_spec(const char *name, int length);
// Reads one specs file; `main_file` for the two the driver finds by itself.
void read_specs(const char *filename, bool main_file);
// The built-in list as "*NAME:\nTEXT\n\n" entries on standard output.
void dump_specs();

#endif
