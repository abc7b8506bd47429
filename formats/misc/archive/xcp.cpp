// XCP.DAT archives: the trailer and directory listing, and -x extraction with inflation.
#include "xcp.hpp"
#include <zlib.h>
#include <cstring>
#include <memory>
#include "driver/handler.hpp"
#include "support/support.hpp"
#include "driver/option_switches.hpp"

bool xcp_probe(const input_file_t &f);
void xcp_dump(const input_file_t &f);

extern const format_handler_t xcp_handler;
const format_handler_t xcp_handler = {
    "XCP", xcp_probe, brief_unsupported, xcp_dump, nullptr, nullptr, nullptr, nullptr,
};

namespace {

constexpr size_t trailer_size = 28;
constexpr size_t entry_size = 36;

struct xcp_trailer_t {
  uint32_t quantity, offset;
};

struct xcp_entry_t {
  uint32_t siz, no, zsize, usize, csize, offset, crc32, f1, f2;
};

xcp_trailer_t parse_trailer(const uint8_t *p) { return {load_le32(p + 16), load_le32(p + 20)}; }

xcp_entry_t parse_entry(const uint8_t *p)
{
  xcp_entry_t e;
  uint32_t *w[] = {&e.siz, &e.no, &e.zsize, &e.usize, &e.csize, &e.offset, &e.crc32, &e.f1, &e.f2};
  for ( size_t i = 0; i < 9; i++ )
    *w[i] = load_le32(p + 4 * i);
  return e;
}

void read_trailer(const input_file_t &f, xcp_trailer_t &t)
{
  uint8_t raw[trailer_size];
  if ( f.size < trailer_size )
    fail_short_read(f);
  read_exact_at(f, f.base + f.size - trailer_size, raw, sizeof(raw));
  t = parse_trailer(raw);
}

void read_entry(const input_file_t &f, xcp_entry_t &e)
{
  uint8_t raw[entry_size];
  read_exact(f, raw, sizeof(raw));
  e = parse_entry(raw);
}

// The packed bytes from the input, the inflated ones into the member's file.
struct xcp_member_io_t : xcp_inflate_io_t {
  const input_file_t &f;
  output_sink_t &sink;
  xcp_member_io_t(const input_file_t &in, output_sink_t &out) : f(in), sink(out) {}
  size_t read(uint8_t *buf, size_t n) override
  {
    read_exact(f, buf, n);
    return n;
  }
  bool write(const uint8_t *data, size_t n) override { return sink.put(data, n); }
};

struct xcp_extract_t {
  const input_file_t *f;
  uint64_t pos, zsize;
};

bool inflate_to_member(void *context, output_sink_t &sink)
{
  const xcp_extract_t &x = *static_cast<const xcp_extract_t *>(context);
  linput_seek(x.f->li, int64_t(x.pos), SEEK_SET);
  xcp_member_io_t io(*x.f, sink);
  xcp_inflate_stream(io, x.zsize);
  return true;
}

// Inflates the member and writes it under "XCP%d.DAT" (never over an existing file).
void extract_entry(const input_file_t &f, const xcp_entry_t &e)
{
  // From here on extractions of this run use the members' own names.
  opt_extract = 2;
  if ( e.zsize == 0 )
    return;
  int64_t pos = linput_tell(f.li);
  // data the stream cannot hold is the fatal short read, found before anything is written
  if ( bytes_left_at(f.li, uint64_t(pos)) < e.zsize )
    fail_short_read(f);
  xcp_extract_t x = {&f, uint64_t(pos), e.zsize};
  char name[32];
  format_bounded(name, sizeof(name), "XCP%d.DAT", int(e.no));
  write_member_stream(name, name, inflate_to_member, &x);
}

} // namespace

bool xcp_probe(const input_file_t &f)
{
  uint64_t size = f.size;
  if ( size <= trailer_size )
    return false;
  uint8_t raw[trailer_size];
  linput_seek(f.li, int64_t(f.base + size - trailer_size), SEEK_SET);
  if ( linput_read(f.li, raw, sizeof(raw)) != ssize_t(sizeof(raw)) )
    return false;
  xcp_trailer_t t = parse_trailer(raw);
  if ( t.offset >= size || t.quantity == 0 )
    return false;
  // Every entry has to come from the file, so a count it cannot hold is refused at once.
  if ( t.quantity > (size - t.offset) / entry_size )
    return false;
  linput_seek(f.li, int64_t(f.base + t.offset), SEEK_SET);
  for ( uint32_t i = 0; i < t.quantity; i++ )
  {
    uint8_t er[entry_size];
    if ( linput_read(f.li, er, sizeof(er)) != ssize_t(sizeof(er)) )
      return false;
    xcp_entry_t e = parse_entry(er);
    if ( e.siz != entry_size || e.offset >= size || uint64_t(e.offset) + e.csize >= size )
      return false;
  }
  return true;
}

void xcp_dump(const input_file_t &f)
{
  xcp_trailer_t t;
  read_trailer(f, t);
  print_stdout("Dump of XCP.DAT from Sony Rootkit\n");
  print_stdout("Offset  : 0x%08X\n", t.offset);
  print_stdout("Quantity: %d\n", int(t.quantity));
  linput_seek(f.li, int64_t(f.base + t.offset), SEEK_SET);
  print_stdout(" #  siz  No  Zsize    Usize     Csize    Offset  CRC32     F1       F2\n");
  print_stdout("--- --- --- -------- -------- -------- -------- -------- -------- --------\n");
  for ( uint32_t i = 0; i < t.quantity; i++ )
  {
    xcp_entry_t e;
    read_entry(f, e);
    print_stdout("%2d. %3d %3d %08X %08X %08X %08X %08X %08X %08X\n", int(i), int(e.siz), int(e.no), e.zsize, e.usize,
                 e.csize, e.offset, e.crc32, e.f1, e.f2);
  }
  linput_seek(f.li, int64_t(f.base + t.offset), SEEK_SET);
  if ( int32_t(t.quantity) < 1 )
    return;
  for ( uint32_t i = 0; i < t.quantity; i++ )
  {
    xcp_entry_t e;
    read_entry(f, e);
    int64_t dir_pos = linput_tell(f.li);
    // The member: a 16-byte header holding the name length in 16-bit units, the name, a
    // block size and the block, then the gzip stream.
    linput_seek(f.li, int64_t(f.base + e.offset), SEEK_SET);
    uint8_t head[16];
    read_exact(f, head, sizeof(head));
    skip_exact(f, uint64_t(load_le32(head + 4)) * 2);
    uint8_t block_size[4];
    read_exact(f, block_size, sizeof(block_size));
    skip_exact(f, load_le32(block_size));
    if ( opt_extract != 0 )
      extract_entry(f, e);
    linput_seek(f.li, dir_pos, SEEK_SET);
  }
}

namespace {

// The packed bytes the inflation has at hand: a window over the stream, refilled from io.
struct xcp_packed_window_t {
  xcp_inflate_io_t &io;
  uint64_t unread; // bytes of the member not yet read
  uint8_t buf[65536];
  size_t at = 0, end = 0;
  xcp_packed_window_t(xcp_inflate_io_t &i, uint64_t size) : io(i), unread(size) {}
  size_t held() const { return end - at; }
  bool exhausted() const { return held() == 0 && unread == 0; }
  // Keeps what is held, read up to a full window behind it.
  void refill()
  {
    memmove(buf, buf + at, held());
    end = held();
    at = 0;
    while ( end < sizeof(buf) && unread != 0 )
    {
      size_t want = sizeof(buf) - end;
      if ( want > unread )
        want = size_t(unread);
      size_t got = io.read(buf + end, want);
      if ( got == 0 )
      {
        unread = 0;
        break;
      }
      end += got;
      unread -= got;
    }
  }
  // At least n bytes at hand when the member still has them.
  void need(size_t n)
  {
    if ( held() < n && unread != 0 )
      refill();
  }
};

bool is_gzip_start(const xcp_packed_window_t &w)
{
  return w.held() >= 2 && w.buf[w.at] == 0x1F && w.buf[w.at + 1] == 0x8B;
}

} // namespace

void xcp_inflate_stream(xcp_inflate_io_t &io, uint64_t size, size_t limit)
{
  size_t total = 0;
  auto append = [&](const uint8_t *p, size_t n) {
    n = n < limit - total ? n : limit - total;
    if ( n == 0 )
      return true;
    total += n;
    return io.write(p, n);
  };
  std::unique_ptr<xcp_packed_window_t> window(new xcp_packed_window_t(io, size));
  xcp_packed_window_t &w = *window;
  w.need(2);
  if ( !is_gzip_start(w) )
  {
    // not gzip at all: taken as it is
    while ( !w.exhausted() && total < limit )
    {
      w.need(1);
      size_t n = w.held();
      if ( !append(w.buf + w.at, n) )
        return;
      w.at += n;
    }
    return;
  }
  z_stream zs;
  memset(&zs, 0, sizeof(zs));
  if ( inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK )
    return;
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[32768]);
  while ( !w.exhausted() && total < limit )
  {
    w.need(1);
    size_t feed = w.held();
    zs.next_in = w.buf + w.at;
    zs.avail_in = uInt(feed);
    zs.next_out = chunk.get();
    zs.avail_out = 32768;
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t used = feed - zs.avail_in;
    w.at += used;
    if ( !append(chunk.get(), 32768 - zs.avail_out) )
      break;
    if ( rc == Z_STREAM_END )
    {
      // Another gzip member may follow; anything else after the stream is ignored.
      w.need(2);
      if ( !is_gzip_start(w) || inflateReset(&zs) != Z_OK )
        break;
      continue;
    }
    if ( rc != Z_OK )
      break;
    if ( used == 0 && zs.avail_out != 0 )
    {
      // no progress: the stream wants more than the window holds, or it is cut short
      size_t before = w.held();
      w.refill();
      if ( w.held() == before )
        break;
    }
  }
  inflateEnd(&zs);
}

namespace {

// Packed bytes from memory, inflated bytes into a growing array.
struct xcp_memory_io_t : xcp_inflate_io_t {
  const uint8_t *data;
  size_t left;
  bytevec_t &out;
  xcp_memory_io_t(const uint8_t *d, size_t n, bytevec_t &o) : data(d), left(n), out(o) {}
  size_t read(uint8_t *buf, size_t n) override
  {
    n = n < left ? n : left;
    memcpy(buf, data, n);
    data += n;
    left -= n;
    return n;
  }
  bool write(const uint8_t *p, size_t n) override
  {
    array_reserve_to(out, out.size + n);
    memcpy(out.data + out.size, p, n);
    out.size += n;
    return true;
  }
};

} // namespace

void xcp_inflate_member(const uint8_t *data, size_t size, bytevec_t &out, size_t limit)
{
  out.size = 0;
  xcp_memory_io_t io(data, size, out);
  xcp_inflate_stream(io, size, limit);
}
