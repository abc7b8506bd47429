// The unit-header check of the sections handed to libdwarf: which headers fit their section
// and, for one that does not, the offset of its unit and the reason.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include "plugins/dwarf/dwarf_section_check.hpp"

namespace {

typedef std::vector<uint8_t> bytes_t;

bytes_t le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// A braced part lists the bytes themselves, while bytes_t(16, 0x11) in parentheses is sixteen
// copies of one byte.
bytes_t cat(std::initializer_list<bytes_t> parts)
{
  bytes_t out;
  for ( const bytes_t &p : parts )
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A .debug_rnglists unit of version 5, address size 8, with the given offset count and body
// (of fill bytes: 0x07 starts a range list's DW_RLE_start_end, 0 ends a location list).
bytes_t rnglists_unit(uint32_t length, uint16_t version, uint32_t offsets, size_t body, uint8_t fill = 0x07)
{
  // The length is written as given, not computed, so that a caller can make it wrong. It is
  // consistent when it equals 8 + body, since 8 header bytes follow the length field: 0x13 goes
  // with a body of 0x0B. The body includes the offset array.
  bytes_t u = cat({le32(length), {uint8_t(version), uint8_t(version >> 8), 8, 0}, le32(offsets)});
  u.resize(u.size() + body, fill);
  // the offset entries lead to the first list, right after the array
  for ( uint32_t i = 0; i < offsets && 12 + 4 * i + 4 <= u.size(); i++ )
  {
    // Offsets count from the start of the array, so 4 * offsets is the first byte after it. The
    // loop bound keeps the writes inside the unit when the count is too large: three offsets with
    // a body of 8 write only two entries.
    bytes_t o = le32(4 * offsets);
    std::copy(o.begin(), o.end(), u.begin() + 12 + 4 * i);
  }
  return u;
}

} // namespace

// Each row is a whole section, and the first fault in it is expected with its exact wording. Range
// lists are not walked entry by entry: their 0x07 fill passes although no such list could end
// inside the unit. Location lists reached through an offset entry are walked.
TEST(DwarfSectionCheck, UnitHeaders)
{
  // crtprec64.o's .debug_rnglists: one unit of 0x13 bytes in 0x17 (a DW_RLE_offset_pair list)
  const bytes_t crt = rnglists_unit(0x13, 5, 0, 0x0B);
  bytes_t crt_raised = crt;
  // The section is 0x17 bytes, so only 0x13 follow the length field that now claims 0x1B.
  crt_raised[0] = 0x1B;
  // The first unit takes 12 + 8 = 0x14 bytes, which is where the second begins. Dropping the last
  // byte of such a section leaves 0xb bytes for a length of 0xc, and the fault must name offset
  // 0x14, not 0.
  bytes_t two = cat({rnglists_unit(0x10, 5, 1, 8), rnglists_unit(0x0C, 5, 0, 4)});
  bytes_t two_loclists = cat({rnglists_unit(0x10, 5, 1, 8, 0), rnglists_unit(0x0C, 5, 0, 4, 0)});
  // One location list at offset 4 of its unit's array (one offset entry) made of entries.
  auto loclist = [](bytes_t entries) {
    // Version, sizes, count and one offset make the 12 bytes added to the entries. List offsets in
    // the reasons count from the first entry: in {5, 0, 6, 1, 2, 3} the default location takes two
    // bytes, so the base address with three of its eight bytes is at 0x2.
    return cat({le32(uint32_t(12 + entries.size())), {5, 0, 8, 0}, le32(1), le32(4), entries});
  };
  const bytes_t addr8(8, 0x10);
  // DW_LLE_startx_length 1 0x20 with DW_OP_reg5, DW_LLE_start_end, DW_LLE_GNU_view_pair,
  // DW_LLE_base_address, DW_LLE_default_location with an empty expression, the end
  bytes_t good_list = cat({{3, 1, 0x20, 1, 0x55, 7}, addr8, addr8, {2, 0x55, 0x9f, 9, 1, 2, 6}, addr8, {5, 0, 0}});
  bytes_t padded = crt;
  // The zeros are read as another unit of length 0 and refused at 0x17. Line and address sections
  // are treated differently: there, trailing zeros are accepted.
  padded.resize(padded.size() + 5, 0);
  // 0xFFFFFFFF announces an eight-byte length, here 0x10: 4 header bytes, 4 for the count and 8
  // for the one offset. The count keeps its four bytes, but the offset grows to eight.
  bytes_t dwarf64 = cat({le32(0xFFFFFFFF), {0x10, 0, 0, 0, 0, 0, 0, 0}, {5, 0, 8, 0}, le32(1), bytes_t(8, 0)});
  // The length is 2 + 4 + 4 = 0x0A, and the header length of 4 uses up exactly what remains. That
  // is the largest value accepted; the next table asks for 5 and fails.
  bytes_t line4 = cat({le32(0x0A), {4, 0}, le32(4), {1, 1, 1, 1}});
  bytes_t line4_header = cat({le32(0x0A), {4, 0}, le32(5), {1, 1, 1, 1}});
  // Version 5 puts an address size and a segment selector size before the header length, hence the
  // two extra bytes in the unit length.
  bytes_t line5 = cat({le32(0x0C), {5, 0, 8, 0}, le32(4), {1, 1, 1, 1}});
  bytes_t line9 = cat({le32(0x0A), {9, 0}, le32(4), {1, 1, 1, 1}});
  // An address table has no offset count: 4 header bytes and two addresses of 8 make 0x14.
  bytes_t addr = cat({le32(0x14), {5, 0, 8, 0}, bytes_t(16, 0x11)});
  bytes_t rnglists_size1 = crt, loclists_size2 = loclist({0});
  // Byte 6 is the address size, after four bytes of length and two of version. A size of 1 is
  // refused, while 2 is accepted in the location lists changed below.
  rnglists_size1[6] = 1;
  loclists_size2[6] = 2;
  bytes_t addr_size3 = cat({le32(0x0C), {5, 0, 3, 0}, bytes_t(8, 0x11)});
  // two offsets (4 and 12 from the array's start) of a 12-byte array-and-lists part
  bytes_t offset_past = cat({le32(0x14), {5, 0, 8, 0}, le32(2), le32(4), le32(12), {0, 0, 0, 0}});
  // Two bytes of padding follow the version where other kinds hold sizes, so a 0 there is not a
  // bad address size.
  bytes_t stroff = cat({le32(0x0C), {5, 0, 0, 0}, le32(0), le32(9)});
  bytes_t stroff4 = cat({le32(0x0C), {4, 0, 0, 0}, le32(0), le32(9)});
  struct {
    const char *what;
    dwarf_unit_section_kind_t kind;
    bytes_t data;
    // True means that a fault is expected, so a well-formed section has false here.
    bool found;
    uint64_t offset;
    // The reason quotes decoded values. The size bytes 0x80 0xff 0x7f are LEB128 for 0 + (0x7f <<
    // 7) + (0x7f << 14) = 0x1fff80. An offset equal to the end already counts as past it: two
    // offsets filling an eight-byte array both hold 8 and are refused.
    const char *reason;
  } cases[] = {
      {"crtprec64", unit_section_rnglists, crt, false, 0, ""},
      {"length raised", unit_section_rnglists, crt_raised, true, 0,
       "has a unit length of 0x1b bytes, but only 0x13 are left in the section"},
      {"two units", unit_section_rnglists, two, false, 0, ""},
      {"second unit cut", unit_section_loclists, bytes_t(two_loclists.begin(), two_loclists.end() - 1), true, 0x14,
       "has a unit length of 0xc bytes, but only 0xb are left in the section"},
      {"zeros after range lists", unit_section_rnglists, padded, true, 0x17,
       "has a unit length of 0x0, too short for its header"},
      {"zeros only", unit_section_loclists, bytes_t(29, 0), true, 0,
       "has a unit length of 0x0, too short for its header"},
      {"zeros after a line table", unit_section_line, cat({line4, bytes_t(6, 0)}), false, 0, ""},
      {"zeros after addresses", unit_section_addr, cat({addr, bytes_t(3, 0)}), false, 0, ""},
      {"three bytes left", unit_section_rnglists, cat({crt, {1, 0, 0}}), true, 0x17,
       "has a unit length of 4 bytes, but only 3 are left in the section"},
      {"version 4", unit_section_rnglists, rnglists_unit(0x13, 4, 0, 0x0B), true, 0, "has version 4 (5 expected)"},
      {"offsets past the unit", unit_section_loclists, rnglists_unit(0x10, 5, 3, 8), true, 0,
       "has 3 offset entries, more than its unit length of 0x10 holds"},
      {"offsets fill the unit", unit_section_loclists, rnglists_unit(0x10, 5, 2, 8), true, 0,
       "has offset entry 0 of 0x8, past the end of the unit (0x8)"},
      {"offsets leave room for lists", unit_section_loclists, rnglists_unit(0x14, 5, 2, 12, 0), false, 0, ""},
      {"location list", unit_section_loclists, loclist(good_list), false, 0, ""},
      {"location list unended", unit_section_loclists, loclist({3, 1, 0x20, 1, 0x55}), true, 0,
       "has a location list (offset entry 0) that runs to the end of the unit without an end-of-list entry"},
      {"location list kind", unit_section_loclists, loclist({0x7f, 0}), true, 0,
       "has a location list (offset entry 0) that has an entry of the unknown kind 0x7f at list offset 0x0"},
      {"expression past the unit", unit_section_loclists, loclist({3, 1, 0x20, 0x80, 0xff, 0x7f, 0x55, 0}), true, 0,
       "has a location list (offset entry 0) that has an entry at list offset 0x0 whose expression of 0x1fff80 "
       "bytes runs past the end of the unit"},
      {"bytes after the end", unit_section_loclists, loclist({0, 3, 1, 0x20, 0x80}), false, 0, ""},
      {"operand cut", unit_section_loclists, loclist({4, 1, 0x80}), true, 0,
       "has a location list (offset entry 0) that has an entry at list offset 0x0 whose operands run past the end "
       "of the unit"},
      {"addresses past the unit", unit_section_loclists, loclist({5, 0, 6, 1, 2, 3}), true, 0,
       "has a location list (offset entry 0) that has an entry at list offset 0x2 whose addresses run past the end "
       "of the unit"},
      {"offset past the unit", unit_section_rnglists, offset_past, true, 0,
       "has offset entry 1 of 0xc, past the end of the unit (0xc)"},
      {"header cut", unit_section_rnglists, rnglists_unit(0x06, 5, 0, 0), true, 0,
       "has a unit length of 0x6, too short for its header"},
      {"reserved length", unit_section_rnglists, cat({le32(0xFFFFFFF3), bytes_t(16, 0)}), true, 0,
       "has the reserved unit length 0xfffffff3"},
      {"64-bit unit", unit_section_rnglists, dwarf64, false, 0, ""},
      {"64-bit length cut", unit_section_rnglists, cat({le32(0xFFFFFFFF), {1, 2, 3}}), true, 0,
       "has a 64-bit unit length of 12 bytes, but only 7 are left in the section"},
      {"line v4", unit_section_line, line4, false, 0, ""},
      {"line v4 header length", unit_section_line, line4_header, true, 0,
       "has a header length of 0x5, more than its unit length of 0xa holds"},
      {"line v5", unit_section_line, line5, false, 0, ""},
      {"line v9", unit_section_line, line9, true, 0, "has version 9 (2 to 5 expected)"},
      {"addr", unit_section_addr, addr, false, 0, ""},
      {"addr size 3", unit_section_addr, addr_size3, true, 0, "has an address size of 3"},
      {"range lists of 1-byte addresses", unit_section_rnglists, rnglists_size1, true, 0, "has an address size of 1"},
      {"location lists of 2-byte addresses", unit_section_loclists, loclists_size2, false, 0, ""},
      {"str_offsets", unit_section_str_offsets, stroff, false, 0, ""},
      {"str_offsets v4", unit_section_str_offsets, stroff4, true, 0, "has version 4 (5 expected)"},
      {"empty", unit_section_line, {}, false, 0, ""},
  };
  for ( const auto &c : cases )
  {
    dwarf_unit_fault_t f = check_dwarf_unit_headers(c.kind, c.data.data(), c.data.size(), false);
    EXPECT_EQ(f.found, c.found) << c.what;
    // Offset and reason are compared only when a fault is expected.
    if ( c.found )
    {
      EXPECT_EQ(f.offset, c.offset) << c.what;
      EXPECT_EQ(f.reason, c.reason) << c.what;
    }
  }
}

// The list is given by its offset in the section, and the check must find the unit around it,
// because that unit's end limits the list. In the case that runs into the next unit, the
// expression wants 6 bytes and has 2 in its own unit; the section holds more, yet it is a fault.
TEST(DwarfSectionCheck, ListAtOffset)
{
  // Units of no offset table (as gcc writes them: the DIEs name their lists by offset).
  auto unit = [](bytes_t lists) { return cat({le32(uint32_t(8 + lists.size())), {5, 0, 8, 0}, le32(0), lists}); };
  // at 0xc: DW_LLE_offset_pair 0 4 with DW_OP_reg5, the end; at 0x12: the end
  const bytes_t first = unit({4, 0, 4, 1, 0x55, 0, 0});
  // at 0x1f of the second unit: an expression of 0x7f bytes; at 0x25: an unknown kind
  const bytes_t two = cat({first, unit({4, 0, 4, 0x7f, 0x55, 0, 0x0e, 0})});
  // the expression's length runs into the next unit
  const bytes_t into_next = cat({unit({4, 0, 4, 6, 0x55, 0}), first});
  struct {
    const char *what;
    bytes_t data;
    // Counted from the start of the section. Each header is 12 bytes and the first unit is 0x13
    // long, so its list is at 0xc and the second unit's is at 0x13 + 0xc = 0x1f. An offset past
    // the section gives no fault.
    uint64_t list;
    bool found;
    // Start of the unit that holds the list, not of the list. For the list read from 0x17, the
    // start address takes 0x1a to 0x21, 0x7f at 0x22 is the length and 0x55 at 0x23 is the
    // expression size.
    uint64_t unit;
    const char *reason;
  } cases[] = {
      {"list of the first unit", two, 0xc, false, 0, ""},
      {"empty list", two, 0x12, false, 0, ""},
      {"expression past the unit", two, 0x1f, true, 0x13,
       "has a location list at offset 0x1f that has an entry at list offset 0x0 whose expression of 0x7f bytes runs "
       "past the end of the unit"},
      {"unknown kind", two, 0x25, true, 0x13,
       "has a location list at offset 0x25 that has an entry of the unknown kind 0x0e at list offset 0x0"},
      {"expression into the next unit", into_next, 0xc, true, 0,
       "has a location list at offset 0xc that has an entry at list offset 0x0 whose expression of 0x6 bytes runs "
       "past the end of the unit"},
      // read from there: 00 ends the list at once; 05 00 is an empty DW_LLE_default_location,
      // then 08 a DW_LLE_start_length whose address takes the lists' first bytes
      {"offset in a header", two, 0x1a, false, 0, ""},
      {"offset in a header, read on", two, 0x17, true, 0x13,
       "has a location list at offset 0x17 that has an entry at list offset 0x2 whose expression of 0x55 bytes runs "
       "past the end of the unit"},
      {"offset past the section", two, 0x40, false, 0, ""},
  };
  for ( const auto &c : cases )
  {
    dwarf_unit_fault_t f = check_dwarf_loclist_at(c.data.data(), c.data.size(), false, c.list);
    EXPECT_EQ(f.found, c.found) << c.what;
    if ( c.found )
    {
      EXPECT_EQ(f.offset, c.unit) << c.what;
      EXPECT_EQ(f.reason, c.reason) << c.what;
    }
  }
}

TEST(DwarfSectionCheck, SectionKinds)
{
  // A .dwo suffix does not change the kind, but a shared beginning is not enough: .debug_line_str
  // must not be taken for .debug_line. Sections outside the check give unit_section_none.
  struct {
    const char *name;
    dwarf_unit_section_kind_t kind;
  } cases[] = {
      {".debug_rnglists", unit_section_rnglists},
      {".debug_loclists.dwo", unit_section_loclists},
      {".debug_str_offsets", unit_section_str_offsets},
      {".debug_addr", unit_section_addr},
      {".debug_line", unit_section_line},
      {".debug_line.dwo", unit_section_line},
      {".debug_ranges", unit_section_none},
      {".debug_info", unit_section_none},
      {".debug_line_str", unit_section_none},
  };
  for ( const auto &c : cases )
    EXPECT_EQ(dwarf_unit_section_kind(c.name), c.kind) << c.name;
}
