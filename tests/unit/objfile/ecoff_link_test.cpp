// The ECOFF link back end: the hash table and its entries, adding the externals of objects,
// archive searches through the ECOFF map and through a COFF-style map, and the final link:
// debug merge, external symbols, gp, section contents through the MIPS relocator, and the
// records of a relocatable link.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ecoff_link_fixture.h"
#include "objfile/coff-mips.h"
#include "objfile/ecoff.h"
#include "objfile/ecofflink.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

using namespace ecoff_link_fixture;

namespace {

// The parameterized fixture further down inherits this function, so mox_init runs before the first
// test of that suite as well as before the plain one.
class EcoffLink : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { mox_init(); }
};

// An object with one section and the given symbols.
obj_spec object(const char *target, std::vector<sym_spec> symbols,
                std::vector<sec_spec> sections = {{".text", 0, 0x10}}) {
  // With the default sections argument the object has one ".text" at address 0, 0x10 bytes long. A
  // symbol placed in any other section needs that section passed in explicitly.
  obj_spec o;
  o.target = target;
  o.sections = std::move(sections);
  o.symbols = std::move(symbols);
  return o;
}

// Writes the described object to a temporary file and keeps the path for as long as the struct
// lives. Tests hold these as locals next to the linker that reads them.
struct object_file {
  temp_path file;
  explicit object_file(const obj_spec &spec) {
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed
    // write ends the whole test program instead of one test.
    if (!write_object(file.path, spec)) std::abort();
  }
  const std::string &path() const { return file.path; }
};

// ---------------------------------------------------------------------------------------
// The hash table and adding symbols

TEST_F(EcoffLink, HashTableEntriesCarryAnExternalRecord) {
  linker l;
  EXPECT_EQ(l.info()->hash->creator, &ecoff_big_vec);
  EXPECT_EQ(l.info()->hash->table.size, 4051u);
  // The first true makes the lookup create the entry, so a name never seen before yields a fresh
  // one of type mox_link_hash_new. The cast relies on the generic entry being the leading part of
  // the ECOFF entry.
  ecoff_link_hash_entry *h = reinterpret_cast<ecoff_link_hash_entry *>(
      mox_link_hash_lookup(l.info()->hash, "x", true, true, false));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->root.type, mox_link_hash_new);
  EXPECT_EQ(h->indx, -1);
  EXPECT_EQ(h->abfd, nullptr);
  EXPECT_EQ(h->written, 0);
  EXPECT_EQ(h->small, 0);
  EXPECT_EQ(h->esym.asym.value, 0u);
}

TEST_F(EcoffLink, ExternalsEnterTheTableByStorageClass) {
  // The order of these ten records matters: the checks at the end index sym_hashes by position,
  // with "text_sym" at 0 and the two skipped records at 8 and 9. Values are offsets into the named
  // section, so "data_sym" is stored as 0x1000 + 4 and comes back as 4.
  obj_spec o = object("ecoff-bigmips",
                      {
                          {"text_sym", ".text", 8, false, stProc},
                          {"data_sym", ".data", 4},
                          {"abs_sym", "*ABS*", 0x1234},
                          {"undef", "*UND*", 0},
                          {"weak_def", ".data", 0, true},
                          {"big_common", "*COM*", 64},
                          {"small_common", "*COM*", 8},
                          {"scommon", "*COM*", 16, false, stGlobal, scSCommon},
                          {"skipped_local", ".data", 0, false, stLocal},
                          {"skipped_class", ".data", 0, false, stGlobal, scRegister},
                      },
                      {{".text", 0x400, 0x10}, {".data", 0x1000, 0x10}});
  object_file f(o);
  linker l;
  ASSERT_TRUE(l.add(f.path()));
  mox *in = l.inputs[0];

  ecoff_link_hash_entry *h = l.entry("text_sym");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->root.type, mox_link_hash_defined);
  EXPECT_EQ(h->root.u.def.section, mox_get_section_by_name(in, ".text"));
  EXPECT_EQ(h->root.u.def.value, 8u);  // the record holds 0x408, the section starts at 0x400
  EXPECT_EQ(h->abfd, in);
  EXPECT_EQ(h->esym.asym.st, stProc);

  EXPECT_EQ(l.entry("data_sym")->root.u.def.value, 4u);
  EXPECT_EQ(l.entry("abs_sym")->root.u.def.section, &mox_abs_section);
  EXPECT_EQ(l.entry("abs_sym")->root.u.def.value, 0x1234u);
  EXPECT_EQ(l.entry("undef")->root.type, mox_link_hash_undefined);
  EXPECT_EQ(l.entry("weak_def")->root.type, mox_link_hash_defweak);

  // Commons above the small-data limit (8) are ordinary commons, others small.
  ecoff_link_hash_entry *bc = l.entry("big_common");
  EXPECT_EQ(bc->root.type, mox_link_hash_common);
  EXPECT_EQ(bc->root.u.c.size, 64u);
  EXPECT_STREQ(bc->root.u.c.p->section->name, "COMMON");
  // Its size, 8, equals the limit and still counts as small; only a larger common goes to
  // "COMMON".
  EXPECT_STREQ(l.entry("small_common")->root.u.c.p->section->name, ".scommon");
  // At 16 bytes this one is above the limit, so its own storage class, scSCommon, is what sends it
  // to ".scommon".
  EXPECT_STREQ(l.entry("scommon")->root.u.c.p->section->name, ".scommon");

  // The first is left out for its symbol type, stLocal, and the second for its storage class,
  // scRegister. Both lie in ".data", so the section plays no part.
  EXPECT_EQ(l.entry("skipped_local"), nullptr);
  EXPECT_EQ(l.entry("skipped_class"), nullptr);

  // One entry per external record, none for the skipped ones.
  ecoff_object_state *st = ecoff_data(in);
  // The array runs parallel to the object's external records, so a skipped record keeps its slot
  // as a null pointer. Code that walks the array by external index has to expect nulls.
  ASSERT_EQ(st->sym_hashes_count, 10u);
  EXPECT_EQ(st->sym_hashes[0], l.entry("text_sym"));
  EXPECT_EQ(st->sym_hashes[8], nullptr);
  EXPECT_EQ(st->sym_hashes[9], nullptr);
}

TEST_F(EcoffLink, RecordOwnershipAndSmallUndefinedCommons) {
  // a references x (undefined) and declares s small undefined; b defines x and has s common
  // above the small-data limit.
  object_file a(object("ecoff-bigmips",
                       {{"x", "*UND*", 0}, {"s", "*UND*", 0, false, stGlobal, scSUndefined}}));
  object_file b(object("ecoff-bigmips", {{"x", ".text", 4}, {"s", "*COM*", 32}}));
  linker l;
  // The order of the two adds is the point of the test: the reference and the small undefined
  // declaration must be in the table before the definition and the common arrive.
  ASSERT_TRUE(l.add(a.path()));
  ASSERT_TRUE(l.add(b.path()));
  // The definition's record replaces the reference's.
  EXPECT_EQ(l.entry("x")->abfd, l.inputs[1]);
  EXPECT_EQ(l.entry("x")->esym.asym.sc, scText);
  // Ever small undefined: the common moves to the input's ".scommon" and its record says so.
  ecoff_link_hash_entry *s = l.entry("s");
  // The mark was set by a's scSUndefined record and outlives the merge with b. Without it, b's
  // 32-byte common would exceed the limit of 8 and land in "COMMON".
  EXPECT_EQ(s->small, 1);
  ASSERT_EQ(s->root.type, mox_link_hash_common);
  EXPECT_STREQ(s->root.u.c.p->section->name, ".scommon");
  EXPECT_EQ(s->root.u.c.p->section->owner, l.inputs[1]);
  EXPECT_EQ(s->root.u.c.p->section->flags, SEC_ALLOC);
  EXPECT_EQ(s->esym.asym.sc, scSCommon);
}

TEST_F(EcoffLink, ObjectWithoutSymbolsAddsNothingAndOtherFormatsAreRefused) {
  obj_spec o;
  o.sections = {{".text", 0, 8}};
  object_file f(o);
  linker l;
  ASSERT_TRUE(l.add(f.path()));
  EXPECT_EQ(l.info()->hash->undefs, nullptr);

  // The file is opened without having its format checked, which leaves the handle in the state
  // that adding symbols must refuse.
  mox *raw = mox_openr(f.path().c_str(), "ecoff-bigmips");
  ASSERT_NE(raw, nullptr);
  // The error code is cleared first so that the value read below can only come from the refused
  // call.
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(mox_link_add_symbols(raw, l.info()));  // format not yet known
  EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
  mox_close(raw);
}

TEST_F(EcoffLink, ConstructorNamesReachTheCallback) {
  object_file f(object("ecoff-bigmips", {{"_GLOBAL_$I$foo", ".text", 0}}));
  linker l;
  ASSERT_TRUE(l.add(f.path()));
  // The "I" in the GNU-style name "_GLOBAL_$I$foo" marks a constructor, which is why the recorded
  // detail is "ctor". The name alone triggers the callback; the symbol is otherwise an ordinary
  // definition in ".text".
  ASSERT_EQ(l.t.count("constructor"), 1u);
  EXPECT_EQ(l.t.first("constructor")->detail, "ctor");
}

TEST_F(EcoffLink, TruncatedExternalsFailCleanly) {
  object_file f(object("ecoff-bigmips", {{"a", ".text", 0}, {"b", "*UND*", 0}}));
  std::vector<uint8_t> bytes = read_file(f.path());
  // The symbolic header follows the contents; cut the file inside its tables.
  uint32_t symptr = get32(bytes, 8, true);
  // The symbolic header takes 96 bytes. Requiring 8 more than that keeps both cuts below behind
  // the header: the first falls 4 bytes after it, and the second, 8 bytes before the end of the
  // file, is still past symptr + 96.
  ASSERT_GT(bytes.size(), symptr + 96 + 8);
  for (size_t cut : {size_t(symptr + 96 + 4), bytes.size() - 8}) {
    temp_path t;
    write_file(t.path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    linker l;
    mox_set_error(mox_error_no_error);
    EXPECT_FALSE(l.add(t.path));
    // Which error is set may depend on the table that was cut, so the test asks only that a
    // failure leaves some error behind.
    EXPECT_NE(mox_get_error(), mox_error_no_error);
  }
}

TEST_F(EcoffLink, BadExternalNameOffsetIsRefused) {
  object_file f(object("ecoff-bigmips", {{"a", ".text", 0}}));
  std::vector<uint8_t> bytes = read_file(f.path());
  uint32_t symptr = get32(bytes, 8, true);
  // This is the last word of the 96-byte symbolic header, at offset 92, and holds the file
  // position of the external records.
  uint32_t ext_offset = get32(bytes, symptr + 92, true);  // cbExtOffset
  // The first 4 bytes of an external record come before its symbol, whose first word is the name
  // offset. 0x7fff0000 is still positive as a signed 32-bit number, so a test for negative offsets
  // alone would not catch it; it has to be compared with the size of the string table.
  put32(bytes, ext_offset + 4, 0x7fff0000, true);         // iss of the first external
  temp_path t;
  write_file(t.path, bytes);
  linker l;
  EXPECT_FALSE(l.add(t.path));
  EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
}

// ---------------------------------------------------------------------------------------
// Archive searches

// Builds an archive of the given objects through the library (ECOFF map when `index`).
bool write_archive(const std::string &path, const std::vector<const object_file *> &members,
                   bool index, const char *target = "ecoff-bigmips") {
  mox *arch = mox_openw(path.c_str(), target);
  if (!arch || !mox_set_format(arch, mox_archive)) return false;
  arch->has_armap = index;
  // The members are chained through their own next pointers, and link always points at the place
  // where the next one goes. That keeps the archive in the order of the given vector, and an empty
  // vector leaves head null.
  mox *head = nullptr, **link = &head;
  std::vector<mox *> opened;
  for (const object_file *m : members) {
    mox *member = mox_openr(m->path().c_str(), nullptr);
    if (!member) return false;
    opened.push_back(member);
    *link = member;
    link = &member->next;
  }
  if (!mox_set_archive_head(arch, head)) return false;
  // The archive is closed while its members are still open, since its contents come from them;
  // they are closed afterwards. The result of this close decides whether the archive counts as
  // written.
  bool ok = mox_close(arch);
  for (mox *m : opened) mox_close(m);
  return ok;
}

// Lists, in order, the symbol names passed to the add_archive_element callback. These are the
// symbols that caused a member to be pulled, not the names of the member files.
std::vector<std::string> pulled(const linker &l) {
  std::vector<std::string> names;
  for (const event &e : l.t.events)
    if (e.kind == "add_archive_element") names.push_back(e.name);
  return names;
}

TEST_F(EcoffLink, MapSearchPullsExactlyTheMembersNeededInOneWalk) {
  object_file m1(object("ecoff-bigmips", {{"one", ".text", 0}}));
  object_file m2(object("ecoff-bigmips", {{"two", ".text", 0}, {"three_dep", ".text", 4}}));
  // The third member needs the second: the chain is pulled in the same walk.
  object_file m3(object("ecoff-bigmips", {{"three", ".text", 0}, {"three_dep", "*UND*", 0}}));
  object_file m4(object("ecoff-bigmips",
                        {{"weakref_target", ".text", 0}, {"common_sym", ".data", 0}},
                        {{".text", 0, 4}, {".data", 0, 4}}));
  temp_path lib;
  ASSERT_TRUE(write_archive(lib.path, {&m1, &m2, &m3, &m4}, true));
  object_file main_o(object("ecoff-bigmips", {{"main", ".text", 0},
                                              {"three", "*UND*", 0},
                                              {"weakref_target", "*UND*", 0, true},
                                              {"common_sym", "*COM*", 16}}));
  linker l;
  ASSERT_TRUE(l.add(main_o.path()));
  ASSERT_TRUE(l.add(lib.path));
  // "three" pulls m3, whose reference to "three_dep" joins the undefined list while it is being
  // walked, so the same walk reaches it and pulls m2. m2 lies before m3 in the archive, which
  // shows that the search follows the undefined list and not the member order.
  EXPECT_EQ(pulled(l), (std::vector<std::string>{"three", "three_dep"}));
  EXPECT_EQ(l.entry("three")->root.type, mox_link_hash_defined);
  EXPECT_EQ(l.entry("three_dep")->root.type, mox_link_hash_defined);
  // Weak references and commons pull nothing.
  EXPECT_EQ(l.entry("weakref_target")->root.type, mox_link_hash_undefweak);
  EXPECT_EQ(l.entry("common_sym")->root.type, mox_link_hash_common);
  // m1 was never pulled, so its symbol did not even get an entry.
  EXPECT_EQ(l.entry("one"), nullptr);
  // Tells whether a name is on the table's undefined list, by comparing entry addresses from the
  // head up to undefs_tail. The name must already have an entry, because the result of l.entry is
  // used without a null check.
  auto listed = [&](const char *name) {
    for (mox_link_hash_entry *h = l.info()->hash->undefs; h; h = h->next) {
      if (h == &l.entry(name)->root) return true;
      if (h == l.info()->hash->undefs_tail) break;
    }
    return false;
  };
  // An entry defined while the walk was at it stays listed until the next walk.
  EXPECT_TRUE(listed("three"));

  // A second search of the same archive finds nothing new; defined entries leave the list,
  // the common stays on it.
  size_t before = l.t.events.size();
  // This uses the handle opened by the first l.add of the library, so the search is repeated on
  // the same archive and not on a newly opened one.
  ASSERT_TRUE(mox_link_add_symbols(l.archives[0], l.info()));
  EXPECT_EQ(l.t.events.size(), before);
  EXPECT_FALSE(listed("three"));
  EXPECT_TRUE(listed("common_sym"));
}

TEST_F(EcoffLink, MapSearchProbesPastCollisions) {
  // Many members, each defining one symbol, so the map's slots collide; every symbol must be
  // found at its probe position.
  std::vector<std::unique_ptr<object_file>> members;
  std::vector<const object_file *> list;
  std::vector<sym_spec> refs;
  // Only members whose index is a multiple of 3 are referenced: 0, 3, up to 39, which makes 14 of
  // the 40.
  for (int i = 0; i < 40; i++) {
    std::string name = "sym_" + std::to_string(i * 7919);
    members.push_back(
        std::make_unique<object_file>(object("ecoff-littlemips", {{name, ".text", 0}})));
    list.push_back(members.back().get());
    if (i % 3 == 0) refs.push_back({name, "*UND*", 0});
  }
  temp_path lib;
  ASSERT_TRUE(write_archive(lib.path, list, true, "ecoff-littlemips"));
  object_file main_o(object("ecoff-littlemips", refs));
  linker l("ecoff-littlemips");
  ASSERT_TRUE(l.add(main_o.path()));
  ASSERT_TRUE(l.add(lib.path));
  // Equality checks both directions: a symbol missed by the probing would make the count too low,
  // and a slot matched by the wrong name would pull a member nobody asked for and make it too
  // high.
  EXPECT_EQ(pulled(l).size(), refs.size());
  for (const sym_spec &r : refs)
    EXPECT_EQ(l.entry(r.name.c_str())->root.type, mox_link_hash_defined);
}

TEST_F(EcoffLink, ArchiveWithoutMap) {
  object_file m1(object("ecoff-bigmips", {{"one", ".text", 0}}));
  temp_path lib;
  ASSERT_TRUE(write_archive(lib.path, {&m1}, false));
  object_file main_o(object("ecoff-bigmips", {{"one", "*UND*", 0}}));
  linker l;
  ASSERT_TRUE(l.add(main_o.path()));
  mox_set_error(mox_error_no_error);
  EXPECT_FALSE(l.add(lib.path));
  EXPECT_EQ(mox_get_error(), mox_error_no_armap);
  EXPECT_STREQ(mox_errmsg(mox_get_error()), "Archive has no index; run velmo to add one");

  // An empty archive needs none.
  temp_path empty;
  // Just the 8-byte archive magic with no members behind it. There is nothing an index could
  // describe, so the missing map is not an error here.
  write_file(empty.path, {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'});
  EXPECT_TRUE(l.add(empty.path));
}

// An archive with a COFF-style map ("/" member), built byte for byte.
std::vector<uint8_t> coff_map_archive(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> &members,
    const std::vector<std::pair<std::string, size_t>> &map) {
  // The fields add up to 16 + 12 + 6 + 6 + 8 + 10 = 58 characters and the two closing bytes make
  // 60. The buffer has one more for the terminator of snprintf, which is not copied out.
  auto header = [](const std::string &name, size_t size) {
    char h[61];
    std::snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0",
                  "644", size);
    return std::vector<uint8_t>(h, h + 60);
  };
  std::vector<uint8_t> table;
  // Appends a 32-bit number with its high byte first. The map is big-endian whatever the byte
  // order of the members.
  auto be = [&](uint32_t v) {
    for (int i = 3; i >= 0; i--) table.push_back(uint8_t(v >> (8 * i)));
  };
  size_t names = 0;
  for (const auto &m : map) names += m.first.size() + 1;
  // One word for the symbol count, one word of file position per symbol, then the names with a
  // zero byte after each. The four symbols of the test below take 4 + 16 + 34 = 54 bytes.
  size_t map_size = 4 + 4 * map.size() + names;
  // The first member follows the 8-byte magic, the 60-byte header of the map and the map itself,
  // padded to an even length. With a map of 54 bytes that is 8 + 60 + 54 = 122. Positions must be
  // known before the map can be filled in, so the size is computed ahead of the table.
  size_t first = 8 + 60 + map_size + (map_size & 1);
  std::vector<size_t> positions;
  size_t pos = first;
  for (const auto &m : members) {
    // A position is that of the member's header, not of its contents.
    positions.push_back(pos);
    pos += 60 + m.second.size() + (m.second.size() & 1);
  }
  be(uint32_t(map.size()));
  // The second half of each map pair is an index into members; at() throws if it is out of range.
  // Several symbols may name the same member and then repeat its position.
  for (const auto &m : map) be(uint32_t(positions.at(m.second)));
  // The names must come in the same order as the positions above, because the n-th name belongs to
  // the n-th position.
  for (const auto &m : map) {
    table.insert(table.end(), m.first.begin(), m.first.end());
    table.push_back(0);
  }
  std::vector<uint8_t> out = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
  std::vector<uint8_t> h = header("/", table.size());
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), table.begin(), table.end());
  // The padding byte lies outside the size given in the header, here and after each member. The
  // computed positions count it, so leaving it out would shift the members behind it.
  if (table.size() & 1) out.push_back('\n');
  for (const auto &m : members) {
    h = header(m.first + "/", m.second.size());
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), m.second.begin(), m.second.end());
    if (m.second.size() & 1) out.push_back('\n');
  }
  return out;
}

TEST_F(EcoffLink, CoffMapSearchChecksMembersThroughTheirExternals) {
  object_file m1(object("ecoff-bigmips", {{"is_common", ".data", 0}}, {{".data", 0, 4}}));
  object_file m2(object("ecoff-bigmips", {{"wanted", ".text", 0}, {"other", ".text", 4}}));
  object_file m3(object("ecoff-bigmips", {{"common_def", "*COM*", 32}}));
  temp_path lib;
  write_file(lib.path,
             coff_map_archive({{"m1.o", read_file(m1.path())},
                               {"m2.o", read_file(m2.path())},
                               {"m3.o", read_file(m3.path())}},
                              {{"is_common", 0}, {"wanted", 1}, {"other", 1}, {"common_def", 2}}));
  object_file main_o(
      object("ecoff-bigmips",
             {{"wanted", "*UND*", 0}, {"is_common", "*COM*", 16}, {"common_def", "*UND*", 0}}));
  linker l;
  ASSERT_TRUE(l.add(main_o.path()));
  ASSERT_TRUE(l.add(lib.path));
  // A common entry pulls nothing; an undefined one is satisfied by a definition or a common.
  EXPECT_EQ(pulled(l), (std::vector<std::string>{"wanted", "common_def"}));
  EXPECT_EQ(l.entry("wanted")->root.type, mox_link_hash_defined);
  // Nobody referred to "other"; it is defined because a pulled member brings in all its externals.
  EXPECT_EQ(l.entry("other")->root.type, mox_link_hash_defined);
  EXPECT_EQ(l.entry("is_common")->root.type, mox_link_hash_common);
  EXPECT_EQ(l.entry("common_def")->root.type, mox_link_hash_common);
  EXPECT_EQ(l.entry("common_def")->root.u.c.size, 32u);
}

TEST_F(EcoffLink, RefusedArchiveElementStopsTheSearch) {
  object_file m1(object("ecoff-bigmips", {{"one", ".text", 0}}));
  temp_path lib;
  ASSERT_TRUE(write_archive(lib.path, {&m1}, true));
  object_file main_o(object("ecoff-bigmips", {{"one", "*UND*", 0}}));
  linker l;
  ASSERT_TRUE(l.add(main_o.path()));
  // Set after main.o has been added, so that the refusal meets the archive search and the
  // undefined entry is already in place.
  l.t.refuse = "add_archive_element";
  EXPECT_FALSE(l.add(lib.path));
  // The refused member must not have added its symbols, so the entry is still as main.o left it.
  EXPECT_EQ(l.entry("one")->root.type, mox_link_hash_undefined);
}

// ---------------------------------------------------------------------------------------
// The final link

struct two_inputs {
  // The byte order of both objects, used by the tests to read words back from the output.
  bool big;
  std::unique_ptr<object_file> a, b;
};

// main.o: .text (0x20) with two REFWORDs, .data (0x10); lib.o: .text (0x10), .sdata (8), _gp.
two_inputs make_two_inputs(const char *target, uint32_t a_vstamp = 0) {
  // Builds the pair of objects shared by the final link tests. main.o needs "ext_func" from lib.o,
  // while "missing" is defined in neither and no relocation uses it, so a link succeeds without a
  // report.
  const bool big = std::strcmp(target, "ecoff-bigmips") == 0;
  obj_spec a;
  a.target = target;
  std::vector<uint8_t> text(0x20, 0);
  // ".data" starts at 0x1000 and a_data lies 8 bytes in. The second relocation is against the
  // section, so the word itself has to carry the full input address, whereas the first word stays
  // 0 because its symbol supplies everything.
  put32(text, 4, 0x1008, big);  // the address of a_data in main.o
  a.sections = {{".text", 0, 0x20, contents_flags | SEC_CODE, text}, {".data", 0x1000, 0x10}};
  a.symbols = {{"main", ".text", 0, false, stProc},
               {"a_data", ".data", 8},
               {"ext_func", "*UND*", 0},
               {"missing", "*UND*", 0}};
  a.relocs = {{".text", 0, MIPS_R_REFWORD, "ext_func"}, {".text", 4, MIPS_R_REFWORD, ".data"}};
  a.gprmask = 0x1;
  a.cprmask[2] = 0x10;
  a.vstamp = int16_t(a_vstamp);
  obj_spec b;
  b.target = target;
  std::vector<uint8_t> btext;
  for (int i = 0; i < 16; i++) btext.push_back(uint8_t(0xa0 + i));
  b.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE, btext}, {".sdata", 0x2000, 8}};
  b.symbols = {{"ext_func", ".text", 4, false, stProc},
               {"s_var", ".sdata", 4},
               {"_gp", "*ABS*", 0x10008000}};
  // The register masks of the two inputs share no bit, so the output shows whether both were
  // taken: 0x1 | 0x80000000 = 0x80000001.
  b.gprmask = 0x80000000;
  b.vstamp = 0x30b;
  two_inputs t{big, std::make_unique<object_file>(a), std::make_unique<object_file>(b)};
  return t;
}

// The addresses follow from the input sizes: main.o fills 0x20 bytes of ".text", so lib.o's part
// starts at 0x400020 and "ext_func" ends up at 0x400024. ".sdata" starts right after main.o's 0x10
// bytes of ".data".
const std::vector<out_section> standard_layout = {
    {".text", 0x400000}, {".data", 0x10000000}, {".sdata", 0x10000010}};

class EcoffFinalLink : public EcoffLink, public ::testing::WithParamInterface<const char *> {};

TEST_P(EcoffFinalLink, SectionsSymbolsGpMasksAndVersion) {
  two_inputs in = make_two_inputs(GetParam());
  linker l(GetParam());
  ASSERT_TRUE(l.add(in.a->path()));
  ASSERT_TRUE(l.add(in.b->path()));
  ASSERT_TRUE(l.layout(standard_layout));
  // A symbol the script defines has no input record.
  mox_link_hash_entry *end = mox_link_hash_lookup(l.info()->hash, "_end", true, true, false);
  end->type = mox_link_hash_defined;
  // The section is the output's own, so this has to follow the layout. Its address 0x10000000 plus
  // the value 0x10 gives the 0x10000010 expected for "_end" below.
  end->u.def.section = mox_get_section_by_name(l.out, ".data");
  end->u.def.value = 0x10;
  ASSERT_TRUE(l.final_link());
  EXPECT_EQ(l.t.count("undefined_symbol"), 0u);  // "missing" has no relocation
  ecoff_object_state *o = ecoff_data(l.out);
  // Taken from the absolute symbol "_gp" that lib.o defines.
  EXPECT_EQ(o->gp, 0x10008000u);
  EXPECT_EQ(o->gprmask, 0x80000001u);
  EXPECT_EQ(o->cprmask[2], 0x10u);
  EXPECT_EQ(o->debug_info.symbolic_header.vstamp, 0x30b);
  EXPECT_TRUE(o->linker);
  ASSERT_TRUE(l.close_output());

  output_view v(l.out_path.path);
  ASSERT_NE(v.abfd, nullptr);
  EXPECT_EQ(mox_ecoff_get_gp_value(v.abfd), 0x10008000u);
  std::vector<uint8_t> text = v.contents(".text");
  ASSERT_GE(text.size(), 0x30u);
  EXPECT_EQ(get32(text, 0, in.big), 0x400024u);    // ext_func
  // The word moves by the displacement of main.o's ".data": 0x1008 - 0x1000 + 0x10000000 =
  // 0x10000008.
  EXPECT_EQ(get32(text, 4, in.big), 0x10000008u);  // a_data through the local record
  EXPECT_EQ(text[0x20], 0xa0);                     // lib.o's bytes follow at 0x20
  EXPECT_EQ(text[0x2f], 0xaf);

  struct expect_ext {
    const char *name;
    unsigned st, sc;
    mox_vma value;
  };
  const expect_ext exts[] = {
      {"main", stProc, scText, 0x400000},     {"a_data", stGlobal, scData, 0x10000008},
      {"ext_func", stProc, scText, 0x400024}, {"s_var", stGlobal, scSData, 0x10000014},
      {"_gp", stGlobal, scAbs, 0x10008000},   {"missing", stGlobal, scUndefined, 0},
      {"_end", stGlobal, scData, 0x10000010},
  };
  for (const expect_ext &e : exts) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(v.symbol(e.name), nullptr);
    ecoff_ext_sym x = v.external(e.name);
    EXPECT_EQ(x.asym.st, e.st);
    EXPECT_EQ(x.asym.sc, e.sc);
    EXPECT_EQ(x.asym.value, e.value);
    EXPECT_EQ(x.asym.index, indexNil);
  }
  // Four externals of main.o, two more from lib.o and "_end". "ext_func" occurs in both objects
  // but is written once.
  EXPECT_EQ(ecoff_data(v.abfd)->debug_info.symbolic_header.iext_max, 7u);
  EXPECT_EQ(ecoff_data(v.abfd)->debug_info.symbolic_header.vstamp, 0x30b);
}

TEST_P(EcoffFinalLink, StripAllKeepsOnlyUndefinedExternals) {
  two_inputs in = make_two_inputs(GetParam());
  linker l(GetParam());
  l.info()->strip = strip_all;
  ASSERT_TRUE(l.add(in.a->path()));
  ASSERT_TRUE(l.add(in.b->path()));
  ASSERT_TRUE(l.layout(standard_layout));
  ASSERT_TRUE(l.link_and_write());
  output_view v(l.out_path.path);
  // "ext_func" was undefined in main.o too, but lib.o resolved it, so it is stripped with the
  // other definitions. What counts is the state after the inputs are merged.
  ASSERT_EQ(v.symbols.size(), 1u);
  EXPECT_STREQ(v.symbols[0]->name, "missing");
}

TEST_P(EcoffFinalLink, StripSomeKeepsTheListedNames) {
  two_inputs in = make_two_inputs(GetParam());
  linker l(GetParam());
  mox_hash_table keep;
  ASSERT_TRUE(mox_hash_table_init(&keep, mox_hash_newfunc));
  mox_hash_lookup(&keep, "s_var", true, true);
  l.info()->strip = strip_some;
  // The link keeps only a pointer to this table, so it must stay alive until link_and_write has
  // returned; it is freed after that.
  l.info()->keep_hash = &keep;
  ASSERT_TRUE(l.add(in.a->path()));
  ASSERT_TRUE(l.add(in.b->path()));
  ASSERT_TRUE(l.layout(standard_layout));
  ASSERT_TRUE(l.link_and_write());
  mox_hash_table_free(&keep);
  output_view v(l.out_path.path);
  ASSERT_EQ(v.symbols.size(), 2u);
  EXPECT_NE(v.symbol("s_var"), nullptr);
  EXPECT_NE(v.symbol("missing"), nullptr);
}

TEST_P(EcoffFinalLink, RelocatableLinkRewritesRecordsAndMakesUpGp) {
  two_inputs in = make_two_inputs(GetParam());
  linker l(GetParam(), true);
  ASSERT_TRUE(l.add(in.a->path()));
  ASSERT_TRUE(l.add(in.b->path()));
  // No _gp to take: a relocatable link makes gp up from the small-data sections.
  l.entry("_gp")->root.type = mox_link_hash_undefweak;
  // The sections are packed behind each other: ".text" takes 0x20 + 0x10 bytes from 0, ".data"
  // 0x10 from 0x30, and ".sdata" follows at 0x40.
  ASSERT_TRUE(l.layout({{".text", 0}, {".data", 0x30}, {".sdata", 0x40}}));
  ASSERT_TRUE(l.final_link());
  // The start of ".sdata" plus 0x8000, so that signed 16-bit offsets from gp, which begin at
  // -0x8000, reach down to the first byte of the section.
  EXPECT_EQ(ecoff_data(l.out)->gp, 0x40u + 0x8000u);
  ASSERT_TRUE(l.close_output());

  output_view v(l.out_path.path);
  ASSERT_NE(v.abfd, nullptr);
  std::vector<ecoff_internal_reloc> recs = v.records(".text");
  ASSERT_EQ(recs.size(), 2u);
  // Against ext_func, defined in the output: now local to ".text", its address in place.
  EXPECT_FALSE(recs[0].r_extern);
  EXPECT_EQ(recs[0].r_symndx, unsigned(RELOC_SECTION_TEXT));
  EXPECT_EQ(recs[0].r_type, unsigned(MIPS_R_REFWORD));
  EXPECT_EQ(recs[0].r_vaddr, 0u);
  EXPECT_FALSE(recs[1].r_extern);
  EXPECT_EQ(recs[1].r_symndx, unsigned(RELOC_SECTION_DATA));
  std::vector<uint8_t> text = v.contents(".text");
  EXPECT_EQ(get32(text, 0, in.big), 0x24u);       // ext_func at 0x20 + 4
  // The input word 0x1008 loses its old section address 0x1000 and gains the new one, 0x30.
  EXPECT_EQ(get32(text, 4, in.big), 0x30u + 8u);  // a_data, .data moved to 0x30
  EXPECT_EQ(mox_ecoff_get_gp_value(v.abfd), 0x8040u);
}

TEST_P(EcoffFinalLink, RelocatableLinkKeepsUndefinedSymbolsExternal) {
  const bool big = std::strcmp(GetParam(), "ecoff-bigmips") == 0;
  obj_spec a;
  a.target = GetParam();
  a.sections = {{".text", 0x100, 0x10, contents_flags | SEC_CODE}, {".data", 0x200, 8}};
  a.symbols = {{"first", ".text", 0}, {"later_undef", "*UND*", 0}, {"abs_sym", "*ABS*", 0x77}};
  std::vector<uint8_t> data(8, 0);
  // The address of offset 8 in ".text", which starts at 0x100 in the input. The word at 0 stays
  // zero because its relocation is against the undefined symbol.
  put32(data, 4, 0x108, big);
  a.sections[1].contents = data;
  a.relocs = {{".data", 0, MIPS_R_REFWORD, "later_undef"},
              {".data", 4, MIPS_R_REFWORD, ".text"},
              {".text", 8, MIPS_R_REFWORD, "abs_sym"}};
  object_file f(a);
  linker l(GetParam(), true);
  ASSERT_TRUE(l.add(f.path()));
  ASSERT_TRUE(l.layout({{".text", 0x40}, {".data", 0x80}}));
  ASSERT_TRUE(l.link_and_write());
  output_view v(l.out_path.path);
  std::vector<ecoff_internal_reloc> recs = v.records(".data");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_TRUE(recs[0].r_extern);
  // The record names the symbol by its external index in the output.
  ASSERT_LT(recs[0].r_symndx, v.symbols.size());
  EXPECT_STREQ(v.symbols[recs[0].r_symndx]->name, "later_undef");
  // Record addresses are output addresses: offset 0 and offset 4 of the input section become 0x80
  // and 0x84, not the 0x200 and 0x204 of the input.
  EXPECT_EQ(recs[0].r_vaddr, 0x80u);
  EXPECT_EQ(recs[1].r_vaddr, 0x84u);
  std::vector<uint8_t> out = v.contents(".data");
  // 0x108 - 0x100 + 0x40 = 0x48; the record stays, but the word already reflects the new place of
  // ".text".
  EXPECT_EQ(get32(out, 4, big), 0x48u);  // .text moved from 0x100 to 0x40
  // An absolute definition stays a symbol relocation.
  std::vector<ecoff_internal_reloc> trecs = v.records(".text");
  ASSERT_EQ(trecs.size(), 1u);
  EXPECT_TRUE(trecs[0].r_extern);
  EXPECT_STREQ(v.symbols[trecs[0].r_symndx]->name, "abs_sym");
}

TEST_P(EcoffFinalLink, RequestedRelocationsOfARelocatableLink) {
  two_inputs in = make_two_inputs(GetParam());
  linker l(GetParam(), true);
  ASSERT_TRUE(l.add(in.a->path()));
  ASSERT_TRUE(l.add(in.b->path()));
  ASSERT_TRUE(l.layout({{".text", 0}, {".data", 0x30}, {".sdata", 0x40}}));
  mox_section *data = mox_get_section_by_name(l.out, ".data");
  // A constructor table in .data: a section relocation, a defined symbol, an undefined one
  // and a name nobody knows.
  mox_link_order_reloc rels[4] = {};
  rels[0].reloc = MOX_RELOC_32;
  rels[0].u.section = mox_get_section_by_name(l.out, ".text");
  rels[0].addend = 0x10;
  rels[1].reloc = MOX_RELOC_CTOR;
  rels[1].u.name = "main";
  rels[1].addend = 0;
  rels[2].reloc = MOX_RELOC_32;
  rels[2].u.name = "missing";
  rels[3].reloc = MOX_RELOC_32;
  rels[3].u.name = "nobody";
  for (int i = 0; i < 4; i++) {
    mox_link_order *p = mox_new_link_order(l.out, data);
    // The type tells which member of the union u in the request is valid: the section for the
    // first one, the name for the other three. The two must agree.
    p->type = i == 0 ? mox_section_reloc_link_order : mox_symbol_reloc_link_order;
    // Offsets count from the start of the output ".data", at 0x30, so the first request gives the
    // record address 0x30 checked below.
    p->offset = 4 * i;
    p->size = 4;
    // The link order only points at the request, so rels has to outlive the call to final_link.
    p->u.reloc.p = &rels[i];
  }
  ASSERT_TRUE(l.final_link());
  // Only the name without any entry is reported. "missing" is undefined but known from main.o, so
  // it has an external to point at. The callback does not refuse, and the link goes on.
  ASSERT_EQ(l.t.count("unattached_reloc"), 1u);
  EXPECT_EQ(l.t.first("unattached_reloc")->name, "nobody");
  ASSERT_TRUE(l.close_output());
  output_view v(l.out_path.path);
  std::vector<ecoff_internal_reloc> recs = v.records(".data");
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_FALSE(recs[0].r_extern);
  EXPECT_EQ(recs[0].r_symndx, unsigned(RELOC_SECTION_TEXT));
  EXPECT_EQ(recs[0].r_vaddr, 0x30u);
  EXPECT_FALSE(recs[1].r_extern);  // "main" is defined: against its section
  EXPECT_EQ(recs[1].r_symndx, unsigned(RELOC_SECTION_TEXT));
  EXPECT_TRUE(recs[2].r_extern);
  EXPECT_STREQ(v.symbols[recs[2].r_symndx]->name, "missing");
  EXPECT_TRUE(recs[3].r_extern);
  // With no symbol to name, the record is still written, as an external one with index 0, which
  // keeps the number of records equal to the number of requests.
  EXPECT_EQ(recs[3].r_symndx, 0u);
  std::vector<uint8_t> out = v.contents(".data");
  EXPECT_EQ(get32(out, 0, in.big), 0x10u);  // the addend, in place
  EXPECT_EQ(get32(out, 4, in.big), 0u);     // main's section address (0) + offset 0
}

TEST_P(EcoffFinalLink, NoGpInAFinalLinkIsReportedOnceAndBecomesFour) {
  obj_spec a;
  a.target = GetParam();
  a.sections = {{".text", 0, 0x10, contents_flags | SEC_CODE}, {".sdata", 0x100, 8}};
  a.symbols = {{"v", ".sdata", 0}};
  // Two GP-relative records and no "_gp" anywhere. A ".sdata" section is present, but unlike a
  // relocatable link, a final link does not make up gp from it.
  a.relocs = {{".text", 0, MIPS_R_GPREL, "v"}, {".text", 4, MIPS_R_GPREL, "v"}};
  object_file f(a);
  linker l(GetParam());
  ASSERT_TRUE(l.add(f.path()));
  ASSERT_TRUE(l.layout({{".text", 0x1000}, {".sdata", 0x2000}}));
  ASSERT_TRUE(l.final_link());
  // The single report carries address 0, that of the first record; the second record, at 4, adds
  // none.
  ASSERT_EQ(l.t.count("reloc_dangerous"), 1u);
  EXPECT_EQ(l.t.first("reloc_dangerous")->name, "GP relative relocation when GP not defined");
  EXPECT_EQ(l.t.first("reloc_dangerous")->address, 0u);
  EXPECT_EQ(ecoff_data(l.out)->gp, 4u);
}

TEST_P(EcoffFinalLink, ARefusedCallbackStopsTheLink) {
  two_inputs in = make_two_inputs(GetParam());
  obj_spec c;
  c.target = GetParam();
  c.sections = {{".text", 0, 8, contents_flags | SEC_CODE}};
  c.symbols = {{"nowhere", "*UND*", 0}};
  // Two relocations against the same undefined name. Only one report is expected, because the
  // refusal at the first must end the link before the second is handled.
  c.relocs = {{".text", 0, MIPS_R_REFWORD, "nowhere"}, {".text", 4, MIPS_R_REFWORD, "nowhere"}};
  object_file cf(c);
  linker l(GetParam());
  l.t.refuse = "undefined_symbol";
  ASSERT_TRUE(l.add(cf.path()));
  ASSERT_TRUE(l.layout({{".text", 0x400000}}));
  EXPECT_FALSE(l.final_link());
  EXPECT_EQ(l.t.count("undefined_symbol"), 1u);
}

// Each TEST_P above runs once for each of the two targets, and expected words are read in the
// matching byte order.
INSTANTIATE_TEST_SUITE_P(ByteOrders, EcoffFinalLink,
                         ::testing::Values("ecoff-bigmips", "ecoff-littlemips"));

// ---------------------------------------------------------------------------------------
// The debugging tables of the output

// One input with two file descriptors, the second an include file shared with the other
// input; their local symbols move with their sections.
obj_spec with_tables(const char *name, mox_vma text_vma, bool shared_include) {
  obj_spec o;
  o.target = "ecoff-bigmips";
  o.sections = {{".text", text_vma, 0x20, contents_flags | SEC_CODE}, {".data", 0x1000, 0x10}};
  o.symbols = {{std::string(name) + "_fn", ".text", 0, false, stProc, sc_from_section, 0}};
  // A leading zero byte makes offset 0 the empty name, so no real string gets that offset.
  o.ss.push_back('\0');
  // Appends a string with its terminator and returns where it starts, taken before the append.
  auto str = [&](const std::string &s) {
    int32_t off = int32_t(o.ss.size());
    o.ss += s;
    o.ss.push_back('\0');
    return off;
  };
  ecoff_file_desc f{};
  f.adr = text_vma;
  f.rss = str(std::string(name) + ".c");
  // Both descriptors use string base 0, so their offsets count from the start of the one shared
  // table.
  f.iss_base = 0;
  f.isym_base = 0;
  // Must match the two local symbols pushed below; the include file's symbols start right behind
  // them, at isym_base 2.
  f.csym = 2;
  f.glevel = 2;
  o.locals.push_back({str("local_label"), text_vma + 8, stLabel, scText, 0, indexNil});
  o.locals.push_back({str("local_var"), 0x1004, stStatic, scData, 0, indexNil});
  o.fdrs.push_back(f);
  if (shared_include) {
    ecoff_file_desc g{};
    g.rss = str("common.h");
    g.isym_base = 2;
    g.csym = 1;
    // Marks the descriptor as one that may be merged with an equal one from another input. The
    // sharing of "common.h" depends on it.
    g.fmerge = 1;
    o.locals.push_back({str("common_typedef"), 0, stTypedef, scInfo, 0, indexNil});
    o.fdrs.push_back(g);
  }
  // Runs last because the table is complete only now. Each descriptor gets the full size, in
  // keeping with its base of 0.
  for (ecoff_file_desc &fd : o.fdrs) fd.cb_ss = uint32_t(o.ss.size());
  return o;
}

TEST_F(EcoffLink, DebugTablesAreMergedIntoTheOutput) {
  object_file a(with_tables("alpha", 0, true));
  object_file b(with_tables("beta", 0x100, true));
  linker l;
  ASSERT_TRUE(l.add(a.path()));
  ASSERT_TRUE(l.add(b.path()));
  ASSERT_TRUE(l.layout({{".text", 0x400000}, {".data", 0x10000000}}));
  ASSERT_TRUE(l.link_and_write());

  output_view v(l.out_path.path);
  ASSERT_NE(v.abfd, nullptr);
  ecoff_debug_tables *d = &ecoff_data(v.abfd)->debug_info;
  // Loads the tables from the output file into d; the local symbols, strings and file descriptors
  // read below depend on it.
  ASSERT_TRUE(_mox_ecoff_slurp_symbolic_info(v.abfd, nullptr, d));
  const ecoff_symbolic_header &h = d->symbolic_header;
  // alpha.c, common.h (shared), beta.c.
  EXPECT_EQ(h.ifd_max, 3u);
  // Two locals of alpha.c, one of "common.h" and two of beta.c. The second input's copy of the
  // include file adds none.
  EXPECT_EQ(h.isym_max, 5u);
  EXPECT_EQ(h.iext_max, 2u);
  // Each input keeps a map from its own file numbers to those of the output, with one entry per
  // descriptor: two inputs of two descriptors give 4, even though one file is shared.
  EXPECT_EQ(h.crfd, 4u);
  // Local symbol records are 12 bytes each in this format and are converted from the file's byte
  // order one at a time.
  auto local = [&](uint32_t i) {
    ecoff_local_sym s;
    ecoff_swap_sym_in(v.abfd, d->external_sym + i * 12, &s);
    return s;
  };
  // Input addresses move by their section's displacement.
  EXPECT_EQ(local(0).value, 0x400008u);
  EXPECT_EQ(local(1).value, 0x10000004u);
  EXPECT_EQ(local(3).value, 0x400028u);  // beta's .text (0x100) went to 0x400020
  // beta's ".data" follows alpha's 0x10 bytes, so 0x1004 - 0x1000 + 0x10000010 = 0x10000014. Index
  // 2, passed over here, is the typedef of "common.h", which has no address.
  EXPECT_EQ(local(4).value, 0x10000014u);
  EXPECT_EQ(d->fdr[0].adr, 0x400000u);
  EXPECT_EQ(d->fdr[2].adr, 0x400020u);
  // A final link merges the strings: each name once, offset 0 empty.
  EXPECT_EQ(d->ss[0], '\0');
  EXPECT_STREQ(d->ss + local(0).iss, "local_label");
  // Both inputs have a "local_label", and after the merge the two symbols share a single copy of
  // the name.
  EXPECT_EQ(local(0).iss, local(3).iss);
  // The externals keep their file, renumbered for the output.
  ecoff_ext_sym fn = v.external("beta_fn");
  EXPECT_EQ(fn.ifd, 2);
  EXPECT_EQ(v.external("alpha_fn").ifd, 0);
  // Two externals plus the five locals counted above.
  EXPECT_EQ(v.symbols.size(), 7u);  // externals and locals
}

TEST_F(EcoffLink, OtherFormatsInAnEcoffLink) {
  // A raw binary input: its bytes are copied and its symbols written as externals.
  temp_path blob;
  write_file(blob.path, {1, 2, 3, 4, 5, 6, 7, 8});
  two_inputs in = make_two_inputs("ecoff-bigmips");
  linker l;
  ASSERT_TRUE(l.add(in.a->path()));
  ASSERT_TRUE(l.add(in.b->path()));
  ASSERT_TRUE(l.add(blob.path, "binary"));
  ASSERT_TRUE(l.layout(standard_layout));
  ASSERT_TRUE(l.link_and_write());
  output_view v(l.out_path.path);
  std::vector<uint8_t> data = v.contents(".data");
  // main.o supplies the first 0x10 bytes of ".data" and the raw file the next 8, so its bytes are
  // found at 0x10 to 0x17.
  ASSERT_GE(data.size(), 0x18u);
  EXPECT_EQ(data[0x10], 1);
  EXPECT_EQ(data[0x17], 8);
  std::string start = "_binary_" + blob.path + "_start";
  // The symbol name is built from the path of the input, with each character other than a letter,
  // a digit or an underscore replaced by an underscore. The temporary path differs between runs,
  // so the expected name is derived in the same way.
  for (char &c : start)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  ASSERT_NE(v.symbol(start.c_str()), nullptr);
  EXPECT_EQ(v.external(start.c_str()).asym.value, 0x10000010u);
  EXPECT_EQ(v.external(start.c_str()).asym.sc, scData);
  // The binary input got a file descriptor of its own.
  ecoff_debug_tables *d = &ecoff_data(v.abfd)->debug_info;
  ASSERT_TRUE(_mox_ecoff_slurp_symbolic_info(v.abfd, nullptr, d));
  // The two ECOFF inputs were written without file descriptors, so the one found here belongs to
  // the raw file.
  EXPECT_EQ(d->symbolic_header.ifd_max, 1u);
}

}  // namespace
