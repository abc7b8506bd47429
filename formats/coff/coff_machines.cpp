// The COFF machine table: machine magics, the byte order a header is tried in, and names.
#include <iterator>
#include "coff_reader.hpp"
#include "coff_machines.hpp"

// Rows with the same magic are told apart by their byte order or, for the TI magics, by
// their position among the rows of the magic; lookups scan the rows in order.
const coff_machine_row_t coff_machine_table[] = {
    {0x0000, coff_order_either, "Unknown COFF machine"},
    {0x0088, coff_order_be, "Motorola 68000 w/o TV"},
    {0x0089, coff_order_be, "Motorola 68000 with TV"},
    {0x0092, coff_order_le, "TMS320C5"},
    {0x0093, coff_order_le, "TMS320C6, level 0"},
    {0x0093, coff_order_le, "TMS320C54, level 0"},
    {0x0093, coff_order_le, "TMS320C55, level 0"},
    {0x0093, coff_order_le, "TMS470, level 0"},
    {0x0093, coff_order_le, "MSP430, level 0"},
    {0x0093, coff_order_le, "TMS320C3, level 0"},
    {0x00C1, coff_order_either, "TMS320C6, level 1"},
    {0x00C1, coff_order_either, "TMS320C54, level 1"},
    {0x00C1, coff_order_either, "TMS320C55, level 1"},
    {0x00C2, coff_order_either, "TMS320C6, level 2"},
    {0x00C2, coff_order_either, "TMS320C54, level 2"},
    {0x00C2, coff_order_either, "TMS320C55, level 2"},
    {0x00C2, coff_order_either, "TMS470, level 2"},
    {0x00C2, coff_order_either, "MSP430, level 2"},
    {0x00C2, coff_order_either, "TMS320C3, level 2"},
    {0x00C2, coff_order_either, "TMS320C28, level 2"},
    {0x0101, coff_order_le, "PDP-11 UNIX-rt ldp"},
    {0x0105, coff_order_le, "PDP-11 overlay"},
    {0x0107, coff_order_le, "PDP-11/pre System V vax executable"},
    {0x0108, coff_order_le, "PDP-11/pre System V vax pure executable"},
    {0x0109, coff_order_le, "PDP-11 seperate I&D"},
    {0x011F, coff_order_le, "PDP-11 kernel overlay"},
    {0x0140, coff_order_be, "big-endian MIPS III"},
    {0x0142, coff_order_le, "little-endian MIPS III"},
    {0x0143, coff_order_either, "Basic-16 with TV"},
    {0x0144, coff_order_either, "Intel iAPX 16 w/o TV"},
    {0x0145, coff_order_either, "Intel iAPX 16 with TV"},
    {0x0146, coff_order_either, "Intel iAPX 20 w/o TV"},
    {0x0147, coff_order_either, "Intel iAPX 20 with TV"},
    {0x0148, coff_order_le, "x86 w/o TV"},
    {0x0149, coff_order_le, "x86 with TV"},
    {0x014A, coff_order_le, "Intel 286"},
    {0x014C, coff_order_le, "X386MAGIC"},
    {0x014D, coff_order_le, "Intel 860"},
    {0x014E, coff_order_le, "reserved for Intel"},
    {0x014F, coff_order_le, "reserved for Intel"},
    {0x0150, coff_order_be, "Motorola 68000 writeable text segments"},
    {0x0151, coff_order_be, "Motorola 68000 readonly shareable text segments"},
    {0x0152, coff_order_be, "Motorola 68000 demand paged text segments"},
    {0x0154, coff_order_le, "I386PTXMAGIC (0524)"},
    {0x0155, coff_order_either, "reserved for NSC (0525)"},
    {0x0158, coff_order_either, "IBM 370 writable text segments"},
    {0x0159, coff_order_either, "Amdahl 470/580 writable text segments"},
    {0x015A, coff_order_either, "reserved for u370 (0532)"},
    {0x015B, coff_order_either, "reserved for u370 (0533)"},
    {0x015C, coff_order_either, "Amdahl 470/580 readonly sharable text segments"},
    {0x015D, coff_order_either, "IBM 370 readonly sharable text segments"},
    {0x0160, coff_order_le, "Intel 960 little-endian (read-only text)"},
    {0x0161, coff_order_le, "Intel 960 little-endian (read-write text)"},
    {0x0162, coff_order_le, "little-endian MIPS I"},
    {0x0160, coff_order_be, "big-endian MIPS"},
    {0x0163, coff_order_be, "big-endian MIPS II"},
    {0x0164, coff_order_either, "reserved for Zilog (0544)"},
    {0x0165, coff_order_either, "reserved for Zilog (0545)"},
    {0x0166, coff_order_le, "Windows CE COFF for MIPS"},
    {0x0168, coff_order_either, "3B20 executable, no TV"},
    {0x0169, coff_order_either, "3B20 executable with TV"},
    {0x0170, coff_order_either, "WE 32000, no TV"},
    {0x0171, coff_order_either, "WE 32000 with TV"},
    {0x0172, coff_order_either, "reserved for WE 32000"},
    {0x0175, coff_order_le, "I386AIXMAGIC"},
    {0x0178, coff_order_le, "VAX 11/780 and VAX 11/750 writeable text segments"},
    {0x017D, coff_order_le, "VAX 11/780 and VAX 11/750 readonly sharable text segments"},
    {0x0183, coff_order_le, "DEC Alpha"},
    {0x0184, coff_order_le, "Windows NT COFF for Alpha AXP"},
    {0x0185, coff_order_le, "DEC Alpha BSD"},
    {0x0198, coff_order_either, "IBM RT writeable text segments"},
    {0x019D, coff_order_either, "IBM RT readonly sharable text segments"},
    {0x019F, coff_order_either, "IBM RT readonly text segments and TOC"},
    {0x01A2, coff_order_le, "Windows CE COFF for SH3"},
    {0x01A3, coff_order_le, "Windows CE COFF for SH3-DSP"},
    {0x01A6, coff_order_le, "Windows CE COFF for SH4"},
    {0x01A8, coff_order_le, "Windows CE COFF for SH5"},
    {0x01C0, coff_order_le, "Windows CE COFF for ARM"},
    {0x01C2, coff_order_le, "Windows CE COFF for ARMI"},
    {0x01C4, coff_order_le, "Windows COFF for ARMv7"},
    {0xAA64, coff_order_le, "Windows COFF for ARM64"},
    {0x0EBC, coff_order_either, "EFI Byte Code"},
    {0x01D8, coff_order_be, "IBM XCOFF writeable text segments"},
    {0x01DD, coff_order_be, "IBM XCOFF readonly sharable text segments"},
    {0x01DF, coff_order_be, "IBM XCOFF readonly text segments and TOC"},
    {0x01E7, coff_order_be, "IBM AIX XCOFF64 (obsolete)"},
    {0x01EF, coff_order_be, "IBM AIX 4.3 XCOFF64"},
    {0x01F0, coff_order_le, "Windows NT COFF for PowerPC"},
    {0x01F1, coff_order_le, "Windows NT COFF for PowerPC with FP support"},
    {0x01F2, coff_order_le, "Xbox360 COFF for PowerPC (big endian)"},
    {0x01F7, coff_order_be, "IBM AIX 5+ XCOFF64"},
    {0x0500, coff_order_be, "Hitachi SH GNU COFF (big endian)"},
    {0x0550, coff_order_le, "Hitachi SH GNU COFF (little endian)"},
    {0x0200, coff_order_le, "Windows-64 COFF (IA-64)"},
    {0x0C13, coff_order_le, "Microsoft CIL bytecode"},
    {0x0A00, coff_order_le, "EPOC ARM COFF (little endian)"},
    {0x8000, coff_order_either, "Zilog's Z8 COFF"},
    {0x8001, coff_order_either, "Zilog's Z8/DSP COFF"},
    {0x808C, coff_order_either, "Zilog's Z8/Z89C00 COFF"},
    {0x8180, coff_order_either, "Zilog's Z180 COFF"},
    {0x8300, coff_order_be, "Hitachi H8/300 GNU COFF"},
    {0x8301, coff_order_be, "Hitachi H8/300H GNU COFF"},
    {0x8302, coff_order_be, "Hitachi H8S GNU COFF"},
    {0x8500, coff_order_be, "Hitachi H8/500 GNU COFF"},
    {0x8380, coff_order_le, "Zilog's Z380 COFF"},
    {0x8462, coff_order_le, "Zilog's Z89462 COFF"},
    {0x8664, coff_order_le, "Windows AMD64"},
    {0x8C00, coff_order_le, "Zilog's Z89C00/Z8PLUS COFF"},
    {0x8C25, coff_order_le, "Zilog's Z89C25 COFF"},
    {0x8C50, coff_order_le, "Zilog's Z89C50/Z02000/Z8DSP COFF"},
    {0x8E00, coff_order_le, "Zilog's Z8/RISC COFF"},
    {0x521C, coff_order_le, "AD21k ECOFF"},
};
// Counted here, where the initializer gives the array its bound, so added rows are picked up
// without editing a number.
const size_t coff_machine_table_size = sizeof(coff_machine_table) / sizeof(coff_machine_table[0]);

// The names of the PE, TE and DBG headers, sorted by machine.
constexpr value_name_t pe_machine_names[] = {
    {0x14C, "80386"},
    {0x14D, "80486"},
    {0x14E, "80586"},
    {0x162, "MIPS R3000"},
    {0x163, "MIPS R6000"},
    {0x166, "MIPS R4000"},
    {0x168, "MIPS R10000"},
    {0x169, "MIPS WCEv2"},
    {0x184, "ALPHA"},
    {0x1A2, "SH3"},
    {0x1A3, "SH3DSP"},
    {0x1A4, "SH3E"},
    {0x1A6, "SH4"},
    {0x1A8, "SH5"},
    {0x1C0, "ARM"},
    {0x1C2, "ARMI"},
    {0x1C4, "ARMv7"},
    {0x1D3, "AM33"},
    {0x1F0, "PPC"},
    {0x1F1, "PPC FP"},
    {0x1F2, "PPC BE"},
    {0x200, "IA64"},
    {0x266, "MIPS16"},
    {0x268, "M68K"},
    {0x284, "ALPHA 64"},
    {0x366, "MIPS FPU"},
    {0x466, "MIPS16 FPU"},
    {0x520, "TRICORE"},
    {0xA00, "ARM EPOC"},
    {0xCEF, "CEF"},
    {0xEBC, "EFI Bytecode"},
    {0x5032, "RISC-V 32-bit"},
    {0x5064, "RISC-V 64-bit"},
    {0x5128, "RISC-V 128-bit"},
    {0x6232, "LoongArch 32-bit"},
    {0x6264, "LoongArch 64-bit"},
    {0x8664, "AMD64"},
    {0x9041, "M32R"},
    {0xAA64, "ARM64"},
    {0xC0EE, "CEE"},
};
// The build stops when a name is added out of order, so a new machine must go in at its numeric
// place.
static_assert(table_sorted_by_value(pe_machine_names));

const char *pe_machine_name(uint16_t machine) { return find_value_name(pe_machine_names, machine); }

// What the handlers know of a machine beyond its name; sorted by magic. The platforms
// are those of the decompiler: of a PE image, then of a COFF object.
constexpr platform_mask_t no_platform = 0;
// The wide shorthand sets the width flags for images and objects together. Rows for formats that
// are wide as objects only name coff_machine_wide_object directly, so the two questions can get
// different answers.
constexpr uint8_t pe = coff_machine_pe, wide = coff_machine_wide_image | coff_machine_wide_object;
constexpr coff_machine_layout_t plain = coff_layout_plain;
// A magic without a row gets the defaults of the accessors below: family other, no flags, plain
// layout and no platforms. 0x0140 has a name in the first table but no row here, so it ends up
// that way. The last two columns are independent: 0x014D gives platform_x86 for an image and
// nothing for an object, while 0x01DF gives nothing for an image and platform_ppc for an object.
constexpr coff_machine_class_t coff_machine_classes[] = {
    {0x014C, coff_family_x86, pe | coff_machine_decorated | coff_machine_bigobj, plain, platform_x86, platform_x86},
    {0x014D, coff_family_x86, 0, plain, platform_x86, no_platform},
    {0x014E, coff_family_x86, 0, plain, platform_x86, no_platform},
    {0x0162, coff_family_mips, 0, plain, platform_mips, no_platform},
    {0x0163, coff_family_mips, 0, plain, platform_mips, no_platform},
    {0x0166, coff_family_mips, pe, plain, platform_mips, no_platform},
    {0x0168, coff_family_mips, pe, plain, platform_mips, no_platform},
    {0x0169, coff_family_mips, 0, plain, platform_mips, no_platform},
    {0x0183, coff_family_alpha, coff_machine_wide_object, coff_layout_alpha_ecoff, no_platform, no_platform},
    {0x0184, coff_family_alpha, pe, plain, no_platform, no_platform},
    {0x0185, coff_family_alpha, coff_machine_wide_object, coff_layout_alpha_ecoff, no_platform, no_platform},
    {0x01A2, coff_family_sh, pe, plain, no_platform, no_platform},
    {0x01A6, coff_family_sh, pe, plain, no_platform, no_platform},
    {0x01A8, coff_family_sh, pe, plain, no_platform, no_platform},
    {0x01C0, coff_family_arm, pe, plain, platform_arm, platform_arm},
    {0x01C2, coff_family_arm, pe, plain, platform_arm, platform_arm},
    {0x01C4, coff_family_arm, pe, plain, platform_arm, platform_arm},
    {0x01D8, coff_family_ppc, 0, coff_layout_xcoff32, no_platform, no_platform},
    {0x01DD, coff_family_ppc, 0, coff_layout_xcoff32, no_platform, no_platform},
    {0x01DF, coff_family_ppc, 0, coff_layout_xcoff32, no_platform, platform_ppc},
    {0x01E7, coff_family_ppc, coff_machine_wide_object, coff_layout_xcoff64, no_platform, platform_ppc64},
    {0x01EF, coff_family_ppc, coff_machine_wide_object, coff_layout_xcoff64, no_platform, platform_ppc64},
    {0x01F0, coff_family_ppc, pe, plain, platform_ppc, platform_ppc},
    {0x01F1, coff_family_ppc, pe, plain, platform_ppc, platform_ppc},
    {0x01F2, coff_family_ppc, pe, plain, platform_ppc, platform_ppc},
    {0x01F7, coff_family_ppc, coff_machine_wide_object, coff_layout_xcoff64, no_platform, platform_ppc64},
    {0x0200, coff_family_ia64, pe | wide, plain, no_platform, no_platform},
    {0x0266, coff_family_mips, pe, plain, platform_mips, no_platform},
    {0x0366, coff_family_mips, pe, plain, platform_mips, no_platform},
    {0x0466, coff_family_mips, pe, plain, platform_mips, no_platform},
    {0x8000, coff_family_zilog, 0, plain, no_platform, no_platform},
    {0x8001, coff_family_zilog, 0, plain, no_platform, no_platform},
    {0x808C, coff_family_zilog, 0, plain, no_platform, no_platform},
    {0x8180, coff_family_zilog, 0, plain, no_platform, no_platform},
    {0x8380, coff_family_zilog, 0, plain, no_platform, no_platform},
    {0x8462, coff_family_zilog, 0, plain, no_platform, no_platform},
    {0x8664, coff_family_amd64, pe | wide | coff_machine_bigobj, plain, platform_x64, platform_x64},
    {0x8C00, coff_family_zilog, 0, plain, no_platform, no_platform},
    {0x8C25, coff_family_zilog, 0, plain, no_platform, no_platform},
    {0x8C50, coff_family_zilog, 0, plain, no_platform, no_platform},
    {0x8E00, coff_family_zilog, 0, plain, no_platform, no_platform},
    {0xAA64, coff_family_arm64, pe | wide, plain, platform_arm64, platform_arm64},
};
// Lookup goes through a sorted search on the magic, so a row out of order could be missed; this
// turns such a slip into a build error.
static_assert(table_sorted_by_key(coff_machine_classes, std::size(coff_machine_classes), &coff_machine_class_t::magic));

// The common lookup behind the machine predicates and platform queries. The result is null for a
// magic without a row, so a caller has to test it before reading a field. The pointer refers to a
// static table and stays valid for the life of the program.
const coff_machine_class_t *find_coff_machine_class(uint16_t magic)
{
  return find_sorted_entry(coff_machine_classes, std::size(coff_machine_classes), magic, &coff_machine_class_t::magic);
}

coff_machine_family_t coff_machine_family(uint16_t magic)
{
  const coff_machine_class_t *c = find_coff_machine_class(magic);
  return c != nullptr ? c->family : coff_family_other;
}

// True when at least one bit of the flag argument is set in the row. A combined mask therefore
// asks for any of its bits, not for all of them; pass a single flag when the distinction matters.
bool coff_machine_has(uint16_t magic, uint8_t flag)
{
  const coff_machine_class_t *c = find_coff_machine_class(magic);
  return c != nullptr && (c->flags & flag) != 0;
}

// Unlisted magics count as plain, so the layout predicates below all answer false for them without
// a null test of their own.
static coff_machine_layout_t coff_machine_layout(uint16_t magic)
{
  const coff_machine_class_t *c = find_coff_machine_class(magic);
  return c != nullptr ? c->layout : coff_layout_plain;
}

// Covers both widths. A caller that must tell them apart uses is_xcoff64_machine as well: 0x01DF
// is true here and false there, while 0x01F7 is true in both.
bool is_xcoff_machine(uint16_t magic)
{
  coff_machine_layout_t l = coff_machine_layout(magic);
  return l == coff_layout_xcoff32 || l == coff_layout_xcoff64;
}

// In the table as it stands, the flag is set for 0x014C and 0x8664.
bool is_bigobj_machine(uint16_t magic) { return coff_machine_has(magic, coff_machine_bigobj); }

bool is_xcoff64_machine(uint16_t magic) { return coff_machine_layout(magic) == coff_layout_xcoff64; }

// Decided by the layout and not by the family: 0x0184 belongs to the Alpha family too, but its
// layout is plain, so it answers false.
bool is_alpha_ecoff_machine(uint16_t magic) { return coff_machine_layout(magic) == coff_layout_alpha_ecoff; }

// MIPS ECOFF magics mean other machines in the other byte order.
static bool is_mips_ecoff_machine(uint16_t magic, bool swapped)
{
  // The two lists share no magic, so each value counts as MIPS in one byte order. 0x0160 is
  // accepted when swapped, matching its big-endian row in the machine table; unswapped it is
  // refused, because there the same number names a different, little-endian machine. 0x0162 works
  // the other way round.
  if ( swapped )
    return magic == 0x0163 || magic == 0x0140 || magic == 0x0160;
  return magic == 0x0142 || magic == 0x0162;
}

// The byte order matters for the MIPS half alone. An Alpha magic such as 0x0183 passes whatever
// the swapped argument says, whereas 0x0163 needs it to be true.
bool is_ecoff_file(uint16_t magic, bool swapped)
{
  return is_alpha_ecoff_machine(magic) || is_mips_ecoff_machine(magic, swapped);
}

bool is_pe_machine(uint16_t magic) { return coff_machine_has(magic, coff_machine_pe); }

// Answers for a PE image; for an object file use coff_object_platforms, since the two columns
// differ for several magics. For 0x0166 this gives platform_mips and the object query gives none.
platform_mask_t pe_machine_platforms(uint16_t magic)
{
  const coff_machine_class_t *c = find_coff_machine_class(magic);
  return c != nullptr ? c->image_platforms : no_platform;
}

// The second argument matters for the three magics tested first and is ignored for the others,
// which take the object column of their row.
platform_mask_t coff_object_platforms(uint16_t magic, int ti_mode)
{
  // These magics are shared by several processors and have no class row, so the magic cannot
  // settle the platform and the mode has to. 0x00C2 with mode 470 gives platform_arm; with any
  // other mode it gives none. The cast makes both arms of the conditional the same mask type.
  if ( magic == 0x0093 || magic == 0x00C1 || magic == 0x00C2 )
    return ti_mode == 470 ? platform_mask_t(platform_arm) : no_platform;
  const coff_machine_class_t *c = find_coff_machine_class(magic);
  return c != nullptr ? c->object_platforms : no_platform;
}

// Size in bytes of the file header, which differs by format. This switch does not consult the
// class table, so the two must be kept in step by hand: the 24-byte cases are exactly the magics
// whose rows have the Alpha ECOFF or XCOFF64 layout, and a new magic of either layout has to be
// added here too or it would get 20.
unsigned coff_header_size(uint16_t magic)
{
  switch ( magic )
  {
    case 0x0183:
    case 0x0185:
    case 0x01E7:
    case 0x01EF:
    case 0x01F7:
      return 24;
    // 0x0093 is not among these: although it shares the mode handling above with them, its header
    // has the default 20 bytes.
    case 0x00C1:
    case 0x00C2:
      return 22;
    default:
      return 20;
  }
}

// Returns an index into the whole table, or -1 when no row fits. Zero is a valid result, since
// magic 0 matches the first row in any order, so callers must compare against -1 or test for a
// negative value.
int find_coff_machine_row(uint16_t magic, uint8_t order)
{
  for ( size_t i = 0; i < coff_machine_table_size; i++ )
  {
    const coff_machine_row_t &row = coff_machine_table[i];
    // A row marked for either order fits any request. 0x0160 reaches its first row when asked in
    // little-endian and its later one in big-endian. Where several rows fit, the first wins:
    // 0x0093 in little-endian gives index 4, and in big-endian nothing fits, so the result is -1.
    if ( row.magic == magic && (row.order == order || row.order == coff_order_either) )
      return int(i);
  }
  return -1;
}

// Here row counts from zero among the rows of this magic, unlike the whole-table index that
// find_coff_machine_row returns, so the two cannot be exchanged. For 0x00C2 that function gives
// 13, but the magic has seven rows, numbered 0 to 6 here, and passing 13 would run past them to
// the fallback. Moving rows of one magic relative to each other changes which name a given number
// selects.
const char *coff_machine_name_by_row(uint16_t magic, int row, bool accept_unknown)
{
  int seen = 0;
  for ( size_t i = 0; i < coff_machine_table_size; i++ )
  {
    if ( coff_machine_table[i].magic != magic )
      continue;
    // Compared before counting, which makes the number zero-based: with 0x00C2 and row 3, three
    // matching rows are passed over and the fourth supplies the name. A negative row matches
    // nothing.
    if ( seen == row )
      return coff_machine_table[i].name;
    seen++;
  }
  // Reached for an unlisted magic and also for a listed one with too few rows. The fallback text
  // is taken from the first table entry, so that entry must stay at the top; without
  // accept_unknown the caller gets null and has to handle it.
  return accept_unknown ? coff_machine_table[0].name : nullptr;
}
