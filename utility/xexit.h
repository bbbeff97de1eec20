// Exit hooks: functions registered with xatexit run newest first when the
// program ends through xexit.
#pragma once

// Set by the first xatexit to xatexit_cleanup; xexit calls it when set.
extern void (*_xexit_cleanup)(void);

// Registers a hook. Returns 0, or -1 when a new block of slots was needed
// and could not be allocated (nothing is registered then).
int xatexit(void (*function)(void));

// Runs every registered hook, newest first. Nothing is unregistered.
void xatexit_cleanup(void);

// Runs _xexit_cleanup (when set), then the C exit.
[[noreturn]] void xexit(int status);
