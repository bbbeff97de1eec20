// Shell wildcard matching with the POSIX fnmatch interface.
// In namespace util because the C library has the same names; never include
// <fnmatch.h> together with this header (its macros would clash).
#pragma once

namespace util {

inline constexpr int FNM_NOMATCH = 1;

inline constexpr int FNM_PATHNAME = 1;     // '/' only matched by a literal '/'
inline constexpr int FNM_FILE_NAME = FNM_PATHNAME;
inline constexpr int FNM_NOESCAPE = 2;     // backslash is an ordinary character
inline constexpr int FNM_PERIOD = 4;       // leading '.' only matched literally
inline constexpr int FNM_LEADING_DIR = 8;  // "/..." may follow a full match
inline constexpr int FNM_CASEFOLD = 16;    // ASCII letters compared as lower case

// 0 when the text matches the pattern, FNM_NOMATCH (1) when not.
int fnmatch(const char *pattern, const char *text, int flags);

}  // namespace util
