// Generic COFF services of the ECOFF vectors: recognition from hand-made headers (flags,
// optional header, section headers, failures that leave the handle as it was), the
// relocation pointer bound, and the native COFF symbol accessors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "objfile/coffgen.h"
#include "objfile/ecoff.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace {

using bytes = std::vector<uint8_t>;

// The constructor lets mkstemp create a unique file and closes the descriptor at once, because
// only the path is needed: open_bytes reopens it by name. The destructor removes the file even
// when an ASSERT ends the test early.
struct temp_file {
  std::string path;
  temp_file() {
    char name[] = "/tmp/coffgen_test_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~temp_file() { std::remove(path.c_str()); }
};

void put16(bytes &b, size_t off, uint32_t v) {
  b[off] = uint8_t(v >> 8), b[off + 1] = uint8_t(v);
}
void put32(bytes &b, size_t off, uint32_t v) {
  b[off] = uint8_t(v >> 24), b[off + 1] = uint8_t(v >> 16), b[off + 2] = uint8_t(v >> 8);
  b[off + 3] = uint8_t(v);
}

// A big-endian file header, optionally an a.out header, then section headers.
bytes make_file(unsigned flags, unsigned opthdr, unsigned aout_magic, unsigned nscns,
                uint32_t nsyms = 0) {
  // A 20-byte file header, the optional header and 40 bytes per section header, all zero until
  // set. With a 56-byte optional header the first section header starts at 20 + 56 = 76, the next
  // at 116, then 156; set_section callers pass these offsets.
  bytes b(20 + opthdr + 40 * nscns, 0);
  put16(b, 0, 0x0160);
  put16(b, 2, nscns);
  put32(b, 12, nsyms);
  put16(b, 16, opthdr);
  put16(b, 18, flags);
  // The last field written here occupies bytes 72 to 75, so a full 56-byte header is required.
  // With opthdr 20 and no sections the vector holds only 40 bytes, and these writes would run past
  // its end.
  if (opthdr >= 56) {
    put16(b, 20, aout_magic);
    put32(b, 20 + 16, 0x400100);  // entry
    put32(b, 20 + 20, 0x400000);  // text start
    put32(b, 20 + 4, 0x200);      // text size
    put32(b, 20 + 52, 0x10008000);
  }
  return b;
}

void set_section(bytes &b, size_t at, const char *name, uint32_t vma, uint32_t size,
                 uint32_t scnptr, uint32_t nreloc, uint32_t styp, uint32_t nlnno = 0) {
  // At most eight bytes are copied and no terminator is added. A shorter name is padded by the
  // zeros already in the buffer, while an eight-character one fills the field completely.
  std::memcpy(&b[at], name, std::min<size_t>(8, std::strlen(name)));
  put32(b, at + 8, vma + 1);  // physical address differs to show it is copied
  put32(b, at + 12, vma);
  put32(b, at + 16, size);
  put32(b, at + 20, scnptr);
  // The relocation file pointer is fixed at 0x100 and stays zero for a section without
  // relocations.
  put32(b, at + 24, nreloc ? 0x100 : 0);
  put16(b, at + 32, nreloc);
  put16(b, at + 34, nlnno);
  put32(b, at + 36, styp);
}

mox *open_bytes(const temp_file &t, const bytes &b) {
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before mox_openr reads it. The caller closes the returned handle.
  std::ofstream(t.path, std::ios::binary)
      .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
  return mox_openr(t.path.c_str(), "ecoff-bigmips");
}

class Coffgen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mox_init(); }
};

TEST_F(Coffgen, FlagsAndOptionalHeader) {
  struct row {
    unsigned flags, opthdr, aout_magic;
    uint32_t nsyms;
    uint32_t want;
    mox_vma start;
  };
  // The low header bits work in two directions: 0x0002 adds EXEC_P, while 0x000d, with its three
  // bits set, removes HAS_RELOC, HAS_LINENO and HAS_LOCALS. A nonzero symbol count adds HAS_SYMS,
  // and magic 0x010b adds D_PAGED.
  const row rows[] = {
      {0x0000, 56, 0x0107, 0, HAS_RELOC | HAS_LINENO | HAS_LOCALS, 0x400100},
      {0x000f, 56, 0x0107, 96, EXEC_P | HAS_SYMS, 0x400100},
      {0x0002, 56, 0x010b, 0, HAS_RELOC | EXEC_P | D_PAGED | HAS_LINENO | HAS_LOCALS, 0x400100},
      {0x000d, 0, 0, 0, 0, 0},
      {0x000d, 64, 0x0107, 0, 0, 0x400100},  // a longer optional header
      {0x000f, 20, 0, 0, EXEC_P, 0},  // a short one: the rest reads as zeros (magic 0)
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.flags) + " " + std::to_string(r.opthdr));
    temp_file t;
    // No sections are declared, so the expected flags follow from the headers alone. The row with
    // 96 symbols carries no symbol table bytes, yet recognition must still succeed and report that
    // count.
    mox *abfd = open_bytes(t, make_file(r.flags, r.opthdr, r.aout_magic, 0, r.nsyms));
    ASSERT_NE(abfd, nullptr);
    ASSERT_TRUE(mox_check_format(abfd, mox_object)) << mox_errmsg(mox_get_error());
    EXPECT_EQ(abfd->flags, r.want);
    EXPECT_EQ(abfd->start_address, r.start);
    EXPECT_EQ(abfd->symcount, r.nsyms);
    ecoff_object_state *ecoff = ecoff_data(abfd);
    EXPECT_EQ(ecoff->gp_size, 8);
    // Shorter optional headers never received these values from make_file. The text end is
    // derived: start 0x400000 plus size 0x200 gives 0x400200.
    if (r.opthdr >= 56) {
      EXPECT_EQ(ecoff->text_start, 0x400000u);
      EXPECT_EQ(ecoff->text_end, 0x400200u);
      EXPECT_EQ(ecoff->gp, 0x10008000u);
    }
    mox_close(abfd);
  }
}

TEST_F(Coffgen, SectionsFromHeaders) {
  bytes b = make_file(0x0004, 56, 0x0107, 3);
  set_section(b, 76, ".text", 0x400000, 0x10, 0xc0, 2, 0x20);
  set_section(b, 116, ".abcdefg", 0x1000, 8, 0, 0, 0x40000000, 3);
  set_section(b, 156, ".bss", 0x2000, 0x20, 0, 0, 0x80);
  // Padding to 512 bytes keeps the .text contents (0xc0 to 0xd0) and the relocation pointer 0x100
  // inside the file.
  b.resize(0x200, 0);
  temp_file t;
  mox *abfd = open_bytes(t, b);
  ASSERT_TRUE(mox_check_format(abfd, mox_object)) << mox_errmsg(mox_get_error());
  ASSERT_EQ(abfd->section_count, 3u);
  mox_section *text = abfd->sections;
  EXPECT_STREQ(text->name, ".text");
  EXPECT_EQ(text->vma, 0x400000u);
  EXPECT_EQ(text->lma, 0x400001u);
  EXPECT_EQ(text->raw_size, 0x10u);
  EXPECT_EQ(text->filepos, 0xc0);
  EXPECT_EQ(text->rel_filepos, 0x100);
  EXPECT_EQ(text->reloc_count, 2u);
  // Indexes start at one and follow the order of the section headers.
  EXPECT_EQ(text->target_index, 1);
  EXPECT_EQ(text->flags, SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_RELOC | SEC_HAS_CONTENTS);
  mox_section *lib = text->next;
  EXPECT_STREQ(lib->name, ".abcdefg");  // eight bytes, no terminator in the file
  EXPECT_EQ(lib->flags, SEC_SHARED_LIBRARY);
  // The header was given a line number count of 3, but the section is expected to report none.
  EXPECT_EQ(lib->lineno_count, 0u);
  EXPECT_EQ(lib->target_index, 2);
  mox_section *bss = lib->next;
  EXPECT_EQ(bss->flags, SEC_ALLOC);
  // A power of two, so 4 stands for 16-byte alignment.
  EXPECT_EQ(bss->alignment_power, 4u);

  // The bound is in bytes and has room for one pointer more than the relocation count: two
  // relocations need three slots, and a section with none still needs one.
  EXPECT_EQ(coff_get_reloc_upper_bound(abfd, text), long(3 * sizeof(mox_reloc_entry *)));
  EXPECT_EQ(coff_get_reloc_upper_bound(abfd, bss), long(sizeof(mox_reloc_entry *)));
  mox_close(abfd);
}

TEST_F(Coffgen, RefusalsLeaveTheHandleAsItWas) {
  struct row {
    const char *what;
    bytes file;
  };
  bytes bad_magic = make_file(0, 56, 0x0107, 0);
  put16(bad_magic, 0, 0x0162);  // little-endian magic seen by the big vector
  bytes short_aout = make_file(0, 56, 0x0107, 0);
  // The 20-byte file header is complete, but only 20 of the 56 optional header bytes it announces
  // remain.
  short_aout.resize(40);
  bytes missing_sections = make_file(0, 56, 0x0107, 5);
  // Five section headers are declared and only the first is present.
  missing_sections.resize(76 + 40);
  bytes huge_count = make_file(0, 56, 0x0107, 1);
  // 65535 headers of 40 bytes would need 2621400 bytes, while the file has 116.
  put16(huge_count, 2, 0xffff);
  const row rows[] = {{"empty", {}},
                      {"short file header", bytes(10, 1)},
                      {"wrong magic", bad_magic},
                      {"short a.out header", short_aout},
                      {"section headers past the end", missing_sections},
                      {"section count past the end", huge_count}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    temp_file t;
    mox *abfd = open_bytes(t, r.file);
    ASSERT_NE(abfd, nullptr);
    // The probe is called directly, without mox_check_format, so the format is set by hand and the
    // fields checked below show what coff_object_p itself left behind.
    abfd->format = mox_object;
    EXPECT_EQ(coff_object_p(abfd), nullptr);
    EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
    EXPECT_EQ(abfd->section_count, 0u);
    EXPECT_EQ(abfd->sections, nullptr);
    EXPECT_EQ(abfd->tdata, nullptr);
    EXPECT_EQ(abfd->flags, 0u);
    // Undoes the format set by hand before closing, since the handle has no object data.
    abfd->format = mox_unknown;
    mox_close(abfd);
  }
}

TEST_F(Coffgen, RelocationBoundNeedsAnObject) {
  temp_file t;
  // These eight bytes are the archive magic with no members after it, enough to be recognised as
  // an archive but never as an object.
  mox *abfd = open_bytes(t, bytes{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'});
  ASSERT_NE(abfd, nullptr);
  // Its relocation count is zero, which on an object would give room for one pointer, so the -1
  // comes from the state of the handle and not from the section.
  mox_section sec{};
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(coff_get_reloc_upper_bound(abfd, &sec), -1);  // format not yet known
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  ASSERT_TRUE(mox_check_format(abfd, mox_archive));
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(coff_get_reloc_upper_bound(abfd, &sec), -1);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  mox_close(abfd);
}

TEST_F(Coffgen, NoSymbolHasANativeCoffEntry) {
  temp_file t;
  mox *abfd = open_bytes(t, make_file(0, 56, 0x0107, 0));
  ASSERT_TRUE(mox_check_format(abfd, mox_object));
  mox_symbol *sym = mox_make_empty_symbol(abfd);
  // Both records stay uninitialised because the calls must fail and nothing reads them afterwards.
  coff_internal_syment ent;
  coff_internal_auxent aux;
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(mox_coff_get_syment(abfd, sym, &ent));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  // Cleared again so that the error left by the first accessor cannot satisfy the check on the
  // second.
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(mox_coff_get_auxent(abfd, sym, 0, &aux));
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  mox_close(abfd);
}

}  // namespace
