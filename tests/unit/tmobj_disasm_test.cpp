// The TriMedia disassembler: encoded operations against their listing text, immediates, and
// whole units.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "formats/misc/tmobj/tmobj_disasm.hpp"
#include "support_capture.hpp"

namespace {

// Turns each pair of digits into one byte. A last digit without a partner is dropped, and testing
// hex[i] first keeps the look at hex[i + 1] inside the string.
std::vector<uint8_t> from_hex(const char *hex)
{
  std::vector<uint8_t> out;
  for ( size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2 )
  {
    char pair[3] = {hex[i], hex[i + 1], '\0'};
    out.push_back(uint8_t(strtoul(pair, nullptr, 16)));
  }
  return out;
}

} // namespace

TEST(TmobjDisasm, OperationTable)
{
  // Fills the global table, and the other tests call it as well so that each can run alone.
  tmobj_opcode_table_init();
  ASSERT_NE(tmobj_opcode_table, nullptr);
  size_t named = 0;
  for ( size_t i = 0; i < tmobj_opcode_rows; i++ )
  {
    // The row number equals the opcode, so an opcode can be used directly as an index. A row
    // inserted out of place would break that.
    EXPECT_EQ(tmobj_opcode_table[i].opcode, i) << i;
    if ( tmobj_opcode_table[i].mnemonic != nullptr )
      named++;
  }
  EXPECT_EQ(named, 206u); // 171 decodable rows and 35 assembler forms; 85 rows have none
  struct {
    const char *name;
    size_t index;
  } rows[] = {
      {"igtri", 0},    {"mergemsb", 58}, {"ume8ii", 64}, {"curcycles", 162}, {"uimm", 191},
      {"allocx", 215}, {"nop", 255},     {"alloc", 256}, {"zex8", 290},
  };
  for ( const auto &r : rows )
  {
    const tmobj_operation_row_t *row = tmobj_find_operation(r.name);
    ASSERT_NE(row, nullptr) << r.name;
    // The subtraction is valid because the lookup returns a pointer into the table itself, not a
    // copy of the row.
    EXPECT_EQ(size_t(row - tmobj_opcode_table), r.index) << r.name;
  }
  EXPECT_EQ(tmobj_find_operation("bogus"), nullptr);
  for ( size_t i : {59, 63, 79, 104, 131, 163, 185, 204, 216, 254} )
    EXPECT_EQ(tmobj_opcode_table[i].mnemonic, nullptr) << i;
}

TEST(TmobjDisasm, DecodesUncompressedInstructions)
{
  // One 28-byte instruction each: the operation in slot 0, nops in the other four, and a
  // template that announces five empty slots.
  struct {
    const char *hex;
    // The register after IF is the guard. The immediate stands in parentheses after the mnemonic,
    // then come the sources, and the arrow appears only when there is a destination. The immediate
    // of uimm is printed in decimal: 305419896 is 0x12345678.
    const char *text;
  } cases[] = {
      {"ffbf2c7c220000e00000e0f00000e00000e086124700470047004700", "IF r1 uimm(305419896) -> r9"},
      {"ff3f84bfc00000e00000e0f00000e00000e040114700470047004700", "IF r2 ild16d(-2) r4 -> r8"},
      {"ff7f0543800000e00000e0f00000e00000e0400f4700470047004700", "IF r1 iadd r5 r6 -> r7"},
      {"ff3f20c0000000e00000e0f00000e00000e000004700470047004700", "IF r3 jmpi(4096)"},
      {"ffffff3fe10000e00000e0f00000e00000e03fff4700470047004700", "IF r4 ijmpi(4294967295)"},
      {"ff3f0340010000e00000e0f00000e00000e040824700470047004700", "IF r5 igtri(-63) r3 -> r0"},
      {"ffff027fe00000e00000e0f00000e00000e0400d4700470047004700", "IF r1 h_st32d(-8) r2 r0"},
      {"ff3f0342200000e00000e0f00000e00000e045134700470047004700", "IF r1 writepcsw r3 r4"},
      {"ff7f828f210000e00000e0f00000e00000e040074700470047004700", "IF r6 lsri(31) r2 -> r3"},
      {"ffff0000e00000e00000e0f00000e00000e047004700470047004700", "IF r1 nop"},
  };
  tmobj_opcode_table_init();
  tmobj_opcode_table_reset();
  for ( const auto &c : cases )
  {
    std::vector<uint8_t> bytes = from_hex(c.hex);
    ASSERT_EQ(bytes.size(), 28u);
    tmobj_decoder_state_t st;
    // Each case starts from a fresh initial state, so what one instruction announces about its
    // successor can't affect the next case.
    tmobj_initial_state(st);
    tmobj_cycle_t cycle;
    tmobj_decode_instruction(tmobj_opcode_table, cycle, bytes.data(), bytes.data() + bytes.size(), st);
    // Stops the test on a wrong length, because the slots checked below would then mean nothing.
    ASSERT_EQ(cycle.size, 28u) << c.text;
    // These two describe the instruction that follows: no operations, and a length of 2 bytes.
    EXPECT_EQ(cycle.next_ops, 0u);
    EXPECT_EQ(cycle.next_size, 2u);
    char text[128];
    tmobj_format_operation(text, sizeof(text), cycle.ops[0]);
    EXPECT_STREQ(text, c.text);
    // The nops in the remaining slots are listed with guard r1, as an unguarded operation is.
    for ( int i = 1; i < 5; i++ )
    {
      tmobj_format_operation(text, sizeof(text), cycle.ops[i]);
      EXPECT_STREQ(text, "IF r1 nop") << c.text << " slot " << i;
    }
  }
}

// The memory operations store a seven-bit signed offset counted in units of the access size. For
// ild16d, 7F is -1 and gives -2 bytes; for ld32d, 40 is -64 and gives -256. For uld8d the unit is
// one byte.
TEST(TmobjDisasm, SignedImmediatesAreScaled)
{
  tmobj_opcode_table_init();
  struct {
    const char *row;
    uint32_t stored;
    // Wider than the stored field so that both signs fit: FFFFFFFF of uimm must come out as
    // 4294967295, not -1. The value 100 of iaddi is unsigned, though as a signed seven-bit number
    // it would be -28.
    int64_t value;
  } cases[] = {
      {"ild16d", 0x7F, -2},    {"ild16d", 0x3F, 126}, {"ld32d", 0x40, -256},
      {"ld32d", 0x3F, 252},    {"uld8d", 0x3F, 63},   {"igtri", 0x40, -64},
      {"h_st16d", 0x41, -126}, {"iaddi", 100, 100},   {"uimm", 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for ( const auto &c : cases )
  {
    // Only the row and the stored immediate differ between cases. The lookup result is checked for
    // null before the immediate is computed from it.
    tmobj_operation_t op = {tmobj_find_operation(c.row), 1, 0, 0, 0, c.stored};
    ASSERT_NE(op.row, nullptr);
    EXPECT_EQ(tmobj_operation_immediate(op), c.value) << c.row << " " << c.stored;
  }
}

TEST(TmobjDisasm, UnitListing)
{
  tmobj_opcode_table_init();
  tmobj_opcode_table_reset();
  struct {
    const char *hex;
    size_t cycles;
  } cases[] = {
      // exactly 28 bytes: cycle 0 only
      {"ff7f0543800000e00000e0f00000e00000e0400f4700470047004700", 1},
      // an opcode without a mnemonic (59): the whole unit is dropped
      {"ffff0040600000e00000e0f00000e00000e041014700470047004700", 0},
  };
  for ( const auto &c : cases )
  {
    std::vector<uint8_t> bytes = from_hex(c.hex);
    // A new capture for each case, so the text compared below comes from one unit only.
    capture_stdout_t cap;
    tmobj_disassemble_unit(bytes.data(), bytes.size(), bytes.data() + bytes.size());
    std::string out = cap.text();
    size_t n = 0;
    // Counts the cycle headings; each search resumes one character after the last match.
    for ( size_t pos = out.find("(* cycle"); pos != std::string::npos; pos = out.find("(* cycle", pos + 1) )
      n++;
    EXPECT_EQ(n, c.cycles) << c.hex;
    // Commas separate the five operations of a cycle and a semicolon closes it. A dropped unit
    // prints nothing at all, not even its heading.
    if ( c.cycles == 1 )
      EXPECT_EQ(out, "  (* cycle 0 *)\n  IF r1 iadd r5 r6 -> r7,\n  IF r1 nop,\n  IF r1 nop,\n  IF r1 nop,\n"
                     "  IF r1 nop;\n\n\n");
    else
      EXPECT_EQ(out, "");
  }
}
