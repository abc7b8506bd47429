// Mach-O linkedit listings and lookups: fixup-chain strides, nearest-symbol search, export
// lookups, the string-table terminator, the bad-LEB128 line and the KAG_NORELOC switch.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "formats/macho/macho_dump.hpp"
#include "macho_test_fixtures.hpp"
#include "support_capture.hpp"

// Lookups and listing helpers are checked against small tables and against slices opened from
// fixture files. Some tests call a function directly and compare its result, others capture stdout
// and compare the text. One switch is an environment variable, so its test sets it before each
// dump and clears it at the end.
extern const format_handler_t macho_handler;

namespace {

using macho_test::fixture;
using macho_test::slice_t;

// The distance to the next fixup is a bit field of the value times the stride of the format. In
// format 2 the field starts at bit 51 and the stride is 4, so bit 62 is worth 0x800 * 4; in format
// 1 that bit is outside the field and adds nothing. Formats 0 and 13 give 0.
TEST(macho_chained, fixup_strides)
{
  struct case_t {
    uint64_t value;
    uint32_t format;
    uint64_t delta;
  };
  const case_t cases[] = {
      {1ULL << 51, 1, 8},   {1ULL << 51, 2, 4},  {1ULL << 62, 2, 0x800 * 4}, {1ULL << 62, 1, 0},
      {1ULL << 26, 3, 4},   {1ULL << 31, 3, 0},  {1ULL << 30, 4, 4},         {3ULL << 30, 4, 12},
      {1ULL << 31, 5, 128}, {1ULL << 51, 6, 4},  {1ULL << 51, 7, 4},         {1ULL << 51, 8, 4},
      {1ULL << 51, 9, 8},   {1ULL << 51, 10, 4}, {5ULL << 51, 11, 5},        {1ULL << 51, 12, 8},
      {1ULL << 51, 13, 0},  {~0ULL, 0, 0},
  };
  for ( const case_t &c : cases )
    EXPECT_EQ(chained_fixup_delta(c.value, c.format), c.delta) << std::hex << c.value << " format " << c.format;
}

// The closest symbol at or below the address wins, and the first one among equals, so 20 finds
// index 1. Section 0 accepts any section, while 1 moves the answer for 25 to index 2. The
// debugging entry at 30 and the undefined one at 40 are passed over, which is why 35 and 45 still
// find index 1.
TEST(macho_symbols, nearest_symbol_at_or_below)
{
  auto sym = [](uint64_t v, uint8_t type, uint8_t sect) { return macho_symbol_t{0, type, sect, 0, v}; };
  const std::vector<macho_symbol_t> syms = {sym(10, 0x0E, 1), sym(20, 0x0F, 2), sym(20, 0x0F, 1), sym(30, 0x24, 1),
                                            sym(40, 0x01, 0)};
  struct case_t {
    uint64_t address;
    uint32_t section;
    int want;
  };
  const case_t cases[] = {
      {15, 0, 0}, {9, 0, -1}, {20, 0, 1}, {25, 1, 2}, {25, 2, 1}, {35, 0, 1}, {45, 0, 1}, {45, 3, -1},
  };
  for ( const case_t &c : cases )
  {
    const macho_symbol_t *s = search_symbol_by_address(syms, 0, syms.size(), c.address, c.section);
    // The result points into the table, so the difference from its start is the index, and -1
    // stands for null.
    EXPECT_EQ(s == nullptr ? -1 : int(s - syms.data()), c.want) << c.address << "/" << c.section;
  }
  EXPECT_EQ(search_symbol_by_address(syms, 4, 2, 50, 0), nullptr);
  EXPECT_EQ(search_symbol_by_address(syms, 0, 0, 50, 0), nullptr);
}

TEST(macho_symbols, export_and_table_lookups)
{
  struct case_t {
    const char *file, *name;
    uint64_t address;
  };
  // Failure is all ones, not 0, because 0 is a real address in an object file, as _compute shows.
  // The imported _printf has no address of its own, and an empty name matches nothing.
  const case_t cases[] = {
      {"exe-x86_64", "_main", 0x100000620}, {"exe-x86_64", "_weak_hook", 0x100003014},
      {"exe-x86_64", "_nothing", ~0ULL},    {"exe-x86_64", "", ~0ULL},
      {"obj-x86_64.o", "_compute", 0},      {"obj-x86_64.o", "_printf", ~0ULL},
      {"dyld-info", "_r", ~0ULL}, // a re-export cannot be followed without a dyld cache
  };
  for ( const case_t &c : cases )
  {
    slice_t s(c.file);
    capture_stdout_t cap;
    EXPECT_EQ(s.m->macho_find_symbol_address(c.name, false, nullptr), c.address) << c.file << " " << c.name;
  }
  slice_t s("dyld-info");
  capture_stdout_t cap;
  // With the second argument true, the failed lookup also says why it gave up.
  s.m->macho_find_symbol_address("_r", true, nullptr);
  EXPECT_EQ(cap.text(), "symbol '_r' is reexported but cannot follow without the dyld cache!\n");
}

TEST(macho_symbols, string_table_terminator)
{
  slice_t s("exe-x86_64");
  std::vector<macho_symbol_t> syms;
  std::vector<uint8_t> strings;
  s.m->macho_load_symbols_and_strings(syms, strings);
  symtab_command_t st = {};
  symtab_finder_t f(&st);
  s.m->macho_walk_load_commands(f);
  // The loaded table is one byte longer than the load command says, and both of its last bytes
  // have to be zero, so a name that runs to the end still stops inside the buffer.
  ASSERT_EQ(strings.size(), size_t(st.strsize) + 1);
  EXPECT_EQ(strings[strings.size() - 1], 0);
  EXPECT_EQ(strings[strings.size() - 2], 0);
  std::vector<uint8_t> empty;
  load_string_table_from(nullptr, empty, s.li, 0, 0);
  // Even a table of size 0 gives two zero bytes, so index 0 can be read as an empty name.
  EXPECT_EQ(empty, (std::vector<uint8_t>{0, 0}));
}

TEST(macho_listings, bad_leb128_line)
{
  // Each byte has its top bit set, so the number never ends within the data. The line shows five
  // bytes, and the two beyond the end appear as 00.
  const uint8_t data[] = {0x80, 0x81, 0x82};
  capture_stdout_t cap;
  EXPECT_FALSE(print_bad_leb128(data, data + 3));
  EXPECT_EQ(cap.text(), "wrong uleb128/sleb128 encoding: 80 81 82 00 00\n");
}

TEST(macho_listings, noreloc_switch)
{
  struct case_t {
    const char *value;
    bool listed;
  };
  // An empty value counts as unset, so the relocations are hidden only by a value with text in it.
  const case_t cases[] = {{nullptr, true}, {"", true}, {"1", false}};
  for ( const case_t &c : cases )
  {
    if ( c.value == nullptr )
      unsetenv("KAG_NORELOC");
    else
      setenv("KAG_NORELOC", c.value, 1);
    linput_t *li = linput_open(fixture("obj-x86_64.o").c_str(), 0);
    input_file_t f;
    f.li = li;
    f.size = linput_size(li);
    capture_stdout_t cap;
    macho_handler.dump(f);
    std::string out = cap.text();
    linput_close(li);
    EXPECT_EQ(out.find("Relocation information (__TEXT,__text)") != std::string::npos, c.listed) << c.value;
  }
  // Left set, the variable would also hide the relocations from later tests in this process.
  unsetenv("KAG_NORELOC");
}

} // namespace
