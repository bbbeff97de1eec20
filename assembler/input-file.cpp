// The file level of the input: one open source file, its first-line check for #NO_APP,
// and block reads directly or through the scrubber.
#include "assembler/input-file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembler/app.h"
#include "assembler/messages.h"
#include "utility/xmalloc.h"

namespace {

// Holds at most one open stream and hands its bytes out block by block. input_file_open picks the
// stream and examines its first line; input_file_give_next_buffer then fills the caller's buffer
// on each call until a block comes back empty, when it closes the stream and returns null. With
// preprocess nonzero the bytes go through do_scrub_chars, which fetches them with read_block;
// otherwise fread writes straight to the caller. A nested file needs input_file_push before its
// open, because open overwrites these variables.
FILE *f_in;
const char *file_name;
int preprocess;
// Set by the first short read, so later calls return nothing without touching the stream; on a
// terminal another fread could wait for more input.
bool at_eof;
// The scrubber's reads land here; the scrubbed text goes to the caller's buffer.
char read_buffer[input_file_buffer_size];

// The system's reason (errno) through the library's error text.
void report_system_error(const char *format, const char *name) {
  mox_set_error(mox_error_system_call);
  yomp_perror(format, name);
}

size_t read_block(char **from) {
  *from = read_buffer;
  if (f_in == nullptr || at_eof) return 0;
  size_t n = std::fread(read_buffer, 1, sizeof read_buffer, f_in);
  if (n < sizeof read_buffer) {
    if (std::ferror(f_in)) {
      report_system_error("Can't read from %s", file_name);
      // A read error counts as the end of the file, and the bytes of the broken block are dropped.
      n = 0;
    }
    at_eof = true;
  }
  return n;
}

}  // namespace

struct input_file_saved_state {
  FILE *f_in;
  const char *file_name;
  int preprocess;
  bool at_eof;
  app_saved_state *app_save;
};

void input_file_begin() {
  f_in = nullptr;
  at_eof = false;
}

void input_file_end() {}

input_file_saved_state *input_file_push() {
  auto *saved = static_cast<input_file_saved_state *>(xmalloc(sizeof(input_file_saved_state)));
  saved->f_in = f_in;
  saved->file_name = file_name;
  saved->preprocess = preprocess;
  saved->at_eof = at_eof;
  // A null app_save records that the scrubber was not in use; input_file_pop tests this pointer to
  // decide whether to restore it.
  saved->app_save = preprocess ? app_push() : nullptr;
  input_file_begin();
  return saved;
}

void input_file_pop(input_file_saved_state *saved) {
  input_file_end();
  f_in = saved->f_in;
  file_name = saved->file_name;
  preprocess = saved->preprocess;
  at_eof = saved->at_eof;
  if (saved->app_save) app_pop(saved->app_save);
  std::free(saved);
}

void input_file_open(const char *filename, int pre) {
  preprocess = pre;
  at_eof = false;
  if (filename[0] == '\0') {
    f_in = stdin;
    file_name = "{standard input}";
  } else {
    f_in = std::fopen(filename, "rb");
    file_name = filename;
  }
  if (f_in == nullptr) {
    // yomp_bad may change errno before report_system_error gets to use it.
    int saved = errno;
    yomp_bad("Can't open %s for reading.", file_name);
    errno = saved;
    report_system_error("%s", file_name);
    return;
  }

  // A first line "#NO_APP" turns scrubbing off; a first line starting with '#' is always
  // taken as a comment line.
  int c = std::getc(f_in);
  if (c == '#') {
    c = std::getc(f_in);
    if (c == 'N') {
      char rest[80];
      if (std::fgets(rest, sizeof rest, f_in) == nullptr) rest[0] = '\0';
      // For "#NO_APP" and a newline, rest holds "O_APP\n", so scrubbing goes off and only the
      // newline is pushed back: the line reads as blank and still counts. If rest has no newline,
      // the line goes on, and a '#' is pushed back to keep its remainder a comment.
      if (std::strcmp(rest, "O_APP\n") == 0) preprocess = 0;
      std::ungetc(std::strchr(rest, '\n') ? '\n' : '#', f_in);
    } else if (c == '\n') {
      std::ungetc('\n', f_in);
    } else {
      std::ungetc('#', f_in);
    }
  } else if (c != EOF) {
    std::ungetc(c, f_in);
  }
}

char *input_file_give_next_buffer(char *where) {
  if (f_in == nullptr) return nullptr;
  size_t size;
  if (preprocess) {
    size = do_scrub_chars(read_block, where, input_file_buffer_size);
  } else {
    char *block = where;
    size = 0;
    if (!at_eof) {
      size = std::fread(block, 1, input_file_buffer_size, f_in);
      if (size < input_file_buffer_size) {
        if (std::ferror(f_in)) {
          report_system_error("Can't read from %s", file_name);
          size = 0;
        }
        at_eof = true;
      }
    }
  }
  if (size) return where + size;
  input_file_close();
  return nullptr;
}

void input_file_close() {
  if (f_in == nullptr) return;
  if (f_in != stdin && std::fclose(f_in) != 0) report_system_error("Can't close %s", file_name);
  // Standard input stays open; clearing its end-of-file flag lets it be read again.
  if (f_in == stdin) clearerr(stdin);
  f_in = nullptr;
}
