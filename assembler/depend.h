// The dependency file (--MD): a make rule with the object as target and every source
// file read as a prerequisite, written at the end of a run without errors.
#pragma once

#include <cstdio>

void start_dependencies(const char *filename);
// Records a source name once; nothing when no dependency file was asked for.
void register_dependency(const char *filename);
void print_dependencies();
// The name quoted for make onto stream (null: only counted); returns its length.
int quote_string_for_make(FILE *stream, const char *name);
