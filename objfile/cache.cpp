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
#include "utility/tempfile.h"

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

namespace {

// A block for the stream F standing at POSITION; null without memory (the C stream still
// works then).
mox_stream_block *new_block(FILE *f, file_ptr position) {
  struct stat st{};
  // Only a regular file can be read at any position; a pipe stays with the C stream.
  bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && position >= 0;
  size_t room = 0;
  if (regular) {
    room = MOX_STREAM_BLOCK_SIZE;
    if (st.st_size < static_cast<off_t>(room))
      room = (static_cast<size_t>(st.st_size) + 4095) & ~size_t{4095};
    if (room == 0) room = 4096;
  }
  auto *b = static_cast<mox_stream_block *>(malloc(sizeof(mox_stream_block) + room));
  if (b == nullptr) return nullptr;
  b->reads = regular;
  b->pos = position;
  b->start = 0;
  b->len = 0;
  b->room = room;
  b->st_known = regular;
  b->st = st;
  b->data = reinterpret_cast<unsigned char *>(b + 1);
  return b;
}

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

// Fills the block from POSITION with one read: a short one is the end of the file, or a
// part the next fill continues.
size_t fill(mox_stream_block *b, int fd, bool *failed) {
  ssize_t n;
  do n = pread(fd, b->data, b->room, static_cast<off_t>(b->pos));
  while (n < 0 && errno == EINTR);
  b->start = b->pos;
  b->len = n < 0 ? 0 : static_cast<size_t>(n);
  if (n < 0) *failed = true;
  // Short: the end of the file was read, whose status is asked again when next wanted.
  if (b->len < b->room) b->st_known = false;
  return b->len;
}

}  // namespace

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
        // A device or a pipe named as the output is written in place, never removed.
        unlink_if_ordinary(abfd->filename);
        abfd->iostream = fopen(abfd->filename, "wb");
        abfd->opened_once = true;
      }
      break;
  }
  if (abfd->iostream != nullptr && !mox_cache_init(abfd)) {
    fclose(abfd->iostream);
    abfd->iostream = nullptr;
  }
  // A new read stream stands at 0; a reopened one is put back at its place below.
  if (abfd->iostream != nullptr && abfd->direction == read_direction &&
      abfd->stream_block == nullptr)
    abfd->stream_block = new_block(abfd->iostream, 0);
  return abfd->iostream;
}

mox_stream_block *mox_cache_new_read_block(mox *owner, FILE *f) {
  if (owner->direction != read_direction) return nullptr;
  off_t here = ftello(f);
  mox_stream_block *b = new_block(f, here);
  if (b == nullptr) return nullptr;
  owner->stream_block = b;
  return b->reads ? b : nullptr;
}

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
    if (want - done >= b->room) {
      // A large read goes straight to the caller.
      size_t n = pread_full(fd, dest + done, want - done, b->pos, failed);
      if (n < want - done) {
        b->len = 0;
        b->st_known = false;
      }
      done += n;
      b->pos += static_cast<file_ptr>(n);
      break;
    }
    if (fill(b, fd, failed) == 0) break;
  }
  return done;
}

bool mox_cache_stat(mox *abfd, struct stat *st) {
  mox *owner = abfd->my_archive != nullptr ? abfd->my_archive : abfd;
  mox_stream_block *b = owner->stream_block;
  if (b == nullptr || !b->reads || owner->iostream == nullptr) return false;
  if (!b->st_known) {
    if (fstat(fileno(owner->iostream), &b->st) != 0) return false;
    b->st_known = true;
  }
  *st = b->st;
  return true;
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
  if (mox_stream_block *b = abfd->stream_block; b != nullptr && b->reads) {
    b->pos = abfd->where;
    return abfd->iostream;
  }
  if (fseeko(abfd->iostream, static_cast<off_t>(abfd->where), SEEK_SET) != 0) return nullptr;
  return abfd->iostream;
}
