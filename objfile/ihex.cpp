// Intel hex ("ihex"): ':' records with 16-bit addresses under segment (type 2) and linear
// (type 4) base records.
//
// Entry points: ihex_object_p, ihex_mkobject, the section-contents slots and
// ihex_write_object_contents. The format has no symbols; the symbol slots give none.
//
// As written, each line ending in "\r\n":
//   :020000021000EC          segment base 0x10000
//   :0420000001020304D2      4 data bytes at base + 0x2000
//   :0400000300001234B3      start address 0x1234 (type 5 above 0xfffff)
//   :00000001FF              end

#include "objfile/ihex.h"

#include "objfile/libmox-internal.h"

#include <memory>

#include "utility/hex.h"

// Reading takes two passes. ihex_object_p probes the first nine bytes, then ihex_scan walks the
// records, checks them and makes sections that note an address, a size and a file position.
// ihex_read_section later returns to that position to decode the bytes, and relies on the scan
// having let nothing but data records into a section. Writing goes the other way:
// ihex_set_section_contents queues chunks in the state that ihex_mkobject attached to the handle,
// and ihex_write_object_contents turns them into records. That state must exist before either
// writing step, since this accessor casts tdata unchecked.
static ihex_object_state *ihex_tdata(mox *abfd) {
  return static_cast<ihex_object_state *>(abfd->tdata);
}

bool ihex_mkobject(mox *abfd) {
  auto *tdata = mox_zalloc_new<ihex_object_state>(abfd);
  if (tdata == nullptr) return false;
  abfd->tdata = tdata;
  return true;
}

static void ihex_bad_byte(mox *abfd, unsigned lineno, int c, const srec_reader *r) {
  srec_bad_character(abfd, lineno, c, r,
                     "%s:%d: unexpected character `%s' in Intel Hex file\n");
}

// The characters must already have passed hex_p, as those from ihex_read_digits have; nothing is
// checked here. Four digits "2000" give 0x2000.
static unsigned ihex_hex(const char *p, int digits) {
  unsigned v = 0;
  for (int i = 0; i < digits; i++) v = v * 16 + hex_value(p[i]);
  return v;
}

struct ihex_record {
  unsigned count;
  unsigned address;                 // the 16-bit address field
  unsigned type;
  unsigned checksum;
  // The count field is two hex digits, so 255 bytes is the most a record can carry and no count
  // can overrun the array.
  uint8_t data[255];
};

// Reads N characters that must all be hex digits; on failure *bad is the offending one
// (SREC_EOF at the end of the file).
static bool ihex_read_digits(srec_reader *r, char *out, unsigned n, int *bad) {
  for (unsigned i = 0; i < n; i++) {
    int c = srec_reader_get(r);
    if (c == SREC_EOF || !hex_p(c)) {
      *bad = c;
      return false;
    }
    out[i] = static_cast<char>(c);
  }
  return true;
}

// The header after the ':'.
static bool ihex_read_header(srec_reader *r, ihex_record *rec, int *bad) {
  // Two digits of count, four of address and two of type, with no terminator.
  char hdr[8];
  if (!ihex_read_digits(r, hdr, 8, bad)) return false;
  rec->count = ihex_hex(hdr, 2);
  rec->address = ihex_hex(hdr + 2, 4);
  rec->type = ihex_hex(hdr + 6, 2);
  return true;
}

// The data and the checksum.
static bool ihex_read_body(srec_reader *r, ihex_record *rec, int *bad) {
  char body[2 * 255 + 2];
  // Needs rec->count from ihex_read_header. The two extra digits are the checksum, so a full
  // record of 255 bytes exactly fills the buffer.
  if (!ihex_read_digits(r, body, rec->count * 2 + 2, bad)) return false;
  for (unsigned i = 0; i < rec->count; i++)
    rec->data[i] = static_cast<uint8_t>(ihex_hex(body + 2 * i, 2));
  rec->checksum = ihex_hex(body + 2 * rec->count, 2);
  return true;
}

// Makes the sections and the start address but keeps no data bytes. The two bases and the current
// section carry over from record to record. A type 1 record ends the scan at once, so whatever
// follows it is not looked at; without one, the scan runs to the end of the file.
static bool ihex_scan(mox *abfd) {
  std::unique_ptr<srec_reader> reader = srec_reader_open(abfd, 0);
  if (!reader) return false;
  srec_reader *r = reader.get();

  const char *name = srec_file_name(abfd);
  abfd->start_address = 0;
  mox_vma segbase = 0;
  mox_vma extbase = 0;
  mox_section *sec = nullptr;
  unsigned lineno = 1;
  for (;;) {
    // Taken before the ':' is consumed, because ihex_read_section starts at a section's file
    // position and expects to find the ':' there.
    file_ptr here = srec_reader_tell(r);
    int c = srec_reader_get(r);
    if (c == SREC_EOF) break;
    if (c == '\r') continue;
    if (c == '\n') {
      ++lineno;
      continue;
    }
    if (c != ':') {
      ihex_bad_byte(abfd, lineno, c, r);
      return false;
    }
    ihex_record rec;
    int bad = 0;
    if (!ihex_read_header(r, &rec, &bad) || !ihex_read_body(r, &rec, &bad)) {
      ihex_bad_byte(abfd, lineno, bad, r);
      return false;
    }

    // The checksum is the two's complement of the low byte of the sum of the other bytes. For
    // :0420000001020304D2 the sum is 04 + 20 + 00 + 00 + 0A = 2E, and 0x100 - 0x2E = 0xD2. Adding
    // the whole address is harmless, as only the low eight bits are compared.
    unsigned sum = rec.count + rec.address + (rec.address >> 8) + rec.type;
    for (unsigned i = 0; i < rec.count; i++) sum += rec.data[i];
    if (((0u - sum) & 0xff) != rec.checksum) {
      (*_mox_error_handler)("%s:%d: bad checksum in Intel Hex file (expected %u, found %u)",
                            name, static_cast<int>(lineno), (0u - sum) & 0xff,
                            rec.checksum);
      mox_set_error(mox_error_bad_value);
      return false;
    }

    // A case that finds a wrong length sets this and leaves the switch, so that the error is
    // reported in one place below.
    const char *length_message = nullptr;
    switch (rec.type) {
      case 0: {
        // Both bases count, so a file that changes from one kind to the other has to reset the
        // first. After segment 0x1000, address 0x2000 means 0x10000 + 0x2000 = 0x12000.
        mox_vma address = extbase + segbase + rec.address;
        // A record that begins exactly where the section ends extends it: with 4 bytes at 0x12000,
        // a record at 0x12004 joins and one at 0x12010 starts a new section.
        if (sec != nullptr && sec->vma + sec->raw_size == address) {
          sec->raw_size += rec.count;
        } else if (rec.count > 0) {
          // An empty record away from the current section's end makes no section and leaves the
          // current one open.
          sec = srec_new_section(abfd, address, rec.count, here);
          if (sec == nullptr) return false;
        }
        break;
      }
      case 1:
        // The end record's address field serves as start address only if the records before it
        // left that at zero.
        if (abfd->start_address == 0) abfd->start_address = rec.address;
        return true;
      case 2:
        if (rec.count != 2) {
          length_message = "%s:%d: bad extended address record length in Intel Hex file";
          break;
        }
        segbase = static_cast<mox_vma>(mox_getb16(rec.data)) << 4;
        // Closes the section even if the next data happens to be contiguous. ihex_read_section
        // rejects any record but data, so a section must not span a base or start record.
        sec = nullptr;
        break;
      case 3:
        if (rec.count != 4) {
          length_message = "%s:%d: bad extended start address length in Intel Hex file";
          break;
        }
        // This adds to the start address, as the two-byte form of type 5 does, so the two combine:
        // 0000:1234 here and 0001 there give 0x11234.
        abfd->start_address += (static_cast<mox_vma>(mox_getb16(rec.data)) << 4) +
                               mox_getb16(rec.data + 2);
        sec = nullptr;
        break;
      case 4:
        if (rec.count != 2) {
          length_message =
              "%s:%d: bad extended linear address record length in Intel Hex file";
          break;
        }
        extbase = static_cast<mox_vma>(mox_getb16(rec.data)) << 16;
        sec = nullptr;
        break;
      case 5:
        if (rec.count == 2) {
          abfd->start_address += static_cast<mox_vma>(mox_getb16(rec.data)) << 16;
        } else if (rec.count == 4) {
          // The four-byte form holds the whole address and replaces any earlier value.
          abfd->start_address = mox_getb32(rec.data);
        } else {
          length_message =
              "%s:%d: bad extended linear start address length in Intel Hex file";
          break;
        }
        sec = nullptr;
        break;
      default:
        (*_mox_error_handler)("%s:%d: unrecognized ihex type %u in Intel Hex file\n", name,
                              static_cast<int>(lineno), rec.type);
        mox_set_error(mox_error_bad_value);
        return false;
    }
    if (length_message != nullptr) {
      (*_mox_error_handler)(length_message, name, static_cast<int>(lineno));
      mox_set_error(mox_error_bad_value);
      return false;
    }
  }
  return srec_reader_end(r);
}

const mox_target *ihex_object_p(mox *abfd) {
  unsigned char b[9];
  if (mox_seek(abfd, 0, SEEK_SET) != 0) return nullptr;
  if (mox_read(b, 1, 9, abfd) != 9) {
    // A file too short for the probe is just not in this format; other read errors keep their own
    // code.
    if (mox_get_error() == mox_error_file_truncated) mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  if (b[0] != ':') {
    mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  // Covers the count, address and type digits, so the hex_value calls below get valid input.
  for (int i = 1; i <= 8; i++) {
    if (!hex_p(b[i])) {
      mox_set_error(mox_error_wrong_format);
      return nullptr;
    }
  }
  // Characters 7 and 8 hold the type. Types above 5 are turned away before the whole file is
  // scanned.
  if (hex_value(b[7]) * 16 + hex_value(b[8]) > 5) {
    mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  if (!ihex_mkobject(abfd) || !ihex_scan(abfd)) return nullptr;
  return abfd->xvec;
}

// A read error keeps its own code; anything else is reported.
static bool ihex_section_error(mox *abfd, const srec_reader *r, const char *format) {
  if (r->error_seen) {
    mox_set_error(mox_error_system_call);
    return false;
  }
  (*_mox_error_handler)(format, srec_file_name(abfd));
  mox_set_error(mox_error_bad_value);
  return false;
}

static const char ihex_bad_length[] = "%s: bad section length in ihex_read_section";
static const char ihex_internal_error[] = "%s: internal error in ihex_read_section";

// Decodes the records of a section. The scan has seen them already, so anything amiss
// means the file changed since.
static bool ihex_read_section(mox *abfd, mox_section *section, uint8_t *contents) {
  // Two digits a byte and the record framing: the first block mostly holds the section.
  std::unique_ptr<srec_reader> reader =
      srec_reader_open(abfd, section->filepos, 3 * size_t(section->raw_size) + 64);
  if (!reader) return false;
  srec_reader *r = reader.get();

  mox_size_type got = 0;
  int bad = 0;
  // Each turn handles one record or skips one line-end character. Addresses are not looked at
  // again, since the scan joined only contiguous records.
  while (got < section->raw_size) {
    int c = srec_reader_get(r);
    if (c == SREC_EOF) return ihex_section_error(abfd, r, ihex_bad_length);
    if (c == '\r' || c == '\n') continue;
    if (c != ':') {
      mox_assert(__FILE__, __LINE__);
      return ihex_section_error(abfd, r, ihex_internal_error);
    }
    ihex_record rec;
    if (!ihex_read_header(r, &rec, &bad)) break;
    if (rec.type != 0) return ihex_section_error(abfd, r, ihex_internal_error);
    char digits[2];
    bool failed = false;
    // Also bounded by the section size, so a record that now claims more bytes than the scan
    // counted cannot write past the contents buffer.
    for (unsigned i = 0; i < rec.count && got < section->raw_size && !failed; i++) {
      failed = !ihex_read_digits(r, digits, 2, &bad);
      if (!failed) contents[got++] = static_cast<uint8_t>(ihex_hex(digits, 2));
    }
    if (failed) break;
    // Returns as soon as the last byte is in, leaving that record's checksum unread.
    if (got == section->raw_size) return true;
    // Steps over the checksum to reach the next record; its value was compared during the scan.
    if (!ihex_read_digits(r, digits, 2, &bad)) break;
  }
  // True here only for a section of size zero, as each break above leaves the section short.
  if (got == section->raw_size) return true;
  return ihex_section_error(abfd, r, bad == SREC_EOF ? ihex_bad_length : ihex_internal_error);
}

bool ihex_get_section_contents(mox *abfd, mox_section *section, void *location,
                               file_ptr offset, mox_size_type count) {
  return srec_cached_contents(abfd, section, location, offset, count, ihex_read_section);
}

bool ihex_set_section_contents(mox *abfd, mox_section *section, const void *location,
                               file_ptr offset, mox_size_type count) {
  // Data of sections that are not both allocated and loaded is dropped, yet the call succeeds, so
  // a caller can pass every section alike.
  if (count == 0 || (section->flags & (SEC_ALLOC | SEC_LOAD)) != (SEC_ALLOC | SEC_LOAD))
    return true;
  // Output addresses come from the load address, not the vma: offset 0x20 in a section with lma
  // 0x10000 is queued at 0x10020.
  return srec_add_chunk(abfd, &ihex_tdata(abfd)->chunks,
                        section->lma + static_cast<mox_vma>(offset), location, count);
}

static void ihex_write_record(srec_writer *w, unsigned count, unsigned address,
                              unsigned type, const uint8_t *data) {
  // Room for the ':', eight header digits, 255 data bytes, the checksum and the line end. The line
  // goes out by length, so it needs no terminator.
  char line[1 + 8 + 2 * 255 + 2 + 2];
  char *p = line;
  *p++ = ':';
  p = srec_put_hex_byte(p, count);
  p = srec_put_hex_byte(p, address >> 8);
  p = srec_put_hex_byte(p, address);
  p = srec_put_hex_byte(p, type);
  // Same sum as in ihex_scan, so that records written here pass its check.
  unsigned sum = count + address + (address >> 8) + type;
  for (unsigned i = 0; i < count; i++) {
    sum += data[i];
    p = srec_put_hex_byte(p, data[i]);
  }
  p = srec_put_hex_byte(p, (0u - sum) & 0xff);
  *p++ = '\r';
  *p++ = '\n';
  srec_writer_put(w, line, static_cast<size_t>(p - line));
}

constexpr unsigned IHEX_CHUNK = 21;  // data bytes per record

// Writes base records as needed ahead of the data, then the start address, then the end record.
// That order matters on reading, where a base affects only the data after it and the scan stops at
// the end record.
bool ihex_write_object_contents(mox *abfd) {
  std::unique_ptr<srec_writer> writer = srec_writer_open(abfd);
  if (!writer) return false;
  srec_writer *w = writer.get();

  mox_vma segbase = 0;
  mox_vma extbase = 0;
  for (srec_data_chunk *c = srec_sorted_chunks(&ihex_tdata(abfd)->chunks); c != nullptr;
       c = c->next) {
    for (mox_size_type done = 0; done < c->size;) {
      mox_vma where = c->where + done;
      // The bases last written, as a reader would hold them; at most one is nonzero at a time. A
      // 16-bit address field reaches from here to base + 0xffff.
      mox_vma base = extbase + segbase;
      // Overlapping chunks can step back below the window, not only past it.
      if (where < base || static_cast<uint64_t>(where) > uint64_t(base) + 0xffff) {
        if (where < 0x100000) {
          // A reader adds both bases, so a linear base still in force must be cleared before a
          // segment base is set. The other branch does the same in reverse.
          if (extbase != 0) {
            const uint8_t zero[2] = {0, 0};
            ihex_write_record(w, 2, 0, 4, zero);
            extbase = 0;
          }
          segbase = where & 0xffff0000;
          // The field holds the base divided by 16, high byte first. For address 0x12345 the base
          // is 0x10000 and the bytes are 10 00, which ihex_scan shifts back to 0x10000.
          const uint8_t seg[2] = {static_cast<uint8_t>(segbase >> 12), 0};
          ihex_write_record(w, 2, 0, 2, seg);
        } else {
          if (segbase != 0) {
            const uint8_t zero[2] = {0, 0};
            ihex_write_record(w, 2, 0, 2, zero);
            segbase = 0;
          }
          extbase = where & 0xffff0000;
          // The upper 16 bits, high byte first: address 0x123456 gives base 0x120000 and bytes 00
          // 12.
          const uint8_t ext[2] = {static_cast<uint8_t>(extbase >> 24),
                                  static_cast<uint8_t>(extbase >> 16)};
          ihex_write_record(w, 2, 0, 4, ext);
        }
      }
      mox_size_type n = c->size - done;
      // A chunk of 50 bytes becomes records of 21, 21 and 8.
      if (n > IHEX_CHUNK) n = IHEX_CHUNK;
      ihex_write_record(w, n, (where - extbase - segbase) & 0xffff, 0, c->data + done);
      done += n;
    }
  }

  mox_vma start = abfd->start_address;
  // Zero doubles as "no start address", so a start of zero gets no record.
  if (start != 0) {
    if (start < 0x100000) {
      // Segment and offset: 0x12345 is written as 1000:2345, and 0x1000 * 16 + 0x2345 gives it
      // back.
      const uint8_t cs_ip[4] = {static_cast<uint8_t>((start >> 12) & 0xf0), 0,
                                static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start)};
      ihex_write_record(w, 4, 0, 3, cs_ip);
    } else {
      uint8_t linear[4];
      mox_putb32(start, linear);
      ihex_write_record(w, 4, 0, 5, linear);
    }
  }
  // With a count of zero the data pointer is never read, so null will do.
  ihex_write_record(w, 0, 0, 1, nullptr);
  return srec_writer_finish(w);
}

// Accepts mox_arch_unknown even when the default setter refuses it, as the records have no place
// for an architecture; a refusal of any other architecture stands.
bool ihex_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine) {
  if (mox_default_set_arch_mach(abfd, arch, machine)) return true;
  return arch == mox_arch_unknown;
}

mox_symbol *ihex_make_empty_symbol(mox *abfd) { return srec_make_empty_symbol(abfd); }

int ihex_sizeof_headers(mox *, bool) { return 0; }

// Built at compile time by copying download_vector_base and replacing the slots that differ, so a
// slot not assigned here keeps the base's function.
constexpr mox_target ihex_vec = [] {
  mox_target v = download_vector_base;
  v.name = "ihex";
  v.flavour = mox_target_ihex_flavour;
  v.object_flags = NO_FLAGS;
  v.section_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD;
  v._mox_check_format[mox_object] = ihex_object_p;
  v._mox_set_format[mox_object] = ihex_mkobject;
  v._mox_write_contents[mox_object] = ihex_write_object_contents;
  v._mox_get_section_contents = ihex_get_section_contents;
  v._mox_set_section_contents = ihex_set_section_contents;
  v._mox_set_arch_mach = ihex_set_arch_mach;
  v._mox_sizeof_headers = ihex_sizeof_headers;
  v._mox_make_empty_symbol = ihex_make_empty_symbol;
  // No symbols at all.
  v._mox_get_symtab_upper_bound = mox_0l;
  // Shares its zero-returning function with the upper-bound slot, so the size asked for and the
  // count delivered agree.
  v._mox_get_symtab = mox_0l;
  v._mox_print_symbol = mox_void;
  v._mox_get_symbol_info = mox_void;
  v._mox_is_local_label_name = mox_false;
  v._read_minisymbols = _mox_n1;
  v._minisymbol_to_symbol = mox_nullvoidptr;
  return v;
}();
// Stops the build if mox_target_complete turns the finished vector down.
static_assert(mox_target_complete(ihex_vec));
