// Escaping of text taken from files, and the last filter on standard output and standard error.
#include "printable.hpp"
#include <cerrno>
#include <cstdio>
#include <immintrin.h>
#include <unistd.h>

namespace {
// The length of the valid UTF-8 sequence at p (at most n bytes there) and its code point, or 0.
size_t utf8_sequence(const uint8_t *p, size_t n, uint32_t &cp)
{
  uint8_t b = p[0];
  size_t len;
  uint32_t min;
  if ( b >= 0xC2 && b <= 0xDF )
  {
    len = 2;
    cp = b & 0x1F;
    min = 0x80;
  }
  else if ( b >= 0xE0 && b <= 0xEF )
  {
    len = 3;
    cp = b & 0x0F;
    min = 0x800;
  }
  else if ( b >= 0xF0 && b <= 0xF4 )
  {
    len = 4;
    cp = b & 0x07;
    min = 0x10000;
  }
  else
  {
    return 0;
  }
  if ( n < len )
    return 0;
  for ( size_t i = 1; i < len; i++ )
  {
    if ( (p[i] & 0xC0) != 0x80 )
      return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  if ( cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) )
    return 0;
  return len;
}

bool is_c1(uint32_t cp) { return cp >= 0x80 && cp <= 0x9F; }

// Whether the 8 bytes of w are all printable ASCII: none below 0x20 (the borrow test is exact for
// a bound up to 0x80) and none above 0x7E (adding 1 sets the high bit of 0x7F; 0x80 and above
// have it already).
inline bool plain_word(uint64_t w)
{
  const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  return (((w - ones * 0x20) & ~w) | ((w + ones) | w)) & highs ? false : true;
}

// The length of the leading run of printable ASCII (0x20-0x7E) in [p, p + n), found 16 bytes at a
// time (8 for a short text, the usual name); a text shorter than 8 bytes, and the tail of one
// whose last bytes are not all printable ASCII, are left to the caller.
size_t ascii_run(const uint8_t *p, size_t n)
{
  if ( n < 16 )
  {
    uint64_t w;
    if ( n < 8 )
      return 0;
    memcpy(&w, p, 8);
    if ( !plain_word(w) )
      return 0;
    memcpy(&w, p + n - 8, 8); // the last bytes by one more load that overlaps the first
    return plain_word(w) ? n : 8;
  }
  size_t i = 0;
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  for ( ; i + 16 <= n; i += 16 )
  {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    // signed compares: bytes from 0x80 up are negative, so only 0x20-0x7E pass both
    int mask = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, del)));
    if ( mask != 0xFFFF )
      return i + size_t(__builtin_ctz(~unsigned(mask)));
  }
  // the last bytes of a longer text by one more load that overlaps the ones before
  if ( i < n && n >= 16 )
  {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 16));
    if ( _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, del))) == 0xFFFF )
      return n;
  }
  return i;
}

// Caret notation of one byte: ^X for a C0 control, ^? for DEL, M- before the low seven bits of
// a byte of 0x80 and above. Answers the characters written into out (at most 4).
size_t caret_notation(uint8_t b, char *out)
{
  size_t k = 0;
  if ( b >= 0x80 )
  {
    out[k++] = 'M';
    out[k++] = '-';
    b &= 0x7F;
  }
  if ( b < 0x20 )
  {
    out[k++] = '^';
    out[k++] = char(b + 0x40);
  }
  else if ( b == 0x7F )
  {
    out[k++] = '^';
    out[k++] = '?';
  }
  else
  {
    out[k++] = char(b);
  }
  return k;
}

// Calls put(text, length) for each piece of the escaped text.
template <typename Put>
void escape_pieces(const char *text, size_t len, Put put)
{
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  size_t run = 0; // start of the pending run of bytes that stay as they are
  size_t i = 0;
  char esc[4];
  while ( i < len )
  {
    i += ascii_run(p + i, len - i);
    if ( i >= len )
      break;
    uint8_t b = p[i];
    if ( b >= 0x20 && b < 0x7F )
    {
      i++;
      continue;
    }
    uint32_t cp = 0;
    size_t seq = b >= 0x80 ? utf8_sequence(p + i, len - i, cp) : 0;
    if ( seq != 0 && !is_c1(cp) )
    {
      i += seq;
      continue;
    }
    if ( i > run )
      put(text + run, i - run);
    // a C1 control in UTF-8 reads as the byte it stands for
    put(esc, caret_notation(seq != 0 ? uint8_t(cp) : b, esc));
    i += seq != 0 ? seq : 1;
    run = i;
  }
  if ( len > run )
    put(text + run, len - run);
}
} // namespace

bool is_printable_text(const char *text, size_t len)
{
  const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
  size_t i = ascii_run(p, len);
  while ( i < len )
  {
    uint8_t b = p[i];
    if ( b >= 0x20 && b < 0x7F )
    {
      i++;
      continue;
    }
    if ( b < 0x80 )
      return false;
    uint32_t cp;
    size_t seq = utf8_sequence(p + i, len - i, cp);
    if ( seq == 0 || is_c1(cp) )
      return false;
    i += seq;
  }
  return true;
}

printable_t::printable_t(const char *text, size_t len)
{
  if ( text == nullptr )
    text = "";
  if ( is_printable_text(text, len) )
    own.assign(text, len);
  else
    append_printable(own, text, len);
  ptr = own.c_str();
  n = own.size();
}

void append_printable(std::string &out, const char *text, size_t len)
{
  escape_pieces(text, len, [&](const char *s, size_t n) { out.append(s, n); });
}

size_t escape_text(char *dst, size_t size, const char *text, size_t len)
{
  size_t total = 0;
  size_t room = size != 0 ? size - 1 : 0;
  escape_pieces(text, len, [&](const char *s, size_t n) {
    if ( total < room )
      memcpy(dst + total, s, n < room - total ? n : room - total);
    total += n;
  });
  if ( size != 0 )
    dst[total < room ? total : room] = '\0';
  return total;
}

namespace {
// Whether a byte may reach the terminal: a C0 control other than tab and line feed and DEL may
// not; 0xC2 may start a C1 control and is looked at with the byte after it.
inline bool guard_stops_at(uint8_t b) { return (b < 0x20 && b != '\t' && b != '\n') || b == 0x7F || b == 0xC2; }

// 0xFF in each lane whose byte passes for sure: printable ASCII, tab or line feed.
inline __m128i plain_lanes(__m128i v)
{
  // unsigned compares by min: x <= k exactly when min(x, k) == x
  __m128i p = _mm_sub_epi8(v, _mm_set1_epi8(0x20));
  __m128i printable = _mm_cmpeq_epi8(_mm_min_epu8(p, _mm_set1_epi8(0x5E)), p);
  __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
  __m128i tab_or_lf = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(1)), t);
  return _mm_or_si128(printable, tab_or_lf);
}

// The same with 32-byte lanes, on processors that have them.
__attribute__((target("avx2"))) inline __m256i plain_lanes_avx2(__m256i v)
{
  __m256i p = _mm256_sub_epi8(v, _mm256_set1_epi8(0x20));
  __m256i printable = _mm256_cmpeq_epi8(_mm256_min_epu8(p, _mm256_set1_epi8(0x5E)), p);
  __m256i t = _mm256_sub_epi8(v, _mm256_set1_epi8('\t'));
  __m256i tab_or_lf = _mm256_cmpeq_epi8(_mm256_min_epu8(t, _mm256_set1_epi8(1)), t);
  return _mm256_or_si256(printable, tab_or_lf);
}

// How many bytes from p on are plain (printable ASCII, tab, line feed), in whole blocks of 128.
__attribute__((target("avx2"))) size_t plain_blocks_avx2(const uint8_t *p, size_t n)
{
  size_t i = 0;
  for ( ; i + 128 <= n; i += 128 )
  {
    const __m256i *q = reinterpret_cast<const __m256i *>(p + i);
    __m256i all = _mm256_and_si256(
        _mm256_and_si256(plain_lanes_avx2(_mm256_loadu_si256(q)), plain_lanes_avx2(_mm256_loadu_si256(q + 1))),
        _mm256_and_si256(plain_lanes_avx2(_mm256_loadu_si256(q + 2)), plain_lanes_avx2(_mm256_loadu_si256(q + 3))));
    if ( _mm256_movemask_epi8(all) != -1 )
      break;
  }
  return i;
}

size_t plain_blocks_sse2(const uint8_t *p, size_t n)
{
  size_t i = 0;
  for ( ; i + 64 <= n; i += 64 )
  {
    const __m128i *q = reinterpret_cast<const __m128i *>(p + i);
    __m128i all =
        _mm_and_si128(_mm_and_si128(plain_lanes(_mm_loadu_si128(q)), plain_lanes(_mm_loadu_si128(q + 1))),
                      _mm_and_si128(plain_lanes(_mm_loadu_si128(q + 2)), plain_lanes(_mm_loadu_si128(q + 3))));
    if ( _mm_movemask_epi8(all) != 0xFFFF )
      break;
  }
  return i;
}

const bool have_avx2 = __builtin_cpu_supports("avx2");

// The first byte of [p, p + n) that the filter must look at, or n. Output is almost all plain
// ASCII: whole blocks of it pass on one test each, and only a block holding anything else (UTF-8
// text among it) is looked at byte by byte.
size_t first_guarded(const uint8_t *p, size_t n)
{
  size_t i = 0;
  while ( i < n )
  {
    i += have_avx2 ? plain_blocks_avx2(p + i, n - i) : plain_blocks_sse2(p + i, n - i);
    size_t end = i + 128 < n ? i + 128 : n;
    for ( ; i < end; i++ )
      if ( guard_stops_at(p[i]) )
        return i;
  }
  return n;
}
} // namespace

size_t filter_terminal_bytes(char *bytes, size_t len, bool &after_c2)
{
  uint8_t *p = reinterpret_cast<uint8_t *>(bytes);
  size_t replaced = 0;
  size_t i = 0;
  if ( after_c2 && len != 0 && p[0] >= 0x80 && p[0] <= 0x9F )
  {
    p[0] = '?';
    replaced++;
    i = 1;
  }
  after_c2 = false;
  while ( i < len )
  {
    i += first_guarded(p + i, len - i);
    if ( i >= len )
      break;
    if ( p[i] != 0xC2 )
    {
      p[i++] = '?';
      replaced++;
      continue;
    }
    if ( i + 1 == len )
    {
      after_c2 = true;
      break;
    }
    if ( p[i + 1] >= 0x80 && p[i + 1] <= 0x9F )
    {
      p[i] = '?';
      p[i + 1] = '?';
      replaced += 2;
    }
    i += 2;
  }
  return replaced;
}

namespace {
struct guarded_stream_t {
  int fd;
  bool after_c2 = false;
  char last = '\n'; // the last byte passed on (nothing written yet counts as a line start)
  FILE *fp = nullptr;
  char chunk[1 << 16];
  explicit guarded_stream_t(int f) : fd(f) {}
};

guarded_stream_t guarded_stdout(STDOUT_FILENO);
guarded_stream_t guarded_stderr(STDERR_FILENO);
char stdout_buffer[1 << 16];

bool write_all(int fd, const char *p, size_t n)
{
  while ( n > 0 )
  {
    ssize_t k = ::write(fd, p, n);
    if ( k < 0 )
    {
      if ( errno == EINTR )
        continue;
      return false;
    }
    p += k;
    n -= size_t(k);
  }
  return true;
}

ssize_t guarded_write(void *cookie, const char *buf, size_t size)
{
  guarded_stream_t &g = *static_cast<guarded_stream_t *>(cookie);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(buf);
  if ( size != 0 )
    g.last = buf[size - 1];
  // the usual case: nothing to replace, written from the stream's own buffer
  if ( !g.after_c2 && first_guarded(p, size) == size )
    return write_all(g.fd, buf, size) ? ssize_t(size) : -1;
  size_t done = 0;
  while ( done < size )
  {
    size_t k = size - done < sizeof(g.chunk) ? size - done : sizeof(g.chunk);
    memcpy(g.chunk, buf + done, k);
    filter_terminal_bytes(g.chunk, k, g.after_c2);
    if ( !write_all(g.fd, g.chunk, k) )
      return done != 0 ? ssize_t(done) : -1;
    done += k;
  }
  return ssize_t(size);
}

FILE *open_guarded(guarded_stream_t &g, const char *mode)
{
  cookie_io_functions_t io{};
  io.write = guarded_write;
  g.fp = fopencookie(&g, mode, io);
  return g.fp;
}
} // namespace

void guard_terminal_output()
{
  FILE *out = open_guarded(guarded_stdout, "w");
  FILE *err = open_guarded(guarded_stderr, "w");
  if ( out == nullptr || err == nullptr )
    return;
  fflush(stdout);
  fflush(stderr);
  // the streams keep the buffering the C library gives the real ones: a terminal's output by
  // lines, a redirected output in large blocks, errors at once
  if ( isatty(STDOUT_FILENO) )
    setvbuf(out, nullptr, _IOLBF, BUFSIZ);
  else
    setvbuf(out, stdout_buffer, _IOFBF, sizeof(stdout_buffer));
  setvbuf(err, nullptr, _IONBF, 0);
  stdout = out;
  stderr = err;
}

bool output_line_open(FILE *fp)
{
  if ( fp == nullptr )
    return false;
  if ( fp->_IO_write_ptr != nullptr && fp->_IO_write_base != nullptr && fp->_IO_write_ptr > fp->_IO_write_base )
    return fp->_IO_write_ptr[-1] != '\n';
  if ( fp == guarded_stdout.fp )
    return guarded_stdout.last != '\n';
  if ( fp == guarded_stderr.fp )
    return guarded_stderr.last != '\n';
  return false;
}
