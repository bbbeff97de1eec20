// The emulation vector: the target-specific operations the linker core calls at fixed points
// of a run, and their dispatch. One emulation is linked in (mipsidt, emipsidt.cpp).
#pragma once

#include <cstdio>

struct lang_input_file;
struct search_dir_node;
struct mox_section;

struct vek_emulation_vector {
  void (*before_parse)();
  void (*syslib)(const char *name);
  void (*hll)(const char *name);
  void (*after_parse)();
  void (*after_open)();
  void (*after_allocation)();
  void (*set_output_arch)();
  const char *(*choose_target)();
  void (*before_allocation)();
  const char *(*get_script)(int *isfile);
  const char *emulation_name;
  const char *target_name;
  // Optional slots: null when the emulation has none.
  void (*finish)();
  void (*create_output_section_statements)();
  bool (*open_dynamic_archive)(const char *arch, search_dir_node *dir, lang_input_file *entry);
  bool (*place_orphan)(lang_input_file *file, mox_section *section);
  void (*set_symbols)();
  int (*parse_args)(int argc, char **argv);
  bool (*unrecognized_file)(lang_input_file *entry);
};

extern const vek_emulation_vector *const vek_emulations[];  // null-terminated
extern const vek_emulation_vector *vek_emulation;           // the chosen one

// The defaults that an emulation may put in its required slots.
void syslib_default(const char *name);
void hll_default(const char *name);
void after_parse_default();
void after_open_default();
void after_allocation_default();
void set_output_arch_default();
const char *vekemul_default_target();
void before_allocation_default();

// Dispatch.
void vekemul_before_parse();
void vekemul_syslib(const char *name);
void vekemul_hll(const char *name);
void vekemul_after_parse();
void vekemul_after_open();
void vekemul_after_allocation();
void vekemul_set_output_arch();
const char *vekemul_choose_target();
void vekemul_before_allocation();
const char *vekemul_get_script(int *isfile);
void vekemul_finish();
void vekemul_create_output_section_statements();
bool vekemul_open_dynamic_archive(const char *arch, search_dir_node *dir,
                                  lang_input_file *entry);
bool vekemul_place_orphan(lang_input_file *file, mox_section *section);
void vekemul_set_symbols();
int vekemul_parse_args(int argc, char **argv);
bool vekemul_unrecognized_file(lang_input_file *entry);

// "zebvekNAME" and "NAME" choose the emulation NAME; an unknown name is fatal.
void vekemul_choose_mode(const char *target);
// The emulation names separated by one blank.
void vekemul_list_emulations(FILE *f);
