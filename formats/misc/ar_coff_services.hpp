// What the AR -t member walk needs of the COFF reader and the ULX collector.
#pragma once
#include <cstddef>
#include <cstdint>
struct linput_t;

// The machine's name when the bytes are a Windows short import member, else nullptr.
const char *is_short_import_object(const void *hdr20, uint64_t member_size, int row, bool accept_unknown);
// Records one imported symbol for the ULX file of that DLL.
void out_ulx_symbol(const char *dll, const char *symbol, int32_t ordinal, bool no_decoration);

// An old-style COFF import member: a COFF reader over li hands the bytes to the import parser.
void ar_parse_coff_import(linput_t *li, const uint8_t *bytes, size_t size);
