// The archiver's command scripts (braq -M): a scanner over characters, a parser for the
// line grammar below, and the commands, which build one output archive at a time under
// NAME-tmp and rename it to NAME on SAVE. When standard input is not a terminal the
// first failing command ends the program with status 9.
//
//   line:    command NEWLINE
//   command: OPEN name | CREATE name | VERBOSE | CLEAR | SAVE | LIST | END
//          | DIRECTORY name ['(' list ')'] [name] | ADDLIB name ['(' list ')']
//          | ADDMOD list | EXTRACT list | REPLACE list | DELETE list
//          | FILENAME (reported) | nothing | error
//   list:    { [','] FILENAME }
//
// The parser is written by hand but acts where an LALR parser made from that grammar by
// the usual generator acts: a command of fixed length runs as soon as its last word is
// read, a command ending in a list or an optional name on the token after it, so a
// command followed by stray words still runs before the error is found, and END stops
// before its newline is read. Errors recover as the generator's error token does: the
// error is reported unless one was reported within the last three tokens shifted, and
// the rest of the line is discarded. The grammar is left-recursive, so the parse needs no
// stack at all, and the generated parser's stack limit cannot be reached.
#include "tools/braqsup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "tools/talcomm.h"
#include "utility/objalloc.h"
#include "utility/xexit.h"

int interactive = 0;
int linenumber = 0;

namespace {

mox *omox = nullptr;                // the output archive, opened under "NAME-tmp"
const char *real_name = nullptr;    // the name SAVE gives it
FILE *outfile = nullptr;            // where DIRECTORY and LIST write

// The "-tmp" file of the output archive, removed by the exit hook when the run ends
// early (a fatal error or a failing command), but left when the script simply ends.
const char *script_output_name = nullptr;
bool hook_registered = false;

// Handles the script is done with but must not close: closing an output archive would
// write it, closing a library would free members that now belong to the output. Chained
// through usrdata, so that they stay reachable until the program ends.
mox *kept_handles = nullptr;

// Names and lists of the script, which handles keep pointing into until the end.
objalloc *script_memory = nullptr;

void *script_alloc(size_t size) {
  if (script_memory == nullptr) script_memory = objalloc_create();
  void *p = script_memory ? objalloc_alloc(script_memory, size) : nullptr;
  if (p == nullptr) {
    std::fprintf(stderr, "%s: memory exhausted\n", program_name);
    xexit(1);
  }
  return p;
}

char *script_strdup(const char *text, size_t len) {
  char *copy = static_cast<char *>(script_alloc(len + 1));
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

void keep_handle(mox *abfd) {
  abfd->usrdata = kept_handles;
  kept_handles = abfd;
}

void remove_script_output() {
  if (script_output_name == nullptr) return;
  if (omox != nullptr && omox->iostream != nullptr) {
    std::fclose(omox->iostream);
    omox->iostream = nullptr;
  }
  unlink(script_output_name);
  script_output_name = nullptr;
}

// A file added to the output by ADDMOD or REPLACE that leaves it again is closed; members
// of archives stay with their archive.
void release_member(mox *member) {
  if (member->my_archive == nullptr) mox_close(member);
}

// The output's "-tmp" file, created afresh: a stale one from an earlier unsaved script is
// removed first, then the name is created exclusively and written through that very
// descriptor.
mox *open_script_output(const char *tname) {
  unlink(tname);
  int fd = open(tname, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return nullptr;
  mox *abfd = mox_fdopenr(tname, nullptr, fd);
  if (abfd == nullptr) {
    close(fd);
    unlink(tname);
  }
  return abfd;
}

// The output is given up: its stream is closed and its "-tmp" file removed.
void drop_output() {
  mox_cache_close(omox);
  unlink(omox->filename);
  keep_handle(omox);
  omox = nullptr;
  script_output_name = nullptr;
}

// Calls FUNCTION for every member, or for every member of each listed name with the
// member before it (the archive itself for the first member), so that FUNCTION can take
// the member out of the chain.
void map_over_list(mox *arch, void (*function)(mox *, mox *), name_list *list) {
  if (list == nullptr) {
    for (mox *head = arch->next; head;) {
      mox *next = head->next;  // FUNCTION may move HEAD
      function(head, nullptr);
      head = next;
    }
    return;
  }
  for (name_list *ptr = list; ptr; ptr = ptr->next) {
    bool found = false;
    mox *prev = arch;
    for (mox *head = arch->next; head;) {
      mox *next = head->next;
      if (head->filename != nullptr && std::strcmp(ptr->name, head->filename) == 0) {
        found = true;
        function(head, prev);
      }
      // A member that was taken out leaves PREV where it was.
      if (prev->next == head) prev = head;
      head = next;
    }
    if (!found) std::fprintf(stderr, "No entry %s in archive.\n", ptr->name);
  }
}

void addlib_doer(mox *abfd, mox *prev) {
  if (prev != nullptr) prev->next = abfd->next;
  abfd->next = omox->archive_head;
  omox->archive_head = abfd;
}

void directory_doer(mox *abfd, mox *) { print_arelt_descr(outfile, abfd, verbose != 0); }

bool no_output(const char *message) {
  if (omox != nullptr) return false;
  std::fprintf(stderr, message, program_name);
  maybequit();
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Commands

void braq_open(char *name, int create) {
  size_t len = std::strlen(name);
  char *tname = static_cast<char *>(script_alloc(len + sizeof "-tmp"));
  std::snprintf(tname, len + sizeof "-tmp", "%s-tmp", name);
  real_name = name;
  // An earlier output that was not saved stays as it is.
  if (omox != nullptr) keep_handle(omox);
  omox = open_script_output(tname);
  script_output_name = nullptr;
  if (omox == nullptr) {
    std::fprintf(stderr, "%s: Can't open output archive %s\n", program_name, tname);
    maybequit();
    return;
  }
  script_output_name = tname;

  if (!create) {
    mox *ibfd = mox_openr(name, nullptr);
    if (ibfd == nullptr) {
      std::fprintf(stderr, "%s: Can't open input archive %s\n", program_name, name);
      // Without its input the output must not be saved over the name.
      drop_output();
      maybequit();
      return;
    }
    if (!mox_check_format(ibfd, mox_archive)) {
      std::fprintf(stderr, "%s: file %s is not an archive\n", program_name, name);
      mox_close(ibfd);
      drop_output();
      maybequit();
      return;
    }
    keep_handle(ibfd);
    mox **ptr = &omox->archive_head;
    mox *element = mox_openr_next_archived_file(ibfd, nullptr);
    for (; element; element = mox_openr_next_archived_file(ibfd, element)) {
      *ptr = element;
      ptr = &element->next;
    }
    *ptr = nullptr;
    // A member that cannot be read would silently go missing from the saved archive.
    if (mox_get_error() != mox_error_no_more_archived_files) {
      mox_nonfatal(name);
      omox->archive_head = nullptr;
      drop_output();
      maybequit();
      return;
    }
  }
  mox_set_format(omox, mox_archive);
  omox->has_armap = true;
}

void braq_addlib(char *name, name_list *list) {
  if (no_output("%s: no output archive specified yet\n")) return;
  mox *arch = open_inarch(name, nullptr);
  if (arch == nullptr) return;
  // The library stays open: its members are now the output's.
  keep_handle(arch);
  map_over_list(arch, addlib_doer, list);
}

void braq_addmod(name_list *list) {
  if (no_output("%s: no open output archive\n")) return;
  for (; list; list = list->next) {
    mox *abfd = mox_openr(list->name, nullptr);
    if (abfd == nullptr) {
      std::fprintf(stderr, "%s: can't open file %s\n", program_name, list->name);
      maybequit();
      continue;
    }
    abfd->next = omox->archive_head;
    omox->archive_head = abfd;
  }
}

void braq_clear() {
  if (omox == nullptr) return;
  for (mox *m = omox->archive_head; m;) {
    mox *next = m->next;
    release_member(m);
    m = next;
  }
  omox->archive_head = nullptr;
}

void braq_delete(name_list *list) {
  if (no_output("%s: no open output archive\n")) return;
  for (; list; list = list->next) {
    bool found = false;
    for (mox **link = &omox->archive_head; *link;) {
      mox *member = *link;
      if (member->filename != nullptr && std::strcmp(member->filename, list->name) == 0) {
        *link = member->next;
        release_member(member);
        found = true;
      } else {
        link = &member->next;
      }
    }
    if (!found) {
      std::fprintf(stderr, "%s: can't find module file %s\n", program_name, list->name);
      maybequit();
    }
  }
}

void braq_replace(name_list *list) {
  if (no_output("%s: no open output archive\n")) return;
  for (; list; list = list->next) {
    bool found = false;
    mox **link = &omox->archive_head;
    while (*link) {
      mox *member = *link;
      if (member->filename == nullptr || std::strcmp(member->filename, list->name) != 0) {
        link = &member->next;
        continue;
      }
      found = true;
      mox *abfd = mox_openr(list->name, nullptr);
      if (abfd == nullptr) {
        std::fprintf(stderr, "%s: can't open file %s\n", program_name, list->name);
        maybequit();
        link = &member->next;
        continue;
      }
      abfd->next = member->next;
      *link = abfd;
      release_member(member);
      link = &abfd->next;
    }
    if (found) continue;
    std::fprintf(stderr, "%s: can't find module file %s\n", program_name, list->name);
    mox *abfd = mox_openr(list->name, nullptr);
    if (abfd == nullptr) {
      std::fprintf(stderr, "%s: can't open file %s\n", program_name, list->name);
      maybequit();
      continue;
    }
    abfd->next = nullptr;
    *link = abfd;
  }
}

void braq_extract(name_list *list) {
  if (no_output("%s: no open  archive\n")) return;
  for (; list; list = list->next) {
    mox *member = omox->archive_head;
    while (member && !(member->filename && std::strcmp(member->filename, list->name) == 0))
      member = member->next;
    if (member != nullptr)
      extract_file(member);
    else
      std::fprintf(stderr, "%s: can't find module file %s\n", program_name, list->name);
  }
}

void braq_directory(char *name, name_list *list, char *output) {
  mox *arch = open_inarch(name, nullptr);
  if (arch == nullptr) return;
  outfile = stdout;
  if (output != nullptr) {
    outfile = std::fopen(output, "w");
    if (outfile == nullptr) {
      outfile = stdout;
      std::fprintf(stderr, "Can't open file %s\n", output);
      output = nullptr;
    }
  }
  map_over_list(arch, directory_doer, list);
  mox_close(arch);
  if (output != nullptr) std::fclose(outfile);
}

void braq_list() {
  if (no_output("%s: no open output archive\n")) return;
  outfile = stdout;
  verbose = 1;
  std::printf("Current open archive is %s\n", omox->filename);
  for (mox *abfd = omox->archive_head; abfd; abfd = abfd->next) directory_doer(abfd, nullptr);
}

void braq_save() {
  if (no_output("%s: no open output archive\n")) return;
  mox *abfd = omox;
  const char *tname = abfd->filename;
  mox *head = abfd->archive_head;
  omox = nullptr;
  // The output was opened before its members were known; its index must fit them. The
  // archive data of the vectors of one family are alike, so only the vector changes.
  abfd->xvec = output_archive_target(head, abfd->xvec);
  // Writing may fail half-way: the "-tmp" file must not replace the archive then.
  if (!mox_close(abfd)) {
    mox_nonfatal(real_name);
    unlink(tname);
    script_output_name = nullptr;
    maybequit();
    return;
  }
  if (rename(tname, real_name) != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", program_name, real_name, std::strerror(errno));
    unlink(tname);
    script_output_name = nullptr;
    maybequit();
    return;
  }
  script_output_name = nullptr;
  for (mox *m = head; m;) {
    mox *next = m->next;
    release_member(m);
    m = next;
  }
}

void braq_end() {
  if (omox != nullptr) drop_output();
}

// ---------------------------------------------------------------------------------------
// Scanner

namespace {

struct keyword_row {
  const char *upper;
  const char *lower;
  braq_token token;
};

// Each keyword is a keyword in capitals or in small letters only; mixed case is a name.
constexpr keyword_row keywords[] = {
    {"ADDLIB", "addlib", braq_token::ADDLIB},       {"ADDMOD", "addmod", braq_token::ADDMOD},
    {"CLEAR", "clear", braq_token::CLEAR},          {"CREATE", "create", braq_token::CREATE},
    {"DELETE", "delete", braq_token::DELETE},       {"DIRECTORY", "directory", braq_token::DIRECTORY},
    {"END", "end", braq_token::END},                {"EXTRACT", "extract", braq_token::EXTRACT},
    {"FULLDIR", "fulldir", braq_token::FULLDIR},    {"HELP", "help", braq_token::HELP},
    {"LIST", "list", braq_token::LIST},             {"OPEN", "open", braq_token::OPEN},
    {"REPLACE", "replace", braq_token::REPLACE},    {"VERBOSE", "verbose", braq_token::VERBOSE},
    {"SAVE", "save", braq_token::SAVE},
};

bool filename_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '$' || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

char *yylval_name = nullptr;        // the text of the last FILENAME

// The word being scanned; it grows as long words need.
char *word = nullptr;
size_t word_size = 0;

void word_put(size_t at, int c) {
  if (at + 1 >= word_size) {
    size_t size = word_size ? word_size * 2 : 64;
    char *grown = static_cast<char *>(script_alloc(size));
    if (at) std::memcpy(grown, word, at);
    word = grown;
    word_size = size;
  }
  word[at] = char(c);
}

}  // namespace

int yylex() {
  for (;;) {
    int c = std::getc(stdin);
    switch (c) {
      case EOF: return 0;
      case '\n':
        linenumber++;
        return int(braq_token::NEWLINE);
      case ' ': continue;
      case '(':
      case ')':
      case ',': return c;
      case '*':
      case ';':
        // A comment runs to the end of the line; the newline is still a token.
        while ((c = std::getc(stdin)) != EOF && c != '\n') {
        }
        if (c == '\n') std::ungetc(c, stdin);
        continue;
      case '+': {
        int next = std::getc(stdin);
        if (next == '\n') {
          linenumber++;  // a continuation: the next line goes on with this one
          continue;
        }
        if (next != EOF) std::ungetc(next, stdin);
        std::putchar(c);
        continue;
      }
      default: break;
    }
    if (!filename_char(c)) {
      // Characters no rule takes are echoed.
      std::putchar(c);
      continue;
    }
    size_t len = 0;
    do word_put(len++, c);
    while ((c = std::getc(stdin)) != EOF && filename_char(c));
    if (c != EOF) std::ungetc(c, stdin);
    word[len] = '\0';
    for (const keyword_row &k : keywords)
      if (std::strcmp(word, k.upper) == 0 || std::strcmp(word, k.lower) == 0) return int(k.token);
    yylval_name = script_strdup(word, len);
    return int(braq_token::FILENAME);
  }
}

// ---------------------------------------------------------------------------------------
// Parser

namespace {

braq_token lookahead = braq_token::none;
// Tokens still to shift before errors are reported again: 3 after an error.
int errstatus = 0;

enum line_result { line_done, parse_stop, parse_abort };

braq_token peek() {
  if (lookahead == braq_token::none) lookahead = static_cast<braq_token>(yylex());
  return lookahead;
}

// The lookahead becomes part of the line; returns a FILENAME's text.
char *shift() {
  char *value = lookahead == braq_token::FILENAME ? yylval_name : nullptr;
  lookahead = braq_token::none;
  if (errstatus > 0) errstatus--;
  return value;
}

// Reports the error unless one was reported recently, then discards the rest of the
// line; its newline still ends a line, so the prompt follows.
line_result syntax_error() {
  if (errstatus == 0) yyerror("syntax error");
  errstatus = 3;
  for (;;) {
    braq_token t = peek();
    if (t == braq_token::NEWLINE) {
      shift();
      prompt();
      return line_done;
    }
    if (t == braq_token::end_of_input) return parse_abort;
    lookahead = braq_token::none;
  }
}

// list: { [','] FILENAME }, ended by the first other token, which is left unread. False
// when a ',' is not followed by a name.
bool parse_list(name_list **out) {
  name_list *list = nullptr;
  for (;;) {
    braq_token t = peek();
    if (t == braq_token::comma) {
      shift();
      if (peek() != braq_token::FILENAME) return false;
    } else if (t != braq_token::FILENAME) {
      break;
    }
    auto *n = static_cast<name_list *>(script_alloc(sizeof(name_list)));
    n->name = shift();
    n->next = list;
    list = n;
  }
  *out = list;
  return true;
}

// [ '(' list ')' ]
bool parse_modulelist(name_list **out) {
  *out = nullptr;
  if (peek() != braq_token::lparen) return true;
  shift();
  if (!parse_list(out) || peek() != braq_token::rparen) return false;
  shift();
  return true;
}

line_result parse_line() {
  braq_token t = peek();
  char *name = nullptr;
  name_list *list = nullptr;
  switch (t) {
    case braq_token::end_of_input: return parse_stop;
    case braq_token::NEWLINE: break;
    case braq_token::OPEN:
    case braq_token::CREATE:
      shift();
      if (peek() != braq_token::FILENAME) return syntax_error();
      braq_open(shift(), t == braq_token::CREATE);
      break;
    case braq_token::VERBOSE:
      shift();
      verbose = !verbose;
      break;
    case braq_token::CLEAR:
      shift();
      braq_clear();
      break;
    case braq_token::SAVE:
      shift();
      braq_save();
      break;
    case braq_token::LIST:
      shift();
      braq_list();
      break;
    case braq_token::END:
      shift();
      braq_end();
      return parse_stop;
    case braq_token::FILENAME:
      // A line that begins with a word that is not a command.
      shift();
      yyerror("foo");
      break;
    case braq_token::ADDMOD:
    case braq_token::EXTRACT:
    case braq_token::REPLACE:
    case braq_token::DELETE:
      shift();
      if (!parse_list(&list)) return syntax_error();
      if (t == braq_token::ADDMOD) braq_addmod(list);
      else if (t == braq_token::EXTRACT) braq_extract(list);
      else if (t == braq_token::REPLACE) braq_replace(list);
      else braq_delete(list);
      break;
    case braq_token::ADDLIB:
      shift();
      if (peek() != braq_token::FILENAME) return syntax_error();
      name = shift();
      if (!parse_modulelist(&list)) return syntax_error();
      braq_addlib(name, list);
      break;
    case braq_token::DIRECTORY: {
      shift();
      if (peek() != braq_token::FILENAME) return syntax_error();
      name = shift();
      if (!parse_modulelist(&list)) return syntax_error();
      char *output = peek() == braq_token::FILENAME ? shift() : nullptr;
      braq_directory(name, list, output);
      break;
    }
    default: return syntax_error();
  }
  if (peek() != braq_token::NEWLINE) return syntax_error();
  shift();
  prompt();
  return line_done;
}

}  // namespace

int yyparse() {
  lookahead = braq_token::none;
  errstatus = 0;
  prompt();
  for (;;) {
    switch (parse_line()) {
      case line_done: continue;
      case parse_stop: return 0;
      case parse_abort: return 1;
    }
  }
}

void yyerror(const char *) {
  std::printf("Syntax error in archive script, line %d\n", linenumber + 1);
}

void prompt() {
  if (interactive) {
    std::printf("BRAQ >");
    std::fflush(stdout);
  }
}

void maybequit() {
  if (!interactive) xexit(9);
}

void mri_emul() {
  interactive = isatty(fileno(stdin));
  if (!hook_registered) {
    xatexit(remove_script_output);
    hook_registered = true;
  }
  yyparse();
  // An output the script neither saved nor ended stays on disk.
  script_output_name = nullptr;
}
