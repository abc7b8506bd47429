// Small checked reads shared by the MZ, NE and LX dumps: every short read is fatal.
#pragma once
#include <cstdint>
#include <cstdio>
#include "support/input_file.hpp"
#include "support/linput.hpp"
#include "support/text.hpp"

// Seeks to base + off. An offset no stream can reach leaves the stream at its end, so the
// next read comes up short instead of reading from wherever the stream happened to stand.
inline void win16_seek(const input_file_t &f, int64_t off)
{
  int64_t pos = int64_t(f.base) + off;
  if ( off < 0 || pos < 0 || linput_seek(f.li, pos, SEEK_SET) < 0 )
    linput_seek(f.li, 0, SEEK_END);
}

// The stream position counted from the object's start.
inline int64_t win16_tell(const input_file_t &f) { return linput_tell(f.li) - int64_t(f.base); }

inline uint8_t win16_u8(const input_file_t &f)
{
  uint8_t b;
  read_exact(f, &b, 1);
  return b;
}

inline uint16_t win16_u16(const input_file_t &f)
{
  uint8_t b[2];
  read_exact(f, b, 2);
  return load_le16(b);
}

inline uint32_t win16_u32(const input_file_t &f)
{
  uint8_t b[4];
  read_exact(f, b, 4);
  return load_le32(b);
}

// value << shift in 64 bits; a shift of 64 or more leaves nothing.
inline uint64_t win16_shl(uint64_t value, uint32_t shift) { return shift < 64 ? value << shift : 0; }
