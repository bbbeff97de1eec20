// Raw binary images ("binary"): a file is one data section; writing lays the loadable
// sections out by load address.
//
// Entry points: binary_object_p, the section-contents and symbol slots. Closing writes
// nothing: every byte goes to the file as the section contents are set.

#include "objfile/binary.h"

#include "objfile/libmox-internal.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "objfile/srec.h"   // the byte-order slots

static mox_section *binary_data_section(mox *abfd) {
  return static_cast<mox_section *>(abfd->tdata);
}

const mox_target *binary_object_p(mox *abfd) {
  // Any file would match, so only a named target reads as binary.
  if (abfd->target_defaulted) {
    mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  abfd->symcount = 3;  // _binary_<name>_start, _end and _size
  abfd->flags |= HAS_SYMS;
  struct stat st;
  if (mox_stat(abfd, &st) != 0) {
    mox_set_error(mox_error_system_call);
    return nullptr;
  }
  // Section sizes are 32 bits.
  if (static_cast<uint64_t>(st.st_size) > 0xffffffffu) {
    mox_set_error(mox_error_file_too_big);
    return nullptr;
  }
  mox_section *sec = mox_make_section(abfd, ".data");
  if (sec == nullptr) return nullptr;
  sec->flags = SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS;
  sec->vma = 0;
  sec->raw_size = static_cast<mox_size_type>(st.st_size);
  sec->filepos = 0;
  abfd->tdata = sec;
  return abfd->xvec;
}

bool binary_mkobject(mox *) { return true; }

bool binary_get_section_contents(mox *abfd, mox_section *section, void *location,
                                 file_ptr offset, mox_size_type count) {
  if (mox_seek(abfd, section->filepos + offset, SEEK_SET) != 0) return false;
  return mox_read(location, 1, count, abfd) == count;
}

long binary_get_symtab_upper_bound(mox *) { return 4 * sizeof(mox_symbol *); }

// "_binary_<file name>_<suffix>" with every character but letters and digits as '_'.
static const char *mangle_name(mox *abfd, const char *suffix) {
  const char *file = abfd->filename != nullptr ? abfd->filename : "";
  size_t size = std::strlen("_binary_") + std::strlen(file) + 1 + std::strlen(suffix) + 1;
  char *buf = static_cast<char *>(mox_alloc(abfd, size));
  if (buf == nullptr) return "";
  std::snprintf(buf, size, "_binary_%s_%s", file, suffix);
  for (char *p = buf; *p != '\0'; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p))) *p = '_';
  return buf;
}

long binary_get_symtab(mox *abfd, mox_symbol **alocation) {
  mox_section *sec = binary_data_section(abfd);
  if (sec == nullptr) {
    mox_set_error(mox_error_invalid_operation);
    return -1;
  }
  auto *syms = static_cast<mox_symbol *>(mox_zalloc(abfd, 3 * sizeof(mox_symbol)));
  if (syms == nullptr) return 0;

  syms[0].name = mangle_name(abfd, "start");
  syms[0].value = 0;
  syms[0].section = sec;
  syms[1].name = mangle_name(abfd, "end");
  syms[1].value = sec->raw_size;
  syms[1].section = sec;
  syms[2].name = mangle_name(abfd, "size");
  syms[2].value = sec->raw_size;
  syms[2].section = &mox_abs_section;
  for (int i = 0; i < 3; i++) {
    syms[i].the_mox = abfd;
    syms[i].flags = BSF_GLOBAL;
    alocation[i] = &syms[i];
  }
  alocation[3] = nullptr;
  return 3;
}

mox_symbol *binary_make_empty_symbol(mox *abfd) {
  auto *sym = mox_zalloc_new<mox_symbol>(abfd);
  if (sym != nullptr) sym->the_mox = abfd;
  return sym;
}

void binary_get_symbol_info(mox *, mox_symbol *symbol, symbol_info *ret) {
  mox_symbol_info(symbol, ret);
}

bool binary_set_section_contents(mox *abfd, mox_section *section, const void *location,
                                 file_ptr offset, mox_size_type count) {
  if ((section->flags & (SEC_ALLOC | SEC_LOAD)) == 0 || (section->flags & SEC_NEVER_LOAD))
    return true;

  if (!abfd->output_has_begun) {
    constexpr uint32_t loadable = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
    bool found = false;
    mox_vma low = 0;
    for (mox_section *s = abfd->sections; s != nullptr; s = s->next) {
      if ((s->flags & loadable) == loadable && (!found || s->lma < low)) {
        low = s->lma;
        found = true;
      }
    }
    // Positions are taken without wrap-around, so a section below the lowest is
    // refused rather than sent 4 GB into the file.
    for (mox_section *s = abfd->sections; s != nullptr; s = s->next)
      s->filepos = static_cast<file_ptr>(s->lma) - static_cast<file_ptr>(low);
    abfd->output_has_begun = true;
  }
  if (section->filepos + offset < 0) {
    mox_set_error(mox_error_nonrepresentable_section);
    return false;
  }
  return _mox_generic_set_section_contents(abfd, section, location, offset, count);
}

int binary_sizeof_headers(mox *, bool) { return 0; }

constexpr mox_target binary_vec = [] {
  mox_target v = download_vector_base;
  v.name = "binary";
  v.object_flags = EXEC_P;
  v.section_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE |
                    SEC_DATA | SEC_ROM;
  v._mox_check_format[mox_object] = binary_object_p;
  v._mox_set_format[mox_object] = binary_mkobject;
  v._mox_write_contents[mox_object] = mox_true;  // the contents are written as they are set
  // No archives of raw images.
  v._mox_set_format[mox_archive] = mox_false;
  v._mox_write_contents[mox_archive] = mox_false;
  v._mox_get_section_contents = binary_get_section_contents;
  v._mox_set_section_contents = binary_set_section_contents;
  v._mox_set_arch_mach = mox_default_set_arch_mach;
  v._mox_sizeof_headers = binary_sizeof_headers;
  v._mox_make_empty_symbol = binary_make_empty_symbol;
  v._mox_get_symtab_upper_bound = binary_get_symtab_upper_bound;
  v._mox_get_symtab = binary_get_symtab;
  v._mox_print_symbol = mox_void;
  v._mox_get_symbol_info = binary_get_symbol_info;
  return v;
}();
static_assert(mox_target_complete(binary_vec));
