// Placeholders for the ELF blocks and name tables whose real definitions live in files of
// their own. Whoever lands a real definition deletes its placeholder here (the linker
// reports the duplicate otherwise).
#include "elf_dump_parts.hpp"

void dump_call_frame_info(elf_reader_t &) {}
void dump_attributes(elf_reader_t &, uint32_t, uint32_t) {}
void dump_extension_records(elf_reader_t &, const input_file_t &) {}
void dump_section_groups(elf_reader_t &) {}
void dump_mips_debug_sections(elf_reader_t &, const input_file_t &) {}
void dump_mips_sections(elf_reader_t &) {}
