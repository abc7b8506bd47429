// Building an output line by hand: the hottest listings append their numbers and names into
// one line buffer and write it with one call instead of going through the formatter. The line
// lives in a fixed buffer on the stack; only a longer line (a very long symbol name) moves to
// the heap, and keeps that room for the lines after it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace line_text_detail {
// The digits of v, written backwards from end; answers where they begin.
inline char *decimal_digits(char *end, uint64_t v)
{
  char *p = end;
  do
  {
    *--p = char('0' + v % 10);
    v /= 10;
  } while ( v != 0 );
  return p;
}

// Up to 32 bytes by fixed-size moves (two of them overlap when n is not a power of two).
__attribute__((always_inline)) inline void copy_short(char *o, const char *s, size_t n)
{
  if ( n >= 16 )
  {
    memcpy(o, s, 16);
    memcpy(o + n - 16, s + n - 16, 16);
  }
  else if ( n >= 8 )
  {
    memcpy(o, s, 8);
    memcpy(o + n - 8, s + n - 8, 8);
  }
  else if ( n >= 4 )
  {
    memcpy(o, s, 4);
    memcpy(o + n - 4, s + n - 4, 4);
  }
  else if ( n >= 2 )
  {
    memcpy(o, s, 2);
    memcpy(o + n - 2, s + n - 2, 2);
  }
  else if ( n == 1 )
  {
    *o = *s;
  }
}

inline constexpr char blanks[] = "                                ";
inline constexpr char zeros[] = "00000000000000000000000000000000";
// The two hex digits of every byte value, upper and lower case.
struct hex_pairs_t {
  char upper[512], lower[512];
  constexpr hex_pairs_t() : upper(), lower()
  {
    for ( int i = 0; i < 256; i++ )
    {
      upper[2 * i] = "0123456789ABCDEF"[i >> 4];
      upper[2 * i + 1] = "0123456789ABCDEF"[i & 0xF];
      lower[2 * i] = "0123456789abcdef"[i >> 4];
      lower[2 * i + 1] = "0123456789abcdef"[i & 0xF];
    }
  }
};
inline constexpr hex_pairs_t hex_pairs;

// n bytes of s: the short pieces of a line by fixed-size moves, the rest by memcpy
__attribute__((always_inline)) inline void copy_bytes(char *o, const char *s, size_t n)
{
  if ( n <= 32 )
    copy_short(o, s, n);
  else
    memcpy(o, s, n);
}
} // namespace line_text_detail

// One output line under construction.
class line_t {
public:
  line_t() = default;
  ~line_t();
  line_t(const line_t &) = delete;
  line_t &operator=(const line_t &) = delete;

  const char *data() const { return begin_; }
  size_t size() const { return size_t(cur_ - begin_); }
  void clear() { cur_ = begin_; }

  // Room for n more bytes at the end of the line: answers where they go; end_at() then marks
  // how far they were written.
  char *tail(size_t n)
  {
    if ( size_t(end_ - cur_) < n )
      grow(n);
    return cur_;
  }
  void end_at(char *p) { cur_ = p; }

  void append(const char *s, size_t n)
  {
    char *p = tail(n);
    line_text_detail::copy_bytes(p, s, n);
    cur_ = p + n;
  }
  void append(size_t n, char c)
  {
    char *p = tail(n);
    if ( n <= 32 && (c == ' ' || c == '0') )
      line_text_detail::copy_short(p, c == ' ' ? line_text_detail::blanks : line_text_detail::zeros, n);
    else
      memset(p, c, n);
    cur_ = p + n;
  }
  line_t &operator+=(const char *s)
  {
    append(s, strlen(s));
    return *this;
  }
  line_t &operator+=(char c)
  {
    *tail(1) = c;
    cur_++;
    return *this;
  }
  void assign(const char *s)
  {
    clear();
    *this += s;
  }
  // Text taken from a file: as it is when it can be printed, else escaped (support/printable.hpp).
  void append_text(const char *s, size_t n);
  void append_text(const char *s) { append_text(s, strlen(s)); }

private:
  void grow(size_t n); // room for n more bytes, on the heap
  char local_[512];
  char *begin_ = local_, *cur_ = local_, *end_ = local_ + sizeof(local_);
};

// Pieces written straight into room a row took with line_t::tail: each answers the end of what
// it wrote. A row of numbers takes its room once and writes them through one pointer.
namespace line_put {
// the room the pieces below need at most for widths up to 20 (a hex number scribbles up to 16
// bytes past its start while it writes)
constexpr size_t number_room = 24;

// "%llx" / "%llX", zero-filled to min_digits ("%0*llX"); room for max(min_digits, 16) bytes
inline char *hex(char *start, uint64_t v, size_t min_digits, bool upper = true)
{
  size_t n = v == 0 ? 1 : size_t(67 - __builtin_clzll(v)) / 4;
  size_t width = min_digits > n ? min_digits : n;
  // the zeros first (16 of them at once for the usual widths), then the digits over them
  char *end = start + width, *p = end;
  if ( width <= 16 )
    memcpy(start, line_text_detail::zeros, 16);
  else
    memset(start, '0', width);
  const char *pairs = upper ? line_text_detail::hex_pairs.upper : line_text_detail::hex_pairs.lower;
  for ( ; v > 0xF; v >>= 8 )
  {
    p -= 2;
    memcpy(p, pairs + 2 * (v & 0xFF), 2);
  }
  if ( v != 0 || p == end )
    *--p = pairs[2 * v + 1];
  return end;
}

// "%*lld": right-aligned in width columns; room for max(width, 20) bytes
inline char *dec_width(char *start, int64_t v, size_t width)
{
  char buf[21];
  char *end = buf + sizeof(buf);
  char *p = line_text_detail::decimal_digits(end, v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v));
  if ( v < 0 )
    *--p = '-';
  size_t n = size_t(end - p);
  if ( width > n )
  {
    if ( width <= 32 )
      line_text_detail::copy_short(start, line_text_detail::blanks, width - n);
    else
      memset(start, ' ', width - n);
    start += width - n;
  }
  line_text_detail::copy_short(start, p, n);
  return start + n;
}

// a piece of literal text
template <size_t N>
inline char *text(char *p, const char (&s)[N])
{
  memcpy(p, s, N - 1);
  return p + N - 1;
}

inline char *one(char *p, char c)
{
  *p = c;
  return p + 1;
}
} // namespace line_put

// "%llx" / "%llX", zero-filled to min_digits ("%0*llX")
inline void append_hex(line_t &out, uint64_t v, int min_digits, bool upper = false)
{
  size_t width = min_digits > 0 ? size_t(min_digits) : 0;
  out.end_at(line_put::hex(out.tail(width < 16 ? 16 : width), v, width, upper));
}

// The same into a std::string
inline void append_hex(std::string &out, uint64_t v, int min_digits, bool upper = false)
{
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  size_t n = v == 0 ? 1 : size_t(67 - __builtin_clzll(v)) / 4;
  if ( min_digits > 0 && size_t(min_digits) > n )
    out.append(size_t(min_digits) - n, '0');
  char buf[16], *p = buf + n;
  do
  {
    *--p = digits[v & 0xF];
    v >>= 4;
  } while ( v != 0 );
  out.append(buf, n);
}

// "%llu"
template <class out_t>
inline void append_dec(out_t &out, uint64_t v)
{
  char buf[20];
  char *p = line_text_detail::decimal_digits(buf + sizeof(buf), v);
  out.append(p, size_t(buf + sizeof(buf) - p));
}

// "%lld", or "%+lld" with plus
template <class out_t>
inline void append_signed(out_t &out, int64_t v, bool plus = false)
{
  char buf[21];
  char *p = line_text_detail::decimal_digits(buf + sizeof(buf), v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v));
  if ( v < 0 )
    *--p = '-';
  else if ( plus )
    *--p = '+';
  out.append(p, size_t(buf + sizeof(buf) - p));
}

// "%*lld": right-aligned in width columns
template <class out_t>
inline void append_signed_width(out_t &out, int64_t v, int width)
{
  char buf[21];
  char *end = buf + sizeof(buf);
  char *p = line_text_detail::decimal_digits(end, v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v));
  if ( v < 0 )
    *--p = '-';
  size_t n = size_t(end - p);
  if ( width > 0 && size_t(width) > n )
    out.append(size_t(width) - n, ' ');
  out.append(p, n);
}

// the same into a line, through the piece above
inline void append_signed_width(line_t &out, int64_t v, int width)
{
  size_t w = width > 0 ? size_t(width) : 0;
  out.end_at(line_put::dec_width(out.tail(w < 21 ? 21 : w), v, w));
}

// "%-*s", or "%-*.*s" with cut: left-aligned in width columns, cut to width when asked
template <class out_t>
inline void append_text_left(out_t &out, const char *text, int width, bool cut)
{
  size_t w = width > 0 ? size_t(width) : 0;
  size_t n = cut ? strnlen(text, w) : strlen(text);
  out.append(text, n);
  if ( w > n )
    out.append(w - n, ' ');
}

// Writes the line to standard output, in order with everything printed before.
void print_line(const line_t &line);
void print_line(const std::string &line);
