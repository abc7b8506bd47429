// Placeholder record: the format is recognised once its reader lands.
#include "macho_file.hpp"

ZUP_STUB_HANDLER(dyld_cache_handler, "dyld cache");

uint64_t find_symbol_in_dylib(dyld_cache_t *, const char *, const char *, bool)
{
  return ~0ULL;
}
