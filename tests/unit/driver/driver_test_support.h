// Shared set-up for the driver's unit tests: the run-wide state begun once, a switch
// table built from words, and the commands that execute() would have run.
#ifndef TESTS_UNIT_DRIVER_SUPPORT_H
#define TESTS_UNIT_DRIVER_SUPPORT_H

#include <string>
#include <vector>

using command_words = std::vector<std::string>;

// Begins the obstacks, the argument buffer, the named templates and the compiler table.
void driver_test_init();

// Replaces the switch table: each entry is a switch name, optionally followed by
// "=ARG" pieces after a '\x01' separator for its arguments ("o\x01x.o").
void set_switches(const std::vector<std::string> &names);

// Sets the current input as the driver's input loop does.
void set_input(const char *name);

// The commands execute() was asked to run since the last call, and the result it
// gives (0, or -1 to play a failing pass).
std::vector<command_words> take_commands();
void set_execute_result(int result);

// Keeps a block the driver allocated for the run reachable until the tests end.
void keep_for_run(const void *block);

#endif
