// Link-once sections and what the link callbacks print: a dropped duplicate by its policy,
// no multiple definition for a symbol of a dropped section, and the cut-off of runs of
// undefined references, which starts again when the name changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "linker/vek.h"
#include "linker/vekcallbacks.h"
#include "linker/veklang.h"
#include "objfile/libmox-link.h"
#include "objfile/libmox.h"

namespace {

// Tests link-once handling and the link callbacks with small raw binary files written to the
// temporary directory. The input helper makes a file, opens it and marks its one section with a
// policy, veklang_add_file then decides whether the section is kept, and the callbacks are called
// directly with the results. Messages are judged by capturing stderr. Each path is remembered in
// paths, so that TearDown can delete the files.
class LinkOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    program_name = "vek";
    mox_init();
    lang_init();
    link_info.callbacks = &vek_link_callbacks;
  }

  // A raw binary input of N bytes whose one section has the given link-once policy.
  lang_input_file *input(const char *name, size_t n, uint32_t policy) {
    std::string path = testing::TempDir() + name;
    FILE *f = fopen(path.c_str(), "wb");
    for (size_t i = 0; i < n; i++) fputc('x', f);
    fclose(f);
    paths.push_back(path);
    lang_input_file *entry =
        lang_add_input_file(strdup(path.c_str()), lang_input_file_is_file_enum, "binary");
    entry->the_mox = mox_openr(entry->filename, "binary");
    EXPECT_NE(entry->the_mox, nullptr);
    EXPECT_TRUE(mox_check_format(entry->the_mox, mox_object));
    // A raw binary carries no link-once marks, so they are added by hand; this must happen before
    // veklang_add_file, which acts on them.
    entry->the_mox->sections->flags |= SEC_LINK_ONCE | policy;
    return entry;
  }

  void TearDown() override {
    for (const std::string &p : paths) remove(p.c_str());
  }

  std::vector<std::string> paths;
};

TEST_F(LinkOnce, DuplicatesAreDroppedByTheirPolicy) {
  struct row {
    uint32_t policy;
    size_t second_size;
    const char *message;  // printed for the second section, or null
  } rows[] = {
      {SEC_LINK_DUPLICATES_DISCARD, 4, nullptr},
      {SEC_LINK_DUPLICATES_ONE_ONLY, 3, "warning: ignoring duplicate section `.data'"},
      {SEC_LINK_DUPLICATES_SAME_SIZE, 3, nullptr},
      {SEC_LINK_DUPLICATES_SAME_SIZE, 4, "warning: duplicate section `.data' has different size"},
      {SEC_LINK_DUPLICATES_SAME_CONTENTS, 5, "warning: duplicate section `.data' has different size"},
  };
  int n = 0;
  for (const row &r : rows) {
    // Each row's sections get a name of their own, as if each were another link.
    std::string a = "lo" + std::to_string(n) + "a.bin", b = "lo" + std::to_string(n) + "b.bin";
    ++n;
    lang_input_file *first = input(a.c_str(), 3, r.policy);
    lang_input_file *second = input(b.c_str(), r.second_size, r.policy);
    // Both sections must share a name to count as duplicates, and the name must be new for each
    // row; otherwise a row's first section would be dropped as a duplicate of an earlier row's.
    first->the_mox->sections->name = second->the_mox->sections->name =
        strdup(("." + std::to_string(n)).c_str());
    testing::internal::CaptureStderr();
    veklang_add_file(first);
    veklang_add_file(second);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first->the_mox->sections->output_section, nullptr);
    // A dropped section is recognised by its output section being the absolute one, while the kept
    // section has none assigned yet.
    EXPECT_EQ(second->the_mox->sections->output_section, &mox_abs_section);
    if (r.message == nullptr) {
      EXPECT_EQ(err, "");
    } else {
      std::string want = r.message;
      // The table spells the message with .data, so the name that this row really used is put in
      // its place.
      want.replace(want.find(".data"), 5, "." + std::to_string(n));
      EXPECT_NE(err.find(want), std::string::npos) << err;
      // Position 0 means that the output starts with the program name and the second file, so the
      // warning blames the dropped copy.
      EXPECT_EQ(err.find("vek: " + std::string(second->filename)), 0u) << err;
    }
  }
}

TEST_F(LinkOnce, NoMultipleDefinitionInADroppedSection) {
  lang_input_file *first = input("md1.bin", 4, SEC_LINK_DUPLICATES_DISCARD);
  lang_input_file *second = input("md2.bin", 4, SEC_LINK_DUPLICATES_DISCARD);
  veklang_add_file(first);
  veklang_add_file(second);
  mox_section *kept = first->the_mox->sections;
  mox_section *dropped = second->the_mox->sections;
  // Set first, so that the check at the end can show that the callback left the output executable.
  config.make_executable = 1;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(vek_link_callbacks.multiple_definition(&link_info, "sym", first->the_mox, kept, 0,
                                                     second->the_mox, dropped, 0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(config.make_executable, 1u);
}

TEST_F(LinkOnce, UndefinedReferencesAreCutOffPerRun) {
  lang_input_file *f = input("undef.bin", 4, 0);
  mox *abfd = f->the_mox;
  testing::internal::CaptureStderr();
  // Seven references in a row: the first five are printed in full, the sixth gives the "more
  // undefined references" line and the seventh prints nothing.
  for (int i = 0; i < 7; i++) vek_link_callbacks.undefined_symbol(&link_info, "foo", abfd, nullptr, 0);
  vek_link_callbacks.undefined_symbol(&link_info, "bar", abfd, nullptr, 0);
  // bar has ended the run, so foo is counted afresh and printed in full again.
  vek_link_callbacks.undefined_symbol(&link_info, "foo", abfd, nullptr, 0);
  std::string err = testing::internal::GetCapturedStderr();
  std::string name = abfd->filename;
  std::string one = name + ": undefined reference to `foo'\n";
  std::string want = one + one + one + one + one + name +
                     ": more undefined references to `foo' follow\n" + name +
                     ": undefined reference to `bar'\n" + one;
  EXPECT_EQ(err, want);
  EXPECT_EQ(config.make_executable, 0u);
  // Undefined references have cleared this global; it is set again so that later tests do not
  // inherit a failed link.
  config.make_executable = 1;
}

}  // namespace
