// Inside the object-file library only: the open-file cache, new handles and the rest of
// the library's own helpers.
#ifndef OBJFILE_LIBMOX_INTERNAL_H
#define OBJFILE_LIBMOX_INTERNAL_H

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "objfile/libmox-target.h"

// New handles, before a format is set.
mox *_mox_new_mox();
mox *_mox_new_mox_contained_in(mox *archive);

// The open-file cache: at most MOX_CACHE_MAX_OPEN streams are open at once.
constexpr int MOX_CACHE_MAX_OPEN = 10;
extern mox *mox_last_cache;
FILE *mox_cache_lookup_worker(mox *abfd);
inline FILE *mox_cache_lookup(mox *abfd) {
  // A member reads through its archive's stream.
  mox *owner = abfd->my_archive != nullptr ? abfd->my_archive : abfd;
  return (owner == mox_last_cache && owner->iostream) ? owner->iostream
                                                       : mox_cache_lookup_worker(abfd);
}
FILE *mox_open_file(mox *abfd);

// A stream's buffer. A read stream of a regular file is read here with pread and its
// position kept in `pos`, so that seeking among the members of an archive costs no system
// call; the C stream then only holds the descriptor. The block is as large as the file up
// to MOX_STREAM_BLOCK_SIZE and keeps the file's status until a read reaches the end of
// the file. A read that meets the end forgets the contents too, as the C library forgets
// its buffer there, so a file that changed is read (and asked) again. Freed when the
// stream is closed.
constexpr size_t MOX_STREAM_BLOCK_SIZE = 64 * 1024;
struct mox_stream_block {
  bool reads;        // false: not a regular file, the C stream reads it
  file_ptr pos;      // the stream's position
  file_ptr start;    // file position of data[0]
  size_t len;        // bytes of data[] that hold the file
  size_t room;       // bytes data[] can hold
  bool st_known;     // st holds the file's status
  struct stat st;
  unsigned char *data;  // follows the record in its allocation
};
// The block through which the stream F of handle ABFD (or of its archive) is read, or null
// when the C stream is read directly.
mox_stream_block *mox_cache_new_read_block(mox *owner, FILE *f);
inline mox_stream_block *mox_cache_read_block(mox *abfd, FILE *f) {
  mox *owner = abfd->my_archive != nullptr ? abfd->my_archive : abfd;
  if (owner->stream_block != nullptr)
    return owner->stream_block->reads ? owner->stream_block : nullptr;
  return mox_cache_new_read_block(owner, f);
}
// The status of a read stream's regular file, asked again only after a read reached the
// end of the file; false when the stream has no such block.
bool mox_cache_stat(mox *abfd, struct stat *st);
// Reads up to WANT bytes at the block's position; *FAILED tells a system error from the end.
size_t mox_block_read_more(mox_stream_block *b, int fd, void *out, size_t want, bool *failed);
inline size_t mox_block_read(mox_stream_block *b, int fd, void *out, size_t want, bool *failed) {
  if (b->pos >= b->start && b->pos - b->start <= static_cast<file_ptr>(b->len) &&
      want <= b->len - static_cast<size_t>(b->pos - b->start)) {
    std::memcpy(out, b->data + (b->pos - b->start), want);
    b->pos += static_cast<file_ptr>(want);
    *failed = false;
    return want;
  }
  return mox_block_read_more(b, fd, out, want, failed);
}
bool mox_cache_init(mox *abfd);
bool mox_cache_delete(mox *abfd);
int mox_cache_open_count();

#endif
