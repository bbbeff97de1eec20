// Listings (-a): each source line with its address and the bytes it produced, optional
// high-level source lines, messages, page headers and a symbol table, written after the
// object file.
//
// During assembly a list_line record is made for every statement and a fresh frag is
// started for it, so that the bytes of each line can be found again in the frags at the
// end; the source text itself is read again from the files when printing.
#pragma once

struct frag;

struct list_file_info {
  char *filename;          // a copy
  long pos;                // saved read position while another file is open
  int linenum;             // lines read so far
  int at_end;
};

enum list_edict : int {
  EDICT_NONE = 0,
  EDICT_SBTTL = 1,
  EDICT_TITLE = 2,
  EDICT_NOLIST = 3,
  EDICT_LIST = 4,
  EDICT_NOLIST_NEXT = 5,
  EDICT_EJECT = 6,
};

struct list_line {
  frag *first_frag;        // the first frag of the line
  unsigned line;           // source line number
  list_file_info *file;
  char *line_contents;     // text shown instead of the source line (macro expansions)
  list_line *next;
  char *message;           // "Warning:..." or "Error:..." attached to the line
  list_file_info *hll_file;
  unsigned hll_line;
  list_edict edict;
  char *edict_arg;         // title or subtitle
};

// The record frags started now belong to (null before the first).
extern list_line *listing_tail;

// During assembly.
void listing_newline(char *text);
void listing_prev_line();
void listing_warning(const char *message);
void listing_error(const char *message);
void listing_source_line(unsigned line);
void listing_source_file(const char *name);
void listing_file(const char *name);

// Directives.
void listing_eject(int arg);
// 1 .list, 0 .nolist, 2 stop after this line (false conditionals).
void listing_list(int on);
void listing_psize(int width_only);
void listing_nopage(int arg);
void listing_title(int depth);
void listing_flags(int arg);

// At the end: the listing onto the named file, or standard output for null.
void listing_print(const char *name);
