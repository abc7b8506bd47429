// Symbol-table listings: symbols, module table, table of contents, reference table and
// the indirect symbols of pointer and stub sections.
#include "macho_dump.hpp"

void print_macho_symbols(const std::vector<macho_symbol_t> &, const std::vector<uint8_t> &,
                         const std::vector<std::string> &) {}
void dump_module_table(macho_file_t &, const std::vector<uint8_t> &) {}
void dump_toc(macho_file_t &, const std::vector<macho_symbol_t> &, const std::vector<uint8_t> &) {}
void dump_reference_table(macho_file_t &, const std::vector<macho_symbol_t> &, const std::vector<uint8_t> &) {}
void dump_indirect_symbols(macho_file_t &, const std::vector<macho_symbol_t> &, const std::vector<uint8_t> &,
                           std::vector<uint32_t> &) {}
void dump_cache_local_symbols(linput_t *, uint64_t, uint64_t, bool, bool) {}
