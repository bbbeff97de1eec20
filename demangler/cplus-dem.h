// C++ name demangler for the zeb, lucid and arm mangling schemes, with the
// operator table and the two operator-name lookups built on it.
//
// cplus_demangle turns bar__C3FooiPCc into "Foo::bar(int, char const *) const"
// or answers null for a name that is not mangled. It keeps no state between
// calls except the default style and the marker characters.
#pragma once

#include <cstddef>
#include <string>

// Options word of cplus_demangle: printing options and one style bit.
inline constexpr int DEMANGLE_PARAMS = 0x001;  // parameter lists, static/const suffixes
inline constexpr int DEMANGLE_ANSI = 0x002;    // const and volatile qualifiers
inline constexpr int DEMANGLE_JAVA = 0x004;    // "." for "::", no "*", JArray templates
inline constexpr int DEMANGLE_AUTO = 0x100;    // treated like zeb where styles are tested
inline constexpr int DEMANGLE_ZEB = 0x200;
inline constexpr int DEMANGLE_LUCID = 0x400;
inline constexpr int DEMANGLE_ARM = 0x800;
inline constexpr int DEMANGLE_STYLE_MASK = 0xf00;

// Style used by a request whose style bits are all clear.
extern int current_demangling_style;

// The demangled text in memory from the demangler's allocator (the caller
// frees it with free), or null for a null, empty or unrecognised name.
char *cplus_demangle(const char *mangled, int options);

// Replaces the first of the three marker characters "$", ".", "$".
void set_cplus_marker_for_demangling(int ch);

// Every buffer the demangler builds, results included, comes from these;
// they never return null. The defaults are the utility library's xmalloc and
// xrealloc; the filter program installs its own.
struct demangle_allocator {
  void *(*xmalloc)(std::size_t size);
  void *(*xrealloc)(void *ptr, std::size_t size);
};
void set_demangle_allocator(const demangle_allocator &fns);

// One row of the operator table: mangled code, operator text, and
// DEMANGLE_ANSI in flags for the codes of the newer mangling.
struct optable_row {
  const char *in;
  const char *out;
  int flags;
};
inline constexpr std::size_t optable_size = 78;
extern const optable_row optable[optable_size];

// Code of the first row whose text is exactly opname and whose ANSI flag
// equals the DEMANGLE_ANSI bit of options; null when there is none.
const char *cplus_mangle_opname(const char *opname, int options);

// Sets result to "operator" plus the operator text (or " " plus a type) of an
// operator function name and answers 1; answers 0 with result empty.
int cplus_demangle_opname(const char *opname, std::string &result, int options);
