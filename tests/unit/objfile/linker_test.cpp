// The generic link hash table, the undefined list and link orders.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core_fixture.h"
#include "objfile/archive.h"
#include "objfile/libmox-internal.h"
#include "objfile/libmox.h"

using core_fixture::new_handle;
using core_fixture::test_big_vec;

namespace {

// Takes whatever the library reports and drops it, for a test that provokes an error on purpose
// and checks only the result and the error code.
void quiet_handler(const char *, ...) {}

// Gives each test its own output handle and a table created from that handle. TearDown frees the
// table before closing the handle, because the table depends on the handle's memory.
class LinkTable : public testing::Test {
 protected:
  void SetUp() override {
    out_ = new_handle(&test_big_vec);
    table_ = mox_link_hash_table_create(out_);
    ASSERT_NE(table_, nullptr);
  }
  void TearDown() override {
    mox_hash_table_free(&table_->table);
    mox_close(out_);
  }
  mox *out_ = nullptr;
  mox_link_hash_table *table_ = nullptr;
};

TEST_F(LinkTable, CreatedThroughTheGenericSlot) {
  EXPECT_EQ(table_->creator, &test_big_vec);
  EXPECT_EQ(table_->undefs, nullptr);
  EXPECT_EQ(table_->table.size, 4051u);
  // The first flag allows the entry to be made. Without it a missing name gives nullptr, as the
  // lookup of "other" below shows. The last flag makes the lookup follow indirect and warning
  // entries.
  mox_link_hash_entry *h = mox_link_hash_lookup(table_, "main", true, true, false);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, mox_link_hash_new);
  EXPECT_EQ(h->next, nullptr);
  // The cast holds only because the generic creator allocates the larger generic entry for each
  // name, with the plain link entry at its start. A table from another creator could not be read
  // this way.
  mox_generic_link_hash_entry *g = reinterpret_cast<mox_generic_link_hash_entry *>(h);
  EXPECT_FALSE(g->written);
  EXPECT_EQ(g->sym, nullptr);
  EXPECT_EQ(mox_link_hash_lookup(table_, "main", false, false, false), h);
  EXPECT_EQ(mox_link_hash_lookup(table_, "other", false, false, false), nullptr);
  // A new entry has been neither referenced nor defined, so there is no handle to report for it.
  EXPECT_EQ(hash_entry_mox(h), nullptr);
}

TEST_F(LinkTable, FollowLeadsThroughIndirectAndWarningEntries) {
  mox_link_hash_entry *a = mox_link_hash_lookup(table_, "a", true, false, false);
  mox_link_hash_entry *b = mox_link_hash_lookup(table_, "b", true, false, false);
  mox_link_hash_entry *c = mox_link_hash_lookup(table_, "c", true, false, false);
  // Builds the chain a (indirect) -> b (warning) -> c (defined) by hand. The link member of the
  // union is valid only for the indirect and warning types, so type and link are set together.
  a->type = mox_link_hash_indirect;
  a->u.i.link = b;
  b->type = mox_link_hash_warning;
  b->u.i.link = c;
  c->type = mox_link_hash_defined;
  // Only the owner matters here: asking for the handle of b passes through the warning to c, then
  // reads the owner of c's section.
  mox_section sec{};
  sec.owner = out_;
  c->u.def.section = &sec;
  EXPECT_EQ(mox_link_hash_lookup(table_, "a", false, false, true), c);
  EXPECT_EQ(mox_link_hash_lookup(table_, "a", false, false, false), a);
  EXPECT_EQ(hash_entry_mox(b), out_);

  // A loop made by a crafted input ends with an error, not a hang.
  c->type = mox_link_hash_indirect;
  // The chain is now a -> b -> c -> a, with no entry at which following could stop.
  c->u.i.link = a;
  // The handler is shared by the whole process, so the old one is put back below. Otherwise
  // reports from later tests would be swallowed too.
  mox_error_handler_type old = mox_set_error_handler(quiet_handler);
  EXPECT_EQ(mox_link_hash_lookup(table_, "a", false, false, true), nullptr);
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
  mox_set_error_handler(old);
}

TEST_F(LinkTable, UndefinedListKeepsOrder) {
  std::vector<mox_link_hash_entry *> made;
  for (const char *n : {"x", "y", "z"}) {
    mox_link_hash_entry *h = mox_link_hash_lookup(table_, n, true, false, false);
    h->type = mox_link_hash_undefined;
    h->u.undef.abfd = out_;
    // New entries go on at the tail and are chained through next, so the list reads x, y, z. The
    // entry is given its type and its referencing handle before it joins.
    mox_link_add_undef(table_, h);
    made.push_back(h);
  }
  EXPECT_EQ(table_->undefs, made[0]);
  EXPECT_EQ(table_->undefs_tail, made[2]);
  EXPECT_EQ(made[0]->next, made[1]);
  EXPECT_EQ(made[1]->next, made[2]);
  EXPECT_EQ(hash_entry_mox(made[1]), out_);

  int seen = 0;
  mox_link_hash_traverse(
      table_, [](mox_link_hash_entry *h, void *p) {
        EXPECT_EQ(h->type, mox_link_hash_undefined);
        // Returning false stops the walk. The first visit makes the count 1, and 1 < 2 goes on;
        // the second makes it 2 and stops. So seen is 2 although the table holds three entries,
        // whichever order they are visited in.
        return ++*static_cast<int *>(p) < 2;
      }, &seen);
  EXPECT_EQ(seen, 2);
}

TEST_F(LinkTable, WrappedLookup) {
  mox_hash_table wrap;
  ASSERT_TRUE(mox_hash_table_init(&wrap, mox_hash_newfunc));
  // Only the presence of the name in this table matters. A listed name is looked up with "__wrap_"
  // in front, and "__real_" before a listed name leads back to the plain one. A name that is not
  // listed, such as "free" below, is looked up unchanged.
  mox_hash_lookup(&wrap, "malloc", true, false);
  mox_link_info info{};
  info.hash = table_;
  info.wrap_hash = &wrap;
  mox_link_hash_entry *w = mox_wrapped_link_hash_lookup(out_, &info, "malloc", true, false, false);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->root.string, "__wrap_malloc");
  mox_link_hash_entry *r =
      mox_wrapped_link_hash_lookup(out_, &info, "__real_malloc", true, false, false);
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->root.string, "malloc");
  mox_link_hash_entry *p = mox_wrapped_link_hash_lookup(out_, &info, "free", true, false, false);
  EXPECT_STREQ(p->root.string, "free");
  // The wrap table is a local of this test and separate from the fixture's table, so TearDown does
  // not free it.
  mox_hash_table_free(&wrap);
}

// Link orders are appended to the section's list, so the order of creation is the order from head
// to tail. A new one has the undefined type with zero offset and size, and the caller must fill
// these in before a link uses it.
TEST(LinkOrders, AppendToTheSection) {
  mox *out = new_handle(&test_big_vec);
  mox_section *sec = mox_make_section(out, ".text");
  mox_link_order *a = mox_new_link_order(out, sec);
  mox_link_order *b = mox_new_link_order(out, sec);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->type, mox_undefined_link_order);
  EXPECT_EQ(a->offset, 0u);
  EXPECT_EQ(a->size, 0u);
  EXPECT_EQ(sec->link_order_head, a);
  EXPECT_EQ(sec->link_order_tail, b);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, nullptr);
  EXPECT_FALSE(mox_link_split_section(out, sec));
  mox_close(out);
}

// ---------------------------------------------------------------------------------------
// Adding symbols: inputs whose symbol tables are given by the test.

struct input_data {
  // The position in this vector is the symbol's slot in the table handed to the linker. Tests that
  // point relocations at a slot rely on it.
  std::vector<mox_symbol *> syms;
  std::vector<mox_reloc_entry *> relocs;  // of the input's first section
  std::vector<mox *> members;             // for a fake archive
};

// Relies on usrdata having been set, which input() and archive() do before the handle is used. The
// functions below that read the test's tables all go through here.
input_data *data_of(mox *abfd) { return static_cast<input_data *>(abfd->usrdata); }
// The bound is in bytes and has room for the closing nullptr: two symbols need three pointers, 24
// bytes where a pointer takes 8.
long syms_bound(mox *abfd) { return long((data_of(abfd)->syms.size() + 1) * sizeof(mox_symbol *)); }
// Copies the pointers, not the symbols, so the linker works on the same objects the test holds and
// a test can check what was stored in them. The count returned leaves out the closing nullptr.
long syms_get(mox *abfd, mox_symbol **out) {
  input_data *d = data_of(abfd);
  for (size_t i = 0; i < d->syms.size(); i++) out[i] = d->syms[i];
  out[d->syms.size()] = nullptr;
  return long(d->syms.size());
}
// The section is ignored, so for sections other than the first this may be more than is needed. An
// upper bound is allowed to be too large.
long relocs_bound(mox *abfd, mox_section *) {
  return long((data_of(abfd)->relocs.size() + 1) * sizeof(mox_reloc_entry *));
}
long relocs_get(mox *abfd, mox_section *sec, mox_reloc_entry **out, mox_symbol **) {
  input_data *d = data_of(abfd);
  // The test's relocations belong to the first section, which is .text for handles made by
  // input(). Any other section gets an empty but still terminated list.
  if (sec != abfd->sections) {
    out[0] = nullptr;
    return 0;
  }
  for (size_t i = 0; i < d->relocs.size(); i++) out[i] = d->relocs[i];
  out[d->relocs.size()] = nullptr;
  return long(d->relocs.size());
}
// An index outside the member list throws from at(), so a wrong number in a test's archive map
// shows up as a failure and not as a stray read.
mox *member_at(mox *abfd, symindex i) { return data_of(abfd)->members.at(i); }
// The previous member is ignored and the answer is the first one each time. That is enough to tell
// an empty archive from one with members, but it cannot be used to walk through them.
mox *first_member(mox *abfd, mox *) {
  return data_of(abfd)->members.empty() ? nullptr : data_of(abfd)->members[0];
}
// A plain 32-bit word, not relative to its own place, with both masks covering all 32 bits. It
// keeps its addend in the section's bytes, so the relocatable link test looks for addends in the
// output file and expects zero in the relocation made for a named symbol.
constexpr mox_reloc_howto word_howto = {1, 0, 2, 32, false, 0, complain_overflow_bitfield,
                                        nullptr, "REFWORD", true, 0xffffffff, 0xffffffff, false};
// Knows a single code. Any other gives nullptr, which the relocatable link test uses to reach the
// failure for a missing howto.
const mox_reloc_howto *lookup_word(mox *, mox_reloc_code code) {
  return code == MOX_RELOC_32 ? &word_howto : nullptr;
}

// Starts from the big-endian test target and replaces the entries that read symbols, relocations
// and members, so inputs need no real file behind them. The rest is inherited, so the words in the
// expected output bytes below are big-endian.
constexpr mox_target link_vec = [] {
  mox_target t = test_big_vec;
  t.name = "test-link";
  t._mox_get_symtab_upper_bound = syms_bound;
  t._mox_get_symtab = syms_get;
  t._get_reloc_upper_bound = relocs_bound;
  t._mox_canonicalize_reloc = relocs_get;
  t._mox_get_elt_at_index = member_at;
  t.openr_next_archived_file = first_member;
  t.reloc_type_lookup = lookup_word;
  return t;
}();

// A log shared by all the callbacks below. Tests compare it as a whole, so the order of calls and
// the absence of extra ones are checked too. The AddSymbols fixture empties it before each test.
std::vector<std::string> events;

// Writes the old place first and the new one second, as section:value with decimal values.
// Returning true lets the link go on after the report.
bool cb_multiple_definition(mox_link_info *, const char *name, mox *, mox_section *osec,
                            mox_vma oval, mox *, mox_section *nsec, mox_vma nval) {
  events.push_back("multiple_definition " + std::string(name) + " " + osec->name + ":" +
                   std::to_string(oval) + " " + nsec->name + ":" + std::to_string(nval));
  return true;
}
// Types are written as their enumerator numbers. In the expected strings 5 is a common and 3 a
// definition, so reordering mox_link_hash_type would change those strings.
bool cb_multiple_common(mox_link_info *, const char *name, mox *, mox_link_hash_type otype,
                        mox_size_type osize, mox *, mox_link_hash_type ntype,
                        mox_size_type nsize) {
  events.push_back("multiple_common " + std::string(name) + " " + std::to_string(otype) + "/" +
                   std::to_string(osize) + " " + std::to_string(ntype) + "/" +
                   std::to_string(nsize));
  return true;
}
bool cb_warning(mox_link_info *, const char *warning, const char *symbol, mox *, mox_section *,
                mox_vma) {
  events.push_back("warning " + std::string(symbol) + ": " + warning);
  return true;
}
// Puts the pulled member at the head of the input list, as add() does for plain objects. Without
// this the member would not be among the link's inputs.
bool cb_add_archive_element(mox_link_info *info, mox *member, const char *name) {
  events.push_back("add_archive_element " + std::string(member->filename) + " for " + name);
  member->link_next = info->input_mox;
  info->input_mox = member;
  return true;
}
bool cb_constructor(mox_link_info *, bool constructor, const char *name, mox *, mox_section *,
                    mox_vma) {
  events.push_back(std::string(constructor ? "constructor " : "destructor ") + name);
  return true;
}
// The value is written in decimal, so a symbol at 0x40 is logged as 64.
bool cb_add_to_set(mox_link_info *, mox_link_hash_entry *entry, mox_reloc_code, mox *,
                   mox_section *, mox_vma value) {
  events.push_back("add_to_set " + std::string(entry->root.string) + " " +
                   std::to_string(value));
  return true;
}
bool cb_unattached(mox_link_info *, const char *name, mox *, mox_section *, mox_vma) {
  events.push_back("unattached " + std::string(name));
  return true;
}

bool cb_undefined(mox_link_info *, const char *name, mox *, mox_section *, mox_vma) {
  events.push_back("undefined " + std::string(name));
  return true;
}

// The slots set to nullptr have nothing to call, so a test using this table must not bring about a
// relocation overflow, a dangerous relocation or a notice.
constexpr link_callbacks test_callbacks = {
    .add_archive_element = cb_add_archive_element,
    .multiple_definition = cb_multiple_definition,
    .multiple_common = cb_multiple_common,
    .add_to_set = cb_add_to_set,
    .constructor = cb_constructor,
    .warning = cb_warning,
    .undefined_symbol = cb_undefined,
    .reloc_overflow = nullptr,
    .reloc_dangerous = nullptr,
    .unattached_reloc = cb_unattached,
    .notice = nullptr,
};

// Runs the generic symbol adding over inputs built in memory. A test makes inputs with input(),
// fills their tables with sym(), passes them to add() in link order and then inspects the entries
// and the event log.
class AddSymbols : public testing::Test {
 protected:
  void SetUp() override {
    events.clear();
    out_ = new_handle(&link_vec);
    info_.callbacks = &test_callbacks;
    info_.hash = mox_link_hash_table_create(out_);
    ASSERT_NE(info_.hash, nullptr);
  }
  void TearDown() override {
    // The table goes first, while the output handle it was created from is still open. The input
    // data goes last, because the handles point to it through usrdata until they are closed.
    mox_hash_table_free(&info_.hash->table);
    for (mox *abfd : inputs_) mox_close(abfd);
    mox_close(out_);
    for (input_data *d : datas_) delete d;
  }
  // An input object with a .text and a .data section.
  mox *input(const char *name) {
    mox *abfd = new_handle(&link_vec, read_direction);
    abfd->filename = name;
    input_data *d = new input_data;
    datas_.push_back(d);
    abfd->usrdata = d;
    // .text must be made first: text() returns the head of the section list, and relocs_get()
    // hands out relocations for that section alone.
    mox_make_section(abfd, ".text");
    mox_make_section(abfd, ".data");
    inputs_.push_back(abfd);
    return abfd;
  }
  // Appends to the input's table, so the order of calls sets the slot numbers. It also matters for
  // warning and indirect symbols, which are paired with the symbol that comes right after them. A
  // plain reference is flags 0 in the undefined section.
  mox_symbol *sym(mox *abfd, const char *name, uint32_t flags, mox_section *sec,
                  mox_vma value = 0) {
    mox_symbol *s = mox_make_empty_symbol(abfd);
    s->name = name;
    s->flags = flags;
    s->section = sec;
    s->value = value;
    data_of(abfd)->syms.push_back(s);
    return s;
  }
  mox_section *text(mox *abfd) { return abfd->sections; }
  // Neither creates nor follows: an unknown name gives nullptr, and a warning or indirect entry is
  // returned itself and not what it leads to.
  mox_link_hash_entry *entry(const char *name) {
    return mox_link_hash_lookup(info_.hash, name, false, false, false);
  }
  bool add(mox *abfd) {
    // Each input is pushed at the head, so the list holds the inputs in reverse order of adding.
    abfd->link_next = info_.input_mox;
    info_.input_mox = abfd;
    return mox_link_add_symbols(abfd, &info_);
  }

  mox *out_ = nullptr;
  mox_link_info info_{};
  // Handles here are closed by TearDown, including archives and their members. A test that makes a
  // handle in another way must close it itself.
  std::vector<mox *> inputs_;
  std::vector<input_data *> datas_;
};

TEST_F(AddSymbols, DefinitionAfterReference) {
  mox *a = input("a.o");
  sym(a, "foo", 0, &mox_und_section);
  mox *b = input("b.o");
  mox_symbol *def = sym(b, "foo", BSF_GLOBAL, text(b), 0x10);
  ASSERT_TRUE(add(a));
  mox_link_hash_entry *h = entry("foo");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, mox_link_hash_undefined);
  EXPECT_EQ(h->u.undef.abfd, a);
  // The entry changes in place from undefined to defined, so h stays valid and can be checked
  // again without a new lookup.
  ASSERT_TRUE(add(b));
  EXPECT_EQ(h->type, mox_link_hash_defined);
  EXPECT_EQ(h->u.def.section, text(b));
  EXPECT_EQ(h->u.def.value, 0x10u);
  EXPECT_EQ(info_.hash->undefs, h);  // stays on the list
  // The entry and the defining symbol point at each other: the entry records the symbol in sym,
  // and the symbol records the entry in udata.p.
  EXPECT_EQ(reinterpret_cast<mox_generic_link_hash_entry *>(h)->sym, def);
  EXPECT_EQ(def->udata.p, h);
  EXPECT_EQ(hash_entry_mox(h), b);
  EXPECT_TRUE(events.empty());
}

TEST_F(AddSymbols, WeakAndStrongDefinitions) {
  mox *a = input("a.o");
  // The values 1 to 4 are all different, so the value left in an entry tells which definition won.
  // The strong one wins in either order: strong_first keeps 1 from a, and weak_first goes from 2
  // to 4. Neither case counts as a multiple definition.
  sym(a, "strong_first", BSF_GLOBAL, text(a), 1);
  sym(a, "weak_first", BSF_WEAK, text(a), 2);
  mox *b = input("b.o");
  sym(b, "strong_first", BSF_WEAK, text(b), 3);
  sym(b, "weak_first", BSF_GLOBAL, text(b), 4);
  ASSERT_TRUE(add(a));
  ASSERT_TRUE(add(b));
  EXPECT_EQ(entry("strong_first")->type, mox_link_hash_defined);
  EXPECT_EQ(entry("strong_first")->u.def.value, 1u);
  EXPECT_EQ(entry("weak_first")->type, mox_link_hash_defined);
  EXPECT_EQ(entry("weak_first")->u.def.value, 4u);
  EXPECT_TRUE(events.empty());
}

TEST_F(AddSymbols, MultipleDefinitions) {
  mox *a = input("a.o");
  sym(a, "dup", BSF_GLOBAL, text(a), 1);
  // Two absolute definitions with the same value agree with each other, so "absval" is not
  // reported, while "dup" has two different places and is.
  sym(a, "absval", BSF_GLOBAL, &mox_abs_section, 5);
  mox *b = input("b.o");
  sym(b, "dup", BSF_GLOBAL, text(b), 2);
  sym(b, "absval", BSF_GLOBAL, &mox_abs_section, 5);
  ASSERT_TRUE(add(a));
  ASSERT_TRUE(add(b));
  EXPECT_EQ(events, (std::vector<std::string>{"multiple_definition dup .text:1 .text:2"}));
}

TEST_F(AddSymbols, Commons) {
  mox *a = input("a.o");
  sym(a, "buf", BSF_GLOBAL, &mox_com_section, 4);
  sym(a, "small", BSF_GLOBAL, &mox_com_section, 3);
  sym(a, "later_defined", BSF_GLOBAL, &mox_com_section, 8);
  mox *b = input("b.o");
  sym(b, "buf", BSF_GLOBAL, &mox_com_section, 16);
  sym(b, "later_defined", BSF_GLOBAL, text(b), 0x20);
  ASSERT_TRUE(add(a));
  ASSERT_TRUE(add(b));
  mox_link_hash_entry *buf = entry("buf");
  EXPECT_EQ(buf->type, mox_link_hash_common);
  // The larger size wins, 16 over 4, and the alignment follows it: 16 is 2 to the power 4. The
  // section still belongs to a, which made the symbol common first.
  EXPECT_EQ(buf->u.c.size, 16u);
  EXPECT_EQ(buf->u.c.p->alignment_power, 4u);
  EXPECT_STREQ(buf->u.c.p->section->name, "COMMON");
  EXPECT_EQ(buf->u.c.p->section->owner, a);
  EXPECT_EQ(buf->u.c.p->section->flags, SEC_ALLOC);
  // A size that is not a power of two is rounded up: 3 becomes 4, which is power 2.
  EXPECT_EQ(entry("small")->u.c.p->alignment_power, 2u);
  EXPECT_EQ(entry("later_defined")->type, mox_link_hash_defined);
  // A definition that replaces a common is reported through the same callback, with size 0 for the
  // new side: 8 bytes of common against the definition from b.
  EXPECT_EQ(events, (std::vector<std::string>{"multiple_common buf 5/4 5/16",
                                               "multiple_common later_defined 5/8 3/0"}));
  // Commons join the undefined list in the order they became common.
  EXPECT_EQ(info_.hash->undefs, buf);
}

TEST_F(AddSymbols, WarningsAreGivenOnce) {
  mox *a = input("a.o");
  sym(a, "used", 0, &mox_und_section);
  mox *w = input("w.o");
  // The name of a warning symbol is the message itself, and the symbol after it in the table is
  // the one warned about. The two calls must stay next to each other and in this order.
  sym(w, "do not use", BSF_WARNING, text(w));
  sym(w, "used", BSF_GLOBAL, text(w));
  sym(w, "do not call", BSF_WARNING, text(w));
  sym(w, "unused", BSF_GLOBAL, text(w));
  mox *c = input("c.o");
  sym(c, "unused", 0, &mox_und_section);
  mox *d = input("d.o");
  sym(d, "unused", 0, &mox_und_section);
  ASSERT_TRUE(add(a));
  ASSERT_TRUE(add(w));
  // Already referenced: at once. Not yet: attached to the entry.
  EXPECT_EQ(events, (std::vector<std::string>{"warning used: do not use"}));
  EXPECT_EQ(entry("unused")->type, mox_link_hash_warning);
  ASSERT_TRUE(add(c));
  // The reference from c has used up the warning, so the one from d adds no event.
  ASSERT_TRUE(add(d));
  EXPECT_EQ(events, (std::vector<std::string>{"warning used: do not use",
                                               "warning unused: do not call"}));
  // The pair named "unused" only to warn about it: the warning leads to the reference.
  mox_link_hash_entry *target = mox_link_hash_lookup(info_.hash, "unused", false, false, true);
  EXPECT_EQ(target->type, mox_link_hash_undefined);
  EXPECT_EQ(target->u.undef.abfd, c);
}

TEST_F(AddSymbols, IndirectSymbols) {
  mox *a = input("a.o");
  sym(a, "alias", 0, &mox_und_section);
  mox *b = input("b.o");
  // An indirect symbol is also a pair: this one gives the alias, and the next symbol names what it
  // stands for.
  sym(b, "alias", BSF_INDIRECT, &mox_ind_section);
  sym(b, "real", 0, &mox_und_section);
  ASSERT_TRUE(add(a));
  ASSERT_TRUE(add(b));
  mox_link_hash_entry *alias = entry("alias");
  mox_link_hash_entry *real = entry("real");
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(alias->type, mox_link_hash_indirect);
  EXPECT_EQ(alias->u.i.link, real);
  // The reference a made to the alias is passed on to the target, so the target is now undefined
  // and a definition of it is still wanted.
  EXPECT_EQ(real->type, mox_link_hash_undefined);
  EXPECT_EQ(mox_link_hash_lookup(info_.hash, "alias", false, false, true), real);

  // An indirection back to the alias would loop: it is a redefinition instead.
  mox *c = input("c.o");
  // At this point alias leads to real, so taking this pair would give real -> alias -> real. The
  // entry for real is left as it was.
  sym(c, "real", BSF_INDIRECT, &mox_ind_section);
  sym(c, "alias", 0, &mox_und_section);
  ASSERT_TRUE(add(c));
  EXPECT_EQ(events, (std::vector<std::string>{"multiple_definition real *IND*:0 *IND*:0"}));
  EXPECT_EQ(real->type, mox_link_hash_undefined);
}

TEST_F(AddSymbols, ConstructorsAndSets) {
  mox *a = input("a.o");
  mox_symbol *s = sym(a, "__CTOR_LIST__", BSF_CONSTRUCTOR, text(a), 0x40);
  ASSERT_TRUE(add(a));
  EXPECT_EQ(events, (std::vector<std::string>{"add_to_set __CTOR_LIST__ 64"}));
  EXPECT_EQ(s->udata.p, nullptr);  // the entry stayed new: passed through

  events.clear();
  mox_link_hash_entry *h = nullptr;
  ASSERT_TRUE(_mox_generic_link_add_one_symbol(&info_, a, "_GLOBAL_$I$foo", BSF_GLOBAL, text(a),
                                               0, nullptr, true, true, &h));
  h = nullptr;
  ASSERT_TRUE(_mox_generic_link_add_one_symbol(&info_, a, "__GLOBAL_.D.bar", BSF_GLOBAL,
                                               text(a), 0, nullptr, true, true, &h));
  h = nullptr;
  // The separators differ, '$' before the letter and '.' after it, so the name is not taken for a
  // constructor and no event follows.
  ASSERT_TRUE(_mox_generic_link_add_one_symbol(&info_, a, "_GLOBAL_$I.baz", BSF_GLOBAL, text(a),
                                               0, nullptr, true, true, &h));
  h = nullptr;
  // The name has the constructor form, but collecting is off, so it too is added without an event.
  ASSERT_TRUE(_mox_generic_link_add_one_symbol(&info_, a, "_GLOBAL_$I$qux", BSF_GLOBAL, text(a),
                                               0, nullptr, true, false, &h));
  EXPECT_EQ(events, (std::vector<std::string>{"constructor _GLOBAL_$I$foo",
                                               "destructor __GLOBAL_.D.bar"}));
}

// ---------------------------------------------------------------------------------------
// The archive search over a fake archive whose members and index the test gives.

class ArchiveSearch : public AddSymbols {
 protected:
  // Each map pair is an indexed symbol name and the position of its member in the member list. The
  // members come from input(), so the fixture already owns them, and the archive only refers to
  // them.
  mox *archive(std::vector<mox *> members, std::vector<std::pair<const char *, symindex>> map) {
    mox *ar = new_handle(&link_vec, read_direction, mox_archive);
    ar->filename = "lib.a";
    input_data *d = new input_data;
    datas_.push_back(d);
    d->members = members;
    ar->usrdata = d;
    mox_archive_data *ardata = mox_zalloc_new<mox_archive_data>(ar);
    ar->tdata = ardata;
    // The memory comes zeroed from the archive's own pool and lives until the archive is closed.
    // Only the names are filled in. They are not copied here, so they must outlive the archive, as
    // string literals do.
    carsym *syms = static_cast<carsym *>(mox_zalloc(ar, sizeof(carsym) * (map.size() + 1)));
    for (size_t i = 0; i < map.size(); i++) syms[i].name = map[i].first;
    ardata->symdefs = syms;
    ardata->symdef_count = map.size();
    // An empty map means no index at all, which is how IndexRules makes an archive that cannot be
    // searched.
    ar->has_armap = !map.empty();
    inputs_.push_back(ar);
    map_ = map;
    return ar;
  }
  std::vector<std::pair<const char *, symindex>> map_;
};

TEST_F(ArchiveSearch, PullsMembersAndRechecksEarlierOnes) {
  mox *main_o = input("main.o");
  sym(main_o, "needs_b", 0, &mox_und_section);
  // m1 defines only what m2 needs; m2 defines needs_b and needs m1's symbol.
  mox *m1 = input("m1.o");
  sym(m1, "from_m1", BSF_GLOBAL, text(m1));
  mox *m2 = input("m2.o");
  sym(m2, "needs_b", BSF_GLOBAL, text(m2));
  sym(m2, "from_m1", 0, &mox_und_section);
  mox *m3 = input("m3.o");
  sym(m3, "never_needed", BSF_GLOBAL, text(m3));
  // from_m1 stands ahead of needs_b in the index, and nothing wants it until m2 is in. One walk
  // over the index would pass m1 by, so the search has to go round again after pulling m2.
  mox *ar = archive({m1, m2, m3}, {{"from_m1", 0}, {"needs_b", 1}, {"never_needed", 2}});
  ASSERT_TRUE(add(main_o));
  // The archive goes to the linker directly and not through add(), so it is not put on the input
  // list. The callback puts there the members that are pulled.
  ASSERT_TRUE(mox_link_add_symbols(ar, &info_));
  EXPECT_EQ(events, (std::vector<std::string>{"add_archive_element m2.o for needs_b",
                                               "add_archive_element m1.o for from_m1"}));
  // A pass of -1 marks a member that has been pulled in, so it is not added a second time.
  EXPECT_EQ(m1->archive_pass, -1);
  EXPECT_EQ(m2->archive_pass, -1);
  EXPECT_EQ(m3->archive_pass, 0);  // never looked at
  EXPECT_EQ(entry("from_m1")->type, mox_link_hash_defined);
  EXPECT_GT(ar->archive_pass, 0);
}

TEST_F(ArchiveSearch, CommonDefinitionDoesNotPullTheMember) {
  mox *main_o = input("main.o");
  sym(main_o, "shared", 0, &mox_und_section);
  mox *m = input("m.o");
  sym(m, "shared", BSF_GLOBAL, &mox_com_section, 24);
  mox *ar = archive({m}, {{"shared", 0}});
  ASSERT_TRUE(add(main_o));
  ASSERT_TRUE(mox_link_add_symbols(ar, &info_));
  EXPECT_TRUE(events.empty());
  mox_link_hash_entry *h = entry("shared");
  EXPECT_EQ(h->type, mox_link_hash_common);
  EXPECT_EQ(h->u.c.size, 24u);
  // 24 would round up to 32, which is power 5, yet the expected power is 4: the alignment taken
  // from a common's size stops at 16 bytes.
  EXPECT_EQ(h->u.c.p->alignment_power, 4u);
  // Since the member stays out of the link, the common is placed in the object that made the
  // reference.
  EXPECT_EQ(h->u.c.p->section->owner, main_o);
  EXPECT_STREQ(h->u.c.p->section->name, "COMMON");
  // The member carries the number of the pass that looked at it, and not -1, so it was examined
  // but not pulled.
  EXPECT_EQ(m->archive_pass, ar->archive_pass);
}

TEST_F(ArchiveSearch, IndexRules) {
  // With no members there is nothing an index could list, so its absence is accepted. The archive
  // below has a member, and there the missing index is an error.
  mox *empty = archive({}, {});
  EXPECT_TRUE(mox_link_add_symbols(empty, &info_));
  mox *m = input("m.o");
  mox *unindexed = archive({m}, {});
  EXPECT_FALSE(mox_link_add_symbols(unindexed, &info_));
  EXPECT_EQ(mox_get_error(), mox_error_no_armap);
  EXPECT_STREQ(mox_errmsg(mox_get_error()), "Archive has no index; run velmo to add one");

  mox *core = new_handle(&link_vec, read_direction, mox_core);
  EXPECT_FALSE(mox_link_add_symbols(core, &info_));
  EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
  // This handle was not made through the fixture's helpers, so it is closed here.
  mox_close(core);
}

// ---------------------------------------------------------------------------------------
// The generic final link into a file.

TEST_F(AddSymbols, FinalLinkWritesSectionsAndSymbols) {
  core_fixture::temp_dir dir;
  std::string path = dir.name("out");
  mox *out = mox_openw(path.c_str(), "default");
  ASSERT_NE(out, nullptr);
  // The target is replaced before the table is made, so that the table comes from the same target
  // as the inputs.
  out->xvec = &link_vec;
  out->format = mox_object;
  mox_hash_table_free(&info_.hash->table);
  // The link needs a table made from the handle it writes to, so the fixture's table is freed and
  // replaced. The swap comes before any symbol is added, because entries are not carried over.
  info_.hash = mox_link_hash_table_create(out);
  info_.input_mox = nullptr;
  info_.discard = discard_l;

  static uint8_t a_text[8] = {0, 0, 0, 0, 0xaa, 0xbb, 0xcc, 0xdd};
  static uint8_t b_text[4] = {1, 2, 3, 4};
  mox *a = input("a.o");
  mox *b = input("b.o");
  struct {
    mox *abfd;
    uint8_t *bytes;
    mox_size_type size;
  } parts[] = {{a, a_text, 8}, {b, b_text, 4}};
  for (auto part : parts) {
    mox_section *t = text(part.abfd);
    // SEC_IN_MEMORY makes the section's bytes come from contents, so the input needs no file to
    // read from.
    t->flags = SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_ALLOC | SEC_LOAD;
    t->contents = part.bytes;
    t->raw_size = t->cooked_size = part.size;
  }
  sym(a, "local_a", BSF_LOCAL, text(a), 4);
  sym(a, ".Ltmp", BSF_LOCAL, text(a), 0);
  mox_symbol *ref = sym(a, "func_b", 0, &mox_und_section);
  sym(b, "func_b", BSF_GLOBAL | BSF_FUNCTION, text(b), 2);
  sym(b, "undef_x", 0, &mox_und_section);
  ASSERT_TRUE(add(a));
  ASSERT_TRUE(add(b));

  // a's first word holds the address of func_b, through a's symbol table slot, as a back
  // end's relocations refer to it.
  ASSERT_EQ(a->outsymbols[2], ref);
  static mox_reloc_entry rel;
  // Filled in after add(a), since the symbol slots it points into exist only once a's table has
  // been read. It refers to slot 2 because func_b is the third symbol given to a.
  rel = {&a->outsymbols[2], 0, 0, &word_howto};
  data_of(a)->relocs.push_back(&rel);
  // The count on the section must be set by hand: pushing to the test's list does not tell the
  // linker that there is anything to relocate.
  text(a)->reloc_count = 1;

  // Output: .text = a's text, b's text, then 4 bytes of fill and 2 of data.
  mox_section *otext = mox_make_section(out, ".text");
  otext->flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD;
  otext->vma = 0x1000;
  otext->filepos = 0;
  // 18 is the sum of the pieces below: 8 bytes of a, 4 of b, 4 of fill and 2 of data.
  mox_set_section_size(out, otext, 18);
  mox_vma offset = 0;
  for (auto part : parts) {
    mox_link_order *lo = mox_new_link_order(out, otext);
    lo->type = mox_indirect_link_order;
    lo->u.indirect.section = text(part.abfd);
    lo->offset = offset;
    lo->size = part.size;
    // The link order says where the bytes go, and output_section with output_offset says where
    // symbols of the input section end up. Both must name the same place: here a is at 0 and b at
    // 8.
    text(part.abfd)->output_section = otext;
    text(part.abfd)->output_offset = offset;
    offset += part.size;
  }
  mox_link_order *fill = mox_new_link_order(out, otext);
  fill->type = mox_fill_link_order;
  fill->offset = 12;
  fill->size = 4;
  // The two-byte pattern is repeated over the size of the order, so 4 bytes of fill come out as 12
  // 34 12 34.
  fill->u.fill.value = 0x1234;
  static uint8_t tail[2] = {0xee, 0xff};
  mox_link_order *dat = mox_new_link_order(out, otext);
  dat->type = mox_data_link_order;
  dat->offset = 16;
  dat->size = 2;
  dat->u.data.contents = tail;

  ASSERT_TRUE(mox_final_link(out, &info_));

  std::vector<std::string> names;
  for (unsigned i = 0; i < out->symcount; i++) names.push_back(out->outsymbols[i]->name);
  // Locals of each input in order (.Ltmp discarded as a local label), then the globals.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "local_a");
  std::vector<std::string> globals(names.begin() + 1, names.end());
  // The order of the globals among themselves is not part of what is tested, so they are sorted
  // before the comparison.
  std::sort(globals.begin(), globals.end());
  EXPECT_EQ(globals, (std::vector<std::string>{"func_b", "undef_x"}));
  EXPECT_EQ(out->outsymbols[out->symcount], nullptr);
  for (unsigned i = 0; i < out->symcount; i++) {
    mox_symbol *s = out->outsymbols[i];
    if (strcmp(s->name, "func_b") == 0) {
      // The written symbol still names its input section and its value there. The place in the
      // output comes from adding that section's output offset and the output section's vma.
      EXPECT_EQ(s->section, text(b));
      EXPECT_EQ(s->value, 2u);
      EXPECT_NE(s->flags & BSF_GLOBAL, 0u);
    }
    if (strcmp(s->name, "undef_x") == 0) {
      EXPECT_EQ(s->section, &mox_und_section);
    }
  }
  // The table lives in the output's pool; the fixture frees a table of its own.
  mox_hash_table_free(&info_.hash->table);
  info_.hash = mox_link_hash_table_create(out_);
  // Closing completes the file, so it must come before the bytes are read back.
  EXPECT_TRUE(mox_close(out));

  FILE *f = fopen(path.c_str(), "rb");
  uint8_t buf[32] = {};
  // The buffer is larger than the file should be, so surplus bytes would show in the count.
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  ASSERT_EQ(n, 18u);
  // func_b = .text vma 0x1000 + b's offset 8 + 2.
  const uint8_t expected[18] = {0x00, 0x00, 0x10, 0x0a, 0xaa, 0xbb, 0xcc, 0xdd, 1,
                                2,    3,    4,    0x12, 0x34, 0x12, 0x34, 0xee, 0xff};
  EXPECT_EQ(memcmp(buf, expected, 18), 0);
}

std::string reported;
// Keeps the formatted text of a report, so a test can search it. Several reports are joined
// together, and one longer than the buffer is cut off.
void report_handler(const char *format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  reported += buf;
}

// A relocatable link: the input's relocation goes on to the output section with its
// place moved, relocation link orders add their own (the in-place addend written into
// the bytes), and only the kept names are written. A name that was never written, or an
// output section without room for relocations, fails the step.
TEST_F(AddSymbols, RelocatableFinalLinkCarriesRelocations) {
  core_fixture::temp_dir dir;
  std::string path = dir.name("out");
  mox *out = mox_openw(path.c_str(), "default");
  ASSERT_NE(out, nullptr);
  out->xvec = &link_vec;
  out->format = mox_object;
  mox_hash_table_free(&info_.hash->table);
  info_.hash = mox_link_hash_table_create(out);
  info_.input_mox = nullptr;
  info_.relocateable = true;
  mox_hash_table keep;
  ASSERT_TRUE(mox_hash_table_init(&keep, mox_hash_newfunc));
  ASSERT_NE(mox_hash_lookup(&keep, "func_b", true, false), nullptr);
  info_.keep_hash = &keep;
  // With strip_some only names found in keep_hash are written, so local_a is dropped and func_b is
  // the single output symbol.
  info_.strip = strip_some;

  static uint8_t a_text[8] = {0, 0, 0, 0, 0xaa, 0xbb, 0xcc, 0xdd};
  static uint8_t b_text[4] = {1, 2, 3, 4};
  mox *a = input("a.o");
  mox *b = input("b.o");
  struct {
    mox *abfd;
    uint8_t *bytes;
    mox_size_type size;
  } parts[] = {{a, a_text, 8}, {b, b_text, 4}};
  for (auto part : parts) {
    mox_section *t = text(part.abfd);
    t->flags = SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_ALLOC | SEC_LOAD;
    t->contents = part.bytes;
    t->raw_size = t->cooked_size = part.size;
  }
  sym(a, "local_a", BSF_LOCAL, text(a), 4);
  sym(a, "func_b", 0, &mox_und_section);
  sym(b, "func_b", BSF_GLOBAL | BSF_FUNCTION, text(b), 2);
  ASSERT_TRUE(add(a));
  ASSERT_TRUE(add(b));
  static mox_reloc_entry rel;
  // Slot 1 this time, because a's table here is local_a followed by func_b.
  rel = {&a->outsymbols[1], 0, 0, &word_howto};
  data_of(a)->relocs.push_back(&rel);
  text(a)->reloc_count = 1;

  mox_section *otext = mox_make_section(out, ".text");
  otext->flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD;
  otext->vma = 0x1000;
  // 20 is 8 bytes of a, 4 of b and one 4-byte word for each of the two relocation orders.
  mox_set_section_size(out, otext, 20);
  mox_vma offset = 0;
  for (auto part : parts) {
    mox_link_order *lo = mox_new_link_order(out, otext);
    lo->type = mox_indirect_link_order;
    lo->u.indirect.section = text(part.abfd);
    lo->offset = offset;
    lo->size = part.size;
    text(part.abfd)->output_section = otext;
    text(part.abfd)->output_offset = offset;
    offset += part.size;
  }
  mox_link_order_reloc by_name{MOX_RELOC_32, {nullptr}, 0x10};
  // The braces above can set only the first member of the union, the section, so the name is
  // stored separately. The type of the link order tells the linker which member to read.
  by_name.u.name = "func_b";
  mox_link_order *lo = mox_new_link_order(out, otext);
  lo->type = mox_symbol_reloc_link_order;
  lo->offset = 12;
  lo->size = 4;
  lo->u.reloc.p = &by_name;
  mox_link_order_reloc by_section{MOX_RELOC_32, {otext}, 5};
  lo = mox_new_link_order(out, otext);
  lo->type = mox_section_reloc_link_order;
  lo->offset = 16;
  lo->size = 4;
  lo->u.reloc.p = &by_section;

  // A section the link leaves without relocations (and so without room for them).
  mox_section *bare = mox_make_section(out, ".bare");
  ASSERT_NE(bare, nullptr);
  bare->flags = SEC_HAS_CONTENTS | SEC_ALLOC;

  ASSERT_TRUE(mox_final_link(out, &info_)) << mox_errmsg(mox_get_error());
  EXPECT_EQ(bare->orelocation, nullptr);

  ASSERT_EQ(out->symcount, 1u);
  EXPECT_STREQ(out->outsymbols[0]->name, "func_b");
  EXPECT_NE(otext->flags & SEC_RELOC, 0u);
  // One relocation comes from a and one from each of the two relocation orders, in the order of
  // the section's link orders.
  ASSERT_EQ(otext->reloc_count, 3u);
  // a's relocation: the value now refers to func_b's output place (0x1000 + 8 + 2).
  EXPECT_EQ(otext->orelocation[0], &rel);
  EXPECT_EQ(rel.address, 0u);
  EXPECT_EQ(rel.addend, 0x100au);
  EXPECT_STREQ((*otext->orelocation[1]->sym_ptr_ptr)->name, "func_b");
  EXPECT_EQ(otext->orelocation[1]->address, 12u);
  // The addend 0x10 was written into the word at offset 12, so the entry holds zero. Keeping it in
  // both places would count it twice.
  EXPECT_EQ(otext->orelocation[1]->addend, 0u);
  EXPECT_EQ(otext->orelocation[1]->howto, &word_howto);
  // A relocation against a section goes through that section's own symbol pointer, so it needs no
  // symbol among the written ones.
  EXPECT_EQ(otext->orelocation[2]->sym_ptr_ptr, otext->symbol_ptr_ptr);
  EXPECT_EQ(otext->orelocation[2]->address, 16u);

  // A name that was never written is unattached.
  mox_link_order_reloc stray{MOX_RELOC_32, {nullptr}, 0};
  stray.u.name = "nowhere";
  mox_link_order odd{};
  odd.type = mox_symbol_reloc_link_order;
  odd.offset = 0;
  odd.size = 4;
  odd.u.reloc.p = &stray;
  events.clear();
  EXPECT_FALSE(_mox_generic_reloc_link_order(out, &info_, otext, &odd));
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);
  EXPECT_EQ(events, (std::vector<std::string>{"unattached nowhere"}));
  // A code the output has no howto for.
  stray.reloc = MOX_RELOC_16;
  // func_b was written, so the name can be found now and the unsupported code is what makes the
  // step fail.
  stray.u.name = "func_b";
  EXPECT_FALSE(_mox_generic_reloc_link_order(out, &info_, otext, &odd));
  EXPECT_EQ(mox_get_error(), mox_error_bad_value);

  // An output section without room for relocations refuses an input that has some.
  mox_link_order in_a{};
  in_a.type = mox_indirect_link_order;
  in_a.u.indirect.section = text(a);
  in_a.size = 8;
  reported.clear();
  mox_error_handler_type old = mox_set_error_handler(report_handler);
  // bare has no relocation array, as checked after the link, while a's .text still has a count of
  // 1.
  EXPECT_FALSE(_mox_default_link_order(out, &info_, bare, &in_a));
  mox_set_error_handler(old);
  EXPECT_EQ(mox_get_error(), mox_error_wrong_format);
  EXPECT_NE(reported.find("Attempt to do relocateable link with test-link input and "
                          "test-link output"),
            std::string::npos)
      << reported;

  // The final link consulted this table to choose the names, so it is freed only after the link is
  // done.
  mox_hash_table_free(&keep);
  mox_hash_table_free(&info_.hash->table);
  info_.hash = mox_link_hash_table_create(out_);
  EXPECT_TRUE(mox_close(out));
  FILE *f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t buf[32] = {};
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  ASSERT_EQ(n, 20u);
  // The first word is 0x100a, the address of func_b. The words at 12 and 16 hold the addends 0x10
  // and 5 of the two relocation orders.
  const uint8_t expected[20] = {0x00, 0x00, 0x10, 0x0a, 0xaa, 0xbb, 0xcc, 0xdd, 1, 2,
                                3,    4,    0,    0,    0,    0x10, 0,    0,    0, 5};
  EXPECT_EQ(memcmp(buf, expected, 20), 0);
}

}  // namespace
