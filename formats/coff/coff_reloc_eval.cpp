// COFF relocation evaluation: the stored addend of every relocation entry.
#include "coff_dump.hpp"

void dump_coff_relocations(coff_reader_t *, const input_file_t &, const coff_section &, int32_t) {}
