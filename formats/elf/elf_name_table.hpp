// Name tables of the ELF code: sorted {value, name} arrays and the one lookup over them.
#pragma once
#include <cstddef>
#include <cstdint>

struct elf_name_t {
  uint32_t value;
  const char *name;
};

// Binary search over a table sorted by value; null when the value has no name.
const char *find_elf_name(const elf_name_t *table, size_t count, uint64_t value);

template <size_t N>
inline const char *find_elf_name(const elf_name_t (&table)[N], uint64_t value)
{
  return find_elf_name(table, N, value);
}

// Used in static_asserts: every table must be strictly ascending for the search to work.
template <size_t N>
constexpr bool elf_names_sorted(const elf_name_t (&table)[N])
{
  for (size_t i = 1; i < N; i++)
    if (table[i - 1].value >= table[i].value)
      return false;
  return true;
}

// A table of numbers keyed by value (for mappings that are not texts).
struct elf_number_t {
  uint32_t value;
  int32_t number;
};

// The number for value, or fallback when the table has none.
int32_t find_elf_number(const elf_number_t *table, size_t count, uint64_t value, int32_t fallback);

template <size_t N>
inline int32_t find_elf_number(const elf_number_t (&table)[N], uint64_t value, int32_t fallback)
{
  return find_elf_number(table, N, value, fallback);
}

template <size_t N>
constexpr bool elf_numbers_sorted(const elf_number_t (&table)[N])
{
  for (size_t i = 1; i < N; i++)
    if (table[i - 1].value >= table[i].value)
      return false;
  return true;
}
