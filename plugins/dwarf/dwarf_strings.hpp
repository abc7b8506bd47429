// Small string operations of the DWARF printer over the support library's str_t.
#pragma once
#include <cstddef>
#include "support/memory.hpp"

// The string becomes a copy of text; none or "" makes it empty (size 0).
void str_assign(str_t &s, const char *text);
// Removes count characters at pos; a count that reaches past the end cuts the string at pos.
void str_erase(str_t &s, size_t pos, size_t count);
// Replaces every non-overlapping occurrence of pattern, left to right (null replacement removes
// it); false and the string unchanged when the pattern does not occur.
bool str_replace_all(str_t &s, const char *pattern, const char *replacement);
