// The ECOFF archive symbol map: the exact member the writer makes, its hash and probing,
// reading it back into the symbol index, byte-order letters deciding the vector, and
// corrupted maps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "objfile/archive.h"
#include "objfile/coff-mips.h"
#include "objfile/ecoff.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace {

using bytes = std::vector<uint8_t>;

// Owns a name under /tmp. mkstemp creates the file empty so the name is taken, the descriptor is
// closed at once, and later writers open the path again and replace what is there. The destructor
// removes the file.
struct temp_file {
  std::string path;
  temp_file() {
    char name[] = "/tmp/ecoff_armap_test_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~temp_file() { std::remove(path.c_str()); }
};

// A path that cannot be opened gives an empty vector, not an error, so the tests assert a minimum
// size before they index into the result.
bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &path, const bytes &b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Does no bounds check: off + 3 must lie inside b. The high bytes are widened to uint32_t before
// the shift, since a byte of 0x80 or more shifted by 24 as an int would reach the sign bit.
uint32_t be32(const bytes &b, size_t off) {
  return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 |
         b[off + 3];
}

// An object whose .text defines each name as a global (with the native record the
// assembler would give it).
void write_object(const std::string &path, const char *target,
                  const std::vector<std::string> &names) {
  mox *abfd = mox_openw(path.c_str(), target);
  // ASSERT leaves just this function, not the test that called it. Callers therefore look at
  // HasFatalFailure() before they use the file.
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(mox_set_format(abfd, mox_object));
  ASSERT_TRUE(mox_set_arch_mach(abfd, mox_arch_mips, 0));
  mox_section *text = mox_make_section(abfd, ".text");
  mox_set_section_flags(abfd, text, SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS);
  mox_set_section_size(abfd, text, 4);
  std::vector<mox_symbol *> syms;
  for (const std::string &n : names) {
    mox_symbol *s = mox_make_empty_symbol(abfd);
    char *name = static_cast<char *>(mox_alloc(abfd, n.size() + 1));
    // The copy takes the terminating zero along. The symbol stores a pointer to these bytes, so
    // they are allocated from the handle it belongs to.
    std::memcpy(name, n.c_str(), n.size() + 1);
    s->name = name;
    s->section = text;
    s->flags = BSF_GLOBAL;
    ecoff_ext_sym esym{};
    // An ifd of -1 says that the external belongs to no file descriptor, and indexNil below says
    // that it has no auxiliary or local index. The other fields stay zero.
    esym.ifd = -1;
    esym.asym.st = stGlobal;
    esym.asym.sc = scText;
    esym.asym.index = indexNil;
    uint8_t *native = static_cast<uint8_t *>(mox_alloc(abfd, ecoff_external_ext_size));
    // The record is written in the byte order of abfd's own vector, so the same code serves
    // big-endian and little-endian targets.
    ecoff_backend(abfd)->debug_swap->swap_ext_out(abfd, &esym, native);
    ecoffsymbol(s)->native = native;
    syms.push_back(s);
  }
  // The table ends with a null pointer that the count leaves out: for two names syms holds three
  // pointers while mox_set_symtab is told 2.
  syms.push_back(nullptr);
  mox_symbol **table = static_cast<mox_symbol **>(mox_alloc(abfd, syms.size() * sizeof syms[0]));
  std::memcpy(table, syms.data(), syms.size() * sizeof syms[0]);
  ASSERT_TRUE(mox_set_symtab(abfd, table, unsigned(names.size())));
  uint8_t zero[4] = {};
  ASSERT_TRUE(mox_set_section_contents(abfd, text, zero, 0, 4));
  ASSERT_TRUE(mox_close(abfd));
}

// An archive of the given object files, with a symbol map.
void write_archive(const std::string &path, const char *target,
                   const std::vector<std::string> &members, bool with_map = true) {
  mox *arch = mox_openw(path.c_str(), target);
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(mox_set_format(arch, mox_archive));
  arch->has_armap = with_map;
  std::vector<mox *> opened;
  for (const std::string &m : members) {
    mox *in = mox_openr(m.c_str(), target);
    ASSERT_NE(in, nullptr);
    // Members are chained through next in the order given, and the archive receives just the head
    // of that chain. An empty list gives a null head.
    if (!opened.empty()) opened.back()->next = in;
    opened.push_back(in);
  }
  ASSERT_TRUE(mox_set_archive_head(arch, opened.empty() ? nullptr : opened[0]));
  ASSERT_TRUE(mox_close(arch)) << mox_errmsg(mox_get_error());
  // The members are closed after the archive, because arch was handed links to these handles and
  // not copies of them.
  for (mox *m : opened) mox_close(m);
}

// Closes an archive handle together with the member handles it cached.
void close_archive(mox *a) {
  // The cached members are reached through the archive handle, so they have to go before mox_close
  // ends it.
  _mox_archive_close_and_cleanup(a);
  mox_close(a);
}

class EcoffArmap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mox_init(); }
};

TEST_F(EcoffArmap, BigEndianMapIsByteExact) {
  temp_file ar;
  char dir[] = "/tmp/ecoff_armap_dir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string aname = std::string(dir) + "/a.o";  // the member is called a.o
  write_object(aname, "ecoff-bigmips", {"main"});
  // A failure in write_object skips the archive but still reaches the two removals below. The test
  // returns after them, so the directory does not stay behind.
  if (!HasFatalFailure()) write_archive(ar.path, "ecoff-bigmips", {aname});
  std::remove(aname.c_str());
  rmdir(dir);
  if (HasFatalFailure()) return;

  bytes b = read_file(ar.path);
  // The archive magic takes 8 bytes, the member header 60 and the map 46, so the first real member
  // starts at 8 + 60 + 46 = 114.
  ASSERT_GE(b.size(), 8u + 60 + 46);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "!<arch>\n");
  std::string hdr(b.begin() + 8, b.begin() + 68);
  EXPECT_EQ(hdr.substr(0, 16), "__________EBEB_ ");
  struct stat st;
  ASSERT_EQ(stat(ar.path.c_str(), &st), 0);
  long date = std::stol(hdr.substr(16, 12));
  // The map is dated 60 seconds ahead of its writing. Stamped at second 1000 it says 1060; if the
  // file is finished at 1001, the difference to st_mtime is 59, which is why both 59 and 60 pass.
  EXPECT_LE(date, long(st.st_mtime) + 60);
  EXPECT_GE(date, long(st.st_mtime) + 59);  // written a moment before the file was done
  // Four blank-padded fields: owner and group of 6 characters each, mode of 8 and size of 10,
  // together 30. The size 46 counts the map without this header.
  EXPECT_EQ(hdr.substr(28, 30), std::string("0     0     0       46        "));
  EXPECT_EQ(hdr.substr(58, 2), "`\n");
  EXPECT_EQ(hdr.find('\0'), std::string::npos);

  // The size adds up as 4 for the slot count, 4 * 8 for the slots, 4 for the string size and 6 for
  // the strings: 46. A slot holds a string offset and a member position. The first name has string
  // offset 0, so it is the position that tells a used slot from an empty one.
  const bytes contents = {0, 0, 0, 4,                   // 4 slots
                          0, 0, 0, 0, 0, 0, 0, 114,     // "main" hashes to slot 0
                          0, 0, 0, 0, 0, 0, 0, 0,       0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0,       //
                          0, 0, 0, 6,                   // "main\0" padded to even
                          'm', 'a', 'i', 'n', 0, 0};
  EXPECT_EQ(bytes(b.begin() + 68, b.begin() + 68 + 46), contents);
  // The slot's position is the member's header.
  EXPECT_EQ(std::string(b.begin() + 114, b.begin() + 114 + 16), "a.o             ");

  mox *in = mox_openr(ar.path.c_str(), nullptr);
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(mox_check_format(in, mox_archive)) << mox_errmsg(mox_get_error());
  EXPECT_STREQ(in->xvec->name, "ecoff-bigmips");
  EXPECT_TRUE(in->has_armap);
  carsym *entry = nullptr;
  // MOX_NO_MORE_SYMBOLS serves as both the start and the end of the walk: passed in, it asks for
  // the first entry; returned, it says there are no more. With one symbol the second call must
  // return it.
  symindex i = mox_get_next_mapent(in, MOX_NO_MORE_SYMBOLS, &entry);
  ASSERT_NE(i, MOX_NO_MORE_SYMBOLS);
  EXPECT_STREQ(entry->name, "main");
  EXPECT_EQ(entry->file_offset, 114);
  EXPECT_EQ(mox_get_next_mapent(in, i, &entry), MOX_NO_MORE_SYMBOLS);
  mox *member = _mox_generic_get_elt_at_index(in, i);
  ASSERT_NE(member, nullptr);
  EXPECT_TRUE(mox_check_format(member, mox_object));
  close_archive(in);

  // The little-endian vector refuses the map.
  mox *little = mox_openr(ar.path.c_str(), "ecoff-littlemips");
  ASSERT_NE(little, nullptr);
  // The vector's probe is called directly here, so the format is set by hand first. A refusal must
  // leave no archive data on the handle, which the tdata check below confirms.
  little->format = mox_archive;
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(ecoff_little_vec._mox_check_format[mox_archive](little), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
  EXPECT_EQ(little->tdata, nullptr);
  // The format goes back to unknown so that mox_check_format starts with nothing decided from the
  // direct call above.
  little->format = mox_unknown;
  // Named, it still ends with the vector of the map's byte orders.
  ASSERT_TRUE(mox_check_format(little, mox_archive));
  EXPECT_STREQ(little->xvec->name, "ecoff-bigmips");
  close_archive(little);
}

TEST_F(EcoffArmap, LittleEndianMapNamesItsOrders) {
  temp_file obj, ar;
  write_object(obj.path, "ecoff-littlemips", {"f", "g"});
  if (HasFatalFailure()) return;
  write_archive(ar.path, "ecoff-littlemips", {obj.path});
  if (HasFatalFailure()) return;
  bytes b = read_file(ar.path);
  ASSERT_GE(b.size(), 8u + 60 + 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 24), "__________ELEL_ ");
  EXPECT_EQ(b[68], 8);  // two entries: 8 slots, little-endian
  EXPECT_EQ(b[71], 0);
}

// The slot count is the smallest power of two above twice the entries.
TEST_F(EcoffArmap, SlotCounts) {
  struct row {
    std::vector<std::string> names;
    uint32_t slots;
  };
  // Four names are the edge: twice four is exactly 8, and the count must be above that, so it
  // becomes 16. Three names need more than 6 and get 8; five need more than 10 and get 16.
  const row rows[] = {{{"a", "b", "c"}, 8}, {{"a", "b", "c", "d"}, 16},
                      {{"a", "b", "c", "d", "e"}, 16}};
  for (const row &r : rows) {
    temp_file obj, ar;
    write_object(obj.path, "ecoff-bigmips", r.names);
    if (HasFatalFailure()) return;
    write_archive(ar.path, "ecoff-bigmips", {obj.path});
    if (HasFatalFailure()) return;
    bytes b = read_file(ar.path);
    ASSERT_GE(b.size(), 72u);
    EXPECT_EQ(be32(b, 68), r.slots) << r.names.size();

    mox *in = mox_openr(ar.path.c_str(), nullptr);
    ASSERT_TRUE(mox_check_format(in, mox_archive));
    // The reader counts the names it found, not the slots, so the empty slots must not show up as
    // entries.
    EXPECT_EQ(mox_ardata(in)->symdef_count, r.names.size());
    close_archive(in);
  }
}

TEST(EcoffArmapHash, KnownValuesAndSteps) {
  unsigned step = 0;
  EXPECT_EQ(ecoff_armap_hash("main", &step, 4, 2), 0u);
  EXPECT_EQ(step, 3u);
  // With the table doubled the same name moves from slot 0 to slot 1, as it does when the slot is
  // the top bits of one product: 001 in three bits starts with 00 in two. The steps seen here are
  // odd, so in a power-of-two table repeated steps reach each slot.
  EXPECT_EQ(ecoff_armap_hash("main", &step, 8, 3), 1u);
  EXPECT_EQ(step, 7u);
  EXPECT_EQ(ecoff_armap_hash("main", &step, 1, 0), 0u);
  EXPECT_EQ(step, 1u);
  // Characters are signed bytes.
  EXPECT_EQ(ecoff_armap_hash("\xe9", &step, 1u << 16, 16), (uint32_t(-23) * 0x9dd68ab5u) >> 16);
  EXPECT_EQ(ecoff_armap_hash("", &step, 16, 4), 0u);
}

// Two names on one slot: the second goes one probe step further.
TEST_F(EcoffArmap, CollisionsProbeByTheStep) {
  // Find two short names that share a slot in an 8-slot table.
  std::string first, second;
  unsigned step1 = 0, step2 = 0, slot = 0;
  // The search uses 8 slots because two names get a table of that size. Both loops stop as soon as
  // second is set, so step2 still belongs to the pair that was found.
  for (char a = 'a'; a <= 'z' && second.empty(); a++) {
    for (char c = 'a'; c <= 'z' && second.empty(); c++) {
      std::string x(1, a), y(1, c);
      if (x == y) continue;
      unsigned s1 = ecoff_armap_hash(x.c_str(), &step1, 8, 3);
      unsigned s2 = ecoff_armap_hash(y.c_str(), &step2, 8, 3);
      if (s1 == s2) first = x, second = y, slot = s1;
    }
  }
  ASSERT_FALSE(second.empty());
  temp_file obj, ar;
  write_object(obj.path, "ecoff-bigmips", {first, second});
  if (HasFatalFailure()) return;
  write_archive(ar.path, "ecoff-bigmips", {obj.path});
  if (HasFatalFailure()) return;
  bytes b = read_file(ar.path);
  ASSERT_GE(b.size(), 72u + 64);
  // The mask wraps the probe round the 8 slots: slot 6 with step 3 gives 9, and 9 & 7 is slot 1.
  unsigned probed = (slot + step2) & 7;
  EXPECT_EQ(be32(b, 72 + 8 * slot), 0u);                      // first name's string offset
  EXPECT_EQ(be32(b, 72 + 8 * probed), 2u);                    // second name after "x\0"
  EXPECT_NE(be32(b, 72 + 8 * slot + 4), 0u);
  // Both names are defined by the same object, so their slots carry the same member position. It
  // is checked to be nonzero first, since two empty slots would also compare equal.
  EXPECT_EQ(be32(b, 72 + 8 * probed + 4), be32(b, 72 + 8 * slot + 4));
}

TEST_F(EcoffArmap, ArchiveWithoutMap) {
  temp_file obj, ar;
  write_object(obj.path, "ecoff-bigmips", {"main"});
  if (HasFatalFailure()) return;
  write_archive(ar.path, "ecoff-bigmips", {obj.path}, false);
  if (HasFatalFailure()) return;
  mox *in = mox_openr(ar.path.c_str(), nullptr);
  ASSERT_TRUE(mox_check_format(in, mox_archive)) << mox_errmsg(mox_get_error());
  // The archive is still recognised without a map. Just the flag tells a caller that there is no
  // symbol index to search.
  EXPECT_FALSE(in->has_armap);
  close_archive(in);
}

// A map of the right letters whose first member is an object of another vector.
TEST_F(EcoffArmap, FirstMemberOfAnotherVectorIsRefused) {
  temp_file obj, ar;
  write_object(obj.path, "ecoff-littlemips", {"f"});
  if (HasFatalFailure()) return;
  write_archive(ar.path, "ecoff-bigmips", {obj.path});
  if (HasFatalFailure()) return;
  bytes b = read_file(ar.path);
  ASSERT_GE(b.size(), 24u);
  // Makes sure the map carries the big-endian letters, so that the refusal below is due to the
  // little-endian member and not to the map's name.
  ASSERT_EQ(std::string(b.begin() + 8, b.begin() + 24), "__________EBEB_ ");

  mox *in = mox_openr(ar.path.c_str(), "ecoff-bigmips");
  ASSERT_NE(in, nullptr);
  in->format = mox_archive;
  EXPECT_EQ(ecoff_big_vec._mox_check_format[mox_archive](in), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
  EXPECT_EQ(in->tdata, nullptr);
  EXPECT_FALSE(in->has_armap);
  in->format = mox_unknown;
  EXPECT_FALSE(mox_check_format(in, mox_archive));
  // The probe alone reports wrong_format, while the whole search, after finding no vector that
  // takes the file, reports file_not_recognized.
  EXPECT_EQ(mox_get_error(), mox_error_file_not_recognized);
  // A plain mox_close is enough, as the refused handle carries no archive data and so has no
  // cached members.
  mox_close(in);
}

// Every corruption of the map's numbers is "Malformed archive", never a read past it.
TEST_F(EcoffArmap, CorruptedMapsAreMalformed) {
  temp_file obj, good;
  write_object(obj.path, "ecoff-bigmips", {"main"});
  if (HasFatalFailure()) return;
  write_archive(good.path, "ecoff-bigmips", {obj.path});
  if (HasFatalFailure()) return;
  const bytes base = read_file(good.path);
  ASSERT_GE(base.size(), 114u);

  // Writes in the map's big-endian order, so the rows below can give plain numbers.
  auto put32 = [](bytes &b, size_t off, uint32_t v) {
    b[off] = uint8_t(v >> 24), b[off + 1] = uint8_t(v >> 16), b[off + 2] = uint8_t(v >> 8);
    b[off + 3] = uint8_t(v);
  };
  struct row {
    const char *what;
    size_t off;
    uint32_t value;
  };
  // In the good file the slot count is at 68, the first slot at 72, the string size at 68 + 4 + 32
  // = 104 and the strings at 108. The string size is 6, so offset 6 is the first one outside. A
  // size of 4 keeps "main" but cuts off its zero. 0x10000000 slots of 8 bytes would need 2 GiB.
  const row rows[] = {
      {"slot count not a power of two", 68, 3},
      {"slot count zero", 68, 0},
      {"slots past the member", 68, 0x10000000},
      {"string size past the member", 68 + 4 + 32, 0x7fffffff},
      {"string offset past the strings", 72, 6},
      {"strings not terminated", 68 + 4 + 32, 4},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    bytes b = base;
    put32(b, r.off, r.value);
    temp_file t;
    write_bytes(t.path, b);
    mox *in = mox_openr(t.path.c_str(), "ecoff-bigmips");
    ASSERT_NE(in, nullptr);
    EXPECT_FALSE(mox_check_format(in, mox_archive));
    EXPECT_EQ(mox_get_error(), mox_error_malformed_archive);
    close_archive(in);
  }

  // A size field larger than what follows.
  bytes b = base;
  // The size field sits 48 bytes into the member header (16 + 12 + 6 + 6 + 8), and the header
  // follows the 8 bytes of archive magic. All 10 characters are replaced so that no old digit is
  // left.
  std::memcpy(&b[8 + 48], "99999     ", 10);
  temp_file t;
  write_bytes(t.path, b);
  mox *in = mox_openr(t.path.c_str(), "ecoff-bigmips");
  EXPECT_FALSE(mox_check_format(in, mox_archive));
  EXPECT_EQ(mox_get_error(), mox_error_malformed_archive);
  close_archive(in);

  // Truncated anywhere inside the map.
  for (size_t len = 68; len < 114; len++) {
    SCOPED_TRACE("truncated to " + std::to_string(len));
    // The shortest cut, 68 bytes, keeps the member header and nothing of the map. The longest,
    // 113, loses just the last padding byte.
    temp_file tt;
    write_bytes(tt.path, bytes(base.begin(), base.begin() + long(len)));
    mox *tin = mox_openr(tt.path.c_str(), "ecoff-bigmips");
    EXPECT_FALSE(mox_check_format(tin, mox_archive));
    EXPECT_EQ(mox_get_error(), mox_error_malformed_archive);
    close_archive(tin);
  }
}

}  // namespace
