// The tool programs' version.
#ifndef TOOLS_VERSION_H
#define TOOLS_VERSION_H

extern const char program_version[];  // "2.9"

#endif
