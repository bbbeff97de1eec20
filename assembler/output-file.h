// The output object file handle `stdoutput`.
#pragma once

struct mox;
extern mox *stdoutput;

void output_file_create(const char *name);
void output_file_close(const char *filename);
