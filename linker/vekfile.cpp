// Finding and opening files: the library search list and the -l suffixes, input files tried
// along them (with the --verbose trace), and script files pushed on the scanner.
#include "linker/vekfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "linker/vek.h"
#include "linker/vekemul.h"
#include "linker/veklang.h"
#include "linker/veklex.h"
#include "linker/vekmisc.h"
#include "linker/vekwrite.h"
#include "utility/xmalloc.h"

search_dir_node *search_head;
static search_dir_node **search_tail_ptr = &search_head;
search_arch_node *search_arch_head;
static search_arch_node **search_arch_tail_ptr = &search_arch_head;
const char *vekfile_output_machine_name = "";
const char *slash = "/";
mox_architecture vekfile_output_architecture = mox_arch_unknown;
unsigned long vekfile_output_machine;
unsigned vekfile_renames;

// A script name joined to a search directory longer than this is not tried.
static constexpr size_t script_name_max = 1000;

void vekfile_add_library_path(const char *name, bool cmdline) {
  search_dir_node *node = static_cast<search_dir_node *>(xmalloc(sizeof(search_dir_node)));
  node->next = nullptr;
  node->name = name;
  node->cmdline = cmdline;
  *search_tail_ptr = node;
  search_tail_ptr = &node->next;
}

void vekfile_add_arch(const char *in_name) {
  // The list keeps the text it is given unless that still needs lower-casing.
  const char *name = in_name;
  bool upper = false;
  for (const char *p = in_name; *p != '\0'; ++p) upper |= isupper(static_cast<unsigned char>(*p)) != 0;
  if (upper) {
    char *copy = buystring(in_name);
    for (char *p = copy; *p != '\0'; ++p) *p = char(tolower(static_cast<unsigned char>(*p)));
    name = copy;
  }
  search_arch_node *node = static_cast<search_arch_node *>(xmalloc(sizeof(search_arch_node)));
  node->name = name;
  node->next = nullptr;
  *search_arch_tail_ptr = node;
  search_arch_tail_ptr = &node->next;
  vekfile_output_machine_name = name;
}

void vekfile_set_output_arch(const char *string) {
  const mox_arch_info *arch = mox_scan_arch(string);
  if (arch == nullptr) {
    einfo("%P%F: cannot represent machine `%s'\n", string);
    return;
  }
  vekfile_output_architecture = arch->arch;
  vekfile_output_machine = arch->mach;
  vekfile_output_machine_name = arch->printable_name;
}

bool vekfile_try_open_mox(const char *attempt, lang_input_file *entry) {
  // The output is written under a temporary name and renamed over its place at the end, so
  // an input that is the output file would be read and then silently replaced.
  // The file is the user's input, not a failed output: it is kept.
  if (vekwrite_is_output_file(attempt)) {
    delete_output_file_on_failure = false;
    einfo("%P%F: input file `%s' is the output file\n", attempt);
  }
  entry->the_mox = mox_openr(attempt, entry->target);
  if (trace_file_tries)
    info_msg("attempt to open %s %s\n", attempt, entry->the_mox == nullptr ? "failed" : "succeeded");
  if (entry->the_mox == nullptr) {
    if (mox_get_error() == mox_error_invalid_target)
      einfo("%F%P: invalid MOX target `%s'\n", entry->target);
    return false;
  }
  return true;
}

static bool is_absolute_name(const char *name) {
  return name[0] == '.' || name[0] == '/' || name[0] == '\\' ||
         (isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':');
}

// One round of the search list with one -l suffix.
static bool open_file_search(const search_arch_node *arch, lang_input_file *entry) {
  if (!entry->is_archive && vekfile_try_open_mox(entry->filename, entry)) return true;
  for (search_dir_node *dir = search_head; dir != nullptr; dir = dir->next) {
    if (!link_info.relocateable && entry->dynamic &&
        vekemul_open_dynamic_archive(arch->name, dir, entry))
      return true;
    std::string built;
    if (entry->is_archive) {
      built = std::string(dir->name) + slash + "lib" + entry->filename + arch->name + ".a";
    } else if (is_absolute_name(entry->filename)) {
      built = entry->filename;
    } else {
      built = std::string(dir->name) + slash + entry->filename;
    }
    char *attempt = buystring(built.c_str());
    if (vekfile_try_open_mox(attempt, entry)) {
      entry->filename = attempt;
      ++vekfile_renames;
      return true;
    }
    free(attempt);
  }
  return false;
}

void vekfile_open_file(lang_input_file *entry) {
  if (entry->the_mox != nullptr) return;
  if (!entry->search_dirs_flag) {
    if (vekfile_try_open_mox(entry->filename, entry)) return;
  } else {
    for (const search_arch_node *arch = search_arch_head; arch != nullptr; arch = arch->next) {
      if (open_file_search(arch, entry)) return;
    }
  }
  einfo("%F%P: cannot open %s: %E\n", entry->local_sym_name);
}

static FILE *try_open_script(const char *name) {
  FILE *result = fopen(name, "r");
  if (trace_file_tries)
    info_msg("%s%s\n", result == nullptr ? "cannot find script file " : "opened script file ",
             name);
  return result;
}

void vekfile_open_command_file(const char *name) {
  FILE *f = try_open_script(name);
  for (search_dir_node *dir = search_head; f == nullptr && dir != nullptr; dir = dir->next) {
    std::string built = std::string(dir->name) + slash + name;
    if (built.size() > script_name_max) continue;
    f = try_open_script(built.c_str());
  }
  if (f == nullptr) {
    mox_set_error(mox_error_system_call);
    einfo("%P%F: cannot open linker script file %s: %E\n", name);
    return;
  }
  lex_push_file(f, name);
  vekfile_input_filename = name;
  lineno = 1;
  had_script = true;
}
