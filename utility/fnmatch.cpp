// Shell wildcard matching. No state and no memory; a star recurses once per
// candidate position. Neither the pattern nor the text is read beyond its
// terminating zero.

#include "utility/fnmatch.h"

namespace util {

namespace {

// Characters compare as signed bytes, so ranges over bytes above 127 behave
// as they always have.
int fold(char c, int flags) {
  int v = static_cast<signed char>(c);
  if ((flags & FNM_CASEFOLD) && v >= 'A' && v <= 'Z') v = v - 'A' + 'a';
  return v;
}

// A leading '.' (at the start of the text, or after '/' in path-name mode)
// needs a literal '.' in the pattern.
bool leading_period(const char *n, const char *text, int flags) {
  return (flags & FNM_PERIOD) && *n == '.' &&
         (n == text || ((flags & FNM_PATHNAME) && n[-1] == '/'));
}

bool contains_slash(const char *n) {
  for (; *n; n++)
    if (*n == '/') return true;
  return false;
}

// `text` is the start of the whole text, for the leading-period rule.
int match(const char *p, const char *n, const char *text, int flags) {
  char pc;
  while ((pc = *p++) != '\0') {
    int c = fold(pc, flags);
    switch (c) {
      case '?':
        if (*n == '\0') return FNM_NOMATCH;
        if ((flags & FNM_PATHNAME) && *n == '/') return FNM_NOMATCH;
        if (leading_period(n, text, flags)) return FNM_NOMATCH;
        break;

      case '\\':
        if (!(flags & FNM_NOESCAPE)) {
          if (*p == '\0') return FNM_NOMATCH;  // a trailing backslash matches nothing
          c = fold(*p++, flags);
        }
        if (fold(*n, flags) != c) return FNM_NOMATCH;
        break;

      case '*': {
        if (leading_period(n, text, flags)) return FNM_NOMATCH;

        // A run of '?' and '*': each '?' takes one character, a further
        // '*' adds nothing to the first.
        for (pc = *p++; pc == '?' || pc == '*'; pc = *p++) {
          if (pc == '?') {
            if (*n == '\0') return FNM_NOMATCH;
            if ((flags & FNM_PATHNAME) && *n == '/') return FNM_NOMATCH;
            n++;
          }
        }

        if (pc == '\0') {
          // In path-name mode a star stops at '/'.
          if ((flags & FNM_PATHNAME) && contains_slash(n))
            return (flags & FNM_LEADING_DIR) ? 0 : FNM_NOMATCH;
          return 0;
        }

        const char *rest = p - 1;
        int c1 = fold((!(flags & FNM_NOESCAPE) && pc == '\\') ? *p : pc, flags);
        for (; *n != '\0'; n++) {
          if ((pc == '[' || fold(*n, flags) == c1) && match(rest, n, text, flags) == 0) return 0;
          if ((flags & FNM_PATHNAME) && *n == '/') break;
        }
        return FNM_NOMATCH;
      }

      case '[': {
        if (*n == '\0') return FNM_NOMATCH;
        if (leading_period(n, text, flags)) return FNM_NOMATCH;
        if ((flags & FNM_PATHNAME) && *n == '/') return FNM_NOMATCH;

        const bool invert = *p == '!' || *p == '^';
        if (invert) p++;
        const int tc = fold(*n, flags);

        bool in_set = false;
        pc = *p++;
        for (;;) {
          // One member, or the start of a range.
          if (!(flags & FNM_NOESCAPE) && pc == '\\') {
            if (*p == '\0') return FNM_NOMATCH;
            pc = *p++;
          }
          if (pc == '\0') return FNM_NOMATCH;
          int lo = fold(pc, flags);
          int hi = lo;

          pc = *p++;
          if (pc == '\0') return FNM_NOMATCH;
          if ((flags & FNM_PATHNAME) && pc == '/') return FNM_NOMATCH;

          if (pc == '-' && *p != ']') {
            char end = *p++;
            if (!(flags & FNM_NOESCAPE) && end == '\\') {
              if (*p == '\0') return FNM_NOMATCH;
              end = *p++;
            }
            if (end == '\0') return FNM_NOMATCH;
            hi = fold(end, flags);
            pc = *p++;
          }

          if (tc >= lo && tc <= hi) {
            in_set = true;
            break;
          }
          if (pc == ']') break;
        }

        if (in_set) {
          // Skip the rest of the expression; pc is the character after the
          // member that matched.
          while (pc != ']') {
            if (pc == '\0') return FNM_NOMATCH;
            if (!(flags & FNM_NOESCAPE) && pc == '\\') {
              if (*p == '\0') return FNM_NOMATCH;
              p++;
            }
            pc = *p++;
          }
        }
        if (in_set == invert) return FNM_NOMATCH;
        break;
      }

      default:
        if (c != fold(*n, flags)) return FNM_NOMATCH;
        break;
    }
    n++;
  }

  if (*n == '\0') return 0;
  if ((flags & FNM_LEADING_DIR) && *n == '/') return 0;
  return FNM_NOMATCH;
}

}  // namespace

int fnmatch(const char *pattern, const char *text, int flags) {
  return match(pattern, text, text, flags);
}

}  // namespace util
