// Chained fixups: the import table and the fixup chains of each page.
#include "macho_dump.hpp"

void dump_chained_fixups(macho_file_t &) {}
