// Sorted {value, name} tables of the CodeView printers and their one lookup.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

struct cv_code_name_t {
  uint32_t code;
  const char *name;
};

// The name of code in a table sorted by code, or fallback.
template <size_t N>
const char *cv_find_name(const cv_code_name_t (&table)[N], uint32_t code, const char *fallback)
{
  const cv_code_name_t *p = std::lower_bound(std::begin(table), std::end(table), code,
                                             [](const cv_code_name_t &e, uint32_t c) { return e.code < c; });
  return p != std::end(table) && p->code == code ? p->name : fallback;
}
// The same over a table given by its first element and size.
const char *cv_find_name_n(const cv_code_name_t *table, size_t n, uint32_t code, const char *fallback);
