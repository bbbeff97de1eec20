// Concatenation of a null-terminated list of texts.
#pragma once

// Returns the texts joined in one block from xmalloc (the caller frees it).
// A null first argument gives the empty text.
char *concat(const char *first, ...) __attribute__((sentinel));
