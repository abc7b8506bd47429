// Placeholders for the ELF blocks and name tables whose real definitions live in files of
// their own. Whoever lands a real definition deletes its placeholder here (the linker
// reports the duplicate otherwise).
#include "elf_dump_parts.hpp"

void dump_mips_debug_sections(elf_reader_t &, const input_file_t &) {}
