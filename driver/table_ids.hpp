// Walking the -T table-id ranges of an input.
#pragma once
#include <cstdint>
#include "handler.hpp"
#include "services.hpp"

// Calls fn(id) for every id of every range, in command-line order. A range is cut to the ids
// that exist before it is walked, so that one ending at an id far beyond the last table is not
// walked id by id; a range whose first id lies above its last is empty.
template <class F>
void for_each_table_id(const input_file_t &f, F fn)
{
  if ( f.table_ranges == nullptr )
    return;
  for ( size_t i = 0; i < f.table_ranges->size; i++ )
  {
    const table_id_range_t r = f.table_ranges->data[i];
    const uint64_t last_id = uint64_t(cli_table_count() - 1);
    const uint64_t last = uint64_t(r.last) < last_id ? uint64_t(r.last) : last_id;
    for ( uint64_t id = r.first; id <= last; id++ )
      fn(uint32_t(id));
  }
}
