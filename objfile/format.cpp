// Recognising a file's format by probing target vectors, and setting the format of a new
// output handle.
//
// A named target is tried first; otherwise (or when it does not match) every vector of the
// list is probed in order. The default vector wins over every other match; several other
// matches make the file ambiguous and the caller gets their names.
#include "objfile/format.h"

#include "objfile/libmox-internal.h"

#include <cstdio>
#include <cstdlib>

static bool read_p(const mox *abfd) {
  return abfd->direction == read_direction || abfd->direction == both_direction;
}

static bool format_in_range(mox_format format) {
  return static_cast<unsigned>(format) < static_cast<unsigned>(mox_type_end);
}

// The list handed to the caller is dropped: nothing dangles behind the caller's pointer.
static void drop_matches(char ***matching, char **matching_vector) {
  if (matching == nullptr) return;
  free(matching_vector);
  *matching = nullptr;
}

bool mox_check_format_matches_among(mox *abfd, mox_format format, char ***matching,
                                    const mox_target *const *vectors) {
  if (!read_p(abfd) || !format_in_range(abfd->format) || !format_in_range(format)) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  if (abfd->format != mox_unknown) return abfd->format == format;

  const mox_target *save_targ = abfd->xvec;
  char **matching_vector = nullptr;
  if (matching != nullptr) {
    size_t entries = 0;
    while (vectors[entries] != nullptr) entries++;
    matching_vector = static_cast<char **>(mox_malloc(sizeof(char *) * (entries + 2)));
    if (matching_vector == nullptr) return false;
    matching_vector[0] = nullptr;
    *matching = matching_vector;
  }

  abfd->format = format;
  const mox_target *right_targ = nullptr;
  int match_count = 0;

  // A failed rewind leaves the handle as it was found.
  auto give_up = [&]() {
    abfd->xvec = save_targ;
    abfd->format = mox_unknown;
    drop_matches(matching, matching_vector);
    return false;
  };

  if (!abfd->target_defaulted) {
    if (mox_seek(abfd, 0, SEEK_SET) != 0) return give_up();
    right_targ = MOX_SEND_FMT(abfd, _mox_check_format, (abfd));
    if (right_targ != nullptr) {
      abfd->xvec = right_targ;
      drop_matches(matching, matching_vector);
      return true;
    }
  }

  for (const mox_target *const *target = vectors; *target != nullptr; target++) {
    // Every file would be raw binary; that reading is only given when asked for by name.
    if (*target == &binary_vec) continue;
    abfd->xvec = *target;
    if (mox_seek(abfd, 0, SEEK_SET) != 0) return give_up();
    mox_set_error(mox_error_wrong_format);
    const mox_target *temp = MOX_SEND_FMT(abfd, _mox_check_format, (abfd));
    if (temp != nullptr) {
      right_targ = temp;
      match_count++;
      if (matching_vector != nullptr) {
        matching_vector[match_count - 1] = const_cast<char *>(temp->name);
        matching_vector[match_count] = nullptr;
      }
      if (temp == mox_default_vector[0]) {
        match_count = 1;
        if (matching_vector != nullptr) {
          matching_vector[0] = const_cast<char *>(temp->name);
          matching_vector[1] = nullptr;
        }
        break;
      }
    } else if (mox_get_error() != mox_error_wrong_format) {
      abfd->xvec = save_targ;
      abfd->format = mox_unknown;
      if (mox_get_error() != mox_error_file_ambiguously_recognized)
        drop_matches(matching, matching_vector);
      return false;
    }
  }

  if (match_count == 1) {
    abfd->xvec = right_targ;
    drop_matches(matching, matching_vector);
    return true;
  }

  abfd->xvec = save_targ;
  abfd->format = mox_unknown;
  if (match_count == 0) {
    mox_set_error(mox_error_file_not_recognized);
    drop_matches(matching, matching_vector);
  } else {
    mox_set_error(mox_error_file_ambiguously_recognized);
  }
  return false;
}

bool mox_check_format_matches(mox *abfd, mox_format format, char ***matching) {
  return mox_check_format_matches_among(abfd, format, matching, mox_target_vector);
}

bool mox_check_format(mox *abfd, mox_format format) {
  return mox_check_format_matches(abfd, format, nullptr);
}

bool mox_set_format(mox *abfd, mox_format format) {
  if (read_p(abfd) || !format_in_range(abfd->format) || !format_in_range(format)) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  if (abfd->format != mox_unknown) return abfd->format == format;
  abfd->format = format;
  if (!MOX_SEND_FMT(abfd, _mox_set_format, (abfd))) {
    abfd->format = mox_unknown;
    return false;
  }
  return true;
}
