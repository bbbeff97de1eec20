// Script expressions: trees built by the parser, folded to section-relative
// 32-bit values at parse time, while sizing and with final addresses; the
// assignment rules of symbols and of the location counter; printing.
#pragma once

#include <cstdint>

#include "linker/vek.h"
#include "linker/vekgram.h"

struct lang_output_section_stmt;

enum exp_node_class : int {
  etree_binary = 0,
  etree_trinary = 1,
  etree_unary = 2,
  etree_name = 3,
  etree_assign = 4,
  etree_provide = 5,
  etree_undef = 6,    // not produced
  etree_unspec = 7,   // not produced
  etree_value = 8,
  etree_rel = 9,
};

// One node; every node begins with its token and its class.
struct exp_node {
  int token;
  exp_node_class node_class;
  union {
    struct {
      exp_node *lhs;
      exp_node *rhs;
    } binary;
    struct {
      exp_node *cond;
      exp_node *lhs;
      exp_node *rhs;
    } trinary;
    struct {
      exp_node *child;
    } unary;
    struct {
      const char *name;   // null for SIZEOF_HEADERS
    } name;
    struct {
      const char *dst;
      exp_node *src;
    } assign;
    struct {
      mox_vma value;
    } value;
    struct {
      mox_section *section;
      mox_vma value;
    } rel;
  };
  uint32_t depth;   // levels of the tree below and with this node
};
using etree_type = exp_node;

// A folded value: section address + value when valid.
struct exp_result {
  mox_vma value;
  lang_output_section_stmt *section;
  bool valid;
};

enum exp_phase : int {
  lang_first_phase_enum = 0,   // parse time
  lang_allocating_phase_enum = 1,
  lang_final_phase_enum = 2,
};

// Constructors. The first four fold constant trees at once into a value node.
exp_node *exp_binop(int token, exp_node *lhs, exp_node *rhs);
exp_node *exp_unop(int token, exp_node *child);
exp_node *exp_trinop(int token, exp_node *cond, exp_node *lhs, exp_node *rhs);
exp_node *exp_nameop(int token, const char *name);
exp_node *exp_intop(mox_vma value);
exp_node *exp_relop(mox_section *section, mox_vma value);
exp_node *exp_assop(int token, const char *dst, exp_node *src);
exp_node *exp_provide(const char *dst, exp_node *src);

// Evaluation. `dotp` receives a new location counter (may be null).
exp_result exp_fold_tree(exp_node *tree, lang_output_section_stmt *current_section,
                         exp_phase phase, mox_vma dot, mox_vma *dotp);
exp_result exp_fold_tree_no_dot(exp_node *tree, lang_output_section_stmt *current_section,
                                exp_phase phase);
// Folded against the absolute section; `def` when the tree is null; an
// invalid result with a name given is fatal.
mox_vma exp_get_vma(exp_node *tree, mox_vma def, const char *name, exp_phase phase);
int exp_get_value_int(exp_node *tree, int def, const char *name, exp_phase phase);
// The value plus its section's address; the tree must not be null.
mox_vma exp_get_abs_int(exp_node *tree, int def, const char *name, exp_phase phase);

// Printing on the map file.
void exp_print_tree(exp_node *tree);
void exp_print_token(int token);
