// New files under a name nobody else can have chosen first, for outputs that are written
// aside and renamed into place only when complete.
#ifndef UTILITY_TEMPFILE_H
#define UTILITY_TEMPFILE_H

// Creates a new file in the directory part of PATH (up to its last '/'; none: the current
// directory) named PREFIX and six random characters, with the modes an ordinary new file
// gets (0666 less the umask). Returns its descriptor, write-only and close-on-exec, and
// stores the name (xmalloc'd) in *NAME; -1 with errno set when no such file can be made.
// The file is created exclusively, so another user cannot plant a file or link under it.
int create_temp_beside(const char *path, const char *prefix, char **name);

// Removes PATH when it names a plain file or a symbolic link; a device, a pipe or a socket
// named as an output (/dev/null, as root) is left alone. True when something was removed.
bool unlink_if_ordinary(const char *path);

#endif
