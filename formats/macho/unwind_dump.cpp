// The __TEXT,__unwind_info listing: header, common encodings, personalities, first-level
// index, LSDA index and the regular and compressed second-level pages. Every structure is
// checked against the end of the section before it is read.
#include <bit>
#include <span>
#include "macho_dump.hpp"
#include "support/record_print.hpp"

namespace {

// Prints an unwind section from its header down to the second-level pages through one bounds-aware
// reader. Its u32 and u16 check nothing, so a caller must pass the range to fits first.
// print_unwind_info takes the arrays in order and returns at the first that does not fit, while a
// bad second-level page does not stop the pages after it. The common encodings are loaded once and
// handed to the compressed pages, whose entries index them. Both page kinds go through print_page,
// which prints the header, walks the entries and leaves their format to a callback.
struct section_reader_t {
  const uint8_t *data;
  uint64_t size;
  bool fits(uint64_t start, uint64_t length) const { return start <= size && range_fits(start, length, size); }
  uint32_t u32(uint64_t at) const
  {
    uint32_t v;
    // memcpy lets a value sit at any alignment; it is read in host byte order.
    memcpy(&v, data + at, 4);
    return v;
  }
  uint16_t u16(uint64_t at) const
  {
    uint16_t v;
    memcpy(&v, data + at, 2);
    return v;
  }
};

// Passed to print_record_fields so that the printed header fields use the same byte order as u32
// and u16.
constexpr bool host_big_endian = std::endian::native == std::endian::big;

// Each row is offset, width and format. The last one ends at 24 + 4 = 28, the size that
// print_unwind_info checks before printing.
constexpr record_field_t section_header_fields[] = {
    {0, 4, "\tversion:                           %d\n"},  {4, 4, "\tcommonEncodingsArraySectionOffset: 0x%X\n"},
    {8, 4, "\tcommonEncodingsArrayCount:         %d\n"},  {12, 4, "\tpersonalityArraySectionOffset:     0x%X\n"},
    {16, 4, "\tpersonalityArrayCount:             %d\n"}, {20, 4, "\tindexSectionOffset:                0x%X\n"},
    {24, 4, "\tindexCount:                        %d\n"},
};
constexpr record_field_t regular_page_fields[] = {
    {0, 4, "\t\tkind:            %d\n"},
    {4, 2, "\t\tentryPageOffset: 0x%X\n"},
    {6, 2, "\t\tentryCount:      %d\n"},
};
// The compressed page header is the regular one and its encodings array.
constexpr record_field_t compressed_page_fields[] = {
    {0, 4, "\t\tkind:                %d\n"},  {4, 2, "\t\tentryPageOffset:     0x%X\n"},
    {6, 2, "\t\tentryCount:          %d\n"},  {8, 2, "\t\tencodingsPageOffset: 0x%X\n"},
    {10, 2, "\t\tencodingsCount:      %d\n"},
};

// A second-level page: heading, header, then the entry table at entryPageOffset, every entry
// checked against the section before print_entry(index, offset) sees it.
template <typename print_entry_t>
void print_page(const section_reader_t &s, uint64_t page, const char *heading, std::span<const record_field_t> fields,
                const char *table_head, uint32_t entry_size, print_entry_t print_entry)
{
  print_stdout("%s", heading);
  // The last field gives the header's size, 8 bytes for a regular page and 12 for a compressed
  // one, so the field tables must stay in offset order.
  if ( !s.fits(page, fields.back().offset + fields.back().width) )
  {
    print_stdout("Bad second-level page!\n");
    return;
  }
  print_record_fields(s.data + page, fields.data(), fields.size(), host_big_endian);
  uint16_t entry_offset = s.u16(page + 4), count = s.u16(page + 6);
  if ( count == 0 )
    return;
  print_stdout("%s", table_head);
  for ( uint32_t i = 0; i < count; i++ )
  {
    // The entry offset is relative to the page, not the section. For a page at 0x1000 with entries
    // of 4 bytes from 0x0C, entry 2 is at 0x1014. The sum is 64-bit and cannot wrap.
    uint64_t at = page + entry_offset + uint64_t(entry_size) * i;
    if ( !s.fits(at, entry_size) )
    {
      print_stdout("Bad entry table!\n");
      // Later entries lie further on and would not fit either, so the table ends here; the entries
      // before it are already printed.
      return;
    }
    print_entry(i, at);
  }
}

void print_regular_page(const section_reader_t &s, uint64_t page)
{
  // Entries are 8 bytes, a function offset and its encoding. The offset is printed as stored, so
  // no function base is needed here.
  print_page(s, page, "\tRegular second-level page:\n", regular_page_fields,
             "\t\t idx  func offset   encoding\n\t\t----------------------------\n", 8, [&](uint32_t i, uint64_t at) {
               print_stdout("\t\t%4d:   %08X   %08X\n", int(i), s.u32(at), s.u32(at + 4));
             });
}

// An entry of a compressed page: its function offset and encoding, from the common
// encodings or the page's own.
void print_compressed_entry(const section_reader_t &s, uint32_t i, uint64_t at, uint32_t function_base,
                            const std::vector<uint32_t> &common, uint64_t page, uint16_t enc_offset, uint16_t enc_count)
{
  // The low 24 bits are an offset from function_base and the top 8 an encoding index. Entry
  // 0x05001234 with base 0x4000 gives function 0x5234 and index 5.
  uint32_t entry = s.u32(at);
  print_stdout("\t\t%4d:   %08X     %08X", int(i), entry, (entry & 0xFFFFFF) + function_base);
  uint32_t index = entry >> 24;
  if ( index < common.size() )
  {
    print_stdout("   %08X\n", common[index]);
    return;
  }
  // Indexes continue from the common encodings into the page's own: with 3 common ones, index 5 is
  // local 2, read 8 bytes into the page's array. The test above keeps this subtraction from going
  // below zero.
  uint32_t local = index - uint32_t(common.size());
  if ( local < enc_count )
  {
    uint64_t e = page + enc_offset + 4ULL * local;
    if ( s.fits(e, 4) )
      print_stdout("   %08X\n", s.u32(e));
    else
      print_stdout("   <encoding array out of section bounds>\n");
  }
  else
  {
    print_stdout("   <index %d out of range>\n", int(local));
  }
}

void print_compressed_page(const section_reader_t &s, uint64_t page, uint32_t function_base,
                           const std::vector<uint32_t> &common)
{
  uint16_t enc_offset = 0, enc_count = 0;
  // The callback needs these before print_page has checked the header, hence a check of its own.
  // If it fails the zeros go unused, because print_page makes the same 12-byte test and returns.
  if ( s.fits(page, 12) )
  {
    enc_offset = s.u16(page + 8);
    enc_count = s.u16(page + 10);
  }
  print_page(s, page, "\tCompressed second-level page:\n", compressed_page_fields,
             "\t\t idx     entry     func offset  encoding\n\t\t----------------------------------------\n", 4,
             [&](uint32_t i, uint64_t at) {
               print_compressed_entry(s, i, at, function_base, common, page, enc_offset, enc_count);
             });
}

} // namespace

void print_unwind_info(const uint8_t *data, size_t size)
{
  section_reader_t s{data, size};
  print_stdout("\nContents of __unwind_info section:\n\n");
  if ( !s.fits(0, 28) )
  {
    print_stdout("Section too short!\n");
    return;
  }
  uint32_t version = s.u32(0), common_off = s.u32(4), common_count = s.u32(8), pers_off = s.u32(12);
  uint32_t pers_count = s.u32(16), index_off = s.u32(20), index_count = s.u32(24);
  print_stdout("Section header:\n");
  print_record_fields(s.data, section_header_fields, host_big_endian);
  if ( version != 1 )
    print_stdout("Warning: unexpected header version!\n");
  if ( !s.fits(common_off, uint64_t(common_count) * 4) )
  {
    print_stdout("Common encodings array out of section bounds!\n");
    return;
  }
  // Allocated after the bounds check, so the section's size limits how large a count from the file
  // can make it.
  std::vector<uint32_t> common(common_count);
  for ( uint32_t i = 0; i < common_count; i++ )
    common[i] = s.u32(common_off + 4ULL * i);
  print_stdout("\tcommon encodings:\n");
  for ( uint32_t i = 0; i < common_count; i++ )
    print_stdout("\t\t%4d: 0x%08X\n", int(i), common[i]);
  // With no personalities their offset is not looked at, so a stray value there does not end the
  // listing.
  if ( pers_count != 0 )
  {
    if ( !s.fits(pers_off, uint64_t(pers_count) * 4) )
    {
      print_stdout("Personalities array out of section bounds!\n");
      return;
    }
    print_stdout("\tpersonality functions:\n");
    for ( uint32_t i = 0; i < pers_count; i++ )
      print_stdout("\t\t%4d: 0x%08X\n", int(i), s.u32(pers_off + 4ULL * i));
  }
  if ( !s.fits(index_off, uint64_t(index_count) * 12) )
  {
    print_stdout("Indexes array out of section bounds!\n");
    return;
  }
  uint64_t lsda_start = 0, lsda_length = 0;
  if ( index_count != 0 )
  {
    print_stdout("\tfirst level index entries:\n");
    print_stdout("\t\t idx  func offset   second level start   LSDA index start\n");
    print_stdout("\t\t---------------------------------------------------------\n");
    for ( uint32_t i = 0; i < index_count; i++ )
    {
      // The whole index array was checked above, so its entries are loaded without further tests
      // here and in the second-level loop.
      uint64_t at = index_off + 12ULL * i;
      print_stdout("\t\t%4d: 0x%08X    0x%08X           0x%08X\n", int(i), s.u32(at), s.u32(at + 4), s.u32(at + 8));
    }
    // The LSDA array has no count of its own: it runs from the LSDA offset of the first index
    // entry to that of the last. Offsets 0x100 and 0x118 give 24 bytes, three entries of 8.
    lsda_start = s.u32(index_off + 8);
    uint32_t last = s.u32(index_off + 12ULL * (index_count - 1) + 8);
    if ( last < lsda_start )
    {
      print_stdout("Bad LSDA offsets!\n");
      lsda_length = 0;
    }
    else
    {
      lsda_length = last - lsda_start;
      // A length that is no multiple of 8 is reported but not fatal: 20 bytes still list two whole
      // entries.
      if ( lsda_length % 8 != 0 )
        print_stdout("Bad LSDA offsets!\n");
    }
  }
  if ( !s.fits(lsda_start, lsda_length) )
  {
    print_stdout("LSDA indexes array out of section bounds!\n");
    return;
  }
  if ( lsda_length >= 8 )
  {
    print_stdout("\tLSDA index entries:\n");
    print_stdout("\t\t idx  func offset   LSDA start\n");
    print_stdout("\t\t------------------------------\n");
    for ( uint64_t i = 0; i < lsda_length / 8; i++ )
    {
      uint64_t at = lsda_start + 8 * i;
      print_stdout("\t\t%4d: 0x%08X    0x%08X\n", int(i), s.u32(at), s.u32(at + 4));
    }
  }
  if ( index_count == 0 )
    return;
  print_stdout("\tSecond level indexes:\n");
  for ( uint32_t i = 0; i < index_count; i++ )
  {
    uint64_t at = index_off + 12ULL * i;
    uint32_t function_base = s.u32(at), page = s.u32(at + 4);
    // An index entry with page offset 0 has no second-level page, as is usual for the closing
    // entry that marks the end of the ranges.
    if ( page == 0 )
      continue;
    print_stdout("\tindex %u: (page offset = 0x%X)\n", i, page);
    // Four bytes are enough to read the kind; the printer chosen by it checks the rest of the
    // header.
    if ( !s.fits(page, 4) )
    {
      print_stdout("Bad page offset!\n");
      continue;
    }
    uint32_t kind = s.u32(page);
    if ( kind == 2 )
      print_regular_page(s, page);
    else if ( kind == 3 )
      print_compressed_page(s, page, function_base, common);
    else
      print_stdout("Bad second-level page kind %u!\n", kind);
  }
}
