// The C-like printer, the writer pr_fns of debug_write.
//
// Types arrive in postfix order, so the printer keeps a stack of type texts: each
// finished type is one entry, and an operation that combines types pops the texts of
// its parts and pushes the result. A '|' in a text marks where the declarator name
// goes: "int (*|)[10]" becomes "int (*p)[10]" when p is declared with it.
//
// A struct or class body is built up in its own entry: each member is printed into
// the entry above it, then popped and appended to the body.
#include "debuginfo/prdbg.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One entry of the type stack. Operations rewrite the text in place or pop it into a neighbour,
// and output is printed once a declaration has its name. Ordinary type entries keep `body` false
// and `visibility` at ignore; the start of a struct or class sets both on its own entry, and the
// members that follow rely on them. `method` holds the caller's pointer, not a copy, so the name
// must stay valid until pr_class_end_method clears it.
struct pr_stack {
  std::string type;
  debug_visibility visibility;  // in force inside a struct or class body
  bool body;                    // the entry is a struct or class body
  const char *method;           // the method being printed, inside a class body
};

// The state of one printing run, passed to each writer operation as the `void *`. `indent` counts
// spaces and serves both the lines sent straight to the file and the lines built inside a struct
// or class body.
struct pr_handle {
  FILE *f;
  unsigned indent;
  std::vector<pr_stack> stack;  // the top is the last entry
  unsigned parameter;           // 0 outside a parameter list, else 1 + parameters printed
};

pr_handle *handle_of(void *p) { return static_cast<pr_handle *>(p); }

// The reference points into the vector, so it must not be used after a push or a pop. Callers that
// need a text beyond that point take it with pop_type.
pr_stack &top(pr_handle *info) {
  if (info->stack.empty()) debug_assert_fail("info->stack != NULL");
  return info->stack.back();
}

// Guards operations that need a second entry, such as a member that will be merged into its class.
// Several callers ignore the result and call it just for this check, before they change anything.
pr_stack &below_top(pr_handle *info) {
  if (info->stack.size() < 2) debug_assert_fail("info->stack->next != NULL");
  return info->stack[info->stack.size() - 2];
}

void indent(pr_handle *info) {
  for (unsigned i = 0; i < info->indent; i++) std::putc(' ', info->f);
}

// The text is copied into the entry, so callers may pass a local buffer. A null text pushes
// nothing and returns false, which is how a typedef reference without a name fails.
bool push_type(pr_handle *info, const char *type) {
  if (type == nullptr) return false;
  info->stack.push_back(pr_stack{type, DEBUG_VISIBILITY_IGNORE, false, nullptr});
  return true;
}

bool prepend_type(pr_handle *info, const char *s) {
  std::string &t = top(info).type;
  t.insert(0, s);
  return true;
}

// Null is refused rather than treated as empty, so a member without a physical name makes its
// operation return false.
bool append_type(pr_handle *info, const char *s) {
  if (s == nullptr) return false;
  top(info).type += s;
  return true;
}

bool append_type(pr_handle *info, const std::string &s) { return append_type(info, s.c_str()); }

// Adds the leading spaces of the next line to the text. A struct or class body ends with these
// spaces between members, and both pr_fix_visibility and pr_end_struct_type depend on finding them
// there.
bool indent_type(pr_handle *info) {
  top(info).type.append(info->indent, ' ');
  return true;
}

// Puts `s` where the placeholder is; with no placeholder, a declarator that holds one
// is appended, and a text that already holds a body or a parameter list is bracketed
// first so that the declarator binds to the whole of it.
bool substitute_type(pr_handle *info, const char *s) {
  std::string &t = top(info).type;
  std::string::size_type bar = t.find('|');
  // The new text usually carries a placeholder of its own, so declarators nest from the outside
  // in: "int *|" given "*|" becomes "int **|", and given the name "p" it becomes "int *p".
  if (bar != std::string::npos) {
    t.replace(bar, 1, s);
    return true;
  }
  // A pointer to "struct s {...}" thus becomes "(struct s {...}) *|". A plain name has no
  // placeholder and adds no brackets, so a variable of that type prints as "struct s {...} v".
  if (std::strchr(s, '|') != nullptr &&
      (t.find('{') != std::string::npos || t.find('(') != std::string::npos)) {
    t.insert(t.begin(), '(');
    t += ")";
  }
  // An empty string means the type is used without a declarator: an existing placeholder is
  // removed above, and a text without one stays as it is, with no trailing space.
  if (*s != '\0') {
    t += ' ';
    t += s;
  }
  return true;
}

bool substitute_type(pr_handle *info, const std::string &s) {
  return substitute_type(info, s.c_str());
}

// Moves the text out before the entry goes, so the result stays valid whatever happens to the
// stack later. The entry's visibility, body mark and method are dropped with it.
std::string pop_type(pr_handle *info) {
  std::string t = std::move(top(info).type);
  info->stack.pop_back();
  return t;
}

enum vma_form { vma_signed, vma_unsigned, vma_hex };

// The signed form keeps just the low 32 bits and reads them as signed, so 0xffffffff prints as
// "-1". The other two forms print the value as an unsigned long, in decimal or with a "0x" prefix.
std::string print_vma(mox_vma vma, vma_form form) {
  char buf[32];
  switch (form) {
    case vma_signed:
      std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(static_cast<int32_t>(vma)));
      break;
    case vma_unsigned:
      std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(vma));
      break;
    case vma_hex:
      std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(vma));
      break;
  }
  return buf;
}

std::string print_signed(long value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", value);
  return buf;
}

// A type without a tag is named after its id, so id 7 gives "%anon7". The definition and later
// references both come through here and therefore agree on the name.
std::string anon_tag(const char *tag, unsigned id) {
  if (tag != nullptr) return tag;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%%anon%u", id);
  return buf;
}

// Writes a label such as "public:" into the body when the next member's visibility differs from
// the one in force. The body must be the top entry, so callers pop the finished member text first
// and append it afterwards.
bool pr_fix_visibility(pr_handle *info, debug_visibility visibility) {
  pr_stack &s = top(info);
  if (s.visibility == visibility) return true;
  // A member marked ignore may be followed by ordinary members again, so only an
  // entry that is no body at all is refused.
  if (!s.body) debug_assert_fail("info->stack->visibility != DEBUG_VISIBILITY_IGNORE");
  const char *text;
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC: text = "public"; break;
    case DEBUG_VISIBILITY_PROTECTED: text = "protected"; break;
    case DEBUG_VISIBILITY_PRIVATE: text = "private"; break;
    case DEBUG_VISIBILITY_IGNORE: text = "/* ignore */"; break;
    default: debug_assert_fail("unknown visibility");
  }
  std::string &t = s.type;
  if (t.empty() || t.back() != ' ') debug_assert_fail("t[len - 1] == ' '");
  // Dropping one space sets the label one column to the left of the members. With an indent of 2
  // the body's trailing "  " becomes " public:", a newline, and two fresh spaces for the member.
  t.pop_back();
  t += text;
  t += ":\n";
  indent_type(info);
  s.visibility = visibility;
  return true;
}

// The argument texts of a function or method type, the last pushed last.
bool pop_arguments(pr_handle *info, int argcount, bool varargs, std::string &out) {
  // A negative count means the arguments are not known. Nothing was pushed for them, so nothing is
  // popped, and `varargs` is not looked at.
  if (argcount < 0) {
    out += "/* unknown */";
    return true;
  }
  // The extra entry is the return type, which lies under the arguments and must still be there for
  // the caller to wrap.
  if (info->stack.size() < static_cast<std::size_t>(argcount) + 1)
    debug_assert_fail("info->stack != NULL && info->stack->next != NULL");
  std::vector<std::string> args(static_cast<std::size_t>(argcount));
  // The last argument is on top, so the slots are filled from the end and then joined in source
  // order. Two arguments "int32" and "float" with varargs give "int32, float, ...".
  for (int i = argcount - 1; i >= 0; i--) {
    substitute_type(info, "");
    args[static_cast<std::size_t>(i)] = pop_type(info);
  }
  for (int i = 0; i < argcount; i++) {
    if (i > 0) out += ", ";
    out += args[static_cast<std::size_t>(i)];
  }
  if (varargs) out += argcount > 0 ? ", ..." : "...";
  return true;
}

// ---------------------------------------------------------------------------------------
// The writer operations

bool pr_start_compilation_unit(void *p, const char *filename) {
  pr_handle *info = handle_of(p);
  DEBUG_ASSERT(info->indent == 0);
  std::fprintf(info->f, "%s:\n", filename);
  return true;
}

bool pr_start_source(void *p, const char *filename) {
  pr_handle *info = handle_of(p);
  DEBUG_ASSERT(info->indent == 0);
  std::fprintf(info->f, " %s:\n", filename);
  return true;
}

bool pr_empty_type(void *p) { return push_type(handle_of(p), "<undefined>"); }

bool pr_void_type(void *p) { return push_type(handle_of(p), "void"); }

// `size` is in bytes and the printed name in bits: size 4 gives "int32" or "uint32".
bool pr_int_type(void *p, unsigned size, bool unsignedp) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%sint%u", unsignedp ? "u" : "", size * 8);
  return push_type(handle_of(p), buf);
}

bool pr_float_type(void *p, unsigned size) {
  if (size == 4) return push_type(handle_of(p), "float");
  if (size == 8) return push_type(handle_of(p), "double");
  char buf[32];
  std::snprintf(buf, sizeof buf, "float%u", size * 8);
  return push_type(handle_of(p), buf);
}

bool pr_complex_type(void *p, unsigned size) {
  return pr_float_type(p, size) && prepend_type(handle_of(p), "complex ");
}

bool pr_bool_type(void *p, unsigned size) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "bool%u", size * 8);
  return push_type(handle_of(p), buf);
}

// Builds the whole enum in one entry. `names` ends with a null pointer and `values` runs parallel
// to it; a null `names` stands for an enum whose members are not known.
bool pr_enum_type(void *p, const char *tag, const char **names, int32_t *values) {
  pr_handle *info = handle_of(p);
  if (!push_type(info, "enum ")) return false;
  if (tag != nullptr) {
    append_type(info, tag);
    append_type(info, " ");
  }
  append_type(info, "{ ");
  if (names == nullptr) {
    append_type(info, "/* undefined */");
  } else {
    long expected = 0;
    for (int i = 0; names[i] != nullptr; i++) {
      if (i > 0) append_type(info, ", ");
      append_type(info, names[i]);
      // A value is written out just where it breaks the count from the previous one, as in C.
      // Values 0, 1, 5, 6 print as "a, b, c = 5, d", because `expected` restarts from 5.
      if (values[i] != expected) {
        append_type(info, " = ");
        append_type(info, print_signed(values[i]));
        expected = values[i];
      }
      expected++;
    }
  }
  return append_type(info, " }");
}

bool pr_pointer_type(void *p) {
  pr_handle *info = handle_of(p);
  const std::string &t = top(info).type;
  // Array brackets bind tighter than "*", so a pointer to "int |[10]" must become "int (*|)[10]";
  // without the brackets it would read as an array of pointers. Function texts already carry "(|)"
  // and need no such case.
  std::string::size_type bar = t.find('|');
  if (bar != std::string::npos && bar + 1 < t.size() && t[bar + 1] == '[')
    return substitute_type(info, "(*|)");
  return substitute_type(info, "*|");
}

// The arguments are popped first, which leaves the return type on top to take the declarator.
// "int32" with one "float" argument becomes "int32 (|) (float)", and a pointer to that becomes
// "int32 (*|) (float)".
bool pr_function_type(void *p, int argcount, bool varargs) {
  pr_handle *info = handle_of(p);
  std::string s = "(|) (";
  if (!pop_arguments(info, argcount, varargs, s)) return false;
  s += ")";
  return substitute_type(info, s);
}

bool pr_reference_type(void *p) { return substitute_type(handle_of(p), "&|"); }

bool pr_range_type(void *p, int32_t lower, int32_t upper) {
  pr_handle *info = handle_of(p);
  substitute_type(info, "");
  prepend_type(info, "range (");
  return append_type(info, "):" + print_signed(lower) + ":" + print_signed(upper));
}

// The index type is on top and the element type under it. The new bound goes in at the
// placeholder, ahead of bounds already there, so an array of 4 of "int |[3]" reads "int |[4][3]".
bool pr_array_type(void *p, int32_t lower, int32_t upper, bool stringp) {
  pr_handle *info = handle_of(p);
  substitute_type(info, "");
  std::string range = pop_type(info);
  std::string s;
  // With a lower bound of 0 the element count is shown, so 0 to 9 gives "[10]", and an upper bound
  // of -1 gives "[]". Other lower bounds show both ends, as in "[1:10]".
  if (lower == 0) {
    if (upper == -1)
      s = "|[]";
    else
      s = "|[" + print_signed(static_cast<long>(upper) + 1) + "]";
  } else {
    s = "|[" + print_signed(lower) + ":" + print_signed(upper) + "]";
  }
  if (!substitute_type(info, s)) return false;
  // An index type other than "int" follows the bounds after a colon.
  if (range != "int") append_type(info, ":" + range);
  if (stringp) append_type(info, " /* string */");
  return true;
}

bool pr_set_type(void *p, bool bitstringp) {
  pr_handle *info = handle_of(p);
  substitute_type(info, "");
  prepend_type(info, "set { ");
  append_type(info, " }");
  if (bitstringp) append_type(info, "/* bitstring */");
  return true;
}

// The target type is on top and the class type under it. Target "int32" and class "foo" combine to
// "int32 foo::|", left in the class's entry.
bool pr_offset_type(void *p) {
  pr_handle *info = handle_of(p);
  below_top(info);
  substitute_type(info, "");
  std::string target = pop_type(info);
  substitute_type(info, "");
  prepend_type(info, (target + " ").c_str());
  return append_type(info, "::|");
}

// The stack holds the return type, then the arguments, then the class if `domainp` is set, so they
// are popped in the reverse of that order. Return type "void", class "foo" and no arguments give
// "void foo::| ()".
bool pr_method_type(void *p, bool domainp, int argcount, bool varargs) {
  pr_handle *info = handle_of(p);
  std::string domain;
  if (domainp) {
    substitute_type(info, "");
    domain = pop_type(info);
    // "class foo" reads better as plain "foo" before the "::".
    if (domain.compare(0, 6, "class ") == 0 && domain.find(' ', 6) == std::string::npos)
      domain.erase(0, 6);
    else if (domain.compare(0, 12, "union class ") == 0 &&
             domain.find(' ', 12) == std::string::npos)
      domain.erase(0, 12);
  }
  std::string s = domain + "::| (";
  if (!pop_arguments(info, argcount, varargs, s)) return false;
  s += ")";
  return substitute_type(info, s);
}

// The qualifier goes in at the placeholder and so applies to the outermost part: "int *|" becomes
// "int *const |", a constant pointer, while plain "int" becomes "int const |".
bool pr_const_type(void *p) { return substitute_type(handle_of(p), "const |"); }

bool pr_volatile_type(void *p) { return substitute_type(handle_of(p), "volatile |"); }

// Opens a body entry that stays on the stack until pr_end_struct_type. The indent grows before the
// first indent_type call, so members sit two columns deeper than the closing brace.
bool pr_start_struct_type(void *p, const char *tag, unsigned id, bool structp, unsigned size) {
  pr_handle *info = handle_of(p);
  info->indent += 2;
  if (!push_type(info, structp ? "struct " : "union ")) return false;
  append_type(info, anon_tag(tag, id));
  append_type(info, " {");
  if (size != 0 || tag != nullptr) {
    append_type(info, " /*");
    if (size != 0) append_type(info, " size " + print_vma(size, vma_unsigned));
    if (tag != nullptr) append_type(info, " id " + print_vma(id, vma_unsigned));
    append_type(info, " */");
  }
  append_type(info, "\n");
  // Struct members are public by default, so a label appears only at the first member that is not.
  // Setting `body` lets pr_fix_visibility accept this entry.
  top(info).visibility = DEBUG_VISIBILITY_PUBLIC;
  top(info).body = true;
  return indent_type(info);
}

// The member's type is on top and the open body right under it. The member text is finished with
// its name, bit position and line end, then moved into the body.
bool pr_struct_field(void *p, const char *name, mox_vma bitpos, mox_vma bitsize,
                     debug_visibility visibility) {
  pr_handle *info = handle_of(p);
  below_top(info);
  if (!substitute_type(info, name)) return false;
  append_type(info, "; /* ");
  if (bitsize != 0) append_type(info, "bitsize " + print_vma(bitsize, vma_unsigned) + ", ");
  append_type(info, "bitpos " + print_vma(bitpos, vma_unsigned) + " */\n");
  // These spaces begin the line after this member. They travel with the text so that the body
  // again ends in spaces for the next member, label or closing brace.
  indent_type(info);
  std::string t = pop_type(info);
  if (!pr_fix_visibility(info, visibility)) return false;
  return append_type(info, t);
}

bool pr_end_struct_type(void *p) {
  pr_handle *info = handle_of(p);
  DEBUG_ASSERT(info->indent >= 2);
  // The body ends with the inner indent, so cutting two spaces puts the brace at the outer depth:
  // at indent 4 the four trailing spaces become two. The result is then an ordinary type entry
  // that can be named or nested.
  info->indent -= 2;
  std::string &t = top(info).type;
  if (!(t.size() >= 2 && t[t.size() - 2] == ' ' && t[t.size() - 1] == ' '))
    debug_assert_fail("s[0] == ' ' && s[1] == ' ' && s[2] == '\\0'");
  t.resize(t.size() - 2);
  t += "}";
  top(info).body = false;
  return true;
}

bool pr_start_class_type(void *p, const char *tag, unsigned id, bool structp, unsigned size,
                         bool vptr, bool ownvptr) {
  pr_handle *info = handle_of(p);
  info->indent += 2;
  std::string tv;
  // The type that holds the virtual table pointer was pushed before the class began, so it must be
  // popped before the class's own entry goes on. When the class owns the pointer no such type is
  // on the stack, and "self" is printed.
  if (vptr && !ownvptr) {
    substitute_type(info, "");
    tv = pop_type(info);
  }
  if (!push_type(info, structp ? "class " : "union class ")) return false;
  append_type(info, anon_tag(tag, id));
  append_type(info, " {");
  if (size != 0 || vptr || ownvptr || tag != nullptr) {
    append_type(info, " /*");
    if (size != 0) append_type(info, " size " + print_vma(size, vma_unsigned));
    if (vptr) {
      append_type(info, " vtable ");
      if (ownvptr)
        append_type(info, "self ");
      else
        append_type(info, tv + " ");
    }
    if (tag != nullptr) append_type(info, " id " + print_vma(id, vma_unsigned));
    append_type(info, " */");
  }
  append_type(info, "\n");
  // Class members are private by default, so leading private members get no label.
  top(info).visibility = DEBUG_VISIBILITY_PRIVATE;
  top(info).body = true;
  return indent_type(info);
}

bool pr_class_static_member(void *p, const char *name, const char *physname,
                            debug_visibility visibility) {
  pr_handle *info = handle_of(p);
  below_top(info);
  if (!substitute_type(info, name)) return false;
  prepend_type(info, "static ");
  append_type(info, "; /* ");
  if (!append_type(info, physname)) return false;
  append_type(info, " */\n");
  indent_type(info);
  std::string t = pop_type(info);
  if (!pr_fix_visibility(info, visibility)) return false;
  return append_type(info, t);
}

// Unlike other members, a base class is not appended to the body but inserted into the header
// line, so no visibility label is involved and the access word is part of the inserted text.
bool pr_class_baseclass(void *p, mox_vma bitpos, bool virtualp, debug_visibility visibility) {
  pr_handle *info = handle_of(p);
  below_top(info);
  substitute_type(info, "");
  std::string t = pop_type(info);
  if (t.compare(0, 6, "class ") == 0) t.erase(0, 6);
  if (virtualp) t.insert(0, "virtual ");
  const char *prefix;
  switch (visibility) {
    case DEBUG_VISIBILITY_PUBLIC: prefix = "public "; break;
    case DEBUG_VISIBILITY_PROTECTED: prefix = "protected "; break;
    case DEBUG_VISIBILITY_PRIVATE: prefix = "private "; break;
    default: prefix = "/* unknown visibility */ "; break;
  }
  t.insert(0, prefix);
  if (bitpos != 0) t += " /* bitpos " + print_vma(bitpos, vma_unsigned) + " */";

  // The base goes before the " {" of the class's first line.
  std::string &c = top(info).type;
  std::string::size_type brace = c.find('{');
  if (brace == std::string::npos || brace == 0 || c[brace - 1] != ' ')
    debug_assert_fail("s != NULL");
  // Inserting at the space before the brace keeps that space after the new text: "class B {"
  // becomes "class B : public A {". A ':' found earlier than this point counts as a base list
  // already begun, so the next base follows a comma.
  std::string::size_type at = brace - 1;
  bool first = c.find(':') == std::string::npos || c.find(':') >= at;
  c.insert(at, (first ? " : " : ", ") + t);
  return true;
}

bool pr_class_start_method(void *p, const char *name) {
  top(handle_of(p)).method = name;
  return true;
}

// The method text ready for the class body: qualifiers, then the method's name in
// place of the placeholder. The class entry lies `depth` entries below the top.
bool pr_method_text(pr_handle *info, std::size_t depth, bool constp, bool volatilep,
                    std::string &out) {
  if (info->stack.size() < depth + 1)
    debug_assert_fail("info->stack != NULL && info->stack->next != NULL");
  const char *method = info->stack[info->stack.size() - 1 - depth].method;
  if (method == nullptr) debug_assert_fail("info->stack->next->method != NULL");
  if (volatilep) append_type(info, " volatile");
  if (constp) append_type(info, " const");
  if (!substitute_type(info, method)) return false;
  out = pop_type(info);
  return true;
}

bool pr_class_method_variant(void *p, const char *physname, debug_visibility visibility,
                             bool constp, bool volatilep, mox_vma voffset, bool context) {
  pr_handle *info = handle_of(p);
  std::string method;
  // With a context type the stack holds the class, the context and the method type, so the class
  // lies two entries down instead of one. The context is popped next, and only then is the class
  // on top for the label and the text.
  if (!pr_method_text(info, context ? 2 : 1, constp, volatilep, method)) return false;
  std::string context_type;
  if (context) {
    substitute_type(info, "");
    context_type = pop_type(info);
  }
  if (!pr_fix_visibility(info, visibility)) return false;
  append_type(info, method);
  append_type(info, " /* ");
  if (!append_type(info, physname)) return false;
  append_type(info, " ");
  // The offset is shown when it is not zero or when there is a context, so a virtual method at
  // offset 0 still shows "voffset 0".
  if (context || voffset != 0) {
    if (context) append_type(info, "context " + context_type + " ");
    append_type(info, "voffset " + print_vma(voffset, vma_unsigned));
  }
  append_type(info, " */;\n");
  return indent_type(info);
}

bool pr_class_static_method_variant(void *p, const char *physname, debug_visibility visibility,
                                    bool constp, bool volatilep) {
  pr_handle *info = handle_of(p);
  std::string method;
  if (!pr_method_text(info, 1, constp, volatilep, method)) return false;
  if (!pr_fix_visibility(info, visibility)) return false;
  append_type(info, "static ");
  append_type(info, method);
  append_type(info, " /* ");
  if (!append_type(info, physname)) return false;
  append_type(info, " */;\n");
  return indent_type(info);
}

bool pr_class_end_method(void *p) {
  top(handle_of(p)).method = nullptr;
  return true;
}

bool pr_end_class_type(void *p) { return pr_end_struct_type(p); }

bool pr_typedef_type(void *p, const char *name) { return push_type(handle_of(p), name); }

// Refers to a type by name without its body. Tagged types other than enums also get their id in a
// comment, which matches the "id" in the definition's header and tells apart types that share a
// tag.
bool pr_tag_type(void *p, const char *tag, unsigned id, debug_type_kind kind) {
  pr_handle *info = handle_of(p);
  const char *t;
  switch (kind) {
    case DEBUG_KIND_STRUCT: t = "struct "; break;
    case DEBUG_KIND_UNION: t = "union "; break;
    case DEBUG_KIND_CLASS: t = "class "; break;
    case DEBUG_KIND_UNION_CLASS: t = "union class "; break;
    case DEBUG_KIND_ENUM: t = "enum "; break;
    default: debug_assert_fail("pr_tag_type: unknown kind");
  }
  if (!push_type(info, t)) return false;
  append_type(info, anon_tag(tag, id));
  if (tag != nullptr && kind != DEBUG_KIND_ENUM)
    append_type(info, " /* id " + print_vma(id, vma_unsigned) + " */");
  return true;
}

// Completes the type on top with the new name and prints it, which removes it from the stack. The
// other declaration operations that take a type consume it in the same way.
bool pr_typdef(void *p, const char *name) {
  pr_handle *info = handle_of(p);
  if (!substitute_type(info, name)) return false;
  std::string t = pop_type(info);
  indent(info);
  std::fprintf(info->f, "typedef %s;\n", t.c_str());
  return true;
}

bool pr_tag(void *p, const char *) {
  pr_handle *info = handle_of(p);
  substitute_type(info, "");
  std::string t = pop_type(info);
  indent(info);
  std::fprintf(info->f, "%s;\n", t.c_str());
  return true;
}

bool pr_int_constant(void *p, const char *name, mox_vma val) {
  pr_handle *info = handle_of(p);
  indent(info);
  std::fprintf(info->f, "const int %s = %s;\n", name, print_vma(val, vma_signed).c_str());
  return true;
}

bool pr_float_constant(void *p, const char *name, double val) {
  pr_handle *info = handle_of(p);
  indent(info);
  std::fprintf(info->f, "const double %s = %g;\n", name, val);
  return true;
}

// The placeholder is removed and the name follows the complete type, rather than being placed
// inside it as for a variable.
bool pr_typed_constant(void *p, const char *name, mox_vma val) {
  pr_handle *info = handle_of(p);
  substitute_type(info, "");
  std::string t = pop_type(info);
  indent(info);
  std::fprintf(info->f, "const %s %s = %s;\n", t.c_str(), name,
               print_vma(val, vma_signed).c_str());
  return true;
}

// `val` is printed in hex in a comment whatever the kind is. Kinds other than static, local static
// and register get no storage word.
bool pr_variable(void *p, const char *name, debug_var_kind kind, mox_vma val) {
  pr_handle *info = handle_of(p);
  if (!substitute_type(info, name)) return false;
  std::string t = pop_type(info);
  indent(info);
  if (kind == DEBUG_VAR_STATIC || kind == DEBUG_VAR_LOCAL_STATIC)
    std::fputs("static ", info->f);
  else if (kind == DEBUG_VAR_REGISTER)
    std::fputs("register ", info->f);
  std::fprintf(info->f, "%s /* %s */;\n", t.c_str(), print_vma(val, vma_hex).c_str());
  return true;
}

bool pr_start_function(void *p, const char *name, bool global) {
  pr_handle *info = handle_of(p);
  if (!substitute_type(info, name)) return false;
  std::string t = pop_type(info);
  indent(info);
  if (!global) std::fputs("static ", info->f);
  std::fprintf(info->f, "%s (", t.c_str());
  // Marks the parameter list as open. The closing bracket is left to pr_start_block, because the
  // parameters arrive one at a time in later calls.
  info->parameter = 1;
  return true;
}

bool pr_function_parameter(void *p, const char *name, debug_parm_kind kind, mox_vma val) {
  pr_handle *info = handle_of(p);
  // A parameter passed by reference arrives with the type it refers to, so the "&" is added here,
  // before the name takes the placeholder: "int32" becomes "int32 &x".
  if (kind == DEBUG_PARM_REFERENCE || kind == DEBUG_PARM_REF_REG) pr_reference_type(p);
  if (!substitute_type(info, name)) return false;
  std::string t = pop_type(info);
  if (info->parameter != 1) std::fputs(", ", info->f);
  if (kind == DEBUG_PARM_REG || kind == DEBUG_PARM_REF_REG) std::fputs("register ", info->f);
  std::fprintf(info->f, "%s /* %s */", t.c_str(), print_vma(val, vma_hex).c_str());
  info->parameter++;
  return true;
}

bool pr_start_block(void *p, mox_vma addr) {
  pr_handle *info = handle_of(p);
  // The first block of a function closes the parameter list and resets the counter, so nested
  // blocks print just their brace.
  if (info->parameter > 0) {
    std::fputs(")\n", info->f);
    info->parameter = 0;
  }
  indent(info);
  std::fprintf(info->f, "{ /* %s */\n", print_vma(addr, vma_hex).c_str());
  info->indent += 2;
  return true;
}

bool pr_end_block(void *p, mox_vma addr) {
  pr_handle *info = handle_of(p);
  DEBUG_ASSERT(info->indent >= 2);
  info->indent -= 2;
  indent(info);
  std::fprintf(info->f, "} /* %s */\n", print_vma(addr, vma_hex).c_str());
  return true;
}

bool pr_end_function(void *) { return true; }

bool pr_lineno(void *p, const char *filename, unsigned long lineno, mox_vma addr) {
  pr_handle *info = handle_of(p);
  indent(info);
  std::fprintf(info->f, "/* file %s line %lu addr %s */\n", filename, lineno,
               print_vma(addr, vma_hex).c_str());
  return true;
}

}  // namespace

// C++ requires designated initialisers to follow the order in which the members are declared, so a
// new operation has to be added at the matching place here.
constexpr debug_write_fns pr_fns = {
    .start_compilation_unit = pr_start_compilation_unit,
    .start_source = pr_start_source,
    .empty_type = pr_empty_type,
    .void_type = pr_void_type,
    .int_type = pr_int_type,
    .float_type = pr_float_type,
    .complex_type = pr_complex_type,
    .bool_type = pr_bool_type,
    .enum_type = pr_enum_type,
    .pointer_type = pr_pointer_type,
    .function_type = pr_function_type,
    .reference_type = pr_reference_type,
    .range_type = pr_range_type,
    .array_type = pr_array_type,
    .set_type = pr_set_type,
    .offset_type = pr_offset_type,
    .method_type = pr_method_type,
    .const_type = pr_const_type,
    .volatile_type = pr_volatile_type,
    .start_struct_type = pr_start_struct_type,
    .struct_field = pr_struct_field,
    .end_struct_type = pr_end_struct_type,
    .start_class_type = pr_start_class_type,
    .class_static_member = pr_class_static_member,
    .class_baseclass = pr_class_baseclass,
    .class_start_method = pr_class_start_method,
    .class_method_variant = pr_class_method_variant,
    .class_static_method_variant = pr_class_static_method_variant,
    .class_end_method = pr_class_end_method,
    .end_class_type = pr_end_class_type,
    .typedef_type = pr_typedef_type,
    .tag_type = pr_tag_type,
    .typdef = pr_typdef,
    .tag = pr_tag,
    .int_constant = pr_int_constant,
    .float_constant = pr_float_constant,
    .typed_constant = pr_typed_constant,
    .variable = pr_variable,
    .start_function = pr_start_function,
    .function_parameter = pr_function_parameter,
    .start_block = pr_start_block,
    .end_block = pr_end_block,
    .end_function = pr_end_function,
    .lineno = pr_lineno,
};
static_assert(debug_write_fns_complete(pr_fns));

// Each run starts with an empty stack, no indent and no open parameter list, and the handle lives
// only for this call. The result is that of debug_write, and `f` is left open for the caller.
bool print_debugging_info(FILE *f, debug_handle *dhandle) {
  pr_handle info{f, 0, {}, 0};
  return debug_write(dhandle, &pr_fns, &info);
}
