// Names for temporary files, each made by creating the file (or directory) exclusively,
// so that no other process can have planted it first. The caller owns the returned
// string (free it) and the file it names.
#ifndef TOOLS_CHOOSE_TEMP_H
#define TOOLS_CHOOSE_TEMP_H

// DIR/ccXXXXXX with the X characters made unique, in the first usable directory of
// $TMPDIR, $TMP, $TEMP, /tmp, /usr/tmp, else ".". The name is reserved by creating an
// empty file of that name (mode 0600), which the caller removes when done; names made by
// appending suffixes to it are the caller's to create exclusively. Ends the program with
// status 1 when no such file can be created.
char *choose_temp_base();

// DIR/stXXXXXX (stXXXXXX for a name without a directory) beside FILENAME, for writing new
// contents that are then renamed over FILENAME. The file is created empty (mode 0600) and
// is the caller's to replace: write the new contents under this name and rename it over
// the target. When it cannot be created the result is the empty string, with errno set,
// so that opening it fails.
char *make_tempname(const char *filename);

// The same for a scratch directory (mode 0700) beside FILENAME. *NAME is always set to a
// new string: the directory made, or, on failure (false, errno set), the name that was
// tried.
bool make_tempdir(const char *filename, char **name);

#endif
