// Linking through the object-file library: the link hash table, link orders, the
// link-information record with its callbacks, and the link operations of a vector.
// What the linker and the link back ends include besides the public header.
#ifndef OBJFILE_LIBMOX_LINK_H
#define OBJFILE_LIBMOX_LINK_H

#include "objfile/libmox.h"

// ---------------------------------------------------------------------------------------
// Linking: the link hash table, link orders and the link-information record

enum mox_link_hash_type : int {
  mox_link_hash_new = 0,
  mox_link_hash_undefined,
  mox_link_hash_undefweak,
  mox_link_hash_defined,
  mox_link_hash_defweak,
  mox_link_hash_common,
  // This type and the warning type below use u.i: the entry stands in front of another one,
  // reached through u.i.link.
  mox_link_hash_indirect,
  mox_link_hash_warning,
};

// Kept outside the link entry and reached through u.c.p, so that the common case needs no more
// than two fields in the union, like the others.
struct mox_link_hash_common_entry {
  unsigned alignment_power;
  mox_section *section;             // where the symbol will be allocated
};

struct mox_link_hash_entry {
  // Must stay first: the hash table hands out mox_hash_entry pointers, which are cast back to the
  // entry that holds them.
  mox_hash_entry root;
  mox_link_hash_type type;
  // Separate from root.next, which chains the hash bucket. A walk that starts at an entry pointing
  // to itself would never end, so test for that first. mox_hash_replace mends only the bucket
  // chain and the lookup index, so this list still holds the old entry afterwards.
  mox_link_hash_entry *next;        // undefined list; self when merely referenced
  // The type field tells which member is valid: undef for the two undefined types, def for the two
  // defined ones, c for common and i for indirect and warning. Change the type and the member
  // together, since they share storage.
  union {
    struct {
      mox *abfd;                    // first reference
    } undef;
    struct {
      mox_vma value;
      mox_section *section;
    } def;
    struct {
      mox_link_hash_entry *link;    // the entry this one leads to
      const char *warning;
    } i;
    struct {
      mox_size_type size;
      mox_link_hash_common_entry *p;
    } c;
  } u;
};

// The base table comes first here too, so that the plain mox_hash functions work on it and a
// larger table can embed this one in turn.
struct mox_link_hash_table {
  mox_hash_table table;
  const mox_target *creator;
  // Head and tail of the list chained through the entries' next field. The tail lets an entry be
  // appended without a walk, so both must be kept in step.
  mox_link_hash_entry *undefs;
  mox_link_hash_entry *undefs_tail;
};

// Third layer of the same scheme: hash entry, link entry and this one all start at one address, so
// a pointer to any can be cast to the others if the table's entry function made entries of this
// size.
struct mox_generic_link_hash_entry {
  mox_link_hash_entry root;
  bool written;
  mox_symbol *sym;                  // the output symbol for the entry
};

// Selects the member of mox_link_order's union. The two reloc types share u.reloc, and there the
// type also tells whether the target is a section or a name.
enum mox_link_order_type : int {
  mox_undefined_link_order = 0,
  mox_indirect_link_order,
  mox_fill_link_order,
  mox_data_link_order,
  mox_section_reloc_link_order,
  mox_symbol_reloc_link_order,
};

struct mox_link_order_reloc {
  mox_reloc_code reloc;
  // A section for mox_section_reloc_link_order, a symbol name for mox_symbol_reloc_link_order.
  // Nothing in this record says which, so it has to be read together with its link order.
  union {
    mox_section *section;
    const char *name;
  } u;
  mox_vma addend;
};

// One piece of an output section, in a list chained through next. An order with offset 0x100 and
// size 0x20 covers bytes 0x100 to 0x11f.
struct mox_link_order {
  mox_link_order *next;
  mox_link_order_type type;
  mox_vma offset;                   // in the output section
  mox_size_type size;
  union {
    struct {
      mox_section *section;
    } indirect;
    struct {
      unsigned value;
    } fill;
    struct {
      uint8_t *contents;
    } data;
    struct {
      mox_link_order_reloc *p;
    } reloc;
  } u;
};

// The link callbacks; each returns true to go on with the link.
struct link_callbacks {
  // As in the other callbacks, the link-information record comes first and no separate user
  // pointer is passed.
  bool (*add_archive_element)(mox_link_info *, mox *abfd, const char *name);
  bool (*multiple_definition)(mox_link_info *, const char *name, mox *obfd,
                              mox_section *osec, mox_vma oval, mox *nbfd, mox_section *nsec,
                              mox_vma nval);
  // Passes a type as well as a size for each side, as the clash need not be between two common
  // symbols.
  bool (*multiple_common)(mox_link_info *, const char *name, mox *obfd,
                          mox_link_hash_type otype, mox_size_type osize, mox *nbfd,
                          mox_link_hash_type ntype, mox_size_type nsize);
  bool (*add_to_set)(mox_link_info *, mox_link_hash_entry *entry, mox_reloc_code reloc,
                     mox *abfd, mox_section *sec, mox_vma value);
  bool (*constructor)(mox_link_info *, bool constructor, const char *name, mox *abfd,
                      mox_section *sec, mox_vma value);
  bool (*warning)(mox_link_info *, const char *warning, const char *symbol, mox *abfd,
                  mox_section *section, mox_vma address);
  bool (*undefined_symbol)(mox_link_info *, const char *name, mox *abfd, mox_section *section,
                           mox_vma address);
  bool (*reloc_overflow)(mox_link_info *, const char *name, const char *reloc_name,
                         mox_vma addend, mox *abfd, mox_section *section, mox_vma address);
  bool (*reloc_dangerous)(mox_link_info *, const char *message, mox *abfd,
                          mox_section *section, mox_vma address);
  bool (*unattached_reloc)(mox_link_info *, const char *name, mox *abfd,
                           mox_section *section, mox_vma address);
  bool (*notice)(mox_link_info *, const char *name, mox *abfd, mox_section *section,
                 mox_vma address);
};

enum mox_link_strip : int { strip_none = 0, strip_debugger = 1, strip_some = 2, strip_all = 3 };
enum mox_link_discard : int { discard_none = 0, discard_l = 1, discard_all = 2 };

// State shared by a whole link: the link operations and the callbacks receive this same record, so
// a change made in one is seen by the rest.
struct mox_link_info {
  const link_callbacks *callbacks;
  bool relocateable;
  bool task_link;
  bool shared;
  bool symbolic;
  bool static_link;                 // always false in this linker
  bool traditional_format;
  mox_link_strip strip;
  mox_link_discard discard;
  bool keep_memory;
  mox *input_mox;                   // first input; chained through mox::link_next
  mox_section *create_object_symbols_section;
  mox_link_hash_table *hash;
  // A plain string table, like notice_hash and wrap_hash: its entries are names without link
  // state, unlike those of hash.
  mox_hash_table *keep_hash;
  bool notice_all;
  mox_hash_table *notice_hash;
  mox_hash_table *wrap_hash;
};

// NEWFUNC fixes the size of the entries, so it must match the type that users of the table cast
// to.
bool _mox_link_hash_table_init(mox_link_hash_table *table, mox *abfd,
                               mox_hash_newfunc_type newfunc);
// mox_hash_lookup passes a null ENTRY, and the outermost entry function must then allocate its
// full size and hand that down, because mox_hash_newfunc keeps an entry it is given. The string,
// hash and bucket link are filled in only after the entry function returns, so it cannot rely on
// them.
mox_hash_entry *_mox_link_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                       const char *string);
mox_hash_entry *_mox_generic_link_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                               const char *string);
mox_link_hash_table *_mox_generic_link_hash_table_create(mox *abfd);
// CREATE and COPY are those of mox_hash_lookup: without COPY a new entry keeps the caller's
// pointer, so the name must live as long as the table. FOLLOW asks for the entry at the end of the
// u.i.link chain instead of an indirect or warning entry.
mox_link_hash_entry *mox_link_hash_lookup(mox_link_hash_table *table, const char *name,
                                          bool create, bool copy, bool follow);
// Takes the whole link-information record instead of a table, as it needs wrap_hash besides the
// link hash table.
mox_link_hash_entry *mox_wrapped_link_hash_lookup(mox *abfd, mox_link_info *info,
                                                  const char *name, bool create, bool copy,
                                                  bool follow);
// A false return from FN ends a mox_hash_traverse walk early. An entry added during such a walk
// goes to the front of its bucket and is missed if the walk has already passed that point.
void mox_link_hash_traverse(mox_link_hash_table *table,
                            bool (*fn)(mox_link_hash_entry *, void *), void *info);
void mox_link_add_undef(mox_link_hash_table *table, mox_link_hash_entry *entry);
mox *hash_entry_mox(mox_link_hash_entry *entry);
bool _mox_generic_link_add_symbols(mox *abfd, mox_link_info *info);
// CHECKFN has two results, its return value and the bool it fills in, so that failure can be told
// apart from a negative answer.
bool _mox_generic_link_add_archive_symbols(mox *abfd, mox_link_info *info,
                                           bool (*checkfn)(mox *, mox_link_info *, bool *));
bool _mox_generic_link_add_one_symbol(mox_link_info *info, mox *abfd, const char *name,
                                      uint32_t flags, mox_section *section, mox_vma value,
                                      const char *string, bool copy, bool collect,
                                      mox_link_hash_entry **hashp);
bool _mox_generic_final_link(mox *abfd, mox_link_info *info);
mox_link_order *mox_new_link_order(mox *abfd, mox_section *section);
bool _mox_default_link_order(mox *abfd, mox_link_info *info, mox_section *sec,
                             mox_link_order *link_order);
bool _mox_generic_reloc_link_order(mox *abfd, mox_link_info *info, mox_section *sec,
                                   mox_link_order *link_order);
bool _mox_generic_link_split_section(mox *abfd, mox_section *sec);


// Link operations: relocated contents, relaxation and the link slots of a vector.

mox_reloc_status _mox_final_link_relocate(const mox_reloc_howto *howto, mox *input_mox,
                                          mox_section *input_section, uint8_t *contents,
                                          mox_vma address, mox_vma value, mox_vma addend);
// Takes one ready amount and a pointer straight to the field, where _mox_final_link_relocate takes
// the value, the addend and an address within the contents.
mox_reloc_status _mox_relocate_contents(const mox_reloc_howto *howto, mox *input_mox,
                                        mox_vma relocation, uint8_t *location);
// AGAIN lets a pass report that another one is wanted, as shrinking one section can bring others
// within reach.
bool mox_generic_relax_section(mox *abfd, mox_section *section, mox_link_info *info,
                               bool *again);
uint8_t *mox_generic_get_relocated_section_contents(mox *abfd, mox_link_info *info,
                                                    mox_link_order *link_order, uint8_t *data,
                                                    bool relocatable, mox_symbol **symbols);
uint8_t *mox_get_relocated_section_contents(mox *abfd, mox_link_info *info,
                                            mox_link_order *link_order, uint8_t *data,
                                            bool relocatable, mox_symbol **symbols);
bool mox_relax_section(mox *abfd, mox_section *sec, mox_link_info *info, bool *again);
// A link starts here: the table goes into the hash field of the link-information record,
// mox_link_add_symbols is then called for the inputs, and mox_final_link comes last, once the
// symbols are known.
mox_link_hash_table *mox_link_hash_table_create(mox *abfd);
bool mox_link_add_symbols(mox *abfd, mox_link_info *info);
bool mox_final_link(mox *abfd, mox_link_info *info);
bool mox_link_split_section(mox *abfd, mox_section *sec);

#endif
