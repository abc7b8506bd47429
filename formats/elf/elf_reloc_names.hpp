// Names of ELF relocation types, per processor family (chosen by e_machine).
// Every returned name is a constant text; a type without a name is "Unknown".
#pragma once
#include <cstdint>

const char *reloc_type_name(uint16_t e_machine, uint32_t type);

// The second and third type and the special symbol of a 64-bit MIPS relocation:
// info holds r_type in bits 0-7, r_type2 in 8-15, r_type3 in 16-23 and r_ssym in 24-31.
// Prints zero, one or two lines; the caller has printed the first type already.
void print_mips64_reloc_types(uint16_t e_machine, uint32_t info);

const char *arm_reloc_name(uint32_t type);
const char *ppc_reloc_name(uint32_t type);
const char *sh_reloc_name(uint32_t type);
const char *aarch64_reloc_name(uint32_t type);
const char *riscv_reloc_name(uint32_t type);
const char *xtensa_reloc_name(uint32_t type);
