// The linker's command line: one table of options from which both the
// option scanner's inputs and the help text are made; options act in the
// order they stand, so scripts given with -T, -c, --defsym and
// --version-script are parsed at their place.
#pragma once

#include "utility/getopt.h"

// Dash form of a row in the help: one dash, two dashes, not shown.
enum vek_option_dashes : int { ONE_DASH = 0, TWO_DASHES = 1, NO_HELP = 2 };

struct vek_options_row {
  util::long_option opt;     // name, argument kind, flag (null), value
  char shortopt;             // 0 for none
  const char *arg;           // argument name in the help
  const char *doc;           // null: an alias of the nearest row above with a text
  vek_option_dashes control;
};

inline constexpr int vek_option_count = 91;
extern const vek_options_row vek_options[vek_option_count];

void parse_args(int argc, char **argv);
// Splits a -Y list at ':' and adds each part as a command-line directory.
void set_default_dirlist(const char *dirlist);
// An address statement for SECTION at the hexadecimal VALUE.
void set_section_start(const char *section, const char *value);
void help();
