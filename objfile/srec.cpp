// Motorola S-records, plain ("srec") and with a symbol listing ("symbolsrec").
//
// Entry points: the two probes, srec_mkobject, the section-contents and symbol slots and
// the two writers, plus the chunk list, block reader and output buffer that the Intel hex
// and Tektronix back ends share. Checksums are written but never checked on input.
//
// As written:
//   $$ out.srec            symbolsrec only: listing, "  name $hex" per symbol, "$$ "
//   S0 0F 0000 <name> CS   header with up to 40 characters of the file name
//   S1 18 0100 <21 bytes>  data; S2/S3 once an address needs 3/4 bytes
//   S9 03 0000 FC          start address, of type 10 minus the data type
// every line ending in "\r\n".

#include "objfile/srec.h"

#include "objfile/libmox-internal.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "utility/hex.h"

// ---------------------------------------------------------------------------------------
// Shared helpers

bool srec_add_chunk(mox *abfd, srec_chunk_list *list, mox_vma where, const void *data,
                    mox_size_type count) {
  // The chunk comes zeroed, so its next is already null and it can serve as the tail. The data is
  // copied, so the caller may reuse its buffer afterwards.
  auto *chunk = mox_zalloc_new<srec_data_chunk>(abfd);
  if (chunk == nullptr) return false;
  chunk->data = static_cast<uint8_t *>(mox_alloc(abfd, count));
  if (chunk->data == nullptr) return false;
  std::memcpy(chunk->data, data, count);
  chunk->where = where;
  chunk->size = count;

  // Ranks reproduce inserting into a sorted list: a chunk not below the last one goes
  // at the end, any other before the first chunk whose address is not below its own.
  int64_t rank = ++list->arrivals;
  // For addresses 0x10, 0x20, 0x10 the orders are 1, 2 and -3. Sorting by address and then order
  // puts the third chunk ahead of the first, as an insertion before the first address not below
  // its own would.
  if (list->head == nullptr || where >= list->highest) {
    chunk->order = rank;
    list->highest = where;
  } else {
    chunk->order = -rank;
    list->sorted = false;
  }
  if (list->head == nullptr) {
    list->head = chunk;
    // Set here because a single chunk is in order. Later chunks can clear the flag but do not set
    // it again; that is left to srec_sorted_chunks.
    list->sorted = true;
  } else {
    list->tail->next = chunk;
  }
  list->tail = chunk;
  return true;
}

// Arrival ranks are unique, so two different chunks in a list do not compare equal and the result
// does not depend on the sort being stable.
static bool srec_chunk_before(const srec_data_chunk *a, const srec_data_chunk *b) {
  return a->where != b->where ? a->where < b->where : a->order < b->order;
}

// Bottom-up merge sort of the linked list: n log n, no allocation.
srec_data_chunk *srec_sorted_chunks(srec_chunk_list *list) {
  // Chunks that arrived in ascending order skip the sort. Chunks may still be added after a sort:
  // highest matches the tail's address, so the test in srec_add_chunk stays valid.
  if (list->sorted || list->head == nullptr) return list->head;
  srec_data_chunk *head = list->head;
  // Each pass merges neighbouring runs of WIDTH chunks into runs twice as long. Five chunks take
  // three passes: width 1 does 3 merges, width 2 does 2, and width 4 does 1, which ends the loop.
  for (size_t width = 1;; width *= 2) {
    srec_data_chunk *rest = head;
    srec_data_chunk *out = nullptr;
    srec_data_chunk **link = &out;
    size_t merges = 0;
    while (rest != nullptr) {
      ++merges;
      srec_data_chunk *a = rest;
      size_t na = 0;
      // The runs are not cut apart; na and nb mark where they end. The merge must therefore go by
      // these counts and not by a null next.
      while (rest != nullptr && na < width) { rest = rest->next; ++na; }
      srec_data_chunk *b = rest;
      size_t nb = 0;
      while (rest != nullptr && nb < width) { rest = rest->next; ++nb; }
      while (na > 0 || nb > 0) {
        srec_data_chunk *take;
        // The chosen run steps forward before the chunk is relinked, because the next store
        // through link overwrites that chunk's next pointer.
        if (nb == 0 || (na > 0 && !srec_chunk_before(b, a))) {
          take = a; a = a->next; --na;
        } else {
          take = b; b = b->next; --nb;
        }
        *link = take;
        link = &take->next;
      }
    }
    *link = nullptr;
    head = out;
    // A pass with a single merge has covered the whole list, so it is sorted. The tail must then
    // be found again, or srec_add_chunk would append in the middle.
    if (merges <= 1) {
      list->tail = head;
      while (list->tail->next != nullptr) list->tail = list->tail->next;
      break;
    }
  }
  list->head = head;
  list->sorted = true;
  return head;
}

// Resets the reader and seeks to POSITION. The first block is clamped between 256 bytes and
// SREC_READ_BLOCK, so a request for 127 becomes 256; later blocks double up to the same limit.
bool srec_reader_start(srec_reader *r, mox *abfd, file_ptr position, size_t first_block) {
  r->abfd = abfd;
  r->base = position;
  r->pos = 0;
  r->len = 0;
  r->block = first_block < 256 ? 256 : first_block > SREC_READ_BLOCK ? SREC_READ_BLOCK
                                                                     : first_block;
  r->at_eof = false;
  r->error_seen = false;
  return mox_seek(abfd, position, SEEK_SET) == 0;
}

std::unique_ptr<srec_reader> srec_reader_open(mox *abfd, file_ptr position,
                                              size_t first_block) {
  std::unique_ptr<srec_reader> r(new (std::nothrow) srec_reader);
  if (!r) {
    mox_set_error(mox_error_no_memory);
    return nullptr;
  }
  if (!srec_reader_start(r.get(), abfd, position, first_block)) return nullptr;
  return r;
}

// Refills the buffer and returns its first byte, or SREC_EOF. The base moves on by the length of
// the block just used up, which keeps base plus pos equal to the file position of the next byte.
int srec_reader_fill(srec_reader *r) {
  if (r->at_eof) return SREC_EOF;
  r->base += static_cast<file_ptr>(r->len);
  r->pos = 0;
  size_t want = r->block;
  r->block = want * 2 < SREC_READ_BLOCK ? want * 2 : SREC_READ_BLOCK;
  r->len = mox_read(r->buf, 1, want, r->abfd);
  // A short block is taken as the last. Its bytes are still handed out, and the next refill
  // reports the end. A read error is remembered rather than raised here, so callers learn of it
  // through srec_reader_end or srec_reader_truncated.
  if (r->len < want) {
    r->at_eof = true;
    if (mox_get_error() == mox_error_system_call) r->error_seen = true;
  }
  if (r->len == 0) return SREC_EOF;
  return r->buf[r->pos++];
}

// Used when input stops inside a record or line. It keeps a failed read distinct from a file that
// is simply too short.
void srec_reader_truncated(const srec_reader *r) {
  mox_set_error(r->error_seen ? mox_error_system_call : mox_error_file_truncated);
}

bool srec_reader_end(const srec_reader *r) {
  if (!r->error_seen) return true;
  mox_set_error(mox_error_system_call);
  return false;
}

void srec_writer_start(srec_writer *w, mox *abfd) {
  w->abfd = abfd;
  w->len = 0;
  w->failed = false;
}

std::unique_ptr<srec_writer> srec_writer_open(mox *abfd) {
  std::unique_ptr<srec_writer> w(new (std::nothrow) srec_writer);
  if (!w) {
    mox_set_error(mox_error_no_memory);
    return nullptr;
  }
  srec_writer_start(w.get(), abfd);
  return w;
}

// After one failed write, later data is dropped but the length is still reset, so srec_writer_put
// keeps finding room and its loop ends.
static void srec_writer_flush(srec_writer *w) {
  if (w->len > 0 && !w->failed && mox_write(w->buf, 1, w->len, w->abfd) != w->len)
    w->failed = true;
  w->len = 0;
}

// Text longer than the free room is split across flushes. Failures are not reported here: the
// caller has to call srec_writer_finish, which also writes out the last partial buffer.
void srec_writer_put(srec_writer *w, const char *text, size_t n) {
  while (n > 0) {
    if (w->len == sizeof w->buf) srec_writer_flush(w);
    size_t room = sizeof w->buf - w->len;
    size_t take = n < room ? n : room;
    std::memcpy(w->buf + w->len, text, take);
    w->len += take;
    text += take;
    n -= take;
  }
}

bool srec_writer_finish(srec_writer *w) {
  srec_writer_flush(w);
  return !w->failed;
}

void srec_char_text(int c, char out[8]) {
  if (c >= 0 && c < 256 && std::isprint(c)) {
    out[0] = static_cast<char>(c);
    out[1] = '\0';
  } else {
    // Other characters become a backslash and three octal digits, so a tab is shown as \011. That
    // takes five bytes with the terminator and fits in OUT.
    std::snprintf(out, 8, "\\%03o", static_cast<unsigned>(c) & 0xff);
  }
}

void srec_bad_character(mox *abfd, unsigned lineno, int c, const srec_reader *r,
                        const char *format) {
  // The end of input has no character to show, so it is turned into a truncation or read error and
  // FORMAT is not used.
  if (c == SREC_EOF) {
    srec_reader_truncated(r);
    return;
  }
  char text[8];
  srec_char_text(c, text);
  (*_mox_error_handler)(format, srec_file_name(abfd), static_cast<int>(lineno), text);
  mox_set_error(mox_error_bad_value);
}

mox_section *srec_new_section(mox *abfd, mox_vma address, mox_size_type size,
                              file_ptr position) {
  // The section keeps this pointer as its name, so the text is allocated from the handle and not
  // held in a local buffer. Sixteen bytes hold ".sec", ten digits and the terminator.
  char *name = static_cast<char *>(mox_alloc(abfd, 16));
  if (name == nullptr) return nullptr;
  std::snprintf(name, 16, ".sec%u", abfd->section_count + 1);
  // The names are new by construction; skipping the name search keeps many runs linear.
  mox_section *sec = mox_make_section_anyway(abfd, name);
  if (sec == nullptr) return nullptr;
  sec->flags = SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC;
  sec->vma = address;
  sec->lma = address;
  sec->raw_size = size;
  sec->filepos = position;
  return sec;
}

// Decodes the whole section on first use and answers later calls from the copy in used_by_mox.
// DECODE gets a zeroed buffer of raw_size bytes.
bool srec_cached_contents(mox *abfd, mox_section *section, void *location, file_ptr offset,
                          mox_size_type count, srec_decode_fn decode) {
  if (offset < 0 || static_cast<uint64_t>(offset) + count > section->raw_size) {
    mox_set_error(mox_error_bad_value);
    return false;
  }
  if (section->used_by_mox == nullptr) {
    auto *contents = static_cast<uint8_t *>(mox_zalloc(abfd, section->raw_size));
    if (contents == nullptr) return false;
    if (!decode(abfd, section, contents)) return false;
    // Stored only once decoding has succeeded, so after a failure the next call decodes again
    // instead of serving a half-filled buffer.
    section->used_by_mox = contents;
  }
  if (count > 0)
    std::memcpy(location, static_cast<uint8_t *>(section->used_by_mox) + offset, count);
  return true;
}

// ---------------------------------------------------------------------------------------
// Reading

// Address bytes of each record type.
static unsigned srec_address_length(int type) {
  switch (type) {
    case 2: case 8: return 3;
    case 3: case 7: return 4;
    // Types 1 and 9 use two bytes, and so does the type 0 header written below.
    default: return 2;
  }
}

static mox_vma srec_get_address(const uint8_t *p, unsigned length) {
  mox_vma v = 0;
  // The most significant byte comes first: 01 then 15 gives 0x0115.
  for (unsigned i = 0; i < length; i++) v = (v << 8) | p[i];
  return v;
}

struct srec_record {
  int type;
  // Read from two hex digits, so it is at most 255 and the array below can hold a record of any
  // declared length.
  unsigned count;                   // bytes after the count: address, data, checksum
  uint8_t bytes[255];
};

enum srec_read_status { srec_read_ok, srec_read_eof, srec_read_bad };

// Two hex digits as one byte; on srec_read_bad, *bad is the offending character.
static srec_read_status srec_read_byte(srec_reader *r, unsigned *byte, int *bad) {
  unsigned v = 0;
  for (int i = 0; i < 2; i++) {
    int c = srec_reader_get(r);
    if (c == SREC_EOF) return srec_read_eof;
    if (!hex_p(c)) {
      *bad = c;
      return srec_read_bad;
    }
    v = v * 16 + hex_value(c);
  }
  *byte = v;
  return srec_read_ok;
}

// Reads a record after its 'S'; on srec_read_bad, *bad is the offending character.
static srec_read_status srec_read_record(srec_reader *r, srec_record *rec, int *bad) {
  int c = srec_reader_get(r);
  if (c == SREC_EOF) return srec_read_eof;
  if (c < '0' || c > '9') {
    *bad = c;
    return srec_read_bad;
  }
  rec->type = c - '0';
  srec_read_status st = srec_read_byte(r, &rec->count, bad);
  // The loop stops at the first failed byte and returns its status, so TYPE, COUNT and BYTES are
  // meaningful only on srec_read_ok.
  for (unsigned i = 0; st == srec_read_ok && i < rec->count; i++) {
    unsigned byte = 0;
    st = srec_read_byte(r, &byte, bad);
    rec->bytes[i] = static_cast<uint8_t>(byte);
  }
  return st;
}

static void srec_bad_byte(mox *abfd, unsigned lineno, int c, const srec_reader *r) {
  srec_bad_character(abfd, lineno, c, r,
                     "%s:%d: Unexpected character `%s' in S-record file\n");
}

static srec_object_state *srec_tdata(mox *abfd) {
  return static_cast<srec_object_state *>(abfd->tdata);
}

static bool srec_new_symbol(mox *abfd, const std::string &name, mox_vma value) {
  auto *item = mox_zalloc_new<srec_symbol_item>(abfd);
  char *copy = static_cast<char *>(mox_alloc(abfd, name.size() + 1));
  if (item == nullptr || copy == nullptr) return false;
  std::memcpy(copy, name.c_str(), name.size() + 1);
  item->name = copy;
  item->value = value;
  srec_object_state *tdata = srec_tdata(abfd);
  // The tail pointer keeps the symbols in file order, which is the order srec_get_symtab later
  // returns.
  if (tdata->symtail == nullptr)
    tdata->symbols = item;
  else
    tdata->symtail->next = item;
  tdata->symtail = item;
  abfd->symcount++;
  abfd->flags |= HAS_SYMS;
  return true;
}

// One line of symbol definitions after its leading blank: "  name $hex name $hex ...".
// *ENDC is the character that ended the line.
static bool srec_scan_symbols(mox *abfd, srec_reader *r, unsigned lineno, int *endc) {
  std::string name;
  name.reserve(10);
  int c = srec_reader_get(r);
  // Each turn reads one name and value, leaving in c the first character after the digits. For
  // "start $1A4" the value grows 1, 26, 420, which is 0x1A4.
  for (;;) {
    while (c == ' ' || c == '\t') c = srec_reader_get(r);
    if (c == '\n' || c == '\r') break;
    if (c == SREC_EOF) {
      srec_reader_truncated(r);
      return false;
    }
    name.clear();
    while (c != SREC_EOF && !std::isspace(c)) {
      name.push_back(static_cast<char>(c));
      c = srec_reader_get(r);
    }
    if (c == SREC_EOF) {
      srec_reader_truncated(r);
      return false;
    }
    while (c == ' ' || c == '\t') c = srec_reader_get(r);
    // The dollar sign is optional, and a name with no hex digits after it gets the value 0.
    if (c == '$') c = srec_reader_get(r);
    mox_vma value = 0;
    while (c != SREC_EOF && hex_p(c)) {
      value = value * 16 + hex_value(c);
      c = srec_reader_get(r);
    }
    if (!srec_new_symbol(abfd, name, value)) return false;
    // A blank may lead to another pair on the same line. Anything else leaves the loop and must be
    // a line end, or the check below rejects it.
    if (c != ' ' && c != '\t') break;
  }
  if (c != '\n' && c != '\r') {
    srec_bad_byte(abfd, lineno, c, r);
    return false;
  }
  *endc = c;
  return true;
}

// Walks the file from the start, collecting sections and symbols but no data: a section just
// remembers where its first record begins. It ends at a start-address record, so later text is not
// read, or at the end of the file, which is accepted without such a record.
static bool srec_scan(mox *abfd) {
  std::unique_ptr<srec_reader> reader = srec_reader_open(abfd, 0);
  if (!reader) return false;
  srec_reader *r = reader.get();

  unsigned lineno = 1;
  bool at_line_start = true;
  mox_section *sec = nullptr;       // the open run of contiguous data records
  for (;;) {
    // Taken before the character is read, so a new section's filepos points at the 'S' itself,
    // where srec_read_section expects to begin.
    file_ptr here = srec_reader_tell(r);
    int c = srec_reader_get(r);
    if (c == SREC_EOF) break;
    // Any other character closes the run, because srec_read_section decodes a section as
    // consecutive records and cannot step over a listing line.
    if (c != 'S' && c != '\r' && c != '\n') sec = nullptr;
    switch (c) {
      case '\n':
        ++lineno;
        at_line_start = true;
        continue;
      case '\r':
        continue;
      case '$':
        do c = srec_reader_get(r);
        while (c != '\n' && c != SREC_EOF);
        if (c == SREC_EOF) {
          srec_reader_truncated(r);
          return false;
        }
        ++lineno;
        at_line_start = true;
        continue;
      case ' ':
        // A blank opens a symbol line only in the first column; after a record it is reported as
        // an unexpected character.
        if (!at_line_start) break;
        if (!srec_scan_symbols(abfd, r, lineno, &c)) return false;
        // A line ended by '\r' is not counted yet; the '\n' that follows is handled by the loop
        // and does both steps.
        at_line_start = c == '\n';
        if (c == '\n') ++lineno;
        continue;
      case 'S': {
        srec_record rec;
        int bad = 0;
        srec_read_status st = srec_read_record(r, &rec, &bad);
        if (st == srec_read_eof) {
          srec_reader_truncated(r);
          return false;
        }
        if (st == srec_read_bad) {
          srec_bad_byte(abfd, lineno, bad, r);
          return false;
        }
        at_line_start = false;
        switch (rec.type) {
          case 0:
          case 5:
            sec = nullptr;
            break;
          case 1:
          case 2:
          case 3: {
            unsigned alen = srec_address_length(rec.type);
            // COUNT must cover the address and the checksum. Without this test the size below
            // would wrap round to a huge value; a count of exactly alen + 1 gives an empty record.
            if (rec.count < alen + 1) {
              mox_set_error(mox_error_bad_value);
              return false;
            }
            mox_vma address = srec_get_address(rec.bytes, alen);
            mox_size_type size = rec.count - alen - 1;
            // A record that starts where the run ends extends it. After 21 bytes at 0x0100 the
            // next address must be 0x0115; any gap, overlap or step back starts a new section.
            if (sec != nullptr && sec->vma + sec->raw_size == address) {
              sec->raw_size += size;
            } else {
              sec = srec_new_section(abfd, address, size, here);
              if (sec == nullptr) return false;
            }
            break;
          }
          case 7:
          case 8:
          case 9: {
            unsigned alen = srec_address_length(rec.type);
            if (rec.count < alen + 1) {
              mox_set_error(mox_error_bad_value);
              return false;
            }
            abfd->start_address = srec_get_address(rec.bytes, alen);
            return true;
          }
          default:                  // 4 and 6 carry nothing we keep
            break;
        }
        continue;
      }
      default:
        break;
    }
    // Reached by the characters that leave the switch with break, since the handled ones continue
    // the loop or return.
    srec_bad_byte(abfd, lineno, c, r);
    return false;
  }
  return srec_reader_end(r);
}

// Leaves existing state alone, so it may be called again on one handle. Type 1, the two-byte
// address form, is the starting point that srec_set_section_contents may raise.
bool srec_mkobject(mox *abfd) {
  if (abfd->tdata == nullptr) {
    auto *tdata = mox_zalloc_new<srec_object_state>(abfd);
    if (tdata == nullptr) return false;
    tdata->type = 1;
    abfd->tdata = tdata;
  }
  return true;
}

// Both probes: check the first bytes, then scan the whole file.
static const mox_target *srec_probe(mox *abfd, bool listing) {
  unsigned char head[4];
  size_t want = listing ? 2 : 4;
  if (mox_read(head, 1, want, abfd) != want) {
    // A file too short for the signature is just not of this format, but a real read error is kept
    // for the caller to see.
    if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  bool ok = listing ? head[0] == '$' && head[1] == '$'
                    : head[0] == 'S' && hex_p(head[1]) && hex_p(head[2]) && hex_p(head[3]);
  if (!ok) {
    mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  // State left by another back end's failed probe is not ours to reuse.
  abfd->tdata = nullptr;
  // The order matters: the scan appends symbols to the state that srec_mkobject creates, and it
  // seeks back to the start itself, so the bytes read above are seen again.
  if (!srec_mkobject(abfd) || !srec_scan(abfd)) return nullptr;
  return abfd->xvec;
}

const mox_target *srec_object_p(mox *abfd) { return srec_probe(abfd, false); }

const mox_target *symbolsrec_object_p(mox *abfd) { return srec_probe(abfd, true); }

// Decodes the records of a section; stops once the section is full, so what follows its
// last record (a listing line, another run) is never looked at.
static bool srec_read_section(mox *abfd, mox_section *section, uint8_t *contents) {
  // Two digits a byte and the record framing: the first block mostly holds the section.
  std::unique_ptr<srec_reader> reader =
      srec_reader_open(abfd, section->filepos, 3 * size_t(section->raw_size) + 64);
  if (!reader) return false;
  srec_reader *r = reader.get();

  mox_size_type got = 0;
  while (got < section->raw_size) {
    int c = srec_reader_get(r);
    if (c == SREC_EOF) break;
    if (c == '\r' || c == '\n') continue;
    // The scan closes a run at anything but records and line ends, so no other character is
    // expected before the section is full.
    if (c != 'S') {
      mox_assert(__FILE__, __LINE__);
      break;
    }
    srec_record rec;
    int bad = 0;
    srec_read_status st = srec_read_record(r, &rec, &bad);
    if (st == srec_read_eof) {
      srec_reader_truncated(r);
      return false;
    }
    if (st == srec_read_bad) {
      mox_set_error(mox_error_bad_value);
      return false;
    }
    if (rec.type == 4 || rec.type == 6) continue;   // skipped by the scan as well
    if (rec.type < 1 || rec.type > 3) break;
    unsigned alen = srec_address_length(rec.type);
    if (rec.count < alen + 1) break;
    // Each record must continue exactly where the bytes so far end, the same rule by which the
    // scan joined them into one section.
    if (srec_get_address(rec.bytes, alen) != section->vma + got) break;
    mox_size_type size = rec.count - alen - 1;
    // Keeps the copy inside the buffer, whose length is raw_size, even if the record holds more.
    if (size > section->raw_size - got) size = section->raw_size - got;
    std::memcpy(contents + got, rec.bytes + alen, size);
    got += size;
  }
  if (got != section->raw_size) mox_assert(__FILE__, __LINE__);
  return true;
}

bool srec_get_section_contents(mox *abfd, mox_section *section, void *location,
                               file_ptr offset, mox_size_type count) {
  return srec_cached_contents(abfd, section, location, offset, count, srec_read_section);
}

// ---------------------------------------------------------------------------------------
// Writing

constexpr unsigned SREC_CHUNK = 21;  // data bytes per record

// Nothing reaches the file here. The bytes are copied into the chunk list and written by
// internal_srec_write_object_contents, so calls may come in any address order.
bool srec_set_section_contents(mox *abfd, mox_section *section, const void *location,
                               file_ptr offset, mox_size_type count) {
  srec_object_state *tdata = srec_tdata(abfd);
  // Sections that are not both allocated and loaded have no place in a load image, so they are
  // skipped and still count as success.
  if (count == 0 || (section->flags & (SEC_ALLOC | SEC_LOAD)) != (SEC_ALLOC | SEC_LOAD))
    return true;
  mox_vma where = section->lma + static_cast<mox_vma>(offset);
  // The last byte decides the address width, not the first: two bytes at 0xffff end at 0x10000,
  // which no longer fits two address bytes. The sum is made in 64 bits so that it does not wrap in
  // a narrower address type.
  uint64_t last = static_cast<uint64_t>(where) + count - 1;
  if (last > 0xffff) {
    if (last <= 0xffffff && tdata->type < 2)
      tdata->type = 2;
    else
      tdata->type = 3;
  }
  return srec_add_chunk(abfd, &tdata->chunks, where, location, count);
}

// Builds one whole line and hands it to the writer. The count field is a single byte, so alen +
// size + 1 must stay within 255; the callers pass at most 40 bytes.
static void srec_write_record(srec_writer *w, int type, mox_vma address, const uint8_t *data,
                              unsigned size) {
  char line[4 + 2 * 4 + 2 * 255 + 2 + 2];
  unsigned alen = srec_address_length(type);
  unsigned count = alen + size + 1;
  char *p = line;
  *p++ = 'S';
  *p++ = static_cast<char>('0' + type);
  p = srec_put_hex_byte(p, count);
  unsigned sum = count;
  // Sends the address high byte first. For type 1 and address 0x0115 that is 01, then 15, and both
  // are added to the checksum.
  for (unsigned i = alen; i-- > 0;) {
    unsigned byte = (address >> (8 * i)) & 0xff;
    sum += byte;
    p = srec_put_hex_byte(p, byte);
  }
  for (unsigned i = 0; i < size; i++) {
    sum += data[i];
    p = srec_put_hex_byte(p, data[i]);
  }
  // The checksum is the complement of the low byte of the sum over count, address and data. A
  // start record with address 0 has the sum 3, which gives FC.
  p = srec_put_hex_byte(p, ~sum & 0xff);
  *p++ = '\r';
  *p++ = '\n';
  srec_writer_put(w, line, static_cast<size_t>(p - line));
}

static bool srec_listed(const mox_symbol *s) {
  return (s->flags & (BSF_LOCAL | BSF_GLOBAL)) != 0 && (s->flags & BSF_DEBUGGING) == 0 &&
         s->name != nullptr && s->name[0] != '.' && s->name[0] != 't';
}

static void srec_write_symbols(srec_writer *w, mox *abfd) {
  const char *name = srec_file_name(abfd);
  srec_writer_put(w, "$$ ", 3);
  srec_writer_put(w, name, std::strlen(name));
  srec_writer_put(w, "\r\n", 2);
  for (unsigned i = 0; i < abfd->symcount; i++) {
    const mox_symbol *s = abfd->outsymbols[i];
    if (s == nullptr || !srec_listed(s)) continue;
    mox_vma address = s->value;
    // The symbol's value is relative to its section, so the section's offset and the output
    // section's load address are added: value 0x10 at offset 0x200 in an output section at 0x1000
    // is listed as 1210. A section with no output section stands in for its own.
    if (const mox_section *sec = s->section) {
      const mox_section *out = sec->output_section != nullptr ? sec->output_section : sec;
      address += sec->output_offset + out->lma;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(address));
    // Leading zeros are skipped but the last digit is kept, so 00001000 prints as 1000 and zero
    // prints as 0.
    const char *d = digits;
    while (d[0] == '0' && d[1] != '\0') ++d;
    srec_writer_put(w, "  ", 2);
    srec_writer_put(w, s->name, std::strlen(s->name));
    srec_writer_put(w, " $", 2);
    srec_writer_put(w, d, std::strlen(d));
    srec_writer_put(w, "\r\n", 2);
  }
  srec_writer_put(w, "$$ \r\n", 5);
}

// Writes the optional listing, the header, the data and the start record, in that order. Read
// back, the start record ends the scan, so it has to come last.
static bool internal_srec_write_object_contents(mox *abfd, bool symbols) {
  std::unique_ptr<srec_writer> writer = srec_writer_open(abfd);
  if (!writer) return false;
  srec_writer *w = writer.get();
  srec_object_state *tdata = srec_tdata(abfd);

  // The listing is left out entirely when there are no symbols. The file then opens with the
  // header record, which symbolsrec_object_p does not accept.
  if (symbols && abfd->symcount > 0 && abfd->outsymbols != nullptr)
    srec_write_symbols(w, abfd);

  const char *name = srec_file_name(abfd);
  size_t namelen = std::strlen(name);
  if (namelen > 40) namelen = 40;
  srec_write_record(w, 0, 0, reinterpret_cast<const uint8_t *>(name),
                    static_cast<unsigned>(namelen));

  // One record type serves the data and the start record, so it must hold the start
  // address too; otherwise the terminator would drop its high bits.
  int type = tdata->type;
  if (abfd->start_address > 0xffffff)
    type = 3;
  else if (abfd->start_address > 0xffff && type < 2)
    type = 2;

  for (srec_data_chunk *c = srec_sorted_chunks(&tdata->chunks); c != nullptr; c = c->next) {
    // A chunk of 50 bytes becomes records of 21, 21 and 8 bytes. Chunks are not joined, so a short
    // one gives a short record even when the next chunk follows on directly.
    for (mox_size_type done = 0; done < c->size;) {
      mox_size_type n = c->size - done;
      if (n > SREC_CHUNK) n = SREC_CHUNK;
      srec_write_record(w, type, c->where + done, c->data + done, n);
      done += n;
    }
  }
  // Types 1, 2 and 3 pair with 9, 8 and 7, which srec_address_length gives the same address
  // widths.
  srec_write_record(w, 10 - type, abfd->start_address, nullptr, 0);
  return srec_writer_finish(w);
}

bool srec_write_object_contents(mox *abfd) {
  return internal_srec_write_object_contents(abfd, false);
}

bool symbolsrec_write_object_contents(mox *abfd) {
  return internal_srec_write_object_contents(abfd, true);
}

// ---------------------------------------------------------------------------------------
// Symbols and small slots

bool srec_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine) {
  // An unknown architecture is accepted with the default description, since the records name no
  // machine.
  if (arch == mox_arch_unknown) {
    abfd->arch_info = &mox_default_arch_struct;
    return true;
  }
  return mox_default_set_arch_mach(abfd, arch, machine);
}

// A size in bytes, with one extra slot for the null that srec_get_symtab puts after the last
// pointer.
long srec_get_symtab_upper_bound(mox *abfd) {
  return static_cast<long>((abfd->symcount + 1) * sizeof(mox_symbol *));
}

// Fills ALOCATION, which must have room for srec_get_symtab_upper_bound bytes, and returns the
// number of symbols, or -1 when memory runs out. A handle without state or symbols gets just the
// closing null.
long srec_get_symtab(mox *abfd, mox_symbol **alocation) {
  srec_object_state *tdata = srec_tdata(abfd);
  unsigned count = 0;
  // Counts the items actually on the list, capped by symcount, so neither a short list nor a
  // larger symcount leads past the end.
  for (srec_symbol_item *item = tdata != nullptr ? tdata->symbols : nullptr;
       item != nullptr && count < abfd->symcount; item = item->next)
    ++count;
  // The symbol array is built once and kept, so repeated calls return the same addresses and a
  // caller may compare symbols by pointer.
  if (count > 0 && tdata->csymbols == nullptr) {
    auto *csymbols = static_cast<mox_symbol *>(mox_zalloc(abfd, count * sizeof(mox_symbol)));
    if (csymbols == nullptr) return -1;
    srec_symbol_item *item = tdata->symbols;
    for (unsigned i = 0; i < count; i++, item = item->next) {
      csymbols[i].the_mox = abfd;
      csymbols[i].name = item->name;
      csymbols[i].value = item->value;
      csymbols[i].flags = BSF_GLOBAL;
      // Listed values are final addresses, so they go in the absolute section, whose base is 0 and
      // adds nothing.
      csymbols[i].section = &mox_abs_section;
    }
    tdata->csymbols = csymbols;
  }
  for (unsigned i = 0; i < count; i++) alocation[i] = &tdata->csymbols[i];
  alocation[count] = nullptr;
  return count;
}

mox_symbol *srec_make_empty_symbol(mox *abfd) {
  auto *sym = mox_zalloc_new<mox_symbol>(abfd);
  if (sym != nullptr) sym->the_mox = abfd;
  return sym;
}

void srec_get_symbol_info(mox *, mox_symbol *symbol, symbol_info *ret) {
  mox_symbol_info(symbol, ret);
}

// Missing names and sections print as empty strings, so a half-filled symbol can still be shown.
void srec_print_symbol(mox *, FILE *stream, mox_symbol *symbol, mox_print_symbol_type how) {
  const char *name = symbol->name != nullptr ? symbol->name : "";
  if (how == mox_print_symbol_name) {
    std::fprintf(stream, "%s", name);
    return;
  }
  mox_print_symbol_vandf(stream, symbol);
  const char *secname = symbol->section != nullptr ? symbol->section->name : "";
  std::fprintf(stream, " %-5s %s", secname, name);
}

// No room has to be reserved in the layout: records carry their own addresses, and the S0 line
// takes none of them.
int srec_sizeof_headers(mox *, bool) { return 0; }

// ---------------------------------------------------------------------------------------
// The vectors

constexpr mox_target srec_vec = [] {
  // Starts from the shared base so that the slots not set below keep its entries. The table is
  // built at compile time and needs no start-up code.
  mox_target v = download_vector_base;
  v.name = "srec";
  v.flavour = mox_target_srec_flavour;
  v.object_flags = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | WP_TEXT | D_PAGED;
  v.section_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_CODE |
                    SEC_DATA | SEC_ROM;
  v._mox_check_format[mox_object] = srec_object_p;
  v._mox_set_format[mox_object] = srec_mkobject;
  v._mox_write_contents[mox_object] = srec_write_object_contents;
  v._mox_get_section_contents = srec_get_section_contents;
  v._mox_set_section_contents = srec_set_section_contents;
  v._mox_set_arch_mach = srec_set_arch_mach;
  v._mox_sizeof_headers = srec_sizeof_headers;
  v._mox_make_empty_symbol = srec_make_empty_symbol;
  v._mox_get_symtab_upper_bound = srec_get_symtab_upper_bound;
  v._mox_get_symtab = srec_get_symtab;
  v._mox_print_symbol = srec_print_symbol;
  v._mox_get_symbol_info = srec_get_symbol_info;
  return v;
}();
// Stops the build if the table is not complete by mox_target_complete, rather than leaving that to
// be found at run time.
static_assert(mox_target_complete(srec_vec));

// Differs from srec_vec only in its name, its probe and its writer.
constexpr mox_target symbolsrec_vec = [] {
  // A copy of the finished table, so a slot changed in srec_vec changes here too unless it is
  // overridden below.
  mox_target v = srec_vec;
  v.name = "symbolsrec";
  v._mox_check_format[mox_object] = symbolsrec_object_p;
  v._mox_write_contents[mox_object] = symbolsrec_write_object_contents;
  return v;
}();
static_assert(mox_target_complete(symbolsrec_vec));
