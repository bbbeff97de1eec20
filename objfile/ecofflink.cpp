// ECOFF debugging tables as a whole: the external symbols of an output, writing a set of
// tables behind its symbolic header, merging the tables of link inputs, and the
// address-to-line lookup.
//
// The merge keeps most input tables on disk: each output table is a list of pieces, either
// bytes in memory or a range of an input file, copied when the merged tables are written.
// Include files shared by several inputs (same name, symbol and auxiliary counts, merge
// flag, no line bytes) get one output file descriptor.
#include "objfile/ecofflink.h"

#include "objfile/libmox-internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "objfile/ecoff.h"
#include "utility/objalloc.h"

namespace {

// A file-name or string hash entry: the output file index or the string offset (-1 when not
// yet given), and the chain of strings in order of first use.
struct string_hash_entry {
  mox_hash_entry root;
  int32_t val;
  string_hash_entry *next;
};

mox_hash_entry *string_hash_newfunc(mox_hash_entry *entry, mox_hash_table *table,
                                    const char *string) {
  if (entry == nullptr) {
    entry = static_cast<mox_hash_entry *>(mox_hash_allocate(table, sizeof(string_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = mox_hash_newfunc(entry, table, string);
  if (entry != nullptr) {
    string_hash_entry *ret = reinterpret_cast<string_hash_entry *>(entry);
    ret->val = -1;
    ret->next = nullptr;
  }
  return entry;
}

string_hash_entry *string_hash_lookup(mox_hash_table *table, const char *string) {
  return reinterpret_cast<string_hash_entry *>(mox_hash_lookup(table, string, true, true));
}

}  // namespace

// One piece of an output table: bytes in memory or a range of an input file.
struct ecoff_shuffle_piece {
  ecoff_shuffle_piece *next;
  unsigned long size;
  bool filep;
  union {
    struct {
      mox *input_mox;
      file_ptr offset;
    } file;
    const uint8_t *memory;
  } u;
};

struct ecoff_shuffle_list {
  ecoff_shuffle_piece *head;
  ecoff_shuffle_piece *tail;
};

struct ecoff_debug_accumulator {
  mox_hash_table fdr_hash;  // include files already given an output file
  mox_hash_table str_hash;  // merged local strings (final links only)
  bool have_str_hash;
  ecoff_shuffle_list line;
  ecoff_shuffle_list pdr;
  ecoff_shuffle_list sym;
  ecoff_shuffle_list opt;
  ecoff_shuffle_list aux;
  ecoff_shuffle_list ss;
  string_hash_entry *ss_hash;  // new strings, in order of first use
  string_hash_entry *ss_hash_end;
  ecoff_shuffle_list fdr;
  ecoff_shuffle_list rfd;
  unsigned long largest_file_shuffle;
  objalloc *memory;
};

namespace {

constexpr unsigned ecoff_fdr_hash_size = 1021;
constexpr size_t ecoff_add_bytes_minimum = 4064;

void *accumulator_alloc(ecoff_debug_accumulator *ainfo, uint64_t size) {
  if (size > 0xffffffffUL) {
    mox_set_error(mox_error_no_memory);
    return nullptr;
  }
  void *p = objalloc_alloc(ainfo->memory, static_cast<unsigned long>(size));
  if (p == nullptr) mox_set_error(mox_error_no_memory);
  return p;
}

bool add_file_shuffle(ecoff_debug_accumulator *ainfo, ecoff_shuffle_list *list, mox *input_mox,
                      file_ptr offset, unsigned long size) {
  ecoff_shuffle_piece *tail = list->tail;
  if (tail != nullptr && tail->filep && tail->u.file.input_mox == input_mox &&
      tail->u.file.offset + static_cast<file_ptr>(tail->size) == offset) {
    // Extend the previous piece instead of adding one.
    tail->size += size;
    ainfo->largest_file_shuffle = std::max(ainfo->largest_file_shuffle, tail->size);
    return true;
  }
  ecoff_shuffle_piece *n = objalloc_new<ecoff_shuffle_piece>(ainfo->memory);
  if (n == nullptr) {
    mox_set_error(mox_error_no_memory);
    return false;
  }
  n->size = size;
  n->filep = true;
  n->u.file.input_mox = input_mox;
  n->u.file.offset = offset;
  if (list->head == nullptr) list->head = n;
  if (tail != nullptr) tail->next = n;
  list->tail = n;
  ainfo->largest_file_shuffle = std::max(ainfo->largest_file_shuffle, size);
  return true;
}

bool add_memory_shuffle(ecoff_debug_accumulator *ainfo, ecoff_shuffle_list *list,
                        const uint8_t *data, unsigned long size) {
  ecoff_shuffle_piece *n = objalloc_new<ecoff_shuffle_piece>(ainfo->memory);
  if (n == nullptr) {
    mox_set_error(mox_error_no_memory);
    return false;
  }
  n->size = size;
  n->filep = false;
  n->u.memory = data;
  if (list->head == nullptr) list->head = n;
  if (list->tail != nullptr) list->tail->next = n;
  list->tail = n;
  return true;
}

// The relaxation list of one input, sorted for lookups: every widened branch adds a range,
// and every symbol and procedure of the input asks for the sum of the ranges holding its
// address, so a plain scan of the list would be quadratic.
struct ecoff_relax_index {
  unsigned count;       // non-empty ranges
  mox_vma *starts;      // sorted
  mox_vma *ends;        // sorted
  mox_vma *start_sums;  // start_sums[k]: amounts of the k lowest starts (wrapping)
  mox_vma *end_sums;
};

bool ecoff_make_relax_index(ecoff_debug_accumulator *ainfo, const ecoff_value_adjust *list,
                            ecoff_relax_index *index) {
  *index = ecoff_relax_index{};
  uint64_t n = 0;
  for (const ecoff_value_adjust *a = list; a != nullptr; a = a->next)
    if (a->start < a->end) n++;
  if (n == 0) return true;
  struct range {
    mox_vma at;
    mox_vma amount;
  };
  range *by_start = static_cast<range *>(accumulator_alloc(ainfo, n * sizeof(range)));
  range *by_end = static_cast<range *>(accumulator_alloc(ainfo, n * sizeof(range)));
  mox_vma *arrays =
      static_cast<mox_vma *>(accumulator_alloc(ainfo, (4 * n + 2) * sizeof(mox_vma)));
  if (by_start == nullptr || by_end == nullptr || arrays == nullptr) return false;
  uint64_t i = 0;
  for (const ecoff_value_adjust *a = list; a != nullptr; a = a->next) {
    if (a->start >= a->end) continue;  // holds no address
    by_start[i] = {a->start, static_cast<mox_vma>(a->adjust)};
    by_end[i] = {a->end, static_cast<mox_vma>(a->adjust)};
    i++;
  }
  auto lower = [](const range &x, const range &y) { return x.at < y.at; };
  std::sort(by_start, by_start + n, lower);
  std::sort(by_end, by_end + n, lower);
  index->count = static_cast<unsigned>(n);
  index->starts = arrays;
  index->ends = arrays + n;
  index->start_sums = arrays + 2 * n;
  index->end_sums = arrays + 3 * n + 1;
  index->start_sums[0] = index->end_sums[0] = 0;
  for (i = 0; i < n; i++) {
    index->starts[i] = by_start[i].at;
    index->ends[i] = by_end[i].at;
    index->start_sums[i + 1] = index->start_sums[i] + by_start[i].amount;
    index->end_sums[i + 1] = index->end_sums[i] + by_end[i].amount;
  }
  return true;
}

// Sum of the relaxation adjustments whose range holds `addr`: those that start at or below
// it less those that also end at or below it.
mox_vma ecoff_relax_adjust(const ecoff_relax_index &index, mox_vma addr) {
  if (index.count == 0) return 0;
  const size_t started = static_cast<size_t>(
      std::upper_bound(index.starts, index.starts + index.count, addr) - index.starts);
  const size_t ended = static_cast<size_t>(
      std::upper_bound(index.ends, index.ends + index.count, addr) - index.ends);
  return index.start_sums[started] - index.end_sums[ended];
}

// Offset of a local string of a merged output: hashed (offsets from the start of the merged
// strings) for a final link, appended to the file's own strings for a relocatable one.
bool ecoff_add_string(ecoff_debug_accumulator *ainfo, mox_link_info *info,
                      ecoff_debug_tables *debug, ecoff_file_desc *fdr, const char *string,
                      int32_t *offset) {
  ecoff_symbolic_header *symhdr = &debug->symbolic_header;
  const size_t len = std::strlen(string);
  if (info->relocateable) {
    uint8_t *copy = static_cast<uint8_t *>(accumulator_alloc(ainfo, len + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, string, len + 1);
    if (!add_memory_shuffle(ainfo, &ainfo->ss, copy, len + 1)) return false;
    *offset = static_cast<int32_t>(fdr->cb_ss);
    symhdr->iss_max += len + 1;
    fdr->cb_ss += len + 1;
    return true;
  }
  string_hash_entry *sh = string_hash_lookup(&ainfo->str_hash, string);
  if (sh == nullptr) return false;
  if (sh->val == -1) {
    sh->val = static_cast<int32_t>(symhdr->iss_max);
    symhdr->iss_max += len + 1;
    if (ainfo->ss_hash == nullptr) ainfo->ss_hash = sh;
    if (ainfo->ss_hash_end != nullptr) ainfo->ss_hash_end->next = sh;
    ainfo->ss_hash_end = sh;
  }
  *offset = sh->val;
  return true;
}

// Grows a table held in memory (C allocator) so that `need` more bytes fit after `used`.
// A table without a recorded end is not ours: it is copied, never reallocated.
bool ecoff_add_bytes(uint8_t **buf, uint8_t **bufend, size_t used, size_t need) {
  const size_t have = *bufend != nullptr ? static_cast<size_t>(*bufend - *buf) : 0;
  if (*bufend != nullptr && need <= have - used) return true;
  const size_t missing = used + need - have;
  // Growing geometrically keeps building many externals linear.
  const size_t grow = std::max({missing, ecoff_add_bytes_minimum, have});
  uint8_t *n;
  if (*buf != nullptr && *bufend == nullptr) {
    n = static_cast<uint8_t *>(std::malloc(have + grow));
    if (n != nullptr && used != 0) std::memcpy(n, *buf, used);
  } else {
    n = static_cast<uint8_t *>(std::realloc(*buf, have + grow));
  }
  if (n == nullptr) {
    mox_set_error(mox_error_no_memory);
    return false;
  }
  *buf = n;
  *bufend = n + have + grow;
  return true;
}

uint32_t align_up(uint32_t value, uint32_t align) { return (value + align - 1) & ~(align - 1); }

// Sizes of the byte tables before the header rounds them to the alignment.
struct ecoff_unpadded_sizes {
  uint32_t line;
  uint32_t ss;
  uint32_t ssext;
};

// Rounds the byte tables, gives every table its offset behind the header at `where`, and
// writes the header.
bool ecoff_write_symhdr(mox *abfd, ecoff_debug_tables *debug, const ecoff_debug_swap_ops *swap,
                        file_ptr where, ecoff_unpadded_sizes *unpadded) {
  ecoff_symbolic_header *symhdr = &debug->symbolic_header;
  const uint32_t align = swap->debug_align;
  unpadded->line = symhdr->cb_line;
  unpadded->ss = symhdr->iss_max;
  unpadded->ssext = symhdr->iss_ext_max;
  symhdr->cb_line = align_up(symhdr->cb_line, align);
  symhdr->iss_max = align_up(symhdr->iss_max, align);
  symhdr->iss_ext_max = align_up(symhdr->iss_ext_max, align);

  uint64_t offset = static_cast<uint64_t>(where) + swap->external_hdr_size;
  bool fits = true;
  auto place = [&](uint32_t *field, uint32_t count, size_t size) {
    if (count == 0) {
      *field = 0;
      return;
    }
    if (offset > 0xffffffffUL) fits = false;
    *field = static_cast<uint32_t>(offset);
    offset += uint64_t{count} * size;
  };
  place(&symhdr->cb_line_offset, symhdr->cb_line, 1);
  place(&symhdr->cb_dn_offset, symhdr->idn_max, swap->external_dnr_size);
  place(&symhdr->cb_pd_offset, symhdr->ipd_max, swap->external_pdr_size);
  place(&symhdr->cb_sym_offset, symhdr->isym_max, swap->external_sym_size);
  place(&symhdr->cb_opt_offset, symhdr->iopt_max, swap->external_opt_size);
  place(&symhdr->cb_aux_offset, symhdr->iaux_max, ecoff_external_aux_size);
  place(&symhdr->cb_ss_offset, symhdr->iss_max, 1);
  place(&symhdr->cb_ss_ext_offset, symhdr->iss_ext_max, 1);
  place(&symhdr->cb_fd_offset, symhdr->ifd_max, swap->external_fdr_size);
  place(&symhdr->cb_rfd_offset, symhdr->crfd, swap->external_rfd_size);
  place(&symhdr->cb_ext_offset, symhdr->iext_max, swap->external_ext_size);
  if (!fits || offset > 0x100000000ULL) {
    mox_set_error(mox_error_file_too_big);
    return false;
  }
  symhdr->magic = static_cast<int16_t>(swap->sym_magic);

  uint8_t buf[ecoff_external_hdr_size];
  swap->swap_hdr_out(abfd, symhdr, buf);
  return mox_seek(abfd, where, SEEK_SET) == 0 &&
         mox_write(buf, 1, swap->external_hdr_size, abfd) == swap->external_hdr_size;
}

bool write_zeros(mox *abfd, uint64_t count) {
  static const uint8_t zeros[64] = {};
  while (count != 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, sizeof zeros));
    if (mox_write(zeros, 1, n, abfd) != n) return false;
    count -= n;
  }
  return true;
}

// Writes `size` bytes of one table at its assigned offset, then zeros up to `padded`.
bool write_table(mox *abfd, const void *data, uint64_t size, uint64_t padded, uint32_t offset) {
  if (padded == 0) return true;
  MOX_ASSERT(mox_tell(abfd) == static_cast<file_ptr>(offset));
  if (size != 0) {
    if (data == nullptr) {
      mox_set_error(mox_error_bad_value);
      return false;
    }
    if (mox_write(data, 1, size, abfd) != size) return false;
  }
  return write_zeros(abfd, padded - size);
}

// Copies one piece list, then pads it to the alignment.
bool ecoff_write_shuffle(const ecoff_debug_swap_ops *swap, mox *abfd,
                         const ecoff_shuffle_list *list, uint8_t *space) {
  uint64_t total = 0;
  for (const ecoff_shuffle_piece *l = list->head; l != nullptr; l = l->next) {
    if (!l->filep) {
      if (mox_write(l->u.memory, 1, l->size, abfd) != l->size) return false;
    } else {
      mox *in = l->u.file.input_mox;
      if (mox_seek(in, l->u.file.offset, SEEK_SET) != 0 ||
          mox_read(space, 1, l->size, in) != l->size ||
          mox_write(space, 1, l->size, abfd) != l->size)
        return false;
    }
    total += l->size;
  }
  const uint64_t align = swap->debug_align;
  return write_zeros(abfd, (align - total % align) % align);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Merge state

ecoff_debug_accumulator *mox_ecoff_debug_init(mox *, ecoff_debug_tables *output_debug,
                                              const ecoff_debug_swap_ops *, mox_link_info *info) {
  ecoff_debug_accumulator *ainfo =
      static_cast<ecoff_debug_accumulator *>(mox_zmalloc(sizeof(ecoff_debug_accumulator)));
  if (ainfo == nullptr) return nullptr;
  if (!mox_hash_table_init_n(&ainfo->fdr_hash, string_hash_newfunc, ecoff_fdr_hash_size)) {
    std::free(ainfo);
    return nullptr;
  }
  if (!info->relocateable) {
    if (!mox_hash_table_init(&ainfo->str_hash, string_hash_newfunc)) {
      mox_hash_table_free(&ainfo->fdr_hash);
      std::free(ainfo);
      return nullptr;
    }
    ainfo->have_str_hash = true;
    // Offset 0 is the empty string.
    output_debug->symbolic_header.iss_max = 1;
  }
  ainfo->memory = objalloc_create();
  if (ainfo->memory == nullptr) {
    if (ainfo->have_str_hash) mox_hash_table_free(&ainfo->str_hash);
    mox_hash_table_free(&ainfo->fdr_hash);
    std::free(ainfo);
    mox_set_error(mox_error_no_memory);
    return nullptr;
  }
  return ainfo;
}

void mox_ecoff_debug_free(ecoff_debug_accumulator *ainfo, mox *, ecoff_debug_tables *,
                          const ecoff_debug_swap_ops *, mox_link_info *) {
  if (ainfo == nullptr) return;
  mox_hash_table_free(&ainfo->fdr_hash);
  if (ainfo->have_str_hash) mox_hash_table_free(&ainfo->str_hash);
  objalloc_free(ainfo->memory);
  std::free(ainfo);
}

bool mox_ecoff_debug_accumulate(ecoff_debug_accumulator *ainfo, mox *output_mox,
                                ecoff_debug_tables *output_debug,
                                const ecoff_debug_swap_ops *output_swap, mox *input_mox,
                                ecoff_debug_tables *input_debug,
                                const ecoff_debug_swap_ops *input_swap, mox_link_info *info) {
  ecoff_symbolic_header *output_symhdr = &output_debug->symbolic_header;
  const ecoff_symbolic_header *input_symhdr = &input_debug->symbolic_header;
  const uint32_t input_ifd_max = input_symhdr->ifd_max;
  const size_t out_rfd_size = output_swap->external_rfd_size;
  const size_t in_rfd_size = input_swap->external_rfd_size;

  // 1. How far each storage class moved.
  mox_vma section_adjust[32] = {};
  static const struct {
    const char *name;
    unsigned sc;
  } moved_sections[] = {
      {".text", scText}, {".data", scData},     {".bss", scBss},      {".sdata", scSData},
      {".sbss", scSBss}, {".rdata", scRData},   {".rodata", scRData}, {".init", scInit},
      {".fini", scFini}, {".rconst", scRConst},
  };
  for (const auto &m : moved_sections) {
    mox_section *sec = mox_get_section_by_name(input_mox, m.name);
    if (sec != nullptr && sec->output_section != nullptr)
      section_adjust[m.sc] = sec->output_section->vma + sec->output_offset - sec->vma;
  }

  // The input's file descriptors, checked against its tables.
  const ecoff_file_desc *in_fdrs = input_debug->fdr;
  ecoff_file_desc *swapped = nullptr;
  if (in_fdrs == nullptr && input_ifd_max != 0) {
    if (input_debug->external_fdr == nullptr) {
      mox_set_error(mox_error_wrong_format);
      return false;
    }
    swapped = static_cast<ecoff_file_desc *>(
        accumulator_alloc(ainfo, uint64_t{input_ifd_max} * sizeof(ecoff_file_desc)));
    if (swapped == nullptr) return false;
    for (uint32_t i = 0; i < input_ifd_max; i++)
      input_swap->swap_fdr_in(
          input_mox, input_debug->external_fdr + uint64_t{i} * input_swap->external_fdr_size,
          &swapped[i]);
    in_fdrs = swapped;
  }
  for (uint32_t i = 0; i < input_ifd_max; i++)
    if (!ecoff_fdr_in_tables(*input_symhdr, in_fdrs[i])) {
      mox_set_error(mox_error_wrong_format);
      return false;
    }
  if (input_symhdr->crfd != 0 && input_debug->external_rfd == nullptr) {
    mox_set_error(mox_error_wrong_format);
    return false;
  }

  // 2. The file map, in the input's pool.
  input_debug->ifdmap =
      static_cast<int32_t *>(mox_alloc(input_mox, (uint64_t{input_ifd_max} + 1) * sizeof(int32_t)));
  if (input_debug->ifdmap == nullptr) return false;
  bool *is_new = static_cast<bool *>(accumulator_alloc(ainfo, uint64_t{input_ifd_max} + 1));
  if (is_new == nullptr) return false;

  // 3. One relative file descriptor per input file (naming its output file), then the
  // input's own relative file descriptors.
  const uint64_t rfd_count = uint64_t{input_ifd_max} + input_symhdr->crfd;
  uint8_t *rfd_out = static_cast<uint8_t *>(accumulator_alloc(ainfo, rfd_count * out_rfd_size));
  if (rfd_out == nullptr) return false;
  if (!add_memory_shuffle(ainfo, &ainfo->rfd, rfd_out,
                          static_cast<unsigned long>(rfd_count * out_rfd_size)))
    return false;
  const uint32_t rfd_block_start = output_symhdr->crfd;
  uint32_t new_files = 0;
  for (uint32_t i = 0; i < input_ifd_max; i++) {
    const ecoff_file_desc &fdr = in_fdrs[i];
    string_hash_entry *fh = nullptr;
    if (fdr.cb_line == 0 && fdr.rss != -1 && fdr.fmerge) {
      const char *name =
          ecoff_checked_name(input_debug->ss == nullptr ? nullptr : input_debug->ss + fdr.iss_base,
                             uint64_t{input_symhdr->iss_max} - fdr.iss_base, fdr.rss);
      if (name == nullptr) {
        mox_set_error(mox_error_wrong_format);
        return false;
      }
      std::string key = name;
      char counts[48];
      std::snprintf(counts, sizeof counts, " %lx %lx", static_cast<unsigned long>(fdr.csym),
                    static_cast<unsigned long>(fdr.caux));
      key += counts;
      fh = string_hash_lookup(&ainfo->fdr_hash, key.c_str());
      if (fh == nullptr) return false;
    }
    if (fh != nullptr && fh->val >= 0) {
      input_debug->ifdmap[i] = fh->val;
      is_new[i] = false;
    } else {
      const int32_t out_index = static_cast<int32_t>(output_symhdr->ifd_max + new_files);
      if (fh != nullptr) fh->val = out_index;
      input_debug->ifdmap[i] = out_index;
      is_new[i] = true;
      new_files++;
    }
    ecoff_file_ref rfd = input_debug->ifdmap[i];
    output_swap->swap_rfd_out(output_mox, &rfd, rfd_out + uint64_t{i} * out_rfd_size);
  }
  output_symhdr->crfd += input_ifd_max;

  // 4. The input's relative file descriptors, translated through the file map.
  const uint32_t rfd_own_start = output_symhdr->crfd;
  for (uint32_t j = 0; j < input_symhdr->crfd; j++) {
    ecoff_file_ref rfd;
    input_swap->swap_rfd_in(input_mox, input_debug->external_rfd + uint64_t{j} * in_rfd_size, &rfd);
    MOX_ASSERT(rfd >= 0 && static_cast<uint32_t>(rfd) < input_ifd_max);
    if (rfd >= 0 && static_cast<uint32_t>(rfd) < input_ifd_max) rfd = input_debug->ifdmap[rfd];
    output_swap->swap_rfd_out(output_mox, &rfd,
                              rfd_out + (uint64_t{input_ifd_max} + j) * out_rfd_size);
  }
  output_symhdr->crfd += input_symhdr->crfd;

  // 5. The new output files.
  const size_t out_fdr_size = output_swap->external_fdr_size;
  uint8_t *fdr_out =
      static_cast<uint8_t *>(accumulator_alloc(ainfo, uint64_t{new_files} * out_fdr_size));
  if (fdr_out == nullptr) return false;
  if (!add_memory_shuffle(ainfo, &ainfo->fdr, fdr_out,
                          static_cast<unsigned long>(uint64_t{new_files} * out_fdr_size)))
    return false;

  const bool same_order = mox_header_big_endian(input_mox) == mox_header_big_endian(output_mox);
  const size_t in_sym_size = input_swap->external_sym_size;
  const size_t out_sym_size = output_swap->external_sym_size;
  const size_t in_pdr_size = input_swap->external_pdr_size;
  const size_t out_pdr_size = output_swap->external_pdr_size;
  const size_t in_opt_size = input_swap->external_opt_size;
  const size_t out_opt_size = output_swap->external_opt_size;
  const ecoff_value_adjust *adjust = input_debug->adjust;
  ecoff_relax_index relax;
  if (!ecoff_make_relax_index(ainfo, adjust, &relax)) return false;

  for (uint32_t i = 0; i < input_ifd_max; i++) {
    if (!is_new[i]) continue;
    ecoff_file_desc fdr = in_fdrs[i];
    const mox_vma unmoved_adr = fdr.adr;
    fdr.adr += ecoff_relax_adjust(relax, fdr.adr);
    fdr.adr += section_adjust[scText];

    // Local symbols, moved with their sections; a final link merges their names.
    const uint64_t sym_bytes = uint64_t{fdr.csym} * out_sym_size;
    uint8_t *sym_out = static_cast<uint8_t *>(accumulator_alloc(ainfo, sym_bytes));
    if (sym_out == nullptr) return false;
    if (!add_memory_shuffle(ainfo, &ainfo->sym, sym_out, static_cast<unsigned long>(sym_bytes)))
      return false;
    if (fdr.csym != 0 && input_debug->external_sym == nullptr) {
      mox_set_error(mox_error_wrong_format);
      return false;
    }
    const char *in_strings = input_debug->ss == nullptr ? nullptr : input_debug->ss + fdr.iss_base;
    const uint64_t in_strings_size = uint64_t{input_symhdr->iss_max} - fdr.iss_base;
    for (uint32_t j = 0; j < fdr.csym; j++) {
      ecoff_local_sym internal_sym;
      input_swap->swap_sym_in(
          input_mox, input_debug->external_sym + (uint64_t{fdr.isym_base} + j) * in_sym_size,
          &internal_sym);
      MOX_ASSERT(internal_sym.sc != scCommon && internal_sym.sc != scSCommon);
      switch (internal_sym.st) {
      case stNil:
        if (ecoff_is_stab(internal_sym.index)) break;
        [[fallthrough]];
      case stGlobal:
      case stStatic:
      case stLabel:
      case stProc:
      case stStaticProc:
        internal_sym.value += ecoff_relax_adjust(relax, internal_sym.value);
        internal_sym.value += section_adjust[internal_sym.sc];
        break;
      default: break;
      }
      if (!info->relocateable) {
        const char *name = ecoff_checked_name(in_strings, in_strings_size, internal_sym.iss);
        if (name == nullptr) {
          mox_set_error(mox_error_wrong_format);
          return false;
        }
        if (*name == '\0')
          internal_sym.iss = 0;
        else if (!ecoff_add_string(ainfo, info, output_debug, &fdr, name, &internal_sym.iss))
          return false;
      }
      output_swap->swap_sym_out(output_mox, &internal_sym, sym_out + uint64_t{j} * out_sym_size);
    }
    if (!info->relocateable && fdr.rss != -1) {
      // The file's name follows its text into the merged strings.
      const char *name = ecoff_checked_name(in_strings, in_strings_size, fdr.rss);
      if (name == nullptr) {
        mox_set_error(mox_error_wrong_format);
        return false;
      }
      if (*name == '\0')
        fdr.rss = 0;
      else if (!ecoff_add_string(ainfo, info, output_debug, &fdr, name, &fdr.rss))
        return false;
    }
    fdr.isym_base = output_symhdr->isym_max;
    output_symhdr->isym_max += fdr.csym;

    // Line bytes and auxiliary entries stay in the input file until written.
    if (fdr.cb_line > 0) {
      if (!add_file_shuffle(ainfo, &ainfo->line, input_mox,
                            file_ptr{input_symhdr->cb_line_offset} + fdr.cb_line_offset,
                            fdr.cb_line))
        return false;
      fdr.iline_base = output_symhdr->iline_max;
      fdr.cb_line_offset = output_symhdr->cb_line;
      output_symhdr->iline_max += fdr.cline;
      output_symhdr->cb_line += fdr.cb_line;
    }
    if (fdr.caux > 0) {
      if (!add_file_shuffle(
              ainfo, &ainfo->aux, input_mox,
              file_ptr{input_symhdr->cb_aux_offset} +
                  file_ptr{fdr.iaux_base} * file_ptr{ecoff_external_aux_size},
              static_cast<unsigned long>(uint64_t{fdr.caux} * ecoff_external_aux_size)))
        return false;
      fdr.iaux_base = output_symhdr->iaux_max;
      output_symhdr->iaux_max += fdr.caux;
    }

    // Local strings: copied per file for a relocatable link, merged for a final one.
    if (info->relocateable) {
      if (fdr.cb_ss > 0 &&
          !add_file_shuffle(ainfo, &ainfo->ss, input_mox,
                            file_ptr{input_symhdr->cb_ss_offset} + fdr.iss_base, fdr.cb_ss))
        return false;
      fdr.iss_base = output_symhdr->iss_max;
      output_symhdr->iss_max += fdr.cb_ss;
    } else {
      fdr.iss_base = 0;
      fdr.cb_ss = output_symhdr->iss_max;
    }

    // Procedures and optimisation entries: copied as they are when nothing changes them.
    if (same_order && adjust == nullptr) {
      MOX_ASSERT(in_pdr_size == out_pdr_size && in_opt_size == out_opt_size);
      if (fdr.cpd > 0 && !add_file_shuffle(ainfo, &ainfo->pdr, input_mox,
                                           file_ptr{input_symhdr->cb_pd_offset} +
                                               file_ptr{fdr.ipd_first} * file_ptr(in_pdr_size),
                                           static_cast<unsigned long>(fdr.cpd * in_pdr_size)))
        return false;
      if (fdr.copt > 0 &&
          !add_file_shuffle(ainfo, &ainfo->opt, input_mox,
                            file_ptr{input_symhdr->cb_opt_offset} +
                                file_ptr{fdr.iopt_base} * file_ptr(in_opt_size),
                            static_cast<unsigned long>(uint64_t{fdr.copt} * in_opt_size)))
        return false;
    } else {
      if (fdr.cpd > 0) {
        if (input_debug->external_pdr == nullptr) {
          mox_set_error(mox_error_wrong_format);
          return false;
        }
        uint8_t *out =
            static_cast<uint8_t *>(accumulator_alloc(ainfo, uint64_t{fdr.cpd} * out_pdr_size));
        if (out == nullptr ||
            !add_memory_shuffle(ainfo, &ainfo->pdr, out,
                                static_cast<unsigned long>(fdr.cpd * out_pdr_size)))
          return false;
        for (uint32_t k = 0; k < fdr.cpd; k++) {
          ecoff_proc_desc pdr;
          input_swap->swap_pdr_in(
              input_mox, input_debug->external_pdr + (uint64_t{fdr.ipd_first} + k) * in_pdr_size,
              &pdr);
          pdr.adr += ecoff_relax_adjust(relax, unmoved_adr + pdr.adr);
          output_swap->swap_pdr_out(output_mox, &pdr, out + uint64_t{k} * out_pdr_size);
        }
      }
      if (fdr.copt > 0) {
        if (input_debug->external_opt == nullptr) {
          mox_set_error(mox_error_wrong_format);
          return false;
        }
        uint8_t *out =
            static_cast<uint8_t *>(accumulator_alloc(ainfo, uint64_t{fdr.copt} * out_opt_size));
        if (out == nullptr ||
            !add_memory_shuffle(ainfo, &ainfo->opt, out,
                                static_cast<unsigned long>(uint64_t{fdr.copt} * out_opt_size)))
          return false;
        for (uint32_t k = 0; k < fdr.copt; k++) {
          ecoff_opt_entry opt;
          input_swap->swap_opt_in(
              input_mox, input_debug->external_opt + (uint64_t{fdr.iopt_base} + k) * in_opt_size,
              &opt);
          output_swap->swap_opt_out(output_mox, &opt, out + uint64_t{k} * out_opt_size);
        }
      }
    }

    fdr.ipd_first = static_cast<uint16_t>(output_symhdr->ipd_max);
    output_symhdr->ipd_max += fdr.cpd;
    fdr.iopt_base = output_symhdr->iopt_max;
    output_symhdr->iopt_max += fdr.copt;
    if (fdr.crfd == 0) {
      // Files without their own get the block that maps this input's files.
      fdr.rfd_base = rfd_block_start;
      fdr.crfd = input_ifd_max;
    } else {
      fdr.rfd_base += rfd_own_start;
    }

    output_swap->swap_fdr_out(output_mox, &fdr, fdr_out);
    fdr_out += out_fdr_size;
    output_symhdr->ifd_max++;
  }
  return true;
}

bool mox_ecoff_debug_accumulate_other(ecoff_debug_accumulator *ainfo, mox *output_mox,
                                      ecoff_debug_tables *output_debug,
                                      const ecoff_debug_swap_ops *output_swap, mox *input_mox,
                                      mox_link_info *info) {
  ecoff_symbolic_header *output_symhdr = &output_debug->symbolic_header;
  ecoff_file_desc fdr{};

  mox_section *text = mox_get_section_by_name(input_mox, ".text");
  if (text != nullptr && text->output_section != nullptr)
    fdr.adr = text->output_section->vma + text->output_offset;
  // Offsets of a final link count from the start of the merged strings.
  fdr.iss_base = info->relocateable ? output_symhdr->iss_max : 0;
  fdr.cb_ss = 0;
  if (!ecoff_add_string(ainfo, info, output_debug, &fdr,
                        input_mox->filename != nullptr ? input_mox->filename : "", &fdr.rss))
    return false;

  const long symsize = mox_get_symtab_upper_bound(input_mox);
  if (symsize < 0) return false;
  mox_symbol **symbols =
      static_cast<mox_symbol **>(mox_malloc(static_cast<size_t>(symsize) + sizeof(mox_symbol *)));
  if (symbols == nullptr) return false;
  const long symcount = mox_canonicalize_symtab(input_mox, symbols);
  if (symcount < 0) {
    std::free(symbols);
    return false;
  }

  const size_t sym_size = output_swap->external_sym_size;
  uint8_t *external_sym =
      static_cast<uint8_t *>(accumulator_alloc(ainfo, uint64_t(symcount) * sym_size));
  if (external_sym == nullptr) {
    std::free(symbols);
    return false;
  }
  fdr.isym_base = output_symhdr->isym_max;
  uint8_t *esym = external_sym;
  for (long i = 0; i < symcount; i++) {
    mox_symbol *sym = symbols[i];
    if ((sym->flags & BSF_GLOBAL) != 0) continue;
    ecoff_local_sym internal_sym{};
    if (!ecoff_add_string(ainfo, info, output_debug, &fdr, sym->name, &internal_sym.iss)) {
      std::free(symbols);
      return false;
    }
    if (sym->section == nullptr || mox_is_com_section(sym->section) ||
        mox_is_und_section(sym->section) || sym->section->output_section == nullptr)
      internal_sym.value = sym->value;
    else
      internal_sym.value =
          sym->value + sym->section->output_offset + sym->section->output_section->vma;
    internal_sym.st = stNil;
    internal_sym.sc = scUndefined;
    internal_sym.index = indexNil;
    output_swap->swap_sym_out(output_mox, &internal_sym, esym);
    esym += sym_size;
    fdr.csym++;
    output_symhdr->isym_max++;
  }
  std::free(symbols);
  // As for ECOFF inputs, a final link's file covers the merged strings so far.
  if (!info->relocateable) fdr.cb_ss = output_symhdr->iss_max;
  if (!add_memory_shuffle(ainfo, &ainfo->sym, external_sym,
                          static_cast<unsigned long>(esym - external_sym)))
    return false;

  // Everything else of the file stays zero: no procedures, lines or auxiliary entries.
  uint8_t *fdr_out =
      static_cast<uint8_t *>(accumulator_alloc(ainfo, output_swap->external_fdr_size));
  if (fdr_out == nullptr) return false;
  output_swap->swap_fdr_out(output_mox, &fdr, fdr_out);
  if (!add_memory_shuffle(ainfo, &ainfo->fdr, fdr_out,
                          static_cast<unsigned long>(output_swap->external_fdr_size)))
    return false;
  output_symhdr->ifd_max++;
  return true;
}

// ---------------------------------------------------------------------------------------
// External symbols

bool mox_ecoff_debug_one_external(mox *abfd, ecoff_debug_tables *debug,
                                  const ecoff_debug_swap_ops *swap, const char *name,
                                  ecoff_ext_sym *esym) {
  ecoff_symbolic_header *symhdr = &debug->symbolic_header;
  const size_t namelen = std::strlen(name);
  const size_t ext_size = swap->external_ext_size;
  uint8_t *ssext = reinterpret_cast<uint8_t *>(debug->ssext);
  uint8_t *ssext_end = reinterpret_cast<uint8_t *>(debug->ssext_end);
  if (!ecoff_add_bytes(&ssext, &ssext_end, symhdr->iss_ext_max, namelen + 1)) return false;
  debug->ssext = reinterpret_cast<char *>(ssext);
  debug->ssext_end = reinterpret_cast<char *>(ssext_end);
  if (!ecoff_add_bytes(&debug->external_ext, &debug->external_ext_end,
                       size_t{symhdr->iext_max} * ext_size, ext_size))
    return false;

  esym->asym.iss = static_cast<int32_t>(symhdr->iss_ext_max);
  swap->swap_ext_out(abfd, esym, debug->external_ext + size_t{symhdr->iext_max} * ext_size);
  symhdr->iext_max++;
  std::memcpy(debug->ssext + symhdr->iss_ext_max, name, namelen + 1);
  symhdr->iss_ext_max += namelen + 1;
  return true;
}

bool mox_ecoff_debug_externals(mox *abfd, ecoff_debug_tables *debug,
                               const ecoff_debug_swap_ops *swap, bool relocatable,
                               ecoff_get_extr_fn get_extr, ecoff_set_index_fn set_index) {
  mox_symbol **sym_ptr_ptr = abfd->outsymbols;
  if (sym_ptr_ptr == nullptr) return true;
  const unsigned c = abfd->symcount;
  for (unsigned i = 0; i < c; i++) {
    mox_symbol *sym_ptr = sym_ptr_ptr[i];
    ecoff_ext_sym esym;
    if (!get_extr(sym_ptr, &esym)) continue;

    // A final output allocates its commons.
    if (!relocatable) {
      if (esym.asym.sc == scCommon)
        esym.asym.sc = scBss;
      else if (esym.asym.sc == scSCommon)
        esym.asym.sc = scSBss;
    }

    mox_section *sec = sym_ptr->section;
    if (sec == nullptr || mox_is_com_section(sec) || mox_is_und_section(sec) ||
        sec->output_section == nullptr) {
      // A small undefined record keeps the size it carries when the symbol has none.
      if (esym.asym.sc != scSUndefined || esym.asym.value == 0 || sym_ptr->value != 0)
        esym.asym.value = sym_ptr->value;
    } else {
      esym.asym.value = sym_ptr->value + sec->output_offset + sec->output_section->vma;
    }

    if (set_index != nullptr)
      set_index(sym_ptr, static_cast<int32_t>(debug->symbolic_header.iext_max));
    if (!mox_ecoff_debug_one_external(abfd, debug, swap, sym_ptr->name, &esym)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Writing

bool mox_ecoff_write_debug(mox *abfd, ecoff_debug_tables *debug, const ecoff_debug_swap_ops *swap,
                           file_ptr where) {
  ecoff_unpadded_sizes unpadded;
  if (!ecoff_write_symhdr(abfd, debug, swap, where, &unpadded)) return false;
  const ecoff_symbolic_header &h = debug->symbolic_header;
  return write_table(abfd, debug->line, unpadded.line, h.cb_line, h.cb_line_offset) &&
         write_table(abfd, debug->external_dnr, uint64_t{h.idn_max} * swap->external_dnr_size,
                     uint64_t{h.idn_max} * swap->external_dnr_size, h.cb_dn_offset) &&
         write_table(abfd, debug->external_pdr, uint64_t{h.ipd_max} * swap->external_pdr_size,
                     uint64_t{h.ipd_max} * swap->external_pdr_size, h.cb_pd_offset) &&
         write_table(abfd, debug->external_sym, uint64_t{h.isym_max} * swap->external_sym_size,
                     uint64_t{h.isym_max} * swap->external_sym_size, h.cb_sym_offset) &&
         write_table(abfd, debug->external_opt, uint64_t{h.iopt_max} * swap->external_opt_size,
                     uint64_t{h.iopt_max} * swap->external_opt_size, h.cb_opt_offset) &&
         write_table(abfd, debug->external_aux, uint64_t{h.iaux_max} * ecoff_external_aux_size,
                     uint64_t{h.iaux_max} * ecoff_external_aux_size, h.cb_aux_offset) &&
         write_table(abfd, debug->ss, unpadded.ss, h.iss_max, h.cb_ss_offset) &&
         write_table(abfd, debug->ssext, unpadded.ssext, h.iss_ext_max, h.cb_ss_ext_offset) &&
         write_table(abfd, debug->external_fdr, uint64_t{h.ifd_max} * swap->external_fdr_size,
                     uint64_t{h.ifd_max} * swap->external_fdr_size, h.cb_fd_offset) &&
         write_table(abfd, debug->external_rfd, uint64_t{h.crfd} * swap->external_rfd_size,
                     uint64_t{h.crfd} * swap->external_rfd_size, h.cb_rfd_offset) &&
         write_table(abfd, debug->external_ext, uint64_t{h.iext_max} * swap->external_ext_size,
                     uint64_t{h.iext_max} * swap->external_ext_size, h.cb_ext_offset);
}

bool mox_ecoff_write_accumulated_debug(ecoff_debug_accumulator *ainfo, mox *abfd,
                                       ecoff_debug_tables *debug, const ecoff_debug_swap_ops *swap,
                                       mox_link_info *info, file_ptr where) {
  ecoff_unpadded_sizes unpadded;
  if (!ecoff_write_symhdr(abfd, debug, swap, where, &unpadded)) return false;
  const ecoff_symbolic_header &h = debug->symbolic_header;

  uint8_t *space = nullptr;
  if (ainfo->largest_file_shuffle != 0) {
    space = static_cast<uint8_t *>(mox_malloc(ainfo->largest_file_shuffle));
    if (space == nullptr) return false;
  }
  const uint64_t align = swap->debug_align;
  bool ok = ecoff_write_shuffle(swap, abfd, &ainfo->line, space) &&
            ecoff_write_shuffle(swap, abfd, &ainfo->pdr, space) &&
            ecoff_write_shuffle(swap, abfd, &ainfo->sym, space) &&
            ecoff_write_shuffle(swap, abfd, &ainfo->opt, space) &&
            ecoff_write_shuffle(swap, abfd, &ainfo->aux, space);

  if (ok && !info->relocateable) {
    // The merged strings: the empty string at 0, then each new string in order.
    std::string strings(1, '\0');
    MOX_ASSERT(ainfo->ss_hash == nullptr || ainfo->ss_hash->val == 1);
    for (const string_hash_entry *sh = ainfo->ss_hash; sh != nullptr && ok; sh = sh->next) {
      strings.append(sh->root.string);
      strings.push_back('\0');
      if (strings.size() >= 65536) {
        ok = mox_write(strings.data(), 1, strings.size(), abfd) == strings.size();
        strings.clear();
      }
    }
    if (ok) {
      const uint64_t total = unpadded.ss;
      strings.append(static_cast<size_t>((align - total % align) % align), '\0');
      ok = mox_write(strings.data(), 1, strings.size(), abfd) == strings.size();
    }
  } else if (ok) {
    ok = ecoff_write_shuffle(swap, abfd, &ainfo->ss, space);
  }

  // External strings live in memory.
  if (ok && unpadded.ssext != 0)
    ok = mox_write(debug->ssext, 1, unpadded.ssext, abfd) == unpadded.ssext &&
         write_zeros(abfd, h.iss_ext_max - unpadded.ssext);

  ok = ok && ecoff_write_shuffle(swap, abfd, &ainfo->fdr, space) &&
       ecoff_write_shuffle(swap, abfd, &ainfo->rfd, space);

  if (ok && h.iext_max != 0) {
    MOX_ASSERT(mox_tell(abfd) == static_cast<file_ptr>(h.cb_ext_offset));
    const uint64_t size = uint64_t{h.iext_max} * swap->external_ext_size;
    ok = debug->external_ext != nullptr && mox_write(debug->external_ext, 1, size, abfd) == size;
  }
  std::free(space);
  return ok;
}

// ---------------------------------------------------------------------------------------
// Line lookup

namespace {

constexpr const char stabs_symbol[] = "@stabs";
constexpr unsigned N_SO = 100, N_SOL = 132, N_FUN = 0x24;

// A file whose second local symbol is "@stabs" carries its lines as stabs.
bool ecoff_fdr_has_stabs(mox *abfd, const ecoff_debug_tables *debug,
                         const ecoff_debug_swap_ops *swap, const ecoff_file_desc *fdr) {
  if (fdr->csym <= 1 || debug->external_sym == nullptr) return false;
  ecoff_local_sym sym;
  swap->swap_sym_in(
      abfd, debug->external_sym + (uint64_t{fdr->isym_base} + 1) * swap->external_sym_size, &sym);
  const char *name =
      ecoff_checked_name(debug->ss == nullptr ? nullptr : debug->ss + fdr->iss_base,
                         uint64_t{debug->symbolic_header.iss_max} - fdr->iss_base, sym.iss);
  return name != nullptr && std::strcmp(name, stabs_symbol) == 0;
}

// The file table sorted by base address, built once per handle.
bool mk_fdrtab(mox *abfd, ecoff_debug_tables *debug, const ecoff_debug_swap_ops *swap,
               ecoff_line_cache *line_info) {
  const ecoff_symbolic_header &h = debug->symbolic_header;
  unsigned len = 0;
  for (uint32_t i = 0; i < h.ifd_max; i++)
    if (debug->fdr[i].cpd != 0) len++;
  ecoff_fdrtab_entry *tab = nullptr;
  if (len != 0) {
    tab = static_cast<ecoff_fdrtab_entry *>(mox_alloc(abfd, sizeof(ecoff_fdrtab_entry) * len));
    if (tab == nullptr) return false;
  }
  unsigned n = 0;
  for (uint32_t i = 0; i < h.ifd_max; i++) {
    ecoff_file_desc *fdr = &debug->fdr[i];
    if (fdr->cpd == 0) continue;
    mox_vma base = fdr->adr;
    if (!ecoff_fdr_has_stabs(abfd, debug, swap, fdr) && debug->external_pdr != nullptr) {
      ecoff_proc_desc pdr;
      swap->swap_pdr_in(
          abfd, debug->external_pdr + uint64_t{fdr->ipd_first} * swap->external_pdr_size, &pdr);
      base -= pdr.adr;
    }
    tab[n].base_addr = base;
    tab[n].fdr = fdr;
    n++;
  }
  std::stable_sort(tab, tab + n, [](const ecoff_fdrtab_entry &a, const ecoff_fdrtab_entry &b) {
    return a.base_addr < b.base_addr;
  });
  line_info->fdrtab = tab;
  line_info->fdrtab_len = n;
  line_info->fdrtab_made = true;
  return true;
}

// The first of the entries whose base is the greatest at or below `offset`; -1 for none.
long fdrtab_lookup(const ecoff_line_cache *line_info, mox_vma offset) {
  const ecoff_fdrtab_entry *tab = line_info->fdrtab;
  const unsigned len = line_info->fdrtab_len;
  if (len == 0 || offset < tab[0].base_addr) return -1;
  unsigned low = 0, high = len;
  while (high - low > 1) {
    const unsigned mid = low + (high - low) / 2;
    if (offset < tab[mid].base_addr)
      high = mid;
    else
      low = mid;
  }
  while (low > 0 && tab[low - 1].base_addr == tab[low].base_addr) low--;
  return low;
}

// Copies file and function names into the cache's buffer (the function up to its ':').
bool ecoff_keep_names(mox *abfd, ecoff_line_cache *line_info, const char *directory,
                      const char *file, const char *function) {
  const bool join = directory != nullptr && file != nullptr && file[0] != '/';
  const size_t dlen = join ? std::strlen(directory) : 0;
  const size_t flen = file != nullptr ? std::strlen(file) : 0;
  size_t fnlen = 0;
  if (function != nullptr) {
    const char *colon = std::strchr(function, ':');
    fnlen = colon != nullptr ? static_cast<size_t>(colon - function) : std::strlen(function);
  }
  const size_t need = dlen + flen + 1 + fnlen + 1;
  if (need > line_info->find_buffer_size) {
    // The buffer lives in the handle's pool; a larger one replaces it.
    const size_t size = std::max(need, 2 * line_info->find_buffer_size);
    char *buf = static_cast<char *>(mox_alloc(abfd, size));
    if (buf == nullptr) return false;
    line_info->find_buffer = buf;
    line_info->find_buffer_size = size;
  }
  char *p = line_info->find_buffer;
  if (file != nullptr) {
    if (dlen != 0) std::memcpy(p, directory, dlen);
    std::memcpy(p + dlen, file, flen);
    p[dlen + flen] = '\0';
    line_info->filename = p;
    p += dlen + flen + 1;
  } else {
    line_info->filename = nullptr;
  }
  if (function != nullptr) {
    std::memcpy(p, function, fnlen);
    p[fnlen] = '\0';
    line_info->functionname = p;
  } else {
    line_info->functionname = nullptr;
  }
  return true;
}

// A file's line stabs: the nearest function and line label at or below the address.
bool lookup_stabs_line(mox *abfd, mox_vma memory, const ecoff_debug_tables *debug,
                       const ecoff_debug_swap_ops *swap, const ecoff_file_desc *fdr,
                       ecoff_line_cache *line_info) {
  const size_t sym_size = swap->external_sym_size;
  const char *strings = debug->ss == nullptr ? nullptr : debug->ss + fdr->iss_base;
  const uint64_t strings_size = uint64_t{debug->symbolic_header.iss_max} - fdr->iss_base;
  auto name_of = [&](const ecoff_local_sym &sym) {
    const char *name = ecoff_checked_name(strings, strings_size, sym.iss);
    return name != nullptr ? name : "";
  };

  const char *directory_name = nullptr, *current_file_name = nullptr;
  const char *function_name = nullptr;
  const char *line_file_name = nullptr;
  mox_vma low_func_vma = 0, low_line_vma = 0;
  bool past_line = false, past_fn = false;
  line_info->line_num = 0;

  const uint8_t *sym_ptr = debug->external_sym + (uint64_t{fdr->isym_base} + 2) * sym_size;
  const uint8_t *sym_end = debug->external_sym + (uint64_t{fdr->isym_base} + fdr->csym) * sym_size;
  for (; sym_ptr < sym_end && (!past_line || !past_fn); sym_ptr += sym_size) {
    ecoff_local_sym sym;
    swap->swap_sym_in(abfd, sym_ptr, &sym);
    if (ecoff_is_stab(sym.index)) {
      switch (ecoff_unmark_stab(sym.index)) {
      case N_SO:
        current_file_name = name_of(sym);
        // A second N_SO right after the first: the first was the directory.
        if (sym_ptr + sym_size < sym_end) {
          ecoff_local_sym nextsym;
          swap->swap_sym_in(abfd, sym_ptr + sym_size, &nextsym);
          if (ecoff_is_stab(nextsym.index) && ecoff_unmark_stab(nextsym.index) == N_SO) {
            directory_name = current_file_name;
            current_file_name = name_of(nextsym);
            sym_ptr += sym_size;
          }
        }
        break;
      case N_SOL: current_file_name = name_of(sym); break;
      case N_FUN:
        if (sym.value > memory)
          past_fn = true;
        else if (sym.value >= low_func_vma) {
          low_func_vma = sym.value;
          function_name = name_of(sym);
        }
        break;
      default: break;
      }
    } else if (sym.st == stLabel && sym.index != indexNil) {
      if (sym.value > memory)
        past_line = true;
      else if (sym.value >= low_line_vma) {
        low_line_vma = sym.value;
        line_file_name = current_file_name;
        line_info->line_num = sym.index;
      }
    }
  }
  const char *file = line_file_name != nullptr ? line_file_name : current_file_name;
  return ecoff_keep_names(abfd, line_info, directory_name, file, function_name);
}

// A native file: the nearest procedure at or below the address, then its packed lines.
bool lookup_native_line(mox *abfd, mox_vma memory, ecoff_debug_tables *debug,
                        const ecoff_debug_swap_ops *swap, long i, ecoff_line_cache *line_info) {
  const ecoff_symbolic_header &h = debug->symbolic_header;
  const ecoff_fdrtab_entry *tab = line_info->fdrtab;
  const size_t pdr_size = swap->external_pdr_size;
  if (debug->external_pdr == nullptr) return false;

  const mox_vma base = tab[i].base_addr;
  const mox_vma offset = memory - base;
  const ecoff_file_desc *best_fdr = nullptr;
  ecoff_proc_desc best_pdr{};
  mox_vma best_dist = 0;
  for (unsigned k = static_cast<unsigned>(i); k < line_info->fdrtab_len && tab[k].base_addr == base;
       k++) {
    const ecoff_file_desc *fdr = tab[k].fdr;
    const uint8_t *p = debug->external_pdr + uint64_t{fdr->ipd_first} * pdr_size;
    for (unsigned n = 0; n < fdr->cpd; n++, p += pdr_size) {
      ecoff_proc_desc pdr;
      swap->swap_pdr_in(abfd, p, &pdr);
      if (pdr.adr > offset) continue;
      const mox_vma dist = offset - pdr.adr;
      if (best_fdr == nullptr || dist < best_dist) {
        best_fdr = fdr;
        best_pdr = pdr;
        best_dist = dist;
      }
    }
  }
  if (best_fdr == nullptr) return false;

  // Packed lines of the procedure, up to the end of its file's line bytes.
  int64_t lineno = best_pdr.ln_low;
  if (debug->line != nullptr && best_pdr.cb_line_offset < best_fdr->cb_line) {
    const uint8_t *line_ptr = debug->line + best_fdr->cb_line_offset + best_pdr.cb_line_offset;
    const uint8_t *line_end = debug->line + best_fdr->cb_line_offset + best_fdr->cb_line;
    mox_vma remaining = best_dist;
    while (line_ptr < line_end) {
      int delta = *line_ptr >> 4;
      if (delta >= 8) delta -= 16;
      const mox_vma count = (*line_ptr & 0xf) + 1u;
      ++line_ptr;
      if (delta == -8) {
        if (line_end - line_ptr < 2) break;
        delta = (line_ptr[0] << 8) | line_ptr[1];
        if (delta >= 0x8000) delta -= 0x10000;
        line_ptr += 2;
      }
      lineno += delta;
      if (remaining < count * 4) {
        line_info->stop += count * 4 - remaining;
        break;
      }
      remaining -= count * 4;
    }
  }
  line_info->line_num = lineno == -1 ? 0 : static_cast<unsigned>(lineno);

  // Names: a file without a name takes the function from the external symbols.
  const char *strings = debug->ss == nullptr ? nullptr : debug->ss + best_fdr->iss_base;
  const uint64_t strings_size = uint64_t{h.iss_max} - best_fdr->iss_base;
  line_info->filename = nullptr;
  line_info->functionname = nullptr;
  if (best_fdr->rss == -1) {
    if (best_pdr.isym != -1 && best_pdr.isym >= 0 &&
        static_cast<uint32_t>(best_pdr.isym) < h.iext_max && debug->external_ext != nullptr) {
      ecoff_ext_sym proc_ext;
      swap->swap_ext_in(
          abfd, debug->external_ext + uint64_t(best_pdr.isym) * swap->external_ext_size, &proc_ext);
      line_info->functionname = ecoff_checked_name(debug->ssext, h.iss_ext_max, proc_ext.asym.iss);
    }
  } else {
    line_info->filename = ecoff_checked_name(strings, strings_size, best_fdr->rss);
    if (best_pdr.isym >= 0 && static_cast<uint32_t>(best_pdr.isym) < best_fdr->csym &&
        debug->external_sym != nullptr) {
      ecoff_local_sym proc_sym;
      swap->swap_sym_in(abfd,
                        debug->external_sym + (uint64_t{best_fdr->isym_base} + best_pdr.isym) *
                                                  swap->external_sym_size,
                        &proc_sym);
      line_info->functionname = ecoff_checked_name(strings, strings_size, proc_sym.iss);
    }
  }
  return true;
}

bool lookup_line(mox *abfd, mox_vma memory, ecoff_debug_tables *debug,
                 const ecoff_debug_swap_ops *swap, ecoff_line_cache *line_info) {
  if (debug->fdr == nullptr) return false;
  if (!line_info->fdrtab_made && !mk_fdrtab(abfd, debug, swap, line_info)) return false;
  const long i = fdrtab_lookup(line_info, memory);
  if (i < 0) return false;
  const ecoff_file_desc *fdr = line_info->fdrtab[i].fdr;
  if (ecoff_fdr_has_stabs(abfd, debug, swap, fdr))
    return lookup_stabs_line(abfd, memory, debug, swap, fdr, line_info);
  return lookup_native_line(abfd, memory, debug, swap, i, line_info);
}

}  // namespace

bool _mox_ecoff_locate_line(mox *abfd, mox_section *section, mox_vma offset,
                            ecoff_debug_tables *debug, const ecoff_debug_swap_ops *swap,
                            ecoff_line_cache *line_info, const char **filename_ptr,
                            const char **functionname_ptr, unsigned *retline_ptr) {
  const mox_vma memory = offset + section->vma;
  if (line_info->section != section || memory < line_info->start || memory >= line_info->stop) {
    line_info->section = section;
    line_info->start = memory;
    line_info->stop = memory;
    if (!lookup_line(abfd, memory, debug, swap, line_info)) {
      line_info->section = nullptr;
      return false;
    }
  }
  *filename_ptr = line_info->filename;
  *functionname_ptr = line_info->functionname;
  *retline_ptr = line_info->line_num;
  return true;
}

bool _mox_ecoff_find_nearest_line(mox *abfd, mox_section *section, mox_symbol **, mox_vma offset,
                                  const char **filename_ptr, const char **functionname_ptr,
                                  unsigned *retline_ptr) {
  ecoff_object_state *tdata = ecoff_data(abfd);
  if (!_mox_ecoff_slurp_symbolic_info(abfd, nullptr, &tdata->debug_info) ||
      tdata->debug_info.fdr == nullptr || tdata->debug_info.symbolic_header.ifd_max == 0)
    return false;
  if (tdata->find_line_info == nullptr) {
    tdata->find_line_info = mox_zalloc_new<ecoff_line_cache>(abfd);
    if (tdata->find_line_info == nullptr) return false;
  }
  const ecoff_debug_swap_ops *swap = &mips_ecoff_debug_swap;
  if (const ecoff_backend_table *backend = ecoff_backend(abfd);
      backend != nullptr && backend->debug_swap != nullptr)
    swap = backend->debug_swap;
  return _mox_ecoff_locate_line(abfd, section, offset, &tdata->debug_info, swap,
                                tdata->find_line_info, filename_ptr, functionname_ptr, retline_ptr);
}
