// size: prints the section sizes of object files, executables and archive members, as one
// line of text, data and bss totals per file (Berkeley form) or as a table of every
// section with its size and address (System V form), in decimal, octal or hexadecimal.
//
// Exit status: 0; 1 when a file could not be opened or closed; 2 when an archive could not
// be walked to its end; 3 when a format was not recognised or ambiguous. The last problem
// met decides.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objfile/libmox.h"
#include "tools/corefile.h"
#include "tools/talcomm.h"
#include "utility/getopt.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

namespace {

enum radix_kind { decimal = 0, octal = 1, hexadecimal = 2 };

int berkeley_format = 1;
radix_kind radix = decimal;
const char *target = nullptr;
int show_version = 0;
int show_help = 0;
int return_code = 0;

// Berkeley totals of the current file, and the lines printed so far in the run.
mox_size_type textsize, datasize, bsssize;
int berkeley_lines_seen = 0;

// System V column data of the current file.
int svi_namelen;
int svi_vmalen;
int svi_sizelen;
mox_vma svi_maxvma;
mox_size_type svi_total;

const util::long_option long_options[] = {
    {"format", util::required_argument, nullptr, 200},
    {"radix", util::required_argument, nullptr, 201},
    {"target", util::required_argument, nullptr, 202},
    {"version", util::no_argument, &show_version, 1},
    {"help", util::no_argument, &show_help, 1},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] void usage(FILE *stream, int status) {
  std::fprintf(stream,
               "Usage: %s [-ABdoxV] [--format=berkeley|sysv] [--radix=8|10|16]\n"
               "       [--target=moxname] [--version] [--help] [file...]\n",
               program_name);
  std::fprintf(stream, "default is --format=berkeley\n");
  list_supported_targets(program_name, stream);
  if (status == 0) std::fprintf(stream, "Report bugs to bug-zeb@zeb.invalid\n");
  xexit(status);
}

// The number in the radix's form: "%lu", "0%lo" or "0x%lx".
int format_number(char *buffer, size_t size, mox_size_type value) {
  unsigned long v = value;
  switch (radix) {
    case octal: return std::snprintf(buffer, size, "0%lo", v);
    case hexadecimal: return std::snprintf(buffer, size, "0x%lx", v);
    case decimal: break;
  }
  return std::snprintf(buffer, size, "%lu", v);
}

int size_number(mox_size_type value) {
  char buffer[40];
  return format_number(buffer, sizeof buffer, value);
}

void rprint_number(int width, mox_size_type value) {
  char buffer[40];
  format_number(buffer, sizeof buffer, value);
  std::printf("%*s", width, buffer);
}

// Allocated sections only: code or read-only is text, else with contents data, else bss.
void berkeley_sum(mox *, mox_section *sec, void *) {
  uint32_t flags = sec->flags;
  if ((flags & SEC_ALLOC) == 0) return;
  mox_size_type size = sec->raw_size;
  if ((flags & (SEC_CODE | SEC_READONLY)) != 0)
    textsize += size;
  else if ((flags & SEC_HAS_CONTENTS) != 0)
    datasize += size;
  else
    bsssize += size;
}

void print_berkeley_format(mox *abfd) {
  textsize = datasize = bsssize = 0;
  mox_map_over_sections(abfd, berkeley_sum, nullptr);

  if (berkeley_lines_seen++ == 0)
    std::puts(radix == octal ? "   text\t   data\t    bss\t    oct\t    hex\tfilename"
                             : "   text\t   data\t    bss\t    dec\t    hex\tfilename");

  unsigned long total = static_cast<mox_size_type>(textsize + datasize + bsssize);
  rprint_number(7, textsize);
  std::putchar('\t');
  rprint_number(7, datasize);
  std::putchar('\t');
  rprint_number(7, bsssize);
  std::printf(radix == octal ? "\t%7lo\t%7lx\t" : "\t%7lu\t%7lx\t", total, total);
  std::fputs(abfd->filename, stdout);
  if (abfd->my_archive) std::printf(" (ex %s)", abfd->my_archive->filename);
}

bool sysv_counts(const mox_section *sec) {
  return !mox_is_abs_section(sec) && !mox_is_und_section(sec) && !mox_is_com_section(sec);
}

void sysv_internal_sizer(mox *, mox_section *sec, void *) {
  if (!sysv_counts(sec)) return;
  int namelen = static_cast<int>(std::strlen(sec->name));
  if (namelen > svi_namelen) svi_namelen = namelen;
  svi_total += sec->raw_size;
  if (sec->vma > svi_maxvma) svi_maxvma = sec->vma;
}

void sysv_internal_printer(mox *, mox_section *sec, void *) {
  if (!sysv_counts(sec)) return;
  std::printf("%-*s   ", svi_namelen, sec->name);
  rprint_number(svi_sizelen, sec->raw_size);
  std::printf("   ");
  rprint_number(svi_vmalen, sec->vma);
  std::printf("\n");
}

void print_sysv_format(mox *abfd) {
  svi_total = 0;
  svi_maxvma = 0;
  svi_namelen = 0;
  mox_map_over_sections(abfd, sysv_internal_sizer, nullptr);
  svi_vmalen = size_number(svi_maxvma);
  if (svi_vmalen < 4) svi_vmalen = 4;  // "addr"
  svi_sizelen = size_number(svi_total);
  if (svi_sizelen < 4) svi_sizelen = 4;  // "size"

  std::printf("%s  ", abfd->filename);
  if (abfd->my_archive) std::printf(" (ex %s)", abfd->my_archive->filename);
  std::printf(":\n%-*s   %*s   %*s\n", svi_namelen, "section", svi_sizelen, "size", svi_vmalen,
              "addr");
  mox_map_over_sections(abfd, sysv_internal_printer, nullptr);
  std::printf("%-*s   ", svi_namelen, "Total");
  rprint_number(svi_sizelen, svi_total);
  std::printf("\n\n");
}

void print_sizes(mox *abfd) {
  if (berkeley_format)
    print_berkeley_format(abfd);
  else
    print_sysv_format(abfd);
}

// One file or archive member.
void display_mox(mox *abfd) {
  char **matching = nullptr;

  // Nested archives are not sized.
  if (mox_check_format(abfd, mox_archive)) return;

  if (mox_check_format_matches(abfd, mox_object, &matching)) {
    print_sizes(abfd);
    std::printf("\n");
    return;
  }
  if (mox_get_error() == mox_error_file_ambiguously_recognized) {
    mox_nonfatal(abfd->filename);
    list_matching_formats(matching);
    std::free(matching);
    return_code = 3;
    return;
  }

  if (mox_check_format_matches(abfd, mox_core, &matching)) {
    print_sizes(abfd);
    std::fputs(" (core file", stdout);
    const char *core_cmd = mox_core_file_failing_command(abfd);
    if (core_cmd) std::printf(" invoked as %s", core_cmd);
    std::puts(")\n");
    return;
  }

  mox_nonfatal(abfd->filename);
  if (mox_get_error() == mox_error_file_ambiguously_recognized) {
    list_matching_formats(matching);
    std::free(matching);
  }
  return_code = 3;
}

// Members stay open until the archive is closed: the walk steps from each one to the next.
void display_archive(mox *file) {
  mox *arfile = nullptr;
  for (;;) {
    mox_set_error(mox_error_no_error);
    arfile = mox_openr_next_archived_file(file, arfile);
    if (arfile == nullptr) {
      if (mox_get_error() != mox_error_no_more_archived_files) {
        mox_nonfatal(file->filename);
        return_code = 2;
      }
      break;
    }
    display_mox(arfile);
  }
}

void display_file(const char *filename) {
  mox *file = mox_openr(filename, target);
  if (file == nullptr) {
    mox_nonfatal(filename);
    return_code = 1;
    return;
  }
  if (mox_check_format(file, mox_archive))
    display_archive(file);
  else
    display_mox(file);
  if (!mox_close(file)) {
    mox_nonfatal(filename);
    return_code = 1;
  }
}

}  // namespace

int main(int argc, char **argv) {
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  mox_init();
  set_default_mox_target();

  int c;
  while ((c = util::getopt_long(argc, argv, "ABVdox", long_options, nullptr)) != -1) {
    switch (c) {
      case 200:  // --format
        switch (util::optarg[0]) {
          case 'B':
          case 'b': berkeley_format = 1; break;
          case 'S':
          case 's': berkeley_format = 0; break;
          default:
            std::fprintf(stderr, "invalid argument to --format: %s\n", util::optarg);
            usage(stderr, 1);
        }
        break;
      case 201:  // --radix
        switch (std::strtol(util::optarg, nullptr, 10)) {
          case 10: radix = decimal; break;
          case 8: radix = octal; break;
          case 16: radix = hexadecimal; break;
          default:
            std::printf("Invalid radix: %s\n", util::optarg);
            usage(stderr, 1);
        }
        break;
      case 202: target = util::optarg; break;
      case 'A': berkeley_format = 0; break;
      case 'B': berkeley_format = 1; break;
      case 'V': show_version = 1; break;
      case 'd': radix = decimal; break;
      case 'x': radix = hexadecimal; break;
      case 'o': radix = octal; break;
      case 0: break;
      default: usage(stderr, 1);
    }
  }

  if (show_version) print_version("size");
  if (show_help) usage(stdout, 0);

  if (util::optind == argc)
    display_file("a.out");
  else
    for (; util::optind < argc; util::optind++) display_file(argv[util::optind]);

  return return_code;
}
