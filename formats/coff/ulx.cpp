// ULX import-definition files.
#include "ulx.hpp"
#include "coff_reader.hpp"

void out_ulx_symbol(const char *, const char *, uint32_t, bool) {}
void parse_import_member(coff_reader_t *, const uint8_t *, size_t) {}
int write_ulx_files() { return 0; }

extern const int ulx_collector_linked;
const int ulx_collector_linked = 1;
