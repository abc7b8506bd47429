// The DIE index of a DWARF context and the text of DIE references; no libdwarf needed.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "plugins/dwarf/dwarf_context.hpp"

namespace {
// Appends a unit that has only its offset set. The tests add units in ascending offset order, and
// the place in the list is the number expected after "CU" where no unit_number is given.
void add_cu(dwarf_context_t &ctx, bool info, uint64_t offset)
{
  std::deque<die_t> &list = info ? ctx.info_cus : ctx.types_cus;
  list.emplace_back();
  list.back().cu_info_ref = std::make_shared<cu_info_t>();
  list.back().cu_info_ref->cu_offset = offset;
}
} // namespace

TEST(DwarfIndex, ReferenceTexts)
{
  dwarf_context_t ctx(nullptr, nullptr);
  add_cu(ctx, true, 0);
  add_cu(ctx, true, 100);
  add_cu(ctx, true, 250);
  add_cu(ctx, false, 0);
  // A reference belongs to the last unit starting at or before it: with units at 0, 100 and 250,
  // offset 120 gives unit 1 and a remainder of 20. The flag selects the list, so 40 in the types
  // section is not looked up among the info units.
  struct {
    uint64_t offset;
    bool info;
    const char *want;
  } cases[] = {
      {11, true, "<11 (CU 0@0+11)>"},     {100, true, "<100 (CU 1@100+0)>"}, {120, true, "<120 (CU 1@100+20)>"},
      {300, true, "<300 (CU 2@250+50)>"}, {40, false, "<40 (CU 0@0+40)>"},   {0, true, "<invalid DIE reference>"},
  };
  for ( const auto &c : cases )
    EXPECT_STREQ(format_die_ref(die_ref_t(c.offset, c.info, &ctx)), c.want) << c.offset;

  // With no unit listed, or only units that start after the offset, the text falls back to unit 0
  // at 0 and the remainder is the whole offset.
  dwarf_context_t empty(nullptr, nullptr);
  EXPECT_STREQ(format_die_ref(die_ref_t(77, true, &empty)), "<77 (CU 0@0+77)>");
  dwarf_context_t late(nullptr, nullptr);
  add_cu(late, true, 500);
  EXPECT_STREQ(format_die_ref(die_ref_t(30, true, &late)), "<30 (CU 0@0+30)>");

  // Five texts stay valid at once; the sixth call reuses the first buffer.
  const char *t[6];
  for ( int i = 0; i < 6; i++ )
    t[i] = format_die_ref(die_ref_t(11 + i, true, &ctx));
  // Compares addresses, not texts: the call for offset 16 has overwritten the text for 11, while
  // those for 12 to 15 are intact.
  EXPECT_EQ(t[0], t[5]);
  EXPECT_STREQ(t[1], "<12 (CU 0@0+12)>");
  EXPECT_STREQ(t[4], "<15 (CU 0@0+15)>");
}

TEST(DwarfIndex, CompanionReferences)
{
  dwarf_context_t main_ctx(nullptr, nullptr);
  dwarf_context_t *comp = create_companion_context(&main_ctx, nullptr, nullptr, 1);
  comp->owns_object = false;
  EXPECT_EQ(main_ctx.companion(), comp);
  EXPECT_STREQ(format_die_ref(die_ref_t(20, true, comp)), "<20 (CU 0@0+20 (In companion file))>");
  main_ctx.add_die_to_index(die_ref_t(11, true, &main_ctx), 0);
  main_ctx.add_die_to_index(die_ref_t(20, true, &main_ctx), 0);
  comp->add_die_to_index(die_ref_t(11, true, comp), 0);
  // Each context has its own index, so offset 11 may occur in both. Numbering from 0 gives the two
  // main DIEs 0 and 1, the companion starts at 2, and the returned total is 3.
  EXPECT_EQ(main_ctx.number_dies(0), 3u);
  EXPECT_EQ(comp->number_base, 2u);
}

TEST(DwarfIndex, OrderAndLookup)
{
  dwarf_context_t ctx(nullptr, nullptr);
  const uint64_t info[] = {11, 20, 35, 90}, types[] = {23, 40};
  for ( uint64_t o : info )
    ctx.add_die_to_index(die_ref_t(o, true, &ctx), 0);
  // Marks where the info entries end in the shared index, here at 4. It must be set between the
  // two loops, because offsets start again in the types section; 23 then gets index 4 and 40 gets
  // 5.
  ctx.debug_info_die_count = ctx.die_index.size();
  for ( uint64_t o : types )
    ctx.add_die_to_index(die_ref_t(o, false, &ctx), 0);
  // A lookup needs the exact offset in the right section: 23 exists only among the types and 36
  // lies between two entries, so both give 0xFFFFFFFF.
  struct {
    uint64_t offset;
    bool info;
    uint32_t want;
  } cases[] = {
      {11, true, 0},          {35, true, 2},           {90, true, 3},          {23, false, 4},           {40, false, 5},
      {23, true, 0xFFFFFFFF}, {20, false, 0xFFFFFFFF}, {36, true, 0xFFFFFFFF}, {1000, true, 0xFFFFFFFF},
  };
  for ( const auto &c : cases )
    EXPECT_EQ(ctx.find_die_index(die_ref_t(c.offset, c.info, &ctx)), c.want) << c.offset << " " << c.info;
}

TEST(DwarfIndex, OverlapIsRefused)
{
  struct {
    uint64_t first, second;
    bool info1, info2;
    bool throws;
  } cases[] = {
      {20, 20, true, true, true}, // same offset
      {20, 11, true, true, true}, // out of order
      {20, 21, true, true, false},
      {20, 11, true, false, false}, // another section starts again
  };
  for ( const auto &c : cases )
  {
    dwarf_context_t ctx(nullptr, nullptr);
    ctx.add_die_to_index(die_ref_t(c.first, c.info1, &ctx), 0);
    // Closes the info section after the first DIE, which lets offset 11 follow 20 when it belongs
    // to the other section.
    if ( c.info1 != c.info2 )
      ctx.debug_info_die_count = ctx.die_index.size();
    bool threw = false;
    try
    {
      ctx.add_die_to_index(die_ref_t(c.second, c.info2, &ctx), 0);
    }
    catch ( const dwarf_context_t::failure_t &f )
    {
      threw = true;
      EXPECT_EQ(f.message, "Corrupted DWARF data (possibly overlapping DIE contents.)");
    }
    EXPECT_EQ(threw, c.throws) << c.first << " " << c.second;
  }
}

TEST(DwarfIndex, ReferenceValidity)
{
  EXPECT_FALSE(die_ref_t().is_valid());
  EXPECT_FALSE(die_ref_t(0, false, nullptr).is_valid());
  die_ref_t all;
  all.offset = ~0ULL;
  EXPECT_FALSE(all.is_valid());
  EXPECT_TRUE(die_ref_t(11, false, nullptr).is_valid());
  // The constructor keeps the info flag in the top bit of offset, so the member is not the plain
  // section offset when the flag is set.
  EXPECT_EQ(die_ref_t(11, true, nullptr).offset, 0x800000000000000BULL);
}

TEST(DwarfIndex, GroupReferences)
{
  // A type unit of a section group is named by its place among the listed units; its offsets
  // count from its own section.
  dwarf_context_t main_ctx(nullptr, nullptr);
  add_cu(main_ctx, true, 0);
  auto group = std::make_unique<dwarf_context_t>(nullptr, nullptr, false, context_kind_group);
  group->parent = &main_ctx;
  // Taken before the move, which hands ownership to main_ctx and leaves group null.
  dwarf_context_t *g = group.get();
  main_ctx.children.push_back(std::move(group));
  add_cu(*g, false, 0);
  // The only unit in this list would be number 0 by its place, so the 3 in the text has to come
  // from this field.
  g->types_cus.back().cu_info_ref->unit_number = 3;
  EXPECT_STREQ(format_die_ref(die_ref_t(23, false, g)), "<23 (CU 3@0+23)>");
  EXPECT_EQ(g->signature_owner(), &main_ctx);
  EXPECT_EQ(main_ctx.signature_owner(), &main_ctx);
  // A group is also held in children, but it must not be taken for a companion.
  EXPECT_EQ(main_ctx.companion(), nullptr);
}
