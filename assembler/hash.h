// The assembler's string-keyed open-addressing hash tables (directives, symbols, macros,
// opcodes, the ECOFF builder's names).
//
// Keys are not copied: a table keeps the caller's pointer, which must stay valid. The table
// doubles when more than half of its slots are used. A deleted slot keeps a marker that
// lookups step over, so deleting one key never hides another further along its probe chain.
#pragma once

#include <cstdint>
#include <cstdio>

// The hash code of a key is not stored: it is worked out again from the key when a probe
// needs it, which keeps a slot at two pointers.
struct hash_entry {
  const char *key;    // null: empty; hash_deleted_key: deleted
  void *value;
};

enum hash_stat_index {
  HASH_STAT_ACCESS_READ,
  HASH_STAT_ACCESS_WRITE,
  HASH_STAT_COLLIDE_READ,
  HASH_STAT_COLLIDE_WRITE,
  HASH_STAT_USED,
  HASH_STAT_COMPARE_READ,
  HASH_STAT_COMPARE_WRITE,
  HASH_STATISTICS
};

struct hash_table {
  hash_entry *slots;   // size entries plus the wall
  hash_entry *wall;
  unsigned size;
  unsigned sizelog;
  unsigned mask;
  unsigned full;       // grow when more than this many are used
  unsigned deleted;    // deleted markers currently in the slots
  unsigned long stat[HASH_STATISTICS];
};

// The marker stored as the key of a deleted slot.
extern const char hash_deleted_key[];

hash_table *hash_new();
void hash_die(hash_table *table);
// What one hash_find adds to the read counts.
struct hash_read_cost {
  unsigned long accesses, collisions, compares;
};
// hash_find without counting it: *cost gets what it would have counted, for
// hash_count_read when the answer is used.
void *hash_find_uncounted(hash_table *table, const char *key, hash_read_cost *cost);
void hash_count_read(hash_table *table, const hash_read_cost *cost);
// Frees the slots once no key will be asked for again; the counts stay for the statistics.
// The table then finds nothing and takes nothing ("no_room").
void hash_free_slots(hash_table *table);
// Null, "exists" when the key is present (its value is left), or "no_room".
const char *hash_insert(hash_table *table, const char *key, void *value);
// Adds the key or overwrites its value; null, or "no_room".
const char *hash_jam(hash_table *table, const char *key, void *value);
// Overwrites the value of a present key and returns the old one; null when absent.
void *hash_replace(hash_table *table, const char *key, void *value);
// Removes the key and returns its value; null when absent.
void *hash_delete(hash_table *table, const char *key);
void *hash_find(hash_table *table, const char *key);
// Calls `function` for every key and value, in slot order.
void hash_traverse(hash_table *table, void (*function)(const char *key, void *value));
// "<name> hash statistics:" and four lines; nothing for a null table.
void hash_print_statistics(FILE *stream, const char *name, hash_table *table);
// The hash code of a key for a table of 2^sizelog slots.
uint32_t hash_code(const char *key, unsigned sizelog);
// The slot of a 2^sizelog-slot table where the probe for hash code `h` starts.
uint32_t hash_start(uint32_t h, unsigned sizelog);
