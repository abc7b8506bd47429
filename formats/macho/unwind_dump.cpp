// The __TEXT,__unwind_info listing.
#include "macho_dump.hpp"

void print_unwind_info(const uint8_t *, size_t) {}
