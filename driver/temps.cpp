// Temporary files and their deletion. The name base comes from the shared
// temporary-name module; the files themselves go into a directory that this run
// creates exclusively, because the passes create their outputs by name and cannot
// open them exclusively themselves.
#include "driver/temps.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "driver/zorc.h"
#include "tools/choose-temp.h"

const char *temp_filename;
int temp_filename_length;

namespace {

struct temp_file_entry {
  char *name;
  temp_file_entry *next;
};

temp_file_entry *always_delete_queue;
temp_file_entry *failure_delete_queue;
char *temp_dir;

bool in_queue(temp_file_entry *queue, const char *name) {
  for (temp_file_entry *t = queue; t; t = t->next)
    if (std::strcmp(t->name, name) == 0) return true;
  return false;
}

void push(temp_file_entry **queue, char *name) {
  auto *t = static_cast<temp_file_entry *>(xmalloc(sizeof(temp_file_entry)));
  t->name = name;
  t->next = *queue;
  *queue = t;
}

// The list is detached before it is freed: the signal handler walks the queues at any
// moment and must never meet a freed entry.
void free_queue(temp_file_entry **queue) {
  temp_file_entry *t = *queue;
  *queue = nullptr;
  for (temp_file_entry *next; t; t = next) {
    next = t->next;
    std::free(t->name);
    std::free(t);
  }
}

}  // namespace

void make_temp_base() {
  // The reserved base file only fixes the directory and the unique part; the names
  // the passes write are all inside the private directory beside it.
  char *base = choose_temp_base();
  if (!make_tempdir(base, &temp_dir)) {
    int saved = errno;
    unlink(base);
    errno = saved;
    pfatal_with_name(temp_dir);
  }
  unlink(base);
  // Every way out of the run (queries included) leaves no directory behind.
  std::atexit(remove_temp_dir);
  const char *slash = std::strrchr(base, '/');
  temp_filename = concat(temp_dir, "/", slash ? slash + 1 : base, nullptr);
  temp_filename_length = static_cast<int>(std::strlen(temp_filename));
  std::free(base);
}

void remove_temp_dir() {
  if (temp_dir) rmdir(temp_dir);
}

void record_temp_file(const char *name, bool always, bool on_failure) {
  if (always && !in_queue(always_delete_queue, name)) push(&always_delete_queue, save_string(name));
  if (on_failure && !in_queue(failure_delete_queue, name))
    push(&failure_delete_queue, save_string(name));
}

void delete_if_ordinary(const char *name) {
  struct stat st;
  if (stat(name, &st) == 0 && S_ISREG(st.st_mode))
    if (unlink(name) < 0 && verbose_flag) perror_with_name(name);
}

void delete_temp_files() {
  for (temp_file_entry *t = always_delete_queue; t; t = t->next) delete_if_ordinary(t->name);
  free_queue(&always_delete_queue);
}

void delete_failure_queue() {
  for (temp_file_entry *t = failure_delete_queue; t; t = t->next) delete_if_ordinary(t->name);
}

void clear_failure_queue() { free_queue(&failure_delete_queue); }

void fatal_error(int signum) {
  // Only unlink and rmdir here: the handler may interrupt the allocator.
  std::signal(signum, SIG_DFL);
  for (temp_file_entry *t = failure_delete_queue; t; t = t->next) delete_if_ordinary(t->name);
  for (temp_file_entry *t = always_delete_queue; t; t = t->next) delete_if_ordinary(t->name);
  remove_temp_dir();
  kill(getpid(), signum);
}
