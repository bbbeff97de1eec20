// Library errors, file access through the cache, byte-order routines, the C-allocator
// wrappers and the handle-level operations that only check a handle's state and then
// dispatch to its target vector.
//
// Not here: opening and closing (opncls), the ring of open streams itself (cache).
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "utility/xstrerror.h"

// ---------------------------------------------------------------------------------------
// Errors

mox_error_type mox_error = mox_error_no_error;
// mox_assert calls through this pointer without a test, so it has to hold a function at all times.
mox_error_handler_type _mox_error_handler = _mox_default_error_handler;
// Null selects the "MOX: " prefix in the default handler.
const char *_mox_error_program_name = nullptr;

// Indexed directly by mox_error_type, so the strings have to stand in the order of the enum. The
// last one also answers for codes out of range.
const char *const mox_errmsgs[] = {
    "No error",
    "System call error",
    "Invalid mox target",
    "File in wrong format",
    "Invalid operation",
    "Memory exhausted",
    "No symbols",
    "Archive has no index; run velmo to add one",
    "No more archived files",
    "Malformed archive",
    "File format not recognized",
    "File format is ambiguous",
    "Section has no contents",
    "Nonrepresentable section on output",
    "Symbol needs debug section which does not exist",
    "Bad value",
    "File truncated",
    "File too big",
    "#<Invalid error code>",
};
// Catches a code added without its text, or the reverse: 19 strings require
// mox_error_invalid_error_code to be 18. It cannot see two strings in the wrong order.
static_assert(sizeof(mox_errmsgs) / sizeof(mox_errmsgs[0]) == mox_error_invalid_error_code + 1);

mox_error_type mox_get_error() { return mox_error; }

// The last code set wins. The functions here set it on failure and do not clear it on success, so
// it means something only after a call has reported failure.
void mox_set_error(mox_error_type code) { mox_error = code; }

const char *mox_errmsg(mox_error_type code) {
  // The text comes from errno as it is now, not as it was when the error was recorded. A caller
  // that does other library work first has to save and restore errno.
  if (code == mox_error_system_call) return xstrerror(errno);
  // The unsigned comparison covers both ends: a negative code turns into a very large number and
  // gets the last string, as a code that is too high does.
  if (static_cast<unsigned>(code) > static_cast<unsigned>(mox_error_invalid_error_code))
    code = mox_error_invalid_error_code;
  return mox_errmsgs[code];
}

// Prints the last library error to stderr, with the message before it if there is one.
void mox_perror(const char *message) {
  if (mox_get_error() == mox_error_system_call) {
    // perror reads errno itself and omits the prefix for a null or empty message, so both branches
    // print in the same form.
    perror(message);
    return;
  }
  if (message == nullptr || *message == '\0')
    fprintf(stderr, "%s\n", mox_errmsg(mox_get_error()));
  else
    fprintf(stderr, "%s: %s\n", message, mox_errmsg(mox_get_error()));
}

// Prints the prefix, the formatted text and a newline, so a format passed to a handler should not
// end in a newline of its own.
void _mox_default_error_handler(const char *format, ...) {
  if (_mox_error_program_name != nullptr)
    fprintf(stderr, "%s: ", _mox_error_program_name);
  else
    fprintf(stderr, "MOX: ");
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  va_end(ap);
  putc('\n', stderr);
}

// Returns the previous handler so that a caller can put it back later. The new one must not be
// null, as it is called without a test.
mox_error_handler_type mox_set_error_handler(mox_error_handler_type handler) {
  mox_error_handler_type old = _mox_error_handler;
  _mox_error_handler = handler;
  return old;
}

// Keeps the pointer and not a copy, so the string has to outlive its use by the error handler.
void mox_set_error_program_name(const char *name) { _mox_error_program_name = name; }

// Reports through the installed handler and then returns if the handler does, so the code after a
// failed assertion still runs and needs a sensible result of its own.
void mox_assert(const char *file, int line) {
  // Callers pass __FILE__; the report names the module, not the build's path to it.
  const char *slash = file ? strrchr(file, '/') : nullptr;
  (*_mox_error_handler)("mox assertion fail %s:%d", slash ? slash + 1 : file, line);
}

// ---------------------------------------------------------------------------------------
// The C allocator

void *mox_malloc(size_t size) {
  void *p = malloc(size);
  // malloc may return null for a size of 0, which is not a lack of memory, so that case sets no
  // error. Callers who can pass 0 should not take null alone as failure.
  if (p == nullptr && size != 0) mox_set_error(mox_error_no_memory);
  return p;
}

void *mox_realloc(void *ptr, size_t size) {
  // If realloc cannot get the memory, the old block stays allocated and still belongs to the
  // caller. The old pointer must therefore not be overwritten before the result is checked.
  void *p = ptr == nullptr ? malloc(size) : realloc(ptr, size);
  if (p == nullptr) mox_set_error(mox_error_no_memory);
  return p;
}

void *mox_zmalloc(size_t size) {
  void *p = mox_malloc(size);
  // mox_malloc has already recorded a failure, so null is only passed on.
  if (p != nullptr) memset(p, 0, size);
  return p;
}

// ---------------------------------------------------------------------------------------
// File access. Positions are relative to the handle: an archive member sees its own data
// from 0, which lie at its origin in the archive file.

size_t mox_read(void *ptr, size_t size, size_t nitems, mox *abfd) {
  // The result is in bytes, not in items as with fread: a full read of 3 items of 4 bytes returns
  // 12. Callers here pass a size of 1 or compare with the product.
  size_t want = size * nitems;
  FILE *f = mox_cache_lookup(abfd);
  if (f == nullptr) {
    mox_set_error(mox_error_system_call);
    return 0;
  }
  bool failed = false;
  size_t got;
  // There are two ways to read. With a block, the position is b->pos and the read works on the
  // descriptor; otherwise stdio keeps the position. mox_tell and mox_seek make the same choice,
  // which keeps the three in agreement.
  if (mox_stream_block *b = mox_cache_read_block(abfd, f)) {
    got = mox_block_read(b, fileno(f), ptr, want, &failed);
  } else {
    got = fread(ptr, 1, want, f);
    failed = ferror(f) != 0;
  }
  // Advanced by what really arrived, so the position stays right after a short read as well.
  abfd->where += static_cast<file_ptr>(got);
  // A short read is an error even when some bytes arrived. The stream's own failure gives a system
  // error; reaching the end of the data gives mox_error_file_truncated.
  if (got != want) {
    if (failed)
      mox_set_error(mox_error_system_call);
    else
      mox_set_error(mox_error_file_truncated);
  }
  return got;
}

// Returns bytes written, like mox_read, and goes straight to stdio without asking for a read
// block.
size_t mox_write(const void *ptr, size_t size, size_t nitems, mox *abfd) {
  size_t want = size * nitems;
  FILE *f = mox_cache_lookup(abfd);
  if (f == nullptr) {
    mox_set_error(mox_error_system_call);
    return 0;
  }
  size_t put = fwrite(ptr, 1, want, f);
  abfd->where += static_cast<file_ptr>(put);
  if (put != want) {
    // A short write is reported as a full disk, whatever errno fwrite left, because mox_errmsg
    // takes its text from errno.
    errno = ENOSPC;
    mox_set_error(mox_error_system_call);
  }
  return put;
}

file_ptr mox_tell(mox *abfd) {
  FILE *f = mox_cache_lookup(abfd);
  if (f == nullptr) {
    mox_set_error(mox_error_system_call);
    return -1;
  }
  mox_stream_block *b = mox_cache_read_block(abfd, f);
  // When a block exists the FILE's own position is not the one in use, so ftello is asked only
  // without one.
  file_ptr ptr = b != nullptr ? b->pos : ftello(f);
  // Turns the file position into one within the member: with an origin of 100, file position 168
  // becomes 68.
  if (abfd->my_archive != nullptr) ptr -= abfd->origin;
  // Brings the remembered position back in line with the stream; mox_seek relies on this after a
  // failed seek.
  abfd->where = ptr;
  return ptr;
}

// Moves the handle and returns 0, or -1 with the error set. SEEK_END is not supported. SEEK_SET
// positions are relative to the member's origin, SEEK_CUR ones to the present place.
int mox_seek(mox *abfd, file_ptr position, int whence) {
  if (whence != SEEK_SET && whence != SEEK_CUR) MOX_ASSERT(false);
  // A move by nothing needs no stream, so this returns without going to the cache.
  if (whence == SEEK_CUR && position == 0) return 0;
  // The remembered position can replace a real seek only for a plain file. A member's data lie in
  // its archive's file, so that stream can have been moved through another handle while this one's
  // where stayed the same.
  if (abfd->format != mox_archive && abfd->my_archive == nullptr) {
    if (whence == SEEK_SET && position == abfd->where) return 0;
  }
  FILE *f = mox_cache_lookup(abfd);
  if (f == nullptr) {
    mox_set_error(mox_error_system_call);
    return -1;
  }
  file_ptr file_position = position;
  // Only an absolute position needs the origin: with an origin of 100, position 20 means file
  // offset 120. A relative move is the same distance in either view.
  if (whence == SEEK_SET && abfd->my_archive != nullptr) file_position += abfd->origin;
  int result;
  if (mox_stream_block *b = mox_cache_read_block(abfd, f)) {
    // A read stream of the library's own: only its position moves.
    file_ptr to = whence == SEEK_SET ? file_position : b->pos + file_position;
    // Only a target before the start of the file is refused, with the errno fseeko would give. A
    // target past the end is accepted, and the next read comes up short.
    if (to < 0) {
      errno = EINVAL;
      result = -1;
    } else {
      b->pos = to;
      result = 0;
    }
  } else {
    result = fseeko(f, static_cast<off_t>(file_position), whence);
  }
  if (result != 0) {
    // mox_tell can change errno and the library error, so errno is saved around it and the error
    // code is set only afterwards.
    int saved = errno;
    mox_tell(abfd);
    errno = saved;
    // EINVAL means an impossible position, usually computed from a damaged header, so it is
    // reported as a truncated file and not as a system failure.
    if (saved == EINVAL)
      mox_set_error(mox_error_file_truncated);
    else
      mox_set_error(mox_error_system_call);
    return result;
  }
  // Records the position as the caller gave it, without the origin, so where stays relative to the
  // member: 20 in the example above, not 120.
  if (whence == SEEK_SET)
    abfd->where = position;
  else
    abfd->where += position;
  return 0;
}

// Describes the file behind the handle's stream. The stream is looked up first, so a file that
// cannot be opened fails here even if its details were kept.
int mox_stat(mox *abfd, struct stat *st) {
  FILE *f = mox_cache_lookup(abfd);
  if (f == nullptr) {
    mox_set_error(mox_error_system_call);
    return -1;
  }
  // A read stream's file is asked once, when the stream is opened.
  if (mox_cache_stat(abfd, st)) return 0;
  int result = fstat(fileno(f), st);
  if (result < 0) mox_set_error(mox_error_system_call);
  return result;
}

bool _mox_generic_get_section_contents(mox *abfd, mox_section *sec, void *buf, file_ptr offset,
                                       mox_size_type count) {
  // An empty request succeeds before the range test, so its offset is not looked at and the file
  // is not touched.
  if (count == 0) return true;
  // count is converted to the signed file_ptr so that the sum and the comparison are signed
  // throughout. For a section of 100 bytes, offset 90 with count 10 passes and count 11 gives
  // mox_error_bad_value.
  if (offset < 0 ||
      offset + static_cast<file_ptr>(count) > static_cast<file_ptr>(sec->raw_size)) {
    mox_set_error(mox_error_bad_value);
    return false;
  }
  if (mox_seek(abfd, sec->filepos + offset, SEEK_SET) == -1) return false;
  // With an item size of 1 the byte count can be compared directly. A short read has already set
  // its error, so false is enough.
  return mox_read(buf, 1, count, abfd) == count;
}

bool _mox_generic_set_section_contents(mox *abfd, mox_section *sec, const void *buf,
                                       file_ptr offset, mox_size_type count) {
  // The offset is not compared with the section's size here; the caller keeps it in range.
  // sec->filepos has to be assigned before the first write, since it decides where the bytes go.
  if (count == 0) return true;
  if (mox_seek(abfd, sec->filepos + offset, SEEK_SET) == -1) return false;
  return mox_write(buf, 1, count, abfd) == count;
}

// The logarithm to base 2, rounded up: the smallest n with 2^n >= x. 0 and 1 give 0, 8 gives 3, 9
// gives 4, and 0x80000001 gives 32.
unsigned mox_log2(uint32_t x) {
  // Computed without shifting 1 past bit 31, so every 32-bit value has an answer.
  unsigned result = 0;
  while (result < 32 && (uint64_t(1) << result) < x) result++;
  return result;
}

bool mox_generic_is_local_label_name(mox *abfd, const char *name) {
  // Where external names begin with an underscore, local labels begin with L; elsewhere they begin
  // with a dot. So "L12" is local for the first kind and ".L12" for the second. An empty name
  // matches neither.
  char locals_prefix = abfd->xvec->symbol_leading_char == '_' ? 'L' : '.';
  return name[0] == locals_prefix;
}

// ---------------------------------------------------------------------------------------
// Byte-order routines. 64-bit fields are not supported by this library: every target
// value is 32 bits.

uint64_t mox_getb64(const void *) {
  // The 64-bit routines exist so that a vector can fill its 64-bit slots. A call reports an
  // assertion and then yields 0.
  MOX_ASSERT(false);
  return 0;
}
uint64_t mox_getl64(const void *) {
  MOX_ASSERT(false);
  return 0;
}
int64_t mox_getb_signed_64(const void *) {
  MOX_ASSERT(false);
  return 0;
}
int64_t mox_getl_signed_64(const void *) {
  MOX_ASSERT(false);
  return 0;
}
// The 64-bit writers leave the destination unchanged after the report.
void mox_putb64(uint64_t, void *) { MOX_ASSERT(false); }
void mox_putl64(uint64_t, void *) { MOX_ASSERT(false); }

// Works byte by byte, so p needs no alignment and the host's own byte order does not matter. The
// bytes 12 34 56 78 give 0x12345678.
uint32_t mox_getb32(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  // Each byte is widened to uint32_t before the shift. A uint8_t would be promoted to signed int,
  // and a first byte of 0x80 or more shifted by 24 would not fit in it.
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
// The mirror image: the same bytes 12 34 56 78 give 0x78563412.
uint32_t mox_getl32(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
}
int32_t mox_getb_signed_32(const void *p) { return static_cast<int32_t>(mox_getb32(p)); }
int32_t mox_getl_signed_32(const void *p) { return static_cast<int32_t>(mox_getl32(p)); }
// Each cast keeps the low 8 bits of the shifted value, so the highest byte lands at the lowest
// address.
void mox_putb32(uint32_t v, void *p) {
  uint8_t *b = static_cast<uint8_t *>(p);
  b[0] = uint8_t(v >> 24);
  b[1] = uint8_t(v >> 16);
  b[2] = uint8_t(v >> 8);
  b[3] = uint8_t(v);
}
void mox_putl32(uint32_t v, void *p) {
  uint8_t *b = static_cast<uint8_t *>(p);
  b[3] = uint8_t(v >> 24);
  b[2] = uint8_t(v >> 16);
  b[1] = uint8_t(v >> 8);
  b[0] = uint8_t(v);
}

uint32_t mox_getb16(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return (uint32_t(b[0]) << 8) | b[1];
}
uint32_t mox_getl16(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return (uint32_t(b[1]) << 8) | b[0];
}
// The cast to int16_t is what extends the sign: 0xFFFE becomes -2. Converting the unsigned result
// straight to int32_t would give 65534.
int32_t mox_getb_signed_16(const void *p) { return static_cast<int16_t>(mox_getb16(p)); }
int32_t mox_getl_signed_16(const void *p) { return static_cast<int16_t>(mox_getl16(p)); }
// Only the low 16 bits of v are stored, so signed values can be passed after conversion: -2 is
// stored as FF FE.
void mox_putb16(uint32_t v, void *p) {
  uint8_t *b = static_cast<uint8_t *>(p);
  b[0] = uint8_t(v >> 8);
  b[1] = uint8_t(v);
}
void mox_putl16(uint32_t v, void *p) {
  uint8_t *b = static_cast<uint8_t *>(p);
  b[1] = uint8_t(v >> 8);
  b[0] = uint8_t(v);
}

// ---------------------------------------------------------------------------------------
// Handle-level operations

long mox_get_reloc_upper_bound(mox *abfd, mox_section *sec) {
  // Relocations exist only for a handle already recognised as an object. For another format the
  // vector is not called and the caller gets -1.
  if (abfd->format != mox_object) {
    mox_set_error(mox_error_invalid_operation);
    return -1;
  }
  return MOX_SEND(abfd, _get_reloc_upper_bound, (abfd, sec));
}

long mox_canonicalize_reloc(mox *abfd, mox_section *sec, mox_reloc_entry **relocs,
                            mox_symbol **symbols) {
  if (abfd->format != mox_object) {
    mox_set_error(mox_error_invalid_operation);
    return -1;
  }
  return MOX_SEND(abfd, _mox_canonicalize_reloc, (abfd, sec, relocs, symbols));
}

// Keeps the caller's array without copying it, so the array has to live as long as the section
// uses it, and count must match its length.
void mox_set_reloc(mox *, mox_section *sec, mox_reloc_entry **relocs, unsigned count) {
  sec->orelocation = relocs;
  sec->reloc_count = count;
}

// Succeeds only for an object that is not open for reading, since the flags of an existing file
// come from the file itself.
bool mox_set_file_flags(mox *abfd, uint32_t flags) {
  if (abfd->format != mox_object) {
    mox_set_error(mox_error_wrong_format);
    return false;
  }
  if (abfd->direction == read_direction || abfd->direction == both_direction) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  abfd->flags = flags;
  // Masks out the allowed bits; whatever is left is not supported. With 0x13 allowed, a request
  // for 0x21 leaves 0x20 and is refused.
  if ((flags & ~abfd->xvec->object_flags) != 0) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  return true;
}

bool mox_set_start_address(mox *abfd, mox_vma address) {
  abfd->start_address = address;
  return true;
}

// The small-data services of a handle's flavour, or null when it has none.
static const mox_gp_ops *gp_ops(const mox *abfd) {
  // The format is tested before the flavour, so an archive has no small-data services even when
  // its target's flavour does.
  if (abfd->format != mox_object) return nullptr;
  return _mox_flavour_gp_ops(abfd->xvec->flavour);
}

// 0 also stands for a handle without these services, so the result alone cannot tell that case
// from a size set to 0.
mox_vma mox_get_gp_size(mox *abfd) {
  const mox_gp_ops *ops = gp_ops(abfd);
  return ops ? ops->get_gp_size(abfd) : 0;
}

// Silently does nothing for a handle without small-data services, so callers can set the size
// without asking about the target first.
void mox_set_gp_size(mox *abfd, mox_vma size) {
  if (const mox_gp_ops *ops = gp_ops(abfd)) ops->set_gp_size(abfd, size);
}

mox_vma _mox_get_gp_value(mox *abfd) {
  const mox_gp_ops *ops = gp_ops(abfd);
  return ops ? ops->get_gp_value(abfd) : 0;
}

void _mox_set_gp_value(mox *abfd, mox_vma value) {
  if (const mox_gp_ops *ops = gp_ops(abfd)) ops->set_gp_value(abfd, value);
}

// Parses a number by the rules of strtoul. With base 0 the prefix decides: "0x1f+4" gives 31 and
// leaves *end at "+4".
mox_vma mox_scan_vma(const char *text, const char **end, int base) {
  char *e = nullptr;
  mox_vma v = static_cast<mox_vma>(strtoul(text, &e, base));
  // When no digits are found the value is 0 and *end equals text, which is how a caller tells that
  // from a real 0. end may be null if this is of no interest.
  if (end != nullptr) *end = e;
  return v;
}

uint8_t *mox_get_relocated_section_contents(mox *abfd, mox_link_info *info,
                                            mox_link_order *link_order, uint8_t *data,
                                            bool relocatable, mox_symbol **symbols) {
  mox *owner = abfd;
  // An indirect order takes its bytes from an input section, and that section's target knows how
  // to relocate them, so its vector is used. u.indirect is read only after the type test. A
  // section without an owner falls back to the vector of abfd.
  if (link_order->type == mox_indirect_link_order) {
    mox *input = link_order->u.indirect.section->owner;
    if (input != nullptr) owner = input;
  }
  // Only the choice of vector changes; the first argument is still the caller's abfd.
  return MOX_SEND(owner, _mox_get_relocated_section_contents,
                  (abfd, info, link_order, data, relocatable, symbols));
}

bool mox_record_phdr(mox *, unsigned long, bool, uint32_t, bool, mox_vma, bool, bool, unsigned,
                     mox_section **) {
  return true;
}

// ---------------------------------------------------------------------------------------
// The vector's properties and one entry per slot programs reach

const char *mox_target_name(const mox_target *target) { return target->name; }
mox_flavour mox_target_flavour(const mox_target *target) { return target->flavour; }
mox_endian mox_target_byteorder(const mox_target *target) { return target->byteorder; }
mox_endian mox_target_header_byteorder(const mox_target *target) {
  return target->header_byteorder;
}
uint32_t mox_target_object_flags(const mox_target *target) { return target->object_flags; }
uint32_t mox_target_section_flags(const mox_target *target) { return target->section_flags; }
char mox_target_symbol_leading_char(const mox_target *target) {
  return target->symbol_leading_char;
}
unsigned mox_target_ar_max_namelen(const mox_target *target) { return target->ar_max_namelen; }

const char *mox_get_target(const mox *abfd) { return abfd->xvec->name; }
mox_flavour mox_get_flavour(const mox *abfd) { return abfd->xvec->flavour; }
// Both this and mox_little_endian are false for MOX_ENDIAN_UNKNOWN, so one is not simply the
// opposite of the other.
bool mox_big_endian(const mox *abfd) { return abfd->xvec->byteorder == MOX_ENDIAN_BIG; }
bool mox_little_endian(const mox *abfd) { return abfd->xvec->byteorder == MOX_ENDIAN_LITTLE; }
bool mox_header_big_endian(const mox *abfd) {
  return abfd->xvec->header_byteorder == MOX_ENDIAN_BIG;
}
bool mox_header_little_endian(const mox *abfd) {
  return abfd->xvec->header_byteorder == MOX_ENDIAN_LITTLE;
}
char mox_get_symbol_leading_char(const mox *abfd) { return abfd->xvec->symbol_leading_char; }

// Only the property changes: the byte routines of the data stay those of the file.
bool mox_set_data_byteorder(mox *abfd, mox_endian order) {
  if (order == MOX_ENDIAN_UNKNOWN) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  // When the order already matches, the handle keeps its vector and nothing is allocated.
  if (abfd->xvec->byteorder == order) return true;
  // The vector may serve many handles and is reached as constant, so this handle gets its own
  // copy. Afterwards xvec no longer equals the address of the target's original vector, though its
  // name is unchanged.
  auto *copy = static_cast<mox_target *>(mox_alloc(abfd, sizeof(mox_target)));
  if (copy == nullptr) return false;
  *copy = *abfd->xvec;
  copy->byteorder = order;
  // Installed only when complete, so a failed allocation leaves the handle as it was.
  abfd->xvec = copy;
  return true;
}

// These read and write section contents. Use the mox_h_ entries further down for headers and
// tables, whose byte order may differ.
uint32_t mox_get_16(const mox *abfd, const void *p) { return abfd->xvec->mox_getx16(p); }
int32_t mox_get_signed_16(const mox *abfd, const void *p) {
  return abfd->xvec->mox_getx_signed_16(p);
}
void mox_put_16(const mox *abfd, uint32_t v, void *p) { abfd->xvec->mox_putx16(v, p); }
uint32_t mox_get_32(const mox *abfd, const void *p) { return abfd->xvec->mox_getx32(p); }
int32_t mox_get_signed_32(const mox *abfd, const void *p) {
  return abfd->xvec->mox_getx_signed_32(p);
}
void mox_put_32(const mox *abfd, uint32_t v, void *p) { abfd->xvec->mox_putx32(v, p); }
// The header versions go through slots 16-24 of the vector.
uint32_t mox_h_get_16(const mox *abfd, const void *p) { return abfd->xvec->mox_h_getx16(p); }
int32_t mox_h_get_signed_16(const mox *abfd, const void *p) {
  return abfd->xvec->mox_h_getx_signed_16(p);
}
void mox_h_put_16(const mox *abfd, uint32_t v, void *p) { abfd->xvec->mox_h_putx16(v, p); }
uint32_t mox_h_get_32(const mox *abfd, const void *p) { return abfd->xvec->mox_h_getx32(p); }
int32_t mox_h_get_signed_32(const mox *abfd, const void *p) {
  return abfd->xvec->mox_h_getx_signed_32(p);
}
void mox_h_put_32(const mox *abfd, uint32_t v, void *p) { abfd->xvec->mox_h_putx32(v, p); }

// From here on the entries do not test the handle's format: they pass the call to the vector, and
// a target without the feature answers with whatever its stub returns, such as -1 from _mox_n1.
long mox_get_symtab_upper_bound(mox *abfd) {
  return MOX_SEND(abfd, _mox_get_symtab_upper_bound, (abfd));
}
long mox_canonicalize_symtab(mox *abfd, mox_symbol **location) {
  return MOX_SEND(abfd, _mox_get_symtab, (abfd, location));
}
mox_symbol *mox_make_empty_symbol(mox *abfd) {
  return MOX_SEND(abfd, _mox_make_empty_symbol, (abfd));
}
void mox_print_symbol(mox *abfd, FILE *f, mox_symbol *s, mox_print_symbol_type how) {
  MOX_SEND(abfd, _mox_print_symbol, (abfd, f, s, how));
}
void mox_get_symbol_info(mox *abfd, mox_symbol *s, symbol_info *info) {
  MOX_SEND(abfd, _mox_get_symbol_info, (abfd, s, info));
}
alent *mox_get_lineno(mox *abfd, mox_symbol *sym) {
  return MOX_SEND(abfd, _get_lineno, (abfd, sym));
}
bool mox_find_nearest_line(mox *abfd, mox_section *sec, mox_symbol **syms, mox_vma offset,
                           const char **file, const char **func, unsigned *line) {
  return MOX_SEND(abfd, _mox_find_nearest_line, (abfd, sec, syms, offset, file, func, line));
}
long mox_read_minisymbols(mox *abfd, bool dynamic, void **minisyms, unsigned *size) {
  return MOX_SEND(abfd, _read_minisymbols, (abfd, dynamic, minisyms, size));
}
mox_symbol *mox_minisymbol_to_symbol(mox *abfd, bool dynamic, const void *m, mox_symbol *sym) {
  return MOX_SEND(abfd, _minisymbol_to_symbol, (abfd, dynamic, m, sym));
}
long mox_get_dynamic_symtab_upper_bound(mox *abfd) {
  return MOX_SEND(abfd, _mox_get_dynamic_symtab_upper_bound, (abfd));
}
long mox_canonicalize_dynamic_symtab(mox *abfd, mox_symbol **location) {
  return MOX_SEND(abfd, _mox_canonicalize_dynamic_symtab, (abfd, location));
}
long mox_get_dynamic_reloc_upper_bound(mox *abfd) {
  return MOX_SEND(abfd, _mox_get_dynamic_reloc_upper_bound, (abfd));
}
long mox_canonicalize_dynamic_reloc(mox *abfd, mox_reloc_entry **relocs, mox_symbol **syms) {
  return MOX_SEND(abfd, _mox_canonicalize_dynamic_reloc, (abfd, relocs, syms));
}
int mox_sizeof_headers(mox *abfd, bool relocatable) {
  return MOX_SEND(abfd, _mox_sizeof_headers, (abfd, relocatable));
}
// Goes through the vector of the output, which owns the data to be filled in. The section copy and
// the merge below follow the same rule.
bool mox_copy_private_mox_data(mox *ibfd, mox *obfd) {
  return MOX_SEND(obfd, _mox_copy_private_mox_data, (ibfd, obfd));
}
bool mox_copy_private_section_data(mox *ibfd, mox_section *isec, mox *obfd, mox_section *osec) {
  return MOX_SEND(obfd, _mox_copy_private_section_data, (ibfd, isec, obfd, osec));
}
bool mox_merge_private_mox_data(mox *ibfd, mox *obfd) {
  return MOX_SEND(obfd, _mox_merge_private_mox_data, (ibfd, obfd));
}
bool mox_print_private_mox_data(mox *abfd, FILE *file) {
  return MOX_SEND(abfd, _mox_print_private_mox_data, (abfd, file));
}
bool mox_free_cached_info(mox *abfd) { return MOX_SEND(abfd, _mox_free_cached_info, (abfd)); }
// Uses the member's own vector, whereas mox_get_elt_at_index goes through that of the archive.
int mox_stat_arch_elt(mox *member, struct stat *st) {
  return MOX_SEND(member, _mox_stat_arch_elt, (member, st));
}
mox *mox_get_elt_at_index(mox *archive, symindex index) {
  return MOX_SEND(archive, _mox_get_elt_at_index, (archive, index));
}
bool mox_update_armap_timestamp(mox *archive) {
  return MOX_SEND(archive, _mox_update_armap_timestamp, (archive));
}
char *mox_target_core_file_failing_command(mox *abfd) {
  return MOX_SEND(abfd, _core_file_failing_command, (abfd));
}
int mox_target_core_file_failing_signal(mox *abfd) {
  return MOX_SEND(abfd, _core_file_failing_signal, (abfd));
}
// With two handles to choose from, the core file's vector decides.
bool mox_target_core_file_matches_executable_p(mox *core, mox *exec) {
  return MOX_SEND(core, _core_file_matches_executable_p, (core, exec));
}

bool mox_relax_section(mox *abfd, mox_section *sec, mox_link_info *info, bool *again) {
  return MOX_SEND(abfd, _mox_relax_section, (abfd, sec, info, again));
}
// The table is created by this handle's target, so the handle passed here decides which kind of
// table the link works with.
mox_link_hash_table *mox_link_hash_table_create(mox *abfd) {
  return MOX_SEND(abfd, _mox_link_hash_table_create, (abfd));
}
bool mox_link_add_symbols(mox *abfd, mox_link_info *info) {
  return MOX_SEND(abfd, _mox_link_add_symbols, (abfd, info));
}
bool mox_final_link(mox *abfd, mox_link_info *info) {
  return MOX_SEND(abfd, _mox_final_link, (abfd, info));
}
bool mox_link_split_section(mox *abfd, mox_section *sec) {
  return MOX_SEND(abfd, _mox_link_split_section, (abfd, sec));
}
