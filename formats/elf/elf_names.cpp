// Names of the numeric ELF fields and the e_flags decoder.
#include "elf_names.hpp"
#include "elf_name_table.hpp"
#include "support/messages.hpp"

namespace {

// The e_machine values that the code below compares against or dispatches on; the full list of
// machines is in machine_names. The enum is unscoped with a uint16_t base, so its members compare
// directly with e_machine and serve as case labels. em_v850_old is 0x9080, which machine_names
// also lists as a NEC V850.
enum : uint16_t {
  em_m68k = 4,
  em_mips = 8,
  em_ppc = 20,
  em_ppc64 = 21,
  em_v800 = 36,
  em_arm = 40,
  em_arc = 45,
  em_h8_300 = 46,
  em_h8_300h = 47,
  em_h8s = 48,
  em_ia64 = 50,
  em_sh = 42,
  em_avr = 83,
  em_v850 = 87,
  em_mn10300 = 89,
  em_arc_compact = 93,
  em_c166 = 116,
  em_m16c = 117,
  em_m32c = 120,
  em_aarch64 = 183,
  em_arcv2 = 195,
  em_cisco7200 = 25,
  em_cisco3620 = 30,
  em_v850_old = 36992,
};
// Selects the Solaris tables in layered_type_name and dyn_tag_name. It must stay equal to the key
// of the Solaris row in osabi_names.
constexpr uint8_t osabi_solaris = 6;

// The two processor-specific rows match their exact values and do not describe a range: 0xFF01 has
// no row and comes out of elf_type_name as "Unknown".
constexpr value_name_t elf_types[] = {
    {0, "None"},
    {1, "Relocatable"},
    {2, "Executable"},
    {3, "Shared object"},
    {4, "Core file"},
    {0xFF00, "Processor specific"},
    {0xFFFF, "Processor specific"},
};

// Value 102 is left out because its meaning depends on the machine; osabi_name settles it before
// it looks here.
constexpr value_name_t osabi_names[] = {
    {0, "UNIX System V ABI"},
    {1, "HP-UX operating system"},
    {2, "NetBSD"},
    {3, "GNU/Linux"},
    {4, "GNU/Hurd"},
    {6, "Solaris"},
    {7, "AIX"},
    {8, "IRIX"},
    {9, "FreeBSD"},
    {10, "TRU64 UNIX"},
    {11, "Novell Modesto"},
    {12, "OpenBSD"},
    {13, "OpenVMS"},
    {14, "Hewlett-Packard Non-Stop Kernel"},
    {15, "Amiga Research OS"},
    {97, "ARM"},
    {255, "Standalone (embedded) application"},
};

// Keys run in numeric order, so the large values at the end stay after the small ones whatever
// machine they belong to. Different keys may share a text, as 20 and 0x9025 do with "PowerPC".
constexpr value_name_t machine_names[] = {
    {0, "<No machine>"},
    {1, "AT & T WE 32100"},
    {2, "SPARC"},
    {3, "Intel 386"},
    {4, "Motorola 68000"},
    {5, "Motorola 88000"},
    {6, "Intel 486"},
    {7, "Intel 860"},
    {8, "MIPS"},
    {9, "IBM System370"},
    {10, "MIPS R3000 Big Endian"},
    {15, "PA-RISC"},
    {17, "Fujitsu VPP500"},
    {18, "SPARC v8+"},
    {19, "Intel 960"},
    {20, "PowerPC"},
    {21, "PowerPC 64"},
    {22, "IBM S/390"},
    {23, "Cell BE SPU"},
    {25, "Cisco 7200 Series Router (MIPS)"},
    {30, "Cisco 3620/3640 Router (MIPS)"},
    {36, "NEC V800 or Renesas RH850"},
    {37, "Fujitsu FR20"},
    {38, "TRW RH-22"},
    {39, "Motorola M*Core"},
    {40, "ARM"},
    {41, "Digital Alpha"},
    {42, "SuperH"},
    {43, "SPARC 64"},
    {44, "Siemens Tricore"},
    {45, "ARC"},
    {46, "H8/300"},
    {47, "H8/300H"},
    {48, "Hitachi H8S"},
    {49, "H8/500"},
    {50, "Itanium IA64"},
    {51, "Stanford MIPS-X"},
    {52, "Coldfire"},
    {53, "MC68HC12"},
    {54, "Fujitsu MMA"},
    {55, "Siemens PCP"},
    {56, "Sony nCPU"},
    {57, "Denso NDR1"},
    {58, "Star*Core"},
    {59, "Toyota ME16"},
    {60, "ST100"},
    {61, "TinyJ"},
    {62, "x86-64"},
    {63, "PDSP"},
    {64, "DEC PDP-10"},
    {65, "DEC PDP-11"},
    {66, "Siemens FX66"},
    {67, "ST9+"},
    {68, "ST7"},
    {69, "MC68HC16"},
    {70, "MC68HC11"},
    {71, "MC68HC08"},
    {72, "MC68HC05"},
    {73, "Silicon Graphics SVx"},
    {74, "ST19"},
    {75, "VAX"},
    {76, "CRIS"},
    {77, "Infineon Javelin"},
    {78, "Element 14 Firepath"},
    {79, "ZSP"},
    {80, "MMIX"},
    {81, "Harvard HUANY"},
    {82, "SiTera Prism"},
    {83, "Atmel"},
    {84, "Fujitsu FR"},
    {85, "Mitsubishi D10V"},
    {86, "Mitsubishi D30V"},
    {87, "NEC V850"},
    {88, "M32R"},
    {89, "MN10300"},
    {90, "MN10200"},
    {91, "picoJava"},
    {92, "OpenRISC"},
    {93, "ARCompact"},
    {94, "Xtensa"},
    {95, "VideoCore"},
    {96, "Thompson GPP"},
    {97, "NS 32000"},
    {98, "TPC"},
    {99, "SNP 1000"},
    {100, "ST200"},
    {101, "IP2022"},
    {102, "MAX"},
    {103, "CompactRISC"},
    {104, "F2MC16"},
    {105, "MSP430"},
    {106, "ADI Blackfin"},
    {107, "S1C33"},
    {108, "SEP"},
    {109, "Arca"},
    {110, "Unicore"},
    {111, "eXcess"},
    {112, "Icera DXP"},
    {113, "Nios II"},
    {114, "CRX"},
    {115, "XGATE"},
    {116, "C16x/XC16x/ST10"},
    {117, "M16C"},
    {118, "dsPIC30F"},
    {119, "Freescale Communication Engine"},
    {120, "M32C"},
    {131, "TSK3000"},
    {132, "RS08"},
    {134, "eCOG2"},
    {135, "Sunplus Score"},
    {136, "NJR DSP24"},
    {137, "VideoCore III"},
    {138, "Lattice Mico32"},
    {139, "C17"},
    {140, "TMS320C6"},
    {160, "MMDSP"},
    {161, "M8C"},
    {162, "R32C"},
    {163, "TriMedia"},
    {164, "QDSP6"},
    {165, "i8051"},
    {166, "STxP7x"},
    {167, "NDS32"},
    {168, "eCOG1X"},
    {169, "MAXQ30"},
    {170, "NJR XIMO16"},
    {171, "M2000"},
    {172, "Cray NV2"},
    {173, "RX"},
    {174, "Imagination Technologies META"},
    {175, "MCST Elbrus"},
    {176, "eCOG16"},
    {177, "CompactRISC 16-bit"},
    {178, "Freescale ETPU"},
    {179, "SLE9X"},
    {180, "Intel L1OM"},
    {181, "Intel K1OM"},
    {182, "Intel Reserved (182)"},
    {183, "ARM64"},
    {184, "ARM Reserved (184)"},
    {185, "AVR32"},
    {186, "STM8"},
    {187, "Tilera TILE64"},
    {188, "Tilera TILEPro"},
    {189, "MicroBlaze"},
    {190, "CUDA"},
    {191, "Tilera TILE-Gx"},
    {192, "CloudShield"},
    {193, "Core-A 1st gen"},
    {194, "Core-A 2nd gen"},
    {195, "ARCompactV2"},
    {196, "Open8"},
    {197, "RL78"},
    {198, "VideoCore V"},
    {199, "78K0R"},
    {200, "Freescale 56800EX"},
    {201, "Beyond BA1"},
    {202, "Beyond BA2"},
    {203, "XMOS xCORE"},
    {243, "Risc-V"},
    {0x70FC, "NEC v850E"},
    {0x70FF, "NEC V850"},
    {0x71EA, "NEC v850E2"},
    {0x73CE, "NEC v850ES"},
    {0x73FD, "NEC v850E2R1"},
    {0x73FE, "NEC v850E2R2"},
    {0x73FF, "NEC v850E2R3"},
    {0x7400, "NEC v850E2R4"},
    {0x74FB, "NEC v850E3V5"},
    {0x9025, "PowerPC"},
    {0x9026, "DEC Alpha"},
    {0x9080, "NEC V850"},
    {0xA390, "IBM S/390 (old magic)"},
};
// This layer is searched before the OS and machine layers, so a value listed here hides the same
// value in those tables. The version sections near 0x6FFFFFFF sit here so that Solaris and GNU
// files both get them.
constexpr value_name_t section_types_any[] = {
    {0, "NULL"},
    {1, "PROGBITS"},
    {2, "SYMTAB"},
    {3, "STRTAB"},
    {4, "RELA"},
    {5, "HASH"},
    {6, "DYNAMIC"},
    {7, "NOTE"},
    {8, "NOBITS"},
    {9, "REL"},
    {10, "SHLIB"},
    {11, "DYNSYM"},
    {12, "COMDAT"},
    {14, "INIT_ARRAY"},
    {15, "FINI_ARRAY"},
    {16, "PREINIT_ARRAY"},
    {17, "GROUP"},
    {18, "SYMTAB_SHNDX"},
    {0x6FFFFFFD, "VERDEF"},
    {0x6FFFFFFE, "VERNEEDED"},
    {0x6FFFFFFF, "VERSYMBOL"},
};
// Kept apart from the GNU table because the two give different meanings to the same numbers:
// 0x6FFFFFF6 is SUNW_SIGNATURE here and GNU_HASH there.
constexpr value_name_t section_types_solaris[] = {
    {0x6FFFFFEE, "SUNW_ancillary"}, {0x6FFFFFEF, "SUNW_capchain"}, {0x6FFFFFF0, "SUNW_capinfo"},
    {0x6FFFFFF1, "SUNW_symsort"},   {0x6FFFFFF2, "SUNW_tlssort"},  {0x6FFFFFF3, "SUNW_LDYNSYM"},
    {0x6FFFFFF4, "SUNW_dof"},       {0x6FFFFFF5, "SUNW_cap"},      {0x6FFFFFF6, "SUNW_SIGNATURE"},
    {0x6FFFFFF7, "SUNW_ANNOTATE"},  {0x6FFFFFF8, "SUNW_DEBUGSTR"}, {0x6FFFFFF9, "SUNW_DEBUG"},
    {0x6FFFFFFA, "SUNW_move"},      {0x6FFFFFFB, "SUNW_COMDAT"},   {0x6FFFFFFC, "SUNW_syminfo"},
};
constexpr value_name_t section_types_gnu[] = {
    {0x6FFF4700, "GNU_INCREMENTAL_INPUTS"},
    {0x6FFF4701, "GNU_INCREMENTAL_SYMTAB"},
    {0x6FFF4702, "GNU_INCREMENTAL_RELOCS"},
    {0x6FFF4703, "GNU_INCREMENTAL_GOT_PLT"},
    {0x6FFFFFF5, "GNU_ATTRIBUTES"},
    {0x6FFFFFF6, "GNU_HASH"},
    {0x6FFFFFF7, "GNU_LIBLIST"},
};
// Machine tables reuse the same numbers, so they can't be merged: 0x70000001 is MIPS_MSYM here and
// ARM_EXIDX in the ARM table.
constexpr value_name_t section_types_mips[] = {
    {0x70000000, "MIPS_LIBLIST"},     {0x70000001, "MIPS_MSYM"},
    {0x70000002, "MIPS_CONFLICT"},    {0x70000003, "MIPS_GPTAB"},
    {0x70000004, "MIPS_UCODE"},       {0x70000005, "MIPS_DEBUG"},
    {0x70000006, "MIPS_REGINFO"},     {0x7000000B, "MIPS_IFACE"},
    {0x7000000C, "MIPS_CONTENT"},     {0x7000000D, "MIPS_OPTIONS"},
    {0x7000001E, "MIPS_DWARF"},       {0x70000020, "MIPS_SYMBOL_LIB"},
    {0x70000021, "MIPS_EVENTS"},      {0x70000080, "MIPS_IOPMOD"},
    {0x700000A0, "MIPS_PSPREL"},      {0x7FFFF420, "MIPS_DVP_OVERLAY_TABLE"},
    {0x7FFFF421, "MIPS_DVP_OVERLAY"},
};
// The ANDROID rows lie in the ARM machine layer, not in an OS layer, so they are found for 32-bit
// ARM and AArch64 files and for no other machine.
constexpr value_name_t section_types_arm[] = {
    {0x60000001, "ANDROID_REL"},        {0x60000002, "ANDROID_RELA"},   {0x70000001, "ARM_EXIDX"},
    {0x70000002, "ARM_PREEMPTMAP"},     {0x70000003, "ARM_ATTRIBUTES"}, {0x70000004, "ARM_DEBUGOVERLAY"},
    {0x70000005, "ARM_OVERLAYSECTION"},
};
constexpr value_name_t section_types_ppc64[] = {
    {0x700000A4, "PRXRELA"},
};
constexpr value_name_t segment_types_any[] = {
    {0, "NULL"},
    {1, "LOAD"},
    {2, "DYNAMIC"},
    {3, "INTERP"},
    {4, "NOTE"},
    {5, "SHLIB"},
    {6, "PHDR"},
    {7, "TLS"},
    {0x6474E550, "EH_FRAME"},
    {0x65041580, "PAX-FLAG"},
};
// 0x6464E550 here and EH_FRAME's 0x6474E550 in segment_types_any differ in one hex digit. They are
// two separate values, and both rows are needed.
constexpr value_name_t segment_types_solaris[] = {
    {0x6464E550, "UNWIND"}, {0x6FFFFFFA, "SUNWBSS"}, {0x6FFFFFFB, "STACK"},
    {0x6FFFFFFC, "DTRACE"}, {0x6FFFFFFD, "SUNWCAP"},
};
constexpr value_name_t segment_types_gnu[] = {
    {0x6474E551, "STACK"},
    {0x6474E552, "RO-AFTER"},
};
// The keys are hexadecimal and jump from 0x60000009 to 0x60000010, so 0x6000000A to 0x6000000F
// have no row and get no name.
constexpr value_name_t segment_types_ia64[] = {
    {0x60000000, "HP_TLS"},           {0x60000001, "HP_CORE_NONE"},        {0x60000002, "HP_CORE_VERSION"},
    {0x60000003, "HP_CORE_KERNEL"},   {0x60000004, "HP_CORE_COMM"},        {0x60000005, "HP_CORE_PROC"},
    {0x60000006, "HP_CORE_LOADABLE"}, {0x60000007, "HP_CORE_STACK"},       {0x60000008, "HP_CORE_SHM"},
    {0x60000009, "HP_CORE_MMF"},      {0x60000010, "HP_PARALLEL"},         {0x60000011, "HP_FASTBIND"},
    {0x60000012, "HP_OPT_ANNOT"},     {0x60000013, "HP_HSL_ANNOT"},        {0x60000014, "HP_STACK"},
    {0x60000015, "HP_CORE_UTSNAME"},  {0x60000016, "HP_LINKER_FOOTPRINT"}, {0x70000000, "IA_64_ARCHEXT"},
    {0x70000001, "IA_64_UNWIND"},
};
constexpr value_name_t segment_types_mips[] = {
    {0x70000000, "REGINFO"}, {0x70000001, "RTPROC"}, {0x70000002, "OPTIONS"}, {0x70000003, "ABIFLAGS"},
    {0x70000080, "IOPMOD"},  {0x70000090, "EEMOD"},  {0x700000A0, "PSPREL"},  {0x700000A1, "PSPREL2"},
};
constexpr value_name_t segment_types_arm[] = {
    {0x70000000, "ARCHEXT"},
    {0x70000001, "EXIDX"},
};
constexpr value_name_t segment_types_ppc64[] = {
    {0x700000A4, "PRXRELA"},
};
// The value ranges of the dynamic tag tables overlap, which is why the choice of table matters:
// 0x60000010 is DT_SUNW_CAP here, DT_HP_FILTER_TLS for IA-64 and DT_ANDROID_RELSZ for ARM.
constexpr value_name_t dyn_tags_solaris[] = {
    {0x6000000D, "DT_SUNW_AUXILIARY"},  {0x6000000E, "DT_SUNW_FILTER"},    {0x60000010, "DT_SUNW_CAP"},
    {0x60000011, "DT_SUNW_SYMTAB"},     {0x60000012, "DT_SUNW_SYMSZ"},     {0x60000013, "DT_SUNW_ENCODING"},
    {0x60000014, "DT_SUNW_SYMSORT"},    {0x60000015, "DT_SUNW_SYMSORTSZ"}, {0x60000016, "DT_SUNW_TLSSORT"},
    {0x60000017, "DT_SUNW_TLSSORTSZ"},  {0x60000018, "DT_SUNW_CAPINFO"},   {0x60000019, "DT_SUNW_STRPAD"},
    {0x6000001A, "DT_SUNW_CAPCHAIN"},   {0x6000001B, "DT_SUNW_LDMACH"},    {0x6000001D, "DT_SUNW_CAPCHAINENT"},
    {0x6000001F, "DT_SUNW_CAPCHAINSZ"}, {0x60000021, "DT_SUNW_PARENT"},    {0x60000023, "DT_SUNW_ASLR"},
    {0x60000025, "DT_SUNW_RELAX"},      {0x60000029, "DT_SUNW_NXHEAP"},    {0x6000002B, "DT_SUNW_NXSTACK"},
};
constexpr value_name_t dyn_tags_ia64[] = {
    {0x60000000, "DT_HP_LOAD_MAP"},
    {0x60000001, "DT_HP_DLD_FLAGS"},
    {0x60000002, "DT_HP_DLD_HOOK"},
    {0x60000003, "DT_HP_UX10_INIT"},
    {0x60000004, "DT_HP_UX10_INITSZ"},
    {0x60000005, "DT_HP_PREINIT"},
    {0x60000006, "DT_HP_PREINITSZ"},
    {0x60000007, "DT_HP_NEEDED"},
    {0x60000008, "DT_HP_TIME_STAMP"},
    {0x60000009, "DT_HP_CHECKSUM"},
    {0x6000000A, "DT_HP_GST_SIZE"},
    {0x6000000B, "DT_HP_GST_VERSION"},
    {0x6000000C, "DT_HP_GST_HASHVAL"},
    {0x6000000D, "DT_HP_EPLTREL"},
    {0x6000000E, "DT_HP_EPLTRELSZ"},
    {0x6000000F, "DT_HP_FILTERED"},
    {0x60000010, "DT_HP_FILTER_TLS"},
    {0x60000011, "DT_HP_COMPAT_FILTERED"},
    {0x60000012, "DT_HP_LAZYLOAD"},
    {0x60000013, "DT_HP_BIND_NOW_COUNT"},
    {0x60000014, "DT_PLT"},
    {0x60000015, "DT_PLT_SIZE"},
    {0x60000016, "DT_DLT"},
    {0x60000017, "DT_DLT_SIZE"},
    {0x60000018, "DT_HP_SYM_CHECKSUM"},
    {0x70000000, "DT_IA_64_PLT_RESERVE"},
};
constexpr value_name_t dyn_tags_arm[] = {
    {0x6000000F, "DT_ANDROID_REL"},
    {0x60000010, "DT_ANDROID_RELSZ"},
    {0x60000011, "DT_ANDROID_RELA"},
    {0x60000012, "DT_ANDROID_RELASZ"},
};
constexpr value_name_t dyn_tags_ppc[] = {
    {0x70000000, "DT_PPC_GOT"},
};
constexpr value_name_t dyn_tags_mips[] = {
    {0x70000001, "DT_MIPS_RLD_VERSION"},
    {0x70000002, "DT_MIPS_TIME_STAMP"},
    {0x70000003, "DT_MIPS_ICHECKSUM"},
    {0x70000004, "DT_MIPS_IVERSION"},
    {0x70000005, "DT_MIPS_FLAGS"},
    {0x70000006, "DT_MIPS_BASE_ADDRESS"},
    {0x70000007, "DT_MIPS_MSYM"},
    {0x70000008, "DT_MIPS_CONFLICT"},
    {0x70000009, "DT_MIPS_LIBLIST"},
    {0x7000000A, "DT_MIPS_LOCAL_GOTNO"},
    {0x7000000B, "DT_MIPS_CONFLICTNO"},
    {0x70000010, "DT_MIPS_LIBLISTNO"},
    {0x70000011, "DT_MIPS_SYMTABNO"},
    {0x70000012, "DT_MIPS_UNREFEXTNO"},
    {0x70000013, "DT_MIPS_GOTSYM"},
    {0x70000014, "DT_MIPS_HIPAGENO"},
    {0x70000016, "DT_MIPS_RLD_MAP"},
    {0x70000017, "DT_MIPS_DELTA_CLASS"},
    {0x70000018, "DT_MIPS_DELTA_CLASS_NO"},
    {0x70000019, "DT_MIPS_DELTA_INSTANCE"},
    {0x7000001A, "DT_MIPS_DELTA_INSTANCE_NO"},
    {0x7000001B, "DT_MIPS_DELTA_RELOC"},
    {0x7000001C, "DT_MIPS_DELTA_RELOC_NO"},
    {0x7000001D, "DT_MIPS_DELTA_SYM"},
    {0x7000001E, "DT_MIPS_DELTA_SYM_NO"},
    {0x70000020, "DT_MIPS_DELTA_CLASSSYM"},
    {0x70000021, "DT_MIPS_DELTA_CLASSSYM_NO"},
    {0x70000022, "DT_MIPS_CXX_FLAGS"},
    {0x70000023, "DT_MIPS_PIXIE_INIT"},
    {0x70000024, "DT_MIPS_SYMBOL_LIB"},
    {0x70000025, "DT_MIPS_LOCALPAGE_GOTIDX"},
    {0x70000026, "DT_MIPS_LOCAL_GOTIDX"},
    {0x70000027, "DT_MIPS_HIDDEN_GOTIDX"},
    {0x70000028, "DT_MIPS_PROTECTED_GOTIDX"},
    {0x70000029, "DT_MIPS_OPTIONS"},
    {0x7000002A, "DT_MIPS_INTERFACE"},
    {0x7000002B, "DT_MIPS_DYNSTR_ALIGN"},
    {0x7000002C, "DT_MIPS_INTERFACE_SIZE"},
    {0x7000002D, "DT_MIPS_RLD_TEXT_RESOLVE_ADDR"},
    {0x7000002E, "DT_MIPS_PERF_SUFFIX"},
    {0x7000002F, "DT_MIPS_COMPACT_SIZE"},
    {0x70000030, "DT_MIPS_GP_VALUE"},
    {0x70000031, "DT_MIPS_AUX_DYNAMIC"},
    {0x70000032, "DT_MIPS_PLTGOT"},
    {0x70000034, "DT_MIPS_RWPLT"},
};
// Searched last by dyn_tag_name, after the OS and machine tables have failed. That is the reverse
// of the section and segment lookup, where the shared table comes first.
constexpr value_name_t dyn_tags_any[] = {
    {0, "DT_NULL"},
    {1, "DT_NEEDED"},
    {2, "DT_PLTRELSZ"},
    {3, "DT_PLTGOT"},
    {4, "DT_HASH"},
    {5, "DT_STRTAB"},
    {6, "DT_SYMTAB"},
    {7, "DT_RELA"},
    {8, "DT_RELASZ"},
    {9, "DT_RELAENT"},
    {10, "DT_STRSZ"},
    {11, "DT_SYMENT"},
    {12, "DT_INIT"},
    {13, "DT_FINI"},
    {14, "DT_SONAME"},
    {15, "DT_RPATH"},
    {16, "DT_SYMBOLIC"},
    {17, "DT_REL"},
    {18, "DT_RELSZ"},
    {19, "DT_RELENT"},
    {20, "DT_PLTREL"},
    {21, "DT_DEBUG"},
    {22, "DT_TEXTREL"},
    {23, "DT_JMPREL"},
    {24, "DT_BIND_NOW"},
    {25, "DT_INIT_ARRAY"},
    {26, "DT_FINI_ARRAY"},
    {27, "DT_INIT_ARRAYSZ"},
    {28, "DT_FINI_ARRAYSZ"},
    {29, "DT_RUNPATH"},
    {30, "DT_FLAGS"},
    {32, "DT_PREINIT_ARRAY"},
    {33, "DT_PREINIT_ARRAYSZ"},
    {0x6FFFFD00, "DT_VALRNGLO"},
    {0x6FFFFDF5, "DT_GNU_PRELINKED"},
    {0x6FFFFDF6, "DT_GNU_CONFLICTSZ"},
    {0x6FFFFDF7, "DT_GNU_LIBLISTSZ"},
    {0x6FFFFDF8, "DT_CHECKSUM"},
    {0x6FFFFDF9, "DT_PLTPADSZ"},
    {0x6FFFFDFA, "DT_MOVEENT"},
    {0x6FFFFDFB, "DT_MOVESZ"},
    {0x6FFFFDFC, "DT_FEATURE"},
    {0x6FFFFDFD, "DT_POSFLAG_1"},
    {0x6FFFFDFE, "DT_SYMINSZ"},
    {0x6FFFFDFF, "DT_SYMINENT"},
    {0x6FFFFE00, "DT_ADDRRNGLO"},
    {0x6FFFFEF5, "DT_GNU_HASH"},
    {0x6FFFFEF6, "DT_TLSDESC_PLT"},
    {0x6FFFFEF7, "DT_TLSDESC_GOT"},
    {0x6FFFFEF8, "DT_GNU_CONFLICT"},
    {0x6FFFFEF9, "DT_GNU_LIBLIST"},
    {0x6FFFFEFA, "DT_CONFIG"},
    {0x6FFFFEFB, "DT_DEPAUDIT"},
    {0x6FFFFEFC, "DT_AUDIT"},
    {0x6FFFFEFD, "DT_PLTPAD"},
    {0x6FFFFEFE, "DT_MOVETAB"},
    {0x6FFFFEFF, "DT_SYMINFO"},
    {0x6FFFFFF0, "DT_VERSYM"},
    {0x6FFFFFF9, "DT_RELACOUNT"},
    {0x6FFFFFFA, "DT_RELCOUNT"},
    {0x6FFFFFFB, "DT_FLAGS_1"},
    {0x6FFFFFFC, "DT_VERDEF"},
    {0x6FFFFFFD, "DT_VERDEFNUM"},
    {0x6FFFFFFE, "DT_VERNEED"},
    {0x6FFFFFFF, "DT_VERNEEDNUM"},
    {0x7FFFFFFD, "DT_AUXILIARY"},
    {0x7FFFFFFE, "DT_USED"},
    {0x7FFFFFFF, "DT_FILTER"},
};

constexpr value_name_t mips_option_kinds[] = {
    {0, "NULL"}, {1, "REGINFO"}, {2, "EXCEPTIONS"}, {3, "PAD"},      {4, "HWPATCH"}, {5, "FILL"},
    {6, "TAGS"}, {7, "HWAND"},   {8, "HWOR"},       {9, "GP_GROUP"}, {10, "IDENT"},  {11, "PAGESIZE"},
};

// Maps e_machine to a family number, with the keys in decimal: 28927 is 0x70FF and 36902 is
// 0x9026. Several machines may share a number, as 8, 25 and 30 do with 12. Zero is a real result,
// for instance for machine 62, so it can't stand for "not found".
constexpr elf_number_t proc_families[] = {
    {2, 23},  {3, 0},   {4, 7},   {6, 0},   {7, 2},    {8, 12},   {15, 25},  {18, 23},    {19, 32},    {20, 15},
    {21, 15}, {22, 70}, {23, 59}, {25, 12}, {30, 12},  {40, 13},  {42, 18},  {43, 23},    {45, 63},    {46, 21},
    {47, 21}, {48, 21}, {49, 21}, {50, 31}, {53, 11},  {62, 0},   {67, 42},  {70, 9},     {83, 20},    {84, 43},
    {87, 55}, {88, 37}, {90, 53}, {93, 63}, {116, 29}, {117, 62}, {195, 63}, {28927, 55}, {36902, 24},
};

// The lookups rely on rows in ascending order, and a misplaced row could make a binary search miss
// entries that are present. Checking at compile time turns such a slip into a build error, so a
// new table needs its own check here.
static_assert(table_sorted_by_value(elf_types) && table_sorted_by_value(osabi_names));
static_assert(table_sorted_by_value(machine_names) && table_sorted_by_value(section_types_any));
static_assert(table_sorted_by_value(section_types_solaris) && table_sorted_by_value(section_types_gnu));
static_assert(table_sorted_by_value(section_types_mips) && table_sorted_by_value(section_types_arm));
static_assert(table_sorted_by_value(section_types_ppc64) && table_sorted_by_value(segment_types_any));
static_assert(table_sorted_by_value(segment_types_solaris) && table_sorted_by_value(segment_types_gnu));
static_assert(table_sorted_by_value(segment_types_ia64) && table_sorted_by_value(segment_types_mips));
static_assert(table_sorted_by_value(segment_types_arm) && table_sorted_by_value(segment_types_ppc64));
static_assert(table_sorted_by_value(dyn_tags_solaris) && table_sorted_by_value(dyn_tags_ia64));
static_assert(table_sorted_by_value(dyn_tags_arm) && table_sorted_by_value(dyn_tags_ppc));
static_assert(table_sorted_by_value(dyn_tags_mips) && table_sorted_by_value(dyn_tags_any));
static_assert(table_sorted_by_value(mips_option_kinds) && table_sorted_by_value(proc_families));

// Treats 32-bit ARM and AArch64 as one when type and tag names are chosen. The e_flags decoder
// does not use it: print_eflags handles em_arm alone.
bool is_arm_family(uint16_t m) { return m == em_arm || m == em_aarch64; }

// The names of section or segment types, in layers: the ones every file shares, then the OS's
// (Solaris or GNU), then those of the first machine that matches (em_arm: the ARM family).
struct name_list_t {
  // Points into one of the constant tables above and owns nothing; null with a count of zero means
  // an empty list.
  const value_name_t *names = nullptr;
  size_t count = 0;
  constexpr name_list_t() = default;
  // Takes the row count from the array type, so it can't drift from the table when rows are added.
  // The constructor is not explicit, which lets the layer tables below name an array directly as
  // an initialiser.
  template <size_t N>
  constexpr name_list_t(const value_name_t (&t)[N]) : names(t), count(N)
  {}
};
// Ties a list of names to the machine it applies to. A default-made entry has machine 0 and an
// empty list, and marks an unused slot.
struct machine_names_t {
  uint16_t machine = 0;
  name_list_t list;
};
// The set of lists that layered_type_name searches for one kind of type. Section and segment types
// each have an instance, so both share the same search.
struct type_layers_t {
  name_list_t any, solaris, gnu;
  // Slots without an initialiser stay empty and are skipped by their zero count. A fifth machine
  // would need a larger array.
  machine_names_t machines[4];
};

// Fills three of the four machine slots; the last keeps its default empty list.
constexpr type_layers_t section_type_layers = {
    section_types_any,
    section_types_solaris,
    section_types_gnu,
    {{em_mips, section_types_mips}, {em_arm, section_types_arm}, {em_ppc64, section_types_ppc64}},
};
constexpr type_layers_t segment_type_layers = {
    segment_types_any,
    segment_types_solaris,
    segment_types_gnu,
    {{em_ia64, segment_types_ia64},
     {em_mips, segment_types_mips},
     {em_arm, segment_types_arm},
     {em_ppc64, segment_types_ppc64}},
};

// Searches the shared names, then one OS list, then one machine list, and returns the first hit or
// null. For type 0x6FFFFFF6 the shared list has no row, so osabi 6 gives "SUNW_SIGNATURE" and
// another osabi gives "GNU_HASH". For 0x70000001 in a MIPS section both earlier layers miss and
// the machine list gives "MIPS_MSYM".
const char *layered_type_name(const type_layers_t &t, uint8_t osabi, uint16_t e_machine, uint32_t type)
{
  const char *name = find_value_name(t.any.names, t.any.count, type);
  if ( name == nullptr )
  {
    // Every osabi other than Solaris gets the GNU names, including 0, which ordinary Linux files
    // commonly carry.
    const name_list_t &os = osabi == osabi_solaris ? t.solaris : t.gnu;
    name = find_value_name(os.names, os.count, type);
  }
  if ( name != nullptr )
    return name;
  // The count test comes first so that an empty slot, whose machine is 0, is not taken for a file
  // with e_machine 0. The em_arm entry stands for the whole ARM family. The first matching entry
  // ends the search, even if its list lacks the type, so a second entry for the same machine would
  // not be reached.
  for ( const machine_names_t &m : t.machines )
    if ( m.list.count != 0 && (m.machine == em_arm ? is_arm_family(e_machine) : m.machine == e_machine) )
      return find_value_name(m.list.names, m.list.count, type);
  return nullptr;
}

} // namespace

// Returns a text for any input, with "Unknown" as the last resort. The machine-specific values are
// tested before the table because its rows carry no machine: 0xFF80 is "PS2 IRX" on MIPS but
// "Unknown" on x86.
const char *elf_type_name(uint16_t e_type, uint16_t e_machine)
{
  if ( e_type == 0xFF80 && e_machine == em_mips )
    return "PS2 IRX";
  if ( e_type == 0xFFA0 && e_machine == em_mips )
    return "PSP executable";
  if ( e_type == 0xFFA4 && e_machine == em_ppc64 )
    return "Sony PS3 PRX file";
  return find_value_name(elf_types, e_type, "Unknown");
}

const char *osabi_name(uint8_t osabi, uint16_t e_machine)
{
  // This value is named for 64-bit PowerPC alone. Both outcomes return here, since osabi_names has
  // no row for 102.
  if ( osabi == 102 )
    return e_machine == em_ppc64 ? "PS3 Cell OS lv2" : "Unknown";
  return find_value_name(osabi_names, osabi, "Unknown");
}

// Passes no default text, so an unlisted machine such as 11 gives null, unlike elf_type_name and
// osabi_name; callers must handle that.
const char *machine_name(uint16_t e_machine) { return find_value_name(machine_names, e_machine); }

// Returns null when no layer knows the type. section_type_text is the variant that falls back to
// the number.
const char *section_type_name(uint8_t osabi, uint16_t e_machine, uint32_t sh_type)
{
  return layered_type_name(section_type_layers, osabi, e_machine, sh_type);
}

// Puts the type's name in out, or its value in upper-case hex without a prefix or padding, so an
// unnamed type 0x1234 gives "1234".
void section_type_text(str_t &out, uint8_t osabi, uint16_t e_machine, uint32_t sh_type)
{
  const char *name = section_type_name(osabi, e_machine, sh_type);
  if ( name != nullptr )
    str_from_cstr(out, name);
  else
    str_sprintf(out, "%X", sh_type);
}

// Works as section_type_name does but on the segment layers, because the same number means
// different things in the two fields: 7 is NOTE for a section and TLS for a segment.
const char *segment_type_name(uint8_t osabi, uint16_t e_machine, uint32_t p_type)
{
  return layered_type_name(segment_type_layers, osabi, e_machine, p_type);
}

// Differs from section_type_text in its fallback, which pads to eight digits: an unnamed type
// 0x1234 gives "00001234".
void segment_type_text(str_t &out, uint8_t osabi, uint16_t e_machine, uint32_t p_type)
{
  const char *name = segment_type_name(osabi, e_machine, p_type);
  if ( name != nullptr )
    str_from_cstr(out, name);
  else
    str_sprintf(out, "%08X", p_type);
}

// Goes from the most specific table to the most general: Solaris, then the machine, then the
// shared tags. With d_tag 0x60000010 a Solaris file gets "DT_SUNW_CAP" whatever its machine, while
// a non-Solaris ARM file gets "DT_ANDROID_RELSZ". Returns null if nothing matches.
const char *dyn_tag_name(uint8_t osabi, uint16_t e_machine, uint64_t d_tag)
{
  const char *name = nullptr;
  if ( osabi == osabi_solaris )
    name = find_value_name(dyn_tags_solaris, d_tag);
  // Reached for Solaris files too when their own table lacks the tag, so a Solaris file can still
  // get machine names.
  if ( name == nullptr )
  {
    // At most one machine table is tried. A machine without one here, such as em_ppc64, goes
    // straight on to the shared tags.
    if ( e_machine == em_ia64 )
      name = find_value_name(dyn_tags_ia64, d_tag);
    else if ( is_arm_family(e_machine) )
      name = find_value_name(dyn_tags_arm, d_tag);
    else if ( e_machine == em_ppc )
      name = find_value_name(dyn_tags_ppc, d_tag);
    else if ( e_machine == em_mips )
      name = find_value_name(dyn_tags_mips, d_tag);
  }
  if ( name == nullptr )
    name = find_value_name(dyn_tags_any, d_tag);
  return name;
}

// Looks at the low byte alone, so 0x0101 is named like 1, "REGINFO". Returns "unknown" rather than
// null for a kind without a row.
const char *mips_option_kind_name(uint32_t kind) { return find_value_name(mips_option_kinds, kind & 0xFF, "unknown"); }

// Returns -1 for a machine without a row, because 0 is a valid family number in the table.
int32_t machine_to_proc_family(uint16_t e_machine) { return find_elf_number(proc_families, e_machine, -1); }

// ---------------------------------------------------------------------------
// e_flags decoding. Each decoder prints its lines in a fixed order; a bit it has
// spoken about is cleared from `rest`, and what is left is reported as unknown.

namespace {

// The keys are the masked bits left in place, not shifted down. The four keys together make up
// 0x03818000, the mask in print_m68k_flags, so a new key with another bit means widening that mask
// as well. The texts end in a newline because print_choice adds none.
constexpr value_name_t m68k_arch_variants[] = {
    {0x8000, "ColdFire v4e\n"},
    {0x810000, "CPU32\n"},
    {0x1000000, "M68000\n"},
    {0x2000000, "Fido\n"},
};
// Covers the values 0 to 7 that three bits can hold. print_m68k_flags deals with bit 3 before it
// looks here.
constexpr value_name_t coldfire_isas[] = {
    {0, "unspecified\n"}, {1, "ISA_A without div\n"}, {2, "ISA_A\n"},
    {3, "ISA_A+\n"},      {4, "ISA_B without USP\n"}, {5, "ISA_B\n"},
    {6, "ISA_C\n"},       {7, "ISA_C without div\n"},
};
constexpr value_name_t coldfire_macs[] = {
    {0, "none\n"},
    {0x10, "MAC\n"},
    {0x20, "EMAC\n"},
    {0x30, "EMAC_B\n"},
};

// One bit per row, since print_flag_names handles several set bits at once. The other MIPS tables
// hold whole field values, of which one applies.
constexpr value_name_t mips_flag_bits[] = {
    {0x1, "    At least one .noreorder directive appears in the source.\n"},
    {0x2, "    File contains position independent code.\n"},
    {0x4, "    Code in file uses the standard calling sequence for calling position independent code.\n"},
    {0x8, "    (UGEN_ALLOC)\n"},
    {0x10, "    Code in file uses UCODE\n"},
    {0x20, "    Code in file uses new ABI (n32)\n"},
    {0x80, "    Process the .MIPS.options section first by ld\n"},
    {0x100, "    Code compiled for a 64-bit machine in 32-bit mode (32-bits wide registers)\n"},
};
// Keyed by the top four bits in place. Key 0 is a real architecture, MIPS I, so a file with none
// of these bits set still gets a name.
constexpr value_name_t mips_archs[] = {
    {0, "MIPS I\n"},           {0x10000000, "MIPS II\n"},          {0x20000000, "MIPS III\n"},
    {0x30000000, "MIPS IV\n"}, {0x40000000, "MIPS V\n"},           {0x50000000, "MIPS32\n"},
    {0x60000000, "MIPS64\n"},  {0x70000000, "MIPS32 Release 2\n"}, {0x80000000, "MIPS64 Release 2\n"},
};
constexpr value_name_t mips_abis[] = {
    {0x1000, "o32\n"},
    {0x2000, "o64\n"},
    {0x3000, "eabi32\n"},
    {0x4000, "eabi64\n"},
};
// Unlike mips_archs and mips_abis, these keys are the field shifted down by 16 bits, so the R5900
// row 0x92 stands for 0x920000 in e_flags. A new row must use the shifted form.
constexpr value_name_t mips_machs[] = {
    {0x81, "Toshiba R3900\n"},
    {0x82, "R4010\n"},
    {0x83, "R4100\n"},
    {0x85, "R4650\n"},
    {0x87, "R4120\n"},
    {0x88, "R4111\n"},
    {0x89, "R4000\n"},
    {0x8A, "SiByte SB1\n"},
    {0x8B, "Cavium Networks OCTEON\n"},
    {0x8C, "RMI XLR\n"},
    {0x91, "R5400\n"},
    {0x92, "R5900 (Sony PlayStation 2 Emotion Engine)\n"},
    {0x98, "R5510\n"},
    {0x99, "R9000\n"},
    {0xA0, "Loongson/Godson 2E\n"},
    {0xA1, "Loongson/Godson 2F\n"},
    {0xA2, "Allegrex (Sony PlayStation Portable)\n"},
};

// These texts have no newline, because print_ppc64_flags may add a note on the same line before
// ending it.
constexpr value_name_t ppc64_abis[] = {
    {0, "unspecified"},
    {1, "original (AIX) ABI"},
    {2, "revised (V2) ABI"},
};

// Each text starts with a comma because it continues a line begun by print_rh850_flags. Bits 0x4,
// 0x8, 0x10 and 0x80 have no row, and the loop there passes over them without output.
constexpr value_name_t rh850_low_bits[] = {
    {0x1, ", double precision FPU"}, {0x2, ", single precision FPU"}, {0x20, ", regmode:22"},
    {0x40, ", regmode:23"},          {0x100, ", r4 fixed"},           {0x200, ", r4 free"},
    {0x400, ", r30 fixed"},          {0x800, ", r30 free"},           {0x1000, ", r5 fixed"},
    {0x2000, ", r5 free"},           {0x4000, ", r2 fixed"},          {0x8000, ", r2 free"},
};

// Keys are the low five bits of e_flags. The numbering has gaps, such as 7, 14 and 15, and those
// values print as unknown with their number.
constexpr value_name_t sh_archs[] = {
    {0, "Not defined\n"},
    {1, "SH-1\n"},
    {2, "SH-2\n"},
    {3, "SH-3\n"},
    {4, "SH-DSP\n"},
    {5, "SH-3-DSP\n"},
    {6, "SH-4AL-DSP\n"},
    {8, "SH-3E\n"},
    {9, "SH-4\n"},
    {10, "SH-5\n"},
    {11, "SH-2E\n"},
    {12, "SH-4A\n"},
    {13, "SH-2A\n"},
    {16, "SH-4, no FPU\n"},
    {17, "SH-4A, no FPU\n"},
    {18, "SH-4, no FPU, no MMU\n"},
    {19, "SH-2A, no FPU\n"},
    {20, "SH-3, no MMU\n"},
    {21, "SH-2A or SH-4, no FPU\n"},
    {22, "SH-2A or SH-3, no FPU\n"},
    {23, "SH-2A or SH-4\n"},
    {24, "SH-2A or SH-3E\n"},
};

constexpr value_name_t arc_cores[] = {
    {0, "  ARCTangent-A4\n"}, {1, "  ARCTangent-A5\n"}, {2, "  ARC600\n"}, {3, "  ARC700\n"},
    {4, "  ARC601\n"},        {5, "  ARC EM\n"},        {6, "  ARC HS\n"},
};
constexpr value_name_t arc_abis[] = {
    {0, "  legacy syscall ABI\n"},
    {0x200, "  v2 syscall ABI\n"},
    {0x300, "  v3 no-legacy-syscalls ABI\n"},
    {0x400, "  v4 syscall ABI\n"},
};

// Keys are bits 16 to 23 left in place. If that field is zero, print_h8_flags turns to h8sx_modes,
// and does so for H8S files alone.
constexpr value_name_t h8_machs[] = {
    {0x800000, "H8/300\n"},
    {0x810000, "H8/300H\n"},
    {0x820000, "H8S/300\n"},
    {0x830000, "H8/300H normal mode\n"},
    {0x840000, "H8S/300 normal mode\n"},
    {0x850000, "H8SX\n"},
    {0x860000, "H8SX normal mode\n"},
};
// Matched against the whole low byte, not bit by bit: 0x22 is middle mode, while 0x20 or 0x02
// alone has no row.
constexpr value_name_t h8sx_modes[] = {
    {0x10, "H8SX normal mode\n"},
    {0x22, "H8SX middle mode\n"},
    {0x42, "H8SX advanced mode\n"},
    {0x88, "H8SX maximum mode\n"},
};

// The decimal keys follow the core names: 25 is avr25, and the XMega cores start at 101. They must
// stay below 128, because print_avr_flags uses bit 7 for another purpose.
constexpr value_name_t avr_cpus[] = {
    {1, "avr1  - classic AVR core without data RAM\n"},
    {2, "avr2  - classic AVR core with up to 8K program memory\n"},
    {3, "avr3  - classic AVR core with up to 128K program memory\n"},
    {4, "avr4  - enhanced AVR core with up to 8K program memory\n"},
    {5, "avr5  - enhanced AVR core with up to 128K program memory\n"},
    {6, "avr6  - enhanced AVR core with up to 256K program memory and a 3-byte PC\n"},
    {25, "avr25 - classic AVR core with up to 8K program memory plus the MOVW instruction\n"},
    {31, "avr31 - classic AVR core with 128K program memory\n"},
    {35, "avr35 - classic AVR core with up to 64K program memory plus MOVW, CALL, and JMP instructions\n"},
    {51, "avr51 - enhanced AVR core with 128K program memory\n"},
    {101, "avrxmega1 - XMega core with up to 8K program memory\n"},
    {102, "avrxmega2 - XMega core with 8K to 64K program memory and less than 64K RAM\n"},
    {103, "avrxmega3 - XMega core with 8K to 64K program memory and more than 64K RAM\n"},
    {104, "avrxmega4 - XMega core with 64K to 128K program memory and less than 64K RAM\n"},
    {105, "avrxmega5 - XMega core with 64K to 128K program memory and more than 64K RAM\n"},
    {106, "avrxmega6 - XMega core with 128K to 256K program memory and less than 64K RAM\n"},
    {107, "avrxmega7 - XMega core with 128K to 256K program memory and more than 64K RAM\n"},
};

// Keys are the top four bits in place. Like the RH850 texts, these begin with a comma and carry no
// newline, so they extend a line already under way.
constexpr value_name_t v850_archs[] = {
    {0, ", v850"},
    {0x10000000, ", v850e"},
    {0x20000000, ", v850e1"},
    {0x30000000, ", v850e2"},
    {0x40000000, ", v850e2v3"},
    {0x60000000, ", v850e3v5"},
};

constexpr value_name_t mn10300_cpus[] = {
    {0x810000, "MN10300\n"},
    {0x820000, "AM33\n"},
    {0x830000, "AM33-2\n"},
};

constexpr value_name_t c166_cores[] = {
    {0, "not defined\n"},
    {1, "Classic 8xC166\n"},
    {2, "Infineon C16x\n"},
    {3, "STMicroelectronics ST10\n"},
    {4, "STMicroelectronics ST10 with MAC unit (e.g., ST10x272)\n"},
    {5, "Infineon XC16X\n"},
    {6, "STMicroelectronics Super10\n"},
    {7, "STMicroelectronics Super10M345 and derivatives\n"},
    {8, "Infineon C166S V1 core\n"},
};
// Keys are bits 4 to 7 in place, in steps of 0x10, whereas the fallback in print_c166_flags shows
// the field shifted down.
constexpr value_name_t c166_data_models[] = {
    {0, "not defined\n"},  {0x10, "near data\n"}, {0x20, "far data\n"}, {0x30, "segmented huge data\n"},
    {0x40, "huge data\n"},
};

// M16C and M32C number their CPUs separately: value 1 is R8C(16bit) for the first and M32C/80 for
// the second, so the machine must choose the table.
constexpr value_name_t m16c_cpus[] = {{0, "M16C(20bit)\n"}, {1, "R8C(16bit)\n"}, {2, "R8C(20bit)\n"}};
constexpr value_name_t m32c_cpus[] = {{0, "M16C/80\n"}, {1, "M32C/80\n"}, {2, "M32C/90\n"}};

// The same compile-time order check as above, for the tables of the e_flags decoders.
static_assert(table_sorted_by_value(m68k_arch_variants) && table_sorted_by_value(coldfire_isas));
static_assert(table_sorted_by_value(coldfire_macs) && table_sorted_by_value(mips_flag_bits));
static_assert(table_sorted_by_value(mips_archs) && table_sorted_by_value(mips_abis));
static_assert(table_sorted_by_value(mips_machs) && table_sorted_by_value(ppc64_abis));
static_assert(table_sorted_by_value(rh850_low_bits) && table_sorted_by_value(sh_archs));
static_assert(table_sorted_by_value(arc_cores) && table_sorted_by_value(arc_abis));
static_assert(table_sorted_by_value(h8_machs) && table_sorted_by_value(h8sx_modes));
static_assert(table_sorted_by_value(avr_cpus) && table_sorted_by_value(v850_archs));
static_assert(table_sorted_by_value(mn10300_cpus) && table_sorted_by_value(c166_cores));
static_assert(table_sorted_by_value(c166_data_models) && table_sorted_by_value(m16c_cpus));
static_assert(table_sorted_by_value(m32c_cpus));

// Passed to print_stdout as the format itself, so the text must not contain a percent sign.
const char unknown_bits[] = "    (unknown bits present)\n";

// Prints the table's text for value, or the fallback format with fallback_value.
void print_choice(const value_name_t *table, size_t count, uint32_t value, const char *fallback,
                  uint32_t fallback_value)
{
  // A table text goes through "%s", so it is printed as it stands. The fallback is the format
  // itself and must take exactly one 32-bit integer argument, as "%08X" and "%d" do here.
  const char *text = find_value_name(table, count, value);
  if ( text != nullptr )
    print_stdout("%s", text);
  else
    print_stdout(fallback, fallback_value);
}

// Takes the row count from the array and lets the caller print a number other than the key it
// searched with. That is needed where key and field differ by a shift, as for the MIPS machine
// variant.
template <size_t N>
void print_choice(const value_name_t (&table)[N], uint32_t value, const char *fallback, uint32_t fallback_value)
{
  print_choice(table, N, value, fallback, fallback_value);
}

// The common case, where the fallback prints the very value that was searched for.
template <size_t N>
void print_choice(const value_name_t (&table)[N], uint32_t value, const char *fallback)
{
  print_choice(table, N, value, fallback, value);
}

// Handles two separate groups: the architecture variant in the upper bits and the ColdFire details
// in the low byte. Flags 0x8025 print ColdFire v4e, then ISA_B from 0x5 and EMAC from 0x20. Flags
// of zero print nothing at all.
void print_m68k_flags(uint32_t flags)
{
  // The four variant bits are looked up together as one value, so a mix that has no row, such as
  // 0x01008000, is reported as unknown and not as two variants.
  uint32_t variant = flags & 0x03818000;
  if ( variant != 0 )
  {
    print_stdout("    Architecture variant: ");
    print_choice(m68k_arch_variants, variant, "unknown (0x%08X)!\n");
  }
  // With an empty low byte the ColdFire lines are left out; otherwise both appear, even where one
  // of the fields is zero and reads "unspecified" or "none".
  if ( (flags & 0xFF) != 0 )
  {
    print_stdout("    ColdFire ISA version: ");
    // Bit 3 lies outside the eight known ISA values, so the whole nibble is reported: 0x9 prints
    // as unknown (0x00000009).
    if ( (flags & 0x8) != 0 )
      print_stdout("unknown (0x%08X)!\n", flags & 0xF);
    else
      print_choice(coldfire_isas, flags & 0xF, "unknown (0x%08X)!\n");
    print_stdout("    ColdFire MAC variant: ");
    print_choice(coldfire_macs, flags & 0x30, "unknown (0x%08X)!\n");
    if ( (flags & 0x40) != 0 )
      print_stdout("    ColdFire floating instructions present\n");
    if ( (flags & 0x80) != 0 )
      print_stdout("    unknown ColdFire flag (0x80)\n");
  }
  // Masks out the two groups handled above. Bits within them have been reported there already,
  // known or not, so this line concerns the bits outside them.
  if ( (flags & ~0xFFu & ~0x03818000u) != 0 )
    print_stdout(unknown_bits);
}

// Prints the single-bit flags first, then the fields from the mask 0xF0000000 onwards. Flags
// 0x20921001 give the .noreorder line, MIPS III, the o32 ABI and the R5900 variant, and leave rest
// at zero, so no line about unknown bits follows.
void print_mips_flags(uint32_t flags)
{
  uint32_t rest = print_flag_names(mips_flag_bits, flags);
  print_stdout("    MIPS architecture: ");
  print_choice(mips_archs, flags & 0xF0000000, "unknown (0x%08X)!\n");
  // Cleared even when the value had no row, because the fallback has already reported it;
  // otherwise the same bits would be announced twice.
  rest &= ~0xF0000000u;
  if ( (flags & 0x0F000000) != 0 )
  {
    print_stdout("    MIPS architectural extensions used:\n");
    uint32_t ext = flags & 0x0F000000;
    if ( (ext & 0x8000000) != 0 )
      print_stdout("     MDMX multimedia extensions\n");
    if ( (ext & 0x4000000) != 0 )
      print_stdout("     MIPS16 ISA extensions\n");
    if ( (ext & 0x2000000) != 0 )
      print_stdout("     microMIPS ISA extensions\n");
    // Removes the three extensions named above, so 0x01000000 is the one bit that can remain in
    // ext.
    ext &= ~0x0E000000u;
    if ( ext != 0 )
      print_stdout(" Unknown extensions present (0x%08X)\n", ext);
    rest &= ~0x0F000000u;
  }
  // Zero has no row in mips_abis and means that no ABI is recorded, so the line is left out
  // instead of being shown as unknown.
  if ( (flags & 0xF000) != 0 )
  {
    print_stdout("    ABI used: ");
    print_choice(mips_abis, flags & 0xF000, "unknown ABI (0x%08X)\n");
    rest &= ~0xF000u;
  }
  if ( (flags & 0xFF0000) != 0 )
  {
    print_stdout("    Machine variant: ");
    // Searches with the shifted field but prints the unshifted one on failure: 0x920000 is looked
    // up as 0x92 and found, while 0x840000 is looked up as 0x84 and shown as 0x00840000.
    print_choice(mips_machs, (flags & 0xFF0000) >> 16, "unknown (0x%08X)", flags & 0xFF0000);
    rest &= ~0xFF0000u;
  }
  if ( rest != 0 )
    print_stdout(unknown_bits);
}

// Three independent flags, each with its own line. Flags 0x18000 print both -mrelocatable lines
// and leave nothing over.
void print_ppc_flags(uint32_t flags)
{
  uint32_t rest = flags;
  if ( (flags & 0x80000000) != 0 )
    print_stdout("    Embedded ABI (EABI)\n");
  if ( (flags & 0x10000) != 0 )
    print_stdout("    -mrelocatable\n");
  if ( (flags & 0x8000) != 0 )
    print_stdout("    -mrelocatable-lib\n");
  // Clears the three bits in one go; those that were not set are unaffected.
  rest &= ~(0x80000000u | 0x10000u | 0x8000u);
  if ( rest != 0 )
    print_stdout(unknown_bits);
}

// Builds a single line. Flags 2 give "PowerPC64 ABI:revised (V2) ABI". The value 3 has no row and
// adds no text of its own.
void print_ppc64_flags(uint32_t flags)
{
  print_stdout("PowerPC64 ABI:");
  const char *abi = find_value_name(ppc64_abis, flags & 3);
  if ( abi != nullptr )
    print_stdout("%s", abi);
  // The ABI takes the low two bits, so 4 or more means that some higher bit is set.
  if ( flags >= 4 )
    print_stdout("(unknown bits present)");
  print_stdout("\n");
}

// Builds one run of comma-led pieces: first the settings marked by absent bits, then those marked
// by set bits. Flags 0xF0000101 name the ABI, then regmode COMMON and the unused r30, r5 and r2,
// and lastly the double precision FPU and r4 fixed.
void print_rh850_flags(uint32_t flags)
{
  // True exactly when the top four bits are all set.
  if ( flags > 0xEFFFFFFF )
    print_stdout("RH850 ABI");
  if ( (flags & 0x100000) != 0 )
    print_stdout(",  V3 architecture");
  // Here and below, two related bits that are both clear stand for a setting of their own. If
  // either is set, this line stays silent and the loop at the end prints the matching text.
  if ( (flags & 3) == 0 )
    print_stdout(", FPU not used");
  if ( (flags & 0x60) == 0 )
    print_stdout(", regmode: COMMON");
  if ( (flags & 0x300) == 0 )
    print_stdout(", r4 not used");
  if ( (flags & 0xC00) == 0 )
    print_stdout(", r30 not used");
  if ( (flags & 0x3000) == 0 )
    print_stdout(", r5 not used");
  if ( (flags & 0xC000) == 0 )
    print_stdout(", r2 not used");
  // Visits bits 0 to 15 from low to high, so the order of the output follows the bit values. Both
  // bits of a pair may be set, in which case both texts appear.
  for ( uint32_t bit = 1; bit <= 0x8000; bit <<= 1 )
    if ( (flags & bit) != 0 )
    {
      const char *text = find_value_name(rh850_low_bits, bit);
      if ( text != nullptr )
        print_stdout("%s", text);
    }
}

// The top byte decides how most of the other bits are read. Flags 0x05000200 print EABI version 5
// and the soft-float ABI, whereas 0x200 with a zero top byte means software floating-point and
// comes with the APCS and float format lines.
void print_arm_flags(uint32_t flags)
{
  uint32_t rest = flags;
  if ( (flags & 0x1) != 0 )
    print_stdout("    Relocatable executable\n");
  if ( (flags & 0x2) != 0 )
    print_stdout("    Has entry point\n");
  // Bits 0 and 1 mean the same in both branches, so they are dealt with before the split.
  rest &= ~3u;
  // True when the top byte, the EABI version, is not zero.
  if ( flags > 0xFFFFFF )
  {
    if ( (flags & 0x4) != 0 )
      print_stdout("    Sorted symbol table\n");
    if ( (flags & 0x8) != 0 )
      print_stdout("    Symbol section indexes point to program segments\n");
    if ( (flags & 0x10) != 0 )
      print_stdout("    Mapping symbols are first in the symbol\n");
    print_stdout("    EABI version: %d\n", (int)(flags >> 24));
    if ( (flags & 0x400000) != 0 )
      print_stdout("    LE-8 code\n");
    if ( (flags & 0x800000) != 0 )
      print_stdout("    BE-8 code\n");
    // Bits 0x200 and 0x400 are left in rest on purpose: they have a meaning here for version 5
    // alone, so a version 4 file with 0x200 set reports unknown bits.
    rest &= ~(0x4u | 0x8u | 0x10u | 0x400000u | 0x800000u | 0xFF000000u);
    // version 5 says which floating-point calling convention the file follows
    if ( (flags >> 24) == 5 )
    {
      if ( (flags & 0x200) != 0 )
        print_stdout("    Soft-float ABI\n");
      if ( (flags & 0x400) != 0 )
        print_stdout("    Hard-float ABI\n");
      rest &= ~(0x200u | 0x400u);
    }
  }
  else
  {
    if ( (flags & 0x4) != 0 )
      print_stdout("    Interworking enabled\n");
    // One of the two texts is printed for every file without an EABI version, since a clear bit
    // also carries a meaning.
    print_stdout((flags & 0x8) != 0 ? "    APCS-26\n" : "    APCS-32\n");
    // The formats exclude one another: VFP wins if both bits are set, and FPA is assumed when
    // neither is. In this branch 0x400 names the float format, not the hard-float ABI.
    if ( (flags & 0x400) != 0 )
      print_stdout("    VFP float format\n");
    else if ( (flags & 0x800) != 0 )
      print_stdout("    Maverick float format\n");
    else
      print_stdout("    FPA float format\n");
    if ( (flags & 0x10) != 0 )
      print_stdout("    Floats passed in float registers\n");
    if ( (flags & 0x20) != 0 )
      print_stdout("    Position-independent code\n");
    if ( (flags & 0x40) != 0 )
      print_stdout("    8-bit struct alignment\n");
    if ( (flags & 0x80) != 0 )
      print_stdout("    New ABI\n");
    if ( (flags & 0x100) != 0 )
      print_stdout("    Old ABI\n");
    if ( (flags & 0x200) != 0 )
      print_stdout("    Software floating-point\n");
    // The low twelve bits all have a meaning in this branch, so bits 12 to 23 are what can remain
    // unknown; the top byte is zero here.
    rest &= ~0xFFFu;
  }
  if ( rest != 0 )
    print_stdout(unknown_bits);
}

// The architecture fills the low five bits, so a flags value of 32 or more has some other bit set.
// Flags 0x29 print SH-4 from the 9 and then the line about unknown bits.
void print_sh_flags(uint32_t flags)
{
  print_stdout("    Architecture: ");
  print_choice(sh_archs, flags & 0x1F, "unknown (0x%08X)!\n");
  if ( flags >= 32 )
    print_stdout(unknown_bits);
}

void print_arc_flags(uint32_t flags)
{
  if ( (flags & 0x100) != 0 )
    print_stdout("    File contains position independent code\n");
  // With no bits besides 0x100, the core and ABI lines are left out, although 0 has a row in both
  // tables. Flags 0x406 print ARC HS from the low byte and the v4 syscall ABI from 0x400.
  if ( (flags & ~0x100u) != 0 )
  {
    print_stdout(" ARC core:");
    print_choice(arc_cores, flags & 0xFF, "   unknown(0x%02X)\n");
    print_stdout(" ARC  ABI:");
    print_choice(arc_abis, flags & 0xF00, "   unknown(0x%06X)\n");
  }
  // Core and ABI together fill the low twelve bits, so a larger value holds bits that neither
  // lookup covers.
  if ( flags > 0xFFF )
    print_stdout(unknown_bits);
}

// Takes the machine as well, because an H8S file with an empty variant byte is described by its
// low byte instead: flags 0x42 print H8SX advanced mode.
void print_h8_flags(uint16_t machine, uint32_t flags)
{
  // The variant byte is left out of rest from the start, because an unlisted value is already
  // shown by the lookup's fallback.
  uint32_t rest = flags & 0xFF00FFFF;
  print_stdout("    CPU variant: ");
  uint32_t mach = flags & 0xFF0000;
  if ( mach != 0 )
  {
    print_choice(h8_machs, mach, "UNKNOWN (mach=0x%08X)\n");
  }
  else if ( machine == em_h8s )
  {
    const char *mode = find_value_name(h8sx_modes, flags & 0xFF);
    if ( mode != nullptr )
    {
      print_stdout("%s", mode);
      // The low byte counts as explained only once a mode was found. An unlisted one stays in
      // rest, so it shows up in the UNKNOWN line and again as unknown bits.
      rest &= ~0xFFu;
    }
    else
    {
      print_stdout("UNKNOWN (mach=0x%08X)\n", flags & 0xFF);
    }
  }
  if ( rest != 0 )
    print_stdout(unknown_bits);
}

// Bits 0 to 6 hold the core and bit 7 the relaxation mark: flags 0x85 print avr5 and then the
// relaxation line. An unlisted core is shown in decimal, like the table's keys.
void print_avr_flags(uint32_t flags)
{
  print_stdout("    CPU variant: ");
  print_choice(avr_cpus, flags & 0x7F, "UNKNOWN (avr:%d)\n");
  if ( (flags & 0x80) != 0 )
    print_stdout("    file prepared for linker relaxation\n");
  if ( flags >= 256 )
    print_stdout(unknown_bits);
}

// Reads the top four bits and makes no mention of the others. 0x60000000 gives ", v850e3v5";
// 0x50000000 has no row and is printed in hex.
void print_v850_flags(uint32_t flags)
{
  print_choice(v850_archs, flags & 0xF0000000, ", unknown v850 architecture variant: %08X");
}

void print_mn10300_flags(uint32_t flags)
{
  print_stdout("    CPU variant: ");
  print_choice(mn10300_cpus, flags & 0xFF0000, "unknown (0x%08X)!\n");
  // The mask is everything outside the CPU byte looked up above.
  if ( (flags & 0xFF00FFFF) != 0 )
    print_stdout(unknown_bits);
}

void print_c166_flags(uint32_t flags)
{
  print_stdout("    Core: ");
  print_choice(c166_cores, flags & 0xF, "unknown (0x%08X)!\n");
  print_stdout("    Data model: ");
  // Searches with the bits in place but reports a missing value shifted down, so 0x50 prints as
  // unknown (0x00000005).
  print_choice(c166_data_models, flags & 0xF0, "unknown (0x%08X)!\n", (flags >> 4) & 0xF);
  print_stdout("    Code model: ");
  print_stdout("not defined\n");
  print_stdout("    Stack model: ");
  // For the stack and float models both states of the bit have a meaning, so a line is printed
  // even when the bit is clear.
  print_stdout((flags & 0x800) != 0 ? "user stack\n" : "system stack\n");
  print_stdout("    Float model: ");
  print_stdout((flags & 0x1000) != 0 ? "doubles are treated as single precision\n"
                                     : "doubles are treated as double precision\n");
  if ( (flags & ~0x1B0Fu) != 0 )
    print_stdout(unknown_bits);
}

void print_m16c_flags(uint16_t machine, uint32_t flags)
{
  print_stdout("    CPU variant: ");
  // The whole of e_flags is the key, without a mask, so one extra bit turns a known CPU into
  // "<unknown>".
  const char *cpu = machine == em_m16c ? find_value_name(m16c_cpus, flags) : find_value_name(m32c_cpus, flags);
  print_stdout("%s", cpu != nullptr ? cpu : "<unknown>\n");
}

} // namespace

// Picks the decoder by e_machine, since the bits of e_flags mean something different on each
// architecture. The output goes straight to stdout and nothing is returned.
void print_eflags(uint16_t e_machine, uint32_t e_flags)
{
  switch ( e_machine )
  {
    case em_m68k:
      print_m68k_flags(e_flags);
      break;
    // The two Cisco router machines are MIPS based and share its flag layout.
    case em_mips:
    case em_cisco7200:
    case em_cisco3620:
      print_mips_flags(e_flags);
      break;
    case em_ppc:
      print_ppc_flags(e_flags);
      break;
    case em_ppc64:
      print_ppc64_flags(e_flags);
      break;
    case em_v800:
      print_rh850_flags(e_flags);
      break;
    case em_arm:
      print_arm_flags(e_flags);
      break;
    case em_sh:
      print_sh_flags(e_flags);
      break;
    case em_arc:
    case em_arc_compact:
    case em_arcv2:
      print_arc_flags(e_flags);
      break;
    case em_h8_300:
    case em_h8_300h:
    case em_h8s:
      // The machine is passed on because the three H8 values share a decoder that treats H8S
      // differently.
      print_h8_flags(e_machine, e_flags);
      break;
    case em_avr:
      print_avr_flags(e_flags);
      break;
    // The standard V850 number 87 and the older 0x9080 lead to the same decoder. The other NEC
    // V850 values in machine_names have none and print nothing.
    case em_v850:
    case em_v850_old:
      print_v850_flags(e_flags);
      break;
    case em_mn10300:
      print_mn10300_flags(e_flags);
      break;
    case em_c166:
      print_c166_flags(e_flags);
      break;
    case em_m16c:
    case em_m32c:
      print_m16c_flags(e_machine, e_flags);
      break;
    // A machine without a decoder, such as em_aarch64 or em_ia64, prints nothing, even if its
    // flags are not zero.
    default:
      break;
  }
}
