// The output object file: opened for writing under the back end's target name, closed
// once the object and the listing are written.
#include "assembler/output-file.h"

#include "assembler/as.h"
#include "assembler/messages.h"
#include "assembler/tc.h"
#include "utility/xexit.h"

void output_file_create(const char *name) {
  if (name[0] == '-' && name[1] == 0) yomp_fatal("Can't open a mox on stdout %s ", name);
  stdoutput = mox_openw(name, mips_target_format());
  if (!stdoutput) {
    // name may be a temporary standing in for the output: the message names the output.
    yomp_perror("FATAL: Can't create %s", out_file_name);
    xexit(1);
  }
  mox_set_format(stdoutput, mox_object);
  mox_set_arch_mach(stdoutput, mox_arch_mips, 0);
  if (flag_traditional_format) stdoutput->flags |= MOX_TRADITIONAL_FORMAT;
}

void output_file_close(const char *filename) {
  if (!mox_close(stdoutput)) {
    mox_perror(filename);
    yomp_perror("FATAL: Can't close %s\n", filename);
    xexit(1);
  }
  stdoutput = nullptr;
}
