// The input stack: line buffers of complete lines from files and expansion texts, the
// nesting of .include files and expansions, and the physical and logical positions.
//
// Each buffer begins with a newline so the statement loop may look one byte back. The
// incomplete last line of a block is carried to the front of the next buffer; only a line
// longer than the buffer makes it grow.
#include "assembler/input-scrub.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembler/app.h"
#include "assembler/as.h"
#include "assembler/cond.h"
#include "assembler/input-file.h"
#include "assembler/messages.h"
#include "utility/obstack.h"
#include "utility/xmalloc.h"

int macro_nest;

namespace {

constexpr size_t BEFORE_SIZE = 1;  // the leading newline
constexpr size_t AFTER_SIZE = 1;   // room for the NUL after the last complete line

char *buffer_start;
char *partial_where;
size_t partial_size;
char save_source;
size_t buffer_length;

const char *physical_input_file;
const char *logical_input_file;
unsigned physical_input_line;
int logical_input_line;
bool any_file_seen;

// The expansion text being read (from_sb) and the read position in it, -1 for a file.
char *from_sb;
size_t from_sb_len;
long sb_index = -1;

struct input_state {
  char *buffer_start;
  char *partial_where;
  size_t partial_size;
  char save_source;
  size_t buffer_length;
  const char *physical_input_file;
  const char *logical_input_file;
  unsigned physical_input_line;
  int logical_input_line;
  long sb_index;
  char *from_sb;
  size_t from_sb_len;
  input_state *next_saved_file;
  input_file_saved_state *file_state;
  char *return_position;
  char *return_limit;  // the end of the buffer the position lies in
};

input_state *next_saved_file;

size_t allocation_size() { return buffer_length * 2 + BEFORE_SIZE + AFTER_SIZE; }

char *new_line_buffer() {
  char *b = static_cast<char *>(xmalloc(allocation_size()));
  b[0] = '\n';
  return b;
}

void input_scrub_push(char *position) {
  auto *saved = static_cast<input_state *>(xmalloc(sizeof(input_state)));
  saved->buffer_start = buffer_start;
  saved->partial_where = partial_where;
  saved->partial_size = partial_size;
  saved->save_source = save_source;
  saved->buffer_length = buffer_length;
  saved->physical_input_file = physical_input_file;
  saved->logical_input_file = logical_input_file;
  saved->physical_input_line = physical_input_line;
  saved->logical_input_line = logical_input_line;
  saved->sb_index = sb_index;
  saved->from_sb = from_sb;
  saved->from_sb_len = from_sb_len;
  saved->next_saved_file = next_saved_file;
  saved->file_state = input_file_push();
  saved->return_position = position;
  // The caller may be reading a buffer of its own (an #APP section, an expansion): its
  // end is where reading stops again after the return.
  saved->return_limit = buffer_limit ? buffer_limit : partial_where;
  next_saved_file = saved;

  logical_input_line = -1;
  logical_input_file = nullptr;
  buffer_length = input_file_buffer_size;
  sb_index = -1;
  from_sb = nullptr;
  from_sb_len = 0;
  partial_size = 0;
  buffer_start = new_line_buffer();
  partial_where = buffer_start + BEFORE_SIZE;
}

char *input_scrub_pop(input_state *saved, char **limit) {
  std::free(buffer_start);
  input_file_pop(saved->file_state);
  buffer_start = saved->buffer_start;
  partial_where = saved->partial_where;
  partial_size = saved->partial_size;
  save_source = saved->save_source;
  buffer_length = saved->buffer_length;
  physical_input_file = saved->physical_input_file;
  logical_input_file = saved->logical_input_file;
  physical_input_line = saved->physical_input_line;
  logical_input_line = saved->logical_input_line;
  sb_index = saved->sb_index;
  from_sb = saved->from_sb;
  from_sb_len = saved->from_sb_len;
  next_saved_file = saved->next_saved_file;
  char *position = saved->return_position;
  *limit = saved->return_limit;
  std::free(saved);
  return position;
}

// The end of input at this level: back to the includer, or null at the outermost level.
char *end_of_level(char **bufp) {
  partial_size = 0;
  if (next_saved_file == nullptr) return nullptr;
  char *limit;
  *bufp = input_scrub_pop(next_saved_file, &limit);
  return limit;
}

// The position after the last newline in [start, end), or null when there is none.
char *after_last_newline(char *start, char *end) {
  for (char *p = end; p > start; --p)
    if (p[-1] == '\n') return p;
  return nullptr;
}

}  // namespace

void input_scrub_begin() {
  buffer_length = input_file_buffer_size;
  buffer_start = new_line_buffer();
  partial_where = buffer_start + BEFORE_SIZE;
  partial_size = 0;
  physical_input_file = nullptr;
  logical_input_file = nullptr;
  physical_input_line = 0;
  logical_input_line = -1;
  sb_index = -1;
  next_saved_file = nullptr;
  input_file_begin();
  do_scrub_begin(flag_m68k_mri);
}

void input_scrub_end() {
  if (buffer_start) {
    std::free(buffer_start);
    buffer_start = nullptr;
    input_file_end();
  }
}

char *input_scrub_new_file(const char *filename) {
  input_file_open(filename, !flag_no_comments);
  physical_input_file = filename[0] ? filename : "{standard input}";
  physical_input_line = 0;
  app_set_source(physical_input_file, 1);
  any_file_seen = true;
  partial_size = 0;
  return buffer_start + BEFORE_SIZE;
}

char *input_scrub_include_file(const char *filename, char *position) {
  input_scrub_push(position);
  return input_scrub_new_file(filename);
}

void input_scrub_include_sb(const char *text, size_t length, char *position) {
  if (macro_nest > max_macro_nest) yomp_fatal("macros nested too deeply");
  ++macro_nest;
  input_scrub_push(position);

  bool lead = length != 0 && text[0] != '\n';
  from_sb_len = length + (lead ? 1 : 0);
  from_sb = static_cast<char *>(xmalloc(from_sb_len + 1));
  if (lead) from_sb[0] = '\n';
  std::memcpy(from_sb + (lead ? 1 : 0), text, length);
  from_sb[from_sb_len] = '\0';
  sb_index = 1;

  // Messages inside the expansion carry the position of the call.
  logical_input_file = next_saved_file->logical_input_file;
  logical_input_line = next_saved_file->logical_input_line;
}

char *input_scrub_next_buffer(char **bufp) {
  if (sb_index >= 0) {
    if (static_cast<size_t>(sb_index) < from_sb_len) {
      *bufp = from_sb + sb_index;
      sb_index = static_cast<long>(from_sb_len);
      return from_sb + from_sb_len;
    }
    std::free(from_sb);
    from_sb = nullptr;
    from_sb_len = 0;
    cond_finish_check(macro_nest);
    --macro_nest;
    return end_of_level(bufp);
  }

  char *start = buffer_start + BEFORE_SIZE;
  if (partial_size) {
    std::memmove(start, partial_where, partial_size);
    start[0] = save_source;
  }
  char *limit = input_file_give_next_buffer(start + partial_size);
  if (limit == nullptr) {
    if (partial_size) yomp_warn("Partial line at end of file ignored");
    return end_of_level(bufp);
  }

  char *last = after_last_newline(start, limit);
  while (last == nullptr) {
    // One line longer than the buffer: grow and read more behind it.
    size_t used = static_cast<size_t>(limit - buffer_start);
    buffer_length += input_file_buffer_size;
    while (allocation_size() < used + input_file_buffer_size + AFTER_SIZE)
      buffer_length += input_file_buffer_size;
    buffer_start = static_cast<char *>(xrealloc(buffer_start, allocation_size()));
    start = buffer_start + BEFORE_SIZE;
    limit = buffer_start + used;
    char *more = input_file_give_next_buffer(limit);
    if (more == nullptr) {
      yomp_warn("partial line at end of file ignored");
      // The includer goes on where it was, as at any other end of file.
      return end_of_level(bufp);
    }
    last = after_last_newline(limit, more);
    limit = more;
  }

  partial_where = last;
  partial_size = static_cast<size_t>(limit - last);
  save_source = *partial_where;
  *partial_where = '\0';
  *bufp = start;
  return partial_where;
}

void input_scrub_close() { input_file_close(); }

int seen_at_least_1_file() { return any_file_seen ? 1 : 0; }

void bump_line_counters() {
  if (sb_index >= 0) return;
  ++physical_input_line;  // unsigned: wraps
  // A logical line set near the top of int (".appline 2147483647") stays there rather than
  // overflowing into the "not set" range.
  if (logical_input_line >= 0 && logical_input_line < INT_MAX) ++logical_input_line;
}

int new_logical_line(const char *name, int line) {
  if (line >= 0)
    logical_input_line = line;
  else if (line == -2 && logical_input_line > 0)
    --logical_input_line;
  if (name != nullptr &&
      (logical_input_file == nullptr || std::strcmp(name, logical_input_file) != 0)) {
    logical_input_file = name;
    return 1;
  }
  return 0;
}

void yomp_where(const char **file, unsigned int *line) {
  if (logical_input_file != nullptr && (line == nullptr || logical_input_line >= 0)) {
    *file = logical_input_file;
    if (line) *line = static_cast<unsigned>(logical_input_line);
  } else if (physical_input_file != nullptr) {
    *file = physical_input_file;
    if (line) *line = physical_input_line;
  } else {
    *file = nullptr;
    if (line) *line = 0;
  }
}

// ---------------------------------------------------------------------------------------
// Include search list

namespace {
const char **include_dirs;
int include_dir_count;
int include_dir_maxlen = 1;
}  // namespace

void add_include_dir(const char *path) {
  if (include_dir_count == 0) {
    include_dirs = static_cast<const char **>(xmalloc(2 * sizeof(const char *)));
    include_dirs[0] = ".";
    include_dir_count = 2;
  } else {
    ++include_dir_count;
    include_dirs = static_cast<const char **>(
        xrealloc(include_dirs, static_cast<size_t>(include_dir_count) * sizeof(const char *)));
  }
  include_dirs[include_dir_count - 1] = path;
  int len = static_cast<int>(std::strlen(path));
  if (len > include_dir_maxlen) include_dir_maxlen = len;
}

const char *input_scrub_find_include(const char *name) {
  // Chosen paths live until exit, like the names of every other source file.
  static util::obstack paths;
  static bool paths_ready;
  if (!paths_ready) {
    util::obstack_init(&paths);
    paths_ready = true;
  }
  size_t name_len = std::strlen(name);
  for (int i = 0; i < include_dir_count; ++i) {
    util::obstack_grow(&paths, include_dirs[i], std::strlen(include_dirs[i]));
    util::obstack_1grow(&paths, '/');
    util::obstack_grow0(&paths, name, name_len);
    char *path = static_cast<char *>(util::obstack_finish(&paths));
    if (FILE *f = std::fopen(path, "r")) {
      std::fclose(f);
      return path;
    }
    util::obstack_free(&paths, path);
  }
  return name;
}
