// Dependency output: names registered once each, written newest first, quoted for make
// and wrapped before column 70.
#include "assembler/depend.h"

#include <cstdlib>
#include <cstring>

#include "assembler/as.h"
#include "assembler/hash.h"
#include "assembler/messages.h"
#include "utility/xmalloc.h"

namespace {

struct dependency_entry {
  char *file;
  dependency_entry *next;
};

const char *dep_file;
dependency_entry *dep_chain;
// Keyed by each entry's own copy of the name, so callers of register_dependency may reuse their
// buffers.
hash_table *dep_names;  // the names already on the chain
int column;

constexpr int max_columns = 70;

// Measures the quoted name first, since quoting can lengthen it. At column 60 a 9-character name
// stays on the line, while one of 10 moves to the next. A name at column 0 is never wrapped,
// however long.
void wrap_output(FILE *f, const char *name, int separator) {
  int len = quote_string_for_make(nullptr, name);
  if (len == 0) return;
  if (column != 0 && column + len >= max_columns) {
    std::fputs(" \\\n ", f);
    column = 0;
    // The continuation line already begins with a blank, so a second one is dropped; a colon is
    // still written.
    if (separator == ' ') separator = '\0';
  }
  if (separator == ' ') {
    std::putc(' ', f);
    ++column;
  }
  quote_string_for_make(f, name);
  column += len;
  if (separator == ':') {
    std::putc(':', f);
    ++column;
  }
}

}  // namespace

void start_dependencies(const char *filename) { dep_file = filename; }

void register_dependency(const char *filename) {
  // Names registered before start_dependencies are not kept.
  if (dep_file == nullptr) return;
  if (dep_names == nullptr) dep_names = hash_new();
  if (hash_find(dep_names, filename) != nullptr) return;
  auto *dep = static_cast<dependency_entry *>(xmalloc(sizeof(dependency_entry)));
  dep->file = xstrdup(filename);
  dep->next = dep_chain;
  dep_chain = dep;
  hash_jam(dep_names, dep->file, dep);
}

// Counts and writes in the same pass, so both uses agree on the length. A dollar sign is doubled;
// a, backslash, blank, b becomes a, three backslashes, blank, b, and returns 6.
int quote_string_for_make(FILE *stream, const char *name) {
  int length = 0;
  for (const char *p = name;; ++p) {
    char c = *p;
    if (c == '\0' || c == ' ' || c == '\t') {
      // The backslashes right before a blank (or the end) are doubled.
      for (const char *q = p; q > name && q[-1] == '\\'; --q) {
        if (stream) std::putc('\\', stream);
        ++length;
      }
      if (c == '\0') return length;
      if (stream) std::putc('\\', stream);
      ++length;
    } else if (c == '$') {
      if (stream) std::putc('$', stream);
      ++length;
    }
    if (stream) std::putc(c, stream);
    ++length;
  }
}

void print_dependencies() {
  if (dep_file == nullptr) return;
  FILE *f = std::fopen(dep_file, "w");
  if (f == nullptr) {
    yomp_warn("Can't open `%s' for writing", dep_file);
    return;
  }
  column = 0;
  wrap_output(f, out_file_name, ':');
  for (dependency_entry *dep = dep_chain; dep; dep = dep->next) wrap_output(f, dep->file, ' ');
  std::putc('\n', f);
  // Closing flushes buffered output, so a failed write may first show up here.
  if (std::fclose(f) != 0) yomp_warn("Can't close %s", dep_file);
}
