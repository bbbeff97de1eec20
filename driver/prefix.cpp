// Relocation of installation paths through environment variables. A value that again
// names a key is expanded again, but only a bounded number of times: a key whose
// value refers to itself ends the run with a message instead of looping.
#include "driver/prefix.h"

#include <cstdlib>
#include <cstring>

#include "driver/zorc.h"

const char *const install_prefix = "/kiv3";

namespace {

constexpr int max_key_expansions = 32;

}  // namespace

const char *get_key_value(const char *key) {
  char *name = concat(key, "_ROOT", nullptr);
  const char *value = std::getenv(name);
  std::free(name);
  return value;
}

char *translate_name(const char *name) {
  if (name[0] != '@' && name[0] != '$') return save_string(name);
  char code = name[0];
  const char *start = name + 1;
  const char *end = start;
  while (*end && *end != '/' && *end != '\\') end++;
  char *variable = save_string(start, static_cast<size_t>(end - start));
  const char *value = code == '@' ? get_key_value(variable) : std::getenv(variable);
  std::free(variable);
  if (!value) value = install_prefix;
  size_t vlen = std::strlen(value);
  if (vlen && (value[vlen - 1] == '/' || value[vlen - 1] == '\\')) vlen--;
  char *head = save_string(value, vlen);
  char *result = concat(head, end, nullptr);
  std::free(head);
  return result;
}

char *update_path(const char *path, const char *key) {
  size_t plen = std::strlen(install_prefix);
  if (key && std::strncmp(path, install_prefix, plen) == 0) {
    char *keyed = key[0] == '$' ? save_string(key) : concat("@", key, nullptr);
    char *text = concat(keyed, path + plen, nullptr);
    std::free(keyed);
    for (int n = 0; text[0] == '@' || text[0] == '$'; n++) {
      if (n == max_key_expansions)
        fatal("installation path `%s' does not end expanding: key `%s' refers to itself",
              path, key);
      char *next = translate_name(text);
      std::free(text);
      text = next;
    }
    // Directories are separated by '/' on this host: the text keeps every character.
    return text;
  }
  return save_string(path);
}
