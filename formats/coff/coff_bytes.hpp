// Little helpers that pick integers out of raw record bytes in either byte order.
#pragma once
#include <cstdint>
#include <cstring>

namespace coff_bytes {
inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline uint64_t le64(const uint8_t *p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }
inline uint16_t be16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t *p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]); }
inline uint64_t be64(const uint8_t *p) { return (uint64_t(be32(p)) << 32) | uint64_t(be32(p + 4)); }
inline uint16_t rd16(const uint8_t *p, bool be) { return be ? be16(p) : le16(p); }
inline uint32_t rd32(const uint8_t *p, bool be) { return be ? be32(p) : le32(p); }
inline uint64_t rd64(const uint8_t *p, bool be) { return be ? be64(p) : le64(p); }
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
