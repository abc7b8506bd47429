// The -t walk's link to the COFF reader. Until the COFF reader provides them, the weak
// definitions below stand in: no member is a short import and nothing is collected.
#include "ar_coff_services.hpp"

__attribute__((weak)) const char *is_short_import_object(const void *, uint64_t, int, bool)
{
  return nullptr;
}

__attribute__((weak)) void out_ulx_symbol(const char *, const char *, int32_t, bool)
{
}

void ar_parse_coff_import(linput_t *, const uint8_t *, size_t)
{
}
