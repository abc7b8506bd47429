// Byte-pair decoding: tokens stand for pairs of bytes (or of tokens), an escape byte marks
// literals that collide with tokens.
#include "bytepair.hpp"
#include <cstring>
#include "support/messages.hpp"
#include "support/text.hpp"

// Unpacks parts made of separately compressed pages. The page table is read first and turned into
// page offsets, then each page is decoded into the output and must give exactly its expected size.
// A page carries its own escape byte and pairs, which are expanded recursively after their lengths
// are known. The cursor ends behind the last page, so a following part can be read with the same
// image object.
bool bytepair_read_page_table(bytepair_image_t &img)
{
  img.part_start = img.in.pos;
  uint32_t data_size;
  if ( !img.in.u32(&data_size) || !img.in.u32(&img.decompressed_size) || !img.in.u16(&img.page_count) )
  {
    show_msg("Error reading page table 1\n");
    return false;
  }
  img.offsets.size = 0;
  array_resize(img.offsets, size_t(img.page_count) + 1, uint32_t(0));
  // Page data starts behind the 10 header bytes and the 2-byte sizes. Three pages of 100, 200 and
  // 50 bytes give the offsets 16, 116, 316 and 366, relative to part_start.
  img.offsets.data[0] = 2u * img.page_count + 10;
  for ( uint32_t i = 0; i < img.page_count; i++ )
  {
    uint16_t page_size;
    if ( !img.in.u16(&page_size) )
    {
      show_msg("Error reading page table 2\n");
      return false;
    }
    img.offsets.data[i + 1] = img.offsets.data[i] + page_size;
  }
  return true;
}

namespace {

// Pages hold 4096 bytes except the last, which holds the rest: 10000 bytes in 3 pages leave 1808.
// The result is negative when the page count is too high for the total size, which
// bytepair_decompress_part checks for.
int64_t expected_page_size(const bytepair_image_t &img, uint32_t c)
{
  if ( c + 1 < img.page_count )
    return 4096;
  return int64_t(img.decompressed_size) - int64_t(img.page_count - 1) * 4096;
}

} // namespace

int64_t bytepair_decompress_page(bytepair_image_t &img, uint32_t c, uint8_t *dst, size_t capacity)
{
  if ( c >= img.page_count || c + 1 >= img.offsets.size )
  {
    show_msg("corrupt data\n");
    return -1;
  }
  uint64_t begin = img.part_start + img.offsets.data[c];
  uint64_t end = img.part_start + img.offsets.data[c + 1];
  if ( end > UINT32_MAX || end > img.in.size() || begin > end )
  {
    show_msg("corrupt data\n");
    return -1;
  }
  uint32_t got = bytepair_decompress_block(dst, capacity, img.in.block_at(begin, end - begin), size_t(end - begin));
  if ( got == 0xFFFFFFFFu || int64_t(got) != expected_page_size(img, c) )
  {
    show_msg("error decompressing page\n");
    return -1;
  }
  // Leaves the cursor at the end of this page's data; after the last page that is where the next
  // part begins.
  img.in.seek(end);
  return got;
}

int64_t bytepair_decompress_part(bytepair_image_t &img, uint8_t *dst, size_t capacity)
{
  if ( !bytepair_read_page_table(img) )
    return -1;
  if ( img.page_count == 0 )
    return 0;
  int64_t total = 0;
  for ( uint32_t c = 0; c < img.page_count; c++ )
  {
    int64_t want = expected_page_size(img, c);
    if ( want < 0 || uint64_t(want) > capacity )
    {
      show_msg("out buffer too small on page %d/%d (%d needed, %zu left)\n", int(c), int(img.page_count), int(want),
               capacity);
      return -1;
    }
    if ( bytepair_decompress_page(img, c, dst, capacity) < 0 )
      return -1;
    // Advancing by want is right because the page call fails unless it wrote exactly that many
    // bytes.
    dst += want;
    capacity -= size_t(want);
    total += want;
  }
  return total;
}

namespace {

// One page's pairs. Expansions are not kept as strings: a chain of tokens doubles at every
// step, so only their lengths are remembered (saturated) and bytes are produced on demand.
struct bytepair_context_t {
  uint8_t pairs[256][2];
  bool token[256];
  bool in_progress[256];
  uint64_t length[256]; // 0: not computed yet
};

// Lengths stop growing here, since a long chain of doublings would overflow 64 bits. The sum of
// two capped lengths still fits.
constexpr uint64_t length_cap = uint64_t(1) << 40;

uint64_t expansion_length(bytepair_context_t &ctx, uint8_t b)
{
  if ( ctx.length[b] != 0 )
    return ctx.length[b];
  if ( !ctx.token[b] )
    return ctx.length[b] = 1;
  if ( ctx.in_progress[b] )
    throw bytepair_recursion_t();
  // Meeting the mark again before a length is stored means a cycle. It need not be cleared,
  // because a finished token returns early through its length.
  ctx.in_progress[b] = true;
  uint8_t x = ctx.pairs[b][0], y = ctx.pairs[b][1];
  // A token inside its own pair stands for the plain byte: token 0x80 with the pair 0x80, 0x41 has
  // length 2.
  uint64_t lx = x == b ? 1 : expansion_length(ctx, x);
  uint64_t ly = y == b ? 1 : expansion_length(ctx, y);
  uint64_t total = lx + ly;
  return ctx.length[b] = total > length_cap ? length_cap : total;
}

// Writes b's expansion; its length was computed first, so every token met here has a
// finite, non-recursive expansion and the depth is at most 256.
void write_expansion(const bytepair_context_t &ctx, uint8_t b, uint8_t *&out, int depth)
{
  if ( !ctx.token[b] || depth > 256 )
  {
    *out++ = b;
    return;
  }
  uint8_t x = ctx.pairs[b][0], y = ctx.pairs[b][1];
  if ( x == b )
    *out++ = b;
  else
    write_expansion(ctx, x, out, depth + 1);
  if ( y == b )
    *out++ = b;
  else
    write_expansion(ctx, y, out, depth + 1);
}

uint32_t block_error(const char *what, int line)
{
  show_msg("fatal error in in bytepair decompressor: %s (line %d)\n", what, line);
  return 0xFFFFFFFFu;
}

} // namespace

// The first byte selects the page form: 0 for plain bytes, 1 to 31 for a list of token and pair
// triples, 32 and up for a 256-bit token map followed by the pairs.
uint32_t bytepair_decompress_block(uint8_t *dst, size_t capacity, const uint8_t *page, size_t length)
{
  static const char overrun[] = "input overrun", out_overrun[] = "output overrun",
                    escape_token[] = "got token equal to escape byte";
  if ( length == 0 )
    return block_error(overrun, 105);
  const uint8_t *p = page, *end = page + length;
  uint32_t n = *p++;
  if ( n == 0 )
  {
    size_t count = length - 1 < capacity ? length - 1 : capacity;
    if ( count != 0 )
      memcpy(dst, p, count);
    return uint32_t(count);
  }
  bytepair_context_t ctx;
  memset(&ctx, 0, sizeof(ctx));
  uint8_t escape;
  if ( n < 32 )
  {
    if ( p >= end )
      return block_error(overrun, 120);
    escape = *p++;
    for ( uint32_t i = 0; i < n; i++ )
    {
      if ( end - p < 3 )
        return block_error(overrun, 124);
      uint8_t t = p[0];
      // The data loop tests for the escape byte first, so a token with that value could never be
      // expanded.
      if ( t == escape )
        return block_error(escape_token, 126);
      if ( ctx.token[t] )
        return block_error("got duplicate token value", 128);
      ctx.token[t] = true;
      ctx.pairs[t][0] = p[1];
      ctx.pairs[t][1] = p[2];
      p += 3;
    }
  }
  else
  {
    if ( p >= end )
      return block_error(overrun, 144);
    escape = *p++;
    if ( end - p < 32 )
      return block_error(overrun, 147);
    const uint8_t *bitmap = p;
    p += 32;
    uint32_t marked = 0;
    for ( uint32_t t = 0; t < 256; t++ )
    {
      // Bit t % 8 of byte t / 8 marks token t, so token 10 is bit 2 of byte 1. Pairs follow in
      // rising token order without naming their token.
      if ( (bitmap[t / 8] >> (t % 8) & 1) == 0 )
        continue;
      if ( t == escape )
        return block_error(escape_token, 158);
      if ( end - p < 2 )
        return block_error(overrun, 159);
      ctx.token[t] = true;
      ctx.pairs[t][0] = p[0];
      ctx.pairs[t][1] = p[1];
      p += 2;
      marked++;
    }
    if ( marked != n )
      return block_error("token bitmap doesn't match token count", 166);
  }
  uint8_t *out = dst, *out_end = dst + capacity;
  while ( p < end )
  {
    uint8_t b = *p++;
    if ( b == escape )
    {
      if ( p >= end )
        return block_error(overrun, 174);
      if ( out >= out_end )
        return block_error(out_overrun, 175);
      *out++ = *p++;
      continue;
    }
    if ( out >= out_end )
      return block_error(out_overrun, 182);
    uint64_t len = expansion_length(ctx, b);
    // write_expansion does not check the output's end, so the whole length must fit before it
    // runs.
    if ( len > uint64_t(out_end - out) )
    {
      // the bytes that fit would be written before the output fills up; the page fails anyway
      return block_error(out_overrun, 182);
    }
    write_expansion(ctx, b, out, 0);
  }
  return uint32_t(out - dst);
}
