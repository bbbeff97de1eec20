// read_debugging_info: tries stab sections, then symbol-table stabs (a.out files),
// then IEEE-695 records (IEEE files), then native COFF symbols (COFF files), and feeds
// what it finds to the readers.
//
// Stab sections are input like any other: entries are read whole (a short last entry
// is ignored), every string offset is checked against its string section, and the
// string section is read with a terminating zero after it, so no string runs past it.
#include "debuginfo/rddbg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "debuginfo/ieee.h"
#include "debuginfo/rdcoff.h"
#include "debuginfo/stab-syms.h"
#include "debuginfo/stabs.h"
#include "utility/xmalloc.h"

namespace {

struct stab_section_names {
  const char *section_name;
  const char *string_section_name;
};

constexpr stab_section_names names[] = {{".stab", ".stabstr"}};

constexpr int saveit = 16;

struct saved_stab {
  int type;
  int desc;
  mox_vma value;
  char *string;
};

saved_stab saved_stabs[saveit];
int saved_stabs_index;

constexpr std::size_t stab_entry_size = 12;

// Reads a whole section; false after the report "FILE: SECTION: MESSAGE" (when asked
// for). A size larger than the file is refused before anything is allocated for it.
bool read_whole_section(mox *abfd, mox_section *sec, std::vector<unsigned char> &out,
                        std::size_t extra, bool report = true) {
  mox_size_type size = mox_section_size(sec);
  struct stat st;
  if ((sec->flags & SEC_IN_MEMORY) == 0 && mox_stat(abfd, &st) == 0 &&
      static_cast<uint64_t>(size) > static_cast<uint64_t>(st.st_size)) {
    mox_set_error(mox_error_file_truncated);
  } else {
    out.assign(static_cast<std::size_t>(size) + extra, 0);
    if (size == 0 || mox_get_section_contents(abfd, sec, out.data(), 0, size)) return true;
  }
  if (report)
    std::fprintf(stderr, "%s: %s: %s\n", abfd->filename, sec->name, mox_errmsg(mox_get_error()));
  return false;
}

// The string of a stab entry, or null when its offset lies outside the string section.
const char *stab_string(const char *strings, std::size_t strsize, uint64_t base, uint32_t strx) {
  uint64_t off = base + strx;
  if (off >= strsize) return nullptr;
  return strings + off;
}

bool ends_in_backslash(const char *s) {
  std::size_t len = std::strlen(s);
  return len > 0 && s[len - 1] == '\\';
}

}  // namespace

void save_stab(int type, int desc, mox_vma value, const char *string) {
  saved_stab &s = saved_stabs[saved_stabs_index];
  std::free(s.string);
  s.type = type;
  s.desc = desc;
  s.value = value;
  s.string = xstrdup(string != nullptr ? string : "");
  saved_stabs_index = (saved_stabs_index + 1) % saveit;
}

void stab_context() {
  std::fprintf(stderr, "Last stabs entries before error:\n");
  std::fprintf(stderr, "n_type n_desc n_value  string\n");
  int i = saved_stabs_index;
  do {
    const saved_stab &s = saved_stabs[i];
    if (s.string != nullptr) {
      const char *name = mox_get_stab_name(s.type);
      if (name != nullptr)
        std::fprintf(stderr, "%-6s", name);
      else if (s.type == 0)
        std::fprintf(stderr, "HdrSym");
      else
        std::fprintf(stderr, "%-6d", s.type);
      std::fprintf(stderr, " %-6d ", s.desc);
      std::fprintf(stderr, "%08lx", static_cast<unsigned long>(s.value));
      if (s.type != 0) std::fprintf(stderr, " %s", s.string);
      std::fprintf(stderr, "\n");
    }
    i = (i + 1) % saveit;
  } while (i != saved_stabs_index);
}

void free_saved_stabs() {
  for (saved_stab &s : saved_stabs) {
    std::free(s.string);
    s.string = nullptr;
  }
  saved_stabs_index = 0;
}

bool read_section_stabs_debugging_info(mox *abfd, mox_symbol **syms, long symcount,
                                       debug_handle *dhandle, bool *pfound) {
  stab_handle *shandle = nullptr;
  for (const stab_section_names &row : names) {
    mox_section *sec = mox_get_section_by_name(abfd, row.section_name);
    mox_section *strsec = mox_get_section_by_name(abfd, row.string_section_name);
    if (sec == nullptr || strsec == nullptr) continue;

    std::vector<unsigned char> stabs;
    if (!read_whole_section(abfd, sec, stabs, 0)) return false;
    // The model points into the strings: they live in its memory, with a zero after.
    std::vector<unsigned char> strbuf;
    if (!read_whole_section(abfd, strsec, strbuf, 1)) return false;
    std::size_t strsize = strbuf.size() - 1;
    char *strings = static_cast<char *>(debug_alloc(dhandle, strbuf.size()));
    std::memcpy(strings, strbuf.data(), strbuf.size());

    if (shandle == nullptr) {
      shandle = start_stab(dhandle, abfd, true, syms, symcount);
      *pfound = true;
    }

    std::size_t count = stabs.size() / stab_entry_size;
    uint64_t stroff = 0, next_stroff = 0;
    for (std::size_t i = 0; i < count; i++) {
      const unsigned char *stab = stabs.data() + i * stab_entry_size;
      uint32_t strx = mox_get_32(abfd, stab);
      int type = stab[4];
      int desc = static_cast<int>(mox_get_16(abfd, stab + 6));
      mox_vma value = mox_get_32(abfd, stab + 8);
      if (type == 0) {
        // A header: the next string block starts after this one.
        stroff = next_stroff;
        next_stroff += value;
        continue;
      }
      const char *s = stab_string(strings, strsize, stroff, strx);
      if (s == nullptr) {
        std::fprintf(stderr, "%s: %s: stab entry %lu has a bad string offset 0x%lx\n",
                     abfd->filename, row.section_name, static_cast<unsigned long>(i),
                     static_cast<unsigned long>(strx));
        continue;
      }
      if (ends_in_backslash(s)) {
        // Continued strings: each piece but the last loses its backslash. The pieces
        // are gathered first, so a long chain is joined in one pass.
        std::string joined;
        while (ends_in_backslash(s) && i + 1 < count) {
          const unsigned char *next = stabs.data() + (i + 1) * stab_entry_size;
          const char *ns = stab_string(strings, strsize, stroff, mox_get_32(abfd, next));
          if (ns == nullptr) break;
          joined.append(s, std::strlen(s) - 1);
          s = ns;
          i++;
        }
        joined += s;
        s = debug_strdup(dhandle, joined.data(), joined.size());
      }
      save_stab(type, desc, value, s);
      if (!parse_stab(dhandle, shandle, type, desc, value, s)) {
        stab_context();
        free_saved_stabs();
        return false;
      }
    }
    free_saved_stabs();
  }
  if (shandle != nullptr && !finish_stab(dhandle, shandle)) return false;
  return true;
}

bool read_symbol_stabs_debugging_info(mox *abfd, mox_symbol **syms, long symcount,
                                      debug_handle *dhandle, bool *pfound) {
  stab_handle *shandle = nullptr;
  for (long i = 0; i < symcount; i++) {
    symbol_info info;
    mox_get_symbol_info(abfd, syms[i], &info);
    if (info.type != '-') continue;
    if (shandle == nullptr) {
      shandle = start_stab(dhandle, abfd, false, syms, symcount);
      *pfound = true;
    }
    const char *s = info.name != nullptr ? info.name : "";
    if (ends_in_backslash(s)) {
      std::string joined;
      while (ends_in_backslash(s) && i + 1 < symcount) {
        joined.append(s, std::strlen(s) - 1);
        i++;
        s = syms[i]->name != nullptr ? syms[i]->name : "";
      }
      joined += s;
      s = debug_strdup(dhandle, joined.data(), joined.size());
    }
    save_stab(info.stab_type, info.stab_desc, info.value, s);
    if (!parse_stab(dhandle, shandle, info.stab_type, info.stab_desc, info.value, s)) {
      stab_context();
      free_saved_stabs();
      return false;
    }
  }
  free_saved_stabs();
  if (shandle != nullptr && !finish_stab(dhandle, shandle)) return false;
  return true;
}

bool read_ieee_debugging_info(mox *abfd, debug_handle *dhandle, bool *pfound) {
  mox_section *dsec = mox_get_section_by_name(abfd, ".debug");
  if (dsec == nullptr) return true;
  // Failures are silent here: the reader reports its own.
  std::vector<unsigned char> bytes;
  if (!read_whole_section(abfd, dsec, bytes, 0, false)) return false;
  // Kept in the model's memory, as its names may point into the records.
  uint8_t *records = static_cast<uint8_t *>(debug_alloc(dhandle, bytes.size() + 1));
  if (!bytes.empty()) std::memcpy(records, bytes.data(), bytes.size());
  if (!parse_ieee(dhandle, abfd, records, static_cast<mox_size_type>(bytes.size())))
    return false;
  *pfound = true;
  return true;
}

debug_handle *read_debugging_info(mox *abfd, mox_symbol **syms, long symcount) {
  debug_handle *dhandle = debug_init();
  bool found = false;
  bool ok = read_section_stabs_debugging_info(abfd, syms, symcount, dhandle, &found);
  if (ok && mox_get_flavour(abfd) == mox_target_aout_flavour)
    ok = read_symbol_stabs_debugging_info(abfd, syms, symcount, dhandle, &found);
  if (ok && mox_get_flavour(abfd) == mox_target_ieee_flavour)
    ok = read_ieee_debugging_info(abfd, dhandle, &found);
  if (ok && !found && mox_get_flavour(abfd) == mox_target_coff_flavour && symcount > 0) {
    ok = parse_coff(abfd, syms, symcount, dhandle);
    found = true;
  }
  if (!ok) {
    debug_free(dhandle);
    return nullptr;
  }
  if (!found) {
    std::fprintf(stderr, "%s: no recognized debugging information\n", abfd->filename);
    debug_free(dhandle);
    return nullptr;
  }
  return dhandle;
}
