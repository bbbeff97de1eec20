// The open-file cache: every handle with an open stream sits in a ring ordered by use, and
// at most MOX_CACHE_MAX_OPEN streams are open at once. The least recently used cacheable
// file is closed to make room and reopened at its saved position when it is next used.
//
// Handles opened on the caller's own descriptor are not cacheable and are never closed
// here, so with only such handles the count may pass the limit.
#include <cstdio>

#include <unistd.h>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

mox *mox_last_cache = nullptr;
static int open_files = 0;

int mox_cache_open_count() { return open_files; }

// Links X in just before Y (so it becomes the most recently used when Y was the front).
static void insert(mox *x, mox *y) {
  if (y != nullptr) {
    x->lru_next = y;
    x->lru_prev = y->lru_prev;
    y->lru_prev->lru_next = x;
    y->lru_prev = x;
  } else {
    x->lru_next = x;
    x->lru_prev = x;
  }
  mox_last_cache = x;
}

static void snip(mox *x) {
  x->lru_prev->lru_next = x->lru_next;
  x->lru_next->lru_prev = x->lru_prev;
  if (mox_last_cache == x) {
    mox_last_cache = x->lru_next;
    if (mox_last_cache == x) mox_last_cache = nullptr;
  }
  x->lru_prev = x->lru_next = nullptr;
}

// Closes the least recently used cacheable file; true when there was none to close.
static bool close_one() {
  mox *kill = nullptr;
  if (mox_last_cache != nullptr) {
    for (kill = mox_last_cache->lru_prev; !kill->cacheable; kill = kill->lru_prev) {
      if (kill == mox_last_cache) {
        kill = nullptr;
        break;
      }
    }
  }
  if (kill == nullptr) return true;
  kill->where = ftello(kill->iostream);
  return mox_cache_delete(kill);
}

bool mox_cache_delete(mox *abfd) {
  bool ok = true;
  if (fclose(abfd->iostream) != 0) {
    mox_set_error(mox_error_system_call);
    ok = false;
  }
  snip(abfd);
  abfd->iostream = nullptr;
  --open_files;
  return ok;
}

bool mox_cache_init(mox *abfd) {
  MOX_ASSERT(abfd->iostream != nullptr);
  if (open_files >= MOX_CACHE_MAX_OPEN && !close_one()) return false;
  insert(abfd, mox_last_cache);
  ++open_files;
  return true;
}

bool mox_cache_close(mox *abfd) {
  if (abfd->iostream == nullptr) return true;
  return mox_cache_delete(abfd);
}

FILE *mox_open_file(mox *abfd) {
  abfd->cacheable = true;
  if (open_files >= MOX_CACHE_MAX_OPEN && !close_one()) return nullptr;
  switch (abfd->direction) {
    case read_direction:
    case no_direction:
      abfd->iostream = fopen(abfd->filename, "rb");
      break;
    case both_direction:
    case write_direction:
      if (abfd->opened_once) {
        // A reopen must keep what was already written.
        abfd->iostream = fopen(abfd->filename, "r+b");
        if (abfd->iostream == nullptr) abfd->iostream = fopen(abfd->filename, "w+b");
      } else {
        unlink(abfd->filename);
        abfd->iostream = fopen(abfd->filename, "wb");
        abfd->opened_once = true;
      }
      break;
  }
  if (abfd->iostream != nullptr && !mox_cache_init(abfd)) {
    fclose(abfd->iostream);
    abfd->iostream = nullptr;
  }
  return abfd->iostream;
}

FILE *mox_cache_lookup_worker(mox *abfd) {
  // A member reads through its archive's stream.
  if (abfd->my_archive != nullptr) abfd = abfd->my_archive;
  if (abfd->iostream != nullptr) {
    if (abfd != mox_last_cache) {
      snip(abfd);
      insert(abfd, mox_last_cache);
    }
    return abfd->iostream;
  }
  if (mox_open_file(abfd) == nullptr) return nullptr;
  if (fseeko(abfd->iostream, static_cast<off_t>(abfd->where), SEEK_SET) != 0) return nullptr;
  return abfd->iostream;
}
