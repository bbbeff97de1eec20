// qorven: turns code addresses of an executable into source file names and line numbers
// (and, with -f, function names) from its debugging information.
//
// Addresses are hexadecimal, from the command line or, when there are none, one per line
// from standard input; the answer to each is flushed before the next is read, so another
// program can feed a stream of addresses and read the answers line by line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demangler/cplus-dem.h"
#include "objfile/libmox.h"
#include "tools/talcomm.h"
#include "utility/getopt.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

namespace {

bool with_functions = false;
bool do_demangle = false;
bool base_names = false;

// Address arguments still to translate, and the next one.
int naddr;
char **addr;

// The executable's symbol table, or null when it has none.
mox_symbol **syms = nullptr;

// The address being translated and what the line lookup said about it.
mox_vma pc;
bool found;
const char *filename;
const char *functionname;
unsigned line;

const util::long_option long_options[] = {
    {"basenames", util::no_argument, nullptr, 's'},
    {"demangle", util::no_argument, nullptr, 'C'},
    {"exe", util::required_argument, nullptr, 'e'},
    {"functions", util::no_argument, nullptr, 'f'},
    {"target", util::required_argument, nullptr, 'b'},
    {"help", util::no_argument, nullptr, 'H'},
    {"version", util::no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] void usage(FILE *stream, int status) {
  std::fprintf(stream,
               "Usage: %s [-CfsHV] [-b moxname] [--target=moxname]\n"
               "       [-e executable] [--exe=executable] [--demangle]\n"
               "       [--basenames] [--functions] [addr addr ...]\n",
               program_name);
  list_supported_targets(program_name, stream);
  if (status == 0) std::fprintf(stream, "Report bugs to bug-zeb@zeb.invalid\n");
  xexit(status);
}

void slurp_symtab(mox *abfd) {
  if ((abfd->flags & HAS_SYMS) == 0) return;
  long storage = mox_get_symtab_upper_bound(abfd);
  if (storage < 0) mox_fatal(abfd->filename);
  syms = static_cast<mox_symbol **>(xmalloc(static_cast<size_t>(storage)));
  if (mox_canonicalize_symtab(abfd, syms) < 0) mox_fatal(abfd->filename);
}

// The ECOFF line lookup works on absolute addresses, so the first allocated section that
// starts at or below the address only supplies the offset base, and its answer stands.
void find_address_in_section(mox *abfd) {
  for (mox_section *sec = abfd->sections; sec != nullptr; sec = sec->next) {
    if ((sec->flags & SEC_ALLOC) == 0) continue;
    if (pc < sec->vma) continue;
    found = mox_find_nearest_line(abfd, sec, syms, pc - sec->vma, &filename, &functionname,
                                  &line);
    return;
  }
}

// The next address text, from the arguments or from standard input; null at the end.
const char *next_address(char *buffer, int size, bool from_stdin) {
  if (from_stdin) return std::fgets(buffer, size, stdin);
  if (naddr <= 0) return nullptr;
  naddr--;
  return *addr++;
}

void translate_addresses(mox *abfd) {
  bool read_stdin = naddr == 0;
  char addr_hex[100];
  const char *text;
  while ((text = next_address(addr_hex, sizeof addr_hex, read_stdin)) != nullptr) {
    pc = mox_scan_vma(text, nullptr, 16);
    found = false;
    filename = nullptr;
    functionname = nullptr;
    line = 0;
    find_address_in_section(abfd);

    if (with_functions) {
      if (!found || functionname == nullptr || *functionname == '\0') {
        std::printf("??\n");
      } else {
        char *res = do_demangle ? cplus_demangle(functionname, DEMANGLE_PARAMS | DEMANGLE_ANSI)
                                : nullptr;
        std::printf("%s\n", res ? res : functionname);
        std::free(res);
      }
    }

    if (!found) {
      std::printf("??:0\n");
    } else {
      const char *shown = filename;
      if (shown != nullptr && base_names) {
        const char *slash = std::strrchr(shown, '/');
        if (slash != nullptr) shown = slash + 1;
      }
      // A line without a file name keeps its line number.
      std::printf("%s:%u\n", shown ? shown : "??", line);
    }
    std::fflush(stdout);
  }
}

void process_file(const char *file_name, const char *target) {
  mox *abfd = mox_openr(file_name, target);
  if (abfd == nullptr) mox_fatal(file_name);

  if (mox_check_format(abfd, mox_archive))
    fatal("%s: can not get addresses from archive", file_name);

  char **matching = nullptr;
  if (!mox_check_format_matches(abfd, mox_object, &matching)) {
    mox_nonfatal(abfd->filename);
    if (mox_get_error() == mox_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      std::free(matching);
    }
    xexit(1);
  }

  slurp_symtab(abfd);
  translate_addresses(abfd);

  std::free(syms);
  syms = nullptr;
  mox_close(abfd);
}

}  // namespace

int main(int argc, char **argv) {
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  mox_init();
  set_default_mox_target();

  const char *file_name = nullptr;
  const char *target = nullptr;
  int c;
  while ((c = util::getopt_long(argc, argv, "b:Ce:sfHV", long_options, nullptr)) != -1) {
    switch (c) {
      case 0: break;
      case 'b': target = util::optarg; break;
      case 'C': do_demangle = true; break;
      case 'e': file_name = util::optarg; break;
      case 's': base_names = true; break;
      case 'f': with_functions = true; break;
      case 'V': print_version("qorven");
      case 'H': usage(stdout, 0);
      default: usage(stderr, 1);
    }
  }

  if (file_name == nullptr) file_name = "a.out";
  addr = argv + util::optind;
  naddr = argc - util::optind;

  process_file(file_name, target);
  return 0;
}
