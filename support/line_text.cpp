#include "line_text.hpp"
#include <cstring>
#include "format.hpp"

void append_hex(std::string &out, uint64_t v, int min_digits, bool upper)
{
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // at most 16 digits, after as many zeros as min_digits asks for (up to the buffer)
  char buf[64];
  char *end = buf + sizeof(buf), *p = end;
  do
  {
    *--p = digits[v & 0xF];
    v >>= 4;
  } while ( v != 0 );
  size_t want = min_digits > 0 ? size_t(min_digits) : 0;
  if ( want > size_t(end - p) && want <= sizeof(buf) )
  {
    size_t zeros = want - size_t(end - p);
    p -= zeros;
    memset(p, '0', zeros);
  }
  else if ( want > sizeof(buf) )
    out.append(want - size_t(end - p), '0');
  out.append(p, size_t(end - p));
}

namespace {

// The digits of v, written backwards from end; answers where they begin.
char *decimal_digits(char *end, uint64_t v)
{
  char *p = end;
  do
  {
    *--p = char('0' + v % 10);
    v /= 10;
  } while ( v != 0 );
  return p;
}

} // namespace

void append_dec(std::string &out, uint64_t v)
{
  char buf[20];
  char *p = decimal_digits(buf + sizeof(buf), v);
  out.append(p, size_t(buf + sizeof(buf) - p));
}

void append_signed(std::string &out, int64_t v, bool plus)
{
  char buf[21];
  char *p = decimal_digits(buf + sizeof(buf), v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v));
  if ( v < 0 )
    *--p = '-';
  else if ( plus )
    *--p = '+';
  out.append(p, size_t(buf + sizeof(buf) - p));
}

void append_signed_width(std::string &out, int64_t v, int width)
{
  char buf[21];
  char *p = decimal_digits(buf + sizeof(buf), v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v));
  if ( v < 0 )
    *--p = '-';
  size_t n = size_t(buf + sizeof(buf) - p);
  if ( width > 0 && size_t(width) > n )
    out.append(size_t(width) - n, ' ');
  out.append(p, n);
}

void append_text_left(std::string &out, const char *text, int width, bool cut)
{
  size_t w = width > 0 ? size_t(width) : 0;
  size_t n = cut ? strnlen(text, w) : strlen(text);
  out.append(text, n);
  if ( w > n )
    out.append(w - n, ' ');
}

void print_line(const std::string &line) { print_stdout_text(line.data(), line.size()); }
