// The compiler table (which template turns an input of a suffix into object code) and the
// link command template.
#ifndef DRIVER_COMPILERS_H
#define DRIVER_COMPILERS_H

struct compiler_entry {
  const char *suffix;   // ".c", "-" (standard input), or '@' and a language name
  const char *spec[4];  // joined in order; the first is always present. '@': an alias
                        // of a language row; '#': the compiler is not installed
};

extern const compiler_entry default_compilers[];
extern const int n_default_compilers;

// The working table: the built-in rows, then rows from specs files; ends with an
// all-null row.
extern compiler_entry *compilers;
extern int n_compilers;

extern const char *link_command_spec;

// Copies the built-in rows into `compilers`.
void init_compilers();
// Appends a row (from a specs file) with one template text.
void add_compiler(const char *suffix, const char *spec);

// The row for an input, searching from the last row; null sends it to the linker.
// An alias row comes back as a new row with the language row's texts.
const compiler_entry *lookup_compiler(const char *name, int length, const char *language);

#endif
