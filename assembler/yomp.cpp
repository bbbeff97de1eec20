// yomp, the MIPS ECOFF assembler: emulation choice, the command line, the one assembly
// pass over every source file, the object file and the exit status.
//
// The object is written into an exclusively created temporary beside the output and
// renamed into place only when it is complete and wanted; a run with errors (or a fatal
// error) leaves nothing under the output name unless -Z keeps it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "assembler/as.h"
#include "assembler/cond.h"
#include "assembler/config/itbl-ops.h"
#include "assembler/depend.h"
#include "assembler/expr.h"
#include "assembler/frags.h"
#include "assembler/input-scrub.h"
#include "assembler/listing.h"
#include "assembler/macro.h"
#include "assembler/messages.h"
#include "assembler/obj.h"
#include "assembler/output-file.h"
#include "assembler/read.h"
#include "assembler/sb.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"
#include "assembler/tc.h"
#include "assembler/write.h"
#include "utility/getopt.h"
#include "utility/getruntime.h"
#include "utility/hex.h"
#include "utility/tempfile.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

namespace {

constexpr char version[] = "2.9";
constexpr char target_alias[] = "mips-unknown-ecoff";

// Declared ahead of its body because the emulation records below store its address.
void common_emul_init();

// The three records share one init function, one target-name function and one object format; they
// differ in the name that selects them and in the flags word that common_emul_init takes apart.
constexpr emulation mipsbecoff = {nullptr, "mipsbecoff", common_emul_init, mipsecoff_mox_name,
                                  0x28, nullptr, &ecoff_format_ops};
constexpr emulation mipslecoff = {nullptr, "mipslecoff", common_emul_init, mipsecoff_mox_name,
                                  0x08, nullptr, &ecoff_format_ops};
constexpr emulation mipsecoff = {nullptr, "mipsecoff", common_emul_init, mipsecoff_mox_name,
                                 0x48, nullptr, &ecoff_format_ops};
// Searched by exact name in select_emulation_mode. A new emulation needs an entry here, and the
// count asserted below has to follow.
constexpr const emulation *emulations[] = {&mipsbecoff, &mipslecoff, &mipsecoff};
constexpr int n_emulations = sizeof emulations / sizeof emulations[0];
static_assert(n_emulations == 3);

// A symbol given with --defsym, held until the symbol table can take it. New entries go to the
// head, so main defines them in the reverse of their command-line order. The entry owns its name.
struct defsym_entry {
  defsym_entry *next;
  char *name;
  offsetT value;
};
defsym_entry *defsyms;

// Instruction table files named on the command line, newest first. The records and their names
// stay allocated for the whole run.
struct itbl_file_entry {
  itbl_file_entry *next;
  char *name;
};
itbl_file_entry *itbl_files;

// Start time in microseconds, as dump_statistics divides the difference by 1000000. The program
// break taken beside it is the base for the data size.
long start_time;
void *start_break;

// The object being written: the temporary's name until it is renamed or removed, and the
// path it is renamed to; or, for a device or pipe, the output itself.
char *object_temp;
// Points at the same string as out_file_name and is not a copy, so that string must live until the
// object is settled.
const char *object_path;
bool object_in_place;

// Runs before parse_args, which merely checks that an emulation option agrees with the choice made
// here. The command line wins over YOMP_EMULATION, and that wins over the built-in default. An
// unknown name is fatal.
void select_emulation_mode(int argc, char **argv) {
  const char *name = nullptr;
  for (int i = 1; i < argc; ++i) {
    // Four characters are compared, so a shortened spelling such as --emul is found as well. Both
    // "--emulation=mipslecoff" and "--emulation mipslecoff" give the name mipslecoff.
    if (std::strncmp(argv[i], "--em", 4) != 0) continue;
    const char *eq = std::strchr(argv[i], '=');
    if (eq)
      name = eq + 1;
    else if (i + 1 < argc)
      name = argv[i + 1];
    // "--emulation=" leaves an empty name and a final "--emulation" leaves a null one; both are
    // refused here instead of falling back to the environment.
    if (name == nullptr || *name == '\0') yomp_fatal("missing emulation mode name");
    // The first emulation option decides; a later one that differs is rejected by parse_args.
    break;
  }
  if (name == nullptr) name = std::getenv("YOMP_EMULATION");
  if (name == nullptr) name = "mipsbecoff";
  for (const emulation *e : emulations)
    if (std::strcmp(name, e->name) == 0) {
      // Must be stored before init is called, because common_emul_init reads the flags and the
      // format through this_emulation.
      this_emulation = e;
      e->init();
      return;
    }
  yomp_fatal("unrecognized emulation name `%s'", name);
}

// Spreads the chosen emulation over the globals: object format, byte order, flags and fake label
// name.
void common_emul_init() {
  this_format = this_emulation->format;
  unsigned flags = this_emulation->flags;
  unsigned underscore = (flags & EMUL_UNDERSCORE_MASK) >> EMUL_UNDERSCORE_SHIFT;
  // The value 2 leaves the choice to the object format. It is replaced by 0 or 1 in the flags too,
  // so readers of emul_flags find the settled answer.
  if (underscore == 2) {
    underscore = (this_format->flags & FORMAT_LEADING_UNDERSCORE) ? 1 : 0;
    flags = (flags & ~EMUL_UNDERSCORE_MASK) | (underscore << EMUL_UNDERSCORE_SHIFT);
  }
  unsigned endian = (flags & EMUL_ENDIAN_MASK) >> EMUL_ENDIAN_SHIFT;
  // An endian field of 2 leaves target_big_endian as it was; 0 and 1 are stored as they are.
  if (endian != 2) target_big_endian = static_cast<int>(endian);
  emul_flags = flags;
  fake_label_name = this_emulation->fake_label_name;
  // Without a name from the emulation, targets with leading underscores get the form without a
  // dot, and the others the form with one.
  if (fake_label_name == nullptr) fake_label_name = underscore ? "L0\001" : ".L0\001";
}

void print_version_id() {
  // -v and --verbose both come here, and repeating them must not repeat the banner.
  static bool printed;
  if (printed) return;
  printed = true;
  std::fprintf(stderr, "ZEB assembler version %s (%s)", version, target_alias);
  std::fprintf(stderr, ", using MOX version %s", version);
  std::fprintf(stderr, "\n");
}

void show_usage(FILE *stream) {
  std::fprintf(stream, "Usage: %s [option...] [asmfile...]\n", myname);
  std::fputs("Options:\n"
             "-a[sub-option...]\tturn on listings\n"
             "  Sub-options [default hls]:\n"
             "  c\tomit false conditionals\n"
             "  d\tomit debugging directives\n"
             "  h\tinclude high-level source\n"
             "  l\tinclude assembly\n"
             "  m     include macro expansions\n"
             "  n\tomit forms processing\n"
             "  s\tinclude symbols\n"
             "  =file set listing file name (must be last sub-option)\n",
             stream);
  std::fputs("-D\t\t\tproduce assembler debugging messages\n"
             "--defsym SYM=VAL\tdefine symbol SYM to given value\n"
             "-f\t\t\tskip whitespace and comment preprocessing\n"
             "--gstabs\t\tgenerate stabs debugging information\n"
             "--help\t\t\tshow this message and exit\n"
             "-I DIR\t\t\tadd DIR to search list for .include directives\n"
             "-J\t\t\tdon't warn about signed overflow\n"
             "-K\t\t\twarn when differences altered for long displacements\n"
             "-L,--keep-locals\tkeep local symbols (e.g. starting with `L')\n",
             stream);
  std::fputs("-M,--mri\t\tassemble in MRI compatibility mode\n"
             "--MD FILE\t\twrite dependency information in FILE (default none)\n"
             "-nocpp\t\t\tignored\n"
             "-o OBJFILE\t\tname the object-file output OBJFILE (default a.out)\n"
             "-R\t\t\tfold data section into text section\n"
             "--statistics\t\tprint various measured statistics from execution\n"
             "--strip-local-absolute\tstrip local absolute symbols\n"
             "--traditional-format\tUse same format as native assembler when possible\n"
             "--version\t\tprint assembler version number and exit\n"
             "-W\t\t\tsuppress warnings\n"
             "--itbl INSTTBL\t\textend instruction set to include instructions\n"
             "\t\t\tmatching the specifications defined in file INSTTBL\n"
             "-w\t\t\tignored\n"
             "-X\t\t\tignored\n"
             "-Z\t\t\tgenerate object file even after errors\n",
             stream);
  std::fputs("--listing-lhs-width\tset the width in words of the output data column of\n"
             "\t\t\tthe listing\n"
             "--listing-lhs-width2\tset the width in words of the continuation lines\n"
             "\t\t\tof the output data column; ignored if smaller than\n"
             "\t\t\tthe width of the first line\n"
             "--listing-rhs-width\tset the max width in characters of the lines from\n"
             "\t\t\tthe source file\n"
             "--listing-cont-lines\tset the maximum number of continuation lines used\n"
             "\t\t\tfor the output data column of the listing\n",
             stream);
  md_show_usage(stream);
}

// The codes begin at 150, above the ASCII letters, so one switch in parse_args can handle long
// options and short option letters without a clash.
enum option_code : int {
  OPTION_HELP = 150,
  OPTION_NOCPP,
  OPTION_STATISTICS,
  OPTION_VERSION,
  OPTION_DUMPCONFIG,
  OPTION_VERBOSE,
  OPTION_EMULATION,
  OPTION_DEFSYM,
  OPTION_INSTTBL,
  OPTION_LISTING_LHS_WIDTH,
  OPTION_LISTING_LHS_WIDTH2,
  OPTION_LISTING_RHS_WIDTH,
  OPTION_LISTING_CONT_LINES,
  OPTION_DEPFILE,
  OPTION_GSTABS,
  OPTION_STRIP_LOCAL_ABSOLUTE,
  OPTION_TRADITIONAL_FORMAT,
};
// Seventeen codes counted from 150 end at 166; inserting or removing one fails the build until
// this number is changed too.
static_assert(OPTION_TRADITIONAL_FORMAT == 166);

using util::no_argument;
using util::required_argument;

// Has no terminating entry: parse_args appends the target's table, whose own terminator closes the
// merged one. Entries that return a letter, such as keep-locals with 'L', share the case of the
// short option.
constexpr util::long_option std_longopts[] = {
    {"help", no_argument, nullptr, OPTION_HELP},
    {"keep-locals", no_argument, nullptr, 'L'},
    {"mri", no_argument, nullptr, 'M'},
    {"nocpp", no_argument, nullptr, OPTION_NOCPP},
    {"statistics", no_argument, nullptr, OPTION_STATISTICS},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {"dump-config", no_argument, nullptr, OPTION_DUMPCONFIG},
    {"verbose", no_argument, nullptr, OPTION_VERBOSE},
    {"emulation", required_argument, nullptr, OPTION_EMULATION},
    {"defsym", required_argument, nullptr, OPTION_DEFSYM},
    {"itbl", required_argument, nullptr, OPTION_INSTTBL},
    {"listing-lhs-width", required_argument, nullptr, OPTION_LISTING_LHS_WIDTH},
    {"listing-lhs-width2", required_argument, nullptr, OPTION_LISTING_LHS_WIDTH2},
    {"listing-rhs-width", required_argument, nullptr, OPTION_LISTING_RHS_WIDTH},
    {"listing-cont-lines", required_argument, nullptr, OPTION_LISTING_CONT_LINES},
    {"MD", required_argument, nullptr, OPTION_DEPFILE},
    {"gstabs", no_argument, nullptr, OPTION_GSTABS},
    {"strip-local-absolute", no_argument, nullptr, OPTION_STRIP_LOCAL_ABSOLUTE},
    {"traditional-format", no_argument, nullptr, OPTION_TRADITIONAL_FORMAT},
};

// The leading dash makes the scanner return operands in place, as option code 1, so options may
// follow file names. One colon asks for an argument; the two after 'a' make it optional and null
// when absent.
constexpr char std_shortopts[] = "-JLMRWZfa::DI:o:vwXt:";

void read_itbl(char *name) {
  auto *e = static_cast<itbl_file_entry *>(xmalloc(sizeof(itbl_file_entry)));
  e->next = itbl_files;
  e->name = xstrdup(name);
  itbl_files = e;
  // The table is read while the options are still being scanned, and a failure ends the run with
  // status 1.
  if (itbl_parse(e->name) != 0) {
    std::fprintf(stderr, "Failed to read instruction table %s\n", e->name);
    xexit(1);
  }
}

// Letters add up over repeated -a options: "-al -as" selects the listing and the symbols. A bare
// -a arrives as a null argument and falls through to the default.
void listing_option(const char *arg) {
  if (arg) {
    for (const char *p = arg; *p; ++p) {
      switch (*p) {
        case 'c': listing |= LISTING_NOCOND; break;
        case 'd': listing |= LISTING_NODEBUG; break;
        case 'h': listing |= LISTING_HLL; break;
        case 'l': listing |= LISTING_LISTING; break;
        case 'm': listing |= LISTING_MACEXP; break;
        case 'n': listing |= LISTING_NOFORM; break;
        case 's': listing |= LISTING_SYMBOLS; break;
        case '=': {
          // Static, so that a second "=file" can free the name stored by the first one.
          static char *owned_name;
          std::free(owned_name);
          listing_filename = owned_name = xstrdup(p + 1);
          // Moves to the last character, so that the loop's increment lands on the terminator. For
          // "=x.lst" the length is 6 and p advances by 5 to the 't'.
          p += std::strlen(p) - 1;
          break;
        }
        default:
          yomp_fatal("invalid listing option `%c'", *p);
      }
    }
  }
  // "-a=x.lst" names a file but sets no listing bit, so it gets the default set as well.
  if (!listing) listing = LISTING_DEFAULT;
}

void defsym_option(char *arg) {
  char *eq = std::strchr(arg, '=');
  // The second test refuses an empty name, as in "=5".
  if (eq == nullptr || eq == arg) yomp_fatal("bad defsym; format is --defsym name=value");
  char *copy = xstrdup(arg);
  // Cuts the copy at the equals sign, so that for "N=16" the entry keeps "N"; the value is still
  // read from the untouched argument.
  copy[eq - arg] = '\0';
  auto *e = static_cast<defsym_entry *>(xmalloc(sizeof(defsym_entry)));
  e->next = defsyms;
  e->name = copy;
  // Base 0 accepts decimal, hexadecimal and octal text: 16, 0x10 and 020 give the same value.
  e->value = static_cast<offsetT>(static_cast<valueT>(std::strtol(eq + 1, nullptr, 0)));
  defsyms = e;
}

// Turns options into global settings and hands back a new argument vector that holds the program
// name and the operands. The order of options matters where one handler reads what another has
// set, as with the listing widths.
void parse_args(int *pargc, char ***pargv) {
  int argc = *pargc;
  char **argv = *pargv;

  // The target's table ends at an entry with a null name; the count leaves it out, and the copy
  // below adds one to bring it along.
  size_t md_count = 0;
  while (md_longopts[md_count].name) ++md_count;
  constexpr size_t std_count = sizeof std_longopts / sizeof std_longopts[0];
  // The scanner may keep pointing into the table: it lives until exit.
  static util::long_option *longopts;
  longopts = static_cast<util::long_option *>(
      xmalloc((std_count + md_count + 1) * sizeof(util::long_option)));
  std::memcpy(longopts, std_longopts, sizeof std_longopts);
  std::memcpy(longopts + std_count, md_longopts, (md_count + 1) * sizeof(util::long_option));

  size_t short_len = std::strlen(std_shortopts);
  // The standard letters go first so that their leading dash stays the first character, where the
  // scanner looks for it.
  char *shortopts = static_cast<char *>(xmalloc(short_len + std::strlen(md_shortopts) + 1));
  std::memcpy(shortopts, std_shortopts, short_len);
  std::strcpy(shortopts + short_len, md_shortopts);

  // The program name, then the operands in order.
  char **new_argv = static_cast<char **>(xmalloc((static_cast<size_t>(argc) + 1) * sizeof(char *)));
  // An operand comes from one argv slot, so argc + 1 slots have room for the program name, the
  // operands and the closing null.
  int new_argc = 1;
  new_argv[0] = argv[0];

  for (;;) {
    // The long_only form accepts long names after a single dash, which is how -nocpp works.
    int optc = util::getopt_long_only(argc, argv, shortopts, longopts, nullptr);
    if (optc == -1) break;
    char *optarg = util::optarg;
    switch (optc) {
      case 1:
        // A lone "-" becomes the empty name, the same one perform_an_assembly_pass uses when there
        // are no operands.
        new_argv[new_argc++] = std::strcmp(optarg, "-") == 0 ? const_cast<char *>("") : optarg;
        break;
      case '?':
        xexit(1);
      case 'J': flag_signed_overflow_ok = 1; break;
      case 'L': flag_keep_locals = 1; break;
      case 'M': flag_mri = 1; break;
      case 'R': flag_readonly_data_in_text = 1; break;
      case 'W': flag_no_warnings = 1; break;
      case 'Z': flag_always_generate_output = 1; break;
      case 'f': flag_no_comments = 1; break;
      case 'a': listing_option(optarg); break;
      case 'D': flag_debug = 1; break;
      case 'I': add_include_dir(xstrdup(optarg)); break;
      case 'o': {
        // A later -o replaces an earlier one.
        static char *owned_name;
        std::free(owned_name);
        out_file_name = owned_name = xstrdup(optarg);
        break;
      }
      case 'v': print_version_id(); break;
      case 'w':
      case 'X':
      case OPTION_NOCPP:
        break;
      case 't':
      case OPTION_INSTTBL:
        read_itbl(optarg);
        break;
      case OPTION_HELP:
        show_usage(stdout);
        xexit(0);
      case OPTION_STATISTICS: flag_print_statistics = 1; break;
      case OPTION_VERSION:
        std::printf("ZEB assembler %s\n", version);
        std::printf("This program is part of the ZEB tool-chain for MIPS ECOFF targets.\n");
        std::printf("It is provided as is, with no warranty of any kind.\n");
        std::printf("This assembler was configured for a target of `%s'.\n", target_alias);
        xexit(0);
      case OPTION_DUMPCONFIG:
        std::fprintf(stderr, "alias = %s\n", target_alias);
        std::fprintf(stderr, "canonical = %s\n", target_alias);
        std::fprintf(stderr, "cpu-type = %s\n", "mips");
        std::fprintf(stderr, "mox-target = %s\n", mips_target_format());
        xexit(0);
      case OPTION_VERBOSE: print_version_id(); break;
      case OPTION_EMULATION:
        // The emulation has been in force since select_emulation_mode, so naming it again is
        // harmless, while naming another one is fatal.
        if (std::strcmp(optarg, this_emulation->name) != 0)
          yomp_fatal("multiple emulation names specified");
        break;
      case OPTION_DEFSYM: defsym_option(optarg); break;
      case OPTION_LISTING_LHS_WIDTH:
        listing_lhs_width = std::atoi(optarg);
        // Keeps continuation lines at least as wide as the first line: a first width of 4 raises a
        // second width of 2 to 4.
        if (listing_lhs_width_second < listing_lhs_width)
          listing_lhs_width_second = listing_lhs_width;
        break;
      case OPTION_LISTING_LHS_WIDTH2: {
        int width = std::atoi(optarg);
        // Measured against the first width known so far; a value that is not larger is ignored.
        if (width > listing_lhs_width) listing_lhs_width_second = width;
        break;
      }
      case OPTION_LISTING_RHS_WIDTH: listing_rhs_width = std::atoi(optarg); break;
      case OPTION_LISTING_CONT_LINES: listing_lhs_cont_lines = std::atoi(optarg); break;
      case OPTION_DEPFILE: start_dependencies(optarg); break;
      case OPTION_GSTABS: debug_type = DEBUG_STABS; break;
      case OPTION_STRIP_LOCAL_ABSOLUTE: flag_strip_local_absolute = 1; break;
      case OPTION_TRADITIONAL_FORMAT: flag_traditional_format = 1; break;
      default:
        // Whatever the common switch does not know is offered to the target, and a zero answer
        // ends the run with status 1.
        if (!md_parse_option(optc, optarg)) xexit(1);
        break;
    }
  }
  // Operands after "--".
  for (int i = util::optind; i < argc; ++i)
    new_argv[new_argc++] = std::strcmp(argv[i], "-") == 0 ? const_cast<char *>("") : argv[i];
  new_argv[new_argc] = nullptr;

  // The scan is over, so the letters can go; the long table stays, being static.
  std::free(shortopts);
  *pargc = new_argc;
  *pargv = new_argv;
}

// Registered as an exit hook, so the figures also appear for a run that ends early through xexit.
void dump_statistics() {
  long run_time = get_run_time() - start_time;
  std::fprintf(stderr, "%s: total time in assembly: %ld.%06ld\n", myname, run_time / 1000000,
               run_time % 1000000);
  // Growth of the program break since main began; memory that the allocator maps separately is not
  // part of it.
  long data_size = static_cast<long>(static_cast<char *>(sbrk(0)) -
                                     static_cast<char *>(start_break));
  std::fprintf(stderr, "%s: data size %ld\n", myname, data_size);
  subsegs_print_statistics(stderr);
  write_print_statistics(stderr);
  symbol_print_statistics(stderr);
  read_print_statistics(stderr);
}

// The exit hook for a run that ends before the object is complete: the temporary goes,
// and so does an old object under the output name unless -Z keeps it.
void remove_unfinished_object() {
  // A null name means the object is already settled or was never begun, so the hook does nothing
  // after a normal run.
  if (object_temp == nullptr) return;
  unlink(object_temp);
  std::free(object_temp);
  object_temp = nullptr;
  if (!flag_always_generate_output && !object_in_place) unlink_if_ordinary(object_path);
}

// An interrupted run takes its temporary along.
void remove_temp_on_signal(int sig) {
  // Restores the default action and raises the signal again, so the parent process sees a death by
  // that signal and not an ordinary exit.
  if (object_temp) unlink(object_temp);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Creates the output handle on an exclusively created temporary beside the output. A
// symbolic link in the output's place is replaced, never written through, as the linker
// does. A device or a pipe in the output's place gets the finished object copied into it
// and is never removed: a file renamed over it would replace it.
void create_object_file() {
  if (std::strcmp(out_file_name, "-") == 0) {
    output_file_create(out_file_name);  // refused: no object on standard output
    return;
  }
  struct stat st;
  // stat follows symbolic links, so a link to a device counts as the device. If stat fails, as for
  // an output that does not exist yet, the ordinary path with a rename is taken.
  object_in_place = stat(out_file_name, &st) == 0 &&
                    (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) ||
                     S_ISSOCK(st.st_mode));
  object_path = out_file_name;

  // A device keeps its name: the object is made among the temporary files and copied in.
  std::string beside = object_path;
  if (object_in_place) {
    const char *tmpdir = std::getenv("TMPDIR");
    // The closing slash makes the text a directory, so that "beside" it means inside it.
    beside = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/";
  }
  char *temp = nullptr;
  int fd = create_temp_beside(beside.c_str(), ".yomp", &temp);
  if (fd < 0) {
    mox_set_error(mox_error_system_call);
    yomp_perror("FATAL: Can't create %s", out_file_name);
    xexit(1);
  }
  // Creating the file reserved the name; the output handle below opens it by that name.
  close(fd);
  object_temp = temp;
  xatexit(remove_unfinished_object);
  // signal returns the previous action. A signal that was ignored on entry, such as SIGHUP under
  // nohup, is set back to ignored.
  for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE})
    if (std::signal(sig, remove_temp_on_signal) == SIG_IGN) std::signal(sig, SIG_IGN);
  output_file_create(temp);
}

// Copies the finished object into the device or pipe named as the output.
bool copy_into_place(const char *temp) {
  int from = open(temp, O_RDONLY);
  if (from < 0) return false;
  // Opened without O_CREAT: the device or pipe was there when the output was created and must
  // still be there.
  int to = open(out_file_name, O_WRONLY);
  bool ok = to >= 0;
  static char block[65536];
  while (ok) {
    ssize_t n = read(from, block, sizeof block);
    if (n < 0) ok = false;
    if (n <= 0) break;
    // A pipe may take fewer bytes than offered, so writing resumes at done until the block is out.
    // An interrupted write leaves done unchanged and is tried again.
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(to, block + done, static_cast<size_t>(n - done));
      if (w < 0 && errno != EINTR) ok = false;
      if (w > 0) done += w;
    }
  }
  // Keeps the read or write error across the two closes, for the caller's message.
  int saved = errno;
  if (to >= 0 && close(to) != 0) ok = false;
  close(from);
  errno = saved;
  return ok;
}

// Puts the finished object under its name, or removes it.
void settle_object_file(bool keep) {
  if (object_temp == nullptr) return;
  char *temp = object_temp;
  // Cleared before anything can fail, so that the exit hook run by the xexit below finds nothing
  // left to remove.
  object_temp = nullptr;
  if (!keep) {
    unlink(temp);
    std::free(temp);
    if (!object_in_place) unlink_if_ordinary(object_path);
    return;
  }
  // The temporary lies in the output's directory, which keeps both names on one file system, as
  // rename requires.
  bool ok = object_in_place ? copy_into_place(temp) : rename(temp, object_path) == 0;
  if (!ok) {
    // unlink and free may change errno, and the message has to report why the rename or the copy
    // failed.
    int saved = errno;
    unlink(temp);
    std::free(temp);
    errno = saved;
    mox_set_error(mox_error_system_call);
    yomp_perror("FATAL: Can't create %s", out_file_name);
    xexit(1);
  }
  // A rename has used up the temporary's name; a copy leaves the file behind.
  if (object_in_place) unlink(temp);
  std::free(temp);
}

// Creates the standard sections, lets the target set itself up and then reads the sources in
// operand order into the same set of sections.
void perform_an_assembly_pass(int argc, char **argv) {
  need_pass_2 = 0;

  text_section = subseg_new(".text", 0);
  data_section = subseg_new(".data", 0);
  bss_section = subseg_new(".bss", 0);
  // The flags wanted for a section are masked with those the object format supports.
  uint32_t applicable = mox_target_section_flags(stdoutput->xvec);
  mox_set_section_flags(stdoutput, text_section,
                        applicable & (SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE));
  mox_set_section_flags(stdoutput, data_section, applicable & (SEC_ALLOC | SEC_LOAD | SEC_RELOC));
  mox_set_section_flags(stdoutput, bss_section, applicable & SEC_ALLOC);
  seg_info(bss_section)->bss = 1;

  subseg_new("*ABS*", 0);
  subseg_new("*UND*", 0);
  reg_section = subseg_new("*ZYOMP `reg' section*", 0);
  expr_section = subseg_new("*ZYOMP `expr' section*", 0);

  // The calls above each created another subsection, so .text is selected again before the target
  // and the first source begin.
  subseg_set(text_section, 0);
  md_begin();

  bool any = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    any = true;
    read_a_source_file(argv[i]);
  }
  if (!any) read_a_source_file("");
}

// The macro processor's expression callback: one expression of `text` from `index`; the
// result's number goes to *value, and the characters consumed are returned.
int macro_expr(const char *message, int index, sb *text, int *value) {
  sb_terminate(text);
  // expr reads through the global input_line_pointer, so it is aimed at the macro text and put
  // back afterwards; otherwise the reader would lose its place in the source.
  char *hold = input_line_pointer;
  char *start = text->ptr + index;
  input_line_pointer = start;
  expression e;
  expr(0, &e);
  // Measured before the pointer is restored, since it relies on where expr stopped.
  int consumed = static_cast<int>(input_line_pointer - start);
  input_line_pointer = hold;
  if (e.X_op != O_constant) yomp_bad("%s", message);
  *value = e.X_add_number;
  return consumed;
}

}  // namespace

int main(int argc, char **argv) {
  start_time = get_run_time();
  start_break = sbrk(0);
  myname = argv[0];
  xmalloc_set_program_name(myname);
  mox_set_error_program_name(myname);
  out_file_name = "a.out";
  hex_init();
  mox_init();

  select_emulation_mode(argc, argv);
  symbol_begin();
  frag_init();
  subsegs_begin();
  parse_args(&argc, &argv);
  read_begin();
  input_scrub_begin();
  expr_begin();
  // Has to follow parse_args, which sets the flag; the same holds for flag_mri in the next call.
  if (flag_print_statistics) xatexit(dump_statistics);
  macro_init(0, flag_mri, 0, macro_expr);

  create_object_file();
  if (stdoutput == nullptr) yomp_assert("yomp", __LINE__, __func__);

  mips_init_after_args();
  itbl_init();

  // The symbols are made before the first source is read, so conditionals there can test them. The
  // list head moves on before the entry is freed.
  for (defsym_entry *e = defsyms; e; e = defsyms) {
    symbol_entry *sym =
        symbol_new(e->name, absolute_section, static_cast<valueT>(e->value), &zero_address_frag);
    symbol_table_insert(sym);
    defsyms = e->next;
    std::free(e->name);  // the symbol keeps a copy
    std::free(e);
  }

  perform_an_assembly_pass(argc, argv);

  cond_finish_check(-1);
  md_mips_end();

  // With no source file read there is no object, even under -Z.
  bool keep = seen_at_least_1_file() && (flag_always_generate_output || had_errors() == 0);
  subsegs_finish();
  if (keep) write_object_file();
  listing_print(listing_filename);
  // Nothing reads the frags or the fix-ups again: the library writes its own records.
  write_free_frags_and_fixups();
  output_file_close(out_file_name);
  // Writing, listing and closing can report errors of their own, so the count is looked at again
  // before the object gets its name.
  if (had_errors() > 0 && !flag_always_generate_output) keep = false;
  settle_object_file(keep);

  input_scrub_end();
  // -Z keeps the object but not a zero status, and the dependency file is written for runs without
  // errors.
  if (had_errors() > 0) xexit(1);
  print_dependencies();
  xexit(0);
}
