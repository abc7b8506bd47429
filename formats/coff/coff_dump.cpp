// The COFF dump: file and optional headers, sections with flags, COMDAT selection,
// relocations and line numbers, symbols, and the format-specific extras.
#include <cstring>
#include <iterator>
#include <strings.h>
#include <string>
#include <vector>
#include "driver/handler.hpp"
#include "driver/table_ids.hpp"
#include "coff_dump.hpp"
#include "coff_machines.hpp"
#include "cli_services.hpp"
#include "driver/option_switches.hpp"
#include "support/printable.hpp"

// Byte order of the section data, kept apart from the header order in the reader's swapped field,
// since the two can differ. coff_reader_dump sets it from the header classification before
// dump_file_header reads it, and it keeps its value until another file gets that far. That
// function drives the whole listing: headers first, then each section with its relocations and
// line numbers, then symbols and the extras of particular formats, all through one shared reader.
bool coff_data_big_endian = false;

namespace {

const char *const unknown_machine = "Unknown COFF machine";

} // namespace

// Returns a static buffer that the next call overwrites, so print or copy the result first and
// never use two calls in one print statement. Alpha ECOFF addresses get 16 digits and others at
// least 8: 0x1234 shows as 00001234.
const char *format_coff_address(const coff_file_header &h, uint64_t value)
{
  static char buf[32];
  bool wide = is_alpha_ecoff_machine(h.magic);
  format_bounded(buf, sizeof(buf), wide ? "%016llX" : "%08llX", (unsigned long long)value);
  return buf;
}

namespace {

// The space bits of each Zilog machine group, in the order they are tried.
constexpr value_name_t z8_spaces[] = {
    {0x10000, " ROMW"}, {0x80000, " ROMB"},   {0x20000, " RAM0"},
    {0x40000, " RAM1"}, {0x100000, " XDATA"}, {0x200000, " RFILE"},
};
constexpr value_name_t z8plus_spaces[] = {{0x10000, " ROMW"}, {0x80000, " RAMW"}, {0x400000, " UNKNOWN"}};
constexpr value_name_t z180_spaces[] = {
    {0x10000, " ROMW"},  {0x80000, " ROM"},    {0x20000, " INTIO"},
    {0x40000, " EXTIO"}, {0x100000, " XDATA"}, {0x200000, " RFILE"},
};
constexpr value_name_t z89462_spaces[] = {
    {0x10000, " ROMW"}, {0x80000, " RAMW"}, {0x20000, " RAM0"}, {0x40000, " RAM1"}};

// Ties a machine number to the list of section spaces it uses and to the text shown when none of
// their bits is set.
struct zilog_spaces_t {
  uint16_t magic;
  const value_name_t *spaces;
  size_t count;
  const char *none; // when no space bit is set
};
// Sorted by magic; the Z89462 and any other Zilog machine have no row.
constexpr zilog_spaces_t zilog_spaces[] = {
    {0x8000, z8_spaces, std::size(z8_spaces), " DBG"},
    {0x8001, z8_spaces, std::size(z8_spaces), " DBG"},
    {0x808C, z8_spaces, std::size(z8_spaces), " DBG"},
    {0x8180, z180_spaces, std::size(z180_spaces), " DBG"},
    {0x8380, z180_spaces, std::size(z180_spaces), " DBG"},
    {0x8C00, z8plus_spaces, std::size(z8plus_spaces), " DBG"},
    {0x8C25, z8plus_spaces, std::size(z8plus_spaces), " DBG"},
    {0x8C50, z8plus_spaces, std::size(z8plus_spaces), " DBG"},
    {0x8E00, z8_spaces, std::size(z8_spaces), " DBG"},
};
// zilog_section_space looks rows up with a sorted search, so a row added out of order must stop
// the build.
static_assert(table_sorted_by_key(zilog_spaces, std::size(zilog_spaces), &zilog_spaces_t::magic));
// The fallback row for machines not found in the table; its own magic is never compared.
constexpr zilog_spaces_t other_zilog_spaces = {0x8462, z89462_spaces, std::size(z89462_spaces), ""};

} // namespace

const char *zilog_section_space(uint16_t magic, uint32_t flags)
{
  const zilog_spaces_t *z = find_sorted_entry(zilog_spaces, std::size(zilog_spaces), magic, &zilog_spaces_t::magic);
  if ( z == nullptr )
    z = &other_zilog_spaces;
  // The first matching bit wins, so the order of the lists matters: for machine 0x8000, flags
  // 0x30000 give ROMW and not RAM0.
  for ( size_t i = 0; i < z->count; i++ )
    if ( (flags & z->spaces[i].value) != 0 )
      return z->spaces[i].name;
  return z->none;
}

void coff_brief(const input_file_t &) { print_stdout("COFF\n"); }

void coff_dump(const input_file_t &f)
{
  // The callback is set before the dump starts, so oddities met while reading are reported as part
  // of the listing.
  coff_reader_t r(f.li, opt_force_coff);
  r.anomaly_cb = print_coff_anomaly;
  coff_reader_dump(&r, f);
}

// Reached through coff_cli_method_body_t while metadata is printed. A method with an RVA of zero
// gets no line, and the result is always 0.
uint32_t print_clr_method_rva(uint32_t token, uint32_t rva)
{
  if ( rva != 0 )
    print_stdout("CLR method id 0x%08X is at RVA 0x%08X\n", token, rva);
  return 0;
}

// ---------------------------------------------------------------- short import objects

namespace {

// Prints a short import object as one line: symbol, DLL, imported name and kind. The 20-byte
// header is followed by two strings, the symbol and then the DLL. The imported name isn't stored;
// it is derived from the symbol or the hint, depending on the name type.
void dump_short_import(coff_reader_t *r, const input_file_t &f)
{
  linput_seek(r->li, int64_t(f.base), SEEK_SET);
  uint8_t h[20];
  linput_read_exact(r->li, h, sizeof(h));
  uint32_t size_of_data = load_le32(h + 12);
  uint16_t hint = load_le16(h + 16);
  uint16_t type = load_le16(h + 18);
  // SizeOfData was checked against the stream size by the probe.
  std::vector<char> data(size_t(size_of_data) + 2, 0);
  linput_read_exact(r->li, data.data(), size_of_data);
  const char *symbol = data.data();
  // The length is bounded by the data size. If the symbol fills all of it, there is no second
  // string and the DLL name stays empty.
  size_t symlen = strnlen(symbol, size_of_data);
  std::string dll;
  if ( symlen < size_of_data )
    dll.assign(symbol + symlen + 1, strnlen(symbol + symlen + 1, size_of_data - symlen - 1));
  // Only a final ".dll" is cut off, in any letter case: "KERNEL32.dll" becomes KERNEL32, while
  // "foo.drv" stays as it is.
  size_t dot = dll.rfind('.');
  if ( dot != std::string::npos && strcasecmp(dll.c_str() + dot, ".dll") == 0 )
    dll.resize(dot);
  std::string import;
  const char *p = symbol;
  // Bits 2 to 4 hold the name type and bits 0 and 1 the kind. Type 0x0D is binary 01101, which
  // gives name type 3 and kind 1, data.
  switch ( (type & 0x1C) >> 2 )
  {
    // Import by ordinal: the hint field holds the number, and it stands in place of a name.
    case 0: {
      char buf[16];
      format_bounded(buf, sizeof(buf), "%d", int(hint));
      import = buf;
      break;
    }
    case 1:
      import = symbol;
      break;
    case 2:
    case 3:
      // the name without its one prefix character, as the linker imports it
      if ( *p == '?' || *p == '@' || *p == '_' )
        p++;
      import = p;
      // Name type 3 also drops everything from the first remaining '@', so "_foo@8" becomes foo.
      // The prefix is removed first; otherwise a leading '@' would empty the name.
      if ( ((type & 0x1C) >> 2) == 3 )
      {
        size_t at = import.find('@');
        if ( at != std::string::npos )
          import.resize(at);
      }
      break;
    default:
      show_warning("Unknown import name type %x", type);
      import = symbol;
      break;
  }
  static const char *const kinds[] = {"code", "data", "const", "unknown"};
  print_stdout("%s = %s.%s ; %s\n", printable(symbol).c_str(), printable(dll).c_str(), printable(import).c_str(),
               kinds[type & 3]);
}

// ---------------------------------------------------------------- file header

const char *machine_name_for_dump(const coff_reader_t *r)
{
  uint16_t magic = r->header.magic;
  // Several table rows can share one magic, and ti_row chooses among them counting from zero. A
  // value of -1 gives 0 here, which the loop treats as a request for the first match; ti_row 1
  // asks for the second.
  int wanted = r->ti_row + 1;
  int seen = 0;
  for ( size_t i = 0; i < coff_machine_table_size; i++ )
  {
    const coff_machine_row_t &row = coff_machine_table[i];
    if ( row.magic != magic )
      continue;
    // Rows for the other byte order are passed over before counting, so they don't shift the
    // selection.
    if ( row.order != coff_order_either && row.order != (r->swapped ? coff_order_be : coff_order_le) )
      continue;
    if ( ++seen == (wanted > 0 ? wanted : 1) )
      return row.name;
  }
  return unknown_machine;
}

// Prints the file header and decodes its flags by machine family, because the same bit has
// different meanings in PE, XCOFF and other COFF files. It reads coff_data_big_endian, which must
// be set before the call.
void dump_file_header(coff_reader_t *r)
{
  const coff_file_header &h = r->header;
  bool ecoff = is_alpha_ecoff_machine(h.magic) || is_ecoff_file(h.magic, coff_data_big_endian);
  print_stdout("%sCOFF%s File, header is %s-endian, sections are %s-endian\n", ecoff ? "E" : "",
               (h.kind & coff_kind_bigobj) != 0 ? "+" : "", r->swapped ? "big" : "little",
               coff_data_big_endian ? "big" : "little");
  print_stdout("Machine (0%o, 0x%X): %s\n", h.magic, h.magic, machine_name_for_dump(r));
  print_stdout("Number of sections:       %u.\n", h.nsects);
  char tbuf[40];
  format_ctime(tbuf, sizeof(tbuf), int32_t(h.timestamp));
  // There is no newline in this format, so the formatted time has to bring its own line break.
  print_stdout("Time & date stamp:        %s", tbuf);
  if ( h.symtab_beyond_4gb )
    print_stdout("File pointer to symtab greater a 4GB (are not supported)\n");
  else
    print_stdout("File pointer to symtab:   %s\n", format_coff_address(h, h.symptr));
  print_stdout("Number of symtab entries: %d.\n", int(h.nsyms));
  print_stdout("Sizeof(optional hdr):     %04X\n", h.optsize);
  print_stdout("Flags 0x%04X:\n", h.flags);
  uint16_t fl = h.flags;
  // PE files use the image characteristics for this field, so none of the tests below may run for
  // them.
  if ( (h.kind & coff_kind_pe) != 0 )
  {
    print_image_characteristics(fl);
    return;
  }
  if ( fl & 0x0001 )
    print_stdout("\trelocation info stripped from file\n");
  if ( fl & 0x0002 )
    print_stdout("\tfile is executable\n");
  if ( fl & 0x0004 )
    print_stdout("\tlinenumbers stripped from file\n");
  if ( fl & 0x0008 )
    print_stdout("\tlocal symbols stripped from file\n");
  if ( is_xcoff_machine(h.magic) )
  {
    if ( fl & 0x0010 )
      print_stdout("\tfile was profiled with fdpr\n");
    if ( fl & 0x0020 )
      print_stdout("\tfile was reordered with fdpr\n");
    if ( fl & 0x0040 )
      print_stdout("\tfile uses Very Large Program Support\n");
    if ( fl & 0x0100 )
      print_stdout("\tF_VARPG\n");
    if ( fl & 0x0200 )
      print_stdout("\t32-bit machine, MSB first (RS/6000)\n");
    if ( fl & 0x0800 )
      print_stdout("\t64-bit machine, MSB first (RS/6000)\n");
  }
  else
  {
    if ( fl & 0x0010 )
      print_stdout("\tminimal object file (\".m\") output of fextract\n");
    // Bit 0x0400 changes meaning when 0x0010 is set as well, hence the nested test.
    if ( fl & 0x0400 )
    {
      if ( fl & 0x0010 )
        print_stdout("\tno decision functions for replaced functions\n");
      else
        print_stdout("\tfile contains \"patch\" list in optional header\n");
    }
    if ( fl & 0x0020 )
      print_stdout("\tfully bound update file, output of ogen\n");
    if ( fl & 0x0040 )
      print_stdout("\tbytes swabbed (in names)\n");
    if ( fl & 0x0080 )
      print_stdout("\t16-bit machine, LSB first (PDP 11/70)\n");
    if ( fl & 0x0100 )
      print_stdout("\t32-bit machine, LSB first (Intel)\n");
  }
  if ( fl & 0x1000 )
    print_stdout("\tdynamically loadable and executable\n");
  if ( fl & 0x2000 )
    print_stdout("\tfile is shared object\n");
  if ( is_alpha_ecoff_machine(h.magic) )
  {
    // On Alpha the two bits form one field, so 0x3000 is a value of its own. The separate lines
    // for 0x1000 and 0x2000 have already been printed above.
    switch ( fl & 0x3000 )
    {
      case 0x1000:
        print_stdout("\tNO_SHARED\n");
        break;
      case 0x2000:
        print_stdout("\tSHARABLE\n");
        break;
      case 0x3000:
        print_stdout("\tCALL_SHARED\n");
        break;
      default:
        break;
    }
  }
}

// ---------------------------------------------------------------- optional header

void dump_aout_header(coff_reader_t *r, const input_file_t &f)
{
  const coff_file_header &h = r->header;
  // The optional header directly follows the file header, whose size depends on the machine.
  unsigned hsize = coff_header_size(h.magic);
  linput_seek(r->li, int64_t(f.base + hsize), SEEK_SET);
  coff_aout_header a;
  // When the optional header can't be read, this part is left out and the dump goes on.
  if ( !read_aout_header(r->li, h, &a, r->swapped) )
    return;
  print_stdout("\nAOUT Header 0%o (at %04X):\n", a.magic, hsize);
  switch ( a.magic )
  {
    case 0370:
      print_stdout("\tpublic library created by ldp        \n");
      break;
    case 0371:
      print_stdout("\tdata library created by ldp          \n");
      break;
    case 0400:
      print_stdout("\tsgen created boot process            \n");
      break;
    case 0401:
      print_stdout("\tldp created kernel process           \n");
      break;
    case 0402:
      print_stdout("\tldp created supervisor process       \n");
      break;
    case 0403:
      print_stdout("\tldp created user process             \n");
      break;
    case 0404:
      print_stdout("\ttext and data squashed together      \n");
      break;
    case 0410:
      print_stdout("\tRO text segment, data segment follows\n");
      break;
    case 0413:
      print_stdout("\tsegments are aligned and can be paged\n");
      break;
    default:
      print_stdout("\tUnknown execution magic 0%o\n", a.magic);
      break;
  }
  print_stdout("\tVersion stamp: %d\n", a.vstamp);
  print_stdout("\t.text size   : %s\n", format_coff_address(h, a.tsize));
  print_stdout("\t.data size   : %s\n", format_coff_address(h, a.dsize));
  print_stdout("\t.bss  size   : %s\n", format_coff_address(h, a.bsize));
  print_stdout("\tentry point  : %s\n", format_coff_address(h, a.entry));
  print_stdout("\t.text base   : %s\n", format_coff_address(h, a.text_start));
  print_stdout("\t.data base   : %s\n", format_coff_address(h, a.data_start));
  if ( is_xcoff_machine(h.magic) )
  {
    print_stdout("\nXCOFF extensions:\n");
    print_stdout("\tTOC          : %08llX\n", (unsigned long long)a.toc);
    print_stdout("\tEntry sect # : %04X\n", unsigned(int(a.snentry)));
    print_stdout("\tText sect #  : %04X\n", unsigned(int(a.sntext)));
    print_stdout("\tData sect #  : %04X\n", unsigned(int(a.sndata)));
    print_stdout("\tTOC sect #   : %04X\n", unsigned(int(a.sntoc)));
    print_stdout("\tLoader sect #: %04X\n", unsigned(int(a.snloader)));
    print_stdout("\tBss sect #   : %04X\n", unsigned(int(a.snbss)));
    print_stdout("\tMaxTextAlign : %04X\n", unsigned(int(a.algntext)));
    print_stdout("\tMaxDataAlign : %04X\n", unsigned(int(a.algndata)));
    print_stdout("\tModule type  : %s\n", printable(a.modtype, 2).c_str());
    print_stdout("\tMax stack    : %08X\n", a.maxstack);
  }
  // Only the ECOFF form shows the .bss base, the register masks and the GP value.
  if ( is_ecoff_file(h.magic, r->swapped) )
  {
    print_stdout("\nECOFF extensions:\n");
    print_stdout("\t.bss  base   : %s\n", format_coff_address(h, a.bss_start));
    print_stdout("\tgeneral regs : %08X\n", a.gprmask);
    print_stdout("\tFPP     regs : %08X\n", a.fprmask);
    print_stdout("\tGP value     : %s\n", format_coff_address(h, a.gp_value));
  }
}

// ---------------------------------------------------------------- section flags

// Prints the flags line; answers true when it names the XCOFF loader section.
bool dump_section_flags(const coff_reader_t *r, uint32_t fl)
{
  uint16_t m = r->header.magic;
  bool loader = false;
  print_stdout("\tFlags (0x%08X):", fl);
  // Zilog machines use these bits in their own way, so they are handled completely here and never
  // reach the common names.
  if ( coff_machine_family(m) == coff_family_zilog )
  {
    print_stdout("%s", zilog_section_space(m, fl));
    print_stdout("%s", (fl & 0x10000) ? ":ABS" : ":REL");
    if ( fl & 0x10 )
      print_stdout(":COPY");
    if ( fl & 0x2 )
      print_stdout(":NOLOAD");
    if ( fl & 0x20000 )
      print_stdout(":ALIGN");
    print_stdout("\n");
    return false;
  }
  // Tests the low 16 bits only. PE flags 0xC0000000 therefore print REGULAR READ WRITE, while
  // 0x60000020 prints TEXT EXECUTE READ.
  if ( (fl & 0xFFFF) == 0 )
    print_stdout(" REGULAR");
  static constexpr value_name_t common[] = {
      {0x1, " DUMMY"}, {0x2, " NOLOAD"}, {0x4, " GROUPED"}, {0x8, " PADDING"},
      {0x10, " COPY"}, {0x20, " TEXT"},  {0x40, " DATA"},   {0x80, " BSS"},
  };
  print_flag_names(common, fl);
  if ( is_xcoff_machine(m) )
  {
    static constexpr value_name_t xcoff[] = {
        {0x100, " EXCEPTION"}, {0x200, " COMMENT"}, {0x400, " TDATA"},      {0x800, " TBSS"},
        {0x1000, " LOADER"},   {0x2000, " DEBUG"},  {0x4000, " TYPECHECK"}, {0x8000, " OVERFLOW"},
    };
    print_flag_names(xcoff, fl);
    // Bit 0x1000 means the loader section only on XCOFF; on PE the same bit means COMDAT, so the
    // result stays false there.
    loader = (fl & 0x1000) != 0;
  }
  else if ( is_pe_machine(m) )
  {
    static constexpr value_name_t pe1[] = {
        {0x100, " OTHER"},  {0x200, " INFO"},    {0x400, " UNK400"},
        {0x800, " REMOVE"}, {0x1000, " COMDAT"}, {0x8000, " GPREL"},
    };
    print_flag_names(pe1, fl);
    if ( fl & 0x20000 )
      print_stdout(" PURGEABLE 16BIT");
    static constexpr value_name_t pe2[] = {
        {0x40000, " LOCKED"},       {0x80000, " PRELOAD"},     {0x1000000, " NRELOC_OVFL"}, {0x2000000, " DISCARDABLE"},
        {0x4000000, " NOT_CACHED"}, {0x8000000, " NOT_PAGED"}, {0x10000000, " SHARED"},     {0x20000000, " EXECUTE"},
        {0x40000000, " READ"},      {0x80000000, " WRITE"},
    };
    print_flag_names(pe2, fl);
    // Alignment is a 4-bit field and not a set of flags: n stands for 2 to the power n - 1. Flags
    // 0x00500000 give n = 5 and align=10h, and zero means that none is given.
    unsigned n = (fl >> 20) & 0xF;
    if ( n != 0 )
      print_stdout(" align=%Xh", 1u << (n - 1));
  }
  else if ( is_ecoff_file(m, r->swapped) )
  {
    static constexpr value_name_t ecoff[] = {
        {0x100, " RDATA"},           {0x200, " SDATA"},     {0x400, " SBSS"},       {0x1000, " GOT"},
        {0x2000, " DYNAMIC"},        {0x4000, " DYNSYM"},   {0x8000, " RELDYN"},    {0x10000, " DYNSTR"},
        {0x20000, " HASH"},          {0x40000, " LIBLIST"}, {0x100000, " CONFLIC"}, {0x1000000, " ECOFF_FINI"},
        {0x4000000, " LITA"},        {0x8000000, " LIT8"},  {0x10000000, " LIT4"},  {0x40000000, " ECOFF_LIB"},
        {0x80000000, " ECOFF_INIT"},
    };
    print_flag_names(ecoff, fl);
    if ( fl & 0x2000000 )
    {
      print_stdout(" EXTENDESC");
      // The mask covers the whole extended type, so a name is printed only on an exact match:
      // 0x2100000 is COMMENT, but 0x2101000 gets no name.
      switch ( fl & 0x2FFF000 )
      {
        case 0x2100000:
          print_stdout(" COMMENT");
          break;
        case 0x2200000:
          print_stdout(" RCONST");
          break;
        case 0x2400000:
          print_stdout(" XDATA");
          break;
        case 0x2800000:
          print_stdout(" PDATA");
          break;
        default:
          break;
      }
    }
  }
  print_stdout("\n");
  return loader;
}

// The selection rule is not in the section header; it comes from the 18-byte auxiliary record of
// the section's symbol, so the symbols must be loaded first.
void dump_comdat(const coff_reader_t *r, uint32_t section)
{
  uint8_t a[18];
  if ( !section_aux(r, section, a) )
  {
    print_stdout("ERROR GETTING COMDAT\n");
    return;
  }
  static const char *const selections[] = {
      "no duplicate", "any", "same size", "exact match", "associative to ", "largest", "newest",
  };
  uint8_t sel = a[14];
  print_stdout("\tCOMDAT (pick ");
  // Selections are numbered from 1, so the check also protects the table index. Zero and values
  // above 7 are printed as numbers.
  if ( sel >= 1 && sel <= 7 )
  {
    print_stdout("%s", selections[sel - 1]);
    if ( sel == 5 )
    {
      uint32_t number = load_u16(a + 12, r->swapped);
      // Big objects can have more than 65535 sections, so the upper 16 bits of the number are
      // stored separately: low 0x0002 and high 0x0001 make 0x10002.
      if ( (r->header.kind & coff_kind_bigobj) != 0 )
        number += uint32_t(load_u16(a + 16, r->swapped)) << 16;
      print_stdout("section %u", number);
      // With swapped headers the number is only marked as doubtful, and the range check is not
      // applied.
      if ( r->swapped )
        print_stdout(" {reverse?}");
      else if ( number == 0 || number >= r->section_info->size() )
        print_stdout(" -- ILLEGAL");
    }
  }
  else
    print_stdout("%u -- UNKNOWN", sel);
  print_stdout(")\n");
}

void dump_line_numbers(coff_reader_t *r, const input_file_t &f, const coff_section &s)
{
  print_stdout("  Line numbers %d:\n", int(s.nlnno));
  // The caller's stream position is put back at the end, so listing line numbers does not disturb
  // later sequential reads.
  int64_t saved = linput_tell(r->li);
  linput_seek(r->li, int64_t(f.base + s.lnnoptr), SEEK_SET);
  for ( uint32_t i = 0; i < s.nlnno; i++ )
  {
    coff_line l;
    read_line(r->li, r->header, &l, r->swapped);
    // A line number of zero starts a new function, and the entry then holds a symbol index instead
    // of an address.
    if ( l.line == 0 )
      print_stdout("\tFunction %d\n", int(l.symndx));
    else
      print_stdout("\t\t%4d. %s\n", l.line, format_coff_address(r->header, l.address));
  }
  linput_seek(r->li, saved, SEEK_SET);
}

// Goes through all sections, so each one named ".cormeta" is shown. With the table-dump flag the
// requested tables are printed; otherwise the metadata is listed as a whole.
void dump_cormeta(coff_reader_t *r, const input_file_t &f)
{
  char name[1024];
  for ( const coff_section &s : r->sections )
  {
    coff_section_name(r, s.name, 16, name, sizeof(name));
    if ( strcmp(name, ".cormeta") != 0 )
      continue;
    mem_block_t block = read_section_data(r->li, s);
    uint8_t *data = block.get();
    size_t size = size_t(s.size);
    if ( (f.flags & input_flag_table_dump) != 0 )
    {
      for_each_table_id(f, [&](uint32_t id) { dump_cli_table(f, int(id), data, size, print_stdout); });
    }
    else
    {
      // The title line is left out when declarations are requested.
      if ( (f.flags & input_flag_cli_declarations) == 0 )
        print_stdout("%s: COM+ METADATA\n", printable(name).c_str());
      // Stands in for a method body reader: there is no image to fetch the code from, so it prints
      // the method RVAs.
      coff_cli_method_body_t rvas;
      if ( !print_cli_metadata(-1, data, size, print_stdout, &rvas) )
        print_stdout("FAILED TO DISPLAY METADATA\n");
    }
  }
}

} // namespace

// ---------------------------------------------------------------- the dump

void coff_reader_dump(coff_reader_t *r, const input_file_t &f)
{
  // Short import objects have no regular COFF header, so they must be recognised and finished
  // before the header is classified.
  if ( probe_short_import(r, 0, nullptr) != nullptr )
  {
    dump_short_import(r, f);
    return;
  }
  bool swapped = false;
  int res = classify_coff_header(r, f.base, &swapped);
  // A failed classification ends the dump only when the reader's mode is zero; any other mode
  // carries on with the header as it was read.
  if ( res < 0 && r->mode == 0 )
  {
    print_stdout("This file is not COFF format\n");
    return;
  }
  coff_data_big_endian = res != 0;
  coff_file_header &h = r->header;
  // For these magics the target must be known before anything is printed, and -1 means that no
  // table row was chosen.
  if ( (h.magic == 0x00C1 || h.magic == 0x00C2 || h.magic == 0x0093) && r->ti_row == -1 )
  {
    print_stdout("Unknown TMS target id\n");
    return;
  }
  dump_file_header(r);
  // The file header has already been shown by now; symbol loading and everything after it is not
  // attempted.
  if ( h.symtab_beyond_4gb )
    fatal_error("Sorry, ZUP can't handle file greater a 4GB yet");
  if ( h.optsize != 0 )
    dump_aout_header(r, f);
  // Section numbers start at 1, so one extra slot lets them index directly. dump_comdat relies on
  // this size: with 5 sections it is 6, and a section number of 6 is illegal.
  if ( (h.kind & coff_kind_pe) != 0 && h.nsects != 0 )
    r->section_info->assign(size_t(h.nsects) + 1, coff_section_info());
  load_coff_symbols(r->symtab.get(), r->li, h, r->swapped);

  uint64_t table = coff_any_section_table_offset(h);
  print_stdout("\nSection Headers (at %04X):\n", unsigned(table));
  linput_seek(r->li, int64_t(f.base + table), SEEK_SET);
  // All section headers are read in one sequential pass before any is printed, because printing a
  // section moves the stream to its relocations and line numbers.
  r->sections.clear();
  for ( uint32_t i = 0; i < h.nsects; i++ )
  {
    coff_section s;
    coff_read_section_header(r->li, h, &s, r->swapped);
    r->sections.push_back(s);
  }
  // Needs the complete section list, so it comes after the loop above and before the sections are
  // printed.
  load_xcoff_debug_table(r->symtab.get(), r->li, r->sections);

  coff_section loader;
  bool have_loader = false;
  char name[1024];
  // Declared outside the loop so that the sections share one cache.
  coff_reloc_cache_t reloc_cache;
  for ( uint32_t i = 1; i <= h.nsects; i++ )
  {
    // The loop counts from 1, as section numbers do, while the vector counts from 0.
    const coff_section &s = r->sections[i - 1];
    coff_section_name(r, s.name, 16, name, sizeof(name));
    print_stdout("SECTION %d: \"%s\"\n", int(i), printable(name).c_str());

    print_stdout("\tPhysical address              : %s\n", format_coff_address(h, s.paddr));
    print_stdout("\tVirtual address               : %s\n", format_coff_address(h, s.vaddr));
    print_stdout("\tSection size                  : %s\n", format_coff_address(h, s.size));
    print_stdout("\tOffset to raw data for section: %s\n", format_coff_address(h, s.scnptr));
    print_stdout("\tOffset to relocation          : %s\n", format_coff_address(h, s.relptr));
    print_stdout("\tOffset to line numbers        : %s\n", format_coff_address(h, s.lnnoptr));
    print_stdout("\tNumber of relocation entries  : %d\n", int(s.nreloc));
    print_stdout("\tNumber of line number entries : %d\n", int(s.nlnno));
    // The XCOFF loader section is only remembered here, and its contents are printed after the
    // symbols. If several sections carry the flag, the last one is used.
    if ( dump_section_flags(r, s.flags) )
    {
      loader = s;
      have_loader = true;
    }
    if ( is_pe_machine(h.magic) && (s.flags & 0x1000) != 0 )
      dump_comdat(r, i);
    if ( s.nreloc != 0 )
    {
      if ( (s.relptr >> 32) != 0 )
        fatal_error("Sorry, ZUP can't handle 64-bit values yet");
      // The fourth argument is the distance from an address to its file offset. Raw data at 0x400
      // with a virtual address of 0x1000 gives -0xC00, so address 0x1010 maps to offset 0x410.
      dump_coff_relocations(r, f, s, int32_t(uint32_t(s.scnptr) - uint32_t(s.vaddr)), i, reloc_cache);
    }
    if ( s.nlnno != 0 )
    {
      if ( (s.lnnoptr >> 32) != 0 )
        fatal_error("Sorry, ZUP can't handle 64-bit values yet");
      dump_line_numbers(r, f, s);
    }
  }

  // ECOFF keeps its symbols in a symbolic structure of its own, so it needs a different printer
  // from ordinary COFF.
  if ( h.nsyms != 0 && !opt_no_symbols )
  {
    if ( is_ecoff_file(h.magic, r->swapped) )
      dump_ecoff_symbolic(r, f);
    else
      dump_coff_symbols(r, is_pe_machine(h.magic), r->swapped);
  }

  // A zero raw-data offset means that the section has no contents in the file, so there is nothing
  // to decode.
  if ( have_loader && loader.scnptr != 0 )
  {
    mem_block_t block = read_section_data(r->li, loader);
    if ( block != nullptr )
    {
      if ( (loader.size >> 32) != 0 )
        fatal_error("Sorry, ZUP can't handle 64-bit values yet");
      // The loader section is laid out differently in 64-bit XCOFF, so the machine decides which
      // decoder runs.
      if ( is_xcoff64_machine(h.magic) )
        dump_xcoff64_loader(r, block.get(), loader.size);
      else
        dump_xcoff_loader(r, block.get(), loader.size);
    }
  }

  if ( is_alpha_ecoff_machine(h.magic) )
    dump_alpha_dynamic(r, f);

  if ( is_pe_machine(h.magic) && !r->sections.empty() )
    dump_cormeta(r, f);
}
