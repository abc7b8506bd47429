// Names of the numeric ELF header, section, segment and dynamic fields, and the e_flags decoder.
// All names are constant texts owned by the program; nothing here allocates.
#pragma once
#include <cstdint>
#include "support/memory.hpp"

// e_type; never null.
const char *elf_type_name(uint16_t e_type, uint16_t e_machine);
// EI_OSABI; never null.
const char *osabi_name(uint8_t osabi, uint16_t e_machine);
// e_machine; null when the machine has no name.
const char *machine_name(uint16_t e_machine);
// sh_type; null when it has no name.
const char *section_type_name(uint8_t osabi, uint16_t e_machine, uint32_t sh_type);
// The name, or the number as "%X" when there is none.
void section_type_text(str_t &out, uint8_t osabi, uint16_t e_machine, uint32_t sh_type);
// p_type; null when it has no name.
const char *segment_type_name(uint8_t osabi, uint16_t e_machine, uint32_t p_type);
// The name, or the number as "%08X" when there is none.
void segment_type_text(str_t &out, uint8_t osabi, uint16_t e_machine, uint32_t p_type);
// d_tag (full width); null when it has no name.
const char *dyn_tag_name(uint8_t osabi, uint16_t e_machine, uint64_t d_tag);
// Kind of a .MIPS.options record; only the low 8 bits count; never null.
const char *mips_option_kind_name(uint32_t kind);
// Prints the decoded processor-specific e_flags bits; nothing for machines without a decoder.
void print_eflags(uint16_t e_machine, uint32_t e_flags);
// Processor family number of a machine, -1 when none.
int32_t machine_to_proc_family(uint16_t e_machine);
