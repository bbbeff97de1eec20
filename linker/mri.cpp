// MRI-compatible scripts. Each command records a section name in one of
// six lists (the last command for a name wins and fixes its place);
// mri_draw_tree then makes one output section statement per ordered name.

#include "linker/mri.h"

#include <cstdio>
#include <cstring>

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
};

mri_section *address;
mri_section *order;
mri_section *only_load;
mri_section *alias;
mri_section *alignment;
mri_section *subalignment;

exp_node *base;
unsigned int symbol_truncate = 10000;
bool done_tree;

void mri_add_to_list(mri_section **list, const char *name, exp_node *vma, const char *zalias,
                     exp_node *align, exp_node *subalign) {
  mri_section **ptr = list;
  while (*ptr != nullptr) {
    if (std::strcmp((*ptr)->name, name) == 0)
      *ptr = (*ptr)->next;
    else
      ptr = &(*ptr)->next;
  }
  mri_section *n = static_cast<mri_section *>(stat_alloc(sizeof(mri_section)));
  n->next = nullptr;
  n->name = name;
  n->alias = zalias;
  n->vma = vma;
  n->align = align;
  n->subalign = subalign;
  n->ok_to_load = false;
  *ptr = n;
}

mri_section *find_name(mri_section *list, const char *name) {
  for (; list != nullptr; list = list->next) {
    if (std::strcmp(list->name, name) == 0) return list;
  }
  return nullptr;
}

}  // namespace

void mri_init() {
  address = order = only_load = alias = alignment = subalignment = nullptr;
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
  if (address != nullptr && order == nullptr) order = address;
  for (mri_section *p = address; p != nullptr; p = p->next) {
    mri_section *q = find_name(order, p->name);
    if (q != nullptr)
      q->vma = p->vma;
    else
      mri_add_to_list(&order, p->name, p->vma, nullptr, nullptr, nullptr);
  }

  if (only_load == nullptr) {
    for (mri_section *p = order; p != nullptr; p = p->next) p->ok_to_load = true;
  } else {
    if (order == nullptr) order = only_load;
    for (mri_section *p = order; p != nullptr; p = p->next)
      p->ok_to_load = find_name(only_load, p->name) != nullptr;
  }

  for (mri_section *p = order; p != nullptr; p = p->next) {
    exp_node *align = nullptr;
    exp_node *subalign = nullptr;
    for (mri_section *a = alignment; a != nullptr; a = a->next) {
      if (std::strcmp(a->name, p->name) == 0) align = a->align;
    }
    for (mri_section *a = subalignment; a != nullptr; a = a->next) {
      if (std::strcmp(a->name, p->name) == 0) subalign = a->subalign;
    }
    exp_node *addr = base != nullptr ? base
                     : p->vma != nullptr ? p->vma
                                         : exp_nameop(NAME, ".");
    base = nullptr;
    lang_enter_output_section_statement(p->name, addr, p->ok_to_load ? 0 : 3, 1, align,
                                        subalign, nullptr);
    lang_add_wild(p->name, nullptr);
    for (mri_section *a = alias; a != nullptr; a = a->next) {
      if (a->alias != nullptr && std::strcmp(a->alias, p->name) == 0)
        lang_add_wild(a->name, nullptr);
    }
    lang_leave_output_section_statement(0, "*default*", nullptr);
  }
  done_tree = true;
}
