// Small helpers shared by the device and older executable handlers (PRC, PSX, TMOBJ, XBE,
// GEOS, NLM, N64, OS-9): byte-order readers, value-name tables and flag-name lists.
#pragma once
#include <cstddef>
#include <cstdint>
#include "../../support/support.hpp"

struct miscb_code_name_t {
  uint32_t value;
  const char *name;
};

// Binary search over a table sorted by value; fallback when the value has no name.
const char *miscb_find_name_n(const miscb_code_name_t *table, size_t n, uint32_t value, const char *fallback);
template <size_t N>
const char *miscb_find_name(const miscb_code_name_t (&table)[N], uint32_t value, const char *fallback)
{
  return miscb_find_name_n(table, N, value, fallback);
}

// Prints the name of every bit of value that is set, in table order (the table lists one
// bit per row, in the order the names are shown).
void miscb_print_flags_n(const miscb_code_name_t *table, size_t n, uint32_t value);
template <size_t N>
void miscb_print_flags(const miscb_code_name_t (&table)[N], uint32_t value)
{
  miscb_print_flags_n(table, N, value);
}

inline uint16_t miscb_get_le16(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return uint16_t(b[0] | (b[1] << 8));
}
inline uint32_t miscb_get_le32(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint16_t miscb_get_be16(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return uint16_t((b[0] << 8) | b[1]);
}
inline uint32_t miscb_get_be32(const void *p)
{
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

// The text of a 32-bit time stamp as format_ctime gives it (it ends with a line break).
struct miscb_ctime_t {
  char text[64];
  explicit miscb_ctime_t(uint32_t t) { format_ctime(text, sizeof(text), int32_t(t)); }
};

// Seeks to base + off of the object; false when the offset cannot be reached.
bool miscb_seek(const input_file_t &f, uint64_t off);

// Reads size bytes at the current position into out, in blocks, so that nothing is allocated
// for bytes the file does not hold; a short read ends the run as read_exact does.
void miscb_read_block(const input_file_t &f, bytevec_t &out, size_t size);
