// The stabs writer. Types are built bottom-up on a stack of texts as debug_write
// delivers them in postfix order; each type number is handed out once per output and
// the caches make sure a type that already has a number is referred to by it.
#include "tools/wrstabs.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utility/xmalloc.h"

namespace {

constexpr int N_GSYM = 32;
constexpr int N_FUN = 36;
constexpr int N_STSYM = 38;
constexpr int N_RSYM = 64;
constexpr int N_SLINE = 68;
constexpr int N_SO = 100;
constexpr int N_LSYM = 128;
constexpr int N_SOL = 132;
constexpr int N_PSYM = 160;
constexpr int N_LBRAC = 192;
constexpr int N_RBRAC = 224;

constexpr std::size_t STAB_SIZE = 12;

// A string of the string table and its offset, or a typedef name with its number.
struct string_hash_entry {
  mox_hash_entry root;
  long index;
  unsigned size;
};

struct stab_type_stack {
  stab_type_stack *next;
  char *string;
  long index;            // 0 when the text is not a bare number
  bool definition;       // the text defines at least one type number
  unsigned size;
  // Structs and classes being built; the texts grow with their lengths kept, so that
  // a type of many members is built in linear time.
  char *fields;
  std::size_t fields_len, fields_alloc;
  char **baseclasses;
  std::size_t nbaseclasses, abaseclasses;
  char *methods;
  std::size_t methods_len, methods_alloc;
  char *vtable;
};

struct stab_tag {
  long index;
  const char *tag;
  debug_type_kind kind;
  unsigned size;
};

// A cache of type numbers indexed by a type number, grown by doubling from 10.
struct type_cache_array {
  long *types;
  std::size_t alloc;
};

struct stab_type_cache {
  long void_type;
  long signed_integer_types[8];
  long unsigned_integer_types[8];
  long float_types[16];
  type_cache_array pointer_types;
  type_cache_array function_types;
  type_cache_array reference_types;
  stab_tag *struct_types;
  std::size_t struct_types_alloc;
};

}  // namespace

struct stab_write_handle {
  mox *abfd;
  uint8_t *symbols;
  std::size_t symbols_size;
  std::size_t symbols_alloc;
  char *strings;           // the table itself: a NUL, then each distinct string
  std::size_t strings_size;
  std::size_t strings_alloc;
  mox_hash_table strhash;
  bool strhash_made;
  stab_type_stack *type_stack;
  long type_index;
  mox_hash_table typedef_hash;
  bool typedef_hash_made;
  stab_type_cache type_cache;
  long so_offset;
  long fun_offset;
  mox_vma last_text_address;
  unsigned nesting;
  mox_vma fnaddr;
  mox_vma pending_lbrac;
  const char *lineno_filename;
};

namespace {

// A formatted text in memory from xmalloc.
__attribute__((format(printf, 1, 2))) char *format_text(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  char *buf = static_cast<char *>(xmalloc(static_cast<std::size_t>(n) + 1));
  va_start(ap, format);
  std::vsnprintf(buf, static_cast<std::size_t>(n) + 1, format, ap);
  va_end(ap);
  return buf;
}

// Appends a formatted text to *text (null when empty) of length *len in *alloc bytes;
// the room doubles as it grows.
__attribute__((format(printf, 4, 5))) void append_text(char **text, std::size_t *len,
                                                       std::size_t *alloc, const char *format,
                                                       ...) {
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::size_t need = *len + static_cast<std::size_t>(n) + 1;
  if (*text == nullptr || need > *alloc) {
    std::size_t room = *alloc < 64 ? 64 : *alloc;
    while (room < need) room *= 2;
    *text = static_cast<char *>(xrealloc(*text, room));
    *alloc = room;
  }
  va_start(ap, format);
  std::vsnprintf(*text + *len, static_cast<std::size_t>(n) + 1, format, ap);
  va_end(ap);
  *len += static_cast<std::size_t>(n);
}

// A text built by appending.
struct built_text {
  char *text = nullptr;
  std::size_t len = 0, alloc = 0;
};

#define APPEND(b, ...) append_text(&(b).text, &(b).len, &(b).alloc, __VA_ARGS__)

mox_hash_entry *string_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                    const char *) {
  if (entry == nullptr)
    entry = static_cast<mox_hash_entry *>(mox_hash_allocate(table, sizeof(string_hash_entry)));
  if (entry == nullptr) return nullptr;
  string_hash_entry *ret = reinterpret_cast<string_hash_entry *>(entry);
  ret->index = -1;
  ret->size = 0;
  return entry;
}

string_hash_entry *string_hash_lookup(mox_hash_table *table, const char *string, bool create) {
  return reinterpret_cast<string_hash_entry *>(mox_hash_lookup(table, string, create, true));
}

stab_write_handle *handle_of(void *p) { return static_cast<stab_write_handle *>(p); }

}  // namespace

bool stab_write_symbol(stab_write_handle *info, int type, int desc, mox_vma value,
                       const char *string) {
  uint32_t strx = 0;
  if (string != nullptr) {
    string_hash_entry *h = string_hash_lookup(&info->strhash, string, true);
    if (h == nullptr) {
      std::fprintf(stderr, "string_hash_lookup failed: %s\n", mox_errmsg(mox_get_error()));
      return false;
    }
    if (h->index != -1) {
      strx = static_cast<uint32_t>(h->index);
    } else {
      std::size_t len = std::strlen(string) + 1;
      strx = static_cast<uint32_t>(info->strings_size);
      h->index = static_cast<long>(info->strings_size);
      if (info->strings_size + len > info->strings_alloc) {
        while (info->strings_size + len > info->strings_alloc) info->strings_alloc *= 2;
        info->strings = static_cast<char *>(xrealloc(info->strings, info->strings_alloc));
      }
      std::memcpy(info->strings + info->strings_size, string, len);
      info->strings_size += len;
    }
  }
  if (info->symbols_size + STAB_SIZE > info->symbols_alloc) {
    info->symbols_alloc *= 2;
    info->symbols = static_cast<uint8_t *>(xrealloc(info->symbols, info->symbols_alloc));
  }
  uint8_t *sym = info->symbols + info->symbols_size;
  mox_put_32(info->abfd, strx, sym);
  sym[4] = static_cast<uint8_t>(type);
  sym[5] = 0;
  mox_put_16(info->abfd, static_cast<uint32_t>(desc) & 0xffff, sym + 6);
  mox_put_32(info->abfd, value, sym + 8);
  info->symbols_size += STAB_SIZE;
  return true;
}

// The same for a string made for this symbol alone, which goes once it is written.
static bool stab_write_symbol_free(stab_write_handle *info, int type, int desc, mox_vma value,
                                   char *string) {
  bool ok = stab_write_symbol(info, type, desc, value, string);
  std::free(string);
  return ok;
}

// Pushes a copy of the text.
bool stab_push_string(stab_write_handle *info, const char *string, long index, bool definition,
                      unsigned size) {
  stab_type_stack *s = static_cast<stab_type_stack *>(xmalloc(sizeof(stab_type_stack)));
  std::memset(s, 0, sizeof *s);
  s->string = xstrdup(string);
  s->index = index;
  s->definition = definition;
  s->size = size;
  s->next = info->type_stack;
  info->type_stack = s;
  return true;
}

bool stab_push_defined_type(stab_write_handle *info, long index, unsigned size) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", index);
  return stab_push_string(info, buf, index, false, size);
}

namespace {

void free_entry_parts(stab_type_stack *s) {
  std::free(s->fields);
  for (std::size_t i = 0; i < s->nbaseclasses; ++i) std::free(s->baseclasses[i]);
  std::free(s->baseclasses);
  std::free(s->methods);
  std::free(s->vtable);
}

}  // namespace

// The top entry's text, which the caller frees; the rest of the entry is discarded.
char *stab_pop_type(stab_write_handle *info) {
  stab_type_stack *s = info->type_stack;
  DEBUG_ASSERT(s != NULL);
  info->type_stack = s->next;
  char *ret = s->string;
  free_entry_parts(s);
  std::free(s);
  return ret;
}

namespace {

void grow_cache(type_cache_array *cache, long targindex) {
  std::size_t want = static_cast<std::size_t>(targindex);
  if (want < cache->alloc) return;
  std::size_t alloc = cache->alloc == 0 ? 10 : cache->alloc;
  while (alloc <= want) alloc *= 2;
  cache->types = static_cast<long *>(xrealloc(cache->types, alloc * sizeof(long)));
  std::memset(cache->types + cache->alloc, 0, (alloc - cache->alloc) * sizeof(long));
  cache->alloc = alloc;
}

}  // namespace

bool stab_modify_type(stab_write_handle *info, int mod, unsigned size, type_cache_array *cache) {
  DEBUG_ASSERT(info->type_stack != NULL);
  long targindex = info->type_stack->index;
  if (targindex <= 0 || cache == nullptr) {
    bool definition = info->type_stack->definition;
    char *s = stab_pop_type(info);
    char *buf = format_text("%c%s", mod, s);
    std::free(s);
    bool ok = stab_push_string(info, buf, 0, definition, size);
    std::free(buf);
    return ok;
  }
  grow_cache(cache, targindex);
  long index = cache->types[targindex];
  if (index != 0 && !info->type_stack->definition) {
    // The target may have been defined in a text since discarded; a bare reference
    // to the cached number is enough.
    std::free(stab_pop_type(info));
    return stab_push_defined_type(info, index, size);
  }
  index = info->type_index++;
  char *s = stab_pop_type(info);
  char *buf = format_text("%ld=%c%s", index, mod, s);
  std::free(s);
  cache->types[targindex] = index;
  bool ok = stab_push_string(info, buf, index, true, size);
  std::free(buf);
  return ok;
}

// The number of the struct for a class id; a reference (a kind given) reads back the
// recorded size, the definition (no kind) records it.
long stab_get_struct_index(stab_write_handle *info, const char *tag, unsigned id,
                           debug_type_kind kind, unsigned *psize) {
  stab_type_cache *c = &info->type_cache;
  if (id >= c->struct_types_alloc) {
    std::size_t alloc = c->struct_types_alloc == 0 ? 10 : c->struct_types_alloc;
    while (alloc <= id) alloc *= 2;
    c->struct_types =
        static_cast<stab_tag *>(xrealloc(c->struct_types, alloc * sizeof(stab_tag)));
    std::memset(c->struct_types + c->struct_types_alloc, 0,
                (alloc - c->struct_types_alloc) * sizeof(stab_tag));
    c->struct_types_alloc = alloc;
  }
  stab_tag *slot = &c->struct_types[id];
  if (slot->index == 0) {
    slot->index = info->type_index++;
    slot->tag = tag;
    slot->kind = kind;
  }
  if (kind == DEBUG_KIND_ILLEGAL) {
    slot->kind = DEBUG_KIND_ILLEGAL;
    slot->size = *psize;
  } else {
    *psize = slot->size;
  }
  return slot->index;
}

namespace {

// ---------------------------------------------------------------------------------------
// The writer operations

bool stab_start_compilation_unit(void *p, const char *filename) {
  stab_write_handle *info = handle_of(p);
  info->lineno_filename = filename;
  return stab_write_symbol(info, N_SOL, 0, 0, filename);
}

bool stab_start_source(void *p, const char *filename) {
  stab_write_handle *info = handle_of(p);
  info->lineno_filename = filename;
  return stab_write_symbol(info, N_SOL, 0, 0, filename);
}

bool stab_empty_type(void *p) {
  stab_write_handle *info = handle_of(p);
  if (info->type_cache.void_type != 0)
    return stab_push_defined_type(info, info->type_cache.void_type, 0);
  long index = info->type_index++;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%ld=%ld", index, index);
  return stab_push_string(info, buf, index, true, 0);
}

bool stab_void_type(void *p) {
  stab_write_handle *info = handle_of(p);
  if (info->type_cache.void_type != 0)
    return stab_push_defined_type(info, info->type_cache.void_type, 0);
  long index = info->type_index++;
  info->type_cache.void_type = index;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%ld=%ld", index, index);
  return stab_push_string(info, buf, index, true, 0);
}

bool stab_int_type(void *p, unsigned size, bool unsignedp) {
  stab_write_handle *info = handle_of(p);
  if (size == 0 || size > 8 || (size > 4 && size != 8)) {
    std::fprintf(stderr, "stab_int_type: bad size %u\n", size);
    return false;
  }
  long *cache = unsignedp ? info->type_cache.unsigned_integer_types
                          : info->type_cache.signed_integer_types;
  if (cache[size - 1] != 0) return stab_push_defined_type(info, cache[size - 1], size);
  long index = info->type_index++;
  cache[size - 1] = index;
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "%ld=r%ld;", index, index);
  std::size_t room = sizeof buf - static_cast<std::size_t>(n);
  if (unsignedp) {
    if (size < 4)
      std::snprintf(buf + n, room, "0;%ld;", static_cast<long>((1L << (size * 8)) - 1));
    else if (size == 4)
      std::snprintf(buf + n, room, "0;-1;");
    else
      std::snprintf(buf + n, room, "0;01777777777777777777777;");
  } else if (size <= 4) {
    std::snprintf(buf + n, room, "%ld;%ld;", -(1L << (size * 8 - 1)),
                  (1L << (size * 8 - 1)) - 1);
  } else {
    std::snprintf(buf + n, room, "01000000000000000000000;0777777777777777777777;");
  }
  return stab_push_string(info, buf, index, true, size);
}

bool stab_float_type(void *p, unsigned size) {
  stab_write_handle *info = handle_of(p);
  if (size > 0 && size <= 16 && info->type_cache.float_types[size - 1] != 0)
    return stab_push_defined_type(info, info->type_cache.float_types[size - 1], size);
  if (!stab_int_type(info, 4, false)) return false;
  char *int_type = stab_pop_type(info);
  long index = info->type_index++;
  if (size > 0 && size <= 16) info->type_cache.float_types[size - 1] = index;
  char *buf = format_text("%ld=r%s;%u;0;", index, int_type, size);
  std::free(int_type);
  bool ok = stab_push_string(info, buf, index, true, size);
  std::free(buf);
  return ok;
}

bool stab_complex_type(void *p, unsigned size) {
  stab_write_handle *info = handle_of(p);
  long index = info->type_index++;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%ld=r%ld;%u;0;", index, index, size);
  return stab_push_string(info, buf, index, true, size * 2);
}

bool stab_bool_type(void *p, unsigned size) {
  stab_write_handle *info = handle_of(p);
  long index;
  switch (size) {
    case 1: index = -21; break;
    case 2: index = -22; break;
    case 8: index = -33; break;
    default: index = -16; break;
  }
  return stab_push_defined_type(info, index, size);
}

bool stab_enum_type(void *p, const char *tag, const char **names, int32_t *values) {
  stab_write_handle *info = handle_of(p);
  if (names == nullptr) {
    DEBUG_ASSERT(tag != NULL);
    char *buf = format_text("xe%s:", tag);
    bool ok = stab_push_string(info, buf, 0, false, 4);
    std::free(buf);
    return ok;
  }
  built_text buf;
  long index = 0;
  if (tag == nullptr) {
    APPEND(buf, "e");
  } else {
    index = info->type_index++;
    APPEND(buf, "%s:T%ld=e", tag, index);
  }
  for (std::size_t i = 0; names[i] != nullptr; ++i)
    APPEND(buf, "%s:%ld,", names[i], static_cast<long>(values[i]));
  APPEND(buf, ";");
  bool ok;
  if (tag == nullptr) {
    ok = stab_push_string(info, buf.text, 0, false, 4);
  } else {
    // The tag is defined at once, so the enum is referred to by its number.
    ok = stab_write_symbol(info, N_LSYM, 0, 0, buf.text) &&
         stab_push_defined_type(info, index, 4);
  }
  std::free(buf.text);
  return ok;
}

bool stab_pointer_type(void *p) {
  stab_write_handle *info = handle_of(p);
  return stab_modify_type(info, '*', 4, &info->type_cache.pointer_types);
}

bool stab_function_type(void *p, int argcount, bool) {
  stab_write_handle *info = handle_of(p);
  // Arguments are not part of a stabs function type; those that define type numbers
  // still have to be written, or later references to the numbers would dangle.
  for (int i = 0; i < argcount; ++i) {
    DEBUG_ASSERT(info->type_stack != NULL);
    if (!info->type_stack->definition) {
      std::free(stab_pop_type(info));
    } else {
      char *s = stab_pop_type(info);
      char *buf = format_text(":t%s", s);
      std::free(s);
      if (!stab_write_symbol_free(info, N_LSYM, 0, 0, buf)) return false;
    }
  }
  return stab_modify_type(info, 'f', 0, &info->type_cache.function_types);
}

bool stab_reference_type(void *p) {
  stab_write_handle *info = handle_of(p);
  return stab_modify_type(info, '&', 4, &info->type_cache.reference_types);
}

bool stab_range_type(void *p, int32_t low, int32_t high) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  bool definition = info->type_stack->definition;
  unsigned size = info->type_stack->size;
  char *s = stab_pop_type(info);
  char *buf = format_text("r%s;%ld;%ld;", s, static_cast<long>(low), static_cast<long>(high));
  std::free(s);
  bool ok = stab_push_string(info, buf, 0, definition, size);
  std::free(buf);
  return ok;
}

bool stab_array_type(void *p, int32_t low, int32_t high, bool stringp) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  bool definition = info->type_stack->definition;
  char *range = stab_pop_type(info);
  DEBUG_ASSERT(info->type_stack != NULL);
  definition = definition || info->type_stack->definition;
  unsigned element_size = info->type_stack->size;
  char *element = stab_pop_type(info);
  built_text buf;
  long index = 0;
  if (stringp) {
    index = info->type_index++;
    definition = true;
    APPEND(buf, "%ld=@S;", index);
  }
  APPEND(buf, "ar%s;%ld;%ld;%s", range, static_cast<long>(low), static_cast<long>(high),
         element);
  std::free(range);
  std::free(element);
  // Target sizes wrap at 32 bits; the bounds may be further apart than an int holds.
  unsigned size = high < low ? 0
                             : element_size * (static_cast<uint32_t>(high) -
                                               static_cast<uint32_t>(low) + 1);
  bool ok = stab_push_string(info, buf.text, index, definition, size);
  std::free(buf.text);
  return ok;
}

bool stab_set_type(void *p, bool bitstringp) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  bool definition = info->type_stack->definition;
  char *s = stab_pop_type(info);
  built_text buf;
  long index = 0;
  if (bitstringp) {
    index = info->type_index++;
    definition = true;
    APPEND(buf, "%ld=@S;", index);
  }
  APPEND(buf, "S%s", s);
  std::free(s);
  bool ok = stab_push_string(info, buf.text, index, definition, 0);
  std::free(buf.text);
  return ok;
}

bool stab_offset_type(void *p) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  bool definition = info->type_stack->definition;
  char *target = stab_pop_type(info);
  DEBUG_ASSERT(info->type_stack != NULL);
  definition = definition || info->type_stack->definition;
  char *base = stab_pop_type(info);
  char *buf = format_text("@%s,%s", base, target);
  std::free(base);
  std::free(target);
  bool ok = stab_push_string(info, buf, 0, definition, 0);
  std::free(buf);
  return ok;
}

bool stab_method_type(void *p, bool domainp, int argcount, bool varargs) {
  stab_write_handle *info = handle_of(p);
  // A method without a domain still needs one in the text.
  if (!domainp && !stab_empty_type(info)) return false;
  DEBUG_ASSERT(info->type_stack != NULL);
  bool definition = info->type_stack->definition;
  char *domain = stab_pop_type(info);
  int count = argcount < 0 ? 0 : argcount;
  char **args = static_cast<char **>(xmalloc((static_cast<std::size_t>(count) + 1) *
                                             sizeof(char *)));
  for (int i = count - 1; i >= 0; --i) {
    DEBUG_ASSERT(info->type_stack != NULL);
    definition = definition || info->type_stack->definition;
    args[i] = stab_pop_type(info);
  }
  if (!varargs) {
    if (!stab_empty_type(info)) return false;
    definition = definition || info->type_stack->definition;
    args[count++] = stab_pop_type(info);
  }
  DEBUG_ASSERT(info->type_stack != NULL);
  definition = definition || info->type_stack->definition;
  char *return_type = stab_pop_type(info);
  built_text buf;
  APPEND(buf, "#%s,%s", domain, return_type);
  std::free(domain);
  std::free(return_type);
  for (int i = 0; i < count; ++i) {
    APPEND(buf, ",%s", args[i]);
    std::free(args[i]);
  }
  std::free(args);
  APPEND(buf, ";");
  bool ok = stab_push_string(info, buf.text, 0, definition, 0);
  std::free(buf.text);
  return ok;
}

bool stab_const_type(void *p) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  return stab_modify_type(info, 'k', info->type_stack->size, nullptr);
}

bool stab_volatile_type(void *p) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  return stab_modify_type(info, 'B', info->type_stack->size, nullptr);
}

bool stab_start_struct_type(void *p, const char *tag, unsigned id, bool structp,
                            unsigned size) {
  stab_write_handle *info = handle_of(p);
  char buf[64];
  long index = 0;
  bool definition = false;
  int n = 0;
  if (id != 0) {
    index = stab_get_struct_index(info, tag, id, DEBUG_KIND_ILLEGAL, &size);
    if (index < 0) return false;
    n = std::snprintf(buf, sizeof buf, "%ld=", index);
    definition = true;
  }
  std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), "%c%u", structp ? 's' : 'u',
                size);
  if (!stab_push_string(info, buf, index, definition, size)) return false;
  stab_type_stack *t = info->type_stack;
  t->fields = xstrdup("");
  t->fields_len = 0;
  t->fields_alloc = 1;
  return true;
}

const char *field_visibility(debug_visibility visibility) {
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC: return "";
    case DEBUG_VISIBILITY_PRIVATE: return "/0";
    case DEBUG_VISIBILITY_PROTECTED: return "/1";
    case DEBUG_VISIBILITY_IGNORE: return "";
  }
  return "";
}

char visibility_digit(debug_visibility visibility) {
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC: return '2';
    case DEBUG_VISIBILITY_PROTECTED: return '1';
    case DEBUG_VISIBILITY_PRIVATE: return '0';
    case DEBUG_VISIBILITY_IGNORE: return '2';
  }
  return '2';
}

bool stab_struct_field(void *p, const char *name, mox_vma bitpos, mox_vma bitsize,
                       debug_visibility visibility) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  bool definition = info->type_stack->definition;
  unsigned size = info->type_stack->size;
  char *s = stab_pop_type(info);
  DEBUG_ASSERT(info->type_stack->fields != NULL);
  if (visibility == DEBUG_VISIBILITY_IGNORE) {
    // A field that is not to be shown: the reader takes position and size 0 so.
    bitpos = 0;
    bitsize = 0;
  } else if (bitsize == 0) {
    bitsize = size * 8;
    if (bitsize == 0)
      std::fprintf(stderr, "%s: warning: unknown size for field `%s' in struct\n",
                   info->abfd->filename, name);
  }
  stab_type_stack *t = info->type_stack;
  append_text(&t->fields, &t->fields_len, &t->fields_alloc, "%s:%s%s,%ld,%ld;", name,
              field_visibility(visibility), s, static_cast<long>(bitpos),
              static_cast<long>(bitsize));
  std::free(s);
  if (definition) info->type_stack->definition = true;
  return true;
}

bool stab_end_struct_type(void *p) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL && info->type_stack->fields != NULL);
  bool definition = info->type_stack->definition;
  long index = info->type_stack->index;
  unsigned size = info->type_stack->size;
  char *fields = info->type_stack->fields;
  info->type_stack->fields = nullptr;
  char *first = stab_pop_type(info);
  char *buf = format_text("%s%s;", first, fields);
  std::free(first);
  std::free(fields);
  bool ok = stab_push_string(info, buf, index, definition, size);
  std::free(buf);
  return ok;
}

bool stab_start_class_type(void *p, const char *tag, unsigned id, bool structp, unsigned size,
                           bool vptr, bool ownvptr) {
  stab_write_handle *info = handle_of(p);
  bool definition = false;
  char *vstring = nullptr;
  if (vptr && !ownvptr) {
    DEBUG_ASSERT(info->type_stack != NULL);
    definition = info->type_stack->definition;
    vstring = stab_pop_type(info);
  }
  if (!stab_start_struct_type(info, tag, id, structp, size)) {
    std::free(vstring);
    return false;
  }
  if (vptr) {
    char *vtable;
    if (ownvptr) {
      DEBUG_ASSERT(info->type_stack->index > 0);
      vtable = format_text("~%%%ld", info->type_stack->index);
    } else {
      // The reader finds the end of a base's type text only by this semicolon.
      vtable = format_text("~%%%s;", vstring);
      std::free(vstring);
    }
    info->type_stack->vtable = vtable;
  }
  if (definition) info->type_stack->definition = true;
  return true;
}

bool stab_class_static_member(void *p, const char *name, const char *physname,
                              debug_visibility visibility) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  bool definition = info->type_stack->definition;
  char *s = stab_pop_type(info);
  DEBUG_ASSERT(info->type_stack->fields != NULL);
  stab_type_stack *t = info->type_stack;
  append_text(&t->fields, &t->fields_len, &t->fields_alloc, "%s:%s%s:%s;", name,
              field_visibility(visibility), s, physname);
  std::free(s);
  if (definition) info->type_stack->definition = true;
  return true;
}

bool stab_class_baseclass(void *p, mox_vma bitpos, bool virtualp, debug_visibility visibility) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  bool definition = info->type_stack->definition;
  char *s = stab_pop_type(info);
  char *buf = format_text("%c%c%ld,%s;", virtualp ? '1' : '0', visibility_digit(visibility),
                          static_cast<long>(bitpos), s);
  std::free(s);
  DEBUG_ASSERT(info->type_stack->fields != NULL);
  stab_type_stack *t = info->type_stack;
  if (t->nbaseclasses == t->abaseclasses) {
    t->abaseclasses = t->abaseclasses == 0 ? 4 : 2 * t->abaseclasses;
    t->baseclasses =
        static_cast<char **>(xrealloc(t->baseclasses, t->abaseclasses * sizeof(char *)));
  }
  t->baseclasses[t->nbaseclasses++] = buf;
  if (definition) info->type_stack->definition = true;
  return true;
}

bool stab_class_start_method(void *p, const char *name) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL && info->type_stack->fields != NULL);
  stab_type_stack *t = info->type_stack;
  append_text(&t->methods, &t->methods_len, &t->methods_alloc, "%s::", name);
  return true;
}

bool stab_class_method_var(stab_write_handle *info, const char *physname,
                           debug_visibility visibility, bool staticp, bool constp,
                           bool volatilep, mox_vma voffset, bool contextp) {
  DEBUG_ASSERT(info->type_stack != NULL);
  bool definition = info->type_stack->definition;
  char *type = stab_pop_type(info);
  char *context = nullptr;
  if (contextp) {
    DEBUG_ASSERT(info->type_stack != NULL);
    definition = definition || info->type_stack->definition;
    context = stab_pop_type(info);
  }
  DEBUG_ASSERT(info->type_stack != NULL && info->type_stack->methods != NULL);
  char qualifier = static_cast<char>('A' + (constp ? 1 : 0) + (volatilep ? 2 : 0));
  char kind = staticp ? '?' : contextp ? '*' : '.';
  stab_type_stack *t = info->type_stack;
  append_text(&t->methods, &t->methods_len, &t->methods_alloc, "%s:%s;%c%c%c", type, physname,
              visibility_digit(visibility), qualifier, kind);
  std::free(type);
  if (contextp) {
    append_text(&t->methods, &t->methods_len, &t->methods_alloc, "%ld;%s;",
                static_cast<long>(voffset), context);
    std::free(context);
  }
  if (definition) info->type_stack->definition = true;
  return true;
}

bool stab_class_method_variant(void *p, const char *physname, debug_visibility visibility,
                               bool constp, bool volatilep, mox_vma voffset, bool contextp) {
  return stab_class_method_var(handle_of(p), physname, visibility, false, constp, volatilep,
                               voffset, contextp);
}

bool stab_class_static_method_variant(void *p, const char *physname,
                                      debug_visibility visibility, bool constp,
                                      bool volatilep) {
  return stab_class_method_var(handle_of(p), physname, visibility, true, constp, volatilep, 0,
                               false);
}

bool stab_class_end_method(void *p) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL && info->type_stack->methods != NULL);
  stab_type_stack *t = info->type_stack;
  append_text(&t->methods, &t->methods_len, &t->methods_alloc, ";");
  return true;
}

bool stab_end_class_type(void *p) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL && info->type_stack->fields != NULL);
  stab_type_stack *t = info->type_stack;
  built_text buf;
  APPEND(buf, "%s", t->string);
  if (t->nbaseclasses > 0) {
    APPEND(buf, "!%u,", static_cast<unsigned>(t->nbaseclasses));
    for (std::size_t i = 0; i < t->nbaseclasses; ++i) APPEND(buf, "%s", t->baseclasses[i]);
  }
  APPEND(buf, "%s", t->fields);
  if (t->methods != nullptr) APPEND(buf, "%s", t->methods);
  APPEND(buf, ";");
  if (t->vtable != nullptr) APPEND(buf, "%s", t->vtable);
  std::free(t->string);
  t->string = buf.text;
  free_entry_parts(t);
  t->fields = nullptr;
  t->baseclasses = nullptr;
  t->nbaseclasses = t->abaseclasses = 0;
  t->methods = nullptr;
  t->vtable = nullptr;
  return true;
}

bool stab_typedef_type(void *p, const char *name) {
  stab_write_handle *info = handle_of(p);
  string_hash_entry *h = string_hash_lookup(&info->typedef_hash, name, false);
  DEBUG_ASSERT(h != NULL && h->index > 0);
  return stab_push_defined_type(info, h->index, h->size);
}

bool stab_tag_type(void *p, const char *tag, unsigned id, debug_type_kind kind) {
  stab_write_handle *info = handle_of(p);
  // Enums and tags without a class record have no struct number that is ever
  // defined; a bare number would dangle, a cross reference names the tag instead.
  if (tag != nullptr && (id == 0 || kind == DEBUG_KIND_ENUM)) {
    char c = kind == DEBUG_KIND_ENUM                                   ? 'e'
             : kind == DEBUG_KIND_UNION || kind == DEBUG_KIND_UNION_CLASS ? 'u'
                                                                        : 's';
    char *buf = format_text("x%c%s:", c, tag);
    bool ok = stab_push_string(info, buf, 0, false, kind == DEBUG_KIND_ENUM ? 4 : 0);
    std::free(buf);
    return ok;
  }
  unsigned size = 0;
  long index = stab_get_struct_index(info, tag, id, kind, &size);
  if (index < 0) return false;
  return stab_push_defined_type(info, index, size);
}

bool stab_typdef(void *p, const char *name) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->type_stack != NULL);
  long index = info->type_stack->index;
  unsigned size = info->type_stack->size;
  char *s = stab_pop_type(info);
  char *buf;
  if (index > 0) {
    buf = format_text("%s:t%s", name, s);
  } else {
    index = info->type_index++;
    buf = format_text("%s:t%ld=%s", name, index, s);
  }
  std::free(s);
  if (!stab_write_symbol_free(info, N_LSYM, 0, 0, buf)) return false;
  string_hash_entry *h = string_hash_lookup(&info->typedef_hash, name, true);
  if (h == nullptr) {
    std::fprintf(stderr, "string_hash_lookup failed: %s\n", mox_errmsg(mox_get_error()));
    return false;
  }
  // A later typedef of one name takes over, as references to the name go to it.
  h->index = index;
  h->size = size;
  return true;
}

bool stab_tag(void *p, const char *tag) {
  stab_write_handle *info = handle_of(p);
  char *s = stab_pop_type(info);
  char *buf = format_text("%s:T%s", tag, s);
  std::free(s);
  return stab_write_symbol_free(info, N_LSYM, 0, 0, buf);
}

bool stab_int_constant(void *p, const char *name, mox_vma val) {
  char *buf = format_text("%s:c=i%ld", name, static_cast<long>(val));
  return stab_write_symbol_free(handle_of(p), N_LSYM, 0, 0, buf);
}

bool stab_float_constant(void *p, const char *name, double val) {
  // Real constants are "r" in the stabs grammar; the reader takes nothing else.
  char *buf = format_text("%s:c=r%g", name, val);
  return stab_write_symbol_free(handle_of(p), N_LSYM, 0, 0, buf);
}

bool stab_typed_constant(void *p, const char *name, mox_vma val) {
  stab_write_handle *info = handle_of(p);
  char *s = stab_pop_type(info);
  char *buf = format_text("%s:c=e%s,%ld", name, s, static_cast<long>(val));
  std::free(s);
  return stab_write_symbol_free(info, N_LSYM, 0, 0, buf);
}

bool stab_variable(void *p, const char *name, debug_var_kind kind, mox_vma val) {
  stab_write_handle *info = handle_of(p);
  char *s = stab_pop_type(info);
  int stab_type = N_LSYM;
  const char *kindstr = "";
  switch (kind) {
    case DEBUG_VAR_GLOBAL:
      stab_type = N_GSYM;
      kindstr = "G";
      break;
    case DEBUG_VAR_STATIC:
      stab_type = N_STSYM;
      kindstr = "S";
      break;
    case DEBUG_VAR_LOCAL_STATIC:
      stab_type = N_STSYM;
      kindstr = "V";
      break;
    case DEBUG_VAR_LOCAL:
      stab_type = N_LSYM;
      kindstr = "";
      // With no letter the descriptor position must hold a type number.
      if (!std::isdigit(static_cast<unsigned char>(*s))) {
        long index = info->type_index++;
        char *n = format_text("%ld=%s", index, s);
        std::free(s);
        s = n;
      }
      break;
    case DEBUG_VAR_REGISTER:
      stab_type = N_RSYM;
      kindstr = "r";
      break;
    case DEBUG_VAR_ILLEGAL:
      std::free(s);
      return false;
  }
  char *buf = format_text("%s:%s%s", name, kindstr, s);
  std::free(s);
  return stab_write_symbol_free(info, stab_type, 0, val, buf);
}

bool stab_start_function(void *p, const char *name, bool globalp) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->nesting == 0 && info->fun_offset == -1);
  char *rettype = stab_pop_type(info);
  char *buf = format_text("%s:%c%s", name, globalp ? 'F' : 'f', rettype);
  std::free(rettype);
  // The value is the address of the first block, patched there.
  info->fun_offset = static_cast<long>(info->symbols_size);
  return stab_write_symbol_free(info, N_FUN, 0, 0, buf);
}

bool stab_function_parameter(void *p, const char *name, debug_parm_kind kind, mox_vma val) {
  stab_write_handle *info = handle_of(p);
  char *s = stab_pop_type(info);
  int stab_type = N_PSYM;
  char kindc = 'p';
  switch (kind) {
    case DEBUG_PARM_STACK:
      stab_type = N_PSYM;
      kindc = 'p';
      break;
    case DEBUG_PARM_REG:
      stab_type = N_RSYM;
      kindc = 'P';
      break;
    case DEBUG_PARM_REFERENCE:
      stab_type = N_PSYM;
      kindc = 'v';
      break;
    case DEBUG_PARM_REF_REG:
      stab_type = N_RSYM;
      kindc = 'a';
      break;
    case DEBUG_PARM_ILLEGAL:
      std::free(s);
      return false;
  }
  char *buf = format_text("%s:%c%s", name, kindc, s);
  std::free(s);
  return stab_write_symbol_free(info, stab_type, 0, val, buf);
}

bool stab_start_block(void *p, mox_vma addr) {
  stab_write_handle *info = handle_of(p);
  if (info->so_offset != -1) {
    mox_put_32(info->abfd, addr, info->symbols + info->so_offset + 8);
    info->so_offset = -1;
  }
  if (info->fun_offset != -1) {
    mox_put_32(info->abfd, addr, info->symbols + info->fun_offset + 8);
    info->fun_offset = -1;
  }
  ++info->nesting;
  // The function's own block is the function: no brackets for it.
  if (info->nesting == 1) {
    info->fnaddr = addr;
    return true;
  }
  // The bracket of an inner block waits, so the block's variables come before it.
  if (info->pending_lbrac != static_cast<mox_vma>(-1)) {
    if (!stab_write_symbol(info, N_LBRAC, 0, info->pending_lbrac, nullptr)) return false;
  }
  info->pending_lbrac = addr - info->fnaddr;
  return true;
}

bool stab_end_block(void *p, mox_vma addr) {
  stab_write_handle *info = handle_of(p);
  if (addr > info->last_text_address) info->last_text_address = addr;
  if (info->pending_lbrac != static_cast<mox_vma>(-1)) {
    if (!stab_write_symbol(info, N_LBRAC, 0, info->pending_lbrac, nullptr)) return false;
    info->pending_lbrac = static_cast<mox_vma>(-1);
  }
  DEBUG_ASSERT(info->nesting > 0);
  --info->nesting;
  if (info->nesting == 0) return true;
  return stab_write_symbol(info, N_RBRAC, 0, addr - info->fnaddr, nullptr);
}

bool stab_end_function(void *) { return true; }

bool stab_lineno(void *p, const char *file, unsigned long lineno, mox_vma addr) {
  stab_write_handle *info = handle_of(p);
  DEBUG_ASSERT(info->lineno_filename != NULL);
  if (addr > info->last_text_address) info->last_text_address = addr;
  if (std::strcmp(file, info->lineno_filename) != 0) {
    if (!stab_write_symbol(info, N_SOL, 0, addr, file)) return false;
    info->lineno_filename = file;
  }
  return stab_write_symbol(info, N_SLINE, static_cast<int>(lineno & 0xffff),
                           addr - info->fnaddr, nullptr);
}

void free_handle(stab_write_handle *info) {
  while (info->type_stack != nullptr) std::free(stab_pop_type(info));
  if (info->strhash_made) mox_hash_table_free(&info->strhash);
  if (info->typedef_hash_made) mox_hash_table_free(&info->typedef_hash);
  std::free(info->type_cache.pointer_types.types);
  std::free(info->type_cache.function_types.types);
  std::free(info->type_cache.reference_types.types);
  std::free(info->type_cache.struct_types);
}

}  // namespace

constexpr debug_write_fns stab_fns = {
    stab_start_compilation_unit,
    stab_start_source,
    stab_empty_type,
    stab_void_type,
    stab_int_type,
    stab_float_type,
    stab_complex_type,
    stab_bool_type,
    stab_enum_type,
    stab_pointer_type,
    stab_function_type,
    stab_reference_type,
    stab_range_type,
    stab_array_type,
    stab_set_type,
    stab_offset_type,
    stab_method_type,
    stab_const_type,
    stab_volatile_type,
    stab_start_struct_type,
    stab_struct_field,
    stab_end_struct_type,
    stab_start_class_type,
    stab_class_static_member,
    stab_class_baseclass,
    stab_class_start_method,
    stab_class_method_variant,
    stab_class_static_method_variant,
    stab_class_end_method,
    stab_end_class_type,
    stab_typedef_type,
    stab_tag_type,
    stab_typdef,
    stab_tag,
    stab_int_constant,
    stab_float_constant,
    stab_typed_constant,
    stab_variable,
    stab_start_function,
    stab_function_parameter,
    stab_start_block,
    stab_end_block,
    stab_end_function,
    stab_lineno,
};
static_assert(debug_write_fns_complete(stab_fns), "every slot of the stabs writer is filled");

bool write_stabs_in_sections_debugging_info(mox *abfd, debug_handle *dhandle,
                                            uint8_t **psyms, mox_size_type *psymsize,
                                            uint8_t **pstrings, mox_size_type *pstringsize) {
  stab_write_handle info;
  std::memset(&info, 0, sizeof info);
  info.abfd = abfd;
  info.symbols_alloc = 500;
  info.symbols = static_cast<uint8_t *>(xmalloc(info.symbols_alloc));
  info.strings_alloc = 500;
  info.strings = static_cast<char *>(xmalloc(info.strings_alloc));
  info.strings[0] = '\0';
  info.strings_size = 1;
  info.type_index = 1;
  info.so_offset = -1;
  info.fun_offset = -1;
  info.pending_lbrac = static_cast<mox_vma>(-1);

  bool ok = false;
  info.strhash_made = mox_hash_table_init(&info.strhash, string_hash_newfunc);
  if (info.strhash_made)
    info.typedef_hash_made = mox_hash_table_init(&info.typedef_hash, string_hash_newfunc);
  if (!info.strhash_made || !info.typedef_hash_made) {
    std::fprintf(stderr, "mox_hash_table_init_failed: %s\n", mox_errmsg(mox_get_error()));
  } else {
    // The header entry; its value becomes the string table's size.
    ok = stab_write_symbol(&info, 0, 0, 0, nullptr);
    if (ok) {
      info.so_offset = static_cast<long>(info.symbols_size);
      ok = stab_write_symbol(&info, N_SO, 0, 0, abfd->filename);
    }
    if (ok) ok = debug_write(dhandle, &stab_fns, &info);
    if (ok) {
      DEBUG_ASSERT(info.pending_lbrac == (mox_vma) -1);
      ok = stab_write_symbol(&info, N_SO, 0, info.last_text_address, nullptr);
    }
    if (ok) mox_put_32(abfd, static_cast<uint32_t>(info.strings_size), info.symbols + 8);
  }
  free_handle(&info);
  if (!ok) {
    std::free(info.symbols);
    std::free(info.strings);
    return false;
  }
  *psyms = info.symbols;
  *psymsize = static_cast<mox_size_type>(info.symbols_size);
  *pstrings = reinterpret_cast<uint8_t *>(info.strings);
  *pstringsize = static_cast<mox_size_type>(info.strings_size);
  return true;
}
