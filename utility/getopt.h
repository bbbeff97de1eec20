// Option scanner: short options from an option string, long options from a
// table (any unambiguous prefix of a name), operands permuted behind the
// options unless POSIXLY_CORRECT or the option string says otherwise.
//
// Everything lives in namespace util because the C library declares the
// same names; never include <getopt.h> together with this header, and do
// not bring util's getopt names into the global namespace.
#pragma once

namespace util {

// Argument of the option just returned, or the operand returned in
// return-in-order mode; null at the start of every call.
extern char *optarg;
// Next element of the argument vector to look at. Setting it to 0 restarts
// scanning from element 1 (and re-reads POSIXLY_CORRECT).
extern int optind;
// Nonzero: errors are reported on standard error.
extern int opterr;
// After an error: the offending letter, 0 for an unrecognised or ambiguous
// long option, or the long option's value for an argument error.
extern int optopt;

// Argument kinds of a long option.
inline constexpr int no_argument = 0;
inline constexpr int required_argument = 1;
inline constexpr int optional_argument = 2;

// One row of a long-option table; a row with a null name ends the table.
struct long_option {
  const char *name;
  int has_arg;  // no_argument, required_argument or optional_argument
  int *flag;    // non-null: the value is stored here and the call returns 0
  int val;
};
using option = long_option;

// Short options only.
int getopt(int argc, char **argv, const char *optstring);
// Long options need "--".
int getopt_long(int argc, char **argv, const char *optstring,
                const long_option *longopts, int *longind);
// A word beginning with a single '-' is also tried as a long option.
int getopt_long_only(int argc, char **argv, const char *optstring,
                     const long_option *longopts, int *longind);

// The scanner behind the three entries. Returns an option letter; a long
// option's value (or 0 after storing it through its flag); '?' on an error;
// ':' for a missing argument when the letters begin with ':'; 1 for an
// operand in return-in-order mode; 'W' for an unknown word after "W;";
// -1 when no options remain.
int _getopt_internal(int argc, char **argv, const char *optstring,
                     const long_option *longopts, int *longind, int long_only);

}  // namespace util
