// The inflating stream, the callback inflater's answers and the CRC-32 check values.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <zlib.h>
#include "support/support.hpp"

namespace {

std::string deflate_text(const std::string &plain)
{
  // compressBound gives the worst-case size; compress then stores the real size in the same
  // variable, and the string is cut to it. The result is a zlib stream: a two-byte header, the
  // deflate data and a four-byte checksum.
  uLongf size = compressBound(uLong(plain.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef *>(&out[0]), &size, reinterpret_cast<const Bytef *>(plain.data()),
                     uLong(plain.size())),
            Z_OK);
  out.resize(size);
  return out;
}

// Produces the same text for the same length on every run, from seven letters in pseudo-random
// order, so that the packed form stays long enough to need several reads.
std::string sample(size_t n)
{
  std::string s;
  uint32_t x = 12345;
  for ( size_t i = 0; i < n; i++ )
  {
    x = x * 1103515245 + 12345;
    s += char('a' + (x >> 16) % 7);
  }
  return s;
}

// Source and sink for the inflater callbacks, with switches that make either side fail.
struct pipe_ctx_t {
  std::string in;
  size_t pos = 0;
  // The most bytes one read hands out, so that a long input arrives in pieces whatever buffer size
  // the inflater offers.
  size_t chunk = 1000;
  std::string out;
  bool fail_read = false;
  bool short_write = false;
};

ssize_t ctx_read(void *c, void *buf, size_t size)
{
  auto *ctx = static_cast<pipe_ctx_t *>(c);
  if ( ctx->fail_read )
    return -1;
  // Once pos reaches the end of the input the minimum is 0, and the read reports the end of data
  // that way.
  size_t n = std::min({size, ctx->chunk, ctx->in.size() - ctx->pos});
  memcpy(buf, ctx->in.data() + ctx->pos, n);
  ctx->pos += n;
  return ssize_t(n);
}

ssize_t ctx_write(void *c, const void *buf, size_t size)
{
  auto *ctx = static_cast<pipe_ctx_t *>(c);
  ctx->out.append(static_cast<const char *>(buf), size);
  // All bytes are stored, but one fewer is reported. The size check keeps an empty write from
  // returning -1.
  return ctx->short_write && size > 0 ? ssize_t(size - 1) : ssize_t(size);
}

} // namespace

TEST(support_zlib, inflating_stream)
{
  std::string plain = sample(100);
  std::string packed = deflate_text(plain);
  linput_t *src = linput_from_memory(packed.data(), packed.size());
  // The -1 sets no limit on the compressed size. Owner mode 0 hands src to the new stream, so it
  // must not be closed separately.
  linput_t *li = linput_from_zlib(src, -1, 0);
  ASSERT_NE(li, nullptr);
  // The size is reported as 0 and can't be used to learn how much there is to read.
  EXPECT_EQ(linput_size(li), 0);
  char buf[200];
  EXPECT_EQ(linput_read(li, buf, 0), 0);
  // A read that asks for too much returns what is left; the next one returns -1, not 0.
  EXPECT_EQ(linput_read(li, buf, 200), 100);
  EXPECT_EQ(std::string(buf, 100), plain);
  EXPECT_EQ(linput_read(li, buf, 200), -1);
  int before = linput_open_count();
  linput_close(li); // closes the source too
  EXPECT_EQ(linput_open_count(), before - 2);
}

TEST(support_zlib, inflating_stream_is_sequential)
{
  std::string plain = sample(100000);
  std::string packed = deflate_text(plain);
  linput_t *src = linput_from_memory(packed.data(), packed.size());
  linput_t *li = linput_from_zlib(src, -1, 2);
  char buf[64];
  // Reading works only at the position already reached. After a seek to 50 the read fails without
  // consuming anything, and seeking back to 0 lets decoding start normally.
  linput_seek(li, 50, SEEK_SET);
  EXPECT_EQ(linput_read(li, buf, 10), -1);
  linput_seek(li, 0, SEEK_SET);
  std::string got;
  std::string chunk(7000, '\0');
  // 100000 bytes in steps of 7000 take 14 full reads and one of 2000. The loop accepts both 0 and
  // -1 as the end.
  for ( ;; )
  {
    ssize_t n = linput_read(li, &chunk[0], chunk.size());
    if ( n <= 0 )
      break;
    got.append(chunk.data(), size_t(n));
  }
  EXPECT_EQ(got, plain);
  linput_close(li);
  EXPECT_EQ(linput_get_kind(src), linput_reader); // owner mode 2 leaves it open
  linput_close(src);
}

TEST(support_zlib, short_and_corrupt_streams)
{
  std::string plain = sample(5000);
  std::string packed = deflate_text(plain);
  char buf[8192];
  {
    // the compressed size cuts the stream short
    linput_t *src = linput_from_memory(packed.data(), packed.size());
    // The second argument limits how many compressed bytes may be used. The buffer is larger than
    // the plain text, and the read returns -1 rather than a partial count.
    linput_t *li = linput_from_zlib(src, int64_t(packed.size() / 2), 0);
    EXPECT_EQ(linput_read(li, buf, sizeof(buf)), -1);
    linput_close(li);
  }
  {
    std::string truncated = packed.substr(0, packed.size() - 10);
    // Declared before the streams that use it, and it has to outlive them, since they do not take
    // it over.
    memory_reader_t reader(truncated.data(), int64_t(truncated.size())); // stays ours
    linput_t *src = linput_from_reader(&reader);
    linput_t *li = linput_from_zlib(src, -1, 1);
    EXPECT_EQ(linput_read(li, buf, sizeof(buf)), -1);
    linput_close(li);
    EXPECT_EQ(linput_get_kind(src), linput_free); // owner mode 1 frees the slot only
  }
  {
    std::string corrupt = packed;
    // The first two header bytes, read as one big-endian number, must be a multiple of 31. Raising
    // the first byte by one adds 256, which is not a multiple, so the check fails.
    corrupt[0] = 0x79; // header check fails
    linput_t *src = linput_from_memory(corrupt.data(), corrupt.size());
    linput_t *li = linput_from_zlib(src, -1, 0);
    EXPECT_EQ(linput_read(li, buf, sizeof(buf)), -1);
    linput_close(li);
  }
}

TEST(support_zlib, callback_inflater_answers)
{
  std::string plain = sample(200000);
  std::string packed = deflate_text(plain);
  struct {
    const char *what;
    std::string in;
    bool fail_read, short_write;
    // 0 means the whole stream was unpacked. A failed read, a short write, bad data and input that
    // ends early each have their own answer, and empty input counts as ending early. The corrupt
    // case has a valid header, but its first block has the reserved type 3.
    int answer;
  } cases[] = {
      {"whole", packed, false, false, 0},
      {"read fails", packed, true, false, 777},
      {"short write", packed, false, true, 778},
      {"corrupt", std::string("\x78\x9c\xff\xff\xff\xff", 6), false, false, 3},
      {"truncated", packed.substr(0, 1000), false, false, 5},
      {"empty", std::string(), false, false, 5},
  };
  for ( const auto &c : cases )
  {
    pipe_ctx_t ctx;
    ctx.in = c.in;
    ctx.fail_read = c.fail_read;
    ctx.short_write = c.short_write;
    EXPECT_EQ(inflate_stream(&ctx, ctx_read, ctx_write), c.answer) << c.what;
    // Output is compared only on success; a failing run may already have written part of it.
    if ( c.answer == 0 )
    {
      EXPECT_EQ(ctx.out, plain);
    }
  }
  pipe_ctx_t small;
  small.in = deflate_text("tiny");
  EXPECT_EQ(inflate_stream(&small, ctx_read, ctx_write), 0);
  EXPECT_EQ(small.out, "tiny");
}

TEST(support_zlib, crc_check_values)
{
  struct {
    std::string data;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(10000, 'a'),
       uint32_t(crc32(0, reinterpret_cast<const Bytef *>(std::string(10000, 'a').data()), 10000))},
  };
  for ( const auto &c : cases )
  {
    linput_t *li = linput_from_memory(c.data.data(), c.data.size());
    // The checksum must cover the whole input wherever the position was, and it leaves the
    // position at the end. For the empty input, this seek goes beyond the end.
    linput_seek(li, 5, SEEK_SET);
    EXPECT_EQ(linput_crc32(li), c.crc);
    EXPECT_EQ(linput_tell(li), int64_t(c.data.size()));
    linput_close(li);
    EXPECT_EQ(update_crc32(0, c.data.data(), c.data.size()), c.crc);
  }
  // The checksum of the first part is the starting value for the second, so data can be fed in
  // pieces, even across the two functions.
  EXPECT_EQ(crc32_update(update_crc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
}
