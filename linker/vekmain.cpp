// The linker's entry point: set up the settings records, choose the
// emulation, read the command line and the script, run the link phases,
// write the output, the map and the cross references, and exit.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linker/lexsup.h"
#include "linker/vek.h"
#include "linker/vekcallbacks.h"
#include "linker/vekcref.h"
#include "linker/vekemul.h"
#include "linker/vekfile.h"
#include "linker/vekgram.h"
#include "linker/veklang.h"
#include "linker/veklex.h"
#include "linker/vekmisc.h"
#include "linker/vekwrite.h"
#include "utility/getruntime.h"
#include "utility/tempfile.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

// Drives one link from the command line to exit and holds the global settings and output state
// that the other linker modules share. main fills the records with defaults before the emulation
// and the options touch them, then parses a script, processes the statements and writes the
// result. Errors take two routes: a message with %F exits at once through xexit, while %X just
// clears config.make_executable, which main tests after writing. The exit hook remove_output runs
// on both success and failure, and a null output_filename tells it that the link succeeded.
vek_config_type config;
args_type command_line;
mox_link_info link_info;

const char *program_name;
const char *output_filename = "a.out";
mox *output_mox;
bool had_script;
bool lang_has_input_file;
bool version_printed;
bool trace_files;
bool trace_file_tries;
bool force_make_executable;
bool whole_archive;
const char *default_target;
// False until vekwrite_open_output sets it for an ordinary file, so an earlier exit does not
// delete a file that already has the output's name.
bool delete_output_file_on_failure;
uint32_t g_switch_value = 8;

extern char etext;  // the end of the program's code, for --stats

namespace {

constexpr const char *installation_lib_dir = "/kiv3/mips-unknown-ecoff/lib";

// maybe_unused is needed because main, the caller, is compiled out when VEK_NO_MAIN is defined.
[[maybe_unused]] void set_start_values() {
  config.magic_demand_paged = 1;
  // Starts true; a %X code in a message clears it, and main then exits with status 1 unless
  // force_make_executable is set.
  config.make_executable = 1;
  config.dynamic_link = 0;
  config.build_constructors = 1;
  config.text_read_only = 1;
  config.map_filename = nullptr;
  config.map_file = nullptr;
  command_line.warn_mismatch = 1;
  link_info.callbacks = &vek_link_callbacks;
  link_info.relocateable = false;
  link_info.shared = false;
  link_info.symbolic = false;
  link_info.static_link = false;
  link_info.traditional_format = false;
  link_info.strip = strip_none;
  link_info.discard = discard_none;
  link_info.keep_memory = true;
  link_info.input_mox = nullptr;
  link_info.create_object_symbols_section = nullptr;
  link_info.hash = nullptr;
  link_info.keep_hash = nullptr;
  link_info.notice_all = false;
  link_info.notice_hash = nullptr;
  link_info.wrap_hash = nullptr;
}

}  // namespace

bool check_for_scripts_dir(const char *dir) {
  std::string name = std::string(dir) + "/vekscripts";
  struct stat s;
  if (stat(name.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) return false;
  // The path added is dir itself, not its vekscripts subdirectory. Callers pass the text of local
  // strings, so a copy that outlives them is handed over.
  vekfile_add_library_path(buystring(dir), false);
  return true;
}

// Stops at the first candidate that holds a vekscripts directory. For a program started as
// /opt/bin/vek these are the installation directory, /opt/bin and /opt/bin/../lib; a program name
// without a slash gives no directory to try, so only the first applies.
void set_scripts_dir() {
  if (check_for_scripts_dir(installation_lib_dir)) return;
  const char *slash_at = std::strrchr(program_name, '/');
  if (slash_at == nullptr) return;
  std::string dir(program_name, std::size_t(slash_at - program_name));
  if (check_for_scripts_dir(dir.c_str())) return;
  check_for_scripts_dir((dir + "/../lib").c_str());
}

// The last -m on the command line wins over VEKEMULATION, which wins over the built-in default.
// Both "-m name" and "-mname" are accepted; the listed -mips and -m486 options are skipped, or
// -mips2 would select an emulation called "ips2".
const char *get_emulation(int argc, char **argv) {
  const char *emulation = std::getenv("VEKEMULATION");
  if (emulation == nullptr) emulation = "mipsidt";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-m", 2) != 0) continue;
    if (argv[i][2] == '\0') {
      if (i + 1 < argc) {
        emulation = argv[i + 1];
        // Steps over the name, so it is not examined as an option itself.
        ++i;
      } else {
        einfo("%P%F: missing argument to -m\n");
      }
    } else if (std::strcmp(argv[i], "-mips1") != 0 && std::strcmp(argv[i], "-mips2") != 0 &&
               std::strcmp(argv[i], "-mips3") != 0 && std::strcmp(argv[i], "-mips4") != 0 &&
               std::strcmp(argv[i], "-m486") != 0) {
      emulation = argv[i] + 2;
    }
  }
  return emulation;
}

// Runs from xexit. The stream is closed and its pointer cleared before the unlink, and a device
// written in place survives because its delete flag is false.
void remove_output() {
  if (output_filename == nullptr) return;
  if (output_mox != nullptr && output_mox->iostream != nullptr) {
    std::fclose(output_mox->iostream);
    output_mox->iostream = nullptr;
  }
  if (delete_output_file_on_failure) unlink_if_ordinary(output_filename);
}

#ifndef VEK_NO_MAIN
int main(int argc, char **argv) {
  long start_time = get_run_time();

  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  mox_init();
  mox_set_error_program_name(program_name);

  // Registered before the first step that can fail, so later exits through xexit run the cleanup.
  xatexit(remove_output);

  if (!mox_set_default_target("mips-unknown-ecoff")) {
    einfo("%X%P: can't set MOX default target to `%s': %E\n", "mips-unknown-ecoff");
    xexit(1);
  }

  set_start_values();
  vekfile_add_arch("");

  // The emulation must be known before lang_init and parse_args run, which is why get_emulation
  // scans argv on its own.
  const char *emulation = get_emulation(argc, argv);
  vekemul_choose_mode(emulation);
  default_target = vekemul_choose_target();
  lang_init();
  vekemul_before_parse();

  lang_has_input_file = false;
  parse_args(argc, argv);
  vekemul_set_symbols();

  if (link_info.relocateable) {
    if (command_line.relax) einfo("%P%F: -relax and -r may not be used together\n");
    if (link_info.shared) einfo("%P%F: -r and -shared may not be used together\n");
    // Relocations in a relocatable output still refer to symbols, so stripping everything is
    // reduced to stripping debugging information.
    if (link_info.strip == strip_all) link_info.strip = strip_debugger;
    if (link_info.discard == discard_none) link_info.discard = discard_all;
  }

  set_scripts_dir();

  if (!had_script) {
    int isfile = 0;
    const char *s = vekemul_get_script(&isfile);
    if (isfile) {
      vekfile_open_command_file(s);
    } else {
      if (trace_file_tries) {
        std::printf("using internal linker script:\n");
        std::printf("==================================================\n");
        std::fputs(s, stdout);
        std::printf("\n==================================================\n");
      }
      // Messages about the built-in script name no script file read before it.
      vekfile_input_filename = nullptr;
      lex_redirect(s);
    }
    parser_input = input_script;
    yyparse();
  }

  lang_final();

  if (!lang_has_input_file) {
    // Printing the version without naming any input counts as success; with inputs the link goes
    // on.
    if (version_printed) xexit(0);
    einfo("%P%F: no input files\n");
  }

  if (trace_files) info_msg("%P: mode %s\n", emulation);
  vekemul_after_parse();

  // Opened before lang_process because minfo drops its text while map_file is null.
  if (config.map_filename != nullptr) {
    if (std::strcmp(config.map_filename, "-") == 0) {
      config.map_file = stdout;
    } else {
      config.map_file = std::fopen(config.map_filename, "w");
      if (config.map_file == nullptr) {
        // Makes the %E in the next message report the system's reason for the failed open.
        mox_set_error(mox_error_system_call);
        einfo("%P%F: cannot open map file %s: %E\n", config.map_filename);
      }
    }
  }

  lang_process();

  if (output_mox != nullptr) {
    if (config.text_read_only) {
      mox_section *text = mox_get_section_by_name(output_mox, ".text");
      if (text != nullptr) mox_set_section_flags(output_mox, text, text->flags | SEC_READONLY);
    }
    // vekwrite_close_output reads EXEC_P to decide whether the finished file gets execute
    // permission.
    if (link_info.relocateable)
      output_mox->flags &= ~uint32_t(EXEC_P);
    else
      output_mox->flags |= EXEC_P;
  }

  vekwrite();

  if (config.map_file != nullptr) lang_map();
  if (command_line.cref) output_cref(config.map_file != nullptr ? config.map_file : stdout);
  // Comes before the make_executable test, so a %X message from this check still fails the link.
  if (nocrossref_list != nullptr) check_nocrossrefs();

  // Errors reported with %X let the link run on to here, so several can be shown in one run.
  // Exiting before vekwrite_close_output means the temporary file is not renamed over the output;
  // its own exit hook unlinks it.
  if (!config.make_executable && !force_make_executable) {
    if (trace_files) einfo("%P: link errors found, deleting executable `%s'\n", output_filename);
    xexit(1);
  }

  // Renames an ordinary output into place, so it must precede the .exe copy, which opens the
  // output by its final name.
  vekwrite_close_output();

  // A failed copy leaves the output itself in place.
  if (command_line.force_exe_suffix && !link_info.relocateable &&
      !vekwrite_force_exe_suffix(output_filename)) {
    delete_output_file_on_failure = false;
    xexit(1);
  }

  if (config.stats) {
    long t = get_run_time() - start_time;
    // The time is split as microseconds: 1234567 prints as 1.234567.
    std::fprintf(stderr, "%s: total time in link: %ld.%06ld\n", program_name, t / 1000000,
                 t % 1000000);
    char *lim = static_cast<char *>(sbrk(0));
    std::fprintf(stderr, "%s: data size %ld\n", program_name, long(lim - &etext));
  }

  // Without this, remove_output would delete the finished output during xexit.
  output_filename = nullptr;
  xexit(0);
}
#endif
