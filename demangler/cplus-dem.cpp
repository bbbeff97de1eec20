// C++ name demangler: cplus_demangle for the zeb, lucid and arm schemes, the
// operator table and the two operator-name lookups.
//
// Entry points: cplus_demangle, set_cplus_marker_for_demangling,
// set_demangle_allocator, cplus_mangle_opname, cplus_demangle_opname.
// The parser walks NUL-terminated text only: every count that takes
// characters is checked against the text left, and overflowing counts fail.
// It does not look at symbol tables or object files; callers strip any
// target-specific leading character first.
#include "demangler/cplus-dem.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "utility/xmalloc.h"

// Turns a mangled name into a readable C++ declaration. internal_demangle sets up a fresh work
// record, tries the special zeb names, lets demangle_prefix split off the name part and gives what
// is left to demangle_signature; these steps share one cursor into the text and one growing
// dem_string. Types are read by do_type, demangle_args, demangle_template and demangle_qualified,
// which call each other and number argument types for back references. A symbol inside a name goes
// through internal_demangle again with its own record but the same budget. Style, marker and
// allocator are plain globals read during a call, so set them before demangling.
constinit int current_demangling_style = DEMANGLE_ZEB;

namespace {

// The first marker is settable; a marker is never the NUL character.
constinit char cplus_markers[] = {'$', '.', '$', '\0'};

// Blocks from these two functions are released with std::free throughout, so replacements must
// return memory that std::free accepts. Their results are used without a null test, so they must
// not return null when memory runs out.
constinit demangle_allocator dem_alloc = {xmalloc, xrealloc};

// Guards against names built to exhaust the stack or to expand back
// references exponentially ("FT0T0_v", then "FT1T1_v", ...). Real names stay
// far below both limits.
constexpr int max_nesting = 400;
// Types, the length of their text and qualifier counts are charged against this total of 4194304
// units, which fits even a 32-bit long.
constexpr long max_work_units = 1L << 22;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
// strchr also finds the terminator of the list, so without the first test the end of a name would
// count as a marker.
bool is_marker(char c) { return c != '\0' && std::strchr(cplus_markers, c) != nullptr; }

// First marker at or after text, or null.
const char *next_marker(const char *text) {
  for (; *text; ++text)
    if (is_marker(*text)) return text;
  return nullptr;
}

// True when at least n characters are left at text.
bool has_text(const char *text, long n) {
  // A negative n is how consume_count reports overflow, so callers may pass its result straight in
  // and get a refusal.
  if (n < 0) return false;
  // Stops at the first NUL, so a huge count from the name never leads to a read beyond the text.
  for (long i = 0; i < n; i++)
    if (text[i] == '\0') return false;
  return true;
}

// ---------------------------------------------------------------------------
// Text buffer. Not NUL-terminated until the end; empty when all pointers
// are null. Room is kept in front as well as behind, so that building a
// declarator by prepending stays linear. The destructor frees it, so early
// returns do not leak.

struct dem_string {
  // The four pointers are either all null or lie in one block with a <= b <= p <= e. Only a may be
  // passed to free, because b moves whenever text is prepended.
  char *a = nullptr;  // start of space
  char *b = nullptr;  // start of text
  char *p = nullptr;  // end of text
  char *e = nullptr;  // end of space

  dem_string() = default;
  // The destructor frees the block, so a copied object would free it a second time.
  dem_string(const dem_string &) = delete;
  dem_string &operator=(const dem_string &) = delete;
  ~dem_string() { std::free(a); }
};

size_t string_length(const dem_string &s) { return size_t(s.p - s.b); }
bool string_empty(const dem_string &s) { return s.b == s.p; }

// Room for n more characters behind the text.
void string_need(dem_string &s, size_t n) {
  // The first block has no room in front; string_need_front makes that when something is
  // prepended.
  if (s.a == nullptr) {
    if (n < 32) n = 32;
    s.a = s.b = s.p = static_cast<char *>(dem_alloc.xmalloc(n));
    s.e = s.a + n;
  } else if (size_t(s.e - s.p) < n) {
    // Offsets are saved because xrealloc may move the block. With 30 characters used, 2 free and
    // 10 wanted, n becomes 80, leaving 50 free behind the text; the room in front keeps its size.
    size_t front = size_t(s.b - s.a);
    size_t used = string_length(s);
    n = 2 * (used + n);
    s.a = static_cast<char *>(dem_alloc.xrealloc(s.a, front + n));
    s.b = s.a + front;
    s.p = s.b + used;
    s.e = s.b + n;
  }
}

// Room for n more characters in front of the text.
void string_need_front(dem_string &s, size_t n) {
  // An existing block with enough front room is used as it is. Otherwise the text must shift to a
  // new offset, which a realloc would not do, so a new block is built: 10 characters used and 3
  // wanted give 26, raised to 32 in front. Doubling keeps repeated prepending linear overall.
  if (s.a != nullptr && size_t(s.b - s.a) >= n) return;
  size_t used = string_length(s);
  size_t back = size_t(s.e - s.p);
  size_t front = 2 * (used + n);
  if (front < 32) front = 32;
  char *space = static_cast<char *>(dem_alloc.xmalloc(front + used + back));
  if (used != 0) std::memcpy(space + front, s.b, used);
  std::free(s.a);
  s.a = space;
  s.b = space + front;
  s.p = s.b + used;
  s.e = s.p + back;
}

// Leaves the null state, so the string can be filled again and the destructor has nothing more to
// free.
void string_delete(dem_string &s) {
  std::free(s.a);
  s.a = s.b = s.p = s.e = nullptr;
}

// Keeps the block for reuse and turns the room in front back into room behind.
void string_clear(dem_string &s) { s.b = s.p = s.a; }

// The text must not lie inside s itself, since string_need may move the block. Returning early for
// n == 0 leaves an unused string null and keeps a null source away from memcpy.
void string_appendn(dem_string &s, const char *text, size_t n) {
  if (n == 0) return;
  string_need(s, n);
  std::memcpy(s.p, text, n);
  s.p += n;
}

void string_append(dem_string &s, const char *text) {
  if (text == nullptr || *text == '\0') return;
  string_appendn(s, text, std::strlen(text));
}

void string_appends(dem_string &s, const dem_string &v) {
  if (!string_empty(v)) string_appendn(s, v.b, string_length(v));
}

// The same rule holds as for appending: the source must not lie in s, because string_need_front
// may free the old block before the copy.
void string_prependn(dem_string &s, const char *text, size_t n) {
  if (n == 0) return;
  string_need_front(s, n);
  s.b -= n;
  std::memcpy(s.b, text, n);
}

void string_prepend(dem_string &s, const char *text) {
  if (text == nullptr || *text == '\0') return;
  string_prependn(s, text, std::strlen(text));
}

void string_prepends(dem_string &s, const dem_string &v) {
  if (!string_empty(v)) string_prependn(s, v.b, string_length(v));
}

// An empty string gets no blank, so "i" gives "int" while "Ui" gives "unsigned int".
void append_blank(dem_string &s) {
  if (!string_empty(s)) string_append(s, " ");
}

// Drops everything after the first len characters.
void string_truncate(dem_string &s, size_t len) {
  // This undoes appends alone: once something has been prepended, the first len characters are no
  // longer the old text. len must not exceed the present length.
  if (s.a != nullptr) s.p = s.b + len;
}

// A NUL-terminated copy of n characters from the allocator.
char *copy_text(const char *text, size_t n) {
  // The caller owns the copy and releases it with std::free. A null text is fine when n is 0, as
  // for the text of an empty dem_string.
  char *tem = static_cast<char *>(dem_alloc.xmalloc(n + 1));
  if (n != 0) std::memcpy(tem, text, n);
  tem[n] = '\0';
  return tem;
}

// ---------------------------------------------------------------------------
// Work record, one per call.

struct demangle_budget {
  // depth goes up and down with the recursion, while units only grows. Nested symbols are given
  // the same record, so wrapping a name inside another does not start the limits afresh.
  int depth;
  long units;
};

struct demangle_work {
  int options;
  // The index of an entry is its number in back references. The mangled text is kept rather than
  // the result, because a reference is parsed again.
  char **typevec;     // remembered types, each a copy of its mangled text
  int ntypes;
  int typevec_size;   // 3, then doubled
  // In constructor and destructor, bit 0 means that the next class name must be repeated as the
  // member name, and the value 2 marks a global constructor or destructor key. The class code
  // tests bit 0 and subtracts 1, so 3 falls back to 2 and the key survives.
  int constructor;
  int destructor;
  int static_type;
  int const_type;
  // Null means that no template function is being read; append_template_parm then prints parameter
  // numbers. Slots stay null until their argument has been read.
  char **tmpl_argvec;  // argument texts of the current template function
  int ntmpl_args;
  demangle_budget *budget;  // shared with nested calls
};

bool auto_style(const demangle_work *w) { return w->options & DEMANGLE_AUTO; }
bool zeb_style(const demangle_work *w) { return w->options & DEMANGLE_ZEB; }
bool lucid_style(const demangle_work *w) { return w->options & DEMANGLE_LUCID; }
bool arm_style(const demangle_work *w) { return w->options & DEMANGLE_ARM; }
// Automatic style shares most zeb rules, but the template function and return type cases in
// demangle_signature ask for zeb_style itself.
bool zeb_like(const demangle_work *w) { return auto_style(w) || zeb_style(w); }
bool lucid_or_arm(const demangle_work *w) { return lucid_style(w) || arm_style(w); }
bool print_params(const demangle_work *w) { return w->options & DEMANGLE_PARAMS; }
bool print_ansi(const demangle_work *w) { return w->options & DEMANGLE_ANSI; }
bool java(const demangle_work *w) { return w->options & DEMANGLE_JAVA; }
const char *scope_sep(const demangle_work *w) { return java(w) ? "." : "::"; }

// Counts toward the per-call work limit; false once it is used up.
bool charge(demangle_work *work, long units) {
  // The units are added even when the limit is passed, so after one refusal the later charges fail
  // too and the whole parse unwinds.
  work->budget->units += units;
  return work->budget->units <= max_work_units;
}

// The depth goes up even when the answer is false, so each call needs its leave_nesting on the
// failure path as well.
bool enter_nesting(demangle_work *work) { return ++work->budget->depth <= max_nesting; }
void leave_nesting(demangle_work *work) { --work->budget->depth; }

// A copy is needed because start may point into a temporary buffer, such as the one in
// demangle_arm_pt, that is gone before the type is referred to. The vector grows 3, 6, 12 and so
// on.
void remember_type(demangle_work *work, const char *start, size_t len) {
  if (work->ntypes >= work->typevec_size) {
    work->typevec_size = work->typevec_size == 0 ? 3 : work->typevec_size * 2;
    work->typevec = static_cast<char **>(
        dem_alloc.xrealloc(work->typevec, sizeof(char *) * size_t(work->typevec_size)));
  }
  work->typevec[work->ntypes++] = copy_text(start, len);
}

// Forgets the remembered types from number keep on.
void forget_types_from(demangle_work *work, int keep) {
  while (work->ntypes > keep) {
    --work->ntypes;
    std::free(work->typevec[work->ntypes]);
    work->typevec[work->ntypes] = nullptr;
  }
}

void forget_types(demangle_work *work) { forget_types_from(work, 0); }

void forget_template_args(demangle_work *work) {
  if (work->tmpl_argvec == nullptr) return;
  // After a failed parse the later slots are still null, which free accepts.
  for (int i = 0; i < work->ntmpl_args; i++) std::free(work->tmpl_argvec[i]);
  std::free(work->tmpl_argvec);
  work->tmpl_argvec = nullptr;
  work->ntmpl_args = 0;
}

void release_work(demangle_work *work) {
  forget_types(work);
  std::free(work->typevec);
  work->typevec = nullptr;
  work->typevec_size = 0;
  forget_template_args(work);
}

// ---------------------------------------------------------------------------
// Counts in the mangled text.

// A run of decimal digits: 0 when there is none, -1 when it overflows.
int consume_count(const char **type) {
  // The whole run is consumed even on overflow. A result of 0 stands both for "0" and for no
  // digits, so callers that need a number look at the first character beforehand.
  int count = 0;
  bool overflow = false;
  while (is_digit(**type)) {
    int digit = **type - '0';
    // Tests before multiplying, as signed overflow is undefined. With a 32-bit int, 214748364
    // followed by 7 still fits as 2147483647, while 214748364 followed by 8 is refused.
    if (count > (INT_MAX - digit) / 10)
      overflow = true;
    else
      count = count * 10 + digit;
    (*type)++;
  }
  return overflow ? -1 : count;
}

// A single digit, or "_" digits "_"; anything else is -1.
int consume_count_with_underscores(const char **mangled) {
  int idx;
  // "_12_" gives 12 and "7" gives 7, while "12" gives 1 and leaves the "2" for the next reader.
  // That is how an index and a level can stand side by side.
  if (**mangled == '_') {
    (*mangled)++;
    if (!is_digit(**mangled)) return -1;
    idx = consume_count(mangled);
    if (idx < 0 || **mangled != '_') return -1;
    (*mangled)++;
  } else {
    if (!is_digit(**mangled)) return -1;
    idx = **mangled - '0';
    (*mangled)++;
  }
  return idx;
}

// A single digit; a longer run counts whole only when "_" ends it.
bool get_count(const char **type, int *count) {
  // "12_" gives 12 and skips the "_"; "12" gives 1 and leaves "2"; "3_" gives 3 and leaves the
  // "_", because the longer form is looked for only when a second digit follows.
  if (!is_digit(**type)) return false;
  *count = **type - '0';
  (*type)++;
  if (is_digit(**type)) {
    const char *p = *type;
    int n = *count;
    bool overflow = false;
    do {
      int digit = *p - '0';
      if (n > (INT_MAX - digit) / 10)
        overflow = true;
      else
        n = n * 10 + digit;
      p++;
    } while (is_digit(*p));
    if (*p == '_') {
      // Overflow matters just here: without the closing "_" the first digit alone was taken, and
      // the rest of the run belongs to what follows.
      if (overflow) return false;
      *type = p + 1;
      *count = n;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Operator table: lookups run over exactly these rows, in this order.

}  // namespace

// The order decides what cplus_mangle_opname answers where several rows share a spelling: "*="
// gives "amu" and not "aml", and "->" gives "pt" and not "rf". The new and delete rows begin with
// a blank because their text is put straight after "operator".
constexpr optable_row optable[optable_size] = {
    {"nw", " new", DEMANGLE_ANSI},
    {"dl", " delete", DEMANGLE_ANSI},
    {"new", " new", 0},
    {"delete", " delete", 0},
    {"vn", " new []", DEMANGLE_ANSI},
    {"vd", " delete []", DEMANGLE_ANSI},
    {"as", "=", DEMANGLE_ANSI},
    {"ne", "!=", DEMANGLE_ANSI},
    {"eq", "==", DEMANGLE_ANSI},
    {"ge", ">=", DEMANGLE_ANSI},
    {"gt", ">", DEMANGLE_ANSI},
    {"le", "<=", DEMANGLE_ANSI},
    {"lt", "<", DEMANGLE_ANSI},
    {"plus", "+", 0},
    {"pl", "+", DEMANGLE_ANSI},
    {"apl", "+=", DEMANGLE_ANSI},
    {"minus", "-", 0},
    {"mi", "-", DEMANGLE_ANSI},
    {"ami", "-=", DEMANGLE_ANSI},
    {"mult", "*", 0},
    {"ml", "*", DEMANGLE_ANSI},
    {"amu", "*=", DEMANGLE_ANSI},
    {"aml", "*=", DEMANGLE_ANSI},
    {"convert", "+", 0},
    {"negate", "-", 0},
    {"trunc_mod", "%", 0},
    {"md", "%", DEMANGLE_ANSI},
    {"amd", "%=", DEMANGLE_ANSI},
    {"trunc_div", "/", 0},
    {"dv", "/", DEMANGLE_ANSI},
    {"adv", "/=", DEMANGLE_ANSI},
    {"truth_andif", "&&", 0},
    {"aa", "&&", DEMANGLE_ANSI},
    {"truth_orif", "||", 0},
    {"oo", "||", DEMANGLE_ANSI},
    {"truth_not", "!", 0},
    {"nt", "!", DEMANGLE_ANSI},
    {"postincrement", "++", 0},
    {"pp", "++", DEMANGLE_ANSI},
    {"postdecrement", "--", 0},
    {"mm", "--", DEMANGLE_ANSI},
    {"bit_ior", "|", 0},
    {"or", "|", DEMANGLE_ANSI},
    {"aor", "|=", DEMANGLE_ANSI},
    {"bit_xor", "^", 0},
    {"er", "^", DEMANGLE_ANSI},
    {"aer", "^=", DEMANGLE_ANSI},
    {"bit_and", "&", 0},
    {"ad", "&", DEMANGLE_ANSI},
    {"aad", "&=", DEMANGLE_ANSI},
    {"bit_not", "~", 0},
    {"co", "~", DEMANGLE_ANSI},
    {"call", "()", 0},
    {"cl", "()", DEMANGLE_ANSI},
    {"alshift", "<<", 0},
    {"ls", "<<", DEMANGLE_ANSI},
    {"als", "<<=", DEMANGLE_ANSI},
    {"arshift", ">>", 0},
    {"rs", ">>", DEMANGLE_ANSI},
    {"ars", ">>=", DEMANGLE_ANSI},
    {"component", "->", 0},
    {"pt", "->", DEMANGLE_ANSI},
    {"rf", "->", DEMANGLE_ANSI},
    {"indirect", "*", 0},
    {"method_call", "->()", 0},
    {"addr", "&", 0},
    {"array", "[]", 0},
    {"vc", "[]", DEMANGLE_ANSI},
    {"compound", ", ", 0},
    {"cm", ", ", DEMANGLE_ANSI},
    {"cond", "?:", 0},
    {"cn", "?:", DEMANGLE_ANSI},
    {"max", ">?", 0},
    {"mx", ">?", DEMANGLE_ANSI},
    {"min", "<?", 0},
    {"mn", "<?", DEMANGLE_ANSI},
    {"nop", "", 0},
    {"rm", "->*", DEMANGLE_ANSI},
};

namespace {

constexpr bool optable_is_sound() {
  // The lookups call strlen on these strings, so a null one must stop the build. Other flag bits
  // are refused because cplus_mangle_opname compares the DEMANGLE_ANSI bit alone and would ignore
  // them.
  for (const optable_row &row : optable)
    if (row.in == nullptr || row.out == nullptr || (row.flags & ~DEMANGLE_ANSI) != 0) return false;
  return true;
}
static_assert(optable_is_sound());

// First row whose code is exactly the n characters at code, or null.
const optable_row *find_opcode(const char *code, size_t n) {
  // Equal length is required before comparing, so "ad" does not match "adv". The code need not be
  // NUL-terminated after its n characters, and the row flags play no part.
  for (const optable_row &row : optable)
    if (std::strlen(row.in) == n && std::memcmp(row.in, code, n) == 0) return &row;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The parser proper.

char *internal_demangle(const char *mangled, int options, demangle_budget *budget);
bool do_type(demangle_work *work, const char **mangled, dem_string &result);
bool demangle_args(demangle_work *work, const char **mangled, dem_string &declp);
bool demangle_template(demangle_work *work, const char **mangled, dem_string &tname,
                       dem_string *trawname, bool is_type);
bool demangle_qualified(demangle_work *work, const char **mangled, dem_string &result,
                        bool isfuncname, bool append);
bool zeb_special(demangle_work *work, const char **mangled, dem_string &declp);

// "__pt__" inside the n characters at mangled, followed by a count whose
// characters reach exactly their end, the first of them "_". Answers 1 with
// anchor at "__pt__" and args after the "_", 0 when the form is absent, -1
// when its count overflows.
int arm_pt(const demangle_work *work, const char *mangled, size_t n, const char **anchor,
           const char **args) {
  // Worked example: in "vec__pt__2_i" the count 2 covers "_i" and ends with the name, so anchor
  // points at "__pt__" and args at "i".
  if (!arm_style(work) || n < 6) return 0;
  const char *end = mangled + n;
  const char *found = nullptr;
  for (size_t i = 0; i + 6 <= n; ++i)
    if (std::memcmp(mangled + i, "__pt__", 6) == 0) {
      found = mangled + i;
      break;
    }
  if (found == nullptr) return 0;
  const char *p = found + 6;
  int len = consume_count(&p);
  if (len < 0) return -1;
  // The digits may run on beyond the n characters into the text behind, so p is compared with end
  // before the distance and the character are looked at.
  if (len > 0 && p < end && end - p == len && *p == '_') {
    *anchor = found;
    *args = p + 1;
    return 1;
  }
  return 0;
}

// The n characters at *mangled as a class name, or as an arm template
// instance "name<type,type>".
bool demangle_arm_pt(demangle_work *work, const char **mangled, size_t n, dem_string &declp) {
  // The caller must already have checked that n characters are there. On failure *mangled has not
  // moved and declp is untouched, because the result is built in out first.
  const char *anchor = nullptr;
  const char *args = nullptr;
  const char *end = *mangled + n;
  int form = arm_pt(work, *mangled, n, &anchor, &args);
  if (form < 0) return false;
  if (form == 0) {
    string_appendn(declp, *mangled, n);
    *mangled = end;
    return true;
  }
  // Parse the argument types from a copy that ends with the name, so that no
  // type can run on into the text behind it.
  dem_string text;
  string_appendn(text, args, size_t(end - args));
  string_appendn(text, "", 1);
  // Taken after both appends, since appending may move the buffer.
  const char *q = text.b;
  const char *qend = text.b + (end - args);
  dem_string out;
  string_appendn(out, *mangled, size_t(anchor - *mangled));
  string_append(out, "<");
  dem_string arg;
  while (q < qend) {
    const char *before = q;
    // do_type accepts "_" without consuming it, so an argument that makes no progress has to fail
    // or the loop would never end.
    if (!do_type(work, &q, arg) || q == before) return false;
    string_appends(out, arg);
    string_append(out, ",");
  }
  // Removes the comma after the last argument. With an empty list the last character is "<" and
  // stays: "vec__pt__1_" becomes "vec<>".
  if (out.p[-1] == ',') --out.p;
  string_append(out, ">");
  string_appends(declp, out);
  *mangled = end;
  return true;
}

// A count and that many characters.
bool demangle_class_name(demangle_work *work, const char **mangled, dem_string &declp) {
  int n = consume_count(mangled);
  if (n < 0 || !has_text(*mangled, n)) return false;
  return demangle_arm_pt(work, mangled, size_t(n), declp);
}

// A counted class name in front of the declaration; a pending constructor or
// destructor makes the declaration the class's own.
bool demangle_class(demangle_work *work, const char **mangled, dem_string &declp) {
  // With a constructor pending, "3foo" turns an empty declaration into "foo" and then "foo::foo";
  // with a destructor pending it becomes "foo::~foo". The class name goes in before the "~", since
  // each step prepends.
  dem_string class_name;
  if (!demangle_class_name(work, mangled, class_name)) return false;
  if ((work->constructor & 1) || (work->destructor & 1)) {
    string_prepends(declp, class_name);
    if (work->destructor & 1) {
      string_prepend(declp, "~");
      work->destructor -= 1;
    } else {
      work->constructor -= 1;
    }
  }
  string_prepend(declp, scope_sep(work));
  string_prepends(declp, class_name);
  return true;
}

bool demangle_fund_type(demangle_work *work, const char **mangled, dem_string &result) {
  for (bool done = false; !done;) {
    switch (**mangled) {
      case 'C':
        (*mangled)++;
        // The qualifier is consumed whether or not it is printed, so the rest parses the same
        // under both options.
        if (print_ansi(work)) {
          append_blank(result);
          string_append(result, "const");
        }
        break;
      case 'V':
        (*mangled)++;
        if (print_ansi(work)) {
          append_blank(result);
          string_append(result, "volatile");
        }
        break;
      case 'U':
        (*mangled)++;
        append_blank(result);
        string_append(result, "unsigned");
        break;
      case 'S':
        (*mangled)++;
        append_blank(result);
        string_append(result, "signed");
        break;
      case 'J':
        (*mangled)++;
        append_blank(result);
        string_append(result, "__complex");
        break;
      default:
        done = true;
        break;
    }
  }

  const char *name = nullptr;
  switch (**mangled) {
    case '\0':
    case '_':
      // Qualifiers may stand alone, so "U_" is "unsigned". The cursor stays on the "_" or the end,
      // which the caller still needs to see.
      return true;
    case 'b': name = "bool"; break;
    case 'c': name = "char"; break;
    case 'd': name = "double"; break;
    case 'f': name = "float"; break;
    case 'i': name = "int"; break;
    case 'l': name = "long"; break;
    case 'r': name = "long double"; break;
    case 's': name = "short"; break;
    case 'v': name = "void"; break;
    case 'w': name = "wchar_t"; break;
    case 'x': name = "long long"; break;
    case 'G':
      (*mangled)++;
      // consume_count gives 0 for a missing number, which would pass as an empty class name, so a
      // digit is demanded first. The default case below does the same and thereby rejects unknown
      // letters.
      if (!is_digit(**mangled)) return false;
      append_blank(result);
      return demangle_class_name(work, mangled, result);
    case 't':
      append_blank(result);
      // demangle_template steps over the "t" itself, so the cursor is left on it.
      return demangle_template(work, mangled, result, nullptr, true);
    default:
      if (!is_digit(**mangled)) return false;
      append_blank(result);
      return demangle_class_name(work, mangled, result);
  }
  (*mangled)++;
  append_blank(result);
  string_append(result, name);
  return true;
}

// Template parameter number idx: its argument's text inside a template
// function, else "T<idx>".
void append_template_parm(demangle_work *work, int idx, dem_string &result) {
  // read_template_parm has checked idx against the number of arguments. An argument that refers to
  // one not yet read finds a null slot, and string_append adds nothing for it.
  if (work->tmpl_argvec != nullptr) {
    string_append(result, work->tmpl_argvec[idx]);
  } else {
    char buf[24];
    std::snprintf(buf, sizeof buf, "T%d", idx);
    string_append(result, buf);
  }
}

// "X" or "Y" already skipped: an index and a level.
bool read_template_parm(demangle_work *work, const char **mangled, int *idx) {
  *idx = consume_count_with_underscores(mangled);
  if (*idx == -1) return false;
  // The range counts only when argument texts exist; without them the number is merely printed.
  // The level is read and dropped, but must be well formed.
  if (work->tmpl_argvec != nullptr && *idx >= work->ntmpl_args) return false;
  return consume_count_with_underscores(mangled) != -1;
}

// Modifiers are gathered in decl from the outside in, pointers in front and arrays or parameter
// lists behind, then the base type is written and decl put after it. With parameters printed,
// "PFi_c" makes decl "*", "(*)" and "(*)(int)", and the result is "char (*)(int)".
bool do_type_body(demangle_work *work, const char **mangled, dem_string &result) {
  dem_string decl;
  const char *remembered_type = nullptr;

  for (bool done = false; !done;) {
    switch (**mangled) {
      case 'P':
      case 'p':
        (*mangled)++;
        if (!java(work)) string_prepend(decl, "*");
        break;

      case 'R':
        (*mangled)++;
        string_prepend(decl, "&");
        break;

      case 'A': {
        // "PA3_i" turns "*" into "(*)[3]" and gives "int (*)[3]". The bound is copied as text, so
        // its size does not matter, and it may be missing, as in "A_i".
        const char *p = ++(*mangled);
        string_prepend(decl, "(");
        string_append(decl, ")[");
        while (is_digit(**mangled)) ++(*mangled);
        if (**mangled != '_') return false;
        string_appendn(decl, p, size_t(*mangled - p));
        string_append(decl, "]");
        ++(*mangled);
        break;
      }

      case 'T': {
        // The rest of this type is read from the remembered one; the caller's
        // position stays after the number.
        (*mangled)++;
        int n;
        // Following a reference stays in this loop and adds no nesting, so the charge is what
        // bounds a chain of references.
        if (!get_count(mangled, &n) || n >= work->ntypes || !charge(work, 1)) return false;
        // This points at the remembered text, not at the slot, so it stays valid if argument types
        // read later make the vector grow and move. The variable lives outside the loop because
        // mangled refers to it from here on.
        remembered_type = work->typevec[n];
        mangled = &remembered_type;
        break;
      }

      case 'F':
        (*mangled)++;
        // The parentheses keep the pointer from reading as part of the return type: "(*)(int)" is
        // a pointer to a function, "*(int)" would not be.
        if (!string_empty(decl) && decl.b[0] == '*') {
          string_prepend(decl, "(");
          string_append(decl, ")");
        }
        // demangle_args returns straight after the "e" of an open parameter list, so what follows
        // has to be checked here. The end of the text is accepted, and the type then has no return
        // type.
        if (!demangle_args(work, mangled, decl) || (**mangled != '_' && **mangled != '\0'))
          return false;
        if (**mangled == '_') (*mangled)++;
        break;

      case 'M':
      case 'O': {
        bool member = **mangled == 'M';
        (*mangled)++;
        if (!is_digit(**mangled) && **mangled != 't') return false;
        // Built around what decl already holds. For "PM3fooFi_v" the steps are "*", "*)", "::*)",
        // "foo::*)" and "(foo::*)", then the parameter list, giving "void (foo::*)(int)".
        // "PO3foo_i" has no parameter list and gives "int (foo::*)".
        string_append(decl, ")");
        string_prepend(decl, scope_sep(work));
        if (is_digit(**mangled)) {
          int n = consume_count(mangled);
          if (n < 0 || !has_text(*mangled, n)) return false;
          string_prependn(decl, *mangled, size_t(n));
          *mangled += n;
        } else {
          dem_string temp;
          if (!demangle_template(work, mangled, temp, nullptr, true)) return false;
          string_prepends(decl, temp);
        }
        string_prepend(decl, "(");
        bool constp = false;
        bool volatilep = false;
        if (member) {
          if (**mangled == 'C') {
            (*mangled)++;
            constp = true;
          }
          if (**mangled == 'V') {
            (*mangled)++;
            volatilep = true;
          }
          if (**mangled != 'F') return false;
          (*mangled)++;
          if (!demangle_args(work, mangled, decl)) return false;
        }
        if (**mangled != '_') return false;
        (*mangled)++;
        if (print_ansi(work)) {
          // The qualifiers come before the F in the text but are written after the parameter list,
          // so they are kept in flags until now.
          if (constp) {
            append_blank(decl);
            string_append(decl, "const");
          }
          if (volatilep) {
            append_blank(decl);
            string_append(decl, "volatile");
          }
        }
        break;
      }

      case 'G':
        (*mangled)++;
        break;

      case 'C':
        (*mangled)++;
        if (print_ansi(work)) {
          // Because modifiers are read from the outside in, "PCc" gives "char const *", while
          // "CPc" puts the "*" in front of "const" and gives "char *const".
          if (!string_empty(decl)) string_prepend(decl, " ");
          string_prepend(decl, "const");
        }
        break;

      default:
        done = true;
        break;
    }
  }

  bool success;
  switch (**mangled) {
    case 'Q':
      success = demangle_qualified(work, mangled, result, false, true);
      break;
    case 'X':
    case 'Y': {
      (*mangled)++;
      int idx;
      success = read_template_parm(work, mangled, &idx);
      if (success) append_template_parm(work, idx, result);
      break;
    }
    default:
      success = demangle_fund_type(work, mangled, result);
      break;
  }
  if (!success) return false;
  if (!string_empty(decl)) {
    string_append(result, " ");
    string_appends(result, decl);
  }
  return true;
}

// One type into result (cleared first); on failure result is emptied.
bool do_type(demangle_work *work, const char **mangled, dem_string &result) {
  // Clearing keeps the block, so loops can pass the same buffer for each argument without
  // allocating anew.
  string_clear(result);
  // If nesting is refused the rest is skipped, but leave_nesting still runs to match the count.
  bool success = enter_nesting(work) && charge(work, 1) && do_type_body(work, mangled, result);
  leave_nesting(work);
  // Back references can double the text at each step while the name grows by a few characters, so
  // the output length is charged as well as the number of types.
  if (success) success = charge(work, long(string_length(result)));
  if (!success) string_delete(result);
  return success;
}

// One argument type, remembered for later back references.
bool do_arg(demangle_work *work, const char **mangled, dem_string &result) {
  const char *start = *mangled;
  if (!do_type(work, mangled, result)) return false;
  // Remembered after parsing, so types inside a function type get lower numbers than the type
  // itself: in "PFi_c" the "i" comes first, then the whole.
  remember_type(work, start, size_t(*mangled - start));
  return true;
}

bool demangle_args(demangle_work *work, const char **mangled, dem_string &declp) {
  bool need_comma = false;
  dem_string arg;

  // Without DEMANGLE_PARAMS the types are still parsed, because the cursor must reach the end of
  // the list and the numbering must stay right; only the text is dropped.
  if (print_params(work)) {
    string_append(declp, "(");
    if (**mangled == '\0') string_append(declp, "void");
  }

  // The "_" is left for the caller, for whom it may introduce a return type.
  while (**mangled != '_' && **mangled != '\0' && **mangled != 'e') {
    if (**mangled == 'N' || **mangled == 'T') {
      char temptype = *(*mangled)++;
      int r = 1;
      // "T0" repeats type 0 once. "N20" repeats it twice: get_count takes just the "2", as no "_"
      // ends the run, and the next call reads the "0".
      if (temptype == 'N' && !get_count(mangled, &r)) return false;
      int t;
      if (arm_style(work) && work->ntypes >= 10) {
        // With ten or more types the number may have more than one digit.
        t = consume_count(mangled);
        // For "T12" get_count would stop after the "1". Zero is refused because the numbers start
        // at 1 in this style.
        if (t <= 0) return false;
      } else if (!get_count(mangled, &t)) {
        return false;
      }
      // Lucid and arm count the remembered types from 1, so "T1" means entry 0.
      if (lucid_or_arm(work)) t--;
      if (t < 0 || t >= work->ntypes) return false;
      while (--r >= 0) {
        // Fetched again in each round, since do_type moves tem and may make the vector grow. A
        // huge repeat count ends when do_type's charge is refused. The repeated type gets no
        // number of its own.
        const char *tem = work->typevec[t];
        if (need_comma && print_params(work)) string_append(declp, ", ");
        if (!do_type(work, &tem, arg)) return false;
        if (print_params(work)) string_appends(declp, arg);
        need_comma = true;
      }
    } else {
      if (need_comma && print_params(work)) string_append(declp, ", ");
      if (!do_arg(work, mangled, arg)) return false;
      if (print_params(work)) string_appends(declp, arg);
      need_comma = true;
    }
  }

  if (**mangled == 'e') {
    (*mangled)++;
    if (print_params(work)) {
      if (need_comma) string_append(declp, ",");
      string_append(declp, "...");
    }
  }
  if (print_params(work)) string_append(declp, ")");
  return true;
}

// How a template value argument is written, by the first letter of its type.
enum class value_kind { integral, character, boolean, real, pointer };

bool value_kind_of(const char *type, value_kind *kind) {
  // Skips qualifiers until a letter decides: "Ui" passes over U and falls to integral at "i",
  // while "PCc" is a pointer at once. The end of the text also takes the default case, so the scan
  // cannot run beyond it.
  for (;; ++type) {
    switch (*type) {
      case 'C': case 'S': case 'U': case 'V': case 'F': case 'M': case 'O': case 'J':
        continue;
      case 'P': case 'p': case 'R':
        *kind = value_kind::pointer;
        return true;
      case 'T':
      case 'v':
        return false;
      case 'b':
        *kind = value_kind::boolean;
        return true;
      case 'c':
        *kind = value_kind::character;
        return true;
      case 'd': case 'f': case 'r':
        *kind = value_kind::real;
        return true;
      default:
        *kind = value_kind::integral;
        return true;
    }
  }
}

void append_digits(const char **mangled, dem_string &s) {
  // Copied as text rather than converted, so a value of any length is kept exactly.
  const char *start = *mangled;
  while (is_digit(**mangled)) (*mangled)++;
  string_appendn(s, start, size_t(*mangled - start));
}

void append_minus(const char **mangled, dem_string &s) {
  if (**mangled == 'm') {
    string_append(s, "-");
    (*mangled)++;
  }
}

// The value that follows a value argument's type.
bool demangle_template_value(demangle_work *work, const char **mangled, value_kind kind,
                             dem_string &s) {
  // The value is itself a template parameter, so no literal follows, whatever the kind.
  if (**mangled == 'Y') {
    (*mangled)++;
    int idx;
    if (!read_template_parm(work, mangled, &idx)) return false;
    append_template_parm(work, idx, s);
    return true;
  }
  switch (kind) {
    case value_kind::integral:
      append_minus(mangled, s);
      append_digits(mangled, s);
      return true;
    case value_kind::character: {
      append_minus(mangled, s);
      int val = consume_count(mangled);
      // Code 65 gives 'A' in ASCII. Zero is refused because a NUL would cut the finished text
      // short; the same test catches a missing number and an overflowing one.
      if (val <= 0) return false;
      char text[3] = {'\'', char(val), '\''};
      string_appendn(s, text, 3);
      return true;
    }
    case value_kind::boolean: {
      int val = consume_count(mangled);
      if (val == 0)
        string_append(s, "false");
      else if (val == 1)
        string_append(s, "true");
      else
        return false;
      return true;
    }
    case value_kind::real:
      append_minus(mangled, s);
      append_digits(mangled, s);
      if (**mangled == '.') {
        string_append(s, ".");
        (*mangled)++;
        append_digits(mangled, s);
      }
      if (**mangled == 'e') {
        string_append(s, "e");
        (*mangled)++;
        append_digits(mangled, s);
      }
      return true;
    case value_kind::pointer: {
      int symbol_len = consume_count(mangled);
      if (symbol_len <= 0 || !has_text(*mangled, symbol_len)) return false;
      // internal_demangle reads up to a NUL, so the counted symbol needs a copy of its own. A
      // plain name that does not demangle gives null and is then printed as it stands.
      char *symbol = copy_text(*mangled, size_t(symbol_len));
      char *demangled = internal_demangle(symbol, work->options, work->budget);
      string_append(s, "&");
      string_append(s, demangled != nullptr ? demangled : symbol);
      std::free(demangled);
      std::free(symbol);
      *mangled += symbol_len;
      return true;
    }
  }
  return false;
}

// After "t" (a template type, with its counted name) or "H" (the arguments
// of a template function, which are also kept as its template arguments).
bool demangle_template(demangle_work *work, const char **mangled, dem_string &tname,
                       dem_string *trawname, bool is_type) {
  // "t3vec1Zi" gives "vec<int>". An argument without "Z" is a type followed by a value of it, so
  // "t3arr2Zii10" gives "arr<int, 10>".
  bool is_java_array = false;
  (*mangled)++;
  if (is_type) {
    int r = consume_count(mangled);
    if (r < 0 || !has_text(*mangled, r)) return false;
    if (trawname != nullptr) string_appendn(*trawname, *mangled, size_t(r));
    // The comparison looks past the counted name to its argument count and "Z". The name and the
    // angle brackets are then left out, so "t6JArray1Zi" is written "int[]".
    is_java_array = java(work) && std::strncmp(*mangled, "JArray1Z", 8) == 0;
    if (!is_java_array) string_appendn(tname, *mangled, size_t(r));
    *mangled += r;
  }
  if (!is_java_array) string_append(tname, "<");

  int r;
  // Every argument takes at least one character of the text.
  if (!get_count(mangled, &r) || !has_text(*mangled, r)) return false;
  // These arguments replace earlier ones. At least one slot is allocated, so a count of 0 still
  // asks for a nonzero size and the pointer can mark a template function. Null slots let a failed
  // parse be released halfway.
  if (!is_type) {
    forget_template_args(work);
    work->tmpl_argvec =
        static_cast<char **>(dem_alloc.xmalloc(sizeof(char *) * size_t(r > 0 ? r : 1)));
    for (int i = 0; i < r; i++) work->tmpl_argvec[i] = nullptr;
    work->ntmpl_args = r;
  }

  dem_string temp;
  for (int i = 0; i < r; i++) {
    if (i > 0) string_append(tname, ", ");
    if (**mangled == 'Z') {
      (*mangled)++;
      if (!do_type(work, mangled, temp)) return false;
    } else {
      const char *type_start = *mangled;
      // Parsed to move past the type and to check it; the text is thrown away below, and the
      // letters at type_start choose how the value is read.
      if (!do_type(work, mangled, temp)) return false;
      value_kind kind;
      if (!value_kind_of(type_start, &kind)) return false;
      string_clear(temp);
      if (!demangle_template_value(work, mangled, kind, temp)) return false;
      // The value did not come from do_type, so its length is charged here.
      if (!charge(work, long(string_length(temp)))) return false;
    }
    // Kept for "X" and "Y" parameters in the signature, which print this text instead of a number.
    if (!is_type) work->tmpl_argvec[i] = copy_text(temp.b, string_length(temp));
    string_appends(tname, temp);
  }

  if (is_java_array) {
    string_append(tname, "[]");
  } else {
    // Keeps two closing brackets apart, as in "vec<vec<int> >", since older C++ reads ">>" as a
    // shift.
    if (tname.p[-1] == '>') string_append(tname, " ");
    string_append(tname, ">");
  }
  return true;
}

// "Q" and a component count, then the components joined by "::".
bool demangle_qualified(demangle_work *work, const char **mangled, dem_string &result,
                        bool isfuncname, bool append) {
  int qualifiers;
  const char *m = *mangled;
  // Ten or more components are written "Q_12_"; up to nine use one digit with an optional "_"
  // after it, so "Q23foo3bar" and "Q2_3foo3bar" both give "foo::bar". A count of 0 is refused.
  if (m[1] == '_') {
    const char *p = m + 2;
    if (!is_digit(*p) || *p == '0') return false;
    qualifiers = consume_count(&p);
    if (qualifiers < 0 || *p != '_') return false;
    *mangled = p + 1;
  } else if (m[1] >= '1' && m[1] <= '9') {
    qualifiers = m[1] - '0';
    *mangled += m[2] == '_' ? 3 : 2;
  } else {
    return false;
  }
  // A component may take no text at all, so the count is charged: a short
  // name must not spell megabytes of "::".
  if (!charge(work, qualifiers) || !has_text(*mangled, qualifiers)) return false;

  dem_string temp;
  dem_string last;  // the last component's name, for a constructor or destructor
  dem_string part;
  while (qualifiers-- > 0) {
    if (**mangled == '_') (*mangled)++;
    // Emptied for each component, so after the loop it holds the last one. For a template it is
    // the bare name, since the constructor of vec<int> is called vec.
    string_clear(last);
    if (**mangled == 't') {
      if (!demangle_template(work, mangled, temp, &last, true)) return false;
    } else if (**mangled == 'X') {
      // do_type clears its result, so a separate buffer protects the components already in temp.
      if (!do_type(work, mangled, part)) return false;
      string_appends(temp, part);
      string_appends(last, part);
    } else {
      int namelength = consume_count(mangled);
      if (namelength < 0 || !has_text(*mangled, namelength)) return false;
      string_appendn(temp, *mangled, size_t(namelength));
      string_appendn(last, *mangled, size_t(namelength));
      *mangled += namelength;
    }
    if (qualifiers > 0) string_append(temp, scope_sep(work));
  }

  // A pending constructor turns "Q23foo3bar" into "foo::bar::bar", and a destructor gives
  // "foo::bar::~bar".
  if (isfuncname && ((work->constructor & 1) || (work->destructor & 1))) {
    string_append(temp, scope_sep(work));
    if (work->destructor & 1) string_append(temp, "~");
    string_appends(temp, last);
  }

  if (append) {
    string_appends(result, temp);
  } else {
    // A type is appended to what stands before it, but a qualifier goes in front of the member
    // name: "f" becomes "foo::bar::f". An empty declaration, as for a constructor, gets no extra
    // separator.
    if (!string_empty(result)) string_append(temp, scope_sep(work));
    string_prepends(result, temp);
  }
  return true;
}

// The text before "__" as the declaration, with operator names rewritten;
// the text after it is left for the signature.
void demangle_function_name(demangle_work *work, const char **mangled, dem_string &declp,
                            const char *declend) {
  // declend must point at the "__" that ends the name, at or after *mangled.
  size_t len = size_t(declend - *mangled);
  dem_string name;
  string_appendn(name, *mangled, len);
  string_appendn(name, "", 1);  // NUL-terminated, so that types read from it stop
  const char *b = name.b;
  *mangled = declend + 2;

  if (lucid_or_arm(work)) {
    // Nothing is written yet; demangle_class adds the name when it reads the class. In these
    // styles "__ct__3fooFi" ends as "foo::foo(int)".
    if (len == 4 && std::memcmp(b, "__ct", 4) == 0) {
      work->constructor += 1;
      return;
    }
    if (len == 4 && std::memcmp(b, "__dt", 4) == 0) {
      work->destructor += 1;
      return;
    }
  }

  dem_string out;
  const optable_row *row = nullptr;
  const char *suffix = "";
  bool conversion = false;
  if (len >= 3 && b[0] == 'o' && b[1] == 'p' && is_marker(b[2])) {
    // "op$assign_plus" looks up "plus" and adds the suffix, giving "operator+=".
    if (len >= 10 && std::memcmp(b + 3, "assign_", 7) == 0) {
      row = find_opcode(b + 10, len - 10);
      suffix = "=";
    } else {
      row = find_opcode(b + 3, len - 3);
    }
  } else if (len >= 5 && std::memcmp(b, "type", 4) == 0 && is_marker(b[4])) {
    const char *tem = b + 5;
    conversion = do_type(work, &tem, out);
  } else if (len >= 4 && b[0] == '_' && b[1] == '_' && b[2] == 'o' && b[3] == 'p') {
    // This test must come before the two-letter codes, because "op" would otherwise be taken for
    // an operator code. "__opi" gives "operator int".
    const char *tem = b + 4;
    conversion = do_type(work, &tem, out);
  } else if (len >= 4 && b[0] == '_' && b[1] == '_' && is_lower(b[2]) && is_lower(b[3])) {
    // "__pl" is looked up as "pl"; five characters count only with an "a" in front, as in "__apl"
    // for "+=".
    if (len == 4)
      row = find_opcode(b + 2, 2);
    else if (len == 5 && b[2] == 'a' && is_lower(b[4]))
      row = find_opcode(b + 2, 3);
  }
  if (conversion) {
    string_append(declp, "operator ");
    string_appends(declp, out);
  } else if (row != nullptr) {
    string_append(declp, "operator");
    string_append(declp, row->out);
    string_append(declp, suffix);
  } else {
    // Ordinary names end up here, as do codes not in the table and conversions whose type does not
    // parse.
    string_appendn(declp, b, len);
  }
}

// "__vtbl__" and counted names separated by "__": the names in reverse
// order. Answers 1 on success, 0 when the form is absent, -1 for a count
// that overflows or runs past the text.
int arm_special(const char **mangled, dem_string &declp) {
  // The first pass checks the counts without touching the cursor or declp, so that on 0 the caller
  // can try another reading. The second pass can then take the counts unchecked.
  if (std::strncmp(*mangled, "__vtbl__", 8) != 0) return 0;
  const char *scan = *mangled + 8;
  while (*scan != '\0') {
    int n = consume_count(&scan);
    if (n < 0) return -1;
    // Besides rejecting a part with no number, this makes sure that scan moves on in each round.
    if (n == 0) return 0;
    if (!has_text(scan, n)) return -1;
    scan += n;
    if (scan[0] == '_' && scan[1] == '_') scan += 2;
  }
  *mangled += 8;
  while (**mangled != '\0') {
    // "__vtbl__3foo__3bar" prepends "foo", "::" and "bar" in turn, giving "bar::foo virtual
    // table".
    int n = consume_count(mangled);
    string_prependn(declp, *mangled, size_t(n));
    *mangled += n;
    if ((*mangled)[0] == '_' && (*mangled)[1] == '_') {
      string_prepend(declp, "::");
      *mangled += 2;
    }
  }
  string_append(declp, " virtual table");
  return 1;
}

// zeb_special with its effects undone when it fails, so that the name part
// is read afresh.
bool try_zeb_special(demangle_work *work, const char **mangled, dem_string &declp) {
  // The cursor, text length, two counters and number of types are what zeb_special can change; it
  // reads templates as types, which leaves the template argument vector alone. Work already
  // charged is not given back. Its text is appended, so string_truncate is enough.
  const char *start = *mangled;
  size_t len = string_length(declp);
  int constructor = work->constructor;
  int destructor = work->destructor;
  int ntypes = work->ntypes;
  if (zeb_special(work, mangled, declp)) return true;
  *mangled = start;
  string_truncate(declp, len);
  work->constructor = constructor;
  work->destructor = destructor;
  forget_types_from(work, ntypes);
  return false;
}

// Destructors, virtual tables, static data members, thunks and type-info
// names of the zeb scheme.
bool zeb_special(demangle_work *work, const char **mangled, dem_string &declp) {
  // The tests on m run from left to right and stop at the first mismatch, so a short name is not
  // read beyond its NUL.
  const char *m = *mangled;

  if (m[0] == '_' && is_marker(m[1]) && m[2] == '_') {
    *mangled += 3;
    // The class name is left in the text for demangle_signature, which writes the "~" because of
    // this count: "_$_3foo" becomes "foo::~foo".
    work->destructor += 1;
    return true;
  }

  if (m[0] == '_' &&
      ((m[1] == '_' && m[2] == 'v' && m[3] == 't' && m[4] == '_') ||
       (m[1] == 'v' && m[2] == 't' && is_marker(m[3])))) {
    *mangled += m[2] == 'v' ? 5 : 4;
    // Counts are checked against the end found once, so that a run of
    // counts beyond the text costs no rescan each.
    const char *end = *mangled + std::strlen(*mangled);
    const char *p = next_marker(*mangled);
    while (**mangled != '\0') {
      // The known marker stays good until the cursor has passed it, so the text is not searched
      // again for each component.
      if (p != nullptr && p < *mangled) p = next_marker(*mangled);
      bool success = true;
      switch (**mangled) {
        case 'Q':
          success = demangle_qualified(work, mangled, declp, false, true);
          break;
        case 't':
          success = demangle_template(work, mangled, declp, nullptr, true);
          break;
        default:
          if (is_digit(**mangled)) {
            int n = consume_count(mangled);
            if (n < 0) return false;
            // A count beyond the text (or a ".<digits>" local) takes nothing.
            if (n < end - *mangled) {
              string_appendn(declp, *mangled, size_t(n));
              *mangled += n;
            }
          } else {
            size_t n = 0;
            while ((*mangled)[n] != '\0' && !is_marker((*mangled)[n])) n++;
            string_appendn(declp, *mangled, n);
            *mangled += n;
          }
          break;
      }
      if (!success) return false;
      if (p != nullptr) {
        // A component must end exactly at the marker, which becomes the scope separator:
        // "_vt$3foo$3bar" gives "foo::bar virtual table". Otherwise the name is not of this form
        // and try_zeb_special restores the state.
        if (p != *mangled) return false;
        string_append(declp, scope_sep(work));
        (*mangled)++;
      }
    }
    string_append(declp, " virtual table");
    return true;
  }

  const char *p;
  // A static data member: "_3foo$bar" becomes "foo::bar". The text after the marker is copied
  // without being parsed.
  if (m[0] == '_' && (is_digit(m[1]) || m[1] == 'Q' || m[1] == 't') &&
      (p = next_marker(m)) != nullptr) {
    (*mangled)++;
    bool success = true;
    switch (**mangled) {
      case 'Q':
        success = demangle_qualified(work, mangled, declp, false, true);
        break;
      case 't':
        success = demangle_template(work, mangled, declp, nullptr, true);
        break;
      default: {
        int n = consume_count(mangled);
        if (n < 0 || !has_text(*mangled, n)) return false;
        string_appendn(declp, *mangled, size_t(n));
        *mangled += n;
        break;
      }
    }
    // The class name has to reach exactly to the first marker; a marker inside it or further on
    // means another kind of name.
    if (!success || p != *mangled) return false;
    (*mangled)++;
    string_append(declp, scope_sep(work));
    string_append(declp, *mangled);
    *mangled += std::strlen(*mangled);
    return true;
  }

  if (std::strncmp(m, "__thunk_", 8) == 0) {
    *mangled += 8;
    int delta = consume_count(mangled);
    // The end is tested before the separator is skipped, so the cursor cannot pass the NUL. As
    // delta is not negative, negating it below cannot overflow; "__thunk_16_" prints delta:-16.
    if (delta < 0 || **mangled == '\0') return false;
    ++*mangled;
    // Thunks of thunks recurse here, and the shared depth in the budget stops them.
    char *method = internal_demangle(*mangled, work->options, work->budget);
    if (method == nullptr) return false;
    char buf[64];
    std::snprintf(buf, sizeof buf, "virtual function thunk (delta:%d) for ", -delta);
    string_append(declp, buf);
    string_append(declp, method);
    std::free(method);
    *mangled += std::strlen(*mangled);
    return true;
  }

  if (std::strncmp(m, "__t", 3) == 0 && (m[3] == 'i' || m[3] == 'f')) {
    const char *suffix = m[3] == 'i' ? " type_info node" : " type_info function";
    *mangled += 4;
    bool success;
    switch (**mangled) {
      case 'Q':
        success = demangle_qualified(work, mangled, declp, false, true);
        break;
      case 't':
        success = demangle_template(work, mangled, declp, nullptr, true);
        break;
      default:
        success = demangle_fund_type(work, mangled, declp);
        break;
    }
    // The type must take up the whole name: "__tii" gives "int type_info node", while trailing
    // characters make it an ordinary name.
    if (!success || **mangled != '\0') return false;
    string_append(declp, suffix);
    return true;
  }

  return false;
}

// The function or class name: everything up to the "__" that starts the
// signature, and the global constructor and destructor prefixes.
bool demangle_prefix(demangle_work *work, const char **mangled, dem_string &declp) {
  // The length is tested first so that the characters at 8, 9 and 10 can be read.
  if (std::strlen(*mangled) >= 11 && std::strncmp(*mangled, "_GLOBAL_", 8) == 0) {
    const char *m = *mangled;
    if (is_marker(m[8]) && m[10] == m[8] && (m[9] == 'D' || m[9] == 'I')) {
      *mangled += 11;
      if (m[9] == 'D')
        work->destructor = 2;
      else
        work->constructor = 2;
      // The keyed name may itself be a special zeb name; if so, demangle_signature goes on from
      // there.
      if (try_zeb_special(work, mangled, declp)) return true;
    }
  } else if (arm_style(work) && std::strncmp(*mangled, "__std__", 7) == 0) {
    *mangled += 7;
    work->destructor = 2;
  } else if (arm_style(work) && std::strncmp(*mangled, "__sti__", 7) == 0) {
    *mangled += 7;
    work->constructor = 2;
  }

  // Taken after the global prefix has been skipped, so the fallback at the end copies the keyed
  // name without it.
  const char *start = *mangled;
  size_t decl_len = string_length(declp);
  bool success = true;

  const char *scan = std::strstr(*mangled, "__");
  if (scan != nullptr) {
    // In a longer run of underscores the last two are the separator: "foo___3bar" has the name
    // "foo_" and the class bar.
    size_t i = std::strspn(scan, "_");
    if (i > 2) scan += i - 2;
  }

  if (scan == nullptr) {
    success = false;
  } else if (work->static_type) {
    success = is_digit(scan[2]) || scan[2] == 't';
  } else if (scan == *mangled &&
             (is_digit(scan[2]) || scan[2] == 'Q' || scan[2] == 't' || scan[2] == 'H')) {
    if (lucid_or_arm(work) && is_digit(scan[2])) {
      // cfront's local variables: "__" nesting level, then the name.
      *mangled = scan + 2;
      if (consume_count(mangled) < 0) {
        success = false;
      } else {
        string_append(declp, *mangled);
        *mangled += std::strlen(*mangled);
      }
    } else {
      // cfront writes nested type names as __Q2_3foo3bar, so only zeb
      // counts this as a constructor.
      if (!lucid_or_arm(work)) work->constructor += 1;
      *mangled = scan + 2;
    }
  } else if (scan == *mangled) {
    int special = lucid_or_arm(work) ? arm_special(mangled, declp) : 0;
    if (special < 0) {
      success = false;
    } else if (special == 0) {
      // The name itself begins with "__", as in "__pl__3fooi", so the separator is searched for
      // after the leading underscores. At least one character must follow it for the signature.
      const char *s = scan;
      while (*s == '_') s++;
      s = std::strstr(s, "__");
      if (s == nullptr || s[2] == '\0')
        success = false;
      else
        demangle_function_name(work, mangled, declp, s);
    }
  } else if (arm_style(work) && scan[2] == 'p' && scan[3] == 't') {
    success = demangle_arm_pt(work, mangled, std::strlen(*mangled), declp);
  } else if (scan[2] != '\0') {
    demangle_function_name(work, mangled, declp, scan);
  } else {
    success = false;
  }

  // A keyed name need not be mangled at all, so a failure is undone and the name copied as it
  // stands: "_GLOBAL_$I$foo" becomes "global constructors keyed to foo".
  if (!success && (work->constructor == 2 || work->destructor == 2)) {
    *mangled = start;
    string_truncate(declp, decl_len);
    string_append(declp, *mangled);
    *mangled += std::strlen(*mangled);
    success = true;
  }
  return success;
}

// Class, qualifiers and parameter list after the name part.
bool demangle_signature(demangle_work *work, const char **mangled, dem_string &declp) {
  // Each round looks at one character and lets its reader move the cursor, until the text is used
  // up. For zeb, "bar__3fooi" arrives as "3fooi" with "bar" in declp; the class makes it
  // "foo::bar" and the argument list "foo::bar(int)".
  bool success = true;
  bool func_done = false;
  bool expect_func = false;
  bool expect_return_type = false;

  while (success && **mangled != '\0') {
    switch (**mangled) {
      case 'Q': {
        const char *old = *mangled;
        success = demangle_qualified(work, mangled, declp, true, false);
        // The class takes a number like an argument type, so in zeb's "bar__3fooiT0" the T0 means
        // foo.
        if (success) remember_type(work, old, size_t(*mangled - old));
        if (zeb_like(work)) expect_func = true;
        break;
      }

      case 'S':
        (*mangled)++;
        work->static_type = 1;
        break;

      case 'C':
        (*mangled)++;
        // Printed at the end, since " const" belongs after the parameter list: "bar__C3foo" gives
        // "foo::bar(void) const".
        work->const_type = 1;
        break;

      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': {
        const char *old = *mangled;
        success = demangle_class(work, mangled, declp);
        if (success) remember_type(work, old, size_t(*mangled - old));
        if (zeb_like(work)) expect_func = true;
        break;
      }

      case 'F':
        // The zeb scheme leaves the F out; lucid and arm number the
        // argument types from it.
        (*mangled)++;
        func_done = true;
        if (lucid_or_arm(work)) forget_types(work);
        success = demangle_args(work, mangled, declp);
        break;

      case 't': {
        const char *old = *mangled;
        // Two buffers are used because the qualifier needs the arguments and the constructor name
        // does not: "__t3vec1Zi" starts as "vec<int>::vec".
        dem_string tname;
        dem_string trawname;
        success = demangle_template(work, mangled, tname, &trawname, true);
        if (!success) break;
        remember_type(work, old, size_t(*mangled - old));
        string_append(tname, scope_sep(work));
        string_prepends(declp, tname);
        if (work->destructor & 1) {
          string_prepend(trawname, "~");
          string_appends(declp, trawname);
          work->destructor -= 1;
        } else if (work->constructor & 1) {
          string_appends(declp, trawname);
          work->constructor -= 1;
        }
        expect_func = true;
        break;
      }

      case '_':
        if (zeb_style(work) && expect_return_type) {
          (*mangled)++;
          dem_string return_type;
          success = do_type(work, mangled, return_type);
          if (success) {
            // The return type comes last in the text but first in the output. For
            // "foo__H1Zi_X01_v" the declaration is "foo<int>(int)" by now and becomes "void
            // foo<int>(int)".
            append_blank(return_type);
            string_prepends(declp, return_type);
          }
        } else {
          // No return type at the outer level: a name of another scheme.
          success = false;
        }
        break;

      case 'H':
        if (zeb_style(work)) {
          success = demangle_template(work, mangled, declp, nullptr, false);
          if (!success) break;
          // A constructor has no return type, so for it a later "_" stays an error.
          if (!(work->constructor & 1)) expect_return_type = true;
          // Steps over the separator between the template arguments and the parameter list.
          if (**mangled != '\0') (*mangled)++;
          break;
        }
        [[fallthrough]];

      default:
        if (zeb_like(work)) {
          // The first argument type, without the F.
          func_done = true;
          success = demangle_args(work, mangled, declp);
        } else {
          success = false;
        }
        break;
    }
    // In the zeb scheme the parameters follow the class directly, with no letter to announce them,
    // so they are read in the same round. At the end of the text this writes "(void)".
    if (success && expect_func) {
      func_done = true;
      success = demangle_args(work, mangled, declp);
      expect_func = false;
    }
  }

  // zeb: bar__3foo is foo::bar(void); lucid and arm: the static member foo::bar.
  if (success && !func_done && zeb_like(work)) success = demangle_args(work, mangled, declp);
  if (success && work->static_type && print_params(work)) string_append(declp, " static");
  if (success && work->const_type && print_params(work)) string_append(declp, " const");
  return success;
}

// Frees the work record; on success hands out the terminated text. An
// empty text (a lone "_$_", say) counts as not demangled, so that a filter
// never drops a name.
char *mop_up(demangle_work *work, dem_string &declp, bool success) {
  release_work(work);
  if (!success || string_empty(declp)) {
    string_delete(declp);
    return nullptr;
  }
  string_appendn(declp, "", 1);
  size_t len = string_length(declp);
  // The caller frees the pointer it gets, so the text must begin at the start of the block. The
  // regions may overlap, hence memmove. len already includes the terminator.
  if (declp.b != declp.a) std::memmove(declp.a, declp.b, len);
  char *demangled = declp.a;
  // Ownership passes to the caller; without this the destructor would free the returned text.
  declp.a = declp.b = declp.p = declp.e = nullptr;
  return demangled;
}

char *internal_demangle(const char *mangled, int options, demangle_budget *budget) {
  if (mangled == nullptr || *mangled == '\0') return nullptr;

  demangle_work work{};
  work.options = options;
  // The style filled in here is passed on to nested symbols through the options, so they are read
  // in the same scheme.
  if ((work.options & DEMANGLE_STYLE_MASK) == 0)
    work.options |= current_demangling_style & DEMANGLE_STYLE_MASK;
  work.budget = budget;

  dem_string decl;
  bool success = false;
  if (enter_nesting(&work)) {
    // Special names may hold no "__" at all: _$_5__foo, for example.
    if (zeb_like(&work)) success = try_zeb_special(&work, &mangled, decl);
    // A failed special form leaves the cursor and declaration as they were, so the ordinary
    // reading starts from the first character again.
    if (!success) success = demangle_prefix(&work, &mangled, decl);
    if (success && *mangled != '\0') success = demangle_signature(&work, &mangled, decl);
    if (work.constructor == 2) {
      // Written after the signature, because class names are prepended to the declaration and
      // would otherwise land in front of this text.
      string_prepend(decl, "global constructors keyed to ");
      work.constructor = 0;
    } else if (work.destructor == 2) {
      string_prepend(decl, "global destructors keyed to ");
      work.destructor = 0;
    }
  }
  leave_nesting(&work);
  return mop_up(&work, decl, success);
}

}  // namespace

// The result is a heap block owned by the caller, or null when the name is null, empty or does not
// demangle. Each call starts with a full budget.
char *cplus_demangle(const char *mangled, int options) {
  demangle_budget budget{};
  return internal_demangle(mangled, options, &budget);
}

// A marker of 0 ends the list at its first slot, so no character counts as a marker. The second
// "$" in the list keeps "$" recognised after the first has been replaced.
void set_cplus_marker_for_demangling(int ch) { cplus_markers[0] = char(ch); }

void set_demangle_allocator(const demangle_allocator &fns) { dem_alloc = fns; }

// The answer points into the static table and must not be freed. With DEMANGLE_ANSI "+" gives
// "pl", without it "plus". The spelling must match the table exactly, including the blank in "
// new".
const char *cplus_mangle_opname(const char *opname, int options) {
  size_t len = std::strlen(opname);
  for (const optable_row &row : optable)
    if (std::strlen(row.out) == len && (options & DEMANGLE_ANSI) == (row.flags & DEMANGLE_ANSI) &&
        std::memcmp(row.out, opname, len) == 0)
      return row.in;
  return nullptr;
}

// Takes a bare operator name without a signature and answers 1, or 0 with result left empty. The
// forms and their order match those in demangle_function_name, so change the two together.
int cplus_demangle_opname(const char *opname, std::string &result, int options) {
  result.clear();
  size_t len = std::strlen(opname);

  demangle_budget budget{};
  demangle_work work{};
  work.options = options;
  if ((work.options & DEMANGLE_STYLE_MASK) == 0)
    work.options |= current_demangling_style & DEMANGLE_STYLE_MASK;
  work.budget = &budget;

  // Conversion operator: "operator " and the type.
  auto conversion = [&](const char *type_text) {
    dem_string type;
    bool ok = do_type(&work, &type_text, type);
    if (ok) {
      result = "operator ";
      // An empty type may have a null buffer, which must not be given to append.
      result.append(type.b != nullptr ? type.b : "", string_length(type));
    }
    // Reading a function type remembers its argument types, so the record has to be released after
    // success and failure alike.
    release_work(&work);
    return ok ? 1 : 0;
  };
  auto op = [&](const optable_row *row, const char *suffix) {
    if (row == nullptr) return 0;
    result = "operator";
    result += row->out;
    result += suffix;
    return 1;
  };

  if (len >= 4 && opname[0] == '_' && opname[1] == '_' && opname[2] == 'o' && opname[3] == 'p')
    return conversion(opname + 4);
  if (len >= 4 && opname[0] == '_' && opname[1] == '_' && is_lower(opname[2]) &&
      is_lower(opname[3])) {
    // The lengths are exact: other names that begin with "__" and two small letters are not
    // operators, and 0 is returned for them.
    if (len == 4) return op(find_opcode(opname + 2, 2), "");
    if (len == 5 && opname[2] == 'a' && is_lower(opname[4]))
      return op(find_opcode(opname + 2, 3), "");
    return 0;
  }
  if (len >= 3 && opname[0] == 'o' && opname[1] == 'p' && is_marker(opname[2])) {
    if (len >= 10 && std::memcmp(opname + 3, "assign_", 7) == 0)
      return op(find_opcode(opname + 10, len - 10), "=");
    return op(find_opcode(opname + 3, len - 3), "");
  }
  if (len >= 5 && std::memcmp(opname, "type", 4) == 0 && is_marker(opname[4]))
    return conversion(opname + 5);
  return 0;
}
