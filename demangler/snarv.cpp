// snarv: demangles its operands, or copies standard input to standard output
// with every label (a run of letters, digits, "_", "$" and ".") replaced by
// its demangled form when it has one.
//
// Entry points: main, usage, demangle_it, fatal, xmalloc, xrealloc. The
// demangler's buffers come from this program's own allocator, which ends the
// run with "virtual memory exhausted"; the utility library is used only for
// option scanning.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demangler/cplus-dem.h"
#include "demangler/underscore.h"
#include "utility/getopt.h"

namespace {

constexpr const char program_version[] = "2.9";

const char *program_name = "snarv";
int flags = DEMANGLE_PARAMS | DEMANGLE_ANSI;
bool strip_underscore = false;

// Labels longer than this less one are cut; the character that would be the
// last one is copied through unchanged.
constexpr int mbuffer_size = 512;
char mbuffer[mbuffer_size];

[[noreturn]] void fatal(const char *message) {
  std::fprintf(stderr, "%s: %s\n", program_name, message);
  std::exit(1);
}

void *xmalloc(std::size_t size) {
  void *p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) fatal("virtual memory exhausted");
  return p;
}

void *xrealloc(void *ptr, std::size_t size) {
  if (size == 0) size = 1;
  void *p = ptr != nullptr ? std::realloc(ptr, size) : std::malloc(size);
  if (p == nullptr) fatal("virtual memory exhausted");
  return p;
}

[[noreturn]] void usage(FILE *stream, int status) {
  std::fprintf(stream,
               "Usage: %s [-_] [-n] [-s {zeb,lucid,arm}] [--strip-underscores]\n"
               "      [--no-strip-underscores] [--format={zeb,lucid,arm}]\n"
               "      [--help] [--version] [arg...]\n",
               program_name);
  std::exit(status);
}

void demangle_it(const char *mangled_name) {
  char *result = cplus_demangle(mangled_name, flags);
  if (result == nullptr) {
    std::printf("%s\n", mangled_name);
  } else {
    std::printf("%s\n", result);
    std::free(result);
  }
}

const util::option long_options[] = {
    {"strip-underscores", util::no_argument, nullptr, '_'},
    {"format", util::required_argument, nullptr, 's'},
    {"help", util::no_argument, nullptr, 'h'},
    {"java", util::no_argument, nullptr, 'j'},
    {"no-strip-underscores", util::no_argument, nullptr, 'n'},
    {"version", util::no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

bool is_label_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '$' || c == '.';
}

// Standard input read in large blocks. Standard output is flushed before
// every read that may wait, so a reader on the other end of a pipe sees each
// label's result before the filter blocks for more input.
struct input_buffer {
  unsigned char data[65536];
  std::size_t pos = 0;
  std::size_t len = 0;
  bool at_eof = false;
};

int next_char(input_buffer &in) {
  if (in.pos == in.len) {
    if (in.at_eof) return EOF;
    std::fflush(stdout);
    ssize_t n;
    do n = read(STDIN_FILENO, in.data, sizeof in.data);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
      in.at_eof = true;
      return EOF;
    }
    in.pos = 0;
    in.len = std::size_t(n);
  }
  return in.data[in.pos++];
}

// One label: strip a leading "." (kept in the output) and, when asked, one
// "_" after it; print the demangled text or the label as it was.
void filter_label(int len) {
  mbuffer[len] = '\0';
  int skip_first = 0;
  if (mbuffer[0] == '.') ++skip_first;
  if (strip_underscore && mbuffer[skip_first] == '_') ++skip_first;
  char *result = cplus_demangle(mbuffer + skip_first, flags);
  if (result != nullptr) {
    if (mbuffer[0] == '.') std::putc('.', stdout);
    std::fputs(result, stdout);
    std::free(result);
  } else {
    std::fputs(mbuffer, stdout);
  }
}

void filter_stdin() {
  static input_buffer in;
  for (;;) {
    int i = 0;
    int c = next_char(in);
    while (c != EOF && is_label_char(c)) {
      if (i >= mbuffer_size - 1) break;
      mbuffer[i++] = char(c);
      c = next_char(in);
    }
    if (i > 0) filter_label(i);
    if (c == EOF) break;
    std::putchar(c);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 0 && argv[0] != nullptr) program_name = argv[0];
  set_demangle_allocator({xmalloc, xrealloc});
  strip_underscore = prepends_underscore;

  int c;
  while ((c = util::getopt_long(argc, argv, "_ns:j", long_options, nullptr)) != -1) {
    switch (c) {
      case '_':
        strip_underscore = true;
        break;
      case 'n':
        strip_underscore = false;
        break;
      case 'j':
        flags |= DEMANGLE_JAVA;
        break;
      case 's':
        if (std::strcmp(util::optarg, "zeb") == 0) {
          current_demangling_style = DEMANGLE_ZEB;
        } else if (std::strcmp(util::optarg, "lucid") == 0) {
          current_demangling_style = DEMANGLE_LUCID;
        } else if (std::strcmp(util::optarg, "arm") == 0) {
          current_demangling_style = DEMANGLE_ARM;
        } else {
          std::fprintf(stderr, "%s: unknown demangling style `%s'\n", program_name,
                       util::optarg);
          std::exit(1);
        }
        break;
      case 'h':
        usage(stdout, 0);
      case 'v':
        std::printf("ZEB %s version %s\n", program_name, program_version);
        std::exit(0);
      default:
        usage(stderr, 1);
    }
  }

  if (util::optind < argc) {
    for (int i = util::optind; i < argc; i++) demangle_it(argv[i]);
  } else {
    filter_stdin();
  }
  std::exit(0);
}
