// Chained fixups: the import table of LC_DYLD_CHAINED_FIXUPS and the fixup chains of every
// page, walked apart from their printer.
#include "macho_dump.hpp"
#include "support/line_text.hpp"
#include "support/printable.hpp"

namespace {

// One entry of the import table, unpacked from any of the three entry formats. The addend stays 0
// for format 1, which has none.
struct chained_import_t {
  std::string name;
  uint64_t addend = 0;
  uint32_t format = 0;
  uint8_t lib_ordinal = 0;
  uint8_t weak = 0;
};

// Indexed by the pointer format of a segment; the index must be checked against the array's size
// first.
const char *const pointer_format_names[] = {
    "UNKNOWN",
    "DYLD_CHAINED_PTR_ARM64E",
    "DYLD_CHAINED_PTR_64",
    "DYLD_CHAINED_PTR_32",
    "DYLD_CHAINED_PTR_32_CACHE",
    "DYLD_CHAINED_PTR_32_FIRMWARE",
    "DYLD_CHAINED_PTR_64_OFFSET",
    "DYLD_CHAINED_PTR_ARM64E_KERNEL",
    "DYLD_CHAINED_PTR_64_KERNEL_CACHE",
    "DYLD_CHAINED_PTR_ARM64E_USERLAND",
    "DYLD_CHAINED_PTR_ARM64E_FIRMWARE",
    "DYLD_CHAINED_PTR_X86_64_KERNEL_CACHE",
    "DYLD_CHAINED_PTR_ARM64E_USERLAND24",
};

// Pieces of a fixup line written at p, answering where they end: a literal, "%0*llX" with at
// most 16 digits, "%u".
template <size_t N>
char *put_text(char *p, const char (&text)[N])
{
  // N counts the literal's closing zero, which is not copied. The buffer is therefore never
  // terminated, and its length is the distance between the pointers.
  memcpy(p, text, N - 1);
  return p + N - 1;
}

char *put_hex(char *p, uint64_t v, int min_digits)
{
  int n = 1;
  // Counts the digits v needs, at least one. The limit of 16 also keeps the shift below 64 bits.
  // For v = 0x1A3 and min_digits = 8, n goes from 3 to 8 and the text is 000001A3.
  while ( n < 16 && (v >> (4 * n)) != 0 )
    n++;
  if ( n < min_digits )
    n = min_digits;
  for ( int i = n - 1; i >= 0; i-- )
  {
    p[i] = "0123456789ABCDEF"[v & 0xF];
    v >>= 4;
  }
  return p + n;
}

char *put_dec(char *p, uint32_t v)
{
  // Ten digits are enough for the largest 32-bit value, 4294967295. The digits come out lowest
  // first and are copied in reverse.
  char digits[10];
  int n = 0;
  // The test is at the end so that 0 still gives one digit.
  do
  {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while ( v != 0 );
  while ( n > 0 )
    *p++ = digits[--n];
  return p;
}

// Takes bits lo to hi, both included, shifted down to bit 0: bits(v, 51, 61) is an 11-bit field.
// The full width is treated apart because shifting by 64 is undefined.
uint64_t bits(uint64_t v, int lo, int hi)
{
  int n = hi - lo + 1;
  return (v >> lo) & (n >= 64 ? ~0ULL : ((1ULL << n) - 1));
}

// The pointer a rebase makes: its target (plus the base, for the formats whose target is an
// offset) with the top byte the rebase carries (high8) in bits 56-63.
uint64_t rebase_pointer(uint64_t target, uint64_t high8, uint64_t base) { return (target + base) | (high8 << 56); }

} // namespace

// Gives the distance in bytes from one fixup to the next: the pointer's next field times the step
// of its format. In format 2 a field of 3 means 12 bytes. The result is 0 at the end of a chain
// and for a format not listed, and the walk stops on both.
uint64_t chained_fixup_delta(uint64_t v, uint32_t format)
{
  switch ( format )
  {
    case 1:
    case 9:
    case 12:
      return bits(v, 51, 61) * 8;
    case 2:
    case 6:
    case 8:
      return bits(v, 51, 62) * 4;
    case 7:
    case 10:
      return bits(v, 51, 61) * 4;
    // This format counts in single bytes, so fixups need not be aligned and the farthest next one
    // is 4095 bytes away.
    case 11:
      return bits(v, 51, 62);
    // The 32-bit formats have the field in the low word, with 5, 2 and 6 bits; here the farthest
    // step is 31 * 4 = 124 bytes.
    case 3:
      return bits(v, 26, 30) * 4;
    case 4:
      return bits(v, 30, 31) * 4;
    case 5:
      return bits(v, 26, 31) * 4;
    default:
      return 0;
  }
}

namespace {

// Receives what walk_chained_fixups finds: the header once, then the imports, then the fixups. A
// nonzero answer from a callback stops the walk. The object refers to the file without owning it.
struct chained_fixups_printer_t {
  // Bit 0 asks for the imports and bit 1 for the fixups; the default asks for both.
  uint32_t flags = 0xF;
  // Filled by print_import in table order, so that an import's index is the ordinal by which binds
  // refer to it.
  std::vector<chained_import_t> imports;
  macho_file_t &m;
  explicit chained_fixups_printer_t(macho_file_t &f) : m(f) {}
  virtual ~chained_fixups_printer_t() = default;

  virtual int print_header(const linkedit_data_command_t &)
  {
    print_stdout("\nLC_DYLD_CHAINED_FIXUPS:\n\n");
    return 0;
  }

  virtual int print_import(const chained_import_t &imp)
  {
    // The size before the entry is added is the ordinal of this import.
    print_stdout("  import: ordinal=%d format=%d lib_ordinal=%d weak=%d", int(imports.size()), int(imp.format),
                 int(imp.lib_ordinal), int(imp.weak));
    // Format 2 has a 32-bit addend shown as a signed number, so 0xFFFFFFF8 prints as -8. Format 3
    // has 64 bits, shown in hex.
    if ( imp.format == 2 )
      print_stdout(" addend=%d", int(uint32_t(imp.addend)));
    else if ( imp.format == 3 )
      print_stdout(" addend=%llX", (unsigned long long)imp.addend);
    print_stdout(" %s\n", printable(imp.name.c_str()).c_str());
    imports.push_back(imp);
    return 0;
  }

  // The fixup listing has a line per pointer of the image's data: each is built here by hand and
  // written with one call, its fixed head straight into a buffer.
  std::string line;

  void print_bind(uint64_t ordinal)
  {
    line += " bind: ordinal=";
    append_dec(line, ordinal);
    // The ordinal comes from the pointer and may exceed the imports read, for instance after a
    // damaged table; then only the number is printed.
    if ( ordinal < imports.size() )
    {
      line += " symbol=";
      append_printable(line, imports[ordinal].name.data(), imports[ordinal].name.size());
    }
  }

  void print_subtype(const char *name)
  {
    line += " subtype=";
    line += name;
  }

  void print_target(uint64_t target)
  {
    line += " target=";
    append_hex(line, target, 8, true);
  }

  virtual int print_chained_fixup(uint64_t address, uint64_t value, uint32_t format)
  {
    uint64_t delta = chained_fixup_delta(value, format);
    const char *fname = format < std::size(pointer_format_names) ? pointer_format_names[format] : "UNKNOWN";
    // The longest head is 132 characters: three 16-digit numbers, a 36-character name, a 10-digit
    // format and 48 characters of fixed text. A longer format name or another field must still fit
    // in 160.
    char head[160];
    char *p = put_text(head, "  fixup: addr=");
    p = put_hex(p, address, 8);
    p = put_text(p, " value=");
    p = put_hex(p, value, 16);
    p = put_text(p, " delta=");
    p = put_hex(p, delta, 8);
    p = put_text(p, " format=");
    size_t n = strlen(fname); // the longest name is 36 characters
    memcpy(p, fname, n);
    p += n;
    *p++ = '(';
    p = put_dec(p, format);
    *p++ = ')';
    // The string is reused for each fixup, so its storage is kept between lines. What follows is
    // appended to it.
    line.assign(head, size_t(p - head));
    // An image base of all ones means it is not known, and offsets are then shown as they are.
    uint64_t base = m.image_base == ~0ULL ? 0 : m.image_base;
    switch ( format )
    {
      case 1:
      case 7: {
        // The top two bits choose the layout: bit 63 marks an authenticated pointer and bit 62 a
        // bind. An authenticated rebase has a 32-bit offset from the base, and both binds have a
        // 16-bit ordinal.
        uint32_t kind = uint32_t(value >> 62);
        if ( kind == 2 )
        {
          print_subtype("DYLD_CHAINED_PTR_ARM64E_AUTH_REBASE");
          print_target(base + bits(value, 0, 31));
        }
        else if ( kind == 3 )
        {
          print_subtype("DYLD_CHAINED_PTR_ARM64E_AUTH_BIND");
          print_bind(bits(value, 0, 15));
        }
        else if ( kind == 1 )
        {
          print_subtype("DYLD_CHAINED_PTR_ARM64E_BIND");
          print_bind(bits(value, 0, 15));
        }
        else
        {
          // a 43-bit target (an address in format 1, an offset in format 7) and high8 in bits 43-50
          print_subtype("DYLD_CHAINED_PTR_ARM64E_REBASE");
          print_target(rebase_pointer(bits(value, 0, 42), bits(value, 43, 50), format == 7 ? base : 0));
        }
        break;
      }
      case 2:
      case 6:
        // Bit 63 tells a bind, with a 24-bit ordinal, from a rebase.
        if ( (value >> 63) != 0 )
          print_bind(bits(value, 0, 23));
        else
          // a 36-bit target (an address in format 2, an offset in format 6) and high8 in bits 36-43
          print_target(rebase_pointer(bits(value, 0, 35), bits(value, 36, 43), format == 6 ? base : 0));
        break;
      case 9:
        print_target(bits(value, 0, 35) + base);
        break;
      case 10:
        print_target(bits(value, 0, 35));
        break;
      case 12:
        if ( (value & (1ULL << 62)) != 0 )
          print_bind(bits(value, 0, 23));
        else
          print_target(base + bits(value, 0, 23));
        break;
      case 8:
      case 11: {
        // Bits 30 and 31 give the level, the low 30 bits an offset. The offset is turned into a
        // target only for level 0 and a collection of kind 1, counted from the lowest address of
        // this file.
        uint32_t level = uint32_t(bits(value, 30, 31));
        line += " offset=";
        append_hex(line, bits(value, 0, 29), 8, true);
        line += " level=";
        append_dec(line, level);
        if ( level == 0 )
        {
          // The kind of a collection is looked up only when a pointer needs it and it is not known
          // yet, so later lines can use the stored answer.
          if ( m.header.filetype == MH_FILESET && !m.kc_kind_known )
            kernel_collection_kind(m);
          if ( m.kc_kind == 1 )
            print_target(bits(value, 0, 29) + (m.lowest_address == ~0ULL ? 0 : m.lowest_address));
        }
        break;
      }
      // Other formats, the 32-bit ones among them, get just the head of the line.
      default:
        break;
    }
    line += '\n';
    print_line(line);
    return 0;
  }
};

// Finds the load command, loads its data and passes the imports and then the fixups to the
// printer. The imports have to come first, because fixup lines look up symbols in them. It answers
// 1 only when a callback asked to stop; missing or damaged data gives 0, with a warning where an
// offset or count leaves the data.
int walk_chained_fixups(macho_file_t &m, chained_fixups_printer_t &printer)
{
  linkedit_data_command_t c = {};
  linkedit_cmd_finder_t finder(LC_DYLD_CHAINED_FIXUPS, &c);
  if ( m.macho_walk_load_commands(finder) == 0 || c.datasize == 0 )
    return 0;
  if ( printer.print_header(c) != 0 )
    return 1;
  std::vector<uint8_t> blob;
  // The header is seven 32-bit words, 28 bytes, and the last one read below is at byte 24.
  if ( !m.macho_load_linkedit_bytes(blob, c.dataoff, c.datasize, "chained fixup info size") || blob.size() < 28 )
    return 0;
  const uint8_t *b = blob.data();
  uint64_t size = blob.size();
  uint32_t starts_off = load_host32(b + 4), imports_off = load_host32(b + 8), symbols_off = load_host32(b + 12);
  uint32_t imports_count = load_host32(b + 16), imports_format = load_host32(b + 20),
           symbols_format = load_host32(b + 24);

  // A symbols format of 1 means that the names are zlib-compressed, so the imports are passed over
  // and binds show bare ordinals.
  if ( (printer.flags & 1) != 0 && symbols_format != 1 && imports_off != 0 && imports_count != 0 &&
       imports_format >= 1 && imports_format <= 3 )
  {
    uint64_t esize = imports_format == 1 ? 4 : imports_format == 2 ? 8 : 16;
    // Computed in 64 bits: a 32-bit count times 16 would overflow 32 bits and slip past the check.
    uint64_t table_end = uint64_t(imports_off) + esize * imports_count;
    if ( imports_off >= size || table_end >= size )
      warn_damaged_input("LC_DYLD_CHAINED_FIXUPS: the imports table (%u entries of %u bytes at offset 0x%X) runs "
                         "past the end of the fixup data (0x%llX bytes)",
                         imports_count, unsigned(esize), imports_off, (unsigned long long)size);
    else
    {
      for ( uint64_t i = 0; i < imports_count; i++ )
      {
        uint64_t at = imports_off + i * esize;
        if ( at + esize > size )
          break;
        chained_import_t imp;
        imp.format = imports_format;
        uint64_t name_off;
        if ( imports_format == 3 )
        {
          uint64_t w = load_host64(b + at);
          imp.lib_ordinal = uint8_t(w & 0xFF);
          imp.weak = uint8_t((w >> 16) & 1);
          name_off = w >> 32;
          imp.addend = load_host64(b + at + 8);
        }
        else
        {
          // Formats 1 and 2 pack the ordinal in bits 0-7, the weak flag in bit 8 and the name
          // offset in the other 23 bits. For w = 0x501 that gives ordinal 1, weak 1 and name
          // offset 2.
          uint32_t w = load_host32(b + at);
          imp.lib_ordinal = uint8_t(w & 0xFF);
          imp.weak = uint8_t((w >> 8) & 1);
          name_off = w >> 9;
          if ( imports_format == 2 )
            imp.addend = load_host32(b + at + 4);
        }
        // Offset 0 names the first string of the pool; only a name past the blob ends the list.
        uint64_t name_at = uint64_t(symbols_off) + name_off;
        if ( name_at >= size )
        {
          warn_damaged_input("LC_DYLD_CHAINED_FIXUPS: the name of import %llu lies past the end of the fixup data",
                             (unsigned long long)i);
          // Leaving out just this import would shift the index of every later one and give binds
          // the wrong symbols, so the list ends here.
          break;
        }
        const char *name = reinterpret_cast<const char *>(b + name_at);
        // The length is limited to the rest of the data, as the last name may lack its closing
        // zero.
        imp.name.assign(name, strnlen(name, size - name_at));
        if ( printer.print_import(imp) != 0 )
          return 1;
      }
    }
  }

  if ( (printer.flags & 2) == 0 )
    return 0;
  // There must be room for the segment count and at least one segment offset.
  if ( uint64_t(starts_off) + 8 >= size )
  {
    warn_damaged_input("LC_DYLD_CHAINED_FIXUPS: the chained starts (offset 0x%X) lie past the end of the fixup data",
                       starts_off);
    return 0;
  }
  uint32_t seg_count = load_host32(b + starts_off);
  uint64_t array_end = uint64_t(starts_off) + 4 + 4ULL * seg_count;
  if ( array_end >= size )
  {
    warn_damaged_input("LC_DYLD_CHAINED_FIXUPS: the segment count %u runs past the end of the fixup data", seg_count);
    return 0;
  }
  m.ensure_map();
  // The image base is preferred, then the lowest mapped address, then 0; all ones means that a
  // value is not known.
  uint64_t base = m.image_base != ~0ULL ? m.image_base : m.lowest_address != ~0ULL ? m.lowest_address : 0;
  uint32_t psize = m.is_64 ? 8 : 4;
  for ( uint32_t s = 0; s < seg_count; s++ )
  {
    uint32_t seg_off = load_host32(b + starts_off + 4 + 4 * s);
    // An offset of 0 marks a segment without fixups.
    if ( seg_off == 0 )
      continue;
    // Segment offsets count from the start of the chained starts, not from the start of the data.
    uint64_t at = uint64_t(starts_off) + seg_off;
    // The fixed fields take 22 bytes, and the 2-byte start of the first page follows them.
    if ( at + 24 >= size )
    {
      warn_damaged_input("LC_DYLD_CHAINED_FIXUPS: the chained starts of segment %u (offset 0x%llX) lie past the "
                         "end of the fixup data",
                         s, (unsigned long long)at);
      continue;
    }
    uint16_t page_size = load_host16(b + at + 4), format = load_host16(b + at + 6);
    uint64_t segment_offset = load_host64(b + at + 8);
    uint16_t page_count = load_host16(b + at + 20);
    if ( page_count == 0 )
      continue;
    if ( at + 22 + 2ULL * page_count >= size )
    {
      warn_damaged_input("LC_DYLD_CHAINED_FIXUPS: the page count %u of segment %u runs past the end of the fixup data",
                         unsigned(page_count), s);
      continue;
    }
    for ( uint32_t j = 0; j < page_count; j++ )
    {
      uint16_t start = load_host16(b + at + 22 + 2 * j);
      // This value marks a page without fixups. Any other is the offset of the page's first fixup.
      if ( start == 0xFFFF )
        continue;
      // With base 0x100000000, a segment offset of 0x8000 and pages of 0x4000 bytes, page 2 begins
      // at 0x100010000.
      uint64_t page_begin = base + segment_offset + uint64_t(int64_t(int32_t(uint32_t(page_size) * j)));
      uint64_t page_end = page_begin + page_size;
      uint64_t fixup = page_begin + start;
      // Each step moves forward by at least one byte, so a chain ends at its page end.
      while ( fixup < page_end )
      {
        uint64_t value = psize == 8 ? m.macho_read_u64_at(fixup) : m.macho_read_u32_at(fixup);
        if ( value == ~0ULL )
          break;
        if ( printer.print_chained_fixup(fixup, value, format) != 0 )
          return 1;
        // The same function gives the delta that the printer shows, so the listing agrees with the
        // step taken.
        uint64_t delta = chained_fixup_delta(value, format);
        // Without this test a step of 0 would read the same fixup forever.
        if ( delta == 0 )
          break;
        fixup += delta;
      }
    }
  }
  return 0;
}

} // namespace

// Uses the plain printer with its default flags, so both imports and fixups are listed. Its
// callbacks all return 0, so the walk is never stopped early and its answer is not needed.
void dump_chained_fixups(macho_file_t &m)
{
  chained_fixups_printer_t printer(m);
  walk_chained_fixups(m, printer);
}
