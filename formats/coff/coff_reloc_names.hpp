// Relocation type names of the COFF numberings; nullptr for a type a table does not know.
#pragma once
#include <cstdint>

typedef const char *(*coff_reloc_name_fn)(int32_t type);

const char *coff_arm64_reloc_name(int32_t type);
const char *coff_mips_reloc_name(int32_t type);
const char *coff_alpha_reloc_name(int32_t type);
const char *coff_ppc_reloc_name(int32_t type);
const char *coff_sh_reloc_name(int32_t type);
const char *coff_arm_reloc_name(int32_t type);
const char *coff_i386_reloc_name(int32_t type);
const char *coff_amd64_reloc_name(int32_t type);
const char *coff_generic_reloc_name(int32_t type);
const char *coff_tic6x_reloc_name(int32_t type);
const char *coff_tic54x_reloc_name(int32_t type);
const char *coff_tic3x_reloc_name(int32_t type);
const char *coff_tic55x_reloc_name(int32_t type);
const char *xcoff_reloc_description(int32_t type);
const char *coff_gnu_sh_reloc_name(int32_t type);
const char *coff_h8_reloc_name(int32_t type);
const char *coff_z8k_reloc_name(int32_t type);
const char *coff_epoc_arm_reloc_name(int32_t type);
const char *ecoff_alpha_reloc_name(int32_t type);
const char *coff_i960_reloc_name(int32_t type);
const char *coff_no_reloc_name(int32_t type);
// The table for a section's relocations, by machine magic, TI processor code and byte order.
coff_reloc_name_fn select_coff_reloc_namer(uint16_t magic, int ti_code, bool swapped);
