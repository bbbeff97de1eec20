// Multilib selection: which library subdirectory the command line's options choose,
// and the -print-multi-lib listing.
#ifndef DRIVER_MULTILIB_H
#define DRIVER_MULTILIB_H

// The chosen subdirectory, or null for ".".
extern const char *multilib_dir;

// Joins the built-in multilib tables into the texts of the named templates multilib,
// multilib_matches and multilib_defaults (in multilib_obstack).
void build_multilib_texts();

// True when a given switch means OPTION through multilib_matches.
bool used_arg(const char *option, int length);
// True when OPTION is one of multilib_defaults.
bool default_arg(const char *option, int length);

void set_multilib_dir();
void print_multilib_info();

#endif
