// AOF files: the chunk directory, the object header, areas, symbols and relocations.
#include <algorithm>
#include <cstring>
#include "driver/handler.hpp"
#include "support/fixed_text.hpp"
#include "support/support.hpp"

// Prints an ARM AOF object file: the chunk directory, the object header, the areas, the symbols
// and the relocations. aof_dump takes the byte order from the first word, finds the chunks it
// needs by name in the directory and reads header fields, names and symbols through aof_chunk_t.
// Area and symbol counts from the header are cut to what the chunks hold. The contents of areas
// are not loaded; two loops add up area sizes and relocation counts in the same way to find where
// each area and its relocations lie.
bool aof_probe(const input_file_t &f);
void aof_dump(const input_file_t &f);

extern const format_handler_t aof_handler;
const format_handler_t aof_handler = {
    "AOF", aof_probe, brief_unsupported, aof_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

// Both ids are compared with a little-endian load of the first four bytes: a big-endian file
// stores C3 CB C6 C5, which loads as 0xC5C6CBC3.
constexpr uint32_t chunk_id_le = 0xC3CBC6C5; // as read from a little-endian file
constexpr uint32_t chunk_id_be = 0xC5C6CBC3; // the same id from a big-endian file
constexpr size_t dir_entry_size = 16;

// id has no terminator, so it must be compared and printed with its length of 8.
struct chunk_entry_t {
  char id[8];
  uint32_t offset, size;
};

// A loaded chunk; words past its end read as 0 and text past its end is empty, so a count
// that claims more than the chunk holds reads nothing outside it.
struct aof_chunk_t {
  mem_block_t data;
  uint64_t size = 0;
  bool big = false;
  uint32_t word(uint64_t off) const { return off + 4 <= size ? load_u32(data.get() + off, big) : 0; }
  const char *text(uint64_t off) const { return off < size ? reinterpret_cast<const char *>(data.get() + off) : ""; }
};

struct aof_flag_t {
  uint32_t bit;
  const char *text;
};

const aof_flag_t area_common_flags[] = {
    {0x100, " ABS"},     {0x400, " COMMON"}, {0x800, " COMREF"}, {0x1000, " BSS"},
    {0x2000, " RDONLY"}, {0x4000, " PIC"},   {0x8000, " DEBUG"},
};
// Applied when bit 0x200 marks a code area. The same bits mean other things for data: 0x100000 is
// THUMB here but BASED in the data branch of aof_dump.
const aof_flag_t area_code_flags[] = {
    {0x10000, " 32BIT"},  {0x20000, " REENTR"}, {0x40000, " EXTFP"},  {0x80000, " NOCHK"},
    {0x100000, " THUMB"}, {0x200000, " HALFW"}, {0x400000, " INTER"},
};
const aof_flag_t symbol_flags[] = {
    {0x4, " ABS"},     {0x8, " ICASE"},   {0x10, " WEAK"},  {0x20, " STRNG"},   {0x40, " COMM"},
    {0x100, " CDATA"}, {0x200, " FPREG"}, {0x800, " LEAF"}, {0x1000, " THUMB"},
};

template <size_t N>
void append_flags(str_t &out, const aof_flag_t (&table)[N], uint32_t attrs)
{
  for ( const aof_flag_t &fl : table )
    if ( attrs & fl.bit )
      str_cat_sprintf(out, "%s", fl.text);
}

// A null entry gives a chunk of size 0, whose words read as 0 and whose texts are empty. The
// optional string and symbol tables rely on this.
aof_chunk_t load_chunk(const input_file_t &f, const chunk_entry_t *entry, bool big)
{
  aof_chunk_t c;
  c.big = big;
  if ( entry == nullptr )
  {
    c.data = alloc_block(0);
    return c;
  }
  c.size = entry->size;
  reading_scope_t reading("a chunk");
  c.data = load_at(f, f.base + entry->offset, entry->size);
  return c;
}

// The low 24 bits of info are an index, of a symbol when bit 27 is set and of an area otherwise.
// Bits 24 and 25 choose the field, and bits 29 and 30 count instructions for INSN: 0x2F000005
// prints as SYM INSN with index 5, PCREL and MAY MODIFY 1 INSN.
void print_relocation(uint32_t offset, uint32_t info)
{
  static const char *const fields[4] = {" BYTE", " HALF", " WORD", " INSN"};
  print_stdout("%s", (info & 0x08000000) ? "   SYM " : "   AREA");
  print_stdout("%s", fields[(info >> 24) & 3]);
  print_stdout(" %08X -> %5zu", offset, size_t(info & 0xFFFFFF));
  if ( info & 0x10000000 )
    print_stdout(" BASED");
  if ( info & 0x04000000 )
    print_stdout(" PCREL");
  if ( ((info >> 24) & 3) == 3 )
  {
    switch ( (info >> 29) & 3 )
    {
      case 1:
        print_stdout(" MAY MODIFY 1 INSN");
        break;
      case 2:
        print_stdout(" MAY MODIFY 2 INSN");
        break;
      case 3:
        print_stdout(" MAY MODIFY 3 INSN");
        break;
      default:
        break;
    }
  }
  print_stdout("\n");
}

} // namespace

bool aof_probe(const input_file_t &f)
{
  uint8_t raw[12];
  if ( linput_read(f.li, raw, sizeof(raw)) != ssize_t(sizeof(raw)) )
    return false;
  uint32_t id = load_le32(raw);
  return (id == chunk_id_be || id == chunk_id_le) && load_le32(raw + 4) >= load_le32(raw + 8);
}

void aof_dump(const input_file_t &f)
{
  uint8_t raw[12];
  read_exact(f, raw, sizeof(raw));
  bool big = load_le32(raw) == chunk_id_be;
  uint32_t max_chunks = load_u32(raw + 4, big), num_chunks = load_u32(raw + 8, big);
  print_stdout("ARM Object file detected\n");
  print_stdout("Number of chunks: %d/%d\n\n", int(num_chunks), int(max_chunks));

  mem_block_t dir = [&] {
    reading_scope_t reading("the chunk directory");
    return load_at(f, f.base + 12, uint64_t(max_chunks) * dir_entry_size);
  }();
  // Checks no bounds, so i must stay below max_chunks.
  auto entry_at = [&](uint32_t i) {
    const uint8_t *p = dir.get() + size_t(i) * dir_entry_size;
    chunk_entry_t e;
    memcpy(e.id, p, 8);
    e.offset = load_u32(p + 8, big);
    e.size = load_u32(p + 12, big);
    return e;
  };
  print_stdout("\t Name     Offset    Size  \n");
  print_stdout("\t-------- -------- --------\n");
  // A directory never lists more used chunks than it has entries.
  uint32_t listed = num_chunks < max_chunks ? num_chunks : max_chunks;
  for ( uint32_t i = 0; i < listed; i++ )
  {
    chunk_entry_t e = entry_at(i);
    print_stdout("\t%-8s %08X %08X\n", printable_field(e.id, 8).c_str(), e.offset, e.size);
  }

  chunk_entry_t head_e, area_e, idfn_e, symt_e, strt_e;
  const chunk_entry_t *head = nullptr, *area = nullptr, *idfn = nullptr, *symt = nullptr, *strt = nullptr;
  struct wanted_t {
    const char *id;
    chunk_entry_t *slot;
    const chunk_entry_t **found;
  } wanted[] = {
      {"OBJ_HEAD", &head_e, &head}, {"OBJ_AREA", &area_e, &area}, {"OBJ_IDFN", &idfn_e, &idfn},
      {"OBJ_SYMT", &symt_e, &symt}, {"OBJ_STRT", &strt_e, &strt},
  };
  // Scans the whole directory, not just the used count, since entries with offset 0 are passed
  // over and may lie between others. If an id occurs twice, the last entry wins.
  for ( uint32_t i = 0; i < max_chunks; i++ )
  {
    chunk_entry_t e = entry_at(i);
    if ( e.offset == 0 )
      continue;
    for ( wanted_t &w : wanted )
      if ( memcmp(e.id, w.id, 8) == 0 )
      {
        *w.slot = e;
        *w.found = w.slot;
      }
  }
  // The area chunk is needed for its offset, where the contents of the first area start.
  if ( max_chunks == 0 || head == nullptr || area == nullptr )
    fatal_error("Header or Area chunk is missing");

  // Without a string or symbol table the names print empty and no symbol is listed.
  aof_chunk_t strings = load_chunk(f, strt, big);
  aof_chunk_t header = load_chunk(f, head, big);
  print_stdout("\n");
  if ( idfn != nullptr )
  {
    aof_chunk_t ident = load_chunk(f, idfn, big);
    print_stdout("Translator       : %s\n", printable(ident.text(0)).c_str());
  }
  uint32_t type = header.word(0), version = header.word(4), nareas = header.word(8);
  uint32_t nsyms = header.word(12), entry_area = header.word(16), entry_offset = header.word(20);
  print_stdout("Object file type : %08X (should be 0xC5E2D080)\n", type);
  // A version of 310 prints as 3.10 and 307 as 3.07.
  print_stdout("Version          : %d.%02d\n", int(version / 100), int(version % 100));
  print_stdout("Number of areas  : %u\n", nareas);
  print_stdout("Number of symbols: %u\n", nsyms);
  print_stdout("Entry area index : %u\n", entry_area);
  print_stdout("Entry offset     : %08X\n", entry_offset);

  // Only the area headers the header chunk holds are listed.
  uint64_t held_areas = header.size > 24 ? (header.size - 24) / 20 : 0;
  // 24 bytes of fields come before the 20-byte area headers, so a chunk of 84 bytes holds (84 -
  // 24) / 20 = 3. The test for more than 24 keeps the subtraction from wrapping.
  if ( nareas > held_areas )
    nareas = uint32_t(held_areas);
  // Word k of area header i: i = 2 and k = 1 read offset 24 + 40 + 4 = 68.
  auto area_word = [&](uint32_t i, int k) { return header.word(24 + uint64_t(i) * 20 + 4 * k); };

  print_stdout("\nAREA INFORMATION\n\n");
  // Offset of the current area, counted from f.base. Each area is followed by its relocations of 8
  // bytes: an area at 0x100 with size 0x20 and three relocations puts the next one at 0x138.
  uint64_t running = area->offset;
  str_t flags;
  array_scope_t<char> flags_scope(flags);
  for ( uint32_t i = 0; i < nareas; i++ )
  {
    uint32_t name = area_word(i, 0), attrs = area_word(i, 1), size = area_word(i, 2);
    uint32_t nrelocs = area_word(i, 3), baseaddr = area_word(i, 4);
    print_stdout("%d.\tName     : %s\n", int(i), printable(strings.text(name)).c_str());
    print_stdout("\tAlignment: 2^%d\n", int(attrs & 0xFF));
    // Starts the text afresh, as flags is reused for each area and later for each symbol.
    str_sprintf(flags, "%s", (attrs & 0x200) ? " CODE" : " DATA");
    append_flags(flags, area_common_flags, attrs);
    if ( attrs & 0x200 )
    {
      append_flags(flags, area_code_flags, attrs);
    }
    else
    {
      if ( attrs & 0x100000 )
        str_cat_sprintf(flags, " BASED(%d)", int((attrs >> 24) & 0xF));
      if ( attrs & 0x200000 )
        str_cat_sprintf(flags, " SHARED");
    }
    print_stdout("\tFlags    : %08X%s\n", attrs, str_cstr(flags));
    print_stdout("\tSize     : %08X\n", size);
    if ( baseaddr != 0 )
      print_stdout("\tbaseaddr : %08X\n", baseaddr);
    print_stdout("\tFileoff  : %08X\n", uint32_t(running));
    // An area with the BSS bit takes no room in the file.
    if ( (attrs & 0x1000) == 0 )
      running += size;
    running += uint64_t(nrelocs) * 8;
  }

  aof_chunk_t symbols = load_chunk(f, symt, big);
  uint64_t held_syms = symbols.size / 16;
  if ( nsyms > held_syms )
    nsyms = uint32_t(held_syms);
  print_stdout("\nSYMBOL TABLE\n\n");
  print_stdout(" #  Value    Area                Flags                          Name\n");
  print_stdout("--- -------- -------- ---------------------------------------- ----------------\n");
  for ( uint32_t i = 0; i < nsyms; i++ )
  {
    uint64_t at = uint64_t(i) * 16;
    uint32_t name = symbols.word(at), attrs = symbols.word(at + 4);
    uint32_t value = symbols.word(at + 8), area_name = symbols.word(at + 12);
    char value_text[16] = "";
    // The value column stays blank unless the symbol is defined (0x1) or common (0x40). The area
    // name needs a defined symbol that is not absolute (0x4).
    if ( attrs & 0x41 )
      format_bounded(value_text, sizeof(value_text), "%08X", value);
    const char *area_text = (attrs & 0x1) && !(attrs & 0x4) ? strings.text(area_name) : "";
    str_sprintf(flags, "%s%s", (attrs & 0x1) ? " DEF" : "    ", (attrs & 0x2) ? " PUB" : "    ");
    append_flags(flags, symbol_flags, attrs);
    print_stdout("%3d %-8.8s %-8.8s %-40.40s %s\n", int(i), value_text, area_text, str_cstr(flags),
                 printable(strings.text(name)).c_str());
  }

  print_stdout("\nRELOCATIONS TABLE\n\n");
  running = area->offset;
  for ( uint32_t i = 0; i < nareas; i++ )
  {
    uint32_t name = area_word(i, 0), attrs = area_word(i, 1), size = area_word(i, 2);
    uint32_t nrelocs = area_word(i, 3);
    // The size is added before loading, because the relocations start right after the contents.
    // This sum must stay in step with the one in the area listing.
    if ( (attrs & 0x1000) == 0 )
      running += size;
    print_stdout("%d. %s, %d relocations:\n", int(i), printable(strings.text(name)).c_str(), int(nrelocs));
    // The relocations the file holds are listed before a cut one ends the run.
    uint64_t bytes = uint64_t(nrelocs) * 8;
    // Rounded down to whole relocations: three declared and 20 bytes left give 16, so two are
    // listed before fail_short_read is called.
    uint64_t held = std::min<uint64_t>(bytes, bytes_left_at(f.li, f.base + running)) / 8 * 8;
    mem_block_t relocs = load_at(f, f.base + running, held);
    for ( uint64_t r = 0; r < held / 8; r++ )
    {
      const uint8_t *p = relocs.get() + size_t(r) * 8;
      print_relocation(load_u32(p, big), load_u32(p + 4, big));
    }
    if ( held < bytes )
      fail_short_read(f);
    running += bytes;
  }
}
