// The lookup shared by the media name tables.
#include "media_names.hpp"

const char *find_media_name(const media_name_t *table, size_t count, uint32_t value)
{
  size_t lo = 0, hi = count;
  while ( lo < hi )
  {
    size_t mid = lo + (hi - lo) / 2;
    if ( table[mid].value == value )
      return table[mid].name;
    if ( table[mid].value < value )
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

bool media_table_sorted(const media_name_t *table, size_t count)
{
  for ( size_t i = 1; i < count; i++ )
    if ( table[i - 1].value >= table[i].value )
      return false;
  return true;
}
