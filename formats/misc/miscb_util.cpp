// Value-name lookups and flag lists of the device and older executable handlers.
#include <cstdio>
#include "miscb_util.hpp"

// Finds value names by a lower-bound search, prints flag names, and positions and fills reads.
// miscb_seek works relative to the object's base, while miscb_read_block continues from wherever
// the stream stands.
const char *miscb_find_name_n(const miscb_code_name_t *table, size_t n, uint32_t value, const char *fallback)
{
  size_t lo = 0, hi = n;
  while ( lo < hi )
  {
    size_t mid = lo + (hi - lo) / 2;
    if ( table[mid].value < value )
      lo = mid + 1;
    else
      hi = mid;
  }
  if ( lo < n && table[lo].value == value )
    return table[lo].name;
  return fallback;
}

void miscb_print_flags_n(const miscb_code_name_t *table, size_t n, uint32_t value)
{
  for ( size_t i = 0; i < n; i++ )
    if ( (value & table[i].value) != 0 )
      print_stdout("%s", table[i].name);
}

bool miscb_seek(const input_file_t &f, uint64_t off)
{
  uint64_t pos = f.base + off;
  // A sum smaller than off means that base + off wrapped; the second test keeps the signed cast
  // from going negative.
  if ( pos < off || pos > uint64_t(INT64_MAX) )
    return false;
  return linput_seek(f.li, int64_t(pos), SEEK_SET) == int64_t(pos);
}

void miscb_read_block(const input_file_t &f, bytevec_t &out, size_t size)
{
  constexpr size_t chunk = 65536;
  out.size = 0;
  size_t done = 0;
  while ( done < size )
  {
    // For example, 150000 bytes arrive as 65536, 65536 and 18928.
    size_t n = size - done < chunk ? size - done : chunk;
    bytevec_resize(out, done + n);
    read_exact(f, out.data + done, n);
    done += n;
  }
}
