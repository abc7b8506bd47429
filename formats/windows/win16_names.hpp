// The one lookup behind the name tables of the MZ, NE and LX dumps: sorted {code, name} arrays.
#pragma once
#include <algorithm>
#include <cstdint>
#include <iterator>

struct win16_code_name_t {
  uint32_t code;
  const char *name;
};

// The name of code in a table sorted by code, or nullptr.
template <size_t N>
const char *win16_find_name(const win16_code_name_t (&table)[N], uint32_t code)
{
  const win16_code_name_t *p = std::lower_bound(std::begin(table), std::end(table), code,
                                                [](const win16_code_name_t &e, uint32_t c) { return e.code < c; });
  return p != std::end(table) && p->code == code ? p->name : nullptr;
}

// True when every table is sorted; the unit tests hold the tables to it.
template <size_t N>
bool win16_table_sorted(const win16_code_name_t (&table)[N])
{
  return std::is_sorted(std::begin(table), std::end(table),
                        [](const win16_code_name_t &a, const win16_code_name_t &b) { return a.code < b.code; });
}
