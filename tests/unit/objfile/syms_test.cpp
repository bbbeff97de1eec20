// Symbol classes, the symbol information record, the flag print and minisymbols.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

using core_fixture::new_handle;
using core_fixture::test_big_vec;

namespace {

// Each test gets its own handle on the big test vector, closed again afterwards. Sections are made
// on that handle through section(), while symbols are plain values from sym() that a test may
// alter in place before passing their address to the library.
class Symbols : public testing::Test {
 protected:
  void SetUp() override { abfd_ = new_handle(&test_big_vec); }
  void TearDown() override { mox_close(abfd_); }
  mox_section *section(const char *name) { return mox_make_section_old_way(abfd_, name); }
  // Value-initialised, so every field not set here is zero. A null section is allowed and is used
  // for symbols that belong nowhere.
  mox_symbol sym(mox_section *sec, uint32_t flags, mox_vma value = 0) {
    mox_symbol s{};
    s.the_mox = abfd_;
    s.name = "x";
    s.section = sec;
    s.flags = flags;
    s.value = value;
    return s;
  }
  mox *abfd_ = nullptr;
};

// Binding picks the case: 'T' for a global in .text, 't' for a local, '?' when neither flag is
// set. Undefined, common and weak rows do not follow this: an undefined symbol is 'U' even with no
// flags, and weak beats global. Names match whole ("code", "vars") or by prefix, so ".sdata.x"
// counts as small data while ".tex" is too short for ".text".
TEST_F(Symbols, ClassLetters) {
  // Kept off the handle, with only its flag marking it as common. Its row has no binding flags,
  // which would give '?' by name alone, so the 'C' must come from SEC_IS_COMMON.
  mox_section scommon{};
  scommon.name = ".scommon";
  scommon.flags = SEC_IS_COMMON;
  struct {
    const char *section;  // null: no section; "*..." standard ones
    mox_section *fixed;
    uint32_t flags;
    int letter;
  } rows[] = {
      {".sdata", nullptr, BSF_GLOBAL, 'G'},
      {".sdata", nullptr, BSF_LOCAL, 'g'},
      {".sdata.x", nullptr, BSF_LOCAL, 'g'},
      {".text", nullptr, BSF_GLOBAL, 'T'},
      {".text", nullptr, 0, '?'},
      {"code", nullptr, BSF_LOCAL, 't'},
      {".data", nullptr, BSF_LOCAL, 'd'},
      {"vars", nullptr, BSF_GLOBAL, 'D'},
      {".bss", nullptr, BSF_LOCAL, 'b'},
      {"zerovars", nullptr, BSF_LOCAL, 'b'},
      {".rdata", nullptr, BSF_GLOBAL, 'R'},
      {".rodata", nullptr, BSF_LOCAL, 'r'},
      {".sbss", nullptr, BSF_GLOBAL, 'S'},
      {".scommonx", nullptr, BSF_LOCAL, 'c'},
      {"*DEBUG*", nullptr, BSF_LOCAL, 'N'},
      {".comment", nullptr, BSF_GLOBAL, '?'},
      {".tex", nullptr, BSF_LOCAL, '?'},
      {nullptr, &mox_abs_section, BSF_GLOBAL, 'A'},
      {nullptr, &mox_abs_section, BSF_LOCAL, 'a'},
      {nullptr, &mox_und_section, BSF_WEAK, 'U'},
      {nullptr, &mox_und_section, 0, 'U'},
      {nullptr, &mox_com_section, BSF_GLOBAL, 'C'},
      {nullptr, &scommon, 0, 'C'},
      {nullptr, &mox_ind_section, BSF_GLOBAL, 'I'},
      {".text", nullptr, BSF_WEAK | BSF_GLOBAL, 'W'},
      {nullptr, nullptr, BSF_GLOBAL, '?'},
  };
  for (auto row : rows) {
    // A standard section wins over a name; a row with neither tests a symbol without a section.
    // Names repeat between rows, so section() must also work for one already on the handle.
    mox_section *sec = row.fixed ? row.fixed : row.section ? section(row.section) : nullptr;
    mox_symbol s = sym(sec, row.flags);
    EXPECT_EQ(mox_decode_symclass(&s), row.letter)
        << (row.section ? row.section : "(standard)") << " flags " << row.flags;
  }
}

// The reported value is absolute: 0x400000 + 0x10 = 0x400010. An undefined symbol has no address,
// so its 0x99 is reported as 0. The same record is reused, so the second call must overwrite both
// fields.
TEST_F(Symbols, SymbolInfo) {
  mox_section *text = section(".text");
  text->vma = 0x400000;
  mox_symbol s = sym(text, BSF_GLOBAL, 0x10);
  symbol_info info{};
  EXPECT_STREQ(mox_symbol_info(&s, &info), "x");
  EXPECT_EQ(info.type, 'T');
  EXPECT_EQ(info.value, 0x400010u);
  mox_symbol u = sym(&mox_und_section, BSF_GLOBAL, 0x99);
  mox_symbol_info(&u, &info);
  EXPECT_EQ(info.type, 'U');
  EXPECT_EQ(info.value, 0u);
}

std::string vandf(mox_symbol *s) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  mox_print_symbol_vandf(f, s);
  // The buffer and its length are only certain after a flush or close, so the stream is closed
  // before they are read. The string then takes its own copy and the malloc'ed buffer can be
  // freed.
  fclose(f);
  std::string out(buf, len);
  free(buf);
  return out;
}

// After eight hex digits and a space come seven fixed columns: binding (l, g, or ! for both), w,
// C, W, I, then d or D, then F, f or O. Unset columns stay blank. Where flags compete for one
// column, debugging beats dynamic and function beats file and object.
TEST_F(Symbols, VandfFormat) {
  mox_section *text = section(".text");
  text->vma = 0x400000;
  struct {
    uint32_t flags;
    const char *text;
  } rows[] = {
      {BSF_GLOBAL | BSF_FUNCTION, "00400010 g     F"},
      {BSF_LOCAL, "00400010 l      "},
      {BSF_LOCAL | BSF_GLOBAL, "00400010 !      "},
      {BSF_WEAK | BSF_CONSTRUCTOR | BSF_WARNING | BSF_INDIRECT, "00400010  wCWI  "},
      {BSF_DEBUGGING | BSF_DYNAMIC | BSF_FILE, "00400010      df"},
      {BSF_DYNAMIC | BSF_OBJECT, "00400010      DO"},
      {BSF_FUNCTION | BSF_FILE | BSF_OBJECT, "00400010       F"},
  };
  for (auto row : rows) {
    mox_symbol s = sym(text, row.flags, 0x10);
    EXPECT_EQ(vandf(&s), row.text);
  }
  // Without a section there is no base to add, so the bare value is printed, followed by the
  // separator and seven blanks.
  mox_symbol bare = sym(nullptr, 0, 0xdeadbeef);
  EXPECT_EQ(vandf(&bare), "deadbeef        ");
}

TEST_F(Symbols, LocalLabels) {
  mox_symbol s = sym(section(".text"), BSF_LOCAL);
  s.name = ".L12";
  EXPECT_TRUE(mox_is_local_label(abfd_, &s));
  s.flags = BSF_GLOBAL;
  EXPECT_FALSE(mox_is_local_label(abfd_, &s));
  s.flags = BSF_WEAK;
  EXPECT_FALSE(mox_is_local_label(abfd_, &s));
  s.flags = BSF_LOCAL;
  // The local flag was put back first, so only the missing name can cause this refusal.
  s.name = nullptr;
  EXPECT_FALSE(mox_is_local_label(abfd_, &s));
}

TEST_F(Symbols, SetSymtab) {
  mox_symbol *table[1] = {nullptr};
  EXPECT_TRUE(mox_set_symtab(abfd_, table, 0));
  // The handle keeps the caller's array itself, not a copy.
  EXPECT_EQ(abfd_->outsymbols, table);
  abfd_->direction = read_direction;
  EXPECT_FALSE(mox_set_symtab(abfd_, table, 0));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  // Direction is restored before the format changes, so each refusal has a single cause.
  abfd_->direction = write_direction;
  abfd_->format = mox_archive;
  EXPECT_FALSE(mox_set_symtab(abfd_, table, 0));
  abfd_->format = mox_object;
}

// A symbol table of three symbols, sized with the host's pointer size.
mox_symbol three[3];
// Bytes, not entries, with room for the closing null: 4 * 8 = 32 on a 64-bit host.
long three_upper_bound(mox *) { return (3 + 1) * sizeof(mox_symbol *); }
// Fills four slots but returns 3, as the terminator is not counted.
long three_get(mox *, mox_symbol **out) {
  for (int i = 0; i < 3; i++) out[i] = &three[i];
  out[3] = nullptr;
  return 3;
}

TEST(Minisymbols, GenericReading) {
  // A copy of the test vector with two entries replaced, so the generic minisymbol code gets its
  // symbols from the functions above. Being static, it outlives the handle that is given its
  // address.
  static constexpr mox_target vec = [] {
    mox_target t = test_big_vec;
    t._mox_get_symtab_upper_bound = three_upper_bound;
    t._mox_get_symtab = three_get;
    return t;
  }();
  mox *abfd = new_handle(&vec);
  void *minisyms = nullptr;
  unsigned size = 0;
  EXPECT_EQ(mox_read_minisymbols(abfd, false, &minisyms, &size), 3);
  EXPECT_EQ(size, sizeof(mox_symbol *));
  const char *p = static_cast<const char *>(minisyms);
  mox_symbol spare{};
  // Minisymbols are stepped through by byte size, so 2 * size reaches the third pointer. The
  // answer is the original symbol; spare is not used for it.
  EXPECT_EQ(mox_minisymbol_to_symbol(abfd, false, p + 2 * size, &spare), &three[2]);
  free(minisyms);
  // The dynamic table is refused by this vector.
  EXPECT_EQ(mox_read_minisymbols(abfd, true, &minisyms, &size), -1);
  mox_close(abfd);
}

}  // namespace
