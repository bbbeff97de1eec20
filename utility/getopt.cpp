// Option scanner: getopt, getopt_long, getopt_long_only over one scanner,
// _getopt_internal. Operands are permuted behind the options in place, so the
// argument vector is modified; nothing is allocated.
//
// The C library's <getopt.h> and <unistd.h> are deliberately not included:
// they declare the same names in the global namespace.

#include "utility/getopt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace util {

char *optarg = nullptr;
int optind = 1;
int opterr = 1;
int optopt = '?';

namespace {

enum ordering_kind { REQUIRE_ORDER = 0, PERMUTE = 1, RETURN_IN_ORDER = 2 };

// Where scanning resumes inside the current element; null or empty means
// the next element is due.
char *nextchar = nullptr;
int ordering = PERMUTE;
const char *posixly_correct = nullptr;
// The run of operands skipped so far, still to be moved behind the options.
int first_nonopt = 1;
int last_nonopt = 1;
int __getopt_initialized = 0;

// Position of the letter in the option string, or null. The terminating
// zero is never a letter.
const char *my_index(const char *s, int c) {
  for (; *s; s++)
    if (*s == static_cast<char>(c)) return s;
  return nullptr;
}

// Rotates the operand run [first_nonopt, last_nonopt) behind the options
// [last_nonopt, optind), in place.
void exchange(char **argv) {
  int bottom = first_nonopt;
  int middle = last_nonopt;
  int top = optind;

  while (top > middle && middle > bottom) {
    if (top - middle > middle - bottom) {
      // Lower segment is shorter: swap it with the top of the upper one.
      int len = middle - bottom;
      for (int i = 0; i < len; i++) {
        char *tem = argv[bottom + i];
        argv[bottom + i] = argv[top - (middle - bottom) + i];
        argv[top - (middle - bottom) + i] = tem;
      }
      top -= len;
    } else {
      // Upper segment is shorter: swap it with the bottom of the lower one.
      int len = top - middle;
      for (int i = 0; i < len; i++) {
        char *tem = argv[bottom + i];
        argv[bottom + i] = argv[middle + i];
        argv[middle + i] = tem;
      }
      bottom += len;
    }
  }

  first_nonopt += optind - last_nonopt;
  last_nonopt = optind;
}

void _getopt_initialize(const char *optstring) {
  first_nonopt = last_nonopt = optind;
  nextchar = nullptr;
  posixly_correct = std::getenv("POSIXLY_CORRECT");
  if (optstring[0] == '-')
    ordering = RETURN_IN_ORDER;
  else if (optstring[0] == '+')
    ordering = REQUIRE_ORDER;
  else if (posixly_correct)
    ordering = REQUIRE_ORDER;
  else
    ordering = PERMUTE;
}

bool is_operand(char *const *argv, int i) { return argv[i][0] != '-' || argv[i][1] == '\0'; }

// Result of looking a name up in a long-option table.
struct long_match {
  const long_option *found;
  int index;
  bool exact;
  bool ambiguous;
};

// The name runs from `name` to `name_end`. An exact name wins at once; else
// the first name with that prefix, and a second one makes it ambiguous.
long_match find_long_option(const long_option *longopts, const char *name,
                            const char *name_end) {
  long_match m{nullptr, -1, false, false};
  if (!longopts) return m;
  std::size_t len = static_cast<std::size_t>(name_end - name);
  int i = 0;
  for (const long_option *p = longopts; p->name; p++, i++) {
    if (std::strncmp(p->name, name, len) != 0) continue;
    if (std::strlen(p->name) == len) {
      m.found = p;
      m.index = i;
      m.exact = true;
      return m;
    }
    if (!m.found) {
      m.found = p;
      m.index = i;
    } else {
      m.ambiguous = true;
    }
  }
  return m;
}

const char *end_of_name(const char *s) {
  while (*s && *s != '=') s++;
  return s;
}

// Hands back a found long option: the index, and the value or the flag.
int long_option_result(const long_match &m, int *longind) {
  nextchar += std::strlen(nextchar);
  if (longind) *longind = m.index;
  if (m.found->flag) {
    *m.found->flag = m.found->val;
    return 0;
  }
  return m.found->val;
}

}  // namespace

int _getopt_internal(int argc, char **argv, const char *optstring,
                     const long_option *longopts, int *longind, int long_only) {
  optarg = nullptr;

  if (optind == 0 || !__getopt_initialized) {
    if (optind == 0) optind = 1;
    _getopt_initialize(optstring);
    __getopt_initialized = 1;
  }
  if (optstring[0] == '-' || optstring[0] == '+') optstring++;
  const bool colon_for_missing = optstring[0] == ':';

  // Long options are looked for only at the start of an element: once a
  // long-only word has fallen back to letters, the rest stays letters.
  bool element_start = false;
  if (!nextchar || *nextchar == '\0') {
    // The caller may have moved optind back.
    if (last_nonopt > optind) last_nonopt = optind;
    if (first_nonopt > optind) first_nonopt = optind;

    if (ordering == PERMUTE) {
      if (first_nonopt != last_nonopt && last_nonopt != optind)
        exchange(argv);
      else if (last_nonopt != optind)
        first_nonopt = optind;
      while (optind < argc && is_operand(argv, optind)) optind++;
      last_nonopt = optind;
    }

    // "--" ends the options; the operands after it stay where they are.
    if (optind < argc && std::strcmp(argv[optind], "--") == 0) {
      optind++;
      if (first_nonopt != last_nonopt && last_nonopt != optind)
        exchange(argv);
      else if (first_nonopt == last_nonopt)
        first_nonopt = optind;
      last_nonopt = argc;
      optind = argc;
    }

    if (optind >= argc) {
      // Leave optind at the first operand that was set aside.
      if (first_nonopt != last_nonopt) optind = first_nonopt;
      return -1;
    }

    if (is_operand(argv, optind)) {
      if (ordering == REQUIRE_ORDER) return -1;
      optarg = argv[optind++];
      return 1;
    }

    nextchar = argv[optind] + 1 + (longopts && argv[optind][1] == '-');
    element_start = true;
  }

  if (longopts && element_start &&
      (argv[optind][1] == '-' ||
       (long_only && (argv[optind][2] || !my_index(optstring, argv[optind][1]))))) {
    const char *name_end = end_of_name(nextchar);
    long_match m = find_long_option(longopts, nextchar, name_end);

    if (m.ambiguous && !m.exact) {
      if (opterr) std::fprintf(stderr, "%s: option `%s' is ambiguous\n", argv[0], argv[optind]);
      nextchar += std::strlen(nextchar);
      optind++;
      optopt = 0;
      return '?';
    }

    if (m.found) {
      optind++;
      if (*name_end) {
        if (m.found->has_arg) {
          optarg = const_cast<char *>(name_end) + 1;
        } else {
          if (opterr) {
            if (argv[optind - 1][1] == '-')
              std::fprintf(stderr, "%s: option `--%s' doesn't allow an argument\n", argv[0],
                           m.found->name);
            else
              std::fprintf(stderr, "%s: option `%c%s' doesn't allow an argument\n", argv[0],
                           argv[optind - 1][0], m.found->name);
          }
          nextchar += std::strlen(nextchar);
          optopt = m.found->val;
          return '?';
        }
      } else if (m.found->has_arg == required_argument) {
        if (optind < argc) {
          optarg = argv[optind++];
        } else {
          if (opterr)
            std::fprintf(stderr, "%s: option `%s' requires an argument\n", argv[0],
                         argv[optind - 1]);
          nextchar += std::strlen(nextchar);
          optopt = m.found->val;
          return colon_for_missing ? ':' : '?';
        }
      }
      return long_option_result(m, longind);
    }

    // A single-dash word in long-only mode may still be a cluster of letters.
    if (!long_only || argv[optind][1] == '-' || !my_index(optstring, *nextchar)) {
      if (opterr) {
        if (argv[optind][1] == '-')
          std::fprintf(stderr, "%s: unrecognized option `--%s'\n", argv[0], nextchar);
        else
          std::fprintf(stderr, "%s: unrecognized option `%c%s'\n", argv[0], argv[optind][0],
                       nextchar);
      }
      nextchar = const_cast<char *>("");
      optind++;
      optopt = 0;
      return '?';
    }
  }

  // Letters.
  int c = static_cast<unsigned char>(*nextchar++);
  const char *temp = my_index(optstring, c);

  if (*nextchar == '\0') optind++;

  if (!temp || c == ':') {
    if (opterr) {
      if (posixly_correct)
        std::fprintf(stderr, "%s: illegal option -- %c\n", argv[0], c);
      else
        std::fprintf(stderr, "%s: invalid option -- %c\n", argv[0], c);
    }
    optopt = c;
    return '?';
  }

  // "W;": -W word means the long option named by the word.
  if (temp[0] == 'W' && temp[1] == ';') {
    if (*nextchar != '\0') {
      optarg = nextchar;
      optind++;
    } else if (optind >= argc) {
      if (opterr)
        std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
      optopt = c;
      nextchar = nullptr;
      return colon_for_missing ? ':' : '?';
    } else {
      optarg = argv[optind++];
    }

    nextchar = optarg;
    const char *name_end = end_of_name(nextchar);
    long_match m = find_long_option(longopts, nextchar, name_end);

    if (m.ambiguous && !m.exact) {
      if (opterr) std::fprintf(stderr, "%s: option `-W %s' is ambiguous\n", argv[0], optarg);
      nextchar += std::strlen(nextchar);
      return '?';
    }
    if (m.found) {
      if (*name_end) {
        if (m.found->has_arg) {
          optarg = const_cast<char *>(name_end) + 1;
        } else {
          if (opterr)
            std::fprintf(stderr, "%s: option `-W %s' doesn't allow an argument\n", argv[0],
                         m.found->name);
          nextchar += std::strlen(nextchar);
          return '?';
        }
      } else if (m.found->has_arg == required_argument) {
        if (optind < argc) {
          optarg = argv[optind++];
        } else {
          if (opterr)
            std::fprintf(stderr, "%s: option `%s' requires an argument\n", argv[0],
                         argv[optind - 1]);
          nextchar += std::strlen(nextchar);
          return colon_for_missing ? ':' : '?';
        }
      } else {
        optarg = nullptr;
      }
      return long_option_result(m, longind);
    }
    nextchar = nullptr;
    return 'W';
  }

  if (temp[1] == ':') {
    if (temp[2] == ':') {
      // Optional: only from the rest of this element.
      if (*nextchar != '\0') {
        optarg = nextchar;
        optind++;
      }
    } else if (*nextchar != '\0') {
      optarg = nextchar;
      optind++;
    } else if (optind >= argc) {
      if (opterr)
        std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], c);
      optopt = c;
      c = colon_for_missing ? ':' : '?';
    } else {
      optarg = argv[optind++];
    }
    nextchar = nullptr;
  }
  return c;
}

int getopt(int argc, char **argv, const char *optstring) {
  return _getopt_internal(argc, argv, optstring, nullptr, nullptr, 0);
}

int getopt_long(int argc, char **argv, const char *optstring, const long_option *longopts,
                int *longind) {
  return _getopt_internal(argc, argv, optstring, longopts, longind, 0);
}

int getopt_long_only(int argc, char **argv, const char *optstring,
                     const long_option *longopts, int *longind) {
  return _getopt_internal(argc, argv, optstring, longopts, longind, 1);
}

}  // namespace util
