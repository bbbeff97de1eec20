// Error texts that are never missing.
#pragma once

// The C library's text for the error number, or "undocumented error #N"
// (in a static buffer that the next such call overwrites) when it has none.
const char *xstrerror(int error_number);
