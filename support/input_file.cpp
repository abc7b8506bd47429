// Checked reads on the per-file context.
#include "input_file.hpp"
#include "support/printable.hpp"
#include "linput.hpp"
#include "messages.hpp"
#include "text.hpp"
#include <cstring>

void read_exact(const input_file_t &f, void *buf, size_t count)
{
  ssize_t n = linput_read(f.li, buf, count);
  if ( n < 0 || size_t(n) != count )
  {
    // the read started where it stopped less the bytes it got
    int64_t end = linput_tell(f.li);
    // If the stream was at 100 and 3 of 8 wanted bytes came, the position is now 103 and the
    // message names 100.
    fatal_short_read(printable(f.name).c_str(), end < 0 ? -1 : end - (n > 0 ? n : 0), count);
  }
}

// Reading starts at the current stream position, not at f.base, so the caller must position the
// stream first.
void read_whole_file(const input_file_t &f, bytevec_t &out)
{
  size_t size = uint32_t(f.size);
  if ( size == 0 )
  {
    array_free(out);
    out.size = 0;
    out.capacity = 0;
    return;
  }
  bytevec_resize(out, size);
  read_exact(f, out.data, size);
}

// A negative offset leaves the stream where it is. The saver keeps a reference, so f must outlive
// it.
input_pos_saver_t::input_pos_saver_t(const input_file_t &f, int32_t offset) : file(f), saved(linput_tell(f.li))
{
  if ( offset >= 0 )
    linput_seek(f.li, int64_t(f.base) + offset, SEEK_SET);
}

input_pos_saver_t::~input_pos_saver_t()
{
  // A negative value means the position was not known on entry, so there is nothing to go back to.
  if ( saved >= 0 )
    linput_seek(file.li, saved, SEEK_SET);
}

uint16_t read_u16(const input_file_t &f, bool big_endian)
{
  uint8_t b[2];
  read_exact(f, b, sizeof(b));
  return load_u16(b, big_endian);
}

uint32_t read_u32(const input_file_t &f, bool big_endian)
{
  uint8_t b[4];
  read_exact(f, b, sizeof(b));
  return load_u32(b, big_endian);
}

uint64_t read_u64(const input_file_t &f, bool big_endian)
{
  uint8_t b[8];
  read_exact(f, b, sizeof(b));
  return load_u64(b, big_endian);
}

uint64_t bytes_left_at(linput_t *li, uint64_t pos)
{
  int64_t total = linput_size(li);
  // This test keeps the unsigned subtraction from wrapping: of 100 bytes, pos 90 leaves 10 and pos
  // 101 leaves 0.
  if ( total < 0 || pos >= uint64_t(total) )
    return 0;
  return uint64_t(total) - pos;
}

void fail_short_read(const input_file_t &f) { fail_short_read(f, -1, 0); }

void fail_short_read(const input_file_t &f, int64_t pos, uint64_t count)
{
  set_error_code(3);
  fatal_short_read(printable(f.name).c_str(), pos, count);
}

void read_exact_at(const input_file_t &f, uint64_t pos, void *buf, size_t size)
{
  // A larger value would turn negative in the cast below.
  if ( pos > uint64_t(INT64_MAX) )
    fail_short_read(f);
  linput_seek(f.li, int64_t(pos), SEEK_SET);
  read_exact(f, buf, size);
}

mem_block_t load_at(const input_file_t &f, uint64_t pos, uint64_t size)
{
  // Comparing size with the bytes left avoids the sum pos + size, which could wrap.
  if ( size > bytes_left_at(f.li, pos) )
    fail_short_read(f, pos > uint64_t(INT64_MAX) ? -1 : int64_t(pos), size);
  mem_block_t block = alloc_block(size_t(size));
  // An empty request does not move the stream, even when pos lies past the end.
  if ( size != 0 )
    read_exact_at(f, pos, block.get(), size_t(size));
  return block;
}

void skip_exact(const input_file_t &f, uint64_t size)
{
  int64_t pos = linput_tell(f.li);
  // The sign is tested first because a negative pos would become a huge unsigned one.
  if ( pos < 0 || size > bytes_left_at(f.li, uint64_t(pos)) )
    fail_short_read(f, pos, size);
  linput_seek(f.li, pos + int64_t(size), SEEK_SET);
}

bool seek_in_object(const input_file_t &f, uint64_t off)
{
  uint64_t pos = f.base + off;
  // A wrapped sum is smaller than off: base 16 plus off 2^64 - 8 gives 8.
  if ( pos < off || pos > uint64_t(INT64_MAX) )
    return false;
  return linput_seek(f.li, int64_t(pos), SEEK_SET) == int64_t(pos);
}

void read_block(const input_file_t &f, bytevec_t &out, size_t size)
{
  constexpr size_t chunk = 65536;
  out.size = 0;
  size_t done = 0;
  while ( done < size )
  {
    // A size of 150000 is read as 65536, 65536 and 18928 bytes.
    size_t n = size - done < chunk ? size - done : chunk;
    bytevec_resize(out, done + n);
    read_exact(f, out.data + done, n);
    done += n;
  }
}
