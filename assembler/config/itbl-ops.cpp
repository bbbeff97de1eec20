// The instruction-table store and what the assembler makes of it: register symbols,
// `$name` register lookup, and rows appended to the MIPS opcode table before md_begin
// hashes and checks them.  Everything lives until the program ends.
#include "assembler/config/itbl-ops.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assembler/as.h"
#include "assembler/config/itbl-lex.h"
#include "assembler/config/itbl-parse.h"
#include "assembler/frags.h"
#include "assembler/symbols.h"
#include "opcodes/mips.h"
#include "utility/xmalloc.h"

// Keeps entries in one linked list per processor and kind, and later turns them into assembler
// tables. itbl_parse reads a file into memory and runs the grammar over it; the grammar calls
// itbl_add_reg, itbl_add_insn and itbl_add_operand, which fill the lists. itbl_init then walks the
// lists, so it has to come after the last itbl_parse. The finished opcode rows point at the names
// held in the entries, which therefore must not be freed.
int itbl_have_entries;
int itbl_num_opcodes;

namespace {

// Row-major by processor: creg of processor 2 sits at 2 * 6 + 2 = 14.
itbl_entry *entries[itbl_num_processors * itbl_num_kinds];
itbl_entry *current_insn;
// The last field of current_insn, so that a long operand list is appended in linear time.
itbl_field *current_last_field;

bool processor_ok(int processor) { return processor >= 0 && processor < itbl_num_processors; }
bool range_ok(uint32_t sbit, uint32_t ebit) { return sbit <= 31 && ebit <= 31; }
bool register_kind(itbl_entry_type kind) {
  return kind == e_dreg || kind == e_creg || kind == e_greg;
}
bool field_kind(itbl_entry_type kind) {
  return register_kind(kind) || kind == e_addr || kind == e_immed;
}

// Does no checking, so callers validate first: e_invtype (7) with processor 0 would land on slot
// 7, the dreg list of processor 1.
itbl_entry **list_head(int processor, itbl_entry_type kind) {
  return &entries[processor * itbl_num_kinds + static_cast<int>(kind)];
}

// A new entry at the head of its list; null when it cannot be allocated.
itbl_entry *add_entry(int processor, itbl_entry_type kind, const char *name, uint32_t value) {
  auto *e = static_cast<itbl_entry *>(std::malloc(sizeof(itbl_entry)));
  if (e == nullptr) return nullptr;
  std::size_t n = std::strlen(name) + 1;
  e->name = static_cast<char *>(std::malloc(n));
  if (e->name == nullptr) {
    std::free(e);
    return nullptr;
  }
  std::memcpy(e->name, name, n);
  e->processor = processor;
  e->type = kind;
  e->value = value;
  e->flags = 0;
  // The full-word range 31..0 is the default; itbl_add_insn overwrites it, register entries keep
  // it.
  e->sbit = 31;
  e->ebit = 0;
  e->fields = nullptr;
  itbl_entry **head = list_head(processor, kind);
  // Pushing at the head makes a later definition of the same name hide the earlier one in
  // find_entry_byname.
  e->next = *head;
  *head = e;
  return e;
}

char field_letter(itbl_entry_type kind) {
  switch (kind) {
    case e_dreg: return 'd';
    case e_creg: return 't';
    case e_greg: return 's';
    case e_addr: return 'a';
    case e_immed: return 'i';
    case e_insn:
    case e_invtype: break;
  }
  return '\0';
}

// The operand letters of an instruction's row, one per field, ',' between them.
void form_args(const itbl_entry *insn, std::string &out) {
  // The caller reuses one string for successive rows, so the previous letters must go first.
  // Fields dreg, creg, immed give "d,t,i".
  out.clear();
  for (const itbl_field *f = insn->fields; f; f = f->next) {
    if (!out.empty()) out += ',';
    out += field_letter(f->type);
  }
}

void define_register_symbols() {
  static constexpr itbl_entry_type kinds[] = {e_dreg, e_creg, e_greg};
  // Symbols are created kind by kind, and within a kind by processor, each list newest first.
  for (itbl_entry_type kind : kinds)
    for (int p = 0; p < itbl_num_processors; ++p)
      for (itbl_entry *e = *list_head(p, kind); e; e = e->next)
        symbol_table_insert(symbol_create(e->name, reg_section, e->value, &zero_address_frag));
}

void append_rows() {
  // itbl_have_entries is set by any readable file, even one that defines no instruction, hence the
  // second test.
  if (!itbl_have_entries || itbl_num_opcodes == 0) return;
  // itbl_num_opcodes rises once for each entry that itbl_add_insn stores, so this size has room
  // for each row written below.
  std::size_t total = static_cast<std::size_t>(mox_mips_num_opcodes) +
                      static_cast<std::size_t>(itbl_num_opcodes);
  auto *rows = static_cast<mips_opcode_row *>(std::malloc(total * sizeof(mips_opcode_row)));
  if (rows == nullptr) {
    std::printf("Unable to allocate memory for new instructions\n");
    return;
  }
  std::memcpy(rows, mips_opcodes,
              static_cast<std::size_t>(mox_mips_num_opcodes) * sizeof(mips_opcode_row));
  // n is the next free row. It counts rows really written, so a dropped row leaves no gap and the
  // final count stays right.
  std::size_t n = static_cast<std::size_t>(mox_mips_num_opcodes);
  std::string letters;
  for (int p = 0; p < itbl_num_processors; ++p)
    for (const itbl_entry *e = *list_head(p, e_insn); e; e = e->next) {
      form_args(e, letters);
      auto *args = static_cast<char *>(std::malloc(letters.size() + 1));
      if (args == nullptr) continue;  // the row is dropped
      std::memcpy(args, letters.c_str(), letters.size() + 1);
      mips_opcode_row &row = rows[n++];
      row.name = e->name;
      row.operands = args;
      // match holds the value shifted into its range and mask the bits of that range. Value 3 in
      // range 25..21 gives match 0x00600000 and mask 0x03e00000.
      row.match = apply_range(e->value, e->sbit, e->ebit);
      row.mask = apply_range(0xffffffffu, e->sbit, e->ebit);
      row.flags = 0;
      // The description gives no ISA level or CPU: the rows assemble at every level.
      row.membership = insn_isa1;
    }
  // The new table is published together with its count only once the rows are filled in; the
  // allocation failure above leaves the old pair in place.
  mips_opcodes = rows;
  mox_mips_num_opcodes = static_cast<int>(n);
}

}  // namespace

int itbl_parse(char *path) {
  std::FILE *f = std::fopen(path, "r");
  char *data = nullptr;
  std::size_t size = 0;
  bool read_ok = f != nullptr;
  if (f) {
    std::size_t cap = 0;
    for (;;) {
      // At least 32 KiB is kept free for each read: the buffer starts at 64 KiB and doubles to 128
      // KiB once more than 32 KiB is filled. An empty file still gets a buffer.
      if (cap - size < 32768) {
        cap = cap ? cap * 2 : 65536;
        data = static_cast<char *>(xrealloc(data, cap));
      }
      std::size_t got = std::fread(data + size, 1, cap - size, f);
      size += got;
      if (got == 0) break;
    }
    // A directory opens but cannot be read: it is no description file.
    if (std::ferror(f)) read_ok = false;
    std::fclose(f);
  }
  if (!read_ok) {
    std::free(data);
    std::printf("Can't open processor instruction specification file \"%s\"\n", path);
    return 1;
  }
  itbl_have_entries = 1;
  itbl_lex_begin(data, size);
  // A nonzero result means the run stopped early, and the next one goes on from the scanner's
  // position with an empty stack.
  while (itbl_parse_run() != 0) {
  }
  // The scanner is taken off the text before the text is freed.
  itbl_lex_begin(nullptr, 0);
  std::free(data);
  return 0;
}

void itbl_add_reg(int processor, itbl_entry_type kind, const char *name, uint32_t value) {
  if (!processor_ok(processor) || !register_kind(kind) || name == nullptr) return;
  add_entry(processor, kind, name, value);
}

itbl_entry *itbl_add_insn(int processor, const char *name, uint32_t value, uint32_t sbit,
                          uint32_t ebit, uint32_t flags) {
  // Cleared before the checks, so that after a rejected instruction its operands reach
  // itbl_add_operand with a null entry and are ignored, rather than joining the previous
  // instruction.
  current_insn = nullptr;
  if (!processor_ok(processor) || !range_ok(sbit, ebit) || name == nullptr) return nullptr;
  itbl_entry *e = add_entry(processor, e_insn, name, value);
  if (e == nullptr) return nullptr;
  e->sbit = sbit;
  e->ebit = ebit;
  e->flags = flags;
  ++itbl_num_opcodes;
  current_insn = e;
  // Without this reset the first operand would be linked behind the last field of the previous
  // instruction.
  current_last_field = nullptr;
  return e;
}

void itbl_add_operand(itbl_entry *insn, itbl_entry_type kind, uint32_t sbit, uint32_t ebit,
                      uint32_t flags) {
  if (insn == nullptr || !field_kind(kind) || !range_ok(sbit, ebit)) return;
  auto *f = static_cast<itbl_field *>(std::malloc(sizeof(itbl_field)));
  if (f == nullptr) return;
  f->type = kind;
  f->sbit = sbit;
  f->ebit = ebit;
  f->flags = flags;
  f->next = nullptr;
  // Fields keep their written order because form_args turns that order into the operand string.
  // The remembered last field serves the current instruction; for another one the list is walked
  // to its end.
  itbl_field **tail = &insn->fields;
  if (insn == current_insn && current_last_field)
    tail = &current_last_field->next;
  else
    while (*tail) tail = &(*tail)->next;
  *tail = f;
  if (insn == current_insn) current_last_field = f;
}

itbl_entry *itbl_current_insn() { return current_insn; }

itbl_entry *itbl_entries(int processor, itbl_entry_type kind) {
  // The kind is checked as well as the processor, since e_invtype would index past this
  // processor's six lists.
  if (!processor_ok(processor) || kind < e_insn || kind > e_immed) return nullptr;
  return *list_head(processor, kind);
}

itbl_entry *find_entry_byname(int processor, itbl_entry_type kind, const char *name) {
  for (itbl_entry *e = itbl_entries(processor, kind); e; e = e->next)
    if (std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

uint32_t itbl_get_val(int processor, itbl_entry_type kind, const char *name) {
  const itbl_entry *e = find_entry_byname(processor, kind, name);
  // Zero stands both for a missing name and for an entry whose value is 0; callers that must tell
  // them apart use find_entry_byname.
  return e ? e->value : 0;
}

uint32_t itbl_get_reg_val(const char *name) {
  static constexpr itbl_entry_type kinds[] = {e_dreg, e_creg, e_greg};
  // Processor takes precedence over kind: a greg of processor 0 is found before a dreg of
  // processor 1. A register numbered 0 does not end the search.
  for (int p = 0; p < itbl_num_processors; ++p)
    for (itbl_entry_type kind : kinds)
      if (uint32_t v = itbl_get_val(p, kind, name)) return v;
  return 0;
}

char *itbl_get_field(char **text) {
  static char *buf;
  static std::size_t cap;
  char *s = *text;
  if (s == nullptr || *s == '\0') return nullptr;
  // "$4,$5" yields "$4" and leaves *text at "$5". One delimiter is consumed per call, so two in a
  // row give an empty string between them.
  std::size_t n = std::strcspn(s, ", \t");
  // The buffer is shared by all calls and only grows; cap starts at 0, so the first call allocates
  // at least 128 bytes.
  if (n + 1 > cap) {
    cap = n + 1 < 128 ? 128 : n + 1;
    buf = static_cast<char *>(xrealloc(buf, cap));
  }
  std::memcpy(buf, s, n);
  buf[n] = '\0';
  *text = s[n] != '\0' ? s + n + 1 : nullptr;
  return buf;
}

uint32_t apply_range(uint32_t value, uint32_t sbit, uint32_t ebit) {
  // Checked before the subtraction, which would wrap for a reversed range.
  if (sbit < ebit || !range_ok(sbit, ebit)) return 0;
  uint32_t width = sbit - ebit + 1;
  // Shifting a 32-bit value by 32 is undefined, so the full width has its own case. Range 15..11
  // has width 5 and mask 0x1f.
  uint32_t mask = width == 32 ? 0xffffffffu : (1u << width) - 1;
  return (value & mask) << ebit;
}

void itbl_init() {
  // With no description file read, the symbol table and the built-in opcode table stay untouched.
  if (!itbl_have_entries) return;
  define_register_symbols();
  append_rows();
}
