// Exception-frame shrinking: DW_CFA_advance_loc4 in ".eh_frame" rewritten into the
// shortest advance (delta folded into the opcode, or a 1- or 2-byte delta).
//
// Constant deltas are rewritten at once; a difference of labels becomes a variable frag
// of kind eh_frame that relaxation sizes. Nothing happens with --traditional-format.
#pragma once

struct expression;
struct frag;

// Called for every value emit_expr stores; 1 when the value has been taken care of
// (*size may shrink when it is stored normally).
int check_eh_frame(expression *exp, unsigned int *size);
// The code alignment factor of the first CIE, or -1 when it cannot be found.
int eh_frame_code_alignment();
int eh_frame_estimate_size_before_relax(frag *f);
int eh_frame_relax_frag(frag *f);
void eh_frame_convert_frag(frag *f);
