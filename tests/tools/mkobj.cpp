// mkobj: writes small object files and archives for the end-to-end tests.
//
//   mkobj DESCRIPTION OUTPUT        an object described line by line (below)
//   mkobj -a [-s] OUTPUT MEMBER...  an archive of the members (-s: with a symbol index)
//
// Description lines ('#' starts a comment):
//   target NAME                       output vector (default ecoff-bigmips)
//   arch NAME                         e.g. mips:3000 (default mips)
//   flags FLAG,...                    file flags: exec,paged,syms,reloc,lineno,...
//   start ADDR
//   section NAME SIZE [vma=A] [lma=A] [align=N] [flags=F,...]
//   data NAME HEXBYTES...             appends bytes to the section's contents
//   symbol NAME SECTION VALUE [F,...] SECTION may be *UND*, *ABS* or *COM*
//   reloc SECTION ADDR CODE SYMBOL [ADDEND]   CODE: a MOX_RELOC_ name without the prefix
//   file NAME                         ECOFF only: the source file of the procs that follow
//   proc SYMBOL SECTION ADDR LINE...  ECOFF only: a procedure of the current file starting
//                                     at ADDR in SECTION, one line number per instruction;
//                                     SYMBOL must be declared with `symbol`
//
// It builds on the library's own writers, so a fixture is only as right as they are; the
// tests that use it check what the readers report, not these bytes. For the ECOFF targets
// every symbol that is neither local nor debugging gets an external record of its own
// (storage class from its section, stProc for functions), because the writer files a
// symbol without one as absolute; local symbols have no place in an ECOFF object without
// debugging tables and are left out by the writer. `file` and `proc` lines give the object
// symbolic tables as an assembler builds them: a file descriptor per file, a local symbol
// and a procedure descriptor per procedure, packed line numbers and local strings.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/ecoff-debug.h"
#include "objfile/ecoff.h"
#include "objfile/libmox.h"

namespace {

[[noreturn]] void die(const char *what, const std::string &detail = "") {
  std::fprintf(stderr, "mkobj: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::exit(1);
}

[[noreturn]] void die_mox(const std::string &what) {
  die(what.c_str(), mox_errmsg(mox_get_error()));
}

uint32_t number(const std::string &s) {
  char *end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (s.empty() || *end != '\0') die("bad number", s);
  return static_cast<uint32_t>(v);
}

std::vector<std::string> words(const std::string &s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep))
    if (!cur.empty()) out.push_back(cur);
  return out;
}

struct flag_name {
  const char *name;
  uint32_t value;
};

constexpr flag_name section_flags[] = {
    {"alloc", SEC_ALLOC},       {"load", SEC_LOAD},         {"reloc", SEC_RELOC},
    {"readonly", SEC_READONLY}, {"code", SEC_CODE},         {"data", SEC_DATA},
    {"rom", SEC_ROM},           {"contents", SEC_HAS_CONTENTS},
    {"debugging", SEC_DEBUGGING}, {"never_load", SEC_NEVER_LOAD},
};
constexpr flag_name symbol_flags[] = {
    {"local", BSF_LOCAL},       {"global", BSF_GLOBAL},     {"debugging", BSF_DEBUGGING},
    {"function", BSF_FUNCTION}, {"weak", BSF_WEAK},         {"constructor", BSF_CONSTRUCTOR},
    {"warning", BSF_WARNING},   {"indirect", BSF_INDIRECT}, {"file", BSF_FILE},
    {"object", BSF_OBJECT},
};
constexpr flag_name file_flags[] = {
    {"reloc", HAS_RELOC}, {"exec", EXEC_P},   {"lineno", HAS_LINENO}, {"debug", HAS_DEBUG},
    {"syms", HAS_SYMS},   {"locals", HAS_LOCALS}, {"wp_text", WP_TEXT}, {"paged", D_PAGED},
};

template <size_t N>
uint32_t flags_from(const std::string &list, const flag_name (&table)[N]) {
  uint32_t v = 0;
  for (const std::string &f : split(list, ',')) {
    bool found = false;
    for (const flag_name &row : table)
      if (f == row.name) { v |= row.value; found = true; }
    if (!found) die("unknown flag", f);
  }
  return v;
}

mox_reloc_code reloc_code(const std::string &name) {
  std::string full = "MOX_RELOC_" + name;
  for (int i = 0; i < MOX_RELOC_UNUSED; i++)
    if (full == mox_reloc_code_real_names[i]) return static_cast<mox_reloc_code>(i);
  die("unknown relocation code", name);
}

// The storage class an ECOFF external record gives a symbol of this section.
unsigned ecoff_storage_class(const mox_section *s) {
  if (mox_is_und_section(s)) return scUndefined;
  if (mox_is_abs_section(s)) return scAbs;
  if (mox_is_com_section(s)) return scCommon;
  static const struct {
    const char *name;
    unsigned sc;
  } by_name[] = {{".text", scText},   {".data", scData},   {".bss", scBss},
                 {".rdata", scRData}, {".sdata", scSData}, {".sbss", scSBss},
                 {".init", scInit},   {".fini", scFini},   {".lit8", scRData},
                 {".lit4", scRData}};
  for (const auto &row : by_name)
    if (std::strcmp(s->name, row.name) == 0) return row.sc;
  return scData;
}

// Gives an ECOFF output symbol the external record the writer copies.
void give_ecoff_external(mox *abfd, mox_symbol *sym) {
  if (sym->flags & (BSF_LOCAL | BSF_DEBUGGING | BSF_SECTION_SYM)) return;
  const ecoff_debug_swap_ops *swap = ecoff_backend(abfd)->debug_swap;
  auto *native = static_cast<uint8_t *>(mox_zalloc(abfd, swap->external_ext_size));
  if (!native) die_mox("symbol");
  ecoff_ext_sym ext{};
  ext.weakext = (sym->flags & BSF_WEAK) ? 1 : 0;
  ext.ifd = -1;
  ext.asym.value = sym->value;
  ext.asym.sc = ecoff_storage_class(sym->section);
  ext.asym.st = (sym->flags & BSF_FUNCTION) && !mox_is_und_section(sym->section) ? stProc
                                                                                 : stGlobal;
  ext.asym.index = 0xfffff;  // indexNil
  swap->swap_ext_out(abfd, &ext, native);
  ecoff_canon_symbol *csym = ecoffsymbol(sym);
  csym->native = native;
  csym->local = false;
}

struct proc_spec {
  std::string symbol, section;
  uint32_t address;
  std::vector<int32_t> lines;
};

struct file_spec {
  std::string name;
  std::vector<proc_spec> procs;
};

// The symbolic tables of the `file` and `proc` lines, in the output's byte order. The
// handle borrows them, as it does an assembler's, so they must outlive mox_close.
struct debug_build {
  std::vector<uint8_t> line, pdr, sym, fdr;
  std::string ss;
};

// Packs one procedure's lines (one per instruction) from `low`: runs of up to 16
// instructions per entry, deltas outside -7..7 in the three-byte escaped form.
void pack_lines(const std::vector<int32_t> &lines, int32_t low, std::vector<uint8_t> *out) {
  int32_t prev = low;
  for (size_t i = 0; i < lines.size();) {
    size_t run = 1;
    while (run < 16 && i + run < lines.size() && lines[i + run] == lines[i]) run++;
    int32_t delta = lines[i] - prev;
    if (delta >= -7 && delta <= 7) {
      out->push_back(static_cast<uint8_t>(((delta & 0xf) << 4) | (run - 1)));
    } else {
      if (delta < -0x8000 || delta > 0x7fff) die("line step too large", std::to_string(delta));
      out->push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out->push_back(static_cast<uint8_t>((delta >> 8) & 0xff));
      out->push_back(static_cast<uint8_t>(delta & 0xff));
    }
    prev = lines[i];
    i += run;
  }
}

void build_ecoff_lines(mox *abfd, const std::vector<file_spec> &files,
                       const std::vector<mox_symbol *> &symbols,
                       const std::map<std::string, size_t> &symbol_index, debug_build *out) {
  const ecoff_debug_swap_ops *swap = ecoff_backend(abfd)->debug_swap;
  uint32_t nlines = 0, nprocs = 0, nsyms = 0;
  for (const file_spec &file : files) {
    ecoff_file_desc fd{};
    fd.iss_base = static_cast<uint32_t>(out->ss.size());
    fd.isym_base = nsyms;
    fd.iline_base = nlines;
    if (nprocs > 0xffff) die("too many procedures");
    fd.ipd_first = static_cast<uint16_t>(nprocs);
    fd.cb_line_offset = static_cast<uint32_t>(out->line.size());
    fd.fbigendian = mox_header_big_endian(abfd);
    fd.glevel = 2;
    // A file's strings start with the empty string.
    std::string strings(1, '\0');
    fd.rss = static_cast<int32_t>(strings.size());
    strings += file.name;
    strings.push_back('\0');
    bool first = true;
    for (const proc_spec &p : file.procs) {
      auto it = symbol_index.find(p.symbol);
      if (it == symbol_index.end()) die("proc of an undeclared symbol", p.symbol);
      const mox_symbol *proc_sym = symbols[it->second];
      mox_section *sec = mox_get_section_by_name(abfd, p.section.c_str());
      if (!sec) die("no such section", p.section);
      mox_vma addr = sec->vma + p.address;
      if (first) fd.adr = addr;
      first = false;

      ecoff_local_sym ls{};
      ls.iss = static_cast<int32_t>(strings.size());
      strings += p.symbol;
      strings.push_back('\0');
      ls.value = addr;
      ls.st = (proc_sym->flags & BSF_LOCAL) ? stStaticProc : stProc;
      ls.sc = ecoff_storage_class(sec);
      ls.index = indexNil;
      size_t at = out->sym.size();
      out->sym.resize(at + swap->external_sym_size);
      swap->swap_sym_out(abfd, &ls, &out->sym[at]);

      ecoff_proc_desc pd{};
      pd.adr = addr - fd.adr;
      pd.isym = static_cast<int32_t>(fd.csym);
      pd.iline = static_cast<int32_t>(fd.cline);
      pd.iopt = -1;
      pd.framereg = 29;  // $sp
      pd.pcreg = 31;     // $ra
      pd.ln_low = *std::min_element(p.lines.begin(), p.lines.end());
      pd.ln_high = *std::max_element(p.lines.begin(), p.lines.end());
      pd.cb_line_offset = static_cast<uint32_t>(out->line.size()) - fd.cb_line_offset;
      pack_lines(p.lines, pd.ln_low, &out->line);
      at = out->pdr.size();
      out->pdr.resize(at + swap->external_pdr_size);
      swap->swap_pdr_out(abfd, &pd, &out->pdr[at]);

      fd.csym++;
      fd.cpd++;
      fd.cline += static_cast<uint32_t>(p.lines.size());
    }
    fd.cb_line = static_cast<uint32_t>(out->line.size()) - fd.cb_line_offset;
    fd.cb_ss = static_cast<uint32_t>(strings.size());
    out->ss += strings;
    nsyms += fd.csym;
    nprocs += fd.cpd;
    nlines += fd.cline;
    size_t at = out->fdr.size();
    out->fdr.resize(at + swap->external_fdr_size);
    swap->swap_fdr_out(abfd, &fd, &out->fdr[at]);
  }

  ecoff_debug_tables *debug = &ecoff_data(abfd)->debug_info;
  ecoff_symbolic_header &h = debug->symbolic_header;
  h.iline_max = nlines;
  h.cb_line = static_cast<uint32_t>(out->line.size());
  h.ipd_max = nprocs;
  h.isym_max = nsyms;
  h.iss_max = static_cast<uint32_t>(out->ss.size());
  h.ifd_max = static_cast<uint32_t>(files.size());
  debug->line = out->line.empty() ? nullptr : out->line.data();
  debug->external_pdr = out->pdr.empty() ? nullptr : out->pdr.data();
  debug->external_sym = out->sym.empty() ? nullptr : out->sym.data();
  debug->ss = out->ss.data();
  debug->external_fdr = out->fdr.data();
}

struct pending_reloc {
  std::string section, symbol;
  uint32_t address, addend;
  mox_reloc_code code;
};

int write_object(const char *desc_name, const char *out_name) {
  FILE *f = std::fopen(desc_name, "r");
  if (!f) die("cannot open", desc_name);
  std::vector<std::string> lines;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    lines.push_back(line);
  }
  std::fclose(f);

  std::string target = "ecoff-bigmips", arch = "mips";
  for (const std::string &line : lines) {
    std::vector<std::string> w = words(line);
    if (w.size() == 2 && w[0] == "target") target = w[1];
    if (w.size() == 2 && w[0] == "arch") arch = w[1];
  }

  mox *abfd = mox_openw(out_name, target.c_str());
  if (!abfd) die_mox("cannot create " + std::string(out_name));
  if (!mox_set_format(abfd, mox_object)) die_mox("set format");
  const mox_arch_info *ai = mox_scan_arch(arch.c_str());
  if (!ai) die("unknown architecture", arch);
  if (!mox_set_arch_mach(abfd, ai->arch, ai->mach)) die_mox("set architecture");

  // Names must outlive the handle: keep them in a list that is never shrunk.
  std::vector<std::unique_ptr<std::string>> names;
  auto keep = [&](const std::string &s) {
    names.push_back(std::make_unique<std::string>(s));
    return names.back()->c_str();
  };
  std::map<std::string, std::vector<uint8_t>> contents;
  std::vector<mox_symbol *> symbols;
  std::map<std::string, size_t> symbol_index;
  std::vector<pending_reloc> relocs;
  std::vector<file_spec> files;
  uint32_t file_flags_value = 0;

  for (const std::string &raw : lines) {
    std::vector<std::string> w = words(raw);
    if (w.empty()) continue;
    const std::string &op = w[0];
    if (op == "target" || op == "arch") continue;
    if (op == "flags" && w.size() == 2) {
      file_flags_value = flags_from(w[1], file_flags);
    } else if (op == "start" && w.size() == 2) {
      mox_set_start_address(abfd, number(w[1]));
    } else if (op == "section" && w.size() >= 3) {
      mox_section *s = mox_make_section(abfd, keep(w[1]));
      if (!s) die_mox("section " + w[1]);
      // Each section is its own output section, so symbol values are written as
      // addresses (section address plus value), as an assembler's would be.
      s->output_section = s;
      s->output_offset = 0;
      uint32_t flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD;
      for (size_t i = 3; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos) die("bad section attribute", w[i]);
        std::string key = w[i].substr(0, eq), val = w[i].substr(eq + 1);
        if (key == "vma") s->vma = number(val);
        else if (key == "lma") s->lma = number(val);
        else if (key == "align") s->alignment_power = number(val);
        else if (key == "flags") flags = flags_from(val, section_flags);
        else die("bad section attribute", w[i]);
      }
      if (std::find_if(w.begin() + 3, w.end(), [](const std::string &a) {
            return a.rfind("lma=", 0) == 0;
          }) == w.end())
        s->lma = s->vma;
      if (!mox_set_section_flags(abfd, s, flags)) die_mox("section flags");
      if (!mox_set_section_size(abfd, s, number(w[2]))) die_mox("section size");
    } else if (op == "data" && w.size() >= 2) {
      std::vector<uint8_t> &bytes = contents[w[1]];
      for (size_t i = 2; i < w.size(); i++)
        for (size_t j = 0; j < w[i].size(); j += 2) {
          if (j + 2 > w[i].size()) die("odd hex", w[i]);
          bytes.push_back(static_cast<uint8_t>(std::stoul(w[i].substr(j, 2), nullptr, 16)));
        }
    } else if (op == "symbol" && w.size() >= 4) {
      mox_symbol *sym = mox_make_empty_symbol(abfd);
      if (!sym) die_mox("symbol");
      sym->name = keep(w[1]);
      if (w[2] == "*UND*") sym->section = &mox_und_section;
      else if (w[2] == "*ABS*") sym->section = &mox_abs_section;
      else if (w[2] == "*COM*") sym->section = &mox_com_section;
      else if (!(sym->section = mox_get_section_by_name(abfd, w[2].c_str())))
        die("no such section", w[2]);
      sym->value = number(w[3]);
      sym->flags = w.size() > 4 ? flags_from(w[4], symbol_flags) : BSF_GLOBAL;
      if (mox_get_flavour(abfd) == mox_target_ecoff_flavour) give_ecoff_external(abfd, sym);
      symbol_index[w[1]] = symbols.size();
      symbols.push_back(sym);
    } else if (op == "reloc" && w.size() >= 5) {
      relocs.push_back({w[1], w[4], number(w[2]), w.size() > 5 ? number(w[5]) : 0,
                        reloc_code(w[3])});
    } else if (op == "file" && w.size() == 2) {
      if (mox_get_flavour(abfd) != mox_target_ecoff_flavour) die("not an ECOFF target", raw);
      files.push_back({w[1], {}});
    } else if (op == "proc" && w.size() >= 5) {
      if (files.empty()) die("proc before any file", raw);
      proc_spec p{w[1], w[2], number(w[3]), {}};
      for (size_t i = 4; i < w.size(); i++)
        p.lines.push_back(static_cast<int32_t>(number(w[i])));
      files.back().procs.push_back(std::move(p));
    } else {
      die("bad line", raw);
    }
  }

  debug_build debug_tables;
  if (!files.empty()) build_ecoff_lines(abfd, files, symbols, symbol_index, &debug_tables);

  std::vector<mox_symbol *> table = symbols;
  table.push_back(nullptr);
  if (!mox_set_symtab(abfd, table.data(), static_cast<unsigned>(symbols.size())))
    die_mox("symbol table");

  // Relocations per section, against a named symbol or a section's own symbol.
  std::map<std::string, std::vector<mox_reloc_entry *>> per_section;
  for (const pending_reloc &r : relocs) {
    mox_section *s = mox_get_section_by_name(abfd, r.section.c_str());
    if (!s) die("no such section", r.section);
    auto *e = static_cast<mox_reloc_entry *>(mox_zalloc(abfd, sizeof(mox_reloc_entry)));
    if (!e) die_mox("relocation");
    e->address = r.address;
    e->addend = r.addend;
    e->howto = mox_reloc_type_lookup(abfd, r.code);
    if (!e->howto) die("the target has no such relocation", mox_reloc_code_real_names[r.code]);
    auto it = symbol_index.find(r.symbol);
    if (it != symbol_index.end()) {
      e->sym_ptr_ptr = &table[it->second];
    } else if (mox_section *target = mox_get_section_by_name(abfd, r.symbol.c_str())) {
      e->sym_ptr_ptr = target->symbol_ptr_ptr;
    } else {
      die("no such symbol or section", r.symbol);
    }
    per_section[r.section].push_back(e);
    s->flags |= SEC_RELOC;
    file_flags_value |= HAS_RELOC;
  }
  std::vector<std::vector<mox_reloc_entry *>> keep_relocs;
  for (auto &[name, list] : per_section) {
    keep_relocs.push_back(list);
    mox_set_reloc(abfd, mox_get_section_by_name(abfd, name.c_str()), keep_relocs.back().data(),
                  static_cast<unsigned>(list.size()));
  }
  if (!symbols.empty()) file_flags_value |= HAS_SYMS;
  // Flags the target cannot carry (Intel hex carries none) are dropped, not refused.
  if (!mox_set_file_flags(abfd, file_flags_value & mox_target_object_flags(abfd->xvec)))
    die_mox("file flags");

  for (auto &[name, bytes] : contents) {
    mox_section *s = mox_get_section_by_name(abfd, name.c_str());
    if (!s) die("no such section", name);
    if (!mox_set_section_contents(abfd, s, bytes.data(), 0,
                                  static_cast<mox_size_type>(bytes.size())))
      die_mox("contents of " + name);
  }
  if (!mox_close(abfd)) die_mox("writing " + std::string(out_name));
  return 0;
}

int write_archive(int argc, char **argv) {
  bool with_index = false;
  int i = 2;
  if (i < argc && std::strcmp(argv[i], "-s") == 0) { with_index = true; i++; }
  if (i >= argc) die("usage: mkobj -a [-s] OUTPUT MEMBER...");
  const char *out_name = argv[i++];
  mox *arch = mox_openw(out_name, "ecoff-bigmips");
  if (!arch || !mox_set_format(arch, mox_archive)) die_mox("cannot create archive");
  arch->has_armap = with_index;
  mox *head = nullptr, **link = &head;
  for (; i < argc; i++) {
    mox *member = mox_openr(argv[i], nullptr);
    if (!member) die_mox(argv[i]);
    *link = member;
    link = &member->next;
  }
  if (!mox_set_archive_head(arch, head)) die_mox("archive members");
  if (!mox_close(arch)) die_mox("writing " + std::string(out_name));
  // The members were opened here, not by the archive, so they are closed here too.
  for (mox *member = head; member;) {
    mox *next = member->next;
    mox_close(member);
    member = next;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  mox_init();
  if (argc >= 2 && std::strcmp(argv[1], "-a") == 0) return write_archive(argc, argv);
  if (argc != 3) die("usage: mkobj DESCRIPTION OUTPUT | mkobj -a [-s] OUTPUT MEMBER...");
  return write_object(argv[1], argv[2]);
}
