/*
 * Finds a value in a table sorted by ascending value with a lower-bound binary search, giving the
 * row's name or number, or null or the caller's fallback when no row matches.
 */
#include "elf_name_table.hpp"

const char *find_elf_name(const elf_name_t *table, size_t count, uint64_t value)
{
  // Keys are 32 bits wide, so a larger value cannot match a row.
  if (value > UINT32_MAX)
    return nullptr;
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (table[mid].value < value)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < count && table[lo].value == value)
    return table[lo].name;
  return nullptr;
}

int32_t find_elf_number(const elf_number_t *table, size_t count, uint64_t value, int32_t fallback)
{
  if (value > UINT32_MAX)
    return fallback;
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (table[mid].value < value)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < count && table[lo].value == value)
    return table[lo].number;
  return fallback;
}
