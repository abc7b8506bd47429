// The XCOFF loader section listing.
#include "coff_dump.hpp"

void dump_xcoff_loader(coff_reader_t *, uint8_t *, uint64_t) {}
void dump_xcoff64_loader(coff_reader_t *, uint8_t *, uint64_t) {}
