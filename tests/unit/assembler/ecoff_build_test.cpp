// The ECOFF builder driven directly: directives fed to their handlers with hand-made
// operand text and bytes added to the current frag, then ecoff_build_debug's buffer read
// back with the library's swap routines. The builder keeps its state for the whole run, so
// every scenario runs in a process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assembler/as.h"
#include "assembler/config/ecoff.h"
#include "assembler/expr.h"
#include "assembler/frags.h"
#include "assembler/obj.h"
#include "assembler/read.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"
#include "assembler/tc.h"
#include "objfile/ecoff-api.h"
#include "objfile/libmox.h"

namespace {

// Failures inside the child process: reported on stderr, counted for the exit status.
int failures;
#define CHILD_EXPECT_EQ(a, b)                                                        \
  do {                                                                               \
    long long va_ = (long long)(a), vb_ = (long long)(b);                            \
    if (va_ != vb_) {                                                                \
      std::fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, \
                   #a, va_, vb_);                                                    \
      ++failures;                                                                    \
    }                                                                                \
  } while (0)

std::string object_name;

void start(bool big) {
  const char *dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/ecoff_build_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd >= 0) close(fd);
  object_name = name.data();
  target_big_endian = big;
  mox_init();
  this_format = &ecoff_format_ops;
  symbol_begin();
  frag_init();
  subsegs_begin();
  read_begin();
  expr_begin();
  stdoutput = mox_openw(object_name.c_str(), big ? "ecoff-bigmips" : "ecoff-littlemips");
  mox_set_format(stdoutput, mox_object);
  text_section = subseg_new(".text", 0);
  data_section = subseg_new(".data", 0);
  bss_section = subseg_new(".bss", 0);
  subseg_set(text_section, 0);
}

void finish() {
  mox_close_all_done(stdoutput);
  unlink(object_name.c_str());
}

// Runs a directive handler on one statement's operands.
void feed(void (*handler)(int), const char *operands) {
  std::string text = std::string(operands) + "\n";
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  input_line_pointer = buf.data();
  handler(0);
}

void emit_words(int n) {
  char *p = frag_more(4 * n);
  std::memset(p, 0, size_t(4 * n));
}

struct built {
  ecoff_symbolic_header hdr{};
  char *buf = nullptr;
  unsigned long size = 0;
  const ecoff_debug_swap_ops *swap = &mips_ecoff_debug_swap;
  ecoff_file_desc fdr(unsigned i) const {
    ecoff_file_desc f;
    swap->swap_fdr_in(stdoutput, buf + hdr.cb_fd_offset + i * swap->external_fdr_size, &f);
    return f;
  }
  ecoff_local_sym sym(unsigned i) const {
    ecoff_local_sym s;
    swap->swap_sym_in(stdoutput, buf + hdr.cb_sym_offset + i * swap->external_sym_size, &s);
    return s;
  }
  ecoff_proc_desc pdr(unsigned i) const {
    ecoff_proc_desc p;
    swap->swap_pdr_in(stdoutput, buf + hdr.cb_pd_offset + i * swap->external_pdr_size, &p);
    return p;
  }
  int32_t aux_number(unsigned i, bool big) const {
    return ecoff_get_aux_number(big, buf + hdr.cb_aux_offset + 4 * i);
  }
  const char *str(const ecoff_file_desc &f, int32_t iss) const {
    return buf + hdr.cb_ss_offset + f.iss_base + iss;
  }
};

built build() {
  built b;
  b.size = ecoff_build_debug(&b.hdr, &b.buf, b.swap);
  return b;
}

// One procedure with a frame, two line entries and a block; every table checked.
void procedure_scenario(bool big) {
  start(big);
  feed(ecoff_directive_file, "1 \"u.c\"");
  feed(ecoff_directive_ent, "f");
  colon("f");
  feed(ecoff_directive_frame, "$sp,32,$31");
  feed(ecoff_directive_mask, "0x80010000,-8");
  feed(ecoff_directive_loc, "1 10");
  emit_words(3);
  feed(ecoff_directive_begin, "b 11");
  colon("b");
  feed(ecoff_directive_loc, "1 12");
  emit_words(2);
  colon("e");
  feed(ecoff_directive_bend, "e");
  feed(ecoff_directive_end, "f");
  built t = build();

  CHILD_EXPECT_EQ(t.hdr.vstamp, 0x20b);
  CHILD_EXPECT_EQ(t.hdr.ifd_max, 1);
  CHILD_EXPECT_EQ(t.hdr.ipd_max, 1);
  CHILD_EXPECT_EQ(t.hdr.iline_max, 4);  // 3 words of line 10, the last entry counts 1
  CHILD_EXPECT_EQ(t.hdr.cb_line, 4);    // 2 bytes padded to 4
  CHILD_EXPECT_EQ(uint8_t(t.buf[t.hdr.cb_line_offset]), 0x02);
  CHILD_EXPECT_EQ(uint8_t(t.buf[t.hdr.cb_line_offset + 1]), 0x20);
  CHILD_EXPECT_EQ(t.hdr.iext_max, 0);
  CHILD_EXPECT_EQ(t.hdr.iss_ext_max, 0);
  // Tables follow each other in the buffer in the order the object carries them.
  CHILD_EXPECT_EQ(t.hdr.cb_pd_offset, t.hdr.cb_line_offset + t.hdr.cb_line);
  CHILD_EXPECT_EQ(t.hdr.cb_sym_offset, t.hdr.cb_pd_offset + 52 * t.hdr.ipd_max);
  CHILD_EXPECT_EQ(t.hdr.cb_aux_offset, t.hdr.cb_sym_offset + 12 * t.hdr.isym_max);
  CHILD_EXPECT_EQ(t.hdr.cb_ss_offset, t.hdr.cb_aux_offset + 4 * t.hdr.iaux_max);
  CHILD_EXPECT_EQ(t.hdr.cb_fd_offset, t.hdr.cb_ss_offset + t.hdr.iss_max);
  CHILD_EXPECT_EQ(t.size, t.hdr.cb_fd_offset + 72 * t.hdr.ifd_max);
  CHILD_EXPECT_EQ(t.hdr.iss_max % 4, 0);

  ecoff_file_desc f = t.fdr(0);
  CHILD_EXPECT_EQ(std::strcmp(t.str(f, f.rss), "u.c"), 0);
  CHILD_EXPECT_EQ(f.rss, 1);
  CHILD_EXPECT_EQ(f.fmerge, 0);
  CHILD_EXPECT_EQ(f.fbigendian, big ? 1 : 0);
  CHILD_EXPECT_EQ(f.cline, 4);
  CHILD_EXPECT_EQ(f.cb_line, 2);
  CHILD_EXPECT_EQ(f.cpd, 1);

  // File, proc, block, block end, proc end, file end.
  CHILD_EXPECT_EQ(t.hdr.isym_max, 6);
  const unsigned st[] = {stFile, stStaticProc, stBlock, stEnd, stEnd, stEnd};
  for (unsigned i = 0; i < 6; i++) CHILD_EXPECT_EQ(t.sym(i).st, st[i]);
  CHILD_EXPECT_EQ(t.sym(0).index, 6);  // after the file's end
  CHILD_EXPECT_EQ(t.sym(2).index, 4);  // after the block's end
  CHILD_EXPECT_EQ(t.sym(2).value, 12); // the block's offset in the procedure
  CHILD_EXPECT_EQ(t.sym(3).index, 2);
  CHILD_EXPECT_EQ(t.sym(3).value, 20); // the block end's offset
  CHILD_EXPECT_EQ(t.sym(4).index, 1);
  CHILD_EXPECT_EQ(t.sym(4).value, 20); // the procedure's size
  CHILD_EXPECT_EQ(t.sym(5).index, 0);
  CHILD_EXPECT_EQ(std::strcmp(t.str(f, t.sym(1).iss), "f"), 0);
  CHILD_EXPECT_EQ(std::strcmp(t.str(f, t.sym(2).iss), "b"), 0);
  // The procedure's aux entry holds the index after its end symbol.
  CHILD_EXPECT_EQ(t.aux_number(t.sym(1).index, big), 5);

  ecoff_proc_desc p = t.pdr(0);
  CHILD_EXPECT_EQ(p.isym, 1);
  CHILD_EXPECT_EQ(p.iline, 0);
  CHILD_EXPECT_EQ(p.framereg, 29);
  CHILD_EXPECT_EQ(p.pcreg, 31);
  CHILD_EXPECT_EQ(p.frameoffset, 32);
  CHILD_EXPECT_EQ(p.regmask, 0x80010000u);
  CHILD_EXPECT_EQ(p.regoffset, -8);
  CHILD_EXPECT_EQ(p.ln_low, 10);
  CHILD_EXPECT_EQ(p.ln_high, 12);
  finish();
  std::exit(failures == 0 ? 0 : 1);
}

// A forward reference to a tag defined later in the same scope, and one never defined.
void tag_scenario(bool big) {
  start(big);
  feed(ecoff_directive_file, "1 \"t.c\"");
  feed(ecoff_directive_def, "p");
  feed(ecoff_directive_scl, "3");
  feed(ecoff_directive_type, "0x18");
  feed(ecoff_directive_tag, "s");
  feed(ecoff_directive_endef, "");
  feed(ecoff_directive_def, "s");
  feed(ecoff_directive_scl, "10");
  feed(ecoff_directive_size, "4");
  feed(ecoff_directive_endef, "");
  feed(ecoff_directive_def, ".eos");
  feed(ecoff_directive_scl, "102");
  feed(ecoff_directive_endef, "");
  feed(ecoff_directive_def, "q");
  feed(ecoff_directive_scl, "3");
  feed(ecoff_directive_type, "0x19");
  feed(ecoff_directive_tag, "never");
  feed(ecoff_directive_endef, "");
  built t = build();
  // file, p, s, .eos, q, never (block), never (end), file end
  CHILD_EXPECT_EQ(t.hdr.isym_max, 8);
  CHILD_EXPECT_EQ(t.sym(2).st, stBlock);
  CHILD_EXPECT_EQ(t.sym(2).value, 4);
  CHILD_EXPECT_EQ(t.sym(5).st, stBlock);
  CHILD_EXPECT_EQ(t.sym(5).sc, scInfo);
  CHILD_EXPECT_EQ(t.sym(6).st, stEnd);
  // p: ptr to struct s; the relative index names s (local 2) and the next entry its file.
  uint32_t pi = t.sym(1).index;
  ecoff_rel_index r;
  t.swap->swap_rndx_in(big, t.buf + t.hdr.cb_aux_offset + 4 * (pi + 1), &r);
  CHILD_EXPECT_EQ(r.rfd, 0xfff);
  CHILD_EXPECT_EQ(r.index, 2);
  CHILD_EXPECT_EQ(t.aux_number(pi + 2, big), 0);
  // q: ptr to union never, resolved to the empty block made at the end.
  uint32_t qi = t.sym(4).index;
  t.swap->swap_rndx_in(big, t.buf + t.hdr.cb_aux_offset + 4 * (qi + 1), &r);
  CHILD_EXPECT_EQ(r.index, 5);
  ecoff_type_word w;
  t.swap->swap_tir_in(big, t.buf + t.hdr.cb_aux_offset + 4 * qi, &w);
  CHILD_EXPECT_EQ(w.bt, btUnion);
  CHILD_EXPECT_EQ(w.tq0, tqPtr);
  finish();
  std::exit(failures == 0 ? 0 : 1);
}

// Enough names to cross several string pages and grow the string index many times, a
// name used twice, and labels known only to the assembler placed between the records made
// while reading and the file's closing end symbol.
void strings_scenario(bool big) {
  start(big);
  feed(ecoff_directive_file, "1 \"s.c\"");
  feed(ecoff_directive_ent, "f");
  colon("f");
  emit_words(1);
  feed(ecoff_directive_end, "f");
  const int labels = 1500;
  char name[64];
  for (int i = 0; i < labels; i++) {
    std::snprintf(name, sizeof name, "label_with_a_long_name_%04d", i);
    colon(name);
    emit_words(1);
  }
  colon("ext_label");
  S_SET_EXTERNAL(symbol_find("ext_label"));
  for (int i = 0; i < 2; i++) {
    feed(ecoff_directive_def, "dup");
    feed(ecoff_directive_scl, "3");
    feed(ecoff_directive_endef, "");
  }
  built t = build();

  ecoff_file_desc f = t.fdr(0);
  // file, f, f's end, dup, dup, the labels, the file's end; the external is not local.
  CHILD_EXPECT_EQ(t.hdr.isym_max, 5 + labels + 1);
  CHILD_EXPECT_EQ(t.sym(0).st, stFile);
  CHILD_EXPECT_EQ(t.sym(1).st, stStaticProc);
  CHILD_EXPECT_EQ(t.sym(2).st, stEnd);
  CHILD_EXPECT_EQ(t.sym(3).st, stStatic);
  CHILD_EXPECT_EQ(t.sym(4).st, stStatic);
  CHILD_EXPECT_EQ(t.sym(3).iss, t.sym(4).iss);
  CHILD_EXPECT_EQ(std::strcmp(t.str(f, t.sym(3).iss), "dup"), 0);
  for (int i = 0; i < labels; i++) {
    ecoff_local_sym s = t.sym(unsigned(5 + i));
    std::snprintf(name, sizeof name, "label_with_a_long_name_%04d", i);
    CHILD_EXPECT_EQ(s.st, stLabel);
    CHILD_EXPECT_EQ(s.sc, scText);
    CHILD_EXPECT_EQ(std::strcmp(t.str(f, s.iss), name), 0);
  }
  CHILD_EXPECT_EQ(t.sym(unsigned(5 + labels)).st, stEnd);
  CHILD_EXPECT_EQ(t.sym(0).index, 5 + labels + 1);
  // Every string once; names never run over the end of the strings.
  std::vector<std::string> seen;
  const char *ss = t.buf + t.hdr.cb_ss_offset + f.iss_base;
  for (uint32_t at = 0; at < f.cb_ss;) {
    size_t len = strnlen(ss + at, f.cb_ss - at);
    CHILD_EXPECT_EQ(at + len < f.cb_ss, 1);
    if (len) seen.emplace_back(ss + at, len);
    at += uint32_t(len + 1);
  }
  CHILD_EXPECT_EQ(seen.size(), 1 + 1 + 1 + size_t(labels));   // s.c, f, dup, the labels
  std::sort(seen.begin(), seen.end());
  CHILD_EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()) == seen.end(), 1);
  finish();
  std::exit(failures == 0 ? 0 : 1);
}

class EcoffBuild : public ::testing::TestWithParam<bool> {};

TEST_P(EcoffBuild, StringsAndAssemblerSymbols) {
  EXPECT_EXIT(strings_scenario(GetParam()), ::testing::ExitedWithCode(0), "");
}

TEST_P(EcoffBuild, ProcedureTables) {
  EXPECT_EXIT(procedure_scenario(GetParam()), ::testing::ExitedWithCode(0), "");
}

TEST_P(EcoffBuild, ForwardAndUnknownTags) {
  EXPECT_EXIT(tag_scenario(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(BothOrders, EcoffBuild, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "big" : "little"; });

}  // namespace
