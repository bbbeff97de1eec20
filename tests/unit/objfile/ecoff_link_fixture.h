// Small ECOFF objects written through the library, and a miniature linker that drives the
// ECOFF link back end the way vek does: add every input, lay out output sections from the
// inputs' sections, build link orders, run the final link, and record every callback.
#ifndef TESTS_UNIT_OBJFILE_ECOFF_LINK_FIXTURE_H
#define TESTS_UNIT_OBJFILE_ECOFF_LINK_FIXTURE_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "objfile/archive.h"
#include "objfile/coff-mips.h"
#include "objfile/ecoff-debug.h"
#include "objfile/ecoff.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

namespace ecoff_link_fixture {

// Names and tables handed to handles must outlive them; they stay here until the program
// ends.
inline const char *keep(const std::string &s) {
  // A deque never moves its elements on push_back, so pointers returned earlier stay valid as more
  // names are added. In a vector, a reallocation would move short strings, whose characters sit
  // inside the string object.
  static std::deque<std::string> store;
  store.push_back(s);
  return store.back().c_str();
}
inline mox_symbol **keep_table(const std::vector<mox_symbol *> &t) {
  // The caller gets the address of the stored copy, not of its own vector. Anything that must
  // point into the table, such as a relocation's symbol pointer, has to be built from the returned
  // address.
  static std::deque<std::vector<mox_symbol *>> store;
  store.push_back(t);
  return store.back().data();
}

// Owns a unique file name for one test. mkstemp creates the file, which reserves the name; the
// descriptor is closed at once because the users reopen the file by path. Copying is deleted
// because two owners would unlink the same file.
struct temp_path {
  std::string path;
  temp_path() {
    char name[] = "/tmp/ecoff_link_testXXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    path = name;
  }
  temp_path(const temp_path &) = delete;
  temp_path &operator=(const temp_path &) = delete;
  ~temp_path() { unlink(path.c_str()); }
};

inline std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives the same empty result as an empty file, so callers that
  // care must tell the two apart themselves.
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// Big- or little-endian words for section contents.
inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v, bool big) {
  // Growing fills the gap with zeros: writing at offset 4 of an empty buffer leaves 8 bytes, the
  // first four of them zero.
  if (b.size() < at + 4) b.resize(at + 4);
  // For 0x12345678 the big-endian shifts run 24, 16, 8, 0 and store 12 34 56 78; the little-endian
  // shifts run 0, 8, 16, 24 and store 78 56 34 12.
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
}
inline uint32_t get32(const std::vector<uint8_t> &b, size_t at, bool big) {
  // Unlike put32 this does not check the size: the caller must make sure that at + 4 bytes exist.
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(b[at + i]) << (big ? 24 - 8 * i : 8 * i);
  return v;
}

// ---------------------------------------------------------------------------------------
// Describing and writing an object

constexpr uint32_t contents_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD;

struct sec_spec {
  std::string name;
  mox_vma vma = 0;
  mox_size_type size = 0;
  uint32_t flags = contents_flags;
  std::vector<uint8_t> contents;  // padded with zeros to size
  sec_spec(std::string n, mox_vma v, mox_size_type sz, uint32_t f = contents_flags,
           std::vector<uint8_t> c = {})
      : name(std::move(n)), vma(v), size(sz), flags(f), contents(std::move(c)) {}
};

// A marker rather than a class to be written: write_object replaces it with the result of
// class_of_section. Any other value in sym_spec::sc goes into the record unchanged, which lets a
// test pair a section with a class that does not match it.
constexpr unsigned sc_from_section = 0xff;  // the storage class the section implies

struct sym_spec {
  std::string name;
  std::string section;  // a section name, or *UND*, *ABS*, *COM*
  mox_vma value = 0;    // section-relative (the size for *COM*)
  bool weak = false;
  unsigned st = stGlobal;
  unsigned sc = sc_from_section;
  int32_t ifd = -1;
  sym_spec(std::string n, std::string sec, mox_vma v = 0, bool w = false, unsigned t = stGlobal,
           unsigned c = sc_from_section, int32_t f = -1)
      : name(std::move(n)), section(std::move(sec)), value(v), weak(w), st(t), sc(c), ifd(f) {}
};

struct rel_spec {
  std::string section;  // where the field is
  mox_vma address;      // section-relative
  unsigned type;        // MIPS_R_...
  std::string target;   // a symbol of the object, or a section name for a local record
  mox_vma addend = 0;   // the offset field of SWITCH and local RELHI/RELLO
  rel_spec(std::string sec, mox_vma a, unsigned t, std::string to, mox_vma add = 0)
      : section(std::move(sec)), address(a), type(t), target(std::move(to)), addend(add) {}
};

struct obj_spec {
  const char *target = "ecoff-bigmips";
  std::vector<sec_spec> sections;
  std::vector<sym_spec> symbols;
  std::vector<rel_spec> relocs;
  mox_vma gp = 0;
  uint32_t gprmask = 0;
  uint32_t cprmask[4] = {};
  // Local debugging tables handed to the writer as an assembler would (optional).
  std::vector<ecoff_file_desc> fdrs;
  std::vector<ecoff_local_sym> locals;
  std::string ss;
  int16_t vstamp = 0;
};

inline unsigned class_of_section(const std::string &name) {
  static const std::map<std::string, unsigned> by_name = {
      {".text", scText},      {".data", scData}, {".bss", scBss},    {".rdata", scRData},
      {".sdata", scSData},    {".sbss", scSBss}, {".init", scInit},  {".fini", scFini},
      {"*UND*", scUndefined}, {"*ABS*", scAbs},  {"*COM*", scCommon}};
  // Names missing from the table count as plain data, so a symbol in a section called ".mine" gets
  // scData unless its sym_spec sets sc.
  auto it = by_name.find(name);
  return it == by_name.end() ? scData : it->second;
}

// Writes the object through the library's ECOFF writer; false on any library failure.
inline bool write_object(const std::string &path, const obj_spec &spec) {
  // The steps build on each other: sections come first because symbols refer to them, then the
  // symbol table, then relocations that point into it, then the debugging tables, and section
  // contents last, before the close.
  mox *abfd = mox_openw(path.c_str(), spec.target);
  if (!abfd) return false;
  if (!mox_set_format(abfd, mox_object) || !mox_set_arch_mach(abfd, mox_arch_mips, 0)) {
    mox_close(abfd);
    return false;
  }
  const bool big_headers = mox_header_big_endian(abfd);
  std::map<std::string, mox_section *> secs;
  for (const sec_spec &s : spec.sections) {
    mox_section *sec = mox_make_section(abfd, s.name.c_str());
    if (!sec) return false;
    sec->name = keep(s.name);
    sec->output_section = sec;  // symbol values are written as addresses
    sec->vma = sec->lma = s.vma;
    if (!mox_set_section_flags(abfd, sec, s.flags) || !mox_set_section_size(abfd, sec, s.size))
      return false;
    secs[s.name] = sec;
  }

  const ecoff_debug_swap_ops *swap = ecoff_backend(abfd)->debug_swap;
  std::vector<mox_symbol *> table;
  std::map<std::string, size_t> index;
  for (const sym_spec &y : spec.symbols) {
    mox_symbol *sym = mox_make_empty_symbol(abfd);
    if (!sym) return false;
    sym->name = keep(y.name);
    // The three starred names select the library's shared pseudo-sections. Any other name must be
    // listed in spec.sections, otherwise at() throws std::out_of_range.
    if (y.section == "*UND*")
      sym->section = &mox_und_section;
    else if (y.section == "*ABS*")
      sym->section = &mox_abs_section;
    else if (y.section == "*COM*")
      sym->section = &mox_com_section;
    else
      sym->section = secs.at(y.section);
    sym->value = y.value;
    sym->flags = BSF_GLOBAL | (y.weak ? BSF_WEAK : 0);
    // The symbol type, storage class and file index have no place in the generic fields set above,
    // so they travel in a native external record, encoded with the target's own swap routine and
    // attached to the symbol.
    uint8_t *native = static_cast<uint8_t *>(mox_zalloc(abfd, swap->external_ext_size));
    ecoff_ext_sym ext{};
    ext.weakext = y.weak;
    ext.ifd = y.ifd;
    ext.asym.value = y.value;
    ext.asym.st = y.st;
    ext.asym.sc = y.sc == sc_from_section ? class_of_section(y.section) : y.sc;
    ext.asym.index = indexNil;
    swap->swap_ext_out(abfd, &ext, native);
    ecoffsymbol(sym)->native = native;
    ecoffsymbol(sym)->local = false;
    // Positions are stored instead of pointers because the final table is a copy made after this
    // loop. If two symbols share a name, relocations against that name use the later one.
    index[y.name] = table.size();
    table.push_back(sym);
  }
  // The table ends with a null pointer, which the count passed to mox_set_symtab leaves out: two
  // symbols make three slots and a count of 2.
  table.push_back(nullptr);
  mox_symbol **stable = keep_table(table);
  if (!mox_set_symtab(abfd, stable, unsigned(table.size() - 1))) return false;

  std::map<std::string, std::vector<mox_reloc_entry *>> per_section;
  for (const rel_spec &r : spec.relocs) {
    auto *e = static_cast<mox_reloc_entry *>(mox_zalloc(abfd, sizeof(mox_reloc_entry)));
    e->address = r.address;
    e->addend = r.addend;
    // The type is used directly as an index with no range check, so a rel_spec must carry a type
    // that the howto table covers.
    e->howto = &mips_howto_table[r.type];
    // Symbols are searched before sections, so a symbol named like a section hides it. A target
    // that is neither makes at() throw.
    auto it = index.find(r.target);
    if (it != index.end())
      e->sym_ptr_ptr = &stable[it->second];
    else
      e->sym_ptr_ptr = secs.at(r.target)->symbol_ptr_ptr;
    // Grouping keeps the order of spec.relocs within each section, so paired records such as RELHI
    // and RELLO stay next to each other if the spec lists them that way.
    per_section[r.section].push_back(e);
  }
  for (auto &[name, list] : per_section) {
    auto **arr = static_cast<mox_reloc_entry **>(mox_alloc(abfd, list.size() * sizeof(void *)));
    std::copy(list.begin(), list.end(), arr);
    secs.at(name)->flags |= SEC_RELOC;
    mox_set_reloc(abfd, secs.at(name), arr, unsigned(list.size()));
  }
  mox_set_file_flags(abfd,
                     (spec.relocs.empty() ? 0 : HAS_RELOC) | (spec.symbols.empty() ? 0 : HAS_SYMS));
  // Zero means that no GP value was requested, so the library's own value is left alone; a GP of
  // zero cannot be set explicitly through obj_spec.
  if (spec.gp) mox_ecoff_set_gp_value(abfd, spec.gp);
  mox_ecoff_set_regmasks(abfd, spec.gprmask, 0, spec.cprmask);

  // Local tables go out as the assembler hands them over.
  ecoff_debug_tables *debug = &ecoff_data(abfd)->debug_info;
  // debug_info receives bare pointers into these local buffers and into the local copy of ss. They
  // must stay alive and must not be resized until mox_close has run at the end of this function.
  std::vector<uint8_t> fdr_bytes(spec.fdrs.size() * swap->external_fdr_size);
  std::vector<uint8_t> sym_bytes(spec.locals.size() * swap->external_sym_size);
  std::string ss = spec.ss;
  for (size_t i = 0; i < spec.fdrs.size(); i++)
    swap->swap_fdr_out(abfd, &spec.fdrs[i], &fdr_bytes[i * swap->external_fdr_size]);
  for (size_t i = 0; i < spec.locals.size(); i++)
    swap->swap_sym_out(abfd, &spec.locals[i], &sym_bytes[i * swap->external_sym_size]);
  debug->symbolic_header.vstamp = spec.vstamp;
  debug->symbolic_header.ifd_max = uint32_t(spec.fdrs.size());
  debug->external_fdr = fdr_bytes.empty() ? nullptr : fdr_bytes.data();
  debug->symbolic_header.isym_max = uint32_t(spec.locals.size());
  debug->external_sym = sym_bytes.empty() ? nullptr : sym_bytes.data();
  debug->symbolic_header.iss_max = uint32_t(ss.size());
  debug->ss = ss.empty() ? nullptr : ss.data();
  (void)big_headers;

  for (const sec_spec &s : spec.sections) {
    // Sections such as .bss occupy no bytes in the file, so only their size and flags are given to
    // the library.
    if (!(s.flags & SEC_HAS_CONTENTS) || s.size == 0) continue;
    std::vector<uint8_t> bytes = s.contents;
    // This pads or cuts to the declared size: 6 bytes of contents in a 16-byte section gain ten
    // zeros, while 20 bytes would lose the last four.
    bytes.resize(s.size);
    if (!mox_set_section_contents(abfd, secs.at(s.name), bytes.data(), 0, s.size)) return false;
  }
  // The result of the close is the result of the whole write, so a failure while finishing the
  // file is reported too.
  bool ok = mox_close(abfd);
  return ok;
}

// ---------------------------------------------------------------------------------------
// Recording callbacks

struct event {
  std::string kind;    // callback name
  std::string name;    // symbol or message
  std::string detail;  // relocation name, member file ...
  // For the multiple_definition and multiple_common callbacks this is the newly met file; the
  // earlier one is not recorded.
  mox *abfd;
  mox_section *section;
  // The meaning depends on kind: multiple_common stores the new size here, while
  // multiple_definition, add_to_set and constructor store the symbol's value.
  mox_vma address;
};

struct test_info {
  mox_link_info info{};  // first: the callbacks get a pointer to it
  std::vector<event> events;
  std::string refuse;  // a callback of this kind answers false
  size_t count(const std::string &kind) const {
    size_t n = 0;
    for (const event &e : events) n += e.kind == kind;
    return n;
  }
  // The pointer refers into the events vector, so it is valid only until another callback is
  // recorded. Null means that no such callback came.
  const event *first(const std::string &kind) const {
    for (const event &e : events)
      if (e.kind == kind) return &e;
    return nullptr;
  }
};

// The cast holds only for the mox_link_info embedded at the start of a test_info. Passing a
// free-standing one to these callbacks would access memory beyond it.
inline test_info *recorder(mox_link_info *info) { return reinterpret_cast<test_info *>(info); }

inline bool record(mox_link_info *info, event e) {
  test_info *t = recorder(info);
  // The kind is copied before the event is moved into the vector, because it is still needed for
  // the comparison below. A refused callback is therefore recorded as well.
  std::string kind = e.kind;
  t->events.push_back(std::move(e));
  return t->refuse != kind;
}

inline const link_callbacks recording_callbacks = {
    [](mox_link_info *info, mox *abfd, const char *name) {
      // linker::add reads these events back to find the members an archive search pulled in, so
      // both the kind string and the abfd field matter beyond the tests' own checks.
      return record(info, {"add_archive_element", name, abfd->filename ? abfd->filename : "", abfd,
                           nullptr, 0});
    },
    [](mox_link_info *info, const char *name, mox *, mox_section *, mox_vma, mox *nbfd,
       mox_section *nsec, mox_vma nval) {
      return record(info, {"multiple_definition", name, "", nbfd, nsec, nval});
    },
    [](mox_link_info *info, const char *name, mox *, mox_link_hash_type, mox_size_type, mox *nbfd,
       mox_link_hash_type, mox_size_type nsize) {
      return record(info, {"multiple_common", name, "", nbfd, nullptr, nsize});
    },
    [](mox_link_info *info, mox_link_hash_entry *h, mox_reloc_code, mox *abfd, mox_section *sec,
       mox_vma value) {
      return record(info, {"add_to_set", h->root.string, "", abfd, sec, value});
    },
    [](mox_link_info *info, bool ctor, const char *name, mox *abfd, mox_section *sec,
       mox_vma value) {
      return record(info, {"constructor", name, ctor ? "ctor" : "dtor", abfd, sec, value});
    },
    [](mox_link_info *info, const char *warning, const char *symbol, mox *abfd, mox_section *sec,
       mox_vma address) {
      // The symbol can be null here, and a std::string must not be built from a null pointer. The
      // warning text goes into detail, not name.
      return record(info, {"warning", symbol ? symbol : "", warning, abfd, sec, address});
    },
    [](mox_link_info *info, const char *name, mox *abfd, mox_section *sec, mox_vma address) {
      return record(info, {"undefined_symbol", name, "", abfd, sec, address});
    },
    [](mox_link_info *info, const char *name, const char *reloc_name, mox_vma addend, mox *abfd,
       mox_section *sec, mox_vma address) {
      event e{"reloc_overflow", name, reloc_name, abfd, sec, address};
      (void)addend;
      return record(info, e);
    },
    [](mox_link_info *info, const char *message, mox *abfd, mox_section *sec, mox_vma address) {
      return record(info, {"reloc_dangerous", message, "", abfd, sec, address});
    },
    [](mox_link_info *info, const char *name, mox *abfd, mox_section *sec, mox_vma address) {
      return record(info, {"unattached_reloc", name, "", abfd, sec, address});
    },
    [](mox_link_info *info, const char *name, mox *abfd, mox_section *sec, mox_vma address) {
      return record(info, {"notice", name, "", abfd, sec, address});
    },
};

// Reports through the library's error handler (assertion reports) are kept here.
inline std::vector<std::string> &handler_reports() {
  static std::vector<std::string> reports;
  return reports;
}
inline void recording_handler(const char *format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  // Longer reports are cut to 511 characters plus the terminator.
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  handler_reports().push_back(buf);
}
// Redirects library reports for the lifetime of the object and then restores the previous handler.
// The report list is shared, so creating a second capture inside the first discards what the first
// had collected.
struct capture_reports {
  mox_error_handler_type saved;
  capture_reports() : saved(mox_set_error_handler(recording_handler)) { handler_reports().clear(); }
  ~capture_reports() { mox_set_error_handler(saved); }
  size_t assertions() const {
    size_t n = 0;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    for (const std::string &r : handler_reports()) n += r.rfind("mox assertion fail ", 0) == 0;
    return n;
  }
};

// ---------------------------------------------------------------------------------------
// A miniature linker

struct out_section {
  std::string name;
  mox_vma vma;
  std::vector<std::string> inputs = {};  // the input sections it takes; its own name if none
  bool takes(const char *input_name) const {
    // A non-empty list replaces the section's own name instead of adding to it: ".text" with
    // inputs {".init"} takes .init and not .text.
    if (inputs.empty()) return name == input_name;
    for (const std::string &i : inputs)
      if (i == input_name) return true;
    return false;
  }
};

// Expected order of use: add each input, call layout, then link_and_write, and finally read
// out_path back. Anything that looks at hash entries has to happen before the output is closed.
struct linker {
  test_info t;
  temp_path out_path;
  mox *out = nullptr;
  std::vector<mox *> inputs;  // in load order (archive members included)
  std::vector<mox *> archives;
  mox *last_input = nullptr;

  explicit linker(const char *target = "ecoff-bigmips", bool relocatable = false) {
    out = mox_openw(out_path.path.c_str(), target);
    if (!out || !mox_set_format(out, mox_object) || !mox_set_arch_mach(out, mox_arch_mips, 0))
      std::abort();
    t.info.callbacks = &recording_callbacks;
    t.info.relocateable = relocatable;
    t.info.keep_memory = true;
    t.info.hash = mox_link_hash_table_create(out);
    if (!t.info.hash) std::abort();
  }
  ~linker() {
    close_output();
    // Archive members are skipped because closing their archive closes them; doing both would
    // close them twice. The output goes before the inputs since its link orders point at their
    // sections.
    for (mox *i : inputs)
      if (!i->my_archive) mox_close(i);
    for (mox *a : archives) mox_close(a);  // closes its members
  }
  // The hash table lives in the output's pool: it goes first.
  bool close_output() {
    // Repeated calls do nothing and answer true, so the destructor can call this after
    // link_and_write. Only the first call reports whether the close succeeded.
    if (!out) return true;
    if (t.info.hash) mox_hash_table_free(&t.info.hash->table);
    t.info.hash = nullptr;
    bool ok = mox_close(out);
    out = nullptr;
    return ok;
  }
  linker(const linker &) = delete;
  linker &operator=(const linker &) = delete;

  mox_link_info *info() { return &t.info; }

  void chain(mox *abfd) {
    // Keeps a singly linked list through link_next, headed by info.input_mox, in step with the
    // inputs vector. Chaining the same file twice would corrupt the list.
    if (last_input)
      last_input->link_next = abfd;
    else
      t.info.input_mox = abfd;
    last_input = abfd;
    inputs.push_back(abfd);
  }

  // Opens an object or an archive and adds its symbols.
  bool add(const std::string &path, const char *target = nullptr) {
    mox *abfd = mox_openr(keep(path), target);
    if (!abfd) return false;
    if (mox_check_format(abfd, mox_archive)) {
      archives.push_back(abfd);
      // Events from earlier archives are still in the vector. Starting at this count chains only
      // the members that this search reported, even when the search itself fails.
      size_t before = t.events.size();
      bool ok = mox_link_add_symbols(abfd, &t.info);
      // Members the search took join the input chain in the order they were reported.
      for (size_t i = before; i < t.events.size(); i++)
        if (t.events[i].kind == "add_archive_element") chain(t.events[i].abfd);
      return ok;
    }
    if (!mox_check_format(abfd, mox_object)) {
      mox_close(abfd);
      return false;
    }
    // Chaining comes first so that the destructor closes the file even if adding its symbols
    // fails.
    chain(abfd);
    return mox_link_add_symbols(abfd, &t.info);
  }

  // Output sections in the order given, each holding the inputs' sections of its name (or
  // those it names) in load order, 16-byte aligned; other sections are not placed.
  bool layout(const std::vector<out_section> &layout_spec, bool make_orders = true) {
    // The first pass places input sections and fixes each output section's size and flags; the
    // second creates link orders from those results. If two output sections take the same input
    // section, the later one gets it.
    for (const out_section &o : layout_spec) {
      mox_section *os = mox_get_section_by_name(out, o.name.c_str());
      if (!os) os = mox_make_section(out, keep(o.name));
      if (!os) return false;
      os->vma = os->lma = o.vma;
      os->output_section = os;
      uint32_t flags = 0;
      mox_vma offset = 0;
      for (mox *in : inputs) {
        for (mox_section *s = in->sections; s; s = s->next) {
          if (!o.takes(s->name)) continue;
          // Only these bits carry over to the output, merged from all inputs taken; others, such
          // as SEC_RELOC, are dropped.
          flags |= s->flags &
                   (SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE | SEC_DATA | SEC_READONLY);
          // Rounds up to a multiple of 16: after a first section of 0x14 bytes, the next starts at
          // 0x20, and if that one holds 8 bytes the output section ends at 0x28.
          offset = (offset + 15) & ~mox_vma(15);
          s->output_section = os;
          s->output_offset = offset;
          // A cooked size that is already set is kept, and it is what the following offsets are
          // based on.
          if (s->cooked_size == 0) s->cooked_size = s->raw_size;
          offset += s->cooked_size;
        }
      }
      // An output section that received no flags from any input still becomes a loadable one with
      // contents, possibly of size zero.
      mox_set_section_flags(out, os, flags ? flags : SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
      os->raw_size = offset;
      os->cooked_size = offset;
    }
    // Passing false leaves the output sections without link orders, so a test can attach its own.
    if (!make_orders) return true;
    for (const out_section &o : layout_spec) {
      mox_section *os = mox_get_section_by_name(out, o.name.c_str());
      for (mox *in : inputs)
        for (mox_section *s = in->sections; s; s = s->next) {
          // The output section's flags decide here: one without contents, such as .bss, has no
          // bytes to fill and gets no orders.
          if (s->output_section != os || !(os->flags & SEC_HAS_CONTENTS)) continue;
          mox_link_order *lo = mox_new_link_order(out, os);
          lo->type = mox_indirect_link_order;
          lo->offset = s->output_offset;
          lo->size = s->cooked_size;
          lo->u.indirect.section = s;
        }
    }
    return true;
  }

  // Runs the final link; `close_output` then writes the file.
  bool final_link() {
    mox_set_file_flags(out, t.info.relocateable ? HAS_RELOC | HAS_SYMS : EXEC_P | HAS_SYMS);
    return mox_final_link(out, &t.info);
  }
  bool link_and_write() {
    bool ok = final_link();
    // The close stands first so that short-circuiting cannot skip it when the final link has
    // failed.
    return close_output() && ok;
  }

  mox_section *input_section(size_t input, const char *name) {
    // The index counts files in load order, archive members included; at() throws if it is out of
    // range.
    return mox_get_section_by_name(inputs.at(input), name);
  }
  ecoff_link_hash_entry *entry(const char *name) {
    return reinterpret_cast<ecoff_link_hash_entry *>(
        mox_link_hash_lookup(t.info.hash, name, false, false, false));
  }
};

// ---------------------------------------------------------------------------------------
// Reading an output back

struct output_view {
  mox *abfd = nullptr;
  std::vector<mox_symbol *> symbols;
  explicit output_view(const std::string &path) {
    abfd = mox_openr(path.c_str(), nullptr);
    // After a failure symbols stays empty; abfd is null if the open failed, and otherwise still
    // open for the destructor to close.
    if (!abfd || !mox_check_format(abfd, mox_object)) return;
    long bound = mox_get_symtab_upper_bound(abfd);
    if (bound > 0) {
      // The bound is in bytes and may exceed what is needed, so the vector is cut to the returned
      // count afterwards; an error count becomes an empty list.
      symbols.resize(size_t(bound) / sizeof(mox_symbol *));
      long n = mox_canonicalize_symtab(abfd, symbols.data());
      symbols.resize(n > 0 ? size_t(n) : 0);
    }
  }
  ~output_view() {
    if (abfd) mox_close(abfd);
  }
  output_view(const output_view &) = delete;
  output_view &operator=(const output_view &) = delete;

  std::vector<uint8_t> contents(const char *name) {
    mox_section *s = mox_get_section_by_name(abfd, name);
    // A missing section, an empty one and a failed read all give an empty vector.
    if (!s) return {};
    std::vector<uint8_t> b(s->raw_size);
    if (!b.empty() && !mox_get_section_contents(abfd, s, b.data(), 0, s->raw_size)) return {};
    return b;
  }
  const mox_symbol *symbol(const char *name) const {
    for (const mox_symbol *s : symbols)
      if (std::strcmp(s->name, name) == 0) return s;
    return nullptr;
  }
  // The external record of a symbol of the output.
  ecoff_ext_sym external(const char *name) const {
    // A missing symbol or native record yields an all-zero result, so check symbol() first where
    // zero would be a plausible value.
    ecoff_ext_sym e{};
    const mox_symbol *s = symbol(name);
    if (s && ecoffsymbol(const_cast<mox_symbol *>(s))->native)
      ecoff_swap_ext_in(abfd, ecoffsymbol(const_cast<mox_symbol *>(s))->native, &e);
    return e;
  }
  // The raw relocation records of a section, unpacked.
  std::vector<ecoff_internal_reloc> records(const char *name) {
    std::vector<ecoff_internal_reloc> out;
    mox_section *s = mox_get_section_by_name(abfd, name);
    if (!s || s->reloc_count == 0) return out;
    // Each external record takes 8 bytes, so three relocations need 24. A failed seek or short
    // read returns no records instead of a partial list.
    std::vector<uint8_t> raw(size_t(s->reloc_count) * 8);
    if (mox_seek(abfd, s->rel_filepos, SEEK_SET) != 0 ||
        mox_read(raw.data(), 1, raw.size(), abfd) != raw.size())
      return out;
    for (unsigned i = 0; i < s->reloc_count; i++) {
      ecoff_internal_reloc r;
      mips_ecoff_swap_reloc_in(abfd, &raw[i * 8], &r);
      out.push_back(r);
    }
    return out;
  }
};

}  // namespace ecoff_link_fixture

#endif
