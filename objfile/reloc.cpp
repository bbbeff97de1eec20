// The relocation engine: overflow rules, applying one relocation to section bytes or carrying
// it into relocatable output, the linker's basic relocation, and a section's contents with
// all its relocations applied.
//
// Back ends describe their kinds with constant howto tables; special functions in those
// tables handle what the generic steps cannot.
//
// Every field written lies inside its section: a relocation whose field would end past the
// section's size is out of range, whatever an input file claims.
#include <cstdlib>
#include <cstring>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

// The array is indexed directly by relocation code, so the included names must stand in the same
// order as the values of mox_reloc_code.
const char *const mox_reloc_code_real_names[] = {
#include "objfile/reloc-code-names.inc"
};
// One name is needed for each code from 0 through MOX_RELOC_UNUSED. This catches a name added or
// dropped on one side only; two names in swapped order still compile.
static_assert(sizeof(mox_reloc_code_real_names) / sizeof(mox_reloc_code_real_names[0]) ==
              MOX_RELOC_UNUSED + 1);

const mox_reloc_howto *mox_reloc_type_lookup(mox *abfd, mox_reloc_code code) {
  return MOX_SEND(abfd, reloc_type_lookup, (abfd, code));
}

// The cast to unsigned turns a negative code into a very large one, so a single comparison rejects
// both ends of the range. Codes outside the table give null.
const char *mox_get_reloc_code_name(mox_reloc_code code) {
  if (static_cast<unsigned>(code) > static_cast<unsigned>(MOX_RELOC_UNUSED)) return nullptr;
  return mox_reloc_code_real_names[code];
}

// The howto's size is a code, not a byte count: 2 means four bytes and 4 means eight. Codes -1 and
// -2 have the widths of 1 and 2 but mark fields from which the value is subtracted. Code 3 has no
// field, and an unknown code aborts.
unsigned mox_get_reloc_size(const mox_reloc_howto *howto) {
  switch (howto->size) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 0;
    case 4: return 8;
    case 8: return 16;
    case -1: return 2;
    case -2: return 4;
    default: abort();
  }
}

// Bytes of HOWTO's field; a size code with no field (or none known) counts as 0, so that
// the size switch of the caller gives such a howto its status instead of stopping here.
static unsigned field_bytes(const mox_reloc_howto *howto) {
  switch (howto->size) {
    case 0: return 1;
    case 1: case -1: return 2;
    case 2: case -2: return 4;
    case 4: return 8;
    case 8: return 16;
    default: return 0;
  }
}

// The field of HOWTO at ADDRESS lies wholly inside a section of SIZE bytes.
static bool field_in_section(const mox_reloc_howto *howto, mox_vma address, mox_size_type size) {
  // The sum is made in 64 bits so that it cannot wrap: address 0xFFFFFFFE with a four-byte field
  // gives 0x100000002 and fails, where a 32-bit sum would give 2 and pass. A field ending exactly
  // at the section's size is accepted.
  return uint64_t(address) + field_bytes(howto) <= uint64_t(size);
}

// The value shifted right, as unsigned and with the sign bits a negative value loses.
static void shifted_views(mox_vma value, unsigned rightshift, uint32_t *check,
                          int32_t *signed_check) {
  // Shifting a 32-bit value by 32 or more is undefined in C++, so the result is spelled out: no
  // bits remain in the unsigned view, and only the sign remains in the signed one.
  if (rightshift >= 32) {
    *check = 0;
    *signed_check = static_cast<int32_t>(value) < 0 ? -1 : 0;
    return;
  }
  *check = value >> rightshift;
  // A logical shift brings zeros in at the top, so a negative value gets its ones back here. For
  // 0xFFFFFFF8 shifted by 2, check is 0x3FFFFFFE, while the signed view becomes 0xFFFFFFFE, which
  // is -2.
  uint32_t s = *check;
  if (rightshift != 0 && static_cast<int32_t>(value) < 0) s |= ~(~uint32_t(0) >> rightshift);
  *signed_check = static_cast<int32_t>(s);
}

// Bits of a field of BITSIZE bits; 64-bit arithmetic keeps 32-bit fields well defined.
static uint32_t field_bits(unsigned bitsize) {
  return bitsize >= 32 ? ~uint32_t(0) : static_cast<uint32_t>((uint64_t(1) << bitsize) - 1);
}

// The limits are those of a two's complement field: 8 bits take -128 through 127. A field of no
// bits holds only 0 and is handled first, because the shift by bitsize - 1 would be undefined.
// Fields wider than 32 bits hold any 32-bit value.
static bool signed_overflow(int32_t signed_check, unsigned bitsize) {
  if (bitsize == 0) return signed_check != 0;
  if (bitsize > 32) return false;
  int64_t max = (int64_t(1) << (bitsize - 1)) - 1;
  int64_t min = -max - 1;
  return signed_check > max || signed_check < min;
}

// Judges the relocation alone, without any addend already stored in the field;
// _mox_relocate_contents makes its own check for that. The value must be passed unshifted, since
// rightshift is applied here.
mox_reloc_status mox_check_overflow(complain_overflow how, unsigned bitsize, unsigned rightshift,
                                    mox_vma relocation) {
  uint32_t check;
  int32_t signed_check;
  shifted_views(relocation, rightshift, &check, &signed_check);
  uint32_t mask = ~field_bits(bitsize);
  switch (how) {
    case complain_overflow_dont:
      return mox_reloc_ok;
    case complain_overflow_signed:
      return signed_overflow(signed_check, bitsize) ? mox_reloc_overflow : mox_reloc_ok;
    case complain_overflow_unsigned:
      return check > field_bits(bitsize) ? mox_reloc_overflow : mox_reloc_ok;
    case complain_overflow_bitfield:
      // A bitfield may be read as signed or unsigned, so the bits above it must be all zeros or
      // all ones. With 16 bits, 0xFFFF and 0xFFFF0000 both pass, but 0x10000 does not.
      if ((check & mask) == 0 || (check & mask) == mask) return mox_reloc_ok;
      // After a right shift a negative value no longer has ones at the top of check, so the test
      // above would refuse it. The signed view decides instead: 0xFFFFFFF8 shifted by 2 is -2 and
      // fits in 16 bits.
      if (rightshift != 0 && static_cast<int32_t>(relocation) < 0 &&
          (static_cast<uint32_t>(signed_check) & mask) == mask)
        return mox_reloc_ok;
      return mox_reloc_overflow;
  }
  abort();
}

// Where a section's output begins; a section not (yet) placed counts from 0.
static mox_vma output_vma(const mox_section *sec) {
  return sec->output_section != nullptr ? sec->output_section->vma : 0;
}

// field = field without the destination mask, plus ((field & source mask) + relocation)
// within it.
static uint32_t apply_masks(const mox_reloc_howto *howto, uint32_t x, uint32_t relocation) {
  // The final mask drops any carry out of the field, so neighbouring bits survive. With both masks
  // 0x00FFFFFF, x 0xEB000002 and relocation 0xFFFFFFFF, the sum wraps to 1 and the result is
  // 0xEB000001. A source mask of 0 ignores the field's old contents.
  return (x & ~howto->dst_mask) | (((x & howto->src_mask) + relocation) & howto->dst_mask);
}

// Drops the low bits the field does not store, then moves the rest up to the field's position:
// 0x1000 with rightshift 2 and bitpos 5 becomes 0x400, then 0x8000. Bits lost at the bottom are
// not reported.
static uint32_t shift_into_place(const mox_reloc_howto *howto, uint32_t relocation) {
  relocation = howto->rightshift >= 32 ? 0 : relocation >> howto->rightshift;
  return howto->bitpos >= 32 ? 0 : relocation << howto->bitpos;
}

// A null output_mox means a final link, where the value goes into the bytes. Otherwise the output
// is relocatable and the entry itself is rewritten for the output section, with the bytes changed
// only for partial_inplace howtos. Since the entry is modified, a second call on it would start
// from changed values.
mox_reloc_status mox_perform_relocation(mox *abfd, mox_reloc_entry *reloc_entry, void *data,
                                        mox_section *input_section, mox *output_mox,
                                        char **error_message) {
  mox_reloc_status flag = mox_reloc_ok;
  // Kept aside because relocatable output moves the entry's address by the section's output offset
  // before the bytes are written, while data is still indexed from the start of the input section.
  mox_vma addr = reloc_entry->address;
  const mox_reloc_howto *howto = reloc_entry->howto;
  mox_symbol *symbol = *reloc_entry->sym_ptr_ptr;

  // In relocatable output an absolute symbol's value does not depend on where sections land, so
  // only the entry's address moves. This comes before the special function, which is not called
  // for such entries.
  if (mox_is_abs_section(symbol->section) && output_mox != nullptr) {
    reloc_entry->address += input_section->output_offset;
    return mox_reloc_ok;
  }

  // An undefined weak symbol counts as 0.
  if (mox_is_und_section(symbol->section) && (symbol->flags & BSF_WEAK) == 0 &&
      output_mox == nullptr)
    flag = mox_reloc_undefined;

  // A special function can finish the job itself, and its status is then final. Only
  // mox_reloc_continue hands the entry on to the generic steps below.
  if (howto->special_function != nullptr) {
    mox_reloc_status cont = howto->special_function(abfd, reloc_entry, symbol, data,
                                                    input_section, output_mox, error_message);
    if (cont != mox_reloc_continue) return cont;
  }

  if (!field_in_section(howto, reloc_entry->address, input_section->cooked_size))
    return mox_reloc_outofrange;

  // A common symbol's value is left out, so it contributes only the placement of its section.
  mox_vma relocation = mox_is_com_section(symbol->section) ? 0 : symbol->value;
  // Relocatable output keeps the output section's address out of non-in-place values.
  mox_vma output_base = 0;
  if (output_mox == nullptr || howto->partial_inplace) output_base = output_vma(symbol->section);
  relocation += output_base + symbol->section->output_offset;
  relocation += reloc_entry->addend;

  // The distance is measured from the section's start in the output, or from the field itself when
  // pcrel_offset is set. For a target at 0x8100, a section at 0x8000 and a field at 0x10, the
  // results are 0x100 and 0xF0.
  if (howto->pc_relative) {
    relocation -= output_vma(input_section) + input_section->output_offset;
    if (howto->pcrel_offset) relocation -= reloc_entry->address;
  }

  if (output_mox != nullptr) {
    reloc_entry->address += input_section->output_offset;
    reloc_entry->addend = relocation;
    // The output format carries the value in the relocation; the bytes stay as they are.
    if (!howto->partial_inplace) return flag;
  } else {
    reloc_entry->addend = 0;
  }

  // This has to precede shift_into_place, because mox_check_overflow does its own right shift. An
  // undefined status is kept rather than replaced. Overflow does not stop the write: the truncated
  // value is still stored and the status tells the caller.
  if (howto->complain_on_overflow != complain_overflow_dont && flag == mox_reloc_ok)
    flag = mox_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                              relocation);

  relocation = shift_into_place(howto, relocation);
  uint8_t *location = static_cast<uint8_t *>(data) + addr;
  switch (howto->size) {
    case 0:
      mox_put_8(abfd, apply_masks(howto, mox_get_8(abfd, location), relocation), location);
      break;
    case 1:
      mox_put_16(abfd, apply_masks(howto, mox_get_16(abfd, location), relocation), location);
      break;
    case 2:
      mox_put_32(abfd, apply_masks(howto, mox_get_32(abfd, location), relocation), location);
      break;
    // Negative size codes subtract the value. Adding 0u - relocation does this modulo 2^32, and
    // apply_masks then cuts the result to the field.
    case -2:
      mox_put_32(abfd, apply_masks(howto, mox_get_32(abfd, location), 0u - relocation),
                 location);
      break;
    case -1:
      mox_put_16(abfd, apply_masks(howto, mox_get_16(abfd, location), 0u - relocation),
                 location);
      break;
    case 3:
      break;
    case 4:
      abort();
    default:
      return mox_reloc_other;
  }
  return flag;
}

// Works like mox_perform_relocation for relocatable output, with abfd as the output, but
// data_start may hold just a part of the section, beginning data_start_offset bytes in. Undefined
// symbols are not reported by the generic steps here.
mox_reloc_status mox_install_relocation(mox *abfd, mox_reloc_entry *reloc_entry,
                                        void *data_start, mox_vma data_start_offset,
                                        mox_section *input_section, char **error_message) {
  mox_reloc_status flag = mox_reloc_ok;
  mox_vma addr = reloc_entry->address;
  const mox_reloc_howto *howto = reloc_entry->howto;
  mox_symbol *symbol = *reloc_entry->sym_ptr_ptr;

  if (mox_is_abs_section(symbol->section)) {
    reloc_entry->address += input_section->output_offset;
    return mox_reloc_ok;
  }

  if (howto->special_function != nullptr) {
    // The special functions index the whole section's bytes from the section's start.
    void *section_data = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(data_start) -
                                                  uintptr_t(data_start_offset));
    mox_reloc_status cont = howto->special_function(abfd, reloc_entry, symbol, section_data,
                                                    input_section, abfd, error_message);
    if (cont != mox_reloc_continue) return cont;
  }

  if (!field_in_section(howto, reloc_entry->address, input_section->cooked_size))
    return mox_reloc_outofrange;

  mox_vma relocation = mox_is_com_section(symbol->section) ? 0 : symbol->value;
  mox_vma output_base = howto->partial_inplace ? output_vma(symbol->section) : 0;
  relocation += output_base + symbol->section->output_offset;
  relocation += reloc_entry->addend;

  if (howto->pc_relative) {
    relocation -= output_vma(input_section) + input_section->output_offset;
    // The field's own offset is taken out only when the value goes into the bytes. Otherwise the
    // entry keeps its address beside the addend.
    if (howto->pcrel_offset && howto->partial_inplace) relocation -= reloc_entry->address;
  }

  reloc_entry->addend = relocation;
  reloc_entry->address += input_section->output_offset;
  if (!howto->partial_inplace) return flag;

  if (howto->complain_on_overflow != complain_overflow_dont)
    flag = mox_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                              relocation);

  relocation = shift_into_place(howto, relocation);
  // Uses the address saved before the entry was moved, rebased to the buffer: with
  // data_start_offset 0x40, a field at 0x48 is at byte 8 of data_start.
  uint8_t *data = static_cast<uint8_t *>(data_start) + (addr - data_start_offset);
  switch (howto->size) {
    case 0:
      mox_put_8(abfd, apply_masks(howto, mox_get_8(abfd, data), relocation), data);
      break;
    case 1:
      mox_put_16(abfd, apply_masks(howto, mox_get_16(abfd, data), relocation), data);
      break;
    case 2:
      mox_put_32(abfd, apply_masks(howto, mox_get_32(abfd, data), relocation), data);
      break;
    case -2:
      mox_put_32(abfd, apply_masks(howto, mox_get_32(abfd, data), 0u - relocation), data);
      break;
    case 3:
      break;
    case 4: {
      // 64-bit fields go through routines that report them as unsupported.
      uint64_t x = MOX_SEND(abfd, mox_getx64, (data));
      MOX_SEND(abfd, mox_putx64, (x, data));
      break;
    }
    default:
      return mox_reloc_other;
  }
  return flag;
}

// Takes plain numbers instead of a relocation entry, so nothing but the section's bytes changes.
// The range check uses raw_size, unlike the entry-based routines, which use cooked_size. The value
// is the symbol's final address, before addend and place are applied.
mox_reloc_status _mox_final_link_relocate(const mox_reloc_howto *howto, mox *input_mox,
                                          mox_section *input_section, uint8_t *contents,
                                          mox_vma address, mox_vma value, mox_vma addend) {
  if (!field_in_section(howto, address, input_section->raw_size)) return mox_reloc_outofrange;

  mox_vma relocation = value + addend;
  // Some formats leave the field zero (pcrel_offset set), others hold minus its offset.
  if (howto->pc_relative) {
    relocation -= output_vma(input_section) + input_section->output_offset;
    if (howto->pcrel_offset) relocation -= address;
  }
  return _mox_relocate_contents(howto, input_mox, relocation, contents + address);
}

mox_reloc_status _mox_relocate_contents(const mox_reloc_howto *howto, mox *input_mox,
                                        mox_vma relocation, uint8_t *location) {
  // Negating once here lets subtracting howtos share the additive path below, for the overflow
  // check as well as for the stored value.
  if (howto->size < 0) relocation = 0u - relocation;

  unsigned size = mox_get_reloc_size(howto);
  uint32_t x;
  // Only fields of one, two or four bytes are handled. Size codes 3, 4 and 8 reach the abort, so a
  // caller must not pass howtos that use them.
  switch (size) {
    case 1: x = mox_get_8(input_mox, location); break;
    case 2: x = mox_get_16(input_mox, location); break;
    case 4: x = mox_get_32(input_mox, location); break;
    default: abort();
  }

  bool overflow = false;
  if (howto->complain_on_overflow != complain_overflow_dont) {
    uint32_t check;
    int32_t signed_check_view;
    shifted_views(relocation, howto->rightshift, &check, &signed_check_view);
    uint32_t signed_check = static_cast<uint32_t>(signed_check_view);

    uint32_t add = x & howto->src_mask;
    // The top bit of the source mask is the field's sign bit.
    uint32_t top = ((~howto->src_mask) >> 1) & howto->src_mask;
    // Sign-extends the addend held in the field. With source mask 0xFFFF, top is 0x8000; an add of
    // 0xFFFC has that bit set, so 0x10000 is subtracted and leaves -4. For a mask covering all 32
    // bits, top is 0 and the value already has its sign.
    uint32_t signed_add = add;
    if ((add & top) != 0) signed_add -= top << 1;

    if (howto->bitpos == 0) {
      check += add;
      signed_check += signed_add;
    } else {
      // The relocation in check has no bitpos applied, so the stored addend is brought down to the
      // same scale before they are added: a field of 0x1200 at bitpos 8 counts as 0x12.
      uint32_t shifted = howto->bitpos >= 32 ? 0 : add >> howto->bitpos;
      check += shifted;
      if (static_cast<int32_t>(signed_add) >= 0)
        signed_check += shifted;
      else
        signed_check += shifted | (howto->bitpos >= 32 ? ~uint32_t(0)
                                                       : ~(~uint32_t(0) >> howto->bitpos));
    }

    uint32_t bits = field_bits(howto->bitsize);
    switch (howto->complain_on_overflow) {
      case complain_overflow_signed:
        overflow = signed_overflow(static_cast<int32_t>(signed_check), howto->bitsize);
        break;
      case complain_overflow_unsigned:
        overflow = check > bits;
        break;
      case complain_overflow_bitfield:
        // Overflow needs both views to fail. In 16 bits, 0x8000 passes because no higher bit is
        // set in check, and -4 passes because all higher bits are set in signed_check.
        overflow = (check & ~bits) != 0 && (signed_check & ~bits) != ~bits;
        break;
      default:
        abort();
    }
  }

  // The field is written even after an overflow, cut to the destination mask. The caller learns of
  // it only from the returned status.
  x = apply_masks(howto, x, shift_into_place(howto, relocation));
  switch (size) {
    case 1: mox_put_8(input_mox, x, location); break;
    case 2: mox_put_16(input_mox, x, location); break;
    case 4: mox_put_32(input_mox, x, location); break;
  }
  return overflow ? mox_reloc_overflow : mox_reloc_ok;
}

// Leaves the section as it is and clears again, so a caller that repeats while it is set needs no
// further pass.
bool mox_generic_relax_section(mox *, mox_section *, mox_link_info *, bool *again) {
  *again = false;
  return true;
}

// The caller's data must have room for raw_size bytes; on success it is returned holding the
// relocated contents. On failure the result is null, the buffer stays with the caller and may be
// partly relocated.
uint8_t *mox_generic_get_relocated_section_contents(mox *abfd, mox_link_info *link_info,
                                                    mox_link_order *link_order, uint8_t *data,
                                                    bool relocatable, mox_symbol **symbols) {
  mox_section *input_section = link_order->u.indirect.section;
  mox *input_mox = input_section->owner;

  long reloc_size = mox_get_reloc_upper_bound(input_mox, input_section);
  if (reloc_size < 0) return nullptr;
  size_t bytes = static_cast<size_t>(reloc_size);
  // With no relocations the bound may be 0, and malloc may answer a zero-byte request with null,
  // which would look like lack of memory. Room for one pointer avoids that.
  if (bytes < sizeof(mox_reloc_entry *)) bytes = sizeof(mox_reloc_entry *);
  mox_reloc_entry **reloc_vector = static_cast<mox_reloc_entry **>(mox_malloc(bytes));
  if (reloc_vector == nullptr) return nullptr;

  auto fail = [&]() -> uint8_t * {
    free(reloc_vector);
    return nullptr;
  };

  if (!mox_get_section_contents(input_mox, input_section, data, 0, input_section->raw_size))
    return fail();

  // Nothing is relaxed here, so the cooked size is the raw size.
  input_section->cooked_size = input_section->raw_size;
  // mox_perform_relocation bounds each field by cooked_size, so that size must be set before the
  // loop below starts.
  input_section->reloc_done = true;

  long reloc_count = mox_canonicalize_reloc(input_mox, input_section, reloc_vector, symbols);
  if (reloc_count < 0) return fail();

  for (long i = 0; i < reloc_count; i++) {
    mox_reloc_entry *parent = reloc_vector[i];
    char *error_message = nullptr;
    mox_reloc_status r = mox_perform_relocation(input_mox, parent, data, input_section,
                                                relocatable ? abfd : nullptr, &error_message);
    if (relocatable) {
      // Partial link: the relocation goes on to the output section.
      mox_section *os = input_section->output_section;
      MOX_ASSERT(os->orelocation != nullptr);
      // The entry now carries its output address and addend. Only its pointer is stored, so
      // orelocation must have been allocated with enough room for all entries, and the entry must
      // outlive this call.
      if (os->orelocation != nullptr) os->orelocation[os->reloc_count++] = parent;
    }
    // For the reported kinds the linker's callback decides: true goes on with the next relocation,
    // false gives up on the whole section.
    switch (r) {
      case mox_reloc_ok:
        break;
      case mox_reloc_undefined:
        if (!link_info->callbacks->undefined_symbol(link_info, (*parent->sym_ptr_ptr)->name,
                                                    input_mox, input_section, parent->address))
          return fail();
        break;
      case mox_reloc_dangerous:
        MOX_ASSERT(error_message != nullptr);
        if (!link_info->callbacks->reloc_dangerous(link_info, error_message, input_mox,
                                                   input_section, parent->address))
          return fail();
        break;
      case mox_reloc_overflow:
        if (!link_info->callbacks->reloc_overflow(link_info, (*parent->sym_ptr_ptr)->name,
                                                  parent->howto->name, parent->addend,
                                                  input_mox, input_section, parent->address))
          return fail();
        break;
      default:
        // Out of range, unsupported and other statuses come from the input file.
        mox_set_error(mox_error_bad_value);
        return fail();
    }
  }
  // Frees only the array of pointers. The entries themselves remain, as a partial link still
  // refers to them through orelocation.
  free(reloc_vector);
  return data;
}
