// Small string operations of the DWARF printer.
#include "dwarf_strings.hpp"
#include <cstring>
#include <string>
#include "support/support.hpp"

// Edits str_t text either in place or by building the result in a std::string that str_assign
// copies back.
void str_assign(str_t &s, const char *text)
{
  s.size = 0;
  if ( text == nullptr || *text == '\0' )
    return;
  str_append(s, text, strlen(text));
}

void str_erase(str_t &s, size_t pos, size_t count)
{
  size_t len = str_length(s);
  if ( len == 0 || pos >= len || count == 0 )
    return;
  // Comparing with the remainder avoids pos + count, which could wrap for a huge count.
  if ( count >= len - pos )
    count = len - pos;
  // The extra byte is the terminator: erasing 2 at 1 from "abcde" moves 3 bytes, "de" and its NUL.
  memmove(s.data + pos, s.data + pos + count, len - pos - count + 1);
  s.size -= count;
}

bool str_replace_all(str_t &s, const char *pattern, const char *replacement)
{
  size_t plen = pattern != nullptr ? strlen(pattern) : 0;
  if ( plen == 0 || str_length(s) == 0 )
    return false;
  std::string text(s.data, str_length(s));
  std::string out;
  size_t pos = 0, hit;
  bool found = false;
  while ( (hit = text.find(pattern, pos)) != std::string::npos )
  {
    out.append(text, pos, hit - pos);
    if ( replacement != nullptr )
      out += replacement;
    // Searching resumes in the source text, never in replacements, so "a" to "aa" ends.
    pos = hit + plen;
    found = true;
  }
  if ( !found )
    return false;
  out.append(text, pos, std::string::npos);
  str_assign(s, out.c_str());
  return true;
}
