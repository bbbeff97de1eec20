// The ECOFF symbolic-debugging builder (see ecoff.h).
//
// Everything is collected in 8192-byte pages taken from zeroed clusters of 63, so nothing
// moves while the input is read and records may point at each other (aux entries are
// patched in place when forward references resolve). Only the output buffer grows.
#include "assembler/config/ecoff.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "assembler/expr.h"
#include "assembler/frags.h"
#include "assembler/hash.h"
#include "assembler/input-scrub.h"
#include "assembler/messages.h"
#include "assembler/obj.h"
#include "assembler/read.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"
#include "assembler/tc.h"
#include "assembler/listing.h"
#include "objfile/ecoff-api.h"
#include "utility/obstack.h"
#include "utility/xmalloc.h"

int ecoff_debugging_seen;

namespace {

// ---------------------------------------------------------------------------------------
// Constants of the format

constexpr unsigned N_TQ = 6;                 // type qualifiers in one type word
constexpr unsigned THASH_SIZE = 113;
constexpr size_t PAGE_SIZE = 8192;
constexpr unsigned PAGES_PER_CLUSTER = 63;
constexpr uint32_t N_SLINE = 0x44;
constexpr uint32_t N_SO = 0x64;
constexpr uint32_t N_SOL = 0x84;
constexpr uint32_t N_LBRAC = 0xc0;
constexpr uint32_t N_RBRAC = 0xe0;
constexpr uint32_t INDEX_MAX = 0xfffff;      // the 20-bit index field
constexpr int16_t ECOFF_VERSION_STAMP = 0x20b;
const char stabs_symbol[] = "@stabs";

// ---------------------------------------------------------------------------------------
// Paged storage

struct ecoff_page {
  alignas(std::max_align_t) unsigned char bytes[PAGE_SIZE];
};

struct vlinks {
  vlinks *next;
  vlinks *prev;
  ecoff_page *page;
  uint32_t start_index;
};

struct varray {
  vlinks *first;
  vlinks *last;
  uint32_t num_allocated;
  uint32_t object_size;
  uint32_t objects_per_page;
  uint32_t objects_last_page;
};

struct page_cluster {
  page_cluster *next;
  ecoff_page pages[PAGES_PER_CLUSTER];
};

page_cluster *clusters;
ecoff_page *cluster_next;
unsigned cluster_left;

ecoff_page *allocate_page() {
  if (cluster_left == 0) {
    auto *c = static_cast<page_cluster *>(xcalloc(1, sizeof(page_cluster)));
    c->next = clusters;
    clusters = c;
    cluster_next = c->pages;
    cluster_left = PAGES_PER_CLUSTER;
  }
  --cluster_left;
  return cluster_next++;
}

// Small records carved from pages, with an optional free list.
struct small_pool {
  unsigned char *next;
  size_t left;
  void *free_list;
};

void *pool_take(small_pool *pool, size_t size) {
  if (pool->free_list) {
    void *p = pool->free_list;
    pool->free_list = *static_cast<void **>(p);
    std::memset(p, 0, size);
    return p;
  }
  if (pool->left < size) {
    pool->next = allocate_page()->bytes;
    pool->left = PAGE_SIZE;
  }
  void *p = pool->next;
  pool->next += size;
  pool->left -= size;
  return p;
}

// Records given back must start with a pointer-sized link (each recycled record does).
void pool_give(small_pool *pool, void *p) {
  *static_cast<void **>(p) = pool->free_list;
  pool->free_list = p;
}

template <typename T>
T *take(small_pool *pool) {
  static_assert(sizeof(T) % alignof(T) == 0);
  return static_cast<T *>(pool_take(pool, (sizeof(T) + alignof(std::max_align_t) - 1) /
                                               alignof(std::max_align_t) *
                                               alignof(std::max_align_t)));
}

void varray_init(varray *vp, uint32_t object_size) {
  vp->first = vp->last = nullptr;
  vp->num_allocated = 0;
  vp->object_size = object_size;
  vp->objects_per_page = uint32_t(PAGE_SIZE / object_size);
  vp->objects_last_page = vp->objects_per_page;
}

small_pool vlinks_pool;

void add_varray_page(varray *vp) {
  vlinks *link = take<vlinks>(&vlinks_pool);
  link->page = allocate_page();
  link->start_index = vp->num_allocated;
  link->next = nullptr;
  link->prev = vp->last;
  if (vp->last)
    vp->last->next = link;
  else
    vp->first = link;
  vp->last = link;
  vp->objects_last_page = 0;
}

void *varray_new(varray *vp) {
  if (vp->objects_last_page == vp->objects_per_page) add_varray_page(vp);
  void *p = vp->last->page->bytes + size_t(vp->objects_last_page) * vp->object_size;
  ++vp->objects_last_page;
  ++vp->num_allocated;
  return p;
}

uint32_t page_objects(const varray *vp, const vlinks *link) {
  return link->next ? vp->objects_per_page : vp->objects_last_page;
}

// ---------------------------------------------------------------------------------------
// Records

struct ecoff_file_record;
struct ecoff_procedure;
struct ecoff_local_symbol;
struct tag;

enum aux_kind : uint32_t { aux_tir = 0, aux_rndx = 1, aux_isym = 4 };

struct aux_entry {
  aux_kind kind;
  union {
    ecoff_type_word ti;
    ecoff_rel_index rndx;
    int32_t isym;
  } data;
};

// A reference to a tag whose defining file and symbol are filled in later.
struct forward {
  forward *next;
  aux_entry *ifd_ptr;
  aux_entry *index_ptr;
};

// A tag name and its innermost definition.
struct shash {
  const char *string;
  tag *tag_ptr;
};

// A file's strings, each kept once: open addressing over their offsets (plus 1; 0 is an
// empty slot), the bytes found through the string pages.
struct string_index {
  uint32_t *slots;
  uint32_t mask;                // slot count - 1, a power of 2 less 1
  uint32_t count;
  unsigned char **pages;        // page k holds offsets k * PAGE_SIZE onwards
  uint32_t npages;
  uint32_t pages_room;
};

struct thash {
  thash *next;
  uint32_t type;                // the packed type word
  uint32_t indx;
};

struct tag {
  tag *free;
  shash *hash_ptr;
  tag *same_name;
  tag *same_block;
  forward *forward_ref;
  unsigned basic_type;
  int32_t ifd;
  ecoff_local_symbol *sym;
};

struct thead {
  thead *prev;
  tag *first_tag;
};

struct scope {
  scope *prev;
  ecoff_local_symbol *lsym;
  unsigned type;
};

// What only a few symbols carry, kept apart so that the many stab and line symbols stay
// small.
struct symbol_links {
  ecoff_local_symbol *begin_ptr;  // an end symbol's begin symbol
  aux_entry *index_ptr;           // a procedure's aux entry: the index after its end
  forward *forward_ref;           // tag references waiting for the symbol's index
};

struct ecoff_local_symbol {
  const char *name;
  symbol_entry *as_sym;
  ecoff_procedure *proc_ptr;
  symbol_links *links;          // null while it has none
  int32_t sym_index;            // index among all local symbols, -1 until written
  ecoff_ext_sym ecoff_sym;
};
static_assert(sizeof(ecoff_local_symbol) <= 56, "one record per stab and line symbol");

struct ecoff_procedure {
  ecoff_local_symbol *sym;
  ecoff_proc_desc pdr;
  uint8_t gp_prologue;
  bool gp_used;
};

struct ecoff_file_record {
  ecoff_file_desc fdr;
  bool fake;
  int32_t file_index;
  const char *name;
  scope *cur_scope;
  int nested_scopes;
  uint32_t void_type;
  uint32_t int_type;
  varray strings;
  string_index str_index;
  varray symbols;
  varray procs;
  varray aux_syms;
  thash *thash_head[THASH_SIZE];
  ecoff_file_record *next_file;
  ecoff_file_record *next_same_name;  // records of one name, in creation order
  symbol_entry *plain_first;    // the file's assembler symbols without records
  symbol_entry *plain_last;
  uint32_t plain_mark;          // records made before them
};

struct type_info {
  unsigned basic_type;
  unsigned type_qualifiers[N_TQ];
  bool bitfield;
  int num_dims;
  int32_t dimensions[N_TQ];
  int num_sizes;
  int32_t sizes[N_TQ];
  int extra_sizes;
  tag *tag_ptr;
};

// ---------------------------------------------------------------------------------------
// State

small_pool file_pool, shash_pool, thash_pool, tag_pool, forward_pool, thead_pool, scope_pool,
    links_pool;

ecoff_file_record *cur_file_ptr;
ecoff_file_record *first_file;
ecoff_file_record **last_file_ptr = &first_file;
int32_t current_file_idx;
ecoff_procedure *cur_proc_ptr;
ecoff_procedure *first_proc_ptr;
uint32_t proc_cnt;
ecoff_line_store line_store;
// The entry recorded last stays out of the store while a NOP inserted before its
// instruction may still move it (ecoff_fix_loc).
ecoff_line_entry held_line;
bool line_held;
hash_table *tag_hash;
bool builder_released;   // the tables are built and every record is gone

// File records by name, for finding a mergeable one without walking every file: each
// chain drops the records that stopped being mergeable as it is walked.
struct file_name_chain {
  ecoff_file_record *head;
  ecoff_file_record **tail;
};
hash_table *file_hash;
small_pool chain_pool;
thead *top_tag_head;
bool stabs_seen;
ecoff_local_symbol *stabs_marker;   // the "@stabs" symbol, once the first stab made it
ecoff_file_record *stabs_marker_file;
char *current_stabs_filename;
type_info last_func_type_info;

// Pending .def.
char *coff_sym_name;
type_info coff_type;
unsigned coff_storage_class;
unsigned coff_symbol_typ;
bool coff_is_function;
char *coff_tag;
valueT coff_value;
symbol_entry *coff_sym_value;
valueT coff_sym_addend;
bool coff_inside_enumeration;

// COFF storage classes to ECOFF symbol type and storage class.
struct coff_class_row {
  unsigned char st, sc;
};
struct coff_class_table {
  coff_class_row rows[104];
};
constexpr coff_class_table make_coff_class_table() {
  coff_class_table t{};
  auto set = [&t](unsigned cls, unsigned st, unsigned sc) {
    t.rows[cls] = {static_cast<unsigned char>(st), static_cast<unsigned char>(sc)};
  };
  set(1, stLocal, scAbs);          // automatic
  set(2, stGlobal, scUndefined);   // external
  set(3, stStatic, scData);        // static
  set(4, stLocal, scRegister);     // register
  set(5, stGlobal, scUndefined);   // external definition
  set(6, stLabel, scText);         // label
  set(7, stLabel, scText);         // undefined label
  set(8, stMember, scInfo);        // struct member
  set(9, stParam, scAbs);          // argument
  set(10, stBlock, scInfo);        // struct tag
  set(11, stMember, scInfo);       // union member
  set(12, stBlock, scInfo);        // union tag
  set(13, stTypedef, scInfo);      // typedef
  set(14, stStatic, scData);       // undefined static
  set(15, stBlock, scInfo);        // enum tag
  set(16, stMember, scInfo);       // enum member
  set(17, stParam, scRegister);    // register parameter
  set(18, stMember, scBits);       // bit field
  set(100, stBlock, scText);       // block
  set(101, stProc, scText);        // function
  set(102, stEnd, scInfo);         // end of structure
  set(103, stFile, scNil);         // file
  return t;
}
constexpr coff_class_table coff_class_map = make_coff_class_table();

// COFF basic types (low four bits of .type) to ECOFF basic types.
constexpr unsigned char coff_basic_map[16] = {
    btNil,  btNil,   btChar, btShort,  btInt,    btLong,    btFloat, btDouble,
    btStruct, btUnion, btEnum, btEnum, btUChar, btUShort, btUInt, btULong,
};

// ---------------------------------------------------------------------------------------
// Helpers over the core

symbol_obj_data &obj(symbol_entry *sym) { return sym->sy_obj; }

// A copy of a name that lives until exit.
char *keep_string(const char *text) {
  return static_cast<char *>(util::obstack_copy0(&notes, text, std::strlen(text)));
}

ecoff_local_symbol *ecoff_symbol_of(symbol_entry *sym) {
  return static_cast<ecoff_local_symbol *>(obj(sym).ecoff_symbol);
}

// A new local label at the current location.
symbol_entry *new_local_label() {
  return symbol_new("L0\001", now_seg, frag_now_fix(), frag_now);
}

valueT symbol_address(symbol_entry *sym) {
  return S_GET_VALUE(sym) + valueT(S_GET_SEGMENT(sym)->vma);
}

bool is_function_symbol(symbol_entry *sym) { return (sym->bsym->flags & BSF_FUNCTION) != 0; }

valueT gp_size() { return valueT(mox_get_gp_size(stdoutput)); }

void tell_listing_line(int line) {
  if (listing) listing_source_line(unsigned(line));
}

void tell_listing_file(const char *name) {
  if (listing) listing_source_file(name);
}

void set_stabs_filename(const char *name) {
  if (current_stabs_filename && std::strcmp(current_stabs_filename, name) == 0) return;
  current_stabs_filename = keep_string(name);
}

// The type word packed in one fixed layout, for the type hash.
uint32_t pack_type_word(const ecoff_type_word &t) {
  return uint32_t(t.fbitfield) | uint32_t(t.continued) << 1 | uint32_t(t.bt) << 2 |
         uint32_t(t.tq0) << 8 | uint32_t(t.tq1) << 12 | uint32_t(t.tq2) << 16 |
         uint32_t(t.tq3) << 20 | uint32_t(t.tq4) << 24 | uint32_t(t.tq5) << 28;
}

// ---------------------------------------------------------------------------------------
// Strings, aux entries, symbols

uint32_t string_hash(const char *str, size_t len) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < len; i++) h = (h ^ static_cast<unsigned char>(str[i])) * 16777619u;
  return h;
}

const char *indexed_string(const string_index *ix, uint32_t offset) {
  return reinterpret_cast<const char *>(ix->pages[offset / PAGE_SIZE]) + offset % PAGE_SIZE;
}

void grow_string_index(string_index *ix) {
  uint32_t size = ix->slots ? 2 * (ix->mask + 1) : 64;
  uint32_t *slots = static_cast<uint32_t *>(xcalloc(size, sizeof(uint32_t)));
  uint32_t mask = size - 1;
  for (uint32_t i = 0; ix->slots && i <= ix->mask; i++) {
    uint32_t v = ix->slots[i];
    if (!v) continue;
    const char *str = indexed_string(ix, v - 1);
    uint32_t j = string_hash(str, std::strlen(str)) & mask;
    while (slots[j]) j = (j + 1) & mask;
    slots[j] = v;
  }
  std::free(ix->slots);
  ix->slots = slots;
  ix->mask = mask;
}

void free_string_index(string_index *ix) {
  std::free(ix->slots);
  std::free(ix->pages);
  *ix = string_index{};
}

// The offset of `str` in a file's strings, added when new.
uint32_t add_string(varray *vp, string_index *ix, const char *str) {
  size_t len = std::strlen(str);
  if (len >= PAGE_SIZE) yomp_fatal("String too big (%lu bytes)", static_cast<unsigned long>(len));
  if (!ix->slots || 2 * (ix->count + 1) > ix->mask + 1) grow_string_index(ix);
  uint32_t j = string_hash(str, len) & ix->mask;
  for (uint32_t v; (v = ix->slots[j]) != 0; j = (j + 1) & ix->mask)
    if (std::strcmp(indexed_string(ix, v - 1), str) == 0) return v - 1;

  if (!vp->last || vp->objects_last_page + len >= PAGE_SIZE) {
    vp->num_allocated = uint32_t((vp->num_allocated + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE);
    add_varray_page(vp);
    if (ix->npages == ix->pages_room) {
      ix->pages_room = ix->pages_room ? 2 * ix->pages_room : 4;
      ix->pages = static_cast<unsigned char **>(
          xrealloc(ix->pages, ix->pages_room * sizeof(unsigned char *)));
    }
    ix->pages[ix->npages++] = vp->last->page->bytes;
  }
  uint32_t offset = vp->num_allocated;
  std::memcpy(vp->last->page->bytes + vp->objects_last_page, str, len + 1);
  vp->objects_last_page += uint32_t(len + 1);
  vp->num_allocated += uint32_t(len + 1);
  ix->slots[j] = offset + 1;
  ++ix->count;
  return offset;
}

void need_file() {
  if (!cur_file_ptr) yomp_fatal("no current file pointer");
}

aux_entry *new_aux(uint32_t *index) {
  need_file();
  varray *vp = &cur_file_ptr->aux_syms;
  *index = vp->num_allocated;
  return static_cast<aux_entry *>(varray_new(vp));
}

uint32_t add_aux_sym_symint(int32_t value, aux_entry **where = nullptr) {
  uint32_t index;
  aux_entry *a = new_aux(&index);
  a->kind = aux_isym;
  a->data.isym = value;
  if (where) *where = a;
  return index;
}

uint32_t add_aux_sym_rndx(unsigned file_index, uint32_t sym_index, aux_entry **where = nullptr) {
  uint32_t index;
  aux_entry *a = new_aux(&index);
  a->kind = aux_rndx;
  a->data.rndx.rfd = file_index & 0xfff;
  a->data.rndx.index = sym_index & INDEX_MAX;
  if (where) *where = a;
  return index;
}

symbol_links *links_of(ecoff_local_symbol *sym) {
  if (!sym->links) {
    sym->links = take<symbol_links>(&links_pool);
    *sym->links = symbol_links{};
  }
  return sym->links;
}

// Appends the references of *from to the symbol's own, leaving *from empty.
void move_forward_refs(forward **from, ecoff_local_symbol *sym) {
  if (!*from) return;
  forward **pf = &links_of(sym)->forward_ref;
  while (*pf) pf = &(*pf)->next;
  *pf = *from;
  *from = nullptr;
}

bool is_aggregate(unsigned bt) { return bt == btStruct || bt == btUnion || bt == btEnum; }

// The type word of `t` and the entries after it; hashed types share one entry per file.
uint32_t add_aux_sym_tir(const type_info *t, bool hash) {
  need_file();
  ecoff_type_word ti{};
  ti.fbitfield = t->bitfield;
  ti.continued = 0;
  ti.bt = t->basic_type & 0x3f;
  ti.tq0 = t->type_qualifiers[0];
  ti.tq1 = t->type_qualifiers[1];
  ti.tq2 = t->type_qualifiers[2];
  ti.tq3 = t->type_qualifiers[3];
  ti.tq4 = t->type_qualifiers[4];
  ti.tq5 = t->type_qualifiers[5];
  uint32_t word = pack_type_word(ti);

  bool has_array = false;
  for (unsigned q : t->type_qualifiers)
    if (q == tqArray) has_array = true;
  bool hashable = hash && !has_array && !is_aggregate(t->basic_type) && !t->bitfield &&
                  t->num_dims == 0;
  thash **bucket = &cur_file_ptr->thash_head[(word & 0x3fffffff) % THASH_SIZE];
  if (hashable)
    for (thash *h = *bucket; h; h = h->next)
      if (h->type == word) return h->indx;

  uint32_t ret;
  aux_entry *a = new_aux(&ret);
  a->kind = aux_tir;
  a->data.ti = ti;
  if (hashable) {
    thash *h = take<thash>(&thash_pool);
    h->type = word;
    h->indx = ret;
    h->next = *bucket;
    *bucket = h;
  }

  if (t->bitfield) add_aux_sym_symint(t->num_sizes > 0 ? t->sizes[t->num_sizes - 1] : 0);

  if (is_aggregate(t->basic_type) && t->tag_ptr) {
    tag *tp = t->tag_ptr;
    forward *f = take<forward>(&forward_pool);
    if (tp->sym) {
      symbol_links *l = links_of(tp->sym);
      f->next = l->forward_ref;
      l->forward_ref = f;
    } else {
      f->next = tp->forward_ref;
      tp->forward_ref = f;
    }
    add_aux_sym_rndx(ecoff_rfd_escape, indexNil, &f->index_ptr);
    add_aux_sym_symint(tp->ifd, &f->ifd_ptr);
  }

  // Each dimension: the index type through the escape, whose file index follows it, then
  // the bounds and the element width in bits.
  for (int i = 0; i < t->num_dims; i++) {
    add_aux_sym_rndx(ecoff_rfd_escape, cur_file_ptr->int_type);
    add_aux_sym_symint(cur_file_ptr->file_index);
    add_aux_sym_symint(0);
    add_aux_sym_symint(int32_t(uint32_t(t->dimensions[i]) - 1));
    add_aux_sym_symint(t->dimensions[i] == 0
                           ? 0
                           : int32_t(uint32_t(t->sizes[i]) * 8 / uint32_t(t->dimensions[i])));
  }
  return ret;
}

void add_unknown_tag(tag *ptag);

// The end of a block's tags: the tags they hid are found again by name, one still known only
// from forward references becomes an unknown tag, and the records go back to their pools.
void release_tags(thead *h) {
  tag *next;
  for (tag *t = h->first_tag; t; t = next) {
    if (t->forward_ref) add_unknown_tag(t);
    next = t->same_block;
    t->hash_ptr->tag_ptr = t->same_name;
    pool_give(&tag_pool, t);
  }
  pool_give(&thead_pool, h);
}

ecoff_local_symbol *add_ecoff_symbol(const char *str, unsigned type, unsigned storage,
                                     symbol_entry *sym_value, valueT addend, valueT value,
                                     uint32_t indx) {
  need_file();
  ecoff_local_symbol *psym =
      static_cast<ecoff_local_symbol *>(varray_new(&cur_file_ptr->symbols));
  std::memset(psym, 0, sizeof *psym);
  psym->name = (str == nullptr && sym_value != nullptr) ? S_GET_NAME(sym_value) : str;
  psym->as_sym = sym_value;
  if (sym_value) obj(sym_value).ecoff_symbol = psym;
  psym->proc_ptr = cur_proc_ptr;
  psym->sym_index = -1;
  // A symbol of the assembler gets its value when the tables are built: until then the
  // field holds the addend to it.
  psym->ecoff_sym.asym.value = sym_value ? addend : value;
  psym->ecoff_sym.asym.st = type & 0x3f;
  psym->ecoff_sym.asym.sc = storage & 0x1f;
  psym->ecoff_sym.asym.index = indx & INDEX_MAX;

  // A pure debugging symbol names itself in its file's strings now; a symbol of the
  // assembler waits to the end, when it may turn out to be only an external.
  if (sym_value == nullptr && str != nullptr && *str != '\0') {
    psym->ecoff_sym.asym.iss =
        int32_t(add_string(&cur_file_ptr->strings, &cur_file_ptr->str_index, str));
  }

  if (ecoff_is_stab(psym->ecoff_sym.asym.index)) return psym;

  int scope_delta = 0;
  switch (type) {
    case stFile:
    case stProc:
    case stStaticProc:
    case stBlock: {
      scope *s = take<scope>(&scope_pool);
      s->prev = cur_file_ptr->cur_scope;
      s->lsym = psym;
      s->type = type;
      cur_file_ptr->cur_scope = s;
      if (type != stFile) scope_delta = 1;
      // Tags span files, so a file opens no tag level; neither do aggregate definitions.
      if (type != stFile && storage != scInfo) {
        thead *h = take<thead>(&thead_pool);
        h->first_tag = nullptr;
        h->prev = top_tag_head;
        top_tag_head = h;
      }
      break;
    }
    case stEnd: {
      scope *s = cur_file_ptr->cur_scope;
      if (!s) yomp_fatal("too many st_End's");
      unsigned begin_type = s->lsym->ecoff_sym.asym.st;
      links_of(psym)->begin_ptr = s->lsym;
      if (begin_type != stFile) scope_delta = -1;
      if (begin_type != stFile && storage != scInfo && top_tag_head) {
        thead *h = top_tag_head;
        top_tag_head = h->prev;
        release_tags(h);
      }
      cur_file_ptr->cur_scope = s->prev;
      // A function's aux entries: the index after its end symbol (patched when the
      // symbols are written), then the type of the last function definition.
      if (begin_type != stFile && begin_type != stBlock) {
        aux_entry *where;
        s->lsym->ecoff_sym.asym.index = add_aux_sym_symint(0, &where) & INDEX_MAX;
        links_of(s->lsym)->index_ptr = where;
        add_aux_sym_tir(&last_func_type_info, false);
      }
      pool_give(&scope_pool, s);
      break;
    }
    default:
      break;
  }
  cur_file_ptr->nested_scopes += scope_delta;
  return psym;
}

// A tag still referenced when its scope closes gets an empty definition of its own.
void add_unknown_tag(tag *ptag) {
  const char *name = ptag->hash_ptr->string;
  ecoff_local_symbol *sym = add_ecoff_symbol(name, stBlock, scInfo, nullptr, 0, 0, 0);
  add_ecoff_symbol(name, stEnd, scInfo, nullptr, 0, 0, 0);
  move_forward_refs(&ptag->forward_ref, sym);
}

void ensure_tag_state() {
  if (!tag_hash) tag_hash = hash_new();
  if (!top_tag_head) {
    top_tag_head = take<thead>(&thead_pool);
    top_tag_head->first_tag = nullptr;
    top_tag_head->prev = nullptr;
  }
}

tag *get_tag(const char *tag_name, ecoff_local_symbol *sym, unsigned basic_type) {
  need_file();
  ensure_tag_state();
  shash *hash_ptr = static_cast<shash *>(hash_find(tag_hash, tag_name));
  if (hash_ptr && hash_ptr->tag_ptr) {
    tag *t = hash_ptr->tag_ptr;
    if (sym) {
      t->basic_type = basic_type;
      t->ifd = cur_file_ptr->file_index;
      t->sym = sym;
    }
    return t;
  }
  if (!hash_ptr) {
    char *perm = keep_string(tag_name);
    hash_ptr = take<shash>(&shash_pool);
    hash_ptr->string = perm;
    if (const char *err = hash_insert(tag_hash, perm, hash_ptr))
      yomp_fatal("Inserting \"%s\" into tag hash table: %s", tag_name, err);
  }
  tag *t = take<tag>(&tag_pool);
  t->forward_ref = nullptr;
  t->hash_ptr = hash_ptr;
  t->same_name = hash_ptr->tag_ptr;
  t->basic_type = basic_type;
  t->sym = sym;
  t->ifd = sym ? cur_file_ptr->file_index : -1;
  t->same_block = top_tag_head->first_tag;
  top_tag_head->first_tag = t;
  hash_ptr->tag_ptr = t;
  return t;
}

// ---------------------------------------------------------------------------------------
// Files and procedures

constexpr ecoff_file_desc init_fdr = [] {
  ecoff_file_desc f{};
  f.rss = -1;
  f.lang = 0;       // C
  f.fmerge = 1;
  f.freadin = 0;
  f.fbigendian = 1;
  f.glevel = 0;
  return f;
}();

void add_file(const char *file_name, int indx, bool fake) {
  (void)indx;
  if (file_name == nullptr) {
    if (first_file) yomp_fatal("fake .file after real one");
    unsigned line;
    yomp_where(&file_name, &line);
    if (!file_name) file_name = "";
    if (!symbol_table_frozen && debug_type == DEBUG_NONE) debug_type = DEBUG_ECOFF;
  }
  tell_listing_file(file_name);
  set_stabs_filename(file_name);

  // Once stabs were seen, the file changes are stabs too.
  if (stabs_seen) {
    add_ecoff_symbol(keep_string(file_name), stNil, scNil, new_local_label(), 0, 0,
                     ecoff_mark_stab(N_SOL));
    return;
  }

  if (!file_hash) file_hash = hash_new();
  file_name_chain *chain = static_cast<file_name_chain *>(hash_find(file_hash, file_name));
  if (chain) {
    ecoff_file_record **link = &chain->head;
    while (*link && !(*link)->fdr.fmerge) *link = (*link)->next_same_name;
    if (!*link) chain->tail = &chain->head;
    if (ecoff_file_record *f = chain->head) {
      cur_file_ptr = f;
      if (!fake) f->fake = false;
      return;
    }
  }

  if (std::strlen(file_name) > PAGE_SIZE - 2)
    yomp_fatal("Filename goes over one page boundary.");
  ecoff_file_record *f = take<ecoff_file_record>(&file_pool);
  std::memset(f, 0, sizeof *f);
  f->fdr = init_fdr;
  f->file_index = current_file_idx++;
  f->fake = fake;
  f->name = file_name;
  varray_init(&f->strings, 1);
  varray_init(&f->symbols, sizeof(ecoff_local_symbol));
  varray_init(&f->procs, sizeof(ecoff_procedure));
  varray_init(&f->aux_syms, sizeof(aux_entry));
  *last_file_ptr = f;
  last_file_ptr = &f->next_file;
  cur_file_ptr = f;

  add_string(&f->strings, &f->str_index, "");
  ecoff_local_symbol *fsym = add_ecoff_symbol(file_name, stFile, scText, nullptr, 0, 0, 0);
  f->fdr.rss = 1;
  f->name = reinterpret_cast<const char *>(f->strings.first->page->bytes) +
            fsym->ecoff_sym.asym.iss;
  if (!chain) {
    chain = take<file_name_chain>(&chain_pool);
    chain->head = nullptr;
    chain->tail = &chain->head;
    if (const char *err = hash_insert(file_hash, f->name, chain))
      yomp_fatal("Inserting \"%s\" into string hash table: %s", f->name, err);
  }
  f->next_same_name = nullptr;
  *chain->tail = f;
  chain->tail = &f->next_same_name;

  // void and int both have the nil basic type here; the type hash makes them one entry.
  type_info void_type{};
  type_info int_type{};
  f->void_type = add_aux_sym_tir(&void_type, true);
  f->int_type = add_aux_sym_tir(&int_type, true);
}

void flush_held_line() {
  if (line_held) ecoff_line_store_add(&line_store, &held_line);
  line_held = false;
}

void record_line(int lineno) {
  flush_held_line();
  held_line.file = cur_file_ptr;
  held_line.proc = cur_proc_ptr;
  held_line.frag_ptr = frag_now;
  held_line.paddr = frag_now_fix();
  held_line.lineno = lineno;
  line_held = true;
  cur_file_ptr->fdr.fmerge = 0;   // files with line numbers are never merged
}

void add_procedure(const char *func) {
  need_file();
  ecoff_procedure *p = static_cast<ecoff_procedure *>(varray_new(&cur_file_ptr->procs));
  std::memset(p, 0, sizeof *p);
  cur_proc_ptr = p;
  if (!first_proc_ptr) first_proc_ptr = p;
  p->pdr.isym = -1;
  p->pdr.iline = -1;
  p->pdr.ln_low = -1;
  p->pdr.ln_high = -1;
  symbol_entry *sym = symbol_find_or_make(func);
  sym->bsym->flags |= BSF_FUNCTION;
  p->sym = add_ecoff_symbol(nullptr, stProc, scText, sym, 0, 0, 0);
  ++proc_cnt;
  // Lines recorded since the last procedure ended belong to this one.
  if (line_held && !held_line.proc) held_line.proc = p;
  ecoff_line_store_set_proc(&line_store, p);
}

// ---------------------------------------------------------------------------------------
// Directive operands

// A name at the input pointer, cut with a NUL; *end_char gets the character to restore.
// Null when no name starts there.
char *read_name(char *end_char) {
  SKIP_WHITESPACE();
  char *name = input_line_pointer;
  if (!is_name_beginner(*name)) {
    *end_char = *name;
    return nullptr;
  }
  *end_char = get_symbol_end();
  return name;
}

void restore_name_end(char c) { *input_line_pointer = c; }

// The rest of a statement a warning already rejected: skipped without a second message.
void discard_rest_of_statement() { s_ignore(0); }

// The operands left after a rejected stab, so that the caller's end-of-statement check
// finds nothing more to report.
void skip_stab_operands() {
  while (!is_end_of_statement_char(*input_line_pointer)) ++input_line_pointer;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pure pieces

size_t ecoff_encode_line_step(ecoff_line_step step, uint8_t *out) {
  size_t n = 0;
  int32_t delta = step.delta;
  int32_t count = step.count;
  while (delta != 0) {
    // Every byte covers at least one instruction; a count used up by a long delta run
    // claims one more rather than encoding a negative count.
    int32_t setcount = count - 1 > 15 ? 15 : (count - 1 < 0 ? 0 : count - 1);
    count -= setcount + 1;
    if (delta >= -7 && delta <= 7) {
      out[n++] = uint8_t((uint32_t(delta) << 4) | uint32_t(setcount));
      delta = 0;
    } else {
      int32_t d = delta > 32767 ? 32767 : (delta < -32768 ? -32768 : delta);
      out[n++] = uint8_t(0x80 | setcount);
      out[n++] = uint8_t((uint32_t(d) >> 8) & 0xff);
      out[n++] = uint8_t(uint32_t(d) & 0xff);
      delta -= d;
    }
  }
  while (count > 0) {
    int32_t setcount = count - 1 > 15 ? 15 : count - 1;
    out[n++] = uint8_t(setcount);
    count -= 16;
  }
  return n;
}

// Line stream bytes: below LINE_LONG an entry whose line moves by -1..5 and whose offset
// by 0..31 bytes; LINE_LONG is followed by both changes as zigzag LEB128 numbers; the
// markers are followed by a pointer's bytes. A frag marker restarts the offset at 0.
struct ecoff_line_chunk {
  ecoff_line_chunk *next;
  size_t used;
  unsigned char bytes[65536 - 2 * sizeof(void *)];
};

namespace {

constexpr unsigned char LINE_LONG = 0xe0;
constexpr unsigned char LINE_FRAG = 0xe1;
constexpr unsigned char LINE_FILE = 0xe2;
constexpr unsigned char LINE_PROC = 0xe3;
constexpr size_t LINE_OP_MAX = 1 + 2 * 10;   // the longest entry or marker

unsigned char *line_room(ecoff_line_store *store) {
  ecoff_line_chunk *c = store->last;
  if (!c || sizeof c->bytes - c->used < LINE_OP_MAX) {
    ecoff_line_chunk *n = static_cast<ecoff_line_chunk *>(xmalloc(sizeof(ecoff_line_chunk)));
    n->next = nullptr;
    n->used = 0;
    if (c)
      c->next = n;
    else
      store->first = n;
    store->last = n;
    c = n;
  }
  return c->bytes + c->used;
}

unsigned char *put_uleb(unsigned char *p, uint64_t v) {
  do {
    unsigned char b = v & 0x7f;
    v >>= 7;
    *p++ = v ? (b | 0x80) : b;
  } while (v);
  return p;
}

const unsigned char *get_uleb(const unsigned char *p, uint64_t *v) {
  uint64_t r = 0;
  unsigned shift = 0;
  unsigned char b;
  do {
    b = *p++;
    r |= uint64_t(b & 0x7f) << shift;
    shift += 7;
  } while (b & 0x80);
  *v = r;
  return p;
}

void put_marker(ecoff_line_store *store, unsigned char kind, void *ptr) {
  unsigned char *p = line_room(store);
  *p = kind;
  std::memcpy(p + 1, &ptr, sizeof ptr);
  if (kind == LINE_PROC) store->noproc_marker = ptr ? nullptr : p + 1;
  store->last->used += 1 + sizeof ptr;
}

}  // namespace

void ecoff_line_store_add(ecoff_line_store *store, const ecoff_line_entry *e) {
  ecoff_line_entry &prev = store->prev;
  if (!store->started || e->file != prev.file) put_marker(store, LINE_FILE, e->file);
  if (!store->started || e->proc != prev.proc) put_marker(store, LINE_PROC, e->proc);
  if (!store->started || e->frag_ptr != prev.frag_ptr) {
    put_marker(store, LINE_FRAG, e->frag_ptr);
    prev.paddr = 0;
  }
  if (!store->started) prev.lineno = 0;
  store->started = true;
  int32_t dline = int32_t(uint32_t(e->lineno) - uint32_t(prev.lineno));
  int64_t daddr = int64_t(e->paddr) - int64_t(prev.paddr);
  unsigned char *p = line_room(store);
  unsigned char *start = p;
  if (dline >= -1 && dline <= 5 && daddr >= 0 && daddr <= 31) {
    *p++ = static_cast<unsigned char>((dline + 1) << 5 | int(daddr));
  } else {
    *p++ = LINE_LONG;
    p = put_uleb(p, uint64_t(uint32_t(dline) << 1 ^ uint32_t(dline >> 31)));
    p = put_uleb(p, uint64_t(daddr) << 1 ^ uint64_t(daddr >> 63));
  }
  store->last->used += size_t(p - start);
  prev = *e;
}

void ecoff_line_store_set_proc(ecoff_line_store *store, void *proc) {
  if (!store->noproc_marker) return;
  std::memcpy(store->noproc_marker, &proc, sizeof proc);
  store->noproc_marker = nullptr;
  store->prev.proc = proc;
}

void ecoff_line_store_free(ecoff_line_store *store) {
  ecoff_line_chunk *next;
  for (ecoff_line_chunk *c = store->first; c; c = next) {
    next = c->next;
    std::free(c);
  }
  *store = ecoff_line_store{};
}

ecoff_line_reader ecoff_line_reader_start(const ecoff_line_store *store) {
  ecoff_line_reader r{};
  r.chunk = store->first;
  r.pos = 0;
  return r;
}

bool ecoff_line_reader_next(ecoff_line_reader *r, ecoff_line_entry *entry) {
  for (;;) {
    while (r->chunk && r->pos == r->chunk->used) {
      r->chunk = r->chunk->next;
      r->pos = 0;
    }
    if (!r->chunk) return false;
    const unsigned char *p = r->chunk->bytes + r->pos;
    unsigned char op = *p++;
    if (op == LINE_FILE || op == LINE_PROC || op == LINE_FRAG) {
      void *ptr;
      std::memcpy(&ptr, p, sizeof ptr);
      r->pos += 1 + sizeof ptr;
      if (op == LINE_FILE) {
        r->cur.file = ptr;
      } else if (op == LINE_PROC) {
        if (!ptr) {               // entries no procedure claimed
          r->chunk = nullptr;
          return false;
        }
        r->cur.proc = ptr;
      } else {
        r->cur.frag_ptr = static_cast<frag *>(ptr);
        r->cur.paddr = 0;
      }
      continue;
    }
    int32_t dline;
    int64_t daddr;
    if (op < LINE_LONG) {
      dline = int32_t(op >> 5) - 1;
      daddr = op & 31;
    } else {
      uint64_t zl, za;
      p = get_uleb(p, &zl);
      p = get_uleb(p, &za);
      dline = int32_t(uint32_t(zl >> 1) ^ (0u - uint32_t(zl & 1)));
      daddr = int64_t((za >> 1) ^ (0 - (za & 1)));
    }
    r->pos = size_t(p - r->chunk->bytes);
    r->cur.lineno = int32_t(uint32_t(r->cur.lineno) + uint32_t(dline));
    r->cur.paddr = valueT(int64_t(r->cur.paddr) + daddr);
    *entry = r->cur;
    return true;
  }
}

ecoff_coff_type ecoff_decode_coff_type(uint32_t value) {
  ecoff_coff_type r{};
  r.basic_type = coff_basic_map[value & 0xf];
  unsigned stack[N_TQ];
  unsigned n = 0;
  uint32_t v = value;
  while ((v & ~uint32_t(0xf)) != 0) {
    if (n == N_TQ) {
      r.too_complex = true;
      break;
    }
    switch ((v >> 4) & 3) {
      case 1: stack[n++] = tqPtr; break;
      case 2: stack[n++] = tqProc; break;
      case 3: stack[n++] = tqArray; break;
      default: r.bad = true; return r;
    }
    v = ((v >> 2) & ~uint32_t(0xf)) | (v & 0xf);
  }
  // The lowest group is the outermost derivation; ECOFF lists the innermost first.
  for (unsigned i = 0; i < n; i++) r.tq[i] = stack[n - 1 - i];
  r.num_tq = n;
  if (n > 0 && r.tq[n - 1] == tqProc) {
    r.tq[n - 1] = tqNil;
    r.num_tq = n - 1;
    r.is_function = true;
  }
  return r;
}

// ---------------------------------------------------------------------------------------
// Hooks of the core

void ecoff_read_begin_hook() { ensure_tag_state(); }

void ecoff_symbol_new_hook(symbol_entry *sym) {
  if (!cur_file_ptr && seen_at_least_1_file() && !builder_released) add_file(nullptr, 0, true);
  obj(sym).ecoff_file = cur_file_ptr;
  obj(sym).ecoff_symbol = nullptr;
  obj(sym).ecoff_extern_size = 0;
}

void ecoff_new_file(const char *name) {
  if (cur_file_ptr && std::strcmp(cur_file_ptr->name, name) == 0) return;
  add_file(name, 0, false);
  if (debug_type == DEBUG_NONE) debug_type = DEBUG_ECOFF;
}

int ecoff_no_current_file() { return cur_file_ptr == nullptr; }

void ecoff_generate_asm_lineno(const char *filename, int lineno) {
  if (!current_stabs_filename || std::strcmp(current_stabs_filename, filename) != 0)
    add_file(filename, 0, true);
  if (!cur_file_ptr) return;      // a stabs file marker only
  record_line(lineno);
}

void ecoff_fix_loc(frag *old_frag, unsigned long old_offset) {
  if (line_held && held_line.frag_ptr == old_frag && held_line.paddr == old_offset) {
    held_line.frag_ptr = frag_now;
    held_line.paddr = frag_now_fix();
  }
}

void ecoff_set_gp_prolog_size(int size) {
  if (!cur_proc_ptr) return;
  if (size < 0 || size > 255) {
    yomp_warn("GP prologue size exceeds field size, using 0 instead");
    size = 0;
  }
  cur_proc_ptr->gp_prologue = uint8_t(size);
  cur_proc_ptr->gp_used = true;
}

void ecoff_stab(segT sec, int what, const char *string, int type, int other, int desc) {
  (void)sec;
  ecoff_debugging_seen = 1;
  if (what != 's' && what != 'n') {
    yomp_bad(".stab%c is not supported", what);
    skip_stab_operands();
    return;
  }
  if (what == 'n') string = nullptr;
  if (other != 0) yomp_warn(".stab%c: ignoring non-zero other field", what);

  ecoff_file_record *save_file_ptr = cur_file_ptr;
  if (!cur_file_ptr) {
    add_file(nullptr, 0, true);
    save_file_ptr = cur_file_ptr;
  }
  if (!stabs_seen) {
    stabs_marker =
        add_ecoff_symbol(stabs_symbol, stNil, scInfo, nullptr, 0, valueT(-1), ecoff_mark_stab(0));
    stabs_marker_file = cur_file_ptr;
    stabs_seen = true;
  }

  symbol_entry *sym = nullptr;
  valueT value = 0;
  valueT addend = 0;
  unsigned st = stNil, sc = scNil;
  uint32_t indx;
  if (uint32_t(type) == N_SLINE) {
    if (desc < 0 || uint32_t(desc) > INDEX_MAX) {
      yomp_warn("Line number (%d) for .stab%c directive cannot fit in index field (20 bits)",
                desc, what);
      skip_stab_operands();
      return;
    }
    indx = uint32_t(desc);
    tell_listing_line(desc);
    char c;
    char *name = read_name(&c);
    if (!name) {
      yomp_warn("Illegal .stab%c directive, bad character", what);
      skip_stab_operands();
      return;
    }
    sym = symbol_find_or_make(name);
    restore_name_end(c);
    st = stLabel;
    sc = scText;
  } else {
    if (uint32_t(type) == N_SO || uint32_t(type) == N_SOL)
      tell_listing_file(string ? string : "");
    char c0 = *input_line_pointer;
    if (std::isdigit(static_cast<unsigned char>(c0)) || c0 == '-' || c0 == '+') {
      value = valueT(get_absolute_expression());
    } else if (!is_name_beginner(c0)) {
      yomp_warn("Illegal .stab%c directive, bad character", what);
      skip_stab_operands();
      return;
    } else {
      expression exp;
      parse_expression(&exp);
      if (exp.X_op == O_constant) {
        value = valueT(exp.X_add_number);
      } else if (exp.X_op == O_symbol) {
        sym = exp.X_add_symbol;
        addend = valueT(exp.X_add_number);
      } else {
        sym = make_expr_symbol(&exp);
      }
    }
    indx = ecoff_mark_stab(unsigned(type) & 0xff);
  }

  // The stab must not become the assembler symbol's own ECOFF symbol.
  void *hold = sym ? obj(sym).ecoff_symbol : nullptr;
  add_ecoff_symbol(string, st, sc, sym, addend, value, indx);
  if (sym) obj(sym).ecoff_symbol = hold;
  cur_file_ptr = save_file_ptr;
}

void ecoff_frob_symbol(symbol_entry *sym) {
  if (S_IS_COMMON(sym) && S_GET_VALUE(sym) > 0 && S_GET_VALUE(sym) <= gp_size())
    S_SET_SEGMENT(sym, ecoff_scom_section());
  if (S_IS_WEAK(sym) && S_IS_COMMON(sym))
    yomp_bad("Symbol `%s' can not be both weak and common", S_GET_NAME(sym));
}

// ---------------------------------------------------------------------------------------
// Directives

void ecoff_directive_file(int) {
  if (cur_proc_ptr) {
    yomp_warn("No way to handle .file within .ent/.end section");
    discard_rest_of_statement();
    return;
  }
  // The file number may be left out (the generic .file "NAME" form).
  SKIP_WHITESPACE();
  int indx = *input_line_pointer == '"' ? 0 : int(get_absolute_expression());
  int len;
  char *name = demand_copy_string(&len);
  if (!name) return;   // the statement was already skipped, after its message
  add_file(name, indx - 1, false);
  demand_empty_rest_of_line();
}

void ecoff_directive_ent(int) {
  if (!cur_file_ptr) add_file(nullptr, 0, true);
  if (cur_proc_ptr) {
    yomp_warn("second .ent directive found before .end directive");
    discard_rest_of_statement();
    return;
  }
  char c;
  char *name = read_name(&c);
  if (!name) {
    yomp_warn(".ent directive has no name");
    discard_rest_of_statement();
    return;
  }
  add_procedure(name);
  restore_name_end(c);
  SKIP_WHITESPACE();
  if (*input_line_pointer == ',') {
    ++input_line_pointer;
    SKIP_WHITESPACE();
  }
  if (std::isdigit(static_cast<unsigned char>(*input_line_pointer)) || *input_line_pointer == '-')
    get_absolute_expression();
  demand_empty_rest_of_line();
}

namespace {

// Whether a block directive stands inside a procedure of a file; if not, says so and skips
// its statement.
bool in_procedure(const char *directive) {
  if (!cur_file_ptr) {
    yomp_warn("%s directive without a preceding .file directive", directive);
    discard_rest_of_statement();
    return false;
  }
  if (!cur_proc_ptr) {
    yomp_warn("%s directive without a preceding .ent directive", directive);
    discard_rest_of_statement();
    return false;
  }
  return true;
}

}  // namespace

void ecoff_directive_end(int) {
  if (!in_procedure(".end")) return;
  char c;
  char *name = read_name(&c);
  if (!name) {
    yomp_warn(".end directive has no name");
    discard_rest_of_statement();
    return;
  }
  if (!symbol_find(name))
    yomp_warn(".end directive names unknown symbol");
  else
    add_ecoff_symbol(nullptr, stEnd, scText, new_local_label(), 0, 0, 0);
  cur_proc_ptr = nullptr;
  restore_name_end(c);
  demand_empty_rest_of_line();
}

void ecoff_directive_begin(int) {
  if (!in_procedure(".begin")) return;
  char c;
  char *name = read_name(&c);
  if (!name) {
    discard_rest_of_statement();
    return;
  }
  add_ecoff_symbol(nullptr, stBlock, scText, symbol_find_or_make(name), 0, 0, 0);
  restore_name_end(c);
  get_absolute_expression();   // the line number, unused
  demand_empty_rest_of_line();
}

void ecoff_directive_bend(int) {
  if (!in_procedure(".bend")) return;
  char c;
  char *name = read_name(&c);
  symbol_entry *endsym = name ? symbol_find(name) : nullptr;
  if (!endsym)
    yomp_warn(".bend directive names unknown symbol");
  else
    add_ecoff_symbol(nullptr, stEnd, scText, endsym, 0, 0, 0);
  if (name) restore_name_end(c);
  // A line number may follow, as after .begin; it is not used.
  SKIP_WHITESPACE();
  if (!is_end_of_statement_char(*input_line_pointer)) get_absolute_expression();
  demand_empty_rest_of_line();
}

void ecoff_directive_frame(int) {
  if (!cur_proc_ptr) {
    yomp_warn(".frame outside of .ent");
    discard_rest_of_statement();
    return;
  }
  cur_proc_ptr->pdr.framereg = uint16_t(tc_get_register(1));
  SKIP_WHITESPACE();
  if (*input_line_pointer != ',') {
    yomp_warn("Bad .frame directive");
    discard_rest_of_statement();
    return;
  }
  ++input_line_pointer;
  offsetT size = get_absolute_expression();
  if (*input_line_pointer != ',') {
    yomp_warn("Bad .frame directive");
    discard_rest_of_statement();
    return;
  }
  ++input_line_pointer;
  cur_proc_ptr->pdr.frameoffset = size;
  cur_proc_ptr->pdr.pcreg = uint16_t(tc_get_register(0));
  discard_rest_of_statement();
}

namespace {
void mask_directive(bool fmask) {
  if (!cur_proc_ptr) {
    yomp_warn(fmask ? ".fmask outside of .ent" : ".mask outside of .ent");
    discard_rest_of_statement();
    return;
  }
  offsetT mask = get_absolute_expression();
  if (*input_line_pointer != ',') {
    yomp_warn(fmask ? "Bad .fmask directive" : "Bad .mask directive");
    discard_rest_of_statement();
    return;
  }
  ++input_line_pointer;
  offsetT offset = get_absolute_expression();
  if (fmask) {
    cur_proc_ptr->pdr.fregmask = uint32_t(mask);
    cur_proc_ptr->pdr.fregoffset = offset;
  } else {
    cur_proc_ptr->pdr.regmask = uint32_t(mask);
    cur_proc_ptr->pdr.regoffset = offset;
  }
  demand_empty_rest_of_line();
}
}  // namespace

void ecoff_directive_mask(int) { mask_directive(false); }
void ecoff_directive_fmask(int) { mask_directive(true); }

void ecoff_directive_loc(int) {
  if (!cur_file_ptr) {
    yomp_warn(".loc before .file");
    discard_rest_of_statement();
    return;
  }
  if (now_seg != text_section) {
    yomp_warn(".loc outside of .text");
    discard_rest_of_statement();
    return;
  }
  SKIP_WHITESPACE();
  get_absolute_expression();   // the file number
  SKIP_WHITESPACE();
  offsetT lineno = get_absolute_expression();
  tell_listing_line(int(lineno));
  if (stabs_seen) {
    // The line goes into a symbol's 20-bit index field: never cut it silently.
    if (lineno < 0 || uint32_t(lineno) > INDEX_MAX) {
      yomp_warn("Line number (%d) for .loc directive cannot fit in index field (20 bits)",
                int(lineno));
    } else {
      add_ecoff_symbol(nullptr, stLabel, scText, new_local_label(), 0, 0, uint32_t(lineno));
    }
  } else {
    record_line(int(lineno));
  }
  demand_empty_rest_of_line();
}

void ecoff_directive_extern(int) {
  char c;
  char *name = read_name(&c);
  if (!name) {
    discard_rest_of_statement();
    return;
  }
  symbol_entry *sym = symbol_find_or_make(name);
  restore_name_end(c);
  SKIP_WHITESPACE();
  if (*input_line_pointer == ',') ++input_line_pointer;
  offsetT size = get_absolute_expression();
  S_SET_EXTERNAL(sym);
  obj(sym).ecoff_extern_size = valueT(size);
}

void ecoff_directive_weakext(int) {
  char c;
  char *name = read_name(&c);
  if (!name) {
    discard_rest_of_statement();
    return;
  }
  symbol_entry *sym = symbol_find_or_make(name);
  restore_name_end(c);
  SKIP_WHITESPACE();
  if (*input_line_pointer == ',') {
    if (S_IS_DEFINED(sym)) {
      yomp_bad("Ignoring attempt to redefine symbol `%s'.", S_GET_NAME(sym));
      discard_rest_of_statement();
      return;
    }
    ++input_line_pointer;
    SKIP_WHITESPACE();
    if (!is_end_of_statement_char(*input_line_pointer)) {
      expression exp;
      parse_expression(&exp);
      if (exp.X_op != O_symbol) {
        yomp_bad("bad .weakext directive");
        discard_rest_of_statement();
        return;
      }
      sym->sy_value = exp;
    }
  }
  S_SET_WEAK(sym);
  demand_empty_rest_of_line();
}

// .def ... .endef

void ecoff_directive_def(int) {
  ecoff_debugging_seen = 1;
  SKIP_WHITESPACE();
  char *name = input_line_pointer;
  char c = get_symbol_end();
  if (coff_sym_name) {
    yomp_warn(".def pseudo-op used inside of .def/.endef; ignored");
  } else if (*name == '\0') {
    yomp_warn("Empty symbol name in .def; ignored");
  } else {
    coff_tag = nullptr;
    coff_sym_name = keep_string(name);
    coff_type = type_info{};
    coff_storage_class = scNil;
    coff_symbol_typ = stNil;
    coff_is_function = false;
    coff_value = 0;
    coff_sym_value = nullptr;
    coff_sym_addend = 0;
  }
  *input_line_pointer = c;
  demand_empty_rest_of_line();
}

namespace {
// .dim and .size: up to six values, stored in reverse order of appearance.
void read_dim_list(bool dims) {
  const char *what = dims ? ".dim" : ".size";
  if (!coff_sym_name) {
    yomp_warn("%s pseudo-op used outside of .def/.endef; ignored", what);
    discard_rest_of_statement();
    return;
  }
  int32_t values[N_TQ];
  int n = 0;
  bool badly_formed = false, more = false;
  while (n < int(N_TQ)) {
    SKIP_WHITESPACE();
    values[n++] = get_absolute_expression();
    if (*input_line_pointer == ',') {
      ++input_line_pointer;
      more = n == int(N_TQ);
      continue;
    }
    if (*input_line_pointer != '\n' && *input_line_pointer != ';') {
      yomp_warn("Badly formed %s directive", what);
      badly_formed = true;
    }
    break;
  }
  int &count = dims ? coff_type.num_dims : coff_type.num_sizes;
  int32_t *list = dims ? coff_type.dimensions : coff_type.sizes;
  bool too_many = more;
  for (int i = n - 1; i >= 0; i--) {
    if (count >= int(N_TQ)) {
      too_many = true;
      break;
    }
    list[count++] = values[i];
  }
  if (too_many) yomp_warn(dims ? "Too many .dim entries" : "Too many .size entries");
  if (badly_formed || more) {
    discard_rest_of_statement();
    return;
  }
  demand_empty_rest_of_line();
}
}  // namespace

void ecoff_directive_dim(int) { read_dim_list(true); }
void ecoff_directive_size(int) { read_dim_list(false); }

void ecoff_directive_scl(int) {
  if (!coff_sym_name) {
    yomp_warn(".scl pseudo-op used outside of .def/.endef; ignored");
    discard_rest_of_statement();
    return;
  }
  offsetT val = get_absolute_expression();
  if (val >= 0 && val < offsetT(sizeof coff_class_map.rows / sizeof coff_class_map.rows[0])) {
    coff_symbol_typ = coff_class_map.rows[val].st;
    coff_storage_class = coff_class_map.rows[val].sc;
  } else {
    coff_symbol_typ = stNil;
    coff_storage_class = scNil;
  }
  demand_empty_rest_of_line();
}

void ecoff_directive_type(int) {
  if (!coff_sym_name) {
    yomp_warn(".type pseudo-op used outside of .def/.endef; ignored");
    discard_rest_of_statement();
    return;
  }
  ecoff_coff_type t = ecoff_decode_coff_type(uint32_t(get_absolute_expression()));
  if (t.bad) yomp_fatal("Unrecognized .type argument");
  if (t.too_complex)
    yomp_warn("The type of %s is too complex; it will be simplified", coff_sym_name);
  coff_type.basic_type = t.basic_type;
  for (unsigned i = 0; i < N_TQ; i++) coff_type.type_qualifiers[i] = t.tq[i];
  if (t.is_function) coff_is_function = true;
  demand_empty_rest_of_line();
}

void ecoff_directive_tag(int) {
  if (!coff_sym_name) {
    yomp_warn(".tag pseudo-op used outside of .def/.endef; ignored");
    discard_rest_of_statement();
    return;
  }
  SKIP_WHITESPACE();
  char *name = input_line_pointer;
  char c = get_symbol_end();
  coff_tag = keep_string(name);
  *input_line_pointer = c;
  demand_empty_rest_of_line();
}

void ecoff_directive_val(int) {
  if (!coff_sym_name) {
    yomp_warn(".val pseudo-op used outside of .def/.endef; ignored");
    discard_rest_of_statement();
    return;
  }
  expression exp;
  parse_expression(&exp);
  if (exp.X_op != O_constant && exp.X_op != O_symbol) {
    yomp_bad(".val expression is too copmlex");
    demand_empty_rest_of_line();
    return;
  }
  if (exp.X_op == O_constant) {
    coff_value = valueT(exp.X_add_number);
  } else {
    coff_sym_value = exp.X_add_symbol;
    coff_sym_addend = valueT(exp.X_add_number);
  }
  demand_empty_rest_of_line();
}

void ecoff_directive_endef(int) {
  demand_empty_rest_of_line();
  if (!coff_sym_name) {
    yomp_warn(".endef pseudo-op used before .def; ignored");
    return;
  }
  char *name = coff_sym_name;
  coff_sym_name = nullptr;
  // A definition before any file or symbol hangs on a fake file, as .ent does.
  if (!cur_file_ptr) add_file(nullptr, 0, true);

  // A symbol of the assembler already has its own type and class.
  if (coff_sym_value) {
    coff_symbol_typ = stNil;
    coff_storage_class = scNil;
  }
  coff_type.extra_sizes = coff_tag != nullptr;

  if (coff_type.num_dims > 0) {
    int diff = coff_type.num_dims - coff_type.num_sizes;
    if (coff_type.num_sizes != 1 || diff < 0) {
      yomp_warn("Bad COFF debugging info");
      return;
    }
    // One size per dimension: the given one is the whole array's, the inner ones follow.
    int last = coff_type.num_dims - 1;
    coff_type.sizes[last] = coff_type.sizes[0];
    for (int i = last - 1; i >= 0; i--)
      coff_type.sizes[i] = coff_type.dimensions[i + 1] == 0
                               ? 0
                               : int32_t(uint32_t(coff_type.sizes[i + 1]) /
                                         uint32_t(coff_type.dimensions[i + 1]));
    coff_type.num_sizes = coff_type.num_dims;
  } else if (coff_symbol_typ == stMember && coff_type.num_sizes - coff_type.extra_sizes == 1) {
    coff_type.bitfield = true;
  }

  if (is_aggregate(coff_type.basic_type)) {
    if (!coff_tag) {
      yomp_warn("No tag specified for %s", name);
      return;
    }
    coff_type.tag_ptr = get_tag(coff_tag, nullptr, coff_type.basic_type);
  }

  if (coff_is_function) {
    last_func_type_info = coff_type;
    return;
  }

  uint32_t indx;
  if (coff_symbol_typ == stBlock || coff_symbol_typ == stEnd)
    indx = 0;
  else if (coff_inside_enumeration)
    indx = cur_file_ptr ? cur_file_ptr->int_type : 0;
  else
    indx = add_aux_sym_tir(&coff_type, true);

  switch (coff_symbol_typ) {
    case stEnd:
      coff_value = 0;
      coff_inside_enumeration = false;
      break;
    case stBlock:
      if (coff_type.num_sizes - coff_type.num_dims - coff_type.extra_sizes != 1) {
        yomp_warn("Bad COFF debugging information");
        return;
      }
      coff_value = valueT(coff_type.sizes[0]);
      coff_inside_enumeration = coff_type.basic_type == btEnum;
      break;
    case stMember:
      if (!coff_type.bitfield && !coff_inside_enumeration) coff_value *= 8;
      break;
    default:
      break;
  }

  ecoff_local_symbol *sym = add_ecoff_symbol(name, coff_symbol_typ, coff_storage_class,
                                             coff_sym_value, coff_sym_addend, coff_value, indx);
  if (coff_symbol_typ == stBlock) {
    tag *t = get_tag(name, sym, coff_type.basic_type);
    move_forward_refs(&t->forward_ref, sym);
  }
}

// ---------------------------------------------------------------------------------------
// Laying out the tables

namespace {

struct out_buffer {
  char *buf;
  size_t size;
};

// Room for `need` bytes at `offset`; new room is zeroed (the padding relies on it).
void ensure_room(out_buffer *b, size_t offset, size_t need) {
  if (offset + need <= b->size) return;
  size_t grow = offset + need - b->size;
  if (grow < PAGE_SIZE) grow = PAGE_SIZE;
  b->buf = static_cast<char *>(xrealloc(b->buf, b->size + grow));
  std::memset(b->buf + b->size, 0, grow);
  b->size += grow;
}

size_t pad_debug(out_buffer *b, size_t offset, unsigned align) {
  size_t add = (align - offset % align) % align;
  ensure_room(b, offset, add);
  std::memset(b->buf + offset, 0, add);
  return offset + add;
}

valueT line_address(const ecoff_line_entry &l) { return l.frag_ptr->fr_address + l.paddr; }

size_t build_lineno(const ecoff_debug_swap_ops *swap, out_buffer *b, size_t offset,
                    uint32_t *linecntptr) {
  // No entry at address 0 goes in front when the first procedure starts later: readers
  // decode a procedure's lines from its own address, so such an entry would shift every
  // line of that procedure by the words before it.
  ecoff_file_record *file = nullptr;
  ecoff_procedure *proc = nullptr;
  ecoff_line_entry last{};
  bool have_last = false;
  uint32_t iline = 0;
  size_t start = offset;
  flush_held_line();
  ecoff_line_reader reader = ecoff_line_reader_start(&line_store);
  ecoff_line_entry l, next;
  bool have = ecoff_line_reader_next(&reader, &l);
  while (have) {
    bool have_next = ecoff_line_reader_next(&reader, &next);
    int32_t count;
    if (!have_next) {
      count = 1;
    } else if (line_address(next) > line_address(l)) {
      count = int32_t((line_address(next) - line_address(l)) >> 2);
    } else {
      l = next;   // the previous entry stays the reference for the delta
      continue;
    }

    auto *lfile = static_cast<ecoff_file_record *>(l.file);
    auto *lproc = static_cast<ecoff_procedure *>(l.proc);
    bool restart = false;
    if (lfile != file || lproc != proc) {
      if (lproc != proc && proc) proc->pdr.ln_high = last.lineno;
      if (lfile != file) {
        if (file) file->fdr.cb_line = uint32_t(offset - start) - file->fdr.cb_line_offset;
        lfile->fdr.iline_base = file ? file->fdr.iline_base + file->fdr.cline : 0;
        lfile->fdr.cb_line_offset = uint32_t(offset - start);
      }
      if (lproc != proc && lproc) {
        lproc->pdr.ln_low = l.lineno;
        lproc->pdr.cb_line_offset = uint32_t(offset - start) - lfile->fdr.cb_line_offset;
        lproc->pdr.iline = int32_t(lfile->fdr.cline);
      }
      file = lfile;
      proc = lproc;
      restart = true;
    }
    file->fdr.cline += uint32_t(count);
    iline += uint32_t(count);

    // Line numbers are 32-bit values: their difference wraps rather than overflows.
    int32_t delta = restart ? 0 : int32_t(uint32_t(l.lineno) - uint32_t(last.lineno));
    ecoff_line_step step{delta, count};
    // A delta needs at most 3 bytes per 32767 lines; counts 1 byte per 16 instructions.
    size_t worst = 3 * (size_t(step.delta < 0 ? -int64_t(step.delta) : step.delta) / 32767 + 2) +
                   size_t(count) / 16 + 2;
    ensure_room(b, offset, worst);
    offset += ecoff_encode_line_step(step, reinterpret_cast<uint8_t *>(b->buf + offset));
    last = l;
    have_last = true;
    have = have_next;
    l = next;
  }
  if (proc && have_last) proc->pdr.ln_high = last.lineno;
  if (file) file->fdr.cb_line = uint32_t(offset - start) - file->fdr.cb_line_offset;
  *linecntptr = iline;
  // The entries are all packed now.
  ecoff_line_store_free(&line_store);
  return pad_debug(b, offset, swap->debug_align);
}

template <typename F>
void for_each_object(varray *vp, F f) {
  for (vlinks *link = vp->first; link; link = link->next) {
    uint32_t n = page_objects(vp, link);
    for (uint32_t i = 0; i < n; i++) f(link->page->bytes + size_t(i) * vp->object_size);
  }
}

// How far a block bracket or a procedure's end lies from the procedure's start; the two
// belong in one section.
valueT offset_in_procedure(symbol_entry *sym, symbol_entry *begin) {
  if (S_GET_SEGMENT(sym) != S_GET_SEGMENT(begin)) yomp_warn(".begin/.bend in different segments");
  return S_GET_VALUE(sym) - S_GET_VALUE(begin);
}

// The external record handed to the object-file library; a defined local symbol's is
// cleared.
void set_external_record(symbol_entry *sym, ecoff_ext_sym *ext) {
  if (!S_IS_EXTERNAL(sym) && !S_IS_WEAK(sym) && S_IS_DEFINED(sym)) {
    ext->asym.iss = 0;
    ext->asym.st = stNil;
    ext->asym.sc = scNil;
    ext->asym.index = indexNil;
  }
  ecoff_set_ext(sym, ext);
}

// The symbols of the assembler that have no ECOFF symbol, a file and are not section
// symbols, chained per file in chain order. A symbol's file link is not needed once it is
// on its file's chain, so it becomes the link to the next one; each file also remembers
// how many records it held at this point.
void collect_plain_symbols() {
  for (ecoff_file_record *fil = first_file; fil; fil = fil->next_file) {
    fil->plain_first = fil->plain_last = nullptr;
    fil->plain_mark = fil->symbols.num_allocated;
  }
  for (symbol_entry *sym = symbol_rootP; sym; sym = sym->sy_next) {
    if (obj(sym).ecoff_symbol || (sym->bsym->flags & BSF_SECTION_SYM) != 0) continue;
    auto *f = static_cast<ecoff_file_record *>(obj(sym).ecoff_file);
    if (!f) continue;
    obj(sym).ecoff_file = nullptr;
    if (f->plain_last)
      obj(f->plain_last).ecoff_file = sym;
    else
      f->plain_first = sym;
    f->plain_last = sym;
  }
}

symbol_entry *next_plain(symbol_entry *sym) {
  return static_cast<symbol_entry *>(obj(sym).ecoff_file);
}

size_t build_symbols(const ecoff_debug_swap_ops *swap, out_buffer *b, size_t offset,
                     uint32_t *symcnt) {
  const size_t symsize = swap->external_sym_size;
  const size_t sym_base_offset = offset;
  int32_t isym = 0;
  for (ecoff_file_record *fil = first_file; fil; fil = fil->next_file) {
    fil->fdr.isym_base = uint32_t(isym);
    const int32_t ifilesym = isym;
    auto write_symbol = [&](ecoff_local_symbol *sym, bool own) {
      ecoff_local_sym &asym = sym->ecoff_sym.asym;
      symbol_entry *as_sym = sym->as_sym;
      bool local = true;
      bool stab = ecoff_is_stab(asym.index);
      if (as_sym) {
        asym.value = symbol_address(as_sym) + asym.value;   // the addend until now
        sym->ecoff_sym.weakext = S_IS_WEAK(as_sym) ? 1 : 0;
        if (asym.st == stBlock && asym.sc == scText && sym->proc_ptr && sym->proc_ptr->sym &&
            sym->proc_ptr->sym->as_sym) {
          asym.value = offset_in_procedure(as_sym, sym->proc_ptr->sym->as_sym);
        }
        if (asym.st == stProc && S_IS_DEFINED(as_sym) && !S_IS_EXTERNAL(as_sym) &&
            !S_IS_WEAK(as_sym))
          asym.st = stStaticProc;

        // Brackets of blocks are not relocated; everything else gets its type and class
        // from where the symbol ended up.
        if (asym.st == stNil && asym.sc == scNil &&
            (!stab || (ecoff_unmark_stab(asym.index) != N_LBRAC &&
                       ecoff_unmark_stab(asym.index) != N_RBRAC))) {
          segT seg = S_GET_SEGMENT(as_sym);
          const char *segname = seg->name ? seg->name : "";
          unsigned st, sc;
          if (!stab && (S_IS_EXTERNAL(as_sym) || S_IS_WEAK(as_sym) || !S_IS_DEFINED(as_sym)))
            st = is_function_symbol(as_sym) ? stProc : stGlobal;
          else if (seg == text_section)
            st = stLabel;
          else
            st = stStatic;

          if (!S_IS_DEFINED(as_sym)) {
            valueT s = obj(as_sym).ecoff_extern_size;
            if (s == 0 || s > gp_size()) {
              sc = scUndefined;
            } else {
              sc = scSUndefined;
              asym.value = s;
            }
          } else if (S_IS_COMMON(as_sym)) {
            sc = (S_GET_VALUE(as_sym) > 0 && S_GET_VALUE(as_sym) <= gp_size()) ? scSCommon
                                                                                : scCommon;
          } else if (seg == text_section) {
            sc = scText;
          } else if (seg == data_section) {
            sc = scData;
          } else if (std::strcmp(segname, ".rdata") == 0 ||
                     std::strcmp(segname, ".rodata") == 0) {
            sc = scRData;
          } else if (std::strcmp(segname, ".sdata") == 0) {
            sc = scSData;
          } else if (seg == bss_section) {
            sc = scBss;
          } else if (std::strcmp(segname, ".sbss") == 0) {
            sc = scSBss;
          } else if (seg == absolute_section) {
            sc = scAbs;
          } else {
            sc = scData;
          }
          asym.st = st;
          asym.sc = sc;
        }

        // Externals outside procedures, and commons, are written among the externals.
        if ((S_IS_EXTERNAL(as_sym) || S_IS_WEAK(as_sym) || !S_IS_DEFINED(as_sym)) &&
            !sym->proc_ptr && asym.st != stNil && !ecoff_is_stab(asym.index))
          local = false;
        if (S_IS_COMMON(as_sym)) local = false;

        if (local && asym.st != stEnd && sym->name && !std::strchr(sym->name, '\001'))
          asym.iss = int32_t(add_string(&fil->strings, &fil->str_index, sym->name));
      }

      ecoff_local_symbol *begin_ptr = sym->links ? sym->links->begin_ptr : nullptr;
      if (begin_ptr && begin_ptr->sym_index >= 0) {
        asym.index = uint32_t(begin_ptr->sym_index - ifilesym) & INDEX_MAX;
        if (asym.sc != scInfo) asym.iss = begin_ptr->ecoff_sym.asym.iss;
        unsigned begin_type = begin_ptr->ecoff_sym.asym.st;
        uint32_t after_end = uint32_t(isym - ifilesym + 1);
        if (begin_type == stFile || begin_type == stBlock) {
          begin_ptr->ecoff_sym.asym.index = after_end & INDEX_MAX;
          swap->swap_sym_out(stdoutput, &begin_ptr->ecoff_sym.asym,
                             b->buf + sym_base_offset + size_t(begin_ptr->sym_index) * symsize);
        } else if (begin_ptr->links && begin_ptr->links->index_ptr) {
          begin_ptr->links->index_ptr->data.isym = int32_t(after_end);
        }

        // A procedure's end carries its size, a block's end its offset in the procedure.
        if ((begin_type == stProc || begin_type == stStaticProc) && as_sym &&
            begin_ptr->as_sym) {
          asym.value = offset_in_procedure(as_sym, begin_ptr->as_sym);
          if (asym.value & 1) ++asym.value;   // mips16 code: the size stays even
        } else if (begin_type == stBlock && asym.sc != scInfo && as_sym && sym->proc_ptr &&
                   sym->proc_ptr->sym && sym->proc_ptr->sym->as_sym) {
          asym.value = offset_in_procedure(as_sym, sym->proc_ptr->sym->as_sym);
        }
      }

      for (forward *f = sym->links ? sym->links->forward_ref : nullptr; f; f = f->next) {
        f->ifd_ptr->data.isym = fil->file_index;
        f->index_ptr->data.rndx.index = uint32_t(isym - ifilesym) & INDEX_MAX;
      }

      if (local) {
        ensure_room(b, offset, symsize);
        swap->swap_sym_out(stdoutput, &asym, b->buf + offset);
        offset += symsize;
        sym->sym_index = isym;
        if (sym->proc_ptr && sym->proc_ptr->sym == sym)
          sym->proc_ptr->pdr.isym = isym - ifilesym;
        ++isym;
      }

      // The external record of the symbol: its file, and for a procedure its local index.
      if (own) {
        if ((asym.st == stProc || asym.st == stStaticProc) && local)
          asym.index = uint32_t(isym - ifilesym - 1) & INDEX_MAX;
        sym->ecoff_sym.ifd = fil->file_index;
        if (S_IS_EXTERNAL(as_sym) || S_IS_WEAK(as_sym)) fil->fdr.fmerge = 0;
      }
    };
    // Readers know a stabs file by the marker right after the file symbol, so it goes
    // there even when a procedure or label was made before the first stab.
    bool first = true;
    auto write_recorded = [&](ecoff_local_symbol *sym) {
      write_symbol(sym, sym->as_sym && ecoff_symbol_of(sym->as_sym) == sym);
    };
    // The file's symbols that only the assembler knew, in the place where they would
    // stand as records made at the end: after every symbol made before it, before the
    // file's closing end symbol. Each record lives only while it is written.
    uint32_t seen = 0;
    bool plain_done = false;
    auto write_plain = [&]() {
      plain_done = true;
      for (symbol_entry *as_sym = fil->plain_first; as_sym; as_sym = next_plain(as_sym)) {
        ecoff_local_symbol sym{};
        sym.name = S_GET_NAME(as_sym);
        sym.as_sym = as_sym;
        sym.sym_index = -1;
        sym.ecoff_sym.asym.index = indexNil;
        write_symbol(&sym, true);
        set_external_record(as_sym, &sym.ecoff_sym);
      }
    };
    for_each_object(&fil->symbols, [&](unsigned char *p) {
      if (seen++ == fil->plain_mark) write_plain();
      ecoff_local_symbol *sym = reinterpret_cast<ecoff_local_symbol *>(p);
      if (sym == stabs_marker) return;
      write_recorded(sym);
      if (first && stabs_marker && stabs_marker_file == fil) write_recorded(stabs_marker);
      first = false;
    });
    if (!plain_done) write_plain();
    fil->fdr.csym = uint32_t(isym) - fil->fdr.isym_base;
  }
  // Every name is in; the pages alone are copied out later.
  for (ecoff_file_record *fil = first_file; fil; fil = fil->next_file)
    free_string_index(&fil->str_index);
  *symcnt = uint32_t(isym);
  return offset;
}

void build_procs(const ecoff_debug_swap_ops *swap, out_buffer *b, size_t offset) {
  uint32_t iproc = 0;
  for (ecoff_file_record *fil = first_file; fil; fil = fil->next_file) {
    fil->fdr.ipd_first = uint16_t(iproc);
    bool first = true;
    uint32_t count = 0;
    for_each_object(&fil->procs, [&](unsigned char *p) {
      ecoff_procedure *proc = reinterpret_cast<ecoff_procedure *>(p);
      valueT adr = proc->sym && proc->sym->as_sym ? symbol_address(proc->sym->as_sym) : 0;
      if (first) {
        fil->fdr.adr = adr;
        first = false;
      }
      proc->pdr.adr = adr - valueT(fil->fdr.adr);
      swap->swap_pdr_out(stdoutput, &proc->pdr, b->buf + offset);
      offset += swap->external_pdr_size;
      ++count;
      ++iproc;
    });
    fil->fdr.cpd = uint16_t(count);
  }
}

size_t build_aux(const ecoff_debug_swap_ops *swap, out_buffer *b, size_t offset) {
  int bigendian = mox_big_endian(stdoutput) ? 1 : 0;
  uint32_t iaux = 0;
  for (ecoff_file_record *fil = first_file; fil; fil = fil->next_file) {
    fil->fdr.fbigendian = unsigned(bigendian);
    fil->fdr.iaux_base = iaux;
    for_each_object(&fil->aux_syms, [&](unsigned char *p) {
      aux_entry *a = reinterpret_cast<aux_entry *>(p);
      ensure_room(b, offset, ecoff_external_aux_size);
      switch (a->kind) {
        case aux_tir: swap->swap_tir_out(bigendian, &a->data.ti, b->buf + offset); break;
        case aux_rndx: swap->swap_rndx_out(bigendian, &a->data.rndx, b->buf + offset); break;
        case aux_isym: ecoff_put_aux_number(bigendian, a->data.isym, b->buf + offset); break;
      }
      offset += ecoff_external_aux_size;
      ++iaux;
    });
    fil->fdr.caux = fil->aux_syms.num_allocated;
  }
  return pad_debug(b, offset, swap->debug_align);
}

size_t build_ss(const ecoff_debug_swap_ops *swap, out_buffer *b, size_t offset) {
  size_t start = offset;
  for (ecoff_file_record *fil = first_file; fil; fil = fil->next_file) {
    fil->fdr.iss_base = uint32_t(offset - start);
    varray *vp = &fil->strings;
    for (vlinks *link = vp->first; link; link = link->next) {
      size_t n = link->next ? PAGE_SIZE : vp->objects_last_page;
      ensure_room(b, offset, n);
      std::memcpy(b->buf + offset, link->page->bytes, n);
      offset += n;
    }
    fil->fdr.cb_ss = vp->num_allocated;
  }
  return pad_debug(b, offset, swap->debug_align);
}

size_t build_fdr(const ecoff_debug_swap_ops *swap, out_buffer *b, size_t offset,
                 uint32_t *count) {
  uint32_t n = 0;
  for (ecoff_file_record *fil = first_file; fil; fil = fil->next_file) {
    ensure_room(b, offset, swap->external_fdr_size);
    swap->swap_fdr_out(stdoutput, &fil->fdr, b->buf + offset);
    offset += swap->external_fdr_size;
    ++n;
  }
  *count = n;
  return offset;
}

void setup_ext() {
  for (symbol_entry *sym = symbol_rootP; sym; sym = sym->sy_next)
    if (ecoff_local_symbol *lsym = ecoff_symbol_of(sym)) set_external_record(sym, &lsym->ecoff_sym);
}

void release_builder() {
  for (ecoff_file_record *fil = first_file; fil; fil = fil->next_file)
    free_string_index(&fil->str_index);
  if (tag_hash) hash_die(tag_hash);
  if (file_hash) hash_die(file_hash);
  for (symbol_entry *sym = symbol_rootP; sym; sym = sym->sy_next) {
    obj(sym).ecoff_symbol = nullptr;
    obj(sym).ecoff_file = nullptr;
  }
  page_cluster *next;
  for (page_cluster *c = clusters; c; c = next) {
    next = c->next;
    std::free(c);
  }
  clusters = nullptr;
  cluster_next = nullptr;
  cluster_left = 0;
  file_pool = shash_pool = thash_pool = tag_pool = forward_pool = thead_pool = scope_pool =
      vlinks_pool = chain_pool = links_pool = small_pool{};
  cur_file_ptr = first_file = nullptr;
  last_file_ptr = &first_file;
  cur_proc_ptr = first_proc_ptr = nullptr;
  tag_hash = file_hash = nullptr;
  top_tag_head = nullptr;
  stabs_marker = nullptr;
  stabs_marker_file = nullptr;
  coff_sym_name = nullptr;
  coff_type = type_info{};
  last_func_type_info = type_info{};
  line_held = false;
  builder_released = true;
}

}  // namespace

unsigned long ecoff_build_debug(ecoff_symbolic_header *hdr, char **bufp,
                                const ecoff_debug_swap_ops *backend) {
  // 1. A file to hang everything on; tags still unresolved at the top level.
  if (!first_file) add_file(nullptr, 0, true);
  if (!cur_file_ptr) cur_file_ptr = first_file;
  if (top_tag_head) {
    release_tags(top_tag_head);
    top_tag_head = nullptr;
  }

  // 2. Every symbol of the assembler that has no ECOFF symbol yet gets one in its file,
  // outside any procedure; they are written straight from the assembler's symbols.
  collect_plain_symbols();

  // 3. Close every file's scopes down to its file symbol, then end the file.
  bool end_warning = false;
  for (ecoff_file_record *fil = first_file; fil; fil = fil->next_file) {
    cur_file_ptr = fil;
    while (fil->cur_scope && fil->cur_scope->prev) {
      fil->cur_scope = fil->cur_scope->prev;
      if (!end_warning && !fil->fake) {
        yomp_warn("Missing .end or .bend at end of file");
        end_warning = true;
      }
    }
    if (fil->cur_scope) add_ecoff_symbol(nullptr, stEnd, scText, nullptr, 0, 0, 0);
  }

  // 4. The buffer.
  out_buffer b{static_cast<char *>(xcalloc(1, PAGE_SIZE)), PAGE_SIZE};
  size_t offset = 0;

  // 5. Line numbers.
  hdr->cb_line_offset = uint32_t(offset);
  uint32_t iline = 0;
  offset = build_lineno(backend, &b, offset, &iline);
  hdr->cb_line = uint32_t(offset - hdr->cb_line_offset);
  hdr->iline_max = iline;

  // 6. No dense numbers.
  hdr->idn_max = 0;
  hdr->cb_dn_offset = 0;

  // 7. Room for the procedure descriptors.
  hdr->ipd_max = proc_cnt;
  hdr->cb_pd_offset = uint32_t(offset);
  size_t pdr_offset = offset;
  ensure_room(&b, offset, size_t(proc_cnt) * backend->external_pdr_size);
  offset += size_t(proc_cnt) * backend->external_pdr_size;

  // 8. Local symbols.
  hdr->cb_sym_offset = uint32_t(offset);
  uint32_t symcnt = 0;
  offset = build_symbols(backend, &b, offset, &symcnt);
  hdr->isym_max = symcnt;

  // 9. Procedure descriptors.
  build_procs(backend, &b, pdr_offset);

  // 10. No optimisation entries.
  hdr->iopt_max = 0;
  hdr->cb_opt_offset = 0;

  // 11. Aux entries.
  hdr->cb_aux_offset = uint32_t(offset);
  offset = build_aux(backend, &b, offset);
  hdr->iaux_max = uint32_t((offset - hdr->cb_aux_offset) / ecoff_external_aux_size);

  // 12. Local strings.
  hdr->cb_ss_offset = uint32_t(offset);
  offset = build_ss(backend, &b, offset);
  hdr->iss_max = uint32_t(offset - hdr->cb_ss_offset);

  // 13. No relative file descriptors.
  hdr->crfd = 0;
  hdr->cb_rfd_offset = 0;

  // 14. File descriptors.
  hdr->cb_fd_offset = uint32_t(offset);
  uint32_t fdcnt = 0;
  offset = build_fdr(backend, &b, offset, &fdcnt);
  hdr->ifd_max = fdcnt;

  // 15. Externals are the library's; the assembler symbols get their records.
  hdr->iss_ext_max = 0;
  hdr->cb_ss_ext_offset = 0;
  hdr->iext_max = 0;
  hdr->cb_ext_offset = 0;
  setup_ext();

  // 16.
  hdr->magic = int16_t(backend->sym_magic);
  hdr->vstamp = ECOFF_VERSION_STAMP;
  *bufp = b.buf;

  // Everything the tables were built from is in the buffer now: while the object is
  // written only the buffer stays.
  release_builder();
  return offset;
}
