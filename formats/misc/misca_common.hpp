// Small helpers shared by the older executable and archive handlers (a.out, AIF, AOF, Amiga
// hunks, SOM, PEF, CWLIB, XCP): name tables, byte-order access, owned blocks, checked skips.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include "../../support/support.hpp"

// A name table is a sorted array of {code, name}; one lookup serves all of them.
struct misc_code_name_t {
  uint32_t code;
  const char *name;
};
const char *misc_find_name(const misc_code_name_t *table, size_t count, uint32_t code, const char *fallback);
template <size_t N>
const char *misc_find_name(const misc_code_name_t (&table)[N], uint32_t code, const char *fallback)
{
  return misc_find_name(table, N, code, fallback);
}
// True when the table is sorted by code without duplicates; every table asserts it at compile
// time, since the lookup is a binary search.
template <size_t N>
constexpr bool misc_table_sorted(const misc_code_name_t (&table)[N])
{
  for (size_t i = 1; i < N; i++)
    if (table[i - 1].code >= table[i].code)
      return false;
  return true;
}

inline uint16_t misc_get_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint16_t misc_get_le16(const uint8_t *p) { return uint16_t(p[1] << 8 | p[0]); }
inline uint32_t misc_get_be32(const uint8_t *p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint32_t misc_get_le32(const uint8_t *p)
{
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint32_t misc_get32(const uint8_t *p, bool big) { return big ? misc_get_be32(p) : misc_get_le32(p); }
inline uint16_t misc_get16(const uint8_t *p, bool big) { return big ? misc_get_be16(p) : misc_get_le16(p); }

struct misc_free_deleter_t {
  void operator()(void *p) const { mem_free(p); }
};
using misc_block_t = std::unique_ptr<uint8_t[], misc_free_deleter_t>;
// A zeroed block of size bytes plus one NUL guard byte (so text inside it always ends).
misc_block_t misc_alloc_block(size_t size);

// Bytes the stream holds from the absolute position pos on (0 when pos lies at or past its end).
uint64_t misc_bytes_left(linput_t *li, uint64_t pos);
// The fatal short read of read_exact, for data that the stream cannot hold: the stream is put at
// its end and read from there, so the message is the one every other short read gives.
[[noreturn]] void misc_fail_short_read(const input_file_t &f);
// Seeks to the absolute position pos and reads size bytes exactly (short: fatal).
void misc_read_at(const input_file_t &f, uint64_t pos, void *buf, size_t size);
// Reads size bytes at the absolute position pos into a new block (with a NUL guard); data the
// stream cannot hold is the fatal short read, found before anything is allocated.
misc_block_t misc_load_at(const input_file_t &f, uint64_t pos, uint64_t size);
// Moves the position size bytes on; a skip past the end of the stream is the fatal short read.
void misc_skip_exact(const input_file_t &f, uint64_t size);
