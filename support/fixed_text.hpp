// Names kept in fixed-size fields or counted buffers that may end early with a NUL (Mach-O
// segment names, OMF and COFF short names): shown as "%.*s" would show them, escaped.
#pragma once
#include <cstring>
#include "support/printable.hpp"

inline printable_t printable_field(const char *text, size_t size) { return printable_t(text, strnlen(text, size)); }
inline printable_t printable_field(const unsigned char *text, size_t size)
{
  return printable_field(reinterpret_cast<const char *>(text), size);
}
