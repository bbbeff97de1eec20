// Format recognition over a chosen list of vectors.
#ifndef OBJFILE_FORMAT_H
#define OBJFILE_FORMAT_H

#include "objfile/libmox-target.h"
#include "objfile/libmox.h"

// mox_check_format_matches probing VECTORS (null-terminated) in place of mox_target_vector;
// the "binary" vector is never probed. Lets a caller recognise files among its own vectors.
bool mox_check_format_matches_among(mox *abfd, mox_format format, char ***matching,
                                    const mox_target *const *vectors);

#endif
