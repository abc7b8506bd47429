// The spine of the Mach-O dump: the Mach header, the fat table and the order of listings.
#include <algorithm>
#include <cstring>
#include "macho_dump.hpp"
#include "support/printable.hpp"
#include "support/name_table.hpp"

// Prints a Mach-O image or a fat file as text and goes down into the KEXTs of a kernel cache.
// macho_dump_fat lists the slices, selects those that hold Mach-O code and passes the same
// macho_file_t to macho_dump_file, which needs a selected slice. That function prints the header
// and load commands, loads symbols and strings once, and shares them among the table listings.
// When a prelink section turns up, dump_kernel_cache runs last and calls macho_dump_file again on
// a separate macho_file_t per KEXT. This global holds the byte order of the dump started most
// recently.
bool thread_state_swapped = false;

namespace {

constexpr value_name_t vax_subtypes[] = {
    {1, "VAX780"},  {2, "VAX785"},  {3, "VAX750"},  {4, "VAX730"},   {5, "UVAXI"},    {6, "UVAXII"},
    {7, "VAX8200"}, {8, "VAX8500"}, {9, "VAX8600"}, {10, "VAX8650"}, {11, "VAX8800"}, {12, "UVAXIII"},
};
constexpr value_name_t romp_subtypes[] = {{1, "RT_PC"}, {2, "RT_APC"}, {3, "RT_135"}};
constexpr value_name_t ns32_subtypes[] = {
    {1, "MMAX_DPC"}, {2, "SQT"}, {3, "MMAX_APC_FPC"}, {4, "MMAX_APC_FPA"}, {5, "MMAX_XPC"},
};
constexpr value_name_t m68k_subtypes[] = {{1, "ALL"}, {2, "MC68040"}, {3, "MC68030"}};
constexpr value_name_t i386_subtypes[] = {
    {3, "ALL"}, {4, "486"}, {5, "PENT"}, {22, "PENTPRO"}, {54, "PENTII_M3"}, {86, "PENTII_M5"}, {132, "486SX"},
};
constexpr value_name_t hppa_subtypes[] = {{0, "ALL"}, {1, "HPPA_7100LC"}};
constexpr value_name_t arm_subtypes[] = {
    {0, "ALL"},      {1, "A500 ARCH"}, {2, "A500"},  {3, "A440"},    {4, "M4"},      {5, "ARMv4T"},  {6, "ARMv6"},
    {7, "ARMv5TEJ"}, {8, "XScale"},    {9, "ARMv7"}, {10, "ARMv7F"}, {11, "ARMv7S"}, {12, "ARMv7K"}, {13, "ARMv8"},
};
constexpr value_name_t m88k_subtypes[] = {{0, "ALL"}, {1, "MC88100"}, {2, "MC88110"}};
constexpr value_name_t sparc_subtypes[] = {{0, "ALL"}};
constexpr value_name_t i860_subtypes[] = {{0, "ALL"}, {1, "860"}};
constexpr value_name_t ppc_subtypes[] = {
    {0, "ALL"},     {1, "ppc601"}, {2, "ppc602"}, {3, "ppc603"},   {4, "ppc603e"},  {5, "ppc603ev"}, {6, "ppc604"},
    {7, "ppc604e"}, {8, "ppc620"}, {9, "ppc750"}, {10, "ppc7400"}, {11, "ppc7450"}, {100, "ppc970"},
};
constexpr value_name_t veo_subtypes[] = {{1, "veo1"}, {2, "veo2"}};
constexpr value_name_t x86_64_subtypes[] = {{3, "ALL"}, {4, "ARCH1"}, {8, "Haswell"}};
constexpr value_name_t arm64_subtypes[] = {{0, "ALL"}, {1, "ARMv8"}, {2, "arm64e"}};
constexpr value_name_t arm64_32_subtypes[] = {{0, "ALL"}, {1, "ARMv8"}};

// Ties a CPU type to its own subtype table, because subtype numbers have no meaning alone: 3 is
// ALL for I386 but MC68030 for MC680x0.
struct cpu_name_t {
  uint32_t cputype;
  const char *name;
  const value_name_t *subtypes;
  size_t nsubtypes;
};
// Expands to two initializers, the table and its length, while the argument is still an array;
// from the stored pointer the length could no longer be taken.
#define SUBTYPES(a) a, std::size(a)
// Sorted by cputype.
constexpr cpu_name_t cpu_names[] = {
    {1, "VAX", SUBTYPES(vax_subtypes)},
    {2, "ROMP", SUBTYPES(romp_subtypes)},
    {4, "NS32032", SUBTYPES(ns32_subtypes)},
    {5, "NS32332", SUBTYPES(ns32_subtypes)},
    {6, "MC680x0", SUBTYPES(m68k_subtypes)},
    {7, "I386", SUBTYPES(i386_subtypes)},
    {11, "HPPA", SUBTYPES(hppa_subtypes)},
    {12, "ARM", SUBTYPES(arm_subtypes)},
    {13, "MC88000", SUBTYPES(m88k_subtypes)},
    {14, "SPARC", SUBTYPES(sparc_subtypes)},
    {15, "I860", SUBTYPES(i860_subtypes)},
    {18, "PPC", SUBTYPES(ppc_subtypes)},
    {255, "VEO", SUBTYPES(veo_subtypes)},
    {0x1000007, "X86_64", SUBTYPES(x86_64_subtypes)},
    {0x100000C, "ARM64", SUBTYPES(arm64_subtypes)},
    {0x1000012, "PPC64", SUBTYPES(ppc_subtypes)},
    {0x200000C, "ARM64_32", SUBTYPES(arm64_32_subtypes)},
};
// print_cpu_type looks entries up with a sorted search, so a row added out of order could be
// missed; this stops the build instead. The rows with high bits set, such as 0x1000007, therefore
// come after 255.
static_assert(table_sorted_by_key(cpu_names, std::size(cpu_names), &cpu_name_t::cputype));

// Checks the subtype tables by way of cpu_names, so a new table is covered as soon as a row refers
// to it.
constexpr bool subtypes_sorted()
{
  for ( const cpu_name_t &c : cpu_names )
    if ( !table_sorted_by_key(c.subtypes, c.nsubtypes, &value_name_t::value) )
      return false;
  return true;
}
static_assert(subtypes_sorted());
#undef SUBTYPES

// The leading blanks are part of the column layout: names are filled up to 11 characters, the
// width that " %10u" gives an unnamed type. KEXT_BUNDLE takes 12.
constexpr value_name_t file_types[] = {
    {1, "     OBJECT"}, {2, "    EXECUTE"},  {3, "     FVMLIB"},   {4, "       CORE"},
    {5, "    PRELOAD"}, {6, "      DYLIB"},  {7, "   DYLINKER"},   {8, "     BUNDLE"},
    {9, " DYLIB_STUB"}, {10, "       DSYM"}, {11, " KEXT_BUNDLE"},
};
static_assert(table_sorted_by_value(file_types));

// One bit per row, with the separating blank inside the name so that names can be printed back to
// back: 0x85 gives NOUNDEFS, DYLDLINK and TWOLEVEL.
constexpr value_name_t header_flags[] = {
    {0x1, " NOUNDEFS"},
    {0x2, " INCRLINK"},
    {0x4, " DYLDLINK"},
    {0x8, " BINDATLOAD"},
    {0x10, " PREBOUND"},
    {0x20, " SPLIT_SEGS"},
    {0x40, " LAZY_INIT"},
    {0x80, " TWOLEVEL"},
    {0x100, " FORCE_FLAT"},
    {0x200, " NOMULTIDEFS"},
    {0x400, " NOFIXPREBINDING"},
    {0x800, " PREBINDABLE"},
    {0x1000, " ALLMODSBOUND"},
    {0x2000, " SUBSECTIONS_VIA_SYMBOLS"},
    {0x4000, " CANONICAL"},
    {0x8000, " WEAK_DEFINES"},
    {0x10000, " BINDS_TO_WEAK"},
    {0x20000, " ALLOW_STACK_EXECUTION"},
    {0x40000, " ROOT_SAFE"},
    {0x80000, " SETUID_SAFE"},
    {0x100000, " NO_REEXPORTED_DYLIBS"},
    {0x200000, " PIE"},
    {0x400000, " DEAD_STRIPPABLE_DYLIB"},
    {0x800000, " HAS_TLV_DESCRIPTORS"},
    {0x1000000, " NO_HEAP_EXECUTION"},
};

void print_capabilities(const char *indent, uint32_t cpusubtype)
{
  // The top byte of cpusubtype holds capability bits, and callers mask it off before they name the
  // subtype. 0x80000003 gives 0x80 here and subtype 3 there. The test is for the whole byte, so
  // 0x81 is printed as a number.
  uint32_t caps = cpusubtype >> 24;
  if ( caps == 0x80 )
    print_stdout("%scapabilities CPU_SUBTYPE_LIB64\n", indent);
  else
    print_stdout("%scapabilities 0x%x\n", indent, caps);
}

// Finds out whether an image carries prelinked kernel data. The 32-bit and 64-bit section visitors
// both go through check, so the two layouts follow one rule.
struct prelink_detector_t : lc_visitor_t {
  bool found = false;
  int check(const char *segname, const char *sectname, uint64_t size)
  {
    // The bounded compares match prefixes, so __PRELINK_INFO passes as well, and they never read
    // beyond the fixed-width name fields, which need not end in a null. An empty section does not
    // count.
    if ( size != 0 && strncmp(segname, "__PRELINK", 9) == 0 && strncmp(sectname, "__info", 6) == 0 )
    {
      found = true;
      return 1;
    }
    return 0;
  }
  int visit_section(const section_t &s, raw_t, raw_t) override { return check(s.segname, s.sectname, s.size); }
  int visit_section_64(const section_64_t &s, raw_t, raw_t) override { return check(s.segname, s.sectname, s.size); }
};

const char *kc_kind_text(int32_t kind)
{
  switch ( kind )
  {
    case 1:
      return "boot";
    case 2:
      return "sys";
    case 3:
      return "aux";
    default:
      return "none";
  }
}

void dump_kernel_cache(macho_file_t &m)
{
  const macho_header_t &h = m.header;
  if ( h.filetype == MH_FILESET )
  {
    // The kind is worked out on first need and kept in the macho_file_t; kexts_found below guards
    // the KEXT search in the same way.
    if ( !m.kc_kind_known )
      kernel_collection_kind(m);
    print_stdout("\nKernelCollection type: %s\n", kc_kind_text(m.kc_kind));
    for ( const kc_entry_t &e : m.kc_entries )
    {
      char text[1024] = {};
      size_t used = 0;
      // Each byte needs two digits and a terminator. The bound ends the loop after 511 bytes, when
      // 1022 of the 1024 characters are used, so a longer uuid is cut short and not written past
      // the buffer.
      for ( size_t i = 0; i < e.uuid.size() && used + 3 < sizeof(text); i++ )
        used += format_bounded(text + used, sizeof(text) - used, "%02X", e.uuid[i]);
      print_stdout("Linked against: type=%s uuid=%s\n", kc_kind_text(int32_t(e.kind)), text);
    }
  }
  if ( !m.kexts_found )
    find_prelinked_kexts(m);
  if ( !m.kexts.empty() )
  {
    show_msg("\nDetected %d prelinked KEXTs:\n", int(m.kexts.size()));
    for ( const kext_entry_t &k : m.kexts )
      show_msg("%llX: %s\n", (unsigned long long)k.start, printable(k.name).c_str());
  }
  // A KEXT may itself be a kernel cache (or a fileset entry may point back at the
  // collection): KEXTs found inside a nested KEXT are listed but not dumped again.
  static int kext_dump_depth = 0;
  // The KEXT list above is printed at any depth, but the dumps below need -v and the outermost
  // level. A nested macho_dump_file can get back here, and the static depth is what ends that
  // recursion.
  if ( !macho_verbose || kext_dump_depth != 0 )
    return;
  // Keeps the depth raised until this function is left, including the nested calls made in the
  // loop.
  nesting_scope_t<int> guard(kext_dump_depth);
  // Copies, because a nested dump may not disturb the list it walks.
  std::vector<kext_entry_t> kexts = m.kexts;
  for ( const kext_entry_t &k : kexts )
  {
    linput_owner_t kli(m.macho_open_kext_reader(k.file_offset));
    if ( kli == nullptr )
      continue;
    {
      // Reads through kli without owning it, so it sits in an inner block and is gone before the
      // reader is closed.
      macho_file_t nested(kli.get());
      // The open must come first, since it sets up the fat table or base that the selection uses.
      // A KEXT that fails either step is skipped without a heading.
      if ( nested.macho_open() && nested.macho_select_subfile(0, 0, false) )
      {
        print_stdout("\n============== %s =====================\n\n", printable(k.name).c_str());
        print_stdout("start:    %llX\n", (unsigned long long)k.start);
        print_stdout("loadaddr: %llX\n", (unsigned long long)k.load_address);
        print_stdout("size:     %llX\n", (unsigned long long)k.size);
        print_stdout("offset:   %llX\n", (unsigned long long)k.file_offset);
        print_stdout("uuid:     ");
        print_uuid(k.uuid);
        print_stdout("\n\n");
        macho_dump_file(nested);
      }
    }
  }
}

} // namespace

// Has the parameters with which report_to calls its reporter. Warnings go to the message function,
// other problems into the normal output text.
void macho_show_problem(bool warning, const char *fmt, va_list va)
{
  if ( warning )
  {
    vshow_message(mk_warning, fmt, va);
    return;
  }
  // The dispatcher takes the address of a va_list; a va_list parameter may have decayed to a
  // pointer, so it gets a local copy.
  va_list copy;
  va_copy(copy, va);
  ui_event_callback(ui_print_text, fmt, &copy);
  va_end(copy);
}

// The result speaks for the CPU type alone: an unnamed subtype is printed as eight hex digits and
// still gives true. Type 99 is printed as a decimal number and gives false, which makes
// macho_dump_fat skip that slice.
bool print_cpu_type(int32_t cputype, uint32_t subtype, bool keep_apart)
{
  const cpu_name_t *c = find_sorted_entry(cpu_names, std::size(cpu_names), uint32_t(cputype), &cpu_name_t::cputype);
  char type_text[32], sub_text[32];
  bool known = c != nullptr;
  const char *sub = nullptr;
  if ( known )
  {
    copy_string(type_text, c->name, sizeof(type_text));
    sub = find_value_name(c->subtypes, c->nsubtypes, subtype);
  }
  else
  {
    format_bounded(type_text, sizeof(type_text), "%7d", cputype);
  }
  if ( sub != nullptr )
    copy_string(sub_text, sub, sizeof(sub_text));
  else
    format_bounded(sub_text, sizeof(sub_text), "%08x", subtype);
  // After the magic column a name of eight characters or more (ARM64_32) needs its own blank.
  if ( keep_apart && strlen(type_text) >= 8 )
    print_stdout(" %s %10s", type_text, sub_text);
  else
    print_stdout("%8s %10s", type_text, sub_text);
  return known;
}

// Reads exactly 16 bytes and prints no line end, so the caller has to finish the line.
void print_uuid(const uint8_t *u)
{
  print_stdout("%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u[0], u[1], u[2], u[3], u[4],
               u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
}

// The major number takes the upper 16 bits and the other two a byte each: 0x000A0F06 is printed as
// 10.15.6, followed by the raw value.
void print_packed_version(const char *label, uint32_t v)
{
  print_stdout("%s %d.%d.%d (%08X)\n", label, int(v >> 16), int((v >> 8) & 0xFF), int(v & 0xFF), v);
}

int macho_dump_file(macho_file_t &m)
{
  // A reference into m, so m must not select another slice during the dump. KEXT dumps keep to
  // this by using their own macho_file_t.
  const macho_header_t &h = m.macho_header();
  thread_state_swapped = m.swapped;

  print_stdout("Mach header\n");
  print_stdout("      magic cputype cpusubtype   filetype ncmds sizeofcmds      flags\n");
  if ( h.magic == MH_MAGIC )
    print_stdout("   MH_MAGIC");
  else if ( h.magic == MH_MAGIC_64 )
    print_stdout("MH_MAGIC_64");
  else
    print_stdout(" 0x%08x", h.magic);
  print_cpu_type(int32_t(h.cputype), h.cpusubtype & 0xFFFFFF, true);
  const char *ft = find_value_name(file_types, h.filetype);
  if ( ft != nullptr )
    print_stdout("%s", ft);
  else
    print_stdout(" %10u", h.filetype);
  print_stdout(" %5u %10u", h.ncmds, h.sizeofcmds);
  uint32_t left = print_flag_names(header_flags, h.flags);
  // Prints the bits that have no name. A zero flags word is printed as well, so the column is
  // never blank; a fully named value gets no number.
  if ( left != 0 || h.flags == 0 )
    print_stdout(" 0x%08x", left);
  print_stdout("\n");
  print_capabilities(" ", h.cpusubtype);

  print_stdout("\n\nLoad commands (%u entries)\n", h.ncmds);
  {
    macho_lc_printer_t printer(h, uint32_t(m.slice_size));
    m.macho_walk_load_commands(printer);
  }

  std::vector<macho_symbol_t> syms;
  std::vector<uint8_t> strings;
  // Loaded once, before the listings that resolve names through these two vectors.
  m.macho_load_symbols_and_strings(syms, strings);
  {
    std::vector<std::string> dylibs;
    macho_dylib_names(dylibs, m, 0);
    print_macho_symbols(syms, strings, dylibs, h.filetype == MH_OBJECT);
  }
  dump_module_table(m, strings);
  dump_toc(m, syms, strings);
  dump_reference_table(m, syms, strings);
  m.ensure_map();
  std::vector<uint32_t> indirect;
  dump_indirect_symbols(m, syms, strings, indirect);
  dump_chained_fixups(m);
  m.ensure_map();
  dump_macho_relocations(m, syms, strings);
  dump_split_seg_info(m);
  dump_function_starts(m);
  dump_all_dyld_info(m);
  {
    std::vector<uint8_t> unwind;
    if ( m.macho_read_section_contents("__TEXT", "__unwind_info", unwind) )
      print_unwind_info(unwind.data(), unwind.size());
  }
  // The extra section walk is limited to the two file types handled as kernel caches, and an
  // ordinary executable without prelink data ends here with no further output.
  if ( h.filetype == MH_EXECUTE || h.filetype == MH_FILESET )
  {
    prelink_detector_t det;
    m.macho_walk_load_commands(det);
    if ( det.found )
      dump_kernel_cache(m);
  }
  return 0;
}

// Works in two passes, so the complete slice table comes before the first slice dump. A thin file
// has no table and prints nothing.
int macho_dump_fat(macho_file_t &m)
{
  if ( m.fat_archs.empty() )
    return 0;
  print_stdout("MACHO FAT FILE, %d CPUS\n", int(m.fat_archs.size()));
  print_stdout(" Offset    Size   CPU Type    Subtype\n");
  print_stdout("-------- -------- -------------------\n");
  std::vector<bool> known(m.fat_archs.size());
  for ( size_t i = 0; i < m.fat_archs.size(); i++ )
  {
    const macho_fat_arch_t &a = m.fat_archs[i];
    print_stdout("%08X %08X ", a.offset, a.size);
    // Remembered for the second pass, which dumps only slices whose CPU type has a name.
    known[i] = print_cpu_type(int32_t(a.cputype), a.cpusubtype & 0xFFFFFF);
    print_capabilities("    ", a.cpusubtype);
  }
  for ( size_t i = 0; i < m.fat_archs.size(); i++ )
  {
    if ( !known[i] )
      continue;
    macho_fat_arch_t a = m.fat_archs[i];
    print_stdout("\n============== MACHO OBJECT AT %08X SIZE %08X CPU ", a.offset, a.size);
    print_cpu_type(int32_t(a.cputype), a.cpusubtype & 0xFFFFFF);
    print_stdout("\n\n");
    switch ( m.macho_subfile_kind(uint32_t(i), 0) )
    {
      case slice_macho32:
      case slice_macho64:
        // Selecting clears what was gathered for the previous slice, which is why one macho_file_t
        // can serve them all in turn.
        if ( m.macho_select_subfile(uint32_t(i), 0, false) )
          macho_dump_file(m);
        else
          print_stdout("Bad Mach-O file\n");
        break;
      case slice_ar:
        print_stdout("AR Archive\n");
        break;
      default:
        print_stdout("Bad Mach-O file\n");
        break;
    }
  }
  return 0;
}
