// Whole-program runs: the program's own main, built in with FUZZ_PROGRAM_MAIN as its
// name, runs on the input in a child process with the arguments of FUZZ_PROGRAM_ARGS
// (FILE and OUT stand for the input and a scratch output), its output discarded, its
// time limited to 10 s and every file it writes to 64 MB. A child that dies by a signal
// (a sanitizer report aborts it) or overruns a limit is reported as a crash.
//
// The child is this harness run again with --zeb-program: the program runs from
// LLVMFuzzerInitialize, before the fuzzer is set up, so the program's own exit is an
// ordinary exit and not a fuzz target that exited.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/fuzz/fuzz-input.h"

int FUZZ_PROGRAM_MAIN(int argc, char **argv);

// A sanitizer report in the child aborts it, which the parent sees as a signal.
extern "C" const char *__asan_default_options() { return "abort_on_error=1:detect_leaks=0"; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  if (*argc >= 2 && std::strcmp((*argv)[1], "--zeb-program") == 0)
    std::exit(FUZZ_PROGRAM_MAIN(*argc - 2, *argv + 2));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  const char *input = fuzz_input_file(data, size);
  std::string output = std::string(input) + ".out";
  std::vector<std::string> words;
  {
    std::string all = FUZZ_PROGRAM_ARGS, w;
    for (size_t i = 0; i <= all.size(); i++) {
      if (i == all.size() || all[i] == ' ') {
        if (w == "FILE") w = input;
        else if (w == "OUT") w = output;
        if (!w.empty()) words.push_back(w);
        w.clear();
      } else {
        w += all[i];
      }
    }
  }
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    struct rlimit fsize = {64 << 20, 64 << 20};
    setrlimit(RLIMIT_FSIZE, &fsize);
    alarm(10);  // kept across the exec
    std::vector<char *> argv;
    static char self_flag[] = "--zeb-program";
    argv.push_back(self_flag);
    argv.push_back(self_flag);
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  unlink(output.c_str());
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "%s died by signal %d\n", words[0].c_str(), WTERMSIG(status));
    std::abort();
  }
  return 0;
}
