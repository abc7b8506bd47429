// Compressed dynamic-loader information: rebase and bind opcodes and the export trie.
#include "macho_dump.hpp"

void dump_all_dyld_info(macho_file_t &) {}
bool print_bad_leb128(const uint8_t *, const uint8_t *) { return false; }
