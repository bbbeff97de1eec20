// One open source file, read in 32768-byte blocks, directly or through the scrubber.
#pragma once

#include <cstddef>

inline constexpr size_t input_file_buffer_size = 32768;

// Sets up the file layer (nothing to do beyond the static buffer).
void input_file_begin();
void input_file_end();
// Opens the named file ("" is standard input); reads the first line to notice #NO_APP.
// An unopenable file is reported and reads as empty.
void input_file_open(const char *filename, int preprocess);
// Reads the next block into `where` (room for input_file_buffer_size bytes); returns the
// end of the data, or null at the end of the file (which is then closed).
char *input_file_give_next_buffer(char *where);
void input_file_close();
// The file level's state for the input stack: saved with the scrubber state and reset.
struct input_file_saved_state;
input_file_saved_state *input_file_push();
void input_file_pop(input_file_saved_state *saved);
