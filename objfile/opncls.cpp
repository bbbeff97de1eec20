// Creating, opening and closing handles, and memory from a handle's pool.
//
// Opening never reads the file: the format is found later by mox_check_format or set by
// mox_set_format. A failed open leaves no handle behind.
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "objfile/archive.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"
#include "utility/objalloc.h"

static void free_handle(mox *abfd) {
  objalloc_free(abfd->memory);
  free(abfd);
}

mox *_mox_new_mox() {
  mox *nbfd = static_cast<mox *>(mox_zmalloc(sizeof(mox)));
  if (nbfd == nullptr) return nullptr;
  nbfd->memory = objalloc_create();
  if (nbfd->memory == nullptr) {
    mox_set_error(mox_error_no_memory);
    free(nbfd);
    return nullptr;
  }
  nbfd->arch_info = &mox_default_arch_struct;
  nbfd->direction = no_direction;
  nbfd->format = mox_unknown;
  nbfd->iostream = nullptr;
  nbfd->where = 0;
  nbfd->sections = nullptr;
  nbfd->section_tail = &nbfd->sections;
  return nbfd;
}

mox *_mox_new_mox_contained_in(mox *archive) {
  mox *nbfd = _mox_new_mox();
  if (nbfd == nullptr) return nullptr;
  nbfd->xvec = archive->xvec;
  nbfd->my_archive = archive;
  nbfd->direction = read_direction;
  nbfd->target_defaulted = archive->target_defaulted;
  return nbfd;
}

mox *mox_openr(const char *filename, const char *target) {
  mox *nbfd = _mox_new_mox();
  if (nbfd == nullptr) return nullptr;
  if (mox_find_target(target, nbfd) == nullptr) {
    free_handle(nbfd);
    mox_set_error(mox_error_invalid_target);
    return nullptr;
  }
  nbfd->filename = filename;
  nbfd->direction = read_direction;
  if (mox_open_file(nbfd) == nullptr) {
    mox_set_error(mox_error_system_call);
    free_handle(nbfd);
    return nullptr;
  }
  return nbfd;
}

mox *mox_fdopenr(const char *filename, const char *target, int fd) {
  mox_set_error(mox_error_system_call);
  int fdflags = fcntl(fd, F_GETFL, nullptr);
  if (fdflags == -1) return nullptr;

  mox *nbfd = _mox_new_mox();
  if (nbfd == nullptr) return nullptr;
  if (mox_find_target(target, nbfd) == nullptr) {
    free_handle(nbfd);
    mox_set_error(mox_error_invalid_target);
    return nullptr;
  }

  switch (fdflags & O_ACCMODE) {
    case O_RDONLY:
      nbfd->iostream = fdopen(fd, "rb");
      nbfd->direction = read_direction;
      break;
    case O_WRONLY:
      // "r+b" needs a readable descriptor on this host; fdopen never truncates, so "wb"
      // gives the same stream.
      nbfd->iostream = fdopen(fd, "wb");
      nbfd->direction = write_direction;
      break;
    case O_RDWR:
      nbfd->iostream = fdopen(fd, "r+b");
      nbfd->direction = both_direction;
      break;
    default:
      abort();
  }
  if (nbfd->iostream == nullptr) {
    free_handle(nbfd);
    return nullptr;
  }
  nbfd->filename = filename;
  // The stream is the caller's descriptor: the cache must never close it behind its back.
  nbfd->cacheable = false;
  if (!mox_cache_init(nbfd)) {
    // The stream wraps the caller's descriptor, which the caller still owns on failure.
    free_handle(nbfd);
    return nullptr;
  }
  nbfd->opened_once = true;
  return nbfd;
}

mox *mox_openw(const char *filename, const char *target) {
  mox_set_error(mox_error_system_call);
  mox *nbfd = _mox_new_mox();
  if (nbfd == nullptr) return nullptr;
  if (mox_find_target(target, nbfd) == nullptr) {
    free_handle(nbfd);
    return nullptr;
  }
  nbfd->filename = filename;
  nbfd->direction = write_direction;
  if (mox_open_file(nbfd) == nullptr) {
    mox_set_error(mox_error_system_call);
    free_handle(nbfd);
    return nullptr;
  }
  return nbfd;
}

// Closes a handle, writing its contents first when `write` is set and it is an output. A
// failed write leaves the handle open (mox_close_all_done can still release it).
static bool close_handle(mox *abfd, bool write) {
  if (write && abfd->direction != read_direction && abfd->direction != both_direction) {
    if (!MOX_SEND_FMT(abfd, _mox_write_contents, (abfd))) return false;
  }
  if (!MOX_SEND(abfd, _close_and_cleanup, (abfd))) return false;

  // Member handles live in their archive's cache: a closing member leaves it, a closing
  // archive closes the members still there. They share its stream, so this comes first.
  bool members_ok = _mox_archive_close_and_cleanup(abfd);

  bool ret = mox_cache_close(abfd) && members_ok;

  // An executable output gets execute permission wherever the umask allows reading it.
  if (ret && abfd->direction == write_direction && (abfd->flags & EXEC_P) != 0) {
    struct stat buf;
    if (stat(abfd->filename, &buf) == 0) {
      mode_t mask = umask(0);
      umask(mask);
      chmod(abfd->filename, 0777 & (buf.st_mode | ((S_IXUSR | S_IXGRP | S_IXOTH) & ~mask)));
    }
  }
  free_handle(abfd);
  return ret;
}

bool mox_close(mox *abfd) { return close_handle(abfd, true); }

bool mox_close_all_done(mox *abfd) { return close_handle(abfd, false); }

void *mox_alloc(mox *abfd, size_t size) {
  void *p = objalloc_alloc(abfd->memory, size);
  if (p == nullptr) mox_set_error(mox_error_no_memory);
  return p;
}

void *mox_zalloc(mox *abfd, size_t size) {
  void *p = mox_alloc(abfd, size);
  if (p != nullptr) memset(p, 0, size == 0 ? 1 : size);
  return p;
}

void mox_release(mox *abfd, void *block) { objalloc_free_block(abfd->memory, block); }

void mox_init() {}
