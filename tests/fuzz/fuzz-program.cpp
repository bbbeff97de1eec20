// Whole-program runs: the program's own main, built in with FUZZ_PROGRAM_MAIN as its
// name, runs on the input in a child process with the arguments of FUZZ_PROGRAM_ARGS
// (FILE and OUT stand for the input and a scratch output), its output discarded, its
// time limited to 10 s and every file it writes to 64 MB. A child that dies by a signal
// (a sanitizer report aborts it) or overruns a limit is reported as a crash.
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
    signal(SIGALRM, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit fsize = {64 << 20, 64 << 20};
    setrlimit(RLIMIT_FSIZE, &fsize);
    alarm(10);
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::exit(FUZZ_PROGRAM_MAIN(int(argv.size() - 1), argv.data()));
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
