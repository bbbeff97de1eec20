// The template interpreter: expands a template text for the current input (or the
// link) into words and commands, and hands each finished command to execute().
#ifndef DRIVER_SPEC_H
#define DRIVER_SPEC_H

// The command being built; always followed by a null word.
extern const char **argbuf;
extern int argbuf_index;
extern int argbuf_length;

// Texts recorded by %x.
extern const char **linker_options;
extern int n_linker_options;

// Gives the argument buffer room for LENGTH words.
void init_argbuf(int length);

// Expands TEMPLATE and runs its commands: 0 on success, non-zero when a command or a %e
// failed.
int do_spec(const char *spec);
// Expands TEMPLATE into the command being built; LITERAL adds every character as it is.
// MATCHED_PART is what %* substitutes.
int do_spec_1(const char *spec, bool literal, const char *matched_part);

// NAME along the start-file path (the multilib subdirectory first), or NAME itself.
const char *find_file(const char *name);

#endif
