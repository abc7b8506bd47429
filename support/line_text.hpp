// Building an output line by hand: the hottest listings append their numbers and names into
// one string and write it with one call instead of going through the formatter. The pieces
// are written into a small buffer first so that each costs one append.
#pragma once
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
} // namespace line_text_detail

// "%llx" / "%llX", zero-filled to min_digits ("%0*llX")
inline void append_hex(std::string &out, uint64_t v, int min_digits, bool upper = false)
{
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[64];
  char *end = buf + sizeof(buf), *p = end;
  do
  {
    *--p = digits[v & 0xF];
    v >>= 4;
  } while ( v != 0 );
  size_t want = min_digits > 0 ? size_t(min_digits) : 0;
  if ( want > sizeof(buf) ) // wider than the buffer: the zeros go first on their own
    out.append(want - size_t(end - p), '0');
  else
    while ( size_t(end - p) < want )
      *--p = '0';
  out.append(p, size_t(end - p));
}

// "%llu"
inline void append_dec(std::string &out, uint64_t v)
{
  char buf[20];
  char *p = line_text_detail::decimal_digits(buf + sizeof(buf), v);
  out.append(p, size_t(buf + sizeof(buf) - p));
}

// "%lld", or "%+lld" with plus
inline void append_signed(std::string &out, int64_t v, bool plus = false)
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
inline void append_signed_width(std::string &out, int64_t v, int width)
{
  char buf[64];
  char *end = buf + sizeof(buf);
  char *p = line_text_detail::decimal_digits(end, v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v));
  if ( v < 0 )
    *--p = '-';
  size_t want = width > 0 ? size_t(width) : 0;
  if ( want > sizeof(buf) ) // wider than the buffer: the blanks go first on their own
    out.append(want - size_t(end - p), ' ');
  else
    while ( size_t(end - p) < want )
      *--p = ' ';
  out.append(p, size_t(end - p));
}

// "%-*s", or "%-*.*s" with cut: left-aligned in width columns, cut to width when asked
void append_text_left(std::string &out, const char *text, int width, bool cut);
// Writes the line to standard output, in order with everything printed before.
void print_line(const std::string &line);
