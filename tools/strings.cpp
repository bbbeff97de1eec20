// strings: prints the runs of printable characters of at least a minimum length found in
// files. In an object file only the loaded sections with contents are scanned; any other
// file, every file after "-" or with -a, and standard input are scanned whole.
//
// Each run is one line, optionally preceded by "FILE: " (-f) and by the offset of its first
// character in the file (-t o|d|x, -o). Runs may be far longer than the minimum, so only
// the first `string_min` characters of a run are held back; the rest are copied straight
// to standard output.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "objfile/libmox.h"
#include "tools/talcomm.h"
#include "utility/getopt.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

namespace {

// Minimum run length; -1 until an option sets it.
int string_min = -1;
// Scan only the loaded sections of object files; -a and "-" clear it.
bool datasection_only = true;
bool print_filenames = false;
bool print_addresses = false;
int address_radix = 16;
const char *target = nullptr;
// Some section of the current object file was scanned.
bool got_a_section = false;

// Whole files are read in blocks of this size.
constexpr size_t read_block_size = 1 << 20;

// Printable: below 128 and upper case, lower case, digit, punctuation or the space.
// Tab, newline and the other controls break a run.
bool printable_table[256];

void init_printable_table() {
  for (int c = 0; c < 256; c++)
    printable_table[c] = c < 128 && (std::isupper(c) || std::islower(c) || std::isdigit(c) ||
                                     std::ispunct(c) || c == ' ');
}

const util::long_option long_options[] = {
    {"all", util::no_argument, nullptr, 'a'},
    {"print-file-name", util::no_argument, nullptr, 'f'},
    {"bytes", util::required_argument, nullptr, 'n'},
    {"radix", util::required_argument, nullptr, 't'},
    {"target", util::required_argument, nullptr, 'T'},
    {"help", util::no_argument, nullptr, 'h'},
    {"version", util::no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] void usage(FILE *stream, int status) {
  std::fprintf(stream,
               "Usage: %s [-afov] [-n min-len] [-min-len] [-t {o,x,d}] [-]\n"
               "       [--all] [--print-file-name] [--bytes=min-len] [--radix={o,x,d}]\n"
               "       [--target=moxname] [--help] [--version] file...\n",
               program_name);
  list_supported_targets(program_name, stream);
  if (status == 0) std::fprintf(stream, "Report bugs to bug-zeb@zeb.invalid\n");
  xexit(status);
}

// A number in C notation ("0x" hexadecimal, other leading "0" octal, else decimal), with
// a 'b' (times 512) or 'B' (times 1024) after the digits. Anything else after it ends the
// program. Decimal digits are taken in every base, as the prefix rule alone sets the base.
// Values beyond the range of an int stay at its largest value.
int integer_arg(const char *text) {
  const char *p = text;
  int base = 10;
  if (*p == '0') {
    if (p[1] == 'x') {
      base = 16;
      p += 2;
    } else {
      base = 8;
      p++;
    }
  }
  long long value = 0;
  for (;; p++) {
    int digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f')
      digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F')
      digit = *p - 'A' + 10;
    else
      break;
    value = value * base + digit;
    if (value > INT_MAX) value = INT_MAX;
  }
  if (*p == 'b') {
    value *= 512;
    p++;
  } else if (*p == 'B') {
    value *= 1024;
    p++;
  }
  if (value > INT_MAX) value = INT_MAX;
  if (*p != '\0') fatal("invalid integer argument %s", text);
  return static_cast<int>(value);
}

// Characters come from a stream or from a section's contents, either read in blocks of
// read_block_size bytes, so neither a large file nor a large section is held whole.
struct char_source {
  const unsigned char *next;
  const unsigned char *end;
  FILE *stream;
  mox *abfd;
  mox_section *sect;
  file_ptr sect_offset;             // next byte of the section to read
  mox_size_type sect_left;          // bytes of the section not yet read
  unsigned char *block;
};

bool refill(char_source &src) {
  size_t got;
  if (src.stream != nullptr) {
    got = std::fread(src.block, 1, read_block_size, src.stream);
  } else {
    got = src.sect_left < read_block_size ? src.sect_left : read_block_size;
    if (got != 0 &&
        !mox_get_section_contents(src.abfd, src.sect, src.block, src.sect_offset,
                                  static_cast<mox_size_type>(got)))
      got = 0;
    src.sect_offset += static_cast<file_ptr>(got);
    src.sect_left -= static_cast<mox_size_type>(got);
  }
  if (got == 0) return false;
  src.next = src.block;
  src.end = src.block + got;
  return true;
}

void print_run_start(const char *filename, long address) {
  if (print_filenames) std::printf("%s: ", filename);
  if (!print_addresses) return;
  switch (address_radix) {
    case 8: std::printf("%7lo ", address); break;
    case 10: std::printf("%7ld ", address); break;
    default: std::printf("%7lx ", address); break;
  }
}

// Prints every run of at least string_min printable characters that SRC gives, the
// first of them lying at ADDRESS in the file.
void print_strings(const char *filename, char_source &src, file_ptr address) {
  src.block = static_cast<unsigned char *>(xmalloc(read_block_size));
  src.next = src.end = src.block;
  std::vector<char> held;  // the first characters of the current run
  held.reserve(static_cast<size_t>(string_min < 256 ? string_min : 256));
  bool printing = false;   // the current run has reached the minimum and is being copied
  long run_start = 0;

  for (;;) {
    if (src.next == src.end && !refill(src)) break;
    const unsigned char *p = src.next;
    const unsigned char *end = src.end;
    if (printing) {
      // Copy the rest of the run; the first non-printable character ends the line.
      const unsigned char *q = p;
      while (q < end && printable_table[*q]) q++;
      std::fwrite(p, 1, static_cast<size_t>(q - p), stdout);
      address += q - p;
      if (q < end) {
        std::putchar('\n');
        printing = false;
        q++;
        address++;
      }
      src.next = q;
      continue;
    }
    while (p < end) {
      unsigned char c = *p++;
      if (!printable_table[c]) {
        held.clear();
        address++;
        continue;
      }
      if (held.empty()) run_start = static_cast<long>(address);
      held.push_back(static_cast<char>(c));
      address++;
      if (held.size() >= static_cast<size_t>(string_min)) {
        print_run_start(filename, run_start);
        std::fwrite(held.data(), 1, held.size(), stdout);
        held.clear();
        printing = true;
        break;
      }
    }
    src.next = p;
  }
  if (printing) std::putchar('\n');
  std::free(src.block);
  src.block = nullptr;
}

void print_stream_strings(const char *filename, FILE *stream) {
  char_source src = {};
  src.stream = stream;
  print_strings(filename, src, 0);
}

// A section with ALLOC, LOAD and CONTENTS: its offsets are counted from its place in the
// file. A section whose contents cannot be read is not scanned at all; its last byte is
// read first, which finds a damaged size or position before anything is printed.
void strings_a_section(mox *abfd, mox_section *sect, void *filearg) {
  const uint32_t wanted = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
  if ((sect->flags & wanted) != wanted) return;
  unsigned char last;
  if (sect->raw_size != 0 &&
      !mox_get_section_contents(abfd, sect, &last, static_cast<file_ptr>(sect->raw_size - 1), 1))
    return;
  got_a_section = true;
  char_source src = {};
  src.abfd = abfd;
  src.sect = sect;
  src.sect_left = sect->raw_size;
  print_strings(static_cast<const char *>(filearg), src, sect->filepos);
}

// True when FILE is an object file of which some section was scanned.
bool strings_object_file(const char *file) {
  mox *abfd = mox_openr(file, target);
  // Not an object file as far as we are concerned; scan it whole.
  if (abfd == nullptr) return false;
  if (!mox_check_format(abfd, mox_object)) {
    mox_close(abfd);
    return false;
  }
  got_a_section = false;
  mox_map_over_sections(abfd, strings_a_section, const_cast<char *>(file));
  if (!mox_close(abfd)) {
    mox_nonfatal(file);
    return false;
  }
  return got_a_section;
}

// False when the file could not be read.
bool strings_file(const char *file) {
  if (datasection_only && strings_object_file(file)) return true;
  FILE *stream = std::fopen(file, "rb");
  if (stream == nullptr) stream = std::fopen(file, "r");
  if (stream == nullptr) {
    std::fprintf(stderr, "%s: ", program_name);
    std::perror(file);
    return false;
  }
  print_stream_strings(file, stream);
  if (std::fclose(stream) == EOF) {
    std::fprintf(stderr, "%s: ", program_name);
    std::perror(file);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  program_name = argv[0];
  xmalloc_set_program_name(program_name);

  int optc;
  while ((optc = util::getopt_long(argc, argv, "afn:ot:v0123456789", long_options,
                                   nullptr)) != -1) {
    switch (optc) {
      case 'a': datasection_only = false; break;
      case 'f': print_filenames = true; break;
      case 'h': usage(stdout, 0);
      case 'n':
        string_min = integer_arg(util::optarg);
        if (string_min < 1) fatal("invalid number %s", util::optarg);
        break;
      case 'o':
        print_addresses = true;
        address_radix = 8;
        break;
      case 't':
        print_addresses = true;
        if (util::optarg[0] == '\0' || util::optarg[1] != '\0') usage(stderr, 1);
        switch (util::optarg[0]) {
          case 'o': address_radix = 8; break;
          case 'd': address_radix = 10; break;
          case 'x': address_radix = 16; break;
          default: usage(stderr, 1);
        }
        break;
      case 'T': target = util::optarg; break;
      case 'v': print_version("strings");
      case '?': usage(stderr, 1);
      default:
        if (optc >= '0' && optc <= '9') {
          // -12 is two options, '1' then '2'.
          if (string_min < 0)
            string_min = optc - '0';
          else if (string_min <= (INT_MAX - 9) / 10)
            string_min = string_min * 10 + (optc - '0');
          else
            string_min = INT_MAX;
          break;
        }
        usage(stderr, 1);
    }
  }
  if (string_min < 0) string_min = 4;
  init_printable_table();

  mox_init();
  set_default_mox_target();

  bool ok = true;
  if (util::optind >= argc) {
    print_stream_strings("{standard input}", stdin);
  } else {
    bool files_given = false;
    for (; util::optind < argc; util::optind++) {
      const char *arg = argv[util::optind];
      if (std::strcmp(arg, "-") == 0) {
        datasection_only = false;
        continue;
      }
      files_given = true;
      if (!strings_file(arg)) ok = false;
    }
    if (!files_given) usage(stderr, 1);
  }
  return ok ? 0 : 1;
}
