// The later blocks of the ELF dump, over in-memory section contents.
#include <gtest/gtest.h>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>
#include "formats/elf/elf_attributes.hpp"
#include "formats/elf/elf_cfi.hpp"
#include "formats/elf/elf_label_relocs.hpp"
#include "formats/elf/elf_extension.hpp"
#include "formats/elf/elf_groups.hpp"
#include "formats/elf/elf_mips.hpp"

namespace {

// Runs fn with stdout redirected and returns what it printed. The dump functions under test write
// to stdout rather than returning text, so the listing tests rest on this helper. Captures must
// not be nested, because gtest allows one stdout capture at a time.
std::string captured(const std::function<void()> &fn)
{
  // Text still waiting in the stdio buffer is pushed out before the redirection, so that it is not
  // counted as output of fn.
  fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  // What fn printed may still sit in the stdio buffer; it has to reach the capture before the
  // capture is read back.
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

using bytes_t = std::vector<uint8_t>;

// Appends v as four bytes, least significant first unless be is set. For example, 0x7FF0 with be
// gives 00 00 7F F0, and without it F0 7F 00 00.
void put32(bytes_t &b, uint32_t v, bool be = false)
{
  // The shift runs 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian; the cast keeps
  // the low byte of each shifted value.
  for ( int i = 0; i < 4; i++ )
    b.push_back(uint8_t(be ? v >> (24 - 8 * i) : v >> (8 * i)));
}

// Like put32 but for a field of n bytes. Bits of v above the field are dropped without notice, and
// n must not exceed 8, since a shift by 64 or more is undefined. 0x100 in two little-endian bytes
// gives 00 01.
void put_n(bytes_t &b, uint64_t v, int n, bool be = false)
{
  for ( int i = 0; i < n; i++ )
    b.push_back(uint8_t(be ? v >> (8 * (n - 1 - i)) : v >> (8 * i)));
}

// A record of .eh_frame at the end of b: the length (with dwarf64 the escape and an 8-byte
// length), the 4-byte CIE id or pointer and the body, padded to a multiple of 4.
void append_record(bytes_t &b, uint32_t id, bytes_t body, bool be = false, bool dwarf64 = false)
{
  // Size of the length field: 4 bytes, or 12 for the escape word plus the 8-byte length. Both are
  // multiples of 4, so the padding comes out the same in either format.
  size_t header = dwarf64 ? 12 : 4;
  // The filler 0 is also the opcode DW_CFA_nop, so padding shows up in the listings as nop lines.
  // A 14-byte body needs two filler bytes: 14 + 4 + 4 = 22, and the next multiple of 4 is 24.
  while ( (body.size() + 4 + header) % 4 != 0 )
    body.push_back(0);
  // The value 0xFFFFFFFF in the 4-byte length position announces that the real length follows in 8
  // bytes.
  if ( dwarf64 )
    put32(b, 0xFFFFFFFF, be);
  // The length counts the id and the padded body but not the length field itself. A body padded to
  // 16 bytes is stored as 20, or 0x14.
  put_n(b, body.size() + 4, dwarf64 ? 8 : 4, be);
  // The id stays 4 bytes wide in both formats, which is why the length above adds 4 in either
  // case.
  put32(b, id, be);
  b.insert(b.end(), body.begin(), body.end());
}

// An FDE for the CIE at 0 with the given instructions: pc begin 0x100 and range 0x20 in
// pc_size bytes each, an empty augmentation.
void append_fde(bytes_t &b, const bytes_t &insns, int pc_size = 4, bool be = false, bool dwarf64 = false)
{
  // Offset at which the new record will start. It must be read before append_record grows b,
  // because the CIE pointer is computed from it.
  uint32_t off = uint32_t(b.size());
  bytes_t f;
  // The stored value is the raw field; the encoding in the CIE decides what it is relative to.
  // With a pc-relative encoding, a field at section offset 0x1C in a section at 0x1000 yields
  // 0x1000 + 0x1C + 0x100 = 0x111C.
  put_n(f, 0x100, pc_size, be); // pc begin
  put_n(f, 0x20, pc_size, be);  // range
  f.push_back(0);               // augmentation length
  f.insert(f.end(), insns.begin(), insns.end());
  // A CIE pointer in .eh_frame is the distance from the pointer field itself back to the CIE. The
  // field follows the length, so an FDE at 0x14 stores 0x18, and a 64-bit FDE at 0x1C stores 0x28.
  append_record(b, off + (dwarf64 ? 12 : 4), f, be, dwarf64); // back to the CIE at 0
}

// A CIE "zR" (caf, daf -8, ra 16, FDE pointer encoding enc) with the given instructions, and
// one FDE per entry of fdes: pc begin 0x100 and range 0x20 in pc_size bytes each.
bytes_t eh_frame_enc(uint8_t enc, int pc_size, uint8_t caf, const bytes_t &cie_insns, const std::vector<bytes_t> &fdes,
                     bool terminator, bool be = false)
{
  bytes_t b;
  // In order: version 1, the string "zR" with its NUL, the code alignment, the data alignment, the
  // return address column, the augmentation length and its one byte, the pointer encoding. 0x78 is
  // the signed LEB128 form of -8 (0x78 - 0x80). caf is stored as a single byte, so it must stay
  // below 0x80 to be a complete LEB128 value.
  bytes_t body = {1, 'z', 'R', 0, caf, 0x78, 16, 1, enc};
  body.insert(body.end(), cie_insns.begin(), cie_insns.end());
  // An id of 0 marks the record as a CIE. It has to be the first record in b, because append_fde
  // points every FDE at offset 0. Without instructions it takes 0x14 bytes, so the first FDE then
  // starts at 0x14.
  append_record(b, 0, body, be);
  for ( const bytes_t &insns : fdes )
    append_fde(b, insns, pc_size, be);
  // A length word of 0 with nothing after it is the terminator entry.
  if ( terminator )
    put32(b, 0, be);
  return b;
}

// b, then the bytes of tail, then one FDE for the CIE at 0 per entry of fdes.
bytes_t with_tail(bytes_t b, const bytes_t &tail, const std::vector<bytes_t> &fdes = {})
{
  // b was taken by value, so the caller's bytes stay as they were. The tail goes in before the
  // FDEs, and append_fde measures from the grown vector, so their CIE pointers still reach offset
  // 0 whatever the tail holds.
  b.insert(b.end(), tail.begin(), tail.end());
  for ( const bytes_t &insns : fdes )
    append_fde(b, insns);
  return b;
}

// A CIE and an FDE of the 64-bit format, then a 32-bit FDE for the same CIE.
bytes_t dwarf64_frames()
{
  bytes_t b;
  // The body is 12 bytes and needs no padding, so the stored length is 0x10 and the record takes
  // 12 + 16 = 0x1C bytes. That places the 64-bit FDE at 0x1C and the 32-bit one at 0x38.
  append_record(b, 0, {1, 'z', 'R', 0, 1, 0x78, 16, 1, 0x1B, 0x0C, 7, 8}, false, true);
  append_fde(b, {0x41, 0x0E, 0x10}, 4, false, true);
  // The 32-bit FDE refers to a CIE written in the 64-bit format, so a reader has to take the
  // format from each record's own length field and not from its CIE.
  append_fde(b, {});
  return b;
}

// The usual x86 form: pc-relative 4-byte signed pointers.
bytes_t eh_frame(uint8_t caf, const bytes_t &cie_insns, const std::vector<bytes_t> &fdes, bool terminator,
                 bool be = false)
{
  // 0x1B combines the pc-relative base (0x10) with the signed 4-byte form (0x0B), hence the
  // pc_size of 4.
  return eh_frame_enc(0x1B, 4, caf, cie_insns, fdes, terminator, be);
}

// Builds the context for a section at the given address. Fields without a parameter here, such as
// relocated, text_address and size_in_header, keep the defaults of cfa_context_t; the cases that
// need them set them afterwards.
cfa_context_t cfa_context(uint64_t address, bool be = false, bool is64 = false, uint16_t machine = 0)
{
  cfa_context_t ctx;
  ctx.section_address = address;
  ctx.big_endian = be;
  ctx.is64 = is64;
  ctx.machine = machine;
  return ctx;
}

// The block both ways: parsed into lists and printed, and printed record by record.
std::string cfa_text(const bytes_t &b, const cfa_context_t &ctx, bool *ok)
{
  // The lists filled by the parser feed print_cfa_block below, while the streaming function gets
  // the raw bytes again and shares nothing with them but ctx.
  std::vector<cie_t> cies;
  std::vector<fde_t> fdes;
  *ok = parse_eh_frame_data(b.data(), b.size(), ctx, cies, fdes);
  bool streamed_ok = false;
  std::string streamed = captured([&] { streamed_ok = dump_eh_frame_data(b.data(), b.size(), ctx); });
  // Both ways must agree on success as well as on the text. These are EXPECT checks, so on a
  // mismatch the caller still gets a listing to compare with its own expectation.
  EXPECT_EQ(streamed_ok, *ok);
  std::string listed = captured([&] { print_cfa_block(cies, fdes, ctx); });
  // Since the two texts must be equal, returning either one would do, and every caller of this
  // helper tests both ways at once.
  EXPECT_EQ(streamed, listed);
  return listed;
}

// Pins down the whole text of a small section: one CIE, one FDE and the terminator, with spacing,
// number widths and blank lines included.
TEST(ElfCfi, Listing)
{
  // 0x0C takes two operands, register 7 and offset 8. 0x90 carries register 16 in its low six
  // bits; its operand 1 is multiplied by the data alignment -8, giving cfa-8.
  bytes_t cie = {0x0C, 7, 8, 0x90, 1};
  // 0x44 and 0x4A hold their advance in the low six bits: 4 and 10. 0x8C saves register 12 at 2 *
  // -8 = cfa-16. 0x04 takes a 4-byte little-endian advance, here 1.
  bytes_t fde = {0x44, 0x0E, 0x10, 0x8C, 0x02, 0x4A, 0x0E, 0x08, 0x04, 1, 0, 0, 0};
  bytes_t b = eh_frame(1, cie, {fde}, true);
  bool ok;
  std::string text = cfa_text(b, cfa_context(0x1000), &ok);
  ASSERT_TRUE(ok);
  // The CIE fills 0x18 bytes, so the pc begin field of the FDE lies at 0x18 + 8 = 0x20 and decodes
  // to 0x1000 + 0x20 + 0x100 = 0x1120. The advances then lead to 0x1124, 0x112E and 0x112F. The
  // two nops closing each record are padding from append_record.
  EXPECT_EQ(text, "\n=============== CFA ===============\n"
                  "00000000 0000000000000014 00000000 CIE\n"
                  "  Version:               1\n"
                  "  Augmentation:          \"zR\"\n"
                  "  Code alignment factor: 1\n"
                  "  Data alignment factor: -8\n"
                  "  Return address column: 16\n"
                  "  Augmentation data:     1B\n"
                  "  DW_CFA_def_cfa: r7 ofs 8\n"
                  "  DW_CFA_offset: r16 at cfa-8\n"
                  "  DW_CFA_nop\n"
                  "  DW_CFA_nop\n"
                  "\n"
                  "00000018 000000000000001C 0000001C FDE cie=00000000 00001120..00001140\n"
                  "  DW_CFA_advance_loc: 4 to 00001124\n"
                  "  DW_CFA_def_cfa_offset: 16\n"
                  "  DW_CFA_offset: r12 at cfa-16\n"
                  "  DW_CFA_advance_loc: 10 to 0000112E\n"
                  "  DW_CFA_def_cfa_offset: 8\n"
                  "  DW_CFA_advance_loc4: 1 to 0000112F\n"
                  "  DW_CFA_nop\n"
                  "  DW_CFA_nop\n"
                  "\n"
                  "00000038 ZERO terminator\n");
}

// Each row builds a section, runs it through cfa_text and looks for one characteristic piece of
// the listing. The rows cover pointer encodings, single opcodes, machine-dependent opcodes and,
// towards the end, records that cannot be read.
TEST(ElfCfi, Cases)
{
  // the FDE's pc begin field lies at section offset 0x1C
  static const std::unordered_map<uint64_t, uint64_t> relocated = {{0x1C, 0x40}};
  // With section address 0 the field would decode to 0x1C + 0x100 = 0x11C. The row expects 0x40,
  // so the value in the map must replace the decoded address, not be added to it. The range is
  // still read from the record: 0x40 + 0x20 = 0x60.
  cfa_context_t object = cfa_context(0);
  object.relocated = &relocated;
  // Encoding 0x23 counts from the text address instead of the field's own address, so the pc begin
  // becomes 0x8000 + 0x100 = 0x8100 and the section address plays no part.
  cfa_context_t text_based = cfa_context(0x1000);
  text_based.text_address = 0x8000;
  // the section header says 0x40 bytes more than the file holds
  cfa_context_t file_cut = cfa_context(0x1000);
  // A CIE and an FDE without instructions take 0x28 bytes, and 0x28 + 0x40 = 0x68. With this size
  // set, a record that lacks bytes is expected to be reported as running past the end of the file
  // instead of the section.
  file_cut.size_in_header = 0x68;
  struct {
    const char *what;
    bytes_t data;
    cfa_context_t ctx;
    // Success is about records, not instructions. An opcode that cannot be decoded ends the
    // listing of its own record and still gives true, while a record whose length, fields, CIE or
    // pointer encoding cannot be used gives false, even when later records are printed.
    bool ok;
    // Addresses follow from the layout. In the row with code alignment 4, the pc begin is 0x111C,
    // 0x41 advances by 1 * 4 to 0x1120, and 0x02 0x03 by 3 * 4 to 0x112C. In the row of the FDE
    // without its CIE, the pointer field lies at 4, and 4 - 0x40 wraps to FFFFFFC4.
    const char *contains;
  } cases[] = {
      {"big-endian records", eh_frame(1, {0x0C, 7, 8}, {{0x41, 0x03, 0x01, 0x00}}, false, true),
       cfa_context(0x1000, true), true, "DW_CFA_advance_loc2: 256 to 0000121D"},
      {"advances count code-alignment units", eh_frame(4, {}, {{0x41, 0x02, 0x03}}, false), cfa_context(0x1000), true,
       "DW_CFA_advance_loc1: 3 to 0000112C"},
      {"pc-relative from the field's address in a 64-bit file", eh_frame(1, {}, {{0x41}}, false),
       cfa_context(0x401000, false, true), true,
       "FDE cie=00000000 000000000040111C..000000000040113C\n  DW_CFA_advance_loc: 1 to 000000000040111D\n"},
      {"8-byte pc-relative pointers", eh_frame_enc(0x1C, 8, 1, {}, {{}}, false), cfa_context(0x120000, false, true, 8),
       true, "FDE cie=00000000 000000000012011C..000000000012013C\n"},
      {"absolute 4-byte pointers", eh_frame_enc(0x03, 4, 1, {}, {{}}, false), cfa_context(0x1000), true,
       "FDE cie=00000000 00000100..00000120\n"},
      {"absolute pointers of the file's size", eh_frame_enc(0x00, 8, 1, {}, {{}}, false, true),
       cfa_context(0x1000, true, true), true, "FDE cie=00000000 0000000000000100..0000000000000120\n"},
      {"2-byte pointers", eh_frame_enc(0x02, 2, 1, {}, {{}}, false), cfa_context(0x1000), true,
       "FDE cie=00000000 00000100..00000120\n"},
      {"text-relative pointers", eh_frame_enc(0x23, 4, 1, {}, {{}}, false), text_based, true,
       "FDE cie=00000000 00008100..00008120\n"},
      {"a relocated pc begin", eh_frame(1, {}, {{0x41}}, false), object, true,
       "FDE cie=00000000 00000040..00000060\n  DW_CFA_advance_loc: 1 to 00000041\n"},
      {"set_loc in the FDE's encoding", eh_frame_enc(0x03, 4, 1, {}, {{0x01, 0x00, 0x02, 0, 0, 0x41}}, false),
       cfa_context(0x1000), true, "  DW_CFA_set_loc: 00000200\n  DW_CFA_advance_loc: 1 to 00000201\n"},
      {"expression", eh_frame(1, {}, {{0x10, 1, 1, 0}}, false), cfa_context(0x1000), true,
       "  DW_CFA_expression: r1 length 1: 00\n"},
      {"value expression", eh_frame(1, {}, {{0x16, 6, 2, 0x76, 0x78}}, false), cfa_context(0x1000), true,
       "  DW_CFA_val_expression: r6 length 2: 7678\n"},
      {"signed factored offsets", eh_frame(1, {}, {{0x11, 5, 0x7E, 0x12, 7, 0x7F, 0x13, 0x7E, 0x15, 3, 1}}, false),
       cfa_context(0x1000), true,
       "  DW_CFA_offset_extended_sf: r5 at cfa16\n  DW_CFA_def_cfa_sf: r7 ofs 8\n  DW_CFA_def_cfa_offset_sf: 16\n"
       "  DW_CFA_val_offset_sf: r3 at cfa-8\n"},
      {"unsigned factored offsets", eh_frame(1, {}, {{0x05, 16, 1, 0x14, 3, 2, 0x2F, 4, 1, 0x06, 16, 0x08, 3}}, false),
       cfa_context(0x1000), true,
       "  DW_CFA_offset_extended: r16 at cfa-8\n  DW_CFA_val_offset: r3 at cfa-16\n"
       "  DW_CFA_GNU_negative_offset_extended: r4 at cfa8\n  DW_CFA_restore_extended: r16\n  DW_CFA_same_value: r3\n"},
      {"register window", eh_frame(1, {0x2D}, {{}}, false, true), cfa_context(0x1000, true, true, 43), true,
       "  DW_CFA_GNU_window_save\n"},
      {"return address signing", eh_frame(1, {0x2D}, {{}}, false), cfa_context(0x1000, false, true, 183), true,
       "  DW_CFA_AARCH64_negate_ra_state\n"},
      {"MIPS 8-byte advance", eh_frame(1, {}, {{0x1D, 2, 0, 0, 0, 0, 0, 0, 0}}, false), cfa_context(0x1000), true,
       "  DW_CFA_MIPS_advance_loc8: 2 to 0000111E\n"},
      {"an unknown opcode ends only its record", eh_frame(1, {}, {{0x0E, 0x10, 0x3F, 0x0E, 0x20}, {0x0E, 0x30}}, false),
       cfa_context(0x1000), true,
       "  DW_CFA_def_cfa_offset: 16\n  instruction 0x3F at offset 00000027 cannot be decoded: the rest of the record is"
       " not shown\n\n0000002C 0000000000000010 00000030 FDE cie=00000000 00001134..00001154\n"
       "  DW_CFA_def_cfa_offset: 48\n"},
      {"an advance in a CIE", eh_frame(1, {0x41}, {{}}, false), cfa_context(0x1000), true,
       "  Augmentation data:     1B\n  instruction 0x41 at offset 00000011 cannot be decoded"},
      {"truncated LEB128", eh_frame(1, {0x0C, 0x87}, {{}}, false), cfa_context(0x1000), true,
       "  instruction 0x0C at offset 00000011 cannot be decoded"},
      {"expression operand", eh_frame(1, {0x0F, 2, 0x77, 0x08}, {{}}, false), cfa_context(0x1000), true,
       "DW_CFA_def_cfa_expression (not parsed): 7708\n"},
      {"register and restore", eh_frame(1, {0x09, 16, 0, 0xC3, 0x0D, 6, 0x2E, 8}, {{}}, false), cfa_context(0x1000),
       true,
       "  DW_CFA_register: r16 in r0\n  DW_CFA_restore: r3\n  DW_CFA_def_cfa_register: r6\n  DW_CFA_GNU_args_size: 8\n"},
      {"a 64-bit length of 0", bytes_t{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, cfa_context(0x1000), false,
       "\nrecord at offset 00000000 of .eh_frame cannot be read: its fields run past its length 0x0: the record is not"
       " shown\n\n"},
      {"records of the 64-bit format", dwarf64_frames(), cfa_context(0x1000), true,
       "00000000 0000000000000010 00000000 CIE\n  Version:               1\n  Augmentation:          \"zR\"\n"
       "  Code alignment factor: 1\n  Data alignment factor: -8\n  Return address column: 16\n"
       "  Augmentation data:     1B\n  DW_CFA_def_cfa: r7 ofs 8\n\n"
       "0000001C 0000000000000010 00000028 FDE cie=00000000 0000112C..0000114C\n"
       "  DW_CFA_advance_loc: 1 to 0000112D\n  DW_CFA_def_cfa_offset: 16\n\n"
       "00000038 0000000000000010 0000003C FDE cie=00000000 00001140..00001160\n"},
      {"length past the section", bytes_t{0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 1, 0, 1, 0x78}, cfa_context(0x1000),
       false,
       "\nrecord at offset 00000000 of .eh_frame cannot be read: its length 0x100 runs past the end of the section: the"
       " rest of the section is not shown\n\n"},
      {"reserved length after a record", with_tail(eh_frame(1, {}, {{}}, false), {0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
       cfa_context(0x1000), false,
       "  DW_CFA_nop\n\nrecord at offset 00000028 of .eh_frame cannot be read: its length"
       " 0xFFFFFFF0 is a reserved value: the rest of the section is not shown\n\n"},
      {"a length field cut short", with_tail(eh_frame(1, {}, {{}}, false), {0, 0}), cfa_context(0x1000), false,
       "  DW_CFA_nop\n\nrecord at offset 00000028 of .eh_frame cannot be read: its length"
       " field runs past the end of the section: the rest of the section is not shown\n\n"},
      {"a file that ends between two records", eh_frame(1, {}, {{}}, false), file_cut, false,
       "  DW_CFA_nop\n\nrecord at offset 00000028 of .eh_frame cannot be read: its length field runs past the end of"
       " the file: the rest of the section is not shown\n\n"},
      {"a file that ends inside a record", with_tail(eh_frame(1, {}, {{}}, false), {0x10, 0, 0, 0, 0x2C, 0}), file_cut,
       false,
       "  DW_CFA_nop\n\nrecord at offset 00000028 of .eh_frame cannot be read: its length 0x10 runs past the end of"
       " the file: the rest of the section is not shown\n\n"},
      {"CIE of length 4", bytes_t{4, 0, 0, 0, 0, 0, 0, 0}, cfa_context(0x1000), false,
       "\nCIE at offset 00000000 of .eh_frame cannot be read: its fields run past its length 0x4: the record is not"
       " shown\n\n"},
      {"FDE of length 8, then a good one",
       with_tail(eh_frame(1, {}, {}, false), {8, 0, 0, 0, 0x18, 0, 0, 0, 0, 0, 0, 0}, {{0x41}}), cfa_context(0x1000),
       false,
       "  DW_CFA_nop\n\nFDE at offset 00000014 of .eh_frame cannot be read: its fields run past its length 0x8: the"
       " record is not shown\n\n00000020 0000000000000010 00000024 FDE cie=00000000 00001128..00001148\n"
       "  DW_CFA_advance_loc: 1 to 00001129\n"},
      {"FDE without its CIE", bytes_t{16, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       cfa_context(0x1000), false,
       "\nFDE at offset 00000000 of .eh_frame cannot be read: its CIE pointer 0x00000040 leads to offset FFFFFFC4, where"
       " no CIE begins: the record is not shown\n\n"},
      {"FDE of a CIE that cannot be read, then a good one",
       with_tail(eh_frame(1, {}, {}, false),
                 {8, 0, 0, 0, 0, 0, 0, 0, 1, 'z', 0x80, 0, 12, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 {{0x41}}),
       cfa_context(0x1000), false,
       "\nCIE at offset 00000014 of .eh_frame cannot be read: its fields run past its length 0x8: the record is not"
       " shown\n\nFDE at offset 00000020 of .eh_frame cannot be read: its CIE at offset 00000014 cannot be read either:"
       " the record is not shown\n\n00000030 0000000000000010 00000034 FDE cie=00000000 00001138..00001158\n"},
      {"unknown pointer form", eh_frame_enc(0x0F, 4, 1, {}, {{}}, false), cfa_context(0x1000), false,
       "  DW_CFA_nop\n\nFDE at offset 00000014 of .eh_frame cannot be read: its CIE at offset 00000000"
       " gives the unknown pointer encoding 0x0F: the record is not shown\n\n"},
      {"unknown pointer base", eh_frame_enc(0x63, 4, 1, {}, {{}}, false), cfa_context(0x1000), false,
       "its CIE at offset 00000000 gives the unknown pointer encoding 0x63: the record is not shown\n\n"},
  };
  for ( auto &c : cases )
  {
    bool ok;
    std::string text = cfa_text(c.data, c.ctx, &ok);
    // The row's description goes into the failure message, because the loop gives the same source
    // line for every row.
    EXPECT_EQ(ok, c.ok) << c.what;
    if ( c.contains != nullptr )
    {
      EXPECT_NE(text.find(c.contains), std::string::npos) << c.what << "\n" << text;
    }
  }
}

// A CIE that stands after the last FDE is left out of the listing, and leaving it out does not
// count as an error.
TEST(ElfCfi, TrailingCieNotPrinted)
{
  bytes_t b = eh_frame(1, {}, {{}}, false);
  // The first CIE carries no instructions, so DW_CFA_def_cfa can come from this second one alone,
  // which makes its absence proof that the second CIE was not printed. A CIE holds no offset to
  // anything else, so it may be copied to another position unchanged.
  bytes_t second = eh_frame(1, {0x0C, 7, 8}, {}, false);
  // a second CIE after the FDE: its offset is above every FDE's
  b.insert(b.end(), second.begin(), second.end());
  bool ok;
  std::string text = cfa_text(b, cfa_context(0), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(text.find("DW_CFA_def_cfa"), std::string::npos) << text;
  // Guards against passing for the wrong reason: an empty listing would also lack the def_cfa
  // line.
  EXPECT_NE(text.find(" FDE cie=00000000"), std::string::npos) << text;
}

// A terminator does not by itself end the walk. If a readable record follows, possibly behind more
// zero words, the terminators are listed and the walk goes on. If nothing but zeros or bytes that
// form no record follow, the listing stops at the first terminator.
TEST(ElfCfi, TerminatorBeforeTheEnd)
{
  // eh_frame(.., true): CIE at 0, one FDE at 0x14, the terminator at 0x28
  bytes_t cie_only = eh_frame(1, {}, {}, true); // the terminator at 0x14
  bytes_t second_cie;
  // Twelve body bytes give a record of 0x14 bytes. Put behind the terminator at 0x28, it occupies
  // 0x2C to 0x40. Its def_cfa instruction sets it apart from the first CIE, which has nops alone.
  append_record(second_cie, 0, {1, 'z', 'R', 0, 1, 0x78, 16, 1, 0x1B, 0x0C, 7, 8});
  struct {
    const char *what;
    bytes_t data;
    // In the long run, 4 * 4096 zero bytes follow the terminator word at 0x28, so the last zero
    // word lies at 0x4028 and the FDE at 0x402C. Its pc begin is 0x1000 + 0x402C + 8 + 0x100 =
    // 0x5134.
    const char *contains; // in the listing, or null
    // The search is case-sensitive, and the terminator lines print their offset with lower-case
    // hex digits while the record lines use upper case. That is why the second terminator is
    // looked for as 0000002c.
    const char *absent;   // not in the listing, or null
    // Compared as an exact suffix, so that any output after the terminator line, even a blank
    // line, fails the row.
    const char *ends;     // the listing's end
  } cases[] = {
      {"an FDE after the terminator", with_tail(eh_frame(1, {}, {{}}, true), {}, {{0x41}}),
       "00000028 ZERO terminator\n\n0000002C 0000000000000010 00000030 FDE cie=00000000 00001134..00001154\n"
       "  DW_CFA_advance_loc: 1 to 00001135\n",
       nullptr, nullptr},
      {"zero padding, then an FDE: each terminator",
       with_tail(eh_frame(1, {}, {{}}, true), {0, 0, 0, 0, 0, 0, 0, 0}, {{}}),
       "00000028 ZERO terminator\n\n0000002c ZERO terminator\n\n00000030 ZERO terminator\n\n"
       "00000034 0000000000000010 00000038 FDE cie=00000000 0000113C..0000115C\n",
       nullptr, nullptr},
      {"a long run of zero words, then an FDE", with_tail(eh_frame(1, {}, {{}}, true), bytes_t(4 * 4096, 0), {{}}),
       "00004028 ZERO terminator\n\n0000402C 0000000000000010 00004030 FDE cie=00000000 00005134..00005154\n", nullptr,
       nullptr},
      {"zero padding to the end: one terminator", with_tail(eh_frame(1, {}, {{}}, true), {0, 0, 0, 0, 0, 0, 0, 0}),
       nullptr, "0000002c", "  DW_CFA_nop\n\n00000028 ZERO terminator\n"},
      {"bytes that are no record: the walk ends at the terminator",
       with_tail(eh_frame(1, {}, {{}}, true), {0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), nullptr, "cannot be read",
       "  DW_CFA_nop\n\n00000028 ZERO terminator\n"},
      {"a CIE after the terminator, no FDE of its own", with_tail(eh_frame(1, {}, {{}}, true), second_cie),
       "  DW_CFA_nop\n\n00000028 ZERO terminator\n\n", nullptr, nullptr},
      {"a CIE after the terminator, then an FDE of the first CIE",
       with_tail(with_tail(eh_frame(1, {}, {{}}, true), second_cie), {}, {{}}),
       "00000028 ZERO terminator\n\n0000002C 0000000000000010 00000000 CIE\n", nullptr, nullptr},
      {"a CIE before the terminator is listed before it", with_tail(cie_only, {}, {{}}),
       "  Augmentation data:     1B\n  DW_CFA_nop\n  DW_CFA_nop\n  DW_CFA_nop\n\n00000014 ZERO terminator\n\n"
       "00000018 0000000000000010 0000001C FDE cie=00000000 00001120..00001140\n",
       nullptr, nullptr},
  };
  for ( auto &c : cases )
  {
    bool ok;
    std::string text = cfa_text(c.data, cfa_context(0x1000), &ok);
    // True is expected in every row, also where the bytes behind the terminator form no record:
    // they are not reported as an error once the terminator has been seen.
    EXPECT_TRUE(ok) << c.what;
    if ( c.contains != nullptr )
    {
      EXPECT_NE(text.find(c.contains), std::string::npos) << c.what << "\n" << text;
    }
    if ( c.absent != nullptr )
    {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << c.what << "\n" << text;
    }
    if ( c.ends != nullptr )
    {
      std::string end = c.ends;
      // The size is tested first because the subtraction is unsigned: for a text shorter than the
      // suffix it would wrap, and compare would throw out_of_range.
      EXPECT_TRUE(text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
          << c.what << "\n"
          << text;
    }
  }
}

bytes_t arm_attributes()
{
  // "A", vendor "aeabi", File: CPU_name "cortex-a8", CPU_arch 10, arch_profile 'A',
  // compatibility flag 1 "gnu", also_compatible_with (Tag_CPU_arch 13), an even tag 70, odd tag 71.
  bytes_t file = {1, 0, 0, 0, 0, 5};
  // The ten bytes copied below are the nine characters and the terminating NUL, which ends a
  // string value in this format.
  const char *cpu = "cortex-a8";
  file.insert(file.end(), cpu, cpu + 10);
  // Tag 32 takes a number and then a string, and tag 65 wraps another tag with its value. The two
  // unknown tags show how a value's kind is chosen: even 70 is read as a number, 0x81 0x01 = 1 +
  // 128 = 129, and odd 71 as a string.
  bytes_t more = {6, 10, 7, 'A', 32, 1, 'g', 'n', 'u', 0, 65, 6, 13, 0, 70, 0x81, 0x01, 71, 'x', 0};
  file.insert(file.end(), more.begin(), more.end());
  // The size covers the tag byte, the length field and the attributes: 6 + 10 + 20 = 36. It can be
  // written after the attributes are appended, since four zero bytes were kept for it at index 1
  // to 4.
  uint32_t n = uint32_t(file.size());
  for ( int i = 0; i < 4; i++ )
    file[1 + i] = uint8_t(n >> (8 * i));
  bytes_t b = {'A'};
  bytes_t sub;
  const char *vendor = "aeabi";
  sub.insert(sub.end(), vendor, vendor + 6);
  sub.insert(sub.end(), file.begin(), file.end());
  // The subsection length includes its own four bytes, the vendor name with its NUL and the file
  // block, 4 + 6 + 36 = 46, but not the leading format byte 'A'.
  put32(b, uint32_t(sub.size() + 4));
  b.insert(b.end(), sub.begin(), sub.end());
  return b;
}

// Applies one relocation to a small buffer per row and compares the bytes. Additions and
// subtractions wrap at the field's width. With 0x1234, ADD32 turns 0x10 into 0x1244, stored as 44
// 12 00 00, and SUB32 turns it into 0xFFFFEDDC.
TEST(ElfCfi, LabelDifferences)
{
  // the field's bytes before and after one relocation of the value 0x1234 (0x34 in six bits)
  struct {
    const char *what;
    // Relocation numbers have a meaning only together with the machine: 243 is RISC-V and 258
    // LoongArch. The last row gives number 35 with machine 62 and expects it to be refused.
    uint16_t machine;
    uint32_t type;
    // The vector's size is also the room given to the function. Rows with an extra byte, such as
    // 0xEE or 0x77, show that bytes beyond the field are kept; the row with two bytes for a 32-bit
    // field expects a refusal.
    bytes_t before;
    bool big_endian;
    bool applied;
    // The 6-bit types change the low six bits and keep the top two. SUB6 on 0x41 computes 1 -
    // 0x34, which wraps to 0x0D, and with the kept 0x40 gives 0x4D.
    bytes_t after;
  } cases[] = {
      {"RISC-V ADD32 adds", 243, 35, {0x10, 0, 0, 0, 0xEE}, false, true, {0x44, 0x12, 0, 0, 0xEE}},
      {"RISC-V SUB32 subtracts and wraps", 243, 39, {0x10, 0, 0, 0}, false, true, {0xDC, 0xED, 0xFF, 0xFF}},
      {"RISC-V ADD64", 243, 36, {1, 0, 0, 0, 0, 0, 0, 0}, false, true, {0x35, 0x12, 0, 0, 0, 0, 0, 0}},
      {"RISC-V SUB64",
       243,
       40,
       {0, 0, 0, 0, 0, 0, 0, 0},
       false,
       true,
       {0xCC, 0xED, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"RISC-V ADD8 keeps a byte", 243, 33, {0x01, 0x77}, false, true, {0x35, 0x77}},
      {"RISC-V ADD16", 243, 34, {0x01, 0x00, 0x77}, false, true, {0x35, 0x12, 0x77}},
      {"RISC-V SUB8", 243, 37, {0x40}, false, true, {0x0C}},
      {"RISC-V SUB16", 243, 38, {0x00, 0x20}, false, true, {0xCC, 0x0D}},
      {"RISC-V SET6 keeps the opcode bits", 243, 53, {0x40}, false, true, {0x74}},
      {"RISC-V SET6 over old delta bits", 243, 53, {0x7F}, false, true, {0x74}},
      {"RISC-V SUB6 wraps within six bits", 243, 52, {0x74}, false, true, {0x40}},
      {"RISC-V SUB6 below zero", 243, 52, {0x41}, false, true, {0x4D}},
      {"RISC-V SET8", 243, 54, {0xFF}, false, true, {0x34}},
      {"RISC-V SET16", 243, 55, {0xFF, 0xFF}, false, true, {0x34, 0x12}},
      {"RISC-V SET32", 243, 56, {0xFF, 0xFF, 0xFF, 0xFF}, false, true, {0x34, 0x12, 0, 0}},
      {"big-endian field", 243, 35, {0, 0, 0, 0x10}, true, true, {0, 0, 0x12, 0x44}},
      {"RISC-V 32_PCREL is not a label difference", 243, 57, {0, 0, 0, 0}, false, false, {0, 0, 0, 0}},
      {"a field past the room", 243, 35, {0, 0}, false, false, {0, 0}},
      {"LoongArch ADD32", 258, 50, {0x10, 0, 0, 0}, false, true, {0x44, 0x12, 0, 0}},
      {"LoongArch SUB32", 258, 55, {0x34, 0x12, 0, 0}, false, true, {0, 0, 0, 0}},
      {"LoongArch ADD64", 258, 51, {0, 0, 0, 0, 0, 0, 0, 0}, false, true, {0x34, 0x12, 0, 0, 0, 0, 0, 0}},
      {"LoongArch SUB64", 258, 56, {0x34, 0x12, 0, 0, 0, 0, 0, 1}, false, true, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"LoongArch ADD24", 258, 49, {0, 0, 0, 0x99}, false, true, {0x34, 0x12, 0, 0x99}},
      {"LoongArch SUB24", 258, 54, {0x34, 0x12, 0x05, 0x99}, false, true, {0, 0, 0x05, 0x99}},
      {"LoongArch ADD8", 258, 47, {0x01}, false, true, {0x35}},
      {"LoongArch SUB16", 258, 53, {0x34, 0x13}, false, true, {0, 1}},
      {"LoongArch ADD6 adds to the delta bits", 258, 105, {0x41}, false, true, {0x75}},
      {"LoongArch SUB6", 258, 106, {0x75}, false, true, {0x41}},
      {"LoongArch 32_PCREL is not", 258, 99, {0, 0, 0, 0}, false, false, {0, 0, 0, 0}},
      {"RISC-V numbers on another machine", 62, 35, {0, 0, 0, 0}, false, false, {0, 0, 0, 0}},
  };
  for ( const auto &c : cases )
  {
    // The relocation is applied in place, so a copy is handed over and the row stays constant.
    bytes_t field = c.before;
    bool applied = apply_label_difference(c.machine, c.type, 0x1234, field.data(), field.size(), c.big_endian);
    EXPECT_EQ(applied, c.applied) << c.what;
    // Checked for refused relocations too: the field must then be left exactly as it was, not
    // partly written.
    EXPECT_EQ(field, c.after) << c.what;
  }
}

// Checks the full listing of the bytes built by arm_attributes. The two sizes printed, 46 and 36,
// are the declared lengths, which include their own length fields.
TEST(ElfAttributes, Listing)
{
  bytes_t b = arm_attributes();
  std::string text = captured([&] { print_attributes_data(b.data(), b.size(), false); });
  EXPECT_EQ(text, "Attribute section: aeabi (46 bytes)\n"
                  "File attributes (36 bytes)\n"
                  "  Tag_CPU_name (=5): \"cortex-a8\"\n"
                  "  Tag_CPU_arch (=6): 10\n"
                  "  Tag_CPU_arch_profile (=7): 'A'\n"
                  "  Tag_compatibility (=32): flag: 1, vendor: \"gnu\"\n"
                  "  Tag_also_compatible_with (=65): Tag_CPU_arch (=6) 13\n"
                  "  Unknown tag (=70): 129\n"
                  "  Unknown tag (=71): \"x\"\n");
}

// Malformed and unusual attribute sections, each checked for a piece of text that must appear, one
// that must not, or both. A null pointer skips that check.
TEST(ElfAttributes, Cases)
{
  struct {
    const char *what;
    bytes_t data;
    // In the row with huge lengths the declared size is printed as it stands, 2147483647, yet
    // reading has to stop at the real end of the data: the one attribute present, tag 4 with value
    // 1, is still expected.
    const char *contains;
    const char *absent;
  } cases[] = {
      {"bad version", bytes_t{'B'}, "Warning! Format version is 'B' (expected 'A')\n", nullptr},
      {"unknown vendor", bytes_t{'A', 12, 0, 0, 0, 'f', 'o', 'o', 0, 1, 2, 3, 4},
       "Attribute section: foo (12 bytes)\nUnknown vendor. Section data:\n", "File attributes"},
      {"length below 4", bytes_t{'A', 3, 0, 0, 0, 'g', 'n', 'u', 0}, nullptr, "Attribute section"},
      {"huge lengths are clamped",
       bytes_t{'A', 0xFF, 0xFF, 0xFF, 0xFF, 'g', 'n', 'u', 0, 1, 0xFF, 0xFF, 0xFF, 0x7F, 4, 1},
       "File attributes (2147483647 bytes)\n  Unknown tag (=4): 1\n", nullptr},
      {"gnu tags", bytes_t{'A', 15, 0, 0, 0, 'g', 'n', 'u', 0, 1, 7, 0, 0, 0, 4, 1, 5}, "  Unknown tag (=4): 1\n",
       nullptr},
      {"only the first sub-subsection",
       bytes_t{'A', 22, 0, 0, 0, 'g', 'n', 'u', 0, 1, 6, 0, 0, 0, 4, 1, 2, 7, 0, 0, 0, 1, 0},
       "File attributes (6 bytes)\n  Unknown tag (=4): 1\n", "Section attributes"},
      {"section indexes", bytes_t{'A', 17, 0, 0, 0, 'g', 'n', 'u', 0, 2, 8, 0, 0, 0, 3, 9, 0, 4},
       "Section attributes (8 bytes)\n  Section indexes:\n 3 9\n", nullptr},
      {"unknown top-level tag", bytes_t{'A', 15, 0, 0, 0, 'g', 'n', 'u', 0, 9, 6, 0, 0, 0, 1, 2},
       "Unknown top-level aeabi tag (9). Subsection data:\n", nullptr},
      {"broken value", bytes_t{'A', 13, 0, 0, 0, 'g', 'n', 'u', 0, 1, 6, 0, 0, 0, 4, 0x80}, "Wrong ULEB128 encoding\n",
       nullptr},
      {"big-endian lengths", bytes_t{'A', 0, 0, 0, 15, 'g', 'n', 'u', 0, 1, 0, 0, 0, 6, 4, 1},
       "File attributes (6 bytes)\n  Unknown tag (=4): 1\n", nullptr},
  };
  for ( auto &c : cases )
  {
    // The byte order is taken from the row's description: a text that starts with "big" is read as
    // big-endian. Renaming that row, or starting another description with the same word, changes
    // how its bytes are read.
    bool be = std::string(c.what).rfind("big", 0) == 0;
    std::string text = captured([&] { print_attributes_data(c.data.data(), c.data.size(), be); });
    if ( c.contains != nullptr )
    {
      EXPECT_NE(text.find(c.contains), std::string::npos) << c.what << "\n" << text;
    }
    if ( c.absent != nullptr )
    {
      EXPECT_EQ(text.find(c.absent), std::string::npos) << c.what << "\n" << text;
    }
  }
}

// Compares the complete text printed for the words of a group section: a flags word first, then
// one section index per word.
TEST(ElfGroups, Words)
{
  struct {
    bytes_t data;
    // The size the section claims, given apart from the bytes really present. Claiming 16 with 8
    // bytes of data gives a read error after the first member, and claiming 8 with 2 bytes fails
    // at the flags already. A claim of 10 leaves two bytes that make no whole word, and these are
    // ignored without a message.
    uint32_t size;
    bool be;
    const char *want;
  } cases[] = {
      {{1, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}, 12, false, "    flags: 00000001 (COMDAT)\n    member sections: [ 5 6 ]\n"},
      {{0, 0, 0, 0, 0, 0, 0, 7}, 8, true, "    flags: 00000000\n    member sections: [ 7 ]\n"},
      {{1, 0}, 2, false, "    Too small GROUP section!\n"},
      {{1, 0, 0, 0, 5, 0, 0, 0}, 16, false, "    flags: 00000001 (COMDAT)\n    member sections: [ 5read error!\n"},
      {{1, 0}, 8, false, "    GROUP flags read error!\n"},
      {{1, 0, 0, 0, 5, 0, 0, 0, 6, 0}, 10, false, "    flags: 00000001 (COMDAT)\n    member sections: [ 5 ]\n"},
  };
  for ( auto &c : cases )
    EXPECT_EQ(captured([&] { print_group_words(c.data.data(), c.data.size(), c.size, c.be); }), c.want);
}

// Each option starts with an 8-byte header: kind, size, a 2-byte section index and a 4-byte info
// word. The size counts the header too, so 32 and 40 below are the complete lengths.
TEST(ElfMips, Options)
{
  bytes_t reginfo32 = {1, 32, 0, 0, 0, 0, 0, 0};
  // These 20 bytes are the register masks, five words in the 32-bit layout. The gp value then sits
  // at offset 28 and ends the option at 32.
  for ( int i = 0; i < 20; i++ )
    reginfo32.push_back(0);
  put32(reginfo32, 0x7FF0, true);
  bytes_t reginfo64 = {1, 40, 0, 0, 0, 0, 0, 0};
  // The 64-bit layout has one padding word more among the masks, 24 bytes in all, so the 8-byte gp
  // value starts at offset 32.
  for ( int i = 0; i < 24; i++ )
    reginfo64.push_back(0);
  // Seven zero bytes and the 0x10 below form the big-endian 8-byte value 0x10.
  for ( int i = 0; i < 7; i++ )
    reginfo64.push_back(0);
  reginfo64.push_back(0x10);
  // Read big-endian, the section is 00 02 and the info word 00 00 01 00, which is 0x100; the
  // listing prints it in hex without a prefix.
  bytes_t pad = {3, 8, 0, 2, 0, 0, 1, 0};
  struct {
    bytes_t data;
    bool layout64;
    // The last five rows share one message for different causes: kinds 12 and 0, a size of 0, a
    // size of 16 with 8 bytes present, and a REGINFO option whose size of 8 leaves no room for its
    // masks and gp value.
    const char *want;
  } cases[] = {
      {reginfo32, false, "  REGINFO gpval 00007FF0\n"},
      {reginfo64, true, "  REGINFO gpval 0000000000000010\n"},
      {pad, false, "  PAD size 8 section 2 info 100\n"},
      {{12, 8, 0, 0, 0, 0, 0, 0}, false, "  Unknown .MIPS.options section format\n"},
      {{0, 8, 0, 0, 0, 0, 0, 0}, false, "  Unknown .MIPS.options section format\n"},
      {{3, 0, 0, 0, 0, 0, 0, 0}, false, "  Unknown .MIPS.options section format\n"},
      {{3, 16, 0, 0, 0, 0, 0, 0}, false, "  Unknown .MIPS.options section format\n"},
      {{1, 8, 0, 0, 0, 0, 0, 0}, false, "  Unknown .MIPS.options section format\n"},
  };
  // The final argument selects big-endian reading, matching the way the byte arrays above were
  // laid out.
  for ( auto &c : cases )
    EXPECT_EQ(captured([&] { print_mips_options_data(c.data.data(), c.data.size(), c.data.size(), c.layout64, true); }),
              c.want);
}

// Wraps body in an OMF record: a type byte, a 2-byte little-endian length, the body and a checksum
// byte. The length field holds at most 0xFFFF, so the body must not exceed 65534 bytes.
bytes_t omf_record(uint8_t type, const bytes_t &body)
{
  bytes_t r;
  r.reserve(body.size() + 4);
  r.push_back(type);
  // The length counts what follows it, the body and the checksum, hence the + 1. The comment
  // record for "abc" has a 5-byte body and so stores 6.
  r.push_back(uint8_t((body.size() + 1) & 0xFF));
  r.push_back(uint8_t((body.size() + 1) >> 8));
  for ( uint8_t b : body )
    r.push_back(b);
  // The checksum is left at 0 and not computed; the rows below expect normal output from such
  // records.
  r.push_back(0); // checksum
  return r;
}

bytes_t coment(uint8_t cls, const std::string &data)
{
  // A comment record's body starts with an attribute byte, 0 here, and the class byte that decides
  // how the rest is read.
  bytes_t body = {0, cls};
  body.insert(body.end(), data.begin(), data.end());
  return omf_record(0x88, body);
}

// Checks the text printed for single records of various comment classes and for malformed ones,
// then a section whose last record is cut short.
TEST(ElfExtension, Records)
{
  using std::string;
  struct {
    // Strings are built with an explicit length because the data contains NUL bytes, where a plain
    // literal would end. The literals are split after a hex escape because the escape takes every
    // hex digit that follows: in "\x03" "foo" the f would otherwise become part of the number.
    bytes_t data;
    // The whole output is compared, so the empty text for type 0x8C means that record is passed
    // over silently, while 0x90 is reported. In the ImpDef and ExpDef rows, an empty second name
    // falls back to the first: foo in 'libxy'.foo and pub in pub = pub.
    const char *want;
  } cases[] = {
      {coment(0x00, string("\x05"
                           "Kylix",
                           6)),
       "Translator: 'Kylix'\n"},
      {coment(0x9F, string("\x04"
                           "libc",
                           5)),
       "DefaultLib: libc\n"},
      {coment(0xA4, "abc"), "ExeString: <abc>\n"},
      {coment(0xFB, string("\x08"
                           "one\0two\0",
                           9)),
       "#pragma link \"one\"\n#pragma link \"two\"\n"},
      {coment(0xFB, string("\x0A"
                           "x",
                           2)),
       "<corrupt>\n"},
      {coment(0xA0, string("\x01\x00\x03"
                           "foo"
                           "\x05"
                           "libxy"
                           "\x03"
                           "bar",
                           16)),
       "ImpDef: 'foo' = 'libxy'.bar\n"},
      {coment(0xA0, string("\x01\x01\x03"
                           "foo"
                           "\x05"
                           "libxy"
                           "\x07\x00",
                           14)),
       "ImpDef: 'foo' = 'libxy'.#7\n"},
      {coment(0xA0, string("\x01\x00\x03"
                           "foo"
                           "\x05"
                           "libxy"
                           "\x00",
                           13)),
       "ImpDef: 'foo' = 'libxy'.foo\n"},
      {coment(0xA0, string("\x02\x80\x03"
                           "pub"
                           "\x03"
                           "int"
                           "\x09\x00",
                           12)),
       "ExpDef: pub = int\t @ 9\n"},
      {coment(0xA0, string("\x02\x00\x03"
                           "pub"
                           "\x00",
                           7)),
       "ExpDef: pub = pub\n"},
      {coment(0xA0, string("\x06\x10\x00\x00\x00\x00\x03"
                           "pub"
                           "\x00",
                           11)),
       "ExpDef(+10): pub = pub\n"},
      {coment(0xA0, string("\x02\x00\x00\x00\x00", 5)), "ExpDef: <corrupt>\n"},
      {omf_record(0x8C, {1, 2, 3}), ""},
      {omf_record(0x90, {1, 2, 3}), "Unexpected OMF-record 90!\n"},
      {bytes_t{0x88, 2, 0, 0, 0}, "<corrupt>\n"},
      {bytes_t{0x88, 9, 0, 0, 0, 0, 0}, "<corrupt>\n"},
  };
  for ( auto &c : cases )
    EXPECT_EQ(captured([&] { print_extension_records(c.data.data(), c.data.size(), true); }), c.want);

  // the last record overruns the section: the records before it are printed
  bytes_t two = coment(0x9F, string("\x01"
                                    "m",
                                    2));
  // The length field says 0x40 bytes, but three remain after it, so this record runs past the end
  // of the section.
  bytes_t bad = {0x88, 0x40, 0, 0, 0x9F, 1};
  two.insert(two.end(), bad.begin(), bad.end());
  EXPECT_EQ(captured([&] { print_extension_records(two.data(), two.size(), true); }), "DefaultLib: m\n<corrupt>\n");
  // The same bytes with the last argument false: the intact first record must not be printed
  // either, and the complete output is the corruption notice.
  EXPECT_EQ(captured([&] { print_extension_records(two.data(), two.size(), false); }), "<corrupt>\n");
}

} // namespace
