// Archives: member headers and names, member handles and their cache, the generic symbol
// index readers, the long-name table, and writing an archive with its index.
//
// Entry points: the archive slots of the target vectors (read_ar_hdr,
// openr_next_archived_file, get_elt_at_index, stat_arch_elt, slurp_extended_name_table,
// construct_extended_name_table, truncate_arname, set_format and write_format_contents
// for archives), mox_slurp_armap, _mox_compute_and_write_armap. The ECOFF map member is
// read and written in ecoff.cpp; this file only collects the entries it is given.
#include "objfile/archive.h"

#include "objfile/ecoff-debug.h"
#include "objfile/libmox-internal.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

namespace {

// A name that fills all sixteen bytes has no terminator, so the code that reads or writes this
// field works by width and never by string length alone.
constexpr size_t ar_name_width = sizeof(mox_ar_hdr{}.ar_name);  // 16
constexpr size_t copy_chunk = 8192;
// Allocations below this size are made without first checking them against the file; a
// larger one must fit in the file, so a garbage size cannot ask for gigabytes.
constexpr file_ptr trusted_size = 1 << 20;

inline unsigned max_namelen(const mox *abfd) { return abfd->xvec->ar_max_namelen; }
inline char padchar(const mox *abfd) { return abfd->xvec->ar_pad_char; }
// Every member begins on an even offset, so the end of an odd-sized one is moved up by one: 33
// gives 34, while 34 stays 34.
inline file_ptr round_even(file_ptr x) { return x + (x & 1); }

// Short reads of archive parts are corrupt archives, unless the system failed.
void set_malformed_unless_syscall() {
  if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_malformed_archive);
}

// Reads a number that begins the field (after blanks), as the stat fields want it.
bool scan_field(const char *field, size_t width, unsigned base, long long *out) {
  size_t i = 0;
  while (i < width && field[i] == ' ') i++;
  long long v = 0;
  size_t digits = 0;
  for (; i < width; i++, digits++) {
    unsigned d;
    char c = field[i];
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else break;
    // A digit outside the base ends the number and is not an error, so "19" read in octal gives 1.
    // Callers that need the rest of the field to be blank use parse_decimal_field.
    if (d >= base) break;
    // Up to 18 digits cannot overflow; only longer fields need the check.
    if (digits >= 18 && v > (INT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  // A field of blanks alone has no value and fails, so a missing number is never taken for zero.
  if (digits == 0) return false;
  *out = v;
  return true;
}

// A decimal field holding only a number and padding (blanks or zero bytes).
bool parse_decimal_field(const char *field, size_t width, long long *out) {
  size_t i = 0;
  while (i < width && field[i] == ' ') i++;
  size_t start = i;
  while (i < width && field[i] >= '0' && field[i] <= '9') i++;
  if (i == start) return false;
  size_t end = i;
  // Whatever follows the digits must be padding: "120   " is accepted, but "12a" and "12 3" are
  // refused. The scan above has already fixed the bounds of the number, so scan_field sees digits
  // only and can fail just on overflow.
  for (; i < width; i++)
    if (field[i] != ' ' && field[i] != '\0') return false;
  return scan_field(field + start, end - start, 10, out);
}

// Whether SIZE bytes from the current position can lie within the file at all.
bool fits_in_file(mox *abfd, file_ptr size) {
  // Sizes up to one mebibyte pass without a stat call. A size that is wrong but small is still
  // caught later, when the read comes up short.
  if (size <= trusted_size) return true;
  struct stat st;
  if (mox_stat(abfd, &st) != 0) return false;
  file_ptr here = mox_tell(abfd);
  if (here < 0) return false;
  // The position within a member counts from the start of that member, so its origin is added
  // before it is compared with the size of the whole file.
  if (abfd->my_archive) here += abfd->origin;
  // The remaining length is found by subtraction, since adding a huge size to the position could
  // overflow.
  if (size > st.st_size - here) {
    mox_set_error(mox_error_malformed_archive);
    return false;
  }
  return true;
}

// Reads SIZE bytes of an archive part into a new pool block with one zero byte after it,
// so names in it always end inside the block.
char *read_part(mox *abfd, file_ptr size) {
  if (!fits_in_file(abfd, size)) return nullptr;
  // The extra byte makes even an empty part a valid empty string. The symbol index readers keep
  // pointers into this block, so on success it has to stay allocated as long as their symbols are
  // used.
  char *p = static_cast<char *>(mox_alloc(abfd, size_t(size) + 1));
  if (!p) return nullptr;
  if (mox_read(p, 1, size_t(size), abfd) != size_t(size)) {
    set_malformed_unless_syscall();
    mox_release(abfd, p);
    return nullptr;
  }
  p[size] = '\0';
  return p;
}

// Only the part after the last slash goes into an archive, so "dir/sub/foo.o" becomes "foo.o". The
// result points into the caller's string and is not a copy.
const char *normalize(mox *, const char *file) {
  const char *slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

// Puts TEXT into a header field: at most WIDTH characters, the rest left as it was.
void put_text(char *field, size_t width, const char *text) {
  size_t len = std::strlen(text);
  // No terminator is written, and text that is too long keeps its leading characters. The field
  // has to be filled with blanks beforehand, because the bytes after the text are what pads it.
  std::memcpy(field, text, len < width ? len : width);
}

// The digits of VALUE in BASE ("%lld" for 10, "%llo" for 8 of a non-negative value), into
// the end of TEXT (at least 24 bytes, zero-terminated): where they begin. Headers are made
// for every member, and printf was most of that.
char *format_number(char *text, size_t size, long long value, unsigned base) {
  char *p = text + size - 1;
  *p = '\0';
  // The negation is done in unsigned arithmetic because the most negative value has no positive
  // counterpart in a signed type.
  unsigned long long magnitude =
      value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  // Digits are produced from the last to the first, so the text grows towards the front of the
  // buffer. The loop runs at least once, which gives "0" for zero; 33188 in base 8 comes out as
  // "100644".
  do {
    *--p = char('0' + magnitude % base);
    magnitude /= base;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  return p;
}

void put_decimal(char *field, size_t width, long long value) {
  char text[32];
  put_text(field, width, format_number(text, sizeof text, value, 10));
}

// -------------------------------------------------------------------------------------
// The element cache

unsigned cache_slot(file_ptr filepos, unsigned size) {
  // Header positions are normally even, so their low bits alone would leave half of the slots
  // unused. The product carries differences into the upper half, from which the slot is taken. The
  // mask works only while the size is a power of two.
  uint64_t h = uint64_t(filepos) * 0x9e3779b97f4a7c15ull;
  return unsigned(h >> 32) & (size - 1);
}

// Starts the index at 64 slots and then doubles it, which keeps the size a power of two as
// cache_slot requires. The chains are rebuilt from the linked list of all entries, so an entry not
// yet on that list must be added by the caller afterwards.
bool grow_cache_index(mox *archive, mox_archive_data *ad) {
  unsigned size = ad->cache_index_size ? ad->cache_index_size * 2 : 64;
  // Doubling the largest power of two that an unsigned can hold wraps to zero, which is reported
  // as lack of memory.
  if (size == 0) {
    mox_set_error(mox_error_no_memory);
    return false;
  }
  auto index = static_cast<mox_element_cache_entry **>(
      mox_zalloc(archive, size * sizeof(mox_element_cache_entry *)));
  if (!index) return false;
  // The old array stays in the pool; doubling keeps the waste below the final size.
  for (mox_element_cache_entry *e = ad->cache; e; e = e->next) {
    unsigned slot = cache_slot(e->filepos, size);
    e->hash_next = index[slot];
    index[slot] = e;
  }
  ad->cache_index = index;
  ad->cache_index_size = size;
  return true;
}

// Takes an entry out of both structures that hold it: the hash chain of its slot and the doubly
// linked list of all entries. The entry itself stays in the archive's pool, and a member that was
// never cached leaves everything unchanged.
void remove_from_cache(mox_archive_data *ad, mox *member, file_ptr filepos) {
  if (!ad->cache_index) return;
  mox_element_cache_entry **link = &ad->cache_index[cache_slot(filepos, ad->cache_index_size)];
  for (; *link; link = &(*link)->hash_next) {
    mox_element_cache_entry *e = *link;
    // The handle is compared and not the position, so an entry of some other handle in the same
    // chain is kept.
    if (e->member != member) continue;
    *link = e->hash_next;
    if (e->prev) e->prev->next = e->next;
    else ad->cache = e->next;
    if (e->next) e->next->prev = e->prev;
    ad->cache_count--;
    return;
  }
}

// -------------------------------------------------------------------------------------
// Symbol index readers

bool slurp_bsd_armap(mox *abfd) {
  mox_archive_data *ad = mox_ardata(abfd);
  auto mapdata = static_cast<mox_element_data *>(MOX_SEND(abfd, _mox_read_ar_hdr_fn, (abfd)));
  if (!mapdata) return false;
  file_ptr size = mapdata->parsed_size;
  char *raw = read_part(abfd, size);
  if (!raw) return false;
  if (size < 4) {
    mox_set_error(mox_error_malformed_archive);
    return false;
  }
  auto *bytes = reinterpret_cast<const uint8_t *>(raw);
  // The layout is a 4-byte length of the entry table, entries of 8 bytes with a name offset and a
  // member position, a 4-byte length of the names, then the names. An entry length of 16 gives two
  // symbols and puts the names at 4 + 16 + 4 = 24.
  file_ptr entry_bytes = mox_h_get_32(abfd, bytes);
  symindex count = symindex(entry_bytes / 8);
  // A count that cannot fit is what the other byte order's index looks like.
  if (file_ptr(count) * 8 > size - 4) {
    // As an example, a length of 16 read in the wrong order becomes 268435456, far beyond the
    // index. Reporting a wrong format, not a corrupt archive, tells the caller that another target
    // may still fit.
    mox_set_error(mox_error_wrong_format);
    return false;
  }
  const uint8_t *entries = bytes + 4;
  file_ptr strings_at = 4 + file_ptr(count) * 8 + 4;
  file_ptr strings_len = 0;
  // An index that ends before its names leaves the length at zero, so an empty symbol table is
  // accepted while any entry at all fails the check below. The stated length can only shorten the
  // names, never extend them past the data that was read.
  if (strings_at <= size) {
    strings_len = size - strings_at;
    file_ptr stated = mox_h_get_32(abfd, entries + count * 8);
    if (stated < strings_len) strings_len = stated;
  }
  carsym *syms = nullptr;
  if (count) {
    syms = static_cast<carsym *>(mox_alloc(abfd, count * sizeof(carsym)));
    if (!syms) return false;
  }
  for (symindex i = 0; i < count; i++) {
    file_ptr name_offset = mox_h_get_32(abfd, entries + i * 8);
    // Only the start of the name is checked. Its end is certain because read_part put a zero byte
    // after the block.
    if (name_offset >= strings_len) {
      mox_set_error(mox_error_malformed_archive);
      return false;
    }
    syms[i].name = raw + strings_at + name_offset;
    syms[i].file_offset = mox_h_get_32(abfd, entries + i * 8 + 4);
  }
  ad->symdefs = syms;
  ad->symdef_count = count;
  // Members begin after the index. The long-name table reader looks for its member at this
  // position, so this has to be set before it runs.
  ad->first_file_filepos = round_even(mox_tell(abfd));
  abfd->has_armap = true;
  return true;
}

// Reads the index whose numbers are big-endian whatever the target: a count, that many 4-byte
// member positions, then the names one after another in the same order. With a count of 3 and a
// size of 30, there are 12 bytes of positions and 14 bytes of names after the count.
bool slurp_coff_armap(mox *abfd) {
  mox_archive_data *ad = mox_ardata(abfd);
  auto mapdata = static_cast<mox_element_data *>(MOX_SEND(abfd, _mox_read_ar_hdr_fn, (abfd)));
  if (!mapdata) return false;
  file_ptr size = mapdata->parsed_size;
  uint8_t count_bytes[4];
  if (size < 4) {
    mox_set_error(mox_error_malformed_archive);
    return false;
  }
  // The count is read on its own so that it can be checked against the member's size before the
  // remaining data is loaded.
  if (mox_read(count_bytes, 1, 4, abfd) != 4) {
    set_malformed_unless_syscall();
    return false;
  }
  symindex count = mox_getb32(count_bytes);
  if (file_ptr(count) * 4 > size - 4) {
    mox_set_error(mox_error_malformed_archive);
    return false;
  }
  file_ptr positions_size = file_ptr(count) * 4;
  char *raw = read_part(abfd, size - 4);
  if (!raw) return false;
  const uint8_t *positions = reinterpret_cast<const uint8_t *>(raw);
  const char *names = raw + positions_size;
  const char *end = raw + (size - 4);
  carsym *syms = nullptr;
  if (count) {
    syms = static_cast<carsym *>(mox_alloc(abfd, count * sizeof(carsym)));
    if (!syms) return false;
  }
  for (symindex i = 0; i < count; i++) {
    // Names have no stored offsets, so each one is found by stepping over the one before. If the
    // last name lacks its terminator, the zero byte after the block ends it and the pointer lands
    // past the end, where this test stops any further symbol.
    if (names >= end) {
      mox_set_error(mox_error_malformed_archive);
      return false;
    }
    syms[i].name = names;
    syms[i].file_offset = mox_getb32(positions + i * 4);
    names += std::strlen(names) + 1;
  }
  ad->symdefs = syms;
  ad->symdef_count = count;
  ad->first_file_filepos = round_even(mox_tell(abfd));
  abfd->has_armap = true;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Member headers

void *_mox_generic_read_ar_hdr(mox *abfd) { return _mox_generic_read_ar_hdr_mag(abfd, nullptr); }

// Reads the header at the current position and leaves the file at the first byte of the member's
// data. The result holds the parsed size, the raw header and the name. MAG, when given, is a
// second trailer accepted beside the usual one.
void *_mox_generic_read_ar_hdr_mag(mox *abfd, const char *mag) {
  mox_ar_hdr hdr;
  if (mox_read(&hdr, 1, MOX_AR_HDR_SIZE, abfd) != MOX_AR_HDR_SIZE) {
    // Running out of data here is how a walk over the members ends, so a short read is reported as
    // the end of the archive unless the system itself failed.
    if (mox_get_error() != mox_error_system_call)
      mox_set_error(mox_error_no_more_archived_files);
    return nullptr;
  }
  if (std::memcmp(hdr.ar_fmag, MOX_ARFMAG, 2) != 0 &&
      (mag == nullptr || std::memcmp(hdr.ar_fmag, mag, 2) != 0)) {
    mox_set_error(mox_error_malformed_archive);
    return nullptr;
  }
  long long size;
  if (!parse_decimal_field(hdr.ar_size, sizeof hdr.ar_size, &size)) {
    mox_set_error(mox_error_malformed_archive);
    return nullptr;
  }

  mox_archive_data *ad = mox_ardata(abfd);
  unsigned maxlen = max_namelen(abfd);
  if (maxlen > ar_name_width) maxlen = ar_name_width;
  const char *long_name = nullptr;
  file_ptr extra = 0;           // "#1/N": name bytes after the header
  size_t namelen = 0;           // short name: bytes to copy

  // A slash or blank followed by a number refers to the long-name table: "/22" is the name at
  // offset 22. While no table is loaded this case is skipped, so the headers of the "/" index and
  // the "//" table take the last branch and get an empty name.
  if ((hdr.ar_name[0] == '/' ||
       (hdr.ar_name[0] == ' ' && std::memchr(hdr.ar_name, '/', maxlen) == nullptr)) &&
      ad && ad->extended_names) {
    long long offset;
    if (!scan_field(hdr.ar_name + 1, ar_name_width - 1, 10, &offset) ||
        offset >= file_ptr(ad->extended_names_size)) {
      mox_set_error(mox_error_malformed_archive);
      return nullptr;
    }
    long_name = ad->extended_names + offset;
  } else if (hdr.ar_name[0] == '#' && hdr.ar_name[1] == '1' && hdr.ar_name[2] == '/' &&
             hdr.ar_name[3] >= '0' && hdr.ar_name[3] <= '9') {
    long long n;
    // The name is stored in front of the data and counted in the size field. With "#1/20" and a
    // size of 120, the name takes 20 bytes and 100 remain as data; a name longer than the whole
    // member is refused.
    if (!scan_field(hdr.ar_name + 3, ar_name_width - 3, 10, &n) || n > size) {
      mox_set_error(mox_error_malformed_archive);
      return nullptr;
    }
    extra = n;
    size -= n;
    if (!fits_in_file(abfd, extra)) return nullptr;
  } else {
    // A slash ends the name, so "a b.o/" keeps its blank. Only a name with neither a slash nor a
    // zero byte within the limit is cut at its first blank, and one without blanks fills the whole
    // width.
    size_t i = 0;
    while (i < maxlen && hdr.ar_name[i] != '\0' && hdr.ar_name[i] != '/') i++;
    if (i == maxlen) {
      const void *blank = std::memchr(hdr.ar_name, ' ', maxlen);
      i = blank ? size_t(static_cast<const char *>(blank) - hdr.ar_name) : maxlen;
    }
    namelen = i;
  }

  // The element data, the raw header and a short or "#1/N" name share one block and are released
  // together. A long name needs no room, because it stays in the archive's table and is only
  // pointed to.
  size_t name_room = long_name ? 0 : (extra ? size_t(extra) : namelen) + 1;
  auto *ed = static_cast<mox_element_data *>(
      mox_zalloc(abfd, sizeof(mox_element_data) + MOX_AR_HDR_SIZE + name_room));
  if (!ed) return nullptr;
  char *copy = reinterpret_cast<char *>(ed + 1);
  std::memcpy(copy, &hdr, MOX_AR_HDR_SIZE);
  ed->arch_header = copy;
  ed->parsed_size = size;
  ed->extra_size = extra;
  if (long_name) {
    ed->filename = long_name;
  } else {
    char *name = copy + MOX_AR_HDR_SIZE;
    if (extra) {
      if (mox_read(name, 1, size_t(extra), abfd) != size_t(extra)) {
        set_malformed_unless_syscall();
        mox_release(abfd, ed);
        return nullptr;
      }
      name[extra] = '\0';
    } else {
      std::memcpy(name, hdr.ar_name, namelen);
      name[namelen] = '\0';
    }
    ed->filename = name;
  }
  return ed;
}

// ---------------------------------------------------------------------------------------
// Member handles

mox *_mox_look_for_mox_in_cache(mox *archive, file_ptr filepos) {
  mox_archive_data *ad = mox_ardata(archive);
  if (!ad || !ad->cache_index) return nullptr;
  for (mox_element_cache_entry *e = ad->cache_index[cache_slot(filepos, ad->cache_index_size)];
       e; e = e->hash_next)
    if (e->filepos == filepos) return e->member;
  return nullptr;
}

// Makes MEMBER findable by the position of its header. The caller must have looked there first,
// since a second entry for the same position is not detected here.
bool _mox_add_mox_to_archive_cache(mox *archive, file_ptr filepos, mox *member) {
  mox_archive_data *ad = mox_ardata(archive);
  if (!ad) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  auto *e = mox_zalloc_new<mox_element_cache_entry>(archive);
  if (!e) return false;
  // The index grows once there are as many entries as slots, which keeps the chains short; an
  // empty cache has no slots, so the first entry creates them. This must come before the slot is
  // computed, as the slot depends on the size.
  if (ad->cache_count >= ad->cache_index_size && !grow_cache_index(archive, ad)) return false;
  e->filepos = filepos;
  e->member = member;
  e->next = ad->cache;
  if (ad->cache) ad->cache->prev = e;
  ad->cache = e;
  unsigned slot = cache_slot(filepos, ad->cache_index_size);
  e->hash_next = ad->cache_index[slot];
  ad->cache_index[slot] = e;
  ad->cache_count++;
  return true;
}

mox *_mox_create_empty_archive_element_shell(mox *archive) {
  return _mox_new_mox_contained_in(archive);
}

// Asking twice for the same position gives the same handle, so symbols that lead to one member
// share it. FILEPOS is the position of the header, while the handle's origin is that of the data
// behind the header and any "#1/N" name.
mox *_mox_get_elt_at_filepos(mox *archive, file_ptr filepos) {
  if (mox *cached = _mox_look_for_mox_in_cache(archive, filepos)) return cached;
  if (mox_seek(archive, filepos, SEEK_SET) != 0) return nullptr;
  auto *ed = static_cast<mox_element_data *>(
      MOX_SEND(archive, _mox_read_ar_hdr_fn, (archive)));
  if (!ed) return nullptr;
  mox *member = _mox_create_empty_archive_element_shell(archive);
  if (!member) {
    mox_release(archive, ed);
    return nullptr;
  }
  member->origin = mox_tell(archive);
  member->arelt_data = ed;
  member->filename = ed->filename;
  if (member->origin < 0 || !_mox_add_mox_to_archive_cache(archive, filepos, member)) {
    // Both links are cut before closing, so that the close neither looks for this member in the
    // archive's cache nor reaches the element data, which belongs to the archive and is released
    // afterwards.
    member->arelt_data = nullptr;
    member->my_archive = nullptr;
    mox_close(member);
    mox_release(archive, ed);
    return nullptr;
  }
  return member;
}

// Goes from an entry of the symbol index to its member. The position comes straight from the file,
// so a wrong one shows up only when the header there fails to parse.
mox *_mox_generic_get_elt_at_index(mox *abfd, symindex index) {
  mox_archive_data *ad = mox_ardata(abfd);
  if (!ad || index >= ad->symdef_count) {
    mox_set_error(mox_error_invalid_operation);
    return nullptr;
  }
  return _mox_get_elt_at_filepos(abfd, ad->symdefs[index].file_offset);
}

mox *mox_openr_next_archived_file(mox *archive, mox *previous) {
  if (archive->format != mox_archive || archive->direction == write_direction ||
      !mox_ardata(archive)) {
    mox_set_error(mox_error_invalid_operation);
    return nullptr;
  }
  return MOX_SEND(archive, openr_next_archived_file, (archive, previous));
}

mox *mox_generic_openr_next_archived_file(mox *archive, mox *previous) {
  if (!mox_ardata(archive)) {
    mox_set_error(mox_error_invalid_operation);
    return nullptr;
  }
  file_ptr filestart;
  if (!previous) {
    // By now this position lies behind the symbol index and the long-name table, if they were
    // read, so neither appears as a member.
    filestart = mox_ardata(archive)->first_file_filepos;
  } else {
    if (!previous->arelt_data) {
      mox_set_error(mox_error_invalid_operation);
      return nullptr;
    }
    // The next header follows the data at an even offset: data at 1068 with a size of 33 ends at
    // 1101, so the header is at 1102. The origin is already past a "#1/N" name, and the element
    // size no longer counts that name.
    filestart = round_even(previous->origin + arelt_size(previous));
  }
  return _mox_get_elt_at_filepos(archive, filestart);
}

symindex mox_get_next_mapent(mox *abfd, symindex previous, carsym **entry) {
  mox_archive_data *ad = mox_ardata(abfd);
  if (!abfd->has_armap || !ad) {
    mox_set_error(mox_error_invalid_operation);
    return MOX_NO_MORE_SYMBOLS;
  }
  // The same value means "start" on the way in and "finished" on the way out, so a loop can begin
  // with it and feed each result back until it returns. At the end the caller's entry pointer is
  // left as it was.
  symindex next = previous == MOX_NO_MORE_SYMBOLS ? 0 : previous + 1;
  if (next >= ad->symdef_count) return MOX_NO_MORE_SYMBOLS;
  *entry = ad->symdefs + next;
  return next;
}

int mox_generic_stat_arch_elt(mox *abfd, struct stat *st) {
  if (!abfd->arelt_data) {
    mox_set_error(mox_error_invalid_operation);
    return -1;
  }
  const mox_ar_hdr *hdr = arch_hdr(abfd);
  long long date, uid, gid, mode;
  // The mode is the one octal field. Nothing is stored in ST until all four numbers have been
  // read, so a failure leaves the caller's structure untouched.
  if (!scan_field(hdr->ar_date, sizeof hdr->ar_date, 10, &date) ||
      !scan_field(hdr->ar_uid, sizeof hdr->ar_uid, 10, &uid) ||
      !scan_field(hdr->ar_gid, sizeof hdr->ar_gid, 10, &gid) ||
      !scan_field(hdr->ar_mode, sizeof hdr->ar_mode, 8, &mode))
    return -1;
  std::memset(st, 0, sizeof *st);
  st->st_mtime = time_t(date);
  st->st_uid = uid_t(uid);
  st->st_gid = gid_t(gid);
  st->st_mode = mode_t(mode);
  st->st_size = off_t(arelt_size(abfd));
  return 0;
}

bool _mox_archive_close_and_cleanup(mox *abfd) {
  if (abfd->my_archive && abfd->arelt_data) {
    mox *archive = abfd->my_archive;
    if (archive->format == mox_archive && mox_ardata(archive)) {
      // Recovers the cache key from the origin by going back over the header and any name stored
      // behind it, the reverse of what happened when the member was opened.
      file_ptr filepos = abfd->origin - file_ptr(MOX_AR_HDR_SIZE) - arch_eltdata(abfd)->extra_size;
      remove_from_cache(mox_ardata(archive), abfd, filepos);
    }
  }
  mox_archive_data *ad = abfd->format == mox_archive ? mox_ardata(abfd) : nullptr;
  if (ad && ad->cache) {
    // Detach the whole cache first: closing a member comes back here for it.
    mox_element_cache_entry *e = ad->cache;
    ad->cache = nullptr;
    ad->cache_index = nullptr;
    ad->cache_index_size = 0;
    ad->cache_count = 0;
    bool ok = true;
    for (; e; e = e->next) {
      // Without its archive link, the member skips the cache removal above when it closes. The
      // entries live in the archive's pool, so reading the next one after the close is valid, and
      // a failure does not keep the remaining members from being closed.
      e->member->my_archive = nullptr;
      if (!mox_close(e->member)) ok = false;
    }
    return ok;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// The symbol index and the long-name table

bool mox_slurp_armap(mox *abfd) {
  char name[16];
  size_t got = mox_read(name, 1, sizeof name, abfd);
  // An archive with no bytes after its magic is a valid empty one. Between one and fifteen bytes
  // is an error instead, because no header can be that short.
  if (got == 0) {
    abfd->has_armap = false;
    return true;
  }
  if (got != sizeof name) return false;
  // The name was only peeked at. The header readers called below expect to start at the beginning
  // of the header, and so does whoever reads the first member when there is no index.
  if (mox_seek(abfd, -file_ptr(sizeof name), SEEK_CUR) != 0) return false;
  if (std::memcmp(name, "__.SYMDEF       ", 16) == 0 ||
      std::memcmp(name, "__.SYMDEF/      ", 16) == 0)
    return slurp_bsd_armap(abfd);
  if (std::memcmp(name, "/               ", 16) == 0) return slurp_coff_armap(abfd);
  if (std::memcmp(name, "/SYM64/         ", 16) == 0) {
    mox_set_error(mox_error_wrong_format);
    return false;
  }
  abfd->has_armap = false;
  return true;
}

bool _mox_slurp_extended_name_table(mox *abfd) {
  mox_archive_data *ad = mox_ardata(abfd);
  // This runs after the symbol index was read, which moved the position past it. When a table is
  // found the position moves again, to the first real member.
  if (mox_seek(abfd, ad->first_file_filepos, SEEK_SET) != 0) return false;
  char name[16];
  if (mox_read(name, 1, sizeof name, abfd) != sizeof name) {
    ad->extended_names = nullptr;
    return true;
  }
  if (mox_seek(abfd, -file_ptr(sizeof name), SEEK_CUR) != 0) return false;
  if (std::memcmp(name, "ARFILENAMES/    ", 16) != 0 &&
      std::memcmp(name, "//              ", 16) != 0) {
    ad->extended_names = nullptr;
    return true;
  }
  auto *namedata = static_cast<mox_element_data *>(MOX_SEND(abfd, _mox_read_ar_hdr_fn, (abfd)));
  if (!namedata) return false;
  file_ptr size = namedata->parsed_size;
  char *table = nullptr;
  if (!fits_in_file(abfd, size) ||
      !(table = static_cast<char *>(mox_alloc(abfd, size_t(size) + 1)))) {
    mox_release(abfd, namedata);
    return false;
  }
  if (mox_read(table, 1, size_t(size), abfd) != size_t(size)) {
    set_malformed_unless_syscall();
    mox_release(abfd, namedata);
    ad->extended_names = nullptr;
    return false;
  }
  table[size] = '\0';
  // Names end with "\n" or "/\n"; '\' in a name stands for '/'.
  for (file_ptr i = 0; i < size; i++) {
    if (table[i] == '\n') {
      table[i] = '\0';
      // An entry "foo.o/" with its newline thus becomes "foo.o" and two zero bytes. The
      // replacement is done in place and keeps every length, so the offsets stored in the member
      // headers remain correct.
      if (i > 0 && table[i - 1] == '/') table[i - 1] = '\0';
    } else if (table[i] == '\\') {
      table[i] = '/';
    }
  }
  ad->extended_names = table;
  ad->extended_names_size = mox_size_type(size);
  ad->first_file_filepos = round_even(mox_tell(abfd));
  return true;
}

bool _mox_construct_extended_name_table(mox *abfd, bool trailing_slash, char **tabloc,
                                        mox_size_type *tablen) {
  // Works in two passes: the first puts names that fit into their headers and adds up the space
  // for the others, the second writes those into the table. Both have to decide in the same way
  // which names are long, or the table would not match its computed size.
  const unsigned maxname = max_namelen(abfd);
  const bool traditional = (abfd->flags & MOX_TRADITIONAL_FORMAT) != 0;
  size_t total = 0;
  *tabloc = nullptr;
  *tablen = 0;

  for (mox *current = abfd->archive_head; current; current = current->next) {
    const char *normal = normalize(current, current->filename);
    size_t len = std::strlen(normal);
    // In the traditional format long names are cut to the limit, so no name ever reaches the
    // table.
    if (len > maxname && traditional) len = maxname;
    if (len > maxname) {
      total += len + 1 + (trailing_slash ? 1 : 0);
      continue;
    }
    mox_ar_hdr *hdr = arch_hdr(current);
    char pad = padchar(current);
    // A header that already holds the name and its padding character is left alone; this is usual
    // for members taken unchanged from another archive.
    if (std::strncmp(normal, hdr->ar_name, len) != 0 ||
        (len < ar_name_width && hdr->ar_name[len] != pad)) {
      std::memcpy(hdr->ar_name, normal, len);
      // The terminator is written wherever the field has room for it. With a limit of 15, a name
      // of 15 characters still gets one in the sixteenth byte.
      if (len < maxname || (len == maxname && len < ar_name_width)) hdr->ar_name[len] = pad;
    }
  }
  if (total == 0) return true;
  if (total > 0xffffffffu) {
    mox_set_error(mox_error_file_too_big);
    return false;
  }

  char *table = static_cast<char *>(mox_zalloc(abfd, total));
  if (!table) return false;
  char *p = table;
  for (mox *current = abfd->archive_head; current; current = current->next) {
    const char *normal = normalize(current, current->filename);
    size_t len = std::strlen(normal);
    if (len > maxname && traditional) len = maxname;
    if (len <= maxname) continue;
    // The offset is taken before the name is added. A first name of 20 characters with slash and
    // newline takes 22 bytes, so the headers of the first two long names refer to 0 and 22.
    size_t offset = size_t(p - table);
    std::memcpy(p, normal, len);
    p += len;
    if (trailing_slash) *p++ = '/';
    *p++ = '\n';
    mox_ar_hdr *hdr = arch_hdr(current);
    std::memset(hdr->ar_name, ' ', ar_name_width);
    hdr->ar_name[0] = padchar(current);
    put_decimal(hdr->ar_name + 1, ar_name_width - 1, static_cast<long long>(offset));
  }
  *tabloc = table;
  *tablen = mox_size_type(total);
  return true;
}

bool _mox_archive_bsd_construct_extended_name_table(mox *abfd, char **tabloc,
                                                    mox_size_type *tablen,
                                                    const char **name) {
  *name = "ARFILENAMES/";
  return _mox_construct_extended_name_table(abfd, false, tabloc, tablen);
}

void mox_dont_truncate_arname(mox *abfd, const char *path, char *header) {
  if (abfd->flags & MOX_TRADITIONAL_FORMAT) {
    mox_bsd_truncate_arname(abfd, path, header);
    return;
  }
  auto *hdr = reinterpret_cast<mox_ar_hdr *>(header);
  const char *name = normalize(abfd, path);
  size_t len = std::strlen(name);
  size_t maxlen = max_namelen(abfd);
  // The header keeps its blank name for now. When the archive is written, the table construction
  // gives it an offset in place of the name.
  if (len > maxlen) return;  // left for the long-name table
  std::memcpy(hdr->ar_name, name, len);
  if (len < maxlen || (len == maxlen && len < ar_name_width)) hdr->ar_name[len] = padchar(abfd);
}

void mox_bsd_truncate_arname(mox *abfd, const char *path, char *header) {
  auto *hdr = reinterpret_cast<mox_ar_hdr *>(header);
  const char *name = normalize(abfd, path);
  size_t len = std::strlen(name);
  size_t maxlen = max_namelen(abfd);
  if (maxlen > ar_name_width) maxlen = ar_name_width;
  if (len > maxlen) len = maxlen;
  std::memcpy(hdr->ar_name, name, len);
  if (len < maxlen) hdr->ar_name[len] = padchar(abfd);
}

// Builds a header for a file that did not come from an archive. The name field is left blank, and
// the caller has to fill it through the target's name routine.
mox_element_data *mox_ar_hdr_from_filesystem(mox *abfd, const char *filename) {
  struct stat st;
  if (stat(filename, &st) != 0) {
    mox_set_error(mox_error_system_call);
    return nullptr;
  }
  // The size field has ten digits.
  if (st.st_size > 9999999999LL) {
    mox_set_error(mox_error_file_too_big);
    return nullptr;
  }
  auto *ed = static_cast<mox_element_data *>(
      mox_zalloc(abfd, sizeof(mox_element_data) + MOX_AR_HDR_SIZE));
  if (!ed) return nullptr;
  char *h = reinterpret_cast<char *>(ed + 1);
  auto *hdr = reinterpret_cast<mox_ar_hdr *>(h);
  std::memset(h, ' ', MOX_AR_HDR_SIZE);
  std::memcpy(hdr->ar_fmag, MOX_ARFMAG, 2);
  // A value too wide for its field keeps its leading digits, as printing the fields one
  // after the other at their offsets would leave them.
  // Left-justified fields only differ from plain numbers by the blanks already there.
  put_decimal(hdr->ar_date, sizeof hdr->ar_date, static_cast<long long>(st.st_mtime));
  put_decimal(hdr->ar_uid, sizeof hdr->ar_uid, static_cast<long long>(st.st_uid));
  put_decimal(hdr->ar_gid, sizeof hdr->ar_gid, static_cast<long long>(st.st_gid));
  char mode[32];
  put_text(hdr->ar_mode, sizeof hdr->ar_mode, format_number(mode, sizeof mode, unsigned(st.st_mode), 8));
  put_decimal(hdr->ar_size, sizeof hdr->ar_size, static_cast<long long>(st.st_size));
  ed->arch_header = h;
  ed->parsed_size = st.st_size;
  return ed;
}

// ---------------------------------------------------------------------------------------
// Writing

bool _mox_generic_mkarchive(mox *abfd) {
  auto *ad = mox_zalloc_new<mox_archive_data>(abfd);
  if (!ad) return false;
  // Members start right after the magic until the readers of the index and the name table move
  // this position on.
  ad->first_file_filepos = MOX_SARMAG;
  abfd->tdata = ad;
  return true;
}

bool mox_set_archive_head(mox *output, mox *new_head) {
  output->archive_head = new_head;
  // The private data exists only once the handle has been set up as an archive; before that the
  // handle's own field is all there is to set. The writing code walks the handle's field.
  if (mox_archive_data *ad = mox_ardata(output)) ad->archive_head = new_head;
  return true;
}

namespace {

bool write_bytes(mox *arch, const void *p, size_t n) { return mox_write(p, 1, n, arch) == n; }

// Writes a member's header with its size field made to say the data size: a header read
// with a "#1/N" name counts the name in its size, which the copy no longer carries.
bool write_member_header(mox *arch, mox *member) {
  mox_ar_hdr hdr;
  // The change is made in a copy, so the member's own header stays as it was read. With "#1/20"
  // and a stored size of 120, the written size is 100.
  std::memcpy(&hdr, arch_hdr(member), MOX_AR_HDR_SIZE);
  long long size;
  if (!parse_decimal_field(hdr.ar_size, sizeof hdr.ar_size, &size) ||
      size != arelt_size(member)) {
    std::memset(hdr.ar_size, ' ', sizeof hdr.ar_size);
    put_decimal(hdr.ar_size, sizeof hdr.ar_size, static_cast<long long>(arelt_size(member)));
  }
  return write_bytes(arch, &hdr, MOX_AR_HDR_SIZE);
}

bool copy_member_data(mox *arch, mox *member) {
  if (mox_seek(member, 0, SEEK_SET) != 0) return false;
  char buffer[copy_chunk];
  file_ptr remaining = arelt_size(member);
  while (remaining > 0) {
    size_t amt = remaining < file_ptr(copy_chunk) ? size_t(remaining) : copy_chunk;
    if (mox_read(buffer, 1, amt, member) != amt) {
      set_malformed_unless_syscall();
      return false;
    }
    if (!write_bytes(arch, buffer, amt)) return false;
    remaining -= file_ptr(amt);
  }
  // The padding byte is not counted in the member's size field; readers skip it by rounding the
  // end of the data up to an even offset.
  if ((arelt_size(member) & 1) && !write_bytes(arch, "\n", 1)) return false;
  return true;
}

}  // namespace

bool _mox_write_archive_contents(mox *arch) {
  bool hasobjects = false;
  for (mox *current = arch->archive_head; current; current = current->next) {
    // Members are read back while the archive is written, so a handle open for output cannot serve
    // as one.
    if (current->direction == write_direction || current->direction == both_direction) {
      mox_set_error(mox_error_invalid_operation);
      return false;
    }
    // Members from the file system have no header yet. All of them need one before the name table
    // is built, since that step writes into the headers.
    if (!current->arelt_data) {
      mox_element_data *ed = mox_ar_hdr_from_filesystem(arch, current->filename);
      if (!ed) return false;
      current->arelt_data = ed;
      MOX_SEND(arch, _mox_truncate_arname, (arch, current->filename, ed->arch_header));
    }
    // One object is enough to make an index worthwhile, so the remaining members are not examined
    // here.
    if (arch->has_armap && !hasobjects && mox_check_format(current, mox_object))
      hasobjects = true;
  }

  char *etable = nullptr;
  mox_size_type elength = 0;
  const char *ename = nullptr;
  // The table is built before anything is written because the index comes first in the file and
  // needs the table's length, which shifts the position of every member.
  if (!MOX_SEND(arch, _mox_construct_extended_name_table, (arch, &etable, &elength, &ename)))
    return false;

  if (mox_seek(arch, 0, SEEK_SET) != 0) return false;
  if (!write_bytes(arch, MOX_ARMAG, MOX_SARMAG)) return false;

  bool wrote_index = false;
  if (arch->has_armap && hasobjects) {
    if (!_mox_compute_and_write_armap(arch, elength)) return false;
    wrote_index = true;
  }

  if (elength != 0) {
    char hdr[MOX_AR_HDR_SIZE];
    auto *h = reinterpret_cast<mox_ar_hdr *>(hdr);
    std::memset(hdr, ' ', sizeof hdr);
    size_t nlen = ename ? std::strlen(ename) : 0;
    std::memcpy(h->ar_name, ename, nlen < ar_name_width ? nlen : ar_name_width);
    // Unlike a member, the table counts its padding in its stated size: 37 bytes of names give a
    // size of 38, and the newline written below is the last of them.
    put_decimal(h->ar_size, sizeof h->ar_size, static_cast<long long>(round_even(elength)));
    std::memcpy(h->ar_fmag, MOX_ARFMAG, 2);
    for (char &c : hdr)
      if (c == '\0') c = ' ';
    if (!write_bytes(arch, hdr, sizeof hdr) || !write_bytes(arch, etable, elength)) return false;
    if ((elength & 1) && !write_bytes(arch, "\n", 1)) return false;
  }

  for (mox *current = arch->archive_head; current; current = current->next)
    if (!write_member_header(arch, current) || !copy_member_data(arch, current)) return false;

  if (wrote_index) {
    // This comes after all other writes, as they too would change the file's time. A false result
    // means another attempt is needed, and after five the archive is accepted as it is.
    for (int tries = 0; tries < 5; tries++) {
      if (MOX_SEND(arch, _mox_update_armap_timestamp, (arch))) break;
      (*_mox_error_handler)("Warning: writing archive was slow: rewriting timestamp\n");
    }
  }
  return true;
}

namespace {

// The index entries being collected, with the member whose symbols are being read.
struct armap_collector {
  mox *arch;
  mox *member;
  // A malloc block with room for map_size entries, count of them in use. It may move while it
  // grows, and the function that set up the collector frees it on success and failure alike.
  mox_armap_out_entry *map;
  size_t map_size;
  unsigned count;
  // The length of all names so far with their terminators, and so the offset of the next name.
  // "foo" and "bar_x" start at 0 and 4 and leave 10 here.
  file_ptr stridx;
};

bool add_armap_entry(void *cookie, const char *name) {
  auto *c = static_cast<armap_collector *>(cookie);
  if (c->count == c->map_size) {
    auto *grown = static_cast<mox_armap_out_entry *>(
        mox_realloc(c->map, c->map_size * 2 * sizeof(mox_armap_out_entry)));
    if (!grown) return false;
    // The pointer is replaced only once the larger block exists, because the caller frees whatever
    // it holds even after a failure.
    c->map = grown;
    c->map_size *= 2;
  }
  size_t namelen = std::strlen(name);
  // The name pointer and the name share one block.
  auto *slot = static_cast<const char **>(mox_alloc(c->arch, sizeof(const char *) + namelen + 1));
  if (!slot) return false;
  char *copy = reinterpret_cast<char *>(slot + 1);
  // The copy is needed because the member's cached symbols are given up before the index is
  // written.
  std::memcpy(copy, name, namelen + 1);
  *slot = copy;
  c->map[c->count].name = slot;
  c->map[c->count].abfd = c->member;
  c->map[c->count].namidx = c->stridx;
  c->stridx += file_ptr(namelen) + 1;
  c->count++;
  return true;
}

}  // namespace

bool _mox_compute_and_write_armap(mox *arch, unsigned elength) {
  // From here on the length covers the table's header as well: 37 bytes of names and a header of
  // 60 make 97, rounded to 98. Without a table it stays zero, since then no header is written
  // either.
  if (elength != 0) elength = unsigned(round_even(file_ptr(elength) + file_ptr(MOX_AR_HDR_SIZE)));

  // Names copied below live only until the index is written.
  void *first_name = mox_alloc(arch, 1);
  if (!first_name) return false;

  // An old index that was added as an ordinary file would conflict with the new one. Leading
  // members of that name are dropped from the list itself, so the later loop that writes the
  // members skips them too.
  while (arch->archive_head && arch->archive_head->filename &&
         std::strcmp(arch->archive_head->filename, "__.SYMDEF") == 0)
    arch->archive_head = arch->archive_head->next;

  armap_collector c{};
  c.arch = arch;
  c.map_size = 1024;
  c.map = static_cast<mox_armap_out_entry *>(mox_malloc(c.map_size * sizeof(mox_armap_out_entry)));
  if (!c.map) return false;
  mox_symbol **syms = nullptr;
  long syms_max = 0;
  bool ok = true;

  for (mox *current = arch->archive_head; ok && current; current = current->next) {
    // Members that are not objects or have no symbols add nothing to the index, but they are still
    // written to the archive.
    if (!mox_check_format(current, mox_object) || !(current->flags & HAS_SYMS)) continue;
    c.member = current;
    if (current->xvec->flavour == mox_target_ecoff_flavour) {
      // ECOFF objects hand over the names alone, without building every local symbol.
      ok = ecoff_armap_symbol_names(current, add_armap_entry, &c);
      if (ok && !mox_free_cached_info(current)) ok = false;
      continue;
    }
    long storage = mox_get_symtab_upper_bound(current);
    if (storage < 0) {
      ok = false;
      break;
    }
    if (storage != 0) {
      // One array serves all members and grows only when a member needs more bytes than any before
      // it.
      if (storage > syms_max) {
        auto *grown = static_cast<mox_symbol **>(mox_realloc(syms, size_t(storage)));
        if (!grown) {
          ok = false;
          break;
        }
        syms = grown;
        syms_max = storage;
      }
      long symcount = mox_canonicalize_symtab(current, syms);
      if (symcount < 0) {
        ok = false;
        break;
      }
      for (long i = 0; ok && i < symcount; i++) {
        mox_symbol *sym = syms[i];
        uint32_t flags = sym->flags;
        mox_section *sec = sym->section;
        // An entry is made for symbols another object can link against: global, weak, indirect and
        // common ones. Undefined symbols are left out even when they are global, as this member
        // does not supply them.
        if (!((flags & (BSF_GLOBAL | BSF_WEAK | BSF_INDIRECT)) || mox_is_com_section(sec)) ||
            mox_is_und_section(sec))
          continue;
        ok = add_armap_entry(&c, sym->name);
      }
    }
    // The member's symbols are dropped before the next one is read, so memory use follows the
    // largest member and not the whole archive.
    if (ok && !mox_free_cached_info(current)) ok = false;
  }
  file_ptr stridx = c.stridx;
  unsigned orl_count = c.count;
  mox_armap_out_entry *map = c.map;

  // The total is passed on as an int, so longer name data is refused here before the conversion
  // could change its value.
  if (ok && stridx > INT32_MAX) {
    mox_set_error(mox_error_file_too_big);
    ok = false;
  }
  if (ok) ok = MOX_SEND(arch, write_armap, (arch, elength, map, orl_count, int(stridx)));
  std::free(syms);
  std::free(map);
  mox_release(arch, first_name);
  return ok;
}
