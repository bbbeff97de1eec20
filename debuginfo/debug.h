// The debugging-information model: compilation units, files, names, functions with
// their blocks, line numbers and a graph of type nodes, filled by the readers through
// the builder operations below and handed to a writer by debug_write.
//
// The records are opaque outside debug.cpp; callers hold a debug_handle and type
// pointers. Every record lives in the handle's obstack and is freed only with the
// whole model (debug_free). Strings handed in are kept by pointer, never copied:
// the reader that passes one keeps it alive, usually in the model's own memory
// (debug_alloc).
#ifndef DEBUGINFO_DEBUG_H
#define DEBUGINFO_DEBUG_H

#include <cstddef>
#include <cstdint>

#include "objfile/libmox.h"

enum debug_type_kind : int {
  DEBUG_KIND_ILLEGAL = 0,
  DEBUG_KIND_INDIRECT = 1,
  DEBUG_KIND_VOID = 2,
  DEBUG_KIND_INT = 3,
  DEBUG_KIND_FLOAT = 4,
  DEBUG_KIND_COMPLEX = 5,
  DEBUG_KIND_BOOL = 6,
  DEBUG_KIND_STRUCT = 7,
  DEBUG_KIND_UNION = 8,
  DEBUG_KIND_CLASS = 9,
  DEBUG_KIND_UNION_CLASS = 10,
  DEBUG_KIND_ENUM = 11,
  DEBUG_KIND_POINTER = 12,
  DEBUG_KIND_FUNCTION = 13,
  DEBUG_KIND_REFERENCE = 14,
  DEBUG_KIND_RANGE = 15,
  DEBUG_KIND_ARRAY = 16,
  DEBUG_KIND_SET = 17,
  DEBUG_KIND_OFFSET = 18,
  DEBUG_KIND_METHOD = 19,
  DEBUG_KIND_CONST = 20,
  DEBUG_KIND_VOLATILE = 21,
  DEBUG_KIND_NAMED = 22,
  DEBUG_KIND_TAGGED = 23,
};

enum debug_var_kind : int {
  DEBUG_VAR_ILLEGAL = 0,
  DEBUG_VAR_GLOBAL = 1,
  DEBUG_VAR_STATIC = 2,        // file scope
  DEBUG_VAR_LOCAL_STATIC = 3,
  DEBUG_VAR_LOCAL = 4,
  DEBUG_VAR_REGISTER = 5,
};

enum debug_parm_kind : int {
  DEBUG_PARM_ILLEGAL = 0,
  DEBUG_PARM_STACK = 1,
  DEBUG_PARM_REG = 2,
  DEBUG_PARM_REFERENCE = 3,
  DEBUG_PARM_REF_REG = 4,
};

enum debug_visibility : int {
  DEBUG_VISIBILITY_PUBLIC = 0,
  DEBUG_VISIBILITY_PROTECTED = 1,
  DEBUG_VISIBILITY_PRIVATE = 2,
  DEBUG_VISIBILITY_IGNORE = 3,  // member not to be written
};

enum debug_object_kind : int {
  DEBUG_OBJECT_TYPE = 0,
  DEBUG_OBJECT_TAG = 1,
  DEBUG_OBJECT_VARIABLE = 2,
  DEBUG_OBJECT_FUNCTION = 3,
  DEBUG_OBJECT_INT_CONSTANT = 4,
  DEBUG_OBJECT_FLOAT_CONSTANT = 5,
  DEBUG_OBJECT_TYPED_CONSTANT = 6,
};

enum debug_object_linkage : int {
  DEBUG_LINKAGE_AUTOMATIC = 0,
  DEBUG_LINKAGE_STATIC = 1,
  DEBUG_LINKAGE_GLOBAL = 2,
  DEBUG_LINKAGE_NONE = 3,
};

struct debug_handle;
struct debug_type_node;
struct debug_field;
struct debug_baseclass;
struct debug_method;
struct debug_method_variant;

typedef debug_type_node *debug_type;

// The writer table: 44 operations in slot order, each answering true to go on. The
// walk delivers types in postfix order; "consumes" in the comments means the finished
// types the walk delivered just before the call.
typedef bool (*debug_file_fn)(void *, const char *filename);
typedef bool (*debug_no_arg_fn)(void *);
typedef bool (*debug_int_type_fn)(void *, unsigned size, bool unsignedp);
typedef bool (*debug_size_fn)(void *, unsigned size);
typedef bool (*debug_enum_type_fn)(void *, const char *tag, const char **names,
                                   int32_t *values);
typedef bool (*debug_function_type_fn)(void *, int argcount, bool varargs);
typedef bool (*debug_range_type_fn)(void *, int32_t lower, int32_t upper);
typedef bool (*debug_array_type_fn)(void *, int32_t lower, int32_t upper, bool stringp);
typedef bool (*debug_set_type_fn)(void *, bool bitstringp);
typedef bool (*debug_method_type_fn)(void *, bool domainp, int argcount, bool varargs);
typedef bool (*debug_start_struct_type_fn)(void *, const char *tag, unsigned id,
                                           bool structp, unsigned size);
typedef bool (*debug_struct_field_fn)(void *, const char *name, mox_vma bitpos,
                                      mox_vma bitsize, debug_visibility visibility);
typedef bool (*debug_start_class_type_fn)(void *, const char *tag, unsigned id, bool structp,
                                          unsigned size, bool vptr, bool ownvptr);
typedef bool (*debug_class_static_member_fn)(void *, const char *name, const char *physname,
                                             debug_visibility visibility);
typedef bool (*debug_class_baseclass_fn)(void *, mox_vma bitpos, bool virtualp,
                                         debug_visibility visibility);
typedef bool (*debug_name_fn)(void *, const char *name);
typedef bool (*debug_class_method_variant_fn)(void *, const char *physname,
                                              debug_visibility visibility, bool constp,
                                              bool volatilep, mox_vma voffset, bool context);
typedef bool (*debug_class_static_method_variant_fn)(void *, const char *physname,
                                                     debug_visibility visibility,
                                                     bool constp, bool volatilep);
typedef bool (*debug_tag_type_fn)(void *, const char *tag, unsigned id, debug_type_kind kind);
typedef bool (*debug_int_constant_fn)(void *, const char *name, mox_vma value);
typedef bool (*debug_float_constant_fn)(void *, const char *name, double value);
typedef bool (*debug_variable_fn)(void *, const char *name, debug_var_kind kind,
                                  mox_vma value);
typedef bool (*debug_start_function_fn)(void *, const char *name, bool global);
typedef bool (*debug_function_parameter_fn)(void *, const char *name, debug_parm_kind kind,
                                            mox_vma value);
typedef bool (*debug_address_fn)(void *, mox_vma address);
typedef bool (*debug_lineno_fn)(void *, const char *filename, unsigned long lineno,
                                mox_vma address);

struct debug_write_fns {
  debug_file_fn start_compilation_unit;                         // 0
  debug_file_fn start_source;                                   // 1
  debug_no_arg_fn empty_type;                                   // 2
  debug_no_arg_fn void_type;                                    // 3
  debug_int_type_fn int_type;                                   // 4
  debug_size_fn float_type;                                     // 5
  debug_size_fn complex_type;                                   // 6
  debug_size_fn bool_type;                                      // 7
  debug_enum_type_fn enum_type;                                 // 8
  debug_no_arg_fn pointer_type;                                 // 9: consumes the target
  debug_function_type_fn function_type;                         // 10: return, arguments
  debug_no_arg_fn reference_type;                               // 11
  debug_range_type_fn range_type;                               // 12: base
  debug_array_type_fn array_type;                               // 13: element, range
  debug_set_type_fn set_type;                                   // 14: element
  debug_no_arg_fn offset_type;                                  // 15: base, target
  debug_method_type_fn method_type;                             // 16: return, args, domain
  debug_no_arg_fn const_type;                                   // 17
  debug_no_arg_fn volatile_type;                                // 18
  debug_start_struct_type_fn start_struct_type;                 // 19
  debug_struct_field_fn struct_field;                           // 20: the field's type
  debug_no_arg_fn end_struct_type;                              // 21
  debug_start_class_type_fn start_class_type;                   // 22: vtable base if not own
  debug_class_static_member_fn class_static_member;             // 23
  debug_class_baseclass_fn class_baseclass;                     // 24
  debug_name_fn class_start_method;                             // 25
  debug_class_method_variant_fn class_method_variant;           // 26: context, method type
  debug_class_static_method_variant_fn class_static_method_variant;  // 27
  debug_no_arg_fn class_end_method;                             // 28
  debug_no_arg_fn end_class_type;                               // 29
  debug_name_fn typedef_type;                                   // 30
  debug_tag_type_fn tag_type;                                   // 31
  debug_name_fn typdef;                                         // 32: the type
  debug_name_fn tag;                                            // 33: the type
  debug_int_constant_fn int_constant;                           // 34
  debug_float_constant_fn float_constant;                       // 35
  debug_int_constant_fn typed_constant;                         // 36: the type
  debug_variable_fn variable;                                   // 37: the type
  debug_start_function_fn start_function;                       // 38: the return type
  debug_function_parameter_fn function_parameter;               // 39: the type
  debug_address_fn start_block;                                 // 40
  debug_address_fn end_block;                                   // 41
  debug_no_arg_fn end_function;                                 // 42
  debug_lineno_fn lineno;                                       // 43
};

inline constexpr int debug_write_fns_slots = 44;
static_assert(sizeof(debug_write_fns) == debug_write_fns_slots * sizeof(void (*)()),
              "the writer table has 44 slots");

// True when every slot of a writer table is filled.
constexpr bool debug_write_fns_complete(const debug_write_fns &f) {
  return f.start_compilation_unit && f.start_source && f.empty_type && f.void_type &&
         f.int_type && f.float_type && f.complex_type && f.bool_type && f.enum_type &&
         f.pointer_type && f.function_type && f.reference_type && f.range_type &&
         f.array_type && f.set_type && f.offset_type && f.method_type && f.const_type &&
         f.volatile_type && f.start_struct_type && f.struct_field && f.end_struct_type &&
         f.start_class_type && f.class_static_member && f.class_baseclass &&
         f.class_start_method && f.class_method_variant && f.class_static_method_variant &&
         f.class_end_method && f.end_class_type && f.typedef_type && f.tag_type && f.typdef &&
         f.tag && f.int_constant && f.float_constant && f.typed_constant && f.variable &&
         f.start_function && f.function_parameter && f.start_block && f.end_block &&
         f.end_function && f.lineno;
}

// The model's memory: records, copies of strings and arrays handed to builders.
debug_handle *debug_init();
// Frees the model and everything allocated with debug_alloc.
void debug_free(debug_handle *handle);
// Zero-filled, aligned for any record; never fails (the program ends instead).
void *debug_alloc(debug_handle *handle, std::size_t size);
char *debug_strdup(debug_handle *handle, const char *text, std::size_t length);

// Messages of failed builder operations: the text and a newline on standard error.
void debug_error(const char *message);

// Building the structure.
bool debug_set_filename(debug_handle *handle, const char *name);
bool debug_start_source(debug_handle *handle, const char *name);
bool debug_record_function(debug_handle *handle, const char *name, debug_type return_type,
                           bool global, mox_vma addr);
bool debug_record_parameter(debug_handle *handle, const char *name, debug_type type,
                            debug_parm_kind kind, mox_vma val);
bool debug_end_function(debug_handle *handle, mox_vma addr);
bool debug_start_block(debug_handle *handle, mox_vma addr);
bool debug_end_block(debug_handle *handle, mox_vma addr);
bool debug_record_line(debug_handle *handle, unsigned long lineno, mox_vma addr);
bool debug_start_common_block(debug_handle *handle, const char *name);
bool debug_end_common_block(debug_handle *handle, const char *name);
bool debug_record_label(debug_handle *handle, const char *name, debug_type type,
                        mox_vma addr);

// Recording names.
bool debug_record_int_const(debug_handle *handle, const char *name, mox_vma val);
bool debug_record_float_const(debug_handle *handle, const char *name, double val);
bool debug_record_typed_const(debug_handle *handle, const char *name, debug_type type,
                              mox_vma val);
bool debug_record_variable(debug_handle *handle, const char *name, debug_type type,
                           debug_var_kind kind, mox_vma val);
debug_type debug_name_type(debug_handle *handle, const char *name, debug_type type);
debug_type debug_tag_type(debug_handle *handle, const char *name, debug_type type);

// Making types. Arrays handed in are null-terminated and kept by pointer.
debug_type debug_make_indirect_type(debug_handle *handle, debug_type *slot, const char *tag);
debug_type debug_make_void_type(debug_handle *handle);
debug_type debug_make_int_type(debug_handle *handle, unsigned size, bool unsignedp);
debug_type debug_make_float_type(debug_handle *handle, unsigned size);
debug_type debug_make_bool_type(debug_handle *handle, unsigned size);
debug_type debug_make_complex_type(debug_handle *handle, unsigned size);
debug_type debug_make_struct_type(debug_handle *handle, bool structp, mox_vma size,
                                  debug_field **fields);
debug_type debug_make_object_type(debug_handle *handle, bool structp, mox_vma size,
                                  debug_field **fields, debug_baseclass **baseclasses,
                                  debug_method **methods, debug_type vptrbase, bool ownvptr);
debug_type debug_make_enum_type(debug_handle *handle, const char **names, int32_t *values);
debug_type debug_make_pointer_type(debug_handle *handle, debug_type type);
debug_type debug_make_function_type(debug_handle *handle, debug_type type,
                                    debug_type *arg_types, bool varargs);
debug_type debug_make_reference_type(debug_handle *handle, debug_type type);
debug_type debug_make_range_type(debug_handle *handle, debug_type type, int32_t lower,
                                 int32_t upper);
debug_type debug_make_array_type(debug_handle *handle, debug_type element_type,
                                 debug_type range_type, int32_t lower, int32_t upper,
                                 bool stringp);
debug_type debug_make_set_type(debug_handle *handle, debug_type type, bool bitstringp);
debug_type debug_make_offset_type(debug_handle *handle, debug_type base_type,
                                  debug_type target_type);
debug_type debug_make_method_type(debug_handle *handle, debug_type return_type,
                                  debug_type domain_type, debug_type *arg_types, bool varargs);
debug_type debug_make_const_type(debug_handle *handle, debug_type type);
debug_type debug_make_volatile_type(debug_handle *handle, debug_type type);
debug_type debug_make_undefined_tagged_type(debug_handle *handle, const char *name,
                                            debug_type_kind kind);

debug_baseclass *debug_make_baseclass(debug_handle *handle, debug_type type, mox_vma bitpos,
                                      bool virtualp, debug_visibility visibility);
debug_field *debug_make_field(debug_handle *handle, const char *name, debug_type type,
                              mox_vma bitpos, mox_vma bitsize, debug_visibility visibility);
debug_field *debug_make_static_member(debug_handle *handle, const char *name, debug_type type,
                                      const char *physname, debug_visibility visibility);
debug_method *debug_make_method(debug_handle *handle, const char *name,
                                debug_method_variant **variants);
debug_method_variant *debug_make_method_variant(debug_handle *handle, const char *physname,
                                                debug_type type, debug_visibility visibility,
                                                bool constp, bool volatilep, mox_vma voffset,
                                                debug_type context);
debug_method_variant *debug_make_static_method_variant(debug_handle *handle,
                                                       const char *physname, debug_type type,
                                                       debug_visibility visibility,
                                                       bool constp, bool volatilep);

bool debug_record_type_size(debug_handle *handle, debug_type type, unsigned size);

// Queries.
debug_type debug_find_named_type(debug_handle *handle, const char *name);
debug_type debug_find_tagged_type(debug_handle *handle, const char *name,
                                  debug_type_kind kind);
debug_type debug_get_real_type(debug_handle *handle, debug_type type);
debug_type_kind debug_get_type_kind(debug_handle *handle, debug_type type);
const char *debug_get_type_name(debug_handle *handle, debug_type type);
mox_vma debug_get_type_size(debug_handle *handle, debug_type type);
debug_type debug_get_return_type(debug_handle *handle, debug_type type);
debug_type *debug_get_parameter_types(debug_handle *handle, debug_type type, bool *pvarargs);
debug_type debug_get_target_type(debug_handle *handle, debug_type type);
debug_field **debug_get_fields(debug_handle *handle, debug_type type);
debug_type debug_get_field_type(debug_handle *handle, const debug_field *field);
const char *debug_get_field_name(debug_handle *handle, const debug_field *field);
mox_vma debug_get_field_bitpos(debug_handle *handle, const debug_field *field);
mox_vma debug_get_field_bitsize(debug_handle *handle, const debug_field *field);
debug_visibility debug_get_field_visibility(debug_handle *handle, const debug_field *field);
const char *debug_get_field_physname(debug_handle *handle, const debug_field *field);

// True when storing `type` into the indirect slot `slot` would make a type its own
// real type (a loop of slots, typedefs and tags). Readers refuse such a store: every
// query that follows slots would never end.
bool debug_slot_loops(debug_type *slot, debug_type type);

// A string-keyed table in the model's memory: each entry is a key text, a second
// key word (a pointer or a number, compared as is) and one value. Lookups are
// constant time on average; the table grows by doubling.
struct debug_hash_table;
debug_hash_table *debug_hash_create(debug_handle *handle);
// The value slot of the entry for the key pair; with `create` a missing entry is
// added with a null value (the key text is kept by pointer), else null is returned.
void **debug_hash_lookup(debug_hash_table *table, const char *key, uintptr_t key2,
                         bool create);

// Walks the whole model through a writer; false as soon as an operation fails.
bool debug_write(debug_handle *handle, const debug_write_fns *fns, void *fhandle);

// Stops the program after naming the failed condition.
[[noreturn]] void debug_assert_fail(const char *condition);
#define DEBUG_ASSERT(cond) \
  do { if (!(cond)) debug_assert_fail(#cond); } while (0)

#endif
