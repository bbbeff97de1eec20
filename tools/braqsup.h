// The archiver's command scripts (braq -M): the scanner, the parser and the commands they
// run, and what the script mode shares with the archiver's command line (braq.cpp).
#ifndef TOOLS_BRAQSUP_H
#define TOOLS_BRAQSUP_H

#include <cstdio>

#include "objfile/libmox.h"

// Token numbers of the script scanner (what yylex returns, as int); '(', ')' and ',' are
// their own characters, and 0 is the end of input. 272 belongs to no word.
enum class braq_token : int {
  end_of_input = 0,
  lparen = '(',
  rparen = ')',
  comma = ',',
  NEWLINE = 258,
  VERBOSE = 259,
  FILENAME = 260,
  ADDLIB = 261,
  LIST = 262,
  ADDMOD = 263,
  CLEAR = 264,
  CREATE = 265,
  DELETE = 266,
  DIRECTORY = 267,
  END = 268,
  EXTRACT = 269,
  FULLDIR = 270,
  HELP = 271,
  REPLACE = 273,
  SAVE = 274,
  OPEN = 275,
  none = -2,  // no lookahead read yet
};

// A list of member or file names from a script line, newest first: "ADDMOD a.o b.o" gives
// (b.o a.o). Records and names live until the program ends.
struct name_list {
  char *name;
  name_list *next;
};

// ---------------------------------------------------------------------------------------
// Shared with the command line (defined in braq.cpp)

extern int verbose;                 // v, and the script's VERBOSE
// The file being written, so that the exit hook can remove it when the run ends early.
extern const char *output_filename;
extern FILE *output_file;
extern mox *output_mox;

// Opens ARCHIVE_FILENAME as an archive and reads its members into the chain that starts
// at the handle's next field. A missing archive is created (with the target of FILE when
// that is an object) by operations that change it; otherwise it is reported and
// maybequit is called, and the result is null when that returns.
mox *open_inarch(const char *archive_filename, const char *file);
// Extracts one member into a file of its name (the x operation).
void extract_file(mox *abfd);
// The target an archive with a symbol index is written under, for the members from HEAD
// on: the index records the byte orders of the objects it indexes and a reader checks
// them against the first member, so it is the first object member's target when that is
// of DEFAULT_TARGET's family, else DEFAULT_TARGET. (An archive without an index is
// recognised under the default target whatever its objects are.)
const mox_target *output_archive_target(mox *head, const mox_target *default_target);

// ---------------------------------------------------------------------------------------
// Script mode (braqsup.cpp)

extern int interactive;             // standard input is a terminal
extern int linenumber;              // newlines read so far, continuations included

// Runs the script on standard input until END or the end of input.
void mri_emul();
// "BRAQ >" on standard output when interactive.
void prompt();
// Ends the program with status 9 unless interactive.
void maybequit();
// "Syntax error in archive script, line N" on standard output; TEXT is not shown.
void yyerror(const char *text);
// The next token of standard input; a FILENAME's text is kept for the parser.
int yylex();
// Parses and runs the script: 0 after END or the end of input, 1 when input ended inside
// a line that had an error.
int yyparse();

void braq_open(char *name, int create);
void braq_addlib(char *name, name_list *list);
void braq_addmod(name_list *list);
void braq_clear();
void braq_delete(name_list *list);
void braq_replace(name_list *list);
void braq_extract(name_list *list);
void braq_directory(char *name, name_list *list, char *output);
void braq_list();
void braq_save();
void braq_end();

#endif
