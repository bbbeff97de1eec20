// What a back end of the object-file library includes: the target-vector slot types, the
// slot stubs, the completeness check of a vector and the dispatch through a handle's vector.
#ifndef OBJFILE_LIBMOX_TARGET_H
#define OBJFILE_LIBMOX_TARGET_H

#include "objfile/libmox-link.h"
#include "objfile/libmox.h"

#endif
