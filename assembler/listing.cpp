// Listing records made during assembly and the listing printed at the end.
//
// Every statement gets a record and frags of its own; printing walks the records, reads
// each source file again up to the record's line, and shows the bytes of the record's
// frags in hexadecimal. Widths and page sizes are clamped to sane ranges and the buffers
// are sized from them, so no setting can make a line overrun its buffer.
#include "assembler/listing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembler/as.h"
#include "assembler/frags.h"
#include "assembler/hash.h"
#include "assembler/input-scrub.h"
#include "assembler/messages.h"
#include "assembler/read.h"
#include "assembler/subsegs.h"
#include "assembler/symbols.h"
#include "utility/obstack.h"
#include "utility/xmalloc.h"

// Builds a list of line records while statements are assembled, then walks it to print the source
// beside the bytes. listing_newline adds a record and starts new frags around it; directives and
// messages after that only annotate listing_tail. At the end listing_print clamps the settings,
// sizes data_buffer and runs listing_listing and list_symbol_table as the flags ask. Source text
// is read again through buffer_line, which moves only forward in each file, so records have to be
// visited in order. Records and copied strings live in listing_obstack until exit.
list_line *listing_tail;

namespace {

constexpr char listing_header[] = "ZYOMP LISTING";
constexpr int word_size = 4;                  // bytes per group of hexadecimal text
constexpr int word_chars = word_size * 2 + 1; // its characters with the blank after it

// Clamps: below the minimum nothing sensible can be shown; above the maximum a value
// only makes buffers huge.
constexpr int min_paper_width = 2;
constexpr int max_paper_width = 1 << 16;
constexpr int max_paper_height = 1000;
constexpr int max_lhs_words = 1000;
constexpr int max_cont_lines = 1000;

int paper_width = 200;
// Zero means no paging at all: listing_page then returns even when eject is set.
int paper_height = 60;

list_line *head;
list_line *listing_before_tail;  // the record before listing_tail
util::obstack listing_obstack;
bool listing_obstack_ready;
hash_table *file_info_table;
list_file_info *last_file_info;   // one-entry cache of file_info

// Printing state.
FILE *list_file;
const char *fn = "";
int page;
// Lines printed on the current page, heading included.
int on_page;
int eject;
const char *title = "";
const char *subtitle = "";
FILE *last_open_file;
list_file_info *last_open_file_info;
char *data_buffer;
size_t data_buffer_limit;  // text length below which another byte is appended

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Memory comes back zeroed. New records rely on this for their null links, message and edict_arg,
// and the string copies rely on it for their terminating NUL.
void *listing_alloc(size_t size) {
  if (!listing_obstack_ready) {
    util::obstack_init(&listing_obstack);
    listing_obstack_ready = true;
  }
  void *p = util::obstack_alloc(&listing_obstack, size);
  std::memset(p, 0, size);
  return p;
}

char *listing_strdup(const char *text) {
  size_t n = std::strlen(text);
  char *copy = static_cast<char *>(listing_alloc(n + 1));
  std::memcpy(copy, text, n);
  return copy;
}

// Gives one shared entry per file name, so every record of a file sees the same linenum, pos and
// at_end. A null name is filed under "".
list_file_info *file_info(const char *name) {
  if (name == nullptr) name = "";
  if (last_file_info && std::strcmp(last_file_info->filename, name) == 0) return last_file_info;
  if (file_info_table == nullptr) file_info_table = hash_new();
  auto *info = static_cast<list_file_info *>(hash_find(file_info_table, name));
  if (info == nullptr) {
    info = static_cast<list_file_info *>(listing_alloc(sizeof(list_file_info)));
    info->filename = listing_strdup(name);
    // The key is the copied name, which lives as long as the entry, not the caller's string.
    hash_jam(file_info_table, info->filename, info);
  }
  last_file_info = info;
  return info;
}

// Ends the current frag and starts another, so bytes emitted before and after the call don't share
// one.
void new_frag() {
  frag_wane(frag_now);
  frag_new(0);
}

// A record holds a single message, so a later warning or error replaces an earlier one. The two
// parts are joined without a blank: "Error:" and "bad" give "Error:bad".
void attach_message(const char *kind, const char *text) {
  if (listing_tail == nullptr) return;
  size_t k = std::strlen(kind);
  size_t n = std::strlen(text);
  char *m = static_cast<char *>(listing_alloc(k + n + 1));
  std::memcpy(m, kind, k);
  std::memcpy(m + k, text, n);
  listing_tail->message = m;
}

// ---------------------------------------------------------------------------------------
// Printing

void listing_page(list_line *list) {
  // Starts a page when one was requested or the current one is full; otherwise it does nothing, so
  // callers can call it freely.
  if (!((eject || on_page >= paper_height) && paper_height != 0)) return;
  ++page;
  bool had_title = false;
  bool had_subtitle = false;
  // Looks at up to ten records from the current one on, so a title directive just below the page
  // break already heads this page. The first of each kind wins. A null list keeps the titles as
  // they are.
  for (int c = 10; c != 0 && list != nullptr; --c, list = list->next) {
    if (list->edict == EDICT_SBTTL && !had_subtitle) {
      had_subtitle = true;
      subtitle = list->edict_arg;
    }
    if (list->edict == EDICT_TITLE && !had_title) {
      had_title = true;
      title = list->edict_arg;
    }
  }
  if (page > 1) std::fputs("\f", list_file);
  std::fprintf(list_file, "%s %s \t\t\tpage %d\n", listing_header, fn, page);
  std::fprintf(list_file, "%s\n", title);
  std::fprintf(list_file, "%s\n", subtitle);
  // The heading itself takes three lines.
  on_page = 3;
  eject = 0;
}

// Must follow each printed line. It counts the line and, when that fills the page, prints the next
// heading at once.
void line_done(list_line *list) {
  ++on_page;
  listing_page(list);
}

void append_hex(size_t *len, unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  data_buffer[(*len)++] = digits[byte >> 4];
  data_buffer[(*len)++] = digits[byte & 15];
}

// The bytes of the record as text in data_buffer; the address of its first frag, or
// ~0 when it has no bytes.
unsigned calc_hex(list_line *list) {
  // The chain may begin with frags that don't belong to this record, so they are passed over; the
  // loop below stops at the first frag of another record.
  frag *f = list->first_frag;
  while (f != nullptr && f->line != list) f = f->fr_next;
  frag *first = f;
  size_t len = 0;
  for (; f != nullptr && f->line == list && len < data_buffer_limit; f = f->fr_next) {
    for (offsetT i = 0; i < f->fr_fix && len < data_buffer_limit; ++i)
      append_hex(&len, static_cast<unsigned char>(f->fr_literal[i]));
    // The variable part is a pattern of fr_var bytes stored after the fixed ones and repeated
    // fr_offset times: fr_var 2 with bytes 4E 71 and fr_offset 3 gives 4E714E714E71.
    if (f->fr_var > 0)
      for (offsetT r = 0; r < f->fr_offset && len < data_buffer_limit; ++r)
        for (offsetT i = 0; i < f->fr_var && len < data_buffer_limit; ++i)
          append_hex(&len, static_cast<unsigned char>(f->fr_literal[f->fr_fix + i]));
  }
  data_buffer[len] = '\0';
  // No bytes, so print_lines leaves the address and hex columns blank.
  if (first == nullptr || len == 0) return ~0u;
  return static_cast<unsigned>(first->fr_address);
}

// Up to nchars characters of hexadecimal text from *src, a blank after every word.
void print_hex(const char **src, int nchars, int *byte_in_word) {
  // Counts digits and blanks alike, so the padding below always brings the source text to the same
  // column. With nchars 9, four bytes take 8 digits and a blank and fill the field; two bytes take
  // 4 characters and get 5 blanks.
  int idx = 0;
  while (**src && idx < nchars) {
    std::putc((*src)[0], list_file);
    std::putc((*src)[1], list_file);
    *src += 2;
    idx += 2;
    if (++*byte_in_word == word_size) {
      std::putc(' ', list_file);
      ++idx;
      *byte_in_word = 0;
    }
  }
  for (; idx < nchars; ++idx) std::putc(' ', list_file);
}

void print_lines(list_line *list, int lineno, const char *string, unsigned address) {
  // A pending page break has to come out before the line, not after it.
  listing_page(list);
  int nchars = word_chars * listing_lhs_width;
  // Expects data_buffer to be filled by calc_hex for this record unless the address is ~0.
  if (address == ~0u) {
    std::fprintf(list_file, "% 4d     ", lineno);
    for (int i = 0; i < nchars; ++i) std::putc(' ', list_file);
    std::fprintf(list_file, "\t%s\n", string ? string : "");
    line_done(nullptr);
    return;
  }
  // After errors the address is replaced by question marks, but the bytes are still shown.
  if (had_errors())
    std::fprintf(list_file, "% 4d ???? ", lineno);
  else
    std::fprintf(list_file, "% 4d %04x ", lineno, address);
  const char *src = data_buffer;
  int byte_in_word = 0;
  print_hex(&src, nchars, &byte_in_word);
  std::fprintf(list_file, "\t%s\n", string ? string : "");
  line_done(list);
  if (list->message) {
    std::fprintf(list_file, "****  %s\n", list->message);
    line_done(list);
  }
  // Goes on where the first line stopped in data_buffer; what is left after the last allowed line
  // isn't printed. With both widths 1 and 4 continuation lines, a record shows at most 4 + 4 * 4 =
  // 20 bytes.
  for (int lines = 0; lines < listing_lhs_cont_lines && *src; ++lines) {
    std::fprintf(list_file, "% 4d      ", lineno);
    int width = word_chars * listing_lhs_width_second - 1;
    int idx = 0;
    while (*src && idx < width) {
      std::putc(src[0], list_file);
      std::putc(src[1], list_file);
      src += 2;
      idx += 2;
      if (++byte_in_word == word_size) {
        std::putc(' ', list_file);
        ++idx;
        byte_in_word = 0;
      }
    }
    std::putc('\n', list_file);
    line_done(list);
  }
}

// The next line of a source file into line (size bytes with room for "..." besides);
// "" when the file has ended or cannot be read.
const char *buffer_line(list_file_info *file, char *line, int size) {
  // At the end of the file linenum no longer advances, so loops that wait for a line number must
  // test at_end too.
  if (file == nullptr || file->at_end) return "";
  if (last_open_file_info != file) {
    if (last_open_file) {
      // Only one source file is kept open. Its position is saved here, and a later switch back
      // reopens it and seeks there, so included files can alternate with their includer.
      last_open_file_info->pos = std::ftell(last_open_file);
      std::fclose(last_open_file);
    }
    last_open_file_info = file;
    last_open_file = std::fopen(file->filename, "r");
    if (last_open_file == nullptr) {
      // A file that can't be opened is marked as ended, which also keeps it from being tried again
      // for each record.
      file->at_end = 1;
      return "";
    }
    if (file->pos) std::fseek(last_open_file, file->pos, SEEK_SET);
  }
  int keep = size - 1;
  int count = 0;
  char *p = line;
  int c = std::getc(last_open_file);
  while (c != EOF && c != '\n') {
    // Characters beyond the limit are read but not stored; the whole line must be consumed or
    // linenum would drift from the file.
    if (count < keep) *p++ = static_cast<char>(c);
    ++count;
    c = std::getc(last_open_file);
  }
  if (c == EOF) {
    file->at_end = 1;
    *p++ = '.';
    *p++ = '.';
    *p++ = '.';
  }
  ++file->linenum;
  *p = '\0';
  return line;
}

constexpr const char *debug_directives[] = {"def", "val", "scl", "line", "endef", "ln",
                                            "type", "size", "dim", "tag", "stabs", "stabn"};

// Compares prefixes after the dot, so a longer name that begins with one of these words matches as
// well.
bool debugging_pseudo(const char *line) {
  while (*line == ' ' || *line == '\t') ++line;
  if (*line != '.') return false;
  ++line;
  for (const char *d : debug_directives)
    if (std::strncmp(line, d, std::strlen(d)) == 0) return true;
  return false;
}

void print_source(list_file_info *file, list_line *list, char *buffer, int width) {
  if (file == nullptr) return;
  // Prints every line from the last one shown up to hll_line. If the file has already passed that
  // line, nothing is printed again.
  while (file->linenum < static_cast<int>(list->hll_line) && !file->at_end) {
    // Has to run before the fprintf, since it advances the linenum printed there.
    const char *p = buffer_line(file, buffer, width);
    std::fprintf(list_file, "%4u:%-13s **** %s\n", static_cast<unsigned>(file->linenum),
                 file->filename, p);
    line_done(list);
  }
}

void listing_listing() {
  // buffer_line keeps one character less than this: a line is cut to the width less one.
  int width = listing_rhs_width < paper_width ? listing_rhs_width : paper_width;
  // A cut line holds at most width - 1 characters; the "..." and the NUL bring that to width + 3,
  // and width is never above listing_rhs_width.
  char *buffer = static_cast<char *>(xmalloc(static_cast<size_t>(listing_rhs_width) + 4));
  list_file_info *current_hll_file = nullptr;
  eject = 1;
  // Lines are shown while this is above zero. It is a counter, so two EDICT_NOLIST records need
  // two EDICT_LIST records to show lines again.
  int show = 1;
  for (list_line *list = head ? head->next : nullptr; list; list = list->next) {
    switch (list->edict) {
      case EDICT_SBTTL: subtitle = list->edict_arg; break;
      case EDICT_TITLE: title = list->edict_arg; break;
      case EDICT_NOLIST: --show; break;
      case EDICT_LIST: ++show; break;
      case EDICT_NONE:
      case EDICT_NOLIST_NEXT:
      case EDICT_EJECT: break;
    }
    if (show <= 0) {
      // Hidden lines are still read, or the next visible record would print them.
      while (list->file->linenum < static_cast<int>(list->line) && !list->file->at_end)
        buffer_line(list->file, buffer, width);
    } else {
      if (list->hll_file) current_hll_file = list->hll_file;
      if (current_hll_file && list->hll_line && (listing & LISTING_HLL))
        print_source(current_hll_file, list, buffer, width);
      // Such a record carries its own text, so the source file isn't advanced and its present line
      // number is repeated.
      if (list->line_contents) {
        if (!((listing & LISTING_NODEBUG) && debugging_pseudo(list->line_contents)))
          print_lines(list, list->file->linenum, list->line_contents, calc_hex(list));
      } else {
        while (list->file->linenum < static_cast<int>(list->line) && !list->file->at_end) {
          const char *p = buffer_line(list->file, buffer, width);
          unsigned address = list->file->linenum < static_cast<int>(list->line) ? ~0u : calc_hex(list);
          if (!((listing & LISTING_NODEBUG) && debugging_pseudo(p)))
            print_lines(list, list->file->linenum, p, address);
        }
      }
      // Takes effect at the next line printed, so the directive's own line stays on the old page.
      if (list->edict == EDICT_EJECT) eject = 1;
    }
    // Lowered only after the record was printed, whereas EDICT_NOLIST is applied before the test
    // and hides its own line.
    if (list->edict == EDICT_NOLIST_NEXT) --show;
  }
  std::free(buffer);
}

// The value as resolution left it; asking for it again could report a problem twice, and
// a message now would change the outcome of a run that is already decided.
valueT listed_value(symbol_entry *s) { return static_cast<valueT>(s->sy_value.X_add_number); }

// Walks the symbols twice, first for those in the absolute or an ordinary section, then for the
// undefined ones. Unnamed symbols are skipped in both passes, and section symbols in the first.
void list_symbol_table() {
  eject = 1;
  listing_page(nullptr);
  bool got_some = false;
  for (symbol_entry *s = symbol_rootP; s; s = s->sy_next) {
    const char *name = S_GET_NAME(s);
    if (name == nullptr || *name == '\0') continue;
    segT seg = S_GET_SEGMENT(s);
    if (seg != absolute_section && !section_is_ordinary(seg)) continue;
    if (s->bsym->flags & BSF_SECTION_SYM) continue;
    if (!got_some) {
      std::fputs("DEFINED SYMBOLS\n", list_file);
      // Counted without line_done, so no page break can fall between the heading and the first
      // symbol.
      ++on_page;
      got_some = true;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(listed_value(s)));
    // The record of the symbol's frag tells where it was defined. Without one the section name is
    // padded to 33 characters, which lines up with the other form (20 + 1 + 5 + 2 = 28) when the
    // name has five letters, as ".text" does.
    list_line *rec = s->sy_frag ? s->sy_frag->line : nullptr;
    if (rec != nullptr)
      std::fprintf(list_file, "%20s:%-5d  %s:%s %s\n", rec->file->filename, static_cast<int>(rec->line),
                   seg->name, buf, name);
    else
      std::fprintf(list_file, "%33s:%s %s\n", seg->name, buf, name);
    line_done(nullptr);
  }
  if (!got_some) {
    std::fputs("NO DEFINED SYMBOLS\n", list_file);
    ++on_page;
  }
  std::fputs("\n", list_file);
  line_done(nullptr);

  got_some = false;
  for (symbol_entry *s = symbol_rootP; s; s = s->sy_next) {
    const char *name = S_GET_NAME(s);
    if (name == nullptr || *name == '\0' || S_GET_SEGMENT(s) != undefined_section) continue;
    if (!got_some) {
      std::fputs("UNDEFINED SYMBOLS\n", list_file);
      line_done(nullptr);
      got_some = true;
    }
    std::fprintf(list_file, "%s\n", name);
    line_done(nullptr);
  }
  if (!got_some) {
    std::fputs("NO UNDEFINED SYMBOLS\n", list_file);
    line_done(nullptr);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// During assembly

void listing_newline(char *text) {
  // Position of the last record; the start value ~0 is no ordinary line number, so the first call
  // isn't taken for a repeat.
  static unsigned last_line = ~0u;
  static const char *last_file;
  if (listing == 0 || now_seg == absolute_section) return;
  const char *file;
  unsigned line;
  yomp_where(&file, &line);
  // Further statements on the same source line join the existing record. A call with text always
  // makes a new one.
  if (text == nullptr && line == last_line &&
      (file == last_file || (file && last_file && std::strcmp(file, last_file) == 0)))
    return;
  last_line = line;
  last_file = file;

  // Closes the frags of the previous record, so that first_frag starts at a frag without its
  // bytes.
  new_frag();
  auto *rec = static_cast<list_line *>(listing_alloc(sizeof(list_line)));
  rec->first_frag = frag_now;
  rec->line = line;
  rec->file = file_info(file);
  // The pointer is kept, not a copy, so the text has to stay valid until the listing is printed.
  rec->line_contents = text;
  rec->edict = EDICT_NONE;
  if (listing_tail)
    listing_tail->next = rec;
  else
    head = rec;
  listing_before_tail = listing_tail;
  listing_tail = rec;
  // Repeated now that listing_tail names the new record; calc_hex searches forward from first_frag
  // for frags whose line is this record.
  new_frag();
}

void listing_prev_line() {
  // Needs a record before the current one to hand the bytes to.
  if (head == nullptr || head == listing_tail || listing_before_tail == nullptr) return;
  list_line *prev = listing_before_tail;
  // Closes the frag being filled, so that the bytes emitted so far can change owner.
  new_frag();
  // The current record's frags are the last ones of its chain.
  frag *f = listing_tail->first_frag;
  frag *last = f;
  while (last && last->fr_next) last = last->fr_next;
  // If the chain from first_frag doesn't end at the current chain's last frag, output has moved to
  // another frag chain, and that one is searched from its root.
  if (last != frchain_now->frch_last) f = frchain_now->frch_root;
  for (; f; f = f->fr_next)
    if (f->line == listing_tail) f->line = prev;
  // The current record starts afresh here; its earlier frags now count as the previous record's.
  listing_tail->first_frag = frag_now;
  new_frag();
}

void listing_warning(const char *message) { attach_message("Warning:", message); }
void listing_error(const char *message) { attach_message("Error:", message); }

void listing_source_line(unsigned line) {
  if (listing && listing_tail) listing_tail->hll_line = line;
}

// Printing keeps this file current for later records until another record names one, while
// hll_line applies to its own record alone.
void listing_source_file(const char *name) {
  if (listing && listing_tail) listing_tail->hll_file = file_info(name);
}

void listing_file(const char *name) { fn = name ? name : ""; }

// ---------------------------------------------------------------------------------------
// Directives

void listing_eject(int) {
  if (listing && listing_tail) listing_tail->edict = EDICT_EJECT;
  demand_empty_rest_of_line();
}

// Opposite requests on one record cancel out: 0 after 1 leaves EDICT_NONE, as does 1 after 0 or 2.
// Otherwise the request replaces the record's edict.
void listing_list(int on) {
  if (!listing || listing_tail == nullptr) return;
  list_edict &e = listing_tail->edict;
  switch (on) {
    case 0: e = e == EDICT_LIST ? EDICT_NONE : EDICT_NOLIST; break;
    case 1: e = (e == EDICT_NOLIST || e == EDICT_NOLIST_NEXT) ? EDICT_NONE : EDICT_LIST; break;
    case 2: e = EDICT_NOLIST_NEXT; break;
    default: break;
  }
}

// Reads "height,width", or just a width when width_only is set. "60,132" sets both; "60" alone
// leaves the width unchanged.
void listing_psize(int width_only) {
  if (!width_only) {
    offsetT lines = get_absolute_expression();
    if (lines > max_paper_height) {
      yomp_warn("strange paper height, set to no form");
      // Zero turns paging off; a negative height ends up the same way below.
      paper_height = 0;
    } else {
      paper_height = lines < 0 ? 0 : static_cast<int>(lines);
    }
    if (*input_line_pointer != ',') {
      demand_empty_rest_of_line();
      return;
    }
    ++input_line_pointer;
  }
  paper_width = clamp(static_cast<int>(get_absolute_expression()), min_paper_width, max_paper_width);
  demand_empty_rest_of_line();
}

void listing_nopage(int) {
  paper_height = 0;
  demand_empty_rest_of_line();
}

void listing_title(int depth) {
  SKIP_WHITESPACE();
  bool quoted = *input_line_pointer == '"';
  if (quoted) ++input_line_pointer;
  char *start = input_line_pointer;
  while (*input_line_pointer) {
    char c = *input_line_pointer;
    // Quoted text runs to the closing quote, so it may contain characters that would end an
    // unquoted title.
    if (quoted ? c == '"' : is_end_of_line[static_cast<unsigned char>(c)] != 0) {
      if (listing && listing_tail) {
        // The length leaves out the terminator, and the extra zeroed byte allocated next ends the
        // string.
        size_t n = static_cast<size_t>(input_line_pointer - start);
        char *t = static_cast<char *>(listing_alloc(n + 1));
        std::memcpy(t, start, n);
        listing_tail->edict = depth ? EDICT_SBTTL : EDICT_TITLE;
        listing_tail->edict_arg = t;
      }
      if (quoted) ++input_line_pointer;
      demand_empty_rest_of_line();
      return;
    }
    // A quoted title can't continue past its line.
    if (c == '\n') {
      yomp_bad("New line in title");
      demand_empty_rest_of_line();
      return;
    }
    ++input_line_pointer;
  }
}

void listing_flags(int) {
  while (!is_end_of_line[static_cast<unsigned char>(*input_line_pointer)]) ++input_line_pointer;
  // The operands are skipped without being interpreted, and the pointer is left just past the
  // end-of-line character.
  ++input_line_pointer;
}

// ---------------------------------------------------------------------------------------

void listing_print(const char *name) {
  if (listing == 0) return;
  title = "";
  subtitle = "";
  bool using_stdout = true;
  list_file = stdout;
  if (name != nullptr) {
    if (FILE *f = std::fopen(name, "w")) {
      list_file = f;
      using_stdout = false;
    } else {
      // A listing file that can't be opened is reported, and the listing goes to standard output
      // instead.
      mox_set_error(mox_error_system_call);
      yomp_perror("can't open list file: %s", name);
    }
  }
  if (listing & LISTING_NOFORM) paper_height = 0;

  // Widths from the command line or the directives, within sane ranges.
  listing_lhs_width = clamp(listing_lhs_width, 1, max_lhs_words);
  listing_lhs_width_second = clamp(listing_lhs_width_second, 1, max_lhs_words);
  listing_lhs_cont_lines = clamp(listing_lhs_cont_lines, 0, max_cont_lines);
  listing_rhs_width = clamp(listing_rhs_width, min_paper_width, max_paper_width);
  paper_width = clamp(paper_width, min_paper_width, max_paper_width);
  // Room for the digits and blanks of the first line and all continuation lines, plus some spare:
  // widths 1 and 1 with 4 continuation lines give 9 + 9 * 4 + 17 = 62 characters. It must be
  // computed after the clamps.
  data_buffer_limit = static_cast<size_t>(listing_lhs_width) * word_chars +
                      static_cast<size_t>(listing_lhs_width_second) * word_chars *
                          static_cast<size_t>(listing_lhs_cont_lines) +
                      17;
  // calc_hex tests the limit before it adds two digits, so the text can end one character past the
  // limit and still needs its NUL.
  data_buffer = static_cast<char *>(xmalloc(data_buffer_limit + 3));

  if (listing & LISTING_LISTING) listing_listing();
  if (listing & LISTING_SYMBOLS) list_symbol_table();
  std::fflush(list_file);
  if (!using_stdout && std::fclose(list_file) != 0) {
    mox_set_error(mox_error_system_call);
    yomp_perror("error closing list file: %s", name);
  }
  // buffer_line leaves the source file it read last open.
  if (last_open_file) {
    std::fclose(last_open_file);
    last_open_file = nullptr;
  }
  std::free(data_buffer);
  data_buffer = nullptr;
}
