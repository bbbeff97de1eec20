// The open-file cache: every handle with an open stream sits in a ring ordered by use, and
// at most MOX_CACHE_MAX_OPEN streams are open at once. The least recently used cacheable
// file is closed to make room and reopened at its saved position when it is next used.
//
// Handles opened on the caller's own descriptor are not cacheable and are never closed
// here, so with only such handles the count may pass the limit.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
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
  mox_stream_block *b = kill->stream_block;
  kill->where = b != nullptr && b->reads ? b->pos : ftello(kill->iostream);
  return mox_cache_delete(kill);
}

bool mox_cache_delete(mox *abfd) {
  bool ok = true;
  if (fclose(abfd->iostream) != 0) {
    mox_set_error(mox_error_system_call);
    ok = false;
  }
  // The block goes with its stream; a reopened stream starts a new one.
  free(abfd->stream_block);
  abfd->stream_block = nullptr;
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

mox_stream_block *mox_cache_new_read_block(mox *owner, FILE *f) {
  if (owner->direction != read_direction) return nullptr;
  auto *b = static_cast<mox_stream_block *>(malloc(sizeof(mox_stream_block)));
  if (b == nullptr) return nullptr;  // the C stream still works
  // Only a regular file can be read at any position; a pipe stays with the C stream.
  struct stat st;
  off_t here = ftello(f);
  b->reads = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && here >= 0;
  b->pos = here;
  b->start = 0;
  b->len = 0;
  owner->stream_block = b;
  return b->reads ? b : nullptr;
}

namespace {

// Reads COUNT bytes at POSITION, fewer only at the end of the file or on an error.
size_t pread_full(int fd, unsigned char *out, size_t count, file_ptr position, bool *failed) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, out + done, count - done,
                      static_cast<off_t>(position) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      *failed = true;
      break;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

size_t mox_block_read_more(mox_stream_block *b, int fd, void *out, size_t want, bool *failed) {
  auto *dest = static_cast<unsigned char *>(out);
  size_t done = 0;
  *failed = false;
  while (done < want) {
    if (b->pos >= b->start && b->pos < b->start + static_cast<file_ptr>(b->len)) {
      size_t offset = static_cast<size_t>(b->pos - b->start);
      size_t n = b->len - offset;
      if (n > want - done) n = want - done;
      std::memcpy(dest + done, b->data + offset, n);
      done += n;
      b->pos += static_cast<file_ptr>(n);
      continue;
    }
    if (want - done >= sizeof b->data) {
      // A large read goes straight to the caller.
      size_t n = pread_full(fd, dest + done, want - done, b->pos, failed);
      done += n;
      b->pos += static_cast<file_ptr>(n);
      break;
    }
    b->len = 0;
    b->start = b->pos;
    b->len = pread_full(fd, b->data, sizeof b->data, b->pos, failed);
    if (b->len == 0) break;
  }
  return done;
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
