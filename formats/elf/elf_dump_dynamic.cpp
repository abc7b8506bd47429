// ELF dump: the dynamic information block and the relocation listings.
#include "driver/handler.hpp"
#include "elf_dump_parts.hpp"
#include <cstring>
#include <string>
#include "support/line_text.hpp"
#include "support/printable.hpp"

namespace {

// Prints the dynamic information block and the relocation listings of an ELF file.
// dump_dynamic_block reads the entries, passes them with the categories to classify_dynamic, and
// prints one row per entry from the tag text and the value. dump_relocation_listings is given the
// same categories, so the block has to be handled before it for the tables named by dynamic tags
// to be listed. Both section tables and dynamic tables end in dump_relocations, which picks a
// reader by section type and packing and sends each entry through one row printer.
const char *dyn_tag_description(const elf_reader_t &r, uint64_t tag)
{
  // Tags from 0x70000000 up are processor-specific and those from 0x6000000D are OS-specific, so
  // the same number can mean something else on another machine. The texts for them are given only
  // for PowerPC (20), or for ARM (40) and AArch64 (183).
  const bool ppc = r.e_machine == 20;
  const bool android = r.e_machine == 40 || r.e_machine == 183;
  switch ( tag )
  {
    case 0:
      return "end of _DYNAMIC array";
    case 1:
      return "str-table offset name to needed library";
    case 2:
      return "tot.size in bytes of relocation entries";
    case 3:
      return ppc ? "addr of PLT" : nullptr;
    case 4:
      return "addr. of symbol hash table";
    case 5:
      return "addr of string table";
    case 6:
      return "addr of symbol table";
    case 7:
      return "addr of relocation table";
    case 8:
      return "size in bytes of DT_RELA table";
    case 9:
      return "size in bytes of DT_RELA entry";
    case 10:
      return "size in bytes of string table";
    case 11:
      return "size in bytes of symbol table entry";
    case 12:
      return "addr. of initialization function";
    case 13:
      return "addr. of termination function";
    case 14:
      return "offs in str.-table - name of shared object";
    case 15:
      return "offs in str-table - search path";
    case 16:
      return "start search of shared object";
    case 17:
      return "addr of relocation table";
    case 18:
      return "tot.size in bytes of DT_REL";
    case 19:
      return "size in bytes of DT_REL entry";
    case 20:
      return "type of relocation (DT_REL or DT_RELA)";
    case 21:
      return "not specified";
    case 22:
      return "segment permisson";
    case 23:
      return ppc ? "addr of JMP_SLOT relocation table" : "addr of dlt procedure (if present)";
    case 29:
      return "array of search pathes";
    case 0x70000000:
      return ppc ? "addr of _GLOBAL_OFFSET_TABLE_" : nullptr;
    case 0x6000000F:
      // The leading blank matters: describe_dyn_tag pads the name to 12 columns and adds no
      // separator, so a longer name would run into its description.
      return android ? " offset of packed REL data" : nullptr;
    case 0x60000010:
      return android ? " size of DT_ANDROID_REL" : nullptr;
    case 0x60000011:
      return android ? " offset of packed RELA data" : nullptr;
    case 0x60000012:
      return android ? " size of DT_ANDROID_RELA" : nullptr;
    default:
      return nullptr;
  }
}

// Lists entries whose r_info holds two 8-bit indexes above the type instead of a symbol number,
// which is why these sections do not go through dump_relocations.
void dump_mips_segment_relocations(elf_reader_t &r, const elf_section_t &sec)
{
  const int ow = 2 * r.offset_size;
  uint64_t bytes = section_data_size(r.sections, sec);
  // Without an entry size the byte count is handed over as the entry count, which also avoids a
  // division by zero.
  uint64_t count = sec.sh_entsize != 0 ? bytes / sec.sh_entsize : bytes;
  elf_rel_reader_t rd(r, sec.sh_offset, count, sec.sh_entsize);
  const elf_rel_t *e;
  for ( uint64_t n = 0; rd.next(&e); n++ )
  {
    uint32_t type = reloc_type_of(r, e->r_info) & 0xFF;
    if ( r.layout64 )
      show_msg("Retrieving OFS_BASE & ADDR_BASE from 64-bit mips ELF, with 32-bits method.\n");
    // Bits 8-15 of r_info are shown before the offset and bits 16-23 at the end: 0x00020100 gives
    // [1]+offset and a final [2].
    print_stdout("  %3d: [%d]+%0*llX -> (%02X %-21.21s) [%d]\n", static_cast<int>(n),
                 static_cast<int>((e->r_info >> 8) & 0xFF), ow, (unsigned long long)e->r_offset, type,
                 reloc_type_name(r.e_machine, type), static_cast<int>((e->r_info >> 16) & 0xFF));
  }
}

} // namespace

// The text is built in the caller's buffer and the result is that same pointer, so it lasts only
// as long as buf and is overwritten by the next call with it.
const char *describe_dyn_tag(char *buf, size_t size, const elf_reader_t &r, uint64_t tag)
{
  const char *name = dyn_tag_name(r.ei_osabi(), r.e_machine, tag);
  if ( name == nullptr || *name == '\0' )
  {
    format_bounded(buf, size, "DT_????     Unknown (%08llX)", (unsigned long long)tag);
    return buf;
  }
  const char *desc = dyn_tag_description(r, tag);
  format_bounded(buf, size, "%-12s%s", name, desc != nullptr ? desc : "");
  return buf;
}

void dump_dynamic_block(elf_reader_t &r, elf_dyn_categories_t &cats)
{
  const elf_dyn_location_t &loc = r.pht_dynamic;
  if ( loc.offset == 0 )
    return;
  std::vector<elf_dyn_t> entries;
  if ( !read_dynamic_entries(r, entries, loc) || !classify_dynamic(r, cats, entries) )
    return;
  print_stdout("\nDynamic information (section size=%zu)\n\n", static_cast<size_t>(loc.size));
  // Has to come before the loop: dyn_string_value gets no string table of its own, only r.
  adopt_dt_strtab(r, r.dynamic_strings, cats.cat[dyncat_strtab]);
  const int aw = 2 * r.addr_size;
  str_t value;
  array_scope_t<char> value_owner(value);
  char left[256], hex[40];
  for ( const elf_dyn_t &e : entries )
  {
    dyn_string_value(value, r, e.d_tag, e.d_val);
    const char *v = str_cstr(value);
    // An empty text means the number is shown instead, padded to the address size: 0x1000 becomes
    // 0x00001000 with 4-byte addresses.
    if ( *v == '\0' )
    {
      format_bounded(hex, sizeof(hex), "0x%0*llX", aw, (unsigned long long)e.d_val);
      v = hex;
    }
    print_stdout("%-54s = %s\n", describe_dyn_tag(left, sizeof(left), r, e.d_tag), printable(v).c_str());
  }
}

namespace {

// "  %3d: %08llX -> (%0*X %-21.21s) [%4d]", the start of every relocation row
void append_reloc_start(line_t &line, uint64_t n, uint64_t r_offset, int tw, uint32_t type, const char *type_name,
                        uint64_t sym)
{
  using namespace line_put;
  line.clear();
  // One term for each piece of the row, in the order written below, with 16 digits allowed for
  // each hex field. A change to the row needs the same change here, because the memcpy calls write
  // through p with no bound of their own.
  char *p = line.tail(2 + number_room + 2 + 16 + 5 + 16 + 1 + 21 + 3 + number_room + 1);
  p = text(dec_width(text(p, "  "), static_cast<int>(n), 3), ": ");
  p = text(hex(p, r_offset, 8), " -> (");
  p = one(hex(p, type, size_t(tw)), ' ');
  // the type name cut to 21 columns, or blank-filled to them
  size_t len = strnlen(type_name, 21);
  memcpy(p, type_name, len);
  // A name of 8 characters gets 13 blanks, so p + 21 is the end of the column whether the name was
  // cut or filled.
  if ( len < 21 )
    memcpy(p + len, line_text_detail::blanks, 21 - len);
  p = text(p + 21, ") [");
  line.end_at(one(dec_width(p, static_cast<int>(sym), 4), ']'));
}

} // namespace

// The caller chooses kind, which is only passed on to the symbol name lookup. With packed set, the
// data is a byte stream and its length in bytes, not an entry count, goes to the reader.
void dump_relocations(elf_reader_t &r, const elf_section_t &sec, int kind, bool packed)
{
  const bool mips64 = r.layout64 && r.e_machine == 8;
  // Two digits suffice where a single type is 8 bits wide, in 32-bit files and on MIPS64; other
  // 64-bit files use a 32-bit type field.
  const int tw = (!r.layout64 || mips64) ? 2 : 8;
  const bool lemips64 = mips64 && !r.big_endian;
  // SPARC64 keeps 24 bits of data above the 8-bit type (the offset of R_SPARC_OLO10)
  const bool sparc64 = r.layout64 && r.e_machine == 43;
  auto type_of = [&](uint32_t tword) -> uint32_t { return (mips64 || sparc64) ? (tword & 0xFF) : tword; };
  // " data %X" (or " data -%X")
  auto append_type_data = [&](line_t &line, uint32_t tword) {
    if ( !sparc64 || (tword >> 8) == 0 )
      return;
    // The signed shift keeps the sign of the 24-bit data: 0x00001021 prints " data 10" and
    // 0xFFFFFF21 prints " data -1".
    int32_t data = int32_t(tword) >> 8;
    line += data < 0 ? " data -" : " data ";
    append_hex(line, data < 0 ? 0u - uint32_t(data) : uint32_t(data), 0, true);
  };
  line_t line;
  uint64_t bytes = section_data_size(r.sections, sec);
  auto symbol_index = [&](uint64_t info) -> uint64_t {
    // A 32-bit r_info has the symbol above an 8-bit type, so 0x00000501 means symbol 5.
    if ( !r.layout64 )
      return info >> 8;
    // MIPS64 stores the symbol as a separate 32-bit field ahead of the type bytes. Read as one
    // little-endian 64-bit number, that field lands in the low half, while other 64-bit files have
    // it in the high half.
    return lemips64 ? (info & 0xFFFFFFFFu) : (info >> 32);
  };
  // One entry; a RELA entry shows its addend after the type and again after the symbol.
  auto print_entry = [&](uint64_t n, uint64_t r_offset, uint64_t r_info, bool with_addend, unsigned long long addend) {
    // The full type word is kept beside the reduced type, since the SPARC64 data and the further
    // MIPS64 types sit in its upper bits.
    uint32_t tword = reloc_type_of(r, r_info);
    uint32_t type = type_of(tword);
    uint64_t sym = symbol_index(r_info);
    append_reloc_start(line, n, r_offset, tw, type, reloc_type_name(r.e_machine, type), sym);
    if ( with_addend )
    {
      line += '+';
      append_hex(line, addend, 0, true);
    }
    // Symbol index 0 is the reserved undefined symbol, so it gets no name.
    if ( sym != 0 )
    {
      line += " (";
      line.append_text(symbol_name_at(sym, r.symbols, kind));
      if ( with_addend )
      {
        line += '+';
        append_hex(line, addend, 0, true);
      }
      line += ')';
    }
    append_type_data(line, tword);
    line += '\n';
    print_line(line);
    if ( mips64 )
      print_mips64_reloc_types(r.e_machine, tword);
  };
  if ( sec.sh_type == 4 )
  {
    uint64_t total = packed ? bytes : (sec.sh_entsize != 0 ? bytes / sec.sh_entsize : 0);
    elf_packed_rela_reader_t rd(r, sec.sh_offset, total, sec.sh_entsize, packed);
    const elf_rela_t *e;
    // For 32-bit files the addend is cut to 32 bits, so -4 shows as FFFFFFFC and not as sixteen
    // digits.
    for ( uint64_t n = 0; rd.next(&e); n++ )
      print_entry(n, e->r_offset, e->r_info, true,
                  r.layout64 ? static_cast<unsigned long long>(e->r_addend)
                             : static_cast<unsigned long long>(static_cast<uint32_t>(e->r_addend)));
    return;
  }
  if ( packed )
  {
    // the packed REL form: the same groups as the RELA form, without addends
    elf_packed_rela_reader_t rd(r, sec.sh_offset, bytes, sec.sh_entsize, true);
    const elf_rela_t *e;
    for ( uint64_t n = 0; rd.next(&e); n++ )
      print_entry(n, e->r_offset, e->r_info, false, 0);
    return;
  }
  // A zero entry size gives a count of zero here.
  uint64_t total = sec.sh_entsize != 0 ? bytes / sec.sh_entsize : 0;
  elf_rel_reader_t rd(r, sec.sh_offset, total, sec.sh_entsize);
  const elf_rel_t *e;
  for ( uint64_t n = 0; rd.next(&e); n++ )
    print_entry(n, e->r_offset, e->r_info, false, 0);
}

// Walks the section headers first and then the tables named by dynamic tags. The two passes are
// independent, so a table reachable both ways is listed twice.
void dump_relocation_listings(elf_reader_t &r, const elf_dyn_categories_t &cats)
{
  if ( r.sections.sections_loaded )
  {
    const elf_sections_t &S = r.sections;
    str_t name, linked;
    array_scope_t<char> name_owner(name), linked_owner(linked);
    line_t line;
    // Section 0 is the reserved null entry.
    for ( uint32_t i = 1; i < S.list.size(); i++ )
    {
      const elf_section_t &s = S.list[i];
      if ( s.sh_size == 0 )
        continue;
      bool rel = s.sh_type == 9 || s.sh_type == 4;
      bool mips_seg = r.e_machine == 8 && s.sh_type == 0x700000A0;
      if ( !rel && !mips_seg )
        continue;
      const char *nm;
      section_name_text(S, &s, name, &nm);
      if ( mips_seg )
      {
        print_stdout("\nRELOCATION SECTION (%d->%d) %s\n", static_cast<int>(i), static_cast<int>(s.sh_info),
                     printable(nm).c_str());
        dump_mips_segment_relocations(r, s);
        continue;
      }
      // "\nRELOCATION SECTION (%d->%d) %s USE TABLE %s\n"
      line.assign("\nRELOCATION SECTION (");
      append_signed(line, static_cast<int>(i));
      line += "->";
      append_signed(line, static_cast<int>(s.sh_info));
      line += ") ";
      line.append_text(nm);
      int kind = linked_symbol_kind(r, s.sh_link);
      if ( kind != 0 )
      {
        // Stays empty when sh_link is beyond the section list, so the row is still printed.
        const char *ln = "";
        if ( s.sh_link < S.list.size() )
          section_name_text(S, &S.list[s.sh_link], linked, &ln);
        line += " USE TABLE ";
        line.append_text(ln);
        line += '\n';
      }
      else
      {
        line += " (no linked symbol table)\n";
      }
      print_line(line);
      dump_relocations(r, s, kind, false);
    }
  }
  static const struct {
    const char *title;
    int category;
    bool packed;
  } tables[] = {
      {"DT_REL", dyncat_rel, false},
      {"DT_RELA", dyncat_rela, false},
      {"DT_ANDROID_REL", dyncat_android_rel, true},
      {"DT_ANDROID_RELA", dyncat_android_rela, true},
      {"DT_JMPREL", dyncat_jmprel, false},
  };
  elf_section_t s;
  for ( const auto &t : tables )
  {
    // Presents the category as a section record, so that dump_relocations serves both passes; a
    // category that yields none is skipped without a heading.
    if ( !category_as_section(cats, s, t.category) )
      continue;
    print_stdout("\nRELOCATION SECTION [%s]\n", t.title);
    dump_relocations(r, s, 2, t.packed);
  }
}
