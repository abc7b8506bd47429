// Little helpers that pick integers out of raw record bytes in either byte order.
#pragma once
#include <cstdint>
#include <cstring>
#include "../../support/text.hpp"

namespace coff_bytes {
inline uint32_t host32(const uint8_t *p) { uint32_t v; memcpy(&v, p, 4); return v; }
inline int nonzero_bytes(const uint8_t *p, size_t n)
{
  int k = 0;
  for ( size_t i = 0; i < n; i++ )
    if ( p[i] != 0 )
      k++;
  return k;
}
inline uint16_t bswap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t bswap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t bswap64(uint64_t v) { return __builtin_bswap64(v); }
}  // namespace coff_bytes
