// Records placed in memory taken from a pool (objalloc, obstack, a handle's or a model's
// pool). Pools never run destructors, so every such record is trivially destructible;
// each is zero-filled and value-initialised in place. Every pool's typed allocation
// helper is written over these.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

// The bytes of `count` records of T, or false when that overflows a size_t.
template <class T>
constexpr bool pool_array_bytes(std::size_t count, std::size_t *bytes) {
  if (count > static_cast<std::size_t>(-1) / 2 / sizeof(T)) return false;
  *bytes = count * sizeof(T);
  return true;
}

// A record of T in the block at `p` (null stays null).
template <class T>
T *pool_place(void *p) {
  static_assert(std::is_trivially_destructible_v<T>, "pool records are never destroyed");
  static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned record");
  if (!p) return nullptr;
  std::memset(p, 0, sizeof(T));
  return ::new (p) T{};
}

// `count` records of T in the block at `p`, which holds pool_array_bytes<T>(count) bytes.
template <class T>
T *pool_place_array(void *p, std::size_t count) {
  static_assert(std::is_trivially_destructible_v<T>, "pool records are never destroyed");
  static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned record");
  if (!p) return nullptr;
  std::memset(p, 0, count * sizeof(T));
  T *first = static_cast<T *>(p);
  for (std::size_t i = 0; i < count; i++) ::new (first + i) T{};
  return first;
}
