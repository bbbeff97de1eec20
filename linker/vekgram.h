// The script parser: one grammar for linker scripts, MRI scripts, version
// scripts and --defsym texts, read by recursive descent. It builds nothing
// itself; each construct calls the statement builder, the expression
// constructors or the MRI and version operations as soon as it is seen.
#pragma once

// Terminal codes. Single-character tokens are their own character code;
// everything else lies above the character range.
enum vek_token : int {
  INT = 258,
  NAME,
  LNAME,
  PLUSEQ,
  MINUSEQ,
  MULTEQ,
  DIVEQ,
  LSHIFTEQ,
  RSHIFTEQ,
  ANDEQ,
  OREQ,
  OROR,
  ANDAND,
  EQ,
  NE,
  LE,
  GE,
  LSHIFT,
  RSHIFT,
  // script keywords
  MEMORY,
  ORIGIN,
  VERSIONK,
  LENGTH,
  ENTRY,
  MAP,
  TARGET_K,
  SEARCH_DIR,
  OUTPUT,
  INPUT,
  CREATE_OBJECT_SYMBOLS,
  CONSTRUCTORS,
  FORCE_COMMON_ALLOCATION,
  SECTIONS,
  FILL,
  STARTUP,
  OUTPUT_FORMAT,
  OUTPUT_ARCH,
  HLL,
  SYSLIB,
  FLOAT,
  QUAD,
  SQUAD,
  LONG,
  SHORT,
  BYTE,
  NOFLOAT,
  INCLUDE,
  PHDRS,
  // expression keywords
  BLOCK,
  BIND,
  ALIGN_K,
  ADDR,
  LOADADDR,
  NEXT,
  SIZEOF_HEADERS,
  SIZEOF,
  GROUP,
  DEFINED,
  NOCROSSREFS,
  OVERLAY,
  NOLOAD,
  DSECT,
  COPY,
  INFO,
  AT,
  PROVIDE,
  MAX_K,
  MIN_K,
  ABSOLUTE,
  // MRI
  NEWLINE,
  ENDWORD,
  ALIGNMOD,
  CHIP,
  BASE,
  ALIAS,
  TRUNCATE,
  LOAD,
  PUBLIC,
  ORDER,
  NAMEWORD,
  FORMAT,
  CASE,
  EXTERN,
  START,
  LIST,
  SECT,
  // end of an included input
  END,
  // version scripts
  VERS_TAG,
  VERS_IDENTIFIER,
  GLOBAL,
  LOCAL,
  // start tokens
  INPUT_SCRIPT,
  INPUT_MRI_SCRIPT,
  INPUT_VERSION_SCRIPT,
  INPUT_DEFSYM,
  // relative expression nodes (constructor sets)
  REL,
};

// Semantic value of the last token: a number for INT, a new text for names.
struct vek_yystype {
  unsigned int integer;   // 32-bit target value
  char *name;
  int token;
};
extern vek_yystype yylval;

// 0 on success, 1 after a syntax error, 2 on stack exhaustion.
int yyparse();
// Reports a syntax error; the run ends.
[[noreturn]] void yyerror(const char *text);

// Section type of the output section being read: 0 normal, 1 DSECT,
// 2 COPY, 3 NOLOAD, 4 INFO, 5 OVERLAY.
extern int sectype;
// File-name pattern of the input-section specification being read.
extern const char *current_file;

// Stack of sub-language names for syntax errors.
void vek_push_error_name(const char *name);

// Forgets a parse that ended early (a harness that catches the fatal exit).
void vekgram_reset();
void vek_pop_error_name();

// Program-header type names in value order.
inline constexpr const char *phdr_types[7] = {
    "PT_NULL", "PT_LOAD", "PT_DYNAMIC", "PT_INTERP", "PT_NOTE", "PT_SHLIB", "PT_PHDR",
};
