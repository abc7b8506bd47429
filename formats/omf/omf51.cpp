// Intel 8051 object modules and libraries (OMF-51), with the 16-bit-id variants (odd types).
#include <map>
#include "omf_reader.hpp"
#include "support/printable.hpp"
#include "support/record_print.hpp"

namespace {

bool omf51_module_header(const input_file_t &f);
// The stricter header check runs only when omf_probe_file returns 0, because || stops at the first
// true operand. A file needs to pass just one of the two tests to be taken as OMF-51.
bool omf51_probe(const input_file_t &f) { return omf_probe_file(f, true, true) != 0 || omf51_module_header(f); }
void omf51_brief(const input_file_t &) { print_stdout("OMF51\n"); }
void omf51_dump(const input_file_t &f);

} // namespace

// A const object at namespace scope has internal linkage by default. This earlier extern
// declaration gives the handler external linkage, so other source files can link to it.
extern const format_handler_t omf51_handler;
const format_handler_t omf51_handler = {
    "OMF51", omf51_probe, omf51_brief, omf51_dump, nullptr, nullptr, nullptr, nullptr,
};

// Owns both strings and frees them in its destructor. Copying is deleted, which also removes the
// implicit moves, so entries have to be built in place, as operator[] of the map does.
struct omf51_segment_t {
  str_t name{};
  str_t type_name{};
  // Wider than the 16-bit field in the record, because a full 64 KB segment is kept as 0x10000.
  uint32_t size = 0;
  uint16_t base = 0;
  uint8_t info = 0;
  uint8_t reloc = 0;
  omf51_segment_t() = default;
  ~omf51_segment_t()
  {
    array_free(name);
    array_free(type_name);
  }
  omf51_segment_t(const omf51_segment_t &) = delete;
  omf51_segment_t &operator=(const omf51_segment_t &) = delete;
};
struct omf51_name_t {
  str_t name{};
  omf51_name_t() = default;
  ~omf51_name_t() { array_free(name); }
  omf51_name_t(const omf51_name_t &) = delete;
  omf51_name_t &operator=(const omf51_name_t &) = delete;
};

// Filled by the definition records; cleared at the start of every dump, not between modules.
std::map<uint16_t, omf51_segment_t> omf51_segment_map;
// Keyed by the external id alone. The block number of the definition is not part of the key, so a
// later definition with the same id replaces the name.
std::map<uint16_t, omf51_name_t> omf51_extern_map;

// Returns a pointer that the caller must not free or keep. It leads either into the map entry,
// which a redefinition or the next dump changes, or into the static buffer below.
const char *omf51_segment_name(uint16_t id)
{
  // Static so that the pointer outlives the call. The next lookup that finds nothing overwrites
  // it, so a result has to be printed or copied before another id is looked up.
  static char unknown[30];
  auto it = omf51_segment_map.find(id);
  if ( it != omf51_segment_map.end() )
    return str_cstr(it->second.name);
  format_bounded(unknown, sizeof(unknown), "<segm %d>", id);
  return unknown;
}

// Decodes the info byte shared by public and external definitions. For example, 0x29 has bit 0x40
// clear, so it is a procedure; bit 0x20 is set and (0x29 >> 3) & 3 is 1, and the low three bits
// are 1, which gives " [proc] [rbank 1] [usage=XDATA]".
void omf51_print_usage(uint8_t u)
{
  static const char *const usages[8] = {"CODE ", "XDATA", "DATA ", "IDATA", "BIT  ", "NUMBER", nullptr, nullptr};
  // Bits 0x80 and 0x20 and the bank number are shown for procedures only; for a variable they are
  // passed over without output.
  if ( u & 0x40 )
  {
    print_stdout(" [var]");
  }
  else
  {
    print_stdout(" [proc]");
    if ( u & 0x80 )
      print_stdout(" [ind]");
    if ( u & 0x20 )
      print_stdout(" [rbank %d]", (u >> 3) & 3);
  }
  print_stdout(" [usage=");
  // Usages 6 and 7 have null entries, and a null pointer must not reach %s.
  if ( usages[u & 7] != nullptr )
    print_stdout("%s", usages[u & 7]);
  else
    print_stdout("unknown(%d)", u & 7);
  print_stdout("]");
}

namespace {

// The table serves detection as well as printing: omf51_module_header accepts a second record only
// if its type is listed here. A new entry therefore also widens what the probe recognises.
constexpr value_name_t record_names[] = {
    {0x02, "MODULE_HEADER "}, {0x04, "MODULE_END    "},  {0x06, "CONTENT       "}, {0x07, "CONTENT2      "},
    {0x08, "FIXUP         "}, {0x09, "FIXUP2        "},  {0x0E, "SEGMENT_DEFS  "}, {0x0F, "SEGMENT_DEFS2 "},
    {0x10, "SCOPE_DEFS    "}, {0x11, "SCOPE_DEFS2   "},  {0x12, "DEBUG_ITEMS   "}, {0x13, "DEBUG_ITEMS2  "},
    {0x16, "PUBLIC_DEFS   "}, {0x17, "PUBLIC_DEFS2  "},  {0x18, "EXTERNAL_DEFS "}, {0x19, "EXTERNAL_DEFS2"},
    {0x20, "TYPE_DEF      "}, {0x22, "DEBUG_ITEM_EX "},  {0x23, "DEBUG_ITEM_EX2"}, {0x24, "SOURCE_NAME   "},
    {0x26, "LIB_MOD_LOCS  "}, {0x27, "LIB_MOD_LOCS2 "},  {0x28, "LIB_MOD_NAMES "}, {0x29, "LIB_MOD_NAMES2"},
    {0x2A, "LIB_DICTIONARY"}, {0x2B, "LIB_DICTIONARY2"}, {0x2C, "LIB_HEADER    "}, {0x2E, "BANK_HEAD     "},
    {0x70, "DEPLST        "},
};
// Entries must stay in ascending order of type; one inserted out of order stops the build here.
static_assert(table_sorted_by_value(record_names));

// A module whose second record is no dependency list (the absolute modules sdcc's linker writes,
// Keil modules without one) is known by a well-formed header record: type 0x02, a body of a
// name of printable characters and two bytes (the translator id and one more), and a checksum
// that sums the record to zero; the record after it must be whole and of a module record type.
bool omf51_module_header(const input_file_t &f)
{
  linput_t *li = f.li;
  linput_seek(li, int64_t(f.base), SEEK_SET);
  uint8_t head[3];
  // The smallest valid header has a length of 5: a count byte, one name character, two trailing
  // bytes and the checksum. Testing this first also ensures that the body has a count byte to read
  // below.
  if ( linput_read(li, head, 3) != 3 || head[0] != 0x02 || load_le16(head + 1) < 5 )
    return false;
  // The three bytes read above belong to the record, so the position goes back to its start before
  // the whole record is read.
  linput_seek(li, int64_t(f.base), SEEK_SET);
  omf_record r;
  if ( !omf_read_record(r, li) || omf_record_sum(r) != 0 )
    return false;
  const uint8_t *b = r.body.data;
  size_t n = b[0];
  // The size must match exactly, with nothing left over. A four-letter name needs a body of 1 + 4
  // + 2 = 7 bytes.
  if ( n == 0 || r.body.size != 1 + n + 2 )
    return false;
  // The accepted range is 0x21 to 0x7E, so a name that contains a space is rejected too.
  for ( size_t i = 1; i <= n; i++ )
    if ( b[i] <= 0x20 || b[i] >= 0x7F )
      return false;
  // This read refills r, so b and n, which describe the first record, must not be used from here
  // on. A second module header or a library header right after the first is refused.
  if ( !omf_read_record(r, li) || r.type == 0x02 || r.type == 0x2C )
    return false;
  // The second record may carry a zero checksum in place of a matching one; the header record
  // above gets no such allowance.
  return find_value_name(record_names, r.type) != nullptr && (r.checksum == 0 || omf_record_sum(r) == 0);
}

const value_name_t reference_types[] = {
    {0, "LOW"}, {1, "BYTE"}, {2, "RELATIVE"}, {3, "HIGH"}, {4, "WORD"}, {5, "INBLK"}, {6, "BIT"}, {7, "CONV"},
};
const value_name_t segment_types[] = {{0, "CODE"}, {1, "XDATA"}, {2, "DATA"}, {3, "IDATA"}, {4, "BIT"}};
const value_name_t relocation_types[] = {
    {0, "ABS"}, {1, "UNIT"}, {2, "BITADDR"}, {3, "INPAGE"}, {4, "INBLOCK"}, {5, "PAGE"},
};
const value_name_t scope_types[] = {
    {0, "Module-Start "}, {1, "Do-Start "}, {2, "Proc-Start "}, {3, "Module-End "}, {4, "Do-End "}, {5, "Proc-End "},
};
// Indexed by the low three bits of the PL/M-51 option byte. Entry 0 is null, and
// print_module_header skips the lookup for 0 and for values above 3.
const char *const memory_models[4] = {nullptr, "small", "compact", "large"};

// The low bit of the record type gives the width of the id: CONTENT (0x06) holds one byte,
// CONTENT2 (0x07) holds two. This lets one printer serve both variants of a record.
uint16_t get_id(omf_record &r) { return (r.type & 1) ? uint16_t(omf_get_value(r, false)) : omf_get_byte(r); }
uint16_t get_u16(omf_record &r) { return uint16_t(omf_get_value(r, false)); }
// Id 0 stands for absolute placement and has no map entry, because print_segment_defs does not
// store it.
const char *segment_reference(uint16_t id) { return id == 0 ? "<ABS>" : omf51_segment_name(id); }

// The old length is dropped first because the map entry, and with it the string, is reused when an
// id is defined again.
void set_text(str_t &s, const char *text)
{
  s.size = 0;
  str_from_cstr(s, text);
}

void print_module_header(omf_record &r)
{
  print_stdout("'%s' ", printable(omf_get_name(r)).c_str());
  uint8_t trn = omf_get_byte(r);
  print_stdout(" TRN ID=%02X", trn);
  if ( trn == 0xFD )
  {
    print_stdout(" (ASM51)");
  }
  else if ( trn == 0xFF )
  {
    print_stdout(" (RL51)");
  }
  else if ( trn == 0xFE )
  {
    print_stdout(" (PL/M-51)");
    // The option byte is read only for the PL/M-51 translator. A value of 0x12 prints "[FP math]"
    // for bit 0x10 and "[memory model: compact]" for the low bits 2.
    uint8_t p = omf_get_byte(r);
    if ( p & 0x10 )
      print_stdout(" [FP math]");
    if ( p & 7 )
    {
      print_stdout(" [memory model: ");
      if ( (p & 7) <= 3 )
        print_stdout("%s]", memory_models[p & 7]);
      else
        print_stdout(" unknown(%d)]", p & 7);
    }
  }
  print_stdout("\n");
}

void print_module_end(omf_record &r)
{
  print_stdout("'%s' ", printable(omf_get_name(r)).c_str());
  // Two bytes are stepped over unprinted to reach the register bank mask.
  omf_get_byte(r);
  omf_get_byte(r);
  uint8_t mask = omf_get_byte(r);
  // Each set bit names one bank: a mask of 0x05 prints banks 0 and 2, and a zero mask prints no
  // list.
  if ( mask != 0 )
  {
    print_stdout(" used reg banks: ");
    for ( int bit = 0; bit < 8; bit++ )
      if ( mask & (1 << bit) )
        print_stdout(" %d", bit);
  }
  print_stdout("\n");
}

void print_content(omf_record &r)
{
  uint16_t id = get_id(r);
  uint16_t offset = get_u16(r);
  print_stdout("seg=%d ('%s') offset=%04X\n", id, printable(segment_reference(id)).c_str(), offset);
  omf_dump_rest(r, "Code bytes:\n");
}

// Walks the fixups until the record is used up. One item takes 7 bytes in type 0x08 and 8 in type
// 0x09, where the id is wider. Names come from definition records seen earlier in the dump.
void print_fixup(omf_record &r)
{
  while ( omf_bytes_left(r) != 0 )
  {
    print_stdout("\n    ");
    uint16_t refloc = get_u16(r);
    uint8_t reftype = omf_get_byte(r);
    uint8_t operand = omf_get_byte(r);
    uint16_t id = get_id(r);
    uint16_t offset = get_u16(r);
    print_stdout("refloc=%04X target=", refloc);
    switch ( operand )
    {
      case 0:
      case 1:
        print_stdout("%s %d ('%s') +%04X", operand == 0 ? "segm  " : "segrel", id,
                     printable(segment_reference(id)).c_str(), offset);
        break;
      // An external id that has not been defined so far is shown by number. The buffer is declared
      // outside the if, so name may still point to it when the line is printed.
      case 2: {
        auto it = omf51_extern_map.find(id);
        char unknown[30];
        const char *name = unknown;
        if ( it != omf51_extern_map.end() )
          name = str_cstr(it->second.name);
        else
          format_bounded(unknown, sizeof(unknown), "<extrn %d>", id);
        print_stdout("extrn  %d ('%s') +%04X", id, printable(name).c_str(), offset);
        break;
      }
      default:
        print_stdout("(blk %d, id %d) +%04X", operand, id, offset);
        break;
    }
    print_stdout(" reftype=");
    print_value_name(reference_types, reftype, "Unknown (%d) ");
  }
  print_stdout("\n");
}

void print_segment_defs(omf_record &r)
{
  // The first definition continues the line that omf51_dump began; further ones start an indented
  // line of their own.
  for ( bool first = true; omf_bytes_left(r) != 0; first = false )
  {
    if ( !first )
      print_stdout("\n\t\t\t");
    uint16_t id = get_id(r);
    uint8_t info = omf_get_byte(r);
    uint8_t reloc = omf_get_byte(r);
    uint8_t reserved = omf_get_byte(r);
    uint16_t base = get_u16(r);
    uint32_t size = get_u16(r);
    const char *name = omf_get_name(r);
    print_stdout("'%s'", printable(name).c_str());
    if ( id != 0 )
      print_stdout(" id=%d", id);
    else
      print_stdout(" (ABS)");
    // A 16-bit field cannot hold 64 KB, so zero stands for 0x10000 unless bit 0x80 marks the
    // segment as empty. Zero with info 0x80 stays 0 and prints "[empty]".
    if ( size == 0 && (info & 0x80) == 0 )
      size = 0x10000;
    print_stdout(" base=%04X size=%04X", base, size);
    if ( info & 0x80 )
      print_stdout(" [empty]");
    if ( info & 0x40 )
      print_stdout(" [unk40]");
    // The bank is meaningful only with bit 0x20: info 0x30 gives (0x30 >> 3) & 3 = 2.
    if ( info & 0x20 )
      print_stdout(" [overlayable, reg bank %d]", (info >> 3) & 3);
    const char *type = find_value_name(segment_types, info & 7);
    print_stdout(" type=");
    print_value_name(segment_types, info & 7, "unknown(%d)");
    print_stdout(" reltype=");
    print_value_name(relocation_types, reloc, "unknown(%d)");
    if ( reserved != 0 )
      print_stdout(" [reserved=%02X]", reserved);
    // The absolute segment is left out of the map, since segment_reference answers for id 0 by
    // itself. Other ids are stored for the content, public and fixup records that follow.
    if ( id != 0 )
    {
      omf51_segment_t &s = omf51_segment_map[id];
      set_text(s.name, name);
      set_text(s.type_name, type != nullptr ? type : "");
      s.size = size;
      s.base = base;
      s.info = info;
      s.reloc = reloc;
    }
  }
  print_stdout("\n");
}

void print_scope_defs(omf_record &r)
{
  uint8_t type = omf_get_byte(r);
  print_value_name(scope_types, type, "Unknown (%d) ");
  print_stdout("'%s'\n", printable(omf_get_name(r)).c_str());
}

// The segment name is looked up while printing, so a definition that comes later in the file does
// not help; the id then appears as "<segm N>".
void print_public_defs(omf_record &r)
{
  while ( omf_bytes_left(r) != 0 )
  {
    print_stdout("\n    ");
    uint16_t id = get_id(r);
    uint8_t info = omf_get_byte(r);
    uint16_t offset = get_u16(r);
    uint8_t reserved = omf_get_byte(r);
    print_stdout("seg=%d ('%s') offset=%04X", id, printable(segment_reference(id)).c_str(), offset);
    omf51_print_usage(info);
    if ( reserved != 0 )
      print_stdout(" [reserved=%02X]", reserved);
    print_stdout(" '%s'", printable(omf_get_name(r)).c_str());
  }
  print_stdout("\n");
}

void print_external_defs(omf_record &r)
{
  while ( omf_bytes_left(r) != 0 )
  {
    print_stdout("\n    ");
    uint8_t block = omf_get_byte(r);
    uint16_t id = get_id(r);
    uint8_t info = omf_get_byte(r);
    uint8_t reserved = omf_get_byte(r);
    print_stdout("blk=%d id=%d", block, id);
    omf51_print_usage(info);
    if ( reserved != 0 )
      print_stdout(" [reserved=%02X]", reserved);
    const char *name = omf_get_name(r);
    print_stdout(" '%s'", printable(name).c_str());
    // Remembered for print_fixup, which looks external targets up by this id.
    set_text(omf51_extern_map[id].name, name);
  }
  print_stdout("\n");
}

void print_lib_mod_locs(omf_record &r)
{
  for ( unsigned n = 0; omf_bytes_left(r) != 0; n++ )
  {
    print_stdout("\n    ");
    uint16_t block = get_u16(r);
    uint16_t offset = get_u16(r);
    // Library positions count blocks of 128 bytes: block 3 with offset 0x10 is 3 * 128 + 16 = 400,
    // shown as 0190. The sum is done in int, so it does not wrap at 16 bits.
    print_stdout("%2d: blk %02X/off %04X (=%04X)", n, block, offset, block * 128 + offset);
  }
  print_stdout("\n");
}

void print_lib_mod_names(omf_record &r)
{
  for ( unsigned n = 0; omf_bytes_left(r) != 0; n++ )
  {
    print_stdout("\n    ");
    print_stdout("%2d: %s", n, printable(omf_get_name(r)).c_str());
  }
  print_stdout("\n");
}

// The names are grouped by module, and an empty name closes a group. The names A, B, empty, C
// print as "0: 'A' 'B'" and "1: 'C'".
void print_lib_dictionary(omf_record &r)
{
  for ( unsigned n = 0; omf_bytes_left(r) != 0; n++ )
  {
    print_stdout("\n    ");
    print_stdout("%2d:", n);
    while ( omf_bytes_left(r) != 0 )
    {
      const char *name = omf_get_name(r);
      if ( *name == '\0' )
        break;
      print_stdout(" '%s'", printable(name).c_str());
    }
  }
  print_stdout("\n");
}

void print_lib_header(omf_record &r)
{
  uint16_t count = get_u16(r);
  uint16_t block = get_u16(r);
  uint16_t offset = get_u16(r);
  print_stdout("%d modules; names @ blk %02X/off %04X (=%04X)", count, block, offset, offset + block * 128);
  print_stdout("\n");
}

void omf51_dump(const input_file_t &f)
{
  // Both maps are global, so without this the names of a file dumped earlier would resolve ids in
  // this one.
  omf51_segment_map.clear();
  omf51_extern_map.clear();
  print_stdout("File format: OMF-51\n");
  print_stdout("Position      Type      Len      Description (*-ignored by linker)\n"
               "-------- -------------- ---- -----------------------------------\n");
  omf_record r;
  uint64_t position;
  uint8_t type;
  // Records are handled strictly in file order, and the definition printers fill the maps that
  // later records read. Each printer consumes fields from r, and the loop then moves to the next
  // record.
  while ( omf_next_record(f, r, omf_flag_warn_checksum, &position, &type) )
  {
    const char *name = find_value_name(record_names, type);
    // Declared outside the if because name may point to it until the line is printed.
    char unknown[16];
    if ( name == nullptr )
    {
      format_bounded(unknown, sizeof(unknown), "   %02X   ", type);
      name = unknown;
    }
    print_stdout("%08X %-14s%5d ", unsigned(position), name, r.length);
    switch ( type )
    {
      case 0x02:
        print_module_header(r);
        break;
      case 0x04:
        print_module_end(r);
        break;
      case 0x06:
      case 0x07:
        print_content(r);
        break;
      case 0x08:
      case 0x09:
        print_fixup(r);
        break;
      case 0x0E:
      case 0x0F:
        print_segment_defs(r);
        break;
      case 0x10:
        print_scope_defs(r);
        break;
      case 0x16:
      case 0x17:
        print_public_defs(r);
        break;
      case 0x18:
      case 0x19:
        print_external_defs(r);
        break;
      case 0x26:
        print_lib_mod_locs(r);
        break;
      case 0x28:
        print_lib_mod_names(r);
        break;
      case 0x2A:
        print_lib_dictionary(r);
        break;
      case 0x2C:
        print_lib_header(r);
        break;
      // Takes unknown types as well as named ones without a case above, such as the debug items,
      // and prints what the record holds undecoded.
      default:
        omf_dump_rest(r, "\n");
        break;
    }
  }
}

} // namespace
