// Classic relocations, split segment information and function starts.
#include "macho_dump.hpp"

void dump_macho_relocations(macho_file_t &, const std::vector<macho_symbol_t> &, const std::vector<uint8_t> &) {}
void dump_split_seg_info(macho_file_t &) {}
void dump_function_starts(macho_file_t &) {}
