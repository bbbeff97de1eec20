// Sections: the four standard sections every handle shares, and the operations that find,
// create and size a handle's sections and read and write their bytes.
//
// The back ends fill and lay out sections; the operations here only check and dispatch.
#include <cstdlib>
#include <cstring>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

// The standard sections and their section symbols are plain constant-initialised records,
// shared by every handle and recognised by address.
static constinit mox_symbol global_syms[4] = {
    {nullptr, "*COM*", 0, BSF_SECTION_SYM, &mox_com_section, {nullptr}},
    {nullptr, "*UND*", 0, BSF_SECTION_SYM, &mox_und_section, {nullptr}},
    {nullptr, "*ABS*", 0, BSF_SECTION_SYM, &mox_abs_section, {nullptr}},
    {nullptr, "*IND*", 0, BSF_SECTION_SYM, &mox_ind_section, {nullptr}},
};

// Each standard section stores the address of its pointer variable in symbol_ptr_ptr, so these
// four must stay real objects with static storage.
constinit mox_symbol *mox_com_symbol = &global_syms[0];
constinit mox_symbol *mox_und_symbol = &global_syms[1];
constinit mox_symbol *mox_abs_symbol = &global_syms[2];
constinit mox_symbol *mox_ind_symbol = &global_syms[3];

// IDX is both the section's index and its slot in global_syms, so the order of that table and the
// numbers passed below must change together. The section is its own output_section, at offset 0
// and lma 0, so address sums pass through it unchanged: a *ABS* symbol of value 0x40 still comes
// out as 0x40.
#define STD_SECTION(var, secname, secflags, idx, symptr)                                   \
  constinit mox_section var = {                                                            \
      .name = secname, .index = idx, .next = nullptr, .flags = secflags,                   \
      .user_set_vma = 0, .reloc_done = 0, .linker_mark = 0, .vma = 0, .lma = 0,            \
      .cooked_size = 0, .raw_size = 0, .output_offset = 0, .output_section = &var,         \
      .alignment_power = 0, .relocation = nullptr, .orelocation = nullptr,                 \
      .reloc_count = 0, .filepos = 0, .rel_filepos = 0, .line_filepos = 0,                 \
      .userdata = nullptr, .contents = nullptr, .lineno = nullptr, .lineno_count = 0,      \
      .moving_line_filepos = 0, .target_index = 0, .used_by_mox = nullptr,                 \
      .constructor_chain = nullptr, .owner = nullptr, .symbol = &global_syms[idx],         \
      .symbol_ptr_ptr = &symptr, .link_order_head = nullptr, .link_order_tail = nullptr}

STD_SECTION(mox_com_section, "*COM*", SEC_IS_COMMON, 0, mox_com_symbol);
STD_SECTION(mox_und_section, "*UND*", 0, 1, mox_und_symbol);
STD_SECTION(mox_abs_section, "*ABS*", 0, 2, mox_abs_symbol);
STD_SECTION(mox_ind_section, "*IND*", 0, 3, mox_ind_symbol);

// The walk follows creation order and stops at the first match, so of two sections given the same
// name by mox_make_section_anyway the later one is not found here.
mox_section *mox_get_section_by_name(mox *abfd, const char *name) {
  for (mox_section *sect = abfd->sections; sect != nullptr; sect = sect->next) {
    if (strcmp(sect->name, name) == 0) return sect;
  }
  return nullptr;
}

// Differs from mox_make_section on a duplicate name: the existing section comes back instead of
// null.
mox_section *mox_make_section_old_way(mox *abfd, const char *name) {
  mox_section *sec = mox_get_section_by_name(abfd, name);
  if (sec == nullptr) sec = mox_make_section(abfd, name);
  return sec;
}

// A standard name yields the shared record, which has no owner and must not be changed on behalf
// of one handle. A duplicate name yields null without setting an error here, so mox_get_error does
// not explain that case.
mox_section *mox_make_section(mox *abfd, const char *name) {
  if (strcmp(name, mox_abs_section.name) == 0) return &mox_abs_section;
  if (strcmp(name, mox_com_section.name) == 0) return &mox_com_section;
  if (strcmp(name, mox_und_section.name) == 0) return &mox_und_section;
  if (strcmp(name, mox_ind_section.name) == 0) return &mox_ind_section;
  if (mox_get_section_by_name(abfd, name) != nullptr) return nullptr;
  return mox_make_section_anyway(abfd, name);
}

// Where the next section is linked. The tail pointer keeps appending O(1); it is checked
// because a caller may have emptied or cut the list by hand.
static mox_section **section_list_end(mox *abfd) {
  // With an empty list the old tail may point into a section that is no longer linked, so it
  // restarts at the head. In the ordinary case the loop below takes no step.
  if (abfd->sections == nullptr || abfd->section_tail == nullptr) abfd->section_tail = &abfd->sections;
  while (*abfd->section_tail != nullptr) abfd->section_tail = &(*abfd->section_tail)->next;
  return abfd->section_tail;
}

// Makes a section even if the name is taken. NAME is stored, not copied, so it must live as long
// as the section and its symbol.
mox_section *mox_make_section_anyway(mox *abfd, const char *name) {
  if (abfd->output_has_begun) {
    mox_set_error(mox_error_invalid_operation);
    return nullptr;
  }
  mox_section *newsect = mox_zalloc_new<mox_section>(abfd);
  if (newsect == nullptr) return nullptr;
  newsect->name = name;
  // The count before this section is added gives zero-based indexes. They overlap the 0 to 3 of
  // the standard sections, so an index alone cannot tell the two kinds apart.
  newsect->index = static_cast<int>(abfd->section_count);
  newsect->flags = SEC_NO_FLAGS;
  newsect->owner = abfd;

  newsect->symbol = mox_make_empty_symbol(abfd);
  if (newsect->symbol == nullptr) {
    mox_release(abfd, newsect);
    return nullptr;
  }
  newsect->symbol->name = name;
  newsect->symbol->value = 0;
  newsect->symbol->section = newsect;
  newsect->symbol->flags = BSF_SECTION_SYM;
  newsect->symbol_ptr_ptr = &newsect->symbol;

  // The hook sees a section with its symbol set but not yet linked. Linking and counting come
  // after it, so a refusal leaves the list, its tail and section_count as they were.
  if (!MOX_SEND(abfd, _new_section_hook, (abfd, newsect))) {
    mox_release(abfd, newsect);
    return nullptr;
  }

  mox_section **tail = section_list_end(abfd);
  *tail = newsect;
  abfd->section_tail = &newsect->next;
  abfd->section_count++;
  return newsect;
}

bool mox_set_section_flags(mox *, mox_section *sec, uint32_t flags) {
  sec->flags = flags;
  return true;
}

// FN must leave the current section linked, since next is read after it returns. The final check
// aborts if the list and section_count disagree, so code that edits the list by hand must adjust
// the count too.
void mox_map_over_sections(mox *abfd, void (*fn)(mox *, mox_section *, void *), void *arg) {
  unsigned i = 0;
  for (mox_section *sect = abfd->sections; sect != nullptr; sect = sect->next, i++)
    fn(abfd, sect, arg);
  if (i != abfd->section_count) abort();
}

bool mox_set_section_size(mox *abfd, mox_section *sec, mox_size_type size) {
  // Back ends may have placed bytes by the current sizes, so a size is frozen once output has
  // begun.
  if (abfd->output_has_begun) {
    mox_set_error(mox_error_invalid_operation);
    return false;
  }
  sec->cooked_size = size;
  sec->raw_size = size;
  return true;
}

// OFFSET and COUNT name bytes inside a section of SIZE bytes.
static bool within(file_ptr offset, mox_size_type count, mox_size_type size) {
  // COUNT is compared as unsigned before it is converted, so a huge count is refused rather than
  // turning negative. For size 16, offset 16 with count 0 passes, while offset 12 with count 5
  // fails because 17 exceeds 16.
  return offset >= 0 && offset <= file_ptr(size) && count <= size &&
         offset + file_ptr(count) <= file_ptr(size);
}

bool mox_set_section_contents(mox *abfd, mox_section *sec, const void *data, file_ptr offset,
                              mox_size_type count) {
  if ((sec->flags & SEC_HAS_CONTENTS) == 0) {
    mox_set_error(mox_error_no_contents);
    return false;
  }
  if (!within(offset, count, mox_section_size(sec))) {
    mox_set_error(mox_error_bad_value);
    return false;
  }
  switch (abfd->direction) {
    case read_direction:
    case no_direction:
      mox_set_error(mox_error_invalid_operation);
      return false;
    case write_direction:
      break;
    // Here the flag goes up before the back end runs and stays up even if the write fails; in
    // write_direction it is set after a successful write.
    case both_direction:
      // An update: the layout was fixed when the file was made.
      abfd->output_has_begun = true;
      break;
  }
  if (!MOX_SEND(abfd, _mox_set_section_contents, (abfd, sec, data, offset, count)))
    return false;
  abfd->output_has_begun = true;
  return true;
}

bool mox_get_section_contents(mox *abfd, mox_section *sec, void *buf, file_ptr offset,
                              mox_size_type count) {
  if (sec->flags & SEC_CONSTRUCTOR) {
    memset(buf, 0, count);
    return true;
  }
  if (!within(offset, count, sec->raw_size)) {
    mox_set_error(mox_error_bad_value);
    return false;
  }
  // Tested after the range check, so an empty read at a bad offset still fails.
  if (count == 0) return true;
  if ((sec->flags & SEC_HAS_CONTENTS) == 0) {
    memset(buf, 0, count);
    return true;
  }
  // Without a buffer, a section marked as in memory falls through to the back end.
  if ((sec->flags & SEC_IN_MEMORY) != 0 && sec->contents != nullptr) {
    memcpy(buf, sec->contents + offset, count);
    return true;
  }
  return MOX_SEND(abfd, _mox_get_section_contents, (abfd, sec, buf, offset, count));
}
