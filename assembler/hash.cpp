// Open-addressing string tables with linear probing and their statistics.
#include "assembler/hash.h"

#include <cstdlib>
#include <cstring>

#include "utility/xmalloc.h"

const char hash_deleted_key[] = "__deleted_";

namespace {

constexpr unsigned START_POWER = 10;

// Offsets of the write counters from the read counters.
using access_kind = int;
constexpr access_kind READ = 0, WRITE = 1;

hash_entry *new_slots(unsigned size) {
  // The slot past the end is the wall the probe stops at.
  return static_cast<hash_entry *>(std::calloc(size + 1, sizeof(hash_entry)));
}

void set_size(hash_table *t, hash_entry *slots, unsigned sizelog) {
  t->slots = slots;
  t->sizelog = sizelog;
  t->size = 1u << sizelog;
  t->mask = t->size - 1;
  t->full = t->size / 2;
  t->wall = slots + t->size;
}

bool is_live(const hash_entry *e) { return e->key != nullptr && e->key != hash_deleted_key; }

// Names like l0, l1, l2... get hash codes that differ only in their low bits and step
// by small amounts, so starting the linear probe at the code's own low bits packs them
// into one long run (over a hundred probes a lookup at 600k names). The stored code stays
// as it is; only the first slot comes from a multiplicative mix of it, which spreads
// any naming pattern over the table.
hash_entry *first_slot(const hash_table *t, uint32_t h) {
  return t->slots + hash_start(h, t->sizelog);
}

// The slot of the key, or the slot where it would go (the first deleted one passed, else
// the empty one that ended the search). Null only when the table holds neither the key nor
// a free slot. A slot's code is recomputed from its key: the counts are those of a table
// that keeps the code beside each key.
hash_entry *hash_ask(hash_table *t, const char *key, access_kind kind, bool *found) {
  *found = false;
  if (t->slots == nullptr) return nullptr;
  uint32_t h = hash_code(key, t->sizelog);
  t->stat[HASH_STAT_ACCESS_READ + kind]++;
  unsigned long collisions = 0;
  hash_entry *free_slot = nullptr;
  hash_entry *const start = first_slot(t, h);
  hash_entry *slot = start;
  bool wrapped = false;
  for (;;) {
    if (slot == t->wall) {
      if (wrapped) break;
      wrapped = true;
      slot = t->slots;
      continue;
    }
    if (slot->key == nullptr) break;
    if (slot->key == hash_deleted_key) {
      if (free_slot == nullptr) free_slot = slot;
    } else if (slot->key == key) {
      *found = true;
      break;
    } else if (hash_code(slot->key, t->sizelog) == h) {
      if (std::strcmp(slot->key, key) == 0) {
        *found = true;
        break;
      }
      t->stat[HASH_STAT_COMPARE_READ + kind]++;
    }
    ++slot;
    ++collisions;
    if (wrapped && slot == start) break;  // went all the way round
  }
  t->stat[HASH_STAT_COLLIDE_READ + kind] += collisions;
  if (*found) return slot;
  if (free_slot == nullptr) free_slot = (slot != t->wall && slot->key == nullptr) ? slot : nullptr;
  return free_slot;
}

// Doubles the table (or, when deleted markers fill it, rebuilds it at the same size).
bool hash_grow(hash_table *t) {
  unsigned sizelog = t->stat[HASH_STAT_USED] > t->full / 2 || t->deleted == 0
                         ? t->sizelog + 1 : t->sizelog;
  hash_entry *fresh = new_slots(1u << sizelog);
  if (fresh == nullptr) return false;
  hash_entry *old = t->slots;
  hash_entry *old_wall = t->wall;
  set_size(t, fresh, sizelog);
  t->deleted = 0;
  t->stat[HASH_STAT_USED] = 0;
  for (hash_entry *e = old; e < old_wall; ++e)
    if (is_live(e)) hash_jam(t, e->key, e->value);
  unsigned used = 0;
  for (hash_entry *e = t->slots; e < t->wall; ++e)
    if (is_live(e)) ++used;
  t->stat[HASH_STAT_USED] = used;
  std::free(old);
  return true;
}

// Stores a new key into the slot hash_ask chose, growing afterwards when the table is
// more than half used. When the larger array cannot be had the table stays as it is; it
// still has free slots, and "no_room" comes only when none is left.
const char *hash_store(hash_table *t, hash_entry *slot, const char *key, void *value) {
  if (slot->key == hash_deleted_key) t->deleted--;
  slot->key = key;
  slot->value = value;
  t->stat[HASH_STAT_USED]++;
  if (t->stat[HASH_STAT_USED] + t->deleted > t->full) hash_grow(t);
  return nullptr;
}

}  // namespace

uint32_t hash_code(const char *key, unsigned sizelog) {
  uint32_t h = 0;
  unsigned shift = sizelog - 3;
  for (const char *p = key; *p; ++p) {
    int32_t c = static_cast<signed char>(*p);
    h += static_cast<uint32_t>(c);
    // The shift is arithmetic on the signed value.
    uint32_t shifted = static_cast<uint32_t>(static_cast<int32_t>(h) >> shift);
    h = static_cast<uint32_t>(c) + shifted + (h << 3);
  }
  return h;
}

uint32_t hash_start(uint32_t h, unsigned sizelog) {
  // Fibonacci hashing: the top bits of the product depend on every bit of the code.
  return sizelog == 0 ? 0 : (h * 0x9E3779B1u) >> (32 - sizelog);
}

hash_table *hash_new() {
  hash_table *t = static_cast<hash_table *>(xcalloc(1, sizeof(hash_table)));
  auto *slots = static_cast<hash_entry *>(xcalloc((1u << START_POWER) + 1, sizeof(hash_entry)));
  set_size(t, slots, START_POWER);
  return t;
}

void hash_free_slots(hash_table *table) {
  std::free(table->slots);
  table->slots = table->wall = nullptr;
}

void hash_die(hash_table *table) {
  std::free(table->slots);
  std::free(table);
}

const char *hash_insert(hash_table *table, const char *key, void *value) {
  bool found;
  hash_entry *slot = hash_ask(table, key, WRITE, &found);
  if (found) return "exists";
  if (slot == nullptr) return "no_room";
  return hash_store(table, slot, key, value);
}

const char *hash_jam(hash_table *table, const char *key, void *value) {
  bool found;
  hash_entry *slot = hash_ask(table, key, WRITE, &found);
  if (found) {
    slot->value = value;
    return nullptr;
  }
  if (slot == nullptr) return "no_room";
  return hash_store(table, slot, key, value);
}

void *hash_replace(hash_table *table, const char *key, void *value) {
  bool found;
  hash_entry *slot = hash_ask(table, key, WRITE, &found);
  if (!found) return nullptr;
  void *old = slot->value;
  slot->value = value;
  return old;
}

void *hash_delete(hash_table *table, const char *key) {
  bool found;
  hash_entry *slot = hash_ask(table, key, WRITE, &found);
  if (!found) return nullptr;
  void *old = slot->value;
  slot->key = hash_deleted_key;
  slot->value = nullptr;
  table->stat[HASH_STAT_USED]--;
  table->deleted++;
  return old;
}

void *hash_find(hash_table *table, const char *key) {
  bool found;
  hash_entry *slot = hash_ask(table, key, READ, &found);
  return found ? slot->value : nullptr;
}

void *hash_find_uncounted(hash_table *table, const char *key, hash_read_cost *cost) {
  unsigned long *st = table->stat;
  hash_read_cost before = {st[HASH_STAT_ACCESS_READ], st[HASH_STAT_COLLIDE_READ], st[HASH_STAT_COMPARE_READ]};
  void *value = hash_find(table, key);
  *cost = {st[HASH_STAT_ACCESS_READ] - before.accesses, st[HASH_STAT_COLLIDE_READ] - before.collisions,
           st[HASH_STAT_COMPARE_READ] - before.compares};
  st[HASH_STAT_ACCESS_READ] = before.accesses;
  st[HASH_STAT_COLLIDE_READ] = before.collisions;
  st[HASH_STAT_COMPARE_READ] = before.compares;
  return value;
}

void hash_count_read(hash_table *table, const hash_read_cost *cost) {
  table->stat[HASH_STAT_ACCESS_READ] += cost->accesses;
  table->stat[HASH_STAT_COLLIDE_READ] += cost->collisions;
  table->stat[HASH_STAT_COMPARE_READ] += cost->compares;
}

void hash_traverse(hash_table *table, void (*function)(const char *key, void *value)) {
  for (hash_entry *e = table->slots; e < table->wall; ++e)
    if (is_live(e)) function(e->key, e->value);
}

void hash_print_statistics(FILE *stream, const char *name, hash_table *table) {
  if (table == nullptr) return;
  unsigned long used = table->stat[HASH_STAT_USED];
  unsigned long size = table->size;
  std::fprintf(stream, "%s hash statistics:\n\t%lu/%lu slots used (%lu%%)\n", name, used, size,
               (used * 100 + size / 2) / size);
  static constexpr const char *labels[] = {"accesses:", "collisions:", "string compares:"};
  static constexpr hash_stat_index reads[] = {HASH_STAT_ACCESS_READ, HASH_STAT_COLLIDE_READ,
                                              HASH_STAT_COMPARE_READ};
  for (int i = 0; i < 3; ++i) {
    int r = static_cast<int>(table->stat[reads[i]]);
    int w = static_cast<int>(table->stat[reads[i] + 1]);
    std::fprintf(stream, "\t%-16s %6dr + %6dw = %7d\n", labels[i], r, w, r + w);
  }
}
