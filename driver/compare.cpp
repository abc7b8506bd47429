// -E: comparing two files while ignoring what a rebuild changes by itself.
#include <algorithm>
#include <cstring>
#include <new>
#include "driver.hpp"
#include "services.hpp"

namespace {

// Files of any size are compared a block at a time, so memory stays the same for a few bytes
// and for many gigabytes.
constexpr size_t compare_block_size = 1 << 20;

struct block_t {
  uint8_t *data = static_cast<uint8_t *>(try_malloc(compare_block_size));
  ~block_t() { mem_free(data); }
};

// The readers of the formats without anything to blank still have to get through the file:
// one too damaged for its reader is a parse error, never an equal file.
// (Their normalisers have nothing to blank.)
const char *const checked_records[] = {"ELF", "MachO"};

bool accepted_by(const char *record, const input_file_t &f)
{
  const format_handler_t *h = find_record_by_name(record);
  if ( h == nullptr || h->probe == nullptr )
    return false;
  linput_seek(f.li, 0, SEEK_SET);
  return h->probe(f);
}

bool find_blanks(const input_file_t &f, std::vector<compare_blank_t> &blanks)
{
  // Every image the PE or TE record accepts is normalised, .NET images included (the
  // decompilability query answers no for them).
  if ( accepted_by("PE", f) || accepted_by("TE", f) )
  {
    linput_seek(f.li, 0, SEEK_SET);
    return pe_compare_blanks(f.li, f.size, blanks);
  }
  for ( const char *record : checked_records )
  {
    const format_handler_t *h = find_record_by_name(record);
    if ( h == nullptr || h->is_decompilable == nullptr )
      continue;
    linput_seek(f.li, 0, SEEK_SET);
    if ( h->is_decompilable(f, platform_every_bit) != 0 )
      return true;
  }
  return true;
}

// Reads count bytes at offset; false on a short read.
bool read_block(const input_file_t &f, uint64_t offset, uint8_t *buf, size_t count)
{
  if ( linput_seek(f.li, int64_t(offset), SEEK_SET) != int64_t(offset) )
    return false;
  size_t done = 0;
  while ( done < count )
  {
    ssize_t n = linput_read(f.li, buf + done, count - done);
    if ( n <= 0 )
      return false;
    done += size_t(n);
  }
  return true;
}

// Zeroes, in the block of count bytes at offset, what falls inside the blanked ranges.
void apply_blanks(const std::vector<compare_blank_t> &blanks, uint64_t offset, uint8_t *buf, size_t count)
{
  const uint64_t end = offset + count;
  for ( const compare_blank_t &b : blanks )
  {
    uint64_t from = std::max(b.offset, offset);
    uint64_t to = std::min(b.offset + b.size, end);
    if ( from < to )
      memset(buf + (from - offset), 0, size_t(to - from));
  }
}

} // namespace

bool compare_blanks_for(const input_file_t &f, std::vector<compare_blank_t> &blanks)
{
  try
  {
    fatal_trap_t trap;
    return find_blanks(f, blanks);
  }
  catch ( const loader_failure_t & )
  {
    return false;
  }
  catch ( const fatal_message_t & )
  {
    return false;
  }
}

int compare_inputs(const input_file_t &a, const input_file_t &b)
{
  if ( a.size != b.size )
    return 1;
  std::vector<compare_blank_t> first, second;
  if ( !compare_blanks_for(a, first) )
    return 2;
  if ( !compare_blanks_for(b, second) )
    return 2;
  block_t x, y;
  if ( x.data == nullptr || y.data == nullptr )
    fatal_error("Out of memory");
  for ( uint64_t offset = 0; offset < a.size; offset += compare_block_size )
  {
    size_t count = size_t(std::min<uint64_t>(compare_block_size, a.size - offset));
    if ( !read_block(a, offset, x.data, count) || !read_block(b, offset, y.data, count) )
      return 2;
    apply_blanks(first, offset, x.data, count);
    apply_blanks(second, offset, y.data, count);
    if ( memcmp(x.data, y.data, count) != 0 )
      return 3;
  }
  return 0;
}
