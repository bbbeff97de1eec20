// The character scrubber: a state machine over bytes that can stop whenever its output
// area is full and resume later, even inside a construct or across input blocks.
//
// Runs of name characters and the bodies of strings are moved in blocks; everything else
// goes through the states one byte at a time. A character put back (`pushback`) is part of
// the saved state, so resuming never needs the previous input block.
#include "assembler/app.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembler/messages.h"
#include "assembler/tc.h"
#include "utility/xmalloc.h"

namespace {

// Reduces raw source bytes to the text the statement loop reads, filling one output area per call
// of do_scrub_chars. do_scrub_begin must build the class table first; do_scrub_chars then pulls
// bytes from a callback and acts on each by its class and the current state. What has to survive
// between calls sits in the single global record st: the state, the pushed-back character, text
// waiting to go out, owed newlines and unread input. app_push and app_pop set that record aside
// and bring it back around a nested source, so their calls must pair up.
enum : unsigned char {
  LEX_OTHER = 0,
  // The block copy in do_scrub_chars tests for `<= LEX_SYMBOL`, so LEX_OTHER and LEX_SYMBOL must
  // stay the two lowest values.
  LEX_SYMBOL = 1,
  LEX_WHITESPACE = 2,
  LEX_LINE_SEPARATOR = 3,
  LEX_COMMENT_START = 4,
  LEX_LINE_COMMENT_START = 5,
  LEX_TWOCHAR_COMMENT_1ST = 6,
  LEX_STRING_QUOTE = 8,
  LEX_COLON = 9,
  LEX_NEWLINE = 10,
  LEX_ONECHAR_QUOTE = 11,
};

unsigned char lex[256];

constexpr char symbol_chars[] =
    "$._ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// States: 0 line start; 1 after a leading blank or a label's colon; 2 in the opcode; 3 in
// the operands; 4 copying a line marker's number; 5 in a string; 6 after a backslash in a
// string; 7 before a line marker's file name; 8 dropping the rest of a line marker;
// 9 in an operand symbol; 10 after an operand symbol and a blank; 11 in a column-0 word;
// -1 emitting out_string.
struct scrub_state {
  int state;
  int old_state;
  // Must not be empty when state -1 starts, because that state emits a byte before it looks for
  // the terminator.
  const char *out_string;
  char out_buf[20];
  // Newlines swallowed inside block comments and still owed to the output; paying them back keeps
  // the line count of the scrubbed text right.
  int add_newlines;
  // Owned heap copy of input not yet read, or null when nothing is left over.
  char *saved_input;
  size_t saved_input_len;
  int pushback;  // a character put back, or -1
  // The source being read and the line of the next input character: the scrubber runs
  // ahead of the statement loop, so its warnings carry their own position.
  const char *file;
  unsigned line;
};

scrub_state st = {0, 0, nullptr, {}, 0, nullptr, 0, -1, nullptr, 0};

void scrub_warn(const char *format, ...) YOMP_PRINTF(1, 2);
void scrub_warn(const char *format, ...) {
  char text[2000];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (st.file)
    yomp_warn_where(st.file, st.line, "%s", text);
  else
    yomp_warn("%s", text);
}

bool is_comment_char(int c) {
  // strchr also finds the terminating NUL, so without the zero test a NUL byte would count as a
  // comment character.
  return c != 0 && std::strchr(tc_comment_chars, c) != nullptr;
}

}  // namespace

struct app_saved_state {
  scrub_state saved;
};

void do_scrub_begin(int m68k_mri) {
  (void)m68k_mri;  // the MRI variant of the classes is never selected
  // The order below matters because the last assignment to a character wins. One listed in both
  // tc_comment_chars and tc_line_comment_chars ends as LEX_LINE_COMMENT_START, and do_scrub_chars
  // calls is_comment_char to recover its other meaning.
  std::memset(lex, LEX_OTHER, sizeof lex);
  for (const char *p = symbol_chars; *p; ++p) lex[static_cast<unsigned char>(*p)] = LEX_SYMBOL;
  lex[static_cast<unsigned char>(' ')] = LEX_WHITESPACE;
  lex[static_cast<unsigned char>('\t')] = LEX_WHITESPACE;
  lex[static_cast<unsigned char>('\r')] = LEX_WHITESPACE;
  lex[static_cast<unsigned char>(';')] = LEX_LINE_SEPARATOR;
  for (const char *p = tc_line_separator_chars; *p; ++p)
    lex[static_cast<unsigned char>(*p)] = LEX_LINE_SEPARATOR;
  for (const char *p = tc_comment_chars; *p; ++p)
    lex[static_cast<unsigned char>(*p)] = LEX_COMMENT_START;
  for (const char *p = tc_line_comment_chars; *p; ++p)
    lex[static_cast<unsigned char>(*p)] = LEX_LINE_COMMENT_START;
  // A slash opens block comments unless one of the back end's sets has already claimed it.
  if (lex[static_cast<unsigned char>('/')] == LEX_OTHER)
    lex[static_cast<unsigned char>('/')] = LEX_TWOCHAR_COMMENT_1ST;
  lex[static_cast<unsigned char>('"')] = LEX_STRING_QUOTE;
  lex[static_cast<unsigned char>(':')] = LEX_COLON;
  lex[static_cast<unsigned char>('\n')] = LEX_NEWLINE;
  lex[static_cast<unsigned char>('\'')] = LEX_ONECHAR_QUOTE;
}

// Characters outside the list stand for themselves, so an escaped quote or backslash yields its
// own code.
int process_escape(int c) {
  switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
  }
}

app_saved_state *app_push() {
  auto *saved = static_cast<app_saved_state *>(xmalloc(sizeof(app_saved_state)));
  // The copy takes over ownership of saved_input, so the pointer in st has to be cleared or the
  // nested source would read and free the outer one's text.
  saved->saved = st;
  st.state = 0;
  st.saved_input = nullptr;
  st.saved_input_len = 0;
  st.pushback = -1;
  st.add_newlines = 0;
  return saved;
}

void app_set_source(const char *file, unsigned line) {
  // app_push leaves file and line as they were, so a nested source has to set its own; app_pop
  // brings the outer pair back with the rest of the record.
  st.file = file;
  st.line = line;
}

void app_pop(app_saved_state *saved) {
  // Drops whatever the nested source left unread before the assignment overwrites the only pointer
  // to it.
  std::free(st.saved_input);
  st = saved->saved;
  std::free(saved);
}

size_t do_scrub_chars(size_t (*get)(char **from), char *to, size_t size) {
  if (size == 0) return 0;
  char *const tostart = to;
  char *const toend = to + size;
  const char *from = nullptr;
  const char *fromend = nullptr;
  char *held = nullptr;  // the saved input being read, freed once used up

  if (st.saved_input) {
    held = st.saved_input;
    from = held;
    fromend = held + st.saved_input_len;
    st.saved_input = nullptr;
    st.saved_input_len = 0;
  }

  auto get_char = [&]() -> int {
    // A pushed-back character comes first and skips the line count below, so a newline that is put
    // back and read again is counted once.
    if (st.pushback >= 0) {
      int c = st.pushback;
      st.pushback = -1;
      return c;
    }
    while (from == fromend) {
      // The saved copy is used up at this point; later blocks come from the callback and are not
      // freed here.
      std::free(held);
      held = nullptr;
      char *block;
      size_t n = get(&block);
      if (n == 0) {
        from = fromend = nullptr;
        return EOF;
      }
      from = block;
      fromend = block + n;
    }
    if (*from == '\n') ++st.line;
    return static_cast<unsigned char>(*from++);
  };
  auto unget = [&](int c) { st.pushback = c; };
  // Keeps the unread rest of the block for the next call.
  auto finish = [&]() -> size_t {
    // The rest is copied because the next call starts without the current block.
    if (from != fromend) {
      size_t n = static_cast<size_t>(fromend - from);
      char *copy = static_cast<char *>(xmalloc(n));
      std::memcpy(copy, from, n);
      st.saved_input = copy;
      st.saved_input_len = n;
    }
    // Has to follow the copy, since `from` may still point into held.
    std::free(held);
    return static_cast<size_t>(to - tostart);
  };

// Returns from do_scrub_chars as soon as the area is full, so code after a PUT may not run: set
// the state and any pushback before it. In return, each step can rely on at least one free byte.
#define PUT(c)                           \
  do {                                   \
    *to++ = static_cast<char>(c);        \
    if (to >= toend) return finish();    \
  } while (0)

  for (;;) {
    int c;
    switch (st.state) {
      case -1: {
        char out = *st.out_string++;
        // The state changes before the last byte is put, so a return from PUT resumes in the right
        // place.
        if (*st.out_string == '\0') {
          st.state = st.old_state;
          st.old_state = 3;
        }
        PUT(out);
        continue;
      }

      // Traces the line marker `# 12 "a.s" 1`: state -1 emits .appline, this state copies 12,
      // state -1 emits a newline and .appfile, states 7 and 5 copy the quoted name, and state 8
      // drops the final 1.
      case 4:
        c = get_char();
        if (c == EOF) return finish();
        if (c >= '0' && c <= '9') {
          PUT(c);
          continue;
        }
        while (c != EOF && lex[c] == LEX_WHITESPACE) c = get_char();
        if (c == EOF) return finish();
        if (c == '"') {
          unget(c);
          st.out_string = "\n\t.appfile ";
          st.old_state = 7;
          st.state = -1;
          continue;
        }
        while (c != EOF && c != '\n') c = get_char();
        st.state = 0;
        unget('\n');
        continue;

      case 5: {
        if (st.pushback < 0 && from != fromend) {
          // Bounded by both the free output and the unread input. The scan also stops at a
          // newline, which must go through get_char to be counted.
          const char *limit = from + (toend - to < fromend - from ? toend - to : fromend - from);
          const char *p = from;
          while (p < limit && *p != '\\' && *p != '"' && *p != '\'' && *p != '\n') ++p;
          size_t n = static_cast<size_t>(p - from);
          if (n) {
            std::memcpy(to, from, n);
            to += n;
            from = p;
            if (to >= toend) return finish();
          }
        }
        c = get_char();
        if (c == EOF) {
          scrub_warn("end of file in string: inserted '\"'");
          st.state = st.old_state;
          // Closes the string and then ends the line, as if the source had contained both
          // characters.
          unget('\n');
          PUT('"');
          continue;
        }
        if (lex[c] == LEX_STRING_QUOTE) {
          st.state = st.old_state;
          PUT(c);
          continue;
        }
        if (c == '\\') st.state = 6;
        PUT(c);
        continue;
      }

      // The backslash has already gone out, so escapes are passed on undecoded; this state exists
      // so that an escaped quote does not end the string.
      case 6:
        st.state = 5;
        c = get_char();
        switch (c) {
          case '"': case '\\':
          case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
          case 'X': case 'b': case 'f': case 'n': case 'r': case 't': case 'v': case 'x':
            PUT(c);
            continue;
          case '\n':
            // A continued string line reaches the statement loop exactly as written, so
            // it gives the bytes it gives without the scrubber.
            PUT(c);
            continue;
          case EOF:
            scrub_warn("End of file in string: '\"' inserted");
            PUT('"');
            continue;
          default:
            scrub_warn("Unknown escape '\\%c' in string: Ignored", c);
            PUT(c);
            continue;
        }

      case 7:
        c = get_char();
        st.state = 5;
        st.old_state = 8;
        if (c == EOF) {
          if (to != tostart) return finish();
          continue;
        }
        PUT(c);
        continue;

      case 8:
        do c = get_char(); while (c != EOF && c != '\n');
        if (c == EOF) return finish();
        st.state = 0;
        unget('\n');
        continue;

      default:
        break;
    }

    // States 0, 1, 2, 3, 9, 10 and 11: one character by its class.
    c = get_char();
    if (c == EOF) {
      if (st.state == 0) return finish();
      scrub_warn("end of file not at end of a line; newline inserted");
      // Set before the PUT so that the next call sees a finished line and does not add a second
      // newline.
      st.state = 0;
      PUT('\n');
      return finish();
    }

    switch (lex[c]) {
      case LEX_WHITESPACE:
      whitespace:
        do c = get_char(); while (c != EOF && lex[c] == LEX_WHITESPACE);
        if (c == EOF) {
          // An empty result would read as the end of input: go on to the end-of-file
          // action of the state instead.
          if (to != tostart) return finish();
          continue;
        }
        if (st.state == 0) {
          st.state = 1;
          unget(c);
          PUT(' ');
          continue;
        }
        if (lex[c] == LEX_COMMENT_START || c == '/' || lex[c] == LEX_LINE_SEPARATOR) {
          unget(c);
          continue;
        }
        // Joins a label to its colon: `foo :` becomes `foo:`.
        if ((st.state == 2 || st.state == 11) && lex[c] == LEX_COLON) {
          st.state = 1;
          PUT(c);
          continue;
        }
        unget(c);
        switch (st.state) {
          case 2:
          case 11:
            st.state = 3;
            PUT(' ');
            continue;
          case 9:
          case 10:
            // The blank is held back until the next character shows whether it matters: `r1 r2`
            // keeps it, while `r1 , r2` becomes `r1,r2`.
            st.state = 10;
            continue;
          default:  // 1 and 3: the blank goes
            continue;
        }

      case LEX_SYMBOL:
        if (st.state == 10) {
          unget(c);
          st.state = 3;
          PUT(' ');
          continue;
        }
        if (st.state == 3) st.state = 9;
        if (toend - to >= 3 && st.pushback < 0) {
          const char *p = from;
          while (p < fromend && lex[static_cast<unsigned char>(*p)] <= LEX_SYMBOL) ++p;
          size_t run = static_cast<size_t>(p - from);
          if (run > 1) {
            size_t n = run - 1;
            // Leaves space for c before the copied bytes and for one PUT after them: with 10 bytes
            // free, room is 8, and 1 + 8 + 1 fills the area exactly.
            size_t room = static_cast<size_t>(toend - to) - 2;
            if (n > room) n = room;
            *to++ = static_cast<char>(c);
            std::memcpy(to, from, n);
            to += n;
            from += n;
            // The last character of the run was left out of the copy so that it can set the state
            // below; after `r1,` the comma leads back to state 3.
            c = get_char();
          }
        }
        goto other;

      case LEX_OTHER:
      other:
        switch (st.state) {
          case 0: st.state = 11; break;
          case 1: st.state = 2; break;
          case 9: if (lex[c] != LEX_SYMBOL) st.state = 3; break;
          case 10: st.state = 3; break;
          default: break;
        }
        PUT(c);
        continue;

      case LEX_STRING_QUOTE:
        if (st.state == 10) {
          unget(c);
          st.state = 3;
          PUT(' ');
          continue;
        }
        // A string ends any operand symbol before it, so state 9 resumes as 3.
        st.old_state = st.state == 9 ? 3 : st.state;
        st.state = 5;
        PUT(c);
        continue;

      case LEX_ONECHAR_QUOTE: {
        if (st.state == 10) {
          unget(c);
          st.state = 3;
          PUT(' ');
          continue;
        }
        int value = get_char();
        if (value == EOF) {
          scrub_warn("end of file after a one-character quote; \\0 inserted");
          value = 0;
        } else if (value == '\\') {
          int e = get_char();
          if (e == EOF) {
            scrub_warn("end of file in escape character");
            value = '\\';
          } else {
            value = process_escape(e);
          }
        }
        // The closing quote is optional: `'A'` and `'A` both give 65. A one-digit result is put
        // directly; a longer one goes through state -1 because it may not fit in this area.
        std::snprintf(st.out_buf, sizeof st.out_buf, "%d", value);
        int after = get_char();
        if (after != EOF && after != '\'') unget(after);
        if (st.out_buf[1] == '\0') {
          PUT(st.out_buf[0]);
          continue;
        }
        st.old_state = st.state == 9 ? 3 : st.state;
        st.state = -1;
        st.out_string = st.out_buf;
        continue;
      }

      case LEX_COLON:
        if (st.state == 9 || st.state == 10)
          st.state = 3;
        else if (st.state != 3)
          st.state = 1;
        PUT(c);
        continue;

      case LEX_NEWLINE:
        // With two newlines owed, the pushback brings control here twice more, so three newlines
        // go out for this one.
        if (st.add_newlines) {
          --st.add_newlines;
          unget('\n');
        }
        st.state = 0;
        PUT('\n');
        continue;

      case LEX_LINE_SEPARATOR:
        st.state = 0;
        PUT(c);
        continue;

      case LEX_TWOCHAR_COMMENT_1ST: {
        int next = get_char();
        if (next != '*') {
          if (next != EOF) unget(next);
          if (st.state == 9 || st.state == 10) st.state = 3;
          PUT('/');
          continue;
        }
        int prev = 0;
        for (;;) {
          int d = get_char();
          if (d == EOF) {
            scrub_warn("end of file in multiline comment");
            break;
          }
          if (d == '/' && prev == '*') break;
          if (d == '\n') ++st.add_newlines;
          prev = d;
        }
        goto whitespace;
      }

      case LEX_LINE_COMMENT_START:
        if (st.state == 0 || st.state == 1) {
          int d;
          do d = get_char(); while (d != EOF && lex[d] == LEX_WHITESPACE);
          if (d == EOF) {
            scrub_warn("end of file in comment; newline inserted");
            st.state = 0;
            PUT('\n');
            continue;
          }
          // Just a `#` in column 0 can begin a line marker; after a leading blank the state is 1
          // and the line is an ordinary comment.
          if (st.state == 0 && c == '#' && d >= '0' && d <= '9') {
            unget(d);
            st.old_state = 4;
            st.state = -1;
            st.out_string = "\t.appline ";
            continue;
          }
          while (d != EOF && d != '\n') d = get_char();
          if (d == EOF) scrub_warn("EOF in Comment: Newline inserted");
          st.state = 0;
          unget('\n');
          continue;
        }
        // Past the start of a statement the character is plain text, unless it is also an ordinary
        // comment character.
        if (!is_comment_char(c)) goto other;
        goto comment_start;

      case LEX_COMMENT_START:
      comment_start: {
        int d;
        do d = get_char(); while (d != EOF && d != '\n');
        if (d == EOF) scrub_warn("end of file in comment; newline inserted");
        st.state = 0;
        // The newline is put back so that the line still ends and owed newlines are paid.
        unget('\n');
        continue;
      }

      default:
        goto other;
    }
  }
#undef PUT
}
