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
#include "objfile/libmox.h"

namespace core_fixture {

inline mox_symbol *make_empty_symbol(mox *abfd) {
  mox_symbol *s = mox_zalloc_new<mox_symbol>(abfd);
  if (s != nullptr) s->the_mox = abfd;
  return s;
}

// A complete vector over the generic routines, in the given data byte order.
constexpr mox_target make_vector(const char *name, mox_endian order, mox_check_format_fn probe) {
  bool big = order == MOX_ENDIAN_BIG;
  return mox_target{
      .name = name,
      .flavour = mox_target_unknown_flavour,
      .byteorder = order,
      .header_byteorder = order,
      .object_flags = HAS_RELOC | EXEC_P | HAS_SYMS,
      .section_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS,
      .symbol_leading_char = 0,
      .ar_pad_char = ' ',
      .ar_max_namelen = 16,
      .spare_zero = 0,
      .mox_getx64 = big ? mox_getb64 : mox_getl64,
      .mox_getx_signed_64 = big ? mox_getb_signed_64 : mox_getl_signed_64,
      .mox_putx64 = big ? mox_putb64 : mox_putl64,
      .mox_getx32 = big ? mox_getb32 : mox_getl32,
      .mox_getx_signed_32 = big ? mox_getb_signed_32 : mox_getl_signed_32,
      .mox_putx32 = big ? mox_putb32 : mox_putl32,
      .mox_getx16 = big ? mox_getb16 : mox_getl16,
      .mox_getx_signed_16 = big ? mox_getb_signed_16 : mox_getl_signed_16,
      .mox_putx16 = big ? mox_putb16 : mox_putl16,
      .mox_h_getx64 = big ? mox_getb64 : mox_getl64,
      .mox_h_getx_signed_64 = big ? mox_getb_signed_64 : mox_getl_signed_64,
      .mox_h_putx64 = big ? mox_putb64 : mox_putl64,
      .mox_h_getx32 = big ? mox_getb32 : mox_getl32,
      .mox_h_getx_signed_32 = big ? mox_getb_signed_32 : mox_getl_signed_32,
      .mox_h_putx32 = big ? mox_putb32 : mox_putl32,
      .mox_h_getx16 = big ? mox_getb16 : mox_getl16,
      .mox_h_getx_signed_16 = big ? mox_getb_signed_16 : mox_getl_signed_16,
      .mox_h_putx16 = big ? mox_putb16 : mox_putl16,
      ._mox_check_format = {_mox_dummy_target, probe, _mox_dummy_target, _mox_dummy_target},
      ._mox_set_format = {mox_false, mox_true, mox_false, mox_false},
      ._mox_write_contents = {mox_false, mox_true, mox_false, mox_false},
      ._close_and_cleanup = mox_true,
      ._mox_free_cached_info = mox_true,
      ._new_section_hook = mox_true,
      ._mox_get_section_contents = _mox_generic_get_section_contents,
      ._mox_get_section_contents_in_window = _mox_generic_get_section_contents_in_window,
      ._mox_copy_private_mox_data = mox_true,
      ._mox_merge_private_mox_data = mox_true,
      ._mox_copy_private_section_data = mox_true,
      ._mox_private_spare_1 = mox_true,
      ._mox_private_spare_2 = mox_true,
      ._mox_print_private_mox_data = mox_true,
      ._core_file_failing_command = _mox_nocore_core_file_failing_command,
      ._core_file_failing_signal = _mox_nocore_core_file_failing_signal,
      ._core_file_matches_executable_p = _mox_nocore_core_file_matches_executable_p,
      ._mox_slurp_armap = mox_false,
      ._mox_slurp_extended_name_table = mox_false,
      ._mox_construct_extended_name_table = mox_false,
      ._mox_truncate_arname = mox_void,
      .write_armap = mox_false,
      ._mox_read_ar_hdr_fn = mox_nullvoidptr,
      .openr_next_archived_file = mox_nullvoidptr,
      ._mox_get_elt_at_index = mox_nullvoidptr,
      ._mox_stat_arch_elt = _mox_n1,
      ._mox_update_armap_timestamp = mox_false,
      ._mox_get_symtab_upper_bound = mox_0l,
      ._mox_get_symtab = mox_0l,
      ._mox_make_empty_symbol = make_empty_symbol,
      ._mox_print_symbol = mox_void,
      ._mox_get_symbol_info = mox_void,
      ._mox_is_local_label_name = mox_generic_is_local_label_name,
      ._get_lineno = mox_nullvoidptr,
      ._mox_find_nearest_line = mox_false,
      ._mox_make_debug_symbol = mox_nullvoidptr,
      ._read_minisymbols = _mox_generic_read_minisymbols,
      ._minisymbol_to_symbol = _mox_generic_minisymbol_to_symbol,
      ._get_reloc_upper_bound = mox_0l,
      ._mox_canonicalize_reloc = mox_0l,
      .reloc_type_lookup = mox_nullvoidptr,
      ._mox_set_arch_mach = mox_default_set_arch_mach,
      ._mox_set_section_contents = _mox_generic_set_section_contents,
      ._mox_sizeof_headers = mox_0l,
      ._mox_get_relocated_section_contents = mox_generic_get_relocated_section_contents,
      ._mox_relax_section = mox_generic_relax_section,
      ._mox_link_hash_table_create = _mox_generic_link_hash_table_create,
      ._mox_link_add_symbols = _mox_generic_link_add_symbols,
      ._mox_final_link = _mox_generic_final_link,
      ._mox_link_split_section = _mox_generic_link_split_section,
      ._mox_get_dynamic_symtab_upper_bound = _mox_n1,
      ._mox_canonicalize_dynamic_symtab = _mox_n1,
      ._mox_get_dynamic_reloc_upper_bound = _mox_n1,
      ._mox_canonicalize_dynamic_reloc = _mox_n1,
      .backend_data = nullptr,
  };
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
