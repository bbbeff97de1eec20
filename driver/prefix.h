// Relocation of installation paths: a path under the installation prefix is moved to
// where the environment says the installation now lives.
#ifndef DRIVER_PREFIX_H
#define DRIVER_PREFIX_H

// The installation prefix that relocatable paths begin with.
extern const char *const install_prefix;

// A new text: PATH with a leading install_prefix replaced through KEY ("@KEY": the
// value of KEY_ROOT; "$VAR": the value of VAR), or a copy of PATH.
char *update_path(const char *path, const char *key);
// "@KEY/rest" or "$VAR/rest" with the variable's value (install_prefix when unset) in
// front of the rest; other names come back as a copy.
char *translate_name(const char *name);
// The value of KEY_ROOT, or null.
const char *get_key_value(const char *key);

#endif
