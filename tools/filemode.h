// File modes as listings show them: "drwxr-xr-x".
#ifndef TOOLS_FILEMODE_H
#define TOOLS_FILEMODE_H

// Writes the 10 characters of MODE's string into BUFFER, without a terminator: the
// type letter, then the owner, group and others rwx triples with the set-user-id,
// set-group-id and sticky bits folded in (s/S, s/S, t/T).
void mode_string(unsigned long mode, char *buffer);

#endif
