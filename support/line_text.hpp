// Building an output line by hand: the hottest listings append their numbers and names into
// one string and write it with one call instead of going through the formatter.
#pragma once
#include <cstdint>
#include <string>

// "%llx" / "%llX", zero-filled to min_digits ("%0*llX")
void append_hex(std::string &out, uint64_t v, int min_digits, bool upper = false);
// "%llu"
void append_dec(std::string &out, uint64_t v);
// "%lld", or "%+lld" with plus
void append_signed(std::string &out, int64_t v, bool plus = false);
// "%*lld": right-aligned in width columns
void append_signed_width(std::string &out, int64_t v, int width);
// "%-*s", or "%-*.*s" with cut: left-aligned in width columns, cut to width when asked
void append_text_left(std::string &out, const char *text, int width, bool cut);
// Writes the line to standard output, in order with everything printed before.
void print_line(const std::string &line);
