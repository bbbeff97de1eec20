// What a back end of the object-file library includes: the target-vector slot types and
// layout, the slot stubs, the completeness check of a vector and the dispatch through a
// handle's vector. Programs reach the slots only through the public entries of libmox.h.
#ifndef OBJFILE_LIBMOX_TARGET_H
#define OBJFILE_LIBMOX_TARGET_H

#include <cstddef>
#include <type_traits>

#include "objfile/libmox-link.h"
#include "objfile/libmox.h"

// ---------------------------------------------------------------------------------------
// The target vector
//
// Slot types, one alias per signature. Slots 7-24 are byte-order routines; 25-87 are
// operations; 88 is the back end's constant data.

typedef uint64_t (*mox_get64_fn)(const void *);
typedef int64_t (*mox_get_signed_64_fn)(const void *);
typedef void (*mox_put64_fn)(uint64_t, void *);
typedef uint32_t (*mox_get32_fn)(const void *);
typedef int32_t (*mox_get_signed_32_fn)(const void *);
typedef void (*mox_put32_fn)(uint32_t, void *);
typedef uint32_t (*mox_get16_fn)(const void *);
// A 16-bit field comes back as int32_t, so the routine behind the slot has to extend the sign
// itself: the big-endian bytes FF FE must read as -2, not 65534.
typedef int32_t (*mox_get_signed_16_fn)(const void *);
// The value arrives as 32 bits though only two bytes are stored. mox_putb16 and mox_putl16 drop
// the upper half, so 0x12345678 is stored as 0x5678.
typedef void (*mox_put16_fn)(uint32_t, void *);

// Returns a vector rather than a bool, so an answer can name the target. Null means no match,
// which _mox_dummy_target gives together with mox_error_wrong_format.
typedef const mox_target *(*mox_check_format_fn)(mox *);
// Shared by every slot that takes just a handle and returns success or failure, from
// _mox_set_format to the archive slurp routines, so one function can fit several slots.
typedef bool (*mox_handle_fn)(mox *);
typedef bool (*mox_new_section_hook_fn)(mox *, mox_section *);
// The offset counts from the start of the section, not of the file: the generic reader adds
// sec->filepos itself. file_ptr is signed, so a negative offset can arrive, and the generic reader
// refuses it.
typedef bool (*mox_get_section_contents_fn)(mox *, mox_section *, void *, file_ptr,
                                            mox_size_type);
typedef bool (*mox_get_section_contents_in_window_fn)(mox *, mox_section *, mox_window *,
                                                      file_ptr, mox_size_type);
// One alias for copying and for merging private data. Both go through the vector of obfd, and the
// dispatch does not check that ibfd has the same target, so an implementation has to find that out
// before it reads private data of ibfd.
typedef bool (*mox_copy_private_data_fn)(mox *ibfd, mox *obfd);
typedef bool (*mox_copy_private_section_data_fn)(mox *ibfd, mox_section *isec, mox *obfd,
                                                 mox_section *osec);
typedef bool (*mox_print_private_data_fn)(mox *, FILE *);
typedef char *(*mox_core_file_failing_command_fn)(mox *);
typedef int (*mox_core_file_failing_signal_fn)(mox *);
typedef bool (*mox_core_file_matches_executable_p_fn)(mox *core, mox *exec);
typedef bool (*mox_construct_extended_name_table_fn)(mox *, char **tabloc,
                                                     mox_size_type *tablen,
                                                     const char **name);
typedef void (*mox_truncate_arname_fn)(mox *, const char *path, char *header);
typedef bool (*mox_write_armap_fn)(mox *arch, unsigned elength, mox_armap_out_entry *map,
                                   unsigned orl_count, int stridx);
typedef void *(*mox_read_ar_hdr_fn)(mox *);
typedef mox *(*mox_openr_next_archived_file_fn)(mox *archive, mox *prev);
typedef mox *(*mox_get_elt_at_index_fn)(mox *archive, symindex index);
typedef int (*mox_stat_arch_elt_fn)(mox *, struct stat *);
// The bounds and counts of the symbol and relocation slots are long so that -1 can report a
// failure, as _mox_n1 does, while 0 stays a valid answer for an empty table, as mox_0l gives.
typedef long (*mox_get_symtab_upper_bound_fn)(mox *);
typedef long (*mox_get_symtab_fn)(mox *, mox_symbol **);
typedef mox_symbol *(*mox_make_empty_symbol_fn)(mox *);
typedef void (*mox_print_symbol_fn)(mox *, FILE *, mox_symbol *, mox_print_symbol_type);
typedef void (*mox_get_symbol_info_fn)(mox *, mox_symbol *, symbol_info *);
typedef bool (*mox_is_local_label_name_fn)(mox *, const char *);
typedef alent *(*mox_get_lineno_fn)(mox *, mox_symbol *);
typedef bool (*mox_find_nearest_line_fn)(mox *, mox_section *, mox_symbol **, mox_vma offset,
                                         const char **filename, const char **functionname,
                                         unsigned *line);
typedef mox_symbol *(*mox_make_debug_symbol_fn)(mox *, void *, unsigned long);
typedef long (*mox_read_minisymbols_fn)(mox *, bool dynamic, void **minisyms, unsigned *size);
typedef mox_symbol *(*mox_minisymbol_to_symbol_fn)(mox *, bool dynamic, const void *,
                                                   mox_symbol *);
typedef long (*mox_get_reloc_upper_bound_fn)(mox *, mox_section *);
typedef long (*mox_canonicalize_reloc_fn)(mox *, mox_section *, mox_reloc_entry **,
                                          mox_symbol **);
typedef const mox_reloc_howto *(*mox_reloc_type_lookup_fn)(mox *, mox_reloc_code);
typedef bool (*mox_set_arch_mach_fn)(mox *, mox_architecture, unsigned long);
typedef bool (*mox_set_section_contents_fn)(mox *, mox_section *, const void *, file_ptr,
                                            mox_size_type);
typedef int (*mox_sizeof_headers_fn)(mox *, bool relocatable);
// The first handle need not be the one whose vector holds this slot. For an indirect link order
// mox_get_relocated_section_contents takes the vector of the input section's owner and still
// passes its own abfd here.
typedef uint8_t *(*mox_get_relocated_section_contents_fn)(mox *, mox_link_info *,
                                                          mox_link_order *, uint8_t *data,
                                                          bool relocatable, mox_symbol **);
typedef bool (*mox_relax_section_fn)(mox *, mox_section *, mox_link_info *, bool *again);
typedef mox_link_hash_table *(*mox_link_hash_table_create_fn)(mox *);
typedef bool (*mox_link_add_symbols_fn)(mox *, mox_link_info *);
typedef bool (*mox_final_link_fn)(mox *, mox_link_info *);
typedef bool (*mox_link_split_section_fn)(mox *, mox_section *);
typedef long (*mox_get_dynamic_symtab_upper_bound_fn)(mox *);
typedef long (*mox_canonicalize_dynamic_symtab_fn)(mox *, mox_symbol **);
typedef long (*mox_get_dynamic_reloc_upper_bound_fn)(mox *);
typedef long (*mox_canonicalize_dynamic_reloc_fn)(mox *, mox_reloc_entry **, mox_symbol **);

// Handles reach their vector through xvec and treat it as constant; mox_set_data_byteorder makes
// its change on a copy. That copy is a plain assignment into raw memory, so the record has to stay
// trivially copyable, and the copy shares backend_data and the name with its source. The name and
// the slots must be filled for mox_target_complete to hold, while backend_data may be null.
struct mox_target {
  // 0-6: properties
  const char *name;
  mox_flavour flavour;
  // Only a property that callers can ask for. The routines that decode the bytes are chosen
  // separately in slots 7-15, so a vector has to keep the two in agreement.
  mox_endian byteorder;             // section contents
  // Kept apart from byteorder so that a format can store its headers in one order and its section
  // contents in the other.
  mox_endian header_byteorder;      // headers and tables
  // A mask: mox_set_file_flags refuses a request with a bit outside it.
  uint32_t object_flags;            // file flags allowed
  uint32_t section_flags;           // section flags allowed
  // The four one-byte fields from here to spare_zero count together as property 6.
  char symbol_leading_char;         // first character of external names, 0 for none
  char ar_pad_char;                 // pad character of archive member names
  // One byte wide, so the limit cannot exceed 255; mox_target_ar_max_namelen widens it to
  // unsigned.
  unsigned char ar_max_namelen;     // longest member name a header holds
  unsigned char spare_zero;

  // 7-24: byte-order routines, data then headers
  mox_get64_fn mox_getx64;
  mox_get_signed_64_fn mox_getx_signed_64;
  mox_put64_fn mox_putx64;
  mox_get32_fn mox_getx32;
  mox_get_signed_32_fn mox_getx_signed_32;
  mox_put32_fn mox_putx32;
  mox_get16_fn mox_getx16;
  mox_get_signed_16_fn mox_getx_signed_16;
  mox_put16_fn mox_putx16;
  // Slots 16-24 repeat the nine signatures above, now for headers. The types are the same, so the
  // compiler cannot notice a data routine placed in a header slot or the reverse.
  mox_get64_fn mox_h_getx64;
  mox_get_signed_64_fn mox_h_getx_signed_64;
  mox_put64_fn mox_h_putx64;
  mox_get32_fn mox_h_getx32;
  mox_get_signed_32_fn mox_h_getx_signed_32;
  mox_put32_fn mox_h_putx32;
  mox_get16_fn mox_h_getx16;
  mox_get_signed_16_fn mox_h_getx_signed_16;
  mox_put16_fn mox_h_putx16;

  // 25-36: one per mox_format
  mox_check_format_fn _mox_check_format[mox_type_end];
  // MOX_SEND_FMT indexes these arrays with the handle's format, so the functions in each have to
  // follow the order of mox_format. The check table names elements 0 to 3, and the size guard then
  // holds only while mox_type_end is 4: 69 single slots + 3 * 4 = 81.
  mox_handle_fn _mox_set_format[mox_type_end];
  mox_handle_fn _mox_write_contents[mox_type_end];

  // 37-47
  mox_handle_fn _close_and_cleanup;
  mox_handle_fn _mox_free_cached_info;
  mox_new_section_hook_fn _new_section_hook;
  mox_get_section_contents_fn _mox_get_section_contents;
  mox_get_section_contents_in_window_fn _mox_get_section_contents_in_window;
  mox_copy_private_data_fn _mox_copy_private_mox_data;
  mox_copy_private_data_fn _mox_merge_private_mox_data;
  mox_copy_private_section_data_fn _mox_copy_private_section_data;
  // The spare slots are checked for completeness like the others, so a vector has to put a
  // function or a stub such as mox_true in them.
  mox_handle_fn _mox_private_spare_1;
  mox_handle_fn _mox_private_spare_2;
  mox_print_private_data_fn _mox_print_private_mox_data;

  // 48-50: core files
  mox_core_file_failing_command_fn _core_file_failing_command;
  mox_core_file_failing_signal_fn _core_file_failing_signal;
  mox_core_file_matches_executable_p_fn _core_file_matches_executable_p;

  // 51-60: archives
  mox_handle_fn _mox_slurp_armap;
  mox_handle_fn _mox_slurp_extended_name_table;
  mox_construct_extended_name_table_fn _mox_construct_extended_name_table;
  mox_truncate_arname_fn _mox_truncate_arname;
  mox_write_armap_fn write_armap;
  mox_read_ar_hdr_fn _mox_read_ar_hdr_fn;
  mox_openr_next_archived_file_fn openr_next_archived_file;
  mox_get_elt_at_index_fn _mox_get_elt_at_index;
  mox_stat_arch_elt_fn _mox_stat_arch_elt;
  mox_handle_fn _mox_update_armap_timestamp;

  // 61-71: symbols
  mox_get_symtab_upper_bound_fn _mox_get_symtab_upper_bound;
  mox_get_symtab_fn _mox_get_symtab;
  mox_make_empty_symbol_fn _mox_make_empty_symbol;
  mox_print_symbol_fn _mox_print_symbol;
  mox_get_symbol_info_fn _mox_get_symbol_info;
  mox_is_local_label_name_fn _mox_is_local_label_name;
  mox_get_lineno_fn _get_lineno;
  mox_find_nearest_line_fn _mox_find_nearest_line;
  mox_make_debug_symbol_fn _mox_make_debug_symbol;
  mox_read_minisymbols_fn _read_minisymbols;
  mox_minisymbol_to_symbol_fn _minisymbol_to_symbol;

  // 72-74: relocations
  mox_get_reloc_upper_bound_fn _get_reloc_upper_bound;
  mox_canonicalize_reloc_fn _mox_canonicalize_reloc;
  mox_reloc_type_lookup_fn reloc_type_lookup;

  // 75-76: writing
  mox_set_arch_mach_fn _mox_set_arch_mach;
  mox_set_section_contents_fn _mox_set_section_contents;

  // 77-83: linking
  mox_sizeof_headers_fn _mox_sizeof_headers;
  mox_get_relocated_section_contents_fn _mox_get_relocated_section_contents;
  mox_relax_section_fn _mox_relax_section;
  mox_link_hash_table_create_fn _mox_link_hash_table_create;
  mox_link_add_symbols_fn _mox_link_add_symbols;
  mox_final_link_fn _mox_final_link;
  mox_link_split_section_fn _mox_link_split_section;

  // 84-87: dynamic symbols and relocations
  mox_get_dynamic_symtab_upper_bound_fn _mox_get_dynamic_symtab_upper_bound;
  mox_canonicalize_dynamic_symtab_fn _mox_canonicalize_dynamic_symtab;
  mox_get_dynamic_reloc_upper_bound_fn _mox_get_dynamic_reloc_upper_bound;
  mox_canonicalize_dynamic_reloc_fn _mox_canonicalize_dynamic_reloc;

  // 88
  const void *backend_data;
};

// A pointer slot holds something. Under the null-pointer sanitizers g++ will not fold an
// address compared with null, so an unfoldable comparison counts as filled: only a
// literal null (a slot left out) is found.
template <typename P>
constexpr bool mox_slot_filled(P p) {
#if defined(__GNUC__)
  // The builtin only asks whether the comparison can be folded, so the whole conditional remains a
  // constant expression even when the answer is no. That keeps mox_target_complete usable in a
  // static_assert.
  return __builtin_constant_p(p == nullptr) ? p != nullptr : true;
#else
  // Clang defines __GNUC__ as well, so this branch serves compilers without that macro and relies
  // on them to fold the comparison.
  return p != nullptr;
#endif
}

// Every pointer slot of a vector, one check each. The size guard below ties the count to
// the record's layout: a slot added to mox_target fails it until the count and this
// table both have the new slot.
#define MOX_SLOT_CHECK(slot) [](const mox_target &t) { return mox_slot_filled(t.slot); }
// A lambda without captures converts to a plain function pointer, which lets one array test slots
// of unlike types. The lambdas are usable in constant expressions, so the whole table can run at
// compile time. Elements of the three per-format arrays are listed singly, since each is a slot of
// its own.
inline constexpr bool (*const mox_target_slot_checks[])(const mox_target &) = {
    MOX_SLOT_CHECK(mox_getx64),
    MOX_SLOT_CHECK(mox_getx_signed_64),
    MOX_SLOT_CHECK(mox_putx64),
    MOX_SLOT_CHECK(mox_getx32),
    MOX_SLOT_CHECK(mox_getx_signed_32),
    MOX_SLOT_CHECK(mox_putx32),
    MOX_SLOT_CHECK(mox_getx16),
    MOX_SLOT_CHECK(mox_getx_signed_16),
    MOX_SLOT_CHECK(mox_putx16),
    MOX_SLOT_CHECK(mox_h_getx64),
    MOX_SLOT_CHECK(mox_h_getx_signed_64),
    MOX_SLOT_CHECK(mox_h_putx64),
    MOX_SLOT_CHECK(mox_h_getx32),
    MOX_SLOT_CHECK(mox_h_getx_signed_32),
    MOX_SLOT_CHECK(mox_h_putx32),
    MOX_SLOT_CHECK(mox_h_getx16),
    MOX_SLOT_CHECK(mox_h_getx_signed_16),
    MOX_SLOT_CHECK(mox_h_putx16),
    MOX_SLOT_CHECK(_mox_check_format[0]),
    MOX_SLOT_CHECK(_mox_check_format[1]),
    MOX_SLOT_CHECK(_mox_check_format[2]),
    MOX_SLOT_CHECK(_mox_check_format[3]),
    MOX_SLOT_CHECK(_mox_set_format[0]),
    MOX_SLOT_CHECK(_mox_set_format[1]),
    MOX_SLOT_CHECK(_mox_set_format[2]),
    MOX_SLOT_CHECK(_mox_set_format[3]),
    MOX_SLOT_CHECK(_mox_write_contents[0]),
    MOX_SLOT_CHECK(_mox_write_contents[1]),
    MOX_SLOT_CHECK(_mox_write_contents[2]),
    MOX_SLOT_CHECK(_mox_write_contents[3]),
    MOX_SLOT_CHECK(_close_and_cleanup),
    MOX_SLOT_CHECK(_mox_free_cached_info),
    MOX_SLOT_CHECK(_new_section_hook),
    MOX_SLOT_CHECK(_mox_get_section_contents),
    MOX_SLOT_CHECK(_mox_get_section_contents_in_window),
    MOX_SLOT_CHECK(_mox_copy_private_mox_data),
    MOX_SLOT_CHECK(_mox_merge_private_mox_data),
    MOX_SLOT_CHECK(_mox_copy_private_section_data),
    MOX_SLOT_CHECK(_mox_private_spare_1),
    MOX_SLOT_CHECK(_mox_private_spare_2),
    MOX_SLOT_CHECK(_mox_print_private_mox_data),
    MOX_SLOT_CHECK(_core_file_failing_command),
    MOX_SLOT_CHECK(_core_file_failing_signal),
    MOX_SLOT_CHECK(_core_file_matches_executable_p),
    MOX_SLOT_CHECK(_mox_slurp_armap),
    MOX_SLOT_CHECK(_mox_slurp_extended_name_table),
    MOX_SLOT_CHECK(_mox_construct_extended_name_table),
    MOX_SLOT_CHECK(_mox_truncate_arname),
    MOX_SLOT_CHECK(write_armap),
    MOX_SLOT_CHECK(_mox_read_ar_hdr_fn),
    MOX_SLOT_CHECK(openr_next_archived_file),
    MOX_SLOT_CHECK(_mox_get_elt_at_index),
    MOX_SLOT_CHECK(_mox_stat_arch_elt),
    MOX_SLOT_CHECK(_mox_update_armap_timestamp),
    MOX_SLOT_CHECK(_mox_get_symtab_upper_bound),
    MOX_SLOT_CHECK(_mox_get_symtab),
    MOX_SLOT_CHECK(_mox_make_empty_symbol),
    MOX_SLOT_CHECK(_mox_print_symbol),
    MOX_SLOT_CHECK(_mox_get_symbol_info),
    MOX_SLOT_CHECK(_mox_is_local_label_name),
    MOX_SLOT_CHECK(_get_lineno),
    MOX_SLOT_CHECK(_mox_find_nearest_line),
    MOX_SLOT_CHECK(_mox_make_debug_symbol),
    MOX_SLOT_CHECK(_read_minisymbols),
    MOX_SLOT_CHECK(_minisymbol_to_symbol),
    MOX_SLOT_CHECK(_get_reloc_upper_bound),
    MOX_SLOT_CHECK(_mox_canonicalize_reloc),
    MOX_SLOT_CHECK(reloc_type_lookup),
    MOX_SLOT_CHECK(_mox_set_arch_mach),
    MOX_SLOT_CHECK(_mox_set_section_contents),
    MOX_SLOT_CHECK(_mox_sizeof_headers),
    MOX_SLOT_CHECK(_mox_get_relocated_section_contents),
    MOX_SLOT_CHECK(_mox_relax_section),
    MOX_SLOT_CHECK(_mox_link_hash_table_create),
    MOX_SLOT_CHECK(_mox_link_add_symbols),
    MOX_SLOT_CHECK(_mox_final_link),
    MOX_SLOT_CHECK(_mox_link_split_section),
    MOX_SLOT_CHECK(_mox_get_dynamic_symtab_upper_bound),
    MOX_SLOT_CHECK(_mox_canonicalize_dynamic_symtab),
    MOX_SLOT_CHECK(_mox_get_dynamic_reloc_upper_bound),
    MOX_SLOT_CHECK(_mox_canonicalize_dynamic_reloc),
};
#undef MOX_SLOT_CHECK

// Pointer slots after the properties; the back-end data pointer follows them.
inline constexpr size_t mox_target_slot_count = 81;
// This compares numbers, not names: a slot listed twice in place of another would still give 81.
// When the table is edited, each member has to be matched with its own entry by eye.
static_assert(sizeof(mox_target_slot_checks) / sizeof(mox_target_slot_checks[0]) ==
                  mox_target_slot_count,
              "one check per slot");
// The extra 1 stands for backend_data, taken to be as wide as a function pointer. With 8-byte
// pointers the part from mox_getx64 on is 82 * 8 = 656 bytes; one more slot makes it 664 and the
// build stops.
static_assert(sizeof(mox_target) == offsetof(mox_target, mox_getx64) +
                                        (mox_target_slot_count + 1) * sizeof(void (*)()),
              "mox_target has exactly the slots the checks cover, then backend_data");
// Pins backend_data right behind the last slot, 81 * 8 = 648 bytes past mox_getx64 with 8-byte
// pointers. The total size alone would not notice a slot moved behind it.
static_assert(offsetof(mox_target, backend_data) ==
              offsetof(mox_target, mox_getx64) + mox_target_slot_count * sizeof(void (*)()));

// True when the vector has a name and every slot is filled; vectors static_assert it.
constexpr bool mox_target_complete(const mox_target &t) {
  // The name is a property and so has no entry in the table. The other properties are not pointers
  // and are not tested.
  if (!mox_slot_filled(t.name)) return false;
  // Stops at the first empty slot. The result is a bare bool, so a failing static_assert says that
  // the vector is incomplete but not which slot is missing.
  for (auto check : mox_target_slot_checks)
    if (!check(t)) return false;
  return true;
}

// Slot stubs, typed at the slot they fill: `.close_and_cleanup = mox_true` makes a
// function of exactly that slot's signature. ERR, when set, becomes the error code.
// (A named function template, not a lambda: g++ cannot compare a lambda's converted
// pointer with null in a constant expression, which mox_target_complete needs.)
template <auto Value, mox_error_type Err = mox_error_no_error>
struct mox_stub {
  // A conversion operator cannot spell a function pointer type in its own declaration. This alias
  // gives it a form from which the compiler can deduce R and A.
  template <typename R, typename... A>
  using fn = R (*)(A...);
  // The body behind every stub. It ignores its arguments, so it does not touch the handle, and the
  // signature comes wholly from the slot.
  template <typename R, typename... A>
  static R invoke(A...) {
    // Decided at compile time: a stub without an error code contains no call at all, and an error
    // recorded earlier stays in place.
    if constexpr (Err != mox_error_no_error) mox_set_error(Err);
    // The cast turns Value into whatever the slot returns: 0 becomes a null pointer for
    // _mox_make_empty_symbol and plain 0 for an int slot. In a void slot the statement is
    // discarded, so the same stub fits there too.
    if constexpr (!std::is_void_v<R>) return R(Value);
  }
  // Applied where a vector is initialised: the slot's pointer type is matched against fn<R, A...>,
  // and the result is the address of one instance of invoke. It is never null, so a stub counts as
  // a filled slot. It has to be constexpr because vectors are checked at compile time.
  template <typename R, typename... A>
  constexpr operator fn<R, A...>() const {
    return &invoke<R, A...>;
  }
};

// Refuses an operation: the caller gets false and finds mox_error_invalid_operation.
inline constexpr mox_stub<false, mox_error_invalid_operation> mox_false{};
// Suits a hook with nothing to do: success, with the last error untouched.
inline constexpr mox_stub<true> mox_true{};
// The refusing stub for slots that return a pointer; its 0 is cast to null.
inline constexpr mox_stub<0, mox_error_invalid_operation> mox_nullvoidptr{};
// Reports an empty result rather than a failure: 0 entries and no error. _mox_n1 is its failing
// counterpart, -1 with mox_error_invalid_operation.
inline constexpr mox_stub<0L> mox_0l{};
inline constexpr mox_stub<-1L, mox_error_invalid_operation> _mox_n1{};
// Meant for void slots, where the value is discarded. In a slot that returns something it would
// give 0 without an error.
inline constexpr mox_stub<0> mox_void{};
// Fills a _mox_check_format element with a plain no: null and mox_error_wrong_format.
inline constexpr mox_stub<0, mox_error_wrong_format> _mox_dummy_target{};

// These three have the exact signatures of the core-file slots, in slot order, so a vector can
// name them there directly.
char *_mox_nocore_core_file_failing_command(mox *abfd);
int _mox_nocore_core_file_failing_signal(mox *abfd);
bool _mox_nocore_core_file_matches_executable_p(mox *core, mox *exec);
bool _mox_generic_get_section_contents_in_window(mox *abfd, mox_section *sec, mox_window *w,
                                                 file_ptr offset, mox_size_type count);

// Fits a target whose section bytes lie unconverted in the file at sec->filepos, since it only
// seeks and reads. The writer below makes the same assumption.
bool _mox_generic_get_section_contents(mox *abfd, mox_section *sec, void *buf, file_ptr offset,
                                       mox_size_type count);
bool _mox_generic_set_section_contents(mox *abfd, mox_section *sec, const void *buf,
                                       file_ptr offset, mox_size_type count);

// Dispatch through a handle's vector.
#define MOX_SEND(abfd, slot, args) ((*((abfd)->xvec->slot)) args)
// The format picks the array element without a range test, so it has to be below mox_type_end. The
// macro evaluates abfd twice, and args usually names it again, so it must be an expression without
// side effects. args brings its own parentheses, as in (abfd). Neither macro tests the slot for
// null; that is why vectors assert mox_target_complete.
#define MOX_SEND_FMT(abfd, slot, args) \
  ((*((abfd)->xvec->slot[static_cast<int>((abfd)->format)])) args)


// Generic slot implementations the vectors share: minisymbols and BSD-style archives.
long _mox_generic_read_minisymbols(mox *abfd, bool dynamic, void **minisymsp,
                                   unsigned *sizep);
mox_symbol *_mox_generic_minisymbol_to_symbol(mox *abfd, bool dynamic, const void *minisym,
                                              mox_symbol *sym);
void *_mox_generic_read_ar_hdr(mox *abfd);
mox *_mox_generic_get_elt_at_index(mox *abfd, symindex index);
bool _mox_generic_mkarchive(mox *abfd);
bool _mox_write_archive_contents(mox *arch);
bool _mox_slurp_extended_name_table(mox *abfd);
bool _mox_archive_bsd_construct_extended_name_table(mox *abfd, char **tabloc,
                                                    mox_size_type *tablen,
                                                    const char **name);

// Small-data services of a flavour that has them; the generic gp entries of libmox.h
// dispatch to them (only the ECOFF back end defines a table).
struct mox_gp_ops {
  // The gp entries call these members without testing them for null, so a table has to fill all
  // four.
  mox_vma (*get_gp_size)(mox *);
  void (*set_gp_size)(mox *, mox_vma);
  mox_vma (*get_gp_value)(mox *);
  void (*set_gp_value)(mox *, mox_vma);
};
extern const mox_gp_ops ecoff_gp_ops;
// The small-data services of a flavour, or null (the registry of targets answers).
const mox_gp_ops *_mox_flavour_gp_ops(mox_flavour flavour);

#endif
