// The three search lists and the lookup along them. This host separates directories
// with '/' and has no program suffix, so no ".exe" candidate is ever tried.
#include "driver/paths.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "driver/prefix.h"
#include "driver/specs.h"
#include "driver/zorc.h"

search_path exec_prefixes = {nullptr, 0, "exec"};
search_path startfile_prefixes = {nullptr, 0, "startfile"};
search_path include_prefixes = {nullptr, 0, "include"};

// While these are null, lookups leave out the subdirectories they name.
const char *machine_suffix;
const char *just_machine_suffix;
const char *const dir_separator_str = "/";

const char *const standard_exec_prefix = "/kiv3/lib/zorc-lib/";
const char *const standard_exec_prefix_1 = "/usr/lib/zorc/";
const char *const standard_startfile_prefix = "/kiv3/lib/";
const char *const standard_startfile_prefix_1 = "/lib/";
const char *const standard_startfile_prefix_2 = "/usr/lib/";
const char *const tooldir_base_prefix = "/kiv3/";

// Flags shared by several entries: one successful lookup through any of them counts for the whole
// group.
int warn_B;
int warn_std;
// add_standard_prefixes copies this pointer into the entries it makes, so a later change does not
// affect them. Null means that their use is not tracked.
int *warn_std_ptr;

namespace {

// The program suffix of this host: none.
constexpr const char host_exe_suffix[] = "";

bool is_separator(char c) { return c == '/'; }

// "stageN/" (alone, or as the last part after a separator): its include directory.
char *stage_include(const char *value) {
  size_t len = std::strlen(value);
  if (len < 7) return nullptr;
  const char *tail = value + len - 7;
  if (std::strncmp(tail, "stage", 5) != 0 || tail[5] < '0' || tail[5] > '9' ||
      !is_separator(tail[6]))
    return nullptr;
  // Must come before the look at tail[-1], which for a value of exactly seven characters would lie
  // before its start.
  if (len == 7) return save_string("include");
  if (!is_separator(tail[-1])) return nullptr;
  char *head = save_string(value, len - 7);
  char *result = concat(head, "include", nullptr);
  std::free(head);
  return result;
}

bool accessible(const char *path, int mode) { return access(path, mode) == 0; }

}  // namespace

// The entry owns the text made by update_path, so callers may free their own prefix afterwards.
// With a key, a path under the installation prefix is relocated; a null key gives a plain copy.
void add_prefix(search_path *list, const char *prefix, const char *key, bool first,
                int require_machine_suffix, int *used_flag) {
  char *text = update_path(prefix, key);
  int len = static_cast<int>(std::strlen(text));
  if (len > list->max_length) list->max_length = len;
  auto *entry = static_cast<search_path_entry *>(xmalloc(sizeof(search_path_entry)));
  entry->prefix = text;
  entry->require_machine_suffix = require_machine_suffix;
  entry->used_flag = used_flag;
  // Adding an entry clears the shared flag, so prefixes must be added before the lookups whose use
  // is to be remembered.
  if (used_flag) *used_flag = 0;
  // The first entry sets both ends of the list whatever the value of first, so last is valid
  // whenever the list is not empty and an insertion at the front need not touch it.
  if (!list->first) {
    entry->next = nullptr;
    list->first = list->last = entry;
  } else if (first) {
    entry->next = list->first;
    list->first = entry;
  } else {
    entry->next = nullptr;
    list->last->next = entry;
    list->last = entry;
  }
}

// Each call goes in front of what is already there, so the value added last is searched first. The
// program and start-file entries share warn_B, and a hit in either list counts as use; the include
// entries are not tracked.
void add_B_prefix(const char *value) {
  add_prefix(&exec_prefixes, value, nullptr, true, 0, &warn_B);
  add_prefix(&startfile_prefixes, value, nullptr, true, 0, &warn_B);
  char *include = concat(value, "include", nullptr);
  add_prefix(&include_prefixes, include, nullptr, true, 0, nullptr);
  std::free(include);
  // Added after the plain include directory and therefore searched before it: "build/stage2/" puts
  // "build/include" ahead of "build/stage2/include".
  if (char *stage = stage_include(value)) {
    add_prefix(&include_prefixes, stage, nullptr, true, 0, nullptr);
    std::free(stage);
  }
}

// Appends, so these directories come after those from add_B_prefix. With TALVORIN_ROOT set to
// /opt/z, "/kiv3/lib/zorc-lib/" becomes "/opt/z/lib/zorc-lib/", while "/usr/lib/zorc/" lies
// outside the installation prefix and stays as it is.
void add_standard_prefixes() {
  add_prefix(&exec_prefixes, standard_exec_prefix, "TALVORIN", false, 2, warn_std_ptr);
  add_prefix(&exec_prefixes, standard_exec_prefix_1, "TALVORIN", false, 2, warn_std_ptr);
  add_prefix(&startfile_prefixes, standard_exec_prefix, "TALVORIN", false, 1, warn_std_ptr);
  add_prefix(&startfile_prefixes, standard_exec_prefix_1, "TALVORIN", false, 1, warn_std_ptr);

  // Reads spec_machine, so its value must be settled before this call.
  char *tooldir_prefix = concat(tooldir_base_prefix, spec_machine, dir_separator_str, nullptr);
  char *bin = concat(tooldir_prefix, "bin", dir_separator_str, nullptr);
  char *lib = concat(tooldir_prefix, "lib", dir_separator_str, nullptr);
  add_prefix(&exec_prefixes, bin, "TALVORIN", false, 0, nullptr);
  add_prefix(&startfile_prefixes, lib, "TALVORIN", false, 0, nullptr);
  std::free(bin);
  std::free(lib);
  std::free(tooldir_prefix);
}

namespace {

void add_startfile(const char *a, const char *b, const char *c, const char *key) {
  char *path = concat(a, b, c, nullptr);
  add_prefix(&startfile_prefixes, path, key, false, 0, nullptr);
  std::free(path);
}

}  // namespace

// An absolute or '$' start-file prefix stands on its own; a relative one is placed below the
// program directories. When cross_compile does not begin with '0', the host's /lib/ and /usr/lib/
// stay out of the list.
void add_startfile_prefixes_after_specs() {
  if (cross_compile[0] == '0') {
    if (is_separator(standard_startfile_prefix[0]) || standard_startfile_prefix[0] == '$') {
      add_startfile(standard_startfile_prefix, "", "", "TALVORIN");
    } else {
      if (zorc_exec_prefix)
        add_startfile(zorc_exec_prefix, machine_suffix, standard_startfile_prefix, nullptr);
      add_startfile(standard_exec_prefix, machine_suffix, standard_startfile_prefix, nullptr);
    }
    add_startfile(standard_startfile_prefix_1, "", "", "TALVORIN");
    add_startfile(standard_startfile_prefix_2, "", "", "TALVORIN");
  } else if (!is_separator(standard_startfile_prefix[0]) && zorc_exec_prefix) {
    add_startfile(zorc_exec_prefix, machine_suffix, standard_startfile_prefix, "TALVORIN");
  }
}

// The caller owns the result. An absolute name skips the list and marks no prefix as used.
char *find_a_file(search_path *list, const char *name, int mode) {
  const char *suffix = (mode & X_OK) ? host_exe_suffix : "";
  if (is_separator(name[0])) return accessible(name, mode) ? save_string(name) : nullptr;

  for (search_path_entry *pl = list->first; pl; pl = pl->next) {
    // Fixes the order within one entry: machine and version, machine alone, then the directory
    // itself. With machine_suffix "m/1/" and just_machine_suffix "m/", looking up "as" in a level
    // 2 entry "/usr/lib/zorc/" tries "/usr/lib/zorc/m/1/as" and "/usr/lib/zorc/m/as", but not
    // "/usr/lib/zorc/as".
    const char *dirs[3] = {nullptr, nullptr, nullptr};
    if (machine_suffix) dirs[0] = machine_suffix;
    if (just_machine_suffix && pl->require_machine_suffix == 2) dirs[1] = just_machine_suffix;
    if (pl->require_machine_suffix == 0) dirs[2] = "";
    for (const char *dir : dirs) {
      if (!dir) continue;
      // A host with a program suffix would try the name with it first; an empty suffix leaves a
      // single pass.
      for (int with_suffix = suffix[0] ? 1 : 0; with_suffix >= 0; with_suffix--) {
        char *path = concat(pl->prefix, dir, name, with_suffix ? suffix : "", nullptr);
        if (accessible(path, mode)) {
          if (pl->used_flag) *pl->used_flag = 1;
          return path;
        }
        std::free(path);
      }
    }
  }
  return nullptr;
}

// Lists directories in the same order in which find_a_file tries them, so a program given this
// text searches alike. An empty list gives just prefix_text.
char *build_search_list(search_path *list, const char *prefix_text, bool check_directories) {
  util::obstack_grow(&collect_obstack, prefix_text, std::strlen(prefix_text));
  bool first = true;
  auto add = [&](const char *prefix, const char *suffix) {
    // With false as the last argument is_directory does not ask the file system, so directories
    // that do not exist are listed too.
    if (check_directories && !is_directory(prefix, suffix, false)) return;
    if (!first) util::obstack_1grow(&collect_obstack, ':');
    first = false;
    util::obstack_grow(&collect_obstack, prefix, std::strlen(prefix));
    util::obstack_grow(&collect_obstack, suffix, std::strlen(suffix));
  };
  for (search_path_entry *pl = list->first; pl; pl = pl->next) {
    if (machine_suffix) add(pl->prefix, machine_suffix);
    if (just_machine_suffix && pl->require_machine_suffix == 2)
      add(pl->prefix, just_machine_suffix);
    if (pl->require_machine_suffix == 0) add(pl->prefix, "");
  }
  // The closing null must be added before obstack_finish, which ends the growing object and fixes
  // its address.
  util::obstack_1grow(&collect_obstack, 0);
  return static_cast<char *>(util::obstack_finish(&collect_obstack));
}

// The variable must include its '=', because nothing is put between it and the first directory.
// putenv keeps the pointer rather than a copy, so the text must stay in collect_obstack while the
// environment is in use.
void putenv_from_prefixes(search_path *list, const char *variable) {
  putenv(build_search_list(list, variable, true));
}

void unused_prefix_warnings(search_path *list) {
  for (search_path_entry *pl = list->first; pl; pl = pl->next) {
    if (!pl->used_flag || *pl->used_flag) continue;
    // Names the machine directory when the prefix itself was not searched.
    if (pl->require_machine_suffix && machine_suffix)
      error("file path prefix `%s%s' never used", pl->prefix, machine_suffix);
    else
      error("file path prefix `%s' never used", pl->prefix);
    *pl->used_flag = 1;
  }
}

bool is_directory(const char *path1, const char *path2, bool linker) {
  if (!linker) return true;
  size_t len1 = std::strlen(path1), len2 = std::strlen(path2);
  // The three extra bytes are for a '/', the '.' and the closing null.
  char *path = static_cast<char *>(xmalloc(len1 + len2 + 3));
  std::memcpy(path, path1, len1);
  std::memcpy(path + len1, path2, len2);
  char *cp = path + len1 + len2;
  // The cp == path test keeps cp[-1] from reading before the buffer when both parts are empty.
  if (cp == path || !is_separator(cp[-1])) *cp++ = '/';
  *cp++ = '.';
  *cp = 0;
  // The ending added above makes "/lib" and "/lib/" compare alike, both as "/lib/.".
  bool refused = std::strcmp(path, "/lib/.") == 0 || std::strcmp(path, "/usr/lib/.") == 0;
  struct stat st;
  bool result = !refused && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
  std::free(path);
  return result;
}
