// The object-format-name hook of the three MIPS ECOFF emulations. The core never calls it:
// the output format comes from mips_target_format.
#include "assembler/messages.h"
#include "assembler/tc.h"

const char *mipsecoff_mox_name() { yomp_abort("config/e-mipsecoff", 9, "mipsecoff_mox_name"); }
