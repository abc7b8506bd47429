/*
 * Tests each mask against the untouched flags, so entries with overlapping bits all get printed.
 */
#include "name_table.hpp"
#include "messages.hpp"

uint32_t print_flag_names(const value_name_t *table, size_t count, uint32_t flags)
{
  uint32_t left = flags;
  for ( size_t i = 0; i < count; i++ )
    if ( (flags & table[i].value) != 0 )
    {
      print_stdout("%s", table[i].name);
      left &= ~table[i].value;
    }
  return left;
}
