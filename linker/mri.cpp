// MRI-compatible scripts. Each command records a section name in one of
// six lists (the last command for a name wins and fixes its place);
// mri_draw_tree then makes one output section statement per ordered name.
// Each list keeps an index of its live node per name, so that neither the
// commands nor the drawing walk a list once per name.

#include "linker/mri.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linker/veklang.h"
#include "linker/vekmisc.h"

namespace {

struct mri_section {
  mri_section *next;
  const char *name;
  const char *alias;      // ALIAS: the output section that also takes `name`
  exp_node *vma;
  exp_node *align;
  exp_node *subalign;
  bool ok_to_load;
  bool dropped;           // a later command for the name replaced this node
};

struct mri_list {
  mri_section *head;
  mri_section **tail;
  unsigned live;
  std::unordered_map<std::string_view, mri_section *> *by_name;   // the live node
};

mri_list address;
mri_list order;
mri_list only_load;
mri_list alias;
mri_list alignment;
mri_list subalignment;

exp_node *base;
unsigned int symbol_truncate = 10000;
bool done_tree;

void list_init(mri_list *list) {
  list->head = nullptr;
  list->tail = &list->head;
  list->live = 0;
  list->by_name = nullptr;
}

mri_section *find_name(const mri_list &list, const char *name) {
  if (list.by_name == nullptr) return nullptr;
  auto it = list.by_name->find(name);
  return it != list.by_name->end() ? it->second : nullptr;
}

// Drops the node of that name and appends a new one at the end.
void mri_add_to_list(mri_list *list, const char *name, exp_node *vma, const char *zalias,
                     exp_node *align, exp_node *subalign) {
  if (list->tail == nullptr) list_init(list);
  if (list->by_name == nullptr)
    list->by_name = new std::unordered_map<std::string_view, mri_section *>;
  mri_section *n = static_cast<mri_section *>(stat_alloc(sizeof(mri_section)));
  n->next = nullptr;
  n->name = name;
  n->alias = zalias;
  n->vma = vma;
  n->align = align;
  n->subalign = subalign;
  n->ok_to_load = false;
  n->dropped = false;
  auto [it, added] = list->by_name->try_emplace(n->name, n);
  if (added) {
    ++list->live;
  } else {
    it->second->dropped = true;
    it->second = n;
  }
  *list->tail = n;
  list->tail = &n->next;
}

}  // namespace

void mri_init() {
  // Drawing may have made two lists share one index.
  mri_list *lists[] = {&address, &order, &only_load, &alias, &alignment, &subalignment};
  for (std::size_t i = 0; i < std::size(lists); ++i) {
    bool shared = false;
    for (std::size_t j = 0; j < i; ++j) shared = shared || lists[j]->by_name == lists[i]->by_name;
    if (!shared) delete lists[i]->by_name;
  }
  for (mri_list *list : lists) list_init(list);
  base = nullptr;
  symbol_truncate = 10000;
  done_tree = false;
}

void mri_output_section(const char *name, exp_node *vma) {
  mri_add_to_list(&address, name, vma, nullptr, nullptr, nullptr);
}

void mri_only_load(const char *name) {
  mri_add_to_list(&only_load, name, nullptr, nullptr, nullptr, nullptr);
}

void mri_order(const char *name) {
  mri_add_to_list(&order, name, nullptr, nullptr, nullptr, nullptr);
}

void mri_align(const char *name, exp_node *exp) {
  mri_add_to_list(&alignment, name, nullptr, nullptr, exp, nullptr);
}

void mri_alignmod(const char *name, exp_node *exp) {
  mri_add_to_list(&subalignment, name, nullptr, nullptr, nullptr, exp);
}

void mri_alias(const char *want, const char *is, int isn) {
  if (is == nullptr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", isn);
    is = buystring(buf);
  }
  mri_add_to_list(&alias, is, nullptr, want, nullptr, nullptr);
}

void mri_base(exp_node *exp) { base = exp; }

void mri_load(const char *name) {
  base = nullptr;
  lang_add_input_file(name, lang_input_file_is_file_enum, nullptr);
}

void mri_name(const char *name) { lang_add_output(name, true); }

void mri_public(const char *name, exp_node *exp) {
  lang_add_assignment(exp_assop('=', name, exp));
}

void mri_format(const char *name) {
  if (std::strcmp(name, "S") == 0)
    lang_add_output_format("srec", nullptr, nullptr, true);
  else if (std::strcmp(name, "IEEE") == 0)
    lang_add_output_format("ieee", nullptr, nullptr, true);
  else if (std::strcmp(name, "COFF") == 0)
    lang_add_output_format("coff-m68k", nullptr, nullptr, true);
  else
    einfo("%P%F: unknown format type %s\n", name);
}

void mri_truncate(unsigned int exp) { symbol_truncate = exp; }

void mri_draw_tree() {
  if (done_tree) return;

  // SECT addresses go to the ordered sections; unordered ones join the order.
  // Where one list becomes another, both share their nodes and index; nothing
  // is added to either afterwards.
  if (address.live != 0 && order.live == 0) order = address;
  for (mri_section *p = address.head; p != nullptr; p = p->next) {
    if (p->dropped) continue;
    mri_section *q = find_name(order, p->name);
    if (q != nullptr)
      q->vma = p->vma;
    else
      mri_add_to_list(&order, p->name, p->vma, nullptr, nullptr, nullptr);
  }

  if (only_load.live == 0) {
    for (mri_section *p = order.head; p != nullptr; p = p->next) p->ok_to_load = true;
  } else {
    if (order.live == 0) order = only_load;
    for (mri_section *p = order.head; p != nullptr; p = p->next)
      p->ok_to_load = find_name(only_load, p->name) != nullptr;
  }

  // The sections each output section also takes, in ALIAS order.
  std::unordered_map<std::string_view, std::vector<const char *>> aliases;
  for (mri_section *a = alias.head; a != nullptr; a = a->next) {
    if (!a->dropped && a->alias != nullptr) aliases[a->alias].push_back(a->name);
  }

  for (mri_section *p = order.head; p != nullptr; p = p->next) {
    if (p->dropped) continue;
    mri_section *a = find_name(alignment, p->name);
    mri_section *s = find_name(subalignment, p->name);
    exp_node *addr = base != nullptr ? base
                     : p->vma != nullptr ? p->vma
                                         : exp_nameop(NAME, ".");
    base = nullptr;
    lang_enter_output_section_statement(p->name, addr, p->ok_to_load ? 0 : 3, 1,
                                        a != nullptr ? a->align : nullptr,
                                        s != nullptr ? s->subalign : nullptr, nullptr);
    lang_add_wild(p->name, nullptr);
    auto it = aliases.find(p->name);
    if (it != aliases.end()) {
      for (const char *name : it->second) lang_add_wild(name, nullptr);
    }
    lang_leave_output_section_statement(0, "*default*", nullptr);
  }
  done_tree = true;
}
