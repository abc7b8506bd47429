// PEF containers: the container header, the section table and the loader section.
#include <cstring>
#include "pef.hpp"
#include "support/fixed_text.hpp"
#include "driver/handler.hpp"
#include "support/support.hpp"
#include "support/record_print.hpp"
#include "support/printable.hpp"

// Recognises PEF containers, prints the container header and section table and, when there is a
// section of kind 4, decodes its loader data. pef_dump reads the 40-byte header and the 28-byte
// section rows, then hands the loader row to print_loader, which loads that section into a
// loader_t. validate_loader must run before the loader tables are walked, since it also computes
// where they start. Imported names are resolved through the loader strings, both for the symbol
// list and for the relocation instructions that refer to them.
extern const format_handler_t pef_handler;
const format_handler_t pef_handler = {
    "PEF", pef_probe, brief_unsupported, pef_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

constexpr size_t container_size = 40;
constexpr size_t section_size = 28;
constexpr size_t loader_header_size = 56;

// The container header after its architecture.
const record_field_t container_fields[] = {
    {16, 4, "Date & Time     : %08X\n"}, {20, 4, "oldDefVersion   : %u.\n"}, {24, 4, "oldImpVersion   : %u.\n"},
    {28, 4, "currentVersion  : %u.\n"},  {32, 2, "sectionCount    : %u.\n"}, {34, 2, "instSectionCount: %u.\n"},
    {36, 4, "reservedA       : %08X\n"},
};

constexpr value_name_t section_kinds[] = {
    {0, "CODE"},  {1, "DATA"},  {2, "PACK"},  {3, "CONST"}, {4, "LOAD"},
    {5, "DEBUG"}, {6, "EDATA"}, {7, "EXCPT"}, {8, "TRCBK"},
};
constexpr value_name_t share_kinds[] = {{1, "PROC"}, {4, "GLOB"}, {5, "PROT"}};
constexpr value_name_t symbol_classes[] = {{0, "CODE"}, {1, "DATA"}, {2, "VECT"}, {3, "TOC"}, {4, "GLUE"}};
// A row added out of value order stops the build here.
static_assert(table_sorted_by_value(section_kinds));
static_assert(table_sorted_by_value(share_kinds));
static_assert(table_sorted_by_value(symbol_classes));
// Indexed by the result of validate_loader; the empty first entry stands for success and keeps
// codes 1 to 9 in line with their texts.
const char *const loader_errors[] = {
    "",
    "too short (not enough data even for the header)",
    "wrong imported library info",
    "wrong imported symbols",
    "wrong relocation headers",
    "wrong symbol table",
    "wrong relocation instructions",
    "wrong keytable",
    "wrong exported symbols",
    "wrong term/init/main vectors",
};

// Gives the table's text for a known code, otherwise the decimal number written into buf: section
// kind 9 becomes "9". The result may point into buf, so two lookups in one print call need two
// buffers, as kb and sb in pef_dump.
const char *name_or_number(const value_name_t *table, size_t n, uint32_t code, char *buf, size_t size)
{
  const char *name = find_value_name(table, n, code, nullptr);
  if ( name != nullptr )
    return name;
  format_bounded(buf, size, "%d", int(code));
  return buf;
}

// The loader section in memory, its header fields and the table positions derived from them.
// Positions count from the start of data. The uint32_t fields have no initial value; print_loader
// must fill them before anything else uses them.
struct loader_t {
  mem_block_t data;
  // Bounds every accessor below, so it has to be set before the header fields are read: while it
  // is 0, each of them returns 0.
  uint64_t size = 0;
  uint32_t main_section, main_offset, init_section, init_offset, term_section, term_offset;
  uint32_t library_count, import_count, reloc_count, reloc_instr, strings, hash_offset, hash_power, export_count;
  // The libraries follow the 56-byte header directly. The other positions stay 0 until
  // validate_loader reaches them.
  uint64_t libraries_at = loader_header_size, imports_at = 0, relocs_at = 0, keys_at = 0, exports_at = 0;

  // A read past the end gives 0 instead of failing. The 64-bit offset keeps off + 4 from wrapping
  // for positions built from 32-bit file values.
  uint32_t u32(uint64_t off) const { return off + 4 <= size ? load_be32(data.get() + off) : 0; }
  uint16_t u16(uint64_t off) const { return off + 2 <= size ? load_be16(data.get() + off) : 0; }
  uint8_t u8(uint64_t off) const { return off < size ? data[off] : 0; }
  // The loader string at name offset off, or nullptr when it starts outside the loader data.
  const char *text(uint64_t off) const
  {
    // Added in 64 bits, so a large strings offset cannot wrap round to a position inside the data.
    uint64_t at = uint64_t(strings) + off;
    return at < size ? reinterpret_cast<const char *>(data.get() + at) : nullptr;
  }
};

// Accepts -1 as well as a real index: with 3 sections, 0 to 2 and 0xFFFFFFFF pass and 3 fails.
bool section_ok(uint32_t section, uint32_t count) { return int32_t(section) == -1 || section < count; }

// 0 when every table lies inside the loader data, else the number of the first that does not.
int validate_loader(loader_t &l, uint32_t section_count)
{
  uint64_t end = l.size;
  // Libraries of 24 bytes, imports of 4 and relocation headers of 12 follow one another. With 2
  // libraries and 10 imports, the imports start at 56 + 48 = 104 and the relocation headers at 104
  // + 40 = 144.
  l.imports_at = l.libraries_at + 24 * uint64_t(l.library_count);
  if ( l.imports_at > end )
    return 2;
  l.relocs_at = l.imports_at + 4 * uint64_t(l.import_count);
  if ( l.relocs_at > end )
    return 3;
  uint64_t relocs_end = l.relocs_at + 12 * uint64_t(l.reloc_count);
  if ( relocs_end > end )
    return 4;
  if ( l.strings > end )
    return 5;
  if ( l.reloc_instr > end )
    return 6;
  for ( uint32_t i = 0; i < l.reloc_count; i++ )
  {
    uint64_t h = l.relocs_at + 12 * uint64_t(i);
    // A relocation header holds its instruction count at byte 4 and, at byte 8, the offset of its
    // first instruction from reloc_instr. Instructions are 2 bytes each, and checking every run
    // here lets print_relocations walk them without testing again.
    uint64_t first = uint64_t(l.reloc_instr) + l.u32(h + 8);
    if ( first + 2 * uint64_t(l.u32(h + 4)) > end )
      return 6;
  }
  // Bounds the shift below, so that the table size cannot overflow 64 bits.
  if ( l.hash_power >= 32 )
    return 8;
  // The hash table has 2 to the power hash_power entries of 4 bytes; 4-byte keys and 10-byte
  // export records follow. With hash_offset 200, power 3 and 5 exports, the keys start at 232 and
  // the records at 252, ending at 302.
  l.keys_at = uint64_t(l.hash_offset) + (uint64_t(4) << l.hash_power);
  l.exports_at = l.keys_at + 4 * uint64_t(l.export_count);
  if ( l.exports_at + 10 * uint64_t(l.export_count) > end )
    return 8;
  if ( l.keys_at > end )
    return 7;
  if ( !section_ok(l.main_section, section_count) || !section_ok(l.init_section, section_count) ||
       !section_ok(l.term_section, section_count) )
    return 9;
  return 0;
}

const char *import_name(const loader_t &l, uint32_t index)
{
  if ( index >= l.import_count )
    fatal_error("Bad relocation info");
  // The low 24 bits of an import word are the name offset; the top byte holds the class and the
  // weak flag and must be masked off.
  const char *name = l.text(l.u32(l.imports_at + 4 * uint64_t(index)) & 0xFFFFFF);
  if ( name == nullptr )
    fatal_error("Bad relocation info");
  return name;
}

// Decodes each run of 16-bit words by opcode. The count is in words, not instructions, so an
// instruction of two words advances the index twice.
void print_relocations(const loader_t &l)
{
  print_stdout("\n\tRELOCATIONS\n");
  for ( uint32_t r = 0; r < l.reloc_count; r++ )
  {
    uint64_t h = l.relocs_at + 12 * uint64_t(r);
    uint32_t section = l.u16(h), count = l.u32(h + 4);
    uint64_t first = uint64_t(l.reloc_instr) + l.u32(h + 8);
    print_stdout("\n%u relocation instructions for section %d:\n", count, int(section));
    for ( uint32_t i = 0; i < count; i++ )
    {
      uint32_t w = l.u16(first + 2 * uint64_t(i));
      // Fetched ahead for the two-word opcodes. After the last word of the data, u16 supplies 0.
      uint32_t n = l.u16(first + 2 * uint64_t(i) + 2);
      // The top seven bits select the instruction. Shorter opcodes therefore cover a range of
      // values, and the low bits of op then belong to the operand.
      uint32_t op = w >> 9;
      print_stdout("%d\t", int(i + 1));
      if ( op > 79 )
        print_stdout("%04X %04X\t", w, n);
      else
        print_stdout("%04X\t\t", w);
      if ( op <= 31 )
      {
        print_stdout("BySectDWithSkip\t%04X\n", w);
      }
      else if ( op >= 32 && op <= 37 )
      {
        static const char *const fmts[] = {"BySectC\t\t%u\n", "BySectD\t\t%u\n", "TVector12\t%u\n",
                                           "TVector8\t%u\n",  "VTable8\t%u\n",   "ImportRun\t%u\n"};
        // The run length is stored less one: 0x4A04 has op 37 and operand 4 and prints ImportRun
        // 5.
        print_stdout(fmts[op - 32], (w & 0x1FF) + 1);
      }
      else if ( op == 48 )
      {
        print_stdout("SmByImport\t%d (%s)\n", int(w & 0x1FF), printable(import_name(l, w & 0x1FF)).c_str());
      }
      else if ( op == 49 )
      {
        print_stdout("SmSetSectC\t%d\n", int(w & 0x1FF));
      }
      else if ( op == 50 )
      {
        print_stdout("SmSetSectD\t%d\n", int(w & 0x1FF));
      }
      else if ( op == 51 )
      {
        print_stdout("SmBySection\t%d\n", int(w & 0x1FF));
      }
      else if ( op >= 64 && op <= 71 )
      {
        // The operand has 12 bits, three of them shared with op: 0x8123 has op 64 and prints 0124.
        print_stdout("IncrPosition\t%04X\n", (w & 0xFFF) + 1);
      }
      else if ( op >= 72 && op <= 79 )
      {
        // Both operands are stored less one: 0x9203 prints 3, 4.
        print_stdout("SmRepeat\t%u, %u\n", ((w >> 8) & 0xF) + 1, (w & 0xFF) + 1);
      }
      else if ( op == 80 || op == 81 )
      {
        // Ten bits of w and all of n form a 26-bit operand: A001 2345 prints 00012345.
        print_stdout("SetPosition\t%08X\n", ((w & 0x3FF) << 16) | n);
        // Steps over the second word, which would otherwise be decoded as an instruction of its
        // own.
        i++;
      }
      else if ( op == 82 || op == 83 )
      {
        uint32_t index = ((w & 0x3FF) << 16) | n;
        print_stdout("LgByImport\t%u (%s)\n", index, printable(import_name(l, index)).c_str());
        i++;
      }
      else if ( op == 88 || op == 89 )
      {
        // Four bits of w go to the first operand, leaving 22 bits for the second. Only the first
        // is stored less one: B041 0002 prints 2, 65538.
        print_stdout("LgRepeat\t%u, %u\n", ((w >> 6) & 0xF) + 1, ((w & 0x3F) << 16) | n);
        i++;
      }
      else if ( op == 90 || op == 91 )
      {
        print_stdout("LgSetOrBySection\tsubcode=%d, %u\n", int((w >> 6) & 0xF), ((w & 0x3F) << 16) | n);
        i++;
      }
      else
      {
        print_stdout("??? (%04X)\n", w);
      }
    }
  }
}

// Takes the section's size and position from its row, then loads, checks and prints the loader
// data. The header is printed before a failed check ends the run, so the values that caused it can
// be seen.
void print_loader(const input_file_t &f, const uint8_t *sect, uint32_t section_count)
{
  loader_t l;
  uint32_t disk_size = load_be32(sect + 16), disk_pos = load_be32(sect + 20);
  {
    reading_scope_t reading("the loader section");
    l.data = load_at(f, f.base + disk_pos, disk_size);
  }
  l.size = disk_size;
  // The 14 header fields need 56 bytes; with fewer, u32 would return 0 for the missing ones and
  // the counts would look empty.
  if ( l.size <= 55 )
    fatal_error("Bad loader data");
  // Listed in file order, because the loop reads entry i from byte 4 * i: hash_power, entry 12,
  // comes from byte 48.
  uint32_t *fields[] = {&l.main_section, &l.main_offset,   &l.init_section, &l.init_offset, &l.term_section,
                        &l.term_offset,  &l.library_count, &l.import_count, &l.reloc_count, &l.reloc_instr,
                        &l.strings,      &l.hash_offset,   &l.hash_power,   &l.export_count};
  for ( size_t i = 0; i < 14; i++ )
    *fields[i] = l.u32(4 * i);
  int bad = validate_loader(l, section_count);
  print_stdout("\n\tLOADER HEADER\n\n");
  print_stdout("main vector             : %d:%08X\n", int(l.main_section), l.main_offset);
  print_stdout("init vector             : %d:%08X\n", int(l.init_section), l.init_offset);
  print_stdout("term vector             : %d:%08X\n", int(l.term_section), l.term_offset);
  print_stdout("importLibraryCount      : %u.\n", l.library_count);
  print_stdout("totalImportedSymbolCount: %u.\n", l.import_count);
  print_stdout("relocSectionCount       : %u.\n", l.reloc_count);
  print_stdout("relocInstrOffset        : %08X\n", l.reloc_instr);
  print_stdout("loaderStringsOffset     : %08X\n", l.strings);
  print_stdout("exportHashOffset        : %08X\n", l.hash_offset);
  print_stdout("exportHashTablePower    : %u.\n", l.hash_power);
  print_stdout("exportedSymbolCount     : %u.\n", l.export_count);
  if ( bad != 0 )
    fatal_error("pef: %s (total size of loader data is %zu bytes\n", loader_errors[bad], size_t(l.size));

  print_stdout("\n\tIMPORTED LIBRARIES\n\n");
  print_stdout("#  OldImpVer CurVer  #Symbols FirstSym FLG INIT WEAK NAME\n");
  print_stdout("-- -------- -------- -------- -------- --- ---- ---- ----\n");
  for ( uint32_t i = 0; i < l.library_count; i++ )
  {
    uint64_t e = l.libraries_at + 24 * uint64_t(i);
    uint8_t options = l.u8(e + 20);
    // A name outside the loader data is not read.
    const char *name = l.text(l.u32(e));
    print_stdout("%2d %08X %08X %08X %08X  %02X  %s %s %s\n", int(i), l.u32(e + 4), l.u32(e + 8), l.u32(e + 12),
                 l.u32(e + 16), options, (options & 0x80) ? "Spc" : "Def", (options & 0x40) ? "Weak" : "No  ",
                 printable(name != nullptr ? name : "???").c_str());
  }

  print_stdout("\n\tIMPORTED SYMBOLS\n\n");
  print_stdout(" #   Class Weak Name\n");
  print_stdout("---- ----- ---- ----\n");
  for ( uint32_t i = 0; i < l.import_count; i++ )
  {
    // Bit 31 is the weak flag, bits 24 to 27 the class and the low 24 bits the name offset:
    // 0x82000010 prints VECT, Yes and the name at offset 0x10.
    uint32_t w = l.u32(l.imports_at + 4 * uint64_t(i));
    const char *name = l.text(w & 0xFFFFFF);
    if ( name == nullptr )
      fatal_error("Bad loader data");
    char buf[16];
    print_stdout("%4d %-5.5s %-4s %s\n", int(i), pef_symbol_class_name((w >> 24) & 0xF, buf, sizeof(buf)),
                 (w & 0x80000000u) ? "Yes" : "No", printable(name).c_str());
  }

  if ( l.reloc_count != 0 )
    print_relocations(l);

  if ( l.export_count != 0 )
  {
    print_stdout("\n\tEXPORTED SYMBOLS\n");
    print_stdout("Sec    Value  Class Name\n");
    print_stdout("---- -------- ----- ----\n");
    for ( uint32_t i = 0; i < l.export_count; i++ )
    {
      // The upper half of the key is the name's length, which is needed because export names are
      // copied by length and not up to a NUL.
      uint32_t key = l.u32(l.keys_at + 4 * uint64_t(i));
      uint64_t e = l.exports_at + 10 * uint64_t(i);
      uint32_t w = l.u32(e), value = l.u32(e + 4);
      // Signed, so a negative number prints with eight digits: 0xFFFE shows as FFFFFFFE.
      int16_t section = int16_t(l.u16(e + 8));
      size_t len = key >> 16;
      // Longer names are cut so that the text and its terminator fit name.
      if ( len > 1023 )
        len = 1023;
      uint64_t at = uint64_t(l.strings) + (w & 0xFFFFFF);
      // validate_loader does not look at export names, so the range to be copied is checked here.
      if ( at + len >= l.size )
        fatal_error("Bad loader data");
      char name[1024];
      memcpy(name, l.data.get() + at, len);
      name[len] = '\0';
      char buf[16];
      print_stdout("%04X %08X %5s %s\n", unsigned(int(section)), value,
                   pef_symbol_class_name((w >> 24) & 0xF, buf, sizeof(buf)), printable(name).c_str());
    }
  }
}

} // namespace

// Reads the four bytes at offset 8. Any other tag gives nullptr, which pef_probe_file passes on as
// no match.
const char *pef_architecture_name(const uint8_t *header40)
{
  if ( memcmp(header40 + 8, "pwpc", 4) == 0 )
    return "ppc";
  if ( memcmp(header40 + 8, "m68k", 4) == 0 )
    return "68000";
  return nullptr;
}

const char *pef_symbol_class_name(uint32_t cls, char *buf, size_t size)
{
  return name_or_number(symbol_classes, sizeof(symbol_classes) / sizeof(symbol_classes[0]), cls, buf, size);
}

// Needs both tags, a value of 1 at offset 12 and a known architecture; the architecture name
// doubles as the sign of success.
const char *pef_probe_file(const input_file_t &f)
{
  uint8_t h[container_size];
  if ( linput_read(f.li, h, sizeof(h)) != ssize_t(sizeof(h)) )
    return nullptr;
  if ( memcmp(h, "Joy!", 4) != 0 || memcmp(h + 4, "peff", 4) != 0 || load_be32(h + 12) != 1 )
    return nullptr;
  return pef_architecture_name(h);
}

bool pef_probe(const input_file_t &f) { return pef_probe_file(f) != nullptr; }

void pef_dump(const input_file_t &f)
{
  uint8_t h[container_size];
  read_exact(f, h, sizeof(h));
  uint16_t section_count = load_be16(h + 32);
  print_stdout("PEF file format (Mac OS, Be OS executable file)\n");
  print_stdout("\n");
  print_stdout("Architecture    : %4s\n", printable_field(h + 8, 4).c_str());
  print_record_fields(h, container_fields, true);
  print_stdout("\n");

  mem_block_t sections = [&] {
    reading_scope_t reading("the section headers");
    return load_at(f, f.base + container_size, uint64_t(section_count) * section_size);
  }();
  print_stdout("#  ADDRESS TOTALSIZE INITSIZE DISKSIZE  DISKPOS TYPE SHARE ALGN SECTION NAME\n");
  print_stdout("-- -------- -------- -------- -------- -------- ----- ---- ---- ------------\n");
  // The section names start right after the table: with 3 sections, at 40 + 84 = 124. This is
  // relative to the object, so f.base is added when reading.
  int64_t names_at = int64_t(container_size + section_size * section_count);
  // Points into sections, which must therefore outlive the print_loader call.
  const uint8_t *loader = nullptr;
  for ( uint32_t i = 0; i < section_count; i++ )
  {
    const uint8_t *s = sections.get() + section_size * i;
    int32_t name_offset = int32_t(load_be32(s));
    char name[1024] = "";
    // An offset of -1 leaves the name empty, as does a negative one that would reach before the
    // start of the object.
    if ( name_offset != -1 && names_at + name_offset >= 0 )
      linput_read_cstr(f.li, int64_t(f.base) + names_at + name_offset, name, sizeof(name));
    char kb[16], sb[16];
    print_stdout("%2d %08X %08X %08X %08X %08X %5.5s %4.4s %4d %s\n", int(i), load_be32(s + 4), load_be32(s + 8),
                 load_be32(s + 12), load_be32(s + 16), load_be32(s + 20),
                 name_or_number(section_kinds, sizeof(section_kinds) / sizeof(section_kinds[0]), s[24], kb, sizeof(kb)),
                 name_or_number(share_kinds, sizeof(share_kinds) / sizeof(share_kinds[0]), s[25], sb, sizeof(sb)),
                 int(s[26]), printable(name).c_str());

    // When several sections have kind 4, the last one is used. Its contents are printed after the
    // loop, so the section table stays in one piece.
    if ( s[24] == 4 )
      loader = s;
  }
  if ( loader != nullptr )
    print_loader(f, loader, section_count);
}
