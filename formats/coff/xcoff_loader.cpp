// The XCOFF loader section: header, loader symbols, loader relocations and the import file
// list, in the 32-bit and 64-bit layouts. All fields are big-endian.
#include <cstring>
#include <string>
#include "coff_dump.hpp"
#include "support/name_table.hpp"
#include "support/printable.hpp"

namespace {

// Prints the loader section of a 32-bit or 64-bit XCOFF object as text. Both entry points have
// start_loader fill a loader_view_t with the header fields the layouts share, then add the offsets
// their own layout keeps and work out whether the tables fit in the section. dump_loader walks
// symbols, relocations and import files through that view and relies on this verdict, as it does
// not check the symbol and relocation bounds again. Bytes from the object are decoded with the
// big-endian loads, and names pass through printable before they are printed.
const char *const loader_symbol_types[8] = {
    "EXTREF", "SECDEF", "LBLDEF", "COMDEF", "TYPE 4", "TYPE 5", "TYPE 6", "TYPE 7",
};
// Indexed by the class byte of a symbol, so the byte must be checked against 17 first. Slot 14 is
// an empty text and prints as a blank column.
const char *const loader_classes[17] = {
    "PR", "RO", "DB", "TC", "UA", "RW", "GL", "XO", "SV", "BS", "DS", "UC", "TI", "TB", "", "TC0", "TD",
};
// Keyed by the low byte of the relocation's type field. The values have gaps, such as 0x07 and
// 0x09, and a value in a gap is printed as a number by xcoff_loader_reloc_text.
constexpr value_name_t loader_reloc_types[] = {
    {0x00, "R_POS"}, {0x01, "R_NEG"},  {0x02, "R_REL"},   {0x03, "R_TOC"},   {0x04, "R_RTB"}, {0x05, "R_GL"},
    {0x06, "R_TCL"}, {0x08, "R_BA"},   {0x0A, "R_BR"},    {0x0C, "R_RL"},    {0x0D, "R_RLA"}, {0x0F, "R_REF"},
    {0x12, "R_TRL"}, {0x13, "R_TRLA"}, {0x14, "R_RRTBI"}, {0x15, "R_RRTBA"}, {0x16, "R_CAI"}, {0x17, "R_CREL"},
    {0x18, "R_RBA"}, {0x19, "R_RBAC"}, {0x1A, "R_RBR"},   {0x1B, "R_RBRC"},
};
// Stops the build when an entry is added out of value order.
static_assert(table_sorted_by_value(loader_reloc_types));

// A view into the section's bytes that owns nothing: data must stay alive as long as the view. The
// offsets count from the start of the section.
struct loader_view_t {
  const uint8_t *data;
  uint64_t size;
  bool wide;
  uint32_t nsyms, nreloc, nimpid, stlen;
  // rldoff is filled for the 64-bit layout alone; 32-bit relocations are found by position, right
  // after the symbols.
  uint64_t impoff, stoff, symoff, rldoff;

  // An entry takes 24 bytes in both layouts. The index is widened before the multiplication so
  // that the product cannot wrap; the caller keeps i below nsyms.
  const uint8_t *symbol(uint32_t i) const { return data + symoff + uint64_t(i) * 24; }

  // Loader symbol name: inline in 8 bytes (32-bit only), or at an offset into the loader
  // string table, whose names are there because they are longer: the whole name, up to its
  // NUL or the table's end.
  std::string name(uint32_t i) const
  {
    const uint8_t *s = symbol(i);
    uint32_t off;
    if ( !wide )
    {
      // A nonzero first word means the 8 bytes are the name itself. A name of exactly 8 characters
      // has no NUL, hence the bounded length.
      if ( load_be32(s) != 0 )
        return std::string(reinterpret_cast<const char *>(s), strnlen(reinterpret_cast<const char *>(s), 8));
      // With the first word zero, the second word is the offset into the string table.
      off = load_be32(s + 4);
    }
    else
      off = load_be32(s + 8);
    // The table itself was found to lie inside the section, so an offset below stlen is enough to
    // keep the read in bounds. A bad offset costs a warning and an empty name, and the listing
    // goes on.
    if ( off >= stlen )
    {
      show_warning("Bad XCOFF .loader symbol");
      return std::string();
    }
    const char *p = reinterpret_cast<const char *>(data + stoff + off);
    // With stlen 100 and off 90 at most 10 characters are taken, so a last name without a NUL ends
    // at the table's end.
    return std::string(p, strnlen(p, stlen - off));
  }
};

} // namespace

// The answer points to a static buffer that the next call overwrites: print or copy it before
// calling again.
const char *xcoff_loader_reloc_text(uint16_t rtype)
{
  static char number[20];
  static char text[1024];
  const char *name = find_value_name(loader_reloc_types, rtype & 0xFF);
  if ( name == nullptr )
  {
    // An unknown type shows the whole 16-bit field, not just its low byte: 0x1F07 gives "1F07".
    format_bounded(number, sizeof(number), "%04X", rtype);
    name = number;
  }
  // Bits 8 to 13 hold the field length less one and bit 15 the sign. For 0x9F02 the name is R_REL,
  // the length (0x9F & 0x3F) + 1 = 32, and the sign column "Yes".
  format_bounded(text, sizeof(text), "%-7s %2d %s", name, ((rtype >> 8) & 0x3F) + 1,
                 (rtype & 0x8000) != 0 ? "Yes" : "No ");
  return text;
}

namespace {

// The loader tables; corrupt: the header says they do not fit in the section.
void dump_loader(const loader_view_t &v, bool corrupt)
{
  if ( corrupt )
  {
    print_stdout("\nCorrupted .loader section, skipping\n");
    return;
  }
  // the tables were checked to lie inside the section
  if ( v.nsyms != 0 )
  {
    print_stdout("\nLoader Symbol Table\n\n");
    print_stdout(" #  CLS EXP ENTRY IMP  TYPE  SEC   VALUE  FILE  PARM   NAME\n");
    print_stdout("--- --- --- ----- --- ------ ---- -------- -- -------- ----\n");
    print_stdout("  0                                                    .text\n");
    print_stdout("  1                                                    .data\n");
    print_stdout("  2                                                    .bss\n");
    for ( int32_t i = 0; i < int32_t(v.nsyms); i++ )
    {
      const uint8_t *s = v.symbol(uint32_t(i));
      std::string name = v.name(uint32_t(i));
      // The value is 8 bytes at the start of a 64-bit entry but 4 bytes after the name in a 32-bit
      // one. From byte 12 on the two layouts agree, so the reads below serve both.
      uint64_t value = v.wide ? load_be64(s) : load_be32(s + 8);
      uint16_t scnum = load_be16(s + 12);
      uint8_t smtype = s[14], smclas = s[15];
      char flags[64];
      format_bounded(flags, sizeof(flags), "%3s %5s %3s %s", (smtype & 0x10) ? "EXP" : "",
                     (smtype & 0x20) ? "ENTRY" : "", (smtype & 0x40) ? "IMP" : "", loader_symbol_types[smtype & 7]);
      // Numbers start at 3 because relocations use symbol indices 0 to 2 for the three sections
      // printed above.
      print_stdout("%3d %-3s %s %04X %08llX %2d %08X %s\n", i + 3, smclas < 17 ? loader_classes[smclas] : "", flags,
                   scnum, (unsigned long long)value, int(load_be32(s + 16)), load_be32(s + 20),
                   printable(name).c_str());
    }
  }
  if ( int32_t(v.nreloc) > 0 )
  {
    print_stdout("\nLoader Relocation Table\n\n");
    print_stdout("  ADDRESS   TYPE LEN SIGNED  SYMBOL\n");
    print_stdout("---------- ------- -- --- -----------\n");
    for ( uint32_t i = 0; i < v.nreloc; i++ )
    {
      uint64_t vaddr;
      uint32_t symndx;
      uint16_t rtype, rsecnm;
      if ( v.wide )
      {
        // 64-bit entries take 16 bytes, start at the header's own offset and keep the symbol index
        // last.
        const uint8_t *p = v.data + v.rldoff + uint64_t(i) * 16;
        vaddr = load_be64(p);
        rtype = load_be16(p + 8);
        rsecnm = load_be16(p + 10);
        symndx = load_be32(p + 12);
      }
      else
      {
        // 32-bit entries take 12 bytes, follow the last symbol directly and keep the symbol index
        // before the type.
        const uint8_t *p = v.data + 32 + uint64_t(v.nsyms) * 24 + uint64_t(i) * 12;
        vaddr = load_be32(p);
        symndx = load_be32(p + 4);
        rtype = load_be16(p + 8);
        rsecnm = load_be16(p + 10);
      }
      // Declared outside the branches because word may point into it until the line is printed.
      std::string name;
      const char *word;
      // Valid indices run from 0 to nsyms + 2. With 5 symbols, 7 is the last one and names symbol
      // 4.
      if ( int32_t(symndx) < 0 || uint64_t(symndx) >= uint64_t(v.nsyms) + 3 )
        word = "<bad symidx>";
      else if ( symndx == 0 )
        word = ".text";
      else if ( symndx == 1 )
        word = ".data";
      else if ( symndx == 2 )
        word = ".bss";
      else
      {
        name = v.name(symndx - 3);
        word = name.c_str();
      }
      print_stdout("%d:%08llX %s %3d %s\n", int(int16_t(rsecnm)), (unsigned long long)vaddr,
                   xcoff_loader_reloc_text(rtype), int(symndx), printable(word).c_str());
    }
  }
  // The import offset is not part of the caller's check of the tables, so it is tested here; a bad
  // one leaves out this list alone.
  if ( int32_t(v.nimpid) > 0 && v.impoff < v.size )
  {
    print_stdout("\nLoader Imported Files\n\n");
    // three NUL-terminated strings per entry; a string cut by the end of the section ends the list
    const char *p = reinterpret_cast<const char *>(v.data + v.impoff);
    const char *end = reinterpret_cast<const char *>(v.data + v.size);
    // Hands out the string at p and steps past its NUL. The search stops at the section's end.
    auto next = [&](const char **out) -> bool {
      if ( p >= end )
        return false;
      const char *z = static_cast<const char *>(memchr(p, 0, size_t(end - p)));
      if ( z == nullptr )
        return false;
      *out = p;
      p = z + 1;
      return true;
    };
    for ( uint32_t i = 0; i < v.nimpid; i++ )
    {
      const char *path, *base, *member;
      // The three strings are fetched before anything is printed, so a cut entry leaves no partial
      // line.
      if ( !next(&path) || !next(&base) || !next(&member) )
        break;
      // Entry 0 carries the library search path in its first string; its other two strings are
      // read just to step over them.
      if ( i == 0 )
      {
        print_stdout("LIBPATH=%s\n", printable(path).c_str());
        continue;
      }
      print_stdout("%2d. ", int(i));
      print_stdout("%s", printable(path).c_str());
      // The slash is added just where it is missing: "/usr/lib", "libc.a" and "shr.o" give
      // "/usr/lib/libc.a[shr.o]", while an empty path gives "libc.a[shr.o]".
      size_t len = strlen(path);
      if ( len != 0 && path[len - 1] != '/' )
        print_stdout("/");
      print_stdout("%s[%s]\n", printable(base).c_str(), printable(member).c_str());
    }
  }
}

// The header fields both layouts start with, and their lines; false, with the warning, when the
// section is too short for a header of header_size bytes. The symbols follow the header.
bool start_loader(const uint8_t *data, uint64_t size, uint64_t header_size, bool wide, loader_view_t &v)
{
  if ( size < header_size )
  {
    print_stdout("\nWarning! XCOFF loader header is too short.\n");
    return false;
  }
  // Zeroes the fields that the caller's layout does not set.
  v = {};
  v.data = data;
  v.size = size;
  v.wide = wide;
  v.symoff = header_size;
  uint32_t version = load_be32(data);
  v.nsyms = load_be32(data + 4);
  v.nreloc = load_be32(data + 8);
  uint32_t istlen = load_be32(data + 12);
  v.nimpid = load_be32(data + 16);
  print_stdout("\n\n------ X C O F F  L O A D E R  S E C T I O N -------\n\n");
  print_stdout("Size of section     : %08X (%u)\n", unsigned(size), unsigned(size));
  print_stdout("Version             : %08X (%u)\n", version, version);
  print_stdout("Qty of symbols      : %08X (%u)\n", v.nsyms, v.nsyms);
  print_stdout("Qty of relocations  : %08X (%u)\n", v.nreloc, v.nreloc);
  print_stdout("Length of import ids: %08X (%u)\n", istlen, istlen);
  print_stdout("Qty of import ids   : %08X (%u)\n", v.nimpid, v.nimpid);
  return true;
}

} // namespace

void dump_xcoff_loader(coff_reader_t *, uint8_t *data, uint64_t size)
{
  loader_view_t v;
  if ( !start_loader(data, size, 32, false, v) )
    return;
  v.impoff = load_be32(data + 20);
  v.stlen = load_be32(data + 24);
  v.stoff = load_be32(data + 28);
  print_stdout("Offset to import ids: %08X (%u)\n", unsigned(v.impoff), unsigned(v.impoff));
  print_stdout("Length of string tab: %08X (%u)\n", v.stlen, v.stlen);
  print_stdout("Offset to string tab: %08X (%u)\n", unsigned(v.stoff), unsigned(v.stoff));
  // The 32-bit fields are widened to 64 bits first, so the sums in this check cannot wrap.
  uint64_t syms_end = 32 + uint64_t(v.nsyms) * 24;
  bool corrupt = v.stoff >= size || v.stoff + v.stlen > size || syms_end > size ||
                 syms_end + uint64_t(v.nreloc) * 12 > size || uint64_t(v.nreloc) * 12 > 0xFFFFFFFFu ||
                 uint64_t(v.nsyms) * 24 > 0xFFFFFFFFu;
  dump_loader(v, corrupt);
}

void dump_xcoff64_loader(coff_reader_t *, uint8_t *data, uint64_t size)
{
  loader_view_t v;
  if ( !start_loader(data, size, 56, true, v) )
    return;
  // The 64-bit header keeps the string table's length before the two offsets, unlike the 32-bit
  // one, where it stands between them.
  v.stlen = load_be32(data + 20);
  v.impoff = load_be64(data + 24);
  v.stoff = load_be64(data + 32);
  v.rldoff = load_be64(data + 48);
  uint64_t symoff_field = load_be64(data + 40); // the symbols are read right after the header
  print_stdout("Length of string tab: %08X (%u)\n", v.stlen, v.stlen);
  print_stdout("Offset to import ids: %08llX (%llu)\n", (unsigned long long)v.impoff, (unsigned long long)v.impoff);
  print_stdout("Offset to string tab: %08llX (%llu)\n", (unsigned long long)v.stoff, (unsigned long long)v.stoff);
  print_stdout("Offset to symbol tab: %08llX (%llu)\n", (unsigned long long)symoff_field,
               (unsigned long long)symoff_field);
  print_stdout("Offset to reloc  tab: %08llX (%llu)\n", (unsigned long long)v.rldoff, (unsigned long long)v.rldoff);
  // Offsets are checked one at a time so that none of the sums can wrap.
  bool corrupt = v.stoff >= size || v.stlen > size - v.stoff || 56 + uint64_t(v.nsyms) * 24 > size || v.rldoff > size ||
                 uint64_t(v.nreloc) * 16 > size - v.rldoff || uint64_t(v.nreloc) * 16 > 0xFFFFFFFFu ||
                 uint64_t(v.nsyms) * 24 > 0xFFFFFFFFu;
  dump_loader(v, corrupt);
}
