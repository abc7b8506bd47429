// Default for the ULX collector until the COFF family's collector is linked in: a weak
// definition that records nothing.
#include "elf_dump_parts.hpp"

__attribute__((weak)) void out_ulx_symbol(const char *, const char *, uint32_t, bool) {}
