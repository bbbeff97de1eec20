// The model's builders and queries, and the walk of debug_write: its order, class ids,
// type references and line flushing, seen through a writer that logs every call.
#include "debuginfo/debug.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "print_fixture.h"

namespace {

// Everything the log_fns callbacks share during one debug_write: the text so far and a count of
// calls. Tests compare out as a whole, so the order of the callbacks is checked along with their
// arguments.
struct log_writer {
  std::string out;
  // Calls are numbered from 0, so the default -1 matches no call and the writer accepts
  // everything.
  int fail_at = -1;  // the call number that answers false
  int calls = 0;
};

// The attribute makes the compiler check each format against its arguments. It sits on a separate
// declaration because GCC does not take attributes after the declarator of a function definition.
bool logf(void *p, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends one formatted line to the log and gives the callback's answer. p is the log_writer that
// was handed to debug_write, passed through as an untyped pointer.
bool logf(void *p, const char *fmt, ...) {
  log_writer *w = static_cast<log_writer *>(p);
  // A line longer than 511 characters would be cut by vsnprintf, so names used in these tests have
  // to stay short.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  w->out += buf;
  w->out += '\n';
  // The line is already in the log when the failure is reported, so a refused call still shows up
  // as the last line. The count goes up on failure too.
  return w->calls++ != w->fail_at;
}

// Anonymous types have a null tag, and passing null to %s is undefined; this gives the log a fixed
// spelling for it.
const char *str(const char *s) { return s ? s : "(null)"; }

// One lambda for each callback, none with captures, so they convert to plain function pointers and
// can reach their state through p alone. Designated initializers must follow the declaration order
// of debug_write_fns. Enumerators are logged as numbers: in the expected texts variable kinds 1,
// 2, 4 and 5 are global, static, local and register, visibilities 0 and 2 are public and private,
// and tag kinds 7 and 9 are struct and class.
constexpr debug_write_fns log_fns = {
    .start_compilation_unit = [](void *p, const char *f) { return logf(p, "unit %s", f); },
    .start_source = [](void *p, const char *f) { return logf(p, "source %s", f); },
    .empty_type = [](void *p) { return logf(p, "empty"); },
    .void_type = [](void *p) { return logf(p, "void"); },
    .int_type = [](void *p, unsigned s, bool u) { return logf(p, "int %u %d", s, u); },
    .float_type = [](void *p, unsigned s) { return logf(p, "float %u", s); },
    .complex_type = [](void *p, unsigned s) { return logf(p, "complex %u", s); },
    .bool_type = [](void *p, unsigned s) { return logf(p, "bool %u", s); },
    .enum_type = [](void *p, const char *t, const char **, int32_t *) {
      // The names and values of the enumerators are left out of the log; just the tag is shown.
      return logf(p, "enum %s", str(t));
    },
    .pointer_type = [](void *p) { return logf(p, "pointer"); },
    .function_type = [](void *p, int n, bool v) { return logf(p, "function %d %d", n, v); },
    .reference_type = [](void *p) { return logf(p, "reference"); },
    .range_type = [](void *p, int32_t l, int32_t u) { return logf(p, "range %d %d", l, u); },
    .array_type = [](void *p, int32_t l, int32_t u, bool s) {
      return logf(p, "array %d %d %d", l, u, s);
    },
    .set_type = [](void *p, bool b) { return logf(p, "set %d", b); },
    .offset_type = [](void *p) { return logf(p, "offset"); },
    .method_type = [](void *p, bool d, int n, bool v) {
      // The three numbers are whether a domain type was written, the argument count and the
      // varargs flag. A method made with a null argument list shows a count of -1, as in "method 1
      // -1 0".
      return logf(p, "method %d %d %d", d, n, v);
    },
    .const_type = [](void *p) { return logf(p, "const"); },
    .volatile_type = [](void *p) { return logf(p, "volatile"); },
    .start_struct_type = [](void *p, const char *t, unsigned id, bool s, unsigned size) {
      return logf(p, "struct %s id %u %d size %u", str(t), id, s, size);
    },
    .struct_field = [](void *p, const char *n, mox_vma bp, mox_vma bs, debug_visibility v) {
      return logf(p, "field %s %u %u %d", n, bp, bs, v);
    },
    .end_struct_type = [](void *p) { return logf(p, "end struct"); },
    .start_class_type = [](void *p, const char *t, unsigned id, bool s, unsigned size, bool vp,
                           bool own) {
      return logf(p, "class %s id %u %d size %u vptr %d own %d", str(t), id, s, size, vp, own);
    },
    .class_static_member = [](void *p, const char *n, const char *ph, debug_visibility v) {
      return logf(p, "static %s %s %d", n, ph, v);
    },
    .class_baseclass = [](void *p, mox_vma bp, bool virt, debug_visibility v) {
      return logf(p, "base %u %d %d", bp, virt, v);
    },
    .class_start_method = [](void *p, const char *n) { return logf(p, "method %s", n); },
    .class_method_variant = [](void *p, const char *ph, debug_visibility v, bool c, bool vo,
                               mox_vma off, bool ctx) {
      // off is the virtual offset given to debug_make_method_variant, and ctx says whether a
      // context type was written just before the method type. The static form below has neither.
      return logf(p, "variant %s %d %d %d %u %d", ph, v, c, vo, off, ctx);
    },
    .class_static_method_variant = [](void *p, const char *ph, debug_visibility v, bool c,
                                      bool vo) {
      return logf(p, "static variant %s %d %d %d", ph, v, c, vo);
    },
    .class_end_method = [](void *p) { return logf(p, "end method"); },
    .end_class_type = [](void *p) { return logf(p, "end class"); },
    .typedef_type = [](void *p, const char *n) { return logf(p, "typedef_type %s", n); },
    .tag_type = [](void *p, const char *t, unsigned id, debug_type_kind k) {
      return logf(p, "tag_type %s %u %d", str(t), id, k);
    },
    .typdef = [](void *p, const char *n) { return logf(p, "typdef %s", n); },
    .tag = [](void *p, const char *n) { return logf(p, "tag %s", n); },
    .int_constant = [](void *p, const char *n, mox_vma v) { return logf(p, "intc %s %u", n, v); },
    .float_constant = [](void *p, const char *n, double v) {
      return logf(p, "floatc %s %g", n, v);
    },
    .typed_constant = [](void *p, const char *n, mox_vma v) {
      return logf(p, "typedc %s %u", n, v);
    },
    .variable = [](void *p, const char *n, debug_var_kind k, mox_vma v) {
      return logf(p, "variable %s %d 0x%x", n, k, v);
    },
    .start_function = [](void *p, const char *n, bool g) {
      return logf(p, "function %s %d", n, g);
    },
    .function_parameter = [](void *p, const char *n, debug_parm_kind k, mox_vma v) {
      return logf(p, "parameter %s %d %u", n, k, v);
    },
    .start_block = [](void *p, mox_vma a) { return logf(p, "block 0x%x", a); },
    .end_block = [](void *p, mox_vma a) { return logf(p, "end block 0x%x", a); },
    .end_function = [](void *p) { return logf(p, "end function"); },
    .lineno = [](void *p, const char *f, unsigned long l, mox_vma a) {
      return logf(p, "line %s %lu 0x%x", f, l, a);
    },
};
// Checked while compiling, which is why the table has to be constexpr: a table the predicate
// rejects stops the build rather than a walk.
static_assert(debug_write_fns_complete(log_fns));

// Gives each test a new, empty model with no current file or unit. A test that names, tags or
// records something therefore has to call debug_set_filename first, while bare types can be made
// without it.
class DebugModel : public ::testing::Test {
 protected:
  void SetUp() override { h = debug_init(); }
  void TearDown() override { debug_free(h); }

  // Walks the whole model with a new log. A failed walk marks the test as failed but still returns
  // the text up to that point, which helps in reading the mismatch. The model is not used up, so a
  // test may walk it twice.
  std::string walk() {
    log_writer w;
    EXPECT_TRUE(debug_write(h, &log_fns, &w));
    return w.out;
  }
  // A typedef named "int" over a 4-byte signed integer. It needs a current file. The walk spells
  // it out once as "int 4 0" and "typdef int", and later uses appear as "typedef_type int".
  debug_type int_type() { return debug_name_type(h, "int", debug_make_int_type(h, 4, false)); }
  // Builds the null-terminated field array that the struct and object builders take. It is
  // allocated from the handle, so it lives as long as the model and no test frees it.
  debug_field **fields(std::initializer_list<debug_field *> list) {
    // One slot more than there are fields. The loop leaves that last slot alone, so the terminator
    // depends on debug_alloc returning zeroed memory; for two fields, FieldQueries checks that
    // f[2] is null.
    auto **a = static_cast<debug_field **>(debug_alloc(h, (list.size() + 1) * sizeof(void *)));
    int i = 0;
    for (debug_field *f : list) a[i++] = f;
    return a;
  }

  debug_handle *h;
};

// Runs each operation on a handle that has no unit, function or block and compares the exact
// message. All rows share one handle, so no row may set a file: the rows after it would then fail
// differently or succeed.
TEST_F(DebugModel, BuildersFailWithoutAUnit) {
  // The builders return different types, so each row wraps its call in a captureless lambda that
  // reduces the result to success or failure; those returning a type are compared with nullptr.
  struct row {
    bool (*op)(debug_handle *);
    const char *message;
  } rows[] = {
      {[](debug_handle *d) { return debug_start_source(d, "a.h"); },
       "debug_start_source: no debug_set_filename call\n"},
      {[](debug_handle *d) {
         return debug_record_function(d, "f", debug_make_void_type(d), true, 0);
       },
       "debug_record_function: no debug_set_filename call\n"},
      {[](debug_handle *d) { return debug_end_function(d, 0); },
       "debug_end_function: no current function\n"},
      {[](debug_handle *d) { return debug_start_block(d, 0); },
       "debug_start_block: no current block\n"},
      {[](debug_handle *d) { return debug_end_block(d, 0); },
       "debug_end_block: no current block\n"},
      {[](debug_handle *d) { return debug_record_line(d, 1, 0); },
       "debug_record_line: no current unit\n"},
      {[](debug_handle *d) { return debug_record_int_const(d, "c", 1); },
       "debug_add_to_current_namespace: no current file\n"},
      {[](debug_handle *d) {
         return debug_record_variable(d, "v", debug_make_void_type(d), DEBUG_VAR_GLOBAL, 0);
       },
       "debug_record_variable: no current file\n"},
      {[](debug_handle *d) {
         return debug_name_type(d, "t", debug_make_void_type(d)) != nullptr;
       },
       "debug_name_type: no current file\n"},
      {[](debug_handle *d) {
         return debug_tag_type(d, "t", debug_make_void_type(d)) != nullptr;
       },
       "debug_tag_type: no current file\n"},
      {[](debug_handle *d) { return debug_find_named_type(d, "t") != nullptr; },
       "debug_find_named_type: no current compilation unit\n"},
      {[](debug_handle *d) {
         return debug_record_parameter(d, "p", debug_make_void_type(d), DEBUG_PARM_STACK, 0);
       },
       "debug_record_parameter: no current function\n"},
      {[](debug_handle *d) { return debug_start_common_block(d, "c"); },
       "debug_start_common_block: not implemented\n"},
      {[](debug_handle *d) { return debug_end_common_block(d, "c"); },
       "debug_end_common_block: not implemented\n"},
      {[](debug_handle *d) { return debug_record_label(d, "l", debug_make_void_type(d), 0); },
       "debug_record_label not implemented\n"},
  };
  for (const row &r : rows) {
    ::testing::internal::CaptureStderr();
    // The expected message doubles as the row's label, since the lambda itself cannot be printed.
    EXPECT_FALSE(r.op(h)) << r.message;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.message);
  }
}

// A null name or type is passed on as failure without a message, unlike the misuse in the test
// above. This lets a caller nest builders and check just the outermost result. The file is set
// first so that the missing unit cannot be the reason for the failures.
TEST_F(DebugModel, SilentFailuresForMissingNamesAndTypes) {
  debug_set_filename(h, "a.c");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(debug_record_function(h, "f", nullptr, true, 0));
  EXPECT_FALSE(debug_record_int_const(h, nullptr, 1));
  EXPECT_FALSE(debug_record_variable(h, "v", nullptr, DEBUG_VAR_GLOBAL, 0));
  EXPECT_EQ(debug_name_type(h, nullptr, debug_make_void_type(h)), nullptr);
  EXPECT_EQ(debug_make_pointer_type(h, nullptr), nullptr);
  EXPECT_EQ(debug_make_array_type(h, debug_make_void_type(h), nullptr, 0, 1, false), nullptr);
  EXPECT_EQ(debug_make_offset_type(h, debug_make_void_type(h), nullptr), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Recording a function opens its top-level block, and only debug_end_function may close that one.
// Blocks opened with debug_start_block have to be closed before the function can end.
TEST_F(DebugModel, FunctionAndBlockNesting) {
  debug_set_filename(h, "a.c");
  debug_type v = debug_make_void_type(h);
  ASSERT_TRUE(debug_record_function(h, "f", v, true, 0x100));
  ASSERT_TRUE(debug_start_block(h, 0x104));
  ::testing::internal::CaptureStderr();
  // One nested block is still open, so the call is refused and leaves the function and its blocks
  // as they were; the steps below rely on that.
  EXPECT_FALSE(debug_end_function(h, 0x200));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "debug_end_function: some blocks were not closed\n");
  // The function is still current: the block can be closed and the function ended.
  ASSERT_TRUE(debug_end_block(h, 0x108));
  ::testing::internal::CaptureStderr();
  // The nested block is gone by now, so this would close the function's own block. The refusal
  // leaves it open for debug_end_function, which closes it with the function's end address.
  EXPECT_FALSE(debug_end_block(h, 0x108));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "debug_end_block: attempt to close top level block\n");
  EXPECT_TRUE(debug_end_function(h, 0x200));
  ::testing::internal::CaptureStderr();
  // A local variable belongs to the current block, and ending the function left none. A global one
  // would need just a current file.
  EXPECT_FALSE(debug_record_variable(h, "x", v, DEBUG_VAR_LOCAL, 4));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "debug_record_variable: no current block\n");
}

// The typedef is made while f is open but lands in the file's namespace, after f. When the walk
// reaches loc inside f, the name has not been written yet, so the type is spelled out as "int 4 0"
// instead of "typedef_type myint". The name follows once the function is finished.
TEST_F(DebugModel, TypedefInsideAFunctionGoesToTheFile) {
  debug_set_filename(h, "a.c");
  debug_type i = debug_make_int_type(h, 4, false);
  debug_record_function(h, "f", i, true, 0x10);
  debug_type n = debug_name_type(h, "myint", i);
  debug_record_variable(h, "loc", n, DEBUG_VAR_LOCAL, 8);
  debug_end_function(h, 0x20);
  EXPECT_EQ(walk(),
            "unit a.c\n"
            "int 4 0\n"
            "function f 1\n"
            "block 0x10\n"
            "int 4 0\n"  // the typedef's name is written after the function
            "variable loc 4 0x8\n"
            "end block 0x20\n"
            "end function\n"
            "int 4 0\n"
            "typdef myint\n");
}

// Asking twice for a pointer to the same type gives the same node, so pointer types can be
// compared by address.
TEST_F(DebugModel, PointerNodesAreShared) {
  debug_type i = debug_make_int_type(h, 4, false);
  debug_type p = debug_make_pointer_type(h, i);
  EXPECT_EQ(debug_make_pointer_type(h, i), p);
  EXPECT_EQ(debug_get_target_type(h, p), i);
  EXPECT_EQ(debug_get_type_kind(h, p), DEBUG_KIND_POINTER);
}

// Recording the size a type already has is silent. A different size is accepted with a warning and
// replaces the old one, so both calls return true.
TEST_F(DebugModel, TypeSizeWarning) {
  debug_type i = debug_make_int_type(h, 4, false);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(debug_record_type_size(h, i, 4));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(debug_record_type_size(h, i, 8));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: changing type size from 4 to 8\n");
  EXPECT_EQ(debug_get_type_size(h, i), 8u);
}

// A type carries one tag. Tagging it again with the same name returns the same node, while another
// name is refused. The kind given for an undefined tagged type must be one that can have a tag, so
// a pointer is rejected.
TEST_F(DebugModel, TaggingRules) {
  debug_set_filename(h, "a.c");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(debug_make_undefined_tagged_type(h, "p", DEBUG_KIND_POINTER), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "debug_make_undefined_type: unsupported kind\n");
  debug_type s = debug_make_undefined_tagged_type(h, "s", DEBUG_KIND_STRUCT);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(debug_get_fields(h, s), nullptr);
  EXPECT_EQ(debug_tag_type(h, "s", s), s);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(debug_tag_type(h, "t", s), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "debug_tag_type: extra tag attempted\n");
  // DEBUG_KIND_ILLEGAL serves as a wildcard here and matches a tag of whatever kind; a specific
  // kind has to match exactly, so the struct is not found as a union.
  EXPECT_EQ(debug_find_tagged_type(h, "s", DEBUG_KIND_ILLEGAL), s);
  EXPECT_EQ(debug_find_tagged_type(h, "s", DEBUG_KIND_STRUCT), s);
  EXPECT_EQ(debug_find_tagged_type(h, "s", DEBUG_KIND_UNION), nullptr);
}

// Lookups go by the order of files in the unit, not by the order in which names were recorded. The
// names in b.h are made first, but a.c was the unit's first file, so its T and S win.
TEST_F(DebugModel, LookupsFollowSearchOrder) {
  debug_set_filename(h, "a.c");
  debug_type i4 = debug_make_int_type(h, 4, false);
  debug_start_source(h, "b.h");
  debug_type late = debug_name_type(h, "T", i4);
  debug_type tag_b = debug_tag_type(h, "S", debug_make_struct_type(h, true, 0, nullptr));
  // Starting a source that the unit already has makes the existing file current again instead of
  // adding a second a.c after b.h. The expected results depend on that.
  debug_start_source(h, "a.c");  // back to the main file: earlier in file order
  debug_type early = debug_name_type(h, "T", i4);
  debug_type tag_a = debug_tag_type(h, "S", debug_make_struct_type(h, true, 0, nullptr));
  EXPECT_EQ(debug_find_named_type(h, "T"), early);
  EXPECT_EQ(debug_find_tagged_type(h, "S", DEBUG_KIND_ILLEGAL), tag_a);
  EXPECT_NE(late, early);
  EXPECT_NE(tag_a, tag_b);
  // Typedefs are searched in the current unit only; tags in every unit.
  debug_set_filename(h, "c.c");
  EXPECT_EQ(debug_find_named_type(h, "T"), nullptr);
  EXPECT_EQ(debug_find_tagged_type(h, "S", DEBUG_KIND_ILLEGAL), tag_a);
}

// An indirect type refers to a variable, not to a type, so it can be made before its target
// exists. While the slot is null the node stands for itself: it has the name it was given, size 0
// and no other real type.
TEST_F(DebugModel, RealTypeAndNamesThroughSlots) {
  debug_set_filename(h, "a.c");
  debug_type slot = nullptr;
  debug_type ind = debug_make_indirect_type(h, &slot, "later");
  EXPECT_EQ(debug_get_type_name(h, ind), std::string("later"));
  EXPECT_EQ(debug_get_real_type(h, ind), ind);
  EXPECT_EQ(debug_get_type_size(h, ind), 0u);
  debug_type i = debug_make_int_type(h, 2, true);
  debug_type n = debug_name_type(h, "ushort", i);
  // Filling the variable is enough; the indirect node does not have to be told. The name now stops
  // at the typedef "ushort", while size, kind and real type go on to the 2-byte integer.
  slot = n;
  EXPECT_EQ(debug_get_type_name(h, ind), std::string("ushort"));
  EXPECT_EQ(debug_get_real_type(h, ind), i);
  EXPECT_EQ(debug_get_type_size(h, ind), 2u);
  EXPECT_EQ(debug_get_type_kind(h, ind), DEBUG_KIND_INT);
  EXPECT_EQ(debug_get_type_kind(h, nullptr), DEBUG_KIND_ILLEGAL);
}

// debug_slot_loops answers whether storing a type in a slot would make a chain that leads back to
// that slot, which no query could follow to its end.
TEST_F(DebugModel, SlotLoopsAreFound) {
  debug_set_filename(h, "a.c");
  debug_type s1 = nullptr, s2 = nullptr;
  debug_type i1 = debug_make_indirect_type(h, &s1, nullptr);
  debug_type i2 = debug_make_indirect_type(h, &s2, nullptr);
  // i1 reads s1, so storing i1 in s1 closes a loop at once. i2 reads s2, which is still null, so
  // that chain simply ends.
  EXPECT_TRUE(debug_slot_loops(&s1, i1));
  EXPECT_FALSE(debug_slot_loops(&s1, i2));
  // Now s1 is the name "a" over i2, and i2 reads s2. Storing s1 in s2 would give s2, "a", i2 and
  // s2 again. A pointer to the same type is accepted, since the chain stops at the pointer node;
  // self-referring structs depend on this.
  s1 = debug_name_type(h, "a", i2);
  EXPECT_TRUE(debug_slot_loops(&s2, s1));
  EXPECT_FALSE(debug_slot_loops(&s2, debug_make_pointer_type(h, s1)));
}

// A data member has a bit position and size but no physical name; a static member has a physical
// name and answers a position query with all ones. Queries on a null field give a neutral answer
// instead of crashing.
TEST_F(DebugModel, FieldQueries) {
  debug_type i = debug_make_int_type(h, 4, false);
  debug_field *data = debug_make_field(h, "a", i, 32, 3, DEBUG_VISIBILITY_PROTECTED);
  debug_field *stat = debug_make_static_member(h, "s", i, "_s$phys", DEBUG_VISIBILITY_PRIVATE);
  debug_type st = debug_make_struct_type(h, true, 8, fields({data, stat}));
  debug_field **f = debug_get_fields(h, st);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f[0], data);
  EXPECT_EQ(f[2], nullptr);
  EXPECT_EQ(debug_get_field_bitpos(h, data), 32u);
  EXPECT_EQ(debug_get_field_bitsize(h, data), 3u);
  EXPECT_EQ(debug_get_field_physname(h, data), nullptr);
  EXPECT_EQ(debug_get_field_bitpos(h, stat), 0xffffffffu);
  EXPECT_EQ(debug_get_field_physname(h, stat), std::string("_s$phys"));
  EXPECT_EQ(debug_get_field_visibility(h, nullptr), DEBUG_VISIBILITY_IGNORE);
  EXPECT_EQ(debug_get_field_visibility(h, stat), DEBUG_VISIBILITY_PRIVATE);
  EXPECT_EQ(debug_get_field_type(h, data), i);
  EXPECT_EQ(debug_get_field_name(h, nullptr), nullptr);
  bool varargs = false;
  debug_type args[] = {i, nullptr};
  debug_type fn = debug_make_function_type(h, i, args, true);
  // The comparison is between addresses: the function type keeps the caller's array and does not
  // copy it, so the array has to live as long as the type is used.
  EXPECT_EQ(debug_get_parameter_types(h, fn, &varargs), args);
  EXPECT_TRUE(varargs);
  EXPECT_EQ(debug_get_return_type(h, fn), i);
  EXPECT_EQ(debug_get_return_type(h, i), nullptr);
}

// Lines are written in the order they were recorded, whatever file they name, and the walk flushes
// those below an address before it writes something that starts or ends there.
TEST_F(DebugModel, LineChunksFollowFiles) {
  debug_set_filename(h, "a.c");
  debug_type v = debug_make_void_type(h);
  for (unsigned i = 1; i <= 11; i++) debug_record_line(h, i, i * 4);
  debug_start_source(h, "b.h");
  debug_record_line(h, 100, 0x40);
  debug_start_source(h, "a.c");
  debug_record_line(h, 12, 0x44);
  debug_record_line(h, 13, 0xffffffff);  // never written
  debug_record_function(h, "f", v, false, 0x20);
  debug_end_function(h, 0x30);
  std::string out = walk();
  // Lines below the function's start come before it, the rest after the last file.
  EXPECT_EQ(out,
            "unit a.c\n"
            "line a.c 1 0x4\nline a.c 2 0x8\nline a.c 3 0xc\nline a.c 4 0x10\n"
            "line a.c 5 0x14\nline a.c 6 0x18\nline a.c 7 0x1c\n"
            "void\nfunction f 0\nblock 0x20\n"
            "line a.c 8 0x20\nline a.c 9 0x24\nline a.c 10 0x28\nline a.c 11 0x2c\n"
            "end block 0x30\nend function\n"
            "source b.h\n"
            "line b.h 100 0x40\nline a.c 12 0x44\n");
}

// Of the three blocks, the one at 0x108 holds no variables of its own, so neither its start nor
// its end is logged. The one inside it holds x and is. The function's own block is written
// although it has no locals, and parameters come before it.
TEST_F(DebugModel, NestedBlockWithoutLocalsIsNotAnnounced) {
  debug_set_filename(h, "a.c");
  debug_type i = int_type();
  debug_record_function(h, "main", i, true, 0x100);
  debug_record_parameter(h, "argc", i, DEBUG_PARM_STACK, 4);
  debug_start_block(h, 0x108);
  // Both lines lie below 0x110, so they are flushed before the inner block starts, though the
  // second was recorded inside the block that is not announced.
  debug_record_line(h, 5, 0x104);
  debug_record_line(h, 6, 0x10c);
  debug_start_block(h, 0x110);
  debug_record_variable(h, "x", i, DEBUG_VAR_REGISTER, 3);
  debug_end_block(h, 0x118);
  debug_end_block(h, 0x120);
  debug_end_function(h, 0x130);
  EXPECT_EQ(walk(),
            "unit a.c\n"
            "int 4 0\ntypdef int\n"
            "typedef_type int\nfunction main 1\n"
            "typedef_type int\nparameter argc 1 4\n"
            "block 0x100\n"
            "line a.c 5 0x104\nline a.c 6 0x10c\n"
            "block 0x110\ntypedef_type int\nvariable x 5 0x3\nend block 0x118\n"
            "end block 0x130\nend function\n");
}

// The struct gets its id before its fields are written. When the field's pointer leads back
// through the slot to the same struct, the walk finds the id and writes the reference "tag_type
// node 1 7" instead of descending forever.
TEST_F(DebugModel, SelfReferringStructIsWrittenOnce) {
  debug_set_filename(h, "a.c");
  debug_type slot = nullptr;
  debug_type ind = debug_make_indirect_type(h, &slot, "node");
  debug_type st = debug_make_struct_type(
      h, true, 8, fields({debug_make_field(h, "next", debug_make_pointer_type(h, ind), 0, 32,
                                           DEBUG_VISIBILITY_PUBLIC)}));
  // The slot can be filled just now, because the struct needed its field list first. The walk
  // reads the slot later, so it sees the finished, tagged type.
  slot = debug_tag_type(h, "node", st);
  EXPECT_EQ(walk(),
            "unit a.c\n"
            "struct node id 1 1 size 8\n"
            "tag_type node 1 7\npointer\nfield next 0 32 0\n"
            "end struct\ntag node\n");
}

// Structs from different units share an id when tag and fields agree. "s" with field x gets 1 in
// both units, "t" gets 2 for its other tag, and "s" with field y gets 3 for its other field name.
TEST_F(DebugModel, EqualStructsShareClassIds) {
  debug_type i = debug_make_int_type(h, 4, false);
  auto make = [&](const char *tag, const char *field) {
    debug_type st = debug_make_struct_type(
        h, true, 4, fields({debug_make_field(h, field, i, 0, 32, DEBUG_VISIBILITY_PUBLIC)}));
    return debug_tag_type(h, tag, st);
  };
  debug_set_filename(h, "a.c");
  make("s", "x");
  debug_set_filename(h, "b.c");
  make("s", "x");
  make("t", "x");   // same shape, another tag
  make("s", "y");   // same tag, another field name
  std::string out = walk();
  EXPECT_NE(out.find("unit a.c\nstruct s id 1 1 size 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("unit b.c\nstruct s id 1 1 size 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("struct t id 2 1 size 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("struct s id 3 1 size 4\n"), std::string::npos) << out;
  // A second walk numbers above the first.
  out = walk();
  EXPECT_NE(out.find("unit a.c\nstruct s id 4 1 size 4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("struct t id 5 1 size 4\n"), std::string::npos) << out;
}

// Both variables use the same indirect type, and the slot is filled before the walk starts. What
// differs is the position: at "early" the typedef has not been written, so its target is spelled
// out; at "late" it has, so the name is used.
TEST_F(DebugModel, TypedefReferredToBeforeItsName) {
  debug_set_filename(h, "a.c");
  debug_type i = debug_make_int_type(h, 4, false);
  debug_type slot = nullptr;
  debug_type ind = debug_make_indirect_type(h, &slot, nullptr);
  debug_record_variable(h, "early", ind, DEBUG_VAR_GLOBAL, 0);
  slot = debug_name_type(h, "myint", i);
  debug_record_variable(h, "late", ind, DEBUG_VAR_GLOBAL, 4);
  EXPECT_EQ(walk(),
            "unit a.c\n"
            "int 4 0\nvariable early 1 0x0\n"
            "int 4 0\ntypdef myint\n"
            "typedef_type myint\nvariable late 1 0x4\n");
}

// Component types are written before the type that uses them, as on a stack. For f the return type
// comes first, then the two arguments (the second as "int 1 1" and "pointer"), then "function 2
// 1", which takes two arguments and is varargs. For the array the element type precedes the index
// range.
TEST_F(DebugModel, PostfixOrderOfCompositeTypes) {
  debug_set_filename(h, "a.c");
  debug_type i = debug_make_int_type(h, 4, false);
  debug_type c = debug_make_int_type(h, 1, true);
  debug_type args[] = {i, debug_make_pointer_type(h, c), nullptr};
  debug_type arr = debug_make_array_type(h, c, debug_make_range_type(h, i, 0, 9), 0, 9, true);
  // An object type with no tag and no members. Its first use, in the offset type, writes the whole
  // class under id 1. The method type then refers to it as "tag_type (null) 1 9", so the id
  // identifies it without a name.
  debug_type cls = debug_make_object_type(h, true, 4, nullptr, nullptr, nullptr, nullptr, false);
  debug_type meth = debug_make_method_type(h, i, cls, nullptr, false);
  debug_record_variable(h, "f", debug_make_function_type(h, i, args, true), DEBUG_VAR_STATIC, 1);
  debug_record_variable(h, "a", debug_make_const_type(h, arr), DEBUG_VAR_STATIC, 2);
  debug_record_variable(h, "o", debug_make_offset_type(h, cls, meth), DEBUG_VAR_STATIC, 3);
  debug_record_variable(h, "s", debug_make_set_type(h, debug_make_volatile_type(h, c), true),
                        DEBUG_VAR_STATIC, 4);
  debug_record_int_const(h, "k", 7);
  debug_record_float_const(h, "d", 2.5);
  debug_record_typed_const(h, "tc", debug_make_reference_type(h, i), 9);
  EXPECT_EQ(walk(),
            "unit a.c\n"
            "int 4 0\nint 4 0\nint 1 1\npointer\nfunction 2 1\nvariable f 2 0x1\n"
            "int 1 1\nint 4 0\nrange 0 9\narray 0 9 1\nconst\nvariable a 2 0x2\n"
            "class (null) id 1 1 size 4 vptr 0 own 0\nend class\n"
            "int 4 0\ntag_type (null) 1 9\nmethod 1 -1 0\noffset\nvariable o 2 0x3\n"
            "int 1 1\nvolatile\nset 1\nvariable s 2 0x4\n"
            "intc k 7\nfloatc d 2.5\n"
            "int 4 0\nreference\ntypedc tc 9\n");
}

// Fixes the order of a class: the vtable holder before the class starts, then fields, base classes
// and methods. Each member's type is written just before the member.
TEST_F(DebugModel, ClassMembersInOrder) {
  debug_set_filename(h, "a.c");
  debug_type i = int_type();
  debug_type bslot = nullptr;
  // B and D are both referred to through slots, as in a class that mentions itself. The slots are
  // filled after tagging, and the walk then reaches the tagged types.
  debug_type base = debug_make_indirect_type(h, &bslot, "B");
  bslot = debug_tag_type(
      h, "B", debug_make_object_type(h, true, 4, nullptr, nullptr, nullptr, nullptr, true));
  debug_type selfslot = nullptr;
  debug_type self = debug_make_indirect_type(h, &selfslot, "D");
  // Like the field lists, these arrays are null-terminated: two slots for one base class, and
  // below three for two variants and two for one method. The last slot is left as debug_alloc
  // returned it.
  auto **bases = static_cast<debug_baseclass **>(debug_alloc(h, 2 * sizeof(void *)));
  bases[0] = debug_make_baseclass(h, base, 0, true, DEBUG_VISIBILITY_PUBLIC);
  auto **variants = static_cast<debug_method_variant **>(debug_alloc(h, 3 * sizeof(void *)));
  debug_type mt = debug_make_method_type(h, i, self, nullptr, false);
  // Const but not volatile, virtual offset 2 and context B, which gives "variant f__1D 0 1 0 2 1".
  // B is written before the method type because of the context.
  variants[0] = debug_make_method_variant(h, "f__1D", mt, DEBUG_VISIBILITY_PUBLIC, true, false,
                                          2, base);
  variants[1] = debug_make_static_method_variant(h, "f__1Di", mt, DEBUG_VISIBILITY_PRIVATE,
                                                 false, true);
  auto **methods = static_cast<debug_method **>(debug_alloc(h, 2 * sizeof(void *)));
  methods[0] = debug_make_method(h, "f", variants);
  // B is the vtable holder and the last argument says that D has no table pointer of its own,
  // hence "vptr 1 own 0". B itself was made without a holder but with its own pointer and shows
  // "vptr 1 own 1".
  debug_type d = debug_make_object_type(
      h, true, 8,
      fields({debug_make_static_member(h, "count", i, "_1D$count", DEBUG_VISIBILITY_PUBLIC),
              debug_make_field(h, "x", i, 32, 0, DEBUG_VISIBILITY_PRIVATE)}),
      bases, methods, base, false);
  selfslot = debug_tag_type(h, "D", d);
  std::string out = walk();
  EXPECT_NE(out.find("class B id 1 1 size 4 vptr 1 own 1\nend class\ntag B\n"
                     "tag_type B 1 9\n"  // the vtable holder, before the class
                     "class D id 2 1 size 8 vptr 1 own 0\n"
                     "typedef_type int\nstatic count _1D$count 0\n"
                     "typedef_type int\nfield x 32 0 2\n"
                     "tag_type B 1 9\nbase 0 1 0\n"
                     "method f\n"
                     "tag_type B 1 9\ntypedef_type int\ntag_type D 2 9\nmethod 1 -1 0\n"
                     "variant f__1D 0 1 0 2 1\n"
                     "typedef_type int\ntag_type D 2 9\nmethod 1 -1 0\n"
                     "static variant f__1Di 2 0 1\n"
                     "end method\nend class\ntag D\n"),
            std::string::npos)
      << out;
}

// Call 0 is the unit and call 1 the constant a, which is logged and then refused. b is missing
// from the log, so the walk stopped there and passed the failure on.
TEST_F(DebugModel, WriterFailureStopsTheWalk) {
  debug_set_filename(h, "a.c");
  debug_record_int_const(h, "a", 1);
  debug_record_int_const(h, "b", 2);
  log_writer w;
  w.fail_at = 1;
  EXPECT_FALSE(debug_write(h, &log_fns, &w));
  EXPECT_EQ(w.out, "unit a.c\nintc a 1\n");
}

// A slot that is never filled has no type to write, so the walk writes the empty type for it. The
// tag does not change that: the variable gets "empty" again rather than a reference to "pending".
TEST_F(DebugModel, TagOnAnUnfilledSlotIsWrittenAsTheSlot) {
  debug_set_filename(h, "a.c");
  debug_type slot = nullptr;
  debug_type tagged = debug_tag_type(h, "pending", debug_make_indirect_type(h, &slot, nullptr));
  debug_record_variable(h, "v", tagged, DEBUG_VAR_GLOBAL, 0);
  std::string out = walk();
  EXPECT_EQ(out, "unit a.c\nempty\ntag pending\nempty\nvariable v 1 0x0\n");
}

// Two separate limits end a walk with a message: one on how deeply types nest and one on how much
// a type expands to. Both make debug_write_type return failure instead of using up the stack or
// running practically forever.
TEST_F(DebugModel, DeepAndExplodingTypesAreRefused) {
  debug_set_filename(h, "a.c");
  debug_type t = debug_make_int_type(h, 4, false);
  // Each const wraps the one before, so the walk would have to recurse through 5000 levels to
  // reach the integer.
  for (int i = 0; i < 5000; i++) t = debug_make_const_type(h, t);
  debug_record_variable(h, "deep", t, DEBUG_VAR_GLOBAL, 0);
  log_writer w;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(debug_write(h, &log_fns, &w));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "debug_write_type: type nesting too deep\n");

  // A second handle is needed because the deep variable is still in the first model and would stop
  // this walk too. TearDown frees just h, so h2 is freed at the end of the test.
  debug_handle *h2 = debug_init();
  debug_set_filename(h2, "b.c");
  debug_type d = debug_make_int_type(h2, 4, false);
  // Just 60 levels deep, so the nesting limit does not apply. Both operands are the same node, so
  // each level doubles the writes: 2 after one level, 4 after two, 2^60 after all of them.
  for (int i = 0; i < 60; i++) d = debug_make_offset_type(h2, d, d);  // 2^60 writes
  debug_record_variable(h2, "wide", d, DEBUG_VAR_GLOBAL, 0);
  // The printed text does not matter here, just the result and the message, so it goes to the null
  // device.
  FILE *null = std::fopen("/dev/null", "w");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(print_debugging_info(null, h2));
  std::fclose(null);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "debug_write_type: type expansion too large\n");
  debug_free(h2);
}

}  // namespace
