// Helpers shared by the older executable and archive handlers.
#include "misca_common.hpp"
#include <cstring>

// Looks up codes by a lower-bound binary search and reads file data whose size is checked against
// the stream first. misc_load_at ties the reading helpers together: misc_bytes_left bounds the
// request, misc_alloc_block supplies the memory and misc_read_at fills it. Requests the stream
// cannot satisfy end in misc_fail_short_read.
const char *misc_find_name(const misc_code_name_t *table, size_t count, uint32_t code, const char *fallback)
{
  size_t lo = 0, hi = count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (table[mid].code < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < count && table[lo].code == code ? table[lo].name : fallback;
}

misc_block_t misc_alloc_block(size_t size)
{
  // Here size + 1 would wrap to 0 and leave no room for the guard byte.
  if (size == SIZE_MAX)
    throw std::bad_alloc();
  auto *p = static_cast<uint8_t *>(alloc_or_throw(size + 1));
  memset(p, 0, size + 1);
  return misc_block_t(p);
}

uint64_t misc_bytes_left(linput_t *li, uint64_t pos)
{
  int64_t total = linput_size(li);
  // Also keeps the subtraction below from wrapping.
  if (total < 0 || pos >= uint64_t(total))
    return 0;
  return uint64_t(total) - pos;
}

void misc_fail_short_read(const input_file_t &f)
{
  uint8_t byte;
  linput_seek(f.li, 0, SEEK_END);
  read_exact(f, &byte, 1);
  // Only a stream that grew meanwhile gets here.
  set_error_code(3);
  fatal_error("%s: %s\n", f.name, get_error_text());
}

void misc_read_at(const input_file_t &f, uint64_t pos, void *buf, size_t size)
{
  // A larger value would turn negative in the cast to the signed seek offset.
  if (pos > uint64_t(INT64_MAX))
    misc_fail_short_read(f);
  linput_seek(f.li, int64_t(pos), SEEK_SET);
  read_exact(f, buf, size);
}

misc_block_t misc_load_at(const input_file_t &f, uint64_t pos, uint64_t size)
{
  if (size > misc_bytes_left(f.li, pos))
    misc_fail_short_read(f);
  misc_block_t block = misc_alloc_block(size_t(size));
  if (size != 0)
    misc_read_at(f, pos, block.get(), size_t(size));
  return block;
}

void misc_skip_exact(const input_file_t &f, uint64_t size)
{
  int64_t pos = linput_tell(f.li);
  // Passing this check also means that pos + size cannot overflow the signed addition.
  if (pos < 0 || size > misc_bytes_left(f.li, uint64_t(pos)))
    misc_fail_short_read(f);
  linput_seek(f.li, pos + int64_t(size), SEEK_SET);
}
