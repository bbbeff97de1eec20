// The table of stab type names, indexed by the 8-bit type code.
#include "debuginfo/stab-syms.h"

#include <array>

namespace {

// Maps a stab type code to its short name. The rows are spread at compile time over a 256-entry
// array indexed by code, so a lookup is one range check and one load. Code 36 gives "FUN", while
// 37 has no row and gives null.
struct stab_name_row {
  int code;
  const char *name;
};

constexpr stab_name_row stab_names[] = {
    {10, "INDR"},     {20, "SETA"},     {22, "SETT"},    {24, "SETD"},    {26, "SETB"},
    {28, "SETV"},     {30, "WARNING"},  {32, "GSYM"},    {34, "FNAME"},   {36, "FUN"},
    {38, "STSYM"},    {40, "LCSYM"},    {42, "MAIN"},    {44, "ROSYM"},   {48, "PC"},
    {50, "NSYMS"},    {52, "NOMAP"},    {56, "OBJ"},     {60, "OPT"},     {64, "RSYM"},
    {66, "M2C"},      {68, "SLINE"},    {70, "DSLINE"},  {72, "BSLINE"},  {74, "DEFD"},
    {76, "FLINE"},    {80, "EHDECL"},   {84, "CATCH"},   {96, "SSYM"},    {98, "ENDM"},
    {100, "SO"},      {128, "LSYM"},    {130, "BINCL"},  {132, "SOL"},    {160, "PSYM"},
    {162, "EINCL"},   {164, "ENTRY"},   {192, "LBRAC"},  {194, "EXCL"},   {196, "SCOPE"},
    {224, "RBRAC"},   {226, "BCOMM"},   {228, "ECOMM"},  {232, "ECOML"},  {234, "WITH"},
    {240, "NBTEXT"},  {242, "NBDATA"},  {244, "NBBSS"},  {246, "NBSTS"},  {248, "NBLCS"},
    {254, "LENG"},
};
// Adding or dropping a row means changing this count too, or the build stops.
static_assert(sizeof stab_names / sizeof stab_names[0] == 51, "51 named stab codes");

// Entries without a row keep the null they start with, and for a repeated code the later row would
// win.
constexpr std::array<const char *, 256> make_index() {
  std::array<const char *, 256> index{};
  for (const stab_name_row &row : stab_names) index[row.code] = row.name;
  return index;
}

constexpr std::array<const char *, 256> stab_name_index = make_index();

}  // namespace

const char *mox_get_stab_name(int code) {
  if (code < 0 || code > 255) return nullptr;
  return stab_name_index[code];
}
