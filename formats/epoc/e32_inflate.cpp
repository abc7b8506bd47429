// E32 deflate: code lengths through a fixed meta code with move-to-front and zero runs,
// canonical Huffman trees stored as pairs of 16-bit halves, and a 4096-byte window.
#include "e32_inflate.hpp"
#include <cstring>
#include "epoc_buffer.hpp"

// Decodes a Huffman-coded LZ77 stream one window at a time. Creating an inflater already consumes
// bits: 329 code lengths are read, checked and turned into two trees in the same memory. Each
// window call writes from slot 0 over the previous window, whose bytes still serve as copy
// sources, so more is produced only after all earlier bytes are handed out. A copy that meets the
// end of the window stays pending for the next call.
void e32_bit_reader_init(e32_bit_reader_t &r, const uint8_t *data, uint64_t bit_count)
{
  r.data = data;
  r.bit_count = bit_count;
  r.bit_pos = 0;
}

uint32_t e32_bit_read(e32_bit_reader_t &r, int n)
{
  if ( n <= 0 )
    return 0;
  // The subtraction is unsigned and wraps to a huge number if bit_pos is past bit_count; the last
  // test catches that case.
  if ( n > 32 || r.bit_count - r.bit_pos < uint64_t(n) || r.bit_pos > r.bit_count )
    epoc_uncompress_failed();
  uint32_t v = 0;
  for ( int i = 0; i < n; i++ )
  {
    uint64_t p = r.bit_pos++;
    v = v << 1 | ((r.data[p >> 3] >> (7 - (p & 7))) & 1);
  }
  return v;
}

static uint32_t read_bit(e32_bit_reader_t &r)
{
  if ( r.bit_pos >= r.bit_count )
    epoc_uncompress_failed();
  uint64_t p = r.bit_pos++;
  return (r.data[p >> 3] >> (7 - (p & 7))) & 1;
}

constexpr int max_code_length = 27;

bool check_code_lengths(const uint32_t *lengths, size_t n)
{
  // Code space left, in units of one 27-bit code: a code of len bits takes 2^(27 - len). Lengths
  // 1, 2, 2 take 2^26 + 2^25 + 2^25 and leave exactly 0.
  int64_t left = int64_t(1) << max_code_length;
  uint64_t total = 0;
  for ( size_t i = 0; i < n; i++ )
  {
    uint32_t len = lengths[i];
    if ( len == 0 )
      continue;
    if ( len > uint32_t(max_code_length) )
      return false;
    total += len;
    int64_t part = int64_t(1) << (max_code_length - int(len));
    if ( part > left )
      return false;
    left -= part;
  }
  return left == 0 || total <= 1;
}

// A half is a leaf when its lowest bit is set (symbol = half >> 1); otherwise it is the
// distance in bytes to the next entry, always forward.
uint32_t e32_huffman_decode(e32_bit_reader_t &r, const uint32_t *area, size_t start, size_t lo, size_t hi)
{
  uint64_t at = uint64_t(start) * 4;
  for ( ;; )
  {
    // Checked on every step, as the distances come from the table. A half of 0 leaves the position
    // unchanged, but each turn uses up a bit, so the walk still ends.
    if ( at < uint64_t(lo) * 4 || at + 4 > uint64_t(hi) * 4 )
      epoc_uncompress_failed();
    uint32_t entry;
    memcpy(&entry, reinterpret_cast<const uint8_t *>(area) + at, 4);
    uint32_t half = read_bit(r) != 0 ? entry >> 16 : entry & 0xFFFF;
    if ( (half & 1) != 0 )
      return half >> 1;
    at += half;
  }
}

// Internal nodes go downwards from the write index; leaves are taken from the value index
// downwards, level by level.
static size_t build_huffman_tree(uint32_t *tree, size_t p, size_t v, const size_t *levels, int depth)
{
  if ( depth >= max_code_length || p == 0 )
    epoc_uncompress_failed();
  // levels[0] is the lowest index of a leaf that hangs directly under this node. Above v, both
  // children are subtrees; equal to v, one leaf is left for bit 0; below v, both children are
  // leaves. Lengths 1, 2, 2 give symbol 0 the code 0, symbol 1 the code 10 and symbol 2 the code
  // 11.
  size_t l = levels[0];
  if ( l > v )
  {
    size_t h0 = build_huffman_tree(tree, p, v, levels + 1, depth + 1);
    size_t used = p - h0;
    // A subtree of "used" nodes has used + 1 leaves, so the bit 1 side starts at leaf v - used -
    // 1.
    if ( v < used + 1 )
      epoc_uncompress_failed();
    size_t p1 = build_huffman_tree(tree, h0, v - used - 1, levels + 1, depth + 1);
    if ( p1 == 0 )
      epoc_uncompress_failed();
    tree[p1 - 1] = (4u << 16) | uint32_t((h0 - (p1 - 1)) * 4);
    return p1 - 1;
  }
  if ( l == v )
  {
    // Read before the recursion, because nodes share the array with the leaves and may be written
    // over slot v.
    uint32_t t0 = tree[v];
    if ( v == 0 )
      epoc_uncompress_failed();
    size_t p1 = build_huffman_tree(tree, p, v - 1, levels + 1, depth + 1);
    if ( p1 == 0 )
      epoc_uncompress_failed();
    tree[p1 - 1] = (4u << 16) | (t0 >> 16);
    return p1 - 1;
  }
  if ( v == 0 )
    epoc_uncompress_failed();
  uint32_t t0 = tree[v], t1 = tree[v - 1];
  tree[p - 1] = ((t1 >> 16) << 16) | (t0 >> 16);
  return p - 1;
}

void e32_build_decode_tree(uint32_t *tree, size_t n, uint32_t symbol_base)
{
  size_t counts[max_code_length + 1] = {};
  size_t k = 0;
  for ( size_t i = 0; i < n; i++ )
  {
    // The lengths must have passed check_code_lengths before; a longer one is an internal error
    // here, not bad input.
    uint32_t len = tree[i];
    if ( len >= 28 )
      interr(20004);
    if ( len > 0 )
    {
      counts[len]++;
      k++;
    }
  }
  // One slot past the deepest level stays 0, so a walk that goes too deep meets "below".
  size_t levels[max_code_length + 2] = {};
  size_t ptr = k;
  for ( int len = 1; len <= max_code_length; len++ )
  {
    levels[len - 1] = ptr;
    ptr -= counts[len];
  }
  for ( size_t s = 0; s < n; s++ )
  {
    // The upper half may already hold a leaf put there for another symbol, so only the lower half
    // is the length. The leaf is symbol * 2 + 1: with base 512, s = 3 is stored as 1031 and
    // decodes to 515.
    uint32_t len = tree[s] & 0xFFFF;
    if ( len > 0 )
      tree[--levels[len - 1]] |= ((s + symbol_base) << 17) + (1u << 16);
  }
  // A lone code needs no inner node: its leaf goes into both halves, so either bit yields the
  // symbol.
  if ( k == 1 )
    tree[0] = (tree[0] & 0xFFFF0000u) | (tree[0] >> 16);
  else if ( k > 1 )
    build_huffman_tree(tree, k - 1, k - 1, levels, 0);
}

// The fixed tree of the 28-symbol code that codes the code lengths.
static const uint32_t meta_tree[28] = {
    0x0004006C, 0x00040064, 0x0004005C, 0x00040050, 0x00040044, 0x0004003C, 0x00040034,
    0x00040021, 0x00040023, 0x00040025, 0x00040027, 0x00040029, 0x00040014, 0x0004000C,
    0x00040035, 0x00390037, 0x00330031, 0x0004002B, 0x002F002D, 0x001F001D, 0x001B0019,
    0x00040013, 0x00170015, 0x0004000D, 0x0011000F, 0x000B0009, 0x00070003, 0x00050001,
};

static void e32_read_code_lengths(e32_bit_reader_t &r, uint32_t *dst, size_t n)
{
  uint32_t list[28];
  for ( uint32_t i = 0; i < 28; i++ )
    list[i] = i;
  uint32_t last = 0;
  uint64_t rl = 0;
  size_t w = 0;
  auto put = [&](uint32_t value) {
    if ( w >= n )
      epoc_uncompress_failed();
    dst[w++] = value;
  };
  while ( w + rl < n )
  {
    uint32_t c = e32_huffman_decode(r, meta_tree, 0, 0, 28);
    if ( c < 2 )
    {
      // Run lengths are written with the digits 1 and 2, highest first: symbols 1, 0 give 2, then
      // 2 * 2 + 0 + 1 = 5.
      rl = 2 * rl + c + 1;
      continue;
    }
    // Symbols 2 to 28 pick from the move-to-front list of the 28 lengths 0 to 27: symbol 28 is
    // a code of 27 bits.
    if ( c > 28 )
      epoc_uncompress_failed();
    for ( ; rl != 0; rl-- )
      put(last);
    // The front of the list lives in "last"; slot 0 is refreshed only here. From the initial
    // order, symbol 4 picks length 3 and the list goes on with 0, 1, 2, 4.
    list[0] = last;
    last = list[c - 1];
    memmove(&list[1], &list[0], (c - 1) * sizeof(list[0]));
    put(last);
  }
  // The loop stops once the open run reaches n, so a final run has no symbol after it; a run going
  // beyond n fails in put.
  for ( ; rl != 0; rl-- )
    put(last);
}

static void e32_inflater_init_tables(e32_inflater_t &inf)
{
  uint32_t *area = inf.encoding.get();
  e32_read_code_lengths(*inf.reader, area, e32_litlen_codes + e32_distance_codes);
  if ( !check_code_lengths(area, e32_litlen_codes) || !check_code_lengths(area + e32_litlen_codes, e32_distance_codes) )
    epoc_uncompress_failed();
  e32_build_decode_tree(area, e32_litlen_codes, 0);
  e32_build_decode_tree(area + e32_litlen_codes, e32_distance_codes, 512);
}

void e32_inflater_create(e32_inflater_t &inf, e32_bit_reader_t &reader)
{
  inf.reader = &reader;
  inf.encoding.reset(static_cast<uint32_t *>(try_calloc(e32_litlen_codes + e32_distance_codes, 4)));
  inf.window.reset(static_cast<uint8_t *>(try_calloc(e32_window_size, 1)));
  if ( inf.encoding == nullptr || inf.window == nullptr )
    fatal_out_of_memory("epoc::uncompress");
  inf.src = 0;
  inf.pending = 0;
  inf.distance_next = false;
  e32_inflater_init_tables(inf);
  inf.rptr = inf.limit = 0;
}

static void copy_pending(e32_inflater_t &inf, size_t &out)
{
  size_t room = e32_window_size - out;
  size_t count = size_t(inf.pending) < room ? size_t(inf.pending) : room;
  // Byte by byte on purpose: at distance 1 each byte copied is the source of the next, which
  // repeats one byte.
  for ( size_t i = 0; i < count; i++ )
  {
    inf.window[out++] = inf.window[inf.src++];
    if ( inf.src == e32_window_size )
      inf.src = 0;
  }
  inf.pending -= int32_t(count);
  inf.distance_next = false;
}

size_t e32_inflate_window(e32_inflater_t &inf)
{
  if ( inf.pending < 0 )
    return 0;
  size_t out = 0;
  if ( inf.pending > 0 )
    copy_pending(inf, out);
  const size_t area_end = e32_litlen_codes + e32_distance_codes;
  while ( out < e32_window_size )
  {
    size_t start = inf.distance_next ? e32_litlen_codes : 0;
    uint32_t sym = e32_huffman_decode(*inf.reader, inf.encoding.get(), start, 0, area_end);
    if ( sym < 256 )
    {
      inf.window[out++] = uint8_t(sym);
      continue;
    }
    if ( sym == 284 )
    {
      inf.pending = -1;
      break;
    }
    uint32_t v = sym - 256;
    uint32_t code = v & 0xFF;
    if ( code >= 8 )
    {
      // Codes from 8 up carry x extra bits. Length code 10 has x = 1 and gives 12 or 13, so a
      // length of 15 or 16; distance code 43 reaches at most 4095, so a distance of 4096, the
      // whole window.
      int x = int(code / 4) - 1;
      code = ((code - 4 * uint32_t(x)) << x) | e32_bit_read(*inf.reader, x);
    }
    if ( v < 256 )
    {
      inf.pending = int32_t(code + 3);
      inf.distance_next = true;
      continue;
    }
    uint64_t distance = uint64_t(code) + 1;
    if ( distance > e32_window_size )
      epoc_uncompress_failed();
    // A source before slot 0 lies in the previous window: out 10 and distance 15 give slot 4091.
    inf.src = out >= distance ? out - size_t(distance) : out + e32_window_size - size_t(distance);
    copy_pending(inf, out);
  }
  return out;
}

size_t e32_inflater_read(e32_inflater_t &inf, uint8_t *dst, size_t n)
{
  size_t done = 0;
  while ( done < n )
  {
    if ( inf.rptr == inf.limit )
    {
      size_t produced = e32_inflate_window(inf);
      if ( produced == 0 )
        break;
      inf.rptr = 0;
      inf.limit = produced;
    }
    size_t take = inf.limit - inf.rptr;
    if ( take > n - done )
      take = n - done;
    if ( dst != nullptr )
      memcpy(dst + done, inf.window.get() + inf.rptr, take);
    inf.rptr += take;
    done += take;
  }
  return done;
}

size_t e32_inflate_buffer(const uint8_t *data, size_t len, uint8_t *out, size_t n)
{
  bytevec_t copy;
  array_scope_t<uint8_t> guard(copy);
  bytevec_resize(copy, len + 4);
  if ( len != 0 )
    memcpy(copy.data, data, len);
  memset(copy.data + len, 0, 4);
  e32_bit_reader_t reader;
  // The bit count leaves out the padding, so it is never decoded. Both the copy and the reader
  // must outlive the inflater's use, since it holds only pointers to them.
  e32_bit_reader_init(reader, copy.data, uint64_t(len) * 8);
  e32_inflater_t inf;
  e32_inflater_create(inf, reader);
  return e32_inflater_read(inf, out, n);
}
