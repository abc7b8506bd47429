// The TMOBJ handler: object, boot, application and DLL modules of the TriMedia media
// processors in either byte order: header, section table, the system sections (scatters,
// symbols, external modules, section units, references), module descriptions and the text
// section with a disassembly of its code units.
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "support/fixed_text.hpp"
#include "support/support.hpp"
#include "tmobj_disasm.hpp"
#include "support/record_print.hpp"

// Recognises a module in either byte order and prints it in one pass over its section table.
// tmobj_dump reorders the header in place, loads the sections and keeps what later sections need
// in a tmobj_context_t, whose u16 and u32 decode the other records. Section order therefore
// matters: symbols and external modules wait for a string section, scatters print once their three
// tables are loaded, and units are disassembled only when the text section came before them.
// References take their names from the latest listings, and a name that cannot be found prints as
// "?".
bool tmobj_probe(const input_file_t &f);
void tmobj_dump(const input_file_t &f);

extern const format_handler_t tmobj_handler;
const format_handler_t tmobj_handler = {
    "TMOBJ", tmobj_probe, brief_unsupported, tmobj_dump, nullptr, nullptr, nullptr, nullptr,
};

// Clamps a signed count so that count * size fits between start (-1: the current position)
// and end (-1: the input size); warns when it had to.
void check_count_int(const input_file_t &f, int32_t *count, size_t size, const char *label, int64_t start = -1,
                     int64_t end = -1);

namespace {

// The section table follows directly, so this is also its position in tmobj_read_sections.
constexpr size_t tmobj_header_size = 152;
constexpr size_t tmobj_section_size = 32;
constexpr uint32_t tmobj_magic = 0x3C46F37A;
constexpr uint32_t tmobj_version = 219;

const char *const tmobj_module_types[] = {"Object", "Boot", "DynBoot", "App", "Dll"};
const char *const tmobj_endians[] = {"big-endian", "little-endian"};
const char *const tmobj_section_types[] = {
    "Null", "Unused", "Admin", "ObjConstr", "Obj", "StrmLoad", "Load", "DynLoad", "Permanent", "System",
};
// Indexed by a section's kind byte. The texts end in a blank because the section type is printed
// right after them.
const char *const tmobj_system_kinds[] = {
    "Scatter ",     "ScatterSrc ", "Symbol ",   "Section ",  "Ext_Mod ",         "String ",           "SecUnit ",
    "Scatter_Dst ", "Sym_Ref ",    "Mark_Ref ", "JTab_Ref ", "FromDefault_Ref ", "DefaultToDefault ",
};

// The array length is deduced from the argument, so the bound follows the table when names are
// added. The value is signed: a type byte of 0xFF arrives as -1 and gets the fallback.
template <size_t N>
const char *tmobj_name_of(const char *const (&names)[N], int value, const char *fallback)
{
  return value >= 0 && size_t(value) < N ? names[value] : fallback;
}

// Reverses the 32-bit fields at 4 to 60, 68, 76 and 84 and the 16-bit ones at 64, 66, 72, 80 and
// 82. Bytes 0 to 3 are single-byte values and stay. Afterwards load_le32 and load_le16 read the
// fields correctly; a second call would undo the first.
void tmobj_swap_header(uint8_t *h)
{
  for ( size_t off = 4; off <= 60; off += 4 )
    reverse_bytes(h + off, 4);
  for ( size_t off : {68, 76, 84} )
    reverse_bytes(h + off, 4);
  for ( size_t off : {64, 66, 72, 80, 82} )
    reverse_bytes(h + off, 2);
}

// Reads the 152-byte header at the current position and brings it into host order; false
// when it is short or neither order gives the magic and the version.
bool tmobj_probe_header(const input_file_t &f, uint8_t *h, bool *swapped)
{
  if ( linput_read(f.li, h, tmobj_header_size) != ssize_t(tmobj_header_size) )
    return false;
  *swapped = false;
  // The little-endian reading is tried first, since the reversal below changes h in place.
  if ( load_le32(h + 20) == tmobj_magic && load_le32(h + 8) == tmobj_version )
    return true;
  // When this attempt fails too, h is left reversed, so a caller may use it only after a true
  // result.
  tmobj_swap_header(h);
  *swapped = true;
  return load_le32(h + 20) == tmobj_magic && load_le32(h + 8) == tmobj_version;
}

struct tmobj_section_t {
  uint32_t kept;
  // Position of the section's bytes, handed to linput_seek as it is.
  uint32_t offset;
  uint32_t size;
  int16_t alignment;
  uint8_t byte_order, has_data, type, system, executable, cache_mode;
  int8_t order;
  // The kind byte is looked at only when system is nonzero.
  uint8_t sharing, read_only, kind;
  uint32_t address;
  std::string name;
};

struct tmobj_symbol_t {
  std::string name;
};

// Everything one dump keeps between sections.
struct tmobj_context_t {
  // Held by reference, so the input must outlive the context.
  const input_file_t &f;
  bool swapped;
  // The pending pointers below point into this vector, so it must not change once
  // tmobj_read_sections has filled it.
  std::vector<tmobj_section_t> sections;
  std::vector<std::string> symbol_names; // of the last symbol listing
  std::vector<std::string> module_names; // of the last external-module listing
  // Raw bytes in the file's order; words are decoded with u32 when they are printed.
  std::vector<uint8_t> scatters, scatter_src, scatter_dst;
  // Separate from the vectors because a table without records still counts as loaded.
  bool have_scatters = false, have_src = false, have_dst = false;
  // A copy of the section named "text", into which the offsets of the section units point.
  std::vector<uint8_t> text;
  bool have_text = false;
  // Set by a symbol section and cleared by the string section that supplies its names; what is
  // still set after the last section is printed by tmobj_dump.
  const tmobj_section_t *pending_symbols = nullptr;
  const tmobj_section_t *pending_modules = nullptr;

  tmobj_context_t(const input_file_t &file, bool sw) : f(file), swapped(sw) {}

  // The unswapped case is the little-endian one, so swapped means big-endian data.
  uint16_t u16(const uint8_t *p) const { return swapped ? load_be16(p) : load_le16(p); }
  uint32_t u32(const uint8_t *p) const { return swapped ? load_be32(p) : load_le32(p); }

  const char *section_name(uint32_t ref) const
  {
    // The low 24 bits are a byte offset into the section table, whose records have 32 bytes:
    // 0x01000040 gives 0x40 >> 5 = 2. The top byte is ignored.
    size_t i = (ref & 0xFFFFFF) >> 5;
    return i < sections.size() ? sections[i].name.c_str() : "?";
  }
  const char *symbol_name(uint32_t ref) const
  {
    // Symbol records have 16 bytes, so 0x30 names entry 3. The names exist only after
    // print_tmobj_symbols has run; before that the answer is "?".
    size_t i = (ref & 0xFFFFFF) >> 4;
    return i < symbol_names.size() ? symbol_names[i].c_str() : "?";
  }
  const char *module_name(uint32_t ref) const
  {
    // Module records have 24 bytes, which no shift can divide by: offset 0x48 is 72 / 24 = entry
    // 3.
    size_t i = (ref & 0xFFFFFF) / 24;
    return i < module_names.size() ? module_names[i].c_str() : "?";
  }
};

// The text at a file offset: up to a NUL, the end of the input or 1023 characters; the
// position is kept.
std::string tmobj_read_string_at(const input_file_t &f, uint64_t offset)
{
  // Room for 1023 characters and the NUL.
  char area[1024];
  int64_t saved = linput_tell(f.li);
  area[0] = '\0';
  // A larger offset would turn negative in the cast, so it is refused before the seek.
  if ( offset > uint64_t(INT64_MAX) || linput_seek(f.li, int64_t(offset), SEEK_SET) < 0 )
  {
    show_msg("tmobj: can't read string at %lld\n", (long long)offset);
  }
  else
  {
    ssize_t got = linput_read(f.li, area, sizeof(area) - 1);
    area[got > 0 ? got : 0] = '\0';
  }
  // Done after a failed seek or read as well, so callers in the middle of a sequence are not
  // disturbed.
  if ( saved >= 0 )
    linput_seek(f.li, saved, SEEK_SET);
  return std::string(area);
}

// The records of a system section: size / record size of them, clamped to the file.
std::vector<uint8_t> tmobj_read_records(const tmobj_context_t &c, const tmobj_section_t &s, size_t record_size,
                                        int32_t *count)
{
  std::vector<uint8_t> out;
  // A trailing part of a record is dropped: 100 bytes of 16-byte records give 6.
  int32_t n = int32_t(s.size / record_size);
  // Lowers the count when the input ends before the section does; the room is measured from the
  // section's offset.
  check_count_int(c.f, &n, record_size, "Object count", s.offset);
  *count = 0;
  // Here and after a failed seek the count stays 0 along with the empty vector, so the callers'
  // loops do not run. It gets its value only once the records have been read.
  if ( n <= 0 )
    return out;
  if ( linput_seek(c.f.li, int64_t(s.offset), SEEK_SET) < 0 )
  {
    show_msg("tmobj: cannot read objects at %llu\n", (unsigned long long)s.offset);
    return out;
  }
  try
  {
    out.resize(size_t(n) * record_size);
  }
  catch ( const std::bad_alloc & )
  {
    fatal_out_of_memory("tmobj");
  }
  linput_read_exact(c.f.li, out.data(), out.size());
  *count = n;
  return out;
}

// Runs after each of the three tables is loaded and returns until the last one is there, so they
// may come in any order.
void print_tmobj_scatters(tmobj_context_t &c)
{
  if ( !(c.have_scatters && c.have_src && c.have_dst) )
    return;
  print_stdout("\nSCATTERS\n\n");
  // A scatter is two 32-bit offsets, into the source and the destination table; a source is one
  // 32-bit mask and a destination a pair of signed bytes.
  size_t nscat = c.scatters.size() / 8;
  size_t nsrc = c.scatter_src.size() / 4;
  size_t ndst = c.scatter_dst.size() / 2;
  for ( size_t i = 0; i < nscat; i++ )
  {
    const uint8_t *e = c.scatters.data() + 8 * i;
    uint32_t src_off = c.u32(e);
    uint32_t dst_off = c.u32(e + 4);
    print_stdout("%08X:", uint32_t(i * 8));
    // Collects the bits of the masks shown so far. The list ends once the 32 bits are covered:
    // FFFF0000 followed by 0000FFFF stops after two.
    uint32_t all = 0;
    // Source indexes wrap at 22 bits; after as many steps as there are indexes every word has
    // been shown, so the walk stops there at the latest.
    for ( uint64_t k = 0; k <= 0x400000; k++ )
    {
      // Byte offset to word index: src_off 0x10 with k = 1 gives 0x14 >> 2 = 5. The mask drops the
      // top byte of the offset.
      uint32_t si = uint32_t((src_off + 4 * k) >> 2) & 0x3FFFFF;
      // An index outside the table reads as full coverage, which ends the walk after this step.
      uint32_t word = si < nsrc ? c.u32(c.scatter_src.data() + 4 * size_t(si)) : 0xFFFFFFFF;
      // The same for 2-byte pairs, where 23 index bits cover the low 24 bits of the offset.
      uint32_t di = uint32_t((dst_off + 2 * k) >> 1) & 0x7FFFFF;
      int d0 = -1, d1 = -1;
      if ( di < ndst )
      {
        d0 = int8_t(c.scatter_dst[2 * size_t(di)]);
        d1 = int8_t(c.scatter_dst[2 * size_t(di) + 1]);
      }
      print_stdout(" [%08X:%d:%d]", word, d0, d1);
      all |= word;
      if ( all == 0xFFFFFFFF )
        break;
    }
    print_stdout("\n");
  }
  // A later set of three tables prints only after it has been loaded completely.
  c.have_scatters = c.have_src = c.have_dst = false;
}

// The strings argument is the position of the string section's bytes, to which the low 24 bits of
// a record's first word are added. With 0 they are taken as a position in the input.
void print_tmobj_symbols(tmobj_context_t &c, const tmobj_section_t &s, uint32_t strings)
{
  int32_t n;
  std::vector<uint8_t> recs = tmobj_read_records(c, s, 16, &n);
  // Replaces the names of an earlier listing; references printed from here on resolve against this
  // one.
  c.symbol_names.clear();
  for ( int32_t i = 0; i < n; i++ )
    c.symbol_names.push_back(tmobj_read_string_at(c.f, uint64_t(strings) + (c.u32(recs.data() + 16 * i) & 0xFFFFFF)));
  print_table_heading("SYMBOL TABLE", " # Scope Type JTAB           Info                   Name",
                      "---- --- --- ---- ---------------------------- ---------------");
  for ( int32_t i = 0; i < n; i++ )
  {
    const uint8_t *r = recs.data() + 16 * size_t(i);
    uint8_t scope = r[4], type = r[5];
    char scope_text[8], type_text[8];
    static const char *const scopes[] = {"Loc", "Glb", "Dyn"};
    static const char *const types[] = {"Unr", "Com", "Abs", "Rel", "Ext"};
    // Unknown scopes and types show as a blank and two hex digits, which keeps the column three
    // wide.
    if ( scope < 3 )
      copy_string(scope_text, scopes[scope], sizeof(scope_text));
    else
      format_bounded(scope_text, sizeof(scope_text), " %02X", scope);
    if ( type < 5 )
      copy_string(type_text, types[type], sizeof(type_text));
    else
      format_bounded(type_text, sizeof(type_text), " %02X", type);
    str_t info;
    array_scope_t<char> guard(info);
    // The meaning of bytes 8 to 15 depends on the type: a flag, an alignment and length, a value,
    // a section with an offset, or a module reference.
    switch ( type )
    {
      case 0:
        str_sprintf(info, "%s", r[8] != 0 ? "download_parameter" : "");
        break;
      case 1:
        str_sprintf(info, "align=%04X length=%d\n", c.u16(r + 8), int(c.u32(r + 12)));
        break;
      case 2:
        str_sprintf(info, "value=%08X", c.u32(r + 8));
        break;
      case 3:
        // The first word is a reference into the section table, the second the place in that
        // section, as in "data:00000010".
        str_sprintf(info, "%s:%08X", printable(c.section_name(c.u32(r + 8))).c_str(), c.u32(r + 12));
        break;
      case 4:
        str_sprintf(info, "extmod=%08X", c.u32(r + 8));
        break;
      default:
        str_sprintf(info, "%s", "");
        break;
    }
    // Numbered from 1, while references count from 0: the symbol at offset 0x30 is entry 3 but
    // stands in row 4.
    print_stdout("%4d %s %s %04X %-28s %s\n", i + 1, scope_text, type_text, c.u16(r + 6), str_cstr(info),
                 printable(c.symbol_names[size_t(i)].c_str()).c_str());
  }
}

// Works like print_tmobj_symbols with 24-byte records, and fills the names that the jump table
// references look up.
void print_tmobj_ext_modules(tmobj_context_t &c, const tmobj_section_t &s, uint32_t strings)
{
  int32_t n;
  std::vector<uint8_t> recs = tmobj_read_records(c, s, 24, &n);
  c.module_names.clear();
  for ( int32_t i = 0; i < n; i++ )
    c.module_names.push_back(tmobj_read_string_at(c.f, uint64_t(strings) + (c.u32(recs.data() + 24 * i) & 0xFFFFFF)));
  print_stdout("\nEXTERNAL MODULES\n\n");
  print_stdout("Checksum Bind  nexp hash Loaded Loading                Name\n");
  print_stdout("-------- ----- ---- -- -------- -------- --------------------------------\n");
  for ( int32_t i = 0; i < n; i++ )
  {
    const uint8_t *r = recs.data() + 24 * size_t(i);
    const char *bind = r[8] == 0 ? "Immed" : r[8] == 1 ? "Defer" : "?????";
    print_stdout("%08X %s %4d %02X %08X %08X %s\n", c.u32(r + 4), bind, int(int16_t(c.u16(r + 10))), r[12],
                 c.u32(r + 16), c.u32(r + 20), printable(c.module_names[size_t(i)].c_str()).c_str());
  }
}

// Decodes 84-byte records. Bytes 68 to 83 and byte 10 are not printed.
void print_tmobj_module_descriptions(tmobj_context_t &c, const tmobj_section_t &s)
{
  int32_t n;
  std::vector<uint8_t> recs = tmobj_read_records(c, s, 84, &n);
  for ( int32_t i = 0; i < n; i++ )
  {
    const uint8_t *r = recs.data() + 84 * size_t(i);
    uint32_t name = c.u32(r);
    // The low 24 bits are a position in the input here; no string section is added, unlike for
    // symbols and modules.
    std::string text = tmobj_read_string_at(c.f, name & 0xFFFFFF);
    print_stdout("\nMODULE DESCRIPTION:\n");
    print_stdout("\tname         : (%08X) %s\n", name, printable(text.c_str()).c_str());
    print_stdout("\tname hash    : %02X\n", r[9]);
    print_stdout("\tstart        : %08X\n", c.u32(r + 4));
    int type = int8_t(r[8]);
    print_stdout("\tmodule type  : %d (%s)\n", type, tmobj_name_of(tmobj_module_types, type, "?"));
    print_stdout("\tmarked       : %02X\n", r[11]);
    print_stdout("\tnrof_sections: %d\n", int(c.u32(r + 12)));
    print_stdout("\tsection_tab  : %08X\n", c.u32(r + 16));
    print_stdout("\tnext         : %08X\n", c.u32(r + 20));
    print_stdout("\tref_count    : %d\n", int(c.u32(r + 24)));
    print_stdout("\tnrof_ext_mod : %d\n", int(c.u32(r + 28)));
    print_stdout("\text_mods     : %08X\n", c.u32(r + 32));
    print_stdout("\tnrof_jtab_ref: %d\n", int(c.u32(r + 36)));
    print_stdout("\tjtab_refs    : %08X\n", c.u32(r + 40));
    print_stdout("\tembedded     : %d\n", r[44]);
    print_stdout("\tis_dirty     : %d\n", r[45]);
    print_stdout("\tvisited      : %d\n", c.u16(r + 46));
    print_stdout("\tjumptable    : %08X\n", c.u32(r + 48));
    print_stdout("\tnrof_exp_sym : %08X\n", c.u32(r + 52));
    print_stdout("\ttext_size    : %08X\n", c.u32(r + 56));
    print_stdout("\timage_memory : %08X\n", c.u32(r + 60));
    print_stdout("\tloading_start: %08X\n", c.u32(r + 64));
  }
}

// Lists 16-byte unit records and, for units of the section "text", disassembles their bytes from
// the copy in the context.
void print_tmobj_section_units(tmobj_context_t &c, const tmobj_section_t &s)
{
  int32_t n;
  std::vector<uint8_t> recs = tmobj_read_records(c, s, 16, &n);
  print_table_heading("SECTION UNITS", "Section   Offset   Length Align Root", "-------- -------- -------- ---- -");
  for ( int32_t i = 0; i < n; i++ )
  {
    const uint8_t *r = recs.data() + 16 * size_t(i);
    const char *name = c.section_name(c.u32(r));
    uint32_t off = c.u32(r + 4);
    uint32_t len = c.u32(r + 8);
    print_stdout("%-8s %08X %08X %04X %c\n", printable(name).c_str(), off, len, c.u16(r + 12), r[15] != 0 ? 'R' : '.');
    // The text must have been loaded by an earlier section, and the unit must lie wholly inside
    // it. The sum is taken in 64 bits, because offset plus length could wrap in 32. Units of 27
    // bytes or fewer are listed without a disassembly.
    if ( strcmp(name, "text") == 0 && c.have_text && off < c.text.size() && uint64_t(off) + len <= c.text.size() &&
         len > 27 )
    {
      const uint8_t *start = c.text.data() + off;
      // The last argument is the end of the whole text section, not of this unit.
      tmobj_disassemble_unit(start, len, c.text.data() + c.text.size());
    }
  }
}

// The reference sections by kind: the size of a record, the table heading and the line of one
// record.
struct tmobj_reference_table_t {
  // The section kind this row serves, and the key for the lookup.
  uint32_t value;
  size_t record_size;
  const char *title;
  const char *columns;
  const char *rule;
  // A plain function pointer, so the row printers must not capture anything; what they need comes
  // through c.
  void (*print_row)(tmobj_context_t &c, const uint8_t *r);
};

constexpr tmobj_reference_table_t tmobj_reference_tables[] = {
    {8, 20, "SYMBOL REFERENCES", "Scatter     Destination     Offset    Symbol",
     "-------- ----------------- -------- ----------",
     [](tmobj_context_t &c, const uint8_t *r) {
       // The offset at byte 16 is printed before the symbol at byte 12, to match the column order.
       print_stdout("%08X %-8s %08X %08X %s\n", c.u32(r), printable(c.section_name(c.u32(r + 4))).c_str(), c.u32(r + 8),
                    c.u32(r + 16), printable(c.symbol_name(c.u32(r + 12))).c_str());
     }},
    {9, 20, "MARKER REFERENCES", "Scatter     Destination          Value",
     "-------- ----------------- -------------------",
     [](tmobj_context_t &c, const uint8_t *r) {
       // Both places are a section reference with an offset: the destination at bytes 4 and 8, the
       // value at 12 and 16.
       print_stdout("%08X %-8s %08X %s:%08X\n", c.u32(r), printable(c.section_name(c.u32(r + 4))).c_str(), c.u32(r + 8),
                    printable(c.section_name(c.u32(r + 12))).c_str(), c.u32(r + 16));
     }},
    {10, 24, "JTAB REFERENCES", "Scatter     Destination          Module      JtabOff  Offset",
     "-------- ----------------- ---------------- -------- --------",
     [](tmobj_context_t &c, const uint8_t *r) {
       // The module reference at byte 12 resolves through the names of the latest external module
       // listing.
       print_stdout("%08X %-8s %08X %-16s %08X %08X\n", c.u32(r), printable(c.section_name(c.u32(r + 4))).c_str(),
                    c.u32(r + 8), printable(c.module_name(c.u32(r + 12))).c_str(), c.u32(r + 16), c.u32(r + 20));
     }},
    {11, 16, "FROM-DEFAULT REFERENCES", "Scatter     Dest          Value", "-------- -------- -------------------",
     [](tmobj_context_t &c, const uint8_t *r) {
       // The destination is a bare number here; only the value names a section.
       print_stdout("%08X %08X %s:%08X\n", c.u32(r), c.u32(r + 4), printable(c.section_name(c.u32(r + 8))).c_str(),
                    c.u32(r + 12));
     }},
    {12, 12, "DEFAULT-TO-DEFAULT REFERENCES", "Scatter    Dest     Value", "-------- -------- --------",
     [](tmobj_context_t &c, const uint8_t *r) {
       print_stdout("%08X %08X %08X\n", c.u32(r), c.u32(r + 4), c.u32(r + 8));
     }},
};

// Stops the build if the kinds are not in ascending order, which the lookup below relies on.
static_assert(table_sorted_by_value(tmobj_reference_tables));

void print_tmobj_references(tmobj_context_t &c, const tmobj_section_t &s)
{
  const tmobj_reference_table_t *t =
      find_sorted_entry(tmobj_reference_tables, std::size(tmobj_reference_tables), s.kind);
  // A system section of a kind without a row, such as 13, prints nothing here.
  if ( t == nullptr )
    return;
  int32_t n;
  std::vector<uint8_t> recs = tmobj_read_records(c, s, t->record_size, &n);
  print_table_heading(t->title, t->columns, t->rule);
  for ( int32_t i = 0; i < n; i++ )
    t->print_row(c, recs.data() + t->record_size * size_t(i));
}

// Shared by the three scatter tables; table and loaded are the matching members of c. The flag is
// set before printing is tried, so the call that loads the third table is the one that prints.
void tmobj_read_scatter_table(tmobj_context_t &c, const tmobj_section_t &s, size_t record_size,
                              std::vector<uint8_t> &table, bool &loaded)
{
  int32_t n;
  table = tmobj_read_records(c, s, record_size, &n);
  loaded = true;
  print_tmobj_scatters(c);
}

// Dispatches on the kind byte. Symbol and module sections are only remembered here, because their
// names lie in a string section that comes later.
void tmobj_handle_system_section(tmobj_context_t &c, const tmobj_section_t &s)
{
  switch ( s.kind )
  {
    case 0:
      tmobj_read_scatter_table(c, s, 8, c.scatters, c.have_scatters);
      break;
    case 1:
      tmobj_read_scatter_table(c, s, 4, c.scatter_src, c.have_src);
      break;
    case 7:
      tmobj_read_scatter_table(c, s, 2, c.scatter_dst, c.have_dst);
      break;
    case 2:
      // The pointer stays valid since c.sections no longer changes; a second symbol section before
      // the strings replaces the first.
      c.pending_symbols = &s;
      break;
    case 3:
      fatal_error("Unknown section!");
    case 4:
      c.pending_modules = &s;
      break;
    case 5:
      // A waiting symbol table takes the string section first. With both waiting, the modules get
      // the next string section, so the file order symbols, modules, strings, strings pairs up
      // correctly.
      if ( c.pending_symbols != nullptr )
      {
        const tmobj_section_t *sym = c.pending_symbols;
        // Cleared before printing so that the listing is not shown again at the end of the dump.
        c.pending_symbols = nullptr;
        print_tmobj_symbols(c, *sym, s.offset);
      }
      else if ( c.pending_modules != nullptr )
      {
        const tmobj_section_t *mod = c.pending_modules;
        c.pending_modules = nullptr;
        print_tmobj_ext_modules(c, *mod, s.offset);
      }
      else
      {
        print_stdout("!!! MISSING SYMBOL TABLE !!!\n");
      }
      break;
    case 6:
      print_tmobj_section_units(c, s);
      break;
    // Kinds 8 to 12 have a table row.
    default:
      print_tmobj_references(c, s);
      break;
  }
}

void print_tmobj_sections(const tmobj_context_t &c)
{
  print_stdout("\n");
  print_stdout("#        Name        Address    Size   Offset Algn BDYXCSR Or Comments\n");
  print_stdout("-- ----------------- -------- -------- -------- -- ------- -- --------\n");
  for ( size_t i = 0; i < c.sections.size(); i++ )
  {
    // Numbered from 0, the same index that section_name derives from a reference.
    const tmobj_section_t &s = c.sections[i];
    char kind[24] = "";
    if ( s.system != 0 )
    {
      // A kind beyond the table is shown as its number, so a new kind still leaves a trace in the
      // listing.
      if ( s.kind < sizeof(tmobj_system_kinds) / sizeof(tmobj_system_kinds[0]) )
        copy_string(kind, tmobj_system_kinds[s.kind], sizeof(kind));
      else
        format_bounded(kind, sizeof(kind), "%02X ", s.kind);
    }
    char type[16];
    if ( s.type < sizeof(tmobj_section_types) / sizeof(tmobj_section_types[0]) )
      copy_string(type, tmobj_section_types[s.type], sizeof(type));
    else
      format_bounded(type, sizeof(type), "%02X", s.type);
    char cache = s.cache_mode == 0 ? 'C' : s.cache_mode == 1 ? '.' : s.cache_mode == 2 ? 'L' : '?';
    // The flag letters do not share one sense: B and S stand for a zero byte, while D, Y, X and R
    // stand for a nonzero one.
    print_stdout("%2d %-17s %08X %08X %08llX %02X %c%c%c%c%c%c%c %2d %s%s\n", int(i),
                 printable_field(s.name.c_str(), 17).c_str(), s.address, s.size, (unsigned long long)s.offset,
                 int(s.alignment), s.byte_order == 0 ? 'B' : '.', s.has_data != 0 ? 'D' : '.',
                 s.system != 0 ? 'Y' : '.', s.executable != 0 ? 'X' : '.', cache, s.sharing == 0 ? 'S' : '.',
                 s.read_only != 0 ? 'R' : '.', int(s.order), kind, type);
  }
  print_stdout("\nB-big endian, D-has data, Y-system, X-executable, S-shared, R-readonly\n");
  print_stdout("C-cached, L-cachelocked, Or-section order\n");
}

// Expects a count of at least 0, which tmobj_dump checks first. Reads the fixed-size table, then
// the names stored behind it.
void tmobj_read_sections(tmobj_context_t &c, int32_t count)
{
  int64_t size = linput_size(c.f.li);
  int64_t start = int64_t(tmobj_header_size);
  int64_t rest = size - start;
  // Multiplied in 64 bits, so a large count cannot wrap. A 1000-byte input has 848 bytes behind
  // the header, enough for 26 entries.
  if ( int64_t(count) * int64_t(tmobj_section_size) > rest )
  {
    // An input shorter than the header gives a negative rest, which counts as no entries.
    int32_t fixed = rest < 0 ? 0 : int32_t(rest / int64_t(tmobj_section_size));
    show_warning("AUTOHIDE SESSION\nHIDECANCEL\n%s %llu is incorrect, maximum possible value is %llu%s",
                 "Section count", (unsigned long long)count, (unsigned long long)fixed, "");
    count = fixed;
  }
  if ( count == 0 )
    return;
  size_t bytes = size_t(count) * tmobj_section_size;
  std::vector<uint8_t> table;
  try
  {
    table.resize(bytes);
  }
  catch ( const std::bad_alloc & )
  {
    fatal_out_of_memory("tmobj#read_sections");
  }
  const uint8_t *raw = table.data();
  if ( linput_seek(c.f.li, start, SEEK_SET) < 0 )
    return;
  if ( linput_read(c.f.li, table.data(), bytes) != ssize_t(bytes) )
    fatal_error("%s: %s\n", printable(c.f.name).c_str(), get_error_text());
  c.sections.reserve(size_t(count));
  for ( int32_t i = 0; i < count; i++ )
  {
    const uint8_t *e = raw + tmobj_section_size * size_t(i);
    tmobj_section_t s;
    s.kept = c.u32(e + 4);
    s.offset = c.u32(e + 8);
    s.size = c.u32(e + 12);
    s.alignment = int16_t(c.u16(e + 16));
    s.byte_order = e[18];
    s.has_data = e[19];
    s.type = e[20];
    s.system = e[21];
    s.executable = e[22];
    s.cache_mode = e[23];
    s.order = int8_t(e[24]);
    s.sharing = e[25];
    s.read_only = e[26];
    s.kind = e[27];
    s.address = c.u32(e + 28);
    // A section larger than the whole input ends the table. The entries read so far are kept, and
    // references to later ones print as "?".
    if ( int64_t(s.size) > size )
    {
      show_msg("tmobj: section number %d broken\n", i);
      break;
    }
    c.sections.push_back(s);
  }
  // The names follow the table, one after another: they are read through one window that
  // moves along, each name up to its NUL, the end of the input or 1023 characters.
  uint64_t name_pos = uint64_t(start) + bytes;
  // One read serves many short names, which saves a seek and a read for each section.
  std::vector<char> window(65536);
  uint64_t window_pos = 0;
  size_t window_len = 0;
  bool filled = false, window_reaches_end = false;
  for ( tmobj_section_t &s : c.sections )
  {
    // A window that holds the end of the input serves every name after it.
    bool short_of_name = name_pos + 1024 > window_pos + window_len && !window_reaches_end;
    // Reads again when fewer than 1024 bytes of the window lie ahead of the name, unless the input
    // ends inside it. A full window loaded at 500 serves names up to position 65012.
    if ( !filled || name_pos < window_pos || short_of_name )
    {
      filled = true;
      window_pos = name_pos;
      window_len = 0;
      if ( name_pos <= uint64_t(INT64_MAX) && linput_seek(c.f.li, int64_t(name_pos), SEEK_SET) >= 0 )
      {
        ssize_t got = linput_read(c.f.li, window.data(), window.size());
        window_len = got > 0 ? size_t(got) : 0;
      }
      // A read that did not fill the window is taken as the end of the input, so no further read
      // is tried for the names behind it.
      window_reaches_end = window_len < window.size();
    }
    // The name may start past the window's data when the input has ended; then avail is 0 and the
    // name stays empty.
    size_t at = size_t(name_pos - window_pos);
    size_t avail = at < window_len ? window_len - at : 0;
    size_t len = 0;
    while ( len < avail && len < 1023 && window[at + len] != '\0' )
      len++;
    if ( len != 0 )
      s.name.assign(window.data() + at, len);
    // Steps over the NUL: "text" at position 1000 puts the next name at 1005. An empty name still
    // takes one byte.
    name_pos += len + 1;
  }
}

} // namespace

// Needs a nonzero size, since it divides by it. A count that fits is left untouched and no warning
// appears.
void check_count_int(const input_file_t &f, int32_t *count, size_t size, const char *label, int64_t start, int64_t end)
{
  if ( start < 0 )
    start = linput_tell(f.li);
  if ( end < 0 )
    end = linput_size(f.li);
  int64_t room = end - start;
  int32_t old = *count;
  int32_t fixed;
  // Covers a stream position or input size that could not be found, as well as a start behind the
  // end.
  if ( start < 0 || room < 0 )
    fixed = 0;
  else if ( old < 0 || uint64_t(uint32_t(old)) * size > uint64_t(room) )
    fixed = int32_t(uint64_t(room) / size > 0x7FFFFFFF ? 0x7FFFFFFF : uint64_t(room) / size);
  else
    return;
  // A count that already equals the limit needs no warning, such as 0 records with a start behind
  // the end.
  if ( fixed == old )
    return;
  show_warning("AUTOHIDE SESSION\nHIDECANCEL\n%s %llu is incorrect, maximum possible value is %llu%s", label,
               (unsigned long long)uint32_t(old), (unsigned long long)fixed, "");
  *count = fixed;
}

// The header and its byte order are thrown away here; the dump reads them again for itself.
bool tmobj_probe(const input_file_t &f)
{
  uint8_t h[tmobj_header_size];
  bool swapped;
  return tmobj_probe_header(f, h, &swapped);
}

void tmobj_dump(const input_file_t &f)
{
  tmobj_opcode_table_reset();
  uint8_t h[tmobj_header_size];
  seek_in_object(f, 0);
  read_exact(f, h, sizeof(h));
  // Only the magic decides, and the version is not checked, so a forced dump of another file takes
  // the swapped path.
  bool swapped = load_le32(h + 20) != tmobj_magic;
  if ( swapped )
    tmobj_swap_header(h);
  tmobj_context_t c(f, swapped);
  // Both lambdas depend on the reordering above and read little-endian whatever the file's order
  // was; hw also extends the sign.
  auto w = [&](size_t off) { return load_le32(h + off); };
  auto hw = [&](size_t off) { return int16_t(load_le16(h + off)); };

  // The first three bytes are signed single-byte values, so values from 0x80 up print as negative
  // numbers with "?".
  int mtype = int8_t(h[0]), stored = int8_t(h[1]), code = int8_t(h[2]);
  print_stdout("Trimedia Object File\n\n");
  print_stdout("Module type  : %d (%s)\n", mtype, tmobj_name_of(tmobj_module_types, mtype, "?"));
  print_stdout("Stored Endian: %d (%s)\n", stored, tmobj_name_of(tmobj_endians, stored, "?"));
  print_stdout("Code Endian  : %d (%s)\n", code, tmobj_name_of(tmobj_endians, code, "?"));
  print_stdout("Machine      : %d\n", int(w(12)));
  print_stdout("Checksum     : %08X\n", w(16));
  int32_t nsections = int32_t(w(40));
  print_stdout("nsections    : %d\n", nsections);
  print_stdout("szof_strtab  : %d\n", int(w(44)));
  print_stdout("initialised_size             : %08X (%8u)\n", w(48), w(48));
  print_stdout("uninitialised_size           : %08X (%8u)\n", w(52), w(52));
  print_stdout("dynamicloading_size          : %08X (%8u)\n", w(56), w(56));
  print_stdout("downloading_size             : %08X (%8u)\n", w(60), w(60));
  print_stdout("initialised_alignment        : %04X     (%8u)\n", int(hw(64)), unsigned(hw(64)));
  print_stdout("uninitialised_alignment      : %04X     (%8u)\n", int(hw(66)), unsigned(hw(66)));
  print_stdout("text_size                    : %08X (%8u)\n", w(68), w(68));
  print_stdout("nrof_exported_symbols        : %d\n", int(hw(72)));
  print_stdout("internal_stream_size         : %08X (%8u)\n", w(76), w(76));
  print_stdout("nrof_internal_stream_sections: %d\n", int(hw(80)));
  print_stdout("first_internal_stream_section: %d\n", int(hw(82)));
  print_stdout("jtab_offset                  : %08X (%8u)\n", w(84), w(84));
  print_stdout("default_section              : %08X\n", w(28));
  print_stdout("mod_desc_section             : %08X\n", w(32));
  // The header has been printed by now; a negative count leaves nothing further to walk.
  if ( nsections < 0 )
  {
    print_stdout("nrof_sections too big!\n");
    return;
  }
  tmobj_read_sections(c, nsections);
  print_tmobj_sections(c);

  // The tests are independent, so a system section with one of the two names is handled twice. The
  // table order decides which state later sections find in c.
  for ( const tmobj_section_t &s : c.sections )
  {
    if ( s.system != 0 )
      tmobj_handle_system_section(c, s);
    if ( s.name == "__mdesc__" )
      print_tmobj_module_descriptions(c, s);
    if ( s.name == "text" )
    {
      // Gives the vector the section's size before the read fills it. A later section with this
      // name replaces the bytes that units are disassembled from.
      c.text.assign(s.size, 0);
      linput_seek(f.li, int64_t(s.offset), SEEK_SET);
      if ( s.size != 0 )
        read_exact(f, c.text.data(), s.size);
      uint8_t empty = 0;
      // An empty section still gets its heading, with the spare byte as a valid address.
      show_hex(s.size != 0 ? c.text.data() : &empty, s.size, "\nTEXT SECTION\n");
      c.have_text = true;
    }
  }
  // No string section came for these symbols, so base 0 makes their name offsets positions in the
  // input. References printed during the loop could not use these names yet.
  if ( c.pending_symbols != nullptr )
    print_tmobj_symbols(c, *c.pending_symbols, 0);
  // The modules may also be left over when the single string section went to the symbols.
  if ( c.pending_modules != nullptr )
    print_tmobj_ext_modules(c, *c.pending_modules, 0);
}
