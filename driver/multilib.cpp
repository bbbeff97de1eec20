// The multilib tables and the choice among them. The tables are named templates, so a
// specs file may replace them; a malformed one ends the run with a message.
#include "driver/multilib.h"

#include <cstdio>
#include <cstring>

#include "driver/specs.h"
#include "driver/zorc.h"

// Chooses the library subdirectory that fits the command line, and can list the available ones.
// build_multilib_texts joins the raw tables into three texts, which specs may replace before they
// are read. set_multilib_dir walks multilib_select through next_entry and tests each option with
// default_arg and used_arg, leaving its answer in multilib_dir, where null means no subdirectory.
// used_arg converts the switches once, on its first call, so the switches and multilib_matches
// must be final by then.
const char *multilib_dir;

namespace {

// The options are separated by spaces; a plain one must be in use and one with '!' must not be.
struct multilib_row {
  const char *dir;
  const char *options;
};

// Order matters, because options listed as defaults are not tested and the first fitting row wins.
// With EB and mips1 as defaults, the rows ".", "eb", "mips1" and "eb/mips1" all ask for the same
// thing, and "." is taken because it comes first.
constexpr multilib_row multilib_raw[] = {
    {".", "!msoft-float !msingle-float !EL !EB !mips1 !mips3"},
    {"soft-float", "msoft-float !msingle-float !EL !EB !mips1 !mips3"},
    {"single", "!msoft-float msingle-float !EL !EB !mips1 !mips3"},
    {"el", "!msoft-float !msingle-float EL !EB !mips1 !mips3"},
    {"eb", "!msoft-float !msingle-float !EL EB !mips1 !mips3"},
    {"mips1", "!msoft-float !msingle-float !EL !EB mips1 !mips3"},
    {"mips3", "!msoft-float !msingle-float !EL !EB !mips1 mips3"},
    {"el/mips1", "!msoft-float !msingle-float EL !EB mips1 !mips3"},
    {"el/mips3", "!msoft-float !msingle-float EL !EB !mips1 mips3"},
    {"eb/mips1", "!msoft-float !msingle-float !EL EB mips1 !mips3"},
    {"eb/mips3", "!msoft-float !msingle-float !EL EB !mips1 mips3"},
    {"soft-float/el", "msoft-float !msingle-float EL !EB !mips1 !mips3"},
    {"soft-float/eb", "msoft-float !msingle-float !EL EB !mips1 !mips3"},
    {"soft-float/mips1", "msoft-float !msingle-float !EL !EB mips1 !mips3"},
    {"soft-float/mips3", "msoft-float !msingle-float !EL !EB !mips1 mips3"},
    {"soft-float/el/mips1", "msoft-float !msingle-float EL !EB mips1 !mips3"},
    {"soft-float/el/mips3", "msoft-float !msingle-float EL !EB !mips1 mips3"},
    {"soft-float/eb/mips1", "msoft-float !msingle-float !EL EB mips1 !mips3"},
    {"soft-float/eb/mips3", "msoft-float !msingle-float !EL EB !mips1 mips3"},
    {"single/el", "!msoft-float msingle-float EL !EB !mips1 !mips3"},
    {"single/eb", "!msoft-float msingle-float !EL EB !mips1 !mips3"},
    {"single/mips1", "!msoft-float msingle-float !EL !EB mips1 !mips3"},
    {"single/mips3", "!msoft-float msingle-float !EL !EB !mips1 mips3"},
    {"single/el/mips1", "!msoft-float msingle-float EL !EB mips1 !mips3"},
    {"single/el/mips3", "!msoft-float msingle-float EL !EB !mips1 mips3"},
    {"single/eb/mips1", "!msoft-float msingle-float !EL EB mips1 !mips3"},
    {"single/eb/mips3", "!msoft-float msingle-float !EL EB !mips1 mips3"},
};
// Three float choices (neither, soft, single) times three for EL and EB times three for mips1 and
// mips3 make 27 rows.
static_assert(sizeof multilib_raw / sizeof multilib_raw[0] == 27);

// Left the switch as given, right the option it counts as, so -m4650 selects the msingle-float
// rows. A switch that stands for itself still needs its pair, or used_arg would never report it.
constexpr const char *multilib_matches_raw[] = {
    "m4650 msingle-float", "msoft-float msoft-float", "msingle-float msingle-float",
    "EL EL", "EB EB", "mips1 mips1", "mips3 mips3",
};

constexpr const char *multilib_defaults_raw[] = {"EB", "mips1"};

// The text is an option name from the right side of multilib_matches, not the switch the user
// typed.
struct matched_switch {
  const char *text;
  int length;
};
matched_switch *mswitches;
// The cut-up entries of multilib_matches: switch names and the options they mean.
const char **match_switch;
const char **match_option;
int n_mswitches = -1;  // not built yet

// Adds the NUL and closes the object being grown, so the next grow starts a new text.
const char *finish_text() {
  util::obstack_1grow(&multilib_obstack, 0);
  return static_cast<const char *>(util::obstack_finish(&multilib_obstack));
}

void grow(const char *text) {
  util::obstack_grow(&multilib_obstack, text, std::strlen(text));
}

[[noreturn]] void invalid(const char *which) {
  fatal("multilib spec `%s' is invalid", which);
}

// Builds one record for each command-line switch that multilib_matches names.
void build_used_switches() {
  // Cut a copy of the matches into its entries: "SWITCH OPTION;" each.
  static char *copy;
  // Cutting writes NULs, so it works on a copy and invalid can still print the whole original. The
  // copy is kept because the names and records point into it.
  copy = save_string(multilib_matches);
  // Each valid entry ends in one ';', so this count bounds both arrays.
  int entries = 0;
  for (const char *q = copy; *q; q++)
    if (*q == ';') entries++;
  const char **first = match_switch =
      static_cast<const char **>(xmalloc((entries + 1) * sizeof(char *)));
  const char **second = match_option =
      static_cast<const char **>(xmalloc((entries + 1) * sizeof(char *)));
  int n = 0;
  for (char *q = copy; *q;) {
    char *start = q;
    while (*q && *q != ' ' && *q != ';') q++;
    if (*q != ' ') invalid(multilib_matches);
    *q++ = 0;
    // For "m4650 msingle-float;" the switch is "m4650" and the option starts here; a second space
    // or a missing ';' is an error.
    char *opt = q;
    while (*q && *q != ';') {
      if (*q == ' ') invalid(multilib_matches);
      q++;
    }
    if (*q != ';') invalid(multilib_matches);
    *q++ = 0;
    first[n] = start;
    second[n] = opt;
    n++;
  }

  // At most one record per switch, thanks to the break below; the extra one avoids a zero size
  // when there are no switches.
  mswitches = static_cast<matched_switch *>(xmalloc((n_switches + 1) * sizeof(matched_switch)));
  n_mswitches = 0;
  for (int i = 0; i < n_switches; i++)
    for (int j = 0; j < n; j++)
      if (std::strcmp(switches[i].name, first[j]) == 0) {
        // For -m4650 this records "msingle-float" with length 13.
        mswitches[n_mswitches].text = second[j];
        mswitches[n_mswitches].length = static_cast<int>(std::strlen(second[j]));
        n_mswitches++;
        break;
      }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One entry of multilib_select starting at P: *DIR and its length, the options up to
// the ';'. Returns the position after the ';'.
struct entry_view {
  // Points into multilib_select and has no NUL of its own, so it is only usable together with
  // dir_length.
  const char *dir;
  int dir_length;
  const char *options;
  int options_length;
};

// Needs a space after the directory and a ';' at the end. "dir ;" is accepted and has no
// conditions, whereas "dir;" ends the run.
const char *next_entry(const char *p, entry_view *e) {
  e->dir = p;
  while (*p && *p != ' ') {
    if (*p == ';') invalid(multilib_select);
    p++;
  }
  if (!*p) invalid(multilib_select);
  e->dir_length = static_cast<int>(p - e->dir);
  p++;
  e->options = p;
  while (*p && *p != ';') p++;
  if (!*p) invalid(multilib_select);
  e->options_length = static_cast<int>(p - e->options);
  return p + 1;
}

}  // namespace

// Assigns all three texts anew, so replacements from specs must come after this call. The finished
// forms are "DIR OPTIONS;" entries, "SWITCH OPTION;" entries and the list "EB mips1".
void build_multilib_texts() {
  for (const multilib_row &row : multilib_raw) {
    grow(row.dir);
    grow(" ");
    grow(row.options);
    grow(";");
  }
  multilib_select = finish_text();
  for (const char *m : multilib_matches_raw) {
    grow(m);
    grow(";");
  }
  multilib_matches = finish_text();
  for (const char *d : multilib_defaults_raw) {
    // Compares pointers, not text, to put a space before every word except the first.
    if (d != multilib_defaults_raw[0]) grow(" ");
    grow(d);
  }
  multilib_defaults = finish_text();
}

// The length is compared first because option is a slice without a NUL; "mips" therefore does not
// match "mips1".
bool used_arg(const char *option, int length) {
  if (n_mswitches < 0) build_used_switches();
  for (int i = 0; i < n_mswitches; i++)
    if (mswitches[i].length == length && std::strncmp(mswitches[i].text, option, length) == 0)
      return true;
  return false;
}

// Looks for a whole word of multilib_defaults, which is read afresh on each call.
bool default_arg(const char *option, int length) {
  for (const char *p = multilib_defaults; *p;) {
    while (is_blank(*p)) p++;
    const char *start = p;
    while (*p && !is_blank(*p)) p++;
    if (p > start && p - start == length && std::strncmp(start, option, length) == 0) return true;
  }
  return false;
}

// If no entry fits, as with -msoft-float and -msingle-float together, multilib_dir keeps its
// earlier value.
void set_multilib_dir() {
  for (const char *p = multilib_select; *p;) {
    // Lets entries stand on separate lines; otherwise the newline would become part of the next
    // directory name.
    if (*p == '\n') {
      p++;
      continue;
    }
    entry_view e;
    p = next_entry(p, &e);
    bool ok = true;
    const char *q = e.options;
    const char *end = e.options + e.options_length;
    while (ok && q < end) {
      while (q < end && *q == ' ') q++;
      if (q >= end) break;
      bool not_arg = *q == '!';
      if (not_arg) q++;
      const char *opt = q;
      while (q < end && *q != ' ') q++;
      int len = static_cast<int>(q - opt);
      // A default is ignored with or without '!'. With only -mips3 given, "." fails on !mips3,
      // while the "mips3" row passes because its !EB and !mips1 are skipped.
      if (len == 0 || default_arg(opt, len)) continue;
      // Equal values mean a conflict: the option is used but forbidden, or wanted but not used.
      if (used_arg(opt, len) == not_arg) ok = false;
    }
    if (ok) {
      if (e.dir_length == 1 && e.dir[0] == '.')
        multilib_dir = nullptr;
      else
        multilib_dir = save_string(e.dir, static_cast<size_t>(e.dir_length));
      return;
    }
  }
}

// Lists entries regardless of the switches given, one per line, such as
// "soft-float/el;@msoft-float@EL".
void print_multilib_info() {
  const char *last_dir = nullptr;
  int last_length = 0;
  for (const char *p = multilib_select; *p;) {
    if (*p == '\n') {
      p++;
      continue;
    }
    entry_view e;
    p = next_entry(p, &e);
    // Compares with the entry just before only, so repeated directories are merged when they are
    // adjacent.
    bool same = last_dir && last_length == e.dir_length &&
                std::strncmp(last_dir, e.dir, e.dir_length) == 0;
    last_dir = e.dir;
    last_length = e.dir_length;
    if (same) continue;

    const char *end = e.options + e.options_length;
    bool skip = false;
    for (const char *q = e.options; q < end && !skip;) {
      while (q < end && *q == ' ') q++;
      const char *opt = q;
      while (q < end && *q != ' ') q++;
      // Drops entries that require a default, since an earlier row covers them; 12 of the 27
      // built-in rows remain.
      if (q > opt && *opt != '!' && default_arg(opt, static_cast<int>(q - opt))) skip = true;
    }
    if (skip) continue;

    std::fwrite(e.dir, 1, static_cast<size_t>(e.dir_length), stdout);
    std::putchar(';');
    for (const char *q = e.options; q < end;) {
      while (q < end && *q == ' ') q++;
      const char *opt = q;
      while (q < end && *q != ' ') q++;
      // Forbidden options are left out, so the "." row prints as ".;" before any extras.
      if (q > opt && *opt != '!') {
        std::putchar('@');
        std::fwrite(opt, 1, static_cast<size_t>(q - opt), stdout);
      }
    }
    // Every word of multilib_extra is added to each printed line, including the one for ".".
    for (const char *q = multilib_extra; *q;) {
      while (is_blank(*q)) q++;
      const char *word = q;
      while (*q && !is_blank(*q)) q++;
      if (q > word) {
        std::putchar('@');
        std::fwrite(word, 1, static_cast<size_t>(q - word), stdout);
      }
    }
    std::putchar('\n');
  }
}
