// Archives: member headers and names, the long-name table, member handles and their cache,
// the BSD and COFF symbol indexes, and writing archives with an index.
//
// The tests run under a vector of their own, "tarch": the srec vector with the generic
// archive slots, a 15-character name limit (as the ECOFF vectors have), and a tiny text
// object format ("TOBJ\n" and one "KIND NAME" line per symbol) so that members can carry
// symbols. Its write_armap slot writes a BSD index, so a written index can be read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "objfile/archive.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace {

// ---------------------------------------------------------------------------------------
// The test vector

std::string member_contents(mox *abfd) {
  // A member's size comes from its parsed header, that of a file of its own from stat. A short
  // read shrinks the string to what was read, and a failed stat or seek gives an empty one.
  file_ptr size;
  if (abfd->arelt_data) {
    size = arelt_size(abfd);
  } else {
    struct stat st;
    if (mox_stat(abfd, &st) != 0) return "";
    size = st.st_size;
  }
  std::string s(size_t(size), '\0');
  if (mox_seek(abfd, 0, SEEK_SET) != 0) return "";
  s.resize(mox_read(s.data(), 1, s.size(), abfd));
  return s;
}

// Declared early because the recognisers return the vector whose table points back at them.
const mox_target *tarch();

// Reads from the current position without seeking, so the handle must stand at the start of its
// contents. Returns the vector on a match; otherwise it sets wrong_format, which is how a plain
// text member is told from an object.
const mox_target *tobj_object_p(mox *abfd) {
  char magic[5];
  if (mox_read(magic, 1, 5, abfd) != 5 || std::memcmp(magic, "TOBJ\n", 5) != 0) {
    mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  abfd->flags |= HAS_SYMS;
  return tarch();
}

struct tobj_line {
  char kind;
  std::string name;
};

// Needs contents of at least five bytes, because substr(5) skips the magic and throws on a shorter
// string; tobj_object_p has established that for a recognised object. Just the first letter of the
// kind is kept.
std::vector<tobj_line> tobj_lines(mox *abfd) {
  std::vector<tobj_line> out;
  std::istringstream in(member_contents(abfd).substr(5));
  std::string kind, name;
  while (in >> kind >> name) out.push_back({kind[0], name});
  return out;
}

// The answer is in bytes, not symbols, with one extra pointer for the closing null. Four symbol
// lines ask for five pointers.
long tobj_get_symtab_upper_bound(mox *abfd) {
  return long((tobj_lines(abfd).size() + 1) * sizeof(mox_symbol *));
}

// Fills location with one symbol per line and a closing null that the returned count leaves out.
// Symbols and names are allocated through abfd, so they don't depend on the local vector of lines,
// which is gone on return.
long tobj_get_symtab(mox *abfd, mox_symbol **location) {
  std::vector<tobj_line> lines = tobj_lines(abfd);
  long n = 0;
  for (const tobj_line &l : lines) {
    auto *sym = mox_zalloc_new<mox_symbol>(abfd);
    char *name = static_cast<char *>(mox_alloc(abfd, l.name.size() + 1));
    std::memcpy(name, l.name.c_str(), l.name.size() + 1);
    sym->the_mox = abfd;
    sym->name = name;
    sym->section = &mox_abs_section;
    // Undefined and common symbols are told by their section and get no flag here. The other kinds
    // stay in the absolute section, which counts as defined.
    switch (l.kind) {
      case 'G': sym->flags = BSF_GLOBAL; break;
      case 'W': sym->flags = BSF_WEAK; break;
      case 'L': sym->flags = BSF_LOCAL; break;
      case 'U': sym->section = &mox_und_section; break;
      case 'C': sym->section = &mox_com_section; break;
    }
    location[n++] = sym;
  }
  location[n] = nullptr;
  return n;
}

const mox_target *tarch_archive_p(mox *abfd) {
  char magic[MOX_SARMAG];
  if (mox_read(magic, 1, MOX_SARMAG, abfd) != MOX_SARMAG ||
      std::memcmp(magic, MOX_ARMAG, MOX_SARMAG) != 0) {
    // A real I/O failure keeps its own error; a short or different magic becomes wrong_format.
    if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  // Kept so that a failed recognition puts the handle's private data back as it was.
  void *saved = abfd->tdata;
  auto *ad = mox_zalloc_new<mox_archive_data>(abfd);
  // Members start right after the magic until the readers below find something in front of them.
  // The index reader runs first because the index stands before the name table. In BsdIndexFixture
  // the position moves from 8 to 100.
  ad->first_file_filepos = MOX_SARMAG;
  abfd->tdata = ad;
  if (!mox_slurp_armap(abfd) || !_mox_slurp_extended_name_table(abfd)) {
    abfd->tdata = saved;
    return nullptr;
  }
  return tarch();
}

// What the last write_armap call was given.
struct captured_entry {
  std::string name;
  // Borrowed, not owned: it is one of the input handles, which the fixture keeps open until
  // TearDown so that tests can compare the pointers.
  mox *member;
  file_ptr namidx;
};
// SetUp clears this vector but not the two numbers below, so those mean something only after a
// write_armap call in the same test.
std::vector<captured_entry> captured;
unsigned captured_elength;
int captured_stridx;

// Header fields are padded with blanks and have no terminating zero; text longer than the field is
// cut.
void put_field(char *field, size_t width, const std::string &text) {
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// Writes a BSD index in the header byte order, positions counted the way every index
// writer must count them.
bool tarch_write_armap(mox *arch, unsigned elength, mox_armap_out_entry *map, unsigned count,
                       int stridx) {
  captured.clear();
  for (unsigned i = 0; i < count; i++) captured.push_back({*map[i].name, map[i].abfd, map[i].namidx});
  captured_elength = elength;
  captured_stridx = stridx;

  // Each name keeps its zero byte, and an odd total gets one more, so the index has an even size
  // and the next header starts even.
  std::string strings;
  for (unsigned i = 0; i < count; i++) strings += std::string(*map[i].name) + '\0';
  if (strings.size() & 1) strings += '\0';
  // The layout is a word with the byte size of the entries, eight bytes for each entry, a word
  // with the size of the strings, then the strings.
  std::string body(4 + 8 * count + 4, '\0');
  body += strings;
  // Position of the first real member's header: the magic, this index's own header and body, then
  // elength bytes for the name table. In IndexCollectsDefinedGlobalsOfObjects the body is 4 + 32 +
  // 4 + 28 = 68, so one.o starts at 8 + 60 + 68 + 84 = 220.
  file_ptr pos = MOX_SARMAG + MOX_AR_HDR_SIZE + body.size() + elength;
  mox *current = arch->archive_head;
  mox_putb32(8 * count, body.data());
  for (unsigned i = 0; i < count; i++) {
    // The walk goes forward only, so the entries must come in member order; several entries for
    // one member share its position. Members without symbols are stepped over but still counted:
    // past one.o (60 + 38) and text.txt (60 + 6) the third member is at 220 + 98 + 66 = 384.
    while (current != map[i].abfd) {
      pos += MOX_AR_HDR_SIZE + arelt_size(current) + (arelt_size(current) & 1);
      current = current->next;
    }
    // Each entry is the name's offset in the strings, then the position of the member's header.
    mox_putb32(uint32_t(map[i].namidx), body.data() + 4 + 8 * i);
    mox_putb32(uint32_t(pos), body.data() + 8 + 8 * i);
  }
  mox_putb32(uint32_t(strings.size()), body.data() + 4 + 8 * count);
  mox_ar_hdr hdr;
  // Together the seven fields cover all 60 bytes (16 + 12 + 6 + 6 + 8 + 10 + 2), so no byte of the
  // uninitialised struct reaches the file.
  put_field(hdr.ar_name, 16, "__.SYMDEF");
  put_field(hdr.ar_date, 12, "0");
  put_field(hdr.ar_uid, 6, "0");
  put_field(hdr.ar_gid, 6, "0");
  put_field(hdr.ar_mode, 8, "0");
  put_field(hdr.ar_size, 10, std::to_string(body.size()));
  std::memcpy(hdr.ar_fmag, MOX_ARFMAG, 2);
  // A short write of either part makes the whole call fail.
  return mox_write(&hdr, 1, 60, arch) == 60 &&
         mox_write(body.data(), 1, body.size(), arch) == body.size();
}

int timestamp_calls;
bool timestamp_result = true;
// Counts its calls and gives the answer the test chose: true ends the writer's loop, false makes
// it try again.
bool tarch_update_armap_timestamp(mox *) {
  timestamp_calls++;
  return timestamp_result;
}

const mox_target *tarch() {
  // Built once, on the first call, so every handle gets the same pointer. It starts as a copy of
  // srec_vec, and slots not assigned here keep srec's functions.
  static const mox_target vec = [] {
    mox_target t = srec_vec;
    t.name = "tarch";
    // The longest name that goes into a header; the 16th column is left for a pad. Longer names go
    // to the name table or are cut.
    t.ar_max_namelen = 15;
    t._mox_check_format[mox_object] = tobj_object_p;
    t._mox_check_format[mox_archive] = tarch_archive_p;
    t._mox_set_format[mox_archive] = _mox_generic_mkarchive;
    t._mox_write_contents[mox_archive] = _mox_write_archive_contents;
    t._mox_slurp_armap = mox_slurp_armap;
    t._mox_slurp_extended_name_table = _mox_slurp_extended_name_table;
    t._mox_construct_extended_name_table = _mox_archive_bsd_construct_extended_name_table;
    t._mox_truncate_arname = mox_dont_truncate_arname;
    t.write_armap = tarch_write_armap;
    t._mox_read_ar_hdr_fn = _mox_generic_read_ar_hdr;
    t.openr_next_archived_file = mox_generic_openr_next_archived_file;
    t._mox_get_elt_at_index = _mox_generic_get_elt_at_index;
    t._mox_stat_arch_elt = mox_generic_stat_arch_elt;
    t._mox_update_armap_timestamp = tarch_update_armap_timestamp;
    t._mox_get_symtab_upper_bound = tobj_get_symtab_upper_bound;
    t._mox_get_symtab = tobj_get_symtab;
    return t;
  }();
  return &vec;
}

// ---------------------------------------------------------------------------------------
// Fixture: a scratch directory, files in it, archives written and read under tarch

std::string hdr(const std::string &name, long size, const char *fmag = "`\n") {
  // The widths add up to 60 characters, and one more holds snprintf's terminator. The fixed date
  // 1000, user 7, group 8 and mode 100644 are what StatFromTheHeader expects back.
  char h[61];
  std::snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10ld%s", name.c_str(), "1000", "7", "8",
                "100644", size, fmag);
  return std::string(h, 60);
}

std::string be32(uint32_t v) {
  // Made with an explicit length, because the four bytes may include zeros.
  std::string s(4, '\0');
  mox_putb32(v, s.data());
  return s;
}

// The added newline is not part of the member: the header keeps the odd size, and readers step
// over the pad.
std::string pad_even(std::string s) {
  if (s.size() & 1) s += '\n';
  return s;
}

class Archive : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's, so the pattern must be a writable array.
    char pattern[] = "/tmp/archive_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    timestamp_calls = 0;
    timestamp_result = true;
    captured.clear();
  }
  void TearDown() override {
    // Closing an output archive leaves its input members open, so they are closed here, before
    // their files are removed.
    for (mox *m : inputs) mox_close(m);
    std::filesystem::remove_all(dir);
  }

  std::string path(const std::string &name) { return dir + "/" + name; }

  std::string file(const std::string &name, const std::string &bytes) {
    std::string p = path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  std::string slurp(const std::string &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Writes an archive of the named files (already made with file()).
  bool write_archive(const std::string &out, const std::vector<std::string> &members,
                     bool index = false, uint32_t flags = 0) {
    // Copied into the fixture so that the c_str() pointers given to mox_openr outlive this call,
    // as the member handles do.
    names.assign(members.begin(), members.end());
    mox *arch = mox_openw(out.c_str(), "srec");
    EXPECT_NE(arch, nullptr);
    if (!arch) return false;
    // The vector is swapped before the format is set, so that tarch's own slots are the ones
    // called from here on.
    arch->xvec = tarch();
    EXPECT_TRUE(mox_set_format(arch, mox_archive));
    arch->has_armap = index;
    arch->flags |= flags;
    // tail points at the link to fill next: head at first, then the last member's next. This keeps
    // the members in the given order and leaves head null when there are none.
    mox *head = nullptr, **tail = &head;
    for (const std::string &n : names) {
      mox *m = mox_openr(n.c_str(), "srec");
      EXPECT_NE(m, nullptr) << n;
      if (!m) return false;
      m->xvec = tarch();
      inputs.push_back(m);
      *tail = m;
      tail = &m->next;
    }
    EXPECT_TRUE(mox_set_archive_head(arch, head));
    // The contents are written during the close, so its result tells whether writing worked, and
    // the members must still be open here.
    return mox_close(arch);
  }

  // Opens an archive file and recognises it under tarch (without the general probe).
  mox *open_archive(const std::string &p) {
    mox *a = mox_openr(p.c_str(), "srec");
    if (!a) return nullptr;
    a->xvec = tarch();
    if (!tarch_archive_p(a)) {
      // The close may set an error of its own, so the reason for the failed recognition is saved
      // and put back; DamagedArchives checks it.
      mox_error_type e = mox_get_error();
      mox_close(a);
      mox_set_error(e);
      return nullptr;
    }
    // Set by hand because the usual format check is not run here.
    a->format = mox_archive;
    return a;
  }

  // Passing null asks for the first member, passing a member asks for the one after it. The walk
  // stops at the first null, whether that is the end or an error, so a damaged member shows up as
  // a shorter list.
  std::vector<std::string> member_names(mox *a) {
    std::vector<std::string> out;
    for (mox *m = mox_openr_next_archived_file(a, nullptr); m;
         m = mox_openr_next_archived_file(a, m))
      out.push_back(m->filename);
    return out;
  }

  // Member handles stay in their archive's cache until the archive goes.
  void close_archive(mox *a) {
    // The cached members are released first, while their archive's handle still exists; member
    // pointers are dead afterwards.
    EXPECT_TRUE(_mox_archive_close_and_cleanup(a));
    EXPECT_TRUE(mox_close(a));
  }

  // Scratch directory of this test alone, removed with its contents in TearDown.
  std::string dir;
  std::vector<std::string> names;
  // Member handles opened by the fixture or a test and owned here until TearDown.
  std::vector<mox *> inputs;
};

// ---------------------------------------------------------------------------------------
// Writing

TEST_F(Archive, OddMemberIsPaddedAndTheNextStartsEven) {
  std::string a = file("a.txt", "abc");
  std::string b = file("b.txt", "wxyz");
  std::string out = path("out.a");
  ASSERT_TRUE(write_archive(out, {a, b}));
  std::string bytes = slurp(out);
  // Magic, then a header and 3 bytes plus a pad for a.txt, then a header and 4 bytes for b.txt:
  // 136 in all.
  ASSERT_EQ(bytes.size(), 8u + 60 + 4 + 60 + 4);
  EXPECT_EQ(bytes.substr(0, 8), "!<arch>\n");
  EXPECT_EQ(bytes.substr(8, 16), "a.txt           ");
  // The size field counts the real 3 bytes; the pad newline at offset 71 is not included.
  EXPECT_EQ(bytes.substr(8 + 48, 12), "3         `\n");
  EXPECT_EQ(bytes.substr(68, 4), "abc\n");
  EXPECT_EQ(bytes.substr(72, 16), "b.txt           ");
  EXPECT_EQ(bytes.substr(72 + 48, 12), "4         `\n");
  EXPECT_EQ(bytes.substr(132), "wxyz");

  // Reading walks to the second member at the even position.
  mox *arch = open_archive(out);
  ASSERT_NE(arch, nullptr);
  mox *m1 = mox_openr_next_archived_file(arch, nullptr);
  ASSERT_NE(m1, nullptr);
  mox *m2 = mox_openr_next_archived_file(arch, m1);
  ASSERT_NE(m2, nullptr);
  EXPECT_STREQ(m2->filename, "b.txt");
  // origin is where the contents begin, past the header at 72.
  EXPECT_EQ(m2->origin, 72 + 60);
  // The later member is read first, so neither read may rely on where the other left the file
  // position.
  EXPECT_EQ(member_contents(m2), "wxyz");
  EXPECT_EQ(member_contents(m1), "abc");
  // The normal end of the walk is a null as well; just the error code tells it from damage.
  EXPECT_EQ(mox_openr_next_archived_file(arch, m2), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_no_more_archived_files);
  close_archive(arch);
}

TEST_F(Archive, HeaderFromTheFileSystem) {
  std::string a = file("m.o", std::string(1234, 'x'));
  ASSERT_EQ(chmod(a.c_str(), 0640), 0);
  struct stat st;
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  mox *owner = mox_openw(path("scratch").c_str(), "srec");
  ASSERT_NE(owner, nullptr);
  mox_element_data *ed = mox_ar_hdr_from_filesystem(owner, a.c_str());
  ASSERT_NE(ed, nullptr);
  std::string h(ed->arch_header, 60);
  EXPECT_EQ(ed->parsed_size, 1234);
  // The name field is still blank at this stage. Putting the name in is a separate step, tested in
  // TruncateIntoTheHeader.
  EXPECT_EQ(h.substr(0, 16), std::string(16, ' '));
  EXPECT_EQ(h.substr(16, 12), (std::to_string(st.st_mtime) + "            ").substr(0, 12));
  EXPECT_EQ(h.substr(40, 8), "100640  ");
  EXPECT_EQ(h.substr(48, 12), "1234      `\n");
  // Fields must be blank-padded throughout, so a terminator left behind by string formatting would
  // be a defect in the header.
  EXPECT_EQ(h.find('\0'), std::string::npos);

  // A file that can't be examined gives null and the system's error rather than an empty header.
  EXPECT_EQ(mox_ar_hdr_from_filesystem(owner, path("missing").c_str()), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_system_call);
  // owner has had no format so far; it gets one here so that the close has something to write.
  owner->xvec = tarch();
  mox_set_format(owner, mox_archive);
  mox_close(owner);
}

// The date field is the modification time as printf's "%ld" gives it, cut to 12 columns;
// the mode is its octal digits.
TEST_F(Archive, HeaderDatesAndModesAsPrintfGivesThem) {
  // Covers one digit, negative values, exactly twelve digits, and fourteen digits, where
  // 12345678901234 must be cut to 123456789012.
  const long long times[] = {0, 1, 9, 10, 1234567890, -1, -86400 * 365, 99999999999,
                             999999999999, 12345678901234};
  const mode_t modes[] = {0, 01, 0644, 0755, 04711};
  std::string a = file("t.o", "x");
  mox *owner = mox_openw(path("scratch").c_str(), "srec");
  ASSERT_NE(owner, nullptr);
  for (size_t i = 0; i < sizeof times / sizeof times[0]; i++) {
    SCOPED_TRACE(times[i]);
    // The first entry is the access time, the second the modification time that goes into the
    // header.
    struct timespec ts[2] = {{0, 0}, {static_cast<time_t>(times[i]), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), ts, 0), 0);
    // Five modes are cycled over ten times, so each mode is met twice.
    mode_t mode = modes[i % (sizeof modes / sizeof modes[0])];
    ASSERT_EQ(chmod(a.c_str(), mode), 0);
    // The expected text is built from what the file system stored, which may differ from the time
    // asked for if that is out of its range.
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    mox_element_data *ed = mox_ar_hdr_from_filesystem(owner, a.c_str());
    ASSERT_NE(ed, nullptr);
    std::string h(ed->arch_header, 60);
    char want[64];
    std::snprintf(want, sizeof want, "%-12lld", static_cast<long long>(st.st_mtime));
    EXPECT_EQ(h.substr(16, 12), std::string(want, 12));
    // st_mode carries the file type too, so mode 0644 on a regular file prints as 100644.
    std::snprintf(want, sizeof want, "%-8o", unsigned(st.st_mode));
    EXPECT_EQ(h.substr(40, 8), std::string(want, 8));
  }
  owner->xvec = tarch();
  mox_set_format(owner, mox_archive);
  mox_close(owner);
}

TEST_F(Archive, FifteenCharactersInTheHeaderSixteenInTheTable) {
  std::string a = file("fifteen_chars_x", "1");
  std::string b = file("sixteen_chars_xy", "22");
  std::string out = path("long.a");
  ASSERT_TRUE(write_archive(out, {a, b}));
  std::string bytes = slurp(out);
  // The table member comes first: "sixteen_chars_xy\n" is 17 bytes, written as 18.
  EXPECT_EQ(bytes.substr(8, 16), "ARFILENAMES/    ");
  EXPECT_EQ(bytes.substr(8 + 48, 12), "18        `\n");
  EXPECT_EQ(bytes.substr(68, 18), std::string("sixteen_chars_xy\n\n"));
  // The first member's header follows the magic, the table's header and its 18 bytes: 8 + 60 + 18
  // = 86.
  size_t m1 = 68 + 18;
  EXPECT_EQ(bytes.substr(m1, 16), "fifteen_chars_x ");
  // One byte of contents plus its pad puts the second header at 86 + 62 = 148. Its name field is a
  // blank and then the offset in the table, here 0.
  size_t m2 = m1 + 60 + 2;
  EXPECT_EQ(bytes.substr(m2, 16), " 0              ");

  mox *arch = open_archive(out);
  ASSERT_NE(arch, nullptr);
  EXPECT_EQ(member_names(arch), (std::vector<std::string>{"fifteen_chars_x", "sixteen_chars_xy"}));
  close_archive(arch);
}

TEST_F(Archive, TraditionalFormatCutsLongNames) {
  std::string b = file("sixteen_chars_xy", "22");
  std::string out = path("trad.a");
  ASSERT_TRUE(write_archive(out, {b}, false, MOX_TRADITIONAL_FORMAT));
  std::string bytes = slurp(out);
  // No table is written: 8 + 60 + 2 bytes. The 16-character name loses its last letter, and
  // reading can't bring it back.
  ASSERT_EQ(bytes.size(), 8u + 60 + 2);
  EXPECT_EQ(bytes.substr(8, 16), "sixteen_chars_x ");
  mox *arch = open_archive(out);
  ASSERT_NE(arch, nullptr);
  EXPECT_EQ(member_names(arch), (std::vector<std::string>{"sixteen_chars_x"}));
  close_archive(arch);
}

TEST_F(Archive, EmptyArchiveIsTheMagicAlone) {
  std::string out = path("empty.a");
  // An index is asked for, but without members none is written, so no timestamp needs an update
  // either.
  ASSERT_TRUE(write_archive(out, {}, true));
  EXPECT_EQ(slurp(out), "!<arch>\n");
  EXPECT_EQ(timestamp_calls, 0);
  mox *arch = open_archive(out);
  ASSERT_NE(arch, nullptr);
  EXPECT_FALSE(arch->has_armap);
  EXPECT_EQ(mox_openr_next_archived_file(arch, nullptr), nullptr);
  close_archive(arch);
}

TEST_F(Archive, MembersWithoutObjectsGetNoIndex) {
  std::string a = file("plain.txt", "not an object");
  std::string out = path("plain.a");
  ASSERT_TRUE(write_archive(out, {a}, true));
  // The member's header stands directly after the magic, where an index would have been.
  EXPECT_EQ(slurp(out).substr(8, 16), "plain.txt       ");
  EXPECT_TRUE(captured.empty());
}

TEST_F(Archive, IndexCollectsDefinedGlobalsOfObjects) {
  // Of these four symbols alpha and common go into the index; the local and the undefined one are
  // left out.
  std::string one = file("one.o", "TOBJ\nG alpha\nL local\nU undef\nC common\n");
  std::string text = file("text.txt", "plain\n");
  std::string two = file("a_rather_long_member.o", "TOBJ\nW weakling\nG beta\n");
  std::string out = path("index.a");
  ASSERT_TRUE(write_archive(out, {one, text, two}, true));
  ASSERT_EQ(captured.size(), 4u);
  const char *expect_names[] = {"alpha", "common", "weakling", "beta"};
  // Each offset counts the names before it with their zero bytes: alpha takes 6, common 7 and
  // weakling 9, giving 0, 6, 13 and 22.
  const file_ptr expect_idx[] = {0, 6, 13, 22};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(captured[i].name, expect_names[i]);
    EXPECT_EQ(captured[i].namidx, expect_idx[i]);
  }
  EXPECT_EQ(captured[0].member, inputs[0]);
  EXPECT_EQ(captured[2].member, inputs[2]);
  // All the names with their zero bytes, 22 + 5 for beta, before any rounding to an even size.
  EXPECT_EQ(captured_stridx, 27);
  // The long-name member: "a_rather_long_member.o\n" is 23 bytes, + 60, rounded up.
  EXPECT_EQ(captured_elength, 84u);
  // The first update succeeds, so the writer does not ask again.
  EXPECT_EQ(timestamp_calls, 1);

  // The index reads back and leads to the defining members.
  mox *arch = open_archive(out);
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(arch->has_armap);
  carsym *entry = nullptr;
  std::vector<std::string> seen;
  // MOX_NO_MORE_SYMBOLS both starts the walk and ends it.
  for (symindex i = mox_get_next_mapent(arch, MOX_NO_MORE_SYMBOLS, &entry);
       i != MOX_NO_MORE_SYMBOLS; i = mox_get_next_mapent(arch, i, &entry)) {
    // Follows the stored file position, so this fails if tarch_write_armap leaves out the index,
    // the name table or a pad byte in its sum.
    mox *m = _mox_generic_get_elt_at_index(arch, i);
    ASSERT_NE(m, nullptr) << entry->name;
    seen.push_back(std::string(entry->name) + "@" + m->filename);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"alpha@one.o", "common@one.o",
                                            "weakling@a_rather_long_member.o",
                                            "beta@a_rather_long_member.o"}));
  // The index and the name table are members in the file but are not handed out as such.
  EXPECT_EQ(member_names(arch),
            (std::vector<std::string>{"one.o", "text.txt", "a_rather_long_member.o"}));
  close_archive(arch);
}

TEST_F(Archive, OldIndexMembersAreDropped) {
  // Only a member named exactly "__.SYMDEF" is an old index: work in the directory.
  file("__.SYMDEF", "stale");
  file("one.o", "TOBJ\nG alpha\n");
  std::string out = path("redo.a");
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  bool ok = write_archive(out, {"__.SYMDEF", "one.o"}, true);
  // Restored before the assertion, so that a failure here doesn't leave later tests in a directory
  // that TearDown removes.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(ok);
  ASSERT_EQ(captured.size(), 1u);
  mox *arch = open_archive(out);
  ASSERT_NE(arch, nullptr);
  EXPECT_EQ(member_names(arch), (std::vector<std::string>{"one.o"}));
  close_archive(arch);
}

std::vector<std::string> warnings;
// Records the format string alone; arguments are not expanded.
void record_warning(const char *format, ...) { warnings.push_back(format); }

TEST_F(Archive, SlowTimestampIsRetriedFiveTimes) {
  warnings.clear();
  mox_error_handler_type old = mox_set_error_handler(record_warning);
  // Every update now reports failure, so the loop can end only by its own limit. The archive still
  // counts as written: write_archive returns true.
  timestamp_result = false;
  std::string one = file("one.o", "TOBJ\nG alpha\n");
  ASSERT_TRUE(write_archive(path("slow.a"), {one}, true));
  // The handler is global to the library, so the old one goes back before any check can leave the
  // test.
  mox_set_error_handler(old);
  EXPECT_EQ(timestamp_calls, 5);
  ASSERT_EQ(warnings.size(), 5u);
  EXPECT_EQ(warnings[0], "Warning: writing archive was slow: rewriting timestamp\n");
}

TEST_F(Archive, MemberOpenForWritingIsRefused) {
  mox *arch = mox_openw(path("bad.a").c_str(), "srec");
  ASSERT_NE(arch, nullptr);
  arch->xvec = tarch();
  ASSERT_TRUE(mox_set_format(arch, mox_archive));
  mox *w = mox_openw(path("w.o").c_str(), "srec");
  ASSERT_NE(w, nullptr);
  mox_set_archive_head(arch, w);
  // Calls the writer directly rather than through mox_close, so that its error code can be read at
  // once.
  EXPECT_FALSE(_mox_write_archive_contents(arch));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  // The list is emptied so that closing arch no longer meets the refused member.
  mox_set_archive_head(arch, nullptr);
  close_archive(arch);
  // w has no format yet; it is made an empty archive so that it too can be closed.
  w->xvec = tarch();
  mox_set_format(w, mox_archive);
  mox_close(w);
}

// ---------------------------------------------------------------------------------------
// Reading

TEST_F(Archive, BsdIndexFixture) {
  // Two names for the member at 8 + 60 + 32 = 100.
  std::string strings = std::string("foo\0bar\0", 8);
  // 16 is the byte size of two entries, each a name offset and a member position: (0, 100) and (4,
  // 100). Then come the string size, 8, and the strings, which makes 4 + 16 + 4 + 8 = 32.
  std::string body = be32(16) + be32(0) + be32(100) + be32(4) + be32(100) + be32(8) + strings;
  ASSERT_EQ(body.size(), 32u);
  std::string bytes = "!<arch>\n" + hdr("__.SYMDEF", 32) + body + hdr("m.o", 3) + "xyz\n";
  mox *arch = open_archive(file("bsd.a", bytes));
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(arch->has_armap);
  mox_archive_data *ad = mox_ardata(arch);
  ASSERT_EQ(ad->symdef_count, 2u);
  EXPECT_STREQ(ad->symdefs[0].name, "foo");
  EXPECT_STREQ(ad->symdefs[1].name, "bar");
  EXPECT_EQ(ad->symdefs[1].file_offset, 100);
  // Reading the index has moved the first member's position past it, so a walk starts at m.o and
  // not at the index.
  EXPECT_EQ(ad->first_file_filepos, 100);
  // The argument is a place in the symbol index, not a member number; entries 0 and 1 both lead to
  // m.o. With two entries, 2 is the first value out of range.
  mox *m = _mox_generic_get_elt_at_index(arch, 1);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->filename, "m.o");
  EXPECT_EQ(member_contents(m), "xyz");
  EXPECT_EQ(_mox_generic_get_elt_at_index(arch, 2), nullptr);
  close_archive(arch);
}

TEST_F(Archive, CoffIndexFixture) {
  // Count, positions, names: 4 + 8 + 8 = 20 bytes, first member at 88.
  std::string body = be32(2) + be32(88) + be32(88) + std::string("one\0two\0", 8);
  // The index takes 8 + 60 + 20 = 88 bytes with the magic, so both stored positions point at m.o's
  // header.
  std::string bytes = "!<arch>\n" + hdr("/", 20) + body + hdr("m.o", 2) + "hi";
  mox *arch = open_archive(file("coff.a", bytes));
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(arch->has_armap);
  carsym *entry = nullptr;
  std::vector<std::string> seen;
  for (symindex i = mox_get_next_mapent(arch, MOX_NO_MORE_SYMBOLS, &entry);
       i != MOX_NO_MORE_SYMBOLS; i = mox_get_next_mapent(arch, i, &entry))
    seen.push_back(std::string(entry->name) + "@" + std::to_string(entry->file_offset));
  EXPECT_EQ(seen, (std::vector<std::string>{"one@88", "two@88"}));
  EXPECT_EQ(member_names(arch), (std::vector<std::string>{"m.o"}));
  close_archive(arch);
}

TEST_F(Archive, NextMapentWithoutIndex) {
  mox *arch = open_archive(file("none.a", "!<arch>\n" + hdr("m.o", 2) + "hi"));
  ASSERT_NE(arch, nullptr);
  carsym *entry = nullptr;
  // The same value marks the end of an index, so the error code is what tells a missing index from
  // a finished walk.
  EXPECT_EQ(mox_get_next_mapent(arch, MOX_NO_MORE_SYMBOLS, &entry), MOX_NO_MORE_SYMBOLS);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  close_archive(arch);
}

TEST_F(Archive, GnuStyleNameTable) {
  // "//" table with "/\n" endings and a '\' that stands for '/'.
  std::string table = "long_member_name.o/\nodd\\name_is_long.o/\n";
  // "/0" and "/20" are offsets in the table: the first name has 18 characters and "/\n" adds two.
  // A short name also ends in a slash, which is dropped on reading.
  std::string bytes = "!<arch>\n" + hdr("//", long(table.size())) + pad_even(table) +
                      hdr("/0", 1) + "a\n" + hdr("/20", 2) + "bb" + hdr("short.o/", 1) + "c";
  mox *arch = open_archive(file("gnu.a", bytes));
  ASSERT_NE(arch, nullptr);
  EXPECT_EQ(member_names(arch), (std::vector<std::string>{"long_member_name.o",
                                                          "odd/name_is_long.o", "short.o"}));
  close_archive(arch);
}

TEST_F(Archive, BsdLongNameAfterTheHeader) {
  // The size field counts the name too: 23 less the 20 name bytes leaves 3 bytes of contents. The
  // pad follows from the odd 23, so the newline after "abc" belongs to no member.
  std::string bytes = "!<arch>\n" + hdr("#1/20", 23) + "a_name_of_twenty_chr" + "abc\n" +
                      hdr("next.o", 2) + "zz";
  std::string in = file("bsd44.a", bytes);
  mox *arch = open_archive(in);
  ASSERT_NE(arch, nullptr);
  mox *m = mox_openr_next_archived_file(arch, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->filename, "a_name_of_twenty_chr");
  EXPECT_EQ(arelt_size(m), 3);
  EXPECT_EQ(member_contents(m), "abc");
  struct stat st;
  // stat must also give the size without the name.
  ASSERT_EQ(mox_stat_arch_elt(m, &st), 0);
  EXPECT_EQ(st.st_size, 3);
  mox *n = mox_openr_next_archived_file(arch, m);
  ASSERT_NE(n, nullptr);
  EXPECT_STREQ(n->filename, "next.o");

  // Copied into a new archive, its size field says 3, not the 23 it was read with.
  mox *out = mox_openw(path("copy.a").c_str(), "srec");
  ASSERT_NE(out, nullptr);
  out->xvec = tarch();
  ASSERT_TRUE(mox_set_format(out, mox_archive));
  // Handles from the archive being read are linked directly as members of the new one.
  m->next = n;
  n->next = nullptr;
  mox_set_archive_head(out, m);
  // The contents are copied out of the old archive during this close, so arch must stay open until
  // it is done.
  ASSERT_TRUE(mox_close(out));
  close_archive(arch);
  mox *copy = open_archive(path("copy.a"));
  ASSERT_NE(copy, nullptr);
  // At 20 characters the name is over tarch's limit, so it has gone through the name table here
  // instead of following the header.
  EXPECT_EQ(member_names(copy), (std::vector<std::string>{"a_name_of_twenty_chr", "next.o"}));
  mox *c = mox_openr_next_archived_file(copy, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(member_contents(c), "abc");
  close_archive(copy);
}

TEST_F(Archive, SecondOpenGivesTheSameHandle) {
  // Enough members to grow the position index several times.
  std::string bytes = "!<arch>\n";
  // Each member takes 62 bytes: a 60-byte header, one byte of contents and a pad.
  for (int i = 0; i < 300; i++) bytes += hdr(std::string("m").append(std::to_string(i)).append(".o"), 1) + "x\n";
  mox *arch = open_archive(file("many.a", bytes));
  ASSERT_NE(arch, nullptr);
  std::vector<mox *> first;
  for (mox *m = mox_openr_next_archived_file(arch, nullptr); m;
       m = mox_openr_next_archived_file(arch, m))
    first.push_back(m);
  ASSERT_EQ(first.size(), 300u);
  EXPECT_STREQ(first[299]->filename, "m299.o");
  size_t i = 0;
  // A second walk must find the handles in the cache. New ones would break code that compares
  // members by pointer.
  for (mox *m = mox_openr_next_archived_file(arch, nullptr); m;
       m = mox_openr_next_archived_file(arch, m), i++)
    EXPECT_EQ(m, first[i]);
  // The cache is keyed by the header's position: member 150 is at 8 + 62 * 150 = 9308.
  EXPECT_EQ(_mox_get_elt_at_filepos(arch, 8 + 62 * 150), first[150]);
  close_archive(arch);
}

TEST_F(Archive, ClosingAMemberLeavesTheCache) {
  mox *arch = open_archive(file("two.a", "!<arch>\n" + hdr("a.o", 1) + "x\n" + hdr("b.o", 1) + "y\n"));
  ASSERT_NE(arch, nullptr);
  mox *a = mox_openr_next_archived_file(arch, nullptr);
  ASSERT_NE(a, nullptr);
  mox *b = mox_openr_next_archived_file(arch, a);
  ASSERT_NE(b, nullptr);
  // Closing one member must take it out of the cache, or a later lookup at its position would
  // return a dead handle.
  ASSERT_TRUE(_mox_archive_close_and_cleanup(a));
  EXPECT_EQ(_mox_look_for_mox_in_cache(arch, 8), nullptr);
  // 70 is the second header, 8 + 62; its handle is untouched by the first one's closing.
  EXPECT_EQ(_mox_look_for_mox_in_cache(arch, 70), b);
  // Detached from the archive before the handle itself is closed.
  a->my_archive = nullptr;
  mox_close(a);
  // Closing the archive's members with it leaves none behind (the sanitizer checks).
  EXPECT_TRUE(_mox_archive_close_and_cleanup(arch));
  EXPECT_EQ(_mox_look_for_mox_in_cache(arch, 70), nullptr);
  // Cleans up a second time, so the cleanup has to accept an archive whose cache is already gone.
  close_archive(arch);
}

TEST_F(Archive, StatFromTheHeader) {
  // The date field is the 12 columns after the 16-column name, so only the date is spoiled and the
  // header stays readable.
  std::string bad_date = hdr("x.o", 1).replace(16, 12, "junk        ");
  mox *arch = open_archive(file("st.a", "!<arch>\n" + hdr("m.o", 5) + "hello\n" + bad_date + "z\n"));
  ASSERT_NE(arch, nullptr);
  mox *m = mox_openr_next_archived_file(arch, nullptr);
  ASSERT_NE(m, nullptr);
  struct stat st;
  ASSERT_EQ(mox_stat_arch_elt(m, &st), 0);
  EXPECT_EQ(st.st_mtime, 1000);
  EXPECT_EQ(st.st_uid, 7u);
  EXPECT_EQ(st.st_gid, 8u);
  // The mode field is read as octal; the date, ids and size are read as decimal.
  EXPECT_EQ(st.st_mode, 0100644u);
  EXPECT_EQ(st.st_size, 5);
  mox *x = mox_openr_next_archived_file(arch, m);
  ASSERT_NE(x, nullptr);
  // Opening x succeeded, so a bad date matters only when stat asks for it.
  EXPECT_EQ(mox_stat_arch_elt(x, &st), -1);  // the date is not a number
  close_archive(arch);

  mox *plain = mox_openr(file("p.o", "p").c_str(), "srec");
  ASSERT_NE(plain, nullptr);
  // A file opened by itself has no member header to take the values from.
  EXPECT_EQ(mox_generic_stat_arch_elt(plain, &st), -1);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  mox_close(plain);
}

TEST_F(Archive, NextMemberNeedsAReadableArchive) {
  mox *plain = mox_openr(file("p.o", "p").c_str(), "srec");
  ASSERT_NE(plain, nullptr);
  // The handle is open for reading, but it was never recognised as an archive, so the walk is
  // refused before looking for members.
  EXPECT_EQ(mox_openr_next_archived_file(plain, nullptr), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  mox_close(plain);
}

// Damaged archives: the index and name-table readers fail while the archive is
// recognised; member headers fail when the member is opened.
TEST_F(Archive, DamagedArchives) {
  // One damaged input, the stage at which it must be refused and the error it must leave.
  struct row {
    const char *what;
    std::string bytes;
    bool fails_at_open;          // else at the first member
    mox_error_type error;
  };
  // A sound member placed after most broken indexes, so that the refusal can come only from the
  // index.
  std::string m = hdr("m.o", 2) + "hi";
  // 21 bytes, padded to 22 in the file, so the offset in "/22" lies beyond the table even with its
  // pad.
  std::string table = "a_long_member_name.o\n";
  // Some numbers sit on an edge. Name offset 4 is the first one past four bytes of strings. The
  // bytes 08 00 00 00 read as 0x08000000 in the header's byte order. The COFF count 0x40000000
  // times four is 2^32, which becomes 0 in 32 bits, so a size check done that narrowly would let
  // it through. A header cut to 30 bytes is taken as the end of the archive, not as damage.
  const row rows[] = {
      {"BSD name offset past the strings",
       hdr("__.SYMDEF", 20) + be32(8) + be32(4) + be32(88) + be32(4) + "foo" + '\0' + m, true,
       mox_error_malformed_archive},
      {"BSD count for the other byte order",
       hdr("__.SYMDEF", 12) + std::string("\x08\0\0\0", 4) + be32(0) + be32(0) + m, true,
       mox_error_wrong_format},
      {"BSD index shorter than its count word", hdr("__.SYMDEF", 2) + "ab" + m, true,
       mox_error_malformed_archive},
      {"BSD index cut short", hdr("__.SYMDEF", 40) + be32(8) + be32(0), true,
       mox_error_malformed_archive},
      {"COFF count whose positions do not fit",
       hdr("/", 12) + be32(0x40000000) + be32(88) + be32(88) + m, true,
       mox_error_malformed_archive},
      {"COFF names missing", hdr("/", 12) + be32(2) + be32(80) + be32(80) + m, true,
       mox_error_malformed_archive},
      {"64-bit COFF index", hdr("/SYM64/", 4) + be32(0) + m, true, mox_error_wrong_format},
      {"name table cut short", hdr("//", 100) + table, true, mox_error_malformed_archive},
      {"long-name offset past the table",
       hdr("//", long(table.size())) + pad_even(table) + hdr("/22", 2) + "hi", false,
       mox_error_malformed_archive},
      {"long-name offset not a number",
       hdr("//", long(table.size())) + pad_even(table) + hdr("/x", 2) + "hi", false,
       mox_error_malformed_archive},
      {"#1/N longer than the member", hdr("#1/9", 4) + "abcd", false,
       mox_error_malformed_archive},
      {"#1/N name cut short", hdr("#1/8", 9) + "abc", false, mox_error_malformed_archive},
      {"#1/N far past the end of the file", hdr("#1/2000000", 2000001) + "abc", false,
       mox_error_malformed_archive},
      {"bad header magic", hdr("m.o", 2, "XX") + "hi", false, mox_error_malformed_archive},
      {"size not a number", hdr("m.o", 2).replace(48, 10, "12x       ") + "hi", false,
       mox_error_malformed_archive},
      {"negative size", hdr("m.o", 2).replace(48, 10, "-2        ") + "hi", false,
       mox_error_malformed_archive},
      {"truncated header", hdr("m.o", 2).substr(0, 30), false,
       mox_error_no_more_archived_files},
  };
  int n = 0;
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    std::string p = file("bad" + std::to_string(n++) + ".a", "!<arch>\n" + r.bytes);
    // Cleared so that the code left by the previous row can't satisfy this one.
    mox_set_error(mox_error_no_error);
    mox *arch = open_archive(p);
    if (r.fails_at_open) {
      EXPECT_EQ(arch, nullptr);
      EXPECT_EQ(mox_get_error(), r.error);
      // Reached with a handle only if the damage went unnoticed; it is closed so that the other
      // rows still run without a leak.
      if (arch) mox_close(arch);
      continue;
    }
    ASSERT_NE(arch, nullptr) << mox_errmsg(mox_get_error());
    EXPECT_EQ(mox_openr_next_archived_file(arch, nullptr), nullptr);
    EXPECT_EQ(mox_get_error(), r.error);
    close_archive(arch);
  }
}

// ---------------------------------------------------------------------------------------
// The ECOFF vector's own archives: its map member, its 15-character names

// A big-endian ECOFF object with a .text section and the given global names defined in it.
// (Which symbols go into an index is tested under tarch; this checks the ECOFF road.)
void write_ecoff_object(const std::string &p, const std::vector<std::string> &globals) {
  // The assertions below leave just this function, so after a failure here the calling test still
  // goes on.
  mox *abfd = mox_openw(p.c_str(), "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(mox_set_format(abfd, mox_object));
  ASSERT_TRUE(mox_set_arch_mach(abfd, mox_arch_mips, 0));
  mox_section *text = mox_make_section(abfd, ".text");
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(mox_set_section_flags(abfd, text, SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE));
  // The size is fixed before the contents are set at the end, and those eight bytes fill it
  // exactly.
  ASSERT_TRUE(mox_set_section_size(abfd, text, 8));
  static std::vector<std::unique_ptr<std::string>> keep;  // names outlive the handle
  std::vector<mox_symbol *> syms;
  for (size_t i = 0; i < globals.size(); i++) {
    mox_symbol *sym = mox_make_empty_symbol(abfd);
    ASSERT_NE(sym, nullptr);
    // Each string sits behind its own pointer because keep grows: moving a short string would move
    // its characters and leave sym->name dangling.
    keep.push_back(std::make_unique<std::string>(globals[i]));
    sym->name = keep.back()->c_str();
    sym->section = text;
    // Alternates between 0 and 4, so each symbol lies inside the 8-byte section however many there
    // are.
    sym->value = mox_vma(4 * (i % 2));
    sym->flags = BSF_GLOBAL;
    syms.push_back(sym);
  }
  // Taken before the closing null is added, so the null isn't counted as a symbol.
  unsigned count = unsigned(syms.size());
  syms.push_back(nullptr);
  // Keeps the symbol tables alive beyond this call. When the outer vector grows, the inner ones
  // are moved and keep their buffers, so earlier pointers stay good.
  static std::vector<std::vector<mox_symbol *>> tables;
  tables.push_back(syms);
  ASSERT_TRUE(mox_set_symtab(abfd, tables.back().data(), count));
  ASSERT_TRUE(mox_set_file_flags(abfd, HAS_SYMS));
  const uint8_t code[8] = {0x03, 0xe0, 0x00, 0x08, 0, 0, 0, 0};
  ASSERT_TRUE(mox_set_section_contents(abfd, text, code, 0, 8));
  // The object is written out during the close, so errors in what was set up above can first show
  // here.
  ASSERT_TRUE(mox_close(abfd)) << mox_errmsg(mox_get_error());
}

TEST_F(Archive, EcoffArchiveWithMapAndLongNames) {
  // Sixteen characters, one over the limit, so this name needs the table; the fifteen of the next
  // object still fit into a header.
  std::string obj = path("sixteen_chars_o1");
  write_ecoff_object(obj, {"first_fn", "second_fn"});
  std::string obj2 = path("fifteen_chars_2");
  write_ecoff_object(obj2, {"third_fn"});
  // A member that is no object, of odd size: it adds nothing to the map but must be counted, pad
  // included, in the positions after it.
  std::string notes = file("notes.txt", "odd");
  std::string out = path("libe.a");

  // Unlike the tests above, this one keeps the real vector, so its own map writer and name
  // functions run.
  mox *arch = mox_openw(out.c_str(), "ecoff-bigmips");
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(mox_set_format(arch, mox_archive));
  arch->has_armap = true;
  names = {obj, notes, obj2};
  mox *head = nullptr, **tail = &head;
  for (const std::string &n : names) {
    mox *m = mox_openr(n.c_str(), "ecoff-bigmips");
    ASSERT_NE(m, nullptr);
    inputs.push_back(m);
    *tail = m;
    tail = &m->next;
  }
  mox_set_archive_head(arch, head);
  ASSERT_TRUE(mox_close(arch)) << mox_errmsg(mox_get_error());

  std::string bytes = slurp(out);
  EXPECT_EQ(bytes.substr(0, 8), "!<arch>\n");
  // The map comes first, under the ECOFF vector's own member name rather than "__.SYMDEF".
  EXPECT_EQ(bytes.substr(8, 16), "__________EBEB_ ");
  EXPECT_NE(bytes.find("ARFILENAMES/    "), std::string::npos);
  EXPECT_NE(bytes.find("sixteen_chars_o1\n"), std::string::npos);
  EXPECT_NE(bytes.find("fifteen_chars_2 "), std::string::npos);

  // No target is named, so the format check below has to find the vector from the file itself.
  mox *in = mox_openr(out.c_str(), nullptr);
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(mox_check_format(in, mox_archive)) << mox_errmsg(mox_get_error());
  EXPECT_STREQ(in->xvec->name, "ecoff-bigmips");
  ASSERT_TRUE(in->has_armap);
  std::vector<std::string> seen;
  carsym *entry = nullptr;
  for (symindex i = mox_get_next_mapent(in, MOX_NO_MORE_SYMBOLS, &entry);
       i != MOX_NO_MORE_SYMBOLS; i = mox_get_next_mapent(in, i, &entry)) {
    mox *m = _mox_generic_get_elt_at_index(in, i);
    ASSERT_NE(m, nullptr);
    // Checks that the map's position leads to a readable object and not just to a header with the
    // right name.
    EXPECT_TRUE(mox_check_format(m, mox_object)) << m->filename;
    seen.push_back(std::string(entry->name) + "@" + m->filename);
  }
  std::sort(seen.begin(), seen.end());  // the map lists them in hash-slot order
  EXPECT_EQ(seen, (std::vector<std::string>{"first_fn@sixteen_chars_o1", "second_fn@sixteen_chars_o1",
                                            "third_fn@fifteen_chars_2"}));
  EXPECT_EQ(member_names(in),
            (std::vector<std::string>{"sixteen_chars_o1", "notes.txt", "fifteen_chars_2"}));
  close_archive(in);
}

// ---------------------------------------------------------------------------------------
// Names into headers

TEST(ArchiveNames, TruncateIntoTheHeader) {
  // The path given, the handle's flags and the 16 name columns each function must leave; a dot is
  // a column it did not write.
  struct row {
    const char *path;
    uint32_t flags;
    const char *dont;            // mox_dont_truncate_arname's field
    const char *bsd;             // mox_bsd_truncate_arname's field
  };
  // The directory part is dropped. A 15-character name gets a pad blank from the first function
  // but not from the second. At 16 characters the first leaves the field alone, since such a name
  // belongs in the table, unless the traditional flag asks for the cut that the second one makes
  // in any case.
  const row rows[] = {
      {"dir/short.o", 0, "short.o ........", "short.o ........"},
      {"fifteen_chars_x", 0, "fifteen_chars_x ", "fifteen_chars_x."},
      {"/a/sixteen_chars_xy", 0, "................", "sixteen_chars_x."},
      {"sixteen_chars_xy", MOX_TRADITIONAL_FORMAT, "sixteen_chars_x.", "sixteen_chars_x."},
  };
  // No file is opened: a zeroed handle with a vector and flags is enough for these two functions.
  mox fake{};
  fake.xvec = tarch();
  for (const row &r : rows) {
    SCOPED_TRACE(r.path);
    fake.flags = r.flags;
    char h1[60], h2[60];
    // Filled with a character that neither function writes as a pad, so untouched columns can be
    // told apart.
    std::memset(h1, '.', 60);
    std::memset(h2, '.', 60);
    mox_dont_truncate_arname(&fake, r.path, h1);
    mox_bsd_truncate_arname(&fake, r.path, h2);
    EXPECT_EQ(std::string(h1, 16), r.dont);
    EXPECT_EQ(std::string(h2, 16), r.bsd);
    // The date and the fields after it must not be disturbed by writing a name.
    EXPECT_EQ(std::string(h1 + 16, 44), std::string(44, '.'));
  }
  // With 16 characters allowed, a 16-character name fills the field without a pad.
  mox_target sixteen = *tarch();
  // Changes a copy, because the vector from tarch() is shared by the other tests.
  sixteen.ar_max_namelen = 16;
  fake.xvec = &sixteen;
  fake.flags = 0;
  char h[60];
  std::memset(h, '.', 60);
  mox_dont_truncate_arname(&fake, "sixteen_chars_xy", h);
  // The 17th character is the first column of the date field; its dot shows that no pad spilled
  // over.
  EXPECT_EQ(std::string(h, 17), "sixteen_chars_xy.");
}

}  // namespace
