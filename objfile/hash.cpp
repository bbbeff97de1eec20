// Chained string hash tables whose entries and copied keys live in the table's own pool.
// Users extend the base entry by embedding it first and passing their own entry function.
//
// The bucket count is fixed at creation: traversal order (buckets in index order) is what
// users such as the generic linker's symbol output see, so the buckets never rehash. A
// table that holds many more entries than buckets gets a lookup index beside them, an
// open-addressing array over the same entries that doubles as it fills, so that lookups
// stay constant-time however large a link's symbol table grows.
#include <cstdlib>
#include <cstring>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"
#include "utility/objalloc.h"

uint32_t mox_hash_string(const char *key, size_t *len_out) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(key);
  uint32_t hash = 0;
  unsigned c;
  while ((c = *s++) != '\0') {
    hash += c + (c << 17);
    hash ^= hash >> 2;
  }
  size_t len = static_cast<size_t>(reinterpret_cast<const char *>(s) - key) - 1;
  hash += static_cast<uint32_t>(len) + (static_cast<uint32_t>(len) << 17);
  hash ^= hash >> 2;
  if (len_out != nullptr) *len_out = len;
  return hash;
}

bool mox_hash_table_init_n(mox_hash_table *table, mox_hash_newfunc_type newfunc,
                           unsigned size) {
  if (size == 0) size = 1;
  table->memory = objalloc_create();
  if (table->memory == nullptr) {
    mox_set_error(mox_error_no_memory);
    return false;
  }
  size_t alloc = size_t(size) * sizeof(mox_hash_entry *);
  table->table = static_cast<mox_hash_entry **>(objalloc_alloc(table->memory, alloc));
  if (table->table == nullptr) {
    objalloc_free(table->memory);
    table->memory = nullptr;
    mox_set_error(mox_error_no_memory);
    return false;
  }
  memset(table->table, 0, alloc);
  table->size = size;
  table->newfunc = newfunc;
  table->index = nullptr;
  table->index_mask = 0;
  table->count = 0;
  return true;
}

// The index is made once the chains average more than this many entries.
static constexpr unsigned index_threshold = 2;

// Fills a fresh index of at least four slots per entry; false when out of memory (the
// table then goes on with its chains alone).
static bool build_index(mox_hash_table *table) {
  size_t slots = 16;
  while (slots < size_t(table->count) * 4) slots *= 2;
  if (slots > 0x80000000u) return false;
  mox_hash_entry **index = static_cast<mox_hash_entry **>(
      objalloc_alloc(table->memory, slots * sizeof(mox_hash_entry *)));
  if (index == nullptr) return false;
  memset(index, 0, slots * sizeof(mox_hash_entry *));
  unsigned mask = unsigned(slots - 1);
  for (unsigned b = 0; b < table->size; b++) {
    for (mox_hash_entry *p = table->table[b]; p != nullptr; p = p->next) {
      unsigned i = p->hash & mask;
      while (index[i] != nullptr) i = (i + 1) & mask;
      index[i] = p;
    }
  }
  table->index = index;
  table->index_mask = mask;
  return true;
}

// The index slot of KEY, or of the empty slot where it would go.
static unsigned index_slot(const mox_hash_table *table, const char *key, uint32_t hash) {
  unsigned mask = table->index_mask;
  unsigned i = hash & mask;
  for (mox_hash_entry *p; (p = table->index[i]) != nullptr; i = (i + 1) & mask) {
    if (p->hash == hash && strcmp(p->string, key) == 0) break;
  }
  return i;
}

bool mox_hash_table_init(mox_hash_table *table, mox_hash_newfunc_type newfunc) {
  return mox_hash_table_init_n(table, newfunc, mox_default_hash_table_size);
}

void mox_hash_table_free(mox_hash_table *table) {
  if (table->memory != nullptr) objalloc_free(table->memory);
  table->memory = nullptr;
  table->table = nullptr;
  table->index = nullptr;
}

mox_hash_entry *mox_hash_lookup(mox_hash_table *table, const char *key, bool create,
                                bool copy) {
  size_t len;
  uint32_t hash = mox_hash_string(key, &len);
  unsigned index = hash % table->size;
  unsigned slot = 0;
  if (table->index != nullptr) {
    slot = index_slot(table, key, hash);
    if (table->index[slot] != nullptr) return table->index[slot];
  } else {
    for (mox_hash_entry *hashp = table->table[index]; hashp != nullptr; hashp = hashp->next) {
      if (hashp->hash == hash && strcmp(hashp->string, key) == 0) return hashp;
    }
  }
  if (!create) return nullptr;

  mox_hash_entry *hashp = table->newfunc(nullptr, table, key);
  if (hashp == nullptr) return nullptr;
  if (copy) {
    char *stored = static_cast<char *>(objalloc_alloc(table->memory, len + 1));
    if (stored == nullptr) {
      mox_set_error(mox_error_no_memory);
      return nullptr;
    }
    memcpy(stored, key, len + 1);
    key = stored;
  }
  hashp->string = key;
  hashp->hash = hash;
  hashp->next = table->table[index];
  table->table[index] = hashp;
  table->count++;
  if (table->index != nullptr) {
    if (size_t(table->count) * 2 <= size_t(table->index_mask) + 1)
      table->index[slot] = hashp;
    else if (!build_index(table))
      table->index = nullptr;
  } else if (table->count > table->size * index_threshold) {
    build_index(table);
  }
  return hashp;
}

void mox_hash_replace(mox_hash_table *table, mox_hash_entry *old, mox_hash_entry *nw) {
  unsigned index = old->hash % table->size;
  for (mox_hash_entry **pph = &table->table[index]; *pph != nullptr; pph = &(*pph)->next) {
    if (*pph == old) {
      // The new entry takes the old one's place, the rest of the chain included.
      nw->next = old->next;
      *pph = nw;
      if (table->index != nullptr) {
        unsigned mask = table->index_mask;
        unsigned i = old->hash & mask;
        while (table->index[i] != old) i = (i + 1) & mask;
        table->index[i] = nw;
      }
      return;
    }
  }
  abort();
}

void *mox_hash_allocate(mox_hash_table *table, size_t size) {
  void *ret = objalloc_alloc(table->memory, size);
  if (ret == nullptr && size != 0) mox_set_error(mox_error_no_memory);
  return ret;
}

mox_hash_entry *mox_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table, const char *) {
  if (entry == nullptr)
    entry = static_cast<mox_hash_entry *>(mox_hash_allocate(table, sizeof(mox_hash_entry)));
  return entry;
}

void mox_hash_traverse(mox_hash_table *table, bool (*fn)(mox_hash_entry *, void *), void *info) {
  for (unsigned i = 0; i < table->size; i++) {
    for (mox_hash_entry *p = table->table[i]; p != nullptr; p = p->next) {
      if (!fn(p, info)) return;
    }
  }
}
