// The inflating input stream, the callback inflater and CRC-32, over zlib.
#include "zlib_stream.hpp"
#include "linput.hpp"
#include "memory.hpp"
#include "messages.hpp"

#include <cstring>
#include <zlib.h>

namespace {

// Input is fetched in pieces of this size, and inflate_stream also gathers its output in pieces of
// it.
constexpr size_t zlib_chunk = 32768;

// Inflates sequentially; the stream built on it has size 0 and no cache.
struct zlib_reader_t : linput_reader_t {
  linput_t *source;
  // Counts the inflated bytes handed out so far, which makes it the one position read accepts
  // next.
  int64_t produced = 0;
  // Compressed bytes still to be taken from source; a negative value sets no limit.
  int64_t compressed_left;
  z_stream zs;
  bool live = false;
  int owner_mode;
  uint8_t input[zlib_chunk];

  zlib_reader_t(linput_t *src, int64_t csize, int mode) : source(src), compressed_left(csize), owner_mode(mode)
  {
    // The zeroed allocator fields make zlib use its default allocator, and avail_in of 0 makes the
    // first read fetch input.
    memset(&zs, 0, sizeof(zs));
    if ( inflateInit(&zs) != Z_OK )
      interr(192);
    live = true;
  }

  ~zlib_reader_t() override
  {
    // read ends the inflate state itself when the stream ends, so it is ended here only while
    // still live.
    if ( live )
      inflateEnd(&zs);
    switch ( owner_mode )
    {
      case 0:
        linput_close(source);
        break;
      case 1:
        linput_release(source);
        break;
      case 2:
        break;
      default:
        interr(193);
    }
  }

  ssize_t read(int64_t pos, void *buf, size_t count) override
  {
    // Inflation only moves forward, so a request for another position is refused before anything
    // is decoded.
    if ( pos != produced )
      return -1;
    if ( count == 0 )
      return 0;
    if ( !live )
      return -1;
    // avail_out is a uInt, so a larger request is cut to 0xFFFFFFFF bytes and answered with a
    // smaller count.
    uInt room = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : uInt(count);
    size_t asked = room;
    zs.next_out = static_cast<Bytef *>(buf);
    zs.avail_out = room;
    int ret = Z_OK;
    while ( zs.avail_out != 0 )
    {
      if ( zs.avail_in == 0 )
      {
        size_t want = zlib_chunk;
        if ( compressed_left >= 0 && uint64_t(compressed_left) < want )
          want = size_t(compressed_left);
        ssize_t got = want == 0 ? 0 : linput_read(source, input, want);
        if ( got < 0 )
          return -1;
        if ( compressed_left >= 0 )
          compressed_left -= int64_t(want);
        zs.next_in = input;
        zs.avail_in = uInt(got);
        // With no more input, Z_FINISH makes an incomplete stream return Z_BUF_ERROR, which ends
        // the loop as an error.
        ret = inflate(&zs, got == 0 ? Z_FINISH : Z_NO_FLUSH);
      }
      else
      {
        ret = inflate(&zs, Z_NO_FLUSH);
      }
      if ( ret == Z_OK )
        continue;
      if ( ret == Z_STREAM_END )
      {
        inflateEnd(&zs);
        live = false;
      }
      break;
    }
    if ( ret < 0 )
      return -1;
    // With 100 bytes asked for and 30 still unfilled when the stream ends, this gives 70.
    size_t done = asked - zs.avail_out;
    produced += int64_t(done);
    return ssize_t(done);
  }
};

} // namespace

linput_t *linput_from_zlib(linput_t *src, int64_t compressed_size, int owner_mode)
{
  // Checked before the reader exists, because its destructor handles just these three modes.
  if ( owner_mode < 0 || owner_mode > 2 )
    interr(193);
  return linput_from_reader(new zlib_reader_t(src, compressed_size, owner_mode));
}

int inflate_stream(void *ctx, inflate_read_fn *reader, inflate_write_fn *writer)
{
  z_stream zs;
  memset(&zs, 0, sizeof(zs));
  int ret = inflateInit(&zs);
  if ( ret != Z_OK )
    return -ret;
  bytevec_t inbuf;
  bytevec_t outbuf;
  bytevec_resize(inbuf, zlib_chunk);
  bytevec_resize(outbuf, zlib_chunk);
  zs.next_out = outbuf.data;
  zs.avail_out = zlib_chunk;
  bool exhausted = false;
  int failure = 0;
  for ( ;; )
  {
    if ( zs.avail_in == 0 && !exhausted )
    {
      ssize_t got = reader(ctx, inbuf.data, zlib_chunk);
      if ( got < 0 )
      {
        failure = 777;
        break;
      }
      if ( got == 0 )
        exhausted = true;
      zs.next_in = inbuf.data;
      zs.avail_in = uInt(got);
    }
    // A full buffer is drained before inflate runs, so the writer gets whole chunks until the
    // final remainder.
    if ( zs.avail_out == 0 )
    {
      ssize_t put = writer(ctx, outbuf.data, zlib_chunk);
      if ( put < 0 || size_t(put) != zlib_chunk )
      {
        failure = 778;
        break;
      }
      zs.next_out = outbuf.data;
      zs.avail_out = zlib_chunk;
    }
    // avail_in is 0 here only after the reader answered 0; a truncated stream then gives
    // Z_BUF_ERROR (-5), reported as 5.
    ret = inflate(&zs, zs.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    if ( ret != Z_OK )
      break;
  }
  inflateEnd(&zs);
  size_t pending = zlib_chunk - zs.avail_out;
  // Output decoded before a read failure or bad data is still delivered. After 778 the full buffer
  // has already been offered, so it is not written again.
  if ( failure != 778 && pending != 0 )
  {
    ssize_t put = writer(ctx, outbuf.data, pending);
    if ( put < 0 || size_t(put) != pending )
      failure = 778;
  }
  array_free(inbuf);
  array_free(outbuf);
  // A callback failure comes first, since ret may still hold Z_OK from the last inflate.
  if ( failure != 0 )
    return failure;
  if ( ret == Z_STREAM_END )
    return 0;
  return -ret;
}

uint32_t update_crc32(uint32_t crc, const void *data, size_t size)
{
  const Bytef *p = static_cast<const Bytef *>(data);
  while ( size > 0 )
  {
    // crc32 takes a uInt length, so 0x50000000 bytes go as 0x40000000 and then 0x10000000;
    // chaining the value gives the same CRC as one pass.
    uInt n = size > 0x40000000u ? 0x40000000u : uInt(size);
    crc = uint32_t(crc32(crc, p, n));
    p += n;
    size -= n;
  }
  return crc;
}

uint32_t crc32_update(uint32_t crc, const void *data, size_t size) { return update_crc32(crc, data, size); }

// Rewinds the stream and reads all of it, without restoring the position. A failed or short read
// answers 0xFFFFFFFF; an empty stream answers 0.
uint32_t linput_crc32(linput_t *li)
{
  int64_t size = linput_size(li);
  linput_seek(li, 0, SEEK_SET);
  uint32_t crc = 0;
  uint8_t buf[4096];
  int64_t left = size;
  while ( left > 0 )
  {
    size_t want = left < int64_t(sizeof(buf)) ? size_t(left) : sizeof(buf);
    ssize_t got = linput_read(li, buf, want);
    if ( got < 0 || size_t(got) != want )
      return 0xFFFFFFFF;
    crc = update_crc32(crc, buf, want);
    left -= int64_t(want);
  }
  return crc;
}
