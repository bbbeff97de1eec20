// Sections: the standard sections, creation, and the contents range checks.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

using core_fixture::new_handle;
using core_fixture::test_big_vec;

namespace {

// Each standard section is its own output section, so relocation code can follow output_section
// without a special case. They have no owner, since they are shared and belong to no single
// handle.
TEST(StandardSections, SharedRecords) {
  struct {
    mox_section *sec;
    mox_symbol *sym;
    const char *name;
  } rows[] = {{&mox_abs_section, mox_abs_symbol, "*ABS*"},
              {&mox_com_section, mox_com_symbol, "*COM*"},
              {&mox_und_section, mox_und_symbol, "*UND*"},
              {&mox_ind_section, mox_ind_symbol, "*IND*"}};
  for (auto row : rows) {
    EXPECT_STREQ(row.sec->name, row.name);
    EXPECT_EQ(row.sec->output_section, row.sec);
    EXPECT_EQ(row.sec->owner, nullptr);
    EXPECT_EQ(row.sec->symbol, row.sym);
    EXPECT_EQ(*row.sec->symbol_ptr_ptr, row.sym);
    EXPECT_STREQ(row.sym->name, row.name);
    EXPECT_EQ(row.sym->section, row.sec);
    EXPECT_EQ(row.sym->flags, BSF_SECTION_SYM);
    EXPECT_EQ(row.sym->value, 0u);
  }
  EXPECT_EQ(mox_com_section.flags, SEC_IS_COMMON);
  EXPECT_TRUE(mox_is_com_section(&mox_com_section));
  // A private section carrying the flag also counts as common: the test goes by the flag, not by
  // the address of the shared record.
  mox_section scommon{};
  scommon.flags = SEC_IS_COMMON;
  EXPECT_TRUE(mox_is_com_section(&scommon));
  EXPECT_FALSE(mox_is_und_section(&scommon));
}

TEST(MakeSection, StandardNamesAndDuplicates) {
  mox *abfd = new_handle(&test_big_vec);
  // A standard name returns the shared record and leaves the handle's own list and count
  // untouched.
  EXPECT_EQ(mox_make_section(abfd, "*UND*"), &mox_und_section);
  EXPECT_EQ(mox_make_section(abfd, "*ABS*"), &mox_abs_section);
  EXPECT_EQ(abfd->section_count, 0u);
  EXPECT_EQ(abfd->sections, nullptr);

  mox_section *text = mox_make_section(abfd, ".text");
  ASSERT_NE(text, nullptr);
  // The three creators differ on a name that exists: this one returns null, the old way returns
  // the existing section, and the "anyway" form adds a second one of the same name.
  EXPECT_EQ(mox_make_section(abfd, ".text"), nullptr);
  EXPECT_EQ(mox_make_section_old_way(abfd, ".text"), text);
  mox_section *data = mox_make_section_old_way(abfd, ".data");
  mox_section *again = mox_make_section_anyway(abfd, ".text");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, text);

  EXPECT_EQ(abfd->section_count, 3u);
  EXPECT_EQ(abfd->sections, text);
  EXPECT_EQ(text->next, data);
  EXPECT_EQ(data->next, again);
  EXPECT_EQ(text->index, 0);
  EXPECT_EQ(again->index, 2);
  // With two sections of this name, the lookup finds the first.
  EXPECT_EQ(mox_get_section_by_name(abfd, ".text"), text);
  EXPECT_EQ(mox_get_section_by_name(abfd, ".bss"), nullptr);

  EXPECT_EQ(text->owner, abfd);
  ASSERT_NE(text->symbol, nullptr);
  EXPECT_STREQ(text->symbol->name, ".text");
  EXPECT_EQ(text->symbol->section, text);
  EXPECT_EQ(text->symbol->flags, BSF_SECTION_SYM);
  // Relocations point at a symbol pointer, so each section offers the address of its own slot for
  // them.
  EXPECT_EQ(text->symbol_ptr_ptr, &text->symbol);

  int visited = 0;
  mox_map_over_sections(
      abfd, [](mox *, mox_section *, void *arg) { ++*static_cast<int *>(arg); }, &visited);
  EXPECT_EQ(visited, 3);
  mox_close(abfd);
}

TEST(MakeSection, ManySectionsAppendInOrder) {
  mox *abfd = new_handle(&test_big_vec);
  // The section keeps the pointer it was given, as the pointer comparison below shows, so the
  // names need storage that outlives the sections. Eight bytes hold the longest one, "s4999", and
  // its terminator.
  static char names[5000][8];
  for (int i = 0; i < 5000; i++) {
    snprintf(names[i], sizeof names[i], "s%d", i);
    ASSERT_NE(mox_make_section_anyway(abfd, names[i]), nullptr);
  }
  int i = 0;
  for (mox_section *s = abfd->sections; s != nullptr; s = s->next, i++) {
    EXPECT_EQ(s->index, i);
    EXPECT_EQ(s->name, names[i]);
  }
  EXPECT_EQ(i, 5000);
  mox_close(abfd);
}

bool refuse_hook(mox *, mox_section *) { return false; }

TEST(MakeSection, RefusedByTheBackEndOrAfterOutput) {
  static constexpr mox_target refusing = [] {
    mox_target t = test_big_vec;
    t._new_section_hook = refuse_hook;
    return t;
  }();
  mox *abfd = new_handle(&refusing);
  // When the back end refuses, the half-made section must not stay in the list or in the count.
  EXPECT_EQ(mox_make_section(abfd, ".text"), nullptr);
  EXPECT_EQ(abfd->section_count, 0u);
  EXPECT_EQ(abfd->sections, nullptr);
  mox_close(abfd);

  abfd = new_handle(&test_big_vec);
  mox_section *s = mox_make_section(abfd, ".text");
  // Set by hand to imitate a handle whose first contents were written; from then on neither new
  // sections nor new sizes are accepted. Clearing it below makes the same size call succeed.
  abfd->output_has_begun = true;
  EXPECT_EQ(mox_make_section(abfd, ".data"), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  EXPECT_FALSE(mox_set_section_size(abfd, s, 10));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  abfd->output_has_begun = false;
  EXPECT_TRUE(mox_set_section_size(abfd, s, 10));
  EXPECT_EQ(s->raw_size, 10u);
  EXPECT_EQ(s->cooked_size, 10u);
  EXPECT_TRUE(mox_set_section_flags(abfd, s, SEC_ALLOC | SEC_LOAD));
  EXPECT_EQ(s->flags, SEC_ALLOC | SEC_LOAD);
  mox_close(abfd);
}

TEST(MapOverSectionsDeathTest, CountMismatchStops) {
  mox *abfd = new_handle(&test_big_vec);
  mox_make_section(abfd, ".text");
  // The list holds one section, so walking it must notice the wrong count and stop.
  abfd->section_count = 2;
  EXPECT_DEATH(mox_map_over_sections(abfd, [](mox *, mox_section *, void *) {}, nullptr), "");
  // The death check runs in a child process, so this one goes on and needs a consistent count
  // before closing.
  abfd->section_count = 1;
  mox_close(abfd);
}

// Gives each test a 20-byte file whose .data section covers bytes 5 to 14, "56789ABCDE". Target
// and format are set by hand, so no format recognition is involved.
class Contents : public testing::Test {
 protected:
  void SetUp() override {
    std::string path = dir_.file("obj", "0123456789ABCDEFGHIJ");
    abfd_ = mox_openr(path.c_str(), "default");
    abfd_->xvec = &test_big_vec;
    abfd_->format = mox_object;
    sec_ = mox_make_section(abfd_, ".data");
    sec_->flags = SEC_HAS_CONTENTS | SEC_LOAD;
    sec_->raw_size = 10;
    sec_->filepos = 5;
  }
  void TearDown() override { mox_close(abfd_); }
  core_fixture::temp_dir dir_;
  mox *abfd_ = nullptr;
  mox_section *sec_ = nullptr;
};

// Offset 10 with count 0 is the end of the section and is allowed; offset 11 is refused even for
// no bytes. The large numbers guard against wrapping: 4 + 0xfffffffe is 2 in 32 bits, and the
// largest signed 64-bit offset plus 1 overflows.
TEST_F(Contents, RangeChecks) {
  struct {
    file_ptr offset;
    mox_size_type count;
    bool ok;
    const char *bytes;
  } rows[] = {
      {0, 10, true, "56789ABCDE"},
      {8, 2, true, "DE"},
      {10, 0, true, ""},
      {0, 0, true, ""},
      {8, 4, false, nullptr},
      {10, 1, false, nullptr},
      {11, 0, false, nullptr},
      {-1, 1, false, nullptr},
      {0, 11, false, nullptr},
      {4, 0xfffffffeu, false, nullptr},
      {0x7fffffffffffffffll, 1, false, nullptr},
  };
  for (auto row : rows) {
    // Zeroed so that the bytes read are followed by a terminator for the string comparison.
    char buf[16] = {};
    // Without this reset, an error left by an earlier row could satisfy the check of a later one.
    mox_set_error(mox_error_no_error);
    bool ok = mox_get_section_contents(abfd_, sec_, buf, row.offset, row.count);
    EXPECT_EQ(ok, row.ok) << row.offset << "+" << row.count;
    if (row.ok) {
      EXPECT_STREQ(buf, row.bytes);
    } else {
      EXPECT_EQ(mox_get_error(), mox_error_bad_value);
    }
  }
}

TEST_F(Contents, WithoutContentsReadsZeros) {
  sec_->flags = SEC_ALLOC;
  sec_->filepos = 1000000;  // never read
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_TRUE(mox_get_section_contents(abfd_, sec_, buf, 6, 4));
  for (char c : buf) EXPECT_EQ(c, 0);
  // The range is still checked though nothing is read: 7 + 4 passes the size of 10, where 6 + 4
  // just met it.
  EXPECT_FALSE(mox_get_section_contents(abfd_, sec_, buf, 7, 4));
}

TEST_F(Contents, InMemoryAndConstructorSections) {
  uint8_t mem[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  sec_->flags |= SEC_IN_MEMORY;
  sec_->contents = mem;
  uint8_t buf[3];
  EXPECT_TRUE(mox_get_section_contents(abfd_, sec_, buf, 7, 3));
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[2], 0);
  // A constructor section reads as zeros, unchecked.
  sec_->flags = SEC_CONSTRUCTOR;
  EXPECT_TRUE(mox_get_section_contents(abfd_, sec_, buf, 100, 3));
  // buf[0] held 2 from the read before, so the 0 shows that the buffer really was cleared.
  EXPECT_EQ(buf[0], 0);
}

TEST_F(Contents, WritingIntoAReadHandleFails) {
  EXPECT_FALSE(mox_set_section_contents(abfd_, sec_, "ab", 0, 2));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  // The refusal comes before any state changes, so the handle does not count as having started
  // output.
  EXPECT_FALSE(abfd_->output_has_begun);
}

TEST(SetContents, Checks) {
  core_fixture::temp_dir dir;
  std::string path = dir.name("out");
  mox *out = mox_openw(path.c_str(), "default");
  ASSERT_NE(out, nullptr);
  out->xvec = &test_big_vec;
  out->format = mox_object;
  mox_section *bss = mox_make_section(out, ".bss");
  mox_section *text = mox_make_section(out, ".text");
  // Sizes must be set before the first successful write, because output_has_begun blocks them
  // afterwards.
  mox_set_section_size(out, bss, 8);
  mox_set_section_size(out, text, 8);
  text->flags = SEC_HAS_CONTENTS;
  text->filepos = 2;

  // .bss has a size but lacks SEC_HAS_CONTENTS, so the missing flag is reported, not the range.
  EXPECT_FALSE(mox_set_section_contents(out, bss, "x", 0, 1));
  EXPECT_EQ(mox_get_error(), mox_error_no_contents);
  EXPECT_FALSE(mox_set_section_contents(out, text, "123456789", 0, 9));
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
  // Offset 7 is inside the section, but two bytes from there would end at 9.
  EXPECT_FALSE(mox_set_section_contents(out, text, "12", 7, 2));
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
  // Failed writes leave layout open: sizes and sections could still change at this point.
  EXPECT_FALSE(out->output_has_begun);
  // The current size is the cooked size once relocations were applied.
  text->reloc_done = 1;
  text->cooked_size = 4;
  // Five bytes fit the raw size of 8 but not the cooked size of 4, which applies while reloc_done
  // is set.
  EXPECT_FALSE(mox_set_section_contents(out, text, "12345", 0, 5));
  text->reloc_done = 0;

  EXPECT_TRUE(mox_set_section_contents(out, text, "abcdefgh", 0, 8));
  EXPECT_TRUE(out->output_has_begun);
  EXPECT_TRUE(mox_close(out));

  FILE *f = fopen(path.c_str(), "rb");
  char buf[16] = {};
  // The section starts at file position 2, so its 8 bytes make a file of 10.
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 10u);
  fclose(f);
  EXPECT_EQ(std::string(buf + 2, 8), "abcdefgh");
}

}  // namespace
