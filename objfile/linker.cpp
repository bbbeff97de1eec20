// The generic linker: the link hash table and its entries, the undefined list, link orders,
// and the generic add-symbols and final-link operations of the non-ECOFF vectors.
//
// Everything to report goes through the link callbacks of mox_link_info; a callback that
// answers false makes the operation fail.
#include <cstdlib>
#include <cstring>

#include "objfile/archive.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

// Merges the symbols of the inputs into one table of names, then writes the output's symbols,
// relocations and section contents. When symbols are added, link_action_table picks an action from
// the new symbol's kind and the state of its entry; the action changes the entry, calls a callback
// or moves on along a link. Undefined entries form a list through their next fields, which an
// archive search walks to choose members, and which grows as members come in. The final link needs
// the finished table: the entry kept in each global symbol's udata.p supplies its final section
// and value.
bool _mox_link_hash_table_init(mox_link_hash_table *table, mox *abfd,
                               mox_hash_newfunc_type newfunc) {
  // The format that made the table is remembered because the add and output passes compare it with
  // an input's vector before they use the sym field of an entry.
  table->creator = abfd->xvec;
  table->undefs = nullptr;
  table->undefs_tail = nullptr;
  return mox_hash_table_init(&table->table, newfunc);
}

// Entry constructors are chained: a derived table passes in storage it has allocated at its own
// larger size, and a null entry means that the storage must be allocated here. Either way the base
// hash entry is set up first and the link fields after it.
mox_hash_entry *_mox_link_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                       const char *string) {
  if (entry == nullptr) entry = static_cast<mox_hash_entry *>(
                            mox_hash_allocate(table, sizeof(mox_link_hash_entry)));
  if (entry == nullptr) return nullptr;
  entry = mox_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    mox_link_hash_entry *h = reinterpret_cast<mox_link_hash_entry *>(entry);
    h->type = mox_link_hash_new;
    h->next = nullptr;
    memset(&h->u, 0, sizeof(h->u));
  }
  return entry;
}

// The larger entry is allocated before the base constructor is called, so that
// _mox_link_hash_newfunc finds storage in place and does not allocate a smaller one.
mox_hash_entry *_mox_generic_link_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                               const char *string) {
  if (entry == nullptr) entry = static_cast<mox_hash_entry *>(
                            mox_hash_allocate(table, sizeof(mox_generic_link_hash_entry)));
  if (entry == nullptr) return nullptr;
  entry = _mox_link_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    mox_generic_link_hash_entry *g = reinterpret_cast<mox_generic_link_hash_entry *>(entry);
    // written keeps a symbol from being output twice, once with its input and once by the walk
    // over the table. sym stays null until an input symbol is attached to the entry.
    g->written = false;
    g->sym = nullptr;
  }
  return entry;
}

// The table is allocated from abfd and given back if its hash table cannot be set up, so the
// caller gets either a usable table or null. Its entries are made by the generic constructor and
// so have room for sym and written.
mox_link_hash_table *_mox_generic_link_hash_table_create(mox *abfd) {
  mox_link_hash_table *ret =
      static_cast<mox_link_hash_table *>(mox_alloc(abfd, sizeof(mox_link_hash_table)));
  if (ret == nullptr) return nullptr;
  if (!_mox_link_hash_table_init(ret, abfd, _mox_generic_link_hash_newfunc)) {
    mox_release(abfd, ret);
    return nullptr;
  }
  return ret;
}

// Follows indirect and warning entries to the entry they lead to. A chain that loops (only
// a crafted input makes one) gives null with "Bad value" rather than a hang.
static bool leads_on(const mox_link_hash_entry *e) {
  // A null entry counts as an end, so a chain with a null link makes follow_links return null
  // instead of reading through it.
  return e != nullptr &&
         (e->type == mox_link_hash_indirect || e->type == mox_link_hash_warning);
}

// Each round moves h two links and slow one. For A to B to C with C defined, h ends the first
// round on C, which does not lead on, and C is returned. For A to B and back to A, the first round
// leaves h on A and slow on B, and the second leaves both on A, which is the error case.
static mox_link_hash_entry *follow_links(mox_link_hash_entry *h) {
  // Floyd's walk: the slow pointer meets the fast one only on a loop.
  mox_link_hash_entry *slow = h;
  while (leads_on(h)) {
    h = h->u.i.link;
    // The chain may end after the first of the two steps. The union of that entry then holds
    // something other than a link, so it must not be read as one.
    if (!leads_on(h)) break;
    h = h->u.i.link;
    slow = slow->u.i.link;
    if (h == slow) {
      MOX_ASSERT(false);
      mox_set_error(mox_error_bad_value);
      return nullptr;
    }
  }
  return h;
}

// Without follow the caller sees indirect and warning entries themselves, which the add pass needs
// because they have columns of their own in the action table. With follow, null means either that
// the name is absent or that its chain loops; only the loop sets an error here.
mox_link_hash_entry *mox_link_hash_lookup(mox_link_hash_table *table, const char *name,
                                          bool create, bool copy, bool follow) {
  mox_link_hash_entry *ret = reinterpret_cast<mox_link_hash_entry *>(
      mox_hash_lookup(&table->table, name, create, copy));
  if (follow && ret != nullptr) ret = follow_links(ret);
  return ret;
}

// Applies symbol wrapping to a lookup. With "foo" in wrap_hash, a lookup of "foo" gives the entry
// of "__wrap_foo" and a lookup of "__real_foo" gives the entry of "foo". Other names, and links
// with no wrap_hash, go to the plain lookup unchanged.
mox_link_hash_entry *mox_wrapped_link_hash_lookup(mox *abfd, mox_link_info *info,
                                                  const char *name, bool create, bool copy,
                                                  bool follow) {
  if (info->wrap_hash != nullptr) {
    static const char wrap[] = "__wrap_";
    static const char real[] = "__real_";
    const char *l = name;
    char prefix = '\0';
    // The format's leading character is set aside while the wrap table is asked and put back in
    // front of the new name: with '_' as that character, "_foo" becomes "___wrap_foo". The test
    // for '\0' keeps an empty name from being stepped over its end when the format has no leading
    // character.
    if (*l == abfd->xvec->symbol_leading_char && *l != '\0') {
      prefix = *l;
      ++l;
    }
    if (mox_hash_lookup(info->wrap_hash, l, false, false) != nullptr) {
      // NAME becomes the leading character, "__wrap_" and NAME.
      size_t len = strlen(l);
      // sizeof(wrap) is 8 and counts the terminator, so len + 9 bytes hold the leading character,
      // the seven characters of "__wrap_", the name and its final null.
      char *n = static_cast<char *>(mox_malloc(len + sizeof(wrap) + 1));
      if (n == nullptr) return nullptr;
      char *p = n;
      if (prefix != '\0') *p++ = prefix;
      memcpy(p, wrap, sizeof(wrap) - 1);
      memcpy(p + sizeof(wrap) - 1, l, len + 1);
      // Copying is forced here, whatever the caller asked for, because the name is in a buffer
      // that is freed on the next line and a created entry would otherwise point into it.
      mox_link_hash_entry *h = mox_link_hash_lookup(info->hash, n, create, true, follow);
      free(n);
      return h;
    }
    if (strncmp(l, real, sizeof(real) - 1) == 0 &&
        mox_hash_lookup(info->wrap_hash, l + sizeof(real) - 1, false, false) != nullptr) {
      // "__real_NAME" becomes the leading character and NAME.
      const char *rest = l + sizeof(real) - 1;
      size_t len = strlen(rest);
      // The two extra bytes are for the leading character and the final null.
      char *n = static_cast<char *>(mox_malloc(len + 2));
      if (n == nullptr) return nullptr;
      char *p = n;
      if (prefix != '\0') *p++ = prefix;
      memcpy(p, rest, len + 1);
      mox_link_hash_entry *h = mox_link_hash_lookup(info->hash, n, create, true, follow);
      free(n);
      return h;
    }
  }
  return mox_link_hash_lookup(info->hash, name, create, copy, follow);
}

namespace {
// Carries a callback that takes link entries, with its argument, through the base table's
// traversal, which knows only base entries and a single data pointer.
struct link_traverse_info {
  bool (*fn)(mox_link_hash_entry *, void *);
  void *info;
};

// Adapts the base callback signature to the link one. The answer of fn goes back to the traversal
// unchanged.
bool link_traverse_one(mox_hash_entry *entry, void *data) {
  link_traverse_info *t = static_cast<link_traverse_info *>(data);
  return t->fn(reinterpret_cast<mox_link_hash_entry *>(entry), t->info);
}
}  // namespace

void mox_link_hash_traverse(mox_link_hash_table *table,
                            bool (*fn)(mox_link_hash_entry *, void *), void *info) {
  link_traverse_info t = {fn, info};
  mox_hash_traverse(&table->table, link_traverse_one, &t);
}

// Appends through undefs_tail, so no walk is needed. The entry's next must be null: a non-null
// value means that it is or was on the list, or that mark_referenced has pointed it at itself, and
// the walk over the list relies on the newest entry ending it.
void mox_link_add_undef(mox_link_hash_table *table, mox_link_hash_entry *entry) {
  MOX_ASSERT(entry->next == nullptr);
  if (table->undefs_tail != nullptr) table->undefs_tail->next = entry;
  if (table->undefs == nullptr) table->undefs = entry;
  table->undefs_tail = entry;
}

// Finds the handle to name in a message about an entry: the one that referred to it if it is
// undefined, or the owner of its section if it is defined or common. Warning entries are looked
// through first. New and indirect entries have no such handle and give null.
mox *hash_entry_mox(mox_link_hash_entry *h) {
  while (h->type == mox_link_hash_warning) h = h->u.i.link;
  switch (h->type) {
    case mox_link_hash_undefined:
    case mox_link_hash_undefweak:
      return h->u.undef.abfd;
    case mox_link_hash_defined:
    case mox_link_hash_defweak:
      return h->u.def.section->owner;
    case mox_link_hash_common:
      return h->u.c.p->section->owner;
    default:
      return nullptr;
  }
}

// Orders are appended, so the final link handles them in the order they were made. The caller must
// replace the initial type with a real one, since _mox_default_link_order aborts on
// mox_undefined_link_order.
mox_link_order *mox_new_link_order(mox *abfd, mox_section *section) {
  mox_link_order *n = mox_zalloc_new<mox_link_order>(abfd);
  if (n == nullptr) return nullptr;
  n->type = mox_undefined_link_order;
  if (section->link_order_tail != nullptr)
    section->link_order_tail->next = n;
  else
    section->link_order_head = n;
  section->link_order_tail = n;
  return n;
}

bool _mox_generic_link_split_section(mox *, mox_section *) { return false; }

// ---------------------------------------------------------------------------------------
// Adding symbols

// The symbols of an input are read once and kept with the handle (in its pool).
static bool generic_link_read_symbols(mox *abfd) {
  // A non-null array is the sign that the symbols have been read. It is stored only after both
  // reading steps succeed, so a failed attempt is not taken for a finished one.
  if (abfd->outsymbols != nullptr) return true;
  long symsize = mox_get_symtab_upper_bound(abfd);
  if (symsize < 0) return false;
  size_t bytes = static_cast<size_t>(symsize);
  // An input without symbols still gets room for one pointer, because a null array would mean that
  // it had not been read.
  if (bytes < sizeof(mox_symbol *)) bytes = sizeof(mox_symbol *);
  mox_symbol **syms = static_cast<mox_symbol **>(mox_alloc(abfd, bytes));
  if (syms == nullptr) return false;
  long symcount = mox_canonicalize_symtab(abfd, syms);
  if (symcount < 0) return false;
  abfd->outsymbols = syms;
  abfd->symcount = static_cast<unsigned>(symcount);
  return true;
}

// Symbols the link table cares about.
static bool global_kind(const mox_symbol *p) {
  // The section counts as well as the flags, because an undefined, common or indirect symbol must
  // reach the table even if it has no global flag. The add and output passes share this test, so
  // the symbols that were given an entry are the ones that later look for it.
  return (p->flags & (BSF_INDIRECT | BSF_WARNING | BSF_GLOBAL | BSF_CONSTRUCTOR | BSF_WEAK)) !=
             0 ||
         mox_is_und_section(p->section) || mox_is_com_section(p->section) ||
         mox_is_ind_section(p->section);
}

// The alignment follows the size but stops at 2 to the power 4, or 16 bytes: a common symbol of 8
// bytes gets power 3, and one of 100 bytes gets power 4.
static unsigned common_alignment_power(mox_vma size) {
  unsigned power = mox_log2(size);
  return power > 4 ? 4 : power;
}

// Passes each global symbol to _mox_generic_link_add_one_symbol and keeps the resulting entry in
// udata.p for the output pass. Indirect and warning symbols come in pairs with the symbol after
// them, so for these the loop uses up two symbols in one round.
static bool generic_link_add_symbol_list(mox *abfd, mox_link_info *info, unsigned symbol_count,
                                         mox_symbol **symbols, bool collect) {
  mox_symbol **pp = symbols;
  mox_symbol **ppend = symbols + symbol_count;
  for (; pp < ppend; pp++) {
    mox_symbol *p = *pp;
    if (!global_kind(p)) continue;

    const char *name = p->name;
    const char *string = nullptr;
    // An indirect symbol "a" followed by "b" makes a lead to b. If nothing follows, string stays
    // null, and the IND action turns that into an error instead of this loop reading past the
    // array.
    if (((p->flags & BSF_INDIRECT) != 0 || mox_is_ind_section(p->section)) && pp + 1 < ppend) {
      pp++;
      string = (*pp)->name;
    } else if ((p->flags & BSF_WARNING) != 0 && pp + 1 < ppend) {
      // P's name is the warning; the next symbol is the one to warn about.
      string = name;
      pp++;
      name = (*pp)->name;
    }

    // The null asks the callee to look the name up; a non-null entry passed in would be used as it
    // is.
    mox_link_hash_entry *h = nullptr;
    if (!_mox_generic_link_add_one_symbol(info, abfd, name, p->flags, p->section, p->value,
                                          string, false, collect, &h))
      return false;

    // A constructor the linker did nothing with passes through to the output as it is.
    if ((p->flags & BSF_CONSTRUCTOR) != 0 && (h == nullptr || h->type == mox_link_hash_new)) {
      // The output pass reads a null udata.p on a constructor symbol as "ignored by the linker"
      // and makes no lookup for it.
      p->udata.p = nullptr;
      continue;
    }

    // Keep the symbol that tells the most; only a generic table has room for it.
    if (info->hash->creator == abfd->xvec) {
      mox_generic_link_hash_entry *g = reinterpret_cast<mox_generic_link_hash_entry *>(h);
      // The first symbol seen is kept until a better one comes. One that is neither undefined nor
      // common replaces it in any case, a common one only if the kept symbol is undefined, and an
      // undefined one not at all. For a reference, a common symbol and then a definition, sym
      // moves twice and ends on the definition.
      if (g->sym == nullptr ||
          (!mox_is_und_section(p->section) &&
           (!mox_is_com_section(p->section) || mox_is_und_section(g->sym->section)))) {
        g->sym = p;
        // The flag keeps the fact that the symbol came in as common, since the output pass may
        // later give it the section of a definition.
        if (mox_is_com_section(p->section)) p->flags |= BSF_OLD_COMMON;
      }
    }
    p->udata.p = h;
  }
  return true;
}

static bool generic_link_check_archive_element(mox *abfd, mox_link_info *info, bool *pneeded,
                                               bool collect);

// Fixes collect at false, which leaves the three-argument form that the archive search takes as
// its checkfn.
static bool generic_link_check_archive_element_no_collect(mox *abfd, mox_link_info *info,
                                                          bool *pneeded) {
  return generic_link_check_archive_element(abfd, info, pneeded, false);
}

// An object adds its global symbols at once, while an archive adds only the members that the table
// turns out to need. The format must already be known: a handle that is neither object nor archive
// fails.
bool _mox_generic_link_add_symbols(mox *abfd, mox_link_info *info) {
  switch (abfd->format) {
    case mox_object:
      if (!generic_link_read_symbols(abfd)) return false;
      return generic_link_add_symbol_list(abfd, info, abfd->symcount, abfd->outsymbols, false);
    case mox_archive:
      return _mox_generic_link_add_archive_symbols(abfd, info,
                                                   generic_link_check_archive_element_no_collect);
    default:
      mox_set_error(mox_error_wrong_format);
      return false;
  }
}

namespace {

// The archive symbol table: the index positions that define each name, in index order.
struct archive_list {
  archive_list *next;
  symindex indx;
};

// root comes first because entries are cast between this type and mox_hash_entry. The tail pointer
// lets positions be appended without a walk, so the members that define a name are tried in index
// order.
struct archive_hash_entry {
  mox_hash_entry root;
  archive_list *defs;
  archive_list *defs_tail;
};

mox_hash_entry *archive_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                     const char *string) {
  if (entry == nullptr)
    entry = static_cast<mox_hash_entry *>(mox_hash_allocate(table, sizeof(archive_hash_entry)));
  if (entry == nullptr) return nullptr;
  entry = mox_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    archive_hash_entry *a = reinterpret_cast<archive_hash_entry *>(entry);
    a->defs = nullptr;
    a->defs_tail = nullptr;
  }
  return entry;
}

}  // namespace

// The search is driven by the undefined list and not by the members: each undefined or common
// entry is looked up in a temporary hash of the archive index, and the members that define the
// name go to checkfn, which decides whether to take them. References that a new member brings are
// reached later in the same walk.
bool _mox_generic_link_add_archive_symbols(mox *abfd, mox_link_info *info,
                                           bool (*checkfn)(mox *, mox_link_info *, bool *)) {
  if (!abfd->has_armap) {
    // An empty archive needs no index.
    if (mox_openr_next_archived_file(abfd, nullptr) == nullptr) return true;
    mox_set_error(mox_error_no_armap);
    return false;
  }

  mox_archive_data *ardata = mox_ardata(abfd);
  carsym *arsyms = ardata != nullptr ? ardata->symdefs : nullptr;
  // Without index data the count is zero; the walk then finds no names and takes no members.
  symindex count = arsyms != nullptr ? ardata->symdef_count : 0;

  mox_hash_table arsym_hash;
  if (!mox_hash_table_init_n(&arsym_hash, archive_hash_newfunc, mox_default_hash_table_size))
    return false;
  // The failing exits after this point go through here, so that the temporary hash is freed on
  // each of them.
  auto fail = [&]() {
    mox_hash_table_free(&arsym_hash);
    return false;
  };

  for (symindex indx = 0; indx < count; indx++) {
    // A slot without a name cannot be hashed and is skipped, but it still uses up its position,
    // because indx is what _mox_get_elt_at_index is given later.
    if (arsyms[indx].name == nullptr) continue;
    archive_hash_entry *arh = reinterpret_cast<archive_hash_entry *>(
        mox_hash_lookup(&arsym_hash, arsyms[indx].name, true, false));
    if (arh == nullptr) return fail();
    archive_list *l =
        static_cast<archive_list *>(mox_hash_allocate(&arsym_hash, sizeof(archive_list)));
    // The list nodes are allocated from the hash table itself, so freeing the table is all the
    // cleanup they need.
    if (l == nullptr) return fail();
    l->indx = indx;
    l->next = nullptr;
    if (arh->defs_tail != nullptr)
      arh->defs_tail->next = l;
    else
      arh->defs = l;
    arh->defs_tail = l;
  }

  // The archive's own counter lets a later search of it recheck only what may have changed.
  int pass = abfd->archive_pass + 1;

  // New undefined symbols go to the end of the list, so one walk sees them all.
  mox_link_hash_entry **pundef = &info->hash->undefs;
  // pundef points at the link that leads to the current entry, not at the entry, so taking an
  // entry off the list is a single assignment, at the head as well as in the middle.
  while (*pundef != nullptr) {
    mox_link_hash_entry *h = *pundef;

    // A symbol defined since it was listed leaves the list, unless it is the tail: that
    // would lose what is appended later and whether the tail was referenced.
    if (h->type != mox_link_hash_undefined && h->type != mox_link_hash_common) {
      // The entry taken off keeps its own next pointer. As that is not null, entry_referenced
      // still reports the entry as referenced, which a later warning symbol depends on.
      if (*pundef != info->hash->undefs_tail)
        *pundef = (*pundef)->next;
      else
        pundef = &(*pundef)->next;
      continue;
    }

    archive_hash_entry *arh = reinterpret_cast<archive_hash_entry *>(
        mox_hash_lookup(&arsym_hash, h->root.string, false, false));
    if (arh == nullptr) {
      pundef = &(*pundef)->next;
      continue;
    }

    for (archive_list *l = arh->defs; l != nullptr; l = l->next) {
      // An earlier member in this list may have just defined the symbol, so the state is tested
      // again before each one. A symbol that is only common keeps the search going, since a later
      // member may hold a real definition.
      if (h->type != mox_link_hash_undefined && h->type != mox_link_hash_common) break;

      mox *element = MOX_SEND(abfd, _mox_get_elt_at_index, (abfd, l->indx));
      if (element == nullptr) return fail();

      // A mark of -1 means that the member has been taken or cannot be read. A mark equal to pass
      // means that it was checked and not needed, and that no member has been taken since.
      if (element->archive_pass == -1 || element->archive_pass == pass) continue;

      // A member we cannot read is left out.
      if (!mox_check_format(element, mox_object)) {
        element->archive_pass = -1;
        continue;
      }

      bool needed = false;
      if (!checkfn(element, info, &needed)) return fail();
      if (!needed) {
        element->archive_pass = pass;
      } else {
        // Raising pass makes the earlier "not needed" marks out of date. If member A was checked
        // and marked 1, taking member B moves pass to 2, so A is checked again when another
        // undefined name leads to it. B itself, marked -1, is not.
        element->archive_pass = -1;
        // Members checked earlier may be needed now.
        ++pass;
      }
    }
    pundef = &(*pundef)->next;
  }

  mox_hash_table_free(&arsym_hash);
  abfd->archive_pass = pass;
  return true;
}

// Makes the undefined entry H a common symbol of the size of P, allocated in the handle
// that first referred to it.
static bool make_common_from_archive(mox_link_info *info, mox_link_hash_entry *h, mox *symbfd,
                                     mox_symbol *p) {
  mox_link_hash_common_entry *c = static_cast<mox_link_hash_common_entry *>(
      mox_hash_allocate(&info->hash->table, sizeof(mox_link_hash_common_entry)));
  if (c == nullptr) return false;
  // The standard common section maps to the name "COMMON", while a format's own common section
  // keeps its name, so the two stay apart in the output mapping.
  const char *secname = p->section == &mox_com_section ? "COMMON" : p->section->name;
  // The section is made in the handle that referred to the symbol, because the archive member is
  // not being linked and its own sections will not reach the output.
  mox_section *sec = mox_make_section_old_way(symbfd, secname);
  if (sec == nullptr) return false;
  sec->flags = SEC_ALLOC;
  // The type is changed only after both allocations have worked, so a failure leaves a valid
  // undefined entry. Writing u.c overwrites u.undef in the same union, which is why the caller
  // fetches the referring handle beforehand.
  h->type = mox_link_hash_common;
  h->u.c.p = c;
  h->u.c.size = p->value;
  c->alignment_power = common_alignment_power(p->value);
  c->section = sec;
  return true;
}

// Decides whether one archive member is needed by looking for its symbols among the entries that
// are undefined or common. The first real definition takes in the whole member and ends the scan.
// Common symbols only change the entry, so the scan goes on after them.
static bool generic_link_check_archive_element(mox *abfd, mox_link_info *info, bool *pneeded,
                                               bool collect) {
  *pneeded = false;
  if (!generic_link_read_symbols(abfd)) return false;

  mox_symbol **pp = abfd->outsymbols;
  mox_symbol **ppend = pp + abfd->symcount;
  for (; pp < ppend; pp++) {
    mox_symbol *p = *pp;
    // A common symbol is considered whatever its flags are; others need a global, indirect or weak
    // flag.
    if (!mox_is_com_section(p->section) &&
        (p->flags & (BSF_GLOBAL | BSF_INDIRECT | BSF_WEAK)) == 0)
      continue;

    // Only what is still undefined or common matters; an undefined weak reference does
    // not pull members out of an archive.
    mox_link_hash_entry *h = mox_link_hash_lookup(info->hash, p->name, false, false, true);
    if (h == nullptr || (h->type != mox_link_hash_undefined && h->type != mox_link_hash_common))
      continue;

    if (!mox_is_com_section(p->section)) {
      // The member defines the symbol: pull it in.
      if (!info->callbacks->add_archive_element(info, abfd, p->name)) return false;
      // The whole member is added here, not just the symbol that matched. Its own undefined
      // references thereby join the end of the list, where the archive walk will still reach them.
      if (!generic_link_add_symbol_list(abfd, info, abfd->symcount, abfd->outsymbols, collect))
        return false;
      *pneeded = true;
      return true;
    }

    // With an undefined entry, a common symbol of 16 bytes in one member makes the entry common
    // with size 16, and one of 32 bytes in another member then raises the size to 32. Neither
    // member is linked for this.
    if (h->type == mox_link_hash_undefined) {
      mox *symbfd = h->u.undef.abfd;
      if (symbfd == nullptr) {
        // Undefined from outside (the linker's -u): take the member.
        if (!info->callbacks->add_archive_element(info, abfd, p->name)) return false;
        *pneeded = true;
        return true;
      }
      // A common definition alone does not pull the member in; the entry becomes common.
      if (!make_common_from_archive(info, h, symbfd, p)) return false;
    } else if (p->value > h->u.c.size) {
      h->u.c.size = p->value;
    }
  }
  return true;
}

// The actions of link_action, named by what they do to the entry.
enum link_action : unsigned char {
  FAIL,             // fail: cannot happen
  UND,              // make_undef
  WEAK,             // make_weak_undef
  DEF,              // define
  DEFW,             // define_weak
  COM,              // make_common
  REF,              // mark_ref
  CREF,             // common_after_def
  CDEF,             // def_over_common
  NOACT,            // none
  BIG,              // grow_common
  MDEF,             // multiple_def
  MIND,             // indirect_again
  IND,              // make_indirect
  CIND,             // indirect_over_common
  SET,              // add_set
  MWARN,            // make_warning
  WARN,             // warn
  CWARN,            // warn_or_make_warning
  CYCLE,            // follow
  REFC,             // mark_ref_follow
  WARNC,            // warn_follow
};

// The values are used as row numbers of link_action_table, so their order must stay that of the
// rows.
enum link_row : int {
  UNDEF_ROW,
  UNDEFW_ROW,
  DEF_ROW,
  DEFW_ROW,
  COMMON_ROW,
  INDR_ROW,
  WARN_ROW,
  SET_ROW,
};

// Rows: the new symbol's kind; columns: the entry's mox_link_hash_type.
constexpr link_action link_action_table[8][8] = {
    // new    undef  undefw def    defw   com    indr   warn
    {UND,   NOACT, UND,   REF,   REF,   NOACT, REFC,  WARNC},  // UNDEF_ROW
    {WEAK,  NOACT, NOACT, REF,   REF,   NOACT, REFC,  WARNC},  // UNDEFW_ROW
    {DEF,   DEF,   DEF,   MDEF,  DEF,   CDEF,  MDEF,  CYCLE},  // DEF_ROW
    {DEFW,  DEFW,  DEFW,  NOACT, NOACT, NOACT, NOACT, CYCLE},  // DEFW_ROW
    {COM,   COM,   COM,   CREF,  CREF,  BIG,   REFC,  WARNC},  // COMMON_ROW
    {IND,   IND,   IND,   MDEF,  IND,   CIND,  MIND,  CYCLE},  // INDR_ROW
    {MWARN, WARN,  WARN,  CWARN, CWARN, WARN,  CWARN, MWARN},  // WARN_ROW
    {SET,   SET,   SET,   SET,   SET,   SET,   CYCLE, CYCLE},  // SET_ROW
};
// Columns are picked by the raw value of the entry type. This checks only the last value, so a
// change in the order of the types still needs the columns moved by hand.
static_assert(mox_link_hash_warning == 7, "one column per entry type");

// The collect2 form of a global constructor or destructor name: '_'s, "GLOBAL", any
// character x, 'I' or 'D', x again. Returns 'I', 'D' or 0.
static char constructor_kind(const char *name) {
  if (name[0] != '_') return 0;
  const char *s = name + 1;
  while (*s == '_') ++s;
  // In "_GLOBAL_$I$foo" the text after the underscore has '_' at index 6, '$' at 7, 'I' at 8 and
  // '$' at 9, so the result is 'I'. The two null tests make index 8 safe to read in a short name.
  if (strncmp(s, "GLOBAL", 6) != 0 || s[6] == '\0' || s[7] == '\0') return 0;
  char c = s[8];
  // Index 9 is read only once index 8 is known to be 'I' or 'D', and so not the end of the name.
  if ((c == 'I' || c == 'D') && s[7] == s[9]) return c;
  return 0;
}

static bool entry_referenced(mox_link_info *info, mox_link_hash_entry *h) {
  // The last entry of the list has a null next like one that was never listed, so it has to be
  // recognised by comparing it with the tail.
  return h->next != nullptr || info->hash->undefs_tail == h;
}

static void mark_referenced(mox_link_info *info, mox_link_hash_entry *h) {
  // An entry outside the list is marked by pointing next at itself, which needs no extra field.
  // The tail must not be marked this way: it counts as referenced already, and a link to itself
  // would keep the archive walk from ending.
  if (h->next == nullptr && info->hash->undefs_tail != h) h->next = h;
}

// Adds one symbol in three steps: the row is worked out from its section and flags, its entry is
// found or created, and table actions run until none asks for another round. string is the
// target's name for an indirect symbol and the text for a warning. copy tells whether names and
// warning text must be copied into the table. False means that a callback refused, memory ran out
// or the input was bad.
bool _mox_generic_link_add_one_symbol(mox_link_info *info, mox *abfd, const char *name,
                                      uint32_t flags, mox_section *section, mox_vma value,
                                      const char *string, bool copy, bool collect,
                                      mox_link_hash_entry **hashp) {
  link_row row;
  // The first test that matches wins. The undefined section is tested before the plain weak flag,
  // so a weak reference is not taken for a weak definition, and the weak flag is tested before the
  // common section, so a weak symbol there counts as a weak definition.
  if (mox_is_ind_section(section) || (flags & BSF_INDIRECT) != 0)
    row = INDR_ROW;
  else if ((flags & BSF_WARNING) != 0)
    row = WARN_ROW;
  else if ((flags & BSF_CONSTRUCTOR) != 0)
    row = SET_ROW;
  else if (mox_is_und_section(section))
    row = (flags & BSF_WEAK) != 0 ? UNDEFW_ROW : UNDEF_ROW;
  else if ((flags & BSF_WEAK) != 0)
    row = DEFW_ROW;
  else if (mox_is_com_section(section))
    row = COMMON_ROW;
  else
    row = DEF_ROW;

  mox_link_hash_entry *h;
  if (hashp != nullptr && *hashp != nullptr) {
    h = *hashp;
  } else {
    // Only references are wrapped. A definition of a wrapped "foo" must land on the entry "foo",
    // where a reference to "__real_foo" finds it. Links are not followed, because indirect and
    // warning entries are handled by the table.
    if (row == UNDEF_ROW || row == UNDEFW_ROW)
      h = mox_wrapped_link_hash_lookup(abfd, info, name, true, copy, false);
    else
      h = mox_link_hash_lookup(info->hash, name, true, copy, false);
    if (h == nullptr) {
      if (hashp != nullptr) *hashp = nullptr;
      return false;
    }
  }

  // The notice table is asked about the name as it came in, but the callback is told the name of
  // the entry, which is a different one if wrapping has applied.
  if (info->notice_all ||
      (info->notice_hash != nullptr &&
       mox_hash_lookup(info->notice_hash, name, false, false) != nullptr)) {
    if (!info->callbacks->notice(info, h->root.string, abfd, section, value)) return false;
  }

  // This is stored before the loop can move h along a link, so the caller gets the entry of the
  // name itself and not the one it leads to.
  if (hashp != nullptr) *hashp = h;

  bool cycle;
  do {
    cycle = false;
    // For example, a definition that meets a common entry gives CDEF, which reports the pair and
    // goes on to define the symbol, while an undefined reference that meets a definition gives
    // REF, which only marks the entry.
    link_action action = link_action_table[row][h->type];
    switch (action) {
      case FAIL:
        abort();

      case NOACT:
        break;

      // abfd is kept as the handle that refers to the symbol. Later references to an undefined
      // entry do nothing, so the first strong one stays on record.
      case UND:
        h->type = mox_link_hash_undefined;
        h->u.undef.abfd = abfd;
        mox_link_add_undef(info->hash, h);
        break;

      // A weak reference is not put on the undefined list, so no archive is searched on its
      // account.
      case WEAK:
        h->type = mox_link_hash_undefweak;
        h->u.undef.abfd = abfd;
        break;

      // The callback has to come before the change of type, because the definition overwrites the
      // union that holds the common symbol's section and size.
      case CDEF:
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.p->section->owner,
                                              mox_link_hash_common, h->u.c.size, abfd,
                                              mox_link_hash_defined, 0))
          return false;
        [[fallthrough]];
      case DEF:
      case DEFW: {
        // The old type is saved because the next line overwrites it and the constructor test below
        // still needs it.
        mox_link_hash_type oldtype = h->type;
        // action is still CDEF when control falls through from there, so the test is for DEFW and
        // whatever else arrives becomes a strong definition.
        h->type = action == DEFW ? mox_link_hash_defweak : mox_link_hash_defined;
        h->u.def.section = section;
        h->u.def.value = value;
        // Like collect2: report functions that look like global constructors and
        // destructors. One already reported for a weak definition is not reported again.
        if (collect && oldtype != mox_link_hash_defweak) {
          char c = constructor_kind(name);
          if (c != 0 &&
              !info->callbacks->constructor(info, c == 'I', h->root.string, abfd, section, value))
            return false;
        }
        break;
      }

      case COM: {
        // Common entries belong on the undefined list too, since an archive may hold a real
        // definition for them. An entry that was undefined is on the list already, so only a new
        // one is added.
        if (h->type == mox_link_hash_new) mox_link_add_undef(info->hash, h);
        mox_link_hash_common_entry *c = static_cast<mox_link_hash_common_entry *>(
            mox_hash_allocate(&info->hash->table, sizeof(mox_link_hash_common_entry)));
        if (c == nullptr) return false;
        // Where the symbol is allocated if it stays common; a linker script may choose
        // the output section by this input section.
        mox_section *alloc_sec;
        if (section == &mox_com_section) {
          alloc_sec = mox_make_section_old_way(abfd, "COMMON");
          if (alloc_sec != nullptr) alloc_sec->flags = SEC_ALLOC;
        } else if (section->owner != abfd) {
          alloc_sec = mox_make_section_old_way(abfd, section->name);
          if (alloc_sec != nullptr) alloc_sec->flags = SEC_ALLOC;
        } else {
          // A common section that abfd itself owns can hold the symbol as it stands. The other two
          // cases need a section made in abfd, because theirs belongs to another owner or is the
          // shared one.
          alloc_sec = section;
        }
        if (alloc_sec == nullptr) return false;
        h->type = mox_link_hash_common;
        h->u.c.p = c;
        h->u.c.size = value;
        c->alignment_power = common_alignment_power(value);
        c->section = alloc_sec;
        break;
      }

      // The mark matters to a warning symbol that arrives later: CWARN warns at once about a
      // definition that has been referenced and otherwise lets the warning wait.
      case REF:
        mark_referenced(info, h);
        break;

      // The larger size wins. Starting from size 4, a second symbol of 16 raises the size to 16
      // and the alignment power to 4, and a third of 8 changes nothing. The callback is told in
      // each case, before the entry changes.
      case BIG:
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.p->section->owner,
                                              mox_link_hash_common, h->u.c.size, abfd,
                                              mox_link_hash_common, value))
          return false;
        if (value > h->u.c.size) {
          h->u.c.size = value;
          h->u.c.p->alignment_power = common_alignment_power(value);
        }
        break;

      // The existing definition stands and the entry is not touched. The common symbol is only
      // reported, with its size as the new one.
      case CREF: {
        mox *obfd = (h->type == mox_link_hash_defined || h->type == mox_link_hash_defweak)
                        ? h->u.def.section->owner
                        : nullptr;
        if (!info->callbacks->multiple_common(info, h->root.string, obfd, h->type, 0, abfd,
                                              mox_link_hash_common, value))
          return false;
        break;
      }

      case MIND:
        // Two indirections to the same symbol are fine.
        if (string != nullptr && strcmp(h->u.i.link->root.string, string) == 0) break;
        [[fallthrough]];
      case MDEF: {
        mox_section *msec;
        mox_vma mval;
        // An entry that is not a strong definition at this point is an indirect one. It has no
        // section or value of its own, so the shared indirect section and zero are reported in
        // their place.
        if (h->type == mox_link_hash_defined) {
          msec = h->u.def.section;
          mval = h->u.def.value;
        } else {
          msec = &mox_ind_section;
          mval = 0;
        }
        // Redefining an absolute symbol to the same value is harmless.
        if (h->type == mox_link_hash_defined && mox_is_abs_section(msec) &&
            mox_is_abs_section(section) && value == mval)
          break;
        // If the callback lets the link go on, the first definition stays in force, since nothing
        // here writes to the entry.
        if (!info->callbacks->multiple_definition(info, h->root.string, msec->owner, msec, mval,
                                                  abfd, section, value))
          return false;
        break;
      }

      case CIND:
        if (!info->callbacks->multiple_common(info, h->root.string, h->u.c.p->section->owner,
                                              mox_link_hash_common, h->u.c.size, abfd,
                                              mox_link_hash_indirect, 0))
          return false;
        [[fallthrough]];
      case IND: {
        if (string == nullptr) {
          // An indirect symbol with nothing after it to name its target.
          mox_set_error(mox_error_bad_value);
          return false;
        }
        // The target is a reference made by this symbol, so wrapping applies to it as it does to
        // an undefined symbol.
        mox_link_hash_entry *inh = mox_wrapped_link_hash_lookup(abfd, info, string, true, copy,
                                                                false);
        if (inh == nullptr) return false;
        // An indirection that would lead back to this entry is a redefinition: a loop
        // would never end.
        mox_link_hash_entry *end = follow_links(inh);
        // If a already leads to b and b is now to lead to a, then inh is a and following it ends
        // at b, which is h. A null end means that the target's own chain loops. Both are reported
        // as redefinitions and leave h as it was.
        if (end == nullptr || end == h || inh == h) {
          if (!info->callbacks->multiple_definition(info, h->root.string, nullptr,
                                                    &mox_ind_section, 0, abfd, section, value))
            return false;
          break;
        }
        // A target not seen before becomes an undefined reference and joins the list, so an
        // archive can still supply its definition.
        if (inh->type == mox_link_hash_new) {
          inh->type = mox_link_hash_undefined;
          inh->u.undef.abfd = abfd;
          mox_link_add_undef(info->hash, inh);
        }
        // A reference the entry carried passes on to the symbol it now leads to.
        if (h->type != mox_link_hash_new) {
          // In the next round h is already indirect, so the undefined row selects REFC. That marks
          // h and moves on to inh, which is then treated as if it had been referenced directly.
          row = UNDEF_ROW;
          cycle = true;
        }
        h->type = mox_link_hash_indirect;
        h->u.i.link = inh;
        h->u.i.warning = nullptr;
        break;
      }

      // The entry's type is left alone here, so a new entry stays new unless the callback changes
      // it. generic_link_add_symbol_list tests for that to see whether the constructor was used.
      case SET:
        if (!info->callbacks->add_to_set(info, h, MOX_RELOC_CTOR, abfd, section, value))
          return false;
        break;

      // References and common symbols come through here. Definitions take CYCLE instead, so they
      // pass a warning entry without setting off its message.
      case WARNC:
        // Each warning is given once.
        if (h->u.i.warning != nullptr) {
          if (!info->callbacks->warning(info, h->u.i.warning, name, abfd, nullptr, 0))
            return false;
          h->u.i.warning = nullptr;
        }
        [[fallthrough]];
      case CYCLE:
        h = h->u.i.link;
        cycle = true;
        break;

      case REFC:
        mark_referenced(info, h);
        h = h->u.i.link;
        cycle = true;
        break;

      // The entry is undefined or common, so the message is given now and no warning entry is
      // made.
      case WARN:
        if (!info->callbacks->warning(info, string, h->root.string, hash_entry_mox(h), nullptr,
                                      0))
          return false;
        break;

      case CWARN:
        // Referenced already: warn now. Otherwise the warning waits for a reference.
        if (entry_referenced(info, h)) {
          if (!info->callbacks->warning(info, string, h->root.string, hash_entry_mox(h),
                                        nullptr, 0))
            return false;
          break;
        }
        [[fallthrough]];
      // The new entry takes the place of h in the table under the same name and leads to h, so
      // later lookups of the name meet the warning first. It is built with the table's own
      // constructor because a derived table needs entries of its larger size.
      case MWARN: {
        mox_link_hash_entry *sub = reinterpret_cast<mox_link_hash_entry *>(
            info->hash->table.newfunc(nullptr, &info->hash->table, h->root.string));
        if (sub == nullptr) return false;
        *sub = *h;
        sub->type = mox_link_hash_warning;
        sub->u.i.link = h;
        if (!copy || string == nullptr) {
          // Without copy the entry keeps the caller's pointer, so the text must live as long as
          // the table uses it.
          sub->u.i.warning = string;
        } else {
          size_t len = strlen(string) + 1;
          char *w = static_cast<char *>(mox_hash_allocate(&info->hash->table, len));
          if (w == nullptr) return false;
          memcpy(w, string, len);
          sub->u.i.warning = w;
        }
        mox_hash_replace(&info->hash->table, &h->root, &sub->root);
        // The caller is given the entry that the table now holds for the name, not the one hidden
        // behind it.
        if (hashp != nullptr) *hashp = sub;
        break;
      }
    }
  } while (cycle);

  return true;
}

// ---------------------------------------------------------------------------------------
// The final link

// Appends SYM to the output's symbol array, which grows from 124 entries by doubling.
// The array lives in the output's pool (old copies too), so it goes with the handle.
static bool generic_add_output_symbol(mox *output, size_t *psymalloc, mox_symbol *sym) {
  // One slot is kept free for the null that ends the array. With 124 slots the array grows when
  // symcount reaches 123; at 122 the symbol goes into slot 122 and the null into slot 123, the
  // last.
  if (output->symcount + 1 >= *psymalloc || output->outsymbols == nullptr) {
    size_t n = *psymalloc == 0 ? 124 : *psymalloc * 2;
    mox_symbol **newsyms = static_cast<mox_symbol **>(mox_alloc(output, n * sizeof(mox_symbol *)));
    if (newsyms == nullptr) return false;
    if (output->symcount != 0)
      memcpy(newsyms, output->outsymbols, output->symcount * sizeof(mox_symbol *));
    output->outsymbols = newsyms;
    *psymalloc = n;
  }
  output->outsymbols[output->symcount] = sym;
  // A null sym is not counted: it only makes sure that the array exists and is terminated.
  if (sym != nullptr) ++output->symcount;
  output->outsymbols[output->symcount] = nullptr;
  return true;
}

// Gives SYM the section, value and flags of its entry.
static void set_symbol_from_hash(mox_symbol *sym, mox_link_hash_entry *h) {
  // Flags are only added here, so whatever the symbol already carried stays. The symbol may be one
  // read from an input or a fresh one with no section, and the new and common cases allow for
  // both.
  switch (h->type) {
    case mox_link_hash_new:
      // A constructor symbol seen while no constructors are built.
      if (sym->section != nullptr) {
        MOX_ASSERT((sym->flags & BSF_CONSTRUCTOR) != 0);
      } else {
        sym->flags |= BSF_CONSTRUCTOR;
        sym->section = &mox_abs_section;
        sym->value = 0;
      }
      break;
    case mox_link_hash_undefined:
      sym->section = &mox_und_section;
      sym->value = 0;
      break;
    case mox_link_hash_undefweak:
      sym->section = &mox_und_section;
      sym->value = 0;
      sym->flags |= BSF_WEAK;
      break;
    case mox_link_hash_defined:
      sym->section = h->u.def.section;
      sym->value = h->u.def.value;
      break;
    case mox_link_hash_defweak:
      sym->flags |= BSF_WEAK;
      sym->section = h->u.def.section;
      sym->value = h->u.def.value;
      break;
    case mox_link_hash_common:
      // Still common: it keeps the common section, not where it would be allocated.
      sym->value = h->u.c.size;
      if (sym->section == nullptr) {
        sym->section = &mox_com_section;
      } else if (!mox_is_com_section(sym->section)) {
        MOX_ASSERT(mox_is_und_section(sym->section));
        sym->section = &mox_com_section;
      }
      break;
    // These entries have no section or value of their own, so the symbol keeps what it had.
    case mox_link_hash_indirect:
    case mox_link_hash_warning:
      break;
  }
}

// Judges by name alone. Under strip_some only names in keep_hash stay, so a null keep_hash drops
// them all. The remaining modes keep the name, and debugging symbols are judged separately by the
// caller.
static bool kept_by_strip(mox_link_info *info, const char *name) {
  if (info->strip == strip_all) return false;
  if (info->strip == strip_some)
    return info->keep_hash != nullptr &&
           mox_hash_lookup(info->keep_hash, name, false, false) != nullptr;
  return true;
}

// Brings each global symbol of the input up to date from its entry, then writes the symbols that
// belong among the input's own. The other globals are left to generic_link_write_global_symbol.
// The sections in use must have been marked before this runs, because symbols of unmarked sections
// with contents are dropped.
static bool generic_link_output_symbols(mox *output, mox *input, mox_link_info *info,
                                        size_t *psymalloc) {
  if (!generic_link_read_symbols(input)) return false;

  if (info->create_object_symbols_section != nullptr) {
    for (mox_section *sec = input->sections; sec != nullptr; sec = sec->next) {
      // The break at the end of the body limits this to one file symbol for each input, placed at
      // its first section that goes into the chosen output section.
      if (sec->output_section != info->create_object_symbols_section) continue;
      mox_symbol *newsym = mox_make_empty_symbol(input);
      if (newsym == nullptr) return false;
      newsym->name = input->filename;
      newsym->value = 0;
      newsym->flags = BSF_LOCAL | BSF_FILE;
      newsym->section = sec;
      if (!generic_add_output_symbol(output, psymalloc, newsym)) return false;
      break;
    }
  }

  mox_symbol **sym_ptr = input->outsymbols;
  mox_symbol **sym_end = sym_ptr + input->symcount;
  for (; sym_ptr < sym_end; sym_ptr++) {
    mox_symbol *sym = *sym_ptr;
    mox_generic_link_hash_entry *h = nullptr;

    if (global_kind(sym)) {
      // udata.p was set when the symbol was added. Without it the entry is looked up by name, and
      // an undefined symbol goes through wrapping again so that it reaches the same entry as
      // before.
      if (sym->udata.p != nullptr)
        h = static_cast<mox_generic_link_hash_entry *>(sym->udata.p);
      else if ((sym->flags & BSF_CONSTRUCTOR) != 0)
        h = nullptr;  // deliberately ignored by the linker: passed through
      else if (mox_is_und_section(sym->section))
        h = reinterpret_cast<mox_generic_link_hash_entry *>(
            mox_wrapped_link_hash_lookup(output, info, sym->name, false, false, true));
      else
        h = reinterpret_cast<mox_generic_link_hash_entry *>(
            mox_link_hash_lookup(info->hash, sym->name, false, false, true));

      // The shared symbol is also stored back into the input's array. Relocations are read against
      // that array, so they then refer to the symbol that is really written.
      if (h != nullptr) {
        // Every reference shares one symbol; only a generic table keeps one.
        if (info->hash->creator == input->xvec && h->sym != nullptr) *sym_ptr = sym = h->sym;

        mox_link_hash_entry *e = &h->root;
        switch (e->type) {
          case mox_link_hash_new:
            abort();
          case mox_link_hash_undefined:
            break;
          case mox_link_hash_undefweak:
            sym->flags |= BSF_WEAK;
            break;
          case mox_link_hash_indirect:
            e = e->u.i.link;
            // Only a definition can be taken from the symbol it leads to.
            if (e->type != mox_link_hash_defined && e->type != mox_link_hash_defweak) break;
            [[fallthrough]];
          case mox_link_hash_defined:
            // A symbol that was only a reference in this input takes the section and value of the
            // definition, even if another input made it.
            sym->flags |= BSF_GLOBAL;
            sym->flags &= ~BSF_CONSTRUCTOR;
            sym->value = e->u.def.value;
            sym->section = e->u.def.section;
            break;
          case mox_link_hash_defweak:
            sym->flags |= BSF_WEAK;
            sym->flags &= ~BSF_CONSTRUCTOR;
            sym->value = e->u.def.value;
            sym->section = e->u.def.section;
            break;
          case mox_link_hash_common:
            // For a common symbol the value field holds the size, so the largest size found by the
            // add pass is what gets written.
            sym->value = e->u.c.size;
            sym->flags |= BSF_GLOBAL;
            if (!mox_is_com_section(sym->section)) {
              MOX_ASSERT(mox_is_und_section(sym->section));
              sym->section = &mox_com_section;
            }
            break;
          case mox_link_hash_warning:
            break;
        }
      }
    }

    // The first test that matches decides, so the order counts. A debugging symbol is judged by
    // strip before its local flag is looked at, so discard has no say in it. Undefined and common
    // symbols without a global flag are not written here.
    bool output_it;
    if (!kept_by_strip(info, sym->name)) {
      output_it = false;
    } else if ((sym->flags & (BSF_GLOBAL | BSF_WEAK)) != 0) {
      // Globals are written with the table, unless placed here among the locals.
      output_it = sym->the_mox == input && (sym->flags & BSF_NOT_AT_END) != 0;
    } else if (mox_is_ind_section(sym->section)) {
      output_it = false;
    } else if ((sym->flags & BSF_DEBUGGING) != 0) {
      output_it = info->strip == strip_none;
    } else if (mox_is_und_section(sym->section) || mox_is_com_section(sym->section)) {
      output_it = false;
    } else if ((sym->flags & BSF_LOCAL) != 0) {
      if ((sym->flags & BSF_WARNING) != 0) {
        output_it = false;
      } else {
        switch (info->discard) {
          case discard_none: output_it = true; break;
          // What counts as a local label is up to the input's format, so the question goes to the
          // input handle.
          case discard_l: output_it = !mox_is_local_label(input, sym); break;
          default: output_it = false; break;
        }
      }
    } else if ((sym->flags & BSF_CONSTRUCTOR) != 0) {
      output_it = info->strip != strip_all;
    } else {
      // A symbol of no kind at all comes from a malformed input: it is left out.
      MOX_ASSERT(false);
      output_it = false;
    }

    // Nothing from a section that is not in the output. (Sections without contents, such
    // as .bss, have no link order of their own to mark them.)
    if (sym->section != nullptr && (sym->section->flags & SEC_HAS_CONTENTS) != 0 &&
        !sym->section->linker_mark)
      output_it = false;

    if (output_it) {
      if (!generic_add_output_symbol(output, psymalloc, sym)) return false;
      // This keeps the later walk over the table from writing the symbol a second time.
      if (h != nullptr) h->written = true;
    }
  }
  return true;
}

namespace {
// The traversal passes on a single pointer, so the arguments are bundled. psymalloc is the
// capacity that the per-input pass used, so both passes extend the same array.
struct write_global_info {
  mox_link_info *info;
  mox *output;
  size_t *psymalloc;
};
}  // namespace

// Writes the entries that no input pass has written. Its normal answer is true, so one stripped or
// finished entry does not stop the walk.
static bool generic_link_write_global_symbol(mox_link_hash_entry *entry, void *data) {
  write_global_info *wginfo = static_cast<write_global_info *>(data);
  mox_generic_link_hash_entry *h = reinterpret_cast<mox_generic_link_hash_entry *>(entry);
  if (h->written) return true;
  h->written = true;
  if (!kept_by_strip(wginfo->info, h->root.root.string)) return true;

  mox_symbol *sym = h->sym;
  // An entry without an attached input symbol gets a fresh one, and set_symbol_from_hash then
  // fills it in from the entry.
  if (sym == nullptr) {
    sym = mox_make_empty_symbol(wginfo->output);
    if (sym == nullptr) abort();
    sym->name = h->root.root.string;
    sym->flags = 0;
  }
  set_symbol_from_hash(sym, &h->root);
  sym->flags |= BSF_GLOBAL;
  // The traversal has no way to report failure.
  if (!generic_add_output_symbol(wginfo->output, wginfo->psymalloc, sym)) abort();
  return true;
}

// Copies one input section to its place in the output, with its relocations applied.
// generic_linker tells whether generic_link_output_symbols has already given the input's symbols
// their final values; if it has not, that is done here first, since relocating depends on them.
static bool default_indirect_link_order(mox *output, mox_link_info *info,
                                        mox_section *output_section, mox_link_order *link_order,
                                        bool generic_linker) {
  MOX_ASSERT((output_section->flags & SEC_HAS_CONTENTS) != 0);
  if (link_order->size == 0) return true;

  mox_section *input_section = link_order->u.indirect.section;
  mox *input = input_section->owner;
  MOX_ASSERT(input_section->output_section == output_section);
  MOX_ASSERT(input_section->output_offset == link_order->offset);
  MOX_ASSERT(input_section->cooked_size == link_order->size);

  if (info->relocateable && input_section->reloc_count > 0 &&
      output_section->orelocation == nullptr) {
    // No room was made for output relocations: a back end's own linker met an input of
    // another format.
    (*_mox_error_handler)("Attempt to do relocateable link with %s input and %s output",
                          input->xvec->name, output->xvec->name);
    mox_set_error(mox_error_wrong_format);
    return false;
  }

  if (!generic_linker) {
    // A back end's own linker leaves the input's symbols with their values as read.
    if (!generic_link_read_symbols(input)) return false;
    mox_symbol **sympp = input->outsymbols;
    mox_symbol **symppend = sympp + input->symcount;
    for (; sympp < symppend; sympp++) {
      mox_symbol *sym = *sympp;
      if (!global_kind(sym)) continue;
      mox_link_hash_entry *h;
      // The entry is found as in the output pass: from udata.p if it is set, otherwise by name,
      // with wrapping for undefined symbols.
      if (sym->udata.p != nullptr)
        h = static_cast<mox_link_hash_entry *>(sym->udata.p);
      else if (mox_is_und_section(sym->section))
        h = mox_wrapped_link_hash_lookup(output, info, sym->name, false, false, true);
      else
        h = mox_link_hash_lookup(info->hash, sym->name, false, false, true);
      if (h != nullptr) set_symbol_from_hash(sym, h);
    }
  }

  if (input_section->reloc_done) abort();
  // Room for what is written even if the sizes disagree (reported above).
  size_t size = input_section->raw_size;
  if (size < link_order->size) size = link_order->size;
  uint8_t *contents = static_cast<uint8_t *>(mox_zmalloc(size == 0 ? 1 : size));
  if (contents == nullptr) return false;
  // The result need not be the buffer passed in, so new_contents is what gets written while
  // contents is what gets freed.
  uint8_t *new_contents = mox_get_relocated_section_contents(
      output, info, link_order, contents, info->relocateable, input->outsymbols);
  bool ok = new_contents != nullptr &&
            mox_set_section_contents(output, output_section, new_contents, link_order->offset,
                                     link_order->size);
  free(contents);
  return ok;
}

static bool default_fill_link_order(mox *abfd, mox_section *sec, mox_link_order *link_order) {
  MOX_ASSERT((sec->flags & SEC_HAS_CONTENTS) != 0);
  // A gap may be as large as the address space: it is written from one block of the
  // pattern, whose even size keeps the two-byte phase from block to block.
  constexpr size_t block = 64 * 1024;
  const mox_size_type size = link_order->size;
  // A gap of 150000 bytes uses a block of 65536 and is written in pieces of 65536, 65536 and 18928
  // bytes.
  const size_t room = size < block ? size_t(size) : block;
  uint8_t *space = static_cast<uint8_t *>(mox_malloc(room == 0 ? 1 : room));
  if (space == nullptr) return false;
  unsigned fill = link_order->u.fill.value;
  // The high byte of the low 16 bits goes to even offsets and the low byte to odd ones: a fill of
  // 0x1234 gives 12 34 12 34, and a gap of odd length ends on the high byte.
  for (size_t i = 0; i < room; i += 2) space[i] = uint8_t(fill >> 8);
  for (size_t i = 1; i < room; i += 2) space[i] = uint8_t(fill);
  bool result = true;
  // A gap of size zero skips the loop and succeeds without a write. For any other size room is at
  // least one, so the loop moves forward each time.
  for (uint64_t done = 0; result && done < size; done += room) {
    const mox_size_type n = mox_size_type(size - done < room ? size - done : room);
    result = mox_set_section_contents(abfd, sec, space,
                                      file_ptr(link_order->offset) + file_ptr(done), n);
  }
  free(space);
  return result;
}

// Handles the orders that need no output relocation of their own. Indirect orders go on with
// generic_linker false, so the input's symbols are brought up to date on the way. Relocation
// orders abort here; the generic final link sends them to _mox_generic_reloc_link_order instead.
bool _mox_default_link_order(mox *abfd, mox_link_info *info, mox_section *sec,
                             mox_link_order *link_order) {
  switch (link_order->type) {
    case mox_indirect_link_order:
      return default_indirect_link_order(abfd, info, sec, link_order, false);
    case mox_fill_link_order:
      return default_fill_link_order(abfd, sec, link_order);
    case mox_data_link_order:
      return mox_set_section_contents(abfd, sec, link_order->u.data.contents,
                                      link_order->offset, link_order->size);
    case mox_undefined_link_order:
    case mox_section_reloc_link_order:
    case mox_symbol_reloc_link_order:
      break;
  }
  abort();
}

// Turns a relocation order into one entry of the section's orelocation array. That array must have
// been allocated with room for it, and the link must be relocateable, or this aborts. A symbol
// that is named must already have been written to the output.
bool _mox_generic_reloc_link_order(mox *abfd, mox_link_info *info, mox_section *sec,
                                   mox_link_order *link_order) {
  if (!info->relocateable || sec->orelocation == nullptr) abort();

  mox_reloc_entry *r = mox_zalloc_new<mox_reloc_entry>(abfd);
  if (r == nullptr) return false;
  mox_link_order_reloc *p = link_order->u.reloc.p;
  r->address = link_order->offset;
  r->howto = mox_reloc_type_lookup(abfd, p->reloc);
  if (r->howto == nullptr) {
    mox_set_error(mox_error_bad_value);
    return false;
  }

  if (link_order->type == mox_section_reloc_link_order) {
    r->sym_ptr_ptr = p->u.section->symbol_ptr_ptr;
  } else {
    mox_generic_link_hash_entry *h = reinterpret_cast<mox_generic_link_hash_entry *>(
        mox_wrapped_link_hash_lookup(abfd, info, p->u.name, false, false, true));
    // A relocation can only refer to a symbol that is in the output. The callback reports the
    // problem, but the operation fails even if it answers true.
    if (h == nullptr || !h->written) {
      if (!info->callbacks->unattached_reloc(info, p->u.name, nullptr, nullptr, 0))
        return false;
      mox_set_error(mox_error_bad_value);
      return false;
    }
    r->sym_ptr_ptr = &h->sym;
  }

  // In-place kinds carry the addend in the section bytes, the others in the relocation.
  if (!r->howto->partial_inplace) {
    r->addend = p->addend;
  } else {
    // The buffer starts as zeros, so applying the addend to it leaves just the addend in its
    // encoded form, ready to be written at the place the relocation covers.
    unsigned size = mox_get_reloc_size(r->howto);
    uint8_t *buf = static_cast<uint8_t *>(mox_zmalloc(size == 0 ? 1 : size));
    if (buf == nullptr) return false;
    mox_reloc_status rstat = _mox_relocate_contents(r->howto, abfd, p->addend, buf);
    switch (rstat) {
      case mox_reloc_ok:
        break;
      case mox_reloc_overflow:
        // An overflow ends the operation only if the callback answers false; otherwise the bytes
        // are written as they came out.
        if (!info->callbacks->reloc_overflow(
                info,
                link_order->type == mox_section_reloc_link_order ? p->u.section->name : p->u.name,
                r->howto->name, p->addend, nullptr, nullptr, 0)) {
          free(buf);
          return false;
        }
        break;
      default:
        abort();
    }
    bool ok = mox_set_section_contents(abfd, sec, buf, link_order->offset, size);
    free(buf);
    if (!ok) return false;
    // The addend is now in the section contents, so the relocation must carry zero or it would be
    // counted twice.
    r->addend = 0;
  }

  // reloc_count serves as the next free slot here. The final link reset it to zero after using it
  // to size the array.
  sec->orelocation[sec->reloc_count] = r;
  ++sec->reloc_count;
  return true;
}

// The order of the steps matters: sections are marked before symbols are chosen, symbols are
// written before relocations refer to them, and relocation arrays are sized before they are
// filled. The first step that fails ends the link with false.
bool _mox_generic_final_link(mox *abfd, mox_link_info *info) {
  // Starting from a null array and zero counts makes generic_add_output_symbol allocate on its
  // first call.
  abfd->outsymbols = nullptr;
  abfd->symcount = 0;
  size_t outsymalloc = 0;

  // Mark every input section that goes into the output.
  for (mox_section *o = abfd->sections; o != nullptr; o = o->next) {
    for (mox_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
      if (p->type == mox_indirect_link_order) p->u.indirect.section->linker_mark = true;
    }
  }

  for (mox *sub = info->input_mox; sub != nullptr; sub = sub->link_next) {
    if (!generic_link_output_symbols(abfd, sub, info, &outsymalloc)) return false;
  }

  // The walk comes after the inputs, so the globals that are still unwritten follow the symbols
  // placed with each input.
  write_global_info wginfo = {info, abfd, &outsymalloc};
  mox_link_hash_traverse(info->hash, generic_link_write_global_symbol, &wginfo);

  if (info->relocateable) {
    // Room for the output relocations of each section.
    for (mox_section *o = abfd->sections; o != nullptr; o = o->next) {
      o->reloc_count = 0;
      for (mox_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
        if (p->type == mox_section_reloc_link_order || p->type == mox_symbol_reloc_link_order) {
          ++o->reloc_count;
        } else if (p->type == mox_indirect_link_order) {
          mox_section *input_section = p->u.indirect.section;
          mox *input = input_section->owner;
          long relsize = mox_get_reloc_upper_bound(input, input_section);
          if (relsize < 0) return false;
          size_t bytes = static_cast<size_t>(relsize);
          if (bytes < sizeof(mox_reloc_entry *)) bytes = sizeof(mox_reloc_entry *);
          mox_reloc_entry **relocs = static_cast<mox_reloc_entry **>(mox_malloc(bytes));
          if (relocs == nullptr) return false;
          // The relocations are read here only to be counted, and the array is freed at once.
          long reloc_count =
              mox_canonicalize_reloc(input, input_section, relocs, input->outsymbols);
          free(relocs);
          if (reloc_count < 0) return false;
          MOX_ASSERT(static_cast<unsigned long>(reloc_count) == input_section->reloc_count);
          o->reloc_count += static_cast<unsigned>(reloc_count);
        }
      }
      // Two relocation orders and an input section with three relocations give five slots. A
      // section that needs none gets no array here and no SEC_RELOC flag.
      if (o->reloc_count > 0) {
        o->orelocation = static_cast<mox_reloc_entry **>(
            mox_alloc(abfd, o->reloc_count * sizeof(mox_reloc_entry *)));
        if (o->orelocation == nullptr) return false;
        o->flags |= SEC_RELOC;
        // From here the count is the fill index.
        o->reloc_count = 0;
      }
    }
  }

  for (mox_section *o = abfd->sections; o != nullptr; o = o->next) {
    for (mox_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
      switch (p->type) {
        case mox_section_reloc_link_order:
        case mox_symbol_reloc_link_order:
          if (!_mox_generic_reloc_link_order(abfd, info, o, p)) return false;
          break;
        case mox_indirect_link_order:
          // The true says that the input symbols were brought up to date by the symbol pass above,
          // so they are not worked out again.
          if (!default_indirect_link_order(abfd, info, o, p, true)) return false;
          break;
        default:
          if (!_mox_default_link_order(abfd, info, o, p)) return false;
          break;
      }
    }
  }
  return true;
}
