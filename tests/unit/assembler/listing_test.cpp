// Listing records during assembly: each record gets frags of its own, and
// listing_prev_line hands the current record's bytes to the previous one.
#include <gtest/gtest.h>

#include "assembler/listing.h"
#include "core_fixture.h"

// The core's environment is registered once for this executable, in ehopt_test.cpp.

namespace {

// Bytes of the frags that belong to a record, from its first frag on.
offsetT record_bytes(list_line *rec) {
  frag *f = rec->first_frag;
  while (f && f->line != rec) f = f->fr_next;
  offsetT n = 0;
  for (; f && f->line == rec; f = f->fr_next) n += f == frag_now ? static_cast<offsetT>(frag_now_fix()) : f->fr_fix;
  return n;
}

TEST(Listing, RecordsOwnTheirBytesAndPrevLineMovesThem) {
  listing = LISTING_LISTING;
  subseg_set(text_section, 0);
  static char one[] = "one";
  static char two[] = "two";
  listing_newline(one);
  list_line *first = listing_tail;
  ASSERT_NE(first, nullptr);
  frag_more(4);
  listing_newline(two);
  list_line *second = listing_tail;
  ASSERT_NE(second, first);
  EXPECT_EQ(first->next, second);
  frag_more(8);
  EXPECT_EQ(record_bytes(first), 4);
  EXPECT_EQ(record_bytes(second), 8);

  // The bytes so far (say, NOPs) belong to the line before; what follows is the line's.
  listing_prev_line();
  frag_more(4);
  EXPECT_EQ(record_bytes(first), 12);
  EXPECT_EQ(record_bytes(second), 4);

  // Messages go to the current record, kind and text without a blank.
  listing_warning("careful");
  EXPECT_STREQ(second->message, "Warning:careful");
  listing_error("wrong");
  EXPECT_STREQ(second->message, "Error:wrong");

  // No records in the absolute section.
  subseg_set(absolute_section, 0);
  static char three[] = "three";
  listing_newline(three);
  EXPECT_EQ(listing_tail, second);
  subseg_set(text_section, 0);
  listing = 0;
}

}  // namespace
