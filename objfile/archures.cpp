// Architecture records: the chain heads, looking records up by code and machine or by a
// user's text, setting a handle's architecture, and combining two handles' architectures.
//
// The MIPS chain itself is in cpu-mips.cpp.
#include <cctype>
#include <cstring>
#include <strings.h>

#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

constexpr mox_arch_info mox_default_arch_struct = {
    32, 32, 8, mox_arch_unknown, 0, "unknown", "unknown", 2, true,
    mox_default_compatible, mox_default_scan, nullptr};

const mox_arch_info *const mox_archures_list[] = {&mox_mips_arch, nullptr};

mox_architecture mox_get_arch(const mox *abfd) { return abfd->arch_info->arch; }

unsigned long mox_get_mach(const mox *abfd) { return abfd->arch_info->mach; }

unsigned mox_arch_bits_per_address(const mox *abfd) {
  return static_cast<unsigned>(abfd->arch_info->bits_per_address);
}

const char *mox_printable_name(const mox *abfd) { return abfd->arch_info->printable_name; }

const mox_arch_info *mox_lookup_arch(mox_architecture arch, unsigned long machine) {
  for (const mox_arch_info *const *app = mox_archures_list; *app != nullptr; app++) {
    for (const mox_arch_info *ap = *app; ap != nullptr; ap = ap->next) {
      if (ap->arch == arch && (ap->mach == machine || (machine == 0 && ap->the_default)))
        return ap;
    }
  }
  return nullptr;
}

const char *mox_printable_arch_mach(mox_architecture arch, unsigned long machine) {
  const mox_arch_info *ap = mox_lookup_arch(arch, machine);
  return ap != nullptr ? ap->printable_name : "UNKNOWN!";
}

bool mox_default_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine) {
  const mox_arch_info *ap = mox_lookup_arch(arch, machine);
  if (ap != nullptr) {
    abfd->arch_info = ap;
    return true;
  }
  abfd->arch_info = &mox_default_arch_struct;
  mox_set_error(mox_error_bad_value);
  return false;
}

bool mox_set_arch_mach(mox *abfd, mox_architecture arch, unsigned long machine) {
  return MOX_SEND(abfd, _mox_set_arch_mach, (abfd, arch, machine));
}

const mox_arch_info *mox_scan_arch(const char *text) {
  for (const mox_arch_info *const *app = mox_archures_list; *app != nullptr; app++) {
    for (const mox_arch_info *ap = *app; ap != nullptr; ap = ap->next) {
      if (ap->scan(ap, text)) return ap;
    }
  }
  return nullptr;
}

const mox_arch_info *mox_arch_get_compatible(const mox *a, const mox *b) {
  // With either side unknown, trust that the user knows what goes together.
  if (a->arch_info->arch == mox_arch_unknown) return b->arch_info;
  if (b->arch_info->arch == mox_arch_unknown) return a->arch_info;
  return a->arch_info->compatible(a->arch_info, b->arch_info);
}

const mox_arch_info *mox_default_compatible(const mox_arch_info *a, const mox_arch_info *b) {
  if (a->arch != b->arch) return nullptr;
  if (a->mach > b->mach) return a;
  if (b->mach > a->mach) return b;
  return a;
}

bool mox_default_scan(const mox_arch_info *info, const char *text) {
  if (strcasecmp(text, info->arch_name) == 0 && info->the_default) return true;
  if (strcasecmp(text, info->printable_name) == 0) return true;

  // ARCH [":"] PRINTABLE for a printable name without a colon.
  const char *colon = strchr(info->printable_name, ':');
  if (colon == nullptr) {
    size_t len = strlen(info->arch_name);
    if (strncasecmp(text, info->arch_name, len) == 0) {
      const char *rest = text + len;
      if (*rest == ':') rest++;
      if (strcasecmp(rest, info->printable_name) == 0) return true;
    }
  } else {
    // ARCH MACHINE for a printable name ARCH ":" MACHINE.
    size_t colon_index = static_cast<size_t>(colon - info->printable_name);
    if (strncasecmp(text, info->printable_name, colon_index) == 0 &&
        strcasecmp(text + colon_index, colon + 1) == 0)
      return true;
  }

  // The older form: as much of the architecture name as matches, an optional ':', and a
  // machine number from a fixed list.
  const char *src = text;
  const char *tst = info->arch_name;
  while (*src != '\0' && *tst != '\0' && *src == *tst) {
    src++;
    tst++;
  }
  if (*src == ':') src++;
  if (*src == '\0') return info->the_default;

  unsigned long number = 0;
  while (isdigit(static_cast<unsigned char>(*src))) {
    number = number * 10 + static_cast<unsigned long>(*src - '0');
    src++;
  }
  switch (number) {
    case 3000:
    case 4000:
      return info->arch == mox_arch_mips && info->mach == number;
    // Machines of other architectures (6000, 32000, the 68000 family): no record here.
    default:
      return false;
  }
}
