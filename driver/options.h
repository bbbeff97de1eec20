// Long-option translation, the arity rules of short options, and the validation that
// marks every switch some template text can use. The switch table itself is zorc.h's.
#ifndef DRIVER_OPTIONS_H
#define DRIVER_OPTIONS_H

struct option_map_row {
  const char *long_name;   // with its "--"
  const char *equivalent;  // the short form the templates know
  const char *arg_info;    // letters a, o, j, * (see options.cpp), or null
};

extern const option_map_row option_map[];
extern const int option_map_size;

// Number of words a one-letter option written alone, or a word option, takes after it.
// `letter_test` is the word without its '-' and only exactly one letter counts as a
// one-letter option.
int switch_takes_arg(const char *word);

// Replaces *argv by a new vector (ending with a null word) in which every "--" option is
// in its short form; short options are copied with the words they take.
void translate_options(int *argc, const char *const **argv);

// Marks as recognised the switches named by the condition whose text starts just after
// "%{".
void validate_switches(const char *text);
// Runs validate_switches on every "%{" of every template text the run can expand.
void validate_all_switches();

#endif
