// The character scrubber: raw source text into the canonical form the statement loop reads
// (comments gone, blanks reduced, labels joined to their colons, character constants as
// decimal numbers, preprocessor line markers as .appline/.appfile).
//
// A resumable state machine: do_scrub_chars stops when its output area is full and
// continues later from the same point, also in the middle of a construct or an input block.
#pragma once

#include <cstddef>

// Builds the character classes. m68k_mri is always 0 in this system.
void do_scrub_begin(int m68k_mri);
// Fills `to` with at most `size` bytes and returns how many; 0 when the input is exhausted.
// `get(&from)` sets from to the next input block and returns its length (0 at the end).
size_t do_scrub_chars(size_t (*get)(char **from), char *to, size_t size);
// Saves the whole scrubber state (an included file starts) and resets it.
struct app_saved_state;
app_saved_state *app_push();
// Names the source being scrubbed for the scrubber's own warnings: its file and the line
// of its next input character.
void app_set_source(const char *file, unsigned line);
// Restores a state saved by app_push and frees the copy.
void app_pop(app_saved_state *saved);
// The value of the escape letter after a backslash in a character constant.
int process_escape(int c);
