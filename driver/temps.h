// Temporary files: the base of their names, the private directory they live in, and the
// two deletion queues.
#ifndef DRIVER_TEMPS_H
#define DRIVER_TEMPS_H

// Base of every temporary name of the run (the template codes append to it).
extern const char *temp_filename;
extern int temp_filename_length;

// Makes temp_filename: a unique "cc" name inside a directory of this run's own, made
// with mode 0700 in the temporary-file directory, so that no other user can plant a
// file or link under any name derived from it.
void make_temp_base();
// Removes the private directory (it must be empty by then; what a pass left there
// stays, like any file the driver did not queue).
void remove_temp_dir();

// Queues a copy of NAME for deletion at the end of the run and/or when the current
// input fails; a name already in a queue is not queued there again.
void record_temp_file(const char *name, bool always, bool on_failure);
// Removes NAME when it is a regular file.
void delete_if_ordinary(const char *name);
// Deletes (newest first) and empties the always-delete queue.
void delete_temp_files();
// Deletes the failure queue's files; the queue stays.
void delete_failure_queue();
// Empties the failure queue without deleting.
void clear_failure_queue();

// Handler for SIGINT, SIGHUP, SIGTERM and SIGPIPE: deletes both queues and ends the
// driver by the same signal.
void fatal_error(int signum);

#endif
