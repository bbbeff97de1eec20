// Raw binary images ("binary"): one ".data" section and its three symbols when read,
// sections placed by load address when written, and never recognised unless named.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "objfile/binary.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"
#include "download_fixture.h"

namespace {

using namespace download_fixture;

using BinaryTest = download_test;

// Runs in the temporary directory so that a file can be named "a.out".
class BinaryInDir : public BinaryTest {
 protected:
  // The working directory belongs to the whole process, so the old one is kept here for TearDown
  // to restore.
  std::string saved_cwd;
  void SetUp() override {
    BinaryTest::SetUp();
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    saved_cwd = buf;
    // Symbol names are built from the file name as given to open, so the tests use a relative
    // name; a full path would bring the directory's characters into the expected names.
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    // Leaves the private directory before the base fixture's teardown runs.
    EXPECT_EQ(chdir(saved_cwd.c_str()), 0);
    BinaryTest::TearDown();
  }
  // A file with CONTENTS, made exclusively, then given NAME inside the private directory.
  void named_file(const std::string &name, const std::string &contents) {
    std::string path = temp_file(contents);
    ASSERT_EQ(rename(path.c_str(), (dir + "/" + name).c_str()), 0);
    // The last entry of files is the path temp_file made, which no longer exists after the rename;
    // the entry must follow the file to its new name.
    files.back() = dir + "/" + name;
  }
};

TEST_F(BinaryInDir, HundredByteFileIsOneDataSectionWithThreeSymbols) {
  // The length is passed explicitly because the first byte is zero and would end a C string at
  // once. The temporary vector lives until the string has copied it.
  named_file("a.out", std::string(reinterpret_cast<const char *>(iota(100).data()), 100));
  mox *abfd = open_in("a.out", "binary");
  ASSERT_NE(abfd, nullptr) << mox_errmsg(mox_get_error());
  EXPECT_EQ(abfd->xvec, &binary_vec);
  ASSERT_EQ(abfd->section_count, 1u);
  mox_section *data = abfd->sections;
  EXPECT_STREQ(data->name, ".data");
  EXPECT_EQ(data->flags, SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
  EXPECT_EQ(data->vma, 0u);
  EXPECT_EQ(data->raw_size, 100u);
  EXPECT_EQ(data->filepos, 0);
  std::vector<in_section> secs = sections_of(abfd);
  EXPECT_EQ(secs[0].bytes, iota(100));
  uint8_t part[3];
  // Each byte equals its own offset, so three bytes from offset 50 must read 50, 51 and 52.
  ASSERT_TRUE(mox_get_section_contents(abfd, data, part, 50, 3));
  EXPECT_EQ(part[0], 50);
  EXPECT_EQ(part[2], 52);

  // The bound is in bytes and has room for three pointers and the null that ends the table; the
  // count returned below leaves out that null.
  ASSERT_EQ(mox_get_symtab_upper_bound(abfd), static_cast<long>(4 * sizeof(mox_symbol *)));
  mox_symbol *syms[4];
  ASSERT_EQ(mox_canonicalize_symtab(abfd, syms), 3);
  EXPECT_EQ(syms[3], nullptr);
  struct want {
    const char *name;
    mox_vma value;
    mox_section *section;
    char symclass;
  };
  // Start and end are offsets within .data, so they move with the section. The size is a plain
  // number and sits in the absolute section, where no section address is added to it.
  const want wants[] = {{"_binary_a_out_start", 0, data, 'D'},
                        {"_binary_a_out_end", 100, data, 'D'},
                        {"_binary_a_out_size", 100, &mox_abs_section, 'A'}};
  for (int i = 0; i < 3; i++) {
    EXPECT_STREQ(syms[i]->name, wants[i].name);
    EXPECT_EQ(syms[i]->value, wants[i].value);
    EXPECT_EQ(syms[i]->section, wants[i].section);
    EXPECT_EQ(syms[i]->flags, BSF_GLOBAL);
    EXPECT_EQ(syms[i]->the_mox, abfd);
    symbol_info info;
    mox_get_symbol_info(abfd, syms[i], &info);
    EXPECT_EQ(info.type, wants[i].symclass);
    EXPECT_EQ(info.value, wants[i].value);
  }
  mox_close(abfd);
}

// Each other character becomes one underscore, so the dash, dot and plus of "x-1.2+b" give
// "x_1_2_b". The size symbol is 2 for the two bytes "zz".
TEST_F(BinaryInDir, SymbolNamesKeepOnlyLettersAndDigits) {
  named_file("x-1.2+b", "zz");
  mox *abfd = open_in("x-1.2+b", "binary");
  ASSERT_NE(abfd, nullptr);
  mox_symbol *syms[4];
  ASSERT_EQ(mox_canonicalize_symtab(abfd, syms), 3);
  EXPECT_STREQ(syms[0]->name, "_binary_x_1_2_b_start");
  EXPECT_STREQ(syms[2]->name, "_binary_x_1_2_b_size");
  EXPECT_EQ(syms[2]->value, 2u);
  mox_close(abfd);
}

TEST_F(BinaryTest, NeverRecognisedUnlessNamed) {
  // Keeps a value in the caller's environment from influencing the target chosen below.
  unsetenv("ZEBTARGET");
  std::string path = temp_file(std::string("\001\002 plain bytes \377", 16));
  for (const char *target : {static_cast<const char *>(nullptr), "default"}) {
    mox *abfd = mox_openr(path.c_str(), target);
    ASSERT_NE(abfd, nullptr);
    EXPECT_FALSE(mox_check_format(abfd, mox_object));
    EXPECT_EQ(mox_get_error(), mox_error_file_not_recognized);
    mox_close(abfd);
    // A fresh handle, so the recogniser is called directly without any state from the failed
    // check. It reports a wrong format itself, while the search over formats above reports an
    // unrecognised file.
    abfd = mox_openr(path.c_str(), target);
    ASSERT_NE(abfd, nullptr);
    EXPECT_EQ(binary_object_p(abfd), nullptr);
    EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
    mox_close(abfd);
  }
  // Named, any file is an image, even one another format would take.
  mox *abfd = open_in(temp_file(":00000001FF\r\n"), "binary");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->xvec, &binary_vec);
  // Eleven characters of an Intel hex end record plus CR and LF make 13 bytes, all kept as raw
  // data and not parsed.
  EXPECT_EQ(abfd->sections->raw_size, 13u);
  mox_close(abfd);
  abfd = open_in(temp_file(""), "binary");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->sections->raw_size, 0u);
  mox_close(abfd);
}

// Each loadable section lands at its load address minus the lowest one; the gap is
// never written, nor is a section that is not loaded.
TEST_F(BinaryTest, SectionsArePlacedByLoadAddress) {
  // The lowest load address among the loaded sections is 0x1000, so .text goes to offset 0 and
  // .data to 0x100, though .data comes first in the list. The address 0 of .comment does not lower
  // that base, because the section is not loaded.
  std::string file = written("binary",
                             {{".data", 0x1100, {0xd0, 0xd1, 0xd2, 0xd3}},
                              {".text", 0x1000, {0x70, 0x71}},
                              {".comment", 0x0, {0xcc}, SEC_HAS_CONTENTS},
                              {".ovl", 0x1080, {0xee}, SEC_ALLOC | SEC_LOAD |
                                                           SEC_NEVER_LOAD | SEC_HAS_CONTENTS}},
                             0);
  // The file ends at 0x100 + 4 = 0x104. Offset 0x80, where .ovl would have landed, stays zero like
  // the rest of the gap.
  std::string want(0x104, '\0');
  want[0] = '\x70';
  want[1] = '\x71';
  want[0x100] = '\xd0';
  want[0x101] = '\xd1';
  want[0x102] = '\xd2';
  want[0x103] = '\xd3';
  EXPECT_EQ(file, want);
}

TEST_F(BinaryTest, OffsetWithinASection) {
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "binary");
  ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
  mox_section *a = mox_make_section(obfd, ".a");
  mox_section *b = mox_make_section(obfd, ".b");
  for (mox_section *s : {a, b}) {
    mox_set_section_flags(obfd, s, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    mox_set_section_size(obfd, s, 8);
  }
  // Load addresses must be in place before the first write of contents, which is when file
  // positions are worked out from them.
  a->lma = 0x80000000;
  b->lma = 0x80000010;
  const uint8_t x[] = {0xab, 0xcd};
  // Writing to .b first also fixes the position of .a: the base is 0x80000000, giving positions 0
  // and 0x10. The two bytes go to 0x10 + 4 = 0x14.
  ASSERT_TRUE(mox_set_section_contents(obfd, b, x, 4, 2));
  EXPECT_EQ(a->filepos, 0);
  EXPECT_EQ(b->filepos, 0x10);
  ASSERT_TRUE(mox_set_section_contents(obfd, a, x, 0, 1));
  ASSERT_TRUE(mox_set_file_flags(obfd, EXEC_P));
  EXPECT_FALSE(mox_set_file_flags(obfd, EXEC_P | HAS_SYMS));
  // Sets the flags again after the refused combination, so that closing acts on an accepted value;
  // the owner's execute bit is checked at the end.
  ASSERT_TRUE(mox_set_file_flags(obfd, EXEC_P));
  ASSERT_TRUE(mox_close(obfd));
  // The length is 0x16, the end of the last byte written, and not 0x18, the end of .b: the
  // unwritten tail of a section does not extend the file.
  std::string want(0x16, '\0');
  want[0] = '\xab';
  want[0x14] = '\xab';
  want[0x15] = '\xcd';
  EXPECT_EQ(read_file(path), want);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

// A section below the lowest loadable one would need a negative file position; it is
// refused, not sent 4 GB into the file.
TEST_F(BinaryTest, SectionBelowTheLowestIsRefused) {
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "binary");
  ASSERT_TRUE(obfd != nullptr && mox_set_format(obfd, mox_object));
  mox_section *low = mox_make_section(obfd, ".low");
  mox_set_section_flags(obfd, low, SEC_ALLOC | SEC_HAS_CONTENTS);  // loaded by no one
  mox_set_section_size(obfd, low, 4);
  low->lma = 0x100;
  mox_section *text = mox_make_section(obfd, ".text");
  mox_set_section_flags(obfd, text, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  mox_set_section_size(obfd, text, 4);
  text->lma = 0x1000;
  const uint8_t x[4] = {1, 2, 3, 4};
  // The base is 0x1000, since .low is not loaded and does not count. Its own position would then
  // be 0x100 - 0x1000, which is negative.
  ASSERT_TRUE(mox_set_section_contents(obfd, text, x, 0, 4));
  EXPECT_FALSE(mox_set_section_contents(obfd, low, x, 0, 4));
  EXPECT_EQ(mox_get_error(), mox_error_nonrepresentable_section);
  ASSERT_TRUE(mox_close(obfd));
  // The refused write left no bytes behind, and the handle could still be closed successfully.
  EXPECT_EQ(read_file(path), std::string("\001\002\003\004"));
}

TEST_F(BinaryTest, VectorProperties) {
  EXPECT_STREQ(binary_vec.name, "binary");
  EXPECT_EQ(binary_vec.flavour, mox_target_unknown_flavour);
  EXPECT_EQ(binary_vec.byteorder, MOX_ENDIAN_UNKNOWN);
  EXPECT_EQ(binary_vec.object_flags, 0x002u);
  EXPECT_EQ(binary_vec.section_flags, 0x2f3u);
  // The hook has to succeed without touching its handle, here null: section bytes reach the file
  // when they are set, so no work is left for this step.
  EXPECT_EQ(binary_vec._mox_write_contents[mox_object](nullptr), true);
  std::string path = temp_file("");
  mox *obfd = mox_openw(path.c_str(), "binary");
  EXPECT_FALSE(mox_set_format(obfd, mox_archive));
  mox_close(obfd);
}

// Every length of file, down to empty, is an image of that length.
TEST_F(BinaryTest, EveryPrefixIsAnImageOfItsLength) {
  const std::vector<uint8_t> bytes = iota(300, 7);
  std::string path = temp_file("");
  // The bound is inclusive, so both the empty file and the full 300 bytes are tried. The same path
  // is rewritten each time, after the previous handle has been closed.
  for (size_t n = 0; n <= bytes.size(); n++) {
    overwrite(path, std::string(bytes.begin(), bytes.begin() + static_cast<long>(n)));
    mox *abfd = open_in(path, "binary");
    ASSERT_NE(abfd, nullptr);
    std::vector<in_section> secs = sections_of(abfd);
    ASSERT_EQ(secs.size(), 1u);
    EXPECT_EQ(secs[0].bytes, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
    mox_symbol *syms[4];
    ASSERT_EQ(mox_canonicalize_symtab(abfd, syms), 3);
    EXPECT_EQ(syms[1]->value, n);
    uint8_t extra;
    // Offset n is one past the last byte, so even a single byte must be refused, also for the
    // empty image.
    EXPECT_FALSE(mox_get_section_contents(abfd, abfd->sections, &extra, n, 1));
    mox_close(abfd);
  }
}

// Converting an image to S-records and back keeps the bytes at address 0.
TEST_F(BinaryTest, ImageThroughSrecAndBack) {
  const std::vector<uint8_t> bytes = iota(1000, 3);
  std::string image = temp_file(std::string(bytes.begin(), bytes.end()));
  mox *ibfd = open_in(image, "binary");
  ASSERT_NE(ibfd, nullptr);
  std::vector<in_section> secs = sections_of(ibfd);
  std::string srec = temp_file("");
  ASSERT_TRUE(write_to(srec, "srec", {{".data", 0, secs[0].bytes}}, 0));
  // The bytes in secs are a copy, so they outlive the handle they were read from.
  mox_close(ibfd);
  mox *sbfd = open_in(srec, "srec");
  ASSERT_NE(sbfd, nullptr);
  secs = sections_of(sbfd);
  mox_close(sbfd);
  // The 1000 bytes are spread over many S-records, but their addresses follow on, so they must
  // come back as one section.
  ASSERT_EQ(secs.size(), 1u);
  EXPECT_EQ(secs[0].vma, 0u);
  std::string back = temp_file("");
  // A lone section is its own lowest address, so 0x4000 maps to offset 0 and no padding comes
  // before the data.
  ASSERT_TRUE(write_to(back, "binary", {{".sec1", 0x4000, secs[0].bytes}}, 0));
  EXPECT_EQ(read_file(back), std::string(bytes.begin(), bytes.end()));
}

}  // namespace
