// Inside the object-file library only: the open-file cache, new handles and the rest of
// the library's own helpers.
#ifndef OBJFILE_LIBMOX_INTERNAL_H
#define OBJFILE_LIBMOX_INTERNAL_H

#include <cstdio>

#include "objfile/libmox-target.h"

// New handles, before a format is set.
mox *_mox_new_mox();
mox *_mox_new_mox_contained_in(mox *archive);

// The open-file cache: at most MOX_CACHE_MAX_OPEN streams are open at once.
constexpr int MOX_CACHE_MAX_OPEN = 10;
extern mox *mox_last_cache;
FILE *mox_cache_lookup_worker(mox *abfd);
inline FILE *mox_cache_lookup(mox *abfd) {
  return (abfd == mox_last_cache && abfd->iostream) ? abfd->iostream
                                                     : mox_cache_lookup_worker(abfd);
}
FILE *mox_open_file(mox *abfd);
bool mox_cache_init(mox *abfd);
bool mox_cache_delete(mox *abfd);
int mox_cache_open_count();

#endif
