// File-mode strings for archive listings.
#include "tools/filemode.h"

namespace {

char ftypelet(unsigned long mode) {
  switch (mode & 0xf000) {
    case 0x1000: return 'p';
    case 0x2000: return 'c';
    case 0x4000: return 'd';
    case 0x6000: return 'b';
    case 0xa000: return 'l';
    case 0xc000: return 's';
    default: return '-';  // regular files and anything unknown
  }
}

// The set-id and sticky bits share the execute columns: lower case when the execute bit
// is also set.
void setst(unsigned long mode, char *buffer) {
  if (mode & 0x800) buffer[3] = buffer[3] == 'x' ? 's' : 'S';
  if (mode & 0x400) buffer[6] = buffer[6] == 'x' ? 's' : 'S';
  if (mode & 0x200) buffer[9] = buffer[9] == 'x' ? 't' : 'T';
}

}  // namespace

void mode_string(unsigned long mode, char *buffer) {
  static const char letters[] = "rwxrwxrwx";
  buffer[0] = ftypelet(mode);
  for (int i = 0; i < 9; i++) buffer[1 + i] = (mode & (0x100ul >> i)) ? letters[i] : '-';
  setst(mode, buffer);
}
