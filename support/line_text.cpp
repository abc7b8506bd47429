#include "line_text.hpp"
#include "format.hpp"

void append_text_left(std::string &out, const char *text, int width, bool cut)
{
  size_t w = width > 0 ? size_t(width) : 0;
  size_t n = cut ? strnlen(text, w) : strlen(text);
  out.append(text, n);
  if ( w > n )
    out.append(w - n, ' ');
}

void print_line(const std::string &line) { print_stdout_text(line.data(), line.size()); }
