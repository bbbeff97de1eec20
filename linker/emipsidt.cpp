// The mipsidt emulation: MIPS ECOFF executables for an embedded board placed at
// 0xa8010000, relocatable output with and without constructor tables, and --embedded-relocs,
// which turns the relocations of each input's small data into a run-time table that the
// built-in scripts place in .text between __runtime_reloc_start and __runtime_reloc_stop.
#include "linker/emipsidt.h"

#include "linker/vek.h"
#include "linker/vekfile.h"
#include "linker/vekmisc.h"
#include "objfile/ecoff-api.h"
#include "objfile/libmox-link.h"
#include "objfile/libmox.h"

// Each text is stored exactly as the scripts are printed by --verbose. The three share
// their heading and most section statements; the pieces are spliced at compile time.
#define MIPSIDT_HEAD                                          \
  "OUTPUT_FORMAT(\"ecoff-littlemips\", \"ecoff-bigmips\",\n" \
  "\t      \"ecoff-littlemips\")\n"                        \
  " SEARCH_DIR(/kiv3/mips-unknown-ecoff/lib);\n"          \
  "ENTRY(_start)\n"                                       \
  "SECTIONS\n"                                            \
  "{\n"
// The literal pools and small data stay together so that in the executable script they come right
// after the _gp assignment, where signed 16-bit offsets from _gp can reach them.
#define MIPSIDT_LIT_SDATA \
  "  .lit8 : {\n"         \
  "    *(.lit8)\n"        \
  "  }\n"                 \
  "  .lit4 : {\n"         \
  "    *(.lit4)\n"        \
  "  }\n"                 \
  "  .sdata : {\n"        \
  "    *(.sdata)\n"       \
  "  }\n"
#define MIPSIDT_SBSS_BSS \
  "  .sbss : {\n"        \
  "    *(.sbss)\n"       \
  "    *(.scommon)\n"    \
  "  }\n"                \
  "  .bss : {\n"         \
  "    *(.bss)\n"        \
  "    *(COMMON)\n"      \
  "  }\n"
// Relocatable output up to the contents of .data.
#define MIPSIDT_RELOCATABLE_TO_DATA \
  "  .text : {\n"                   \
  "    ;\n"                         \
  "    *(.init)\n"                  \
  "    ;\n"                         \
  "    *(.text)\n"                  \
  "    *(.rel.sdata)\n"             \
  "    *(.fini)\n"                  \
  "    ;\n"                         \
  "    ;\n"                         \
  "  }\n"                           \
  "  .rdata : {\n"                  \
  "    *(.rdata)\n"                 \
  "  }\n"                           \
  "  .data : {\n"                   \
  "    *(.data)\n"

// _gp lies 0x8000 past a 16-byte boundary because a signed 16-bit offset reaches 0x8000 below the
// pointer and 0x7fff above it, so the window opens where the small data starts. If .data ends at
// 0xa8012344, ALIGN(16) gives 0xa8012350 and _gp becomes 0xa801a350. The two __runtime_reloc
// symbols must stay on either side of .rel.sdata, since they are how the running program finds the
// table's bounds.
const char mipsidt_script_executable[] =
    MIPSIDT_HEAD
    "  . = 0xa8010000;\n"
    "  .text : {\n"
    "     _ftext = . ;\n"
    "    *(.init)\n"
    "     eprol  =  .;\n"
    "    *(.text)\n"
    "    PROVIDE (__runtime_reloc_start = .);\n"
    "    *(.rel.sdata)\n"
    "    PROVIDE (__runtime_reloc_stop = .);\n"
    "    *(.fini)\n"
    "     etext  =  .;\n"
    "     _etext  =  .;\n"
    "  }\n"
    "  . = .;\n"
    "  .rdata : {\n"
    "    *(.rdata)\n"
    "  }\n"
    "   _fdata = ALIGN(16);\n"
    "  .data : {\n"
    "    *(.data)\n"
    "    CONSTRUCTORS\n"
    "  }\n"
    "   _gp = ALIGN(16) + 0x8000;\n"
    MIPSIDT_LIT_SDATA
    "   edata  =  .;\n"
    "   _edata  =  .;\n"
    "   _fbss = .;\n"
    MIPSIDT_SBSS_BSS
    "   end = .;\n"
    "   _end = .;\n"
    "}\n"
    "\n";

const char mipsidt_script_relocatable[] =
    MIPSIDT_HEAD
    MIPSIDT_RELOCATABLE_TO_DATA
    "  }\n"
    MIPSIDT_LIT_SDATA
    MIPSIDT_SBSS_BSS
    "}\n"
    "\n";

// Differs from the plain relocatable script by the CONSTRUCTORS statement inside .data, which is
// why the shared piece stops before that section's closing brace. The extra line is 17 characters,
// hence 498 against 481 below.
const char mipsidt_script_constructors[] =
    MIPSIDT_HEAD
    MIPSIDT_RELOCATABLE_TO_DATA
    "    CONSTRUCTORS\n"
    "  }\n"
    MIPSIDT_LIT_SDATA
    MIPSIDT_SBSS_BSS
    "}\n"
    "\n";

#undef MIPSIDT_HEAD
#undef MIPSIDT_LIT_SDATA
#undef MIPSIDT_SBSS_BSS
#undef MIPSIDT_RELOCATABLE_TO_DATA

// The added 1 is the terminating null that sizeof counts. Editing a shared piece changes the
// length of each script that uses it, so the matching numbers must change too.
static_assert(sizeof(mipsidt_script_executable) == 779 + 1);
static_assert(sizeof(mipsidt_script_relocatable) == 481 + 1);
static_assert(sizeof(mipsidt_script_constructors) == 498 + 1);

static void mipsidt_before_parse() { vekfile_output_architecture = mox_arch_mips; }

// Relocatable output keeps its relocations for a later link, so the option has no effect there.
// Both hooks below ask this, which keeps making the tables and filling them in step.
static bool embedded_relocs_wanted() {
  return command_line.embedded_relocs != 0 && !link_info.relocateable;
}

// The small-data section of an input when it has relocations to turn into a table.
static mox_section *relocated_sdata(mox *abfd) {
  mox_section *datasec = mox_get_section_by_name(abfd, ".sdata");
  // A missing .sdata and one without relocations both come back as null, so callers need a single
  // test.
  return datasec != nullptr && datasec->reloc_count != 0 ? datasec : nullptr;
}

// Makes room for each input's table before sizing, and refuses every other relocated data.
static void mipsidt_after_open() {
  if (!embedded_relocs_wanted()) return;
  for (mox *abfd = link_info.input_mox; abfd != nullptr; abfd = abfd->link_next) {
    mox_section *datasec = relocated_sdata(abfd);
    if (datasec != nullptr) {
      // The section has to exist with its final size before addresses are assigned, though its
      // contents are unknown until then. Each relocation takes four bytes, so 3 relocations
      // reserve 12.
      mox_section *relsec = mox_make_section(abfd, ".rel.sdata");
      if (relsec == nullptr ||
          !mox_set_section_flags(abfd, relsec,
                                 SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY) ||
          !mox_set_section_size(abfd, relsec, datasec->reloc_count * 4))
        einfo("%F%B: can not create .rel.sdata section: %E\n", abfd);
      else
        relsec->alignment_power = 2;
    }
    // This also runs for inputs without a table. Code sections are let through, and so is the
    // .sdata handled above; relocations in other data, such as .data or .rdata, would have no
    // table to describe them at run time.
    for (mox_section *sec = abfd->sections; sec != nullptr; sec = sec->next) {
      if ((sec->flags & SEC_CODE) == 0 && sec != datasec && sec->reloc_count != 0)
        einfo("%P%X: section %s has relocs; can not use --embedded-relocs\n", sec->name);
    }
  }
}

// Fills the tables once every input section has its place.
static void mipsidt_after_allocation() {
  // The table describes final positions, so it can't be built in the earlier hook.
  if (!embedded_relocs_wanted()) return;
  for (mox *abfd = link_info.input_mox; abfd != nullptr; abfd = abfd->link_next) {
    mox_section *datasec = relocated_sdata(abfd);
    if (datasec == nullptr) continue;
    mox_section *relsec = mox_get_section_by_name(abfd, ".rel.sdata");
    // The earlier hook made this section under the same conditions, so its absence is an internal
    // error rather than bad input.
    if (relsec == nullptr) info_assert("emipsidt", __LINE__);
    // Starts as null so that a failure that leaves no message can be told apart and reported with
    // the library's own error text.
    char *errmsg = nullptr;
    if (!mox_mips_ecoff_create_embedded_relocs(abfd, &link_info, datasec, relsec, &errmsg)) {
      if (errmsg == nullptr)
        einfo("%B%X: can not create runtime reloc information: %E\n", abfd);
      else
        einfo("%X%B: can not create runtime reloc information: %s\n", abfd, errmsg);
    }
  }
}

static const char *mipsidt_get_script(int *isfile) {
  *isfile = 0;
  // Both settings come from relocatable_output in the option parser: -r picks the plain script,
  // -Ur and --task-link the one with constructor tables.
  if (link_info.relocateable)
    return config.build_constructors ? mipsidt_script_constructors : mipsidt_script_relocatable;
  return mipsidt_script_executable;
}

// Designated initializers must follow the order in which the struct declares its members, so a new
// hook goes in at its declared place.
const vek_emulation_vector vek_mipsidt_emulation = {
    .before_parse = mipsidt_before_parse,
    .syslib = syslib_default,
    .hll = hll_default,
    .after_parse = after_parse_default,
    .after_open = mipsidt_after_open,
    .after_allocation = mipsidt_after_allocation,
    .set_output_arch = set_output_arch_default,
    .choose_target = vekemul_default_target,
    .before_allocation = before_allocation_default,
    .get_script = mipsidt_get_script,
    .emulation_name = "mipsidt",
    .target_name = "ecoff-littlemips",
    .finish = nullptr,
    .create_output_section_statements = nullptr,
    .open_dynamic_archive = nullptr,
    .place_orphan = nullptr,
    .set_symbols = nullptr,
    .parse_args = nullptr,
    .unrecognized_file = nullptr,
};
