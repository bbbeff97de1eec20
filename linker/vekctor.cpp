// Constructor and destructor sets. The library reports each element while symbols are added;
// once the inputs are open every set whose symbol nothing defines becomes a table in the
// constructor list: the aligned set symbol, the element count, one word per element (a
// relocation in relocatable output) and a final 0.
#include "linker/vekctor.h"

#include <cstring>

#include "linker/vek.h"
#include "linker/vekexp.h"
#include "linker/vekgram.h"
#include "linker/veklang.h"
#include "linker/vekmisc.h"
#include "objfile/libmox-link.h"
#include "objfile/libmox.h"

ctor_set *sets;

void vekctor_add_set_entry(mox_link_hash_entry *h, mox_reloc_code reloc, const char *name,
                           mox_section *section, mox_vma value) {
  ctor_set *p;
  for (p = sets; p != nullptr; p = p->next)
    if (p->h == h) break;

  if (p == nullptr) {
    p = static_cast<ctor_set *>(stat_alloc(sizeof(ctor_set)));
    p->next = sets;
    p->h = h;
    p->reloc = reloc;
    p->count = 0;
    p->elements = nullptr;
    p->elements_tail = &p->elements;
    sets = p;
  } else {
    if (p->reloc != reloc) {
      einfo("%P%X: Different relocs used in set %s\n", h->root.string);
      return;
    }
    // The same relocation may mean different things in different formats.
    if (p->elements != nullptr && section->owner != nullptr &&
        p->elements->section->owner != nullptr &&
        strcmp(mox_get_target(section->owner), mox_get_target(p->elements->section->owner)) != 0) {
      einfo("%P%X: Different object file formats composing set %s\n", h->root.string);
      return;
    }
  }

  ctor_set_element *e = static_cast<ctor_set_element *>(stat_alloc(sizeof(ctor_set_element)));
  e->next = nullptr;
  e->name = name;
  e->section = section;
  e->value = value;
  *p->elements_tail = e;
  p->elements_tail = &e->next;
  ++p->count;
}

static void print_set_map_line(const ctor_set *p, const ctor_set_element *e) {
  static bool header_printed;
  if (!header_printed) {
    minfo("\nSet                 Symbol\n\n");
    header_printed = true;
  }
  minfo("%s", p->h->root.string);
  size_t len = strlen(p->h->root.string);
  if (len >= 19) {
    print_nl();
    len = 0;
  }
  for (; len < 20; ++len) print_space();
  if (e->name != nullptr)
    minfo("%T\n", e->name);
  else
    minfo("%G\n", e->section->owner, e->section, e->value);
}

// The data keyword of an element of the relocation's size.
static int element_keyword(const mox_reloc_howto *howto, const ctor_set *p) {
  unsigned size = mox_get_reloc_size(howto);
  switch (size) {
    case 1:
      return BYTE;
    case 2:
      return SHORT;
    case 4:
      return LONG;
    case 8:
      return howto->complain_on_overflow == complain_overflow_signed ? SQUAD : QUAD;
    default:
      einfo("%P%X: Unsupported size %d for set %s\n", int(size), p->h->root.string);
      return LONG;
  }
}

void vekctor_build_sets() {
  static bool called;
  if (called) return;
  called = true;

  lang_list_init(&constructor_list);
  lang_stmt_list *old = stat_ptr;
  stat_ptr = &constructor_list;

  for (ctor_set *p = sets; p != nullptr; p = p->next) {
    if (p->h->type == mox_link_hash_defined || p->h->type == mox_link_hash_defweak) continue;

    const mox_reloc_howto *howto = mox_reloc_type_lookup(output_mox, p->reloc);
    if (howto == nullptr) {
      if (link_info.relocateable) {
        einfo("%P%X: %s does not support reloc %s for set %s\n", mox_get_target(output_mox),
              mox_get_reloc_code_name(p->reloc), p->h->root.string);
        continue;
      }
      // A final link only needs the size, which the input's format knows.
      mox *from = p->elements->section->owner;
      howto = mox_reloc_type_lookup(from, p->reloc);
      if (howto == nullptr) {
        einfo("%P%X: %s does not support reloc %s for set %s\n", mox_get_target(from),
              mox_get_reloc_code_name(p->reloc), p->h->root.string);
        continue;
      }
    }

    int keyword = element_keyword(howto, p);
    lang_add_assignment(exp_assop('=', ".", exp_unop(ALIGN_K, exp_intop(mox_get_reloc_size(howto)))));
    lang_add_assignment(exp_assop('=', p->h->root.string, exp_nameop(NAME, ".")));
    lang_add_data(keyword, exp_intop(p->count));
    for (ctor_set_element *e = p->elements; e != nullptr; e = e->next) {
      if (config.map_file != nullptr) print_set_map_line(p, e);
      if (link_info.relocateable)
        lang_add_reloc(p->reloc, howto, e->section, e->name, exp_intop(e->value));
      else
        lang_add_data(keyword, exp_relop(e->section, e->value));
    }
    lang_add_data(keyword, exp_intop(0));
  }

  stat_ptr = old;
}
