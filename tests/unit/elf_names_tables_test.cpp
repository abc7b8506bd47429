/*
 * Checks the lookups that turn numeric ELF codes into display names, and the one that maps a
 * machine number to a processor family. Each test walks a table of inputs and exact answers and
 * adds the input to the failure message. Lookups that depend on both OS ABI and machine share one
 * row type and one checking helper. For a code without a name some lookups answer null and others
 * a fixed text, and the tables pin down which.
 */
#include <gtest/gtest.h>
#include <string>
#include "formats/elf/elf_names.hpp"

namespace {

std::string text_or_none(const char *s) { return s != nullptr ? s : "<none>"; }

// A value whose name depends on the OS ABI and the machine: section and segment types, dynamic tags.
struct abi_name_case_t {
  uint8_t osabi;
  uint16_t machine;
  uint64_t value;
  const char *want;
};

// value_t is deduced from the name function, and the 64-bit table value is cast to it before the
// call, so lookups of different widths can share this helper.
template <typename value_t, size_t n>
void expect_abi_names(const char *(*name_of)(uint8_t, uint16_t, value_t), const abi_name_case_t (&cases)[n])
{
  // The ABI is streamed as int because a uint8_t would print as a character.
  for ( auto &c : cases )
    EXPECT_EQ(text_or_none(name_of(c.osabi, c.machine, value_t(c.value))), c.want)
        << int(c.osabi) << " " << c.machine << " " << std::hex << c.value;
}

TEST(ElfNames, FileTypes)
{
  // Both ends of the range 0xFF00 to 0xFFFF have a generic name, but codes inside it need the
  // right machine: 0xFF80 is "PS2 IRX" for machine 8 and "Unknown" for 62.
  struct {
    uint16_t type, machine;
    const char *want;
  } cases[] = {
      {0, 62, "None"},
      {1, 62, "Relocatable"},
      {2, 3, "Executable"},
      {3, 62, "Shared object"},
      {4, 62, "Core file"},
      {0xFF00, 62, "Processor specific"},
      {0xFFFF, 40, "Processor specific"},
      {0xFF80, 8, "PS2 IRX"},
      {0xFF80, 62, "Unknown"},
      {0xFFA0, 8, "PSP executable"},
      {0xFFA0, 21, "Unknown"},
      {0xFFA4, 21, "Sony PS3 PRX file"},
      {0xFFA4, 8, "Unknown"},
      {5, 62, "Unknown"},
      {0xFEFF, 62, "Unknown"},
  };
  for ( auto &c : cases )
    EXPECT_STREQ(elf_type_name(c.type, c.machine), c.want) << c.type << " " << c.machine;
}

TEST(ElfNames, OsAbi)
{
  // The machine can matter here too: ABI 102 has a name with machine 21 and is "Unknown" with 20.
  struct {
    uint8_t osabi;
    uint16_t machine;
    const char *want;
  } cases[] = {
      {0, 62, "UNIX System V ABI"},
      {3, 62, "GNU/Linux"},
      {5, 62, "Unknown"},
      {6, 2, "Solaris"},
      {14, 62, "Hewlett-Packard Non-Stop Kernel"},
      {15, 62, "Amiga Research OS"},
      {16, 62, "Unknown"},
      {97, 40, "ARM"},
      {102, 21, "PS3 Cell OS lv2"},
      {102, 20, "Unknown"},
      {255, 40, "Standalone (embedded) application"},
      {254, 40, "Unknown"},
  };
  for ( auto &c : cases )
    EXPECT_STREQ(osabi_name(c.osabi, c.machine), c.want) << int(c.osabi);
}

TEST(ElfNames, Machines)
{
  // Gaps such as 11, 121 and 204 must give null, not a text like "Unknown".
  struct {
    uint16_t machine;
    const char *want;
  } cases[] = {
      {0, "<No machine>"},
      {1, "AT & T WE 32100"},
      {3, "Intel 386"},
      {11, "<none>"},
      {36, "NEC V800 or Renesas RH850"},
      {39, "Motorola M*Core"},
      {62, "x86-64"},
      {121, "<none>"},
      {182, "Intel Reserved (182)"},
      {183, "ARM64"},
      {203, "XMOS xCORE"},
      {204, "<none>"},
      {243, "Risc-V"},
      {28924, "NEC v850E"},
      {29947, "NEC v850E3V5"},
      {36901, "PowerPC"},
      {36902, "DEC Alpha"},
      {36992, "NEC V850"},
      {41872, "IBM S/390 (old magic)"},
      {0xFFFF, "<none>"},
  };
  for ( auto &c : cases )
    EXPECT_EQ(text_or_none(machine_name(c.machine)), c.want) << c.machine;
}

TEST(ElfNames, SectionTypes)
{
  // The same number changes its name with the ABI (0x6FFFFFF6 under 0 and 6) or with the machine
  // (0x70000003 for 40, 8 and 62).
  const abi_name_case_t cases[] = {
      {0, 62, 0, "NULL"},
      {0, 62, 12, "COMDAT"},
      {0, 62, 13, "<none>"},
      {0, 62, 18, "SYMTAB_SHNDX"},
      {0, 62, 0x6FFFFFFE, "VERNEEDED"},
      {0, 62, 0x6FFFFFFF, "VERSYMBOL"},
      {0, 62, 0x6FFFFFF6, "GNU_HASH"},
      {6, 62, 0x6FFFFFF6, "SUNW_SIGNATURE"},
      {6, 62, 0x6FFF4700, "<none>"},
      {3, 62, 0x6FFF4703, "GNU_INCREMENTAL_GOT_PLT"},
      {6, 2, 0x6FFFFFEE, "SUNW_ancillary"},
      {0, 2, 0x6FFFFFEE, "<none>"},
      {0, 40, 0x70000003, "ARM_ATTRIBUTES"},
      {0, 183, 0x70000003, "ARM_ATTRIBUTES"},
      {0, 8, 0x70000003, "MIPS_GPTAB"},
      {0, 62, 0x70000003, "<none>"},
      {0, 40, 0x60000002, "ANDROID_RELA"},
      {0, 62, 0x60000002, "<none>"},
      {0, 8, 0x7FFFF421, "MIPS_DVP_OVERLAY"},
      {0, 21, 0x700000A4, "PRXRELA"},
      {0, 20, 0x700000A4, "<none>"},
  };
  expect_abi_names(section_type_name, cases);
}

TEST(ElfNames, SegmentTypes)
{
  // 0x6474E551 is "STACK" under ABI 0 but has no name under ABI 6 with machine 2, where 0x6FFFFFFB
  // takes that name.
  const abi_name_case_t cases[] = {
      {0, 62, 1, "LOAD"},
      {0, 62, 7, "TLS"},
      {0, 62, 8, "<none>"},
      {0, 62, 0x6474E550, "EH_FRAME"},
      {0, 62, 0x65041580, "PAX-FLAG"},
      {0, 62, 0x6474E551, "STACK"},
      {0, 62, 0x6474E552, "RO-AFTER"},
      {0, 62, 0x6474E553, "<none>"},
      {6, 2, 0x6474E551, "<none>"},
      {6, 2, 0x6FFFFFFB, "STACK"},
      {6, 2, 0x6464E550, "UNWIND"},
      {0, 50, 0x60000016, "HP_LINKER_FOOTPRINT"},
      {0, 50, 0x70000001, "IA_64_UNWIND"},
      {0, 8, 0x70000003, "ABIFLAGS"},
      {0, 8, 0x700000A1, "PSPREL2"},
      {0, 40, 0x70000001, "EXIDX"},
      {0, 183, 0x70000000, "ARCHEXT"},
      {0, 62, 0x70000001, "<none>"},
      {0, 21, 0x700000A4, "PRXRELA"},
  };
  expect_abi_names(segment_type_name, cases);
}

TEST(ElfNames, DynamicTags)
{
  // 0x17FFFFFFF has the same low 32 bits as DT_FILTER, so it fails if the tag is ever cut to 32
  // bits. For 0x60000010, ABI 6 takes precedence over the name that machine 40 gives, while
  // 0x70000005 still goes by machine under ABI 6.
  const abi_name_case_t cases[] = {
      {0, 62, 0, "DT_NULL"},
      {0, 62, 30, "DT_FLAGS"},
      {0, 62, 31, "<none>"},
      {0, 62, 32, "DT_PREINIT_ARRAY"},
      {0, 62, 33, "DT_PREINIT_ARRAYSZ"},
      {0, 62, 34, "<none>"},
      {0, 62, 0x6FFFFEF5, "DT_GNU_HASH"},
      {0, 62, 0x6FFFFFFB, "DT_FLAGS_1"},
      {0, 62, 0x7FFFFFFF, "DT_FILTER"},
      {0, 62, 0x17FFFFFFFull, "<none>"},
      {0, 40, 0x60000010, "DT_ANDROID_RELSZ"},
      {6, 40, 0x60000010, "DT_SUNW_CAP"},
      {6, 62, 0x6000002B, "DT_SUNW_NXSTACK"},
      {0, 62, 0x6000002B, "<none>"},
      {0, 50, 0x60000014, "DT_PLT"},
      {0, 50, 0x70000000, "DT_IA_64_PLT_RESERVE"},
      {0, 20, 0x70000000, "DT_PPC_GOT"},
      {0, 21, 0x70000000, "<none>"},
      {0, 8, 0x70000016, "DT_MIPS_RLD_MAP"},
      {0, 8, 0x70000034, "DT_MIPS_RWPLT"},
      {0, 8, 0x70000015, "<none>"},
      {6, 8, 0x70000005, "DT_MIPS_FLAGS"},
      {0, 62, 0x6FFFFD00, "DT_VALRNGLO"},
      {0, 62, 0x6FFFFE00, "DT_ADDRRNGLO"},
  };
  expect_abi_names(dyn_tag_name, cases);
}

TEST(ElfNames, MipsOptionKinds)
{
  // Just the low byte of the kind selects the name: 0x101 reads as 1, "REGINFO".
  struct {
    uint32_t kind;
    const char *want;
  } cases[] = {
      {0, "NULL"},     {1, "REGINFO"},     {9, "GP_GROUP"},   {11, "PAGESIZE"},
      {12, "unknown"}, {0x101, "REGINFO"}, {0xFF, "unknown"},
  };
  for ( auto &c : cases )
    EXPECT_STREQ(mips_option_kind_name(c.kind), c.want) << c.kind;
}

TEST(ElfNames, ProcessorFamilies)
{
  // -1 means that no family is known, so the result has to stay signed; 0 is a real family, shared
  // by 62, 3 and 6.
  struct {
    uint16_t machine;
    int32_t want;
  } cases[] = {
      {62, 0},  {3, 0},      {6, 0},      {183, -1}, {40, 13},  {8, 12},  {25, 12}, {21, 15},
      {43, 23}, {36902, 24}, {28927, 55}, {87, 55},  {195, 63}, {22, 70}, {0, -1},  {243, -1},
  };
  for ( auto &c : cases )
    EXPECT_EQ(machine_to_proc_family(c.machine), c.want) << c.machine;
}

} // namespace
