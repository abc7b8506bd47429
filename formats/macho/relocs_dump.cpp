// Classic relocations (the external and local tables and each section's own), the split
// segment information in both formats and the function starts.
#include "macho_dump.hpp"
#include "support/fixed_text.hpp"
#include "support/line_text.hpp"

namespace {

// One CPU's relocation type names, found by type number, with the count that bounds the index. CPU
// types may share an array, as the three PowerPC family entries do.
struct reloc_names_t {
  uint32_t cputype;
  const char *const *names;
  size_t count;
};

constexpr const char *const generic_names[] = {"VANILLA ", "PAIR    ", "SECTDIF ", "PBLAPTR ", "LOCSDIF ", "TLV     "};
constexpr const char *const hppa_names[] = {
    "VANILLA ", "PAIR    ", "HI21    ", "LO14    ", "BR17    ", "BL17    ",
    "JBSR    ", "SECTDIF ", "HI21DIF ", "LO14DIF ", "PBLAPTR ",
};
// ARM names are nine characters wide rather than the usual eight, and the text for an unknown ARM
// type carries the same extra blank.
constexpr const char *const arm_names[] = {
    "VANILLA  ", "PAIR     ", "SECTDIF  ", "LOCSDIF  ", "PBLAPTR  ",
    "BR24     ", "TH_BR22  ", "TH_BR32  ", "HALF     ", "HALFSDIF ",
};
constexpr const char *const m88k_names[] = {"VANILLA ", "PAIR    ", "PC16    ", "PC26    ",
                                            "HI16    ", "LO16    ", "SECTDIF ", "PBLAPTR "};
constexpr const char *const sparc_names[] = {
    "VANILLA ", "PAIR    ", "HI22    ", "LO10    ", "DISP22  ",
    "DISP30  ", "SECTDIFF", "HI22DIFF", "LO10DIFF", "PBLAPTR ",
};
constexpr const char *const i860_names[] = {
    "VANILLA ", "PAIR    ", "HIGH    ", "LOW0    ", "LOW1    ", "LOW2    ", "LOW3    ",
    "LOW4    ", "SPLIT0  ", "SPLIT1  ", "SPLIT2  ", "HIGHADJ ", "BRADDR  ", "SECTDIF ",
};
// Names are padded to eight characters to keep the columns aligned. BR14, type 2, has four because
// print_reloc_type_name adds a four-character prediction mark or four blanks. A name is found by
// its position, so inserting one in the middle would rename the types behind it.
constexpr const char *const ppc_names[] = {
    "VANILLA ", "PAIR    ", "BR14",     "BR24    ", "HI16    ", "LO16    ", "HA16    ", "LO14    ",
    "SECTDIF ", "PBLAPTR ", "HI16DIF ", "LO16DIF ", "HA16DIF ", "JBSR    ", "LO14DIF ", "LOCSDIF ",
};
constexpr const char *const x86_64_names[] = {
    "UNSIGND ", "SIGNED  ", "BRANCH  ", "GOT_LD  ", "GOT     ",
    "SUB     ", "SIGNED1 ", "SIGNED2 ", "SIGNED4 ", "TLV     ",
};
constexpr const char *const arm64_names[] = {
    "UNSIGND ", "SUBTRCT ", "BRNCH26 ", "PAGE21  ", "PGOFF12 ", "GOTPG21 ",
    "GOTOF12 ", "PTR2GOT ", "TLVPG21 ", "TLVOF12 ", "ADDEND  ",
};
#define NAMES(a) a, std::size(a)
// Sorted by cputype.
constexpr reloc_names_t reloc_names[] = {
    {CPU_TYPE_MC680x0, NAMES(generic_names)}, {CPU_TYPE_I386, NAMES(generic_names)},
    {CPU_TYPE_HPPA, NAMES(hppa_names)},       {CPU_TYPE_ARM, NAMES(arm_names)},
    {CPU_TYPE_MC88000, NAMES(m88k_names)},    {CPU_TYPE_SPARC, NAMES(sparc_names)},
    {CPU_TYPE_I860, NAMES(i860_names)},       {CPU_TYPE_POWERPC, NAMES(ppc_names)},
    {CPU_TYPE_VEO, NAMES(ppc_names)},         {CPU_TYPE_X86_64, NAMES(x86_64_names)},
    {CPU_TYPE_ARM64, NAMES(arm64_names)},     {CPU_TYPE_POWERPC64, NAMES(ppc_names)},
    {CPU_TYPE_ARM64_32, NAMES(arm64_names)},
};
static_assert(table_sorted_by_key(reloc_names, std::size(reloc_names), &reloc_names_t::cputype));
#undef NAMES

bool is_ppc(uint32_t cpu) { return cpu == CPU_TYPE_POWERPC || cpu == CPU_TYPE_POWERPC64 || cpu == CPU_TYPE_VEO; }

// Prints the type column. A CPU in the table gets the name or, for a number past the end of its
// array, the number with (?). A CPU that is not in the table gets the bare number. The predicted
// flag comes from print_length and matters for PowerPC type 2 alone.
void print_reloc_type_name(uint32_t cpu, uint32_t type, bool predicted)
{
  const reloc_names_t *r = find_sorted_entry(reloc_names, std::size(reloc_names), cpu, &reloc_names_t::cputype);
  if ( r != nullptr )
  {
    if ( type < r->count )
    {
      print_stdout("%s", r->names[type]);
      if ( is_ppc(cpu) && type == 2 )
        print_stdout(predicted ? "+/- " : "    ");
    }
    else
    {
      // The number takes three places, so type 12 on i386 prints as a blank, 12, a blank, (?) and
      // a final blank: eight characters, the same as a name.
      print_stdout(cpu == CPU_TYPE_ARM ? "%3u (?)  " : "%3u (?) ", type);
    }
    return;
  }
  print_stdout("%-7u ", type);
}

// Tells whether an entry is the second half of a pair, whose address field carries data and not a
// place to relocate; the callers blank the address column for it. Type 1 is PAIR on the CPUs
// listed, but SIGNED on x86_64 and SUBTRCT on arm64, so those have to stay in the default case.
bool reloc_is_pair(uint32_t cpu, uint32_t type)
{
  switch ( cpu )
  {
    case CPU_TYPE_MC680x0:
    case CPU_TYPE_I386:
    case CPU_TYPE_HPPA:
    case CPU_TYPE_ARM:
    case CPU_TYPE_MC88000:
    case CPU_TYPE_SPARC:
    case CPU_TYPE_I860:
    case CPU_TYPE_POWERPC:
    case CPU_TYPE_POWERPC64:
    case CPU_TYPE_VEO:
      return type == 1;
    default:
      return false;
  }
}

// Tells whether an entry expects a PAIR after it. The numbers are positions in the CPU's name
// array: on i386, 2 and 4 are SECTDIF and LOCSDIF. print_reloc_entries asks this for scattered
// entries and remembers the type, which decides how the pair's address field is labelled.
bool reloc_has_pair(uint32_t cpu, uint32_t type)
{
  switch ( cpu )
  {
    case CPU_TYPE_MC680x0:
    case CPU_TYPE_I386:
      return type == 2 || type == 4;
    case CPU_TYPE_ARM:
      return type == 2 || type == 3 || type == 9;
    case CPU_TYPE_MC88000:
      return type == 6;
    case CPU_TYPE_POWERPC:
    case CPU_TYPE_POWERPC64:
    case CPU_TYPE_VEO:
      return type == 8 || type == 10 || type == 11 || type == 12 || type == 14 || type == 15;
    case CPU_TYPE_I860:
      return type == 13;
    case CPU_TYPE_HPPA:
      return type == 7 || type == 8 || type == 9;
    case CPU_TYPE_SPARC:
      return type == 6 || type == 7 || type == 8;
    default:
      return false;
  }
}

// The length column; answers whether the entry counts as predicted.
bool print_length(uint32_t cpu, uint32_t length, uint32_t type, bool prev_half, bool scattered)
{
  // For ARM HALF and HALFSDIF, and for the entry right after one, the length field is not a size:
  // bit 0 picks the high or low half and bit 1 Thumb or ARM, so 3 prints as "hi16 T". This has to
  // come before the switch, which would read 0 to 2 as byte, word and long.
  if ( cpu == CPU_TYPE_ARM && (type == 8 || type == 9 || prev_half) )
  {
    print_stdout("%s %s ", (length & 1) != 0 ? "hi16" : "lo16", (length & 2) != 0 ? "T" : "A");
    return false;
  }
  switch ( length )
  {
    case 0:
      print_stdout("byte   ");
      return false;
    case 1:
      print_stdout("word   ");
      return false;
    case 2:
      print_stdout("long   ");
      return false;
    default:
      break;
  }
  // Both callers mask the length to two bits, so 3 is what remains here. It means eight bytes on
  // these CPUs and for PowerPC64 type 0, but a long with branch prediction for the other PowerPC
  // cases. The PowerPC64 test must therefore stay ahead of the general is_ppc one.
  if ( !scattered && (cpu == CPU_TYPE_X86_64 || cpu == CPU_TYPE_ARM64 || cpu == CPU_TYPE_ARM64_32) )
  {
    print_stdout("quad   ");
    return false;
  }
  if ( cpu == CPU_TYPE_POWERPC64 && type == 0 )
  {
    print_stdout("quad   ");
    return false;
  }
  if ( is_ppc(cpu) )
  {
    print_stdout("long   ");
    return true;
  }
  print_stdout("?(%2d)  ", 3);
  return false;
}

// Prints one line per entry, in table order. A PAIR makes sense only together with the entry
// before it, so state is carried through the loop. That state is local, so a separate call for
// each table keeps one table's last entry from affecting the first of the next.
void print_reloc_entries(macho_file_t &m, const std::vector<macho_reloc_t> &entries,
                         const std::vector<macho_symbol_t> &syms, const std::vector<uint8_t> &strings)
{
  uint32_t cpu = m.header.cputype;
  // prev_half and prev_jbsr describe the entry just before and are updated for scattered and plain
  // entries alike. pair_pending and pending_type are set by scattered entries alone.
  bool pair_pending = false, prev_half = false, prev_jbsr = false;
  uint32_t pending_type = 0;
  for ( const macho_reloc_t &r : entries )
  {
    // The top bit of the first word marks a scattered entry. On x86_64 that bit belongs to the
    // address, so it must not switch the decoding there.
    bool scattered = (r.word0 & 0x80000000) != 0 && cpu != CPU_TYPE_X86_64;
    if ( scattered )
    {
      // A scattered entry packs its fields into the first word: address in bits 0-23, type in
      // 24-27, length in 28-29, pcrel in 30. For example 0xA4000010 is address 0x10, type 4,
      // length 2, not pcrel; on i386 that prints as a long LOCSDIF. The second word is the value.
      uint32_t address = r.word0 & 0xFFFFFF, type = (r.word0 >> 24) & 0xF, length = (r.word0 >> 28) & 3;
      bool pcrel = (r.word0 >> 30) & 1;
      if ( reloc_is_pair(cpu, type) )
        print_stdout("         ");
      else
        print_stdout("%08x ", address);
      print_stdout(pcrel ? "True  " : "False ");
      bool predicted = print_length(cpu, length, type, prev_half, true);
      // Set after print_length has used the old value, since that call needs to know about the
      // previous entry. Types 8 and 9 mean something else on other CPUs, which has no effect
      // because print_length consults the flag for ARM alone.
      prev_half = type == 8 || type == 9;
      print_stdout("n/a    ");
      print_reloc_type_name(cpu, type, predicted);
      print_stdout("True      0x%08x", r.word1);
      // The pair's address field holds the part of the value that did not fit the instruction. The
      // type that opened the pair decides the label: six digits for the HPPA and SPARC split
      // types, four for the PowerPC and ARM halves. After a plain SECTDIF nothing is added.
      if ( pair_pending )
      {
        if ( (cpu == CPU_TYPE_HPPA && (pending_type == 8 || pending_type == 9)) ||
             (cpu == CPU_TYPE_SPARC && (pending_type == 7 || pending_type == 8)) )
          print_stdout(" other_part = 0x%06x ", address);
        else if ( (is_ppc(cpu) &&
                   (pending_type == 10 || pending_type == 11 || pending_type == 12 || pending_type == 14)) ||
                  (cpu == CPU_TYPE_ARM && (pending_type == 8 || pending_type == 9)) )
          print_stdout(" other_half = 0x%04x ", address);
      }
      else if ( reloc_is_pair(cpu, type) )
      {
        if ( cpu == CPU_TYPE_HPPA )
          print_stdout(" other_part = 0x%06x ", address);
        else if ( cpu == CPU_TYPE_ARM || cpu == CPU_TYPE_MC88000 || cpu == CPU_TYPE_SPARC || cpu == CPU_TYPE_I860 )
          print_stdout(" half = 0x%04x ", address);
        else if ( is_ppc(cpu) )
        {
          if ( prev_jbsr )
            print_stdout(" <- other_part ");
          else
            print_stdout(" half = 0x%04x ", address);
        }
      }
      // Worked out again for each scattered entry, so a pending pair is used by the next scattered
      // entry and then dropped. pending_type may be stale, but it is read only while pair_pending
      // is true.
      pair_pending = reloc_has_pair(cpu, type);
      if ( pair_pending )
        pending_type = type;
      prev_jbsr = is_ppc(cpu) && type == 13;
      print_stdout("\n");
      continue;
    }
    // A plain entry keeps its fields in the second word: symbolnum in bits 0-23, pcrel in 24,
    // length in 25-26, extern in 27, type in 28-31. For example 0x2D000005 is symbol 5, pcrel,
    // length 2, extern, type 2, which on x86_64 is a BRANCH.
    uint32_t symbolnum = r.word1 & 0xFFFFFF, length = (r.word1 >> 25) & 3, type = r.word1 >> 28;
    bool pcrel = (r.word1 >> 24) & 1, ext = (r.word1 >> 27) & 1;
    if ( reloc_is_pair(cpu, type) )
      print_stdout("         ");
    else
      print_stdout("%08x ", r.word0);
    print_stdout(pcrel ? "True  " : "False ");
    bool predicted = print_length(cpu, length, type, prev_half, false);
    prev_half = type == 8 || type == 9;
    // an arm64 ADDEND entry holds the addend of the entry after it in place of a symbol or section
    bool addend = (cpu == CPU_TYPE_ARM64 || cpu == CPU_TYPE_ARM64_32) && type == 10;
    if ( addend )
    {
      print_stdout(ext ? "True   " : "False  ");
      print_reloc_type_name(cpu, type, predicted);
      print_stdout("False     addend = 0x%06x\n", symbolnum);
    }
    else if ( ext )
    {
      print_stdout("True   ");
      print_reloc_type_name(cpu, type, predicted);
      print_stdout("False     ");
      // Two lookups in a row, entry to symbol and symbol to string, and both indexes come from the
      // file. If either is out of range the line shows the symbol number as ?(n) instead.
      if ( symbolnum < syms.size() && syms[symbolnum].n_strx < strings.size() )
        print_stdout("%s\n", printable(reinterpret_cast<const char *>(&strings[syms[symbolnum].n_strx])).c_str());
      else
        print_stdout("?(%d)\n", int(symbolnum));
    }
    else
    {
      print_stdout("False  ");
      print_reloc_type_name(cpu, type, predicted);
      print_stdout("False     ");
      if ( reloc_is_pair(cpu, type) )
      {
        // In a plain PAIR the first word, otherwise the address, carries the other part of the
        // value. After a PowerPC JBSR it is printed at eight digits, not as a four-digit half.
        if ( cpu == CPU_TYPE_HPPA || cpu == CPU_TYPE_SPARC )
          print_stdout(" other_part = 0x%06x\n", r.word0);
        else if ( is_ppc(cpu) && prev_jbsr )
          print_stdout("other_part = 0x%08x\n", r.word0);
        else
          print_stdout("half = 0x%04x\n", r.word0);
      }
      else
      {
        // Without extern, symbolnum is a section number counted from 1, and 0 means absolute. With
        // three sections, 3 reads sections[2] and 4 prints (?,?).
        print_stdout("%d ", int(symbolnum));
        if ( symbolnum == 0 )
          print_stdout("R_ABS\n");
        else if ( symbolnum <= m.sections.size() )
          print_stdout("(%s,%s)\n", printable_field(m.sections[symbolnum - 1].segname, 16).c_str(),
                       printable_field(m.sections[symbolnum - 1].sectname, 16).c_str());
        else
          print_stdout("(?,?)\n");
      }
    }
    prev_jbsr = is_ppc(cpu) && type == 13;
  }
}

} // namespace

void dump_macho_relocations(macho_file_t &m, const std::vector<macho_symbol_t> &syms,
                            const std::vector<uint8_t> &strings)
{
  str_t value;
  // A non-empty KAG_NORELOC turns the whole relocation listing off; an empty value counts as
  // unset. The answer is kept in a bool so that the string can be released before the early
  // return.
  bool set = get_env_var("KAG_NORELOC", &value) && str_length(value) != 0;
  array_free(value);
  if ( set )
    return;
  // The section loop below reads m.sections directly, so the map has to be built first.
  m.ensure_map();
  uint32_t image_size = uint32_t(m.slice_size);
  dysymtab_command_t d;
  std::vector<macho_reloc_t> entries;
  // The external and local tables of the dynamic symbol table.
  auto dynamic_relocs = [&](const char *kind, uint32_t off, uint32_t count, const char *what) {
    // The count and offset are tested first, so an absent table is skipped without a load attempt.
    // The entries vector is shared with the section loop below.
    if ( count == 0 || off == 0 || !m.macho_load_relocations(off, count, entries, what) )
      return;
    print_stdout("\n\n%s relocation information %u entries", kind, count);
    if ( off >= image_size )
      print_stdout(" (offset to relocation entries extends past the end of  the file)\n");
    else
    {
      print_stdout("\naddress  pcrel length extern type    scattered symbolnum/value\n");
      print_reloc_entries(m, entries, syms, strings);
    }
  };
  // d has no initial value, so its fields may be read only when the command was found.
  if ( m.find_dysymtab(&d) )
  {
    dynamic_relocs("External", d.extreloff, d.nextrel, "Number of dynamic external relocs");
    dynamic_relocs("Local", d.locreloff, d.nlocrel, "Number of dynamic local relocs");
  }
  for ( size_t i = 0; i < m.sections.size(); i++ )
  {
    const macho_section_t s = m.sections[i];
    if ( s.nreloc == 0 )
      continue;
    char label[80];
    // Two plain 16-character names give 30 + 16 + 1 + 16 + 1 = 64 characters, which fits the
    // buffer; the size passed along bounds a longer text.
    format_bounded(label, sizeof(label), "Number of relocs for section (%s,%s)", printable_field(s.segname, 16).c_str(),
                   printable_field(s.sectname, 16).c_str());
    if ( !m.macho_load_relocations(s.reloff, s.nreloc, entries, label) || entries.empty() )
      continue;
    print_stdout("\nRelocation information (%s,%s) %u entries", printable_field(s.segname, 16).c_str(),
                 printable_field(s.sectname, 16).c_str(), s.nreloc);
    if ( s.reloff >= image_size )
    {
      print_stdout(" (offset to relocation entries extends past the end of  the file)\n");
      continue;
    }
    print_stdout("\naddress  pcrel length extern type    scattered symbolnum/value\n");
    print_reloc_entries(m, entries, syms, strings);
  }
}

//--------------------------------------------------------------------------
namespace {

// Moves p past the number only on success. After a failure p still points at the number's first
// byte, which is the position the callers hand to print_bad_leb128.
bool read_uleb(const uint8_t *&p, const uint8_t *end, uint64_t &v)
{
  const uint8_t *q = p;
  bool ok = true;
  v = read_uleb128(&q, end, &ok);
  if ( !ok )
    return false;
  p = q;
  return true;
}

// Formats the entries of both formats. pending holds the heading back until the first entry, so
// data without entries prints no heading. Both methods return 0, and walk_split_v1 would stop on
// any other value.
struct split_seg_printer_t {
  uint32_t cputype;
  bool pending = true;
  int print_v1_entry(uint32_t kind, uint64_t address)
  {
    if ( pending )
      print_stdout("\n\nShared regions (split segment info):\n");
    pending = false;
    print_stdout("%08llX ", (unsigned long long)address);
    switch ( kind )
    {
      case 1:
        print_stdout("32-bit pointer\n");
        break;
      case 2:
        print_stdout("64-bit pointer\n");
        break;
      case 3:
        // Kind 3 is shared: the same number is an adrp on arm64 and a high half on PowerPC, so the
        // CPU type decides.
        print_stdout(cputype == CPU_TYPE_ARM64 || cputype == CPU_TYPE_ARM64_32 ? "arm64 adrp\n" : "PPC HI16\n");
        break;
      case 4:
        print_stdout("32-bit offset to IMPORT\n");
        break;
      case 5:
        print_stdout("thumb2 movw\n");
        break;
      case 6:
        print_stdout("arm movw\n");
        break;
      default:
        // These two ranges carry four bits of data in the kind itself: 26 is a thumb2 movt with
        // 10, and 35 an arm movt with 3.
        if ( kind >= 16 && kind <= 31 )
          print_stdout("thumb2 movt low high 4 bits= %d\n", int(kind - 16));
        else if ( kind >= 32 && kind <= 47 )
          print_stdout("arm movt low high 4 bits= %d\n", int(kind - 32));
        else
          print_stdout("??? (%d)\n", int(kind));
        break;
    }
    return 0;
  }
  int print_v2_entry(uint32_t kind, uint64_t from, uint64_t to)
  {
    if ( pending )
      print_stdout("\n\nShared regions (split segment info V2):\n");
    pending = false;
    static const char *const names[] = {
        nullptr, "pointer32", "pointer64", "delta32",   "delta64", "adrp",  "off12",
        "br26",  "movw/movt", "br24",      "movw/movt", "br22",    "off32", "threaded-pointer64",
    };
    // The caller passes the low byte of the kind, so the longest text is "<unknown> 255", 13
    // characters and the terminator.
    char text[16];
    const char *name = text;
    // Slot 0 of the names is null, so kind 0 has to take the unknown path along with those past
    // the table.
    if ( kind >= 1 && kind < std::size(names) )
      name = names[kind];
    else
      format_bounded(text, sizeof(text), "<unknown> %d", int(kind));
    print_stdout("%08llX -> %08llX %s\n", (unsigned long long)from, (unsigned long long)to, name);
    return 0;
  }
};

// Walks runs made of a kind byte, address deltas and a closing zero. Offsets add up within a run
// and restart at 0 for the next. The bytes 01 10 08 00 give two 32-bit pointers, at base + 0x10
// and base + 0x18.
void walk_split_v1(const uint8_t *p, const uint8_t *end, split_seg_printer_t &pr, uint64_t base)
{
  while ( p < end )
  {
    uint32_t kind = *p++;
    // A kind byte with nothing after it ends the walk quietly, so a single trailing padding byte
    // is not reported as an error.
    if ( p >= end )
      return;
    uint64_t offset = 0;
    for ( ;; )
    {
      uint64_t delta;
      if ( !read_uleb(p, end, delta) )
      {
        print_bad_leb128(p, end);
        return;
      }
      if ( delta == 0 )
        break;
      // A non-zero delta that uses up the last byte has no closing zero behind it; the walk ends
      // there without printing that address.
      if ( p >= end )
        return;
      offset += delta;
      if ( pr.print_v1_entry(kind, offset + base) != 0 )
        return;
    }
  }
}

// The bytes a linkedit command of the kind names; false when there is no such command or it
// is empty, or (said with error) when they cannot be loaded.
bool load_linkedit_blob(macho_file_t &m, uint32_t kind, const char *size_name, const char *error,
                        std::vector<uint8_t> &data)
{
  linkedit_data_command_t c = {};
  linkedit_cmd_finder_t finder(kind, &c);
  // Refusing an empty command here matters to dump_split_seg_info, which reads the first byte of
  // the data without a size test of its own.
  if ( m.macho_walk_load_commands(finder) == 0 || c.datasize == 0 )
    return false;
  if ( !m.macho_load_linkedit_bytes(data, c.dataoff, c.datasize, size_name) )
  {
    show_msg("%s", error);
    return false;
  }
  return true;
}

} // namespace

void dump_split_seg_info(macho_file_t &m)
{
  std::vector<uint8_t> data;
  if ( !load_linkedit_blob(m, LC_SEGMENT_SPLIT_INFO, "segment split info size", "Error loading segment split info\n",
                           data) )
    return;
  split_seg_printer_t pr{m.header.cputype};
  const uint8_t *p = data.data(), *end = p + data.size();
  // macho_section_by_number does not build the map itself, so the V2 branch depends on this call.
  m.ensure_map();
  uint64_t base = m.image_base_or_zero();
  // A first byte of 0x7F selects V2, a nest of groups, target offsets, kinds and source offsets.
  // After it, 01 01 02 01 10 01 02 01 08 reads as one group from section 1 to section 2, target
  // offset 0x10, one kind, pointer64, with one source offset 8.
  if ( *p == 0x7F )
  {
    p++;
    uint64_t groups;
    if ( !read_uleb(p, end, groups) )
    {
      print_bad_leb128(p, end);
      return;
    }
    // The counts come from the file without a limit. Each pass at every level reads at least one
    // number, so a count too large for the data ends in a failed read.
    for ( uint64_t g = 0; g < groups; g++ )
    {
      uint64_t from_sect, to_sect, to_count;
      if ( !read_uleb(p, end, from_sect) || !read_uleb(p, end, to_sect) || !read_uleb(p, end, to_count) )
      {
        print_bad_leb128(p, end);
        return;
      }
      macho_section_t from, to;
      // Number 0 is accepted and comes back with address 0, so offsets for it are printed without
      // a section address added.
      if ( !m.macho_section_by_number(&from, from_sect) || !m.macho_section_by_number(&to, to_sect) )
      {
        print_stdout("from sect=%lld, to sect=%lld, count=%lld:\n", (long long)from_sect, (long long)to_sect,
                     (long long)to_count);
        print_stdout(" bad section index!\n");
        return;
      }
      // Target offsets accumulate over the whole group, while the source offset below starts from
      // 0 again for each kind.
      uint64_t to_offset = 0;
      for ( uint64_t t = 0; t < to_count; t++ )
      {
        uint64_t delta, kinds;
        if ( !read_uleb(p, end, delta) || !read_uleb(p, end, kinds) )
        {
          print_bad_leb128(p, end);
          return;
        }
        to_offset += delta;
        for ( uint64_t k = 0; k < kinds; k++ )
        {
          uint64_t kind, from_count;
          if ( !read_uleb(p, end, kind) || !read_uleb(p, end, from_count) )
          {
            print_bad_leb128(p, end);
            return;
          }
          uint64_t from_offset = 0;
          for ( uint64_t f = 0; f < from_count; f++ )
          {
            uint64_t d;
            if ( !read_uleb(p, end, d) )
            {
              print_bad_leb128(p, end);
              return;
            }
            from_offset += d;
            pr.print_v2_entry(uint32_t(kind & 0xFF), from.addr + from_offset, to.addr + to_offset);
          }
        }
      }
    }
  }
  walk_split_v1(p, end, pr, base);
}

void dump_function_starts(macho_file_t &m)
{
  std::vector<uint8_t> data;
  if ( !load_linkedit_blob(m, LC_FUNCTION_STARTS, "function starts info size", "Error loading function starts info\n",
                           data) )
    return;
  // The first delta counts from the image base and each later one from the function before. With a
  // base of 0x100000000, the bytes 80 20 10 give deltas 0x1000 and 0x10, so functions at
  // 0x100001000 and 0x100001010.
  uint64_t address = m.image_base_or_zero();
  bool pending = true;
  std::string line; // one line per function: built by hand
  const uint8_t *p = data.data(), *end = p + data.size();
  while ( p < end )
  {
    uint64_t delta;
    if ( !read_uleb(p, end, delta) )
    {
      print_bad_leb128(p, end);
      show_msg("Error loading function starts info\n");
      return;
    }
    // The list is zero-terminated and padded to the pointer size: a zero delta ends it.
    if ( delta == 0 )
      break;
    address += delta;
    if ( pending )
      print_stdout("\n\nFunction starts:\n");
    pending = false;
    // The string is reused for each function; without the clear, a line would repeat the ones
    // before it.
    line.clear();
    append_hex(line, address, 8, true);
    line += '\n';
    print_line(line);
  }
}
