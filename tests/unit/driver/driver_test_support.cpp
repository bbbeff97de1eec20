/*
 * Lets tests run the driver's template code without starting processes. A test calls
 * driver_test_init(), then sets the switches and the input, expands a template, and collects the
 * result with take_commands(). In between, execute() copies the words in argbuf into a shared
 * record and returns the result chosen with set_execute_result(). All of this is state shared by
 * the whole program, so a test has to drain the record and reset the result before it relies on
 * them.
 */
#include "tests/unit/driver/driver_test_support.h"

#include <cstring>

#include "driver/compilers.h"
#include "driver/multilib.h"
#include "driver/run.h"
#include "driver/spec.h"
#include "driver/specs.h"
#include "driver/temps.h"
#include "driver/zorc.h"

namespace {

std::vector<command_words> recorded;
int execute_result;
bool initialised;

// Every text and table handed to the driver lives for the whole test program, as in
// a run: this list keeps them reachable.
// (Never destroyed, so that the leak check at exit still sees it.)
std::vector<const void *> &kept = *new std::vector<const void *>;

const char *keep(const std::string &text) {
  const char *copy = save_string(text.c_str());
  kept.push_back(copy);
  return copy;
}

}  // namespace

// Stands in for the process layer: records the command.
int execute() {
  command_words words;
  // The words are copied into strings, so the record does not depend on argbuf keeping its
  // contents.
  for (int i = 0; i < argbuf_index; i++) words.emplace_back(argbuf[i]);
  recorded.push_back(words);
  execution_count++;
  return execute_result;
}

void driver_test_init() {
  // Later calls return at once, because beginning the obstacks again would lose what they already
  // hold.
  if (initialised) return;
  initialised = true;
  util::_obstack_begin(&obstack, 0, 0, xmalloc, std::free);
  util::_obstack_begin(&multilib_obstack, 0, 0, xmalloc, std::free);
  util::_obstack_begin(&collect_obstack, 0, 0, xmalloc, std::free);
  init_argbuf(10);
  build_multilib_texts();
  init_spec();
  init_compilers();
  temp_filename = "T";
  temp_filename_length = 1;
  // Static, since outfiles and infiles go on pointing at these arrays after the return.
  static const char *outs[1];
  outfiles = outs;
  static input_file_entry files[2] = {{"prog.s", nullptr}, {nullptr, nullptr}};
  infiles = files;
  n_infiles = 1;
}

void set_switches(const std::vector<std::string> &names) {
  auto *table = static_cast<switch_entry *>(xmalloc((names.size() + 1) * sizeof(switch_entry)));
  kept.push_back(table);
  for (size_t i = 0; i < names.size(); i++) {
    std::string name = names[i];
    const char **args = nullptr;
    size_t sep = name.find('\x01');
    // Splits at the first separator: "o\x01x.o" becomes the name "o" with the arguments {"x.o",
    // null}. Without a separator args stays null.
    if (sep != std::string::npos) {
      args = static_cast<const char **>(xmalloc(2 * sizeof(char *)));
      kept.push_back(args);
      args[0] = keep(name.substr(sep + 1));
      args[1] = nullptr;
      name = name.substr(0, sep);
    }
    table[i] = switch_entry{keep(name), args, 0, 0};
  }
  // The table has one entry more than there are names; its null name marks the end.
  table[names.size()] = switch_entry{nullptr, nullptr, 0, 0};
  switches = table;
  n_switches = static_cast<int>(names.size());
}

void set_input(const char *name) {
  // The pointer itself is stored here and in both file tables, so the text must outlive their use.
  input_filename = name;
  input_filename_length = static_cast<int>(std::strlen(name));
  input_file_number = 0;
  outfiles[0] = name;
  infiles[0].name = name;
  set_input_basename(name);
}

std::vector<command_words> take_commands() {
  std::vector<command_words> out;
  out.swap(recorded);
  return out;
}

void set_execute_result(int result) { execute_result = result; }

void keep_for_run(const void *block) { kept.push_back(block); }
