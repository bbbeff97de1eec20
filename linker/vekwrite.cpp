// Writing the output. The sized statement tree becomes link orders of the output sections:
// input sections, fills, data and relocations; sections may be split by relocation count or
// by input file; then the output target's final link writes them.
//
// The output file is made under an exclusively created temporary name in its own directory
// and renamed over the output name only when the link is complete, so a failed link leaves
// an earlier output as it was and messages still name the output as the user gave it.
#include "linker/vekwrite.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linker/vek.h"
#include "linker/vekgram.h"
#include "linker/veklang.h"
#include "linker/vekmisc.h"
#include "objfile/libmox-link.h"
#include "objfile/libmox.h"
#include "utility/tempfile.h"
#include "utility/xexit.h"
#include "utility/xmalloc.h"

// ---------------------------------------------------------------------------------------
// The output file

static char *output_temp_name;        // set while the output is being written
static int output_fd = -1;            // its descriptor, which the output handle's stream wraps
static int output_special_mode = -1;  // the permissions of a device written in place
static bool output_identity_known;    // the output name already names a file
static dev_t output_dev;
static ino_t output_ino;

static void remove_output_temp() {
  if (output_temp_name == nullptr) return;
  unlink(output_temp_name);
  free(output_temp_name);
  output_temp_name = nullptr;
}

mox *vekwrite_open_output(const char *name, const char *target) {
  struct stat st;
  if (stat(name, &st) == 0) {
    output_identity_known = true;
    output_dev = st.st_dev;
    output_ino = st.st_ino;
  }
  if (mox_find_target(target, nullptr) == nullptr) einfo("%P%F: target %s not found\n", target);

  static bool hook_registered;
  if (!hook_registered) {
    xatexit(remove_output_temp);
    hook_registered = true;
  }
  // A device or a pipe in the output's place (-o /dev/null) is written as it is: a file
  // renamed over it would replace the device itself.
  bool special = output_identity_known && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
                                           S_ISFIFO(st.st_mode));
  if (special) output_special_mode = st.st_mode & 07777;
  int fd = special ? open(name, O_WRONLY | O_CLOEXEC) : create_temp_beside(name, "vek", &output_temp_name);
  if (fd < 0) {
    mox_set_error(mox_error_system_call);
    einfo("%P%F: cannot open output file %s: %E\n", name);
  }
  mox *output = mox_fdopenr(name, target, fd);
  output_fd = fd;
  if (output == nullptr) {
    if (mox_get_error() == mox_error_invalid_target) einfo("%P%F: target %s not found\n", target);
    close(fd);
    einfo("%P%F: cannot open output file %s: %E\n", name);
  }
  // A failed link leaves no output of this name behind, not even an older one; a device
  // is never removed.
  delete_output_file_on_failure = !special;
  return output;
}

bool vekwrite_is_output_file(const char *path) {
  if (!output_identity_known) return false;
  struct stat st;
  return stat(path, &st) == 0 && st.st_dev == output_dev && st.st_ino == output_ino;
}

// Gives the temporary the execute permission that closing an executable gives the file of
// the handle's name, which is the output name and not yet this file.
static void make_temp_executable() {
  struct stat st;
  if (output_fd < 0 || fstat(output_fd, &st) != 0) return;
  mode_t mask = umask(0);
  umask(mask);
  fchmod(output_fd, 0777 & (st.st_mode | ((S_IXUSR | S_IXGRP | S_IXOTH) & ~mask)));
}

void vekwrite_close_output() {
  if (output_mox == nullptr) return;
  // The handle keeps the output name: formats that record it (the S-record header) write
  // that, never the temporary's.
  const char *shown = output_mox->filename;
  mox *closing = output_mox;
  output_mox = nullptr;
  if (output_temp_name != nullptr) {
    if ((closing->flags & EXEC_P) != 0) make_temp_executable();
    // A symbolic link in the output's place is replaced, never followed.
    struct stat st;
    if (lstat(shown, &st) == 0 && S_ISLNK(st.st_mode)) unlink(shown);
  }
  // The link hash table lives in the output's pool but keeps its entries in a pool of its
  // own, which goes with it.
  mox_hash_table symbols{};
  if (link_info.hash != nullptr) symbols = link_info.hash->table;
  link_info.hash = nullptr;
  bool closed = mox_close(closing);
  output_fd = -1;
  // Closing an executable adds execute permission to the file of its name; a device keeps
  // its own.
  if (output_special_mode >= 0) chmod(shown, mode_t(output_special_mode));
  if (symbols.memory != nullptr) mox_hash_table_free(&symbols);
  if (!closed) einfo("%F%s: final close failed: %E\n", shown);
  if (output_temp_name == nullptr) return;
  if (rename(output_temp_name, shown) != 0) {
    mox_set_error(mox_error_system_call);
    einfo("%F%P: cannot write output file %s: %E\n", shown);
  }
  free(output_temp_name);
  output_temp_name = nullptr;
}

bool vekwrite_force_exe_suffix(const char *name) {
  if (!command_line.force_exe_suffix || link_info.relocateable) return true;
  size_t len = strlen(name);
  if (len >= 4 &&
      (strcasecmp(name + len - 4, ".exe") == 0 || strcasecmp(name + len - 4, ".dll") == 0))
    return true;

  std::string dst_name = std::string(name) + ".exe";
  FILE *src = fopen(name, "rb");
  if (src == nullptr) {
    einfo("%X%P: unable to open for source of copy `%s'\n", name);
    return false;
  }
  FILE *dst = fopen(dst_name.c_str(), "wb");
  if (dst == nullptr) {
    einfo("%X%P: unable to open for destination of copy `%s'\n", dst_name.c_str());
    fclose(src);
    return false;
  }
  bool ok = true;
  char buf[4096];
  size_t l;
  while ((l = fread(buf, 1, sizeof buf, src)) > 0) {
    if (fwrite(buf, 1, l, dst) != l) {
      einfo("%P: Error writing file `%s'\n", dst_name.c_str());
      ok = false;
      break;
    }
  }
  if (ok && ferror(src)) {
    einfo("%P: Error reading file `%s'\n", name);
    ok = false;
  }
  fclose(src);
  if (fclose(dst) != 0 && ok) {
    einfo("%P: Error closing file `%s'\n", dst_name.c_str());
    ok = false;
  }
  if (!ok) unlink(dst_name.c_str());
  return ok;
}

// ---------------------------------------------------------------------------------------
// Link orders

static mox_link_order *new_link_order(mox_section *section) {
  VEK_ASSERT(section->owner == output_mox, "vekwrite");
  mox_link_order *link_order = mox_new_link_order(output_mox, section);
  if (link_order == nullptr) einfo("%P%F: mox_new_link_order failed\n");
  return link_order;
}

// The byte order of data statements: the output's, or for an output without one, -EB/-EL
// or else that of the first input file.
static bool data_big_endian(bool *swap) {
  *swap = false;
  if (mox_big_endian(output_mox)) return true;
  if (mox_little_endian(output_mox)) return false;
  bool big = true;
  switch (command_line.endian) {
    case ENDIAN_BIG:
      big = true;
      break;
    case ENDIAN_LITTLE:
      big = false;
      break;
    case ENDIAN_UNSET:
      for (lang_statement_union *l = file_chain.head; l != nullptr; l = l->input_statement.next) {
        if (l->input_statement.the_mox != nullptr) {
          big = !mox_little_endian(l->input_statement.the_mox);
          break;
        }
      }
      break;
  }
  // The put routines of a vector without a byte order are big-endian.
  *swap = !big;
  return big;
}

static void build_data_order(lang_data_stmt *d) {
  mox_link_order *link_order = new_link_order(d->output_section);
  link_order->type = mox_data_link_order;
  link_order->offset = d->output_vma;
  uint8_t *contents = static_cast<uint8_t *>(mox_zalloc(output_mox, 8));
  if (contents == nullptr) einfo("%P%F: mox_new_link_order failed\n");
  link_order->u.data.contents = contents;

  mox_vma value = d->value;
  bool swap;
  bool big = data_big_endian(&swap);
  uint8_t buffer[4];
  switch (d->type) {
    case QUAD:
    case SQUAD: {
      mox_vma high = d->type == SQUAD && (value & 0x80000000u) != 0 ? 0xffffffffu : 0;
      if (swap) {
        mox_putl32(value, buffer);
        value = mox_getb32(buffer);
        mox_putl32(high, buffer);
        high = mox_getb32(buffer);
      }
      mox_put_32(output_mox, high, contents + (big ? 0 : 4));
      mox_put_32(output_mox, value, contents + (big ? 4 : 0));
      link_order->size = 8;
      break;
    }
    case LONG:
      if (swap) {
        mox_putl32(value, buffer);
        value = mox_getb32(buffer);
      }
      mox_put_32(output_mox, value, contents);
      link_order->size = 4;
      break;
    case SHORT:
      if (swap) {
        mox_putl16(value, buffer);
        value = mox_getb16(buffer);
      }
      mox_put_16(output_mox, value, contents);
      link_order->size = 2;
      break;
    case BYTE:
      mox_put_8(output_mox, value, contents);
      link_order->size = 1;
      break;
    default:
      info_assert("vekwrite", __LINE__);
  }
}

static void build_reloc_order(lang_reloc_stmt *rs) {
  mox_link_order *link_order = new_link_order(rs->output_section);
  link_order->offset = rs->output_vma;
  link_order->size = mox_get_reloc_size(rs->howto);
  mox_link_order_reloc *p =
      static_cast<mox_link_order_reloc *>(mox_zalloc(output_mox, sizeof(mox_link_order_reloc)));
  if (p == nullptr) einfo("%P%F: mox_new_link_order failed\n");
  link_order->u.reloc.p = p;
  p->reloc = rs->reloc;
  p->addend = rs->addend_value;
  if (rs->name == nullptr) {
    link_order->type = mox_section_reloc_link_order;
    if (rs->section->owner == output_mox) {
      p->u.section = rs->section;
    } else {
      p->u.section = rs->section->output_section;
      p->addend += rs->section->output_offset;
    }
  } else {
    link_order->type = mox_symbol_reloc_link_order;
    p->u.name = rs->name;
  }
}

static void build_input_section_order(lang_input_section_stmt *is) {
  if (is->ifile->just_syms_flag) return;
  mox_section *i = is->section;
  mox_section *output_section = i->output_section;
  VEK_ASSERT(output_section->owner == output_mox, "vekwrite");
  if ((output_section->flags & SEC_HAS_CONTENTS) == 0) return;
  mox_link_order *link_order = new_link_order(output_section);
  if ((i->flags & SEC_NEVER_LOAD) != 0) {
    // Space for a never-loaded section inside one that is written: zeros.
    link_order->type = mox_fill_link_order;
    link_order->u.fill.value = 0;
  } else {
    link_order->type = mox_indirect_link_order;
    link_order->u.indirect.section = i;
  }
  link_order->size = i->cooked_size != 0 ? i->cooked_size : i->raw_size;
  link_order->offset = i->output_offset;
}

static void build_padding_order(lang_padding_stmt *pad) {
  mox_section *output_section = pad->output_section;
  VEK_ASSERT(output_section->owner == output_mox, "vekwrite");
  if ((output_section->flags & SEC_HAS_CONTENTS) == 0) return;
  mox_link_order *link_order = new_link_order(output_section);
  link_order->type = mox_fill_link_order;
  link_order->offset = pad->output_offset;
  link_order->size = pad->size;
  link_order->u.fill.value = unsigned(pad->fill);
}

static void build_link_order(lang_statement_union *statement) {
  switch (statement->header.kind) {
    // A statement that sizing never placed (inside a section whose layout already failed
    // with a message) has no output section and adds nothing.
    case lang_data_statement_enum:
      if (statement->data_statement.output_section != nullptr)
        build_data_order(&statement->data_statement);
      break;
    case lang_reloc_statement_enum:
      if (statement->reloc_statement.output_section != nullptr)
        build_reloc_order(&statement->reloc_statement);
      break;
    case lang_input_section_enum:
      build_input_section_order(&statement->input_section);
      break;
    case lang_padding_statement_enum:
      build_padding_order(&statement->padding_statement);
      break;
    case lang_output_section_statement_enum:
    case lang_assignment_statement_enum:
    case lang_input_statement_enum:
    case lang_address_statement_enum:
    case lang_wild_statement_enum:
    case lang_object_symbols_statement_enum:
    case lang_fill_statement_enum:
    case lang_target_statement_enum:
    case lang_output_statement_enum:
    case lang_group_statement_enum:
    case lang_unused_statement_enum:
    case lang_constructors_statement_enum:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Splitting

mox_section *clone_section(mox *abfd, mox_section *s, int *count) {
  std::string base(s->name, strnlen(s->name, 5));
  std::string sname;
  do {
    sname = base + std::to_string((*count)++);
  } while (mox_get_section_by_name(abfd, sname.c_str()) != nullptr);

  char *name = static_cast<char *>(mox_alloc(abfd, sname.size() + 1));
  if (name == nullptr) einfo("%P%F: clone section failed: %E\n");
  memcpy(name, sname.c_str(), sname.size() + 1);
  mox_section *n = mox_make_section_anyway(abfd, name);
  if (n == nullptr) einfo("%P%F: output format %s cannot represent section called %s\n",
                          mox_get_target(abfd), sname.c_str());
  mox_link_hash_entry *h = mox_link_hash_lookup(link_info.hash, n->name, true, true, false);
  if (h == nullptr) einfo("%P%F: mox_link_hash_lookup failed: %E\n");
  h->type = mox_link_hash_defined;
  h->u.def.value = 0;
  h->u.def.section = n;

  n->flags = s->flags;
  n->vma = s->vma;
  n->user_set_vma = s->user_set_vma;
  n->lma = s->lma;
  n->cooked_size = 0;
  n->raw_size = 0;
  n->output_offset = s->output_offset;
  n->output_section = n;
  n->orelocation = nullptr;
  n->reloc_count = 0;
  n->alignment_power = s->alignment_power;
  return n;
}

void split_sections(mox *abfd, mox_link_info *info) {
  unsigned limit = config.split_by_reloc != 0 ? config.split_by_reloc : UINT_MAX;
  unsigned nsecs = abfd->section_count;
  for (mox_section *original = abfd->sections; original != nullptr && nsecs != 0;
       original = original->next, --nsecs) {
    int count = 0;
    unsigned lines = 0;
    unsigned relocs = 0;
    mox_vma vma = original->vma;
    mox_section *cursor = original;
    mox_link_order *l = nullptr;
    for (mox_link_order *p = cursor->link_order_head; p != nullptr; p = l->next) {
      unsigned thislines = 0;
      unsigned thisrelocs = 0;
      if (p->type == mox_indirect_link_order) {
        mox_section *sec = p->u.indirect.section;
        if (info->strip == strip_none || info->strip == strip_some) thislines = sec->lineno_count;
        if (info->relocateable) thisrelocs = sec->reloc_count;
      } else if (info->relocateable && (p->type == mox_section_reloc_link_order ||
                                        p->type == mox_symbol_reloc_link_order)) {
        thisrelocs = 1;
      }

      bool split = l != nullptr && (uint64_t(thisrelocs) + relocs > limit ||
                                    uint64_t(thislines) + lines > limit || config.split_by_file);
      if (!split) {
        l = p;
        relocs += thisrelocs;
        lines += thislines;
        continue;
      }

      // P and what follows it move to a new section.
      mox_section *n = clone_section(abfd, cursor, &count);
      n->link_order_head = p;
      n->link_order_tail = cursor->link_order_tail;
      cursor->link_order_tail = l;
      l->next = nullptr;
      l = p;

      n->raw_size = cursor->raw_size - p->offset;
      cursor->raw_size = p->offset;
      vma += p->offset;
      n->vma = vma;
      n->lma = vma;

      mox_vma shift = p->offset;
      for (mox_link_order *m = p; m != nullptr; m = m->next) {
        m->offset -= shift;
        if (m->type == mox_indirect_link_order) {
          m->u.indirect.section->output_section = n;
          m->u.indirect.section->output_offset = m->offset;
        }
      }
      cursor = n;
      relocs = thisrelocs;
      lines = thislines;
    }
  }
}

// ---------------------------------------------------------------------------------------

// An ECOFF section header counts its relocations in 16 bits; more would be written as a
// silently truncated count.
static void check_relocation_counts() {
  if (!link_info.relocateable || mox_get_flavour(output_mox) != mox_target_ecoff_flavour) return;
  for (mox_section *o = output_mox->sections; o != nullptr; o = o->next) {
    uint64_t count = 0;
    for (mox_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
      if (p->type == mox_indirect_link_order)
        count += p->u.indirect.section->reloc_count;
      else if (p->type == mox_section_reloc_link_order || p->type == mox_symbol_reloc_link_order)
        ++count;
    }
    if (count > 0xffff)
      einfo("%P%F: section %s of %B would have %u relocations; the object format holds at most "
            "65535 per section (--split-by-reloc splits it)\n",
            o->name, output_mox, unsigned(count));
  }
}

void vekwrite() {
  mox_set_error(mox_error_no_error);
  lang_for_each_statement(build_link_order);
  if (config.split_by_reloc != 0 || config.split_by_file) split_sections(output_mox, &link_info);
  check_relocation_counts();
  if (!mox_final_link(output_mox, &link_info)) {
    // With no library error the back end has already reported what went wrong.
    if (mox_get_error() == mox_error_no_error) xexit(1);
    einfo("%F%P: final link failed: %E\n");
  }
}
