// A public header leaking the internal one.
#include "objfile/libmox-internal.h"
