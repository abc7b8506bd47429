// Placeholders for the ELF blocks and name tables whose real definitions live in files of
// their own. Whoever lands a real definition deletes its placeholder here (the linker
// reports the duplicate otherwise).
#include "elf_dump_parts.hpp"

const char *elf_type_name(const elf_reader_t &) { return "Unknown"; }
const char *osabi_name(const elf_reader_t &) { return "Unknown"; }
const char *machine_name(const elf_reader_t &) { return nullptr; }
const char *section_type_name(const elf_sections_t &, uint32_t) { return nullptr; }
void section_type_text(str_t &out, const elf_sections_t &, uint32_t sh_type) { str_sprintf(out, "%X", sh_type); }
const char *segment_type_name(const elf_reader_t &, uint32_t) { return nullptr; }
void segment_type_text(str_t &out, const elf_reader_t &, uint32_t p_type) { str_sprintf(out, "%08X", p_type); }
const char *dyn_tag_name(const elf_reader_t &, uint64_t) { return nullptr; }
void print_eflags(uint16_t, uint32_t) {}
const char *reloc_type_name(const elf_reader_t &, uint32_t) { return "Unknown"; }
void print_mips64_reloc_types(const elf_reader_t &, uint32_t) {}

void dump_call_frame_info(elf_reader_t &) {}
void dump_attributes(elf_reader_t &, uint32_t, uint32_t) {}
void dump_extension_records(elf_reader_t &, const input_file_t &) {}
void dump_section_groups(elf_reader_t &) {}
void dump_mips_debug_sections(elf_reader_t &, const input_file_t &) {}
void dump_mips_sections(elf_reader_t &) {}
