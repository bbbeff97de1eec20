// The core-file queries. No target of the system reads core files, so a core handle's
// answer comes from the target's refusing operations; the checks keep other handles from
// reaching the core slots at all.
#include "tools/corefile.h"


char *mox_core_file_failing_command(mox *abfd) {
  if (abfd->format != mox_core) {
    mox_set_error(mox_error_invalid_operation);
    return nullptr;
  }
  return mox_target_core_file_failing_command(abfd);
}

int mox_core_file_failing_signal(mox *abfd) {
  if (abfd->format != mox_core) {
    mox_set_error(mox_error_invalid_operation);
    return 0;
  }
  return mox_target_core_file_failing_signal(abfd);
}

bool core_file_matches_executable_p(mox *core_bfd, mox *exec_bfd) {
  if (core_bfd->format != mox_core || exec_bfd->format != mox_object) {
    mox_set_error(mox_error_wrong_format);
    return false;
  }
  return mox_target_core_file_matches_executable_p(core_bfd, exec_bfd);
}

