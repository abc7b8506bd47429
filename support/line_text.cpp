/*
 * Builds output lines in a buffer that starts inside the object and moves to the heap when it
 * grows; text that is not printable is escaped before it is appended.
 */
#include "line_text.hpp"
#include "format.hpp"
#include "memory.hpp"
#include "printable.hpp"

line_t::~line_t()
{
  if ( begin_ != local_ )
    mem_free(begin_);
}

void line_t::grow(size_t n)
{
  size_t used = size(), room = size_t(end_ - begin_);
  // With room 100, used 90 and n 50 this gives 200; n 200 gives 290.
  size_t want = room * 2 > used + n ? room * 2 : used + n;
  char *b = static_cast<char *>(alloc_or_throw(want));
  memcpy(b, begin_, used);
  if ( begin_ != local_ )
    mem_free(begin_);
  begin_ = b;
  cur_ = b + used;
  end_ = b + want;
}

void line_t::append_text(const char *s, size_t n)
{
  if ( is_printable_text(s, n) )
  {
    append(s, n);
    return;
  }
  std::string escaped;
  append_printable(escaped, s, n);
  append(escaped.data(), escaped.size());
}

void print_line(const line_t &line) { print_stdout_text(line.data(), line.size()); }
void print_line(const std::string &line) { print_stdout_text(line.data(), line.size()); }
