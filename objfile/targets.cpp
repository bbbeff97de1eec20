// The list of the system's target vectors, the default target, and choosing a handle's
// vector by name, by the ZEBTARGET environment variable or by a configuration-name pattern.
// Also the slot routines shared by every vector: the core-file stubs and the windowed read
// that no target supports.
//
// Each vector is defined by its own back end; format probing is in format.cpp. The
// flavours' small-data services are looked up here, beside the vectors.
#include <cstdlib>
#include <cstring>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"
#include "utility/fnmatch.h"

const mox_target *const mox_target_vector[] = {
    &ecoff_big_vec, &ecoff_little_vec, &srec_vec, &symbolsrec_vec,
    &tekhex_vec,    &binary_vec,       &ihex_vec, nullptr,
};

const size_t _mox_target_vector_entries = sizeof(mox_target_vector) / sizeof(mox_target_vector[0]);

const mox_target *mox_default_vector[] = {&ecoff_big_vec, nullptr};

namespace {

// A row without a vector stands for the vector of the next row that has one.
struct target_match_row {
  const char *triplet;
  const mox_target *vector;
};

constexpr target_match_row mox_target_match[] = {
    {"mips*-big-*", &ecoff_big_vec},
    {"mips*-dec-*", nullptr},
    {"mips*el-*-ecoff*", &ecoff_little_vec},
    {"mips*-*-ecoff*", &ecoff_big_vec},
    {"mips*-sgi-*", nullptr},
    {"mips*-*-bsd*", &ecoff_big_vec},
    {"mips*-*-sysv*", nullptr},
    {"mips*-*-riscos*", &ecoff_big_vec},
};

constexpr bool every_row_leads_to_a_vector() {
  bool pending = false;
  for (const target_match_row &row : mox_target_match) pending = !mox_slot_filled(row.vector);
  return !pending;
}
static_assert(every_row_leads_to_a_vector());

}  // namespace

const mox_target *find_target(const char *name) {
  for (const mox_target *const *target = mox_target_vector; *target != nullptr; target++) {
    if (strcmp(name, (*target)->name) == 0) return *target;
  }
  constexpr size_t rows = sizeof(mox_target_match) / sizeof(mox_target_match[0]);
  for (size_t i = 0; i < rows; i++) {
    if (util::fnmatch(mox_target_match[i].triplet, name, 0) != 0) continue;
    size_t j = i;
    while (mox_target_match[j].vector == nullptr) j++;
    return mox_target_match[j].vector;
  }
  mox_set_error(mox_error_invalid_target);
  return nullptr;
}

bool mox_set_default_target(const char *name) {
  if (mox_default_vector[0] != nullptr && strcmp(name, mox_default_vector[0]->name) == 0)
    return true;
  const mox_target *target = find_target(name);
  if (target == nullptr) return false;
  mox_default_vector[0] = target;
  return true;
}

const mox_target *mox_find_target(const char *name, mox *abfd) {
  if (name == nullptr) name = getenv("ZEBTARGET");
  if (name == nullptr || strcmp(name, "default") == 0) {
    const mox_target *target =
        mox_default_vector[0] != nullptr ? mox_default_vector[0] : mox_target_vector[0];
    if (abfd != nullptr) {
      abfd->target_defaulted = true;
      abfd->xvec = target;
    }
    return target;
  }
  if (abfd != nullptr) abfd->target_defaulted = false;
  const mox_target *target = find_target(name);
  if (target == nullptr) return nullptr;
  if (abfd != nullptr) abfd->xvec = target;
  return target;
}

const char **mox_target_list() {
  size_t count = _mox_target_vector_entries - 1;
  const char **names = static_cast<const char **>(mox_malloc((count + 1) * sizeof(char *)));
  if (names == nullptr) return nullptr;
  for (size_t i = 0; i < count; i++) names[i] = mox_target_vector[i]->name;
  names[count] = nullptr;
  return names;
}

char *_mox_nocore_core_file_failing_command(mox *) {
  mox_set_error(mox_error_invalid_operation);
  return nullptr;
}

int _mox_nocore_core_file_failing_signal(mox *) {
  mox_set_error(mox_error_invalid_operation);
  return 0;
}

bool _mox_nocore_core_file_matches_executable_p(mox *, mox *) {
  mox_set_error(mox_error_invalid_operation);
  return false;
}

bool _mox_generic_get_section_contents_in_window(mox *, mox_section *, mox_window *, file_ptr,
                                                 mox_size_type) {
  // No target reads through windows; reaching this is a programming error.
  abort();
}

const mox_gp_ops *_mox_flavour_gp_ops(mox_flavour flavour) {
  switch (flavour) {
    case mox_target_ecoff_flavour: return &ecoff_gp_ops;
    case mox_target_unknown_flavour:
    case mox_target_aout_flavour:
    case mox_target_coff_flavour:
    case mox_target_elf_flavour:
    case mox_target_ieee_flavour:
    case mox_target_tekhex_flavour:
    case mox_target_srec_flavour:
    case mox_target_ihex_flavour: return nullptr;
  }
  return nullptr;
}
