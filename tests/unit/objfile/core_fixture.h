// Test-only target vectors and temporary files for the object-file core's tests, so they
// exercise the core without depending on any real back end's probe or layout.
#ifndef TESTS_UNIT_OBJFILE_CORE_FIXTURE_H
#define TESTS_UNIT_OBJFILE_CORE_FIXTURE_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "objfile/libmox-internal.h"
#include "objfile/srec.h"
#include "objfile/libmox.h"

namespace core_fixture {

inline mox_symbol *make_empty_symbol(mox *abfd) {
  mox_symbol *s = mox_zalloc_new<mox_symbol>(abfd);
  if (s != nullptr) s->the_mox = abfd;
  return s;
}

// A complete vector over the generic routines, in the given data byte order: the
// download formats' base with the slots the core's tests need patched.
constexpr mox_target make_vector(const char *name, mox_endian order, mox_check_format_fn probe) {
  bool big = order == MOX_ENDIAN_BIG;
  mox_target v = download_vector_base;
  v.name = name;
  v.byteorder = order;
  v.header_byteorder = order;
  v.object_flags = HAS_RELOC | EXEC_P | HAS_SYMS;
  v.section_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
  v.mox_getx64 = v.mox_h_getx64 = big ? mox_getb64 : mox_getl64;
  v.mox_getx_signed_64 = v.mox_h_getx_signed_64 = big ? mox_getb_signed_64 : mox_getl_signed_64;
  v.mox_putx64 = v.mox_h_putx64 = big ? mox_putb64 : mox_putl64;
  v.mox_getx32 = v.mox_h_getx32 = big ? mox_getb32 : mox_getl32;
  v.mox_getx_signed_32 = v.mox_h_getx_signed_32 = big ? mox_getb_signed_32 : mox_getl_signed_32;
  v.mox_putx32 = v.mox_h_putx32 = big ? mox_putb32 : mox_putl32;
  v.mox_getx16 = v.mox_h_getx16 = big ? mox_getb16 : mox_getl16;
  v.mox_getx_signed_16 = v.mox_h_getx_signed_16 = big ? mox_getb_signed_16 : mox_getl_signed_16;
  v.mox_putx16 = v.mox_h_putx16 = big ? mox_putb16 : mox_putl16;
  v._mox_check_format[mox_object] = probe;
  v._mox_set_format[mox_object] = mox_true;
  v._mox_set_format[mox_archive] = mox_false;
  v._mox_write_contents[mox_object] = mox_true;
  v._mox_write_contents[mox_archive] = mox_false;
  v._mox_get_section_contents = _mox_generic_get_section_contents;
  v._mox_set_section_contents = _mox_generic_set_section_contents;
  v._mox_stat_arch_elt = _mox_n1;
  v._mox_get_symtab_upper_bound = mox_0l;
  v._mox_get_symtab = mox_0l;
  v._mox_make_empty_symbol = make_empty_symbol;
  v._mox_print_symbol = mox_void;
  v._mox_get_symbol_info = mox_void;
  v._mox_set_arch_mach = mox_default_set_arch_mach;
  v._mox_sizeof_headers = mox_0l;
  return v;
}

inline constexpr mox_target test_big_vec = make_vector("test-big", MOX_ENDIAN_BIG, _mox_dummy_target);
inline constexpr mox_target test_little_vec =
    make_vector("test-little", MOX_ENDIAN_LITTLE, _mox_dummy_target);
static_assert(mox_target_complete(test_big_vec));

// A handle in memory only, for tests that never touch a file.
inline mox *new_handle(const mox_target *vec, mox_direction dir = write_direction,
                       mox_format format = mox_object) {
  mox *abfd = _mox_new_mox();
  abfd->xvec = vec;
  abfd->direction = dir;
  abfd->format = format;
  abfd->filename = "(memory)";
  return abfd;
}

// A scratch directory removed with everything in it when the test ends.
struct temp_dir {
  std::string path;
  std::vector<std::string> files;
  temp_dir() {
    char tmpl[] = "/tmp/objfile-core-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~temp_dir() {
    for (const std::string &f : files) unlink(f.c_str());
    rmdir(path.c_str());
  }
  std::string file(const std::string &name, const std::string &contents) {
    std::string p = path + "/" + name;
    FILE *f = fopen(p.c_str(), "wb");
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
    files.push_back(p);
    return p;
  }
  std::string name(const std::string &name) {
    std::string p = path + "/" + name;
    files.push_back(p);
    return p;
  }
};

}  // namespace core_fixture

#endif
