// Walking the -T table-id ranges of an input.
#pragma once
#include <cstdint>
#include "handler.hpp"

// Calls fn(id) for every id of every range, in command-line order. The counter is 64 bits
// wide so that a range ending at 0xFFFFFFFF (an id the parser did not know) still ends; a
// range whose first id lies above its last is empty.
template <class F>
void for_each_table_id(const input_file_t &f, F fn)
{
  if (f.table_ranges == nullptr)
    return;
  for (size_t i = 0; i < f.table_ranges->size; i++) {
    const table_id_range_t r = f.table_ranges->data[i];
    for (uint64_t id = r.first; id <= uint64_t(r.last); id++)
      fn(uint32_t(id));
  }
}
