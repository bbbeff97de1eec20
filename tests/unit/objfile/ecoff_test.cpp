// The ECOFF container: objects written through the library (exact header bytes, D_PAGED
// layout, special sections, failures) and read back in both byte orders, the real sample
// files, section flag words both ways, gp and register masks, private-data copy, and
// truncated or corrupted input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "objfile/coff-mips.h"
#include "objfile/ecoff.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace {

// Owns one file in /tmp for the length of a test. Don't copy it: both copies would hold the same
// path, and the first one destroyed would delete the file while the other still uses it.
struct temp_file {
  std::string path;
  temp_file() {
    // The template must be a writable array because mkstemp puts the real name in place of the X
    // characters. The file then exists and is empty, and the descriptor can be closed at once
    // since the library reopens it by path.
    char name[] = "/tmp/ecoff_test_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~temp_file() { std::remove(path.c_str()); }
};

// A file that cannot be opened comes back as an empty vector, not as an error. Tests therefore
// check the size before they index into the result.
std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads four bytes as a big-endian number whatever the host order. Each byte is widened to
// uint32_t before the shift, since a plain int would overflow for a top byte of 0x80 or more.
// There is no bounds check: the buffer must reach off + 3.
uint32_t be32(const std::vector<uint8_t> &b, size_t off) {
  return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 |
         b[off + 3];
}
uint32_t be16(const std::vector<uint8_t> &b, size_t off) {
  return uint32_t(b[off]) << 8 | b[off + 1];
}

// Null when the variable is unset, in which case the tests that need real files skip themselves.
const char *samples_dir() { return std::getenv("ZEB_TEST_SAMPLES"); }

class EcoffTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the library is set up before any handle is
  // opened.
  static void SetUpTestSuite() { mox_init(); }
};

// Opens a MIPS object for writing, with the format set before the architecture. Machine 0 asks for
// the default, which gives magic 0x0160 in the big-endian file. Returns null on failure, after
// closing a handle that was opened; otherwise the caller must close the handle, and that close is
// what completes the file and reports late errors.
mox *open_output(const std::string &path, const char *target) {
  mox *abfd = mox_openw(path.c_str(), target);
  if (!abfd) return nullptr;
  if (!mox_set_format(abfd, mox_object) || !mox_set_arch_mach(abfd, mox_arch_mips, 0)) {
    mox_close(abfd);
    return nullptr;
  }
  return abfd;
}

// Creates a section with its load address equal to its virtual address; a test that needs them to
// differ changes lma afterwards. The size has to be known here because the first write of contents
// to any section fixes the file positions of them all.
mox_section *add_section(mox *abfd, const char *name, mox_vma vma, mox_size_type size,
                         uint32_t flags) {
  mox_section *s = mox_make_section(abfd, name);
  if (!s) return nullptr;
  mox_set_section_flags(abfd, s, flags);
  s->vma = s->lma = vma;
  mox_set_section_size(abfd, s, size);
  return s;
}

// ---------------------------------------------------------------------------------------
// Writing: exact headers

TEST_F(EcoffTest, EmptyBigEndianObjectHeaderBytes) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  // The file header takes 20 bytes and the a.out header 56, which makes 76; the reported size is
  // that sum rounded up to a multiple of 16, so 80.
  EXPECT_EQ(mox_sizeof_headers(abfd, false), 80);
  ASSERT_TRUE(mox_close(abfd));

  std::vector<uint8_t> b = read_file(t.path);
  ASSERT_GE(b.size(), 76u);
  // Big-endian fields in order: magic 0x0160, no sections, a zero time stamp, zero symbol pointer
  // and count, optional header size 0x38 = 56, and flags 0x020d. The zero time stamp keeps the
  // output identical from run to run.
  const std::vector<uint8_t> filehdr = {0x01, 0x60, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0,    0,    0, 0, 0, 0, 0, 0x38, 0x02, 0x0d};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 20), filehdr);
  // Only the a.out magic 0x0107 is set in an empty object. Every size, address, mask and the gp
  // value stays zero.
  std::vector<uint8_t> aout(56, 0);
  aout[0] = 0x01, aout[1] = 0x07;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 20, b.begin() + 76), aout);
}

TEST_F(EcoffTest, LittleEndianFlagsAndMagic) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-littlemips");
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(mox_close(abfd));
  std::vector<uint8_t> b = read_file(t.path);
  ASSERT_GE(b.size(), 20u);
  EXPECT_EQ(b[0], 0x62);
  EXPECT_EQ(b[1], 0x01);
  // The low byte comes first, so these two bytes are 0x010d. Compared with the big-endian 0x020d,
  // only the bit that records the byte order differs: 0x0100 here, 0x0200 there.
  EXPECT_EQ(b[18], 0x0d);
  EXPECT_EQ(b[19], 0x01);
}

// The magic encodes both machine and byte order. The mapping loses detail: mips4400 is written
// with the same 0x0160 that stands for the 3000 family, so such a file cannot read back as 4400.
TEST_F(EcoffTest, MagicFollowsMachine) {
  struct row {
    const char *target;
    unsigned long mach;
    unsigned magic;
  };
  const row rows[] = {
      {"ecoff-bigmips", mox_mach_mips4000, 0x0140},  {"ecoff-littlemips", mox_mach_mips4000, 0x0142},
      {"ecoff-bigmips", mox_mach_mips6000, 0x0163},  {"ecoff-littlemips", mox_mach_mips6000, 0x0166},
      {"ecoff-bigmips", mox_mach_mips4400, 0x0160},  {"ecoff-littlemips", mox_mach_mips3000, 0x0162},
  };
  for (const row &r : rows) {
    temp_file t;
    mox *abfd = mox_openw(t.path.c_str(), r.target);
    ASSERT_NE(abfd, nullptr);
    ASSERT_TRUE(mox_set_format(abfd, mox_object));
    ASSERT_TRUE(mox_set_arch_mach(abfd, mox_arch_mips, r.mach));
    ASSERT_TRUE(mox_close(abfd));
    std::vector<uint8_t> b = read_file(t.path);
    ASSERT_GE(b.size(), 2u);
    // The magic is stored in the target's own byte order, so the little-endian bytes 0x42 0x01
    // have to be swapped to compare as 0x0142.
    unsigned magic = std::strcmp(r.target, "ecoff-bigmips") == 0 ? be16(b, 0) : (b[1] << 8 | b[0]);
    EXPECT_EQ(magic, r.magic) << r.target << " " << r.mach;
  }
}

TEST_F(EcoffTest, NonMipsArchitectureFailsInOrder) {
  temp_file t;
  // Opened by hand because open_output would close the handle and return null as soon as the
  // architecture is refused, while this test needs the handle afterwards.
  mox *abfd = mox_openw(t.path.c_str(), "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(mox_set_format(abfd, mox_object));
  EXPECT_FALSE(mox_set_arch_mach(abfd, mox_arch_unknown, 0));
  // The refused architecture leaves the handle without a usable machine, so the failure shows up a
  // second time when close tries to write the headers.
  EXPECT_FALSE(mox_close(abfd));
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
}

// A paged executable: offsets follow addresses modulo the page, a.out sizes are rounded and
// the data rounding eats into the bss.
TEST_F(EcoffTest, PagedExecutableLayout) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  // D_PAGED has to be set before the first contents are written, because that write computes the
  // layout and the page rules depend on this flag.
  ASSERT_TRUE(mox_set_file_flags(abfd, EXEC_P | D_PAGED));
  mox_section *text = add_section(abfd, ".text", 0x400120, 0x100,
                                  SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS);
  mox_section *data = add_section(abfd, ".data", 0x10000000, 0x1234,
                                  SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
  mox_section *bss = add_section(abfd, ".bss", 0x10001240, 0x3000, SEC_ALLOC);
  ASSERT_TRUE(text && data && bss);
  // Alignments are powers of two, so 4 means 16 bytes and 2 means 4 bytes. They too must be in
  // place before the layout is computed.
  text->alignment_power = 4;
  data->alignment_power = bss->alignment_power = 2;
  std::vector<uint8_t> tb(0x100, 0xaa), db(0x1234, 0x55);
  ASSERT_TRUE(mox_set_section_contents(abfd, text, tb.data(), 0, tb.size()));
  ASSERT_TRUE(mox_set_section_contents(abfd, data, db.data(), 0, db.size()));
  mox_set_start_address(abfd, 0x400120);
  // The file positions are already final here, although the file is not closed: the first
  // mox_set_section_contents call assigned them. 0x400120 modulo the 0x1000 page is 0x120, so the
  // file offset must end in 0x120 as well for the page to be mapped directly.
  EXPECT_EQ(text->filepos % 0x1000, 0x120);
  EXPECT_EQ(data->filepos % 0x1000, 0);
  EXPECT_GT(data->filepos, text->filepos);
  ASSERT_TRUE(mox_close(abfd));

  std::vector<uint8_t> b = read_file(t.path);
  ASSERT_GE(b.size(), 76u + 3 * 40);
  EXPECT_EQ(be16(b, 18), 0x020f);                  // exec, no relocs, no syms, no lines
  EXPECT_EQ(be16(b, 20), 0x010b);                  // demand paged
  // Three section headers make the headers 76 + 3 * 40 = 196 bytes, rounded to 208 = 0xd0. Adding
  // the 0x100 bytes of .text gives 0x1d0, which rounds up to one page.
  EXPECT_EQ(be32(b, 20 + 4), 0x1000u);             // text: headers + 0x100, rounded
  EXPECT_EQ(be32(b, 20 + 8), 0x2000u);             // data 0x1234 rounded
  // Rounding .data from 0x1234 to 0x2000 adds 0x2000 - 0x1234 = 0xdcc zero bytes that already
  // serve as the start of the bss. What is left to allocate is 0x3000 - 0xdcc = 0x2234.
  EXPECT_EQ(be32(b, 20 + 12), 0x3000u - 0xdcc);    // bss less what the rounding covers
  EXPECT_EQ(be32(b, 20 + 16), 0x400120u);          // entry
  EXPECT_EQ(be32(b, 20 + 20), 0x400000u);          // text start rounded down
  EXPECT_EQ(be32(b, 20 + 24), 0x10000000u);
  EXPECT_EQ(be32(b, 20 + 28), 0x10002000u);        // bss start = data start + data size
  // Without symbols the file still reaches the page-rounded symbolic-header position.
  EXPECT_EQ(b.size() % 0x1000, 0u);
  // Section headers are 40 bytes each and start at offset 76, so 76 + 40 is the .data header.
  // Within a header, 8 is the physical address, 12 the virtual address, 16 the size, 20 the
  // contents pointer, 24 the relocation pointer, 28 the line pointer, 32 the relocation count and
  // 36 the flags.
  EXPECT_GE(b.size(), size_t(be32(b, 76 + 40 + 20)) + 0x1234);
  // File offsets in the section headers are congruent to the addresses.
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(be32(b, 76 + 40 * i + 20) % 0x1000, be32(b, 76 + 40 * i + 12) % 0x1000);
}

// Here the rounding covers more than the whole bss: .data grows from 0x10 to 0x1000, which is
// 0xff0 extra bytes against a bss of 0x20. An unsigned subtraction without a floor would wrap to a
// huge size.
TEST_F(EcoffTest, BssNeverShrinksBelowZero) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(mox_set_file_flags(abfd, EXEC_P | D_PAGED));
  mox_section *data = add_section(abfd, ".data", 0x10000000, 0x10,
                                  SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
  add_section(abfd, ".bss", 0x10000010, 0x20, SEC_ALLOC);
  uint8_t d[0x10] = {};
  ASSERT_TRUE(mox_set_section_contents(abfd, data, d, 0, sizeof d));
  ASSERT_TRUE(mox_close(abfd));
  std::vector<uint8_t> b = read_file(t.path);
  EXPECT_EQ(be32(b, 20 + 8), 0x1000u);
  EXPECT_EQ(be32(b, 20 + 12), 0u);
}

// Checks how section names steer the headers: .pdata and .comment have words of their own, while
// .other gets its word from its flags. SEC_NEVER_LOAD normally adds bit 0x2, but .comment is
// exempt.
TEST_F(EcoffTest, PdataAndCommentSections) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  mox_section *pdata = add_section(abfd, ".pdata", 0, 48, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  mox_section *comment = add_section(abfd, ".comment", 0, 8, SEC_HAS_CONTENTS | SEC_NEVER_LOAD);
  mox_section *other = add_section(abfd, ".other", 0, 4, SEC_HAS_CONTENTS | SEC_NEVER_LOAD);
  ASSERT_TRUE(pdata && comment && other);
  std::vector<uint8_t> z(48, 0);
  ASSERT_TRUE(mox_set_section_contents(abfd, pdata, z.data(), 0, 48));
  ASSERT_TRUE(mox_set_section_contents(abfd, comment, z.data(), 0, 8));
  ASSERT_TRUE(mox_set_section_contents(abfd, other, z.data(), 0, 4));
  ASSERT_TRUE(mox_close(abfd));
  std::vector<uint8_t> b = read_file(t.path);
  ASSERT_GE(b.size(), 76u + 3 * 40);
  // A .pdata entry takes 8 bytes, so 48 bytes make 6 entries. The count goes into the line-number
  // pointer field, which for the .comment section next to it stays zero.
  EXPECT_EQ(be32(b, 76 + 28), 6u);                 // .pdata: entries in the line field
  EXPECT_EQ(be32(b, 76 + 36), 0x02800000u);
  EXPECT_EQ(be32(b, 76 + 40 + 28), 0u);
  EXPECT_EQ(be32(b, 76 + 40 + 36), 0x02100000u);   // .comment keeps its word
  // 0x82 is 0x80, the word for a section that is neither loaded nor code nor data, plus 0x2 for
  // SEC_NEVER_LOAD. With SEC_LOAD set as well, the next test's .odd gets a base word of 0 and ends
  // up as plain 0x2.
  EXPECT_EQ(be32(b, 76 + 80 + 36), 0x82u);         // other: not loaded, bss, no-load bit
}

// The a.out sizes by flag word, including words that only gained the no-load bit: those
// count where the word without it would, or with the bss when that word counts nowhere.
TEST_F(EcoffTest, AoutSizesByFlagWordClass) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  // These sections carry SEC_LOAD but mostly not SEC_ALLOC, so an unknown name such as .odd has a
  // base word of 0. The handle is not D_PAGED, so the sizes checked below are plain sums with no
  // page rounding and no headers added.
  const uint32_t contents = SEC_LOAD | SEC_HAS_CONTENTS;
  ASSERT_NE(add_section(abfd, ".text", 0x100, 0x10, contents | SEC_ALLOC | SEC_CODE), nullptr);
  ASSERT_NE(add_section(abfd, ".pdata", 0x80, 0x30, contents | SEC_NEVER_LOAD), nullptr);
  ASSERT_NE(add_section(abfd, ".xdata", 0x400, 0x10, contents | SEC_NEVER_LOAD), nullptr);
  ASSERT_NE(add_section(abfd, ".odd", 0, 0x20, contents | SEC_NEVER_LOAD), nullptr);
  ASSERT_NE(add_section(abfd, ".comment", 0, 0x10, contents | SEC_NEVER_LOAD), nullptr);
  ASSERT_NE(add_section(abfd, ".lib", 0, 0x10, contents), nullptr);
  ASSERT_NE(add_section(abfd, ".bss", 0x500, 0x40, SEC_ALLOC), nullptr);
  ASSERT_TRUE(mox_close(abfd));
  std::vector<uint8_t> b = read_file(t.path);
  ASSERT_GE(b.size(), 76u + 7 * 40);
  // In file order these are .text, .pdata, .xdata, .odd, .comment, .lib and .bss. .pdata and
  // .xdata are their usual words with 0x2 added.
  const uint32_t words[] = {0x20, 0x02800002, 0x02400002, 0x2, 0x02100000, 0x40000000, 0x80};
  for (int i = 0; i < 7; i++) EXPECT_EQ(be32(b, 76 + 40 * i + 36), words[i]) << i;
  // 0x10 of .text plus 0x30 of .pdata. The 0x10 bytes each of .comment and .lib appear in none of
  // the three sizes.
  EXPECT_EQ(be32(b, 20 + 4), 0x40u);     // .text and .pdata
  EXPECT_EQ(be32(b, 20 + 8), 0x10u);     // .xdata
  // 0x20 of .odd plus 0x40 of .bss: without the no-load bit, .odd would have the word 0, which
  // belongs to no class, so it falls to the bss.
  EXPECT_EQ(be32(b, 20 + 12), 0x60u);    // .odd and .bss
  // The lower address wins even though it belongs to the later section: .pdata sits at 0x80 and
  // .text at 0x100.
  EXPECT_EQ(be32(b, 20 + 20), 0x80u);    // lowest text-class address
  EXPECT_EQ(be32(b, 20 + 24), 0x400u);
  // 0x400 + 0x10. The field is computed from the data segment and ignores that .bss itself was
  // placed at 0x500.
  EXPECT_EQ(be32(b, 20 + 28), 0x410u);   // bss start = data start + data size
}

// The section header holds the relocation count in 16 bits, so 0xffff is the largest that fits.
// One more than that must fail the write and not be stored as 0. The error only appears at close,
// when the headers go out; setting the contents still succeeds.
TEST_F(EcoffTest, RelocationCountOverflowFailsTheWrite) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  mox_section *text = add_section(abfd, ".text", 0, 0x40000, SEC_ALLOC | SEC_LOAD | SEC_CODE |
                                                                SEC_HAS_CONTENTS | SEC_RELOC);
  ASSERT_NE(text, nullptr);
  // One relocation for each 4-byte word of .text: 0x40000 / 4 = 0x10000. The entries and the
  // pointer array are sized once up front, so the addresses taken in the loop stay valid until
  // close uses them.
  const unsigned n = 0x10000;
  std::vector<mox_reloc_entry> relocs(n);
  std::vector<mox_reloc_entry *> ptrs(n);
  for (unsigned i = 0; i < n; i++) {
    relocs[i] = {text->symbol_ptr_ptr, i * 4, 0, &mips_howto_table[MIPS_R_REFWORD]};
    ptrs[i] = &relocs[i];
  }
  mox_set_reloc(abfd, text, ptrs.data(), n);
  std::vector<uint8_t> z(0x40000, 0);
  ASSERT_TRUE(mox_set_section_contents(abfd, text, z.data(), 0, z.size()));
  // Capturing must begin before close, since the overflow message is printed during that call.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(mox_close(abfd));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mox_get_error(), mox_error_file_truncated);
  EXPECT_NE(err.find(".text: reloc overflow: 0x10000 > 0xffff"), std::string::npos) << err;
}

// ---------------------------------------------------------------------------------------
// Section flag words

TEST(EcoffFlags, FlagWordToSectionFlags) {
  struct row {
    uint32_t styp;
    uint32_t flags;
  };
  const row rows[] = {
      {0x20, SEC_ALLOC | SEC_LOAD | SEC_CODE},
      {0x22, SEC_NEVER_LOAD | SEC_CODE | SEC_SHARED_LIBRARY},
      {0x00100000, SEC_ALLOC | SEC_LOAD | SEC_CODE},
      {0x40, SEC_ALLOC | SEC_LOAD | SEC_DATA},
      {0x100, SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_READONLY},
      {0x02800000, SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_READONLY},
      {0x02400000, SEC_ALLOC | SEC_LOAD | SEC_DATA},
      {0x02200000, SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_READONLY},
      {0x80, SEC_ALLOC},
      {0x402, SEC_ALLOC | SEC_NEVER_LOAD},
      {0x02100000, SEC_NEVER_LOAD},
      {0x10000000, SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_DATA},
      {0x40000000, SEC_SHARED_LIBRARY},
      {0, SEC_ALLOC | SEC_LOAD},
      {0x2, SEC_ALLOC | SEC_LOAD | SEC_NEVER_LOAD},
  };
  for (const row &r : rows) {
    ecoff_scnhdr h{};
    h.s_flags = r.styp;
    EXPECT_EQ(_mox_ecoff_styp_to_sec_flags(nullptr, &h, ""), r.flags) << std::hex << r.styp;
  }
}

// The name decides first and must match exactly; only an unknown name falls back to the flags.
// ".texts" is not ".text", so it reaches 0x20 through SEC_CODE. In the fallback, read-only gives
// 0x100, and SEC_LOAD by itself gives 0. SEC_NEVER_LOAD adds 0x2 to .rdata (0x100 becomes 0x102)
// but not to .comment.
TEST(EcoffFlags, SectionToFlagWord) {
  struct row {
    const char *name;
    uint32_t flags;
    uint32_t styp;
  };
  const row rows[] = {
      {".text", 0, 0x20},           {".rdata", SEC_NEVER_LOAD, 0x102},
      {".lit8", 0, 0x08000000},     {".init", 0, 0x80000000},
      {".conflic", 0, 0x00100000},  {".rconst", 0, 0x02200000},
      {".comment", SEC_NEVER_LOAD, 0x02100000},
      {".texts", SEC_CODE, 0x20},   {"x", SEC_DATA, 0x40},
      {"x", SEC_READONLY | SEC_LOAD, 0x100},  {"x", SEC_ALLOC, 0x80},
      {"x", SEC_LOAD, 0},
  };
  for (const row &r : rows)
    EXPECT_EQ(ecoff_sec_to_styp_flags(r.name, r.flags), r.styp) << r.name;
}

// ---------------------------------------------------------------------------------------
// Round trip: sections, contents, symbols and relocations, both byte orders

// Gives a symbol the native external record the assembler gives its externals.
void give_native(mox *abfd, mox_symbol *sym, unsigned sc) {
  ecoff_ext_sym esym{};
  esym.ifd = -1;
  esym.asym.st = stGlobal;
  esym.asym.sc = sc;
  esym.asym.index = indexNil;
  uint8_t *native = static_cast<uint8_t *>(mox_alloc(abfd, ecoff_external_ext_size));
  ecoff_backend(abfd)->debug_swap->swap_ext_out(abfd, &esym, native);
  ecoffsymbol(sym)->native = native;
  // Marks the symbol as external, so it goes into the external table and relocations can name it
  // by its index there.
  ecoffsymbol(sym)->local = false;
}

// The section contents that write_sample_object put into the file, kept so that a reader can
// compare against them.
struct written_object {
  std::vector<uint8_t> text, data;
};

// Writes the small object that the round-trip and corruption tests share: .text at 0, .data at 16,
// .bss at 32, externals main (index 0) and printf (index 1), four relocations in .text and two in
// .data. The tests that patch bytes rely on this order of sections, symbols and relocations, so
// changing it here means changing their offsets. A failed assertion only leaves this function, so
// callers must check HasFatalFailure.
void write_sample_object(const std::string &path, const char *target, written_object *w) {
  mox *abfd = open_output(path, target);
  ASSERT_NE(abfd, nullptr);
  mox_section *text = add_section(abfd, ".text", 0, 16, SEC_ALLOC | SEC_LOAD | SEC_CODE |
                                                            SEC_HAS_CONTENTS | SEC_RELOC);
  mox_section *data = add_section(abfd, ".data", 16, 8, SEC_ALLOC | SEC_LOAD | SEC_DATA |
                                                            SEC_HAS_CONTENTS | SEC_RELOC);
  mox_section *bss = add_section(abfd, ".bss", 32, 64, SEC_ALLOC);
  ASSERT_TRUE(text && data && bss);

  mox_symbol *main_sym = mox_make_empty_symbol(abfd);
  main_sym->name = "main";
  main_sym->section = text;
  main_sym->value = 4;
  main_sym->flags = BSF_GLOBAL;
  give_native(abfd, main_sym, scText);
  mox_symbol *ext = mox_make_empty_symbol(abfd);
  ext->name = "printf";
  ext->section = &mox_und_section;
  ext->flags = 0;
  give_native(abfd, ext, scUndefined);
  // Relocations refer to a symbol through a pointer to its slot, so &syms[0] and &syms[1] must
  // stay in place until close has written them. The array is static and each call refills it,
  // which works because the previous handle is closed by then.
  static mox_symbol *syms[3];
  syms[0] = main_sym, syms[1] = ext, syms[2] = nullptr;
  ASSERT_TRUE(mox_set_symtab(abfd, syms, 2));

  static mox_reloc_entry trel[4], drel[2];
  static mox_reloc_entry *tptr[4], *dptr[2];
  trel[0] = {&syms[1], 0, 0, &mips_howto_table[MIPS_R_JMPADDR]};
  // A REFHI and REFLO pair for the address of .data, split over the two instructions at offsets 4
  // and 8. The addend of 16 does not come back: the record has no room for it, and the reader
  // supplies minus the section address.
  trel[1] = {data->symbol_ptr_ptr, 4, 16, &mips_howto_table[MIPS_R_REFHI]};
  trel[2] = {data->symbol_ptr_ptr, 8, 16, &mips_howto_table[MIPS_R_REFLO]};
  // Offsets from .text in place of a section number.
  trel[3] = {text->symbol_ptr_ptr, 12, mox_vma(-16), &mips_howto_table[MIPS_R_SWITCH]};
  // External relocation against main. The tests that corrupt the .data relocations patch this
  // record, which is the first one in the section.
  drel[0] = {&syms[0], 0, 0, &mips_howto_table[MIPS_R_REFWORD]};
  drel[1] = {text->symbol_ptr_ptr, 4, 0x20, &mips_howto_table[MIPS_R_RELLO]};
  for (int i = 0; i < 4; i++) tptr[i] = &trel[i];
  dptr[0] = &drel[0], dptr[1] = &drel[1];
  mox_set_reloc(abfd, text, tptr, 4);
  mox_set_reloc(abfd, data, dptr, 2);

  // Instruction bytes are given big-endian for both targets. That does no harm because the library
  // copies contents through unchanged and the test only compares bytes.
  w->text = {0x0c, 0, 0, 0, 0x3c, 0x04, 0, 0, 0x24, 0x84, 0, 0x10, 0, 0, 0, 0};
  w->data = {0, 0, 0, 4, 1, 2, 3, 4};
  ASSERT_TRUE(mox_set_section_contents(abfd, text, w->text.data(), 0, 16));
  ASSERT_TRUE(mox_set_section_contents(abfd, data, w->data.data(), 0, 8));
  ASSERT_TRUE(mox_close(abfd));
}

class EcoffRoundTrip : public ::testing::TestWithParam<const char *> {
 protected:
  static void SetUpTestSuite() { mox_init(); }
};

TEST_P(EcoffRoundTrip, ObjectReadsBackAsWritten) {
  temp_file t;
  written_object w;
  write_sample_object(t.path, GetParam(), &w);
  // The assertions inside write_sample_object end only that function, so without this check the
  // test would go on with a missing or half-written file.
  if (HasFatalFailure()) return;

  // No target is named, so the library has to recognise the byte order from the file itself; the
  // name check below proves it picked the right one.
  mox *abfd = mox_openr(t.path.c_str(), nullptr);
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(mox_check_format(abfd, mox_object)) << mox_errmsg(mox_get_error());
  EXPECT_STREQ(abfd->xvec->name, GetParam());
  EXPECT_EQ(mox_get_arch(abfd), mox_arch_mips);
  EXPECT_TRUE(abfd->flags & HAS_RELOC);
  EXPECT_TRUE(abfd->flags & HAS_SYMS);
  EXPECT_FALSE(abfd->flags & D_PAGED);
  ASSERT_EQ(abfd->section_count, 3u);

  mox_section *text = mox_get_section_by_name(abfd, ".text");
  mox_section *data = mox_get_section_by_name(abfd, ".data");
  mox_section *bss = mox_get_section_by_name(abfd, ".bss");
  ASSERT_TRUE(text && data && bss);
  EXPECT_EQ(text->flags, SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_RELOC | SEC_HAS_CONTENTS);
  EXPECT_EQ(bss->flags, SEC_ALLOC);
  EXPECT_EQ(data->vma, 16u);
  EXPECT_EQ(bss->raw_size, 64u);
  std::vector<uint8_t> tb(16), db(8);
  ASSERT_TRUE(mox_get_section_contents(abfd, text, tb.data(), 0, 16));
  ASSERT_TRUE(mox_get_section_contents(abfd, data, db.data(), 0, 8));
  EXPECT_EQ(tb, w.text);
  EXPECT_EQ(db, w.data);

  long symsize = mox_get_symtab_upper_bound(abfd);
  ASSERT_GT(symsize, 0);
  // The bound is in bytes. The extra slot keeps the vector non-empty even for a bound of zero, so
  // data() always points at real storage.
  std::vector<mox_symbol *> syms(size_t(symsize) / sizeof(mox_symbol *) + 1);
  long nsyms = mox_canonicalize_symtab(abfd, syms.data());
  ASSERT_EQ(nsyms, 2);
  EXPECT_STREQ(syms[0]->name, "main");
  EXPECT_EQ(syms[0]->section, text);
  EXPECT_EQ(syms[0]->value, 4u);
  EXPECT_TRUE(syms[0]->flags & BSF_GLOBAL);
  EXPECT_STREQ(syms[1]->name, "printf");
  EXPECT_TRUE(mox_is_und_section(syms[1]->section));

  long relsize = mox_get_reloc_upper_bound(abfd, text);
  // Four relocations plus one slot for the terminating null pointer.
  ASSERT_EQ(relsize, long(5 * sizeof(mox_reloc_entry *)));
  std::vector<mox_reloc_entry *> rel(5);
  ASSERT_EQ(mox_canonicalize_reloc(abfd, text, rel.data(), syms.data()), 4);
  EXPECT_EQ(rel[4], nullptr);
  EXPECT_EQ(rel[0]->howto->type, MIPS_R_JMPADDR);
  // The relocation points into the syms array passed to canonicalize, so that array must outlive
  // the relocations and must not be resized between the two steps.
  EXPECT_EQ(*rel[0]->sym_ptr_ptr, syms[1]);
  EXPECT_EQ(rel[1]->howto->type, MIPS_R_REFHI);
  EXPECT_EQ(rel[1]->address, 4u);
  EXPECT_EQ(*rel[1]->sym_ptr_ptr, data->symbol);
  // .data was placed at 16, so the reader's addend is -16. It cancels the section address that is
  // already included in the stored contents.
  EXPECT_EQ(rel[1]->addend, mox_vma(-16));          // minus the section's address
  EXPECT_EQ(rel[2]->howto->type, MIPS_R_REFLO);
  EXPECT_EQ(rel[2]->address, 8u);
  EXPECT_EQ(rel[3]->howto->type, MIPS_R_SWITCH);
  EXPECT_EQ(rel[3]->address, 12u);
  // For this type the record holds an offset from .text in the place of the section number, so
  // unlike REFHI the addend of -16 survives the trip, and so does the 0x20 of RELLO below.
  EXPECT_EQ(rel[3]->addend, mox_vma(-16));
  EXPECT_EQ(*rel[3]->sym_ptr_ptr, text->symbol);
  ASSERT_EQ(mox_canonicalize_reloc(abfd, data, rel.data(), syms.data()), 2);
  EXPECT_EQ(rel[0]->howto->type, MIPS_R_REFWORD);
  EXPECT_EQ(*rel[0]->sym_ptr_ptr, syms[0]);
  EXPECT_EQ(rel[0]->address, 0u);
  EXPECT_EQ(rel[1]->howto->type, MIPS_R_RELLO);
  EXPECT_EQ(rel[1]->address, 4u);
  EXPECT_EQ(rel[1]->addend, 0x20u);
  EXPECT_EQ(*rel[1]->sym_ptr_ptr, text->symbol);
  EXPECT_TRUE(mox_close(abfd));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, EcoffRoundTrip,
                         ::testing::Values("ecoff-bigmips", "ecoff-littlemips"));

// ---------------------------------------------------------------------------------------
// Recognition

TEST_F(EcoffTest, MagicAcceptancePerVector) {
  struct row {
    uint16_t magic;
    bool big, little;
  };
  // 0x0180 is accepted in both byte orders, 0x0183 and 0x7777 in neither. The others belong to one
  // order only, so a file must match in both byte order and magic.
  const row rows[] = {{0x0160, true, false}, {0x0162, false, true}, {0x0180, true, true},
                      {0x0140, true, false}, {0x0166, false, true}, {0x0183, false, false},
                      {0x7777, false, false}};
  for (const row &r : rows) {
    for (int little = 0; little < 2; little++) {
      // A file header with zero sections followed by an all-zero a.out header of 56 bytes. That is
      // the least needed for recognition, so the magic alone decides the result.
      std::vector<uint8_t> b(76, 0);
      // Both byte orders of the header: the vector reads its own.
      if (little) b[0] = uint8_t(r.magic), b[1] = uint8_t(r.magic >> 8), b[16] = 56;
      else b[0] = uint8_t(r.magic >> 8), b[1] = uint8_t(r.magic), b[17] = 56;
      temp_file t;
      write_bytes(t.path, b);
      const char *target = little ? "ecoff-littlemips" : "ecoff-bigmips";
      mox *abfd = mox_openr(t.path.c_str(), target);
      ASSERT_NE(abfd, nullptr);
      // Recognition alone is not enough: the handle must also have kept the requested target and
      // not have switched to another one.
      bool ok = mox_check_format(abfd, mox_object) && std::strcmp(abfd->xvec->name, target) == 0;
      EXPECT_EQ(ok, little ? r.little : r.big) << std::hex << r.magic << " " << target;
      mox_close(abfd);
    }
  }
}

// The reverse of MagicFollowsMachine. 0x0180 has no machine of its own and reads as 3000.
TEST_F(EcoffTest, ArchitectureFromMagic) {
  struct row {
    uint16_t magic;
    unsigned long mach;
  };
  const row rows[] = {{0x0160, 3000}, {0x0140, 4000}, {0x0163, 6000}, {0x0180, 3000}};
  for (const row &r : rows) {
    std::vector<uint8_t> b(76, 0);
    b[0] = uint8_t(r.magic >> 8), b[1] = uint8_t(r.magic), b[17] = 56;
    temp_file t;
    write_bytes(t.path, b);
    mox *abfd = mox_openr(t.path.c_str(), "ecoff-bigmips");
    ASSERT_TRUE(mox_check_format(abfd, mox_object));
    EXPECT_EQ(mox_get_arch(abfd), mox_arch_mips);
    EXPECT_EQ(mox_get_mach(abfd), r.mach);
    mox_close(abfd);
  }
}

// ---------------------------------------------------------------------------------------
// gp, register masks, private data

TEST_F(EcoffTest, RegisterMasksAndGpReachTheAoutHeader) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  const uint32_t cpr[4] = {1, 2, 3, 4};
  // The second mask, 0xff for the floating-point registers, has no field in the a.out header, so
  // the checks below cover only the general mask, the four coprocessor masks and gp.
  ASSERT_TRUE(mox_ecoff_set_regmasks(abfd, 0x800000f0, 0xff, cpr));
  ASSERT_TRUE(mox_ecoff_set_gp_value(abfd, 0x10008000));
  EXPECT_EQ(mox_ecoff_get_gp_value(abfd), 0x10008000u);
  EXPECT_EQ(mox_get_gp_size(abfd), 0u);
  mox_set_gp_size(abfd, 4);
  EXPECT_EQ(mox_get_gp_size(abfd), 4u);
  ASSERT_TRUE(mox_close(abfd));
  std::vector<uint8_t> b = read_file(t.path);
  EXPECT_EQ(be32(b, 20 + 32), 0x800000f0u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(be32(b, 20 + 36 + 4 * i), uint32_t(i + 1));
  // gp is the last a.out field: 20 + 52 + 4 = 76, where the section headers begin.
  EXPECT_EQ(be32(b, 20 + 52), 0x10008000u);

  mox *in = mox_openr(t.path.c_str(), nullptr);
  ASSERT_TRUE(mox_check_format(in, mox_object));
  EXPECT_EQ(mox_ecoff_get_gp_value(in), 0x10008000u);
  // The size of 4 set on the output handle is not stored in the object, so a reader starts from 8.
  EXPECT_EQ(mox_get_gp_size(in), 8u);  // every handle read from a file
  mox_close(in);
}

TEST_F(EcoffTest, GpOperationsRefuseOtherHandles) {
  temp_file t;
  mox *abfd = mox_openw(t.path.c_str(), "srec");
  ASSERT_NE(abfd, nullptr);
  ASSERT_TRUE(mox_set_format(abfd, mox_object));
  // A gp value of 0 is also legitimate, so only the error code tells a refusal apart. Clearing it
  // first makes sure the code seen below comes from this call.
  mox_set_error(mox_error_no_error);
  EXPECT_EQ(mox_ecoff_get_gp_value(abfd), 0u);
  EXPECT_EQ(mox_get_error(), mox_error_invalid_operation);
  EXPECT_FALSE(mox_ecoff_set_gp_value(abfd, 1));
  EXPECT_FALSE(mox_ecoff_set_regmasks(abfd, 1, 2, nullptr));
  mox_close(abfd);
}

// The copy goes from a big-endian to a little-endian handle, so the values must travel as numbers
// in the handle's state and not as raw header bytes. Both handles must be ECOFF for ecoff_data to
// apply.
TEST_F(EcoffTest, CopyPrivateDataCarriesMasksAndGp) {
  temp_file a, b;
  mox *in = open_output(a.path, "ecoff-bigmips");
  mox *out = open_output(b.path, "ecoff-littlemips");
  ASSERT_TRUE(in && out);
  const uint32_t cpr[4] = {5, 6, 7, 8};
  mox_ecoff_set_regmasks(in, 0x11, 0x22, cpr);
  mox_ecoff_set_gp_value(in, 0x1234);
  ASSERT_TRUE(mox_copy_private_mox_data(in, out));
  ecoff_object_state *o = ecoff_data(out);
  EXPECT_EQ(o->gp, 0x1234u);
  EXPECT_EQ(o->gprmask, 0x11u);
  EXPECT_EQ(o->fprmask, 0x22u);
  EXPECT_EQ(o->cprmask[3], 8u);
  mox_close(in);
  mox_close(out);
}

// ---------------------------------------------------------------------------------------
// Real files

TEST_F(EcoffTest, SampleFilesReadCompletely) {
  const char *dir = samples_dir();
  // GTEST_SKIP returns from the test, so dir is known to be non-null below.
  if (!dir) GTEST_SKIP() << "ZEB_TEST_SAMPLES not set";
  struct row {
    const char *file;
    const char *target;
    unsigned sections;
    unsigned relocs;
    long symbols;
    bool paged;
  };
  const row rows[] = {
      {"ny-3dsprite-RAND.O", "ecoff-littlemips", 4, 3, 10, false},
      {"ny-3dsprite-SOUND.O", "ecoff-littlemips", 4, 0, 24, false},
      {"ny-tod1-TODANIM.O", "ecoff-littlemips", 4, 86, 22, false},
      {"ny-amurray-part4-PLAYER.o", "ecoff-littlemips", 4, 8, 71, false},
      {"ny-tutor-chap2-1-MAIN.O", "ecoff-littlemips", 4, 99, 414, false},
      {"ny-survival-libxplod.o", "ecoff-littlemips", 6, 438, 140, false},
      {"ny-helworld-main", "ecoff-littlemips", 5, 0, 323, true},
      {"ny-passmore-step1-main.exe", "ecoff-littlemips", 6, 0, 0, true},
      {"ss-pisa-big-test-lswlr", "ecoff-bigmips", 6, 0, 7046, true},
      {"ss-pisa-little-test-lswlr", "ecoff-littlemips", 6, 0, 7046, true},
  };
  for (const row &r : rows) {
    std::string path = std::string(dir) + "/ecoff/" + r.file;
    mox *abfd = mox_openr(path.c_str(), nullptr);
    ASSERT_NE(abfd, nullptr) << path;
    ASSERT_TRUE(mox_check_format(abfd, mox_object)) << r.file << ": " << mox_errmsg(mox_get_error());
    EXPECT_STREQ(abfd->xvec->name, r.target) << r.file;
    EXPECT_EQ(abfd->section_count, r.sections) << r.file;
    EXPECT_EQ((abfd->flags & D_PAGED) != 0, r.paged) << r.file;

    long symsize = mox_get_symtab_upper_bound(abfd);
    ASSERT_GE(symsize, 0) << r.file << ": " << mox_errmsg(mox_get_error());
    // One row has no symbols at all, so its bound may be zero; the extra slot still gives
    // canonicalize somewhere to write.
    std::vector<mox_symbol *> syms(size_t(symsize) / sizeof(mox_symbol *) + 1);
    long nsyms = mox_canonicalize_symtab(abfd, syms.data());
    EXPECT_EQ(nsyms, r.symbols) << r.file;

    unsigned relocs = 0;
    for (mox_section *s = abfd->sections; s; s = s->next) {
      std::vector<uint8_t> buf(s->raw_size);
      if (s->flags & SEC_HAS_CONTENTS) {
        EXPECT_TRUE(mox_get_section_contents(abfd, s, buf.data(), 0, s->raw_size))
            << r.file << " " << s->name;
      }
      long bound = mox_get_reloc_upper_bound(abfd, s);
      // Even a section without relocations needs room for the terminating null pointer, so the
      // bound is at least one pointer and the vector below is never empty.
      ASSERT_GT(bound, 0);
      std::vector<mox_reloc_entry *> rel(size_t(bound) / sizeof(mox_reloc_entry *));
      long n = mox_canonicalize_reloc(abfd, s, rel.data(), syms.data());
      ASSERT_GE(n, 0) << r.file << " " << s->name << ": " << mox_errmsg(mox_get_error());
      for (long i = 0; i < n; i++) {
        ASSERT_NE(rel[i]->howto, nullptr);
        // An address is an offset into its section here, so one at or past raw_size would patch
        // bytes outside the contents.
        EXPECT_LT(rel[i]->address, s->raw_size) << r.file << " " << s->name;
      }
      // Totals are kept per file, so a row such as 438 for libxplod is the sum over its six
      // sections.
      relocs += unsigned(n);
    }
    EXPECT_EQ(relocs, r.relocs) << r.file;
    EXPECT_TRUE(mox_close(abfd));
  }
}


// ---------------------------------------------------------------------------------------
// More writing cases

TEST_F(EcoffTest, LibSectionCountsItsEntries) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  mox_section *lib = add_section(abfd, ".lib", 0x5000, 24, SEC_HAS_CONTENTS);
  ASSERT_NE(lib, nullptr);
  // add_section had copied 0x5000 into lma. It is reset because a .lib section reports its number
  // of entries through this field.
  lib->lma = 0;
  // Two entries: 2 words, then 4 words.
  const uint8_t entries[24] = {0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(mox_set_section_contents(abfd, lib, entries, 0, sizeof entries));
  // .lib contents start on a page boundary even though this object is not D_PAGED.
  EXPECT_EQ(lib->filepos % 0x1000, 0);
  ASSERT_TRUE(mox_close(abfd));
  std::vector<uint8_t> b = read_file(t.path);
  EXPECT_EQ(be32(b, 76 + 8), 2u);           // entry count in the physical address
  EXPECT_EQ(be32(b, 76 + 12), 0u);          // no virtual address
  EXPECT_EQ(be32(b, 76 + 36), 0x40000000u);
}

// The walk over .lib entries advances by each entry's length, so a length of zero would keep it on
// the same entry forever. The library has to report it and stop, and the write itself still counts
// as a success.
TEST_F(EcoffTest, LibEntryOfLengthZeroDoesNotHang) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  mox_section *lib = add_section(abfd, ".lib", 0, 8, SEC_HAS_CONTENTS);
  const uint8_t entries[8] = {};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(mox_set_section_contents(abfd, lib, entries, 0, sizeof entries));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("assertion fail"), std::string::npos) << err;
  mox_close(abfd);
}

// A local relocation stores a fixed section number that depends on the section's name, for example
// 2 for .rdata and 5 for .sbss. ".mine" has no such number, so the record cannot be expressed. The
// error comes at close, when the relocations are written.
TEST_F(EcoffTest, LocalRelocationNeedsASectionNumber) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  mox_section *text = add_section(abfd, ".text", 0, 8, SEC_ALLOC | SEC_LOAD | SEC_CODE |
                                                           SEC_HAS_CONTENTS | SEC_RELOC);
  mox_section *mine = add_section(abfd, ".mine", 8, 8, SEC_ALLOC | SEC_LOAD | SEC_DATA |
                                                           SEC_HAS_CONTENTS);
  static mox_reloc_entry rel;
  static mox_reloc_entry *ptr[1] = {&rel};
  rel = {mine->symbol_ptr_ptr, 0, 0, &mips_howto_table[MIPS_R_REFWORD]};
  mox_set_reloc(abfd, text, ptr, 1);
  uint8_t z[8] = {};
  ASSERT_TRUE(mox_set_section_contents(abfd, text, z, 0, 8));
  ASSERT_TRUE(mox_set_section_contents(abfd, mine, z, 0, 8));
  EXPECT_FALSE(mox_close(abfd));
  EXPECT_EQ(mox_get_error(), mox_error_nonrepresentable_section);
}

// A strip-like copy of a real object through the library keeps sections, contents,
// relocations and all symbols (the local tables go along with the private data).
TEST_F(EcoffTest, CopyOfARealObjectReadsBackTheSame) {
  const char *dir = samples_dir();
  if (!dir) GTEST_SKIP() << "ZEB_TEST_SAMPLES not set";
  std::string path = std::string(dir) + "/ecoff/ny-3dsprite-RAND.O";
  mox *in = mox_openr(path.c_str(), nullptr);
  ASSERT_TRUE(mox_check_format(in, mox_object));
  std::vector<mox_symbol *> isyms(size_t(mox_get_symtab_upper_bound(in)) / sizeof(mox_symbol *) + 1);
  long nsyms = mox_canonicalize_symtab(in, isyms.data());
  ASSERT_EQ(nsyms, 10);

  temp_file t;
  mox *out = mox_openw(t.path.c_str(), in->xvec->name);
  ASSERT_TRUE(mox_set_format(out, mox_object));
  ASSERT_TRUE(mox_set_arch_mach(out, mox_get_arch(in), mox_get_mach(in)));
  ASSERT_TRUE(mox_set_file_flags(out, in->flags & (HAS_RELOC | HAS_SYMS)));
  std::vector<std::vector<mox_reloc_entry *>> relocs;
  // All output sections are created and sized in this loop and the contents follow in a second
  // one. Writing contents fixes the layout, so a section added later would have no place in it.
  for (mox_section *is = in->sections; is; is = is->next) {
    mox_section *os = mox_make_section(out, is->name);
    ASSERT_NE(os, nullptr);
    mox_set_section_flags(out, os, is->flags);
    mox_set_section_size(out, os, is->raw_size);
    os->vma = is->vma, os->lma = is->lma, os->alignment_power = is->alignment_power;
    // The symbols and relocations passed to the output still refer to the input's sections. These
    // two fields say where each of those ended up in the output.
    is->output_section = os;
    is->output_offset = 0;
    long bound = mox_get_reloc_upper_bound(in, is);
    // When the outer vector grows, the inner vectors are moved and keep their buffers, so the
    // pointer arrays already handed to mox_set_reloc stay valid. Storing the entries in a local
    // vector would leave them dangling at close.
    relocs.emplace_back(size_t(bound) / sizeof(mox_reloc_entry *));
    long n = mox_canonicalize_reloc(in, is, relocs.back().data(), isyms.data());
    ASSERT_GE(n, 0);
    mox_set_reloc(out, os, n ? relocs.back().data() : nullptr, unsigned(n));
  }
  ASSERT_TRUE(mox_set_symtab(out, isyms.data(), unsigned(nsyms)));
  ASSERT_TRUE(mox_copy_private_mox_data(in, out));
  for (mox_section *is = in->sections; is; is = is->next) {
    if (!(is->flags & SEC_HAS_CONTENTS)) continue;
    std::vector<uint8_t> buf(is->raw_size);
    ASSERT_TRUE(mox_get_section_contents(in, is, buf.data(), 0, is->raw_size));
    ASSERT_TRUE(mox_set_section_contents(out, is->output_section, buf.data(), 0, is->raw_size));
  }
  // The input must still be open here, since the symbols and relocations being written belong to
  // it. It is closed only at the end, after the comparison has used it too.
  ASSERT_TRUE(mox_close(out)) << mox_errmsg(mox_get_error());

  mox *back = mox_openr(t.path.c_str(), nullptr);
  ASSERT_TRUE(mox_check_format(back, mox_object));
  EXPECT_STREQ(back->xvec->name, "ecoff-littlemips");
  std::vector<mox_symbol *> bsyms(size_t(mox_get_symtab_upper_bound(back)) / sizeof(mox_symbol *) + 1);
  ASSERT_EQ(mox_canonicalize_symtab(back, bsyms.data()), nsyms);
  for (long i = 0; i < nsyms; i++) {
    EXPECT_STREQ(bsyms[i]->name, isyms[i]->name) << i;
    EXPECT_EQ(bsyms[i]->value, isyms[i]->value) << i;
    EXPECT_EQ(bsyms[i]->flags, isyms[i]->flags) << i;
    EXPECT_STREQ(bsyms[i]->section->name, isyms[i]->section->name) << i;
  }
  mox_section *bs = back->sections;
  for (mox_section *is = in->sections; is; is = is->next, bs = bs->next) {
    ASSERT_NE(bs, nullptr);
    EXPECT_STREQ(bs->name, is->name);
    EXPECT_EQ(bs->vma, is->vma);
    EXPECT_EQ(bs->raw_size, is->raw_size);
    EXPECT_EQ(bs->reloc_count, is->reloc_count);
    if (is->flags & SEC_HAS_CONTENTS) {
      std::vector<uint8_t> a(is->raw_size), c(is->raw_size);
      ASSERT_TRUE(mox_get_section_contents(in, is, a.data(), 0, is->raw_size));
      ASSERT_TRUE(mox_get_section_contents(back, bs, c.data(), 0, bs->raw_size));
      EXPECT_EQ(a, c) << is->name;
    }
    std::vector<mox_reloc_entry *> r1(is->reloc_count + 1), r2(is->reloc_count + 1);
    ASSERT_EQ(mox_canonicalize_reloc(in, is, r1.data(), isyms.data()), long(is->reloc_count));
    ASSERT_EQ(mox_canonicalize_reloc(back, bs, r2.data(), bsyms.data()), long(is->reloc_count));
    for (unsigned i = 0; i < is->reloc_count; i++) {
      EXPECT_EQ(r1[i]->address, r2[i]->address);
      EXPECT_EQ(r1[i]->addend, r2[i]->addend);
      // Comparing the pointers is enough, because a howto is an entry in a shared table and not a
      // copy per handle.
      EXPECT_EQ(r1[i]->howto, r2[i]->howto);
      // Names are compared since the two handles have separate symbol objects, so the pointers
      // always differ.
      EXPECT_STREQ((*r1[i]->sym_ptr_ptr)->name, (*r2[i]->sym_ptr_ptr)->name);
    }
  }
  mox_close(back);
  mox_close(in);
}

// ---------------------------------------------------------------------------------------
// Truncated and corrupted input

// Opens the bytes and reads everything a tool would; only the absence of crashes, hangs
// and sanitizer reports is checked, plus that a refused file names a library error.
void read_everything(const std::vector<uint8_t> &bytes) {
  temp_file t;
  write_bytes(t.path, bytes);
  // The target is named, so damage to the magic makes the file be refused instead of being tried
  // against other formats. Opening succeeds even for an empty file, because nothing is parsed
  // until mox_check_format.
  mox *abfd = mox_openr(t.path.c_str(), "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  if (mox_check_format(abfd, mox_object)) {
    long symsize = mox_get_symtab_upper_bound(abfd);
    std::vector<mox_symbol *> syms;
    // A negative bound means the symbol table is damaged. syms then stays empty, and the same
    // state is restored when canonicalize fails, so that the relocation step below is skipped.
    if (symsize >= 0) {
      syms.resize(size_t(symsize) / sizeof(mox_symbol *) + 1);
      if (mox_canonicalize_symtab(abfd, syms.data()) < 0) syms.clear();
    }
    for (mox_section *s = abfd->sections; s; s = s->next) {
      // A corrupted header can claim a size of up to 4 GiB. The limit keeps the test from
      // allocating that much; the undamaged sections are 16 and 8 bytes and pass it.
      if (s->raw_size <= 0x10000 && (s->flags & SEC_HAS_CONTENTS)) {
        std::vector<uint8_t> buf(s->raw_size);
        mox_get_section_contents(abfd, s, buf.data(), 0, s->raw_size);
      }
      long bound = mox_get_reloc_upper_bound(abfd, s);
      // Relocations are resolved through the symbol array, so they are read only when a symbol
      // table was obtained.
      if (bound <= 0 || syms.empty()) continue;
      std::vector<mox_reloc_entry *> rel(size_t(bound) / sizeof(mox_reloc_entry *));
      long n = mox_canonicalize_reloc(abfd, s, rel.data(), syms.data());
      if (n < 0) {
        EXPECT_NE(mox_get_error(), mox_error_no_error);
      }
    }
  } else {
    EXPECT_NE(mox_get_error(), mox_error_no_error);
  }
  mox_close(abfd);
}

TEST_F(EcoffTest, TruncatedAndCorruptedObjectsFailInOrder) {
  temp_file t;
  written_object w;
  write_sample_object(t.path, "ecoff-bigmips", &w);
  if (HasFatalFailure()) return;
  const std::vector<uint8_t> good = read_file(t.path);
  // The headers alone take 76 + 3 * 40 = 196 bytes, so a longer file also has contents for the
  // loops to damage.
  ASSERT_GT(good.size(), 200u);

  for (size_t len = 0; len < good.size(); len++) {
    SCOPED_TRACE("truncated to " + std::to_string(len));
    read_everything(std::vector<uint8_t>(good.begin(), good.begin() + long(len)));
  }
  // Each byte of the file is damaged in three ways, one byte at a time: all bits flipped, which
  // makes small counts and offsets large; the top bit flipped, which turns values negative or
  // huge; and the lowest bit flipped, which gives off-by-one values.
  for (uint8_t pattern : {uint8_t(0xff), uint8_t(0x80), uint8_t(0x01)}) {
    for (size_t off = 0; off < good.size(); off++) {
      SCOPED_TRACE("byte " + std::to_string(off) + " ^ " + std::to_string(pattern));
      std::vector<uint8_t> bad = good;
      bad[off] ^= pattern;
      read_everything(bad);
    }
  }
}

TEST_F(EcoffTest, RelocationsBeyondTheFileAreRefused) {
  temp_file t;
  written_object w;
  write_sample_object(t.path, "ecoff-bigmips", &w);
  if (HasFatalFailure()) return;
  std::vector<uint8_t> b = read_file(t.path);
  // .text's relocation pointer far past the end.
  b[76 + 24] = 0x7f;
  write_bytes(t.path, b);
  mox *abfd = mox_openr(t.path.c_str(), "ecoff-bigmips");
  // Recognition still succeeds: relocation pointers are not checked until the relocations are
  // asked for.
  ASSERT_TRUE(mox_check_format(abfd, mox_object));
  std::vector<mox_symbol *> syms(size_t(mox_get_symtab_upper_bound(abfd)) / sizeof(mox_symbol *) + 1);
  ASSERT_GE(mox_canonicalize_symtab(abfd, syms.data()), 0);
  mox_reloc_entry *rel[8];
  EXPECT_EQ(mox_canonicalize_reloc(abfd, mox_get_section_by_name(abfd, ".text"), rel, syms.data()), -1);
  EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
  mox_close(abfd);
}

TEST_F(EcoffTest, UnknownRelocationSectionIsBadValue) {
  temp_file t;
  written_object w;
  write_sample_object(t.path, "ecoff-bigmips", &w);
  if (HasFatalFailure()) return;
  std::vector<uint8_t> b = read_file(t.path);
  // The second section header, 76 + 40, belongs to .data, and its relocation pointer is at offset
  // 24. Each record has 8 bytes: a 4-byte address, a 3-byte symbol index or section number, and a
  // byte with the type and the external bit.
  uint32_t relptr = be32(b, 76 + 40 + 24);  // .data: one REFWORD record
  ASSERT_GT(relptr, 0u);
  // Make it a local record against section 5 (.sbss), which the file lacks.
  b[relptr + 4] = 0, b[relptr + 5] = 0, b[relptr + 6] = 5, b[relptr + 7] = 2 << 1;
  write_bytes(t.path, b);
  mox *abfd = mox_openr(t.path.c_str(), "ecoff-bigmips");
  ASSERT_TRUE(mox_check_format(abfd, mox_object));
  std::vector<mox_symbol *> syms(size_t(mox_get_symtab_upper_bound(abfd)) / sizeof(mox_symbol *) + 1);
  ASSERT_GE(mox_canonicalize_symtab(abfd, syms.data()), 0);
  mox_reloc_entry *rel[8];
  EXPECT_EQ(mox_canonicalize_reloc(abfd, mox_get_section_by_name(abfd, ".data"), rel, syms.data()), -1);
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
  // The handle stays usable.
  long n = mox_canonicalize_reloc(abfd, mox_get_section_by_name(abfd, ".text"), rel, syms.data());
  // The failure on .data must leave no half-built state behind, so the four relocations of .text
  // still read normally.
  EXPECT_EQ(n, 4);
  mox_close(abfd);
}

// Contents that run past the end of the file read as a truncated file, whether or not the
// stream itself would have come up short.
TEST_F(EcoffTest, ContentsPastTheEndAreTruncated) {
  temp_file t;
  written_object w;
  write_sample_object(t.path, "ecoff-bigmips", &w);
  if (HasFatalFailure()) return;
  std::vector<uint8_t> b = read_file(t.path);
  uint32_t textpos = be32(b, 76 + 20);
  ASSERT_GT(textpos, 0u);
  b.resize(textpos + 8);  // half of .text
  write_bytes(t.path, b);
  mox *abfd = mox_openr(t.path.c_str(), "ecoff-bigmips");
  // The section header still promises 16 bytes, and the file is accepted all the same: contents
  // are checked against the file size only when they are read.
  ASSERT_TRUE(mox_check_format(abfd, mox_object));
  mox_section *text = mox_get_section_by_name(abfd, ".text");
  ASSERT_NE(text, nullptr);
  uint8_t buf[16];
  // The check covers the range requested and not the whole section, so the 8 bytes that are
  // present can be read.
  EXPECT_TRUE(mox_get_section_contents(abfd, text, buf, 0, 8));
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(mox_get_section_contents(abfd, text, buf, 0, 16));
  EXPECT_EQ(mox_get_error(), mox_error_file_truncated);
  mox_close(abfd);
}

// Local relocation records name their section by number; with the most sections a file
// can have, reading every section's relocations stays linear.
TEST_F(EcoffTest, ManySectionsWithLocalRelocationsReadQuickly) {
  // The header holds the section count in 16 bits, which makes 0xffff the maximum. The headers end
  // at 76 + 40 * 65535 = 2621476, where the only relocation record is placed.
  const unsigned n = 0xffff;
  const uint32_t record = 76 + 40 * n;
  std::vector<uint8_t> b(record + 8, 0);
  // Keeps just the low 16 bits of v through the uint8_t casts, so put32 can pass the full value
  // for its lower half.
  auto put16 = [&](size_t off, uint32_t v) { b[off] = uint8_t(v >> 8), b[off + 1] = uint8_t(v); };
  auto put32 = [&](size_t off, uint32_t v) { put16(off, v >> 16), put16(off + 2, v); };
  put16(0, 0x0160), put16(2, n), put16(16, 56), put16(18, 0x000c);
  put16(20, 0x0107);
  for (unsigned i = 0; i < n; i++) {
    size_t h = 76 + 40 * size_t(i);
    // Every section but the last two is ".x"; both of those are ".rdata".
    std::memcpy(&b[h], i < n - 2 ? ".x" : ".rdata", i < n - 2 ? 2 : 6);
    put32(h + 24, record);     // one shared record
    put16(h + 32, 1);
    put32(h + 36, 0x40);
  }
  b[record + 6] = 2, b[record + 7] = MIPS_R_REFWORD << 1;  // local, section 2 (.rdata)
  temp_file t;
  write_bytes(t.path, b);
  mox *abfd = mox_openr(t.path.c_str(), "ecoff-bigmips");
  ASSERT_TRUE(mox_check_format(abfd, mox_object)) << mox_errmsg(mox_get_error());
  ASSERT_EQ(abfd->section_count, n);
  mox_section *first_rdata = mox_get_section_by_name(abfd, ".rdata");
  ASSERT_NE(first_rdata, nullptr);
  // The file has no symbol table and its record is local, so the relocation resolves to a section
  // symbol and this single null entry is all that is needed.
  mox_symbol *syms[1] = {nullptr};
  time_t start = time(nullptr);
  for (mox_section *s = abfd->sections; s; s = s->next) {
    mox_reloc_entry *rel[2];
    ASSERT_EQ(mox_canonicalize_reloc(abfd, s, rel, syms), 1) << s->index;
    ASSERT_EQ(*rel[0]->sym_ptr_ptr, first_rdata->symbol);
  }
  // time counts whole seconds, so the limit is loose on purpose: it separates a linear read from a
  // quadratic one and does not measure speed.
  EXPECT_LT(time(nullptr) - start, 10);
  mox_close(abfd);
}

// An external record beyond the external symbols is reported and refused; it never picks
// a local symbol or reads past the caller's array.
TEST_F(EcoffTest, ExternalIndexPastTheExternalsIsRefused) {
  temp_file t;
  written_object w;
  write_sample_object(t.path, "ecoff-bigmips", &w);
  if (HasFatalFailure()) return;
  std::vector<uint8_t> b = read_file(t.path);
  uint32_t relptr = be32(b, 76 + 40 + 24);  // .data: REFWORD against main (external 0)
  ASSERT_GT(relptr, 0u);
  ASSERT_EQ(b[relptr + 7], (MIPS_R_REFWORD << 1) | 1);
  // The lowest byte of the 3-byte index, which was 0 for main. Only 0 and 1 exist, so 2 is the
  // first index out of range.
  b[relptr + 6] = 2;  // two externals: 0 and 1
  write_bytes(t.path, b);
  mox *abfd = mox_openr(t.path.c_str(), "ecoff-bigmips");
  ASSERT_TRUE(mox_check_format(abfd, mox_object));
  std::vector<mox_symbol *> syms(size_t(mox_get_symtab_upper_bound(abfd)) / sizeof(mox_symbol *) + 1);
  ASSERT_EQ(mox_canonicalize_symtab(abfd, syms.data()), 2);
  mox_reloc_entry *rel[8];
  testing::internal::CaptureStderr();
  EXPECT_EQ(mox_canonicalize_reloc(abfd, mox_get_section_by_name(abfd, ".data"), rel, syms.data()), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
  EXPECT_NE(err.find("mox assertion fail"), std::string::npos) << err;
  mox_close(abfd);
}

// A layout whose file positions pass 4 GiB cannot be written in 32-bit fields: it is
// refused instead of wrapping the later contents onto the headers.
TEST_F(EcoffTest, LayoutBeyondFourGigabytesIsRefused) {
  temp_file t;
  mox *abfd = open_output(t.path, "ecoff-bigmips");
  ASSERT_NE(abfd, nullptr);
  const uint32_t flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS;
  // Each section is 0x80000000 bytes, so together they take 0x100000000, exactly 4 GiB, and the
  // headers before them push the end past what a 32-bit field can hold. Only 4 bytes are ever
  // offered for writing, so the test needs neither the memory nor the disk space.
  mox_section *a = add_section(abfd, ".data", 0, 0x80000000, flags);
  mox_section *c = add_section(abfd, ".sdata", 0x80000000, 0x80000000, flags);
  ASSERT_TRUE(a && c);
  const uint8_t z[4] = {};
  mox_set_error(mox_error_no_error);
  // The write is to the first section, which would fit by itself, yet it fails because this call
  // lays out all the sections together.
  EXPECT_FALSE(mox_set_section_contents(abfd, a, z, 0, sizeof z));
  EXPECT_EQ(mox_get_error(), mox_error_file_too_big);
  // Close must fail too; otherwise a caller that ignored the first error would be left with a file
  // that looks complete.
  EXPECT_FALSE(mox_close(abfd));
  EXPECT_EQ(mox_get_error(), mox_error_file_too_big);
}

}  // namespace
