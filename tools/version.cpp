// The tool programs' version.
#include "tools/version.h"

const char program_version[] = "2.9";
