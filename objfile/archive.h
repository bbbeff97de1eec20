// Archives: the member header and its name rules, the per-archive and per-member records,
// member handles and their cache, the BSD and COFF symbol indexes, the long-name table,
// and writing a whole archive.
//
// An archive is "!<arch>\n" followed by members, each at an even position: a 60-byte
// ASCII header, the data, and a "\n" after odd-sized data. Member handles share the
// archive's stream; their positions are relative to the member's data (mox::origin).
//
// Not here: the ECOFF symbol map member and ECOFF archive recognition (ecoff.h), which
// read and write their member with the pieces below. Member names are kept as read; they
// are data, not paths, and it is the programs that create files from them that must
// refuse absolute or "../" names.
#ifndef OBJFILE_ARCHIVE_H
#define OBJFILE_ARCHIVE_H

#include <cstddef>

#include "objfile/libmox-target.h"
#include "objfile/libmox.h"

// ---------------------------------------------------------------------------------------
// File format

inline constexpr char MOX_ARMAG[] = "!<arch>\n";
constexpr size_t MOX_SARMAG = 8;
inline constexpr char MOX_ARFMAG[] = "`\n";

// The member header as it lies in the file: ASCII fields padded with blanks.
struct mox_ar_hdr {
  char ar_name[16];                 // name, or a reference to a long name
  char ar_date[12];                 // modification time, decimal seconds
  char ar_uid[6];                   // owner, decimal
  char ar_gid[6];                   // group, decimal
  char ar_mode[8];                  // file mode, octal
  char ar_size[10];                 // data size, decimal
  char ar_fmag[2];                  // "`\n"
};
constexpr size_t MOX_AR_HDR_SIZE = 60;
static_assert(sizeof(mox_ar_hdr) == MOX_AR_HDR_SIZE, "on-disk member header");

// ---------------------------------------------------------------------------------------
// Records

// One cached member handle. The entries form the list the archive data holds; `hash_next`
// chains the entries of one bucket of the position index.
struct mox_element_cache_entry {
  file_ptr filepos;                 // the member's header
  mox *member;
  mox_element_cache_entry *next;
  mox_element_cache_entry *prev;
  mox_element_cache_entry *hash_next;
};

// The format data (mox::tdata) of an archive handle, zero-filled in the archive's pool.
struct mox_archive_data {
  file_ptr first_file_filepos;      // first member header after the index and name table
  mox_element_cache_entry *cache;   // every member handle opened so far
  mox *archive_head;                // output archive: first member
  carsym *symdefs;                  // the symbol index
  symindex symdef_count;
  char *extended_names;             // long-name table, names ended by zero bytes
  long armap_timestamp;
  file_ptr armap_datepos;           // where the index date lies in the file
  void *tdata;                      // back end's own data (the raw ECOFF map)
  mox_size_type extended_names_size;  // bytes of extended_names, for offset checks
  // Index of `cache` by header position, so repeated opens (the linker's) stay cheap.
  mox_element_cache_entry **cache_index;
  unsigned cache_index_size;        // a power of two, or 0 before the first member
  unsigned cache_count;
};

// The element data (mox::arelt_data) of a member handle, from the archive's pool; the
// copy of the header follows the record in the same block, then a name read from after
// the header ("#1/N" form).
struct mox_element_data {
  char *arch_header;                // the member's 60-byte header
  file_ptr parsed_size;             // data size (without a name stored after the header)
  const char *filename;             // member name (long names point into the table)
  file_ptr extra_size;              // bytes of name between the header and the data
};

inline mox_archive_data *mox_ardata(const mox *abfd) {
  return static_cast<mox_archive_data *>(abfd->tdata);
}
inline mox_element_data *arch_eltdata(const mox *abfd) {
  return static_cast<mox_element_data *>(abfd->arelt_data);
}
inline mox_ar_hdr *arch_hdr(const mox *abfd) {
  return reinterpret_cast<mox_ar_hdr *>(arch_eltdata(abfd)->arch_header);
}
inline file_ptr arelt_size(const mox *abfd) { return arch_eltdata(abfd)->parsed_size; }

// ---------------------------------------------------------------------------------------
// Reading

// Reads the header at the archive's current position. MAG, when given, is a second
// accepted header magic. Returns a new mox_element_data (as void *, the slot's type) or
// null: "No more archived files" at the end, "Malformed archive" for bad headers.
void *_mox_generic_read_ar_hdr_mag(mox *abfd, const char *mag);

// The member whose header lies at FILEPOS, made once and then taken from the cache.
mox *_mox_get_elt_at_filepos(mox *archive, file_ptr filepos);
// A handle for a member: the archive's target, containing archive set, direction read.
mox *_mox_create_empty_archive_element_shell(mox *archive);

// The element cache, by member header position.
mox *_mox_look_for_mox_in_cache(mox *archive, file_ptr filepos);
bool _mox_add_mox_to_archive_cache(mox *archive, file_ptr filepos, mox *member);

// Reads a BSD ("__.SYMDEF") or COFF ("/") symbol index at the first member position, if
// there is one, and sets first_file_filepos past it.
bool mox_slurp_armap(mox *abfd);

// Releasing member handles. A member being closed leaves its archive's cache; an archive
// being closed closes every member handle still in its cache. Both fit the
// close_and_cleanup slot; the handle-closing code calls this before it frees a handle.
bool _mox_archive_close_and_cleanup(mox *abfd);

// ---------------------------------------------------------------------------------------
// Writing

// Builds the symbol index of the output members and hands it to the target's write_armap
// slot. ELENGTH is the long-name table's size (0 for none).
bool _mox_compute_and_write_armap(mox *arch, unsigned elength);

// Builds the long-name table for the output members and puts every short name into its
// member's header; TRAILING_SLASH ends each table name with "/\n" instead of "\n".
bool _mox_construct_extended_name_table(mox *abfd, bool trailing_slash, char **tabloc,
                                        mox_size_type *tablen);

// Element data with a header made from stat(FILENAME), in ABFD's pool. The name field is
// left blank; null with "System call error" when the file cannot be stat'ed, or with
// "File too big" when its size does not fit the header.
mox_element_data *mox_ar_hdr_from_filesystem(mox *abfd, const char *filename);

#endif
