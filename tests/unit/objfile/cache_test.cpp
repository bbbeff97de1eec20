// Opening and closing handles, and the ring of at most ten open streams.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

using core_fixture::temp_dir;
using core_fixture::test_big_vec;

namespace {

TEST(Open, MissingFileLeavesNothingOpen) {
  int before = mox_cache_open_count();
  EXPECT_EQ(mox_openr("/nonexistent/dir/file.o", "srec"), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_system_call);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(mox_cache_open_count(), before);
}

TEST(Open, UnknownTargetFails) {
  temp_dir dir;
  std::string path = dir.file("a", "x");
  EXPECT_EQ(mox_openr(path.c_str(), "no-such"), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_target);
  EXPECT_EQ(mox_openw(dir.name("b").c_str(), "no-such"), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_target);
  EXPECT_NE(access((dir.path + "/b").c_str(), F_OK), 0);
}

TEST(Open, ReadHandleState) {
  temp_dir dir;
  std::string path = dir.file("a", "hello");
  mox *abfd = mox_openr(path.c_str(), "srec");
  ASSERT_NE(abfd, nullptr);
  EXPECT_EQ(abfd->xvec, &srec_vec);
  EXPECT_FALSE(abfd->target_defaulted);
  EXPECT_EQ(abfd->direction, read_direction);
  EXPECT_EQ(abfd->format, mox_unknown);
  EXPECT_EQ(abfd->arch_info, &mox_default_arch_struct);
  EXPECT_TRUE(abfd->cacheable);
  EXPECT_EQ(mox_last_cache, abfd);
  char buf[8] = {};
  EXPECT_EQ(mox_read(buf, 1, 5, abfd), 5u);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(mox_tell(abfd), 5);
  // A read past the end is short and says the file is truncated.
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(mox_read(buf, 1, 4, abfd), 0u);
  EXPECT_EQ(mox_get_error(), mox_error_file_truncated);
  struct stat st;
  EXPECT_EQ(mox_stat(abfd, &st), 0);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_TRUE(mox_close(abfd));
}

TEST(Open, FdopenrByAccessMode) {
  temp_dir dir;
  std::string path = dir.file("a", "abc");
  struct {
    int flags;
    mox_direction dir;
  } rows[] = {{O_RDONLY, read_direction}, {O_WRONLY, write_direction}, {O_RDWR, both_direction}};
  for (auto row : rows) {
    int fd = open(path.c_str(), row.flags);
    ASSERT_GE(fd, 0);
    mox *abfd = mox_fdopenr(path.c_str(), "srec", fd);
    ASSERT_NE(abfd, nullptr);
    EXPECT_EQ(abfd->direction, row.dir);
    EXPECT_FALSE(abfd->cacheable);
    EXPECT_TRUE(abfd->opened_once);
    // Closing writes nothing for a reading handle; a write-only one would need a format.
    abfd->direction = read_direction;
    EXPECT_TRUE(mox_close(abfd));
  }
  EXPECT_EQ(mox_fdopenr(path.c_str(), "srec", -1), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_system_call);
}

TEST(Cache, TwelveFilesKeepTenOpenAndReopenAtTheirPosition) {
  temp_dir dir;
  int base = mox_cache_open_count();
  ASSERT_EQ(base, 0);
  std::vector<mox *> handles;
  for (int i = 0; i < 12; i++) {
    std::string contents;
    for (int j = 0; j < 64; j++) contents += char('a' + (i + j) % 26);
    std::string path = dir.file("f" + std::to_string(i), contents);
    mox *abfd = mox_openr(strdup(path.c_str()), "srec");
    ASSERT_NE(abfd, nullptr);
    handles.push_back(abfd);
    EXPECT_LE(mox_cache_open_count(), MOX_CACHE_MAX_OPEN);
  }
  // Read each in turn, a few bytes at a time, twice round.
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 12; i++) {
      char buf[4];
      ASSERT_EQ(mox_read(buf, 1, 4, handles[i]), 4u);
      for (int k = 0; k < 4; k++) EXPECT_EQ(buf[k], char('a' + (i + round * 4 + k) % 26));
      EXPECT_EQ(mox_cache_open_count(), MOX_CACHE_MAX_OPEN);
      EXPECT_EQ(mox_last_cache, handles[i]);
      EXPECT_EQ(mox_tell(handles[i]), (round + 1) * 4);
    }
  }
  // The two least recently used are closed.
  EXPECT_EQ(handles[0]->iostream, nullptr);
  EXPECT_EQ(handles[1]->iostream, nullptr);
  EXPECT_NE(handles[2]->iostream, nullptr);
  // A seek to the current position touches nothing.
  EXPECT_EQ(mox_seek(handles[0], 12, SEEK_SET), 0);
  EXPECT_EQ(handles[0]->iostream, nullptr);
  EXPECT_EQ(mox_seek(handles[0], 0, SEEK_CUR), 0);
  EXPECT_EQ(handles[0]->iostream, nullptr);
  EXPECT_EQ(mox_seek(handles[0], 2, SEEK_CUR), 0);
  EXPECT_NE(handles[0]->iostream, nullptr);
  char c;
  ASSERT_EQ(mox_read(&c, 1, 1, handles[0]), 1u);
  EXPECT_EQ(c, char('a' + 14));

  for (mox *abfd : handles) {
    const char *name = abfd->filename;
    EXPECT_TRUE(mox_close(abfd));
    free(const_cast<char *>(name));
  }
  EXPECT_EQ(mox_cache_open_count(), 0);
  EXPECT_EQ(mox_last_cache, nullptr);
}

TEST(Cache, UncacheableHandlesAreNeverClosed) {
  temp_dir dir;
  std::string path = dir.file("a", "abcdef");
  std::vector<mox *> handles;
  for (int i = 0; i < 11; i++) {
    int fd = open(path.c_str(), O_RDONLY);
    handles.push_back(mox_fdopenr(path.c_str(), "srec", fd));
    ASSERT_NE(handles.back(), nullptr);
  }
  EXPECT_EQ(mox_cache_open_count(), 11);
  for (mox *abfd : handles) EXPECT_NE(abfd->iostream, nullptr);
  for (mox *abfd : handles) EXPECT_TRUE(mox_close(abfd));
  EXPECT_EQ(mox_cache_open_count(), 0);
}

TEST(Cache, ReopenedOutputKeepsItsContents) {
  temp_dir dir;
  std::string path = dir.name("out");
  mox *out = mox_openw(path.c_str(), "srec");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->direction, write_direction);
  EXPECT_TRUE(out->opened_once);
  EXPECT_EQ(mox_write("0123", 1, 4, out), 4u);
  // The cache closes it; the next write reopens it ("r+b") at the saved position.
  ASSERT_TRUE(mox_cache_close(out));
  EXPECT_EQ(mox_write("4567", 1, 4, out), 4u);
  EXPECT_EQ(mox_tell(out), 8);
  ASSERT_TRUE(mox_cache_close(out));
  out->direction = read_direction;  // nothing more to write
  EXPECT_TRUE(mox_close(out));

  FILE *f = fopen(path.c_str(), "rb");
  char buf[16] = {};
  EXPECT_EQ(fread(buf, 1, sizeof buf, f), 8u);
  fclose(f);
  EXPECT_STREQ(buf, "01234567");
}

// An output named by a pipe (or a device) is written through it; removing it first would
// put a plain file in its place.
TEST(Cache, AnOutputPipeIsWrittenInPlace) {
  temp_dir dir;
  std::string path = dir.name("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  mox *out = mox_openw(path.c_str(), "srec");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(mox_write("abc", 1, 3, out), 3u);
  out->direction = read_direction;  // nothing more to write
  EXPECT_TRUE(mox_close(out));
  char buf[8] = {};
  EXPECT_EQ(read(reader, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "abc");
  close(reader);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Cache, MemberSeeksAreRelativeToTheOrigin) {
  temp_dir dir;
  std::string path = dir.file("ar", "HEADER--member-data");
  mox *archive = mox_openr(path.c_str(), "srec");
  ASSERT_NE(archive, nullptr);
  archive->format = mox_archive;
  mox *member = _mox_new_mox_contained_in(archive);
  EXPECT_EQ(member->xvec, archive->xvec);
  EXPECT_EQ(member->my_archive, archive);
  EXPECT_EQ(member->direction, read_direction);
  member->origin = 8;
  char buf[7] = {};
  ASSERT_EQ(mox_seek(member, 0, SEEK_SET), 0);
  EXPECT_EQ(mox_read(buf, 1, 6, member), 6u);
  EXPECT_STREQ(buf, "member");
  EXPECT_EQ(mox_tell(member), 6);
  // The same seek again still moves the shared stream.
  char c = 0;
  ASSERT_EQ(mox_seek(archive, 0, SEEK_SET), 0);
  ASSERT_EQ(mox_seek(member, 0, SEEK_SET), 0);
  EXPECT_EQ(mox_read(&c, 1, 1, member), 1u);
  EXPECT_EQ(c, 'm');
  EXPECT_TRUE(mox_close(member));
  EXPECT_TRUE(mox_close(archive));
}

// Reads of a regular file go through the cache's block: reads that cross the block's
// end, seeks back before its start, reads larger than a block, members of an archive and a
// stream closed and reopened by the cache all see the file's bytes at the right place.
TEST(Cache, BlockReadsSeeTheFileAtEveryPosition) {
  temp_dir dir;
  const size_t block = MOX_STREAM_BLOCK_SIZE;
  std::string contents;
  for (size_t i = 0; i < 3 * block + 17; i++) contents += char(i * 7 + i / 251);
  std::string path = dir.file("big", contents);
  mox *abfd = mox_openr(path.c_str(), "srec");
  ASSERT_NE(abfd, nullptr);
  struct {
    file_ptr at;
    size_t count;
  } rows[] = {
      {0, 0},             {0, 1},         {1, 15},           {file_ptr(block) - 3, 6},
      {5, 10},            {0, block},     {7, 2 * block + 1}, {file_ptr(block) - 1, 1},
      {file_ptr(block), 1}, {file_ptr(3 * block), 17}, {file_ptr(2 * block) + 100, 4},
  };
  std::vector<char> buf(3 * block + 64);
  for (auto row : rows) {
    SCOPED_TRACE(row.at);
    ASSERT_EQ(mox_seek(abfd, row.at, SEEK_SET), 0);
    ASSERT_EQ(mox_read(buf.data(), 1, row.count, abfd), row.count);
    EXPECT_EQ(std::memcmp(buf.data(), contents.data() + row.at, row.count), 0);
    EXPECT_EQ(mox_tell(abfd), row.at + file_ptr(row.count));
  }
  // Relative seeks move from the stream's place, also backwards across a block boundary.
  ASSERT_EQ(mox_seek(abfd, file_ptr(block) + 2, SEEK_SET), 0);
  ASSERT_EQ(mox_seek(abfd, -5, SEEK_CUR), 0);
  ASSERT_EQ(mox_read(buf.data(), 1, 8, abfd), 8u);
  EXPECT_EQ(std::memcmp(buf.data(), contents.data() + block - 3, 8), 0);
  // A seek before the start fails and leaves the position.
  EXPECT_NE(mox_seek(abfd, -file_ptr(2 * block), SEEK_CUR), 0);
  EXPECT_EQ(mox_get_error(), mox_error_file_truncated);
  EXPECT_EQ(mox_tell(abfd), file_ptr(block) + 5);
  // Short reads at the end: what is there, then "File truncated".
  ASSERT_EQ(mox_seek(abfd, file_ptr(contents.size()) - 3, SEEK_SET), 0);
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(mox_read(buf.data(), 1, 10, abfd), 3u);
  EXPECT_EQ(mox_get_error(), mox_error_file_truncated);
  EXPECT_EQ(std::memcmp(buf.data(), contents.data() + contents.size() - 3, 3), 0);
  EXPECT_EQ(mox_tell(abfd), file_ptr(contents.size()));
  ASSERT_EQ(mox_seek(abfd, file_ptr(contents.size()) + 50, SEEK_SET), 0);
  EXPECT_EQ(mox_read(buf.data(), 1, 2 * block, abfd), 0u);
  EXPECT_EQ(mox_get_error(), mox_error_file_truncated);

  // A member reads at its origin through the same block, and after the cache has closed
  // the stream it continues where it stood.
  abfd->format = mox_archive;
  mox *member = _mox_new_mox_contained_in(abfd);
  member->origin = file_ptr(block) - 10;
  ASSERT_EQ(mox_seek(member, 4, SEEK_SET), 0);
  ASSERT_EQ(mox_read(buf.data(), 1, 20, member), 20u);
  EXPECT_EQ(std::memcmp(buf.data(), contents.data() + block - 6, 20), 0);
  ASSERT_TRUE(mox_cache_close(abfd));
  abfd->where = file_ptr(block) + 14;  // as the cache saves it
  EXPECT_EQ(mox_tell(member), 24);
  ASSERT_EQ(mox_read(buf.data(), 1, 5, member), 5u);
  EXPECT_EQ(std::memcmp(buf.data(), contents.data() + block + 14, 5), 0);
  EXPECT_TRUE(mox_close(member));
  EXPECT_TRUE(mox_close(abfd));
}

// A stream read to its end reads the file again after a seek, and asks its size again:
// a file rewritten meanwhile is seen as it is now, whether the end was met by small reads
// served from the block or by one read larger than the block.
TEST(Cache, AFileReadToItsEndIsReadAgain) {
  const size_t sizes[] = {40, 3 * MOX_STREAM_BLOCK_SIZE};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    temp_dir dir;
    std::string path = dir.file("f", std::string(size, 'a'));
    mox *abfd = mox_openr(path.c_str(), "srec");
    ASSERT_NE(abfd, nullptr);
    std::vector<char> buf(size + 10);
    ASSERT_EQ(mox_read(buf.data(), 1, 4, abfd), 4u);
    EXPECT_EQ(mox_read(buf.data(), 1, size + 10, abfd), size - 4);
    struct stat st;
    ASSERT_EQ(mox_stat(abfd, &st), 0);
    EXPECT_EQ(st.st_size, off_t(size));
    dir.file("f", "bbbbbb");
    ASSERT_EQ(mox_seek(abfd, 0, SEEK_SET), 0);
    ASSERT_EQ(mox_read(buf.data(), 1, 6, abfd), 6u);
    EXPECT_EQ(std::string(buf.data(), 6), "bbbbbb");
    ASSERT_EQ(mox_stat(abfd, &st), 0);
    EXPECT_EQ(st.st_size, 6);
    EXPECT_TRUE(mox_close(abfd));
  }
}

TEST(Cache, EmptyFileAndPipeAreReadToTheirEnd) {
  temp_dir dir;
  std::string path = dir.file("empty", "");
  mox *abfd = mox_openr(path.c_str(), "srec");
  ASSERT_NE(abfd, nullptr);
  char buf[8];
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(mox_read(buf, 1, 1, abfd), 0u);
  EXPECT_EQ(mox_get_error(), mox_error_file_truncated);
  EXPECT_EQ(mox_tell(abfd), 0);
  EXPECT_TRUE(mox_close(abfd));

  // A pipe cannot be read at a position: it is read in order through the C stream.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "pipe data", 9), 9);
  close(fds[1]);
  abfd = mox_fdopenr("pipe", "srec", fds[0]);
  ASSERT_NE(abfd, nullptr);
  ASSERT_EQ(mox_read(buf, 1, 4, abfd), 4u);
  EXPECT_EQ(std::memcmp(buf, "pipe", 4), 0);
  ASSERT_EQ(mox_read(buf, 1, 8, abfd), 5u);
  EXPECT_EQ(std::memcmp(buf, " data", 5), 0);
  EXPECT_EQ(mox_get_error(), mox_error_file_truncated);
  EXPECT_TRUE(mox_close(abfd));
}

TEST(Close, ExecutableOutputGetsExecuteBitsUnderTheUmask) {
  temp_dir dir;
  mode_t old = umask(022);
  std::string path = dir.name("prog");
  mox *out = mox_openw(path.c_str(), "srec");
  ASSERT_NE(out, nullptr);
  out->xvec = &test_big_vec;
  out->format = mox_object;
  out->flags = EXEC_P;
  chmod(path.c_str(), 0644);
  EXPECT_TRUE(mox_close(out));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  umask(077);
  path = dir.name("prog2");
  out = mox_openw(path.c_str(), "srec");
  out->xvec = &test_big_vec;
  out->format = mox_object;
  out->flags = EXEC_P;
  chmod(path.c_str(), 0640);
  EXPECT_TRUE(mox_close(out));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0740u);
  umask(old);
}

TEST(Close, WriteFailureKeepsTheHandle) {
  temp_dir dir;
  mox *out = mox_openw(dir.name("o").c_str(), "srec");
  ASSERT_NE(out, nullptr);
  // Format unknown: there is nothing that could write the file.
  EXPECT_FALSE(mox_close(out));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  EXPECT_NE(out->iostream, nullptr);
  out->direction = read_direction;
  EXPECT_TRUE(mox_close(out));
}

TEST(Pool, AllocAndRelease) {
  mox *abfd = core_fixture::new_handle(&test_big_vec);
  void *a = mox_alloc(abfd, 0);
  EXPECT_NE(a, nullptr);
  uint8_t *z = static_cast<uint8_t *>(mox_zalloc(abfd, 100));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 100; i++) EXPECT_EQ(z[i], 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(z) % alignof(std::max_align_t), 0u);
  void *b = mox_alloc(abfd, 16);
  mox_release(abfd, z);
  void *c = mox_alloc(abfd, 16);
  EXPECT_EQ(c, static_cast<void *>(z));  // z and b were given back
  (void)b;
  mox_close(abfd);
}

}  // namespace
