// MRI-compatible scripts: the commands collect section lists, and
// mri_draw_tree turns them into output section statements once.
#pragma once

#include "linker/vekexp.h"

// Forgets every list and BASE (start of a run).
void mri_init();
void mri_output_section(const char *name, exp_node *vma);   // SECT
void mri_only_load(const char *name);                        // ABSOLUTE
void mri_order(const char *name);                            // ORDER
void mri_align(const char *name, exp_node *exp);             // ALIGN
void mri_alignmod(const char *name, exp_node *exp);          // ALIGNMOD
// ALIAS: `want` also collects the sections named `is`, or the number `isn`.
void mri_alias(const char *want, const char *is, int isn);
void mri_base(exp_node *exp);                                // BASE
void mri_load(const char *name);                             // LOAD
void mri_name(const char *name);                             // NAME
void mri_public(const char *name, exp_node *exp);            // PUBLIC
void mri_format(const char *name);                           // FORMAT
void mri_truncate(unsigned int exp);                         // TRUNCATE
void mri_draw_tree();
