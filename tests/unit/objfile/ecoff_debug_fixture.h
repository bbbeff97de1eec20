// Builds small ECOFF objects with symbolic tables, byte for byte, for the tests of the
// debugging-table reader, the merge and the line lookup.
#ifndef TESTS_UNIT_OBJFILE_ECOFF_DEBUG_FIXTURE_H
#define TESTS_UNIT_OBJFILE_ECOFF_DEBUG_FIXTURE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "objfile/ecoff-debug.h"
#include "objfile/ecoff.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace ecoff_fixture {

// A handle that only carries a vector, for the swap routines.
inline mox order_handle(const mox_target *vec) {
  // Everything but xvec is zero, so the handle suits routines that ask just for the vector's byte
  // order. It was never opened and must not be closed.
  mox m{};
  m.xvec = vec;
  return m;
}

// One section header for build(). Names are cut at 8 bytes, and vma is written to both address
// fields.
struct section_spec {
  std::string name;
  mox_vma vma;
  mox_size_type size;
  uint32_t styp;
};

// The tables of one object, in their internal forms (aux and line bytes raw).
struct tables {
  // build() takes the table sizes in the symbolic header from these vectors. The counts and bases
  // inside each file descriptor are the caller's to set, which lets a test make them disagree.
  std::vector<ecoff_file_desc> fdrs;
  std::vector<ecoff_local_sym> syms;
  std::vector<ecoff_ext_sym> exts;
  std::vector<ecoff_proc_desc> pdrs;
  std::vector<ecoff_opt_entry> opts;
  std::vector<ecoff_dense_num> dnrs;
  std::vector<int32_t> rfds;
  std::vector<uint8_t> aux;
  std::vector<uint8_t> line;
  std::string ss;
  std::string ssext;
  int16_t vstamp = 0x020b;
};

// Appends a name to a string table and gives its offset.
inline int32_t add_string(std::string &table, const std::string &name) {
  // The offset is taken before the name goes in, and the zero is part of the table: "x.c" lands at
  // 0, the next name at 4. Equal names are not shared.
  int32_t off = static_cast<int32_t>(table.size());
  table += name;
  table.push_back('\0');
  return off;
}

inline ecoff_local_sym sym(int32_t iss, mox_vma value, unsigned st, unsigned sc, uint32_t index) {
  ecoff_local_sym s{};
  s.iss = iss;
  s.value = value;
  s.st = st;
  s.sc = sc;
  s.index = index;
  return s;
}

// Appends auxiliary entries in a file's byte order.
struct aux_writer {
  // Borrowed: the vector must outlive the writer.
  std::vector<uint8_t> *aux;
  // Must agree with fbigendian of the file descriptor that owns the entries, since readers of the
  // auxiliary table take the byte order from there.
  bool big;
  uint32_t tir(unsigned bt, std::vector<unsigned> tq = {}, bool bitfield = false) {
    ecoff_type_word t{};
    t.bt = bt;
    t.fbitfield = bitfield;
    // Room for six qualifiers with no check, so tq must not be longer. Those left out stay 0. The
    // first one given is the first read: {tqProc, tqPtr} on btInt prints as "func. ret. ptr to
    // int".
    unsigned q[6] = {};
    for (size_t i = 0; i < tq.size(); i++) q[i] = tq[i];
    t.tq0 = q[0], t.tq1 = q[1], t.tq2 = q[2], t.tq3 = q[3], t.tq4 = q[4], t.tq5 = q[5];
    uint8_t b[4];
    _mox_ecoff_swap_tir_out(big, &t, b);
    return push(b);
  }
  uint32_t rndx(unsigned rfd, uint32_t index) {
    ecoff_rel_index r{};
    r.rfd = rfd;
    r.index = index;
    uint8_t b[4];
    _mox_ecoff_swap_rndx_out(big, &r, b);
    return push(b);
  }
  uint32_t num(int32_t v) {
    uint8_t b[4];
    ecoff_put_aux_number(big, v, b);
    return push(b);
  }
  // The five entries of one array dimension.
  void dim(int32_t low, int32_t high, int32_t stride) {
    rndx(0, 0);
    num(0);
    // The bounds are inclusive and the stride is in bits: dim(0, 9, 32) prints as "array [10 {32
    // bits}]". A high bound of -1 makes an array without a stated length.
    num(low);
    num(high);
    num(stride);
  }
  uint32_t push(const uint8_t *b) {
    // Entries are 4 bytes each and the result is the index of the one just added, so the first
    // push gives 0. This holds while the vector's size stays a multiple of 4.
    aux->insert(aux->end(), b, b + 4);
    return static_cast<uint32_t>(aux->size() / 4 - 1);
  }
};

struct image {
  std::vector<uint8_t> bytes;
  // Stays 0 when the image was built without tables.
  uint32_t symptr = 0;
};

// File header, a.out header, section headers, then the symbolic header and tables packed
// in the standard order.
inline image build(const mox_target *vec, const std::vector<section_spec> &sections,
                   const tables *t) {
  mox h = order_handle(vec);
  const bool big = vec->header_byteorder == MOX_ENDIAN_BIG;
  image img;
  std::vector<uint8_t> &b = img.bytes;
  // File header 20, a.out header 56 and 40 for each section, rounded up to 16 below. Two sections
  // give 156, so the symbolic header starts at 160.
  const size_t headers = 20 + 56 + 40 * sections.size();
  b.assign((headers + 15) & ~size_t{15}, 0);

  // Both helpers index b anew on each call, so they hold no pointer that a growing vector could
  // leave behind.
  auto put16 = [&](size_t at, uint32_t v) { mox_h_put_16(&h, v, &b[at]); };
  auto put32 = [&](size_t at, uint32_t v) { mox_h_put_32(&h, v, &b[at]); };
  put16(0, big ? 0x160 : 0x162);
  put16(2, static_cast<uint32_t>(sections.size()));
  put16(16, 56);
  put16(18, 0x0004 | 0x0001 | (big ? 0x0200 : 0x0100));
  put16(20, 0x0107);
  put16(22, 0x020b);
  for (size_t i = 0; i < sections.size(); i++) {
    size_t at = 76 + 40 * i;
    // The buffer was zero-filled, so a short name is already padded. A name of 8 characters fills
    // the field and has no terminator.
    for (size_t k = 0; k < sections[i].name.size() && k < 8; k++)
      b[at + k] = static_cast<uint8_t>(sections[i].name[k]);
    put32(at + 8, sections[i].vma);
    put32(at + 12, sections[i].vma);
    // The words between the size and styp stay zero. The image holds section headers but no
    // section contents.
    put32(at + 16, sections[i].size);
    put32(at + 36, sections[i].styp);
  }
  // Without tables the file header keeps a zero symbol position, which is how an object with no
  // symbolic header looks.
  if (t == nullptr) return img;

  img.symptr = static_cast<uint32_t>(b.size());
  put32(8, img.symptr);
  // This field carries the size of the symbolic header, 96, not a number of symbols.
  put32(12, 96);
  ecoff_symbolic_header hdr{};
  hdr.magic = 0x7009;
  hdr.vstamp = t->vstamp;
  std::vector<uint8_t> body;
  uint32_t pos = img.symptr + 96;
  // An empty table keeps offset 0. Otherwise the bytes are followed by padding up to a multiple of
  // 4 that no count includes: the 45 string bytes of make_tables() take 48 in the file while
  // iss_max says 45.
  auto place = [&](const std::vector<uint8_t> &bytes, uint32_t *offset) {
    if (bytes.empty()) return;
    *offset = pos;
    body.insert(body.end(), bytes.begin(), bytes.end());
    pos += static_cast<uint32_t>(bytes.size());
    while (pos % 4 != 0) {
      body.push_back(0);
      pos++;
    }
  };
  // Turns n records into raw bytes, with one() writing record i in its place. For n = 0 the result
  // is empty and place() then skips it.
  auto entries = [&](size_t n, size_t size, auto &&one) {
    std::vector<uint8_t> out(n * size);
    for (size_t i = 0; i < n; i++) one(i, &out[i * size]);
    return out;
  };
  hdr.cb_line = static_cast<uint32_t>(t->line.size());
  hdr.iline_max = 0;
  // The line total is not the number of packed line bytes; it is the sum of the line counts that
  // the file descriptors claim.
  for (const ecoff_file_desc &f : t->fdrs) hdr.iline_max += f.cline;
  place(t->line, &hdr.cb_line_offset);
  hdr.idn_max = static_cast<uint32_t>(t->dnrs.size());
  place(entries(t->dnrs.size(), 8,
                [&](size_t i, uint8_t *p) { ecoff_swap_dnr_out(&h, &t->dnrs[i], p); }),
        &hdr.cb_dn_offset);
  hdr.ipd_max = static_cast<uint32_t>(t->pdrs.size());
  place(entries(t->pdrs.size(), 52,
                [&](size_t i, uint8_t *p) { ecoff_swap_pdr_out(&h, &t->pdrs[i], p); }),
        &hdr.cb_pd_offset);
  hdr.isym_max = static_cast<uint32_t>(t->syms.size());
  place(entries(t->syms.size(), 12,
                [&](size_t i, uint8_t *p) { ecoff_swap_sym_out(&h, &t->syms[i], p); }),
        &hdr.cb_sym_offset);
  hdr.iopt_max = static_cast<uint32_t>(t->opts.size());
  place(entries(t->opts.size(), 12,
                [&](size_t i, uint8_t *p) { ecoff_swap_opt_out(&h, &t->opts[i], p); }),
        &hdr.cb_opt_offset);
  hdr.iaux_max = static_cast<uint32_t>(t->aux.size() / 4);
  place(t->aux, &hdr.cb_aux_offset);
  hdr.iss_max = static_cast<uint32_t>(t->ss.size());
  place(std::vector<uint8_t>(t->ss.begin(), t->ss.end()), &hdr.cb_ss_offset);
  hdr.iss_ext_max = static_cast<uint32_t>(t->ssext.size());
  place(std::vector<uint8_t>(t->ssext.begin(), t->ssext.end()), &hdr.cb_ss_ext_offset);
  hdr.ifd_max = static_cast<uint32_t>(t->fdrs.size());
  place(entries(t->fdrs.size(), 72,
                [&](size_t i, uint8_t *p) { ecoff_swap_fdr_out(&h, &t->fdrs[i], p); }),
        &hdr.cb_fd_offset);
  hdr.crfd = static_cast<uint32_t>(t->rfds.size());
  place(entries(t->rfds.size(), 4,
                [&](size_t i, uint8_t *p) { ecoff_swap_rfd_out(&h, &t->rfds[i], p); }),
        &hdr.cb_rfd_offset);
  hdr.iext_max = static_cast<uint32_t>(t->exts.size());
  place(entries(t->exts.size(), 16,
                [&](size_t i, uint8_t *p) { ecoff_swap_ext_out(&h, &t->exts[i], p); }),
        &hdr.cb_ext_offset);
  // The header goes in last, because the offsets are known just after every table has been placed.
  // The buffer still ends at symptr here, so adding 96 bytes makes the body begin where pos
  // started counting.
  b.resize(b.size() + 96);
  ecoff_swap_hdr_out(&h, &hdr, &b[img.symptr]);
  b.insert(b.end(), body.begin(), body.end());
  return img;
}

// A temporary file holding some bytes, removed with the object.
struct temp_file {
  std::string path;
  explicit temp_file(const std::vector<uint8_t> &bytes) {
    char name[] = "/tmp/ecoff_debug_testXXXXXX";
    int fd = mkstemp(name);
    // A constructor cannot use the ASSERT macros, since they return a value-less result, so a
    // failure to set up ends the whole program.
    if (fd < 0) std::abort();
    path = name;
    if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
      std::abort();
    close(fd);
  }
  // A copy would remove the same path a second time, possibly while the other object still needs
  // the file.
  temp_file(const temp_file &) = delete;
  temp_file &operator=(const temp_file &) = delete;
  ~temp_file() { unlink(path.c_str()); }
};

inline std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> out;
  // A file that cannot be opened reads as empty, so callers have to check the size.
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// Opens a file as an ECOFF object of the given vector; null when it is not one.
inline mox *open_object(const std::string &path, const char *target) {
  mox *abfd = mox_openr(path.c_str(), target);
  if (abfd == nullptr) return nullptr;
  // The handle is closed here on refusal, so the caller owns one exactly when the result is not
  // null.
  if (!mox_check_format(abfd, mox_object)) {
    mox_close(abfd);
    return nullptr;
  }
  return abfd;
}

// Damaged tables may report assertion failures; the tests only look for crashes.
inline void ignore_report(const char *, ...) {}
struct quiet_assertions {
  // The handler is swapped when the object is made and the old one comes back when the scope ends,
  // also when a failed ASSERT leaves the test early.
  mox_error_handler_type saved = mox_set_error_handler(ignore_report);
  ~quiet_assertions() { mox_set_error_handler(saved); }
};

// Every byte of the symbolic header and tables, changed in several ways, gives symbols or a
// clean failure: reading, printing and line lookups never go outside the tables.
inline void corrupt_everywhere(const std::vector<uint8_t> &good, uint32_t from,
                               const char *target) {
  FILE *sink = std::fopen("/dev/null", "w");
  quiet_assertions quiet;
  const uint8_t patterns[] = {0xff, 0x80, 0x7f, 0x01};
  for (size_t at = from; at < good.size(); at++) {
    for (uint8_t pattern : patterns) {
      std::vector<uint8_t> bad = good;
      // A byte that already equals the pattern gets the complement instead, so each try really
      // changes the file: 0xff over 0xff would change nothing and becomes 0x00.
      bad[at] = bad[at] == pattern ? uint8_t(~pattern) : pattern;
      temp_file f(bad);
      mox *abfd = open_object(f.path, target);
      // Refusing the file is one of the accepted outcomes, as are a negative bound and a negative
      // symbol count further down.
      if (abfd == nullptr) continue;
      long bound = mox_get_symtab_upper_bound(abfd);
      if (bound > 0) {
        std::vector<mox_symbol *> syms(static_cast<size_t>(bound) / sizeof(mox_symbol *) + 1);
        long n = mox_canonicalize_symtab(abfd, syms.data());
        for (long i = 0; i < n; i++) {
          mox_print_symbol(abfd, sink, syms[i], mox_print_symbol_all);
          mox_print_symbol(abfd, sink, syms[i], mox_print_symbol_more);
        }
        if (mox_section *text = mox_get_section_by_name(abfd, ".text")) {
          const char *file, *func;
          unsigned line;
          // The offsets lie at and between small procedure starts, past the fixture's 0x100 bytes
          // of text, and close to the top of the 32-bit range, where adding a section address
          // wraps.
          for (mox_vma off : {0u, 4u, 8u, 0x10u, 0x14u, 0x20u, 0x24u, 0x40u, 0x44u, 0x100u, 0x104u,
                              0x200u, 0xfffffff0u})
            mox_find_nearest_line(abfd, text, syms.data(), off, &file, &func, &line);
        }
      }
      mox_close(abfd);
    }
  }
  std::fclose(sink);
}

}  // namespace ecoff_fixture

#endif
