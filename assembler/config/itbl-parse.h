// The grammar of instruction-table description files, over the tokens of itbl-lex: one
// register, instruction or empty line at a time, entries added to the store as their
// parts are read, a bad line reported and skipped.
#pragma once

// One parse run from the scanner's current position: 0 when it reached the end of the
// text normally, 1 when it ended early (an error at the end of the text, or the parse
// stack exhausted); the caller runs again until it gets 0.
int itbl_parse_run();

// The most levels one run may stack: every line read stays one level until the end.
inline constexpr int itbl_parse_max_depth = 10000;
