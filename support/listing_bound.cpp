// The closing line of a listing cut at its bound.
#include "listing_bound.hpp"
#include "messages.hpp"

void print_values_not_shown(uint64_t more)
{
  print_stdout("(%llu more value%s not shown)", (unsigned long long)more, more == 1 ? "" : "s");
}

void print_values_past_end(uint64_t more)
{
  print_stdout("(%llu more value%s past the end of the file)", (unsigned long long)more, more == 1 ? "" : "s");
}

void print_entries_not_shown(uint64_t more)
{
  print_stdout("(%llu more entr%s not shown)", (unsigned long long)more, more == 1 ? "y" : "ies");
}
