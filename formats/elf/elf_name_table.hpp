// Name tables of the ELF code: the shared sorted {value, name} rows, and rows of numbers beside them.
#pragma once
#include <cstddef>
#include <cstdint>
#include "support/name_table.hpp"

// A table of numbers keyed by value (for mappings that are not texts).
struct elf_number_t {
  uint32_t value;
  int32_t number;
};

// The number for value, or fallback when the table has none.
template <size_t N>
inline int32_t find_elf_number(const elf_number_t (&table)[N], uint64_t value, int32_t fallback)
{
  const elf_number_t *entry = find_sorted_entry(table, N, value);
  return entry != nullptr ? entry->number : fallback;
}
