/*
 * Checks the lookup that names a relocation type from the machine number and the type, and the
 * lookups for single families that take the type alone. The first test goes through one table
 * covering many machines and picks values at the edges of ranges, in gaps and at types with
 * special names. The second calls some of the family functions directly. In both, a type without a
 * name has to give the text "Unknown" and not null.
 */
#include <gtest/gtest.h>
#include "formats/elf/elf_reloc_names.hpp"

namespace {

TEST(ElfRelocNames, Lookup)
{
  // Machines can share names or differ on the same type: 88 reads the same for 2 and 18, while 37
  // has its own name for 20 and for 21. Two types may also share one name, as 0 and 256 do for
  // machine 183. Type 256 for machine 62 must stay "Unknown", which fails if the type is cut to 8
  // bits and becomes 0. Neighbours such as 117 and 118 for machine 21 fix where a run of names
  // ends.
  struct { uint16_t machine; uint32_t type; const char *want; } cases[] = {
    {0, 1, "Unknown"}, {6, 1, "Unknown"}, {70, 1, "Unknown"},
    {2, 88, "R_SPARC_WDISP10"}, {18, 88, "R_SPARC_WDISP10"}, {43, 252, "R_SPARC_REV32"}, {43, 89, "Unknown"},
    {3, 7, "R_386_JMP_SLOT"}, {3, 12, "FIRST_INVALID_RELOC"}, {3, 13, "LAST_INVALID_RELOC"},
    {3, 43, "R_386_GOT32X"}, {3, 250, "R_386_GNU_VTINHERIT"}, {3, 44, "Unknown"},
    {4, 23, "R_68K_GNU_VTINHERIT"}, {4, 42, "R_68K_TLS_TPREL32"},
    {8, 3, "R_MIPS_REL"}, {8, 7, "R_MIPS_GPREL"}, {8, 9, "R_MIPS_GOT"}, {8, 11, "R_MIPS_CALL"},
    {8, 13, "Unknown"}, {8, 128, "Unknown"}, {8, 51, "R_MIPS_GLOB_DAT"}, {8, 65, "R_MIPS_PCLO16"},
    {8, 113, "R_MIPS16_PC16_S1"}, {8, 157, "R_MICROMIPS_HI0_LO16"}, {8, 173, "R_MICROMIPS_PC23_S2"},
    {8, 174, "Unknown"}, {8, 250, "R_MIPS_GNU_REL16_S2"}, {8, 254, "R_MIPS_GNU_VTENTRY"},
    {15, 26, "R_PARISC_DLTREL21L"}, {15, 96, "R_PARISC_DLTIND64"}, {15, 128, "R_PARISC_COPY"},
    {15, 57, "R_PARISC_LTOFF_FPTR32"}, {15, 50, "R_PARISC_PLTOFF21L"}, {15, 255, "Unknown"},
    {19, 7, "R_960_OPTCALLXA"},
    {20, 37, "R_PPC_ADDR30"}, {20, 106, "R_PPC_EMB_SDA_I16"}, {20, 107, "R_PPC_EMB_SDA2_I16"},
    {20, 191, "R_PPC_DIAB_LAST"}, {20, 232, "R_PPC_VLE_SDAREL_HA16D"}, {20, 246, "R_PPC_REL16DX_HA"},
    {20, 255, "R_PPC_TOC16"}, {20, 41, "Unknown"},
    {21, 18, "R_PPC64_PLTREL24"}, {21, 37, "R_PPC64_ADDR30"}, {21, 38, "R_PPC64_ADDR64"},
    {21, 116, "R_PPC64_REL24_NOTOC"}, {21, 117, "R_PPC64_ADDR64_LOCAL"}, {21, 118, "Unknown"},
    {21, 247, "R_PPC64_JMP_IREL"},
    {22, 13, "R_390_GOTOFF"}, {22, 62, "R_390_PC12DBL"}, {22, 65, "R_390_PLT24DBL"}, {22, 251, "R_390_GNU_VTENTRY"},
    {40, 4, "R_ARM_LDR_PC_G0"}, {40, 10, "R_ARM_THM_CALL"}, {40, 13, "R_ARM_TLS_DESC"},
    {40, 32, "R_ARM_ALU_PCREL7_0"}, {40, 39, "R_ARM_ROSEGREL32"}, {40, 115, "R_ARM_PRIVATE_3"},
    {40, 129, "R_ARM_THM_TLS_DESCSEQ16"}, {40, 135, "R_ARM_THM_ALU_ABS_G3_NC"}, {40, 136, "Unknown"},
    {40, 160, "R_ARM_IRELATIVE"}, {40, 253, "R_ARM_RABS32"},
    {42, 107, "R_SH_ABSphsa"}, {42, 255, "R_SH_64_PCREL"}, {42, 12, "Unknown"},
    {44, 29, "R_TRICORE_PCPTEXT"}, {44, 18, "Unknown"},
    {45, 1, "R_ARC_32"}, {45, 4, "R_ARC_32"}, {45, 14, "Unknown"},
    {46, 33, "R_H8_BPOS"}, {48, 141, "R_H8_OPscttop"}, {47, 5, "Unknown"},
    {50, 88, "R_IA64_SEGBASE"}, {50, 154, "R_IA64_LTOFF_TP22"}, {50, 1, "Unknown"},
    {53, 21, "R_M68HC11_RL_GROUP"}, {62, 39, "R_X86_64_PC32_BND"}, {62, 42, "R_X86_64_REX_GOTPCRELX"},
    {62, 251, "R_X86_64_GNU_VTENTRY"}, {62, 256, "Unknown"}, {67, 0, "R_ST9_none"},
    {83, 36, "R_AVR_32_PCREL"}, {84, 12, "R_FR_GNU_VTENTRY"}, {88, 64, "R_M32R_GOTOFF_LO"},
    {88, 46, "Unknown"}, {89, 34, "R_MN10300_ALIGN"}, {90, 7, "R_MN10200_PCREL24"},
    {93, 35, "R_AC_SECTOFF_U8"}, {195, 59, "R_ARC_GOT32"}, {195, 45, "Unknown"},
    {94, 20, "R_XTENSA_SLOT0_OP"}, {94, 34, "R_XTENSA_SLOT14_OP"}, {94, 49, "R_XTENSA_SLOT14_ALT"},
    {94, 7, "Unknown"}, {94, 62, "R_XTENSA_NDIFF32"},
    {117, 148, "R_M32C_OPmod"}, {120, 141, "R_M32C_OPscttop"}, {173, 18, "R_RX_DIR3U_PCREL"},
    {183, 0, "R_AARCH64_NONE"}, {183, 256, "R_AARCH64_NONE"}, {183, 257, "R_AARCH64_ABS64"},
    {183, 1032, "R_AARCH64_IRELATIVE"}, {183, 1028, "R_AARCH64_TLS_DTPREL64"},
    {183, 1029, "R_AARCH64_TLS_DTPMOD64"}, {183, 1030, "R_AARCH64_TLS_TPREL64"},
    {183, 572, "R_AARCH64_TLSLD_LDST128_DTPREL_Lo12"}, {183, 2, "Unknown"}, {183, 314, "Unknown"},
    {183, 188, "R_AARCH64_P32_IRELATIVE"},
    {243, 12, "Unknown"}, {243, 41, "R_RISCV_GNU_VTINHERIT"}, {243, 46, "R_RISCV_RVC_LUI"},
    {243, 58, "R_RISCV_IRELATIVE"}, {243, 59, "Unknown"},
    {36902, 41, "R_ALPHA_TPREL16"}, {36902, 42, "Unknown"},
  };
  // EXPECT_STREQ compares the characters, not the pointers, and reports a null result as a failure
  // instead of crashing.
  for (auto &c : cases)
    EXPECT_STREQ(reloc_type_name(c.machine, c.type), c.want) << c.machine << " " << c.type;
}

// These functions get no machine number, so the caller must already know the family: type 10 is
// "R_PPC_REL24" here, while the general lookup gives "R_ARM_THM_CALL" for 10 with machine 40.
TEST(ElfRelocNames, FamilyLookups)
{
  EXPECT_STREQ(arm_reloc_name(28), "R_ARM_CALL");
  EXPECT_STREQ(ppc_reloc_name(10), "R_PPC_REL24");
  EXPECT_STREQ(sh_reloc_name(1), "R_SH_DIR32");
  EXPECT_STREQ(aarch64_reloc_name(283), "R_AARCH64_CALL26");
  EXPECT_STREQ(riscv_reloc_name(19), "R_RISCV_CALL_PLT");
  EXPECT_STREQ(xtensa_reloc_name(8), "R_XTENSA_OP0");
  // A gap inside a family gives the same "Unknown" text as the general lookup.
  EXPECT_STREQ(xtensa_reloc_name(13), "Unknown");
}

} // namespace
