// The object-file library's public types and operations.
//
// Every file is an open-file handle (`mox`) whose format-dependent work goes through its
// target vector (`mox_target`), a constant table of properties, byte-order routines and
// typed operation slots. Records hung on a handle live in its objalloc pool and die with
// it, so they are trivially destructible aggregates with intrusive links.
//
// Target values (addresses, sizes, symbol values, addends) are 32 bits and wrap; file
// positions are 64 bits.
#ifndef OBJFILE_LIBMOX_H
#define OBJFILE_LIBMOX_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include <sys/stat.h>

#include "objfile/reloc-codes.h"
#include "utility/pool.h"

struct objalloc;

// ---------------------------------------------------------------------------------------
// Scalar types

typedef uint32_t mox_vma;         // target address
typedef int32_t mox_signed_vma;   // signed view of a target value
typedef uint32_t mox_size_type;   // target size
typedef int64_t file_ptr;         // host file position
typedef unsigned long symindex;   // index into an archive symbol map

struct mox;
struct mox_section;
struct mox_symbol;
struct mox_target;
struct mox_arch_info;
struct mox_reloc_entry;
struct mox_reloc_howto;
struct mox_link_info;
struct mox_link_order;
struct mox_link_hash_table;
struct mox_armap_out_entry;
struct mox_window;
struct mox_symbol_info_record;
struct alent;

enum mox_format : int { mox_unknown = 0, mox_object = 1, mox_archive = 2, mox_core = 3,
                        mox_type_end = 4 };

enum mox_direction : int { no_direction = 0, read_direction = 1, write_direction = 2,
                           both_direction = 3 };

enum mox_flavour : int {
  mox_target_unknown_flavour = 0,
  mox_target_aout_flavour = 1,
  mox_target_coff_flavour = 2,
  mox_target_ecoff_flavour = 3,
  mox_target_elf_flavour = 4,
  mox_target_ieee_flavour = 5,
  mox_target_tekhex_flavour = 8,
  mox_target_srec_flavour = 9,
  mox_target_ihex_flavour = 10,
};

enum mox_endian : int { MOX_ENDIAN_BIG = 0, MOX_ENDIAN_LITTLE = 1, MOX_ENDIAN_UNKNOWN = 2 };

// ---------------------------------------------------------------------------------------
// Errors

enum mox_error_type : int {
  mox_error_no_error = 0,
  mox_error_system_call,
  mox_error_invalid_target,
  mox_error_wrong_format,
  mox_error_invalid_operation,
  mox_error_no_memory,
  mox_error_no_symbols,
  mox_error_no_armap,
  mox_error_no_more_archived_files,
  mox_error_malformed_archive,
  mox_error_file_not_recognized,
  mox_error_file_ambiguously_recognized,
  mox_error_no_contents,
  mox_error_nonrepresentable_section,
  mox_error_no_debug_section,
  mox_error_bad_value,
  mox_error_file_truncated,
  mox_error_file_too_big,
  mox_error_invalid_error_code,
};

typedef void (*mox_error_handler_type)(const char *format, ...);

extern mox_error_type mox_error;
extern const char *const mox_errmsgs[];
extern mox_error_handler_type _mox_error_handler;
extern const char *_mox_error_program_name;

mox_error_type mox_get_error();
void mox_set_error(mox_error_type code);
const char *mox_errmsg(mox_error_type code);
void mox_perror(const char *message);
void _mox_default_error_handler(const char *format, ...) __attribute__((format(printf, 1, 2)));
mox_error_handler_type mox_set_error_handler(mox_error_handler_type handler);
void mox_set_error_program_name(const char *name);
// Reports "mox assertion fail FILE:LINE" through the handler; the caller goes on.
void mox_assert(const char *file, int line);
#define MOX_ASSERT(cond) \
  do { if (!(cond)) mox_assert(__FILE__, __LINE__); } while (0)

// ---------------------------------------------------------------------------------------
// File flags

constexpr uint32_t NO_FLAGS = 0x000;
constexpr uint32_t HAS_RELOC = 0x001;
constexpr uint32_t EXEC_P = 0x002;
constexpr uint32_t HAS_LINENO = 0x004;
constexpr uint32_t HAS_DEBUG = 0x008;
constexpr uint32_t HAS_SYMS = 0x010;
constexpr uint32_t HAS_LOCALS = 0x020;
constexpr uint32_t DYNAMIC = 0x040;
constexpr uint32_t WP_TEXT = 0x080;
constexpr uint32_t D_PAGED = 0x100;
constexpr uint32_t MOX_IS_RELAXABLE = 0x200;
constexpr uint32_t MOX_TRADITIONAL_FORMAT = 0x400;

// ---------------------------------------------------------------------------------------
// The open-file handle

struct mox_stream_block;  // the open-file cache's buffer of a stream

struct mox {
  const char *filename;             // not copied; the caller keeps it alive
  const mox_target *xvec;           // the handle's target vector
  FILE *iostream;                   // the C stream while the file is open
  bool cacheable;                   // the file cache may close and reopen the stream
  bool target_defaulted;            // no target was named
  mox *lru_prev, *lru_next;         // ring of open files
  file_ptr where;                   // next read/write position, relative to the handle
  mox_stream_block *stream_block;   // the cache's buffer of the open stream, or null
  bool opened_once;                 // the output file exists; a reopen keeps its contents
  mox_format format;
  mox_direction direction;
  uint32_t flags;                   // file flags above
  file_ptr origin;                  // archive member: where its data start in the archive
  bool output_has_begun;            // sections can no longer be added or resized
  mox_section *sections;            // list in creation order
  mox_section **section_tail;       // where the next section is linked
  unsigned section_count;
  mox_vma start_address;
  unsigned symcount;                // output symbol count
  mox_symbol **outsymbols;          // output symbols given with mox_set_symtab
  const mox_arch_info *arch_info;
  void *arelt_data;                 // archive member: its mox_element_data
  mox *my_archive;                  // archive member: the containing archive
  mox *next;                        // output archive member: the next member (not owned)
  mox *archive_head;                // output archive: the first member
  bool has_armap;
  mox *link_next;                   // the linker's chain of input files
  int archive_pass;                 // used by the generic linker's archive search
  void *tdata;                      // the back end's private record
  void *usrdata;                    // left to the program
  objalloc *memory;                 // the handle's pool
};

// ---------------------------------------------------------------------------------------
// Sections

constexpr uint32_t SEC_NO_FLAGS = 0x000;
constexpr uint32_t SEC_ALLOC = 0x001;
constexpr uint32_t SEC_LOAD = 0x002;
constexpr uint32_t SEC_RELOC = 0x004;
constexpr uint32_t SEC_READONLY = 0x010;
constexpr uint32_t SEC_CODE = 0x020;
constexpr uint32_t SEC_DATA = 0x040;
constexpr uint32_t SEC_ROM = 0x080;
constexpr uint32_t SEC_CONSTRUCTOR = 0x100;
constexpr uint32_t SEC_CONSTRUCTOR_TEXT = 0x1100;
constexpr uint32_t SEC_CONSTRUCTOR_DATA = 0x2100;
constexpr uint32_t SEC_CONSTRUCTOR_BSS = 0x3100;
constexpr uint32_t SEC_HAS_CONTENTS = 0x200;
constexpr uint32_t SEC_NEVER_LOAD = 0x400;
constexpr uint32_t SEC_SHARED_LIBRARY = 0x800;
constexpr uint32_t SEC_IS_COMMON = 0x8000;
constexpr uint32_t SEC_DEBUGGING = 0x10000;
constexpr uint32_t SEC_IN_MEMORY = 0x20000;
constexpr uint32_t SEC_EXCLUDE = 0x40000;
constexpr uint32_t SEC_SORT_ENTRIES = 0x80000;
constexpr uint32_t SEC_LINK_ONCE = 0x100000;
constexpr uint32_t SEC_LINK_DUPLICATES = 0x600000;
constexpr uint32_t SEC_LINK_DUPLICATES_DISCARD = 0x0;
constexpr uint32_t SEC_LINK_DUPLICATES_ONE_ONLY = 0x200000;
constexpr uint32_t SEC_LINK_DUPLICATES_SAME_SIZE = 0x400000;
constexpr uint32_t SEC_LINK_DUPLICATES_SAME_CONTENTS = 0x600000;

struct mox_section {
  const char *name;                 // not copied
  int index;                        // creation order in the handle, from 0
  mox_section *next;
  uint32_t flags;
  unsigned user_set_vma : 1;        // the address was set by the user
  unsigned reloc_done : 1;          // relocations applied in place: cooked size is current
  unsigned linker_mark : 1;
  mox_vma vma;
  mox_vma lma;
  mox_size_type cooked_size;
  mox_size_type raw_size;
  mox_vma output_offset;
  mox_section *output_section;
  unsigned alignment_power;
  mox_reloc_entry *relocation;      // read by the back end
  mox_reloc_entry **orelocation;    // output relocations (mox_set_reloc)
  unsigned reloc_count;
  file_ptr filepos;                 // contents
  file_ptr rel_filepos;             // relocations
  file_ptr line_filepos;            // line numbers
  void *userdata;
  uint8_t *contents;                // with SEC_IN_MEMORY
  alent *lineno;
  unsigned lineno_count;
  file_ptr moving_line_filepos;
  int target_index;
  void *used_by_mox;                // the back end's per-section data
  void *constructor_chain;
  mox *owner;
  mox_symbol *symbol;               // the section symbol
  mox_symbol **symbol_ptr_ptr;      // what relocations against the section refer to
  mox_link_order *link_order_head;
  mox_link_order *link_order_tail;
};

// The current size that writes check.
inline mox_size_type mox_section_size(const mox_section *s) {
  return s->reloc_done ? s->cooked_size : s->raw_size;
}

// The four standard sections, shared by every handle and compared by address.
extern mox_section mox_abs_section;
extern mox_section mox_und_section;
extern mox_section mox_com_section;
extern mox_section mox_ind_section;
extern mox_symbol *mox_abs_symbol;
extern mox_symbol *mox_und_symbol;
extern mox_symbol *mox_com_symbol;
extern mox_symbol *mox_ind_symbol;

inline bool mox_is_abs_section(const mox_section *s) { return s == &mox_abs_section; }
inline bool mox_is_und_section(const mox_section *s) { return s == &mox_und_section; }
inline bool mox_is_ind_section(const mox_section *s) { return s == &mox_ind_section; }
inline bool mox_is_com_section(const mox_section *s) {
  return s == &mox_com_section || (s != nullptr && (s->flags & SEC_IS_COMMON) != 0);
}

mox_section *mox_get_section_by_name(mox *abfd, const char *name);
mox_section *mox_make_section_old_way(mox *abfd, const char *name);
mox_section *mox_make_section(mox *abfd, const char *name);
mox_section *mox_make_section_anyway(mox *abfd, const char *name);
bool mox_set_section_flags(mox *abfd, mox_section *sec, uint32_t flags);
void mox_map_over_sections(mox *abfd, void (*fn)(mox *, mox_section *, void *), void *arg);
bool mox_set_section_size(mox *abfd, mox_section *sec, mox_size_type size);
bool mox_set_section_contents(mox *abfd, mox_section *sec, const void *data, file_ptr offset,
                              mox_size_type count);
bool mox_get_section_contents(mox *abfd, mox_section *sec, void *buf, file_ptr offset,
                              mox_size_type count);

// ---------------------------------------------------------------------------------------
// Symbols

constexpr uint32_t BSF_NO_FLAGS = 0x00000;
constexpr uint32_t BSF_LOCAL = 0x00001;
constexpr uint32_t BSF_GLOBAL = 0x00002;
constexpr uint32_t BSF_EXPORT = BSF_GLOBAL;
constexpr uint32_t BSF_DEBUGGING = 0x00008;
constexpr uint32_t BSF_FUNCTION = 0x00010;
constexpr uint32_t BSF_WEAK = 0x00080;
constexpr uint32_t BSF_SECTION_SYM = 0x00100;
constexpr uint32_t BSF_OLD_COMMON = 0x00200;
constexpr uint32_t BSF_NOT_AT_END = 0x00400;
constexpr uint32_t BSF_CONSTRUCTOR = 0x00800;
constexpr uint32_t BSF_WARNING = 0x01000;
constexpr uint32_t BSF_INDIRECT = 0x02000;
constexpr uint32_t BSF_FILE = 0x04000;
constexpr uint32_t BSF_DYNAMIC = 0x08000;
constexpr uint32_t BSF_OBJECT = 0x10000;

struct mox_symbol {
  mox *the_mox;                     // owner
  const char *name;                 // not copied
  mox_vma value;                    // offset from the start of its section
  uint32_t flags;
  mox_section *section;
  union {
    void *p;
    mox_vma i;
  } udata;
};

// Filled for the tools; none of the system's back ends fills the stab fields.
struct mox_symbol_info_record {
  mox_vma value;
  char type;                        // class letter
  const char *name;
  unsigned char stab_type;
  char stab_other;
  short stab_desc;
  const char *stab_name;
};
typedef mox_symbol_info_record symbol_info;

enum mox_print_symbol_type : int {
  mox_print_symbol_name = 0,
  mox_print_symbol_more = 1,
  mox_print_symbol_all = 2,
};

// A line-number entry: line 0 carries the function's symbol, others an offset.
struct alent {
  union {
    mox_symbol *sym;
    mox_vma offset;
  } u;
  unsigned line_number;
};

bool mox_set_symtab(mox *abfd, mox_symbol **symbols, unsigned count);
bool mox_is_local_label(mox *abfd, mox_symbol *sym);
int mox_decode_symclass(mox_symbol *sym);
const char *mox_symbol_info(mox_symbol *sym, symbol_info *ret);
void mox_print_symbol_vandf(FILE *stream, mox_symbol *sym);

// Native COFF symbol entries (their fields are never filled in this system).
struct coff_internal_syment {
  const char *n_name;
  mox_vma n_value;
  int n_scnum;
  unsigned n_type;
  int n_sclass;
  int n_numaux;
};

union coff_internal_auxent {
  uint8_t raw[18];
};

// A symbol's native COFF entries; false ("Invalid operation") for every vector of this
// system, none of which has the COFF flavour.
bool mox_coff_get_syment(mox *abfd, mox_symbol *symbol, coff_internal_syment *entry);
bool mox_coff_get_auxent(mox *abfd, mox_symbol *symbol, int index,
                         coff_internal_auxent *entry);

// ---------------------------------------------------------------------------------------
// Architectures

enum mox_architecture : int { mox_arch_unknown = 0, mox_arch_obscure = 1, mox_arch_mips = 7 };

constexpr unsigned long mox_mach_mips3000 = 3000;
constexpr unsigned long mox_mach_mips3900 = 3900;
constexpr unsigned long mox_mach_mips4000 = 4000;
constexpr unsigned long mox_mach_mips4010 = 4010;
constexpr unsigned long mox_mach_mips4100 = 4100;
constexpr unsigned long mox_mach_mips4300 = 4300;
constexpr unsigned long mox_mach_mips4400 = 4400;
constexpr unsigned long mox_mach_mips4600 = 4600;
constexpr unsigned long mox_mach_mips4650 = 4650;
constexpr unsigned long mox_mach_mips5000 = 5000;
constexpr unsigned long mox_mach_mips6000 = 6000;
constexpr unsigned long mox_mach_mips8000 = 8000;
constexpr unsigned long mox_mach_mips10000 = 10000;
constexpr unsigned long mox_mach_mips16 = 16;

struct mox_arch_info {
  int bits_per_word;
  int bits_per_address;
  int bits_per_byte;
  mox_architecture arch;
  unsigned long mach;
  const char *arch_name;
  const char *printable_name;
  unsigned section_align_power;
  bool the_default;
  const mox_arch_info *(*compatible)(const mox_arch_info *a, const mox_arch_info *b);
  bool (*scan)(const mox_arch_info *info, const char *text);
  const mox_arch_info *next;
};

extern const mox_arch_info mox_default_arch_struct;
extern const mox_arch_info mox_mips_arch;
extern const mox_arch_info *const mox_archures_list[];

mox_architecture mox_get_arch(const mox *abfd);
unsigned long mox_get_mach(const mox *abfd);
unsigned mox_arch_bits_per_address(const mox *abfd);
const char *mox_printable_name(const mox *abfd);
const mox_arch_info *mox_lookup_arch(mox_architecture arch, unsigned long machine);
const char *mox_printable_arch_mach(mox_architecture arch, unsigned long machine);
bool mox_default_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine);
bool mox_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine);
const mox_arch_info *mox_scan_arch(const char *text);
const mox_arch_info *mox_arch_get_compatible(const mox *a, const mox *b);
const mox_arch_info *mox_default_compatible(const mox_arch_info *a, const mox_arch_info *b);
bool mox_default_scan(const mox_arch_info *info, const char *text);

// ---------------------------------------------------------------------------------------
// Relocations

enum mox_reloc_status : int {
  mox_reloc_ok = 0,
  mox_reloc_overflow = 1,
  mox_reloc_outofrange = 2,
  mox_reloc_continue = 3,
  mox_reloc_notsupported = 4,
  mox_reloc_other = 5,
  mox_reloc_undefined = 6,
  mox_reloc_dangerous = 7,
};

enum complain_overflow : int {
  complain_overflow_dont = 0,
  complain_overflow_bitfield = 1,
  complain_overflow_signed = 2,
  complain_overflow_unsigned = 3,
};

struct mox_reloc_entry {
  mox_symbol **sym_ptr_ptr;         // a symbol table slot or a section's symbol_ptr_ptr
  mox_vma address;                  // offset of the field in its section
  mox_vma addend;
  const mox_reloc_howto *howto;
};
typedef mox_reloc_entry arelent;

typedef mox_reloc_status (*mox_reloc_special_fn)(mox *abfd, mox_reloc_entry *reloc,
                                                 mox_symbol *symbol, void *data,
                                                 mox_section *input_section, mox *output_mox,
                                                 char **error_message);

struct mox_reloc_howto {
  unsigned type;
  unsigned rightshift;
  int size;                         // size code: 0 1 2 3 4 8 -1 -2
  unsigned bitsize;
  bool pc_relative;
  unsigned bitpos;
  complain_overflow complain_on_overflow;
  mox_reloc_special_fn special_function;
  const char *name;
  bool partial_inplace;
  uint32_t src_mask;
  uint32_t dst_mask;
  bool pcrel_offset;
};

extern const char *const mox_reloc_code_real_names[];

const mox_reloc_howto *mox_reloc_type_lookup(mox *abfd, mox_reloc_code code);
const char *mox_get_reloc_code_name(mox_reloc_code code);
unsigned mox_get_reloc_size(const mox_reloc_howto *howto);
mox_reloc_status mox_check_overflow(complain_overflow how, unsigned bitsize,
                                    unsigned rightshift, mox_vma relocation);
mox_reloc_status mox_perform_relocation(mox *abfd, mox_reloc_entry *reloc, void *data,
                                        mox_section *input_section, mox *output_mox,
                                        char **error_message);
mox_reloc_status mox_install_relocation(mox *abfd, mox_reloc_entry *reloc, void *data_start,
                                        mox_vma data_start_offset,
                                        mox_section *input_section, char **error_message);

// The system's vectors.
extern const mox_target ecoff_big_vec;
extern const mox_target ecoff_little_vec;
extern const mox_target ecoff_biglittle_vec;  // not in the selectable list
extern const mox_target srec_vec;
extern const mox_target symbolsrec_vec;
extern const mox_target tekhex_vec;
extern const mox_target binary_vec;
extern const mox_target ihex_vec;

extern const mox_target *const mox_target_vector[];
extern const mox_target *mox_default_vector[];
extern const size_t _mox_target_vector_entries;

const mox_target *find_target(const char *name);
bool mox_set_default_target(const char *name);
const mox_target *mox_find_target(const char *name, mox *abfd);
const char **mox_target_list();
bool mox_check_format(mox *abfd, mox_format format);
bool mox_check_format_matches(mox *abfd, mox_format format, char ***matching);
bool mox_set_format(mox *abfd, mox_format format);

// The target vector's properties, for any vector (the slots are the back ends' own).
const char *mox_target_name(const mox_target *target);
mox_flavour mox_target_flavour(const mox_target *target);
mox_endian mox_target_byteorder(const mox_target *target);
mox_endian mox_target_header_byteorder(const mox_target *target);
uint32_t mox_target_object_flags(const mox_target *target);
uint32_t mox_target_section_flags(const mox_target *target);
char mox_target_symbol_leading_char(const mox_target *target);
unsigned mox_target_ar_max_namelen(const mox_target *target);

// The same of a handle's vector.
const char *mox_get_target(const mox *abfd);
mox_flavour mox_get_flavour(const mox *abfd);
bool mox_big_endian(const mox *abfd);
bool mox_little_endian(const mox *abfd);
bool mox_header_big_endian(const mox *abfd);
bool mox_header_little_endian(const mox *abfd);
char mox_get_symbol_leading_char(const mox *abfd);
// Gives the handle a private copy of its vector whose data byte order property is `order`
// (what a disassembler is told); false ("Invalid operation") for MOX_ENDIAN_UNKNOWN.
bool mox_set_data_byteorder(mox *abfd, mox_endian order);

// Operations of a handle's vector, one entry each.
long mox_get_symtab_upper_bound(mox *abfd);
long mox_canonicalize_symtab(mox *abfd, mox_symbol **location);
mox_symbol *mox_make_empty_symbol(mox *abfd);
void mox_print_symbol(mox *abfd, FILE *f, mox_symbol *s, mox_print_symbol_type how);
void mox_get_symbol_info(mox *abfd, mox_symbol *s, symbol_info *info);
alent *mox_get_lineno(mox *abfd, mox_symbol *sym);
bool mox_find_nearest_line(mox *abfd, mox_section *sec, mox_symbol **syms, mox_vma offset,
                           const char **file, const char **func, unsigned *line);
long mox_read_minisymbols(mox *abfd, bool dynamic, void **minisyms, unsigned *size);
mox_symbol *mox_minisymbol_to_symbol(mox *abfd, bool dynamic, const void *m, mox_symbol *sym);
long mox_get_dynamic_symtab_upper_bound(mox *abfd);
long mox_canonicalize_dynamic_symtab(mox *abfd, mox_symbol **location);
long mox_get_dynamic_reloc_upper_bound(mox *abfd);
long mox_canonicalize_dynamic_reloc(mox *abfd, mox_reloc_entry **relocs, mox_symbol **syms);
int mox_sizeof_headers(mox *abfd, bool relocatable);
bool mox_copy_private_mox_data(mox *ibfd, mox *obfd);
bool mox_copy_private_section_data(mox *ibfd, mox_section *isec, mox *obfd, mox_section *osec);
bool mox_merge_private_mox_data(mox *ibfd, mox *obfd);
bool mox_print_private_mox_data(mox *abfd, FILE *file);
bool mox_free_cached_info(mox *abfd);
int mox_stat_arch_elt(mox *member, struct stat *st);
mox *mox_get_elt_at_index(mox *archive, symindex index);
bool mox_update_armap_timestamp(mox *archive);
// The vector's own answers to the core-file queries, unchecked; the checked entries
// (mox_core_file_failing_command and friends) belong to the tool library.
char *mox_target_core_file_failing_command(mox *abfd);
int mox_target_core_file_failing_signal(mox *abfd);
bool mox_target_core_file_matches_executable_p(mox *core, mox *exec);

// ---------------------------------------------------------------------------------------
// Handles: opening, closing, pools

mox *mox_openr(const char *filename, const char *target);
mox *mox_fdopenr(const char *filename, const char *target, int fd);
mox *mox_openw(const char *filename, const char *target);
// Writes an output's contents, then releases the handle; a failed write leaves it open.
bool mox_close(mox *abfd);
// Releases a handle without writing anything: for an output that is given up, or one
// whose mox_close failed.
bool mox_close_all_done(mox *abfd);
void *mox_alloc(mox *abfd, size_t size);
void *mox_zalloc(mox *abfd, size_t size);
void mox_release(mox *abfd, void *block);
void mox_init();

// A zero-filled pool record of a trivially destructible type.
template <typename T>
T *mox_zalloc_new(mox *abfd) {
  return pool_place<T>(mox_alloc(abfd, sizeof(T)));
}

long mox_get_reloc_upper_bound(mox *abfd, mox_section *sec);
long mox_canonicalize_reloc(mox *abfd, mox_section *sec, mox_reloc_entry **relocs,
                            mox_symbol **symbols);
void mox_set_reloc(mox *abfd, mox_section *sec, mox_reloc_entry **relocs, unsigned count);
bool mox_set_file_flags(mox *abfd, uint32_t flags);
bool mox_set_start_address(mox *abfd, mox_vma address);
mox_vma mox_get_gp_size(mox *abfd);
void mox_set_gp_size(mox *abfd, mox_vma size);
mox_vma _mox_get_gp_value(mox *abfd);
void _mox_set_gp_value(mox *abfd, mox_vma value);
mox_vma mox_scan_vma(const char *text, const char **end, int base);
bool mox_record_phdr(mox *abfd, unsigned long type, bool flags_valid, uint32_t flags,
                     bool at_valid, mox_vma at, bool includes_filehdr, bool includes_phdrs,
                     unsigned count, mox_section **secs);

// ---------------------------------------------------------------------------------------
// File access and the open-file cache

// mox_read and mox_write transfer size * nitems bytes and return the number of bytes moved.
size_t mox_read(void *ptr, size_t size, size_t nitems, mox *abfd);
size_t mox_write(const void *ptr, size_t size, size_t nitems, mox *abfd);
int mox_seek(mox *abfd, file_ptr position, int whence);
file_ptr mox_tell(mox *abfd);
int mox_stat(mox *abfd, struct stat *st);
// Closes the handle's stream without writing anything; the next access reopens it.
bool mox_cache_close(mox *abfd);
unsigned mox_log2(uint32_t x);
bool mox_generic_is_local_label_name(mox *abfd, const char *name);
void *mox_malloc(size_t size);
void *mox_realloc(void *ptr, size_t size);
void *mox_zmalloc(size_t size);

// Byte-order routines.
uint64_t mox_getb64(const void *p);
uint64_t mox_getl64(const void *p);
int64_t mox_getb_signed_64(const void *p);
int64_t mox_getl_signed_64(const void *p);
void mox_putb64(uint64_t v, void *p);
void mox_putl64(uint64_t v, void *p);
uint32_t mox_getb32(const void *p);
uint32_t mox_getl32(const void *p);
int32_t mox_getb_signed_32(const void *p);
int32_t mox_getl_signed_32(const void *p);
void mox_putb32(uint32_t v, void *p);
void mox_putl32(uint32_t v, void *p);
uint32_t mox_getb16(const void *p);
uint32_t mox_getl16(const void *p);
int32_t mox_getb_signed_16(const void *p);
int32_t mox_getl_signed_16(const void *p);
void mox_putb16(uint32_t v, void *p);
void mox_putl16(uint32_t v, void *p);

// Data and header accessors through a handle's vector (data: section contents; h: headers).
inline uint32_t mox_get_8(const mox *, const void *p) { return *static_cast<const uint8_t *>(p); }
inline void mox_put_8(const mox *, uint32_t v, void *p) { *static_cast<uint8_t *>(p) = uint8_t(v); }
uint32_t mox_get_16(const mox *abfd, const void *p);
int32_t mox_get_signed_16(const mox *abfd, const void *p);
void mox_put_16(const mox *abfd, uint32_t v, void *p);
uint32_t mox_get_32(const mox *abfd, const void *p);
int32_t mox_get_signed_32(const mox *abfd, const void *p);
void mox_put_32(const mox *abfd, uint32_t v, void *p);
uint32_t mox_h_get_16(const mox *abfd, const void *p);
int32_t mox_h_get_signed_16(const mox *abfd, const void *p);
void mox_h_put_16(const mox *abfd, uint32_t v, void *p);
uint32_t mox_h_get_32(const mox *abfd, const void *p);
int32_t mox_h_get_signed_32(const mox *abfd, const void *p);
void mox_h_put_32(const mox *abfd, uint32_t v, void *p);

// ---------------------------------------------------------------------------------------
// String hash tables

struct mox_hash_entry {
  mox_hash_entry *next;             // next in the same bucket
  const char *string;
  uint32_t hash;
};

struct mox_hash_table;
typedef mox_hash_entry *(*mox_hash_newfunc_type)(mox_hash_entry *, mox_hash_table *,
                                                 const char *);

struct mox_hash_table {
  mox_hash_entry **table;
  unsigned size;
  mox_hash_newfunc_type newfunc;
  objalloc *memory;
  // Once the chains grow long, a lookup index over the same entries (open addressing on
  // the full hash, grown by doubling) finds names in constant time; the buckets keep the
  // traversal order.
  mox_hash_entry **index;
  unsigned index_mask;
  unsigned count;
};

constexpr unsigned mox_default_hash_table_size = 4051;

uint32_t mox_hash_string(const char *key, size_t *len_out);
bool mox_hash_table_init_n(mox_hash_table *table, mox_hash_newfunc_type newfunc,
                           unsigned size);
bool mox_hash_table_init(mox_hash_table *table, mox_hash_newfunc_type newfunc);
void mox_hash_table_free(mox_hash_table *table);
mox_hash_entry *mox_hash_lookup(mox_hash_table *table, const char *key, bool create,
                                bool copy);
void mox_hash_replace(mox_hash_table *table, mox_hash_entry *old, mox_hash_entry *nw);
void *mox_hash_allocate(mox_hash_table *table, size_t size);
void mox_hash_traverse(mox_hash_table *table, bool (*fn)(mox_hash_entry *, void *),
                       void *info);
mox_hash_entry *mox_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                 const char *string);

// ---------------------------------------------------------------------------------------
// Archives (records in objfile/archive.h)

struct mox_archive_data;
struct mox_element_data;

// One entry of a symbol index being written.
struct mox_armap_out_entry {
  const char **name;
  mox *abfd;                        // the defining member
  file_ptr namidx;                  // offset of the name in the string area
};

// One entry of a symbol index read from a file.
struct mox_armap_entry {
  const char *name;
  file_ptr file_offset;             // the defining member's header
};
typedef mox_armap_entry carsym;

constexpr symindex MOX_NO_MORE_SYMBOLS = ~symindex(0);

mox *mox_openr_next_archived_file(mox *archive, mox *previous);
mox *mox_generic_openr_next_archived_file(mox *archive, mox *previous);
int mox_generic_stat_arch_elt(mox *abfd, struct stat *st);
bool mox_set_archive_head(mox *output, mox *new_head);
symindex mox_get_next_mapent(mox *abfd, symindex previous, carsym **entry);
void mox_dont_truncate_arname(mox *abfd, const char *path, char *header);
void mox_bsd_truncate_arname(mox *abfd, const char *path, char *header);

#endif
