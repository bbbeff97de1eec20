// The linker's script parser: the first byte chooses the language (script, MRI script,
// version script or --defsym text), the rest is the text. A fatal message ends the parse
// through the exit hook, which jumps back here instead of ending the process.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "linker/vek.h"
#include "linker/vekgram.h"
#include "linker/veklang.h"
#include "linker/veklex.h"
#include "utility/xexit.h"

extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

std::jmp_buf fatal_exit;

void back_to_harness() { std::longjmp(fatal_exit, 1); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  program_name = "vek";
  // The initial scanner mode copies text to standard output; the messages stay on
  // standard error, which -close_fd_mask=2 silences.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 65536) return 0;
  char *text = static_cast<char *>(std::malloc(size));
  std::memcpy(text, data + 1, size - 1);
  text[size - 1] = '\0';
  static const vek_parser_input kinds[] = {input_script, input_mri_script,
                                           input_version_script, input_defsym};
  vek_parser_input kind = kinds[data[0] & 3];
  veklex_reset();
  vekgram_reset();
  command_line.endian = ENDIAN_UNSET;
  output_target = nullptr;
  entry_symbol = nullptr;
  entry_from_cmdline = false;
  lang_init();
  _xexit_cleanup = back_to_harness;
  if (setjmp(fatal_exit) == 0) {
    lex_string = kind == input_defsym ? text : nullptr;
    lex_redirect(text);
    parser_input = kind;
    yyparse();
  }
  _xexit_cleanup = nullptr;
  lex_string = nullptr;
  std::free(text);
  return 0;
}
