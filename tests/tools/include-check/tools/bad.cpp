// A program reaching a back-end header.
#include "objfile/libmox-target.h"
