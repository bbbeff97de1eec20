// The debugging-information model, its builders and queries, and debug_write: the
// walk that hands a model to a writer in postfix type order, numbering structs and
// classes (equal types under one tag share a class id) as it goes.
//
// Lookups that the readers make for every stab (files by name, typedefs, tags, class
// ids) go through hash tables beside the lists, so that reading stays linear; the lists
// keep the order the writers see.
#include "debuginfo/debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utility/obstack.h"
#include "utility/xmalloc.h"

namespace {

// Marks an unused slot of a line chunk. debug_write_linenos stops reading a chunk at the first
// one.
constexpr unsigned long lineno_free = 0xffffffff;
// End address of a function or block that has not been closed. If it stays open, the walk passes
// this value on to the writer.
constexpr mox_vma open_end = 0xffffffff;
// Lines are stored ten to a chunk: 25 lines of one file take three chunks, with 5 slots left free
// in the last.
constexpr int lineno_chunk = 10;

// Deeper type nesting than this is refused by the walk and by the equality test: no
// real program needs it, and the recursion must not run off the host stack.
constexpr unsigned max_type_depth = 1000;

}  // namespace

struct debug_file;
struct debug_name;
struct debug_block;
struct debug_function;
struct debug_class_type;

// Stands for a type that may be defined later. The slot is read at each use, so filling it
// completes the type for everyone who refers to it. While it is empty, the tag is the one name the
// type has.
struct debug_indirect_type {
  debug_type *slot;
  const char *tag;
};

// Two parallel arrays. A null ends the names; the values have no terminator and are read as far as
// the names go. The arrays are not copied.
struct debug_enum_type {
  const char **names;
  int32_t *values;
};

struct debug_function_type {
  debug_type return_type;
  // Ends with a null entry. A null array means the arguments are unknown, which is different from
  // an array that holds nothing but the terminator.
  debug_type *arg_types;
  bool varargs;
};

struct debug_range_type {
  debug_type type;
  int32_t lower;
  int32_t upper;
};

// Carries its own bounds beside the range type. Both are written, but the equality test looks at
// the bounds and not at the range type.
struct debug_array_type {
  debug_type element_type;
  debug_type range_type;
  int32_t lower;
  int32_t upper;
  bool stringp;
};

struct debug_set_type {
  debug_type type;
  bool bitstringp;
};

struct debug_offset_type {
  debug_type base_type;
  debug_type target_type;
};

struct debug_method_type {
  debug_type return_type;
  // May be null, unlike the return type; the writer is told whether one was present.
  debug_type domain_type;
  debug_type *arg_types;
  bool varargs;
};

// NAMED and TAGGED nodes.
struct debug_named_type {
  debug_name *name;
  debug_type type;
};

// The kind says which union member is valid. Void, float, complex and bool nodes use none of them.
// A struct, class or enum known by its tag alone has a null body pointer in the union.
struct debug_type_node {
  debug_type_kind kind;
  // Zero means no size recorded; debug_get_type_size then looks further down through slots,
  // typedefs and tags.
  unsigned size;
  debug_type_node *pointer;  // the one POINTER node made for this node
  union {
    debug_indirect_type *kindirect;
    bool kint;  // unsigned flag
    debug_class_type *kclass;
    debug_enum_type *kenum;
    debug_type_node *kpointer;
    debug_function_type *kfunction;
    debug_type_node *kreference;
    debug_range_type *krange;
    debug_array_type *karray;
    debug_set_type *kset;
    debug_offset_type *koffset;
    debug_method_type *kmethod;
    debug_type_node *kconst;
    debug_type_node *kvolatile;
    debug_named_type *knamed;
  } u;
};

// Body shared by structs, unions and classes; plain structs and unions fill in the fields alone.
// The three lists end with a null entry, and a null list is distinct from an empty one.
struct debug_class_type {
  debug_field **fields;
  // Equals the handle's mark once the body has been started in the current walk; later meetings
  // then become references by tag.
  unsigned mark;
  // Belongs to the current walk when it is above the handle's base_id; a lower value is left from
  // an earlier walk or not yet set.
  unsigned id;
  debug_baseclass **baseclasses;
  debug_method **methods;
  // The class whose virtual table pointer is used. It is the class's own node when the class holds
  // the pointer itself, and null when there is none.
  debug_type vptrbase;
};

struct debug_field {
  const char *name;
  debug_type type;
  debug_visibility visibility;
  bool static_member;
  mox_vma bitpos;          // data member
  mox_vma bitsize;
  const char *physname;    // static member
};

struct debug_baseclass {
  debug_type type;
  mox_vma bitpos;
  bool virtualp;
  debug_visibility visibility;
};

struct debug_method {
  const char *name;
  // Ends with a null entry; the list may itself be null for a method without variants.
  debug_method_variant **variants;
};

struct debug_method_variant {
  const char *physname;
  debug_type type;
  debug_visibility visibility;
  bool constp;
  bool volatilep;
  mox_vma voffset;         // 0xffffffff: a static method
  // May be null; the writer is told whether a context type was written ahead of the variant.
  debug_type context;
};

struct debug_variable {
  debug_var_kind kind;
  debug_type type;
  mox_vma val;
};

struct debug_typed_constant {
  debug_type type;
  mox_vma val;
};

struct debug_parameter {
  debug_parameter *next;
  const char *name;
  debug_type type;
  debug_parm_kind kind;
  mox_vma val;
};

// The tail pointer holds the address of the last link, so parameters are appended in order without
// walking the list. The blocks member is the single outermost block, and the others hang below it.
struct debug_function {
  debug_type return_type;
  debug_parameter *parameters;
  debug_parameter **parameters_tail;
  debug_block *blocks;
};

struct debug_namespace {
  debug_name *list;
  debug_name **tail;
};

// One named thing in a file or block. The kind selects the union member, and the callers of
// debug_add_to_namespace fill it in after the name has been linked.
struct debug_name {
  debug_name *next;
  const char *name;
  // Set when the walk starts on the definition. From then on a typedef is referred to by its name
  // and not expanded again.
  unsigned mark;
  debug_object_kind kind;
  debug_object_linkage linkage;
  union {
    debug_type type;
    debug_type tag;
    debug_variable *variable;
    debug_function *function;
    mox_vma int_constant;
    double float_constant;
    debug_typed_constant *typed_constant;
  } u;
};

// The outermost block of a function has a null parent, which debug_end_function and
// debug_write_block both test. The locals stay null until the first name is recorded.
struct debug_block {
  debug_block *next;
  debug_block *parent;
  debug_block *children;
  debug_block **children_tail;
  mox_vma start;
  mox_vma end;
  debug_namespace *locals;
};

struct debug_lineno {
  debug_lineno *next;
  // One file for the whole chunk, so a change of source file starts a new chunk even when slots
  // are free.
  debug_file *file;
  unsigned long linenos[lineno_chunk];
  mox_vma addrs[lineno_chunk];
  int used;                // slots filled from 0
};

// One source file within a unit. The ordinal decides which of two equal typedef or tag names comes
// first in the search order.
struct debug_file {
  debug_file *next;
  const char *filename;
  debug_namespace *globals;
  unsigned ordinal;        // place in the unit's list
};

// The first entry of the file list is the main source file, whose name also serves as the unit's
// name.
struct debug_unit {
  debug_unit *next;
  debug_file *files;
  debug_file **files_tail;
  debug_lineno *linenos;
  unsigned ordinal;        // place in the handle's list
  unsigned file_count;
};

// The first definition in search order of a typedef or tag name.
struct debug_name_index {
  // The type is reached through this name's union, so replacing the name replaces the search
  // result.
  debug_name *name;
  unsigned unit;
  unsigned file;
};

// A class that received an id of its own in this write. Entries in one hash slot form a list,
// which debug_set_class_id searches for an equal type.
struct debug_class_id {
  debug_class_id *next;   // older entry with the same key
  debug_type type;
  const char *tag;
};

// A pair of types now being compared. The records live in the stack frames of debug_type_samep and
// are linked from the innermost outwards.
struct debug_type_compare {
  debug_type_compare *next;
  debug_type t1;
  debug_type t2;
};

// The key text is not copied, so the strings passed in must live as long as the table.
struct debug_hash_entry {
  debug_hash_entry *next;
  const char *key;
  uintptr_t key2;
  // The full hash, so that growing the table need not read the keys again, and most mismatches in
  // a chain are settled without strcmp.
  uint32_t hash;
  void *value;
};

// Takes its memory from the handle's obstack. Bucket arrays replaced by growth stay there until
// debug_free.
struct debug_hash_table {
  debug_handle *handle;
  debug_hash_entry **buckets;
  unsigned size;           // a power of two
  unsigned count;
};

// Owns the whole model: the nodes come from its obstack and are released together. The current_
// members are the reader's position while building; the mark, id and budget members serve the
// walk.
struct debug_handle {
  util::obstack memory;
  debug_unit *units;
  // Address of the last link; for an empty list that is the address of units itself.
  debug_unit **units_tail;
  unsigned unit_count;
  debug_unit *current_unit;
  debug_file *current_file;
  debug_function *current_function;
  debug_block *current_block;
  // Last line chunk of the current unit, null until the unit records its first line.
  debug_lineno *current_lineno;
  unsigned mark;
  unsigned class_id;
  // Highest id given out before this write began. An id above it was assigned by the present
  // write.
  unsigned base_id;
  // Cursor of debug_write_linenos: the chunk and, in the next member, the slot of the first line
  // not yet written.
  debug_lineno *current_write_lineno;
  int current_write_lineno_index;
  debug_hash_table *id_table;      // the class-id list of this write, by kind, tag and shape
  debug_type_compare *compare_list;
  debug_hash_table *files_by_name; // (unit, name)
  debug_hash_table *typedefs;      // (unit, name)
  debug_hash_table *tags;          // name
  unsigned type_count;
  unsigned depth;                  // nesting of the walk or of a comparison
  unsigned long write_budget;      // type writes left in this walk
  unsigned long compare_budget;    // steps left in this comparison
};

// ---------------------------------------------------------------------------------------
// Memory, messages, hash tables

void debug_assert_fail(const char *condition) {
  // abort need not flush open streams, so the output so far is pushed out first and stands ahead
  // of the message.
  std::fflush(stdout);
  std::fprintf(stderr, "debugging-information library: internal error: %s\n", condition);
  std::abort();
}

void debug_error(const char *message) { std::fprintf(stderr, "%s\n", message); }

debug_handle *debug_init() {
  // Zeroed memory makes the lists empty and the current positions null; the tail pointer alone
  // needs a value of its own.
  debug_handle *h = static_cast<debug_handle *>(xcalloc(1, sizeof(debug_handle)));
  // Has to come before the hash tables, which take their memory from this obstack.
  util::obstack_init(&h->memory);
  h->units_tail = &h->units;
  h->files_by_name = debug_hash_create(h);
  h->typedefs = debug_hash_create(h);
  h->tags = debug_hash_create(h);
  return h;
}

void debug_free(debug_handle *handle) {
  if (handle == nullptr) return;
  // Freeing down to null releases the obstack's whole content. The handle goes last because the
  // obstack's control data lies inside it.
  util::obstack_free(&handle->memory, nullptr);
  std::free(handle);
}

void *debug_alloc(debug_handle *handle, std::size_t size) {
  // The obstack's chunks come from xmalloc, which ends the program when memory runs out.
  void *p = util::obstack_alloc(&handle->memory, size);
  if (p == nullptr) {
    std::fprintf(stderr, "debugging-information library: out of memory\n");
    std::exit(1);
  }
  // The builders count on this: members they do not set are null, zero or false.
  std::memset(p, 0, size);
  return p;
}

// Copies exactly length bytes, so the text may be a piece of a longer string without a terminator;
// the copy gets one.
char *debug_strdup(debug_handle *handle, const char *text, std::size_t length) {
  char *p = static_cast<char *>(debug_alloc(handle, length + 1));
  std::memcpy(p, text, length);
  p[length] = '\0';
  return p;
}

namespace {

// Places an object in the handle's obstack. No destructor runs when the handle is freed, so types
// made this way must not own anything outside it.
template <class T>
T *debug_new(debug_handle *h) {
  return pool_place<T>(debug_alloc(h, sizeof(T)));
}

template <class T>
T *debug_new_array(debug_handle *h, std::size_t count) {
  std::size_t bytes;
  // When pool_array_bytes refuses the count, the program ends here before memory is requested.
  if (!pool_array_bytes<T>(count, &bytes)) debug_assert_fail("array size");
  return pool_place_array<T>(debug_alloc(h, bytes), count);
}

// FNV-1a over the text, then the second key is mixed in. Folding k lets both halves of a 64-bit
// pointer count, and the last shift carries high bits down to where the bucket mask looks.
uint32_t debug_hash_string(const char *key, uintptr_t key2) {
  uint32_t hash = 2166136261u;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; p++)
    hash = (hash ^ *p) * 16777619u;
  uint64_t k = key2;
  hash ^= static_cast<uint32_t>(k ^ (k >> 32)) * 2654435761u;
  return hash ^ (hash >> 15);
}

}  // namespace

debug_hash_table *debug_hash_create(debug_handle *handle) {
  debug_hash_table *t = debug_new<debug_hash_table>(handle);
  t->handle = handle;
  // Must be a power of two, since buckets are chosen by masking with size - 1.
  t->size = 64;
  t->buckets = debug_new_array<debug_hash_entry *>(handle, t->size);
  return t;
}

// Returns the address of the entry's value and not the value itself, so a caller can test and fill
// it with one search. A new entry's value is null, which callers take as "not seen before". The
// address stays valid when the table grows, because growth relinks entries without moving them.
void **debug_hash_lookup(debug_hash_table *table, const char *key, uintptr_t key2,
                         bool create) {
  // A null key and an empty one name the same entry.
  if (key == nullptr) key = "";
  uint32_t hash = debug_hash_string(key, key2);
  for (debug_hash_entry *e = table->buckets[hash & (table->size - 1)]; e; e = e->next)
    if (e->hash == hash && e->key2 == key2 && std::strcmp(e->key, key) == 0) return &e->value;
  if (!create) return nullptr;
  // Doubles at two entries per bucket on average: a table of 64 buckets grows when the 129th entry
  // is added.
  if (table->count >= table->size * 2) {
    unsigned size = table->size * 2;
    debug_hash_entry **buckets = debug_new_array<debug_hash_entry *>(table->handle, size);
    for (unsigned i = 0; i < table->size; i++) {
      for (debug_hash_entry *e = table->buckets[i], *next; e; e = next) {
        // The next pointer is about to be overwritten by the relinking, so it is saved first.
        next = e->next;
        e->next = buckets[e->hash & (size - 1)];
        buckets[e->hash & (size - 1)] = e;
      }
    }
    table->buckets = buckets;
    table->size = size;
  }
  debug_hash_entry *e = debug_new<debug_hash_entry>(table->handle);
  // Stored as given, without a copy. For the file, typedef and tag tables it is the name string
  // that the model also holds.
  e->key = key;
  e->key2 = key2;
  e->hash = hash;
  e->next = table->buckets[hash & (table->size - 1)];
  table->buckets[hash & (table->size - 1)] = e;
  table->count++;
  return &e->value;
}

// ---------------------------------------------------------------------------------------
// Building the structure

namespace {

// The node starts with a zeroed union, which for the class and enum kinds means "not defined". The
// count it raises later sets the write budget.
debug_type debug_make_type(debug_handle *h, debug_type_kind kind, unsigned size) {
  debug_type t = debug_new<debug_type_node>(h);
  t->kind = kind;
  t->size = size;
  h->type_count++;
  return t;
}

// The kinds whose union member is kclass; test with this before touching it.
bool is_class_kind(debug_type_kind k) {
  return k == DEBUG_KIND_STRUCT || k == DEBUG_KIND_UNION || k == DEBUG_KIND_CLASS ||
         k == DEBUG_KIND_UNION_CLASS;
}

// Appends at the tail, so writers meet the names in the order of recording. It takes the address
// of the namespace pointer because the namespace is made with its first name, and a null one tells
// the walk there is nothing in it.
debug_name *debug_add_to_namespace(debug_handle *h, debug_namespace **nsp, const char *name,
                                   debug_object_kind kind, debug_object_linkage linkage) {
  debug_name *n = debug_new<debug_name>(h);
  n->name = name;
  n->kind = kind;
  n->linkage = linkage;
  debug_namespace *ns = *nsp;
  if (ns == nullptr) {
    ns = debug_new<debug_namespace>(h);
    // Points the tail at the list head, so the first append needs no special case.
    ns->tail = &ns->list;
    *nsp = ns;
  }
  *ns->tail = n;
  ns->tail = &n->next;
  return n;
}

// Files the name with the innermost open block, or with the file's globals when no function is
// open.
debug_name *debug_add_to_current_namespace(debug_handle *h, const char *name,
                                           debug_object_kind kind,
                                           debug_object_linkage linkage) {
  if (h->current_unit == nullptr || h->current_file == nullptr) {
    debug_error("debug_add_to_current_namespace: no current file");
    return nullptr;
  }
  debug_namespace **nsp =
      h->current_block != nullptr ? &h->current_block->locals : &h->current_file->globals;
  return debug_add_to_namespace(h, nsp, name, kind, linkage);
}

// Keeps the first definition in search order (units, then files, then names as
// recorded) of a typedef or tag name.
void debug_index_name(debug_hash_table *table, uintptr_t key2, debug_name *n, unsigned unit,
                      unsigned file) {
  void **slot = debug_hash_lookup(table, n->name, key2, true);
  debug_name_index *idx = static_cast<debug_name_index *>(*slot);
  // An entry is replaced when the new name comes from an earlier unit or file. If file 2 defines T
  // and file 0 defines it later, file 0 wins; a second T in file 0 changes nothing.
  if (idx == nullptr) {
    idx = debug_new<debug_name_index>(table->handle);
    *slot = idx;
  } else if (unit > idx->unit || (unit == idx->unit && file >= idx->file)) {
    return;
  }
  idx->name = n;
  idx->unit = unit;
  idx->file = file;
}

// A typedef or tag: the named-type node and its name in the file's globals, whatever block
// is open.  The caller stores the type in the name's union.
debug_type debug_make_file_named_type(debug_handle *h, debug_type_kind kind,
                                      debug_object_kind object, const char *name,
                                      debug_type type) {
  // The size stays 0, so that size queries go on to the type underneath.
  debug_type t = debug_make_type(h, kind, 0);
  debug_named_type *nt = debug_new<debug_named_type>(h);
  nt->type = type;
  t->u.knamed = nt;
  nt->name = debug_add_to_namespace(h, &h->current_file->globals, name, object,
                                    DEBUG_LINKAGE_NONE);
  return t;
}

}  // namespace

// Begins a new unit with its main file, even if an earlier unit has the same name. The unit's
// address is part of the file key, so equal file names in different units stay apart.
bool debug_set_filename(debug_handle *h, const char *name) {
  if (name == nullptr) name = "";
  debug_file *f = debug_new<debug_file>(h);
  f->filename = name;
  debug_unit *u = debug_new<debug_unit>(h);
  u->files = f;
  u->files_tail = &f->next;
  u->file_count = 1;
  u->ordinal = h->unit_count++;
  *debug_hash_lookup(h->files_by_name, name, reinterpret_cast<uintptr_t>(u), true) = f;
  // Once a unit exists there must be a current one, as no call sets it back to null.
  if (h->current_unit == nullptr && h->units != nullptr) debug_assert_fail("info->units == NULL");
  *h->units_tail = u;
  h->units_tail = &u->next;
  h->current_unit = u;
  h->current_file = f;
  // A function or block still open belongs to the previous unit and is let go. With a null line
  // chunk, the next line starts this unit's own list.
  h->current_function = nullptr;
  h->current_block = nullptr;
  h->current_lineno = nullptr;
  return true;
}

// Switches to a file of the current unit, creating it on first use. Returning from an include
// finds the old record, so the names from both visits end up in one list.
bool debug_start_source(debug_handle *h, const char *name) {
  if (name == nullptr) name = "";
  debug_unit *u = h->current_unit;
  if (u == nullptr) {
    debug_error("debug_start_source: no debug_set_filename call");
    return false;
  }
  void **slot = debug_hash_lookup(h->files_by_name, name, reinterpret_cast<uintptr_t>(u), true);
  if (*slot != nullptr) {
    // Known file: only the current position changes, and an open function or block stays open.
    h->current_file = static_cast<debug_file *>(*slot);
    return true;
  }
  debug_file *f = debug_new<debug_file>(h);
  f->filename = name;
  // The main file has ordinal 0 and the count starts at 1, so the first included file gets 1.
  f->ordinal = u->file_count++;
  *u->files_tail = f;
  u->files_tail = &f->next;
  *slot = f;
  h->current_file = f;
  return true;
}

// Files the function with the globals and opens its outermost block. Parameters, locals and inner
// blocks recorded from here on belong to it until debug_end_function.
bool debug_record_function(debug_handle *h, const char *name, debug_type return_type,
                           bool global, mox_vma addr) {
  if (name == nullptr) name = "";
  // A null return type comes from a type builder that failed; refusing it here keeps it out of the
  // walk.
  if (return_type == nullptr) return false;
  if (h->current_unit == nullptr) {
    debug_error("debug_record_function: no debug_set_filename call");
    return false;
  }
  debug_function *f = debug_new<debug_function>(h);
  f->return_type = return_type;
  // Empty list: the tail starts at the head pointer, as for the block's children below.
  f->parameters_tail = &f->parameters;
  debug_block *b = debug_new<debug_block>(h);
  b->start = addr;
  b->end = open_end;
  b->children_tail = &b->children;
  f->blocks = b;
  h->current_function = f;
  h->current_block = b;
  debug_name *n = debug_add_to_namespace(h, &h->current_file->globals, name,
                                         DEBUG_OBJECT_FUNCTION,
                                         global ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC);
  n->u.function = f;
  return true;
}

bool debug_record_parameter(debug_handle *h, const char *name, debug_type type,
                            debug_parm_kind kind, mox_vma val) {
  // Fails without a message, since the null stems from an earlier failure; a missing function is
  // reported.
  if (name == nullptr || type == nullptr) return false;
  if (h->current_unit == nullptr || h->current_function == nullptr) {
    debug_error("debug_record_parameter: no current function");
    return false;
  }
  debug_parameter *p = debug_new<debug_parameter>(h);
  p->name = name;
  p->type = type;
  p->kind = kind;
  p->val = val;
  *h->current_function->parameters_tail = p;
  h->current_function->parameters_tail = &p->next;
  return true;
}

// Closes the outermost block and leaves the function. On failure nothing is changed, so the caller
// can still close the inner blocks.
bool debug_end_function(debug_handle *h, mox_vma addr) {
  if (h->current_unit == nullptr || h->current_block == nullptr ||
      h->current_function == nullptr) {
    debug_error("debug_end_function: no current function");
    return false;
  }
  // A parent means an inner block is still current.
  if (h->current_block->parent != nullptr) {
    debug_error("debug_end_function: some blocks were not closed");
    return false;
  }
  h->current_block->end = addr;
  h->current_function = nullptr;
  h->current_block = nullptr;
  return true;
}

// Adds a child to the current block and descends into it. It needs an open function, whose
// outermost block was made by debug_record_function.
bool debug_start_block(debug_handle *h, mox_vma addr) {
  if (h->current_unit == nullptr || h->current_block == nullptr) {
    debug_error("debug_start_block: no current block");
    return false;
  }
  debug_block *b = debug_new<debug_block>(h);
  b->parent = h->current_block;
  b->start = addr;
  b->end = open_end;
  b->children_tail = &b->children;
  *h->current_block->children_tail = b;
  h->current_block->children_tail = &b->next;
  h->current_block = b;
  return true;
}

// Returns to the parent block. The outermost one is left to debug_end_function, which also has to
// clear the current function.
bool debug_end_block(debug_handle *h, mox_vma addr) {
  if (h->current_unit == nullptr || h->current_block == nullptr) {
    debug_error("debug_end_block: no current block");
    return false;
  }
  debug_block *parent = h->current_block->parent;
  if (parent == nullptr) {
    debug_error("debug_end_block: attempt to close top level block");
    return false;
  }
  h->current_block->end = addr;
  h->current_block = parent;
  return true;
}

// Appends to the unit's line list in the order of the calls; nothing is sorted.
bool debug_record_line(debug_handle *h, unsigned long lineno, mox_vma addr) {
  if (h->current_unit == nullptr) {
    debug_error("debug_record_line: no current unit");
    return false;
  }
  debug_lineno *l = h->current_lineno;
  // If three lines of a.c are followed by one of b.c, the chunk for a.c keeps seven free slots and
  // b.c starts the next chunk.
  if (l != nullptr && l->file == h->current_file && l->used < lineno_chunk) {
    l->linenos[l->used] = lineno;
    l->addrs[l->used] = addr;
    l->used++;
    return true;
  }
  debug_lineno *n = debug_new<debug_lineno>(h);
  n->file = h->current_file;
  n->linenos[0] = lineno;
  n->addrs[0] = addr;
  // Slot 0 is taken; the rest are marked free so that the walk knows where to stop.
  for (int i = 1; i < lineno_chunk; i++) n->linenos[i] = lineno_free;
  n->used = 1;
  // No chunk yet in this unit: the new one becomes the head of the unit's list instead of being
  // linked behind another.
  if (l == nullptr)
    h->current_unit->linenos = n;
  else
    l->next = n;
  h->current_lineno = n;
  return true;
}

bool debug_start_common_block(debug_handle *, const char *) {
  debug_error("debug_start_common_block: not implemented");
  return false;
}

bool debug_end_common_block(debug_handle *, const char *) {
  debug_error("debug_end_common_block: not implemented");
  return false;
}

bool debug_record_label(debug_handle *, const char *, debug_type, mox_vma) {
  debug_error("debug_record_label not implemented");
  return false;
}

// ---------------------------------------------------------------------------------------
// Recording names

bool debug_record_int_const(debug_handle *h, const char *name, mox_vma val) {
  if (name == nullptr) return false;
  // A constant recorded inside a function goes to the open block's locals, otherwise to the file's
  // globals. Null means there is no current file, which has already been reported.
  debug_name *n =
      debug_add_to_current_namespace(h, name, DEBUG_OBJECT_INT_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  n->u.int_constant = val;
  return true;
}

bool debug_record_float_const(debug_handle *h, const char *name, double val) {
  if (name == nullptr) return false;
  debug_name *n =
      debug_add_to_current_namespace(h, name, DEBUG_OBJECT_FLOAT_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  n->u.float_constant = val;
  return true;
}

bool debug_record_typed_const(debug_handle *h, const char *name, debug_type type,
                              mox_vma val) {
  if (name == nullptr || type == nullptr) return false;
  debug_name *n =
      debug_add_to_current_namespace(h, name, DEBUG_OBJECT_TYPED_CONSTANT, DEBUG_LINKAGE_NONE);
  if (n == nullptr) return false;
  // Allocated after the name was accepted; the name's union is filled before anyone can walk it.
  debug_typed_constant *tc = debug_new<debug_typed_constant>(h);
  tc->type = type;
  tc->val = val;
  n->u.typed_constant = tc;
  return true;
}

// The kind decides the place: global and file-static variables go to the file's globals even while
// a function is open, the other kinds to the innermost open block.
bool debug_record_variable(debug_handle *h, const char *name, debug_type type,
                           debug_var_kind kind, mox_vma val) {
  if (name == nullptr || type == nullptr) return false;
  if (h->current_unit == nullptr || h->current_file == nullptr) {
    debug_error("debug_record_variable: no current file");
    return false;
  }
  debug_namespace **nsp;
  debug_object_linkage linkage;
  if (kind == DEBUG_VAR_GLOBAL || kind == DEBUG_VAR_STATIC) {
    nsp = &h->current_file->globals;
    linkage = kind == DEBUG_VAR_GLOBAL ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC;
  } else {
    if (h->current_block == nullptr) {
      debug_error("debug_record_variable: no current block");
      return false;
    }
    nsp = &h->current_block->locals;
    // Linkage is automatic for everything filed in a block; the exact storage is told by the
    // variable's kind.
    linkage = DEBUG_LINKAGE_AUTOMATIC;
  }
  debug_name *n = debug_add_to_namespace(h, nsp, name, DEBUG_OBJECT_VARIABLE, linkage);
  debug_variable *v = debug_new<debug_variable>(h);
  v->kind = kind;
  v->type = type;
  v->val = val;
  n->u.variable = v;
  return true;
}

// Makes a typedef of an existing type. The name and the node point at each other, which lets the
// walk tell the definition from a use.
debug_type debug_name_type(debug_handle *h, const char *name, debug_type type) {
  if (name == nullptr || type == nullptr) return nullptr;
  if (h->current_unit == nullptr || h->current_file == nullptr) {
    debug_error("debug_name_type: no current file");
    return nullptr;
  }
  debug_type t = debug_make_file_named_type(h, DEBUG_KIND_NAMED, DEBUG_OBJECT_TYPE, name, type);
  debug_name *n = t->u.knamed->name;
  n->u.type = t;
  // The unit's address is the second key, so a typedef is found from its own unit alone. The unit
  // rank is therefore fixed at 0 and the file ordinals decide.
  debug_index_name(h->typedefs, reinterpret_cast<uintptr_t>(h->current_unit), n, 0,
                   h->current_file->ordinal);
  return t;
}

debug_type debug_tag_type(debug_handle *h, const char *name, debug_type type) {
  if (name == nullptr || type == nullptr) return nullptr;
  if (h->current_file == nullptr) {
    debug_error("debug_tag_type: no current file");
    return nullptr;
  }
  // Tagging a tagged type again under the same name returns the node as it is, without a second
  // entry in the globals. A different name is refused.
  if (type->kind == DEBUG_KIND_TAGGED) {
    if (std::strcmp(type->u.knamed->name->name, name) == 0) return type;
    debug_error("debug_tag_type: extra tag attempted");
    return nullptr;
  }
  debug_type t = debug_make_file_named_type(h, DEBUG_KIND_TAGGED, DEBUG_OBJECT_TAG, name, type);
  debug_name *n = t->u.knamed->name;
  n->u.tag = t;
  // Tags share one key space over all units, so here the unit's ordinal takes part in choosing the
  // first definition.
  debug_index_name(h->tags, 0, n, h->current_unit->ordinal, h->current_file->ordinal);
  return t;
}

// ---------------------------------------------------------------------------------------
// Making types

debug_type debug_make_indirect_type(debug_handle *h, debug_type *slot, const char *tag) {
  debug_type t = debug_make_type(h, DEBUG_KIND_INDIRECT, 0);
  debug_indirect_type *i = debug_new<debug_indirect_type>(h);
  // The address is kept, not the present content. The slot must outlive the model and may be
  // filled after this call.
  i->slot = slot;
  i->tag = tag;
  t->u.kindirect = i;
  return t;
}

debug_type debug_make_void_type(debug_handle *h) {
  return debug_make_type(h, DEBUG_KIND_VOID, 0);
}

debug_type debug_make_int_type(debug_handle *h, unsigned size, bool unsignedp) {
  debug_type t = debug_make_type(h, DEBUG_KIND_INT, size);
  t->u.kint = unsignedp;
  return t;
}

debug_type debug_make_float_type(debug_handle *h, unsigned size) {
  return debug_make_type(h, DEBUG_KIND_FLOAT, size);
}

debug_type debug_make_bool_type(debug_handle *h, unsigned size) {
  return debug_make_type(h, DEBUG_KIND_BOOL, size);
}

debug_type debug_make_complex_type(debug_handle *h, unsigned size) {
  return debug_make_type(h, DEBUG_KIND_COMPLEX, size);
}

// Keeps the pointer to the caller's null-terminated field array, so the array must live as long as
// the model. Null fields mean that no field list is known.
debug_type debug_make_struct_type(debug_handle *h, bool structp, mox_vma size,
                                  debug_field **fields) {
  debug_type t =
      debug_make_type(h, structp ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION, static_cast<unsigned>(size));
  debug_class_type *c = debug_new<debug_class_type>(h);
  c->fields = fields;
  t->u.kclass = c;
  return t;
}

debug_type debug_make_object_type(debug_handle *h, bool structp, mox_vma size,
                                  debug_field **fields, debug_baseclass **baseclasses,
                                  debug_method **methods, debug_type vptrbase, bool ownvptr) {
  debug_type t = debug_make_type(h, structp ? DEBUG_KIND_CLASS : DEBUG_KIND_UNION_CLASS,
                                 static_cast<unsigned>(size));
  debug_class_type *c = debug_new<debug_class_type>(h);
  c->fields = fields;
  c->baseclasses = baseclasses;
  c->methods = methods;
  // A class with its own table pointer refers to itself. debug_write_class_type recognises this by
  // comparing addresses and does not descend.
  c->vptrbase = ownvptr ? t : vptrbase;
  t->u.kclass = c;
  return t;
}

// Null names are allowed and stand for an enum whose values are not known.
debug_type debug_make_enum_type(debug_handle *h, const char **names, int32_t *values) {
  debug_type t = debug_make_type(h, DEBUG_KIND_ENUM, 0);
  debug_enum_type *e = debug_new<debug_enum_type>(h);
  e->names = names;
  e->values = values;
  t->u.kenum = e;
  return t;
}

debug_type debug_make_pointer_type(debug_handle *h, debug_type type) {
  // A null operand gives a null result here and in the other builders that wrap a type, so a
  // failure deep in a nested type comes out at the top without a check at each level.
  if (type == nullptr) return nullptr;
  // One pointer node per target: asking twice for a pointer to the same int node gives the same
  // node. The other wrapping builders make a new node for each call.
  if (type->pointer != nullptr) return type->pointer;
  debug_type t = debug_make_type(h, DEBUG_KIND_POINTER, 0);
  t->u.kpointer = type;
  type->pointer = t;
  return t;
}

// The argument array is kept by pointer and ends with null; a null array records that the
// arguments are unknown.
debug_type debug_make_function_type(debug_handle *h, debug_type type, debug_type *arg_types,
                                    bool varargs) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(h, DEBUG_KIND_FUNCTION, 0);
  debug_function_type *f = debug_new<debug_function_type>(h);
  f->return_type = type;
  f->arg_types = arg_types;
  f->varargs = varargs;
  t->u.kfunction = f;
  return t;
}

debug_type debug_make_reference_type(debug_handle *h, debug_type type) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(h, DEBUG_KIND_REFERENCE, 0);
  t->u.kreference = type;
  return t;
}

debug_type debug_make_range_type(debug_handle *h, debug_type type, int32_t lower,
                                 int32_t upper) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(h, DEBUG_KIND_RANGE, 0);
  debug_range_type *r = debug_new<debug_range_type>(h);
  r->type = type;
  r->lower = lower;
  r->upper = upper;
  t->u.krange = r;
  return t;
}

debug_type debug_make_array_type(debug_handle *h, debug_type element_type,
                                 debug_type range_type, int32_t lower, int32_t upper,
                                 bool stringp) {
  // Both types are required because the walk writes both, the element first.
  if (element_type == nullptr || range_type == nullptr) return nullptr;
  debug_type t = debug_make_type(h, DEBUG_KIND_ARRAY, 0);
  debug_array_type *a = debug_new<debug_array_type>(h);
  a->element_type = element_type;
  a->range_type = range_type;
  a->lower = lower;
  a->upper = upper;
  a->stringp = stringp;
  t->u.karray = a;
  return t;
}

debug_type debug_make_set_type(debug_handle *h, debug_type type, bool bitstringp) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(h, DEBUG_KIND_SET, 0);
  debug_set_type *s = debug_new<debug_set_type>(h);
  s->type = type;
  s->bitstringp = bitstringp;
  t->u.kset = s;
  return t;
}

debug_type debug_make_offset_type(debug_handle *h, debug_type base_type,
                                  debug_type target_type) {
  if (base_type == nullptr || target_type == nullptr) return nullptr;
  debug_type t = debug_make_type(h, DEBUG_KIND_OFFSET, 0);
  debug_offset_type *o = debug_new<debug_offset_type>(h);
  o->base_type = base_type;
  o->target_type = target_type;
  t->u.koffset = o;
  return t;
}

// The domain may be null where the class is not known; the return type may not.
debug_type debug_make_method_type(debug_handle *h, debug_type return_type,
                                  debug_type domain_type, debug_type *arg_types, bool varargs) {
  if (return_type == nullptr) return nullptr;
  debug_type t = debug_make_type(h, DEBUG_KIND_METHOD, 0);
  debug_method_type *m = debug_new<debug_method_type>(h);
  m->return_type = return_type;
  m->domain_type = domain_type;
  m->arg_types = arg_types;
  m->varargs = varargs;
  t->u.kmethod = m;
  return t;
}

debug_type debug_make_const_type(debug_handle *h, debug_type type) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(h, DEBUG_KIND_CONST, 0);
  t->u.kconst = type;
  return t;
}

debug_type debug_make_volatile_type(debug_handle *h, debug_type type) {
  if (type == nullptr) return nullptr;
  debug_type t = debug_make_type(h, DEBUG_KIND_VOLATILE, 0);
  t->u.kvolatile = type;
  return t;
}

// Makes a tag for a type whose body is not known. The node has size 0 and a null body, which the
// equality test and the walk both expect.
debug_type debug_make_undefined_tagged_type(debug_handle *h, const char *name,
                                            debug_type_kind kind) {
  if (name == nullptr) return nullptr;
  // Only kinds that can carry a tag are let through; for anything else a tag would have no meaning
  // to a writer.
  switch (kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
    case DEBUG_KIND_ENUM:
      break;
    default:
      debug_error("debug_make_undefined_type: unsupported kind");
      return nullptr;
  }
  return debug_tag_type(h, name, debug_make_type(h, kind, 0));
}

debug_baseclass *debug_make_baseclass(debug_handle *h, debug_type type, mox_vma bitpos,
                                      bool virtualp, debug_visibility visibility) {
  debug_baseclass *b = debug_new<debug_baseclass>(h);
  b->type = type;
  b->bitpos = bitpos;
  b->virtualp = virtualp;
  b->visibility = visibility;
  return b;
}

// Leaves static_member false, as the memory comes zeroed; the position and size are in bits.
debug_field *debug_make_field(debug_handle *h, const char *name, debug_type type,
                              mox_vma bitpos, mox_vma bitsize, debug_visibility visibility) {
  debug_field *f = debug_new<debug_field>(h);
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->bitpos = bitpos;
  f->bitsize = bitsize;
  return f;
}

// Stores a physical name where a data member has a position. The position queries answer
// 0xffffffff for such a field.
debug_field *debug_make_static_member(debug_handle *h, const char *name, debug_type type,
                                      const char *physname, debug_visibility visibility) {
  debug_field *f = debug_new<debug_field>(h);
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->static_member = true;
  f->physname = physname;
  return f;
}

debug_method *debug_make_method(debug_handle *h, const char *name,
                                debug_method_variant **variants) {
  debug_method *m = debug_new<debug_method>(h);
  m->name = name;
  m->variants = variants;
  return m;
}

debug_method_variant *debug_make_method_variant(debug_handle *h, const char *physname,
                                                debug_type type, debug_visibility visibility,
                                                bool constp, bool volatilep, mox_vma voffset,
                                                debug_type context) {
  debug_method_variant *m = debug_new<debug_method_variant>(h);
  m->physname = physname;
  m->type = type;
  m->visibility = visibility;
  m->constp = constp;
  m->volatilep = volatilep;
  m->voffset = voffset;
  m->context = context;
  return m;
}

// The offset 0xffffffff is what marks a variant as static; debug_write_class_type picks the
// writer's call by this value.
debug_method_variant *debug_make_static_method_variant(debug_handle *h, const char *physname,
                                                       debug_type type,
                                                       debug_visibility visibility,
                                                       bool constp, bool volatilep) {
  return debug_make_method_variant(h, physname, type, visibility, constp, volatilep,
                                   0xffffffff, nullptr);
}

// Sets the size on this very node and not on the type beneath it. The first size given replaces 0
// silently; a different later one is reported and still taken.
bool debug_record_type_size(debug_handle *, debug_type type, unsigned size) {
  if (type->size != 0 && type->size != size)
    std::fprintf(stderr, "Warning: changing type size from %d to %d\n",
                 static_cast<int>(type->size), static_cast<int>(size));
  type->size = size;
  return true;
}

// ---------------------------------------------------------------------------------------
// Queries

debug_type debug_find_named_type(debug_handle *h, const char *name) {
  if (h->current_unit == nullptr) {
    debug_error("debug_find_named_type: no current compilation unit");
    return nullptr;
  }
  // Block locals never hold typedef names (debug_name_type files them with the
  // globals), but the search order keeps them first all the same.
  for (debug_block *b = h->current_block; b != nullptr; b = b->parent) {
    if (b->locals == nullptr) continue;
    for (debug_name *n = b->locals->list; n != nullptr; n = n->next)
      if (n->kind == DEBUG_OBJECT_TYPE && std::strcmp(n->name, name) == 0) return n->u.type;
  }
  void **slot = debug_hash_lookup(h->typedefs, name,
                                  reinterpret_cast<uintptr_t>(h->current_unit), false);
  if (slot == nullptr) return nullptr;
  // The slot exists only because debug_index_name filled it, so its value is not null here.
  return static_cast<debug_name_index *>(*slot)->name->u.type;
}

debug_type debug_find_tagged_type(debug_handle *h, const char *name, debug_type_kind kind) {
  // An illegal kind stands for "whatever kind": the index then answers at once with the first
  // definition over all units.
  if (kind == DEBUG_KIND_ILLEGAL) {
    void **slot = debug_hash_lookup(h->tags, name, 0, false);
    if (slot == nullptr) return nullptr;
    return static_cast<debug_name_index *>(*slot)->name->u.tag;
  }
  // A particular kind: the first tag whose real type is of that kind. No reader asks.
  for (debug_unit *u = h->units; u != nullptr; u = u->next)
    for (debug_file *f = u->files; f != nullptr; f = f->next) {
      if (f->globals == nullptr) continue;
      for (debug_name *n = f->globals->list; n != nullptr; n = n->next)
        if (n->kind == DEBUG_OBJECT_TAG && std::strcmp(n->name, name) == 0 &&
            debug_get_type_kind(h, n->u.tag) == kind)
          return n->u.tag;
    }
  return nullptr;
}

// Strips filled slots, typedefs and tags. Pointers, const and the like are real types and end the
// search. It finishes only because readers keep loops out of the slots, which debug_slot_loops can
// test.
debug_type debug_get_real_type(debug_handle *, debug_type type) {
  while (type != nullptr) {
    switch (type->kind) {
      case DEBUG_KIND_INDIRECT:
        // An unfilled slot is returned as the indirect node itself, so callers must be ready for
        // that kind.
        if (*type->u.kindirect->slot == nullptr) return type;
        type = *type->u.kindirect->slot;
        break;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED:
        type = type->u.knamed->type;
        break;
      default:
        return type;
    }
  }
  return nullptr;
}

// A missing type answers with the illegal kind, while a type behind an unfilled slot answers with
// the indirect kind.
debug_type_kind debug_get_type_kind(debug_handle *h, debug_type type) {
  type = debug_get_real_type(h, type);
  return type == nullptr ? DEBUG_KIND_ILLEGAL : type->kind;
}

// Gives the outermost name: for a typedef T of struct S it is T. A pointer or another unnamed type
// has none.
const char *debug_get_type_name(debug_handle *, debug_type type) {
  while (type != nullptr && type->kind == DEBUG_KIND_INDIRECT) {
    // Not defined yet, so the tag given when the node was made is the best answer.
    if (*type->u.kindirect->slot == nullptr) return type->u.kindirect->tag;
    type = *type->u.kindirect->slot;
  }
  if (type != nullptr && (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED))
    return type->u.knamed->name->name;
  return nullptr;
}

// The first size found on the way down wins, so a size recorded on a typedef hides that of its
// target. With none found, or at an unfilled slot, the answer is 0.
mox_vma debug_get_type_size(debug_handle *, debug_type type) {
  while (type != nullptr) {
    if (type->size != 0) return type->size;
    switch (type->kind) {
      case DEBUG_KIND_INDIRECT:
        type = *type->u.kindirect->slot;
        break;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED:
        type = type->u.knamed->type;
        break;
      default:
        return 0;
    }
  }
  return 0;
}

debug_type debug_get_return_type(debug_handle *h, debug_type type) {
  type = debug_get_real_type(h, type);
  if (type == nullptr) return nullptr;
  if (type->kind == DEBUG_KIND_FUNCTION) return type->u.kfunction->return_type;
  if (type->kind == DEBUG_KIND_METHOD) return type->u.kmethod->return_type;
  return nullptr;
}

// *pvarargs is written for functions and methods alone. A null result can mean either another kind
// of type or a function with unknown arguments, and in the first case *pvarargs is left as it was.
debug_type *debug_get_parameter_types(debug_handle *h, debug_type type, bool *pvarargs) {
  type = debug_get_real_type(h, type);
  if (type == nullptr) return nullptr;
  if (type->kind == DEBUG_KIND_FUNCTION) {
    *pvarargs = type->u.kfunction->varargs;
    return type->u.kfunction->arg_types;
  }
  if (type->kind == DEBUG_KIND_METHOD) {
    *pvarargs = type->u.kmethod->varargs;
    return type->u.kmethod->arg_types;
  }
  return nullptr;
}

// Goes down one level: for a pointer to const int it gives the const node, not the int.
debug_type debug_get_target_type(debug_handle *h, debug_type type) {
  type = debug_get_real_type(h, type);
  if (type == nullptr) return nullptr;
  switch (type->kind) {
    case DEBUG_KIND_POINTER: return type->u.kpointer;
    case DEBUG_KIND_REFERENCE: return type->u.kreference;
    case DEBUG_KIND_CONST: return type->u.kconst;
    case DEBUG_KIND_VOLATILE: return type->u.kvolatile;
    default: return nullptr;
  }
}

debug_field **debug_get_fields(debug_handle *h, debug_type type) {
  type = debug_get_real_type(h, type);
  // Covers an unfilled slot and a tag without a body, so callers need not check for them.
  if (type == nullptr || !is_class_kind(type->kind) || type->u.kclass == nullptr)
    return nullptr;
  return type->u.kclass->fields;
}

debug_type debug_get_field_type(debug_handle *, const debug_field *field) {
  return field == nullptr ? nullptr : field->type;
}

const char *debug_get_field_name(debug_handle *, const debug_field *field) {
  return field == nullptr ? nullptr : field->name;
}

mox_vma debug_get_field_bitpos(debug_handle *, const debug_field *field) {
  // Static members have no place in the object; all ones tells that apart from position 0.
  if (field == nullptr || field->static_member) return 0xffffffff;
  return field->bitpos;
}

mox_vma debug_get_field_bitsize(debug_handle *, const debug_field *field) {
  if (field == nullptr || field->static_member) return 0xffffffff;
  return field->bitsize;
}

debug_visibility debug_get_field_visibility(debug_handle *, const debug_field *field) {
  return field == nullptr ? DEBUG_VISIBILITY_IGNORE : field->visibility;
}

const char *debug_get_field_physname(debug_handle *, const debug_field *field) {
  if (field == nullptr || !field->static_member) return nullptr;
  return field->physname;
}

// To be asked before a type is stored in a slot: true means the store would close a loop that the
// type queries could not leave. If slot S is to receive a typedef whose target is the indirect
// node on S, the walk gets there and answers true.
bool debug_slot_loops(debug_type *slot, debug_type type) {
  // Before the store the graph of slots, typedefs and tags has no loop, so this walk
  // ends; a loop after the store must pass through an indirect node on this slot.
  while (type != nullptr) {
    switch (type->kind) {
      case DEBUG_KIND_INDIRECT:
        // The slot's address is compared, since the slot itself is normally still empty at this
        // moment.
        if (type->u.kindirect->slot == slot) return true;
        type = *type->u.kindirect->slot;
        break;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED:
        type = type->u.knamed->type;
        break;
      default:
        return false;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Type equality

namespace {

bool debug_type_samep(debug_handle *h, debug_type t1, debug_type t2);

// Compares argument lists position by position. Unknown arguments equal only unknown ones.
bool debug_args_samep(debug_handle *h, debug_type *a1, debug_type *a2) {
  if ((a1 == nullptr) != (a2 == nullptr)) return false;
  if (a1 == nullptr) return true;
  for (; *a1 != nullptr && *a2 != nullptr; a1++, a2++)
    if (!debug_type_samep(h, *a1, *a2)) return false;
  // The loop stops at the shorter list; equal length means both have reached their terminator.
  return *a1 == nullptr && *a2 == nullptr;
}

// Needs two nodes whose class bodies are both present. The order runs from cheap to costly: first
// which lists exist, then the members' plain values and names, then their types.
bool debug_class_type_samep(debug_handle *h, debug_type t1, debug_type t2) {
  debug_class_type *c1 = t1->u.kclass;
  debug_class_type *c2 = t2->u.kclass;
  if ((c1->fields == nullptr) != (c2->fields == nullptr) ||
      (c1->baseclasses == nullptr) != (c2->baseclasses == nullptr) ||
      (c1->methods == nullptr) != (c2->methods == nullptr) ||
      (c1->vptrbase == nullptr) != (c2->vptrbase == nullptr))
    return false;
  if (c1->fields != nullptr) {
    debug_field **pf1 = c1->fields, **pf2 = c2->fields;
    for (; *pf1 != nullptr && *pf2 != nullptr; pf1++, pf2++) {
      debug_field *f1 = *pf1, *f2 = *pf2;
      // Comparing the first letters settles most differing names without a call to strcmp.
      if (f1->name[0] != f2->name[0] || f1->visibility != f2->visibility ||
          f1->static_member != f2->static_member)
        return false;
      if (f1->static_member) {
        if (std::strcmp(f1->physname, f2->physname) != 0) return false;
      } else if (f1->bitpos != f2->bitpos || f1->bitsize != f2->bitsize) {
        return false;
      }
      // Field types are compared with slots, typedefs and tags stripped, so a field of type int
      // equals one declared through a typedef of int. This holds for the outer layer; below a
      // pointer the names count again.
      if (std::strcmp(f1->name, f2->name) != 0 ||
          !debug_type_samep(h, debug_get_real_type(h, f1->type),
                            debug_get_real_type(h, f2->type)))
        return false;
    }
    if (*pf1 != nullptr || *pf2 != nullptr) return false;
  }
  // Both are null or both are set, as checked at the top; the same reasoning covers the lists that
  // follow.
  if (c1->vptrbase != nullptr && !debug_type_samep(h, c1->vptrbase, c2->vptrbase)) return false;
  if (c1->baseclasses != nullptr) {
    debug_baseclass **pb1 = c1->baseclasses, **pb2 = c2->baseclasses;
    for (; *pb1 != nullptr && *pb2 != nullptr; pb1++, pb2++) {
      debug_baseclass *b1 = *pb1, *b2 = *pb2;
      if (b1->bitpos != b2->bitpos || b1->virtualp != b2->virtualp ||
          b1->visibility != b2->visibility || !debug_type_samep(h, b1->type, b2->type))
        return false;
    }
    if (*pb1 != nullptr || *pb2 != nullptr) return false;
  }
  if (c1->methods != nullptr) {
    debug_method **pm1 = c1->methods, **pm2 = c2->methods;
    for (; *pm1 != nullptr && *pm2 != nullptr; pm1++, pm2++) {
      debug_method *m1 = *pm1, *m2 = *pm2;
      // The variant lists must exist on both sides or on neither, which lets the next test look at
      // one of them.
      if (m1->name[0] != m2->name[0] || std::strcmp(m1->name, m2->name) != 0 ||
          (m1->variants == nullptr) != (m2->variants == nullptr))
        return false;
      if (m1->variants == nullptr) continue;
      debug_method_variant **pv1 = m1->variants, **pv2 = m2->variants;
      for (; *pv1 != nullptr && *pv2 != nullptr; pv1++, pv2++) {
        debug_method_variant *v1 = *pv1, *v2 = *pv2;
        if (v1->physname[0] != v2->physname[0] || v1->visibility != v2->visibility ||
            v1->constp != v2->constp || v1->volatilep != v2->volatilep ||
            v1->voffset != v2->voffset || (v1->context == nullptr) != (v2->context == nullptr) ||
            std::strcmp(v1->physname, v2->physname) != 0 ||
            !debug_type_samep(h, v1->type, v2->type))
          return false;
        if (v1->context != nullptr && !debug_type_samep(h, v1->context, v2->context))
          return false;
      }
      if (*pv1 != nullptr || *pv2 != nullptr) return false;
    }
    if (*pm1 != nullptr || *pm2 != nullptr) return false;
  }
  return true;
}

// Structural equality, used to give equal classes one id. It answers false when in doubt: past the
// limits or at an unfilled slot two types count as different, which costs a second id but does not
// merge unlike types.
bool debug_type_samep(debug_handle *h, debug_type t1, debug_type t2) {
  if (t1 == nullptr) return t2 == nullptr;
  if (t2 == nullptr) return false;
  // Slots are transparent here, so a forward reference equals the type it was filled with. An
  // unfilled one equals nothing.
  while (t1->kind == DEBUG_KIND_INDIRECT) {
    t1 = *t1->u.kindirect->slot;
    if (t1 == nullptr) return false;
  }
  while (t2->kind == DEBUG_KIND_INDIRECT) {
    t2 = *t2->u.kindirect->slot;
    if (t2 == nullptr) return false;
  }
  if (t1 == t2) return true;
  // A comparison of shared subtrees can take exponential time, and deep nesting
  // would run off the stack: past the limits the types count as different.
  if (h->compare_budget == 0 || h->depth >= max_type_depth) return false;
  h->compare_budget--;
  // A typedef is looked through when the other side is a tag, so "typedef struct s T" matches
  // struct s itself. Two typedefs, or two tags, must have the same name.
  if (t1->kind == DEBUG_KIND_NAMED && t2->kind == DEBUG_KIND_TAGGED) {
    h->depth++;
    bool same = debug_type_samep(h, t1->u.knamed->type, t2);
    h->depth--;
    return same;
  }
  if (t1->kind == DEBUG_KIND_TAGGED && t2->kind == DEBUG_KIND_NAMED) {
    h->depth++;
    bool same = debug_type_samep(h, t1, t2->u.knamed->type);
    h->depth--;
    return same;
  }
  if (t1->kind != t2->kind || t1->size != t2->size) return false;
  // These kinds have no parts, so they are decided before a record is put on the comparison list.
  switch (t1->kind) {
    case DEBUG_KIND_VOID:
    case DEBUG_KIND_FLOAT:
    case DEBUG_KIND_COMPLEX:
    case DEBUG_KIND_BOOL:
      return true;
    case DEBUG_KIND_INT:
      return t1->u.kint == t2->u.kint;
    default:
      break;
  }
  // The pair is already being compared further up, so it is taken as equal and the outer
  // comparison decides. For two list nodes that point to their own kind, the field test leads back
  // to the same pair and ends here.
  for (debug_type_compare *c = h->compare_list; c != nullptr; c = c->next)
    if (c->t1 == t1 && c->t2 == t2) return true;
  // Lives in this stack frame, so the code below must not return early: each path sets same and
  // falls through to the unlinking.
  debug_type_compare top{h->compare_list, t1, t2};
  h->compare_list = &top;
  h->depth++;
  bool same;
  switch (t1->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      // Two missing bodies are equal, a missing and a present one are not. If both have the same
      // id from this write they were found equal before, and the members are not compared again.
      if (t1->u.kclass == nullptr)
        same = t2->u.kclass == nullptr;
      else if (t2->u.kclass == nullptr)
        same = false;
      else if (t1->u.kclass->id > h->base_id && t1->u.kclass->id == t2->u.kclass->id)
        same = true;
      else
        same = debug_class_type_samep(h, t1, t2);
      break;
    case DEBUG_KIND_ENUM:
      // Enumerators must agree in name, value and order.
      if (t1->u.kenum == nullptr) {
        same = t2->u.kenum == nullptr;
      } else if (t2->u.kenum == nullptr) {
        same = false;
      } else {
        const char **n1 = t1->u.kenum->names, **n2 = t2->u.kenum->names;
        int32_t *v1 = t1->u.kenum->values, *v2 = t2->u.kenum->values;
        same = true;
        // With a null name list on one side, equality needs both to be null; the values are then
        // not read.
        if (n1 == nullptr || n2 == nullptr) {
          same = n1 == n2;
        } else {
          for (; *n1 != nullptr && *n2 != nullptr; n1++, n2++, v1++, v2++)
            if ((*n1)[0] != (*n2)[0] || *v1 != *v2 || std::strcmp(*n1, *n2) != 0) {
              same = false;
              break;
            }
          // One list may be the beginning of the other; both must have ended.
          if (same) same = *n1 == nullptr && *n2 == nullptr;
        }
      }
      break;
    case DEBUG_KIND_POINTER:
      same = debug_type_samep(h, t1->u.kpointer, t2->u.kpointer);
      break;
    case DEBUG_KIND_REFERENCE:
      same = debug_type_samep(h, t1->u.kreference, t2->u.kreference);
      break;
    case DEBUG_KIND_CONST:
      same = debug_type_samep(h, t1->u.kconst, t2->u.kconst);
      break;
    case DEBUG_KIND_VOLATILE:
      same = debug_type_samep(h, t1->u.kvolatile, t2->u.kvolatile);
      break;
    case DEBUG_KIND_FUNCTION:
      // The flag is tested first because it costs nothing, and the chain stops at the first
      // difference.
      same = t1->u.kfunction->varargs == t2->u.kfunction->varargs &&
             debug_type_samep(h, t1->u.kfunction->return_type, t2->u.kfunction->return_type) &&
             debug_args_samep(h, t1->u.kfunction->arg_types, t2->u.kfunction->arg_types);
      break;
    case DEBUG_KIND_RANGE:
      same = t1->u.krange->lower == t2->u.krange->lower &&
             t1->u.krange->upper == t2->u.krange->upper &&
             debug_type_samep(h, t1->u.krange->type, t2->u.krange->type);
      break;
    case DEBUG_KIND_ARRAY:
      same = t1->u.karray->lower == t2->u.karray->lower &&
             t1->u.karray->upper == t2->u.karray->upper &&
             t1->u.karray->stringp == t2->u.karray->stringp &&
             debug_type_samep(h, t1->u.karray->element_type, t2->u.karray->element_type);
      break;
    case DEBUG_KIND_SET:
      same = t1->u.kset->bitstringp == t2->u.kset->bitstringp &&
             debug_type_samep(h, t1->u.kset->type, t2->u.kset->type);
      break;
    case DEBUG_KIND_OFFSET:
      same = debug_type_samep(h, t1->u.koffset->base_type, t2->u.koffset->base_type) &&
             debug_type_samep(h, t1->u.koffset->target_type, t2->u.koffset->target_type);
      break;
    case DEBUG_KIND_METHOD:
      same = t1->u.kmethod->varargs == t2->u.kmethod->varargs &&
             debug_type_samep(h, t1->u.kmethod->return_type, t2->u.kmethod->return_type) &&
             debug_type_samep(h, t1->u.kmethod->domain_type, t2->u.kmethod->domain_type) &&
             debug_args_samep(h, t1->u.kmethod->arg_types, t2->u.kmethod->arg_types);
      break;
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED:
      // The name has to match as well as the type beneath, so two typedefs of int with different
      // names are different.
      same = std::strcmp(t1->u.knamed->name->name, t2->u.knamed->name->name) == 0 &&
             debug_type_samep(h, t1->u.knamed->type, t2->u.knamed->type);
      break;
    default:
      debug_assert_fail("debug_type_samep: unknown type kind");
  }
  // Undoes the two steps taken before the switch, leaving the list and the depth as the caller had
  // them.
  h->depth--;
  h->compare_list = top.next;
  return same;
}

// Comparisons of one class-id search may take this many steps.
constexpr unsigned long compare_steps = 1000000;

// The class-id list is kept by kind, tag, size and field count: types that differ in
// any of them are never equal, so each search only meets real candidates.
uintptr_t class_id_key(debug_type type) {
  // A struct of size 8 with two fields gives 8 << 16, or 0x80000, combined with 2 to 0x80002, and
  // the kind goes into the top byte. A null field list counts as 0xffff to keep it apart from an
  // empty one.
  uintptr_t nfields = 0;
  if (type->u.kclass->fields == nullptr) {
    nfields = 0xffff;
  } else {
    for (debug_field **f = type->u.kclass->fields; *f != nullptr; f++) nfields++;
  }
  return (static_cast<uintptr_t>(type->kind) << 56) ^ (static_cast<uintptr_t>(type->size) << 16) ^
         nfields;
}

// Gives a class the id of an equal class with the same tag met earlier in this write, or the next
// free id. The body must exist; callers test that. Ids let writers emit two different structs of
// one tag as two types.
bool debug_set_class_id(debug_handle *h, const char *tag, debug_type type) {
  DEBUG_ASSERT(type->kind == DEBUG_KIND_STRUCT || type->kind == DEBUG_KIND_UNION ||
               type->kind == DEBUG_KIND_CLASS || type->kind == DEBUG_KIND_UNION_CLASS);
  debug_class_type *c = type->u.kclass;
  // Already numbered in this write. Ids from earlier writes are at or below base_id and are
  // replaced.
  if (c->id > h->base_id) return true;
  // A null tag is kept under a text no tag can have.
  const char *key = tag != nullptr ? tag : "\x01";
  void **slot = debug_hash_lookup(h->id_table, key, class_id_key(type), true);
  for (debug_class_id *l = static_cast<debug_class_id *>(*slot); l != nullptr; l = l->next) {
    // The key is packed into one word and different inputs could give the same value, so kind and
    // tag are checked again before the costly comparison.
    if (l->type->kind != type->kind) continue;
    if ((tag == nullptr) != (l->tag == nullptr)) continue;
    if (tag != nullptr && (tag[0] != l->tag[0] || std::strcmp(tag, l->tag) != 0)) continue;
    // Renewed for each candidate, so one expensive comparison does not use up the steps of the
    // next.
    h->compare_budget = compare_steps;
    // The walk and the comparison share the depth counter. The comparison starts from 0 and the
    // walk's own depth is put back afterwards.
    unsigned depth = h->depth;
    h->depth = 0;
    bool same = debug_type_samep(h, l->type, type);
    h->depth = depth;
    if (same) {
      c->id = l->type->u.kclass->id;
      return true;
    }
  }
  // Incremented first, so a new id lies above base_id, and 0 remains free to mean "no body".
  c->id = ++h->class_id;
  debug_class_id *l = debug_new<debug_class_id>(h);
  l->type = type;
  l->tag = tag;
  l->next = static_cast<debug_class_id *>(*slot);
  *slot = l;
  return true;
}

// ---------------------------------------------------------------------------------------
// The walk

struct writer {
  // The three values that each function of the walk passes on: the model, the table of callbacks
  // and the callbacks' own handle. A callback that returns false stops the whole walk.
  debug_handle *h;
  const debug_write_fns *fns;
  void *fhandle;
};

bool debug_write_type(writer &w, debug_type type, debug_name *name);

// Writes the recorded lines whose address is below the given one, continuing where the last call
// stopped. With lines at 0, 8 and 16, an address of 16 writes the first two. This is how lines get
// mixed in order between functions and blocks.
bool debug_write_linenos(writer &w, mox_vma address) {
  debug_handle *h = w.h;
  while (h->current_write_lineno != nullptr) {
    debug_lineno *l = h->current_write_lineno;
    while (h->current_write_lineno_index < lineno_chunk) {
      int i = h->current_write_lineno_index;
      // The rest of the chunk is unused, so the next chunk follows.
      if (l->linenos[i] == lineno_free) break;
      // This line belongs to code that comes later; the cursor stays on it for the next call.
      if (l->addrs[i] >= address) return true;
      if (!w.fns->lineno(w.fhandle, l->file->filename, l->linenos[i], l->addrs[i])) return false;
      h->current_write_lineno_index++;
    }
    h->current_write_lineno = l->next;
    h->current_write_lineno_index = 0;
  }
  return true;
}

// Writes a class in full on the first meeting and as a reference by tag and id afterwards. The
// types of its parts are written before the calls that use them.
bool debug_write_class_type(writer &w, debug_type type, const char *tag) {
  debug_handle *h = w.h;
  debug_class_type *c = type->u.kclass;
  unsigned id = 0;
  if (c != nullptr) {
    // The number is needed for the reference as well as for the definition, so it is settled
    // first.
    if (!debug_set_class_id(h, tag, type)) return false;
    id = c->id;
    if (c->mark == h->mark) {
      if (!(c->id > h->base_id)) debug_assert_fail("type->u.kclass->id > info->base_id");
      return w.fns->tag_type(w.fhandle, tag, id, type->kind);
    }
    // Set before any part is written: a method or field that leads back to this class then gets a
    // reference, where otherwise the recursion would not end.
    c->mark = h->mark;
    // A foreign table base is written ahead of start_class_type, which is told about it by its
    // second-last argument. The class's own node is skipped because the last argument says the
    // same.
    if (c->vptrbase != nullptr && c->vptrbase != type &&
        !debug_write_type(w, c->vptrbase, nullptr))
      return false;
  }
  if (!w.fns->start_class_type(w.fhandle, tag, id, type->kind == DEBUG_KIND_CLASS, type->size,
                               c != nullptr && c->vptrbase != nullptr,
                               c != nullptr && c->vptrbase == type))
    return false;
  if (c != nullptr) {
    if (c->fields != nullptr) {
      for (debug_field **pf = c->fields; *pf != nullptr; pf++) {
        debug_field *f = *pf;
        // The field's type goes out first, and the field call then refers to the type just
        // written. Static members follow the same pattern.
        if (!debug_write_type(w, f->type, nullptr)) return false;
        if (f->static_member) {
          if (!w.fns->class_static_member(w.fhandle, f->name, f->physname, f->visibility))
            return false;
        } else if (!w.fns->struct_field(w.fhandle, f->name, f->bitpos, f->bitsize,
                                        f->visibility)) {
          return false;
        }
      }
    }
    if (c->baseclasses != nullptr) {
      for (debug_baseclass **pb = c->baseclasses; *pb != nullptr; pb++) {
        debug_baseclass *b = *pb;
        if (!debug_write_type(w, b->type, nullptr) ||
            !w.fns->class_baseclass(w.fhandle, b->bitpos, b->virtualp, b->visibility))
          return false;
      }
    }
    if (c->methods != nullptr) {
      for (debug_method **pm = c->methods; *pm != nullptr; pm++) {
        debug_method *m = *pm;
        if (!w.fns->class_start_method(w.fhandle, m->name)) return false;
        // A null variant list is allowed and gives a method with nothing between its start and end
        // calls.
        for (debug_method_variant **pv = m->variants; pv != nullptr && *pv != nullptr; pv++) {
          debug_method_variant *v = *pv;
          // The context precedes the method's type, so a writer that stacks types finds the method
          // type on top. The last argument of class_method_variant says whether the context is
          // there.
          if (v->context != nullptr && !debug_write_type(w, v->context, nullptr)) return false;
          if (!debug_write_type(w, v->type, nullptr)) return false;
          // All ones marks a static method, which has neither an offset nor a context to hand
          // over.
          if (v->voffset != 0xffffffff) {
            if (!w.fns->class_method_variant(w.fhandle, v->physname, v->visibility, v->constp,
                                             v->volatilep, v->voffset, v->context != nullptr))
              return false;
          } else if (!w.fns->class_static_method_variant(w.fhandle, v->physname, v->visibility,
                                                         v->constp, v->volatilep)) {
            return false;
          }
        }
        if (!w.fns->class_end_method(w.fhandle)) return false;
      }
    }
  }
  // Sent even for a class without a body, so that a start call is matched by an end call.
  return w.fns->end_class_type(w.fhandle);
}

bool debug_write_type_kind(writer &w, debug_type type, debug_name *name);

// Guards the recursion; the work is done in debug_write_type_kind. A non-null name means that the
// type is being written as the definition of that name.
bool debug_write_type(writer &w, debug_type type, debug_name *name) {
  debug_handle *h = w.h;
  // Types reached through chains of slots and shared subtrees are written again at
  // every use; the limits keep a crafted input from running off the stack or writing
  // for ever.
  if (h->depth >= max_type_depth) {
    debug_error("debug_write_type: type nesting too deep");
    return false;
  }
  if (h->write_budget == 0) {
    debug_error("debug_write_type: type expansion too large");
    return false;
  }
  // The budget is spent for the whole walk and is not given back, while the depth is restored on
  // return.
  h->write_budget--;
  h->depth++;
  bool ok = debug_write_type_kind(w, type, name);
  h->depth--;
  return ok;
}

// Writes parts first and then the call that combines them: a pointer to int comes out as int_type
// followed by pointer_type.
bool debug_write_type_kind(writer &w, debug_type type, debug_name *name) {
  debug_handle *h = w.h;
  const debug_write_fns *fns = w.fns;
  void *fh = w.fhandle;
  if (type == nullptr) {
    debug_error("debug_write_type: illegal type encountered");
    return false;
  }

  // Decides between reference and definition. A typedef becomes a reference once its definition
  // has begun; before that it is expanded by the switch below. A tagged type becomes a reference
  // unless the call comes from its own entry in the names, so its body is written in one place.
  if (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED) {
    debug_name *own = type->u.knamed->name;
    if (own->mark == h->mark || (type->kind == DEBUG_KIND_TAGGED && own != name)) {
      if (type->kind == DEBUG_KIND_NAMED) return fns->typedef_type(fh, own->name);
      // The reference carries the kind and id of the type under the tag. The id may be given here
      // before the body is written; the definition later finds it already set and uses the same
      // one.
      debug_type real = debug_get_real_type(h, type);
      unsigned id = 0;
      if (is_class_kind(real->kind) && real->u.kclass != nullptr) {
        if (!debug_set_class_id(h, own->name, real)) return false;
        id = real->u.kclass->id;
      } else if (!is_class_kind(real->kind) && real->kind != DEBUG_KIND_ENUM) {
        // A tag on something that cannot carry one (a slot never filled, a pointer):
        // no writer can refer to it by tag, so the type itself is written.
        return debug_write_type(w, real, nullptr);
      }
      return fns->tag_type(fh, own->name, id, real->kind);
    }
  }

  const char *tag = nullptr;
  if (name != nullptr) {
    // Marked before descending, so that a type that mentions itself is written by name on the
    // inside.
    name->mark = h->mark;
    // Here the name has travelled down from a TAGGED node to the body it names: for struct s, the
    // tagged node passes its name on and the struct node picks up "s" as its tag.
    if (type->kind != DEBUG_KIND_NAMED && type->kind != DEBUG_KIND_TAGGED) {
      if (name->kind != DEBUG_OBJECT_TAG) debug_assert_fail("name->kind == DEBUG_OBJECT_TAG");
      tag = name->name;
    }
  }

  switch (type->kind) {
    case DEBUG_KIND_ILLEGAL:
      debug_error("debug_write_type: illegal type encountered");
      return false;
    case DEBUG_KIND_INDIRECT:
      // Nothing was ever stored in the slot, so the writer gets a placeholder type.
      if (*type->u.kindirect->slot == nullptr) return fns->empty_type(fh);
      // The name goes along, because the body that needs the tag may lie behind the slot.
      return debug_write_type(w, *type->u.kindirect->slot, name);
    case DEBUG_KIND_VOID:
      return fns->void_type(fh);
    case DEBUG_KIND_INT:
      return fns->int_type(fh, type->size, type->u.kint);
    case DEBUG_KIND_FLOAT:
      return fns->float_type(fh, type->size);
    case DEBUG_KIND_COMPLEX:
      return fns->complex_type(fh, type->size);
    case DEBUG_KIND_BOOL:
      return fns->bool_type(fh, type->size);
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION: {
      debug_class_type *c = type->u.kclass;
      // Without a body the struct is written with id 0 and no fields. With one, the steps are
      // those of debug_write_class_type: number it, refer to it if already begun, otherwise mark
      // it before the fields are written.
      if (c != nullptr) {
        if (!debug_set_class_id(h, tag, type)) return false;
        if (c->mark == h->mark) {
          if (!(c->id > h->base_id)) debug_assert_fail("type->u.kclass->id > info->base_id");
          return fns->tag_type(fh, tag, c->id, type->kind);
        }
        c->mark = h->mark;
      }
      if (!fns->start_struct_type(fh, tag, c != nullptr ? c->id : 0,
                                  type->kind == DEBUG_KIND_STRUCT, type->size))
        return false;
      if (c != nullptr && c->fields != nullptr) {
        for (debug_field **pf = c->fields; *pf != nullptr; pf++) {
          debug_field *f = *pf;
          // As for classes, the type precedes the field that has it.
          if (!debug_write_type(w, f->type, nullptr) ||
              !fns->struct_field(fh, f->name, f->bitpos, f->bitsize, f->visibility))
            return false;
        }
      }
      return fns->end_struct_type(fh);
    }
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      return debug_write_class_type(w, type, tag);
    case DEBUG_KIND_ENUM:
      // Null arrays tell the writer that the enum's values are unknown.
      if (type->u.kenum == nullptr) return fns->enum_type(fh, tag, nullptr, nullptr);
      return fns->enum_type(fh, tag, type->u.kenum->names, type->u.kenum->values);
    case DEBUG_KIND_POINTER:
      return debug_write_type(w, type->u.kpointer, nullptr) && fns->pointer_type(fh);
    case DEBUG_KIND_FUNCTION: {
      debug_function_type *f = type->u.kfunction;
      if (!debug_write_type(w, f->return_type, nullptr)) return false;
      // -1 stands for unknown arguments and 0 for a list known to be empty; f(int, char) gives 2.
      // The writer uses the count to collect the types written just before.
      int count = -1;
      if (f->arg_types != nullptr) {
        count = 0;
        for (debug_type *a = f->arg_types; *a != nullptr; a++, count++)
          if (!debug_write_type(w, *a, nullptr)) return false;
      }
      return fns->function_type(fh, count, f->varargs);
    }
    case DEBUG_KIND_REFERENCE:
      return debug_write_type(w, type->u.kreference, nullptr) && fns->reference_type(fh);
    case DEBUG_KIND_RANGE:
      return debug_write_type(w, type->u.krange->type, nullptr) &&
             fns->range_type(fh, type->u.krange->lower, type->u.krange->upper);
    case DEBUG_KIND_ARRAY:
      // Element type, then range type, then the array call; a writer that stacks types takes them
      // off in the reverse order.
      return debug_write_type(w, type->u.karray->element_type, nullptr) &&
             debug_write_type(w, type->u.karray->range_type, nullptr) &&
             fns->array_type(fh, type->u.karray->lower, type->u.karray->upper,
                             type->u.karray->stringp);
    case DEBUG_KIND_SET:
      return debug_write_type(w, type->u.kset->type, nullptr) &&
             fns->set_type(fh, type->u.kset->bitstringp);
    case DEBUG_KIND_OFFSET:
      return debug_write_type(w, type->u.koffset->base_type, nullptr) &&
             debug_write_type(w, type->u.koffset->target_type, nullptr) &&
             fns->offset_type(fh);
    case DEBUG_KIND_METHOD: {
      debug_method_type *m = type->u.kmethod;
      if (!debug_write_type(w, m->return_type, nullptr)) return false;
      int count = -1;
      if (m->arg_types != nullptr) {
        count = 0;
        for (debug_type *a = m->arg_types; *a != nullptr; a++, count++)
          if (!debug_write_type(w, *a, nullptr)) return false;
      }
      // The domain comes after the arguments, so the order is return type, arguments, domain. The
      // flag in the call says whether the last part is present.
      if (m->domain_type != nullptr && !debug_write_type(w, m->domain_type, nullptr))
        return false;
      return fns->method_type(fh, m->domain_type != nullptr, count, m->varargs);
    }
    case DEBUG_KIND_CONST:
      return debug_write_type(w, type->u.kconst, nullptr) && fns->const_type(fh);
    case DEBUG_KIND_VOLATILE:
      return debug_write_type(w, type->u.kvolatile, nullptr) && fns->volatile_type(fh);
    case DEBUG_KIND_NAMED:
      // The name is dropped on purpose: it belongs to the typedef, and a tagged target must come
      // out as a reference and not as a definition.
      return debug_write_type(w, type->u.knamed->type, nullptr);
    case DEBUG_KIND_TAGGED:
      // Passes its own name down, which makes the type beneath the definition of this tag.
      return debug_write_type(w, type->u.knamed->type, type->u.knamed->name);
  }
  // The cases above all return, so only a kind outside the enumeration gets here.
  debug_assert_fail("debug_write_type: unknown type kind");
}

bool debug_write_name(writer &w, debug_name *n);

// Order within a block: lines before its start, the start, its names, the inner blocks, the lines
// up to its end, the end. Each inner block flushes its own lines in the same way.
bool debug_write_block(writer &w, debug_block *b) {
  if (!debug_write_linenos(w, b->start)) return false;
  // A block without names is not announced, since it adds nothing a debugger could show; its
  // children and lines are still written. The function's outermost block is announced in each
  // case.
  bool announce = b->locals != nullptr || b->parent == nullptr;
  if (announce && !w.fns->start_block(w.fhandle, b->start)) return false;
  if (b->locals != nullptr)
    for (debug_name *n = b->locals->list; n != nullptr; n = n->next)
      if (!debug_write_name(w, n)) return false;
  for (debug_block *c = b->children; c != nullptr; c = c->next)
    if (!debug_write_block(w, c)) return false;
  // For a block left open the end is 0xffffffff, which flushes the lines below that address.
  if (!debug_write_linenos(w, b->end)) return false;
  if (announce && !w.fns->end_block(w.fhandle, b->end)) return false;
  return true;
}

// Lines before the function go out first. The return type precedes start_function, and each
// parameter's type precedes the parameter.
bool debug_write_function(writer &w, const char *name, bool global, debug_function *f) {
  if (!debug_write_linenos(w, f->blocks->start)) return false;
  if (!debug_write_type(w, f->return_type, nullptr)) return false;
  if (!w.fns->start_function(w.fhandle, name, global)) return false;
  for (debug_parameter *p = f->parameters; p != nullptr; p = p->next)
    if (!debug_write_type(w, p->type, nullptr) ||
        !w.fns->function_parameter(w.fhandle, p->name, p->kind, p->val))
      return false;
  if (!debug_write_block(w, f->blocks)) return false;
  return w.fns->end_function(w.fhandle);
}

bool debug_write_name(writer &w, debug_name *n) {
  const debug_write_fns *fns = w.fns;
  void *fh = w.fhandle;
  // For names with a type, the type is written first and the closing call then binds the name to
  // it.
  switch (n->kind) {
    case DEBUG_OBJECT_TYPE:
      // Passing the name marks this as the definition, so the typedef is expanded here and
      // referred to by name from then on.
      return debug_write_type(w, n->u.type, n) && fns->typdef(fh, n->name);
    case DEBUG_OBJECT_TAG:
      // The name matches the tagged node's own name, which is what lets the body be written here
      // and not as a reference.
      return debug_write_type(w, n->u.tag, n) && fns->tag(fh, n->name);
    case DEBUG_OBJECT_VARIABLE:
      // A null name: the variable uses the type and does not define it, so tags come out as
      // references.
      return debug_write_type(w, n->u.variable->type, nullptr) &&
             fns->variable(fh, n->name, n->u.variable->kind, n->u.variable->val);
    case DEBUG_OBJECT_FUNCTION:
      return debug_write_function(w, n->name, n->linkage == DEBUG_LINKAGE_GLOBAL,
                                  n->u.function);
    case DEBUG_OBJECT_INT_CONSTANT:
      return fns->int_constant(fh, n->name, n->u.int_constant);
    case DEBUG_OBJECT_FLOAT_CONSTANT:
      return fns->float_constant(fh, n->name, n->u.float_constant);
    case DEBUG_OBJECT_TYPED_CONSTANT:
      return debug_write_type(w, n->u.typed_constant->type, nullptr) &&
             fns->typed_constant(fh, n->name, n->u.typed_constant->val);
  }
  debug_assert_fail("debug_write_name: unknown name kind");
}

}  // namespace

// Hands the model to the writer unit by unit and file by file. It stops at the first failure and
// returns false. The model can be written more than once, since the state of a walk is set up anew
// here.
bool debug_write(debug_handle *h, const debug_write_fns *fns, void *fhandle) {
  writer w{h, fns, fhandle};
  // A new mark makes those left by an earlier walk out of date at once, without visiting the
  // nodes. Raising base_id in the next statement does the same for the class ids.
  h->mark++;
  h->base_id = h->class_id;
  // Starts empty, because its entries hold ids of one write. The table of an earlier write stays
  // in the obstack until debug_free.
  h->id_table = debug_hash_create(h);
  h->compare_list = nullptr;
  h->depth = 0;
  // Every type is written a bounded number of times in an honest model; this only
  // stops the exponential expansion of shared unnamed subtrees.
  h->write_budget = 1000000ul + 64ul * h->type_count;
  for (debug_unit *u = h->units; u != nullptr; u = u->next) {
    // Lines are kept per unit, so the cursor is set to the start of this unit's list.
    h->current_write_lineno = u->linenos;
    h->current_write_lineno_index = 0;
    if (!fns->start_compilation_unit(fhandle, u->files->filename)) return false;
    for (debug_file *f = u->files; f != nullptr; f = f->next) {
      // The first file was already announced by start_compilation_unit.
      if (f != u->files && !fns->start_source(fhandle, f->filename)) return false;
      if (f->globals != nullptr)
        for (debug_name *n = f->globals->list; n != nullptr; n = n->next)
          if (!debug_write_name(w, n)) return false;
    }
    // Writes the lines left after the last function, before the cursor moves to the next unit.
    if (!debug_write_linenos(w, 0xffffffff)) return false;
  }
  return true;
}
