// The address-range set: merging rules, lookups, and a random walk against a naive model.
#include <gtest/gtest.h>
#include <set>
#include <utility>
#include <vector>
#include "support/support.hpp"

namespace {

// Copies the stored ranges in the order the container yields them, so a whole set can be compared
// with a literal list. The comparison covers order too, which is why the expected lists ascend.
std::vector<std::pair<uint64_t, uint64_t>> ranges_of(const range_set_t &s)
{
  return std::vector<std::pair<uint64_t, uint64_t>>(s.ranges.begin(), s.ranges.end());
}

using ranges_t = std::vector<std::pair<uint64_t, uint64_t>>;

} // namespace

TEST(support_range_set, merging)
{
  // Ranges are half-open. Adding [0x2000, 0x3000) to [0x1000, 0x2000) touches it and gives one
  // range, while an end of 0x2FFF before a start of 0x3000 leaves a gap of one address and the two
  // stay apart. Empty and reversed ranges add nothing.
  struct {
    ranges_t adds;
    // Holds one answer for each entry of adds, in the same order; the loop below indexes both with
    // the same i.
    std::vector<bool> changed;
    ranges_t result;
  } cases[] = {
      {{{0x1000, 0x2000}, {0x2000, 0x3000}}, {true, true}, {{0x1000, 0x3000}}},
      {{{0x3000, 0x4000}, {0x1000, 0x2000}}, {true, true}, {{0x1000, 0x2000}, {0x3000, 0x4000}}},
      {{{0x3000, 0x4000}, {0x1000, 0x2000}, {0x2000, 0x3000}}, {true, true, true}, {{0x1000, 0x4000}}},
      {{{0x1000, 0x4000}, {0x2000, 0x3000}}, {true, false}, {{0x1000, 0x4000}}},
      {{{0x1000, 0x4000}, {0x1000, 0x4000}}, {true, false}, {{0x1000, 0x4000}}},
      {{{5, 5}}, {false}, {}},
      {{{9, 3}}, {false}, {}},
      {{{0x1000, 0x2000}, {0x3000, 0x4000}, {0x6000, 0x7000}, {0x1800, 0x5000}},
       {true, true, true, true},
       {{0x1000, 0x5000}, {0x6000, 0x7000}}},
      {{{0x3000, 0x4000}, {0x2000, 0x3800}}, {true, true}, {{0x2000, 0x4000}}},
      {{{0x3000, 0x4000}, {0x3800, 0x5000}}, {true, true}, {{0x3000, 0x5000}}},
      {{{0x3000, 0x4000}, {0x1000, 0x2FFF}}, {true, true}, {{0x1000, 0x2FFF}, {0x3000, 0x4000}}},
      {{{0, UINT64_MAX}, {7, 9}}, {true, false}, {{0, UINT64_MAX}}},
  };
  for ( const auto &c : cases )
  {
    range_set_t s;
    for ( size_t i = 0; i < c.adds.size(); i++ )
      EXPECT_EQ(range_set_add(s, address_range_t{c.adds[i].first, c.adds[i].second}), c.changed[i]) << i;
    EXPECT_EQ(ranges_of(s), c.result);
  }
}

TEST(support_range_set, lookups)
{
  range_set_t s;
  range_set_add(s, 0x1000, 0x2000);
  range_set_add(s, 0x3000, 0x4000);
  uint64_t start = 0, end = 0;
  EXPECT_TRUE(range_set_find(s, 0x1000, &start, &end));
  EXPECT_EQ(start, 0x1000u);
  EXPECT_EQ(end, 0x2000u);
  // 0x1FFF is the last address inside, since the end 0x2000 is exclusive. The two output pointers
  // may be left out.
  EXPECT_TRUE(range_set_find(s, 0x1FFF));
  EXPECT_FALSE(range_set_find(s, 0x2000));
  EXPECT_FALSE(range_set_find(s, 0xFFF));
  EXPECT_TRUE(range_set_find(s, 0x3ABC, &start));
  EXPECT_EQ(start, 0x3000u);
  EXPECT_FALSE(range_set_find(s, 0x4000));
  EXPECT_FALSE(range_set_find(range_set_t(), 0));
}

TEST(support_range_set, agrees_with_a_naive_model)
{
  // The fixed seed makes every run take the same walk. The state carries over between rounds, so
  // each round gets different ranges.
  uint32_t x = 1;
  auto next = [&x](uint32_t n) {
    x = x * 1664525u + 1013904223u;
    // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest eight are
    // dropped before the remainder.
    return (x >> 8) % n;
  };
  for ( int round = 0; round < 50; round++ )
  {
    range_set_t s;
    std::set<uint64_t> model;
    for ( int i = 0; i < 60; i++ )
    {
      uint64_t a = next(400);
      // A length of 0 is possible and must change nothing. The largest end is 399 + 29 = 428, so
      // the final scan up to 440 also looks past every range.
      uint64_t b = a + next(30);
      size_t before = model.size();
      for ( uint64_t v = a; v < b; v++ )
        model.insert(v);
      // The model grows exactly when the range brings in a value not yet covered, and that is when
      // the add must report a change.
      EXPECT_EQ(range_set_add(s, a, b), model.size() != before);
      // the invariant: sorted, non-empty, and separated by a gap
      uint64_t prev_end = 0;
      // The first range has no left neighbour; without this flag a range starting at 0 would fail
      // the gap check against the initial prev_end of 0.
      bool first = true;
      for ( const auto &r : s.ranges )
      {
        EXPECT_LT(r.first, r.second);
        if ( !first )
        {
          EXPECT_LT(prev_end, r.first);
        }
        prev_end = r.second;
        first = false;
      }
    }
    for ( uint64_t v = 0; v < 440; v++ )
      EXPECT_EQ(range_set_find(s, v), model.count(v) != 0) << v;
  }
}
