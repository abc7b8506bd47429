// The AR -t member walk's use of the COFF reader.
#pragma once
#include <cstddef>
#include <cstdint>
struct linput_t;

// An old-style COFF import member: a COFF reader over li hands the bytes to the import parser.
void ar_parse_coff_import(linput_t *li, const uint8_t *bytes, size_t size);
