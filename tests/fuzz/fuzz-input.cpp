/*
 * Turns raw bytes into a file the library can open by name, then drives the library's readers over
 * the resulting handle and drops what they return. The scratch name and the null stream are set up
 * once per process and shared by later calls. Symbol printing in the object walk writes to that
 * stream, so fuzz_input_file or fuzz_quiet must have run first.
 */
#include "tests/fuzz/fuzz-input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

char scratch_name[64];
FILE *null_stream;

void remove_scratch() {
  if (scratch_name[0]) unlink(scratch_name);
}

void no_messages(const char *, ...) {}

// Contents of at most this many bytes are read; larger sections are probed at the ends.
constexpr mox_size_type read_limit = 1 << 16;

}  // namespace

void fuzz_quiet() {
  static bool done = false;
  if (done) return;
  done = true;
  mox_init();
  mox_set_error_handler(no_messages);
  null_stream = std::fopen("/dev/null", "w");
}

const char *fuzz_input_file(const uint8_t *data, size_t size) {
  fuzz_quiet();
  if (!scratch_name[0]) {
    // A directory of at most 39 characters plus the 16 of the template and the NUL takes 56 bytes,
    // so the name is not truncated.
    const char *dir = std::getenv("TMPDIR");
    std::snprintf(scratch_name, sizeof scratch_name, "%s/zeb-fuzz-XXXXXX",
                  dir && std::strlen(dir) < 40 ? dir : "/tmp");
    int fd = mkstemp(scratch_name);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit(remove_scratch);
  }
  // Opening with "wb" truncates the file, so a shorter input keeps no tail of the previous one.
  FILE *f = std::fopen(scratch_name, "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return scratch_name;
}

void fuzz_walk_object(mox *abfd) {
  std::vector<uint8_t> buf;
  for (mox_section *s = abfd->sections; s; s = s->next) {
    mox_size_type size = s->raw_size;
    mox_size_type want = size < read_limit ? size : read_limit;
    buf.resize(want);
    if (want) {
      mox_get_section_contents(abfd, s, buf.data(), 0, want);
      // For 100000 bytes the first read covers 0 to 65535 and this one 34464 to 99999, so the two
      // may overlap.
      if (size > want) mox_get_section_contents(abfd, s, buf.data(), size - want, want);
    }
  }
  long bound = mox_get_symtab_upper_bound(abfd);
  std::vector<mox_symbol *> syms;
  long count = 0;
  if (bound > 0) {
    syms.resize(size_t(bound) / sizeof(mox_symbol *) + 1);
    count = mox_canonicalize_symtab(abfd, syms.data());
    for (long i = 0; i < count; i++) {
      mox_print_symbol(abfd, null_stream, syms[size_t(i)], mox_print_symbol_all);
      symbol_info info;
      mox_get_symbol_info(abfd, syms[size_t(i)], &info);
    }
  }
  // Without symbols the relocations are skipped, but line lookups still run with a null table.
  mox_symbol **table = count > 0 ? syms.data() : nullptr;
  for (mox_section *s = abfd->sections; s; s = s->next) {
    long rbound = mox_get_reloc_upper_bound(abfd, s);
    if (rbound > 0 && table) {
      std::vector<mox_reloc_entry *> relocs(size_t(rbound) / sizeof(mox_reloc_entry *) + 1);
      mox_canonicalize_reloc(abfd, s, relocs.data(), table);
    }
    const char *file = nullptr, *func = nullptr;
    unsigned line = 0;
    for (mox_vma off : {mox_vma(0), mox_vma(4), mox_vma(s->raw_size / 2)})
      mox_find_nearest_line(abfd, s, table, off, &file, &func, &line);
  }
}

void fuzz_walk_archive(mox *archive) {
  mox *m = mox_openr_next_archived_file(archive, nullptr);
  for (int members = 0; m && members < 32; members++) {
    if (mox_check_format(m, mox_object)) fuzz_walk_object(m);
    // The next member is found from the current one, so this must precede the close.
    mox *next = mox_openr_next_archived_file(archive, m);
    mox_close(m);
    m = next;
  }
  carsym *entry = nullptr;
  // The same value starts the iteration and marks its end.
  symindex idx = MOX_NO_MORE_SYMBOLS;
  for (int i = 0; i < 64; i++) {
    idx = mox_get_next_mapent(archive, idx, &entry);
    if (idx == MOX_NO_MORE_SYMBOLS) break;
  }
}
