// Version nodes. Registration checks a new node against every node already
// registered: its tag, and each of its patterns against the other side
// (global against local) of the earlier nodes. Tags and patterns are
// indexed by text, so a long version script costs one lookup per pattern.

#include "linker/vekver.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "linker/veklang.h"
#include "linker/vekmisc.h"

lang_vers_node *lang_elf_version_info;
unsigned int version_index;

namespace {

// How many registered nodes hold a pattern on one side; `last` is the
// number of the node counted last, so a pattern written twice in one node
// counts once.
struct pattern_uses {
  unsigned int nodes;
  unsigned int last;
};

struct version_indices {
  std::unordered_map<std::string_view, lang_vers_node *> tags;   // first node of a tag
  std::unordered_map<std::string_view, pattern_uses> globals;
  std::unordered_map<std::string_view, pattern_uses> locals;
};

version_indices *indices;
lang_vers_node **version_tail = &lang_elf_version_info;

version_indices *the_indices() {
  if (indices == nullptr) indices = new version_indices;
  return indices;
}

unsigned int uses(const std::unordered_map<std::string_view, pattern_uses> &map,
                  const char *pattern) {
  auto it = map.find(pattern);
  return it != map.end() ? it->second.nodes : 0;
}

void count_patterns(std::unordered_map<std::string_view, pattern_uses> *map,
                    const lang_vers_pattern *list, unsigned int vernum) {
  for (; list != nullptr; list = list->next) {
    pattern_uses &u = (*map)[list->pattern];
    if (u.nodes == 0 || u.last != vernum) {
      ++u.nodes;
      u.last = vernum;
    }
  }
}

}  // namespace

void vekver_init() {
  delete indices;
  indices = nullptr;
  lang_elf_version_info = nullptr;
  version_tail = &lang_elf_version_info;
  version_index = 0;
}

lang_vers_pattern *lang_new_vers_regex(lang_vers_pattern *list, const char *pattern) {
  lang_vers_pattern *n =
      static_cast<lang_vers_pattern *>(stat_alloc(sizeof(lang_vers_pattern)));
  n->next = list;
  n->pattern = pattern;
  return n;
}

lang_vers_node *lang_new_vers_node(lang_vers_pattern *globals, lang_vers_pattern *locals) {
  lang_vers_node *n = static_cast<lang_vers_node *>(stat_alloc(sizeof(lang_vers_node)));
  n->next = nullptr;
  n->name = nullptr;
  n->vernum = 0;
  n->globals = globals;
  n->locals = locals;
  n->deps = nullptr;
  return n;
}

void lang_register_vers_node(const char *name, lang_vers_node *version,
                             lang_vers_depend *deps) {
  if (name == nullptr) name = "";
  version_indices *ix = the_indices();
  if (ix->tags.find(name) != ix->tags.end())
    einfo("%X%P: duplicate version tag `%s'\n", name);
  // Once for every earlier node that holds the pattern on the other side.
  for (const lang_vers_pattern *e = version->globals; e != nullptr; e = e->next) {
    for (unsigned int n = uses(ix->locals, e->pattern); n > 0; --n)
      einfo("%X%P: duplicate expression `%s' in version information\n", e->pattern);
  }
  for (const lang_vers_pattern *e = version->locals; e != nullptr; e = e->next) {
    for (unsigned int n = uses(ix->globals, e->pattern); n > 0; --n)
      einfo("%X%P: duplicate expression `%s' in version information\n", e->pattern);
  }

  version->deps = deps;
  version->name = name;
  version->vernum = ++version_index;
  version->next = nullptr;
  *version_tail = version;
  version_tail = &version->next;
  ix->tags.emplace(name, version);
  count_patterns(&ix->globals, version->globals, version->vernum);
  count_patterns(&ix->locals, version->locals, version->vernum);
}

lang_vers_depend *lang_add_vers_depend(lang_vers_depend *list, const char *name) {
  lang_vers_depend *n = static_cast<lang_vers_depend *>(stat_alloc(sizeof(lang_vers_depend)));
  n->next = list;
  n->version_needed = nullptr;
  version_indices *ix = the_indices();
  auto it = ix->tags.find(name);
  if (it != ix->tags.end())
    n->version_needed = it->second;
  else
    einfo("%X%P: unable to find version dependency `%s'\n", name);
  return n;
}
