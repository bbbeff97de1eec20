// Library errors, byte-order routines, mox_log2 and the handle-level checks.
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

using core_fixture::new_handle;
using core_fixture::test_big_vec;

namespace {

// A vector with a slot left out is found at compile time, sanitizers or not.
constexpr mox_target missing_slot = [] {
  // Each of these vectors is a full copy of test_big_vec with one pointer cleared, built in a
  // constant expression so that static_assert can judge it. A new slot has to be covered by
  // mox_target_complete, or leaving it out would go unnoticed by these checks.
  mox_target t = test_big_vec;
  t._mox_find_nearest_line = nullptr;
  return t;
}();
constexpr mox_target missing_format_slot = [] {
  mox_target t = test_big_vec;
  // The format slots form an array, and a hole in one element has to count as much as a missing
  // plain slot.
  t._mox_set_format[2] = nullptr;
  return t;
}();
constexpr mox_target missing_byte_order_slot = [] {
  mox_target t = test_big_vec;
  t.mox_h_putx16 = nullptr;
  return t;
}();
constexpr mox_target missing_last_slot = [] {
  mox_target t = test_big_vec;
  t._mox_canonicalize_dynamic_reloc = nullptr;
  return t;
}();
// The unchanged vector has to pass first; that ties the failures below to the single cleared slot.
static_assert(mox_target_complete(test_big_vec));
static_assert(!mox_target_complete(missing_slot));
static_assert(!mox_target_complete(missing_format_slot));
static_assert(!mox_target_complete(missing_byte_order_slot));
static_assert(!mox_target_complete(missing_last_slot));

struct error_row {
  mox_error_type code;
  const char *text;
};

// Codes outside the list, below it as well as above, give the text of
// mox_error_invalid_error_code. mox_error_system_call is left out because its text depends on
// errno; the tests below treat it apart.
const error_row error_rows[] = {
    {mox_error_no_error, "No error"},
    {mox_error_invalid_target, "Invalid mox target"},
    {mox_error_wrong_format, "File in wrong format"},
    {mox_error_invalid_operation, "Invalid operation"},
    {mox_error_no_memory, "Memory exhausted"},
    {mox_error_no_symbols, "No symbols"},
    {mox_error_no_armap, "Archive has no index; run velmo to add one"},
    {mox_error_no_more_archived_files, "No more archived files"},
    {mox_error_malformed_archive, "Malformed archive"},
    {mox_error_file_not_recognized, "File format not recognized"},
    {mox_error_file_ambiguously_recognized, "File format is ambiguous"},
    {mox_error_no_contents, "Section has no contents"},
    {mox_error_nonrepresentable_section, "Nonrepresentable section on output"},
    {mox_error_no_debug_section, "Symbol needs debug section which does not exist"},
    {mox_error_bad_value, "Bad value"},
    {mox_error_file_truncated, "File truncated"},
    {mox_error_file_too_big, "File too big"},
    {mox_error_invalid_error_code, "#<Invalid error code>"},
    {static_cast<mox_error_type>(19), "#<Invalid error code>"},
    {static_cast<mox_error_type>(1000), "#<Invalid error code>"},
    {static_cast<mox_error_type>(-1), "#<Invalid error code>"},
};

TEST(Errors, EveryCodeHasItsText) {
  for (const error_row &row : error_rows)
    EXPECT_STREQ(mox_errmsg(row.code), row.text) << "code " << int(row.code);
  // Read from the table directly, since mox_errmsg answers this code with the text of errno
  // instead.
  EXPECT_STREQ(mox_errmsgs[mox_error_system_call], "System call error");
}

TEST(Errors, SystemCallTextFollowsErrno) {
  errno = ENOENT;
  EXPECT_STREQ(mox_errmsg(mox_error_system_call), strerror(ENOENT));
  errno = EACCES;
  EXPECT_STREQ(mox_errmsg(mox_error_system_call), strerror(EACCES));
}

TEST(Errors, SetAndGet) {
  mox_set_error(mox_error_bad_value);
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(mox_get_error(), mox_error_no_error);
}

TEST(Errors, PerrorForms) {
  mox_set_error(mox_error_bad_value);
  testing::internal::CaptureStderr();
  mox_perror("");
  mox_perror(nullptr);
  mox_perror("prog");
  // An empty and a null prefix both drop the colon as well. Three equal messages also show that
  // printing does not clear the error.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad value\nBad value\nprog: Bad value\n");

  mox_set_error(mox_error_system_call);
  errno = ENOENT;
  testing::internal::CaptureStderr();
  mox_perror("x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("x: ") + strerror(ENOENT) + "\n");
}

TEST(Errors, DefaultHandlerPrefix) {
  testing::internal::CaptureStderr();
  _mox_default_error_handler("warning %d %s", 7, "here");
  mox_set_error_program_name("vek");
  _mox_default_error_handler("again");
  // The program name is shared by the whole library, so it is cleared again for the tests that
  // follow.
  mox_set_error_program_name(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MOX: warning 7 here\nvek: again\n");
}

std::string captured;
// The handler type has no argument for user data, so messages gather in the global captured, and a
// test clears it before use. A message longer than 255 characters is cut by vsnprintf, and a
// newline is added to keep successive messages apart.
void capture_handler(const char *format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  captured += buf;
  captured += '\n';
}

TEST(Errors, ReplaceableHandlerAndAssert) {
  captured.clear();
  mox_error_handler_type old = mox_set_error_handler(capture_handler);
  EXPECT_EQ(old, _mox_default_error_handler);
  // The directories are dropped from the path, so the message does not depend on where the build
  // ran. The true condition after it must add nothing to captured.
  mox_assert("/some/build/dir/section.cpp", 42);
  MOX_ASSERT(1 == 1);
  EXPECT_EQ(mox_set_error_handler(old), capture_handler);
  EXPECT_EQ(captured, "mox assertion fail section.cpp:42\n");
}

// ---------------------------------------------------------------------------------------

TEST(ByteOrder, SixteenBit) {
  // One pair of bytes serves both orders: big-endian 0xfffe is -2 as a signed value, little-endian
  // 0xfeff is 65279 - 65536 = -257.
  const uint8_t fffe[] = {0xff, 0xfe};
  EXPECT_EQ(mox_getb16(fffe), 0xfffeu);
  EXPECT_EQ(mox_getl16(fffe), 0xfeffu);
  EXPECT_EQ(mox_getb_signed_16(fffe), -2);
  EXPECT_EQ(mox_getl_signed_16(fffe), -257);
  const uint8_t pos[] = {0x7f, 0xff};
  EXPECT_EQ(mox_getb_signed_16(pos), 0x7fff);
  EXPECT_EQ(mox_getl_signed_16(pos), -129);

  // The third byte is a guard: a store wider than 16 bits would overwrite the 0xaa. The value
  // passed is wider on purpose, and just its low half 0x5678 may be stored.
  uint8_t out[3] = {0, 0, 0xaa};
  mox_putb16(0x12345678, out);
  EXPECT_EQ(out[0], 0x56);
  EXPECT_EQ(out[1], 0x78);
  mox_putl16(0x12345678, out);
  EXPECT_EQ(out[0], 0x78);
  EXPECT_EQ(out[1], 0x56);
  EXPECT_EQ(out[2], 0xaa);
}

TEST(ByteOrder, ThirtyTwoBit) {
  const uint8_t b[] = {1, 2, 3, 4};
  EXPECT_EQ(mox_getl32(b), 0x04030201u);
  EXPECT_EQ(mox_getb32(b), 0x01020304u);
  const uint8_t neg[] = {0xff, 0xff, 0xff, 0xfe};
  EXPECT_EQ(mox_getb_signed_32(neg), -2);
  EXPECT_EQ(mox_getl_signed_32(neg), int32_t(0xfeffffff));
  uint8_t out[5] = {0, 0, 0, 0, 0xaa};
  mox_putb32(0xdeadbeef, out);
  EXPECT_EQ(mox_getb32(out), 0xdeadbeefu);
  EXPECT_EQ(out[0], 0xde);
  mox_putl32(0xdeadbeef, out);
  EXPECT_EQ(out[0], 0xef);
  EXPECT_EQ(mox_getl32(out), 0xdeadbeefu);
  EXPECT_EQ(out[4], 0xaa);
}

TEST(ByteOrder, SixtyFourBitIsReportedAndStoresNothing) {
  captured.clear();
  mox_error_handler_type old = mox_set_error_handler(capture_handler);
  // The 64-bit routines report an assertion failure through the error handler, reads give 0 and
  // the store leaves the buffer alone. Storing all ones would have turned both checked bytes into
  // 0xff. The old handler goes back before the checks, and the message is matched without its line
  // number so that edits to the library do not break it.
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(mox_getb64(b), 0u);
  EXPECT_EQ(mox_getl_signed_64(b), 0);
  mox_putl64(~uint64_t(0), b);
  mox_set_error_handler(old);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[7], 8);
  EXPECT_NE(captured.find("mox assertion fail libmox.cpp:"), std::string::npos);
}

TEST(ByteOrder, ThroughTheVector) {
  mox *abfd = new_handle(&core_fixture::test_little_vec);
  uint8_t b[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(mox_get_32(abfd, b), 0x12345678u);
  mox_put_16(abfd, 0xbeef, b);
  EXPECT_EQ(b[0], 0xef);
  EXPECT_EQ(mox_get_8(abfd, b + 1), 0xbe);
  mox_close(abfd);
}

TEST(Log2, WholeRange) {
  // The result is rounded up: 4096 gives 12 but 4097 gives 13. Zero counts as 0, and values above
  // 0x80000000 give 32, one more than a 32-bit value can be shifted by.
  struct {
    uint32_t x;
    unsigned n;
  } rows[] = {{0, 0},  {1, 0},           {2, 1},           {3, 2},           {4, 2},
              {5, 3},  {4096, 12},       {4097, 13},       {0x80000000u, 31}, {0x80000001u, 32},
              {0xffffffffu, 32}};
  for (auto row : rows) EXPECT_EQ(mox_log2(row.x), row.n) << row.x;
}

// ---------------------------------------------------------------------------------------

TEST(HandleOps, SetFileFlags) {
  mox *out = new_handle(&test_big_vec, write_direction);
  EXPECT_TRUE(mox_set_file_flags(out, HAS_RELOC | EXEC_P));
  EXPECT_EQ(out->flags, HAS_RELOC | EXEC_P);
  mox_set_error(mox_error_no_error);
  // EXEC_P was accepted just before, so D_PAGED is what gets refused. The flags are replaced
  // rather than merged: HAS_RELOC is gone afterwards.
  EXPECT_FALSE(mox_set_file_flags(out, D_PAGED | EXEC_P));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  EXPECT_EQ(out->flags, D_PAGED | EXEC_P);  // stored even when refused
  mox_close(out);

  mox *in = new_handle(&test_big_vec, read_direction);
  EXPECT_FALSE(mox_set_file_flags(in, EXEC_P));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  mox_close(in);

  mox *unknown = new_handle(&test_big_vec, write_direction, mox_unknown);
  EXPECT_FALSE(mox_set_file_flags(unknown, EXEC_P));
  EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
  unknown->direction = read_direction;  // nothing to write at close
  mox_close(unknown);
}

TEST(HandleOps, RelocationsNeedAnObject) {
  mox *abfd = new_handle(&test_big_vec, read_direction, mox_archive);
  mox_section sec{};
  EXPECT_EQ(mox_get_reloc_upper_bound(abfd, &sec), -1);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  // The null arguments are not reached, because the format is checked first. Changing the format
  // to an object below turns the same size query from -1 into 0.
  EXPECT_EQ(mox_canonicalize_reloc(abfd, &sec, nullptr, nullptr), -1);
  abfd->format = mox_object;
  EXPECT_EQ(mox_get_reloc_upper_bound(abfd, &sec), 0);
  mox_reloc_entry *relocs[2];
  mox_set_reloc(abfd, &sec, relocs, 2);
  // The section refers to the caller's array itself, not to a copy, so the array must live as long
  // as the section uses it.
  EXPECT_EQ(sec.orelocation, relocs);
  EXPECT_EQ(sec.reloc_count, 2u);
  mox_close(abfd);
}

TEST(HandleOps, GpValuesOutsideEcoffAreZero) {
  mox *abfd = new_handle(&test_big_vec);
  // Both setters are accepted silently and store nothing that the getters return, while the start
  // address set below is kept for the same vector.
  mox_set_gp_size(abfd, 8);
  _mox_set_gp_value(abfd, 0x1000);
  EXPECT_EQ(mox_get_gp_size(abfd), 0u);
  EXPECT_EQ(_mox_get_gp_value(abfd), 0u);
  EXPECT_TRUE(mox_set_start_address(abfd, 0x400000));
  EXPECT_EQ(abfd->start_address, 0x400000u);
  mox_close(abfd);
}

TEST(HandleOps, ScanVmaAndLocalLabels) {
  const char *end = nullptr;
  // The prefix is allowed in base 16, and end is left on the first character that is no digit. The
  // next call shows that a null end is accepted.
  EXPECT_EQ(mox_scan_vma("0x1234zz", &end, 16), 0x1234u);
  EXPECT_STREQ(end, "zz");
  EXPECT_EQ(mox_scan_vma("777", nullptr, 8), 0777u);

  mox *abfd = new_handle(&test_big_vec);
  EXPECT_TRUE(mox_generic_is_local_label_name(abfd, ".L1"));
  EXPECT_FALSE(mox_generic_is_local_label_name(abfd, "L1"));
  mox_close(abfd);
  // The vector is static because the handle keeps a pointer to it. With a leading '_' on symbols
  // the local prefix is a bare L; without one, as in test_big_vec, it is .L, and each vector
  // rejects the other's form.
  static constexpr mox_target underscore_vec = [] {
    mox_target t = test_big_vec;
    t.symbol_leading_char = '_';
    return t;
  }();
  abfd = new_handle(&underscore_vec);
  EXPECT_TRUE(mox_generic_is_local_label_name(abfd, "L1"));
  EXPECT_FALSE(mox_generic_is_local_label_name(abfd, ".L1"));
  mox_close(abfd);
}

}  // namespace

namespace {

// Returns -1 for a file that cannot be examined, so a test for at most 0 accepts both a missing
// and an empty file.
long file_size(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// An output given up with mox_close_all_done writes nothing; mox_close writes it.
TEST(Close, AllDoneWritesNothing) {
  core_fixture::temp_dir dir;
  const char data[] = "S-record data";
  // Both rounds build the same complete output and differ in the closing call alone, so the
  // missing data comes from that call and not from a half-prepared handle.
  for (bool write : {false, true}) {
    std::string path = dir.name(write ? "written.srec" : "dropped.srec");
    mox *abfd = mox_openw(path.c_str(), "srec");
    ASSERT_NE(abfd, nullptr);
    ASSERT_TRUE(mox_set_format(abfd, mox_object));
    mox_section *sec = mox_make_section(abfd, ".data");
    ASSERT_NE(sec, nullptr);
    ASSERT_TRUE(mox_set_section_flags(abfd, sec, SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD));
    ASSERT_TRUE(mox_set_section_size(abfd, sec, sizeof data));
    ASSERT_TRUE(mox_set_section_contents(abfd, sec, data, 0, sizeof data));
    EXPECT_TRUE(write ? mox_close(abfd) : mox_close_all_done(abfd));
    // The section has 14 bytes with the terminating zero, and hex text takes two characters for
    // each, so a written file must be longer than the data.
    if (write)
      EXPECT_GT(file_size(path), long(sizeof data));
    else
      EXPECT_LE(file_size(path), 0);
  }
}

// Forcing the data byte order gives the handle its own vector; the shared one is kept.
TEST(Vector, ForcedDataByteOrder) {
  mox *abfd = new_handle(&test_big_vec);
  ASSERT_NE(abfd, nullptr);
  EXPECT_TRUE(mox_set_data_byteorder(abfd, MOX_ENDIAN_BIG));
  // The pointer is compared, not the contents: a request that changes nothing must leave the
  // handle on the shared vector.
  EXPECT_EQ(abfd->xvec, &test_big_vec);  // already so: nothing copied
  ASSERT_TRUE(mox_set_data_byteorder(abfd, MOX_ENDIAN_LITTLE));
  EXPECT_NE(abfd->xvec, &test_big_vec);
  EXPECT_TRUE(mox_little_endian(abfd));
  // The data order alone has changed; the headers stay big-endian and the target keeps its name,
  // so the copy still identifies itself as the same format.
  EXPECT_TRUE(mox_header_big_endian(abfd));
  EXPECT_EQ(test_big_vec.byteorder, MOX_ENDIAN_BIG);
  EXPECT_STREQ(mox_get_target(abfd), "test-big");
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(mox_set_data_byteorder(abfd, MOX_ENDIAN_UNKNOWN));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  mox_close_all_done(abfd);
}

}  // namespace
