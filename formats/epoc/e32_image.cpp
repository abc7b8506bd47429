// E32 executable images: the header in its old and version-9 forms, decompression, and the
// export, import, relocation and segment listings.
#include <cstring>
#include "bytepair.hpp"
#include "e32_inflate.hpp"
#include "epoc_dump.hpp"
#include "support/listing_bound.hpp"
#include "support/printable.hpp"

namespace {

// Prints E32 image headers and, for a full dump, the exports, imports, relocations and segments
// they point to. The header is kept as raw bytes and read by offset, and its format bits choose
// the old or the V9 printer. Compressed V9 images are unpacked in the buffer first, because the
// body's offsets refer to the unpacked image. Old headers are copied into the V9 arrangement, so a
// single body routine serves both.
constexpr uint32_t compression_deflate = 0x101F7AFC;
constexpr uint32_t compression_bytepair = 0x102822AA;

// The 156 header bytes, read by offset.
struct e32_header_t {
  uint8_t raw[156];
  uint32_t u32(size_t off) const { return load_le32(raw + off); }
  uint16_t u16(size_t off) const { return load_le16(raw + off); }
  int32_t i32(size_t off) const { return int32_t(u32(off)); }
  void set_u32(size_t off, uint32_t v)
  {
    for ( int i = 0; i < 4; i++ )
      raw[off + i] = uint8_t(v >> (8 * i));
  }
  // Stores the low byte first, matching what u16 reads back.
  void set_u16(size_t off, uint16_t v)
  {
    raw[off] = uint8_t(v);
    raw[off + 1] = uint8_t(v >> 8);
  }
  uint32_t flags() const { return u32(44); }
  // Two 4-bit fields sit at the top of the flags: 0x12000000 means header format 2 and import
  // format 1.
  uint32_t header_format() const { return (flags() >> 24) & 0xF; }
  uint32_t import_format() const { return (flags() >> 28) & 0xF; }
  uint32_t code_size() const { return u32(48); }
  uint32_t code_offset() const { return u32(100); }
};

constexpr value_name_t cpu_names[] = {
    {0, " (Unknown)"},    {0x1000, " (X86)"},   {0x2000, " (ARMv4)"},
    {0x2001, " (ARMv5)"}, {0x2002, " (ARMv6)"}, {0x4000, " (MCore)"},
};
// Checked at compile time, so a new entry must go in at its place by value.
static_assert(table_sorted_by_value(cpu_names));

const value_name_t capability_names[] = {
    {0x1, " TCB"},
    {0x2, " CommDD"},
    {0x4, " PowerMgmt"},
    {0x8, " MultimediaDD"},
    {0x10, " ReadDeviceData"},
    {0x20, " WriteDeviceData"},
    {0x40, " DRM"},
    {0x80, " TrustedUI"},
    {0x100, " ProtServ"},
    {0x200, " DiskAdmin"},
    {0x400, " NetworkControl"},
    {0x800, " AllFiles"},
    {0x1000, " SwEvent"},
    {0x2000, " NetworkServices"},
    {0x4000, " LocalServices"},
    {0x8000, " ReadUserData"},
    {0x10000, " WriteUserData"},
    {0x20000, " Location"},
    {0x40000, " SurroundingsDD"},
    {0x80000, " UserEnvironment"},
};

void print_e32_cpu(uint32_t value)
{
  print_stdout("CPU            : %08X", value);
  if ( const char *name = find_value_name(cpu_names, value) )
    print_stdout("%s", name);
  print_stdout("\n");
}

// Two signed bytes are followed by a signed 16-bit number: the bytes 01 00 0A 00 print as 1.0.10.
void print_version(const e32_header_t &h, size_t off)
{
  print_stdout("Version        : %d.%d.%d\n", int(int8_t(h.raw[off])), int(int8_t(h.raw[off + 1])),
               int(int16_t(h.u16(off + 2))));
}

void print_size_lines(const e32_header_t &h)
{
  // The order is the file layout: line i shows the 32-bit word at 48 + 4 * i. CodeOffset is entry
  // 13 and so comes from offset 100, and the 18 lines end just before offset 120. Adding or moving
  // a line would shift those after it to the wrong words.
  static const char *const lines[] = {
      "CodeSize       : %08X\n", "DataSize       : %08X\n", "HeapSizeMin    : %08X\n", "HeapSizeMax    : %08X\n",
      "StackSize      : %08X\n", "BssSize        : %08X\n", "EntryPoint     : %08X\n", "CodeBase       : %08X\n",
      "DataBase       : %08X\n", "DllRefTableCnt : %d\n",   "ExportDirOffset: %08X\n", "ExportDirCount : %08X\n",
      "TextSize       : %08X\n", "CodeOffset     : %08X\n", "DataOffset     : %08X\n", "ImportOffset   : %08X\n",
      "CodeRelocOffset: %08X\n", "DataRelocOffset: %08X\n",
  };
  for ( size_t i = 0; i < sizeof(lines) / sizeof(lines[0]); i++ )
    print_stdout(lines[i], h.u32(48 + 4 * i));
}

void print_uid_lines(const e32_header_t &h)
{
  print_stdout("Uid1           : %08X\n", h.u32(0));
  print_stdout("Uid2           : %08X\n", h.u32(4));
  print_stdout("Uid3           : %08X\n", h.u32(8));
}

void print_old_header(const e32_header_t &h)
{
  char area[1024];
  print_stdout("EPOC Executable Image Format\n\n");
  print_uid_lines(h);
  print_stdout("Check          : %08X\n", h.u32(12));
  print_e32_cpu(h.u32(20));
  print_stdout("CodeCheckSum   : %08X\n", h.u32(24));
  print_stdout("DataCheckSum   : %08X\n", h.u32(28));
  print_version(h, 32);
  uint32_t flags = h.flags();
  print_stdout("Flags          : %08X", flags);
  print_stdout((flags & 1) != 0 ? ", DLL" : ", EXE");
  if ( (flags & 2) != 0 )
    print_stdout(", Entry points are not called");
  print_stdout("\n");
  print_size_lines(h);
  // The old header keeps the priority as a full word here and the CPU at offset 20, where V9 has
  // two 16-bit fields at 120 and 122.
  int32_t prio = h.i32(120);
  print_stdout("Priority       : %d (%s)\n", prio, epoc_priority_name(prio, area));
}

void print_abi(const e32_header_t &h)
{
  uint32_t flags = h.flags();
  // With header format 0 only bit 4 tells the ABI, while later formats use bits 3 and 4 together.
  // The same bit therefore gets a different name in each branch.
  if ( h.header_format() == 0 )
  {
    print_stdout((flags & 0x10) != 0 ? " OLD_J EABI" : " GCC98R2");
    return;
  }
  switch ( flags & 0x18 )
  {
    case 0:
      print_stdout(" GCC98R2");
      break;
    case 8:
      print_stdout(" OLD_J EABI");
      break;
    case 0x10:
      print_stdout(" OLD_ELF ABI%08X", 0x10);
      break;
    default:
      // The mask leaves only 0x18 for this case, so the constant equals the masked value.
      print_stdout(" ABI%08X", 0x18);
      break;
  }
}

void print_v9_header(const e32_header_t &h)
{
  char area[1024];
  uint32_t hf = h.header_format();
  print_stdout("EPOC Executable Image Format V9 with%s versioning support\n\n", hf == 2 ? "" : "out");
  print_uid_lines(h);
  print_stdout("Checksum       : %08X\n", h.u32(12));
  print_stdout("HeaderCrc      : %08X\n", h.u32(20));
  print_stdout("ModuleVersion  : %08X\n", h.u32(24));
  uint32_t ct = h.u32(28);
  print_stdout("CompressionType: %08X", ct);
  print_stdout(ct == compression_deflate    ? " (deflate)\n"
               : ct == compression_bytepair ? " (bytepair)\n"
               : ct == 0                    ? " (not compressed)\n"
                                            : " (unknown)\n");
  print_version(h, 32);
  // The 64-bit time is stored with its low word first, so the word at 40 is printed before the one
  // at 36.
  print_stdout("Time           : %08X%08X\n", h.u32(40), h.u32(36));
  uint32_t flags = h.flags();
  print_stdout("Flags          : %08X", flags);
  print_stdout((flags & 1) != 0 ? " DLL" : " EXE");
  if ( (flags & 2) != 0 )
    print_stdout(" DONT_CALL_ENTRY");
  if ( (flags & 4) != 0 )
    print_stdout(" FIXED_ADDRESS_EXE");
  print_abi(h);
  // Bits 5 to 7 form one number, which must equal 1; testing bit 5 alone would also accept 3, 5
  // and 7.
  if ( (flags & 0xE0) == 0x20 )
    print_stdout(" EKA2");
  if ( hf == 1 )
    print_stdout(" COMPRESSION");
  else if ( hf == 2 )
    print_stdout(" COMPRESSION VERSIONING");
  if ( h.import_format() == 1 )
    print_stdout(" ELF_DERIVED_IMPORTS");
  else if ( h.import_format() == 2 )
    print_stdout(" PE_DERIVED_IMPORTS_NO_REDUNDANT");
  if ( ((flags >> 20) & 0xF) == 1 )
    print_stdout(" ARM_VFPv2_FLOATING_POINT");
  print_stdout("\n");
  print_size_lines(h);
  // Only 16 bits belong to the priority, and they are signed: 0xFFFF prints as -1.
  int32_t prio = int16_t(h.u16(120));
  print_stdout("Priority       : %d (%s)\n", prio, epoc_priority_name(prio, area));
  print_e32_cpu(h.u16(122));
  print_stdout("UncompressedSiz: %08X\n", h.u32(124));
  // The fields from offset 128 on are shown only for format 2; in the other formats
  // decompress_image takes the bytes from 128 as packed data.
  if ( hf != 2 )
    return;
  print_stdout("SecureId       : %08X\n", h.u32(128));
  print_stdout("VendorId       : %08X\n", h.u32(132));
  // The names come from this first word alone; the word at 140 is shown only as a number.
  uint32_t caps = h.u32(136);
  print_stdout("iCaps          : %08X%08X", caps, h.u32(140));
  print_flag_names(capability_names, caps);
  print_stdout("\n");
  print_stdout("ExportDescSize : %08X\n", h.u16(152));
  uint8_t type = h.raw[154];
  print_stdout("ExportDescType : %08X\n", type);
  print_stdout(type == 1     ? " full bitmap present"
               : type == 0   ? " no holes, all exports present"
               : type == 2   ? " sparse bitmap present, granularity 8"
               : type == 255 ? " XIP file"
                             : "");
  print_stdout("\n");
  print_stdout("ExportDesc     : %08X\n", h.raw[155]);
}

// Lists the imported entries for each DLL. The table begins with its size, followed by blocks of a
// name offset, a count and, depending on the layout, the entries. Name offsets are relative to the
// start of the table.
void dump_e32_imports(epoc_buffer_t &buf, const e32_header_t &h)
{
  uint32_t off = h.u32(108);
  if ( off == 0 )
    return;
  uint32_t size;
  if ( !epoc_peek_u32(buf, off, &size) )
  {
    print_stdout("\nImports table at %08X, size %08X\n", off, 0);
    return;
  }
  print_stdout("\nImports table at %08X, size %08X\n", off, size);
  if ( size == 0 )
    return;
  // The sum is taken in 64 bits, so a large size cannot wrap round and pass the test.
  if ( uint64_t(off) + size > UINT32_MAX || uint64_t(off) + size > buf.size() )
    fatal_error("illegal import table size, aborting.");
  uint32_t hf = h.header_format();
  // With header format 0 the import style follows from flag bit 4; later formats state it in the
  // import format field.
  bool elf_style = (hf == 0 && (h.flags() & 0x10) != 0) || (hf != 0 && h.import_format() == 1);
  bool pe2 = hf != 0 && h.import_format() == 2;
  buf.pos = uint64_t(off) + 4;
  int32_t blocks = h.i32(84);
  // A negative count is treated as none. The 8 is the size of a block's name offset and count.
  uint32_t block_count = blocks < 0 ? 0 : epoc_clamp_count(buf, uint64_t(blocks), 8, "Number of DLL references");
  uint64_t entry_budget = buf.size() / 4;
  for ( uint32_t b = 0; b < block_count; b++ )
  {
    uint32_t name_off = epoc_get_u32(buf);
    uint32_t count = epoc_get_u32(buf);
    uint64_t after_header = buf.pos;
    char name[1024];
    epoc_read_cstr_at(buf, uint64_t(off) + name_off, name, sizeof(name));
    print_stdout("%d imports from %s\n", int(count), printable(name).c_str());
    count = epoc_clamp_count(buf, count, 4, "Number of imports");
    // Each block of the other layouts reads on from where the one before it stopped; a block of
    // the PE-derived layout goes back behind its header, so the blocks together may list no more
    // entries than the file has words.
    uint32_t not_shown = 0;
    if ( pe2 && !elf_style )
    {
      if ( count > entry_budget )
      {
        not_shown = count - uint32_t(entry_budget);
        count = uint32_t(entry_budget);
      }
      entry_budget -= count;
    }
    for ( uint32_t i = 0; i < count; i++ )
    {
      bool whole;
      uint32_t entry = epoc_try_u32(buf, &whole);
      if ( !elf_style )
      {
        print_stdout("\t%d\n", int(entry));
        continue;
      }
      uint32_t word;
      // In the ELF style an entry is an offset into the code, and the word found there holds the
      // real import. The low half is the ordinal and the high half the addend, so 0x00040012
      // prints as 18 offset by 4.
      if ( !epoc_peek_u32(buf, uint32_t(h.code_offset() + entry), &word) )
        fatal_error("read error");
      uint32_t ordinal = word & 0xFFFF, addend = word >> 16;
      if ( addend == 0 )
        print_stdout("\t%d\n", int(ordinal));
      else
        print_stdout("\t%d offset by %d\n", int(ordinal), int(addend));
    }
    if ( not_shown != 0 )
    {
      print_stdout("\t");
      print_values_not_shown(not_shown);
      print_stdout("\n");
    }
    if ( pe2 && !elf_style )
    {
      show_feedback("pe2 imports");
      // The entries just listed do not belong to the position of the next block, which starts
      // right behind this block's header.
      buf.pos = after_header;
    }
  }
}

// Lists one relocation section, whose count lies at off + 4 and whose blocks start at off + 8. A
// count below 1 or one that cannot be read prints nothing.
void dump_e32_relocations(epoc_buffer_t &buf, uint32_t off)
{
  uint32_t count_word;
  if ( !epoc_peek_u32(buf, uint64_t(off) + 4, &count_word) || int32_t(count_word) < 1 )
    return;
  int32_t count = int32_t(count_word);
  print_stdout("\nRelocations (%d items; d-data,c-code,r-reserved,i-inferred):\n", count);
  buf.pos = uint64_t(off) + 8;
  int64_t remaining = count;
  uint64_t printed = 0;
  while ( remaining > 0 )
  {
    uint32_t page = epoc_get_u32(buf);
    uint32_t block_size = epoc_get_u32(buf);
    // The block size includes its own 8-byte header. A smaller size turns negative here and ends
    // the listing, as does one so large that the sign bit is set.
    int32_t rest = int32_t(block_size - 8);
    if ( rest < 0 )
      break;
    uint64_t left = buf.left();
    if ( left < uint64_t(rest) )
    {
      print_stdout("\n*** Truncated wrong reloc block size %u->%zu\n", uint32_t(rest), size_t(left));
      // The cast cannot overflow, since left was just found to be smaller than a non-negative
      // 32-bit number.
      rest = int32_t(left);
    }
    // An odd byte at the end counts as one more entry: 5 bytes make 3 entries. The last one cannot
    // be read whole and keeps the defaults, type r and offset 0.
    int64_t entries = (int64_t(rest) + 1) / 2;
    remaining -= entries;
    for ( int64_t i = 0; i < entries; i++ )
    {
      bool whole;
      uint16_t e = epoc_try_u16(buf, &whole);
      char type = 'r';
      uint32_t offset = 0;
      if ( whole )
      {
        // The top 4 bits are the type and the lower 12 the offset within the page: 0x1034 in page
        // 0x2000 is a code relocation at 0x2034.
        switch ( e >> 12 )
        {
          case 0:
            type = 'r';
            offset = e;
            break;
          case 1:
            type = 'c';
            offset = e & 0xFFF;
            break;
          case 2:
            type = 'd';
            offset = e & 0xFFF;
            break;
          case 3:
            type = 'i';
            offset = e & 0xFFF;
            break;
          default:
            type = '?';
            offset = e & 0xFFF;
            break;
        }
      }
      print_stdout(" %08a%c", uint64_t(uint32_t(page + offset)), type);
      // The counter runs on across blocks, so rows of eight are not broken where a new page
      // starts.
      if ( ++printed % 8 == 0 )
        print_stdout("\n");
    }
  }
  if ( printed % 8 != 0 )
    print_stdout("\n");
}

// Dumps a segment under a printf-style title whose arguments follow it. An offset past the end
// gives the title and a message, and a size that is too large is cut to the bytes left. The
// argument list can be consumed once, and each path hands it to just one printer.
void dump_e32_segment(const epoc_buffer_t &buf, uint32_t off, uint32_t size, const char *title, ...)
{
  va_list va;
  va_start(va, title);
  if ( off > buf.size() )
  {
    vprint_stdout(title, va);
    va_end(va);
    print_stdout("** offset %u is wrong, past the file end %zu\n", off, buf.size());
    return;
  }
  size_t left = buf.size() - off;
  size_t n = size;
  if ( left < n )
  {
    print_stdout("** size %u is wrong, remaining %zu bytes\n", size, left);
    n = left;
  }
  vshow_hex(buf.block_at(off, n), n, title, va);
  va_end(va);
}

// Expects the V9 field positions and an unpacked buffer. Zero offsets mean that the export,
// import, relocation or data part is absent, while the code segment is always dumped.
void dump_e32_body(const e32_header_t &h, epoc_buffer_t &buf)
{
  print_stdout("Exception descriptor offset: %08X\n", h.u32(144));
  uint32_t exp_off = h.u32(88);
  if ( exp_off != 0 )
  {
    int32_t count = h.i32(92);
    print_stdout("\nExports table, %d entries\n", count);
    for ( int64_t i = 0; i < count; i++ )
    {
      uint32_t v;
      // The count comes from the file, so the listing stops at the first entry that cannot be
      // read.
      if ( !epoc_peek_u32(buf, uint64_t(exp_off) + 4 * uint64_t(i), &v) )
        break;
      print_stdout("\t%08X\n", v);
    }
  }
  dump_e32_imports(buf, h);
  if ( h.u32(112) != 0 )
    dump_e32_relocations(buf, h.u32(112));
  if ( h.u32(116) != 0 )
    dump_e32_relocations(buf, h.u32(116));
  dump_e32_segment(buf, h.code_offset(), h.code_size(), "\nCODE SEGMENT (text size=%X, code size=%X)\n", h.u32(96),
                   h.code_size());
  if ( h.u32(104) != 0 )
    dump_e32_segment(buf, h.u32(104), h.u32(52), "\nDATA SEGMENT (size=%X)\n", h.u32(52));
}

void read_header(const epoc_buffer_t &buf, e32_header_t &h)
{
  // The header is cleared first, so fields beyond the end of a short file read as zero.
  memset(h.raw, 0, sizeof(h.raw));
  buf.from(0).read_some(h.raw, sizeof(h.raw));
}

// Rebuilds the image in the buffer: the header part stays, the decompressed bytes follow
// from the code offset on.
void decompress_image(epoc_buffer_t &buf, e32_header_t &h)
{
  print_stdout("\nDecompressing file data...\n");
  if ( buf.size() < 156 )
    interr(20003);
  read_header(buf, h);
  uint32_t ct = h.u32(28);
  if ( ct != compression_deflate && ct != compression_bytepair )
    fatal_error("Unknown compression type %08X\n", ct);
  uint32_t hf = h.header_format();
  uint64_t code_off = h.code_offset();
  // Marks where the packed data starts: at the code offset in format 2, at byte 128 otherwise.
  uint64_t t = hf == 2 ? code_off : 128;
  // This is the size of the whole unpacked image, and n is the part from the code offset on. In
  // format 2, a word of 0x5000 at 124 and a code offset of 0x9C give u = 0x509C and n = 0x5000. A
  // sum with the top bit set turns negative and fails the check below.
  int64_t u = int32_t(h.u32(124) + (hf == 2 ? uint32_t(code_off) : 124u));
  int64_t n = u - int64_t(code_off);
  int64_t L = int64_t(buf.size()) - int64_t(t);
  if ( int64_t(code_off) >= u || L <= 0 || n <= 0 )
    epoc_corrupt_file();
  // An image bigger than any device holds, or more output than the input can code, is a lie.
  if ( uint64_t(u) > epoc_max_unpacked || uint64_t(n) > uint64_t(L) * 2064 + 4096 )
    epoc_corrupt_file();
  bytevec_t copy, out;
  array_scope_t<uint8_t> g1(copy), g2(out);
  bytevec_resize(copy, size_t(L) + 4);
  // The packed bytes must be copied before the buffer is cut at t, which drops them. Without that
  // cut, packed bytes could remain in the gap before the code offset.
  memcpy(copy.data, buf.data() + t, size_t(L));
  memset(copy.data + L, 0, 4);
  buf.resize(size_t(t));
  bytevec_resize(out, size_t(n));
  memset(out.data, 0, size_t(n));
  int64_t result;
  if ( ct == compression_deflate )
  {
    e32_bit_reader_t reader;
    e32_bit_reader_init(reader, copy.data, uint64_t(L) * 8);
    e32_inflater_t inf;
    e32_inflater_create(inf, reader);
    result = int64_t(e32_inflater_read(inf, out.data, size_t(n)));
  }
  else
  {
    int64_t code_size = h.code_size();
    // Byte-pair images hold two parts, the code and then everything after it, and each must have
    // at least one byte to fill.
    if ( code_size < 1 || n - code_size < 1 )
      throw_loader_failure("Corrupted file");
    bytepair_image_t img(copy.data, size_t(L));
    try
    {
      int64_t a = bytepair_decompress_part(img, out.data, size_t(code_size));
      // The second part is read from where the first left the cursor in img, so the order is
      // fixed, and it is skipped when the first failed.
      int64_t b = a < 0 ? -1 : bytepair_decompress_part(img, out.data + code_size, size_t(n - code_size));
      result = a < 0 || b < 0 ? -1 : a + b;
    }
    catch ( const bytepair_recursion_t & )
    {
      result = -1;
    }
  }
  // Neither byte-pair part can exceed its own room, so a total of n also proves that both were
  // filled completely.
  if ( result != n )
    throw_loader_failure("Uncompression error");
  buf.resize(size_t(code_off)); // a gap up to the code offset reads as zero
  buf.resize(size_t(code_off + n));
  memcpy(buf.writable() + code_off, out.data, size_t(n));
}

} // namespace

// Prints the header and, if full is set, the body. The buffer may be changed, since a compressed
// image is replaced by its unpacked form.
void dump_e32_image(epoc_buffer_t &buf, bool full)
{
  e32_header_t h;
  read_header(buf, h);
  uint32_t hf = h.header_format();
  // Format 0 alone does not mean the old header: with flag bit 3 set the image is printed as V9.
  bool old_style = hf == 0 && (h.flags() & 8) == 0;
  // The header format comes from the file: an unknown one is a corrupt file, not a program fault.
  if ( !old_style && hf != 1 && hf != 2 && hf != 0 )
    epoc_corrupt_file();
  if ( old_style )
  {
    print_old_header(h);
    if ( !full )
      return;
    e32_header_t c;
    // Builds a V9-shaped copy for dump_e32_body. The two checksum words at 24 and 28 are left
    // zero, because V9 has the module version and compression type there. The priority is narrowed
    // to 16 bits and the CPU moves from 20 to 122. Everything from 124 on stays zero, so the
    // exception descriptor offset prints as 0.
    memset(c.raw, 0, sizeof(c.raw));
    memcpy(c.raw, h.raw, 24);
    memcpy(c.raw + 32, h.raw + 32, 120 - 32);
    c.set_u16(120, uint16_t(h.u32(120)));
    c.set_u16(122, uint16_t(h.u32(20)));
    dump_e32_body(c, buf);
    print_stdout("\n");
    return;
  }
  print_v9_header(h);
  if ( !full )
    return;
  // Any nonzero type goes to the unpacker, which stops with an error on one it does not know.
  if ( h.u32(28) != 0 )
    decompress_image(buf, h);
  print_stdout("\n");
  dump_e32_body(h, buf);
}
