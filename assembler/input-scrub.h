// The input stack: buffers of complete lines for the statement loop, from files (.include
// nests them) and from expansion texts, with the physical and logical source positions that
// every message and listing line uses.
#pragma once

#include <cstddef>

void input_scrub_begin();
void input_scrub_end();
// Starts a source file ("" is standard input) at the outermost level; returns the position
// after the buffer's leading newline.
char *input_scrub_new_file(const char *filename);
// Pushes the current input (resuming at `position`) and starts the file.
char *input_scrub_include_file(const char *filename, char *position);
// Pushes the current input and reads the text (a macro or repeat expansion) next.
void input_scrub_include_sb(const char *text, size_t length, char *position);
// The next buffer of complete lines: *bufp gets its start; returns its end, or null at the
// end of all input.
char *input_scrub_next_buffer(char **bufp);
void input_scrub_close();
// Whether any source file was started.
int seen_at_least_1_file();
// One more line passed (nothing while reading an expansion).
void bump_line_counters();
// Sets the logical position; 1 when the logical file name changed. Line -2 steps back one.
int new_logical_line(const char *name, int line);
// The current position; null and 0 before the first file. `line` may be null.
void yomp_where(const char **file, unsigned int *line);
// Nesting depth of expansions, and its limit.
extern int macro_nest;
inline constexpr int max_macro_nest = 100;

// Include search list: ".", then the -I directories in order.
void add_include_dir(const char *path);
// Finds the path for an .include name (the first entry that opens); the name as it is when
// none does. The result lives until exit.
const char *input_scrub_find_include(const char *name);
