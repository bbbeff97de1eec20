// Running the command the template interpreter has collected in its argument buffer.
#ifndef DRIVER_RUN_H
#define DRIVER_RUN_H

// Looks each program up along the program prefixes, echoes the command with -v, runs
// it and decodes how it ended. 0, or -1 when it failed or was killed.
int execute();

#endif
