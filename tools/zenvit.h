// The strip program and its copying personality: one copy engine, two option front ends.
#ifndef TOOLS_ZENVIT_H
#define TOOLS_ZENVIT_H

// Which front end main runs: 1 strip_main, 0 copy_main, negative: strip when the program
// name ends in "strip". Fixed when the program is built.
extern int is_strip;

// The strip front end: options, then every file operand in turn. Returns 0; the exit
// status is the engine's.
int strip_main(int argc, char **argv);
// The copying front end: options, then one copy of IN-FILE to OUT-FILE or over itself.
int copy_main(int argc, char **argv);

#endif
