// Version nodes of VERSION commands and version scripts: pattern lists,
// nodes, dependencies, and registration under a tag with its duplicate
// checks. The nodes are only recorded; no output format of this linker
// reads them.
#pragma once

struct lang_vers_pattern {
  lang_vers_pattern *next;
  const char *pattern;
};

struct lang_vers_depend;

struct lang_vers_node {
  lang_vers_node *next;
  const char *name;
  unsigned int vernum;
  lang_vers_pattern *globals;
  lang_vers_pattern *locals;
  lang_vers_depend *deps;
};

struct lang_vers_depend {
  lang_vers_depend *next;
  lang_vers_node *version_needed;       // null when the tag was not registered
};

// The registered nodes in registration order, and how many there are.
extern lang_vers_node *lang_elf_version_info;
extern unsigned int version_index;

// Forgets every registered node (start of a run).
void vekver_init();
// The list with the pattern in front.
lang_vers_pattern *lang_new_vers_regex(lang_vers_pattern *list, const char *pattern);
lang_vers_node *lang_new_vers_node(lang_vers_pattern *globals, lang_vers_pattern *locals);
// The list with a dependency on the registered node `name` in front.
lang_vers_depend *lang_add_vers_depend(lang_vers_depend *list, const char *name);
void lang_register_vers_node(const char *name, lang_vers_node *version,
                             lang_vers_depend *deps);
