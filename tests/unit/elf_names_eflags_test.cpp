/*
 * Checks the exact text printed for ELF header flags and for the additional relocation types of
 * 64-bit MIPS. The printers write to standard output, so two helpers capture what one call prints
 * and return it as a string. Tables then pair input numbers with the whole expected text,
 * including spaces and line ends. A change of wording or of the order of lines therefore fails a
 * row even when the decoding is right.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include "formats/elf/elf_names.hpp"
#include "formats/elf/elf_reloc_names.hpp"

namespace {

std::string eflags_text(uint16_t machine, uint32_t flags)
{
  // Text still waiting in the buffer has to leave before the capture starts, or it would be
  // counted as output of the call under test.
  fflush(stdout);
  testing::internal::CaptureStdout();
  print_eflags(machine, flags);
  // Pushes the printed text out of the buffer so that it is in the capture when that is read back.
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The machine is fixed at 8; only the packed type word varies.
std::string mips64_text(uint32_t info)
{
  fflush(stdout);
  testing::internal::CaptureStdout();
  print_mips64_reloc_types(8, info);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Printed when flag bits are left over after decoding. Which bits those are depends on the fields
// already read: for ARM, 0x400 means hard-float under EABI version 5 but is unknown under version
// 4.
const char unknown[] = "    (unknown bits present)\n";

// Some machines print whole lines and others only fragments that begin with a comma and have no
// line end, to continue a line already begun. The rows for 36, 87 and 36992 keep that difference,
// so a line end added there would break the line.
TEST(ElfEflags, Decoding)
{
  struct {
    uint16_t machine;
    // One word mixes single bits with numeric fields. For ARC, 0x1205 is core 5, ABI field 0x200
    // and a leftover 0x1000; for AVR, 0x85 is architecture 5 with the relaxation bit 0x80. A field
    // value without a name is printed as a number or as unknown, not skipped.
    uint32_t flags;
    // Lines follow the printer's order, not that of the bits: the ARM entry point, bit 2, comes
    // before the EABI version, but the float ABI comes after it.
    std::string want;
  } cases[] = {
      {62, 0xFFFFFFFF, ""},
      {183, 0x12345678, ""},
      // ARM: EABI road and the old road
      {40, 0x05000000, "    EABI version: 5\n"},
      {40, 0x05000200, "    EABI version: 5\n    Soft-float ABI\n"},
      {40, 0x05000400, "    EABI version: 5\n    Hard-float ABI\n"},
      {40, 0x05000402, "    Has entry point\n    EABI version: 5\n    Hard-float ABI\n"},
      {40, 0x04000400, std::string("    EABI version: 4\n") + unknown},
      {40, 0x05400002, "    Has entry point\n    EABI version: 5\n    LE-8 code\n"},
      {40, 0x00000000, "    APCS-32\n    FPA float format\n"},
      {40, 0x00000A0C,
       "    Interworking enabled\n    APCS-26\n    Maverick float format\n"
       "    Software floating-point\n"},
      {40, 0x00001000, std::string("    APCS-32\n    FPA float format\n") + unknown},
      // MIPS
      {8, 0x70001107,
       "    At least one .noreorder directive appears in the source.\n"
       "    File contains position independent code.\n"
       "    Code in file uses the standard calling sequence for calling position independent code.\n"
       "    Code compiled for a 64-bit machine in 32-bit mode (32-bits wide registers)\n"
       "    MIPS architecture: MIPS32 Release 2\n    ABI used: o32\n"},
      {8, 0x00000040, std::string("    MIPS architecture: MIPS I\n") + unknown},
      {8, 0x90000000, "    MIPS architecture: unknown (0x90000000)!\n"},
      {25, 0x0D000000,
       "    MIPS architecture: MIPS I\n    MIPS architectural extensions used:\n"
       "     MDMX multimedia extensions\n     MIPS16 ISA extensions\n Unknown extensions present (0x01000000)\n"},
      {30, 0x00925000,
       "    MIPS architecture: MIPS I\n    ABI used: unknown ABI (0x00005000)\n"
       "    Machine variant: R5900 (Sony PlayStation 2 Emotion Engine)\n"},
      {8, 0x00930000, "    MIPS architecture: MIPS I\n    Machine variant: unknown (0x00930000)"},
      // PowerPC
      {20, 0x80018000, "    Embedded ABI (EABI)\n    -mrelocatable\n    -mrelocatable-lib\n"},
      {20, 0x00000001, unknown},
      {21, 2, "PowerPC64 ABI:revised (V2) ABI\n"},
      {21, 1, "PowerPC64 ABI:original (AIX) ABI\n"},
      {21, 7, "PowerPC64 ABI:(unknown bits present)\n"},
      // RH850 fragments
      {36, 0xF0000000, "RH850 ABI, FPU not used, regmode: COMMON, r4 not used, r30 not used, r5 not used, r2 not used"},
      {36, 0x00108121,
       ",  V3 architecture, r30 not used, r5 not used"
       ", double precision FPU, regmode:22, r4 fixed, r2 free"},
      // SuperH, ARC, H8, AVR
      {42, 9, "    Architecture: SH-4\n"},
      {42, 0x27, std::string("    Architecture: unknown (0x00000007)!\n") + unknown},
      {45, 0x100, "    File contains position independent code\n"},
      {93, 0x1205, std::string(" ARC core:  ARC EM\n ARC  ABI:  v2 syscall ABI\n") + unknown},
      {195, 0x509,
       "    File contains position independent code\n ARC core:   unknown(0x09)\n ARC  ABI:   unknown(0x000500)\n"},
      {46, 0x00810000, "    CPU variant: H8/300H\n"},
      {47, 0x00000001, std::string("    CPU variant: ") + unknown},
      {48, 0x00000022, "    CPU variant: H8SX middle mode\n"},
      {48, 0x00000023, std::string("    CPU variant: UNKNOWN (mach=0x00000023)\n") + unknown},
      {48, 0x00870000, "    CPU variant: UNKNOWN (mach=0x00870000)\n"},
      {83, 0x85,
       "    CPU variant: avr5  - enhanced AVR core with up to 128K program memory\n"
       "    file prepared for linker relaxation\n"},
      {83, 0x107, std::string("    CPU variant: UNKNOWN (avr:7)\n") + unknown},
      // V850, MN10300, C16x, M16C/M32C, 68000
      {87, 0x30000000, ", v850e2"},
      {36992, 0x50000000, ", unknown v850 architecture variant: 50000000"},
      {89, 0x00820000, "    CPU variant: AM33\n"},
      {89, 0x00000001, std::string("    CPU variant: unknown (0x00000000)!\n") + unknown},
      {116, 0x00001802,
       "    Core: Infineon C16x\n    Data model: not defined\n    Code model: not defined\n"
       "    Stack model: user stack\n    Float model: doubles are treated as single precision\n"},
      {116, 0x00000020,
       std::string("    Core: not defined\n    Data model: far data\n    Code model: not defined\n"
                   "    Stack model: system stack\n    Float model: doubles are treated as double precision\n") +
           unknown},
      {117, 1, "    CPU variant: R8C(16bit)\n"},
      {120, 2, "    CPU variant: M32C/90\n"},
      {120, 3, "    CPU variant: <unknown>\n"},
      {4, 0x00810000, "    Architecture variant: CPU32\n"},
      {4, 0x00000092,
       "    ColdFire ISA version: ISA_A\n    ColdFire MAC variant: MAC\n"
       "    unknown ColdFire flag (0x80)\n"},
      {4, 0x0000004B,
       "    ColdFire ISA version: unknown (0x0000000B)!\n    ColdFire MAC variant: none\n"
       "    ColdFire floating instructions present\n"},
      {4, 0x00000100, unknown},
  };
  for ( auto &c : cases )
    EXPECT_EQ(eflags_text(c.machine, c.flags), c.want) << c.machine << " " << std::hex << c.flags;
}

// The word packs four bytes. The lowest is the first type and is not printed here; the next two
// are the second and third types, and the top one is the special symbol. So 0x01061812 prints 18
// with symbol 01, then 06.
TEST(ElfRelocNames, Mips64ExtraTypes)
{
  struct {
    // A zero type prints no line, and the symbol appears only beside the second type. That is why
    // 0xFF000012 prints nothing and 0x00050000 prints its third type without brackets. Unnamed
    // types and symbols still show their number.
    uint32_t info;
    std::string want;
  } cases[] = {
      {0x00000012, ""},
      {0xFF000012, ""},
      {0x00050000, "                -> (05 R_MIPS_HI16          )\n"},
      {0x01061812, "                -> (18 R_MIPS_SUB           ) [01 RSS_GP   ]\n"
                   "                -> (06 R_MIPS_LO16          )\n"},
      {0x00001A12, "                -> (1A R_MIPS_INSERT_B      ) [00 RSS_UNDEF]\n"},
      {0x07000D00, "                -> (0D Unknown              ) [07 ??       ]\n"},
  };
  for ( auto &c : cases )
    EXPECT_EQ(mips64_text(c.info), c.want) << std::hex << c.info;
}

} // namespace
