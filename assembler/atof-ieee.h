// Decimal literals to IEEE 754 single and double words (16-bit units, most significant
// first), for the back end's md_atof.
#pragma once

#include "assembler/flonum.h"

// Converts the literal at `str`; returns the position after it, or null for an unknown
// letter or a failed conversion. 'f' 'F' 's' 'S' single; 'd' 'D' 'r' 'R' double.
char *atof_ieee(char *str, int what_kind, LITTLENUM_TYPE *words);
int gen_to_words(LITTLENUM_TYPE *words, int precision, long exponent_bits);
void make_invalid_floating_point_number(LITTLENUM_TYPE *words);
