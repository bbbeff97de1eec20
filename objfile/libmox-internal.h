// Inside the object-file library only: the open-file cache, file access below the handle
// and the rest of the library's own helpers.
#ifndef OBJFILE_LIBMOX_INTERNAL_H
#define OBJFILE_LIBMOX_INTERNAL_H

#include "objfile/libmox-target.h"

#endif
