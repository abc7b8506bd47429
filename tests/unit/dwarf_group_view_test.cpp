// The sections of the view of one section group; no libdwarf needed.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "plugins/dwarf/dwarf_group_view.hpp"

TEST(DwarfGroupView, Sections)
{
  // libdwarf's map of an object: the sections of no group (1), two COMDAT groups and a split
  // section (2).
  const std::vector<dwarf_group_entry_t> map = {
      {3, 5, ".debug_types"},   {3, 6, ".rela.debug_types"}, {4, 8, ".debug_info"},       {4, 9, ".rela.debug_info"},
      {1, 10, ".debug_abbrev"}, {1, 11, ".debug_info"},      {1, 12, ".rela.debug_info"}, {1, 13, ".debug_str"},
      {1, 14, ".debug_line"},   {1, 15, ".rela.debug_line"}, {2, 16, ".debug_info.dwo"},
  };
  struct {
    uint64_t group;
    std::vector<Dwarf_Half> want;
  } cases[] = {
      // a .debug_types group reads the .debug_info of no group as well
      {3, {5, 6, 10, 11, 12, 13, 14, 15}},
      // a .debug_info group replaces the one of no group, with its relocations
      {4, {8, 9, 10, 13, 14, 15}},
      {7, {10, 11, 12, 13, 14, 15}},
  };
  for ( const auto &c : cases )
  {
    std::vector<Dwarf_Half> got = group_view_sections(map, c.group);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want) << c.group;
  }
}
