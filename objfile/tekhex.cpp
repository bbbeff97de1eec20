// Tektronix extended hex ("tekhex").
//
// Entry points: tekhex_object_p, tekhex_mkobject, the section-contents and symbol slots
// and tekhex_write_object_contents. Checksums are written but not checked on input.
//
// A record is '%', two hex digits of length (everything after the '%' up to the end of
// the body), a type character, two hex digits of checksum, the body and a newline:
//   '6' data: a number (the address), then two digits per byte, 32 bytes a record
//   %163255.text14100041004  '3' section .text from 0x1000 to 0x1004
//   %163E35.text34main41000  '3' global text symbol main at 0x1000
//   %0781010                 '8' termination
// A number is a digit count (0 for 16) and that many digits; a name a length digit and
// that many characters.

#include "objfile/tekhex.h"

#include "objfile/libmox-internal.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "objfile/srec.h"
#include "utility/hex.h"

// Checksum value of each character.
// Checksum value of each character: '0'..'9' 0-9, 'A'..'Z' 10-35, then '$' '%' '.' '_',
// then 'a'..'z' 40-65; others 0.
static constexpr std::array<unsigned char, 256> sum_block = [] {
  std::array<unsigned char, 256> t{};
  // A character's value is its position in this string, so the order must not change: '$' stands
  // at 36, '.' at 38 and 'a' at 40.
  const char order[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ$%._abcdefghijklmnopqrstuvwxyz";
  for (unsigned i = 0; order[i] != '\0'; i++)
    t[static_cast<unsigned char>(order[i])] = static_cast<unsigned char>(i);
  return t;
}();

static tekhex_object_state *tekhex_tdata(mox *abfd) {
  return static_cast<tekhex_object_state *>(abfd->tdata);
}

// Used both when tekhex_object_p starts to read and when the format is set for writing. The zero
// fill matters: a table size of 0 tells find_chunk and tekhex_find_section that there is no table
// to probe yet.
bool tekhex_mkobject(mox *abfd) {
  auto *tdata = mox_zalloc_new<tekhex_object_state>(abfd);
  if (tdata == nullptr) return false;
  tdata->type = 1;
  abfd->tdata = tdata;
  return true;
}

// ---------------------------------------------------------------------------------------
// The chunk store

static unsigned tekhex_chunk_hash(mox_vma base, unsigned size) {
  // The low 13 bits of a base are 0, so they are divided away first. The multiplier is odd, which
  // keeps neighbouring chunk numbers in different slots. SIZE must be a power of two for the mask
  // to work.
  return static_cast<unsigned>(((base / TEKHEX_CHUNK_SIZE) * 2654435761u)) & (size - 1);
}

// Chunks are hashed again because a slot depends on the table size. The state switches to the new
// table last, so after a failed allocation the old one still serves.
static bool tekhex_grow_chunk_table(mox *abfd, tekhex_object_state *tdata) {
  unsigned size = tdata->chunk_table_size == 0 ? 64 : tdata->chunk_table_size * 2;
  auto *table = static_cast<tekhex_chunk **>(mox_zalloc(abfd, size * sizeof(tekhex_chunk *)));
  if (table == nullptr) return false;
  for (unsigned i = 0; i < tdata->chunk_table_size; i++) {
    tekhex_chunk *c = tdata->chunk_table[i];
    if (c == nullptr) continue;
    unsigned h = tekhex_chunk_hash(c->vma, size);
    while (table[h] != nullptr) h = (h + 1) & (size - 1);
    table[h] = c;
  }
  tdata->chunk_table = table;
  tdata->chunk_table_size = size;
  return true;
}

// The chunk holding ADDRESS; with CREATE a missing one is made, zero-filled with no byte
// present, else null is the answer. Null with CREATE means memory ran out.
static tekhex_chunk *find_chunk(mox *abfd, mox_vma address, bool create) {
  tekhex_object_state *tdata = tekhex_tdata(abfd);
  mox_vma base = address & ~TEKHEX_CHUNK_MASK;
  // Spares the bytewise callers a hash for each byte: from 0x1000 on, the base stays 0 up to
  // 0x1fff and changes at 0x2000.
  if (tdata->last_chunk != nullptr && tdata->last_chunk->vma == base) return tdata->last_chunk;
  if (tdata->chunk_table_size > 0) {
    unsigned h = tekhex_chunk_hash(base, tdata->chunk_table_size);
    // An empty slot proves the chunk absent, since nothing is taken out of the table. The probe
    // meets one because the table is kept at most half full.
    while (tekhex_chunk *c = tdata->chunk_table[h]) {
      if (c->vma == base) return tdata->last_chunk = c;
      h = (h + 1) & (tdata->chunk_table_size - 1);
    }
  }
  if (!create) return nullptr;
  // Must come before the slot is chosen, as growing moves the slots. With 64 slots the 33rd chunk
  // (33 * 2 = 66) brings 128; a size of 0 also passes the test, so the first chunk makes the
  // table.
  if ((tdata->chunk_count + 1) * 2 > tdata->chunk_table_size &&
      !tekhex_grow_chunk_table(abfd, tdata))
    return nullptr;
  auto *c = mox_zalloc_new<tekhex_chunk>(abfd);
  if (c == nullptr) return nullptr;
  c->vma = base;
  c->next = tdata->data;
  tdata->data = c;
  unsigned h = tekhex_chunk_hash(base, tdata->chunk_table_size);
  while (tdata->chunk_table[h] != nullptr) h = (h + 1) & (tdata->chunk_table_size - 1);
  tdata->chunk_table[h] = c;
  tdata->chunk_count++;
  return tdata->last_chunk = c;
}

// Marks the byte as given whatever its value, so a 0 from a data record counts as present, unlike
// a 0 stored by move_section_contents. A later record for the same address wins.
static bool insert_byte(mox *abfd, unsigned value, mox_vma address) {
  tekhex_chunk *c = find_chunk(abfd, address, true);
  if (c == nullptr) return false;
  c->chunk_data[address & TEKHEX_CHUNK_MASK] = static_cast<uint8_t>(value);
  c->chunk_init[address & TEKHEX_CHUNK_MASK] = 1;
  return true;
}

// ---------------------------------------------------------------------------------------
// Reading

// Fields of a body; each refuses to read past END.
static bool getvalue(const char **srcp, const char *end, mox_vma *value) {
  // Works on a copy of the pointer, so *srcp and *value change on success alone. "41000" gives
  // 0x1000 and moves the pointer by 5. Failure sets no error here; first_phase does that.
  const char *src = *srcp;
  if (src >= end || !hex_p(*src)) return false;
  unsigned len = hex_value(*src++);
  if (len == 0) len = 16;
  if (static_cast<size_t>(end - src) < len) return false;
  mox_vma v = 0;
  for (unsigned i = 0; i < len; i++, src++) {
    if (!hex_p(*src)) return false;
    v = (v << 4) | hex_value(*src);
  }
  *value = v;
  *srcp = src;
  return true;
}

// The name is copied into the handle's memory because the body is pass_over's buffer, which the
// next record overwrites, while symbols and the section index keep the pointer. "5.text1" gives
// ".text" and leaves the pointer on the '1'.
static bool getsym(mox *abfd, const char **srcp, const char *end, char **name) {
  const char *src = *srcp;
  if (src >= end || !hex_p(*src)) return false;
  unsigned len = hex_value(*src++);
  if (len == 0) len = 16;
  if (static_cast<size_t>(end - src) < len) return false;
  char *copy = static_cast<char *>(mox_alloc(abfd, len + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, src, len);
  copy[len] = '\0';
  *name = copy;
  *srcp = src + len;
  return true;
}

// FNV-1a. The cast gives bytes above 0x7f the same hash whether char is signed or not.
static uint32_t tekhex_name_hash(const char *name) {
  uint32_t h = 2166136261u;
  for (; *name != '\0'; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
  return h;
}

// Same scheme as tekhex_grow_chunk_table, starting at 16 slots; here a null name marks a free
// slot.
static bool tekhex_grow_section_table(mox *abfd, tekhex_object_state *tdata) {
  unsigned size = tdata->section_table_size == 0 ? 16 : tdata->section_table_size * 2;
  auto *table = static_cast<tekhex_section_slot *>(
      mox_zalloc(abfd, size * sizeof(tekhex_section_slot)));
  if (table == nullptr) return false;
  for (unsigned i = 0; i < tdata->section_table_size; i++) {
    const tekhex_section_slot &slot = tdata->section_table[i];
    if (slot.name == nullptr) continue;
    unsigned h = tekhex_name_hash(slot.name) & (size - 1);
    while (table[h].name != nullptr) h = (h + 1) & (size - 1);
    table[h] = slot;
  }
  tdata->section_table = table;
  tdata->section_table_size = size;
  return true;
}

static bool tekhex_standard_name(const char *name) {
  return std::strcmp(name, "*ABS*") == 0 || std::strcmp(name, "*COM*") == 0 ||
         std::strcmp(name, "*UND*") == 0 || std::strcmp(name, "*IND*") == 0;
}

// The named section, made on first mention; the standard names give the standard
// sections.
static mox_section *tekhex_find_section(mox *abfd, char *name) {
  tekhex_object_state *tdata = tekhex_tdata(abfd);
  if (tdata->section_table_size > 0) {
    unsigned h = tekhex_name_hash(name) & (tdata->section_table_size - 1);
    while (tdata->section_table[h].name != nullptr) {
      if (std::strcmp(tdata->section_table[h].name, name) == 0)
        return tdata->section_table[h].section;
      h = (h + 1) & (tdata->section_table_size - 1);
    }
  }
  mox_section *sec = tekhex_standard_name(name) ? mox_make_section(abfd, name)
                                                 : mox_make_section_anyway(abfd, name);
  if (sec == nullptr) return nullptr;
  if ((tdata->section_count + 1) * 2 > tdata->section_table_size &&
      !tekhex_grow_section_table(abfd, tdata))
    return nullptr;
  unsigned h = tekhex_name_hash(name) & (tdata->section_table_size - 1);
  while (tdata->section_table[h].name != nullptr) h = (h + 1) & (tdata->section_table_size - 1);
  // The slot keeps the pointer and not a copy, so the name must live as long as the index does.
  tdata->section_table[h] = {name, sec};
  tdata->section_count++;
  return sec;
}

static bool tekhex_bad_record() {
  mox_set_error(mox_error_wrong_format);
  return false;
}

// Handles one record for pass_over. Data and section records may come in either order, because
// bytes are stored by address and not by section. What a refused record has already stored stays
// in the state, but the false return ends the pass and makes tekhex_object_p fail.
static bool first_phase(mox *abfd, int type, const char *src, size_t len) {
  const char *end = src + len;
  switch (type) {
    case '6': {
      mox_vma address;
      if (!getvalue(&src, end, &address)) return tekhex_bad_record();
      while (src < end) {
        // An odd digit left over is refused like a character that is not hex. "4100012AB" stores
        // 0x12 at 0x1000 and 0xAB at 0x1001.
        if (end - src < 2 || !hex_p(src[0]) || !hex_p(src[1])) return tekhex_bad_record();
        if (!insert_byte(abfd, hex_value(src[0]) * 16 + hex_value(src[1]), address))
          return false;
        src += 2;
        address++;
      }
      return true;
    }
    case '3': {
      char *secname;
      if (!getsym(abfd, &src, end, &secname)) return tekhex_bad_record();
      mox_section *section = tekhex_find_section(abfd, secname);
      if (section == nullptr) return false;
      while (src < end) {
        char item = *src++;
        switch (item) {
          case '1': {
            mox_vma low, high;
            if (!getvalue(&src, end, &low) || !getvalue(&src, end, &high))
              return tekhex_bad_record();
            // A range that ends below its start would wrap to a 4 GB section.
            if (high < low) return tekhex_bad_record();
            // The standard sections are shared by every handle: no file may move them.
            if (section->owner == abfd) {
              // The high end is the first address past the section: 0x1000 and 0x1004 give a size
              // of 4, and equal ends an empty section. The record has no separate load address, so
              // lma follows vma. tekhex_get_section_contents needs one of these flags.
              section->vma = low;
              section->lma = low;
              section->raw_size = high - low;
              section->flags = SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC;
            }
            break;
          }
          case '0': case '2': case '3': case '4':
          case '6': case '7': case '8': {
            auto *sym = mox_zalloc_new<tekhex_symbol>(abfd);
            if (sym == nullptr) return false;
            char *name;
            mox_vma value;
            if (!getsym(abfd, &src, end, &name)) return tekhex_bad_record();
            if (!getvalue(&src, end, &value)) return tekhex_bad_record();
            sym->symbol.the_mox = abfd;
            sym->symbol.name = name;
            // The file gives an absolute address, the symbol keeps an offset: main at 0x1000 in a
            // .text at 0x1000 gets 0. The vma is used as it stands now, so the section's range has
            // to be read before its symbols.
            sym->symbol.value = value - section->vma;
            sym->symbol.flags = item <= '4' ? BSF_GLOBAL : BSF_LOCAL;
            sym->symbol.section = section;
            // Linked at the head, with symcount raised in step; tekhex_get_symtab turns the order
            // round.
            sym->prev = tekhex_tdata(abfd)->symbols;
            tekhex_tdata(abfd)->symbols = sym;
            abfd->symcount++;
            abfd->flags |= HAS_SYMS;
            break;
          }
          default:                  // no such item: the file is not ours
            return tekhex_bad_record();
        }
      }
      return true;
    }
    default:                        // termination and unknown records carry nothing
      return true;
  }
}

typedef bool (*tekhex_record_fn)(mox *abfd, int type, const char *body, size_t len);

// Calls FUNCTION for every record from the start of the file.
static bool pass_over(mox *abfd, tekhex_record_fn function) {
  std::unique_ptr<srec_reader> reader = srec_reader_open(abfd, 0);
  if (!reader) return false;
  srec_reader *r = reader.get();
  // A record cut short is not ours, unless reading failed.
  auto cut_short = [r] {
    if (!r->error_seen) return tekhex_bad_record();
    mox_set_error(mox_error_system_call);
    return false;
  };
  // Two hex digits give at most 255, less 5 for the header, so 250 characters and the closing NUL
  // fit.
  char body[256];
  for (;;) {
    int c;
    do c = srec_reader_get(r);
    while (c != '%' && c != SREC_EOF);
    if (c == SREC_EOF) break;
    char hdr[5];
    for (char &h : hdr) {
      c = srec_reader_get(r);
      if (c == SREC_EOF) return cut_short();
      h = static_cast<char>(c);
    }
    // Without a length there is no record: the scan stops with no error of its own, and
    // srec_reader_end gives the result.
    if (!hex_p(hdr[0]) || !hex_p(hdr[1])) break;
    unsigned len = hex_value(hdr[0]) * 16 + hex_value(hdr[1]);
    // The length counts the five header characters, so it cannot be smaller. The sample .text
    // record has 0x16 = 22, which leaves a body of 17.
    if (len < 5) return tekhex_bad_record();
    len -= 5;
    for (unsigned i = 0; i < len; i++) {
      // The body is read by count and not up to a newline, so a '%' inside a name does not start a
      // record.
      c = srec_reader_get(r);
      if (c == SREC_EOF) return cut_short();
      body[i] = static_cast<char>(c);
    }
    body[len] = '\0';
    if (!function(abfd, static_cast<unsigned char>(hdr[2]), body, len)) return false;
  }
  return srec_reader_end(r);
}

// The four-byte look comes first, so a file of another format is turned down before a state is
// made. The state must exist before pass_over runs, since first_phase stores into it.
const mox_target *tekhex_object_p(mox *abfd) {
  unsigned char b[4];
  if (mox_seek(abfd, 0, SEEK_SET) != 0) return nullptr;
  if (mox_read(b, 1, 4, abfd) != 4) {
    // A file too short for four bytes is merely not this format; a system error is kept so that
    // the caller can tell the two apart.
    if (mox_get_error() != mox_error_system_call) mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  if (b[0] != '%' || !hex_p(b[1]) || !hex_p(b[2]) || !hex_p(b[3])) {
    mox_set_error(mox_error_wrong_format);
    return nullptr;
  }
  if (!tekhex_mkobject(abfd) || !pass_over(abfd, first_phase)) return nullptr;
  return abfd->xvec;
}

// ---------------------------------------------------------------------------------------
// Section contents

// Moves bytes between the store and OUT (reading) or from IN (writing) for the addresses
// from the section's vma plus OFFSET on. Absent bytes read as 0; a written byte counts as
// given exactly when it is not 0 (a 0 written over a given byte takes it back).
static bool move_section_contents(mox *abfd, mox_section *section, uint8_t *out,
                                  const uint8_t *in, file_ptr offset, mox_size_type count) {
  mox_vma address = section->vma + static_cast<mox_vma>(offset);
  for (mox_size_type i = 0; i < count; i++, address++) {
    unsigned low = address & TEKHEX_CHUNK_MASK;
    if (out != nullptr) {
      tekhex_chunk *c = find_chunk(abfd, address, false);
      out[i] = c != nullptr && c->chunk_init[low] ? c->chunk_data[low] : 0;
      continue;
    }
    tekhex_chunk *c = find_chunk(abfd, address, in[i] != 0);
    if (c == nullptr) {
      if (in[i] != 0) return false;
      continue;                     // a zero where nothing was given changes nothing
    }
    // The 0 is stored as well as the mark cleared, because tekhex_write_object_contents writes
    // rows of 32 from chunk_data without looking at the mark of each byte.
    c->chunk_data[low] = in[i];
    c->chunk_init[low] = in[i] != 0;
  }
  return true;
}

bool tekhex_get_section_contents(mox *abfd, mox_section *section, void *location,
                                 file_ptr offset, mox_size_type count) {
  if ((section->flags & (SEC_ALLOC | SEC_LOAD)) == 0) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  return move_section_contents(abfd, section, static_cast<uint8_t *>(location), nullptr,
                               offset, count);
}

bool tekhex_set_section_contents(mox *abfd, mox_section *section, const void *location,
                                 file_ptr offset, mox_size_type count) {
  if ((section->flags & (SEC_ALLOC | SEC_LOAD)) == 0) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  // Until output has begun, the chunks of the loadable sections are made up front in section
  // order. find_chunk links new chunks at the head, so the writer meets them in the reverse order.
  // Chunks left without a given byte yield no records.
  if (!abfd->output_has_begun) {
    for (mox_section *s = abfd->sections; s != nullptr; s = s->next) {
      if ((s->flags & SEC_LOAD) == 0 || s->raw_size == 0) continue;
      // The last address is inclusive and in 64 bits so that the loop can step past it: 0x2000
      // bytes at 0xffffe000 end at 0xffffffff, and the step to 0x100000000 stops the loop, where a
      // 32-bit counter would wrap to 0.
      uint64_t last = static_cast<uint64_t>(s->vma) + s->raw_size - 1;
      if (last > 0xffffffffu) last = 0xffffffffu;
      for (uint64_t a = s->vma & ~TEKHEX_CHUNK_MASK; a <= last; a += TEKHEX_CHUNK_SIZE)
        if (find_chunk(abfd, static_cast<mox_vma>(a), true) == nullptr) return false;
    }
  }
  return move_section_contents(abfd, section, nullptr, static_cast<const uint8_t *>(location),
                               offset, count);
}

// ---------------------------------------------------------------------------------------
// Writing

static void writevalue(std::string *dst, mox_vma value) {
  // Leading zero digits are dropped but one digit is kept: 0 gives "10" and 0x1000 gives "41000".
  int len = 8;
  while (len > 1 && ((value >> ((len - 1) * 4)) & 0xf) == 0) len--;
  dst->push_back(srec_hex_digits[len]);
  for (int i = len - 1; i >= 0; i--) dst->push_back(srec_hex_digits[(value >> (i * 4)) & 0xf]);
}

static void writesym(std::string *dst, const char *name) {
  // The length must fit one digit, so a name of 16 or more characters is cut to 16 and marked '0',
  // which getsym reads as 16. For the same reason an empty name cannot have length 0 and is
  // written as "$".
  size_t len = name != nullptr ? std::strlen(name) : 0;
  if (len >= 16) {
    dst->push_back('0');
    dst->append(name, 16);
  } else if (len == 0) {
    dst->append("1$");
  } else {
    dst->push_back(srec_hex_digits[len]);
    dst->append(name, len);
  }
}

// One record around BODY.
static void out(srec_writer *w, char type, const std::string &body) {
  // The 5 covers the length, type and checksum digits, not the '%' or the newline. Two digits are
  // enough: the longest body made here is a data one of 9 + 64 = 73 characters, giving 78 or 4E.
  size_t len = body.size() + 5;
  char front[6];
  front[0] = '%';
  front[1] = srec_hex_digits[(len >> 4) & 0xf];
  front[2] = srec_hex_digits[len & 0xf];
  front[3] = type;
  // The sum leaves out the '%' and the checksum itself, and its low eight bits are written. In the
  // sample .text record 163 adds 10, 5.text adds 268 and 14100041004 adds 15: 293 is 0x125,
  // written as 25.
  unsigned sum = sum_block[static_cast<unsigned char>(front[1])] +
                 sum_block[static_cast<unsigned char>(front[2])] +
                 sum_block[static_cast<unsigned char>(type)];
  for (char c : body) sum += sum_block[static_cast<unsigned char>(c)];
  front[4] = srec_hex_digits[(sum >> 4) & 0xf];
  front[5] = srec_hex_digits[sum & 0xf];
  srec_writer_put(w, front, sizeof front);
  srec_writer_put(w, body.data(), body.size());
  srec_writer_put(w, "\n", 1);
}

// Type character of a symbol's class; 0 for none. Classes without a type of their own
// are written as data, global or local by the case of the letter.
static char tekhex_symbol_type(int symclass) {
  // The digits agree with first_phase, which reads '2' to '4' as global and '6' to '8' as local.
  switch (symclass) {
    case 'A': return '2';
    case 'a': return '6';
    case 'D': case 'B': case 'O': return '4';
    case 'd': case 'b': case 'o': return '8';
    case 'T': return '3';
    case 't': return '7';
    case 'I': case 'N': return 0;   // no address to give
    default:
      // So 'R' gives '4' and 'r' gives '8'. 'C' and 'U' would land here too, but the caller
      // refuses them first.
      if (symclass >= 'A' && symclass <= 'Z') return '4';
      if (symclass >= 'a' && symclass <= 'z') return '8';
      return 0;
  }
}

// Sections go out ahead of symbols because first_phase subtracts the vma a section has when the
// symbol is read. The single puts are not tested; success is what srec_writer_finish reports.
bool tekhex_write_object_contents(mox *abfd) {
  std::unique_ptr<srec_writer> writer = srec_writer_open(abfd);
  if (!writer) return false;
  srec_writer *w = writer.get();
  std::string body;

  for (tekhex_chunk *c = tekhex_tdata(abfd)->data; c != nullptr; c = c->next) {
    // A row of 32 with no given byte is skipped, which keeps holes out of the file. One given byte
    // brings the whole row, with 0 for the others: a lone 0x5A at 0x1004 gives the address 41000,
    // 64 digits and the length 4A.
    for (mox_vma off = 0; off < TEKHEX_CHUNK_SIZE; off += 32) {
      bool any = false;
      for (mox_vma i = 0; i < 32 && !any; i++) any = c->chunk_init[off + i] != 0;
      if (!any) continue;
      body.clear();
      writevalue(&body, c->vma + off);
      for (mox_vma i = 0; i < 32; i++) {
        body.push_back(srec_hex_digits[c->chunk_data[off + i] >> 4]);
        body.push_back(srec_hex_digits[c->chunk_data[off + i] & 0xf]);
      }
      out(w, '6', body);
    }
  }

  for (mox_section *s = abfd->sections; s != nullptr; s = s->next) {
    body.clear();
    writesym(&body, s->name);
    body.push_back('1');
    writevalue(&body, s->vma);
    writevalue(&body, s->vma + s->raw_size);
    out(w, '3', body);
  }

  for (unsigned i = 0; i < abfd->symcount && abfd->outsymbols != nullptr; i++) {
    mox_symbol *sym = abfd->outsymbols[i];
    if (sym == nullptr) continue;
    int symclass = mox_decode_symclass(sym);
    if (symclass == '?') continue;
    // A common or undefined symbol fails the whole write. The error is set after the writer is
    // finished, so it is the one the caller finds.
    if (symclass == 'C' || symclass == 'U') {
      srec_writer_finish(w);
      mox_set_error(mox_error_wrong_format);
      return false;
    }
    char type = tekhex_symbol_type(symclass);
    // A weak symbol may have been made without a section: it has no address to give.
    if (type == 0 || sym->section == nullptr) continue;
    body.clear();
    writesym(&body, sym->section->name);
    body.push_back(type);
    writesym(&body, sym->name);
    // Back to an absolute address, undoing the subtraction in first_phase.
    writevalue(&body, sym->value + sym->section->vma);
    out(w, '3', body);
  }

  // The body 10 is the number 0. The checksum is 0 + 7 + 8 + 1 + 0 = 16, or 10 in hex, and the 9
  // characters include the newline.
  srec_writer_put(w, "%0781010\n", 9);
  return srec_writer_finish(w);
}

// ---------------------------------------------------------------------------------------
// Symbols and small slots

long tekhex_get_symtab_upper_bound(mox *abfd) {
  // A size in bytes, with one pointer more for the null that closes the table.
  return static_cast<long>((abfd->symcount + 1) * sizeof(mox_symbol *));
}

long tekhex_get_symtab(mox *abfd, mox_symbol **alocation) {
  tekhex_object_state *tdata = tekhex_tdata(abfd);
  unsigned count = 0;
  // Counted from the list but capped by symcount, so a table sized by
  // tekhex_get_symtab_upper_bound is not overrun. A handle without state gives an empty table.
  for (tekhex_symbol *s = tdata != nullptr ? tdata->symbols : nullptr;
       s != nullptr && count < abfd->symcount; s = s->prev)
    ++count;
  // The list is newest first; the table is in reading order.
  alocation[count] = nullptr;
  // Filled from the end: of three symbols the newest goes to slot 2 and the first read to slot 0.
  // The count above proves that the nodes exist, so the walk needs no null test.
  unsigned i = count;
  for (tekhex_symbol *s = tdata != nullptr ? tdata->symbols : nullptr; i > 0; s = s->prev)
    alocation[--i] = &s->symbol;
  return count;
}

mox_symbol *tekhex_make_empty_symbol(mox *abfd) {
  // Allocated as a whole tekhex_symbol, like the symbols read from a file, but neither linked into
  // the state's list nor counted in symcount.
  auto *sym = mox_zalloc_new<tekhex_symbol>(abfd);
  if (sym == nullptr) return nullptr;
  sym->symbol.the_mox = abfd;
  return &sym->symbol;
}

void tekhex_get_symbol_info(mox *, mox_symbol *symbol, symbol_info *ret) {
  mox_symbol_info(symbol, ret);
}

void tekhex_print_symbol(mox *abfd, FILE *stream, mox_symbol *symbol,
                         mox_print_symbol_type how) {
  srec_print_symbol(abfd, stream, symbol, how);
}

bool tekhex_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine) {
  return mox_default_set_arch_mach(abfd, arch, machine);
}

// Records start at offset 0 of the file, so no room is needed ahead of them.
int tekhex_sizeof_headers(mox *, bool) { return 0; }

constexpr mox_target tekhex_vec = [] {
  // Slots not set below keep the entry of the shared base. The table is built at compile time,
  // which lets the assertion after it check it there.
  mox_target v = download_vector_base;
  v.name = "tekhex";
  v.flavour = mox_target_tekhex_flavour;
  v.object_flags = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | WP_TEXT | D_PAGED;
  v.section_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_CODE |
                    SEC_DATA | SEC_ROM;
  v._mox_check_format[mox_object] = tekhex_object_p;
  v._mox_set_format[mox_object] = tekhex_mkobject;
  v._mox_write_contents[mox_object] = tekhex_write_object_contents;
  v._mox_get_section_contents = tekhex_get_section_contents;
  v._mox_set_section_contents = tekhex_set_section_contents;
  v._mox_set_arch_mach = tekhex_set_arch_mach;
  v._mox_sizeof_headers = tekhex_sizeof_headers;
  v._mox_make_empty_symbol = tekhex_make_empty_symbol;
  v._mox_get_symtab_upper_bound = tekhex_get_symtab_upper_bound;
  v._mox_get_symtab = tekhex_get_symtab;
  v._mox_print_symbol = tekhex_print_symbol;
  v._mox_get_symbol_info = tekhex_get_symbol_info;
  return v;
}();
static_assert(mox_target_complete(tekhex_vec));
