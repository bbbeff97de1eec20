// The MIPS and MIPS16 instruction printers: print_insn_big_mips and
// print_insn_little_mips for 32-bit words, print_insn_mips16 for MIPS16 code
// (chosen by mach 16).  The first matching row of the current table that the
// machine admits names the instruction; its operand letters say how to print the
// fields.  Words and halfwords no row explains print as hexadecimal numbers.
#include "opcodes/mips-dis.h"

#include <cstring>
#include <vector>

// Turns instruction words into assembler text by matching them against an opcode table and walking
// the operand letters of the matched row. The two 32-bit entry points share one reader, which puts
// the word together in the byte order asked for and passes it to _print_insn_mips, or hands MIPS16
// code over before reading anything. The first 32-bit word builds an index of the opcode table
// that later calls reuse without a rebuild, so the table must be final by then. MIPS16 code is
// matched by a plain scan instead. Text, addresses and read errors go out through the callbacks in
// the context.
const char *const reg_names[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
    "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
    "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

// A three-bit register field reaches eight registers: 0 and 1 are numbers 16 and 17 of reg_names,
// and 2 to 7 are the same numbers there.
const char *const mips16_reg_names[8] = {"s0", "s1", "v0", "v1", "a0", "a1", "a2", "a3"};

namespace {

// First non-macro row of each major opcode, from the table current on first use.
const mips_opcode_row *mips_hash[64];
// Set at the end of build_mips_hash and tested before each lookup.
bool mips_hash_built;

// The rows a word can match, by its major opcode and its low six bits (the function
// field of SPECIAL and the coprocessor formats), in table order: scanning every
// SPECIAL row for each word was most of a disassembly. Usable only while every row's
// mask covers the major opcode, as the scan below also assumes.
constexpr unsigned low_bits = 6;
// Bucket b owns the entries of bucket_rows from bucket_start[b] up to, not including,
// bucket_start[b + 1]; equal values mean an empty bucket. The entries are row numbers in
// mips_opcodes.
std::vector<uint32_t> bucket_start;   // 64 << low_bits buckets, plus the end
std::vector<uint32_t> bucket_rows;
bool buckets_usable;

// The word 0x00851021 has major opcode 0 and low bits 0x21, so it goes to bucket 33; 0x8c820000
// has opcode 35 and goes to 35 * 64 = 2240.
unsigned bucket_of(uint32_t word) { return (word >> 26) << low_bits | (word & 0x3f); }

// Builds both indexes in one go. The buckets come from a counting sort in two passes: the first
// counts the rows of each bucket, the second places them. Rows are visited in table order both
// times, so each bucket keeps that order and its first match is the one a full scan would find.
void build_mips_hash() {
  buckets_usable = true;
  for (int i = 0; i < mox_mips_num_opcodes; ++i) {
    const mips_opcode_row *row = &mips_opcodes[i];
    if (row->flags == insn_macro) continue;
    unsigned op = row->match >> 26;
    if (!mips_hash[op]) mips_hash[op] = row;
    // A row that leaves part of the major opcode open could belong to several opcodes, which a
    // single base cannot express.
    if ((row->mask & 0xfc000000u) != 0xfc000000u) buckets_usable = false;
  }
  if (buckets_usable) {
    constexpr unsigned buckets = 64u << low_bits;
    // Counts go one place up, so the running sum turns them into starts: counts of 2, 0 and 3
    // become 0, 2, 2, 5.
    bucket_start.assign(buckets + 1, 0);
    // Compares just the low bits that the mask covers. A row that leaves all six open, as for an
    // immediate, is entered in 64 buckets; one that fixes them all is entered in one.
    auto fits = [](const mips_opcode_row *row, unsigned low) {
      return ((low ^ row->match) & row->mask & 0x3f) == 0;
    };
    for (int pass = 0; pass < 2; ++pass) {
      // Write positions for the second pass, copied because bucket_start itself must keep the
      // starts.
      std::vector<uint32_t> fill(bucket_start.begin(), bucket_start.end() - 1);
      for (int i = 0; i < mox_mips_num_opcodes; ++i) {
        const mips_opcode_row *row = &mips_opcodes[i];
        if (row->flags == insn_macro) continue;
        unsigned base = (row->match >> 26) << low_bits;
        for (unsigned low = 0; low < 64; ++low) {
          if (!fits(row, low)) continue;
          if (pass == 0)
            bucket_start[base + low + 1]++;
          else
            bucket_rows[fill[base + low]++] = uint32_t(i);
        }
      }
      if (pass == 0) {
        for (unsigned b = 0; b < buckets; ++b) bucket_start[b + 1] += bucket_start[b];
        bucket_rows.resize(bucket_start[buckets]);
      }
    }
  }
  mips_hash_built = true;
}

// The mask applies after the shift, so the result is right-aligned and unsigned; signed letters go
// through sign_extend.
unsigned field(uint32_t word, char letter) {
  mips_field f = mips_operand_field(letter);
  return (word >> f.shift) & f.mask;
}

// Flipping the sign bit and subtracting it spreads it upwards: with 16 bits, 0xffff becomes 0x7fff
// - 0x8000 = -1, and 5 stays 5. VALUE must have no bits set above BITS.
int32_t sign_extend(uint32_t value, unsigned bits) {
  uint32_t sign = uint32_t(1) << (bits - 1);
  return int32_t((value ^ sign) - sign);
}

}  // namespace

// Gives the ISA level and the processor that mips_membership_admits compares. An unknown machine
// gets level 3 and a processor with no case there, so rows for particular processors stay out.
mips_isa_cpu mips_isa_of_mach(unsigned long mach) {
  switch (mach) {
    case mox_mach_mips3000:
    case mox_mach_mips3900:
      return {1, mach};
    case mox_mach_mips4010:
    case mox_mach_mips6000:
      return {2, mach};
    case mox_mach_mips16:
    case mox_mach_mips4000:
    case mox_mach_mips4100:
    case mox_mach_mips4300:
    case mox_mach_mips4400:
    case mox_mach_mips4600:
    case mox_mach_mips4650:
      return {3, mach};
    case mox_mach_mips5000:
    case mox_mach_mips8000:
    case mox_mach_mips10000:
      return {4, mach};
    default:
      return {3, mox_mach_mips3000};
  }
}

// A row is admitted by its level or by the flag of the target's processor. A level outside 1 to 4
// becomes 15, above any target level, which leaves the flag to decide.
bool mips_membership_admits(uint32_t membership, mips_isa_cpu target) {
  int level = int(membership & insn_isa_mask);
  if (level < 1 || level > 4) level = 15;
  if (level <= target.isa) return true;
  switch (target.cpu) {
    case mox_mach_mips4650: return (membership & insn_4650) != 0;
    case mox_mach_mips4010: return (membership & insn_4010) != 0;
    case mox_mach_mips4100: return (membership & insn_4100) != 0;
    case mox_mach_mips3900: return (membership & insn_3900) != 0;
    default: return false;
  }
}

void print_insn_arg(char letter, uint32_t word, mox_vma address, disassemble_context *info) {
  void *s = info->stream;
  switch (letter) {
    case ',': case '(': case ')':
      info->output(s, "%c", letter);
      break;
    case 't': case 'w': case 'd': case 's': case 'b': case 'r': case 'v':
      info->output(s, "$%s", reg_names[field(word, letter)]);
      break;
    case 'z':
      info->output(s, "$%s", reg_names[0]);
      break;
    case 'T': case 'W': case 'S': case 'V': case 'D': case 'R':
      info->output(s, "$f%d", int(field(word, letter)));
      break;
    case 'E': case 'G':
      info->output(s, "$%d", int(field(word, letter)));
      break;
    case 'M': case 'N':
      info->output(s, "$fcc%d", int(field(word, letter)));
      break;
    case 'P': case 'i': case 'u': case 'k': case 'h': case 'c': case 'B': case 'C': case '<':
      info->output(s, "%d", int(field(word, letter)));
      break;
    // The field holds the shift amount less 32: 5 prints as 37.
    case '>':
      info->output(s, "%d", int(field(word, letter)) + 32);
      break;
    case 'j': case 'o':
      info->output(s, "%d", int(sign_extend(field(word, letter), 16)));
      break;
    // The offset counts words from the next instruction: 0xffff at 0x1000 is -1 and gives 0x1000 +
    // 4 - 4 = 0x1000. The product is unsigned so that a negative offset wraps to the right
    // address.
    case 'p':
      info->print_address(address + 4 + uint32_t(sign_extend(field(word, 'p'), 16)) * 4, info);
      break;
    // The top four address bits come from the next instruction: a field of 0x100 at 0x80001000
    // gives 0x80000400.
    case 'a':
      info->print_address(((address + 4) & 0xf0000000) | (field(word, 'a') << 2), info);
      break;
    default:
      info->output(s, "# internal error, undefined modifier(%c)", letter);
      break;
  }
}

// The matched row: its name, then its operands after a tab.
static int print_row(const mips_opcode_row *row, uint32_t word, mox_vma address,
                     disassemble_context *info) {
  info->output(info->stream, "%s", row->name);
  if (*row->operands) {
    info->output(info->stream, "\t");
    for (const char *p = row->operands; *p; ++p) print_insn_arg(*p, word, address, info);
  }
  return 4;
}

int _print_insn_mips(mox_vma address, uint32_t word, disassemble_context *info) {
  if (!mips_hash_built) build_mips_hash();
  mips_isa_cpu target = mips_isa_of_mach(info->mach);

  info->bytes_per_group = 4;
  info->display_byte_order = info->byte_order;

  if (buckets_usable) {
    unsigned b = bucket_of(word);
    for (uint32_t k = bucket_start[b]; k < bucket_start[b + 1]; ++k) {
      const mips_opcode_row *row = &mips_opcodes[bucket_rows[k]];
      // A row the machine does not admit is passed over, not final: a later row may match the same
      // word.
      if ((word & row->mask) != row->match || !mips_membership_admits(row->membership, target))
        continue;
      return print_row(row, word, address, info);
    }
    // An unexplained word still counts as 4 bytes, so the caller can go on with the next one.
    info->output(info->stream, "0x%x", unsigned(word));
    return 4;
  }

  // Masks always cover the major opcode, so the scan may start at its first row.
  const mips_opcode_row *row = mips_hash[word >> 26];
  if (row) {
    const mips_opcode_row *end = mips_opcodes + mox_mips_num_opcodes;
    for (; row < end; ++row) {
      if (row->flags == insn_macro) continue;
      if ((word & row->mask) != row->match || !mips_membership_admits(row->membership, target))
        continue;
      return print_row(row, word, address, info);
    }
  }
  info->output(info->stream, "0x%x", unsigned(word));
  return 4;
}

namespace {

// The byte order of a 32-bit word comes from the entry point, while MIPS16 code uses
// info->byte_order. A failed read is reported through memory_error before -1 is returned.
int print_insn_mips(mox_vma address, disassemble_context *info, bool big_endian) {
  if (info->mach == mox_mach_mips16) return print_insn_mips16(address, info);

  uint8_t b[4];
  int status = info->read_memory(address, b, 4, info);
  if (status != 0) {
    info->memory_error(status, address, info);
    return -1;
  }
  // Bytes 24 02 00 01 make 0x24020001 in big-endian order. The casts come before the shifts
  // because a byte of 0x80 or more shifted by 24 would not fit an int.
  uint32_t word = big_endian
                      ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]
                      : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
  return _print_insn_mips(address, word, info);
}

}  // namespace

int print_insn_big_mips(mox_vma address, disassemble_context *info) {
  return print_insn_mips(address, info, true);
}

int print_insn_little_mips(mox_vma address, disassemble_context *info) {
  return print_insn_mips(address, info, false);
}

// ---------------------------------------------------------------------------------------
// MIPS16

namespace {

// On failure the halfword is left unset and nothing is reported. Callers that report the error ask
// for the status; those that merely peek leave it out.
bool read_halfword(mox_vma address, unsigned *halfword, disassemble_context *info,
                   int *status = nullptr) {
  uint8_t b[2];
  int st = info->read_memory(address, b, 2, info);
  if (status) *status = st;
  if (st != 0) return false;
  *halfword = info->byte_order == MOX_ENDIAN_BIG ? unsigned(b[0]) << 8 | b[1]
                                                 : unsigned(b[1]) << 8 | b[0];
  return true;
}

// The value of an immediate letter, before any pc-relative adjustment.
int32_t mips16_immediate(const mips16_immed_operand &op, unsigned halfword, bool use_extend,
                         unsigned extend) {
  // Short form: the field is scaled, so 3 with a scale of 2 gives 12. A product is used in place
  // of a shift because the value may be negative.
  if (!use_extend) {
    uint32_t raw = (halfword >> op.shift) & ((1u << op.short_bits) - 1);
    int32_t value = op.short_signed ? sign_extend(raw, op.short_bits) : int32_t(raw);
    value *= int32_t(1) << op.scale;
    // A shift by 0 would be useless, so 0 in these short fields stands for 8.
    if (value == 0 && (op.letter == '<' || op.letter == '>' || op.letter == '[' ||
                       op.letter == ']'))
      value = 8;
    return value;
  }
  uint32_t raw;
  switch (op.extended_bits) {
    // The prefix supplies the upper bits, in two swapped groups, and the result is not scaled. A
    // prefix of 0x7ff with low bits 0x1c gives 0xf800 | 0x7e0 | 0x1c = 0xfffc, which is -4 when
    // signed.
    case 16: raw = (halfword & 0x1f) | (extend & 0x1f) << 11 | (extend & 0x7e0); break;
    case 15: raw = (halfword & 0xf) | (extend & 0xf) << 11 | (extend & 0x7f0); break;
    default: raw = (extend >> 6 & 0x1f) | (extend & 0x20); break;  // shift amounts
  }
  raw &= (1u << op.extended_bits) - 1;
  return op.extended_signed ? sign_extend(raw, op.extended_bits) : int32_t(raw);
}

// An unextended pc-relative address counts from the jump whose delay slot it sits
// in, when there is one: a jal or jalx four bytes back, or a jr or jalr two back.
mox_vma mips16_pcrel_base(mox_vma address, bool use_extend, disassemble_context *info) {
  // With a prefix, the address passed in is that of the second halfword, so the prefix starts two
  // bytes before it.
  if (use_extend) return address - 2;
  unsigned h;
  // A failed peek, as at the start of a buffer, counts as no jump and is not reported.
  if (read_halfword(address - 4, &h, info) && (h >> 11) == 0x3) return address - 4;
  if (read_halfword(address - 2, &h, info) && (h & 0xf81f) == 0xe800) return address - 2;
  return address;
}

// Bits 8 to 10 choose the argument or floating-point registers, bits 6 and 7 the saved ones and
// bit 5 ra. Low bits of 0x260 give n = 2 and m = 1 and print as $a0-$a1,$s0,$ra.
void print_register_list(unsigned halfword, disassemble_context *info) {
  void *s = info->stream;
  unsigned n = (halfword >> 8) & 7;
  unsigned m = (halfword >> 6) & 3;
  bool need_comma = false;
  if (n >= 1 && n <= 4) {
    info->output(s, "$%s", reg_names[4]);
    if (n >= 2) info->output(s, "-$%s", reg_names[3 + n]);
    need_comma = true;
  }
  if (m == 3) {
    info->output(s, "%s??", need_comma ? "," : "");
    need_comma = true;
  } else if (m == 1 || m == 2) {
    info->output(s, "%s$%s", need_comma ? "," : "", reg_names[16]);
    if (m == 2) info->output(s, "-$%s", reg_names[17]);
    need_comma = true;
  }
  if (halfword & 0x20) {
    info->output(s, "%s$%s", need_comma ? "," : "", reg_names[31]);
    need_comma = true;
  }
  if (n == 5 || n == 6) {
    info->output(s, "%s$f0", need_comma ? "," : "");
    if (n == 6) info->output(s, "-$f1");
  }
}

}  // namespace

void print_mips16_insn_arg(char letter, const mips_opcode_row *, unsigned halfword,
                           bool use_extend, unsigned extend, mox_vma address,
                           disassemble_context *info) {
  void *s = info->stream;
  switch (letter) {
    case ',': case '(': case ')':
      info->output(s, "%c", letter);
      return;
    case '0': info->output(s, "$%s", reg_names[0]); return;
    case 'S': info->output(s, "$%s", reg_names[29]); return;
    case 'R': info->output(s, "$%s", reg_names[31]); return;
    case 'P': info->output(s, "$pc"); return;
    case 'x': case 'v':
      info->output(s, "$%s", mips16_reg_names[(halfword >> 8) & 7]);
      return;
    case 'y': case 'w':
      info->output(s, "$%s", mips16_reg_names[(halfword >> 5) & 7]);
      return;
    case 'z': info->output(s, "$%s", mips16_reg_names[(halfword >> 2) & 7]); return;
    case 'Z': info->output(s, "$%s", mips16_reg_names[halfword & 7]); return;
    case 'X': info->output(s, "$%s", reg_names[halfword & 0x1f]); return;
    case 'Y':
      // The register number is stored with its parts swapped: bits 5 to 7 are its low three and
      // bits 3 and 4 its high two. 0xb8 gives 5 | 0x18 = 29, which is sp.
      info->output(s, "$%s", reg_names[((halfword >> 5) & 7) | (halfword & 0x18)]);
      return;
    case '6': info->output(s, "%d", int((halfword >> 5) & 0x3f)); return;
    case 'a':
      // For a jump, EXTEND carries the second halfword. Bits 0 to 4 of the first go to 23 to 27
      // and bits 5 to 9 to 18 to 22: 0x20 with a second halfword of 0x100 gives 0x40000 | 0x400.
      info->print_address((address & 0xf0000000) | (halfword & 0x1f) << 23 |
                              (halfword & 0x3e0) << 13 | uint32_t(extend) << 2,
                          info);
      return;
    case 'l': case 'L':
      print_register_list(halfword, info);
      return;
    default:
      break;
  }
  const mips16_immed_operand *op = mips16_find_immed(letter);
  if (!op) {
    info->output(s, "# internal error, undefined modifier(%c)", letter);
    return;
  }
  int32_t value = mips16_immediate(*op, halfword, use_extend, extend);
  switch (op->pcrel) {
    case mips16_not_pcrel:
      info->output(s, "%d", int(value));
      break;
    case mips16_pcrel_branch:
      // The address is that of the last halfword read, so adding 2 gives the next instruction with
      // or without a prefix.
      info->print_address(address + 2 + uint32_t(value) * 2, info);
      break;
    case mips16_pcrel_address: {
      mox_vma base = mips16_pcrel_base(address, use_extend, info);
      // Rounds the base down to a multiple of the unit: a scale of 2 turns 0x1006 into 0x1004.
      base &= ~((uint32_t(1) << op->scale) - 1);
      info->print_address(base + uint32_t(value), info);
      break;
    }
  }
}

int print_insn_mips16(mox_vma address, disassemble_context *info) {
  info->bytes_per_group = 2;
  info->display_byte_order = info->byte_order;
  info->insn_info_valid = 1;
  // Cleared on each call, because the context may still hold the 1 of an earlier branch.
  info->delay_slots = 0;

  unsigned insn;
  int status;
  if (!read_halfword(address, &insn, info, &status)) {
    info->memory_error(status, address, info);
    return -1;
  }
  int length = 2;

  bool use_extend = false;
  unsigned extend = 0;
  if ((insn & 0xf800) == 0xf000) {
    use_extend = true;
    extend = insn & 0x7ff;
    address += 2;
    if (!read_halfword(address, &insn, info, &status)) {
      info->output(info->stream, "extend 0x%x", extend);
      info->memory_error(status, address, info);
      return -1;
    }
    // A prefix before another prefix stands alone.
    if ((insn & 0xf800) == 0xf000) {
      // The length is still 2, so the next call starts at the second prefix.
      info->output(info->stream, "extend 0x%x", extend);
      return length;
    }
    length += 2;
  }

  for (int i = 0; i < mox_mips16_num_opcodes; ++i) {
    const mips_opcode_row *row = &mips16_opcodes[i];
    if (row->flags == insn_macro || (insn & row->mask) != row->match) continue;

    bool jump_target = std::strchr(row->operands, 'a') != nullptr;
    if (jump_target) {
      // An extend prefix cannot precede jal; print the prefix on its own.
      if (use_extend) {
        // The length is 4 by now; less 2 it covers the prefix alone, and the next call prints the
        // jump.
        info->output(info->stream, "extend 0x%x", extend);
        return length - 2;
      }
      address += 2;
      unsigned low;
      if (read_halfword(address, &low, info)) {
        // The second halfword travels in EXTEND, where the letter 'a' picks it up.
        use_extend = true;
        extend = low;
        length += 2;
      }
    }

    info->output(info->stream, "%s", row->name);
    if (*row->operands) info->output(info->stream, "\t");
    for (const char *p = row->operands; *p; ++p) {
      // A register that repeats the destination is shown once.
      if (p[0] == ',' && ((p[1] == 'w' && ((insn >> 8) & 7) == ((insn >> 5) & 7)) ||
                          (p[1] == 'v' && ((insn >> 8) & 7) == ((insn >> 2) & 7)))) {
        // Steps over the comma; the loop then steps over the letter.
        ++p;
        continue;
      }
      print_mips16_insn_arg(*p, row, insn, use_extend, extend, address, info);
    }
    if ((row->flags & mips16_insn_branch) || jump_target) info->delay_slots = 1;
    return length;
  }

  if (use_extend) info->output(info->stream, "0x%x", extend | 0xf000);
  info->output(info->stream, "0x%x", insn);
  return length;
}
