// The cross-reference table: every use of a global symbol that the notice callback reports
// (with --cref, or when NOCROSSREFS lists exist) is recorded per symbol and file; the table
// is written sorted by demangled name, and the NOCROSSREFS lists are checked against it.
#include "linker/vekcref.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "linker/vek.h"
#include "linker/veklang.h"
#include "linker/vekmisc.h"
#include "objfile/libmox-link.h"
#include "objfile/libmox.h"
#include "utility/xmalloc.h"

// Records which files mention each global symbol, then answers two questions from the record: what
// to print as a sorted table, and which references between output sections are forbidden. add_cref
// fills one hash table, created on first use, with a chain of per-file records under each name.
// output_cref gathers the entries, demangles and sorts them, and prints each against its final
// state in the link hash table. check_nocrossrefs walks the same table and reads relocations just
// for sections that a list makes relevant. Both readers need symbols to be resolved and input
// sections to be assigned to output sections first.
struct cref_ref {
  cref_ref *next;
  mox *abfd;
  // The three bits are independent: a file that first refers to a symbol and later defines it ends
  // with both undef and def set.
  unsigned def : 1;
  unsigned common : 1;
  unsigned undef : 1;
};

struct cref_hash_entry {
  // Must stay the first member, because the table's callbacks cast between mox_hash_entry and
  // cref_hash_entry pointers.
  mox_hash_entry root;
  const char *demangled;
  cref_ref *refs;                   // newest file first
};

static mox_hash_table cref_table;
static bool cref_initialized;
static unsigned cref_symcount;

// Builds an entry for a name seen for the first time. Storage comes from the table unless the
// caller supplies it, and the base part is initialised before the added fields. The count taken
// here lets output_cref reserve its vector in one step.
static mox_hash_entry *cref_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                         const char *string) {
  if (entry == nullptr)
    entry = static_cast<mox_hash_entry *>(mox_hash_allocate(table, sizeof(cref_hash_entry)));
  if (entry == nullptr) return nullptr;
  entry = mox_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    cref_hash_entry *c = reinterpret_cast<cref_hash_entry *>(entry);
    c->demangled = nullptr;
    c->refs = nullptr;
    ++cref_symcount;
  }
  return entry;
}

void add_cref(const char *name, mox *abfd, mox_section *section) {
  if (!cref_initialized) {
    if (!mox_hash_table_init(&cref_table, cref_hash_newfunc))
      einfo("%X%P: mox_hash_table_init of cref table failed: %E\n");
    cref_initialized = true;
  }
  cref_hash_entry *h =
      reinterpret_cast<cref_hash_entry *>(mox_hash_lookup(&cref_table, name, true, false));
  if (h == nullptr) {
    einfo("%X%P: cref_hash_lookup failed: %E\n");
    return;
  }
  // A file adds all its symbols before the next one does, so its record is the newest.
  cref_ref *r = h->refs;
  if (r == nullptr || r->abfd != abfd) {
    r = static_cast<cref_ref *>(mox_hash_allocate(&cref_table, sizeof(cref_ref)));
    if (r == nullptr) einfo("%X%P: cref alloc failed: %E\n");
    r->next = h->refs;
    r->abfd = abfd;
    r->def = r->common = r->undef = 0;
    h->refs = r;
  }
  // The order of the tests matters: whatever is neither undefined nor common counts as a
  // definition, and that includes absolute symbols.
  if (mox_is_und_section(section))
    r->undef = 1;
  else if ((section->flags & SEC_IS_COMMON) != 0)
    r->common = 1;
  else
    r->def = 1;
}

// Fills in the demangled name that the sort and output_one_cref depend on, so no entry may be
// printed before this has visited it. Returning true keeps the traversal going.
static bool collect_cref(mox_hash_entry *entry, void *data) {
  cref_hash_entry *h = reinterpret_cast<cref_hash_entry *>(entry);
  h->demangled = demangle(h->root.string);
  static_cast<std::vector<cref_hash_entry *> *>(data)->push_back(h);
  return true;
}

static void output_one_cref(FILE *fp, const cref_hash_entry *h) {
  mox_link_hash_entry *hl = mox_link_hash_lookup(link_info.hash, h->root.string, false, false, true);
  if (hl == nullptr) {
    // The symbol is still printed after this message, whereas check_nocrossref skips such a
    // symbol.
    einfo("%P: symbol `%T' missing from main hash table\n", h->root.string);
  } else if (hl->type == mox_link_hash_defined) {
    mox_section *sec = hl->u.def.section;
    // A symbol whose defining section got no place in the output is left out of the table.
    if (sec->output_section == nullptr) return;
    // A definition in a shared object counts only when an ordinary file refers to it.
    if (sec->owner != nullptr && (sec->owner->flags & DYNAMIC) != 0) {
      const cref_ref *r = h->refs;
      while (r != nullptr && (r->abfd->flags & DYNAMIC) != 0) r = r->next;
      if (r == nullptr) return;
    }
  }

  fprintf(fp, "%s ", h->demangled);
  size_t len = strlen(h->demangled) + 1;
  // The first pass lists the files that define the symbol, the second those that only refer to it
  // or hold it as common. A file with both def and undef set therefore appears once, among the
  // definers.
  for (int pass = 0; pass < 2; ++pass) {
    for (const cref_ref *r = h->refs; r != nullptr; r = r->next) {
      if ((r->def != 0) != (pass == 0)) continue;
      // Pads to column 50. A 10-character name and its blank give 11, so 39 blanks follow; a name
      // of 49 or more characters gets none. Later files start a new line, so len restarts at 0 and
      // they get all 50.
      for (; len < 50; ++len) putc(' ', fp);
      lfinfo(fp, "%B\n", r->abfd);
      len = 0;
    }
  }
}

void output_cref(FILE *fp) {
  fprintf(fp, "\nCross Reference Table\n\n");
  static constexpr char heading[] = "Symbol";
  fprintf(fp, "%s", heading);
  for (size_t len = sizeof(heading) - 1; len < 50; ++len) putc(' ', fp);
  fprintf(fp, "File\n");
  if (!cref_initialized) {
    fprintf(fp, "No symbols\n");
    return;
  }
  std::vector<cref_hash_entry *> entries;
  entries.reserve(cref_symcount);
  mox_hash_traverse(&cref_table, collect_cref, &entries);
  // Hash order is arbitrary, so sorting makes the listing readable; symbols whose demangled names
  // are equal stay in traversal order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const cref_hash_entry *a, const cref_hash_entry *b) {
                     return strcmp(a->demangled, b->demangled) < 0;
                   });
  for (const cref_hash_entry *h : entries) output_one_cref(fp, h);
}

// ---------------------------------------------------------------------------------------
// NOCROSSREFS

// The relocations of one input section, indexed by symbol name and by symbol section, read
// once however many symbols are checked against the section.
struct section_relocs {
  // Owned by this record and freed by check_nocrossrefs, not by a destructor.
  mox_reloc_entry **relocs = nullptr;
  long count = 0;
  // The keys only view the names held by the symbols, so the symbol tables must outlive this map.
  std::unordered_map<std::string_view, std::vector<long>> by_name;
  std::unordered_map<const mox_section *, std::vector<long>> by_section;
};

struct nocrossref_state {
  std::unordered_map<const mox_section *, section_relocs> sections;
};

mox_symbol **read_input_symbols(mox *abfd, const char *size_error, bool *kept) {
  lang_input_file *entry = static_cast<lang_input_file *>(abfd->usrdata);
  *kept = entry != nullptr;
  if (entry != nullptr && entry->asymbols != nullptr) return entry->asymbols;
  long symsize = mox_get_symtab_upper_bound(abfd);
  if (symsize < 0) einfo(size_error, abfd);
  // The extra pointer keeps the request above zero bytes even when the bound is 0.
  mox_symbol **asymbols = static_cast<mox_symbol **>(xmalloc(size_t(symsize) + sizeof(void *)));
  long count = mox_canonicalize_symtab(abfd, asymbols);
  if (count < 0) einfo("%B%F: could not read symbols: %E\n", abfd);
  if (entry != nullptr) {
    entry->asymbols = asymbols;
    entry->symbol_count = count;
  }
  return asymbols;
}

static mox_symbol **symbols_for_check(mox *abfd) {
  bool kept;
  // Without an input statement the table stays with the check state until the run ends.
  return read_input_symbols(abfd, "%B%F: could not read symbols; %E\n", &kept);
}

static section_relocs &relocs_of(nocrossref_state *state, mox *abfd, mox_section *sec,
                                 mox_symbol **asymbols) {
  auto it = state->sections.find(sec);
  if (it != state->sections.end()) return it->second;
  // The record is inserted before anything is read, so a section without relocations is not
  // queried again. The reference stays valid when later insertions rehash the map.
  section_relocs &sr = state->sections[sec];
  long relsize = mox_get_reloc_upper_bound(abfd, sec);
  if (relsize < 0) einfo("%B%F: could not read relocs: %E\n", abfd);
  if (relsize == 0) return sr;
  sr.relocs = static_cast<mox_reloc_entry **>(xmalloc(size_t(relsize)));
  sr.count = mox_canonicalize_reloc(abfd, sec, sr.relocs, asymbols);
  if (sr.count < 0) einfo("%B%F: could not read relocs: %E\n", abfd);
  for (long i = 0; i < sr.count; ++i) {
    mox_reloc_entry *q = sr.relocs[i];
    // A relocation without a symbol enters neither index and so is not reported.
    if (q->sym_ptr_ptr == nullptr || *q->sym_ptr_ptr == nullptr) continue;
    sr.by_name[(*q->sym_ptr_ptr)->name].push_back(i);
    sr.by_section[(*q->sym_ptr_ptr)->section].push_back(i);
  }
  return sr;
}

static bool list_names(const lang_nocrossref *list, const char *name) {
  for (; list != nullptr; list = list->next)
    if (strcmp(list->name, name) == 0) return true;
  return false;
}

// Looks for relocations against the symbol in input sections whose output section is on the list
// but is not the defining one. With a list of .ov1 and .ov2 and a symbol defined in .ov1, only
// input sections placed in .ov2 are searched. The caller has already made sure that the defining
// section has an output section.
static void check_refs(nocrossref_state *state, const cref_hash_entry *h,
                       const mox_link_hash_entry *hl, const lang_nocrossrefs *ncrs) {
  mox_section *defsec = hl->u.def.section;
  const char *defsecname = defsec->output_section->name;
  mox *deffile = defsec->owner;
  for (const cref_ref *r = h->refs; r != nullptr; r = r->next) {
    mox *abfd = r->abfd;
    mox_symbol **asymbols = symbols_for_check(abfd);
    for (mox_section *sec = abfd->sections; sec != nullptr; sec = sec->next) {
      mox_section *outsec = sec->output_section;
      if (outsec == nullptr || strcmp(outsec->name, defsecname) == 0 ||
          !list_names(ncrs->list, outsec->name))
        continue;
      section_relocs &sr = relocs_of(state, abfd, sec, asymbols);
      if (sr.count <= 0) continue;
      std::vector<long> hits;
      auto n = sr.by_name.find(h->root.string);
      if (n != sr.by_name.end()) hits = n->second;
      // Inside the defining file a reference may go through a section or local symbol instead of
      // the global name, so relocations against any symbol of the defining section count too.
      if (abfd == deffile) {
        auto s = sr.by_section.find(defsec);
        if (s != sr.by_section.end()) hits.insert(hits.end(), s->second.begin(), s->second.end());
      }
      // A relocation can be found through both indexes. Names giving 2, 5 and sections giving 2, 7
      // become 2, 5, 7, so each is reported once and in table order.
      std::sort(hits.begin(), hits.end());
      hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
      for (long i : hits)
        einfo("%X%C: prohibited cross reference from %s to `%T' in %s\n", abfd, sec,
              sr.relocs[i]->address, outsec->name, h->root.string, defsecname);
    }
  }
}

static bool check_nocrossref(mox_hash_entry *entry, void *data) {
  const cref_hash_entry *h = reinterpret_cast<const cref_hash_entry *>(entry);
  mox_link_hash_entry *hl = mox_link_hash_lookup(link_info.hash, h->root.string, false, false, true);
  if (hl == nullptr) {
    einfo("%P: symbol `%T' missing from main hash table\n", h->root.string);
    return true;
  }
  // Only defined symbols have a section to compare; the rest pass without a check.
  if (hl->type != mox_link_hash_defined && hl->type != mox_link_hash_defweak) return true;
  mox_section *defsec = hl->u.def.section->output_section;
  if (defsec == nullptr) return true;
  nocrossref_state *state = static_cast<nocrossref_state *>(data);
  // An output section named in several lists is checked against each of them.
  for (const lang_nocrossrefs *ncrs = nocrossref_list; ncrs != nullptr; ncrs = ncrs->next)
    for (const lang_nocrossref *ncr = ncrs->list; ncr != nullptr; ncr = ncr->next)
      if (strcmp(ncr->name, defsec->name) == 0) check_refs(state, h, hl, ncrs);
  return true;
}

void check_nocrossrefs() {
  if (!cref_initialized) return;
  nocrossref_state state;
  mox_hash_traverse(&cref_table, check_nocrossref, &state);
  // Waits until the traversal is over, because the records are shared by all the symbols checked.
  for (auto &kv : state.sections) free(kv.second.relocs);
}
