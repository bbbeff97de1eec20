// The assembler reaching the link header.
#include "objfile/libmox-link.h"
#include "objfile/ecoff-api.h"
