// COFF reader: header classification, short import objects, symbols and strings, section
// names, relocation records and relocation type names.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "formats/coff/coff_machines.hpp"
#include "formats/coff/coff_dump.hpp"
#include "formats/coff/coff_reloc_names.hpp"
#include "support_capture.hpp"

namespace {

typedef std::vector<uint8_t> bytes_t;

// Writes at a fixed offset and grows the buffer with zeros when the field would not fit. With be
// set the high byte goes first, so 0x01DF is stored as 01 DF.
void put16(bytes_t &b, size_t at, uint16_t v, bool be = false)
{
  if ( b.size() < at + 2 )
    b.resize(at + 2);
  b[at + (be ? 1 : 0)] = uint8_t(v);
  b[at + (be ? 0 : 1)] = uint8_t(v >> 8);
}

// The same for four bytes: in big-endian form byte i of the value, counted from the low end, lands
// at 3 - i.
void put32(bytes_t &b, size_t at, uint32_t v, bool be = false)
{
  if ( b.size() < at + 4 )
    b.resize(at + 4);
  for ( int i = 0; i < 4; i++ )
    b[at + (be ? 3 - i : i)] = uint8_t(v >> (8 * i));
}

// A plain 20-byte header with one section and no symbols, padded to `size` bytes.
bytes_t plain(uint16_t magic, uint16_t flags, uint16_t optsize = 0, bool be = false, size_t size = 200)
{
  // The fields left at zero are the time stamp and the symbol table's offset and count. The one
  // section announced needs a 40-byte header after the 20 bytes here, so 60 bytes is the least a
  // file may have without an optional header.
  bytes_t b(size, 0);
  put16(b, 0, magic, be);
  put16(b, 2, 1, be);
  put16(b, 16, optsize, be);
  put16(b, 18, flags, be);
  return b;
}

// The same header with its symbol table fields set.
bytes_t with_symtab(bytes_t b, uint32_t symptr, uint32_t nsyms)
{
  // b is a copy, so a header can be built once and varied. The offset of the symbols is at byte 8
  // and their count at byte 12.
  put32(b, 8, symptr);
  put32(b, 12, nsyms);
  return b;
}

// What is left of a classification once its reader and stream are gone; the header is copied out
// because both end with classify().
struct classified_t {
  // -1 when the header is refused, otherwise the byte order of the data: 0 little-endian, 1
  // big-endian.
  int result;
  // The byte order of the header itself, which can differ from that of the data: the row with PE
  // flag 0x8000 has a little-endian header and big-endian data.
  bool swapped;
  coff_file_header header;
  // Read back after the call because classification may replace the mode passed in: for a TI
  // object it becomes the processor code.
  int mode;
  int ti_row;
};

// Runs one header through a fresh reader, so no case sees the state of an earlier one. A base
// other than 0 would place the header further into the stream.
classified_t classify(const bytes_t &b, int mode = 0, uint64_t base = 0)
{
  linput_owner_t li(linput_from_memory(b.data(), b.size())); // closed also when a fatal error unwinds
  coff_reader_t r(li.get(), mode);
  bool sw = false;
  classified_t c;
  c.result = classify_coff_header(&r, base, &sw);
  c.swapped = sw;
  c.header = r.header;
  c.mode = r.mode;
  c.ti_row = r.ti_row;
  return c;
}

TEST(CoffClassify, HeaderForms)
{
  // One byte set, to show that the refusal does not depend on the header being wholly zero.
  bytes_t one_nonzero(200, 0);
  one_nonzero[5] = 1;
  // Bytes 2 and 3 form 0x03F3 in big-endian order after a zero word, the start of an Amiga hunk
  // file.
  bytes_t amiga(200, 0);
  amiga[2] = 0x03;
  amiga[3] = 0xF3;
  amiga[20] = 1;
  // The rows come in pairs around a limit. A file of 60 bytes just holds the 20-byte header and
  // one 40-byte section header, and 59 does not. A 96-byte symbolic header at 104 ends at 200, the
  // file's size, and at 105 it ends one byte too far. A symbol offset of 0x20 is refused because
  // bytes 20 to 59 belong to the section table.
  struct case_t {
    const char *what;
    bytes_t data;
    // 0 is the ordinary mode, 1 accepts an unknown magic, and 2 tries the swapped reading, which
    // is why the little-endian i386 header fails under it.
    int mode;
    uint64_t base;
    int result;
    bool swapped;
    // 0 for a plain COFF header. In the rows that expect -1 neither this nor swapped is compared.
    int kind;
  } cases[] = {
      {"zero bytes", bytes_t(200, 0), 0, 0, -1, false, 0},
      {"one non-zero byte", one_nonzero, 0, 0, -1, false, 0},
      {"amiga hunk at offset 0", amiga, 0, 0, -1, false, 0},
      {"i386 PE-style object", plain(0x014C, 0x0104), 0, 0, 0, false, coff_kind_pe},
      {"i386 with an a.out header", plain(0x014C, 0x0104, 28), 0, 0, 0, false, 0},
      {"i386 executable flag", plain(0x014C, 0x0002), 0, 0, 0, false, 0},
      {"big-endian-only magic", plain(0x01DF, 0, 0, true), 0, 0, 1, true, 0},
      {"m68k big-endian", plain(0x0150, 0, 0, true), 0, 0, 1, true, 0},
      {"x86 only tried swapped in mode 2", plain(0x014C, 0x0104), 2, 0, -1, false, 0},
      {"unknown magic refused", plain(0x1234, 0), 0, 0, -1, false, 0},
      {"unknown magic with mode 1", plain(0x1234, 0x0100), 1, 0, 0, false, 0},
      // without symbols, flags or optional header the 64-bit layout test accepts it first
      {"bare header read in the 64-bit layout", plain(0x1234, 0), 1, 0, 0, false, coff_kind_64bit_layout},
      {"PE flag 0x8000 means big-endian data", plain(0x01F0, 0x8000), 0, 0, 1, false, coff_kind_pe},
      {"section table cut short", plain(0x014C, 0x0104, 0, false, 59), 0, 0, -1, false, 0},
      {"section table fills the file exactly", plain(0x014C, 0x0104, 0, false, 60), 0, 0, 0, false, coff_kind_pe},
      // an assembler that writes no symbols still points at the empty string table
      {"no symbols, offset of the string table", with_symtab(plain(0x014C, 0x0104), 0x60, 0), 0, 0, 0, false,
       coff_kind_pe},
      {"no symbols, the same header forced", with_symtab(plain(0x014C, 0x0104), 0x60, 0), 1, 0, 0, false, coff_kind_pe},
      {"no symbols, offset at the end of the file", with_symtab(plain(0x014C, 0x0104), 200, 0), 0, 0, -1, false, 0},
      {"no symbols, negative offset", with_symtab(plain(0x014C, 0x0104), 0x80000000u, 0), 0, 0, -1, false, 0},
      // MIPS ECOFF: the symbol fields locate the 96-byte symbolic header
      {"MIPS ECOFF symbolic header near the end", with_symtab(plain(0x0162, 0x0104), 200 - 96, 96), 0, 0, 0, false, 0},
      {"MIPS ECOFF symbolic header cut short", with_symtab(plain(0x0162, 0x0104), 200 - 95, 96), 0, 0, -1, false, 0},
      {"symbols inside the section table", with_symtab(plain(0x014C, 0x0104), 0x20, 1), 0, 0, -1, false, 0},
  };
  for ( const case_t &c : cases )
  {
    classified_t got = classify(c.data, c.mode, c.base);
    EXPECT_EQ(got.result, c.result) << c.what;
    // A refused header leaves no meaningful order or kind to compare.
    if ( c.result >= 0 )
    {
      EXPECT_EQ(got.swapped, c.swapped) << c.what;
      EXPECT_EQ(got.header.kind, c.kind) << c.what;
    }
  }
}

// One magic can stand for different machines, so the name needs more than the number: 0x0160 is
// the Intel 960 in row 0 and MIPS in row 1. For a pair without a name, accept decides between a
// placeholder text and a null pointer. Magic 0 gets the placeholder even without it.
TEST(CoffClassify, MachineNameDependsOnByteOrder)
{
  struct case_t {
    uint16_t magic;
    int row;
    bool accept;
    const char *name;
  } cases[] = {
      {0x0160, 0, false, "Intel 960 little-endian (read-only text)"},
      {0x0160, 1, false, "big-endian MIPS"},
      {0x0000, 0, false, "Unknown COFF machine"},
      {0x00C1, 3, true, "Unknown COFF machine"},
      {0x00C1, 3, false, nullptr},
      {0x00C2, 0, false, "TMS320C6, level 2"},
      {0x8664, 0, false, "Windows AMD64"},
  };
  for ( const case_t &c : cases )
  {
    const char *n = coff_machine_name_by_row(c.magic, c.row, c.accept);
    if ( c.name == nullptr )
    {
      EXPECT_EQ(n, nullptr);
    }
    else
    {
      EXPECT_STREQ(n, c.name) << std::hex << c.magic;
    }
  }
  // These pin positions in the machine table. The two rows for 0x0160 are told apart by byte
  // order, and a row added or removed above them changes the numbers expected here, as it does the
  // total of 112.
  EXPECT_EQ(find_coff_machine_row(0x0160, coff_order_be), 54);
  EXPECT_EQ(find_coff_machine_row(0x0160, coff_order_le), 51);
  EXPECT_EQ(coff_machine_table_size, 112u);
}

// Every handler that asks what a machine number means (PE and TE images, fixups, COFF
// objects, import members) gets its answer from the one machine table; these are the sets
// each of them decided by before, over every possible machine number.
TEST(CoffClassify, MachineClassesOverEveryMagic)
{
  typedef std::vector<uint16_t> set_t;
  const set_t pe = {0x014C, 0x8664, 0x01F0, 0x01F1, 0x01F2, 0xAA64, 0x01A2, 0x01A6, 0x01C0, 0x01C2,
                    0x01C4, 0x0168, 0x01A8, 0x0166, 0x0366, 0x0266, 0x0466, 0x0184, 0x0200};
  // The two wide sets are kept apart on purpose: as objects the Alpha ECOFF and 64-bit XCOFF
  // machines are wide too, but they are not in the image set.
  const set_t wide_image = {0x8664, 0x0200, 0xAA64};
  const set_t wide_object = {0x0183, 0x0185, 0x8664, 0xAA64, 0x0200, 0x01E7, 0x01EF, 0x01F7};
  const set_t mips = {0x162, 0x163, 0x166, 0x168, 0x169, 0x266, 0x366, 0x466};
  const set_t arm = {0x1C0, 0x1C2, 0x1C4};
  const set_t xcoff = {0x01D8, 0x01DD, 0x01DF, 0x01E7, 0x01EF, 0x01F7};
  // A subset of the XCOFF set above, so for these three magics both predicates must answer true.
  const set_t xcoff64 = {0x01E7, 0x01EF, 0x01F7};
  const set_t zilog = {0x8000, 0x8001, 0x808C, 0x8E00, 0x8C00, 0x8C25, 0x8C50, 0x8180, 0x8380, 0x8462};
  // The platforms for which a machine number counts, asked separately for images and for objects.
  // 0x01DF means PowerPC just as an object, and 0x014D means x86 just as an image.
  struct platform_case_t {
    set_t magics;
    platform_mask_t image, object;
  } platforms[] = {
      {{0x14C}, platform_x86, platform_x86},
      {{0x14D, 0x14E}, platform_x86, 0},
      {{0x162, 0x163, 0x166, 0x168, 0x169, 0x266, 0x366, 0x466}, platform_mips, 0},
      {{0x1C0, 0x1C2, 0x1C4}, platform_arm, platform_arm},
      {{0x1F0, 0x1F1, 0x1F2}, platform_ppc, platform_ppc},
      {{0x1DF}, 0, platform_ppc},
      {{0x1E7, 0x1EF, 0x1F7}, 0, platform_ppc64},
      {{0x8664}, platform_x64, platform_x64},
      {{0xAA64}, platform_arm64, platform_arm64},
  };
  // Takes the wider loop counter and narrows it for the search; m never exceeds 0xFFFF, so nothing
  // is lost.
  auto in = [](const set_t &s, uint32_t m) { return std::find(s.begin(), s.end(), uint16_t(m)) != s.end(); };
  // The counter is 32 bits wide because a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would never end.
  for ( uint32_t m = 0; m <= 0xFFFF; m++ )
  {
    uint16_t magic = uint16_t(m);
    EXPECT_EQ(is_pe_machine(magic), in(pe, m)) << std::hex << m;
    EXPECT_EQ(coff_machine_has(magic, coff_machine_wide_image), in(wide_image, m)) << std::hex << m;
    EXPECT_EQ(coff_machine_has(magic, coff_machine_wide_object), in(wide_object, m)) << std::hex << m;
    EXPECT_EQ(coff_machine_has(magic, coff_machine_decorated), m == 0x014C) << std::hex << m;
    EXPECT_EQ(is_bigobj_machine(magic), m == 0x014C || m == 0x8664) << std::hex << m;
    EXPECT_EQ(coff_machine_family(magic) == coff_family_mips, in(mips, m)) << std::hex << m;
    EXPECT_EQ(coff_machine_family(magic) == coff_family_arm, in(arm, m)) << std::hex << m;
    EXPECT_EQ(coff_machine_family(magic) == coff_family_ia64, m == 0x0200) << std::hex << m;
    EXPECT_EQ(coff_machine_family(magic) == coff_family_zilog, in(zilog, m)) << std::hex << m;
    EXPECT_EQ(is_xcoff_machine(magic), in(xcoff, m)) << std::hex << m;
    EXPECT_EQ(is_xcoff64_machine(magic), in(xcoff64, m)) << std::hex << m;
    EXPECT_EQ(is_alpha_ecoff_machine(magic), m == 0x0183 || m == 0x0185) << std::hex << m;
    // Zero stays the expected answer for a machine in none of the rows. No magic is in two rows,
    // so the search needs no early exit.
    platform_mask_t image = 0, object = 0;
    for ( const platform_case_t &c : platforms )
    {
      if ( in(c.magics, m) )
      {
        image = c.image;
        object = c.object;
      }
    }
    EXPECT_EQ(pe_machine_platforms(magic), image) << std::hex << m;
    // The platform of these three TI magics depends on the processor code, so they are checked on
    // their own after the loop.
    if ( m != 0x0093 && m != 0x00C1 && m != 0x00C2 )
    {
      EXPECT_EQ(coff_object_platforms(magic, 470), object) << std::hex << m;
    }
  }
  // a TI object stands for the ARM platform when its target is the TMS470
  for ( uint16_t ti : {0x0093, 0x00C1, 0x00C2} )
  {
    EXPECT_EQ(coff_object_platforms(ti, 470), platform_mask_t(platform_arm));
    // The same magics with code 6 belong to no platform, which shows that the code decides and not
    // the magic.
    EXPECT_EQ(coff_object_platforms(ti, 6), 0u);
  }
}

// How each machine's relocations are named and evaluated, as the two selectors that switched
// on the machine chose it before, over every machine number, both header byte orders and the
// TI processor codes. The name tables are told apart by identity.
TEST(CoffRelocKinds, EveryMagicAsTheSelectorsChose)
{
  typedef std::vector<uint16_t> set_t;
  struct row_t {
    set_t magics;
    // Null for a machine that has no name table. That differs from the generic table, which is the
    // answer for a magic without a row and also for 0x0EBC and 0x521C, whose evaluators are their
    // own.
    const coff_reloc_names_t *names;
    coff_reloc_eval_t eval;
  } rows[] = {
      {{0x8000, 0x8001, 0x808C, 0x8180, 0x8380, 0x8462, 0x8C00, 0x8C25, 0x8C50, 0x8E00},
       &coff_z8k_relocs,
       coff_eval_z8k},
      {{0x01D8, 0x01DD, 0x01DF, 0x01E7, 0x01EF, 0x01F7}, &xcoff_relocs, coff_eval_xcoff},
      {{0x014C}, &coff_i386_relocs, coff_eval_i386},
      {{0x8664}, &coff_amd64_relocs, coff_eval_amd64},
      {{0xAA64}, &coff_arm64_relocs, coff_eval_nothing},
      {{0x01C0, 0x01C2, 0x01C4}, &coff_arm_relocs, coff_eval_arm_pe},
      {{0x0166}, &coff_mips_relocs, coff_eval_mips_wince},
      {{0x0168, 0x0266, 0x0366, 0x0466}, &coff_mips_relocs, coff_eval_general},
      {{0x0184}, &coff_alpha_relocs, coff_eval_alpha_nt},
      {{0x01F0, 0x01F1, 0x01F2}, &coff_ppc_relocs, coff_eval_ppc_pe},
      {{0x01A2, 0x01A6}, &coff_sh_relocs, coff_eval_sh_pe},
      {{0x01A3, 0x01A8}, &coff_sh_relocs, coff_eval_general},
      {{0x0150}, &coff_tic6x_relocs, coff_eval_tic6x},
      {{0x0140, 0x0142, 0x0162, 0x0163}, nullptr, coff_eval_nothing},
      {{0x0161}, &coff_i960_relocs, coff_eval_i960},
      {{0x0183, 0x0185}, &ecoff_alpha_relocs, coff_eval_alpha_ecoff},
      {{0x0500, 0x0550}, &coff_gnu_sh_relocs, coff_eval_gnu_sh},
      {{0x8300, 0x8301, 0x8302}, &coff_h8_relocs, coff_eval_h8},
      {{0x0A00}, &coff_epoc_arm_relocs, coff_eval_epoc_arm},
      {{0x0EBC}, &coff_generic_relocs, coff_eval_ebc},
      {{0x521C}, &coff_generic_relocs, coff_eval_adi21k},
  };
  // The TI magics name by the processor code (0x0093 keeps the generic names) and evaluate by it.
  struct ti_row_t {
    // The processor code. Names and evaluation do not move together: 28 uses the names of 6 with
    // its own evaluator, and 430 uses the names of 55 with the evaluator of 6. The codes -1 and
    // 999 stand for values outside the known set and must behave like 6.
    int code;
    const coff_reloc_names_t *names;
    coff_reloc_eval_t eval;
  } ti_rows[] = {
      {0, &coff_tic6x_relocs, coff_eval_tic6x},    {1, &coff_tic6x_relocs, coff_eval_tic6x},
      {2, &coff_tic6x_relocs, coff_eval_tic6x},    {3, &coff_tic3x_relocs, coff_eval_tic3x},
      {6, &coff_tic6x_relocs, coff_eval_tic6x},    {28, &coff_tic6x_relocs, coff_eval_tic28x},
      {54, &coff_tic54x_relocs, coff_eval_tic54x}, {55, &coff_tic55x_relocs, coff_eval_tic55x},
      {430, &coff_tic55x_relocs, coff_eval_tic6x}, {470, &coff_tic55x_relocs, coff_eval_tic55x},
      {-1, &coff_tic6x_relocs, coff_eval_tic6x},   {999, &coff_tic6x_relocs, coff_eval_tic6x},
  };
  auto in = [](const set_t &s, uint32_t m) { return std::find(s.begin(), s.end(), uint16_t(m)) != s.end(); };
  for ( uint32_t m = 0; m <= 0xFFFF; m++ )
  {
    // Byte order and processor code are varied for every magic, not just for those that depend on
    // them, so a selector that looked at them for the wrong machine would be caught.
    for ( bool swapped : {false, true} )
    {
      for ( const ti_row_t &ti : ti_rows )
      {
        // The answer for a magic that none of the special cases below matches.
        const coff_reloc_names_t *names = &coff_generic_relocs;
        coff_reloc_eval_t eval = coff_eval_general;
        for ( const row_t &r : rows )
        {
          if ( in(r.magics, m) )
          {
            names = r.names;
            eval = r.eval;
          }
        }
        // Kept out of the rows because its answer depends on the header's byte order, which a row
        // cannot express.
        if ( m == 0x0160 )
        {
          // the little-endian magic is the i960's, the big-endian one a MIPS ECOFF's
          names = swapped ? nullptr : &coff_i960_relocs;
          eval = swapped ? coff_eval_nothing : coff_eval_i960;
        }
        // These magics have no row either; their answer comes from the processor code of the
        // innermost loop.
        if ( m == 0x0093 || m == 0x00C1 || m == 0x00C2 )
        {
          names = m == 0x0093 ? &coff_generic_relocs : ti.names;
          eval = ti.eval;
        }
        coff_reloc_kind_t k = find_coff_reloc_kind(uint16_t(m), ti.code, swapped);
        // An assertion instead of an expectation: the loops make 65536 * 2 * 12 comparisons, and
        // one wrong table entry could otherwise print a failure for each combination. The first
        // mismatch ends the test.
        ASSERT_EQ(k.names, names) << std::hex << m << " swapped " << swapped << std::dec << " ti " << ti.code;
        ASSERT_EQ(k.eval, eval) << std::hex << m << " swapped " << swapped << std::dec << " ti " << ti.code;
      }
    }
  }
}

// What every machine's relocation evaluator reads, for every type: how many bytes past the place
// it needs, whether the entry is a pair entry, whether it warns, and the addend on two byte
// patterns in both byte orders (the last column with a one-byte entry size instead of 20 bits).
// A type without a row reads as its evaluator's `other` row.
struct reloc_outcome_t {
  // The smallest number of bytes with which the evaluation finishes; -1 if even 16 are too few.
  int needs;
  bool paired;
  bool warns;
  // In order: first pattern little-endian, first pattern big-endian, second pattern little-endian,
  // second pattern big-endian, then the first pattern little-endian again with an 8-bit entry
  // size.
  int64_t value[5];
  bool operator==(const reloc_outcome_t &) const = default;
};

reloc_outcome_t evaluate_outcome(coff_reloc_eval_t eval, uint16_t type)
{
  // The first pattern begins with a byte whose top bit is set and the second with one whose top
  // bit is clear, so sign extension is visible. As a little-endian 32-bit field the first is
  // 0xB4A39281, which reads as -0x4B5C6D7F, and the second is 0x4C5D6E7F, which stays positive.
  static const uint8_t patterns[2][16] = {
      {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70},
      {0x7F, 0x6E, 0x5D, 0x4C, 0x3B, 0x2A, 0x19, 0x08, 0xF7, 0xE6, 0xD5, 0xC4, 0xB3, 0xA2, 0x91, 0x80},
  };
  coff_reloc rel;
  rel.type = type;
  // The size is stored less one, so 19 stands for 20 bits. The evaluators that follow it take the
  // low 20 bits of 0xB4A39281, which are 0x39281.
  rel.size_minus_1 = 19;
  // A value that is easy to spot in a result. Type 85 of the TMS320C6 evaluator yields 0x47255A5A:
  // 16 bits taken from the place as the high half, and this displacement as the low half.
  rel.disp = 0x5A5A;
  // The field read from bytes held in memory (the listing's way) and from the stream agree.
  auto value_of = [&](const uint8_t *bytes, size_t size, bool big_endian) {
    // A new stream for each call, cut to the size asked for, so that reading too far fails instead
    // of finding more of the pattern.
    linput_owner_t li(linput_from_memory(bytes, size));
    coff_reloc_span_t span{bytes, 0, size};
    // With the span the bytes come from memory and without it from the stream. If either way runs
    // out of bytes the exception leaves the lambda, so a size counts as enough when both succeed.
    coff_reloc_value_t held = evaluate_coff_reloc(eval, li.get(), 0, big_endian, rel, &span);
    coff_reloc_value_t read = evaluate_coff_reloc(eval, li.get(), 0, big_endian, rel);
    EXPECT_EQ(held.value, read.value) << eval << " " << rel.type;
    EXPECT_EQ(held.paired, read.paired);
    return read;
  };
  reloc_outcome_t o = {};
  // -1 keeps the search below going; the first size that works replaces it and ends the loop.
  o.needs = -1;
  for ( int k = 0; k <= 16 && o.needs < 0; k++ )
  {
    // A read that fails prints its error before it throws; the capture keeps these expected
    // messages out of the test's output.
    capture_stdout_t cap;
    try
    {
      value_of(patterns[0], size_t(k), false);
      o.needs = k;
    }
    catch ( const exit_request_t & )
    {}
  }
  {
    capture_stdout_t cap;
    coff_reloc_value_t v = value_of(patterns[0], 16, false);
    // With all 16 bytes available no read can fall short, so whatever is printed now is a warning
    // about the type itself.
    o.warns = !cap.text().empty();
    o.paired = v.paired;
    o.value[0] = v.value;
  }
  o.value[1] = value_of(patterns[0], 16, true).value;
  o.value[2] = value_of(patterns[1], 16, false).value;
  o.value[3] = value_of(patterns[1], 16, true).value;
  // Now 8 bits. An evaluator that follows the entry's size changes its answer from 0x39281 to the
  // sign-extended byte 0x81, which is -0x7F; the others repeat value[0].
  rel.size_minus_1 = 7;
  o.value[4] = value_of(patterns[0], 16, false).value;
  return o;
}

// Outcomes are compared as text so that a failure shows every part of both sides at once. The
// buffer is ample: five 64-bit numbers with their blanks take at most 105 characters, and the
// words before them about 30.
std::string outcome_text(const reloc_outcome_t &o)
{
  char b[200];
  snprintf(b, sizeof(b), "needs %d%s%s %lld %lld %lld %lld %lld", o.needs, o.paired ? " paired" : "",
           o.warns ? " warns" : "", (long long)o.value[0], (long long)o.value[1], (long long)o.value[2],
           (long long)o.value[3], (long long)o.value[4]);
  return b;
}

TEST(CoffRelocEval, EveryTypeOfEveryMachine)
{
  // Marks an evaluator's fallback row. It cannot be mistaken for a relocation type, since the
  // types tried below start at 0.
  constexpr int other = -1;
  // The values can be worked out from the two patterns. PowerPC type 6 keeps 26 bits and extends
  // bit 25: 0xB4A39281 gives 0xA39281, while 0x7F6E5D4C gives 0x036E5D4C less 0x4000000, which is
  // -0x91A2B4. Alpha type 8 keeps 14 bits, so 0x9281 gives 0x1281.
  struct row_t {
    coff_reloc_eval_t eval;
    int type;
    // A pair entry reads nothing and has the value 0, as in PowerPC type 18. Needing bytes and
    // having a value are separate matters: ADI type 5 needs one byte and still yields 0.
    reloc_outcome_t outcome;
  } rows[] = {
      {coff_eval_general, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_general, 6, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_general, 15, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_general, 16, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_general, 18, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_general, 19, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_general, 20, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_nothing, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_i386, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_i386, 1, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_i386, 2, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_i386, 6, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_i386, 7, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_i386, 11, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_i386, 12, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_i386, 19, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_i386, 20, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_amd64, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_amd64,
       1,
       {8,
        false,
        false,
        {-0x718293A4B5C6D7F, -0x7E6D5C4B3A291808, 0x8192A3B4C5D6E7F, 0x7F6E5D4C3B2A1908, -0x718293A4B5C6D7F}}},
      {coff_eval_amd64, 2, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_amd64, 3, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_amd64, 4, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_amd64, 5, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_amd64, 6, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_amd64, 7, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_amd64, 8, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_amd64, 9, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_amd64, 11, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_arm_pe, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_arm_pe, 2, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_arm_pe, 15, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_arm_pe, 16, {8, false, false, {0x76C53281, 0x67F823B4, -0x65C42181, -0x56F712B4, 0x76C53281}}},
      {coff_eval_arm_pe, 17, {8, false, false, {0x5FE713A3, 0x6EF822B4, -0x4FE603A3, -0x5EF712B4, 0x5FE713A3}}},
      {coff_eval_ppc_pe, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_ppc_pe, 2, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_ppc_pe, 6, {4, false, false, {0xA39281, 0x192A3B4, 0x5D6E7F, -0x91A2B4, 0xA39281}}},
      {coff_eval_ppc_pe, 8, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_ppc_pe, 16, {4, false, false, {0xB4A3, 0xA3B4, 0x4C5D, 0x5D4C, 0xB4A3}}},
      {coff_eval_ppc_pe, 17, {4, false, false, {0xB4A3, 0xA3B4, 0x4C5D, 0x5D4C, 0xB4A3}}},
      {coff_eval_ppc_pe, 18, {0, true, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_sh_pe, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_sh_pe, 2, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_sh_pe, 16, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_mips_wince, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_mips_wince, 1, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_mips_wince, 2, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_mips_wince, 3, {4, false, false, {0xB4000000, 0x80000000, 0x4C000000, 0x7C000000, 0xB4000000}}},
      {coff_eval_mips_wince, 4, {2, false, false, {0x9281, 0x8192, 0x6E7F, 0x7F6E, 0x9281}}},
      {coff_eval_mips_wince, 5, {2, false, false, {0x9281, 0x8192, 0x6E7F, 0x7F6E, 0x9281}}},
      {coff_eval_mips_wince, 13, {2, false, false, {0x9281, 0x8192, 0x6E7F, 0x7F6E, 0x9281}}},
      {coff_eval_mips_wince, 34, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_mips_wince, 37, {0, true, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_alpha_nt, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_alpha_nt, 1, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_alpha_nt,
       2,
       {8,
        false,
        false,
        {-0x718293A4B5C6D7F, -0x7E6D5C4B3A291808, 0x8192A3B4C5D6E7F, 0x7F6E5D4C3B2A1908, -0x718293A4B5C6D7F}}},
      {coff_eval_alpha_nt, 3, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_alpha_nt, 7, {4, false, false, {0x39281, -0xD5C4C, -0x29181, 0xE5D4C, 0x39281}}},
      {coff_eval_alpha_nt, 8, {2, false, false, {0x1281, 0x192, -0x1181, -0x92, 0x1281}}},
      {coff_eval_alpha_nt, 10, {2, false, false, {0x9281, 0x8192, 0x6E7F, 0x7F6E, 0x9281}}},
      {coff_eval_alpha_nt, 11, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_alpha_nt, 12, {0, true, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_alpha_nt, 16, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_alpha_nt, 18, {2, false, false, {0x9281, 0x8192, 0x6E7F, 0x7F6E, 0x9281}}},
      {coff_eval_alpha_ecoff, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_alpha_ecoff, 1, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_alpha_ecoff,
       2,
       {8,
        false,
        false,
        {-0x718293A4B5C6D7F, -0x7E6D5C4B3A291808, 0x8192A3B4C5D6E7F, 0x7F6E5D4C3B2A1908, -0x718293A4B5C6D7F}}},
      {coff_eval_alpha_ecoff, 3, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_alpha_ecoff, 7, {4, false, false, {0x39281, -0xD5C4C, -0x29181, 0xE5D4C, 0x39281}}},
      {coff_eval_alpha_ecoff, 8, {2, false, false, {0x1281, 0x192, -0x1181, -0x92, 0x1281}}},
      {coff_eval_alpha_ecoff, 10, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_alpha_ecoff,
       11,
       {8,
        false,
        false,
        {-0x718293A4B5C6D7F, -0x7E6D5C4B3A291808, 0x8192A3B4C5D6E7F, 0x7F6E5D4C3B2A1908, -0x718293A4B5C6D7F}}},
      {coff_eval_i960, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_i960, 25, {4, false, false, {-0x5C6D7F, -0x6D5C4C, 0x5D6E7F, 0x6E5D4C, -0x5C6D7F}}},
      {coff_eval_gnu_sh, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_gnu_sh, 14, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_gnu_sh, 16, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_gnu_sh, 24, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_h8, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_h8, 15, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_h8, 16, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_h8, 17, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_h8, 18, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_h8, 19, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_h8, 20, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_epoc_arm, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_epoc_arm, 0, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_epoc_arm, 1, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_epoc_arm, 2, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_epoc_arm, 3, {4, false, false, {-0x5C6D7F, -0x6D5C4C, 0x5D6E7F, 0x6E5D4C, -0x5C6D7F}}},
      {coff_eval_epoc_arm, 6, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_epoc_arm, 11, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_epoc_arm, 12, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_epoc_arm, 13, {2, false, false, {0x281, 0x192, -0x181, -0x92, 0x281}}},
      {coff_eval_epoc_arm, 14, {4, false, false, {0x281946, 0x192768, -0x180746, -0x91568, 0x281946}}},
      {coff_eval_ebc, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_ebc, 1, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_ebc, 2, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_ebc, 4, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_z8k, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_z8k, 0, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_z8k, 1, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_z8k, 2, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_z8k, 3, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_z8k, 6, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_z8k, 7, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_xcoff, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_xcoff, 0, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 1, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 3, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 5, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 6, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 8, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 10, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 12, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 13, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 22, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 24, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 25, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 26, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 27, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 48, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_xcoff, 49, {4, false, false, {0x39281, 0x2A3B4, -0x29181, -0x1A2B4, -0x7F}}},
      {coff_eval_tic6x, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_tic6x, 6, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_tic6x, 15, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_tic6x, 16, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_tic6x, 17, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_tic6x, 18, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_tic6x, 19, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_tic6x, 20, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_tic6x, 21, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_tic6x, 84, {4, false, false, {0x4725, 0x2547, 0xBADC, 0xDCBA, 0x4725}}},
      {coff_eval_tic6x, 85, {4, false, false, {0x47255A5A, 0x25475A5A, -0x4523A5A6, -0x2345A5A6, 0x47255A5A}}},
      {coff_eval_tic54x, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_tic54x, 41, {1, false, false, {0x81, 0x81, 0x7F, 0x7F, 0x81}}},
      {coff_eval_tic54x, 43, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_tic54x, 44, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_tic3x, other, {1, false, false, {0x81, 0x81, 0x7F, 0x7F, 0x81}}},
      {coff_eval_tic3x, 17, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_tic55x, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_tic55x, 5, {3, false, false, {0x9281A3, 0x8192A3, 0x6E7F5D, 0x7F6E5D, 0x9281A3}}},
      {coff_eval_tic55x, 16, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_tic55x, 17, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_tic55x, 22, {4, false, false, {0x140CA3, 0xC93B4, -0xC03A3, -0x48AB4, 0x140CA3}}},
      {coff_eval_tic55x, 124, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_tic55x, 137, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_tic55x, 139, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_tic55x, 142, {1, false, false, {-0x7F, -0x7F, 0x7F, 0x7F, -0x7F}}},
      {coff_eval_tic55x, 149, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_tic28x, other, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_tic28x, 16, {2, false, false, {-0x6D7F, -0x7E6E, 0x6E7F, 0x7F6E, -0x6D7F}}},
      {coff_eval_tic28x, 17, {4, false, false, {-0x4B5C6D7F, -0x7E6D5C4C, 0x4C5D6E7F, 0x7F6E5D4C, -0x4B5C6D7F}}},
      {coff_eval_tic28x, 95, {2, false, false, {0x10092, 0x10092, 0x3F006E, 0x3F006E, 0x10092}}},
      {coff_eval_adi21k, other, {0, false, true, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_adi21k, 1, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_adi21k, 2, {1, false, false, {0x81, 0x81, 0x7F, 0x7F, 0x81}}},
      {coff_eval_adi21k, 3, {1, false, false, {0x81, 0x81, 0x7F, 0x7F, 0x81}}},
      {coff_eval_adi21k, 5, {1, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
      {coff_eval_adi21k, 6, {1, false, false, {0x81, 0x81, 0x7F, 0x7F, 0x81}}},
      {coff_eval_adi21k, 7, {0, false, false, {0x0, 0x0, 0x0, 0x0, 0x0}}},
  };
  std::vector<int> types;
  // The range goes well past 149, the highest type with a row of its own, so that the fallback is
  // tried on both sides of the known types. 0xFFFF adds the largest type the field can hold.
  for ( int t = 0; t < 300; t++ )
    types.push_back(t);
  types.push_back(0xFFFF);
  // Walks the evaluators by number, so a new one is covered as soon as coff_eval_count includes
  // it.
  for ( int e = 0; e < coff_eval_count; e++ )
  {
    const reloc_outcome_t *others = nullptr;
    for ( const row_t &r : rows )
      if ( r.eval == e && r.type == other )
        others = &r.outcome;
    // An evaluator without a fallback row stops the test here, because want would otherwise be
    // null for its unlisted types. Adding an evaluator therefore means adding at least this row.
    ASSERT_NE(others, nullptr) << e;
    for ( int t : types )
    {
      // The fallback is expected until a row for this very type replaces it.
      const reloc_outcome_t *want = others;
      for ( const row_t &r : rows )
        if ( r.eval == e && r.type == t )
          want = &r.outcome;
      reloc_outcome_t got = evaluate_outcome(coff_reloc_eval_t(e), uint16_t(t));
      EXPECT_EQ(outcome_text(got), outcome_text(*want)) << "evaluator " << e << " type " << t;
    }
  }
}

// The memory space that starts a Zilog section's flags: each machine group tries its space bits
// in its own order and names a default when none is set.
TEST(CoffZilog, SectionSpaces)
{
  // Many rows set two or more space bits at once, and the expected name is that of the bit tested
  // first; the chain of such rows fixes the order. For 0x8000, 0x80000 wins over 0x20000 and
  // 0x20000 wins over 0x40000. The same bit is named differently by group: 0x80000 is ROMB, ROM or
  // RAMW.
  struct case_t {
    uint16_t magic;
    uint32_t flags;
    // Starts with a blank because it is appended to other text. A machine without a default gives
    // an empty string rather than null, as in the last row.
    const char *space;
  } cases[] = {
      {0x8000, 0, " DBG"},
      {0x8000, 0x10000 | 0x80000, " ROMW"},
      {0x8000, 0x80000 | 0x20000, " ROMB"},
      {0x8000, 0x20000 | 0x40000, " RAM0"},
      {0x8000, 0x40000 | 0x100000, " RAM1"},
      {0x8000, 0x100000 | 0x200000, " XDATA"},
      {0x8000, 0x200000, " RFILE"},
      {0x8000, 0x400000 | 0xFFFF, " DBG"},
      {0x8001, 0x80000, " ROMB"},
      {0x808C, 0x100000, " XDATA"},
      {0x8E00, 0x20000, " RAM0"},
      {0x8C00, 0x10000 | 0x80000, " ROMW"},
      {0x8C25, 0x80000 | 0x400000, " RAMW"},
      {0x8C25, 0x400000, " UNKNOWN"},
      {0x8C50, 0x20000 | 0x40000 | 0x100000 | 0x200000, " DBG"},
      {0x8180, 0x80000 | 0x20000, " ROM"},
      {0x8180, 0x20000 | 0x40000, " INTIO"},
      {0x8180, 0x40000, " EXTIO"},
      {0x8180, 0x100000 | 0x200000, " XDATA"},
      {0x8380, 0x200000, " RFILE"},
      {0x8380, 0x400000, " DBG"},
      {0x8380, 0x10000, " ROMW"},
      {0x8462, 0x10000 | 0x80000, " ROMW"},
      {0x8462, 0x80000 | 0x20000, " RAMW"},
      {0x8462, 0x20000 | 0x40000, " RAM0"},
      {0x8462, 0x40000, " RAM1"},
      {0x8462, 0x100000 | 0x200000 | 0x400000, ""},
  };
  for ( const case_t &c : cases )
  {
    EXPECT_STREQ(zilog_section_space(c.magic, c.flags), c.space) << std::hex << c.magic << " " << c.flags;
  }
}

TEST(CoffClassify, TiTargets)
{
  // For 0x00C1 and 0x00C2 the word after the 20-byte header is a target id that selects the
  // processor code and the table row. The magic 0x0093 has no such word and stands for code 3 by
  // itself.
  struct case_t {
    uint16_t magic;
    uint16_t target;
    int code;
    int row;
  } cases[] = {
      {0x00C2, 0x0099, 6, 0},   {0x00C2, 0x0097, 470, 3}, {0x00C1, 0x009C, 55, 2}, {0x00C2, 0x009D, 28, 6},
      {0x00C2, 0x00A0, 430, 4}, {0x00C1, 0x0092, 54, 1},  {0x0093, 0, 3, 5},
  };
  for ( const case_t &c : cases )
  {
    bytes_t b = plain(c.magic, 0x0100);
    // Offset 20 is where the optional header or first section header would begin in other objects,
    // so the word is written just for the two magics that have it.
    if ( c.magic != 0x0093 )
      put16(b, 20, c.target);
    classified_t got = classify(b);
    EXPECT_EQ(got.result, 0) << std::hex << c.target;
    EXPECT_EQ(got.mode, c.code) << std::hex << c.target;
    EXPECT_EQ(got.ti_row, c.row) << std::hex << c.target;
  }
  // An unknown target id ends in a fatal error, unlike an unknown magic, which classify() answers
  // with -1. The capture is set up first so that the message can be checked after the throw.
  bytes_t bad = plain(0x00C2, 0x0100);
  put16(bad, 20, 0x1234);
  capture_stdout_t cap;
  EXPECT_THROW(classify(bad), exit_request_t);
  EXPECT_NE(cap.text().find("Unknown TMS target id 0x1234"), std::string::npos);
}

// A header that starts with 0 and 0xFFFF, so the magic cannot tell what it is; the version at 4
// and the class id at 12 decide. An ordinary header follows at 32 for the embedded form.
bytes_t anonymous(uint16_t version, const uint8_t *clsid)
{
  bytes_t b(400, 0);
  put16(b, 2, 0xFFFF);
  put16(b, 4, version);
  put16(b, 6, 0x8664);
  memcpy(&b[12], clsid, 16);
  // In the embedded form offset 44 is byte 12 of the header at 32, its symbol count. Writing the
  // bigobj section count there for version 1 would announce a symbol that does not exist.
  if ( version >= 2 )
    put32(b, 44, 1); // bigobj section count
  put16(b, 32, 0x8664);
  put16(b, 34, 1); // embedded header section count
  return b;
}

TEST(CoffClassify, AnonymousHeaders)
{
  static const uint8_t bigobj[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                     0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};
  static const uint8_t embedded[16] = {0x38, 0xFE, 0xB3, 0x0C, 0xA5, 0xD9, 0xAB, 0x4D,
                                       0xAC, 0x9B, 0xD6, 0xB6, 0x22, 0x26, 0x53, 0xC2};
  // The class id and the version have to agree; the next check uses the same class id with version
  // 1 and is refused.
  classified_t big = classify(anonymous(2, bigobj));
  EXPECT_EQ(big.result, 0);
  EXPECT_EQ(big.header.kind, 3);
  EXPECT_EQ(big.header.nsects, 1u);
  // a bigobj header of version 1 is tried as an embedded header and fails on its class id
  EXPECT_EQ(classify(anonymous(1, bigobj)).result, -1);
  classified_t emb = classify(anonymous(1, embedded));
  EXPECT_EQ(emb.result, 0);
  // The kind sets the embedded form apart from bigobj, which has kind 3; the result is 0 for both.
  EXPECT_EQ(emb.header.kind, 9);
}

// The 20-byte header and the data it announces must fit in the archive member: 20 + 10 fits in 30,
// while 11 bytes of data, or a member of 20, does not. Data of size 0 is refused as well. An
// unknown machine passes just with accept set, but machine 0 passes without it.
TEST(CoffShortImport, Recognition)
{
  struct case_t {
    uint32_t size_of_data;
    uint64_t member;
    uint16_t machine;
    bool accept;
    const char *name;
  } cases[] = {
      {10, 30, 0x014C, false, "X386MAGIC"},
      {11, 30, 0x014C, false, nullptr},
      {0, 30, 0x014C, false, nullptr},
      {10, 20, 0x014C, false, nullptr},
      {10, 30, 0x1234, false, nullptr},
      {10, 30, 0x1234, true, "Unknown COFF machine"},
      {10, 30, 0x0000, false, "Unknown COFF machine"},
  };
  for ( const case_t &c : cases )
  {
    // The two leading zero bytes and the 0xFFFF after them mark the header; the machine is at 6
    // and the data size at 12.
    bytes_t h(20, 0);
    put16(h, 2, 0xFFFF);
    put16(h, 6, c.machine);
    put32(h, 12, c.size_of_data);
    // The answer is the machine's name, or null when the header is not a short import, so one call
    // both tests and names.
    const char *n = is_short_import_object(h.data(), c.member, 0, c.accept);
    if ( c.name == nullptr )
    {
      EXPECT_EQ(n, nullptr) << c.size_of_data << " " << c.member;
    }
    else
    {
      EXPECT_STREQ(n, c.name);
    }
  }
}

// 18-byte entries followed by a string table.
bytes_t symbol_block(const std::vector<std::string> &names, const std::string &strings, uint32_t strlen_word)
{
  // A name starting with # stands for an offset into the string table: the first four bytes of the
  // entry stay zero and the number goes into the next four. Another name is stored inline, cut to
  // 8 bytes, and has no terminator when it fills them.
  bytes_t b;
  for ( const std::string &n : names )
  {
    bytes_t e(18, 0);
    if ( n.size() > 0 && n[0] == '#' )
      put32(e, 4, uint32_t(std::stoul(n.substr(1)))); // string offset form
    else
      memcpy(e.data(), n.data(), n.size() < 8 ? n.size() : 8);
    // Storage class 2, external. The byte after it, the number of auxiliary entries, stays 0, so
    // every name here is exactly one entry.
    e[16] = 2;
    b.insert(b.end(), e.begin(), e.end());
  }
  // The length word is the caller's and need not match the strings, which lets a test announce
  // more than there is. It counts its own four bytes, so the first string is at offset 4.
  bytes_t s(4, 0);
  put32(s, 0, strlen_word);
  b.insert(b.end(), s.begin(), s.end());
  b.insert(b.end(), strings.begin(), strings.end());
  return b;
}

TEST(CoffSymbols, FromMemory)
{
  coff_reader_t r;
  char buf[64];
  {
    // all names inline and exactly four bytes after the symbols
    bytes_t b = symbol_block({"main", "x"}, "", 4);
    // Two entries of 18 bytes and the length word make 40 bytes, the smallest block that holds two
    // symbols.
    EXPECT_NE(coff_symbols_from_memory(&r, b.data(), 2, b.size(), false), nullptr);
    EXPECT_STREQ(coff_symbol_name(r.symtab.get(), 1, buf, sizeof(buf)), "x");
    // one name in the string table with nothing after the length word
    bytes_t c = symbol_block({"#4"}, "", 4);
    // Offset 4 is the first place after the length word, and there the block ends. The name cannot
    // be resolved, so the whole block is refused.
    EXPECT_EQ(coff_symbols_from_memory(&r, c.data(), 1, c.size(), false), nullptr);
  }
}

TEST(CoffSymbols, StringTableAndSectionNames)
{
  coff_reader_t r;
  // strings: length word (4 bytes) then "first\0second\0"
  bytes_t b = symbol_block({"#4", "#10"}, std::string("first\0second\0", 13), 17);
  // The first string takes offsets 4 to 9 and the second 10 to 16, which makes the length 17. An
  // assertion, because the symbol table is used directly below.
  ASSERT_NE(coff_symbols_from_memory(&r, b.data(), 2, b.size(), false), nullptr);
  char buf[1024];
  EXPECT_STREQ(coff_symbol_name(r.symtab.get(), 0, buf, sizeof(buf)), "first");
  EXPECT_STREQ(coff_symbol_name(r.symtab.get(), 1, buf, sizeof(buf)), "second");
  // Two symbols were loaded, so index 2 is the first one out of range.
  EXPECT_EQ(coff_symbol_name(r.symtab.get(), 2, buf, sizeof(buf)), nullptr);
  // After one slash the offset is decimal. After two it is in base-64 digits, where A is 0, E is 4
  // and K is 10. Offsets 0 and 3 point into the length word and give an empty name, as do offsets
  // past the table, negative ones and a bad digit. Without a slash the field is the name itself,
  // even when its 8 bytes leave no room for a terminator.
  struct case_t {
    const char *raw;
    const char *name;
  } cases[] = {
      {"/4", "first"},
      {"/10", "second"},
      {"/0", ""},
      {"/3", ""},
      {"/9999", ""},
      {"/-5", ""},
      {".text", ".text"},
      {"12345678", "12345678"},
      // offsets in base-64 digits after "//"
      {"//AAAAAE", "first"},
      {"//AAAAAK", "second"},
      {"//AAAAAA", ""},
      {"//AAA!AK", ""},
      {"//", ""},
      {"//K", "second"},
  };
  for ( const case_t &c : cases )
  {
    uint8_t raw[8] = {};
    // Copied without the terminator, since a full-width name has none in the file; the zeros set
    // above end the shorter ones.
    memcpy(raw, c.raw, strlen(c.raw));
    EXPECT_STREQ(coff_section_name(&r, raw, 8, buf, sizeof(buf)), c.name) << c.raw;
  }
  // A buffer of 4 holds three characters and the terminator, so "first" is cut and still properly
  // ended.
  EXPECT_STREQ(string_at(r.symtab.get(), buf, 4, 4), "fir");
}

// One report as the callback received it. The code -1 means that nothing has been reported since
// the last reset.
struct reported_anomaly_t {
  int code = -1;
  uint64_t a = 0, b = 0;
};
namespace {
// The callback gets no context argument, so the report is left here. Each check resets it first,
// or a report from the check before could pass for a new one.
reported_anomaly_t last_anomaly;

void record_anomaly(coff_anomaly_t code, uint64_t a, uint64_t b) { last_anomaly = {int(code), a, b}; }
} // namespace

// The reader reports what it reads past and prints nothing itself; the COFF printers show
// the report in the words of the dump.
TEST(CoffSymbols, MemoryBlockChecks)
{
  coff_reader_t r;
  r.anomaly_cb = record_anomaly;
  // The length word claims 100 bytes but 36 follow it. The block is still accepted: a string table
  // that is too short is reported and cut, while a symbol table that does not fit is refused.
  bytes_t b = symbol_block({"#4"}, std::string(36, 'a'), 100);
  {
    capture_stdout_t cap;
    last_anomaly = {};
    ASSERT_NE(coff_symbols_from_memory(&r, b.data(), 1, b.size(), false), nullptr);
    EXPECT_EQ(last_anomaly.code, int(coff_anomaly_string_table_truncated));
    EXPECT_EQ(last_anomaly.a, 100u);
    EXPECT_EQ(last_anomaly.b, 36u);
    EXPECT_EQ(cap.text(), "");
  }
  // The 4 bytes of the length word, the 36 that were there and one more, which the letters need to
  // end as a string because they contain no zero.
  EXPECT_EQ(r.symtab->strings.size(), 41u);
  // No symbols at all; a count whose size overflows, since 238609295 * 18 is 2^32 + 14 and would
  // pass as 14 in 32 bits; and two symbols, 36 bytes, with three bytes or none left for the length
  // word.
  struct case_t {
    uint32_t count;
    size_t size;
  } bad[] = {{0, 40}, {238609295, 40}, {2, 39}, {2, 36}};
  for ( const case_t &c : bad )
  {
    capture_stdout_t cap;
    last_anomaly = {};
    EXPECT_EQ(coff_symbols_from_memory(&r, b.data(), c.count, c.size, false), nullptr);
    EXPECT_EQ(last_anomaly.code, int(coff_anomaly_symbol_block_overflow)) << c.count << " " << c.size;
    EXPECT_EQ(cap.text(), "") << c.count << " " << c.size;
  }
  // The meaning of a and b depends on the code, so each text shows which number goes where: 100 is
  // the claimed length and 36 what is left, while for a short read 10 is what was read and 36 what
  // was wanted.
  struct text_case_t {
    coff_anomaly_t code;
    uint64_t a, b;
    const char *text;
  } texts[] = {
      {coff_anomaly_symbol_block_overflow, 0, 0, "Bad file (integer overflow)"},
      {coff_anomaly_string_table_truncated, 100, 36,
       "Corrupt string table length: 100 (only 36 bytes left). Truncating."},
      {coff_anomaly_short_symbol_read, 10, 36, "Read error (only 10 bytes of 36 could be read)"},
  };
  for ( const text_case_t &c : texts )
  {
    capture_stdout_t cap;
    print_coff_anomaly(c.code, c.a, c.b);
    EXPECT_NE(cap.text().find(c.text), std::string::npos) << c.text;
  }
}

namespace {
// Stands in for a caller that gives up on the first report, so that the exception passes through
// the reader while it is still working.
void throw_on_anomaly(coff_anomaly_t, uint64_t, uint64_t) { throw loader_failure_t(); }
} // namespace

// The reader owns what it has read: a failure that unwinds through it in the middle of a read
// (a loader failure, or the exit of a fatal read error) leaves no block and no stream behind.
// The sanitizer build checks the blocks; the stream count is checked here.
TEST(CoffReader, FailureMidReadLeavesNothingBehind)
{
  // Compared at the end instead of with zero, so streams that other tests may hold do not matter.
  int open_before = linput_open_count();
  {
    // a loader failure thrown while the symbols are already converted
    coff_reader_t r;
    r.anomaly_cb = throw_on_anomaly;
    // The length 100 again exceeds the 36 bytes present. That is what triggers the report, and
    // with it the throw.
    bytes_t b = symbol_block({"#4", "#4"}, std::string(36, 'a'), 100);
    EXPECT_THROW(coff_symbols_from_memory(&r, b.data(), 2, b.size(), false), loader_failure_t);
  }
  {
    // a fatal read error after the symbols and the string table are loaded from the stream
    bytes_t file(20, 0);
    // An 18-byte entry, the length word and "name" with its terminator, 27 bytes in all. After the
    // 20 bytes of header the file is 47 bytes long.
    bytes_t table = symbol_block({"#4"}, std::string("name\0", 5), 9);
    file.insert(file.end(), table.begin(), table.end());
    // Outside the try block, so that the message survives the unwinding and can be compared
    // afterwards.
    capture_stdout_t cap;
    try
    {
      // The stream's owner is declared before the reader, so unwinding destroys the reader first,
      // while the stream is still open.
      linput_owner_t li(linput_from_memory(file.data(), file.size()));
      coff_reader_t r(li.get(), 0);
      // No header is classified here, so the fields that loading the symbols depends on are set by
      // hand.
      r.header.magic = 0x014C;
      r.header.symptr = 20;
      r.header.nsyms = 1;
      ASSERT_TRUE(load_coff_symbols(r.symtab.get(), li.get(), r.header, false));
      char name[16];
      EXPECT_STREQ(coff_symbol_name(r.symtab.get(), 0, name, sizeof(name)), "name");
      // Gives the reader further blocks of its own, so that the failure below has more than the
      // symbols to release.
      r.sections.assign(4, coff_section());
      r.section_info->assign(5, coff_section_info());
      coff_section s;
      // 4096 bytes from offset 8 of a 47-byte stream: the start is valid and the end is not, so
      // the failure comes from the read itself.
      s.size = 0x1000;
      s.scnptr = 8;
      mem_block_t data = read_section_data(li.get(), s);
      // Reached just when the read did not fail; without this line the test could pass without
      // having tried the unwinding.
      ADD_FAILURE() << "the section runs past the end of the stream";
    }
    catch ( const exit_request_t & )
    {}
    EXPECT_EQ(cap.text(), "Error: unexpected end of file reading section data (4096 bytes at offset 0x8)\n");
  }
  EXPECT_EQ(linput_open_count(), open_before);
}

// Takes one entry of each layout apart. In the XCOFF size byte 0x9F the top bit becomes the flag
// and the low five bits give 31, so the length is 32. In the 8-byte MIPS entry the byte 0xA0 holds
// the external flag in its top bit and type 4 in the bits from 3 up; the big-endian form packs the
// same two as 0x09.
TEST(CoffRecords, RelocationLayouts)
{
  struct case_t {
    uint16_t magic;
    bool swapped;
    bytes_t raw;
    uint64_t vaddr;
    uint16_t type;
    // The length in bits, one more than the stored field. It is 1 in the rows whose entry carries
    // no length.
    int len;
    int flag;
    int64_t symndx; // -1: not checked
    int64_t next;   // the stream position after the entry
  } cases[] = {
      // XCOFF: r_rsize 0x9F is a signed 32-bit field
      {0x01DF, true, {0, 0, 0, 4, 0, 0, 0, 1, 0x9F, 0x00}, 4, 0, 32, 1, 1, 10},
      // XCOFF64 gives the same result for the same byte
      {0x01F7, true, {0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 1, 0x9F, 0x03}, 8, 3, 32, 1, 1, 14},
      // a 10-byte entry keeps its address sign-extended
      {0x014C, false, {0, 0, 0, 0x80, 1, 0, 0, 0, 20, 0}, 0xFFFFFFFF80000000ull, 20, 1, 0, 1, 10},
      // Alpha ECOFF GPDISP: the symbol index holds the field length, the section is *ABS*
      {0x0183, false, {8, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 6, 0, 0, 0}, 8, 6, 17, 0, 14, 16},
      // MIPS ECOFF, 8 bytes: little-endian REFHI against external symbol 1 (objdump: REFHI h)
      {0x0162, false, {0x18, 0, 0, 0, 0x01, 0, 0, 0xA0}, 0x18, 4, 1, 1, 1, 8},
      // the same entry big-endian
      {0x0160, true, {0, 0, 0, 0x18, 0, 0, 0x01, 0x09}, 0x18, 4, 1, 1, 1, 8},
      // little-endian GPREL against section 6 (.bss), not external
      {0x0142, false, {0x1C, 0, 0, 0, 0x06, 0, 0, 0x30}, 0x1C, 6, 1, 0, 6, 8},
      // a 24-bit symbol index and the fifth type bit in each byte order
      {0x0162, false, {0, 0, 0, 0x80, 0x56, 0x34, 0x12, 0x84}, 0x80000000ull, 16, 1, 1, 0x123456, 8},
      {0x0163, true, {0x80, 0, 0, 0, 0x12, 0x34, 0x56, 0x21}, 0x80000000ull, 16, 1, 1, 0x123456, 8},
  };
  for ( const case_t &c : cases )
  {
    linput_t *li = linput_from_memory(c.raw.data(), c.raw.size());
    coff_file_header h;
    // The magic is the one header field given a value here; together with the byte order it
    // selects the layout.
    h.magic = c.magic;
    coff_reloc rel;
    read_relocs(li, h, &rel, 1, c.swapped);
    EXPECT_EQ(rel.vaddr, c.vaddr) << std::hex << c.magic;
    EXPECT_EQ(rel.type, c.type) << std::hex << c.magic;
    EXPECT_EQ(rel.size_minus_1 + 1, c.len) << std::hex << c.magic;
    EXPECT_EQ(rel.flag, c.flag) << std::hex << c.magic;
    if ( c.symndx >= 0 )
    {
      EXPECT_EQ(int64_t(rel.symndx), c.symndx) << std::hex << c.magic;
    }
    // The position shows how many bytes were really consumed, and the next check compares that
    // with the size reported for the layout. If they disagreed, code that steps through a table by
    // the reported size would drift off the entries.
    EXPECT_EQ(linput_tell(li), c.next) << std::hex << c.magic;
    EXPECT_EQ(int64_t(coff_reloc_entry_size(h, c.swapped)), c.next) << std::hex << c.magic;
    linput_close(li);
  }
}

// The relocation entries of fixed fields, read from the bytes 01 02 .. 10 in both header byte
// orders: where each layout keeps the address, symbol index, type, displacement and addend.
TEST(CoffRecords, FixedFieldRelocationLayouts)
{
  // As each input byte is one more than its offset, an expected value shows its own source: 0x0A09
  // is bytes 8 and 9 in little-endian order and 0x090A the same two in big-endian order.
  // Displacement and addend are 0 where a layout has none.
  struct case_t {
    uint16_t magic;
    bool swapped;
    uint32_t vaddr, symndx;
    uint16_t type, disp;
    uint32_t addend;
    // The size of the entry, 10, 12, 14 or 16 bytes, all within the 16 bytes of input, so no row
    // runs into the end of the stream.
    int64_t next;
  } cases[] = {
      // ADI 21k entries are little-endian whatever the header
      {0x521C, false, 0x04030201, 0x08070605, 0x0A09, 0, 0, 10},
      {0x521C, true, 0x04030201, 0x08070605, 0x0A09, 0, 0, 10},
      // EPOC ARM: the addend follows the type
      {0x0A00, false, 0x04030201, 0x08070605, 0x0A09, 0, 0x0E0D0C0B, 14},
      {0x0A00, true, 0x01020304, 0x05060708, 0x090A, 0, 0x0B0C0D0E, 14},
      // GNU SH and H8: the addend before the type
      {0x0500, false, 0x04030201, 0x08070605, 0x0E0D, 0, 0x0C0B0A09, 16},
      {0x8500, true, 0x01020304, 0x05060708, 0x0D0E, 0, 0x090A0B0C, 16},
      {0x0550, true, 0x01020304, 0x05060708, 0x0D0E, 0, 0x090A0B0C, 16},
      {0x8301, false, 0x04030201, 0x08070605, 0x0E0D, 0, 0x0C0B0A09, 16},
      // TI version 0: a 16-bit symbol index and a displacement
      {0x0093, false, 0x04030201, 0x0605, 0x0A09, 0x0807, 0, 10},
      {0x0093, true, 0x01020304, 0x0506, 0x090A, 0x0708, 0, 10},
      // TI versions 1 and 2: a 32-bit symbol index and a displacement
      {0x00C1, false, 0x04030201, 0x08070605, 0x0C0B, 0x0A09, 0, 12},
      {0x00C2, true, 0x01020304, 0x05060708, 0x0B0C, 0x090A, 0, 12},
      // Intel 960: 12 bytes, little-endian
      {0x0160, false, 0x04030201, 0x08070605, 0x0A09, 0, 0, 12},
      {0x0161, false, 0x04030201, 0x08070605, 0x0A09, 0, 0, 12},
  };
  const uint8_t raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for ( const case_t &c : cases )
  {
    linput_owner_t li(linput_from_memory(raw, sizeof(raw)));
    coff_file_header h;
    h.magic = c.magic;
    coff_reloc rel;
    read_relocs(li.get(), h, &rel, 1, c.swapped);
    EXPECT_EQ(rel.vaddr, c.vaddr) << std::hex << c.magic << " " << c.swapped;
    EXPECT_EQ(rel.symndx, c.symndx) << std::hex << c.magic << " " << c.swapped;
    EXPECT_EQ(rel.type, c.type) << std::hex << c.magic << " " << c.swapped;
    EXPECT_EQ(rel.disp, c.disp) << std::hex << c.magic << " " << c.swapped;
    EXPECT_EQ(rel.addend, c.addend) << std::hex << c.magic << " " << c.swapped;
    EXPECT_EQ(linput_tell(li.get()), c.next) << std::hex << c.magic << " " << c.swapped;
    EXPECT_EQ(int64_t(coff_reloc_entry_size(h, c.swapped)), c.next) << std::hex << c.magic << " " << c.swapped;
  }
}

TEST(CoffRecords, SectionLayouts)
{
  bytes_t ad(40, 0);
  // The flags are the last field of the 40-byte header. For this machine they are translated and
  // not passed on: 0x103 has to come out as 0x60.
  put32(ad, 36, 0x103);
  linput_t *li = linput_from_memory(ad.data(), ad.size());
  coff_file_header h;
  h.magic = 0x521C;
  coff_section s;
  coff_read_section_header(li, h, &s, false);
  EXPECT_EQ(s.flags, 0x60u);
  linput_close(li);

  bytes_t i960(88, 0);
  // The size field of the second header: 44 bytes for the first header and 16 into the next. If
  // the reader advanced by 40, it would pick up zeros instead.
  put32(i960, 44 + 16, 0x55);
  li = linput_from_memory(i960.data(), i960.size());
  h.magic = 0x0160;
  coff_read_section_header(li, h, &s, false);
  // Reads into the same section again, so s ends up holding the second header's fields.
  coff_read_section_header(li, h, &s, false);
  EXPECT_EQ(s.size, 0x55u); // the table advances 44 bytes per header
  linput_close(li);
}

// The name depends on more than the type. Type 80 has a name for TI code 6 and none for 55, and 17
// has one for magic 0x0160 just in little-endian form. Blanks at the end of a name and the >> that
// closes a cut text belong to the strings and are compared too.
TEST(CoffRelocNames, Tables)
{
  struct case_t {
    uint16_t magic;
    int ti;
    bool swapped;
    int type;
    const char *name;
  } cases[] = {
      {0x014C, 0, false, 20, "REL_I386_REL32"},
      {0x014C, 0, false, 7, "REL_I386_DIR32NB"},
      {0x014C, 0, false, 13, "IND24"},
      {0x014C, 0, false, 8, "OFF16"},
      {0x014C, 0, false, 22, nullptr},
      {0x8664, 0, false, 4, "REL32   "},
      {0x8664, 0, false, 17, nullptr},
      {0x00C2, 6, false, 80, "TMS320C6-Load or store long displacement"},
      {0x00C2, 55, false, 80, nullptr},
      {0x0160, 0, false, 17, "R_RELLONG"},
      {0x0160, 0, true, 17, nullptr},
      {0x01DF, 0, true, 0, "A(sym) Positive relocation."},
      {0x01DF, 0, true, 7, nullptr},
      {0x01DF, 0, true, 27, "A(sym) Branch absolute constant (modifiable BA fixed addre >>"},
      {0x01A2, 0, false, 0x8000, "REL_SHM_NOMODE"},
      {0x0500, 0, false, 1, nullptr},
      {0x8500, 0, false, 15, "RELBYTE"},
      {0x01F0, 0, false, 20, "REL_PPC_SECRELHI"},
      {0x01F0, 0, false, 8, nullptr},
      {0x01C4, 0, false, 22, nullptr},
      {0x01C4, 0, false, 21, "REL_ARM_BLX23T"},
      {0x0183, 0, false, 19, "ALPHA_R_IMMED"},
      {0x00C1, 3, false, 33, "PARTMS8"},
      {0x00C2, 54, false, 45, "EXTWORDMS7"},
      {0x00C2, 470, false, 0x400E, nullptr},
      {0x00C2, 470, false, 0x5002, "RM_DWARF_LENGTH"},
      {0x8000, 0, false, 7, "ZILOG_R_LSB"},
      {0x0A00, 0, false, 14, "RELOC_ARM_THUMB23"},
  };
  for ( const case_t &c : cases )
  {
    // The table can be null, as it is for 0x0160 with swapped set, and the lookup must then answer
    // null, just as it does for a type that a real table does not name.
    const char *n = coff_reloc_name(find_coff_reloc_kind(c.magic, c.ti, c.swapped).names, c.type);
    if ( c.name == nullptr )
    {
      EXPECT_EQ(n, nullptr) << std::hex << c.magic << " " << c.type;
    }
    else
    {
      EXPECT_STREQ(n, c.name) << std::hex << c.magic << " " << c.type;
    }
  }
}

} // namespace
