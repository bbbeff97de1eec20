// Emulation dispatch: the required slots are called directly, the optional ones do nothing
// (or answer false) when the emulation leaves them out.
#include "linker/vekemul.h"

#include <cstdlib>
#include <cstring>

#include "linker/emipsidt.h"
#include "linker/vek.h"
#include "linker/vekfile.h"
#include "linker/vekmisc.h"
#include "objfile/libmox.h"

// Sends each target-specific step of a run through one global pointer, vek_emulation, to the
// functions of the selected emulation. The pointer starts at a valid vector, so dispatch works
// even if vekemul_choose_mode is not called; calling that later redirects all following steps.
// Required slots are called without a null test, so a new emulation must fill every one, if need
// be with the defaults defined here.
const vek_emulation_vector *const vek_emulations[] = {&vek_mipsidt_emulation, nullptr};
const vek_emulation_vector *vek_emulation = &vek_mipsidt_emulation;

void syslib_default(const char *) { info_msg("%S SYSLIB ignored\n"); }
void hll_default(const char *) { info_msg("%S HLL ignored\n"); }
void after_parse_default() {}
void after_open_default() {}
void after_allocation_default() {}
void before_allocation_default() {}

// Applies the architecture and machine held in the vekfile globals, so the output file must be
// open by then.
void set_output_arch_default() {
  mox_set_arch_mach(output_mox, vekfile_output_architecture, vekfile_output_machine);
}

// The environment variable wins over the emulation's own target name, even when it is set to an
// empty string.
const char *vekemul_default_target() {
  const char *from_outside = getenv("ZEBTARGET");
  return from_outside != nullptr ? from_outside : vek_emulation->target_name;
}

void vekemul_before_parse() { vek_emulation->before_parse(); }
void vekemul_syslib(const char *name) { vek_emulation->syslib(name); }
void vekemul_hll(const char *name) { vek_emulation->hll(name); }
void vekemul_after_parse() { vek_emulation->after_parse(); }
void vekemul_after_open() { vek_emulation->after_open(); }
void vekemul_after_allocation() { vek_emulation->after_allocation(); }
void vekemul_set_output_arch() { vek_emulation->set_output_arch(); }
const char *vekemul_choose_target() { return vek_emulation->choose_target(); }
void vekemul_before_allocation() { vek_emulation->before_allocation(); }
const char *vekemul_get_script(int *isfile) { return vek_emulation->get_script(isfile); }

void vekemul_finish() {
  if (vek_emulation->finish != nullptr) vek_emulation->finish();
}

void vekemul_create_output_section_statements() {
  if (vek_emulation->create_output_section_statements != nullptr)
    vek_emulation->create_output_section_statements();
}

bool vekemul_open_dynamic_archive(const char *arch, search_dir_node *dir,
                                  lang_input_file *entry) {
  return vek_emulation->open_dynamic_archive != nullptr &&
         vek_emulation->open_dynamic_archive(arch, dir, entry);
}

bool vekemul_place_orphan(lang_input_file *file, mox_section *section) {
  return vek_emulation->place_orphan != nullptr && vek_emulation->place_orphan(file, section);
}

void vekemul_set_symbols() {
  if (vek_emulation->set_symbols != nullptr) vek_emulation->set_symbols();
}

// Without a slot the answer is 0, the same as from a parser that returns 0.
int vekemul_parse_args(int argc, char **argv) {
  return vek_emulation->parse_args != nullptr ? vek_emulation->parse_args(argc, argv) : 0;
}

bool vekemul_unrecognized_file(lang_input_file *entry) {
  return vek_emulation->unrecognized_file != nullptr && vek_emulation->unrecognized_file(entry);
}

void vekemul_choose_mode(const char *target) {
  static constexpr char prefix[] = "zebvek";
  // Strips the six prefix characters by moving the pointer, so the error message below shows the
  // name without them.
  if (strncmp(target, prefix, sizeof(prefix) - 1) == 0) target += sizeof(prefix) - 1;
  for (const vek_emulation_vector *const *eptr = vek_emulations; *eptr != nullptr; ++eptr) {
    if (strcmp((*eptr)->emulation_name, target) == 0) {
      vek_emulation = *eptr;
      return;
    }
  }
  einfo("%P: unrecognised emulation mode: %s\n", target);
  einfo("Supported emulations: ");
  vekemul_list_emulations(stderr);
  // The fatal directive comes last so that the list of valid names is printed before the run ends.
  einfo("%F\n");
}

void vekemul_list_emulations(FILE *f) {
  for (const vek_emulation_vector *const *eptr = vek_emulations; *eptr != nullptr; ++eptr) {
    // The blank goes before every name but the first, which leaves none at the end.
    if (eptr != vek_emulations) fputc(' ', f);
    fputs((*eptr)->emulation_name, f);
  }
}
