// MIPS ECOFF symbols carry no leading underscore.
#include "demangler/underscore.h"

constinit const bool prepends_underscore = false;
