// Numbers, encodings and text utilities.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/types.h>
#include "memory.hpp"

char *copy_string(char *dst, const char *src, size_t size);
char *copy_string_end(char *dst, const char *src, size_t size); // answers the NUL written
char *append_string(char *dst, const char *src, size_t size);
char *next_token(char *text, const char *delims, char **state);
char *lowercase_string(char *text);
char *replace_char(char *text, char from, char to);
char *trim_trailing_space(char *text);

void swap_bytes(void *dst, const void *src, size_t size);
uint64_t swap64(uint64_t v);
uint32_t swap32(uint32_t v);
uint16_t swap16(uint16_t v);
void swap128(void *value);
void *reverse_bytes(void *buf, size_t len);

// Integers copied out of raw record bytes as the host stores them, for records whose byte
// order is settled elsewhere (swapped after the load, or read on a host of the file's order).
inline uint16_t load_host16(const void *p)
{
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline uint32_t load_host32(const void *p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline uint64_t load_host64(const void *p)
{
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Integers of raw record bytes in a fixed byte order, whatever the host's.
inline uint16_t load_le16(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return uint16_t(b[0] | (b[1] << 8));
}
inline uint32_t load_le32(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint64_t load_le64(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return uint64_t(load_le32(b)) | (uint64_t(load_le32(b + 4)) << 32);
}
inline uint16_t load_be16(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return uint16_t((b[0] << 8) | b[1]);
}
inline uint32_t load_be32(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
inline uint64_t load_be64(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return (uint64_t(load_be32(b)) << 32) | uint64_t(load_be32(b + 4));
}
// A little-endian integer of n bytes (at most 8).
inline uint64_t load_le(const void *p, size_t n)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  switch ( n ) // the record widths, each by one load
  {
    case 2:
      return load_le16(p);
    case 4:
      return load_le32(p);
    case 8:
      return load_le64(p);
    default:
      break;
  }
  uint64_t v = 0;
  for ( size_t i = n; i-- > 0; )
    v = v << 8 | b[i];
  return v;
}
// The same in the order a file declares: big_endian puts the most significant byte first.
inline uint16_t load_u16(const void *p, bool big_endian) { return big_endian ? load_be16(p) : load_le16(p); }
inline uint32_t load_u32(const void *p, bool big_endian) { return big_endian ? load_be32(p) : load_le32(p); }
inline uint64_t load_u64(const void *p, bool big_endian) { return big_endian ? load_be64(p) : load_le64(p); }
// An integer of n bytes (at most 8) in the order a file declares.
inline uint64_t load_uint(const void *p, size_t n, bool big_endian)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  uint64_t v = 0;
  if ( !big_endian )
    return load_le(p, n);
  switch ( n )
  {
    case 2:
      return load_be16(p);
    case 4:
      return load_be32(p);
    case 8:
      return load_be64(p);
    default:
      break;
  }
  for ( size_t i = 0; i < n; i++ )
    v = v << 8 | b[i];
  return v;
}

// The text of a 32-bit time stamp as format_ctime gives it (it ends with a line break).
struct ctime_text_t {
  char text[64];
  explicit ctime_text_t(uint32_t t);
};

// LEB128 of width 16, 32 or 64 from [*p, end): true with the value stored and *p moved past
// it; false with nothing changed when the bytes run out or the encoding is too long.
bool read_leb128(void *dst, int width, bool is_signed, const uint8_t **p, const uint8_t *end);
// 64-bit forms: advance *p; set *ok false (value 0, *p unchanged) on bad data.
uint64_t read_uleb128(const uint8_t **p, const uint8_t *end, bool *ok = nullptr);
int64_t read_sleb128(const uint8_t **p, const uint8_t *end, bool *ok = nullptr);
// Appends the decoded bytes; stops at '=' or the end (true), or at a bad character (false).
bool base64_decode(bytevec_t &out, const char *text, size_t len);
// The text as a number written in base-64 digits, the highest first (1 to 10 digits of the
// same alphabet); false for an empty or longer text or a character outside the alphabet.
bool base64_number(const char *text, size_t len, uint64_t *value);
// One code point from *p (advanced), or 0xFFFFFFFF for an invalid sequence (*p unchanged).
uint32_t utf8_decode_char(const char **p);
bool copy_utf8_bounded(char *dst, const char *src, size_t size);
// len in units, or -1 for a NUL-terminated text; out is replaced.
bool utf16_to_utf8(str_t &out, const uint16_t *text, ssize_t len);
// len in bytes, or -1 for a NUL-terminated text; units are appended, out kept NUL-terminated.
bool utf8_to_utf16(array_t<uint16_t> &out, const char *text, ssize_t len);

uint64_t get_timestamp();
bool format_ctime(char *buf, size_t size, int32_t t);
size_t format_local_time(char *buf, size_t size, const char *fmt, int32_t t);
