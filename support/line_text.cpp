#include "line_text.hpp"
#include <cstring>
#include "format.hpp"

void append_hex(std::string &out, uint64_t v, int min_digits, bool upper)
{
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[16];
  char *p = buf + sizeof(buf);
  do
  {
    *--p = digits[v & 0xF];
    v >>= 4;
  } while ( v != 0 );
  size_t n = size_t(buf + sizeof(buf) - p);
  if ( min_digits > 0 && size_t(min_digits) > n )
    out.append(size_t(min_digits) - n, '0');
  out.append(p, n);
}

void append_dec(std::string &out, uint64_t v)
{
  char buf[20];
  char *p = buf + sizeof(buf);
  do
  {
    *--p = char('0' + v % 10);
    v /= 10;
  } while ( v != 0 );
  out.append(p, size_t(buf + sizeof(buf) - p));
}

void append_signed(std::string &out, int64_t v, bool plus)
{
  if ( v < 0 )
    out += '-';
  else if ( plus )
    out += '+';
  append_dec(out, v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v));
}

void append_signed_width(std::string &out, int64_t v, int width)
{
  size_t at = out.size();
  append_signed(out, v);
  size_t n = out.size() - at;
  if ( width > 0 && size_t(width) > n )
    out.insert(at, size_t(width) - n, ' ');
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
