// The one {value, name} lookup: exact matches, fallbacks, and values wider than the table's 32 bits.
#include <gtest/gtest.h>
#include <string>
#include "support/name_table.hpp"
#include "support_capture.hpp"

namespace {
constexpr value_name_t names[] = {{0, "zero"}, {5, "five"}, {0x80000000u, "high"}, {UINT32_MAX, "max"}};
static_assert(table_sorted_by_value(names));
} // namespace

TEST(support_name_table, finds_names_and_falls_back)
{
  struct case_t {
    uint64_t value;
    const char *fallback;
    const char *expected;
  } cases[] = {
      {0, nullptr, "zero"},
      {5, nullptr, "five"},
      {0x80000000u, nullptr, "high"},
      {UINT32_MAX, nullptr, "max"},
      {4, nullptr, nullptr},
      {4, "Unknown", "Unknown"},
      // a 64-bit field whose low half would match must not be truncated into a name
      {0x100000005ull, "Unknown", "Unknown"},
      {UINT64_MAX, nullptr, nullptr},
  };
  for ( const case_t &c : cases )
  {
    const char *got = find_value_name(names, c.value, c.fallback);
    if ( c.expected == nullptr )
      EXPECT_EQ(got, nullptr) << c.value;
    else
      EXPECT_STREQ(got, c.expected) << c.value;
  }
}

TEST(support_name_table, sortedness_check)
{
  constexpr value_name_t unsorted[] = {{2, "b"}, {1, "a"}};
  constexpr value_name_t repeated[] = {{1, "a"}, {1, "b"}};
  EXPECT_TRUE(table_sorted_by_value(names));
  EXPECT_FALSE(table_sorted_by_value(unsorted));
  EXPECT_FALSE(table_sorted_by_value(repeated));
}

TEST(support_name_table, flag_names_in_table_order_and_the_rest)
{
  constexpr value_name_t bits[] = {{0x1, " ONE"}, {0x6, " SIX"}, {0x10, " SIXTEEN"}};
  struct case_t {
    uint32_t flags;
    const char *text;
    uint32_t rest;
  } cases[] = {
      {0, "", 0},
      {0x1, " ONE", 0},
      {0x2, " SIX", 0}, // an entry prints when any of its bits is set
      {0x17, " ONE SIX SIXTEEN", 0},
      {0x108, "", 0x108},
      {0x13, " ONE SIX SIXTEEN", 0},
  };
  for ( const case_t &c : cases )
  {
    capture_stdout_t cap;
    uint32_t rest = print_flag_names(bits, c.flags);
    EXPECT_EQ(cap.text(), c.text) << c.flags;
    EXPECT_EQ(rest, c.rest) << c.flags;
  }
}
