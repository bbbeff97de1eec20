// Test helpers shared by the download-format tests (srec, ihex, tekhex, binary): a private
// temporary directory, captured library messages, writing sections and symbols with a
// target, reading them back, and the prefix-and-corruption sweep over a sample file.
#ifndef TESTS_UNIT_OBJFILE_DOWNLOAD_FIXTURE_H
#define TESTS_UNIT_OBJFILE_DOWNLOAD_FIXTURE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <list>
#include <string>
#include <vector>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace download_fixture {

// Everything the library reported through its error handler since the last clear.
inline std::string messages;

inline void capture(const char *format, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  messages += buf;
}

inline std::vector<uint8_t> iota(size_t n, unsigned first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

struct out_section {
  const char *name;
  mox_vma lma;
  std::vector<uint8_t> bytes;
  uint32_t flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
};

struct in_section {
  std::string name;
  mox_vma vma;
  mox_vma lma;
  uint32_t flags;
  std::vector<uint8_t> bytes;
};

// One symbol to list: NAME at VALUE in section number SECTION of the output (-1: absolute).
struct out_symbol {
  const char *name;
  mox_vma value;
  uint32_t flags;
  int section;
};

inline std::string read_file(const std::string &path) {
  std::string s;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return s;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// Replaces the contents of the existing file PATH.
inline void overwrite(const std::string &path, const std::string &contents) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  EXPECT_EQ(std::fwrite(contents.data(), 1, contents.size(), f), contents.size());
  std::fclose(f);
}

// Reads every section (a window of each: a damaged file can claim gigabytes) and the
// symbol table, for the robustness sweeps: what counts is not crashing.
inline void read_everything(mox *abfd) {
  for (mox_section *s = abfd->sections; s != nullptr; s = s->next) {
    mox_size_type n = s->raw_size < 65536 ? s->raw_size : 65536;
    std::vector<uint8_t> buf(n + 1);
    mox_get_section_contents(abfd, s, buf.data(), 0, n);
  }
  long size = mox_get_symtab_upper_bound(abfd);
  if (size > 0) {
    std::vector<mox_symbol *> syms(static_cast<size_t>(size) / sizeof(mox_symbol *));
    mox_canonicalize_symtab(abfd, syms.data());
  }
}

// Opens PATH with TARGET and, when it is recognised, reads everything in it.
inline void probe_and_read(const std::string &path, const char *target) {
  mox *abfd = mox_openr(path.c_str(), target);
  ASSERT_NE(abfd, nullptr) << target;
  if (mox_check_format(abfd, mox_object)) read_everything(abfd);
  mox_close(abfd);
}

// Writes every prefix of TEXT to PATH, then TEXT with each byte in turn replaced by each
// of REPLACEMENTS, calling ATTEMPT after each. PATH is left with the last damaged text.
template <typename F>
void for_each_damage(const std::string &path, const std::string &text,
                     std::initializer_list<char> replacements, F attempt) {
  for (size_t n = 0; n <= text.size(); n++) {
    overwrite(path, text.substr(0, n));
    attempt();
  }
  for (size_t i = 0; i < text.size(); i++) {
    for (char c : replacements) {
      std::string t = text;
      t[i] = c;
      overwrite(path, t);
      attempt();
    }
  }
}

// A private temporary directory per test, with the library's messages captured.
class download_test : public testing::Test {
 protected:
  std::string dir;
  std::vector<std::string> files;
  mox_error_handler_type saved = nullptr;
  std::list<std::string> names;

  void SetUp() override {
    const char *tmp = std::getenv("TMPDIR");
    const char *suite = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
                        suite + "-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    saved = mox_set_error_handler(capture);
    messages.clear();
  }

  void TearDown() override {
    mox_set_error_handler(saved);
    for (const std::string &f : files) unlink(f.c_str());
    rmdir(dir.c_str());
  }

  // A copy of NAME that lives as long as the test: handles keep a pointer to their name.
  const char *kept(const std::string &name) {
    names.push_back(name);
    return names.back().c_str();
  }

  // A new file with CONTENTS in the private directory, made exclusively.
  std::string temp_file(const std::string &contents) {
    std::string path = dir + "/fXXXXXX";
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    files.push_back(path);
    EXPECT_EQ(write(fd, contents.data(), contents.size()),
              static_cast<ssize_t>(contents.size()));
    close(fd);
    return path;
  }

  // Writes the sections (and for symbolsrec the symbols) with TARGET into a new file;
  // false when any step fails.
  static bool write_to(const std::string &path, const char *target,
                       const std::vector<out_section> &secs, mox_vma start,
                       const std::vector<out_symbol> &syms = {}) {
    mox *obfd = mox_openw(path.c_str(), target);
    if (obfd == nullptr || !mox_set_format(obfd, mox_object)) return false;
    std::vector<mox_section *> made;
    for (const out_section &s : secs) {
      mox_section *sec = mox_make_section(obfd, s.name);
      if (sec == nullptr) return false;
      mox_set_section_flags(obfd, sec, s.flags);
      mox_set_section_size(obfd, sec, static_cast<mox_size_type>(s.bytes.size()));
      sec->vma = sec->lma = s.lma;
      made.push_back(sec);
    }
    std::vector<mox_symbol *> table;
    for (const out_symbol &y : syms) {
      mox_symbol *sym = mox_make_empty_symbol(obfd);
      sym->name = y.name;
      sym->value = y.value;
      sym->flags = y.flags;
      sym->section = y.section < 0 ? &mox_abs_section : made[y.section];
      table.push_back(sym);
    }
    if (!table.empty()) {
      table.push_back(nullptr);
      if (!mox_set_symtab(obfd, table.data(), static_cast<unsigned>(table.size() - 1)))
        return false;
    }
    for (size_t i = 0; i < secs.size(); i++) {
      if (!secs[i].bytes.empty() &&
          !mox_set_section_contents(obfd, made[i], secs[i].bytes.data(), 0,
                                    static_cast<mox_size_type>(secs[i].bytes.size())))
        return false;
    }
    mox_set_start_address(obfd, start);
    return mox_close(obfd);
  }

  // The file written with TARGET; its path in *PATH_OUT when asked for.
  std::string written(const char *target, const std::vector<out_section> &secs,
                      mox_vma start, std::string *path_out = nullptr,
                      const std::vector<out_symbol> &syms = {}) {
    std::string path = temp_file("");
    EXPECT_TRUE(write_to(path, target, secs, start, syms)) << mox_errmsg(mox_get_error());
    if (path_out != nullptr) *path_out = path;
    return read_file(path);
  }

  static std::vector<in_section> sections_of(mox *abfd) {
    std::vector<in_section> out;
    for (mox_section *s = abfd->sections; s != nullptr; s = s->next) {
      in_section r{s->name, s->vma, s->lma, s->flags, std::vector<uint8_t>(s->raw_size)};
      EXPECT_TRUE(mox_get_section_contents(abfd, s, r.bytes.data(), 0, s->raw_size))
          << s->name << ": " << mox_errmsg(mox_get_error());
      out.push_back(r);
    }
    return out;
  }

  // Opens PATH for reading with TARGET and recognises it; null on failure, with the
  // recognition's error kept.
  mox *open_in(const std::string &path, const char *target) {
    mox *abfd = mox_openr(kept(path), target);
    if (abfd == nullptr) return nullptr;
    if (!mox_check_format(abfd, mox_object)) {
      mox_error_type e = mox_get_error();
      mox_close(abfd);
      mox_set_error(e);
      return nullptr;
    }
    return abfd;
  }
};

}  // namespace download_fixture

#endif
