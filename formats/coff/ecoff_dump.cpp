// ECOFF symbolic information and the Alpha dynamic sections.
#include "coff_dump.hpp"

void dump_ecoff_symbolic(coff_reader_t *, const input_file_t &) {}
void dump_alpha_dynamic(coff_reader_t *, const input_file_t &) {}
void dump_mdebug_section(linput_t *, const coff_file_header &, bool) {}
