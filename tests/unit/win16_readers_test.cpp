// Header layouts and the small readers of the NE and LX dumps.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "formats/windows/lx_names.hpp"
#include "formats/windows/ne_names.hpp"
#include "support/support.hpp"
#include "win16_test_input.hpp"

// Checks the NE and LX header parsers, the fixup and name readers and the code-to-text lookups
// against bytes built in memory. Header tests fill a raw buffer with known values, parse it and
// compare the fields with a table. Reader tests wrap a vector in memory_input_t and call the
// readers on it; each read moves the input position on, so the order of calls matters. Lookup
// tests call the name functions directly and need no input.
const char *lx_read_name(const input_file_t &f, char *buf256);
uint32_t lx_read_fixup_word(const input_file_t &f, bool wide);
uint16_t lx_read_fixup_byte(const input_file_t &f, bool wide);
int32_t lx_read_fixup_addend(const input_file_t &f, bool wide);

namespace {

using win16_test::memory_input_t;

// Stores the low byte first, so 0x1234 becomes 34 12. The buffer must already reach at + 1, since
// indexing does not grow a vector.
void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
  // Byte i takes the eight bits from 8 * i up, so 0xAAAA is stored as AA AA 00 00.
  for ( int i = 0; i < 4; i++ )
    b[at + i] = uint8_t(v >> (8 * i));
}

TEST(win16_readers, ne_header_fields_sit_at_their_offsets)
{
  std::vector<uint8_t> raw(ne_header_size);
  // Each byte holds its own offset, so a parsed value tells where it was read: a little-endian
  // 16-bit field at 4 gives 0x0504, a 32-bit one at 8 gives 0x0B0A0908.
  for ( size_t i = 0; i < raw.size(); i++ )
    raw[i] = uint8_t(i);
  ne_header_t h;
  ne_parse_header(raw.data(), &h);
  struct case_t {
    const char *field;
    uint32_t got, want;
  } cases[] = {
      {"linker version", h.linker_version, 2},
      {"revision", h.linker_revision, 3},
      {"entry table", h.entry_table, 0x0504},
      {"entry length", h.entry_table_length, 0x0706},
      {"crc", h.crc, 0x0B0A0908},
      {"flags", h.flags, 0x0D0C},
      {"ip", h.ip, 0x1514},
      {"cs", h.cs, 0x1716},
      {"sp", h.sp, 0x1918},
      {"ss", h.ss, 0x1B1A},
      {"segments", h.segment_count, 0x1D1C},
      {"module refs", h.module_ref_count, 0x1F1E},
      {"segment table", h.segment_table, 0x2322},
      {"resource table", h.resource_table, 0x2524},
      {"imported names", h.imported_names, 0x2B2A},
      {"non-resident", h.nonresident_names, 0x2F2E2D2C},
      {"shift", h.alignment_shift, 0x3332},
      {"target os", h.target_os, 0x36},
      {"other flags", h.other_flags, 0x37},
      {"swap area", h.min_code_swap, 0x3D3C},
      {"windows minor", h.windows_minor, 0x3E},
      {"windows major", h.windows_major, 0x3F},
  };
  for ( const case_t &c : cases )
    EXPECT_EQ(c.got, c.want) << c.field;
}

TEST(win16_readers, lx_header_fields_sit_at_their_offsets)
{
  std::vector<uint8_t> raw(lx_header_size);
  // Each 32-bit slot from 12 to 168 holds its own offset, so a field taken from the wrong slot
  // shows which one it came from.
  for ( size_t at = 12; at + 4 <= 172; at += 4 )
    put32(raw, at, uint32_t(at));
  // These two 16-bit fields share one four-byte slot, so they get different values to show up a
  // swap.
  put16(raw, 8, 3);
  put16(raw, 10, 4);
  put32(raw, 184, 0xAAAA);
  put32(raw, 188, 0xBBBB);
  put16(raw, 192, 0x1234);
  put16(raw, 194, 0x0400);
  lx_header_t h;
  lx_parse_header(raw.data(), &h);
  struct case_t {
    const char *field;
    uint32_t got, want;
  } cases[] = {
      {"cpu", h.cpu_type, 3},
      {"os", h.os_type, 4},
      {"version", h.module_version, 12},
      {"flags", h.module_flags, 16},
      {"pages", h.page_count, 20},
      {"page size", h.page_size, 40},
      {"page shift", h.page_shift, 44},
      {"fixup size", h.fixup_size, 48},
      {"object table", h.object_table, 64},
      {"object count", h.object_count, 68},
      {"page table", h.object_page_table, 72},
      {"resources", h.resource_table, 80},
      {"resident", h.resident_names, 88},
      {"entry", h.entry_table, 92},
      {"fixup pages", h.fixup_page_table, 104},
      {"fixup records", h.fixup_records, 108},
      {"modules", h.imported_modules, 112},
      {"module count", h.imported_module_count, 116},
      {"procedures", h.imported_procedures, 120},
      {"data pages", h.data_pages, 128},
      {"non-resident", h.nonresident_names, 136},
      {"auto data", h.auto_data_object, 148},
      {"heap", h.heap_size, 168},
      {"vxd resource", h.vxd_resource, 0xAAAA},
      {"vxd resource size", h.vxd_resource_size, 0xBBBB},
      {"device id", h.vxd_device_id, 0x1234},
      {"ddk", h.vxd_ddk_version, 0x0400},
  };
  for ( const case_t &c : cases )
    EXPECT_EQ(c.got, c.want) << c.field;
}

TEST(win16_readers, vxd_by_flags_or_ddk_version)
{
  // Rows with ddk 0 isolate the flags: 0x20000 alone is enough, while 0x18000, which lacks that
  // bit, is not. Rows with flags 0 isolate the version, which counts from 0x300 to 0x500, both
  // ends included.
  struct case_t {
    uint32_t flags;
    uint16_t ddk;
    bool vxd;
  } cases[] = {
      {0x38000, 0, true},      {0x28000, 0, true}, {0x20000, 0, true}, {0x18000, 0, false}, {0x00000, 0, false},
      {0x08000, 0x2FF, false}, {0, 0x300, true},   {0, 0x400, true},   {0, 0x500, true},    {0, 0x501, false},
  };
  for ( const case_t &c : cases )
  {
    // The rest of the header stays zero, so only the two fields set below can sway the result.
    lx_header_t h = {};
    h.module_flags = c.flags;
    h.vxd_ddk_version = c.ddk;
    EXPECT_EQ(lx_is_vxd(h), c.vxd) << std::hex << c.flags << " " << c.ddk;
  }
}

TEST(win16_readers, fixup_fields_by_width)
{
  std::vector<uint8_t> b = {0xFC, 0xFF, 0x34, 0x12, 0x80, 0x00, 0x00, 0x80};
  // The same leading bytes serve all rows. A word takes two or four bytes and a byte takes one or
  // two. The narrow addend sign-extends FFFC to -4, where the narrow word gives 65532.
  struct case_t {
    int op; // 0 word, 1 byte, 2 addend
    bool wide;
    int64_t want;
  } cases[] = {
      {0, false, 0xFFFC}, {0, true, 0x1234FFFC}, {1, false, 0xFC},
      {1, true, 0xFFFC},  {2, false, -4},        {2, true, 0x1234FFFC},
  };
  for ( const case_t &c : cases )
  {
    // A new input for each row starts the read at offset 0; a shared one would go on from where
    // the previous row stopped.
    memory_input_t in(b);
    int64_t got = c.op == 0   ? int64_t(lx_read_fixup_word(in.f, c.wide))
                  : c.op == 1 ? int64_t(lx_read_fixup_byte(in.f, c.wide))
                              : int64_t(lx_read_fixup_addend(in.f, c.wide));
    EXPECT_EQ(got, c.want) << c.op << " " << c.wide;
  }
  memory_input_t in(b);
  // Moves to the bytes 80 00 00 80, whose top bit is the sign: the wide addend must come back as
  // -2147483520.
  linput_seek(in.f.li, 4, SEEK_SET);
  EXPECT_EQ(lx_read_fixup_addend(in.f, true), int32_t(0x80000080u));
}

TEST(win16_readers, names_drop_the_top_bit_of_the_length_in_lx_only)
{
  // 0x83 without its top bit is 3, so the name is ABC and the next read meets the zero byte.
  std::vector<uint8_t> b = {0x83, 'A', 'B', 'C', 0x00};
  char buf[256];
  {
    memory_input_t in(b);
    const char *s = lx_read_name(in.f, buf);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "ABC");
    EXPECT_EQ(lx_read_name(in.f, buf), nullptr); // length 0 ends a table
  }
  std::vector<uint8_t> ne = {0x03, 'X', 'Y', 'Z', 0x00};
  memory_input_t in(ne);
  EXPECT_STREQ(ne_read_name(in.f, buf), "XYZ");
  EXPECT_EQ(ne_read_name(in.f, buf), nullptr);
}

TEST(win16_readers, name_tables_are_sorted_and_complete)
{
  EXPECT_TRUE(ne_tables_sorted());
  EXPECT_TRUE(lx_tables_sorted());
  // A null want marks a code that must have no name. Spaces inside the quotes are part of the
  // expected text.
  struct case_t {
    const char *got, *want;
  } cases[] = {
      {ne_target_os_name(5), "Borland OS Services"},
      {ne_resource_type_name(0x8010), "Version info"},
      {ne_resource_type_name(0x800B), nullptr},
      {ne_source_type_name(13), " OFF 32 "},
      {ne_os_fixup_name(6), "FIWRQQ (WR symbol)  "},
      {lx_cpu_name(0x42), "MIPS Mark III"},
      {lx_cpu_name(0x22), nullptr},
      {lx_os_name(4), "Windows 386"},
      {lx_page_flags_name(5), " Iterated 2"},
      {lx_page_flags_name(6), nullptr},
      {lx_source_type_name(8), "32-bit Self-relative offset fixup (32-bits)"},
      {lx_source_type_name(1), nullptr},
      {lx_target_type_name(3), "Internal reference via entry table."},
  };
  for ( const case_t &c : cases )
  {
    // Null rows compare the pointer itself; the others compare characters, and there a null result
    // counts as a mismatch.
    if ( c.want == nullptr )
      EXPECT_EQ(c.got, nullptr);
    else
      EXPECT_STREQ(c.got, c.want);
  }
}

} // namespace
